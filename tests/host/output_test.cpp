// The host program's audio sinks, its options, and the launcher as a
// program: files it writes, its live path, help and bad options.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_sinks.h"
#include "host/launcher_options.h"
#include "host/wav_file.h"
#include "machine/machine.h"
#include "support/module_builders.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

// This test process's scratch folder, removed with its renders (some of them
// hundreds of MB) when the process ends, so repeated runs do not fill /tmp.
class ScratchFolder {
public:
    ScratchFolder() : owner_(getpid()), path_(fs::temp_directory_path() / ("plinkar-host-" + std::to_string(owner_)))
    {
        fs::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (getpid() == owner_)  // not in a child that exits through here
            fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    pid_t owner_;
    fs::path path_;
};

fs::path temp_path(const std::string& name)
{
    static ScratchFolder folder;
    return folder.path() / name;
}

struct SoundFile {
    bool valid = false;
    SF_INFO info{};
    std::vector<int16_t> samples;
};

SoundFile read_sound_file(const fs::path& path)
{
    SoundFile result;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &result.info);
    if (!file)
        return result;
    result.samples.resize(size_t(result.info.frames) * size_t(result.info.channels));
    sf_count_t got = sf_readf_short(file, result.samples.data(), result.info.frames);
    sf_close(file);
    result.valid = got == result.info.frames;
    return result;
}

// A tone: left a ramp, right its negation.
std::vector<int16_t> tone(uint32_t frames)
{
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t value = int16_t((i % 200) * 100 - 10000);
        samples.push_back(value);
        samples.push_back(int16_t(-value));
    }
    return samples;
}

TEST(FileSink, WritesValidStereoFilesAtTheFileRate)
{
    for (auto format : {host::FileFormat::wav, host::FileFormat::flac}) {
        fs::path path = temp_path(format == host::FileFormat::wav ? "sink.wav" : "sink.flac");
        std::string error;
        auto sink = host::open_file_sink(path, format, error);
        ASSERT_TRUE(sink) << error;
        std::vector<int16_t> frames = tone(5000);
        sink->write(frames.data(), 3000, host::FILE_RATE);
        sink->write(frames.data() + 6000, 2000, host::FILE_RATE);
        sink->finish();
        SoundFile file = read_sound_file(path);
        ASSERT_TRUE(file.valid);
        EXPECT_EQ(file.info.samplerate, int(host::FILE_RATE));
        EXPECT_EQ(file.info.channels, 2);
        EXPECT_EQ(file.samples, frames);  // 16-bit, lossless, in order
    }
}

TEST(FileSink, ResamplesOtherCardRatesSoTheFileKeepsItsDuration)
{
    fs::path path = temp_path("resampled.wav");
    std::string error;
    auto sink = host::open_file_sink(path, host::FileFormat::wav, error);
    ASSERT_TRUE(sink) << error;
    // One second at 14 voices, then one at 32 voices (617400 / 32 Hz).
    std::vector<int16_t> first = tone(44100), second = tone(19293);
    sink->write(first.data(), 44100, 44100);
    sink->write(second.data(), 19293, 19293);
    sink->finish();
    SoundFile file = read_sound_file(path);
    ASSERT_TRUE(file.valid);
    EXPECT_NEAR(double(file.info.frames), 2 * 44100.0, 5);
    // The slow part is interpolated between its input frames: a ramp stays a ramp.
    size_t frame = 44100 + 1000;
    int step = file.samples[2 * (frame + 1)] - file.samples[2 * frame];
    EXPECT_NEAR(step, 100.0 * 19293 / 44100, 2);
    EXPECT_EQ(file.samples[2 * frame + 1], -file.samples[2 * frame]);
}

TEST(FileSink, AFileThatCannotBeCreatedIsReported)
{
    std::string error;
    EXPECT_FALSE(host::open_file_sink("/nonexistent-dir/x.wav", host::FileFormat::wav, error));
    EXPECT_FALSE(error.empty());
}

std::vector<uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

int open_for_writing(const fs::path& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// The header is a plain 44-byte WAV header, and after every block it
// describes the file as it stands, so a program killed at any moment leaves
// a valid file.
TEST(WavFile, ThePlainHeaderDescribesTheFileAfterEveryBlock)
{
    fs::path path = temp_path("blocks.wav");
    host::WavFile wav(open_for_writing(path), 44100);
    ASSERT_TRUE(wav.write_header());
    std::vector<int16_t> frames = tone(3000);
    const uint8_t format[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    EXPECT_EQ(file_bytes(path), std::vector<uint8_t>(std::begin(format), std::end(format)));
    for (uint32_t blocks = 1; blocks <= 3; ++blocks) {
        ASSERT_TRUE(wav.append(frames.data(), 1000 * blocks));
        std::vector<uint8_t> bytes = file_bytes(path);
        EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
        SoundFile file = read_sound_file(path);
        ASSERT_TRUE(file.valid);
        EXPECT_EQ(file.info.frames, 1000 * blocks * (blocks + 1) / 2);
    }
    EXPECT_TRUE(wav.close());
    EXPECT_FALSE(wav.is_rf64());
}

// Past the 32-bit sizes the file becomes RF64. Its longer header takes the
// place of the first 9 frames (the upload's silence in a render).
TEST(WavFile, BecomesRf64WhenItOutgrowsThePlainSizes)
{
    fs::path path = temp_path("long.wav");
    constexpr uint64_t limit = 4000 * 4;  // stands for the 4 GB of a real file
    host::WavFile wav(open_for_writing(path), 44100, limit);
    ASSERT_TRUE(wav.write_header());
    std::vector<int16_t> frames = tone(6000);
    ASSERT_TRUE(wav.append(frames.data(), 3000));
    EXPECT_FALSE(wav.is_rf64());
    ASSERT_TRUE(wav.append(frames.data() + 6000, 2000));
    EXPECT_TRUE(wav.is_rf64());
    ASSERT_TRUE(wav.append(frames.data() + 10000, 1000));  // the 64-bit sizes follow
    ASSERT_TRUE(wav.close());

    std::vector<uint8_t> bytes = file_bytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "ds64");
    SoundFile file = read_sound_file(path);
    ASSERT_TRUE(file.valid);
    EXPECT_EQ(file.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(file.info.frames, 6000 - 9);
    EXPECT_EQ(file.samples, std::vector<int16_t>(frames.begin() + 18, frames.end()));
}

// The writer reserves disk space ahead of the sound; a closed file holds
// no more of it than its bytes need, and reads as it was written.
TEST(WavFile, AClosedFileKeepsNoSpaceBeyondItsSound)
{
    fs::path path = temp_path("reserved.wav");
    fs::remove(path);
    std::vector<int16_t> frames = tone(3000);
    {
        host::WavFile wav(open(path.c_str(), O_WRONLY | O_CREAT, 0644), 44100);
        ASSERT_TRUE(wav.write_header());
        for (int i = 0; i < 120; ++i)  // 8 s: long enough to have space reserved
            ASSERT_TRUE(wav.append(frames.data(), 3000));
        ASSERT_TRUE(wav.close());
    }
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(uint64_t(status.st_size), 44u + 120 * 3000 * 4);
    // The file system may count a block or two of its own (an extent
    // index); a reservation left behind would be 256 KB at least.
    constexpr uint64_t SLACK = 64 * 1024;
    EXPECT_LE(uint64_t(status.st_blocks) * 512, uint64_t(status.st_size) + SLACK);
    SoundFile file = read_sound_file(path);
    ASSERT_TRUE(file.valid);
    EXPECT_EQ(file.info.frames, 360000);
}

TEST(WavFile, AWriteThatFailsSaysWhyAndWritesNothingMore)
{
    host::WavFile wav(open("/dev/full", O_WRONLY), 44100);
    EXPECT_FALSE(wav.write_header());
    EXPECT_EQ(wav.error(), std::strerror(ENOSPC));
    std::vector<int16_t> frames = tone(10);
    EXPECT_FALSE(wav.append(frames.data(), 10));
    EXPECT_FALSE(wav.close());
}

// A sink opened to start when kept holds its frames and leaves the disk
// alone until a song plays; then the held frames come first.
TEST(FileSink, HoldsItsFramesUntilKeptAndLeavesNoFileWithoutKeep)
{
    for (auto format : {host::FileFormat::wav, host::FileFormat::flac}) {
        fs::path path = temp_path(format == host::FileFormat::wav ? "kept.wav" : "kept.flac");
        fs::remove(path);
        std::string error;
        std::vector<int16_t> frames = tone(50000);
        auto sink = host::open_file_sink(path, format, error, host::FileStart::when_kept);
        ASSERT_TRUE(sink) << error;
        sink->write(frames.data(), 40000, host::FILE_RATE);
        EXPECT_EQ(fs::file_size(path), 0u);
        sink->keep();
        sink->write(frames.data() + 80000, 10000, host::FILE_RATE);
        sink->finish();
        EXPECT_FALSE(sink->failed()) << sink->error();
        SoundFile file = read_sound_file(path);
        ASSERT_TRUE(file.valid);
        EXPECT_EQ(file.samples, frames);

        sink = host::open_file_sink(path, format, error, host::FileStart::when_kept);
        sink->write(frames.data(), 40000, host::FILE_RATE);
        sink->finish();
        EXPECT_EQ(read_sound_file(path).samples, frames) << "an existing file is left as it was";
        fs::remove(path);
        sink = host::open_file_sink(path, format, error, host::FileStart::when_kept);
        sink->write(frames.data(), 40000, host::FILE_RATE);
        sink->finish();
        EXPECT_FALSE(fs::exists(path)) << "a file it made is removed again";
    }
}

// ---------------------------------------------------------------- launcher options

host::LauncherOptions parse(std::vector<std::string> words, std::string& error, bool& ok)
{
    std::vector<char*> argv;
    static std::vector<std::string> storage;
    storage = std::move(words);
    storage.insert(storage.begin(), "plinkar");
    for (std::string& word : storage)
        argv.push_back(word.data());
    host::LauncherOptions options;
    ok = host::parse_launcher_options(int(argv.size()), argv.data(), options, error);
    return options;
}

std::vector<std::string> system_words(const host::LauncherOptions& options)
{
    std::vector<std::string> words;
    for (size_t i = 1; i + 1 < options.system_arguments.size(); ++i)
        words.push_back(options.system_arguments[i]);
    EXPECT_EQ(options.system_arguments.back(), nullptr);
    return words;
}

// GNU style: the options are found before, between and after the system's
// switches and files; the last of one kind wins; "--" ends them.
TEST(LauncherOptions, AreTakenOffTheCommandLineWhereverTheyStand)
{
    std::string error;
    bool ok;
    auto options = parse({"--output=song.FLAC", "--card=240,3,5,5,12", "/v", "10", "--dram", "512", "a.mod",
                          "--ems=none", "b.mod", "--output", "later.wav", "--repeat=2", "--time", "2.5"},
                         error, ok);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(options.output, host::OutputKind::wav);
    EXPECT_EQ(options.output_path, "later.wav");
    EXPECT_EQ(options.config.card_port, 0x240);
    EXPECT_EQ(options.config.card_dma1, 3);
    EXPECT_EQ(options.config.card_dma2, 5);
    EXPECT_EQ(options.config.card_irq1, 5);
    EXPECT_EQ(options.config.card_irq2, 12);
    EXPECT_EQ(options.config.card_dram_kb, 512);
    EXPECT_FALSE(options.config.ems_present);
    EXPECT_EQ(options.repeat_limit(false), 2);
    EXPECT_EQ(options.time_limit_ns, 2500000000u);
    EXPECT_STREQ(options.system_arguments[0], "plinkar");
    EXPECT_EQ(system_words(options), (std::vector<std::string>{"/v", "10", "a.mod", "b.mod"}));
    EXPECT_EQ(options.first_file, 3u);
    EXPECT_EQ(host::ultrasnd_value(options.config), "240,3,5,5,12");

    options = parse({"a.mod", "-h", "--", "--help", "-V"}, error, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(options.help);
    EXPECT_FALSE(options.version);
    EXPECT_EQ(system_words(options), (std::vector<std::string>{"a.mod", "--help", "-V"}));
    options = parse({"-V", "--", "-x"}, error, ok);
    EXPECT_TRUE(options.version);
    EXPECT_EQ(system_words(options), std::vector<std::string>{"-x"});  // after "--": a file name

    // As xmp and openmpt123 users type it: -o FILE, -oFILE.
    options = parse({"-o", "x.wav", "a.mod"}, error, ok);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(options.output, host::OutputKind::wav);
    EXPECT_EQ(options.output_path, "x.wav");
    EXPECT_EQ(system_words(options), std::vector<std::string>{"a.mod"});
    options = parse({"a.mod", "-ox.flac"}, error, ok);
    EXPECT_EQ(options.output, host::OutputKind::flac);
    EXPECT_EQ(options.output_path, "x.flac");
    for (const char* stream : {"-", "/dev/stdout"}) {
        options = parse({"-o", stream, "a.mod"}, error, ok);
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(options.output, host::OutputKind::standard_output) << stream;
        EXPECT_TRUE(options.to_file()) << "rendered as fast as possible";
    }

    options = parse({"x.mod"}, error, ok);
    EXPECT_EQ(options.output, host::OutputKind::live);
    EXPECT_EQ(host::ultrasnd_value(options.config), "220,1,1,11,7");
    EXPECT_EQ(options.config.card_dram_kb, 1024);
    EXPECT_EQ(options.config.ems_pages, 512);
    EXPECT_FALSE(options.time_limit_ns);
}

// Each song plays once by default, whatever the output; /r alone plays
// for ever, and --repeat says otherwise for both.
TEST(LauncherOptions, RepeatDefaultsToOnceForEveryOutputAndForEverWithTheRestartSwitch)
{
    std::string error;
    bool ok;
    for (std::vector<std::string> output : {std::vector<std::string>{"--output=a.wav"}, {"--output=a.flac"},
                                            {"--output=none"}, {"-o", "-"}, {}}) {
        auto options = parse(output, error, ok);
        EXPECT_EQ(options.repeat_limit(false), 0) << (output.empty() ? "live" : output.back());
        EXPECT_EQ(options.repeat_limit(true), -1) << (output.empty() ? "live" : output.back());
    }
    EXPECT_EQ(parse({"--repeat=-1", "--output=a.wav"}, error, ok).repeat_limit(false), -1);
    EXPECT_EQ(parse({"--repeat=65534", "--output=none"}, error, ok).repeat_limit(false), 65534);
    EXPECT_EQ(parse({"--repeat=0"}, error, ok).repeat_limit(true), 0);
    EXPECT_EQ(parse({"--time=0.001"}, error, ok).time_limit_ns, 1000000u);
    EXPECT_EQ(parse({"--time=10000000"}, error, ok).time_limit_ns, 10000000ull * 1000000000);
}

// An argument that starts with '/' but is a path gets the "//" that makes
// the system take it for a file; switches, their values and the files after
// the first are left alone.
TEST(LauncherOptions, PathsThatStartWithASlashAreMarkedAsFiles)
{
    fs::path existing = temp_path("top.mod");
    std::fclose(std::fopen(existing.c_str(), "wb"));
    std::string top = existing.string();
    struct Case {
        std::vector<std::string> words, expected;
        size_t first_file;
    } cases[] = {
        {{"/home/me/song.mod"}, {"//", "/home/me/song.mod"}, 2},
        {{"/v", "50", "/music/a.mod", "/r"}, {"/v", "50", "//", "/music/a.mod", "/r"}, 4},
        {{"/xv50", "/music/a.mod"}, {"/xv50", "//", "/music/a.mod"}, 3},
        {{"/v", "/music/a.mod", "b.mod"}, {"/v", "/music/a.mod", "b.mod"}, 3},  // /v's value
        {{"/r", "//", "/music/a.mod"}, {"/r", "//", "/music/a.mod"}, 3},
        {{"/r", "a.mod", "/music/b.mod"}, {"/r", "a.mod", "/music/b.mod"}, 2},
        {{"/r", "/music/*.mod"}, {"/r", "//", "/music/*.mod"}, 3},
        {{"/r", "/x"}, {"/r", "/x"}, 3},
        {{"/" + top}, {"//", "/" + top}, 2},  // "//" and a file: the file
        {{"//nowhere/x.mod"}, {"//nowhere/x.mod"}, 2},  // "//" and no file: the end of the switches
        {{"/q", "/music/a.mod"}, {"/q", "/music/a.mod"}, 3},  // the system stops at /q
        {{top}, {"//", top}, 2},
    };
    for (const Case& c : cases) {
        std::string error;
        bool ok;
        auto options = parse(c.words, error, ok);
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(system_words(options), c.expected) << c.words[0];
        EXPECT_EQ(options.first_file, c.first_file) << c.words[0];
    }
}

TEST(LauncherOptions, RefusesBadOptionsWithOneLine)
{
    for (const char* bad : {"--output=song.mp3", "--output=", "--card=220,1,1,11", "--card=220,2,1,11,7",
                            "--card=221,1,1,11,7", "--card=220,1,1,4,7", "--card=220,1,1,11,7,9", "--dram=300",
                            "--dram=", "--ems=lots", "--ems=5000", "--bogus", "--help=yes", "--card",
                            "--repeat=-2", "--repeat=65535", "--repeat=x", "--time=0", "--time=-1", "--time=1.",
                            "--time=.", "--time=1e3", "--time=10000001", "--time=1.0000000001", "--version=2",
                            "--stereo=101", "--stereo=-1", "--stereo=", "--stereo=half", "--format=ogg",
                            "--format=flac", "--quiet=1", "--keep-upload-silence=no", "--output=/nowhere/",
                            "--output=/tmp"}) {
        std::string error;
        bool ok;
        parse({bad, "x.mod"}, error, ok);
        EXPECT_FALSE(ok) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_EQ(error.find('\n'), std::string::npos) << bad;
    }
    // Another player's option, or a typing mistake, is refused rather than
    // taken as a file; after "--", as a switch's value, or when it names a
    // file, it stands.
    struct Dashed {
        std::vector<std::string> words;
        std::string refused;  // empty: accepted
    };
    std::string dashed_file = "-dashed-" + std::to_string(getpid()) + ".mod";  // in the working folder
    std::fclose(std::fopen(dashed_file.c_str(), "wb"));
    const Dashed dashed_cases[] = {
        {{"-x", "a.mod"}, "-x"},
        {{"a.mod", "-v"}, "-v"},
        {{"/r", "-r", "a.mod"}, "-r"},
        {{"-"}, ""},  // standard input
        {{"--", "-x"}, ""},
        {{"/v", "-10", "a.mod"}, ""},
        {{dashed_file}, ""},
    };
    for (const Dashed& c : dashed_cases) {
        std::string error;
        bool ok;
        parse(c.words, error, ok);
        EXPECT_EQ(ok, c.refused.empty()) << c.words[0] << ": " << error;
        if (!c.refused.empty()) {
            EXPECT_EQ(error, "unknown option '" + c.refused + "' (see --help)");
        }
    }
    fs::remove(dashed_file);
    // The time's bound is told.
    std::string error;
    bool ok;
    parse({"--time=10000001", "x.mod"}, error, ok);
    EXPECT_EQ(error, "--time takes a number of seconds above 0, up to 10000000 (115 days), e.g. 90 or 2.5, not "
                     "'10000001'");
    for (const char* alone : {"--output", "--time", "--repeat", "-o"}) {
        std::string error;
        bool ok;
        parse({"x.mod", alone}, error, ok);
        EXPECT_FALSE(ok) << alone;
        EXPECT_NE(error.find("needs a value"), std::string::npos) << error;
    }
}

// ---------------------------------------------------------------- the program

std::string program()
{
    return std::string(PLINKAR_BUILD_DIR) + "/plinkar";
}

// A small module: one looping sample, a note on each of four channels.
fs::path small_module()
{
    builders::ModDescription mod = builders::four_note_song();
    mod.set(0, 16, 0, builders::ModCell{0, 0, 0x0B, 0x01});  // jump past the end: the song ends
    fs::path path = temp_path("small.mod");
    builders::Bytes bytes = builders::build_mod(mod);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

run::Options with_arguments(std::vector<std::string> arguments)
{
    run::Options options;
    options.arguments = std::move(arguments);
    return options;
}

bool program_built()
{
    return fs::exists(program());
}

run::Options in_module_directory(std::vector<std::string> arguments, const fs::path& module)
{
    run::Options options;
    options.arguments = std::move(arguments);
    options.arguments.push_back(module.filename().string());
    options.working_directory = module.parent_path().string();
    options.environment = {"ULTRASND"};
    options.timeout_ms = 60000;
    return options;
}

TEST(Launcher, HelpListsTheMachineOptionsAndBadOptionsExitWith2)
{
    if (!program_built())
        GTEST_SKIP() << "build/plinkar is not built";
    run::Result help = run::run_program(program(), with_arguments({"--help"}));
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--output=", "--output=-", "-o FILE", "--card=", "--dram=", "--ems=", "--repeat=",
                               "--time=", "-h, --help", "-V, --version", "SDL_AUDIODRIVER", "Exit codes"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    for (const char* key :
         {"\n  +  ", "\n  -  ", "\n  Space  ", "\n  p  ", "\n  Esc, q  ", "\n  Ctrl-C  ", "\n  h, ?  "})
        EXPECT_NE(help.out.find(key), std::string::npos) << "the keys: " << key;
    run::Result version = run::run_program(program(), with_arguments({"--version"}));
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_FALSE(version.out.empty());

    for (const char* option : {"--dram=100", "-x"}) {
        run::Result bad = run::run_program(program(), with_arguments({option, "x.mod"}));
        EXPECT_EQ(bad.exit_code, 2) << option;
        EXPECT_TRUE(bad.out.empty());  // the system never started
        EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    }
}

TEST(Launcher, RendersWavAndFlacFiles)
{
    if (!program_built())
        GTEST_SKIP() << "build/plinkar is not built";
    fs::path module = small_module();
    for (const char* name : {"out.wav", "out.flac"}) {
        fs::path output = temp_path(name);
        fs::remove(output);
        run::Result result = run::run_program(program(), in_module_directory({"--output=" + output.string()}, module));
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        SoundFile file = read_sound_file(output);
        ASSERT_TRUE(file.valid) << name;
        EXPECT_EQ(file.info.samplerate, 44100);
        EXPECT_EQ(file.info.channels, 2);
        // Sixteen rows at speed 6 and 125 bpm: about 1.9 s of sound.
        EXPECT_NEAR(double(file.info.frames) / 44100, 1.9, 0.5) << name;
        int16_t peak = 0;
        for (int16_t s : file.samples)
            peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
        EXPECT_GT(peak, 1000) << name;
    }
}

TEST(Launcher, AFileIsFinalisedWhenTheProgramIsTerminated)
{
    if (!program_built())
        GTEST_SKIP() << "build/plinkar is not built";
    fs::path module = small_module();
    fs::path output = temp_path("terminated.wav");
    fs::remove(output);
    // /r restarts the song when it ends and --repeat=-1 lets it, so only the
    // signal stops it (its time limit is 115 days).
    run::Options options =
        in_module_directory({"--output=" + output.string(), "--repeat=-1", "--time=10000000", "/r"}, module);
    options.events = {run::send_signal(SIGTERM, "", 1500)};
    run::Result result = run::run_program(program(), options);
    EXPECT_EQ(result.exit_code, 128 + SIGTERM) << result.err;
    SoundFile file = read_sound_file(output);
    ASSERT_TRUE(file.valid);
    EXPECT_GT(file.info.frames, 44100);
}

// The run-time libraries load only for the output that needs them: a WAV
// render loads neither SDL2 nor libsndfile, a FLAC render libsndfile and no
// SDL2, live output SDL2 (whose sound servers' libraries may bring in
// libsndfile of their own). The dynamic loader's own log (LD_DEBUG) names
// every library it loads.
TEST(Launcher, LoadsSdlAndSndfileOnlyForTheirOutputs)
{
    if (!program_built())
        GTEST_SKIP() << "build/plinkar is not built";
    fs::path module = small_module();
    struct Case {
        std::string output;
        bool sdl;
        std::optional<bool> sndfile;
    };
    const Case cases[] = {
        {"--output=" + temp_path("no-libraries.wav").string(), false, false},
        {"--output=" + temp_path("sndfile-only.flac").string(), false, true},
        {"--output=live", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        run::Options options = in_module_directory({c.output}, module);
        options.environment.push_back("LD_DEBUG=libs");
        options.environment.push_back("SDL_AUDIODRIVER=dummy");
        run::Result result = run::run_program(program(), options);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_NE(result.err.find("libc.so"), std::string::npos) << "the loader's log is not there";
        EXPECT_EQ(result.err.find("libSDL2") != std::string::npos, c.sdl);
        if (c.sndfile) {
            EXPECT_EQ(result.err.find("libsndfile") != std::string::npos, *c.sndfile);
        }
    }
}

TEST(Launcher, LivePathPlaysThroughSdl)
{
    if (!program_built())
        GTEST_SKIP() << "build/plinkar is not built";
    fs::path module = small_module();
    fs::path raw = temp_path("live.raw");
    fs::remove(raw);
    run::Options options = in_module_directory({"--output=live"}, module);
    options.environment.push_back("SDL_AUDIODRIVER=disk");
    options.environment.push_back("SDL_DISKAUDIOFILE=" + raw.string());
    run::Result result = run::run_program(program(), options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("no audio device"), std::string::npos) << result.err;
    ASSERT_TRUE(fs::exists(raw));
    EXPECT_GT(fs::file_size(raw), 44100u * 4);  // over a second of 16-bit stereo

    options.environment.back() = "SDL_AUDIODRIVER=nonexistent";
    result = run::run_program(program(), options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.err.find("no audio device"), std::string::npos) << result.err;
}

}  // namespace
