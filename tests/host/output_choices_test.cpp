// The output choices xmp and openmpt123 users reach for: the options that
// ask for them, stereo separation after the card, a file that leaves out
// frames (the upload before a song), and one file per module.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/audio_sinks.h"
#include "host/launcher_options.h"
#include "host/module_files.h"

namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("plinkar-choices-" + std::to_string(getpid())))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string with_slash() const { return path_.string() + "/"; }

private:
    fs::path path_;
};

host::LauncherOptions parse(std::vector<std::string> words, std::string& error, bool& ok)
{
    static std::vector<std::string> storage;
    storage = std::move(words);
    storage.insert(storage.begin(), "plinkar");
    std::vector<char*> argv;
    for (std::string& word : storage)
        argv.push_back(word.data());
    host::LauncherOptions options;
    ok = host::parse_launcher_options(int(argv.size()), argv.data(), options, error);
    return options;
}

TEST(LauncherOptions, TakeQuietStereoFormatFoldersDevicesAndTheUploadSilence)
{
    Folder folder;
    std::string error;
    bool ok;
    auto options = parse({"a.mod"}, error, ok);
    EXPECT_FALSE(options.quiet);
    EXPECT_EQ(options.stereo_percent, 100);
    EXPECT_FALSE(options.keep_upload_silence);

    options = parse({"-q", "--stereo=0", "--keep-upload-silence", "-o", folder.with_slash(), "--format", "flac",
                     "a.mod"},
                    error, ok);
    ASSERT_TRUE(ok) << error;
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.stereo_percent, 0);
    EXPECT_TRUE(options.keep_upload_silence);
    EXPECT_EQ(options.output, host::OutputKind::directory);
    EXPECT_EQ(options.output_path, folder.with_slash());
    EXPECT_EQ(options.directory_format(), host::OutputKind::flac);
    EXPECT_TRUE(options.to_file());
    EXPECT_TRUE(parse({"--quiet", "--stereo", "65", "a.mod"}, error, ok).quiet);
    EXPECT_EQ(parse({"--stereo", "65", "a.mod"}, error, ok).stereo_percent, 65);

    // /dev/null takes the stream as a file that is no regular file does.
    options = parse({"-o", "/dev/null", "a.mod"}, error, ok);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(options.output, host::OutputKind::wav);
    EXPECT_EQ(options.output_path, "/dev/null");

    // --format beside a file name may only repeat what the name says.
    EXPECT_TRUE(parse({"-o", "x.flac", "--format=flac", "a.mod"}, error, ok).format);
    EXPECT_TRUE(ok);
    for (std::vector<std::string> words : {std::vector<std::string>{"-o", "x.wav", "--format=flac", "a.mod"},
                                           {"--format=wav", "a.mod"},
                                           {"-o", folder / "none/", "a.mod"},
                                           {"-o", folder.with_slash().substr(0, folder.with_slash().size() - 1)}}) {
        parse(words, error, ok);
        EXPECT_FALSE(ok) << words[1];
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    parse({"-o", folder.with_slash().substr(0, folder.with_slash().size() - 1), "a.mod"}, error, ok);
    EXPECT_NE(error.find("a folder takes a / at its end"), std::string::npos) << error;
}

// A terminal does not take the WAV stream, by whatever name.
TEST(LauncherOptions, RefuseATerminalAsTheOutput)
{
    int controller = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller, 0);
    ASSERT_EQ(grantpt(controller), 0);
    ASSERT_EQ(unlockpt(controller), 0);
    std::string terminal = ptsname(controller);
    std::string error;
    bool ok;
    parse({"-o", terminal, "a.mod"}, error, ok);
    close(controller);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("is a terminal"), std::string::npos) << error;
}

// ---------------------------------------------------------------- stereo separation

TEST(StereoSeparation, DrawsLeftAndRightTogetherByThePercentage)
{
    const int16_t frames[] = {1000, -1000, 32767, -32768, 0, 7, -3, 4};
    struct Case {
        int percent;
        std::vector<int16_t> expected;
    } cases[] = {
        {100, {1000, -1000, 32767, -32768, 0, 7, -3, 4}},  // the card's own
        {0, {0, 0, 0, 0, 3, 3, 0, 0}},                      // (L + R) / 2 on both
        {50, {500, -500, 16383, -16384, 1, 5, -1, 2}},      // (1.5 L + 0.5 R) / 2
    };
    for (const Case& c : cases) {
        std::vector<int16_t> out(8);
        host::separate_stereo(frames, out.data(), 4, c.percent);
        EXPECT_EQ(out, c.expected) << c.percent;
    }
}

// The machine's frames reach the next sink separated; at 100 it is the
// next sink itself.
TEST(StereoSeparation, SitsInFrontOfTheNextSink)
{
    struct Recording : machine::AudioSink {
        std::vector<int16_t>* got;
        explicit Recording(std::vector<int16_t>* into) : got(into) {}
        void write(const int16_t* frames, uint32_t count, uint32_t) override { got->assign(frames, frames + 2 * count); }
    };
    std::vector<int16_t> got;
    auto next = std::make_unique<Recording>(&got);
    machine::AudioSink* bare = next.get();
    EXPECT_EQ(host::separate_stereo(std::move(next), 100).get(), bare);
    auto mono = host::separate_stereo(std::make_unique<Recording>(&got), 0);
    const int16_t frames[] = {100, 300};
    mono->write(frames, 1, host::FILE_RATE);
    EXPECT_EQ(got, (std::vector<int16_t>{200, 200}));
}

// ---------------------------------------------------------------- files

struct Samples {
    bool valid = false;
    int rate = 0;
    std::vector<int16_t> values;
};

Samples read_samples(const std::string& path)
{
    Samples result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return result;
    result.values.resize(size_t(info.frames) * size_t(info.channels));
    result.valid = sf_readf_short(file, result.values.data(), info.frames) == info.frames;
    result.rate = info.samplerate;
    sf_close(file);
    return result;
}

std::vector<int16_t> counting_frames(int from, int count)
{
    std::vector<int16_t> frames;
    for (int i = from; i < from + count; ++i) {
        frames.push_back(int16_t(i));
        frames.push_back(int16_t(-i));
    }
    return frames;
}

// What comes while skipping is left out; the file goes on after it as if
// it had never come, also where the card's rate is not the file's: the
// frames are converted first, so a render that skips its start is the end
// of the one that does not.
TEST(FileSink, LeavesOutWhatComesWhileSkipping)
{
    Folder folder;
    for (uint32_t rate : {host::FILE_RATE, uint32_t(617400 / 16)}) {
        SCOPED_TRACE(rate);
        std::vector<int16_t> first = counting_frames(0, 3000), second = counting_frames(3000, 3000),
                             third = counting_frames(6000, 3000);
        std::string error;
        auto all = host::open_file_sink(folder / "all.wav", host::FileFormat::wav, error);
        auto cut = host::open_file_sink(folder / "cut.wav", host::FileFormat::wav, error);
        ASSERT_TRUE(all && cut) << error;
        for (const auto* frames : {&first, &second, &third})
            all->write(frames->data(), 3000, rate);
        cut->skip(true);
        cut->write(first.data(), 3000, rate);
        cut->skip(false);
        cut->write(second.data(), 3000, rate);
        cut->write(third.data(), 3000, rate);
        all->finish();
        cut->finish();
        Samples whole = read_samples(folder / "all.wav"), rest = read_samples(folder / "cut.wav");
        ASSERT_TRUE(whole.valid && rest.valid);
        ASSERT_LT(rest.values.size(), whole.values.size());
        EXPECT_TRUE(std::equal(rest.values.begin(), rest.values.end(),
                               whole.values.end() - std::ptrdiff_t(rest.values.size())));
        if (rate == host::FILE_RATE) {
            EXPECT_EQ(rest.values.size(), second.size() + third.size());
        }
    }
}

TEST(ModuleFiles, AreNamedForTheModulesWholeFileName)
{
    struct Case {
        const char* module;
        host::FileFormat format;
        const char* file;
    } cases[] = {
        {"a.mod", host::FileFormat::wav, "out/a.mod.wav"},
        {"songs/b.S3M", host::FileFormat::flac, "out/b.S3M.flac"},
        {"/music/old/c", host::FileFormat::wav, "out/c.wav"},
        {"-", host::FileFormat::wav, "out/stdin.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::module_file_path("out/", c.module, c.format), c.file) << c.module;
}

// Each module's frames go to its own file from its load on; a module that
// never plays leaves none; a second module for a name a played one has
// taken is left out, and its frames go nowhere.
TEST(ModuleFiles, OneFilePerModuleAndNoNameTwice)
{
    Folder folder;
    auto files = host::make_module_files(folder.with_slash(), host::FileFormat::wav);
    std::vector<int16_t> a = counting_frames(0, 1000), b = counting_frames(1000, 500);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(files->start_module("songs/a.mod"), 0);
    files->keep();
    files->write(a.data(), 1000, host::FILE_RATE);
    EXPECT_EQ(files->start_module("broken.mod"), 0);  // does not load: no keep
    files->write(b.data(), 500, host::FILE_RATE);
    EXPECT_EQ(files->start_module("other/a.mod"), EEXIST);
    files->write(b.data(), 500, host::FILE_RATE);
    EXPECT_EQ(files->start_module("b.mod"), 0);
    files->keep();
    files->write(b.data(), 500, host::FILE_RATE);
    files->finish();
    std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(files->failed()) << files->error();
    EXPECT_EQ(read_samples(folder / "a.mod.wav").values, a);
    EXPECT_EQ(read_samples(folder / "b.mod.wav").values, b);
    EXPECT_FALSE(fs::exists(folder / "broken.mod.wav"));
    EXPECT_EQ(said, "plinkar: other/a.mod: left out, as " + (folder / "a.mod.wav") + " is the file of songs/a.mod "
                    "already\n");
}

}  // namespace
