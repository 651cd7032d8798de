// Whole runs of the program on the demo songs and on real modules, rendered
// to files: each ends by itself, lasts as long as the song, is not silent,
// and prints the per-file lines and the status line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "program.h"
#include "song_checks.h"
#include "support/module_builders.h"
#include "support/real_modules.h"

namespace fs = std::filesystem;

namespace {

constexpr long TRACE_TICK_LIMIT = 60000;  // 20 minutes at 125 bpm
constexpr double LENGTH_TOLERANCE = 0.02;
constexpr int AUDIBLE_PEAK = 500;

std::string info_field(const std::string& info_line, const std::string& key)
{
    size_t at = info_line.find("\t" + key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    size_t end = info_line.find_first_of("\t\n", at);
    return info_line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// "\rsongpos:%d patpos:%d songspeed %d bpm %d", the song's time as
// "M:SS/M:SS" after two blanks, then three blanks: rebuilt from the numbers
// it shows.
bool is_status_line(const std::string& line)
{
    int position = 0, row = 0, speed = 0, tempo = 0;
    unsigned played_minutes = 0, played_seconds = 0, round_minutes = 0, round_seconds = 0;
    if (std::sscanf(line.c_str(), "\rsongpos:%d patpos:%d songspeed %d bpm %d %u:%u/%u:%u", &position, &row, &speed,
                    &tempo, &played_minutes, &played_seconds, &round_minutes, &round_seconds) != 8)
        return false;
    char rebuilt[128];
    std::snprintf(rebuilt, sizeof rebuilt, "\rsongpos:%d patpos:%d songspeed %d bpm %d  %u:%02u/%u:%02u   ", position,
                  row, speed, tempo, played_minutes, played_seconds, round_minutes, round_seconds);
    return line == rebuilt;
}

// The lines one played file leaves: its name, song name and type, status
// lines, then two line breaks.
void expect_played_file_lines(const std::string& out, const std::string& file, const e2e::TracedSong& song)
{
    std::string name = info_field(song.info_line, "name");
    std::string head = "File    : " + file + "\nSong Name: " + (name.empty() ? "(null)" : name) +
                       "\nMod Type : " + info_field(song.info_line, "type") + "\n";
    size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out.substr(0, 2000);
    std::string rest = out.substr(at + head.size());
    size_t end = rest.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    std::string status = rest.substr(0, end);
    size_t last = status.rfind('\r');
    ASSERT_NE(last, std::string::npos) << "no status line";
    EXPECT_TRUE(is_status_line(status.substr(last))) << status.substr(last);
}

// Plays one module that ends by itself into a WAV file and checks the run
// against its trace.
void check_rendered_run(const std::string& file, const e2e::TracedSong& song, const std::string& scratch_name)
{
    std::string wav = e2e::scratch_directory(scratch_name) + "/out.wav";
    run::Result result = e2e::run_plinkar({"--output=" + wav, "--ems=none", "//", file});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    ASSERT_EQ(result.out.rfind(e2e::BANNER + "No EMS detected.\n" + e2e::STARTUP_LINE, 0), 0u) << result.out;
    expect_played_file_lines(result.out, file, song);

    e2e::Sound sound = e2e::read_sound(wav);
    ASSERT_TRUE(sound.readable);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_NEAR(sound.seconds, song.seconds, song.seconds * LENGTH_TOLERANCE + 0.05)
        << file << ": " << song.ticks << " ticks";
    // A module without sample data (some keep their instruments in another
    // file) plays in silence; any other must be heard.
    if (info_field(song.info_line, "sampledata") != "0") {
        EXPECT_GT(sound.peak, AUDIBLE_PEAK) << file << " is silent";
    }
}

std::string test_name_of(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// ---------------------------------------------------------------- the demo songs

class DemoSong : public testing::TestWithParam<std::string> {};

TEST_P(DemoSong, PlaysToItsEnd)
{
    std::string file = e2e::build_path("demo/" + GetParam());
    ASSERT_TRUE(fs::exists(file)) << "the build makes the demo songs";
    e2e::TracedSong song = e2e::trace_song(file, TRACE_TICK_LIMIT);
    ASSERT_TRUE(song.loaded) << song.info_line;
    ASSERT_TRUE(song.finished) << "the demo songs end by themselves";
    check_rendered_run(file, song, "demo-" + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Program, DemoSong, testing::Values("demo.mod", "demo.mtm", "demo.s3m"),
                         [](const testing::TestParamInfo<std::string>& info) { return test_name_of(info.param); });

// ---------------------------------------------------------------- the shared test modules

class SharedModule : public testing::TestWithParam<std::string> {};

TEST_P(SharedModule, PlaysToItsEnd)
{
    if (GetParam().empty())
        GTEST_SKIP() << "no shared test modules here";
    e2e::TracedSong song = e2e::trace_song(GetParam(), TRACE_TICK_LIMIT);
    ASSERT_TRUE(song.loaded) << song.info_line;
    if (!song.finished)
        GTEST_SKIP() << "it loops: it never ends by itself";
    check_rendered_run(GetParam(), song, "shared-" + test_name_of(GetParam()));
}

std::vector<std::string> shared_modules_or_none()
{
    std::vector<std::string> files = real_modules::shared_modules();
    if (files.empty())
        files.push_back("");  // one case, which skips
    return files;
}

INSTANTIATE_TEST_SUITE_P(Program, SharedModule, testing::ValuesIn(shared_modules_or_none()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("none") : test_name_of(info.param);
                         });

// Debian's game data: the MODs of tecnoballz-data and the S3M of pingus-data.
TEST(Program, PlaysTheModulesOfDebiansGameData)
{
    std::vector<std::string> files = real_modules::debian_game_modules();
    if (files.empty())
        GTEST_SKIP() << "tecnoballz-data and pingus-data cannot be had here";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        e2e::TracedSong song = e2e::trace_song(file, TRACE_TICK_LIMIT);
        if (!song.loaded || !song.finished)
            continue;  // not a module of ours (one is an XM file), or one that loops
        check_rendered_run(file, song, "debian-" + test_name_of(file));
    }
}

// Damaged files fail with an error text or play; either way the run ends.
TEST(Program, DamagedModulesFailCleanlyOrPlay)
{
    std::vector<std::string> files = real_modules::damaged_modules();
    if (files.empty())
        GTEST_SKIP() << "no damaged modules here";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        e2e::TracedSong song = e2e::trace_song(file, TRACE_TICK_LIMIT);
        if (song.loaded && !song.finished)
            continue;  // plays on forever, as its song says
        std::string wav = e2e::scratch_directory("corrupt-" + test_name_of(file)) + "/out.wav";
        run::Result result = e2e::run_plinkar({"--output=" + wav, "--ems=none", "//", file});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, song.loaded ? 0 : 1) << result.err;
        bool failed = result.err.rfind("plinkar: " + file + ": ", 0) == 0;
        EXPECT_EQ(failed, !song.loaded) << result.err;
    }
}

// ---------------------------------------------------------------- lists of files

// A file that does not load in the middle of a list is told, and the files
// after it play into the same render.
TEST(Program, ALoadFailureInTheMiddleOfAListIsToldAndTheListGoesOn)
{
    std::string demo = e2e::build_path("demo/demo.mod"), demo_s3m = e2e::build_path("demo/demo.s3m");
    std::string wav = e2e::scratch_directory("list") + "/out.wav";
    run::Result result = e2e::run_plinkar({"--output=" + wav, "--ems=none", "//", demo, "missing.mod", demo_s3m});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "plinkar: missing.mod: Error opening file (No such file or directory)\n");
    EXPECT_NE(result.out.find("   \n\nFile    : missing.mod\nFile    : " + demo_s3m + "\n"), std::string::npos)
        << result.out.substr(0, 400);
    double both = e2e::trace_song(demo, TRACE_TICK_LIMIT).seconds + e2e::trace_song(demo_s3m, TRACE_TICK_LIMIT).seconds;
    EXPECT_NEAR(e2e::read_sound(wav).seconds, both, both * LENGTH_TOLERANCE + 0.5);  // and two uploads
}

// A switch after the first file is refused before anything plays; after a
// "//" that ends the switches it is a file name like any other.
TEST(Program, ASwitchAfterAFileIsRefusedUnlessTheSwitchesWereEnded)
{
    std::string demo = e2e::build_path("demo/demo.mtm");
    std::string wav = e2e::scratch_directory("switch-after") + "/out.wav";
    run::Result refused = e2e::run_plinkar({"--output=" + wav, "--ems=none", demo, "/r"});
    EXPECT_EQ(refused.exit_code, 255);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "plinkar: '/r' is a switch after a file name: switches come first (a // before the "
                           "files makes it a file name)\n");
    EXPECT_FALSE(fs::exists(wav));

    run::Result result = e2e::run_plinkar({"--output=" + wav, "--ems=none", "//", demo, "/r"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.ends_with("   \n\nFile    : /r\n")) << result.out.substr(result.out.size() - 100);
    EXPECT_EQ(result.err, "plinkar: /r: Error opening file (No such file or directory)\n");
}

// A song of no positions is over before its first tick: it is told, in a
// line that names the file, and counts as not played (exit code 1); the
// next file follows. A blank title shows as "(null)".
TEST(Program, ASongWithoutPositionsIsToldAndTheNextFileFollows)
{
    builders::ModDescription mod;
    mod.song_length = 0;
    mod.samples.push_back({"s", std::nullopt, 0, 64, 0, 0, builders::ramp(256)});
    std::string first = builders::write_temp_file(builders::build_mod(mod), "first.mod");
    std::string second = builders::write_temp_file(builders::build_mod(mod), "second.mod");

    run::Result result = e2e::run_plinkar({"--output=none", "--ems=none", "//", first, second});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    std::string lines = "\nSong Name: (null)\nMod Type : Protracker\n";
    EXPECT_EQ(result.out, e2e::BANNER + "No EMS detected.\n" + e2e::STARTUP_LINE + "File    : " + first + lines +
                              "File    : " + second + lines);
    EXPECT_EQ(result.err, "plinkar: " + first + ": The song has no positions\nplinkar: " + second +
                              ": The song has no positions\n");

    // Beside a song that plays, the run has played a file, but not every one.
    std::string wav = e2e::scratch_directory("empty-song") + "/out.wav";
    run::Result with_demo = e2e::run_plinkar({"-o", wav, "--ems=none", "//", first, e2e::build_path("demo/demo.mtm")});
    EXPECT_EQ(with_demo.exit_code, 1);
    EXPECT_EQ(with_demo.err, "plinkar: " + first + ": The song has no positions\n");
    EXPECT_GT(e2e::read_sound(wav).seconds, 1.0);
}

// A Scream Tracker song for the Adlib's FM voices only: it plays its
// silence for as long as its own speed and tempo make it, and says once
// what it does not play.
TEST(Program, AnAdlibOnlyS3mPlaysItsSilenceForItsLength)
{
    builders::S3mDescription s3m;
    s3m.title = "fm";
    s3m.channel_settings.fill(255);
    s3m.channel_settings[0] = 16;  // melody A1, A2 and the bass drum
    s3m.channel_settings[1] = 17;
    s3m.channel_settings[2] = 25;
    s3m.instruments = {builders::S3mInstrument{"organ", "SCRI", uint32_t(0), 0, 0, 50, 0, 8363, {}, 0, 2}};
    builders::S3mEntry note{0, 0, std::pair<uint8_t, uint8_t>{0x40, 1}, {}, {}};
    builders::S3mEntry speed{0, 1, {}, {}, std::pair<uint8_t, uint8_t>{'A' - '@', 3}};
    builders::S3mEntry tempo{32, 2, {}, {}, std::pair<uint8_t, uint8_t>{'T' - '@', 100}};
    s3m.patterns[0].entries = {note, speed, tempo};
    std::string file = builders::write_temp_file(builders::build_s3m(s3m), "fm.s3m");
    std::string wav = e2e::scratch_directory("adlib") + "/out.wav";

    run::Result result = e2e::run_plinkar({"--output=" + wav, "--ems=none", "//", file});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string told = "Mod Type : Screamtracker 3\nNote     : Adlib (FM) instruments are not played\n";
    ASSERT_NE(result.out.find(told), std::string::npos) << result.out.substr(0, 400);
    EXPECT_EQ(result.out.find("Adlib", result.out.find(told) + told.size()), std::string::npos) << "told once";
    // 32 rows of 3 ticks at 125 bpm, then 32 at 100 bpm.
    const double seconds = 32 * 3 * 2.5 / 125 + 32 * 3 * 2.5 / 100;
    EXPECT_NEAR(e2e::trace_song(file, TRACE_TICK_LIMIT).seconds, seconds, 0.001);
    const e2e::Sound sound = e2e::read_sound(wav);
    EXPECT_NEAR(sound.seconds, seconds, seconds * LENGTH_TOLERANCE + 0.05);
    EXPECT_EQ(sound.peak, 0);
}

// The title is the module's own CP437 text, shown as such even where its
// bytes also read as UTF-8; the file name is the Linux name, shown as it is.
TEST(Program, TheTitleIsCp437AndTheFileNameAsLinuxHasIt)
{
    builders::ModDescription mod;
    mod.song_length = 0;
    mod.title = "\xC9\xA0 caf\xC3\xA9";
    mod.samples.push_back({"s", std::nullopt, 0, 64, 0, 0, builders::ramp(256)});
    std::string file = builders::write_temp_file(builders::build_mod(mod), "caf\xC3\xA9 \xF0\x9F\x8E\xB5.mod");

    run::Result result = e2e::run_plinkar({"--output=none", "--ems=none", "//", file});
    ASSERT_FALSE(result.timed_out);
    EXPECT_NE(result.out.find("File    : " + file + "\nSong Name: \u2554\u00E1 caf\u251C\u2310\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "plinkar: " + file + ": The song has no positions\n");
}

// Three samples of 128 KB each need more than 256 KB of card memory.
std::string write_module_too_big_for_256_kb(const std::string& folder)
{
    builders::ModDescription mod;
    mod.title = "too big";
    for (int i = 0; i < 3; ++i)
        mod.samples.push_back({"big", std::nullopt, 0, 64, 0, 0, builders::ramp(131070, uint8_t(i))});
    mod.set(0, 0, 0, {428, 1, 0, 0});
    std::string path = folder + "/big.mod";
    builders::Bytes bytes = builders::build_mod(mod);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(Program, SamplesBeyondCardMemoryFailTheLoad)
{
    std::string folder = e2e::scratch_directory("too-big");
    std::string big = write_module_too_big_for_256_kb(folder);
    std::string demo = e2e::build_path("demo/demo.mod");

    run::Result small_card =
        e2e::run_plinkar({"--output=none", "--dram=256", "--ems=none", "--time=0.5", "//", big, demo});
    EXPECT_EQ(small_card.exit_code, 1);
    EXPECT_EQ(small_card.err, "plinkar: " + big + ": Sample too big, out of memory\n");
    EXPECT_NE(small_card.out.find("File    : " + big + "\nFile    : " + demo + "\n"), std::string::npos)
        << "the next file plays: " << small_card.out;

    run::Result large_card = e2e::run_plinkar({"--output=" + folder + "/big.wav", "--ems=none", "//", big});
    EXPECT_EQ(large_card.exit_code, 0);
    EXPECT_EQ(large_card.err, "");
}

}  // namespace
