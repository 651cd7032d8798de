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
#include "dos/error_texts.h"
#include "module/loader.h"
#include "player/song_length.h"
#include "player/song_timing.h"

namespace {

constexpr int EXIT_BAD_COMMAND_LINE = 2;
constexpr const char* HELP_TEXT =
    "Usage: plinkar-info [-v] FILE...\n"
    "\n"
    "Loads each module (MOD, MTM, S3M) and prints one line per file, tab-separated:\n"
    "  FILE  ok  type= channels= positions= patterns= tracks= samples= speed= tempo=\n"
    "            sampledata= duration= end= name=\n"
    "or FILE  error  TEXT for a file that does not load.\n"
    "type is the format's, with \" (VBlank)\" for a song whose every Fxx sets the speed.\n"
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

const char* end_text(uint8_t end)
{
    switch (end) {
    case SONG_FINISHED: return "finished";
    case SONG_STARTS_OVER: return "starts over";
    default: return "limit";
    }
}

std::string duration_fields(const SongLength& length)
{
    char text[64];
    const unsigned long microseconds = static_cast<unsigned long>(length.timer_units) * TIMER_UNIT_US;
    const unsigned long hundredths = (microseconds + 5000) / 10000;
    std::snprintf(text, sizeof text, "\tduration=%lu.%02lu\tend=%s", hundredths / 100, hundredths % 100,
                  end_text(length.end));
    return text;
}

// Modules of the Protracker family (whose notes take the channel's finetune)
// tune their samples by finetune steps, the rate table's index; the others
// give the C4 rate itself.
std::string tuning_field(const Module& module, const SampleInfo& sample)
{
    if (module.rules.notes_take_channel_finetune) {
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
// last (it may hold anything), and the type of a VBlank-timed song marked.
std::string info_line_with_duration(const char* file, const Module& module, const SongLength& length)
{
    std::string line = module_info_line(file, module, host_memory::uploaded_bytes());
    size_t name = line.rfind("\tname=");
    line.insert(name == std::string::npos ? line.size() : name, duration_fields(length));
    if (module.rules.vblank_timing)
        line.insert(line.find("\tchannels="), " (VBlank)");
    return line;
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
        decide_song_timing(m);
        const SongLength length = song_length(m);
        std::printf("%s\n", info_line_with_duration(file, *m, length).c_str());
        if (options.verbose)
            print_samples(*m);
        free_module(m);
    }
    return status;
}
