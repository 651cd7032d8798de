// The build installs as a real program does: cmake --install into a prefix
// puts the programs in bin, the DOS edition in share/plinkar and the manual
// pages in share/man/man1, and the installed programs run from there.
#include <gtest/gtest.h>

#include <filesystem>

#include "program.h"
#include "song_checks.h"

namespace fs = std::filesystem;

namespace {

run::Result run_shell(const std::string& command)
{
    run::Options options;
    options.arguments = {"-c", command};
    options.timeout_ms = 120000;
    return run::run_program("/bin/bash", options);
}

TEST(Install, PutsTheProgramsTheDosEditionAndTheManualPagesUnderThePrefix)
{
    std::string prefix = e2e::scratch_directory("install") + "/prefix";
    run::Result install = run_shell(std::string(PLINKAR_CMAKE_COMMAND) + " --install " + PLINKAR_BUILD_DIR +
                                    " --prefix " + prefix);
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    for (const char* file : {"bin/plinkar", "bin/plinkar-info", "bin/plinkar-trace", "bin/plinkar-dosbox",
                             "share/plinkar/PLINKAR.COM", "share/man/man1/plinkar.1",
                             "share/man/man1/plinkar-info.1", "share/man/man1/plinkar-trace.1",
                             "share/man/man1/plinkar-dosbox.1"})
        EXPECT_TRUE(fs::exists(fs::path(prefix) / file)) << file;

    // The installed player renders, away from the build.
    std::string demo = e2e::build_path("demo/demo.mod"), wav = prefix + "/demo.wav";
    run::Result render = run_shell("cd / && " + prefix + "/bin/plinkar --ems=none -o " + wav + " " + demo);
    EXPECT_EQ(render.exit_code, 0) << render.err;
    EXPECT_GT(e2e::read_sound(wav).seconds, 20.0);
    run::Result info = run_shell(prefix + "/bin/plinkar-info " + demo);
    EXPECT_EQ(info.exit_code, 0);
    EXPECT_NE(info.out.find("\tduration="), std::string::npos) << info.out;

    // The manual pages are well-formed: man renders them without a warning,
    // and they tell the keys and the exit codes.
    for (const char* page : {"plinkar.1", "plinkar-info.1", "plinkar-trace.1", "plinkar-dosbox.1"}) {
        run::Result man = run_shell("MANWIDTH=80 man --warnings -l " + prefix + "/share/man/man1/" + page);
        EXPECT_EQ(man.exit_code, 0) << page;
        EXPECT_EQ(man.err, "") << page;
        EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos) << page;
    }
    run::Result man = run_shell("MANWIDTH=80 man -l " + prefix + "/share/man/man1/plinkar.1");
    for (const char* text : {"KEYS", "Ctrl-C", "--repeat=N", "--keep-ultrasnd", "DIAGNOSTICS", "EXAMPLES"})
        EXPECT_NE(man.out.find(text), std::string::npos) << text;

    // The installed runner finds the installed DOS edition.
    if (run_shell("command -v dosbox >/dev/null").exit_code != 0)
        return;
    run::Result dos = run_shell("cd " + prefix + " && bin/plinkar-dosbox --time=30 /l d");
    EXPECT_EQ(dos.exit_code, 0) << dos.err;
    EXPECT_NE(dos.out.find("1. Varquin GUS Driver"), std::string::npos) << dos.out;
}

}  // namespace
