// The DOS edition, PLINKAR.COM, run in DOSBox headless through
// build/plinkar-dosbox, against the host edition run the same way: texts,
// exit codes, the captured sound, and what the DOS build does with real
// addresses and memory. DOSBox plays at real time, so every case is one short
// run; ctest runs them side by side.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "recording_comparison.h"
#include "support/module_builders.h"
#include "support/run_program.h"
#include "support/scratch_folders.h"

namespace {

namespace fs = std::filesystem;

const std::string DOSBOX_CARD = "--card=240,3,3,5,5";  // the card DOSBox emulates
// DOSBox's expanded-memory manager has 1024 pages at memsize=16.
const std::string DOSBOX_EMS = "--ems=1024";

std::string build_path(const std::string& name)
{
    return (fs::path(PLINKAR_BUILD_DIR) / name).string();
}

bool have_dosbox()
{
    return std::system("command -v dosbox >/dev/null 2>&1") == 0;
}

#define REQUIRE_DOSBOX()                                                              \
    do {                                                                              \
        if (!have_dosbox())                                                           \
            GTEST_SKIP() << "dosbox is not installed (Debian package 'dosbox')";     \
    } while (0)

std::string scratch(const std::string& name)
{
    return scratch::folder("dos-scratch", name);
}

// PLINKAR.COM (or another build of it) in DOSBox: runner options first.
run::Result run_dos(std::vector<std::string> arguments, const std::string& folder,
                    const std::vector<std::string>& runner_options = {}, int seconds = 60)
{
    run::Options options;
    options.arguments = runner_options;
    options.arguments.push_back("--time=" + std::to_string(seconds));
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.working_directory = folder;
    options.timeout_ms = (seconds + 15) * 1000;
    return run::run_program(build_path("plinkar-dosbox"), options);
}

// The host edition with DOSBox's card (or none) and EMS. Its error stream
// goes into its output, where the DOS edition writes the error texts.
run::Result run_host(std::vector<std::string> arguments, const std::string& folder,
                     const std::string& output = "--output=none", bool with_card = true,
                     const std::vector<std::string>& environment = {}, const std::string& card = DOSBOX_CARD)
{
    run::Options options;
    options.arguments = {with_card ? card : "--card=none", DOSBOX_EMS, output};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = environment;
    options.working_directory = folder;
    options.timeout_ms = 120000;
    options.error_into_output = true;
    return run::run_program(build_path("plinkar"), options);
}

// The texts as lines without the status line's redraws (which depend on
// timing) and with DOS's CR LF as LF.
// (By hand: std::regex recurses per character and overflows the stack on
// half a minute of redraws.)
std::string without_status_lines(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text.compare(i, 8, "\rsongpos") == 0) {
            size_t end = text.find('\n', i);
            if (end == std::string::npos)
                break;
            i = end - 1;
            continue;
        }
        out += text[i];
    }
    return out;
}

// DOSBox's own manager keeps some pages for itself; the host's has no such
// reserve. The free count is compared for being within the total.
// (No std::regex in this file: its templates trip the compiler's
// uninitialised-use warning under the sanitizers.)
std::string with_free_pages_of(std::string text, const std::string& other)
{
    const std::string label = " pages, free ";
    size_t at = text.find(label);
    size_t other_at = other.find(label);
    if (at == std::string::npos || other_at == std::string::npos)
        return text;
    auto digits_after = [&](const std::string& s, size_t from) {
        size_t end = from;
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
            ++end;
        return end - from;
    };
    size_t start = at + label.size();
    size_t other_start = other_at + label.size();
    text.replace(start, digits_after(text, start), other.substr(other_start, digits_after(other, other_start)));
    return text;
}

// The value of "name=value" in a probe's line, or nothing.
std::optional<std::string> figure(const std::string& text, const std::string& name)
{
    size_t at = text.find(name + "=");
    if (at == std::string::npos)
        return std::nullopt;
    size_t start = at + name.size() + 1;
    size_t end = text.find_first_of(" \r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

unsigned long number(const std::optional<std::string>& value)
{
    return value ? std::stoul(*value, nullptr, 0) : 0;
}

// The text without the host launcher's own lines ("plinkar: ...", the
// reasons it adds to the system's error texts).
std::string without_launcher_lines(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 9, "plinkar: ") != 0)
            out.append(text, at, end - at);
        at = end;
    }
    return out;
}

// The host edition's text without its error lines, and the DOS edition's
// without the system's error texts, which each edition shows in its own
// form ("plinkar: FILE: ..." on the host's error stream).
std::string without_error_texts(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 15, "Plinkar Error: ") != 0 && text.compare(at, 14, "Driver error: ") != 0)
            out.append(text, at, end - at);
        at = end;
    }
    return out;
}

// Both editions' texts of one run, the EMS line's free count and the error
// texts' forms aside; and the same exit code.
void expect_same_texts(const run::Result& dos, const run::Result& host)
{
    std::string dos_text = without_error_texts(without_status_lines(dos.out));
    std::string host_text = without_launcher_lines(without_status_lines(host.out));
    EXPECT_EQ(with_free_pages_of(dos_text, host_text), host_text);
    EXPECT_EQ(dos.exit_code, host.exit_code);
}

// One module played to its end by both editions on the same card: exit
// code 0, the same texts, a recording that is not silent, as long as the
// song (within 3 %), and loudness envelopes that correlate at 0.9 or better,
// the capture's drift allowed for and DOSBox's dropped blocks left out.
void expect_plays_like_the_host(const std::string& folder, const std::string& file_name, int seconds,
                                const std::string& card = DOSBOX_CARD)
{
    std::string capture = folder + "/dos.wav";
    std::string host_wav = folder + "/host.wav";
    run::Result dos = run_dos({file_name}, folder, {"--capture=" + capture, card}, seconds);
    run::Result host = run_host({file_name}, folder, "--output=" + host_wav, true, {}, card);
    ASSERT_FALSE(dos.timed_out);
    EXPECT_EQ(dos.exit_code, 0) << dos.err;
    expect_same_texts(dos, host);

    recording::Sound dos_sound = recording::read_wav(capture);
    recording::Sound host_sound = recording::read_wav(host_wav);
    EXPECT_EQ(dos_sound.sample_rate, recording::SAMPLE_RATE) << capture;
    EXPECT_EQ(host_sound.sample_rate, recording::SAMPLE_RATE) << host_wav;
    recording::Comparison c = recording::compare(dos_sound, host_sound);
    ::testing::Test::RecordProperty("dropped_blocks", std::to_string(c.dropped_blocks));
    // The runner counts on the recording alone, so it may count more.
    const std::string said = "plinkar-dosbox: DOSBox dropped ";
    size_t at = dos.err.find(said);
    ASSERT_NE(at, std::string::npos) << "the runner did not count the dropped blocks: " << dos.err;
    EXPECT_GE(std::stoul(dos.err.substr(at + said.size())), c.dropped_blocks) << dos.err;
    ASSERT_TRUE(c.failure.empty()) << c.failure;
    EXPECT_NEAR(c.dos_seconds, c.host_seconds, c.host_seconds * 0.03)
        << "sound from first to last: DOS " << c.dos_seconds << " s, host " << c.host_seconds << " s";
    std::printf("%s: loudness envelope correlation with the host edition %.3f as captured, %.3f with the "
                "capture's drift allowed for; sound %.2f s (host %.2f s); %zu dropped blocks of DOSBox's left out "
                "(%zu of %zu windows)\n",
                file_name.c_str(), c.correlation, c.correlation_drift_allowed, c.dos_seconds, c.host_seconds,
                c.dropped_blocks, c.windows_left_out, c.windows);
    ::testing::Test::RecordProperty("envelope_correlation", std::to_string(c.correlation));
    ::testing::Test::RecordProperty("envelope_correlation_drift_allowed", std::to_string(c.correlation_drift_allowed));
    EXPECT_GE(c.correlation_drift_allowed, 0.9);  // the sound files stay for a look when it fails (scratch::folder)
}

void copy_into(const std::string& file, const std::string& folder, const std::string& name)
{
    fs::copy_file(file, fs::path(folder) / name, fs::copy_options::overwrite_existing);
}

std::string shared_module(const std::string& name)
{
    return (fs::path(PLINKAR_SHARED_MODULES) / name).string();
}

// A 4-channel MOD of one pattern at speed 1: 64 ticks, 1.3 seconds.
builders::Bytes short_mod()
{
    builders::ModDescription mod;
    mod.title = "short";
    mod.samples.push_back({"square", std::nullopt, 0, 64, 0, 16, builders::ramp(32, 0, 8)});
    mod.set(0, 0, 0, {428, 1, 0xF, 1});
    return builders::build_mod(mod);
}

void write_file(const std::string& path, const builders::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---------------------------------------------------------------- playing

TEST(DosEdition, PlaysTheDemoModLikeTheHost)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("demo");
    copy_into(build_path("demo/demo.mod"), folder, "DEMO.MOD");
    expect_plays_like_the_host(folder, "DEMO.MOD", 60);
}

// On DMA 5 the card moves words over the second 8237, and DOSBox's card
// takes its DMA address as a byte address there: the program finds that out
// when it opens the card.
TEST(DosEdition, PlaysOnASixteenBitDmaChannelLikeTheHost)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("dma5");
    copy_into(build_path("demo/demo.mod"), folder, "DEMO.MOD");
    expect_plays_like_the_host(folder, "DEMO.MOD", 60, "--card=240,5,5,5,5");
}

TEST(DosEdition, PlaysARealModuleLikeTheHost)
{
    REQUIRE_DOSBOX();
    std::string module = shared_module("TEMPO.MTM");
    if (!fs::exists(module))
        GTEST_SKIP() << "no " << module;
    std::string folder = scratch("real");
    copy_into(module, folder, "TEMPO.MTM");
    expect_plays_like_the_host(folder, "TEMPO.MTM", 40);
}

// ---------------------------------------------------------------- switches and start-up

const std::string BANNER = "Plinkar v1.0 - MOD, MTM and S3M player for the Gravis UltraSound\n\n";
const std::string USAGE = "Usage: Plinkar [switches] <filename.mod> ... \n\n";
const std::string MORE_HELP = "Type Plinkar /h for more help.\n";
const std::string HELP_TEXT =
    "Available switches (case sensitive):\n\n"
    "  /x      disables protracker extended speed\n"
    "  /p      disables panning effects \n"
    "  /v xx   Sets volume from 0 (silence) to 100 (loud). Default=80\n"
    "  /r      Restart a module when it's done playing\n";
const std::string BAD_SWITCH = "\aInvalid switch or option needs an argument\n\n";
// DOSBox's manager keeps some of its 1024 pages for itself: the free count
// is taken from the run (with_free_pages_of).
const std::string DOSBOX_EMS_LINE = "EMS version 4.0 detected. Total 1024 pages, free 0 pages. (fseg E000)\n";
const std::string STARTED = BANNER + DOSBOX_EMS_LINE + "Using Gravis UltraSound for 16 bit stereo sound at 44100 Hz\n\n";

// A MOD whose song has no positions.
builders::Bytes empty_mod()
{
    builders::ModDescription mod;
    mod.title = "empty";
    mod.song_length = 0;
    mod.samples.push_back({"square", std::nullopt, 0, 64, 0, 16, builders::ramp(32, 0, 8)});
    return builders::build_mod(mod);
}

struct StartupCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> runner_options;
    std::string dos_text;  // the DOS edition's screen, as it has always been
    int exit_code;
    bool like_the_host;    // the host edition's console says the same, its error lines aside
};

void PrintTo(const StartupCase& c, std::ostream* out)
{
    *out << c.name;
}

class DosStartup : public ::testing::TestWithParam<StartupCase> {};

// The DOS edition's screen and exit code: the exit code says whether every
// file played, as the host edition's does.
TEST_P(DosStartup, ShowsItsTextsAndExitCode)
{
    REQUIRE_DOSBOX();
    const StartupCase& c = GetParam();
    std::string folder = scratch(std::string("startup-") + c.name);
    write_file(folder + "/SHORT.MOD", short_mod());
    write_file(folder + "/EMPTY.MOD", empty_mod());
    run::Result dos = run_dos(c.arguments, folder, c.runner_options, 30);
    ASSERT_FALSE(dos.timed_out);
    std::string dos_text = without_status_lines(dos.out);
    EXPECT_EQ(with_free_pages_of(dos_text, c.dos_text), c.dos_text);
    EXPECT_EQ(dos.exit_code, c.exit_code);
    if (!c.like_the_host)
        return;
    // Without ULTRASND (DOSBox's SET removes it) the host has no card.
    bool without_ultrasnd = c.runner_options == std::vector<std::string>{"--set=ULTRASND="};
    run::Result host = run_host(c.arguments, folder, "--output=none", !without_ultrasnd, {"ULTRASND"});
    expect_same_texts(dos, host);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, DosStartup,
    ::testing::Values(
        StartupCase{"help", {"/h"}, {}, BANNER + USAGE + HELP_TEXT, 255, false},
        StartupCase{"driver_list", {"/l", "d"}, {}, BANNER + "1. Varquin GUS Driver v1.0 (Gus-SDK v2.22)\n", 0, true},
        StartupCase{"bad_switch", {"/q", "SHORT.MOD"}, {}, BANNER + BAD_SWITCH + USAGE + MORE_HELP, 255, false},
        StartupCase{"volume_not_a_number", {"/v", "abc", "SHORT.MOD"}, {}, BANNER + BAD_SWITCH + USAGE + MORE_HELP, 255,
                    false},
        StartupCase{"missing_file", {"NOFILE.MOD"}, {},
                    STARTED + "File    : NOFILE.MOD\nPlinkar Error: Error opening file\n", 1, true},
        StartupCase{"empty_song", {"EMPTY.MOD"}, {},
                    STARTED + "File    : EMPTY.MOD\nSong Name: empty\nMod Type : Protracker\n"
                              "Plinkar Error: The song has no positions\n",
                    1, true},
        StartupCase{"no_ultrasnd", {"SHORT.MOD"}, {"--set=ULTRASND="},
                    BANNER + DOSBOX_EMS_LINE + "Driver error: You don't have any of the supported sound-devices.\n", 1,
                    true},
        StartupCase{"no_card_there", {"SHORT.MOD"}, {"--set=ULTRASND=260,3,3,5,5"},
                    BANNER + DOSBOX_EMS_LINE + "Driver error: No ultrasound card found.\n", 1, false}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// A wildcard is expanded by the program itself, in name order, and the list
// goes on after a file that fails to load.
TEST(DosEdition, ExpandsAWildcardAsTheHost)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("wildcard");
    write_file(folder + "/A.MOD", short_mod());
    write_file(folder + "/C.MOD", short_mod());
    write_file(folder + "/B.MOD", builders::Bytes(600, 0x55));
    run::Result dos = run_dos({"*.MOD"}, folder, {}, 30);
    run::Result host = run_host({"*.MOD"}, folder);
    ASSERT_FALSE(dos.timed_out);
    EXPECT_NE(dos.out.find("File    : A.MOD"), std::string::npos) << dos.out;
    EXPECT_NE(dos.out.find("File    : B.MOD"), std::string::npos) << dos.out;
    EXPECT_NE(dos.out.find("File    : C.MOD"), std::string::npos) << dos.out;
    EXPECT_EQ(dos.exit_code, 1);
    expect_same_texts(dos, host);
}

// The status lines of a run's output, in order.
std::vector<std::string> status_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = text.find("\rsongpos"); at != std::string::npos; at = text.find("\rsongpos", at + 1)) {
        size_t end = text.find_first_of("\r\n", at + 1);
        lines.push_back(text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
    }
    return lines;
}

// Into a file (the runner sends the output to OUT.TXT) the status line is
// written only when it changed: once per row of the one-pattern song at
// speed 1, not on every pass of the key loop (some 200 a second).
TEST(DosEdition, WritesTheStatusLineIntoAFileOnlyWhenItChanges)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("status-file");
    write_file(folder + "/SHORT.MOD", short_mod());
    run::Result dos = run_dos({"SHORT.MOD"}, folder, {}, 30);
    ASSERT_FALSE(dos.timed_out);
    EXPECT_EQ(dos.exit_code, 0);
    std::vector<std::string> lines = status_lines(dos.out);
    ASSERT_FALSE(lines.empty()) << dos.out;
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << "line " << i;
    EXPECT_GE(lines.size(), 60u);
    EXPECT_LE(lines.size(), 70u);
    for (int row : {1, 31, 63})  // every row is shown
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "songpos:0 patpos:" + std::to_string(row) + " songspeed 1 bpm 125   "),
                  lines.end())
            << row;
}

// DOS hands over at most 126 characters: a last name cut short is left out,
// with a word before the files play, and the complete names play as named.
TEST(DosEdition, SaysSoWhenTheCommandLineIsFull)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("command-line-full");
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%04d.MOD", i);
        names.push_back(name);
        write_file(folder + "/" + name, short_mod());
    }
    run::Result dos = run_dos(names, folder, {}, 60);
    ASSERT_FALSE(dos.timed_out);
    EXPECT_EQ(dos.exit_code, 0) << dos.out;
    std::string text = without_status_lines(dos.out);
    size_t notice = text.find("The command line is full: use wildcards for more files.\n");
    ASSERT_NE(notice, std::string::npos) << text;
    EXPECT_LT(notice, text.find("File    :"));
    // Nine names of 13 characters with their blanks fill 117 of the 126.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(text.find("File    : " + names[size_t(i)] + "\n") != std::string::npos, i < 9) << names[size_t(i)];
    EXPECT_EQ(text.find("FILE0009"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
}

// A command line that fits says nothing of the kind.
TEST(DosEdition, SaysNothingWhenTheCommandLineFits)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("command-line-fits");
    write_file(folder + "/SHORT.MOD", short_mod());
    run::Result dos = run_dos({"SHORT.MOD"}, folder, {}, 30);
    EXPECT_EQ(dos.out.find("command line is full"), std::string::npos) << dos.out;
    EXPECT_NE(dos.out.find("File    : SHORT.MOD"), std::string::npos) << dos.out;
}

// ---------------------------------------------------------------- keys

// What an X display says its screen is ("800 600"), or nothing.
std::string display_geometry(const std::string& display)
{
    std::string command = "DISPLAY=" + display + " timeout 5 xdotool getdisplaygeometry 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char text[64];
        while (std::fgets(text, sizeof text, pipe) != nullptr)
            out += text;
        pclose(pipe);
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return out;
}

// A virtual X display (Xvfb) for DOSBox's window, so that xdotool can type
// into it; gone with the object. On a shared host another user's X server
// may answer at a display number that looks free here (its socket outside
// this /tmp): the display is taken as this one's own only when it shows the
// screen width this one gave it.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        const int width = 640 + getpid() % 400;
        const std::string own = std::to_string(width) + " 600";
        std::srand(unsigned(getpid()));
        for (int tries = 0; tries < 20 && name_.empty(); ++tries) {
            std::string name(":");  // (":" + ... trips g++ 12's false -Wrestrict)
            name += std::to_string(100 + std::rand() % 900);
            if (!display_geometry(name).empty())
                continue;  // taken
            start(name, width);
            for (int wait = 0; wait < 50 && name_.empty() && running(); ++wait) {
                if (display_geometry(name) == own)
                    name_ = name;
                else
                    usleep(100000);
            }
            if (name_.empty())
                stop();
        }
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // empty: none

private:
    void start(const std::string& name, int width)
    {
        server_ = fork();
        if (server_ == 0) {
            std::string screen = std::to_string(width) + "x600x24";
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    bool running() const { return server_ > 0 && waitpid(server_, nullptr, WNOHANG) == 0; }
    void stop()
    {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        server_ = -1;
    }

    pid_t server_ = -1;
    std::string name_;
};

bool have_program(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits until DOSBox's window title says PLINKAR runs.
void wait_for_the_program_in_dosbox(const std::string& display)
{
    std::string command = "DISPLAY=" + display +
                          " timeout 30 xdotool search --sync --name 'Program: +PLINKAR' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Presses one key (xdotool's name for it) in DOSBox's window.
void press_in_dosbox(const std::string& display, const std::string& key)
{
    std::string command = "DISPLAY=" + display +
                          " timeout 10 xdotool search --sync --class dosbox windowfocus --sync key " + key +
                          " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

int position_of(const std::string& status_line)
{
    return std::stoi(status_line.substr(std::string("songpos:").size()));
}

int row_of(const std::string& status_line)
{
    size_t at = status_line.find("patpos:");
    return at == std::string::npos ? -1 : std::stoi(status_line.substr(at + 7));
}

// The keys in DOSBox's window: '+' twice moves on two positions, each before
// its pattern's end, '-' one back, Space starts the next file and Esc ends the
// run with exit code 0 before the third file. Ctrl-Break and Ctrl-C, pressed
// in the middle, end nothing, and the program goes on as before them: a '+'
// right after them still moves the position and the status line goes on
// moving. (DOSBox 0.74 never calls int 23h while the program plays, to the
// screen or into a file, so the program's own handler is not at work here:
// what shows is that the keys neither end the run nor stop the playing or
// the keys.) The keys go by the clock: DOSBox writes OUT.TXT out in bursts,
// so the output cannot pace them, and a key that comes early waits in the
// BIOS's buffer. What happened is read from the whole output afterwards.
TEST(DosEdition, KeysMoveThePositionSkipAndQuitAndStillWorkAfterCtrlBreak)
{
    REQUIRE_DOSBOX();
    if (!have_program("Xvfb") || !have_program("xdotool"))
        GTEST_SKIP() << "the key test needs Xvfb and xdotool (Debian packages 'xvfb' and 'xdotool')";
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "Xvfb did not start";
    std::string folder = scratch("keys");
    for (const char* name : {"ONE.MOD", "TWO.MOD", "THREE.MOD"})
        copy_into(build_path("demo/demo.mod"), folder, name);  // 27 seconds each
    auto press = [&](const char* key) { return [&display, key] { press_in_dosbox(display.name(), key); }; };

    run::Options options;
    options.arguments = {"--time=60", "ONE.MOD", "TWO.MOD", "THREE.MOD"};
    options.working_directory = folder;
    options.environment = {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=dummy"};
    options.timeout_ms = 75000;
    // The keys start two seconds after DOSBox's window says the program
    // runs: keys that come while DOSBox is still starting (slow on a busy
    // host) wait in the BIOS's buffer and reach the player together, as one
    // step. Ctrl-Break comes well after the program has started: before it,
    // DOS would offer to end the batch file instead.
    options.events = {run::act([&display] { wait_for_the_program_in_dosbox(display.name()); }),
                      run::act(press("plus"), "", 2000),       run::act(press("plus"), "", 2000),
                      run::act(press("minus"), "", 2000),      run::act(press("ctrl+Break"), "", 500),
                      run::act(press("ctrl+c"), "", 300),      run::act(press("plus"), "", 1000),
                      run::act(press("space"), "", 1500),      run::act(press("Escape"), "", 2500)};
    run::Result dos = run::run_program(build_path("plinkar-dosbox"), options);
    ASSERT_FALSE(dos.timed_out);
    EXPECT_EQ(dos.exit_code, 0) << dos.err;

    size_t second_file = dos.out.find("File    : TWO.MOD");
    ASSERT_NE(second_file, std::string::npos) << "Ctrl-Break or Ctrl-C ended the run: " << without_status_lines(dos.out);
    EXPECT_EQ(dos.out.find("THREE.MOD"), std::string::npos) << "Esc did not end the run";
    std::vector<std::string> first = status_lines(dos.out.substr(0, second_file));
    ASSERT_FALSE(first.empty());
    // The song ends in its fourth position (3): Space left it in the third.
    EXPECT_EQ(position_of(first.back()), 2) << "Space did not skip the first file: " << first.back();
    std::vector<int> positions;
    size_t last_move = 0;
    for (size_t i = 1; i < first.size() && positions.size() < 4; ++i)
        if (position_of(first[i]) != position_of(first[i - 1])) {
            positions.push_back(position_of(first[i]));
            last_move = i;
            // Keys come some seconds apart, the pattern ends at row 63.
            EXPECT_LT(row_of(first[i - 1]), 48) << "not moved by a key: " << first[i - 1] << " to " << first[i];
        }
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 1, 2})) << "the positions the first file went through";
    // Space comes 1.5 s (some 12 rows) after the last '+'.
    EXPECT_GE(first.size() - last_move, 5u) << "the status line stopped after the keys: " << first.back();
}

// The runner's card: jumpers DOSBox cannot give are refused before DOSBox
// starts, and with others the program plays on that card as the host
// edition does on the same jumpers.
TEST(DosEdition, RunnerSetsTheCardsJumpers)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("runner-card");
    for (const char* bad : {"--card=240,4,5", "--card=250,3,5", "--card=240,3,3,5,7", "--card=240,3"}) {
        run::Result refused = run_dos({"/h"}, folder, {bad}, 10);
        EXPECT_EQ(refused.exit_code, 2) << bad;
        EXPECT_NE(refused.err.find("--card needs PORT,DMA,IRQ"), std::string::npos) << bad << ": " << refused.err;
    }
    write_file(folder + "/SHORT.MOD", short_mod());
    run::Result dos = run_dos({"SHORT.MOD"}, folder, {"--card=260,6,7"}, 20);
    run::Result host = run_host({"SHORT.MOD"}, folder, "--output=none", true, {}, "--card=260,6,6,7,7");
    ASSERT_FALSE(dos.timed_out);
    EXPECT_NE(dos.out.find("Using Gravis UltraSound"), std::string::npos) << dos.out;
    expect_same_texts(dos, host);
}

// Without a virtual display the runner records through SDL's disk audio, in
// real time: the song is there, about as long as the host's, and the runner
// says how many blocks DOSBox dropped from it. A recorder it does not know
// is refused before DOSBox starts.
TEST(DosEdition, RunnerRecordsThroughSdlsDiskAudioToo)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("runner-disk-recorder");
    write_file(folder + "/SHORT.MOD", short_mod());
    run::Result refused = run_dos({"SHORT.MOD"}, folder, {"--capture=tape.wav", "--recorder=tape"}, 10);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("--recorder takes dosbox or disk"), std::string::npos) << refused.err;

    run::Result dos = run_dos({"SHORT.MOD"}, folder, {"--capture=" + folder + "/dos.wav", "--recorder=disk"}, 30);
    run::Result host = run_host({"SHORT.MOD"}, folder, "--output=" + folder + "/host.wav");
    ASSERT_FALSE(dos.timed_out);
    EXPECT_EQ(dos.exit_code, 0) << dos.err;
    EXPECT_NE(dos.err.find("plinkar-dosbox: DOSBox dropped "), std::string::npos) << dos.err;
    recording::Comparison c =
        recording::compare(recording::read_wav(folder + "/dos.wav"), recording::read_wav(folder + "/host.wav"));
    EXPECT_GT(c.dos_seconds, 0) << "the recording is silent";
    EXPECT_NEAR(c.dos_seconds, c.host_seconds, c.host_seconds * 0.1);
}

// When DOSBox cannot open its display (here: an X display that is not
// there) it stops before the program runs: the runner tries again a few
// times, then says so with DOSBox's own reason.
TEST(DosEdition, RunnerTriesTheDisplayAgainThenSaysWhyDosboxStopped)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("runner-no-display");
    run::Options options;
    options.arguments = {"--time=20", "/h"};
    options.working_directory = folder;
    options.environment = {"DISPLAY=:9999", "SDL_VIDEODRIVER=x11", "WAYLAND_DISPLAY"};
    options.timeout_ms = 90000;
    run::Result dos = run::run_program(build_path("plinkar-dosbox"), options);
    ASSERT_FALSE(dos.timed_out);
    EXPECT_EQ(dos.exit_code, 1);
    size_t tries = 0;
    for (size_t at = dos.err.find("could not open its display"); at != std::string::npos;
         at = dos.err.find("could not open its display", at + 1))
        ++tries;
    EXPECT_EQ(tries, 3u) << dos.err;
    EXPECT_NE(dos.err.find("plinkar-dosbox: the program left no exit code\n"
                           "plinkar-dosbox: DOSBox: Exit to error: Can't init SDL"),
              std::string::npos)
        << dos.err;
    EXPECT_EQ(dos.out, "");
}

// ---------------------------------------------------------------- real addresses and memory

// A buffer across a 64 KB physical page reaches card memory whole, read
// back through the DRAM port: the GUS driver's chunk with half on each side,
// a few KB on each side with the page end between two card address steps,
// and the same over a 16-bit channel.
struct UploadCase {
    const char* name;
    const char* bytes;
    const char* before_page_end;
    std::string card;
};

void PrintTo(const UploadCase& c, std::ostream* out)
{
    *out << c.name;
}

class DosEditionUpload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(DosEditionUpload, AcrossA64KPhysicalPageLandsWhole)
{
    REQUIRE_DOSBOX();
    const UploadCase& c = GetParam();
    std::string folder = scratch(std::string("dma-") + c.name);
    run::Result probe = run_dos({"DMA", c.bytes, c.before_page_end}, folder,
                                {"--program=" + build_path("dos/DOSPROBE.COM"), c.card}, 20);
    ASSERT_EQ(probe.exit_code, 0) << probe.out;
    ASSERT_EQ(figure(probe.out, "result"), "1") << probe.out;
    uint32_t physical = uint32_t(number("0x" + figure(probe.out, "physical").value_or("0")));
    uint32_t bytes = uint32_t(number(figure(probe.out, "bytes")));
    ASSERT_EQ(bytes, std::stoul(c.bytes)) << probe.out;
    EXPECT_EQ(((physical + bytes - 1) & ~0xFFFFu) - physical, std::stoul(c.before_page_end))
        << "the buffer does not cross a page where asked: " << probe.out;
    EXPECT_EQ(figure(probe.out, "mismatches"), "0") << probe.out;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DosEditionUpload,
    ::testing::Values(UploadCase{"driver_chunk", "512", "256", DOSBOX_CARD},
                      UploadCase{"kilobytes", "8192", "4100", DOSBOX_CARD},
                      UploadCase{"kilobytes_dma5", "8192", "4100", "--card=240,5,5,5,5"}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// The card's interrupt vector and the Ctrl-Break vector point into the
// program while it runs and are what they were once it has closed the card
// and put its vectors back, as its exit does.
TEST(DosEdition, PutsTheVectorsBack)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("vectors");
    run::Result probe = run_dos({"VECTORS"}, folder, {"--program=" + build_path("dos/DOSPROBE.COM")}, 20);
    ASSERT_EQ(probe.exit_code, 0) << probe.out;
    for (const char* name : {"irq_changed", "break_changed", "irq_back_after_close", "irq_back", "break_back"})
        EXPECT_EQ(figure(probe.out, name), "1") << name << " in " << probe.out;
}

// The largest shared module loads into the heap above the program's own
// 64 KB segment; the figures are the note's.
TEST(DosEdition, LoadsTheLargestSharedModuleIntoTheWholeBlock)
{
    REQUIRE_DOSBOX();
    std::string module = shared_module("sundance.mod");
    if (!fs::exists(module))
        GTEST_SKIP() << "no " << module;
    std::string folder = scratch("memory");
    copy_into(module, folder, "SUNDANCE.MOD");
    run::Result probe = run_dos({"LOAD", "SUNDANCE.MOD"}, folder,
                                {"--program=" + build_path("dos/DOSPROBE.COM")}, 30);
    ASSERT_EQ(probe.exit_code, 0) << probe.out;
    ASSERT_TRUE(figure(probe.out, "load_ticks")) << probe.out;
    unsigned long ticks = number(figure(probe.out, "load_ticks"));
    unsigned long total = number(figure(probe.out, "heap_total"));
    unsigned long free_bytes = number(figure(probe.out, "heap_free"));
    std::printf("sundance.mod: loaded in %lu BIOS ticks (%.2f s); heap %lu bytes, %lu free after loading\n",
                ticks, double(ticks) * 10 / 182, total, free_bytes);
    EXPECT_GT(total, 0x10000UL) << "the heap did not reach past the program's segment";
    EXPECT_LT(free_bytes, total);
}

// The DOS edition times a song, and decides a marked song's timing, as the
// host edition does: the same walk over the same loaded module. (An MTM, a
// NoiseRunner module and a finetuned MOD sample read tables and rules that
// several units share; the walk shows when one of them reads them wrong.)
// The figures are the note's: how long the walks take in DOSBox.
TEST(DosEdition, TimesSongsAsTheHostEditionDoes)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("walk");
    // Speed 31, then F20, four times over: with tempi 618 s, as a VBlank-
    // timed song (which it is taken for) 163.12 s.
    builders::ModDescription vblank;
    vblank.song_length = 4;
    vblank.set(0, 0, 0, {0, 0, 0x0F, 0x1F}).set(0, 1, 0, {0, 0, 0x0F, 0x20});
    write_file(folder + "/VBLANK.MOD", builders::build_mod(vblank));
    struct Case { std::string source, name, host_ms; };
    std::vector<Case> cases = {{"", "VBLANK.MOD", "163120"}};
    for (const char* name : {"fall1.mtm", "WOC92.NRU", "inside_out.s3m", "sundance.mod"})
        if (fs::exists(shared_module(name)))
            cases.push_back({shared_module(name), "", ""});
    for (size_t i = 1; i < cases.size(); ++i) {
        cases[i].name = "WALK" + std::to_string(i) + fs::path(cases[i].source).extension().string().substr(0, 4);
        copy_into(cases[i].source, folder, cases[i].name);
        run::Options info;
        info.arguments = {cases[i].source};
        const std::string line = run::run_program(build_path("plinkar-info"), info).out;
        const std::optional<std::string> seconds = figure(line, "\tduration");
        ASSERT_TRUE(seconds) << line;
        cases[i].host_ms = std::to_string(std::lround(std::stod(*seconds) * 1000));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.empty() ? c.name : c.source);
        run::Result probe = run_dos({"WALK", c.name}, folder, {"--program=" + build_path("dos/DOSPROBE.COM")}, 60);
        ASSERT_EQ(probe.exit_code, 0) << probe.out;
        ASSERT_TRUE(figure(probe.out, "song_ms")) << probe.out;
        // plinkar-info rounds to hundredths.
        EXPECT_NEAR(double(number(figure(probe.out, "song_ms"))), std::stod(c.host_ms), 5.0) << probe.out;
        if (c.source.empty()) {
            EXPECT_EQ(figure(probe.out, "marked"), "1") << probe.out;
            EXPECT_EQ(figure(probe.out, "vblank"), "1") << probe.out;
        }
        std::printf("%s: decided in %lu BIOS ticks, walked in %lu (%.2f s)\n", c.name.c_str(),
                    number(figure(probe.out, "decide_ticks")), number(figure(probe.out, "walk_ticks")),
                    double(number(figure(probe.out, "walk_ticks"))) * 10 / 182);
    }
}

// Loading and playing leave a good part of both stacks untouched: they
// live in the 64 KB segment with everything else, and an overflow would
// silently overwrite the program's variables.
TEST(DosEdition, StacksKeepRoomWhileLoadingAndPlaying)
{
    REQUIRE_DOSBOX();
    std::string module = shared_module("sundance.mod");
    if (!fs::exists(module))
        GTEST_SKIP() << "no " << module;
    std::string folder = scratch("stacks");
    copy_into(module, folder, "SUNDANCE.MOD");
    run::Result probe = run_dos({"STACKS", "SUNDANCE.MOD"}, folder,
                                {"--program=" + build_path("dos/DOSPROBE.COM")}, 30);
    ASSERT_EQ(probe.exit_code, 0) << probe.out;
    ASSERT_TRUE(figure(probe.out, "main_untouched")) << probe.out;
    unsigned long main_free = number(figure(probe.out, "main_untouched"));
    unsigned long interrupt_free = number(figure(probe.out, "interrupt_untouched"));
    unsigned long main_bytes = number(figure(probe.out, "main_bytes"));
    unsigned long interrupt_bytes = number(figure(probe.out, "interrupt_bytes"));
    std::printf("stacks: main %lu of %lu bytes never used, interrupt %lu of %lu\n", main_free, main_bytes,
                interrupt_free, interrupt_bytes);
    EXPECT_GT(main_free, main_bytes / 4);
    EXPECT_GT(interrupt_free, interrupt_bytes / 4);
}

// Under a V86 monitor nothing past the 64 KB segment can be reached, neither
// the variables kept there nor the heap: PLINK64.COM takes that case in
// DOSBox, and says so before anything else, exit 255, no crash.
TEST(DosEdition, FailsCleanlyWhereNothingPastTheSegmentCanBeReached)
{
    REQUIRE_DOSBOX();
    std::string folder = scratch("segment-heap");
    write_file(folder + "/SHORT.MOD", short_mod());
    run::Result dos = run_dos({"SHORT.MOD"}, folder, {"--program=" + build_path("dos/PLINK64.COM")}, 20);
    ASSERT_FALSE(dos.timed_out);
    EXPECT_EQ(dos.exit_code, 255);
    EXPECT_EQ(dos.out, "Not enough memory\r\n");
}

}  // namespace
