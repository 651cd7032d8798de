// Renders into files as a Linux user runs them: they end (--time, --repeat),
// they are plain WAV files that every reader takes, a write failure is
// reported and costs nothing already written, and no way of ending the
// program (a pipe that closes, signals, closed standard streams) leaves a
// broken file. The output never overwrites an input, and a run that never
// played leaves no file.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "program.h"
#include "song_checks.h"
#include "support/module_builders.h"
#include "support/real_modules.h"

namespace fs = std::filesystem;

namespace {

constexpr double TICK_SECONDS = 0.02;  // at 125 bpm
// The card's timer counts in 80 us steps: a song plays about 0.4 % faster
// than its tempo implies, which the trace's length does not know.
constexpr double TIMER_STEP_SHARE = 0.005;
constexpr long TRACE_TICK_LIMIT = 60000;  // 20 minutes at 125 bpm

std::string write_mod(const std::string& path, const builders::ModDescription& mod)
{
    builders::Bytes bytes = builders::build_mod(mod);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Four notes from row 0, and at row 15 either B00 (the song starts over) or
// D00 (it ends: there is no next position).
std::string write_song(const std::string& folder, const std::string& name, bool starts_over)
{
    builders::ModDescription mod = builders::four_note_song();
    mod.title = "loop";
    mod.set(0, 15, 0, builders::ModCell{0, 0, uint8_t(starts_over ? 0x0B : 0x0D), 0});
    return write_mod(folder + "/" + name, mod);
}

// Four notes, then a loop that never plays out: channel 3 holds E62 at rows
// 3 and 7, which share its mark (row 0) and count and re-arm each other.
// Rows 0-3 play three times and rows 0-7 once before the player finds the
// cycle; each further round of it (rows 0-7, 0-3) is 12 rows.
std::string write_endless_loop_song(const std::string& folder)
{
    builders::ModDescription mod = builders::four_note_song();
    mod.title = "endless";
    mod.set(0, 3, 3, builders::ModCell{0, 0, 0x0E, 0x62});
    mod.set(0, 7, 3, builders::ModCell{0, 0, 0x0E, 0x62});
    return write_mod(folder + "/endless.mod", mod);
}
constexpr int ENDLESS_LOOP_ROUND_ROWS = 12;

std::string looping_song(const std::string& folder)
{
    return write_song(folder, "loop.mod", true);
}

run::Result render(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {"--ems=none"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return e2e::run_plinkar(all, {}, 60000);
}

// Runs a bash command line (for pipes and closed streams).
run::Result run_shell(const std::string& command)
{
    run::Options options;
    options.arguments = {"-c", command};
    options.timeout_ms = 60000;
    return run::run_program("/bin/bash", options);
}

std::string file_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The sound of a render, without the silence of the upload before the song.
double played_seconds(const e2e::Sound& sound)
{
    return sound.seconds - sound.silent_start;
}

// Renders into `wav` with the given arguments and checks that the song part
// of the sound lasts `seconds`, within a tick and the timer's step share.
void expect_render_length(const std::string& wav, const std::vector<std::string>& song_arguments, double seconds)
{
    std::vector<std::string> arguments = {"--output=" + wav};
    arguments.insert(arguments.end(), song_arguments.begin(), song_arguments.end());
    run::Result result = render(arguments);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with("   \n\n"));
    EXPECT_NEAR(played_seconds(e2e::read_sound(wav)), seconds, TICK_SECONDS + seconds * TIMER_STEP_SHARE);
}

void expect_complete_wav(const std::string& path)
{
    e2e::WavLayout layout = e2e::inspect_wav(path);
    ASSERT_TRUE(layout.riff) << path;
    EXPECT_TRUE(layout.sizes_match) << path << ": the header does not describe the file";
    EXPECT_GT(layout.data_bytes, 0u) << path;
    EXPECT_EQ(layout.data_bytes % 4, 0u) << path;
}

// ---------------------------------------------------------------- play start

// A song without notes that sets the tempo and ends in its first row.
std::string silent_song_ending_at(const std::string& folder, uint8_t bpm)
{
    builders::ModDescription mod = builders::four_note_song();
    mod.cells.clear();
    mod.set(0, 0, 0, builders::ModCell{0, 0, 0x0F, bpm});
    mod.set(0, 0, 1, builders::ModCell{0, 0, 0x0D, 0});
    return write_mod(folder + "/ends" + std::to_string(bpm) + ".mod", mod);
}

// A note on the left (channel 0) in row 0 and on the right (channel 1) in
// row 1: their onsets in the file lie one first row apart.
std::string first_row_song(const std::string& folder)
{
    builders::ModDescription mod = builders::four_note_song();
    mod.cells.clear();
    mod.set(0, 0, 0, builders::ModCell{214, 1, 0, 0});
    mod.set(0, 1, 1, builders::ModCell{254, 1, 0, 0});
    mod.set(0, 2, 0, builders::ModCell{0, 0, 0x0D, 0});
    return write_mod(folder + "/first_row.mod", mod);
}

// Frames from the first note (left) to the second row's note (right).
long first_row_frames(const std::string& wav, const std::vector<std::string>& files)
{
    std::vector<std::string> arguments = {"--output=" + wav};
    arguments.insert(arguments.end(), files.begin(), files.end());
    run::Result result = render(arguments);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<long> first = e2e::first_sound_frames(wav);
    if (first.size() != 2 || first[0] < 0 || first[1] < 0)
        return -1;
    return first[1] - first[0];
}

// The timer starts at each song's own tempo, so what played before does not
// stretch or shorten its first row (after a song ending at 32 bpm it was
// about 13 ms longer, after 255 bpm 3 ms shorter).
TEST(Render, ASongsFirstRowIsAsLongWhateverPlayedBefore)
{
    std::string folder = e2e::scratch_directory("play_start");
    std::string song = first_row_song(folder);
    long alone = first_row_frames(folder + "/alone.wav", {song});
    const long row_frames = long(6 * TICK_SECONDS * 44100);
    ASSERT_NEAR(alone, row_frames, row_frames / 50) << "six ticks at 125 bpm";
    for (uint8_t bpm : {32, 255}) {
        SCOPED_TRACE(int(bpm));
        std::string before = silent_song_ending_at(folder, bpm);
        EXPECT_NEAR(first_row_frames(folder + "/after.wav", {before, song}), alone, 1) << "to the output frame";
    }
}

// ---------------------------------------------------------------- renders end

// By default each song plays once and the next file follows, as Space
// would have it; --repeat=N plays it N more times, whether it starts over
// by itself or ends (then it starts again, as /r has it). /r alone plays
// for ever.
TEST(Render, EachSongPlaysAsOftenAsRepeatSays)
{
    std::string folder = e2e::scratch_directory("repeat");
    std::string song = looping_song(folder), ends = write_song(folder, "ends.mod", false), wav = folder + "/out.wav";
    e2e::TracedSong pass = e2e::trace_song(song, TRACE_TICK_LIMIT);
    ASSERT_TRUE(pass.loaded && !pass.finished) << "B00 starts the song over";
    ASSERT_GT(pass.seconds, 1.0);
    struct Case {
        std::vector<std::string> arguments;
        double passes;
    } cases[] = {
        {{"//", song}, 1},
        {{"--repeat=1", "//", song}, 2},
        {{"--repeat", "3", "//", song}, 4},
        {{"//", ends}, 1},
        {{"--repeat=1", "//", ends}, 2},
        {{"--repeat=2", "//", ends}, 3},
        {{"/r", "--repeat=0", "//", ends}, 1},
        {{"/r", "--repeat=1", "//", ends}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        expect_render_length(wav, c.arguments, c.passes * pass.seconds);
    }
    for (const char* endless : {"/r", "--repeat=-1"}) {
        SCOPED_TRACE(std::string(endless) + " alone");
        expect_render_length(wav, {endless, "--time=5", "//", ends}, 5.0);
    }

    // The next file follows: both play once.
    run::Result result = render({"--output=" + wav, "//", song, ends});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("\n\nFile    : " + ends + "\n"), std::string::npos) << result.out;
    EXPECT_NEAR(e2e::read_sound(wav).seconds, 2 * pass.seconds, 0.3);  // and two uploads
}

// A round of a song is every row until it comes back to where it began in
// the same state; worked out here from the rows each song plays at speed 6.
// A loop whose count runs on across a break (E61 beside D00 in row 2, then
// B00) comes round after two passes of its five rows; a song with two
// breaks per round (rows 0-3 of position 0, 5-8 of position 1, 2-4 of
// position 2) plays its eleven rows once per round, however often it is
// repeated.
TEST(Render, ARoundLastsUntilTheSongIsBackInTheStateItBeganIn)
{
    std::string folder = e2e::scratch_directory("rounds");
    builders::ModDescription across = builders::four_note_song();
    across.song_length = 2;
    across.orders[1] = 1;
    across.set(0, 0, 3, builders::ModCell{0, 0, 0x0E, 0x60});
    across.set(0, 2, 3, builders::ModCell{0, 0, 0x0E, 0x61});
    across.set(0, 2, 2, builders::ModCell{0, 0, 0x0D, 0x00});
    across.set(1, 1, 2, builders::ModCell{0, 0, 0x0B, 0x00});
    builders::ModDescription breaks = builders::four_note_song();
    breaks.song_length = 3;
    breaks.orders[1] = 1;
    breaks.orders[2] = 2;
    breaks.set(0, 3, 2, builders::ModCell{0, 0, 0x0D, 0x05});
    breaks.set(1, 8, 2, builders::ModCell{0, 0, 0x0D, 0x02});
    breaks.set(2, 4, 2, builders::ModCell{0, 0, 0x0B, 0x00});
    const std::string across_song = write_mod(folder + "/across.mod", across);
    const std::string breaks_song = write_mod(folder + "/breaks.mod", breaks);
    const std::string wav = folder + "/out.wav";
    const double row = 6 * TICK_SECONDS;
    struct Case {
        std::vector<std::string> arguments;
        double rows;
    } cases[] = {
        {{"//", across_song}, 2 * 5},
        {{"//", breaks_song}, 11},
        {{"--repeat=1", "//", breaks_song}, 2 * 11},
        {{"--repeat=2", "//", breaks_song}, 3 * 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back() + " " + c.arguments.front());
        expect_render_length(wav, c.arguments, c.rows * row);
    }
    fs::remove(wav);
}

// A song caught in an endless pattern loop has started over too: the default
// render ends, and --repeat=1 adds one round of the loop.
TEST(Render, AnEndlessPatternLoopEndsTheRender)
{
    std::string folder = e2e::scratch_directory("endless");
    std::string song = write_endless_loop_song(folder), wav = folder + "/out.wav";
    e2e::TracedSong pass = e2e::trace_song(song, TRACE_TICK_LIMIT);
    ASSERT_TRUE(pass.loaded && !pass.finished) << "the loop never plays out";
    ASSERT_EQ(pass.ticks, 20 * 6) << "the cycle is found after 20 rows";
    const double round = ENDLESS_LOOP_ROUND_ROWS * 6 * TICK_SECONDS;
    struct Case {
        std::vector<std::string> arguments;
        double seconds;
    } cases[] = {
        {{"//", song}, pass.seconds},
        {{"--repeat=1", "//", song}, pass.seconds + round},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        expect_render_length(wav, c.arguments, c.seconds);
    }
    fs::remove(wav);
}

// About a fifth of the real songs start over by their own jump: rendered
// with the defaults, each ends after one pass.
TEST(Render, RealSongsThatStartOverRenderOnce)
{
    std::vector<std::string> files = real_modules::shared_modules();
    for (const std::string& file : real_modules::debian_game_modules())
        files.push_back(file);
    std::string wav = e2e::scratch_directory("real-repeat") + "/out.wav";
    int rendered = 0;
    for (const std::string& file : files) {
        e2e::TracedSong pass = e2e::trace_song(file, TRACE_TICK_LIMIT);
        if (!pass.loaded || pass.finished || pass.ticks >= TRACE_TICK_LIMIT)
            continue;  // not a module, one that ends by itself, or one that never comes back
        SCOPED_TRACE(file);
        run::Result result = render({"--output=" + wav, "//", file});
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NEAR(e2e::read_sound(wav).seconds, pass.seconds, pass.seconds * 0.02 + 0.05);
        ++rendered;
    }
    fs::remove(wav);
    if (rendered == 0)
        GTEST_SKIP() << "no real songs that start over here";
}

// crystals.mod starts over by its own jump after 105 s: --repeat=1 plays
// that round twice (openmpt123 --repeat 1 gives 210 s).
TEST(Render, RepeatPlaysARealSongThatStartsOverOnceMore)
{
    std::string crystals = std::string(PLINKAR_SHARED_MODULES) + "/crystals.mod";
    if (!fs::exists(crystals))
        GTEST_SKIP() << "no " << crystals;
    std::string folder = e2e::scratch_directory("crystals");
    std::string once = folder + "/once.wav", twice = folder + "/twice.wav";
    ASSERT_EQ(render({"--output=" + once, "//", crystals}).exit_code, 0);
    ASSERT_EQ(render({"--output=" + twice, "--repeat=1", "//", crystals}).exit_code, 0);
    double round = played_seconds(e2e::read_sound(once));
    EXPECT_NEAR(round, 104.9, 0.5);
    EXPECT_NEAR(played_seconds(e2e::read_sound(twice)), 2 * round, 0.2);
    fs::remove(once);
    fs::remove(twice);
}

TEST(Render, TimeLimitsEachFile)
{
    std::string folder = e2e::scratch_directory("time-limit");
    std::string song = looping_song(folder), wav = folder + "/out.wav";
    run::Result result = render({"--time=3", "--repeat=-1", "--output=" + wav, "//", song});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    e2e::Sound sound = e2e::read_sound(wav);
    ASSERT_TRUE(sound.readable);
    EXPECT_NEAR(played_seconds(sound), 3.0, TICK_SECONDS);

    // Each file has its limit: two files, two songs of 1.5 s.
    result = render({"--time", "1.5", "--repeat=-1", "--output=" + wav, "//", song, song});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    size_t first = result.out.find("File    : " + song);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(result.out.find("File    : " + song, first + 1), std::string::npos) << "the second file plays";
    sound = e2e::read_sound(wav);
    EXPECT_NEAR(played_seconds(sound), 3.0, 0.3);  // less the second upload's silence
}

// ---------------------------------------------------------------- the file and its header

TEST(Render, WritesAPlainWavThatEveryReaderTakes)
{
    std::string folder = e2e::scratch_directory("plain-wav");
    std::string song = write_song(folder, "once.mod", false), wav = folder + "/out.wav";
    run::Result result = render({"--output=" + wav, "//", song});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    e2e::WavLayout layout = e2e::inspect_wav(wav);
    EXPECT_EQ(layout.chunks, (std::vector<std::string>{"fmt ", "data"}));
    EXPECT_EQ(layout.format, 1);
    EXPECT_EQ(layout.channels, 2);
    EXPECT_EQ(layout.bits, 16);
    EXPECT_EQ(layout.rate, 44100u);
    EXPECT_TRUE(layout.sizes_match);

    run::Result python = run_shell("command -v python3 >/dev/null || exit 77; python3 -c 'import sys, wave; "
                                   "w = wave.open(sys.argv[1]); print(w.getnchannels(), w.getnframes())' " + wav);
    if (python.exit_code == 77)
        GTEST_SKIP() << "no python3 here";
    EXPECT_EQ(python.exit_code, 0) << python.err;
    EXPECT_EQ(python.out, "2 " + std::to_string(layout.data_bytes / 4) + "\n");
}

// The file is made only once a song plays: usage, help, listings and a
// first file that does not load leave none, and leave an older file as it was.
TEST(Render, ARunThatPlaysNoSongLeavesNoFile)
{
    std::string folder = e2e::scratch_directory("no-song");
    std::string wav = folder + "/out.wav";
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"/h"}, {"/l", "d"}, {"/q", "x.mod"}, {}, {"missing.mod"}}) {
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments[0]);
        fs::remove(wav);
        arguments.insert(arguments.begin(), "--output=" + wav);
        render(arguments);
        EXPECT_FALSE(fs::exists(wav));

        std::ofstream(wav) << "an older render";
        render(arguments);
        EXPECT_EQ(file_text(wav), "an older render");
    }
}

// A tmpfs of 256 KB fills after about a second and a half of sound.
TEST(Render, AFullFileSystemEndsTheRunWithTheReasonAndAValidFile)
{
    std::string folder = e2e::scratch_directory("full-disk");
    std::string song = looping_song(folder), small = folder + "/small";
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): needs root";
    std::string wav = small + "/out.wav";
    run::Result result = render({"--repeat=-1", "--time=10000000", "--output=" + wav, "//", song});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "plinkar: cannot write " + wav + ": No space left on device\n");
    // Ended as by Esc: the song's closing line breaks are there.
    EXPECT_TRUE(result.out.ends_with("   \n\n")) << result.out.substr(result.out.size() > 200 ? result.out.size() - 200 : 0);
    expect_complete_wav(wav);
    EXPECT_GT(e2e::inspect_wav(wav).data_bytes, 200000u);
    umount(small.c_str());
}

// ---------------------------------------------------------------- ways the program ends

// The console went into a pipe whose reader has gone (| head): its text is
// dropped and the render goes on to its end, the same sound as with the
// console open.
TEST(Render, AConsoleThatGoesAwayCostsNothingOfTheRender)
{
    std::string folder = e2e::scratch_directory("console-gone");
    std::string song = write_song(folder, "once.mod", false);
    std::string open_wav = folder + "/open.wav", gone_wav = folder + "/gone.wav";
    ASSERT_EQ(render({"--output=" + open_wav, "//", song}).exit_code, 0);
    run::Result result = run_shell(e2e::plinkar_path() + " --ems=none --output=" + gone_wav + " // " + song +
                                   " | head -n 3 >/dev/null; echo ${PIPESTATUS[0]}");
    EXPECT_EQ(result.out, "0\n") << result.err;
    expect_complete_wav(gone_wav);
    EXPECT_EQ(file_text(gone_wav), file_text(open_wav));
}

// ---------------------------------------------------------------- the WAV stream

// "--output=-" (or -o -) writes the WAV stream to standard output and the
// texts to the error stream: through a real pipe, sox reads it to its end
// and Python's wave module finds the same samples as in the file render.
TEST(Render, TheStreamOnStandardOutputFeedsAPipe)
{
    std::string folder = e2e::scratch_directory("stream");
    std::string song = write_song(folder, "once.mod", false), wav = folder + "/file.wav";
    ASSERT_EQ(render({"--output=" + wav, "//", song}).exit_code, 0);
    std::string file_samples = file_text(wav).substr(44);
    std::string plinkar = e2e::plinkar_path() + " --ems=none ";

    // Binary sound on a terminal would garble it: refused.
    run::Options on_terminal;
    on_terminal.arguments = {"--ems=none", "-o", "-", "//", song};
    on_terminal.on_terminal = true;
    run::Result refused = run::run_program(e2e::plinkar_path(), on_terminal);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("standard output is a terminal"), std::string::npos) << refused.err;

    run::Result texts = run_shell(plinkar + "--output=- // " + song + " 2>&1 >/dev/null");
    EXPECT_NE(texts.out.find("File    : " + song), std::string::npos) << "the texts went to the error stream";

    run::Result python = run_shell(
        "command -v python3 >/dev/null || exit 77; " + plinkar + "-o - // " + song +
        " 2>/dev/null | python3 -c 'import sys, wave, hashlib; w = wave.open(sys.stdin.buffer); "
        "d = w.readframes(1 << 30); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), len(d), "
        "hashlib.sha1(d).hexdigest())'; echo ${PIPESTATUS[0]}");
    if (python.exit_code != 77) {
        std::string expected = "2 2 44100 " + std::to_string(file_samples.size()) + " ";
        EXPECT_EQ(python.out.rfind(expected, 0), 0u) << python.out << python.err;
        run::Result sha = run_shell("tail -c +45 " + wav + " | sha1sum | cut -d' ' -f1");
        EXPECT_NE(python.out.find(sha.out.substr(0, 40) + "\n0\n"), std::string::npos) << python.out;
    }

    run::Result sox = run_shell("command -v sox >/dev/null || exit 77; " + plinkar + "--output=- // " + song +
                                " 2>/dev/null | sox -t wav - -t raw - 2>/dev/null | wc -c");
    if (sox.exit_code != 77) {
        EXPECT_EQ(sox.out, std::to_string(file_samples.size()) + "\n") << sox.err;
    }
}

// A standard output that already holds something keeps it: opened for
// appending, or at an offset behind what a command before wrote, the
// stream follows what is there and truncates nothing.
TEST(Render, TheStreamOnStandardOutputFollowsWhatTheFileHolds)
{
    std::string folder = e2e::scratch_directory("stream-after");
    std::string song = write_song(folder, "once.mod", false), wav = folder + "/file.wav", out = folder + "/out";
    ASSERT_EQ(render({"--output=" + wav, "//", song}).exit_code, 0);
    const std::string samples = file_text(wav).substr(44);
    const std::string plinkar = e2e::plinkar_path() + " --ems=none -o - // " + song + " 2>/dev/null";
    struct Case { const char* what; std::string command; } cases[] = {
        {"opened for appending", "printf 'HEAD\\n' >" + out + "; " + plinkar + " >>" + out},
        {"at an offset", "{ printf 'HEAD\\n'; " + plinkar + "; } >" + out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run::Result result = run_shell(c.command);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const std::string text = file_text(out);
        ASSERT_EQ(text.size(), 5 + 44 + samples.size());
        EXPECT_EQ(text.substr(0, 9), "HEAD\nRIFF");
        EXPECT_EQ(text.substr(5 + 44), samples) << "the stream after what was there";
    }
}

// A FIFO named x.wav takes the stream as a pipe does; a reader that goes
// away ends the run without a word, with the exit code of a closed pipe.
TEST(Render, AFifoTakesTheStreamAndAReaderThatGoesAwayEndsTheRun)
{
    std::string folder = e2e::scratch_directory("fifo");
    std::string song = write_song(folder, "once.mod", false), wav = folder + "/file.wav", fifo = folder + "/x.wav";
    ASSERT_EQ(render({"--output=" + wav, "//", song}).exit_code, 0);
    run::Result result = run_shell("mkfifo " + fifo + " && { cat " + fifo + " > " + folder + "/read.wav & } && " +
                                   e2e::plinkar_path() + " --ems=none --output=" + fifo + " // " + song +
                                   " >/dev/null; code=$?; wait; echo $code");
    EXPECT_EQ(result.out, "0\n") << result.err;
    EXPECT_EQ(file_text(folder + "/read.wav").substr(44), file_text(wav).substr(44));

    result = run_shell(e2e::plinkar_path() + " --ems=none --repeat=-1 -o - // " + song +
                       " 2>" + folder + "/err.txt | head -c 100000 >/dev/null; echo ${PIPESTATUS[0]}");
    EXPECT_EQ(result.out, std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(file_text(folder + "/err.txt").find("plinkar: "), std::string::npos) << file_text(folder + "/err.txt");
}

// With standard output closed, the file must not take its descriptor and
// receive the console text: the sound is the same as with it open.
TEST(Render, ClosedStandardOutputDoesNotGoIntoTheFile)
{
    std::string folder = e2e::scratch_directory("closed-stdout");
    std::string song = write_song(folder, "once.mod", false);
    std::string open_wav = folder + "/open.wav", closed_wav = folder + "/closed.wav";
    ASSERT_EQ(render({"--output=" + open_wav, "//", song}).exit_code, 0);
    run::Result closed = run_shell("exec " + e2e::plinkar_path() + " --ems=none --output=" + closed_wav + " // " +
                                   song + " >&-");
    EXPECT_EQ(closed.exit_code, 0) << closed.err;
    std::string sound = file_text(closed_wav);
    EXPECT_EQ(sound.find("Plinkar"), std::string::npos);
    EXPECT_EQ(sound, file_text(open_wav));
}

// A repeated TERM (as service managers send after a while) ends a long
// render at once and the file is whole.
TEST(Render, TerminationSignalsLeaveACompleteFile)
{
    std::string folder = e2e::scratch_directory("terminated");
    std::string song = looping_song(folder), wav = folder + "/out.wav";
    run::Options options;
    options.arguments = {"--ems=none", "--repeat=-1", "--time=10000000", "--output=" + wav, "//", song};
    options.events = {run::send_signal(SIGTERM, "", 1000), run::send_signal(SIGTERM, "", 3000)};
    run::Result result = run::run_program(e2e::plinkar_path(), options);
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    expect_complete_wav(wav);
    EXPECT_GT(e2e::inspect_wav(wav).data_bytes, 44100u * 4);
    fs::remove(wav);  // minutes of sound
}

// Started with SIGHUP ignored (as nohup starts it, so that closing the
// terminal does not end it), the program leaves the signal ignored and plays
// its time out; started with it in place, the same signal ends it.
TEST(Render, ARunStartedWithHangupIgnoredPlaysOn)
{
    std::string song = looping_song(e2e::scratch_directory("nohup"));
    constexpr int PLAY_SECONDS = 2;
    for (bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP in place");
        run::Options options;
        options.arguments = {"--ems=none", "--repeat=-1", "--output=none",
                             "--time=" + std::to_string(PLAY_SECONDS), "//", song};
        if (ignored)
            options.ignored_signals = {SIGHUP};
        options.events = {run::send_signal(SIGHUP, "", 300), run::send_signal(SIGHUP, "", 800)};
        options.timeout_ms = 20000;
        auto start = std::chrono::steady_clock::now();
        run::Result result = run::run_program(e2e::plinkar_path(), options);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_FALSE(result.timed_out);
        if (ignored) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_GE(seconds, PLAY_SECONDS - 0.1);
        } else {
            EXPECT_EQ(result.exit_code, 128 + SIGHUP) << result.err;
            EXPECT_LT(seconds, PLAY_SECONDS - 0.1);
        }
    }
}

// ---------------------------------------------------------------- the output is never an input

TEST(Render, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    std::string folder = e2e::scratch_directory("output-is-input");
    std::string module = write_song(folder, "song.wav", false);  // a module by its bytes, whatever its name
    fs::create_symlink(module, folder + "/link.wav");
    std::string before = file_text(module);
    struct Case {
        std::string output;
        std::vector<std::string> files;
    } cases[] = {
        {module, {module}},
        {folder + "/../" + fs::path(folder).filename().string() + "/song.wav", {module}},
        {folder + "/link.wav", {"other.mod", module}},
        {module, {folder + "/SONG.*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments = {"--output=" + c.output, "//"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        run::Result result = render(arguments);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("plinkar: the output " + c.output + " is the input "), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(file_text(module), before);
    }
}

// ---------------------------------------------------------------- paths and options

TEST(Render, AbsolutePathsOptionsAfterFilesAndValuesAfterASpace)
{
    std::string folder = e2e::scratch_directory("paths");
    std::string song = write_song(folder, "once.mod", false), wav = folder + "/out.wav";
    ASSERT_EQ(song[0], '/');
    run::Result result = e2e::run_plinkar({"/v", "50", song, "--output", wav, "--ems=none"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("File    : " + song + "\nSong Name: loop\n"), std::string::npos) << result.out;
    EXPECT_TRUE(e2e::read_sound(wav).readable);

    // "//" and a path that names a file: the file, not the end of the switches.
    result = e2e::run_plinkar({"/" + song, "--output=none", "--ems=none"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("File    : /" + song + "\nSong Name: loop\n"), std::string::npos) << result.out;

    result = e2e::run_plinkar({song, "--output=none", "--ems=none", "-h"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("Usage: plinkar", 0), 0u) << result.out;
}

TEST(Render, WildcardsMatchNamesInEitherCase)
{
    std::string folder = e2e::scratch_directory("wildcard-case");
    std::string song = write_song(folder, "SONG.MOD", false);
    run::Result result = render({"--output=none", "//", folder + "/*.mod"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("File    : " + song + "\nSong Name: loop\n"), std::string::npos) << result.out;
}

}  // namespace
