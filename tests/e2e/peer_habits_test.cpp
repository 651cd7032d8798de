// What xmp and openmpt123 users reach for, run as they would run it: a
// quiet run, one file per module, stereo separation, /dev/null as the
// output, renders that start at the song, and modules from a FIFO or a pipe.
// (The time on the status line is shown on a terminal: terminal_test.cpp.)
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program.h"
#include "song_checks.h"
#include "support/module_builders.h"

namespace fs = std::filesystem;

namespace {

constexpr int FILE_RATE = 44100;
constexpr double TICK_SECONDS = 0.02;  // at 125 bpm

std::string write_mod(const std::string& path, const builders::ModDescription& mod)
{
    builders::Bytes bytes = builders::build_mod(mod);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Four notes at row 0 (two channels left, two right), ending after row 15.
std::string four_notes(const std::string& path)
{
    builders::ModDescription mod = builders::four_note_song();
    mod.title = "four notes";
    mod.set(0, 15, 0, builders::ModCell{0, 0, 0x0D, 0});
    return write_mod(path, mod);
}

run::Result plinkar(const std::vector<std::string>& arguments, const std::string& input = "")
{
    run::Options options;
    options.arguments = {"--ems=none"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.input = input;
    options.timeout_ms = 60000;
    return run::run_program(e2e::plinkar_path(), options);
}

run::Result run_shell(const std::string& command, const std::vector<run::Event>& events = {})
{
    run::Options options;
    options.arguments = {"-c", command};
    options.events = events;
    options.timeout_ms = 60000;
    return run::run_program("/bin/bash", options);
}

std::string file_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The interleaved 16-bit frames of a sound file (empty when unreadable).
std::vector<int16_t> samples_of(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<int16_t> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// ---------------------------------------------------------------- quiet

// -q leaves the console to the errors alone: nothing on standard output,
// whatever the output, and a file that does not load still says so.
TEST(PeerHabits, AQuietRunWritesNothingButErrors)
{
    std::string folder = e2e::scratch_directory("quiet");
    std::string song = four_notes(folder + "/song.mod");
    for (std::vector<std::string> output : {std::vector<std::string>{"-o", folder + "/out.wav"},
                                            {"--output=none", "--time=0.3"}, {"-o", folder + "/"}}) {
        SCOPED_TRACE(output.back());
        std::vector<std::string> arguments = {"-q"};
        arguments.insert(arguments.end(), output.begin(), output.end());
        arguments.push_back(song);
        run::Result result = plinkar(arguments);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_GT(e2e::read_sound(folder + "/out.wav").seconds, 1.0) << "it played";
    run::Result missing = plinkar({"--quiet", "--output=none", folder + "/missing.mod"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("missing.mod"), std::string::npos) << missing.err;
}

// ---------------------------------------------------------------- one file per module

// --output=DIR/ writes each module into DIR/NAME.wav (or .flac), the same
// sound as a render of that module alone; a second module for a name that
// is taken is refused with a line, a module that does not load leaves no
// file, and a module file whose name is an input is refused before anything
// is written.
TEST(PeerHabits, OneFilePerModuleAndTheRefusedClash)
{
    std::string folder = e2e::scratch_directory("per-module");
    fs::create_directories(folder + "/out");
    fs::create_directories(folder + "/other");
    std::string a = four_notes(folder + "/a.mod");
    builders::ModDescription longer = builders::four_note_song();
    longer.set(0, 31, 0, builders::ModCell{0, 0, 0x0D, 0});
    std::string b = write_mod(folder + "/b.mod", longer);
    std::string clash = four_notes(folder + "/other/a.mod");
    std::string broken = folder + "/broken.mod";
    std::ofstream(broken) << "no module at all";

    run::Result result = plinkar({"-o", folder + "/out/", a, broken, clash, b});
    EXPECT_EQ(result.exit_code, 1) << "not every file played";
    EXPECT_NE(result.err.find("plinkar: " + clash + ": left out, as " + folder + "/out/a.mod.wav is the file of " + a +
                              " already\n"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(folder + "/out/broken.mod.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/out"), fs::directory_iterator()), 2);
    // Each file is the render of its module alone: the first one's is that
    // render but for the silence while the card closes (its file ends at the
    // next module's load); a later one's first tick falls a frame earlier or
    // later than alone, as the timer's phase makes it.
    std::vector<std::vector<int16_t>> alone;
    for (const std::string& module : {a, b}) {
        std::string name = fs::path(module).filename().string();
        std::string path = folder + "/alone-" + name + ".wav";
        ASSERT_EQ(plinkar({"-o", path, module}).exit_code, 0);
        alone.push_back(samples_of(path));
        std::vector<int16_t> own = samples_of(folder + "/out/" + name + ".wav");
        ASSERT_FALSE(own.empty()) << name;
        EXPECT_NEAR(double(own.size()), double(alone.back().size()), 2 * 64) << name;
    }
    std::vector<int16_t> first = samples_of(folder + "/out/a.mod.wav");
    ASSERT_LE(first.size(), alone[0].size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), alone[0].begin()));
    EXPECT_TRUE(std::all_of(alone[0].begin() + std::ptrdiff_t(first.size()), alone[0].end(),
                            [](int16_t v) { return v == 0; }));

    result = plinkar({"-o", folder + "/out/", "--format=flac", a});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(samples_of(folder + "/out/a.mod.flac") == alone[0]) << "a module alone";

    result = plinkar({"-o", folder + "/out/", "/r", b});
    EXPECT_EQ(result.exit_code, 2) << "a song for ever into files needs --time";

    std::string before = file_text(folder + "/out/a.mod.wav");
    result = plinkar({"-o", folder + "/out/", b, folder + "/out/a.mod.wav", folder + "/out/a.mod"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "plinkar: the output " + folder + "/out/a.mod.wav is the input " + folder +
                              "/out/a.mod.wav; nothing was written\n");
    EXPECT_EQ(file_text(folder + "/out/a.mod.wav"), before);
}

// ---------------------------------------------------------------- stereo

// --stereo=0 puts the same sound on both sides; 100 is the card's own,
// byte for byte what a render without the option writes.
TEST(PeerHabits, StereoSeparationAfterTheCard)
{
    std::string folder = e2e::scratch_directory("stereo");
    std::string song = four_notes(folder + "/song.mod");
    ASSERT_EQ(plinkar({"-o", folder + "/own.wav", song}).exit_code, 0);
    ASSERT_EQ(plinkar({"--stereo=100", "-o", folder + "/full.wav", song}).exit_code, 0);
    ASSERT_EQ(plinkar({"--stereo=0", "-o", folder + "/mono.wav", song}).exit_code, 0);
    EXPECT_EQ(file_text(folder + "/full.wav"), file_text(folder + "/own.wav"));

    std::vector<int16_t> own = samples_of(folder + "/own.wav"), mono = samples_of(folder + "/mono.wav");
    ASSERT_EQ(mono.size(), own.size());
    size_t sides_differ = 0;
    for (size_t i = 0; i + 1 < own.size(); i += 2) {
        sides_differ += own[i] != own[i + 1];
        ASSERT_EQ(mono[i], mono[i + 1]) << "frame " << i / 2;
        ASSERT_EQ(mono[i], int16_t((int32_t(own[i]) + own[i + 1]) / 2)) << "frame " << i / 2;
    }
    EXPECT_GT(sides_differ, own.size() / 4) << "the card's own output is stereo";
}

// ---------------------------------------------------------------- devices

// /dev/null takes the WAV stream (rendered as fast as for a file), and the
// console text stays on standard output.
TEST(PeerHabits, DevNullTakesTheRender)
{
    std::string folder = e2e::scratch_directory("dev-null");
    std::string song = four_notes(folder + "/song.mod");
    run::Result result = plinkar({"-o", "/dev/null", "--repeat=20", song});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind(e2e::BANNER, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("Song Name: four notes"), std::string::npos);
}

// ---------------------------------------------------------------- renders start at the song

// A note in row 0 on the left, one in row 1 on the right.
std::string first_note_song(const std::string& path)
{
    builders::ModDescription mod = builders::four_note_song();
    mod.cells.clear();
    mod.set(0, 0, 0, builders::ModCell{214, 1, 0, 0});
    mod.set(0, 1, 1, builders::ModCell{254, 1, 0, 0});
    mod.set(0, 4, 0, builders::ModCell{0, 0, 0x0D, 0});
    return write_mod(path, mod);
}

// The render's first frames hold the song's first note (the card's volume
// ramp takes a few frames); the upload before it is left out, and with
// --keep-upload-silence the render is the same sound after the upload's
// silence. The songs of a list follow each other without a gap.
TEST(PeerHabits, ARenderStartsAtTheSongsFirstNote)
{
    std::string folder = e2e::scratch_directory("first-note");
    std::string song = first_note_song(folder + "/song.mod");
    ASSERT_EQ(plinkar({"-o", folder + "/song.wav", song}).exit_code, 0);
    ASSERT_EQ(plinkar({"--keep-upload-silence", "-o", folder + "/card.wav", song}).exit_code, 0);
    std::vector<long> first = e2e::first_sound_frames(folder + "/song.wav");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_GE(first[0], 0);
    EXPECT_LT(first[0], 64) << "within the first 1.5 ms";
    EXPECT_NEAR(first[1] - first[0], 6 * TICK_SECONDS * FILE_RATE, 6 * TICK_SECONDS * FILE_RATE / 50)
        << "the second note a row later";

    std::vector<int16_t> cut = samples_of(folder + "/song.wav"), whole = samples_of(folder + "/card.wav");
    ASSERT_GT(whole.size(), cut.size());
    size_t left_out = (whole.size() - cut.size()) / 2;
    EXPECT_GT(left_out, size_t(0.04 * FILE_RATE)) << "the upload and the card's set-up, then the first tick";
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin() + std::ptrdiff_t(2 * left_out)));
    EXPECT_EQ(e2e::first_sound_frames(folder + "/card.wav")[0], first[0] + long(left_out));

    // In a list each song's part ends at the next one's load, before the
    // card's close: the last part ends as a render of its song alone does.
    ASSERT_EQ(plinkar({"-o", folder + "/two.wav", song, song}).exit_code, 0);
    std::vector<int16_t> two = samples_of(folder + "/two.wav");
    ASSERT_GT(two.size(), cut.size());
    size_t second_start = (two.size() - cut.size()) / 2;
    EXPECT_NEAR(double(second_start), double(cut.size() / 2), 64) << "the first song's part, as long as it alone";
    long second_sound = -1;
    for (size_t frame = second_start; frame < two.size() / 2 && second_sound < 0; ++frame)
        if (two[2 * frame] != 0 || two[2 * frame + 1] != 0)
            second_sound = long(frame - second_start);
    EXPECT_GE(second_sound, 0);
    EXPECT_LT(second_sound, 64) << "no gap before the second song's first note";
}

// ---------------------------------------------------------------- modules from a pipe

// A FIFO without a writer: the program says it waits, and plays what
// comes, the same sound as from the file; standard input ("-") too.
TEST(PeerHabits, AModuleThroughAFifoAndThroughStandardInput)
{
    std::string folder = e2e::scratch_directory("fifo-input");
    std::string song = four_notes(folder + "/song.mod"), fifo = folder + "/song.fifo";
    ASSERT_EQ(plinkar({"-o", folder + "/file.wav", song}).exit_code, 0);
    std::string from_file = file_text(folder + "/file.wav");
    ASSERT_GT(from_file.size(), 44u);

    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    run::Result result = run_shell("{ sleep 1; cat " + song + " > " + fifo + "; } & " + e2e::plinkar_path() +
                                   " --ems=none -o " + folder + "/fifo.wav " + fifo + "; echo exit $?; wait");
    EXPECT_TRUE(result.out.ends_with("exit 0\n")) << result.out << result.err;
    EXPECT_EQ(result.err, "plinkar: " + fifo + ": waiting for the module to be written (Ctrl-C ends the wait)\n");
    EXPECT_TRUE(file_text(folder + "/fifo.wav") == from_file) << "the same sound as from the file";

    result = plinkar({"-o", folder + "/stdin.wav", "-"}, file_text(song));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("File    : -\n"), std::string::npos) << result.out;
    EXPECT_TRUE(file_text(folder + "/stdin.wav") == from_file) << "the same sound as from the file";
    fs::remove(folder + "/stdin.wav");
    result = plinkar({"-o", folder + "/", "-"}, file_text(song));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(samples_of(folder + "/stdin.wav").size(), samples_of(folder + "/file.wav").size())
        << "named stdin in a folder";
}

// Ctrl-C ends a wait for a writer that never comes, as it ends a song.
TEST(PeerHabits, CtrlCEndsTheWaitForAFifo)
{
    std::string folder = e2e::scratch_directory("fifo-wait");
    std::string fifo = folder + "/never.mod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    run::Options options;
    options.arguments = {"--ems=none", "--output=none", fifo};
    options.events = {run::send_signal(SIGINT, "File    : " + fifo, 500)};
    options.timeout_ms = 20000;
    run::Result result = run::run_program(e2e::plinkar_path(), options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, SIGINT) << "exit code " << result.exit_code << ": " << result.err;
    EXPECT_NE(result.err.find("waiting for the module"), std::string::npos) << result.err;
}

}  // namespace
