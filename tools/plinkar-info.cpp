// plinkar-info [-v] FILE...: loads each module as the player would (samples
// converted and kept in host memory) and prints one line per file: the load's
// summary with the song's duration as a default render has it (the player
// run without sound to the song's end or its first start over, each tick as
// long as the card's timer makes it). With -v each sample follows on a line
// of its own, starting with a tab.
//
// Exit status 0 when every file loaded, 1 otherwise, 2 for a bad command line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/host_memory_driver.h"
#include "common/module_info.h"
#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "module/error_texts.h"
#include "module/loader.h"
#include "player/player.h"

namespace {

constexpr int EXIT_BAD_COMMAND_LINE = 2;
// A song that neither ends nor starts over within this many ticks (about an
// hour at 125 bpm) is given its length so far.
constexpr unsigned long TICK_LIMIT = 200000;
constexpr unsigned long TIMER_1_UNIT_US = 80;  // the card's timer 1 counts in 80 us

constexpr const char* HELP_TEXT =
    "Usage: plinkar-info [-v] FILE...\n"
    "\n"
    "Loads each module (MOD, MTM, S3M) and prints one line per file, tab-separated:\n"
    "  FILE  ok  type= channels= positions= patterns= tracks= samples= speed= tempo=\n"
    "            sampledata= duration= end= name=\n"
    "or FILE  error  TEXT for a file that does not load.\n"
    "duration is the song's length in seconds as plinkar renders it by default: to\n"
    "its end (end=finished) or to where it first starts over (end=starts over).\n"
    "\n"
    "  -v, --verbose  also one line per sample, after a tab: number, length, loop,\n"
    "                 volume, finetune (MOD, MTM) or C4 rate (S3M), name\n"
    "  -h, --help     this help\n"
    "  -V, --version  the version\n"
    "\n"
    "Names are shown in UTF-8.\n"
    "Exit status: 0 every file loaded, 1 one did not, 2 a bad command line.\n";
constexpr const char* VERSION_TEXT = "plinkar-info 1.0\n";

struct Options {
    bool help = false;
    bool version = false;
    bool verbose = false;
    std::vector<const char*> files;
};

// False with the offending argument in `bad` for an unknown option.
bool parse_options(int argc, char** argv, Options& options, std::string& bad)
{
    bool files_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (files_only || argument.empty() || argument[0] != '-') {
            options.files.push_back(argv[i]);
        } else if (argument == "--") {
            files_only = true;
        } else if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "-V" || argument == "--version") {
            options.version = true;
        } else if (argument == "-v" || argument == "--verbose") {
            options.verbose = true;
        } else {
            bad = argv[i];
            return false;
        }
    }
    return true;
}

struct SongLength {
    unsigned long microseconds = 0;
    const char* end = "limit";
};

unsigned long tick_microseconds(uint8_t bpm)
{
    GusTickTiming timing = gus_tick_timing(bpm);
    return timing.interrupts * timing.count * TIMER_1_UNIT_US;
}

// Runs the player over the module as the card's timer would, tick after
// tick, each as long as the tempo in force before it makes it.
SongLength measure_song(Module& module)
{
    voice_count = module.channel_count;
    driver_play_start();
    player_init(&module);
    SongLength length;
    for (unsigned long n = 0; n < TICK_LIMIT; ++n) {
        length.microseconds += tick_microseconds(tempo);
        player_tick();
        if (player_finished()) {
            length.end = "finished";
            break;
        }
        if (player_restart_count() != 0) {
            length.end = "starts over";
            break;
        }
    }
    driver_play_stop();
    return length;
}

std::string duration_fields(const SongLength& length)
{
    char text[64];
    unsigned long hundredths = (length.microseconds + 5000) / 10000;
    std::snprintf(text, sizeof text, "\tduration=%lu.%02lu\tend=%s", hundredths / 100, hundredths % 100, length.end);
    return text;
}

// Modules of the Protracker family tune their samples by finetune steps
// (the rate table's index); the others give the C4 rate itself.
std::string tuning_field(const Module& module, const SampleInfo& sample)
{
    if (module.sequencing == SEQUENCE_PROTRACKER) {
        for (int step = 0; step < 16; ++step)
            if (finetune_rates[step] == sample.middle_c_rate)
                return "finetune=" + std::to_string(step < 8 ? step : step - 16);
    }
    return "c4rate=" + std::to_string(sample.middle_c_rate);
}

void print_samples(const Module& module)
{
    for (uint16_t i = 0; i < module.sample_count; ++i) {
        const SampleInfo& sample = module.samples[i];
        std::string loop = (sample.flags & SMP_LOOP) != 0
                               ? std::to_string(sample.loop_start) + "-" + std::to_string(sample.loop_end)
                               : std::string("none");
        std::printf("\t%u\tlength=%lu\tloop=%s\tvolume=%u\t%s\tname=%s\n", unsigned(i + 1),
                    static_cast<unsigned long>(sample.length), loop.c_str(), unsigned(sample.volume),
                    tuning_field(module, sample).c_str(), module_text(sample.name).c_str());
    }
}

// The summary line with the duration fields before the name, which stays
// last (it may hold anything).
std::string info_line_with_duration(const char* file, const Module& module, const SongLength& length)
{
    std::string line = module_info_line(file, module, host_memory::uploaded_bytes());
    size_t name = line.rfind("\tname=");
    return line.insert(name == std::string::npos ? line.size() : name, duration_fields(length));
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string bad;
    if (!parse_options(argc, argv, options, bad)) {
        std::fprintf(stderr, "plinkar-info: unknown option '%s' (see --help)\n", bad.c_str());
        return EXIT_BAD_COMMAND_LINE;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? HELP_TEXT : VERSION_TEXT, stdout);
        return 0;
    }
    if (options.files.empty()) {
        std::fprintf(stderr, "usage: plinkar-info [-v] FILE... (see --help)\n");
        return EXIT_BAD_COMMAND_LINE;
    }
    module_info_setup();
    int status = 0;
    for (const char* file : options.files) {
        host_memory::reset_upload_count();
        Module* m = load_module(file);
        if (m == nullptr) {
            std::printf("%s\n", module_error_line(file, last_error).c_str());
            status = 1;
            continue;
        }
        SongLength length = measure_song(*m);
        std::printf("%s\n", info_line_with_duration(file, *m, length).c_str());
        if (options.verbose)
            print_samples(*m);
        free_module(m);
    }
    return status;
}
