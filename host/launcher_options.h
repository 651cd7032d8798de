// The host launcher's machine options, GNU style, taken off the command line
// wherever they stand before the system sees it ("--" ends them):
//   --output=live|none|-|FILE.wav|FILE.flac|DEVICE|DIR/ (-o FILE)
//   --format=wav|flac  --stereo=PERCENT  --keep-upload-silence  --quiet (-q)
//   --card=PORT,DMA1,DMA2,IRQ1,IRQ2|none  --dram=KB  --ems=PAGES|none
//   --keep-ultrasnd  --repeat=N  --time=SECONDS  --help (-h)  --version (-V)
// An option's value may also be the next argument (--output FILE). Any
// other file argument that starts with '-' and names no file is refused as
// an unknown option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

// standard_output: the WAV stream on standard output ("-"); a character
// device other than a terminal (/dev/null) takes the stream as a wav file
// that is no regular file. directory: one file per module in an existing
// folder (named with a trailing slash).
enum class OutputKind { live, none, wav, flac, standard_output, directory };

struct LauncherOptions {
    machine::Config config;
    OutputKind output = OutputKind::live;
    std::string output_path;
    // How many more times each song plays after its first round; -1 for
    // ever. Unset: 0, or for ever with the system's /r.
    std::optional<int> repeat;
    // A limit per file in emulated time, if any.
    std::optional<uint64_t> time_limit_ns;
    // The files' format for a directory output (--format); the default is wav.
    std::optional<OutputKind> format;
    // Stereo separation after the card: 0 mono, 100 the card's own.
    int stereo_percent = 100;
    // A render keeps the silence while each song's samples upload.
    bool keep_upload_silence = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // --card was given: the card sits there, not where ULTRASND says.
    bool card_given = false;
    // --keep-ultrasnd: the program's ULTRASND is the user's, whatever the card.
    bool keep_ultrasnd = false;
    // argv[0] and the arguments that are not machine options, for the
    // system, followed by a null pointer (so argc is its size less one). An
    // argument that starts with '/' but is a path (it names an existing
    // file or holds a further '/') gets a "//" before it, so the system
    // takes it as a file name, not as a switch.
    std::vector<char*> system_arguments;
    // Index in system_arguments of the first file name (system_arguments'
    // size less one when there is none).
    size_t first_file = 0;
    // Index in system_arguments from which every argument is a file name as
    // written, whatever it starts with: after "--", or from the first file
    // on when a "/" or "//" of the user's ended the switches.
    size_t files_as_written = 0;

    // Rendered as fast as possible, into a file or the stream.
    bool to_file() const
    {
        return output == OutputKind::wav || output == OutputKind::flac || output == OutputKind::standard_output ||
               output == OutputKind::directory;
    }
    // The format of the files a directory output writes.
    OutputKind directory_format() const { return format.value_or(OutputKind::wav); }
    // The repeat count in force once the system has read its switches.
    int repeat_limit(bool restart_switch) const { return repeat.value_or(restart_switch ? -1 : 0); }
};

// False with one line of explanation in `error` for a bad option.
bool parse_launcher_options(int argc, char** argv, LauncherOptions& options, std::string& error);

// The card's jumpers as ULTRASND gives them, e.g. "220,1,1,11,7".
std::string ultrasnd_value(const machine::Config& config);

// The card and ULTRASND agree. Without --card the card sits at the port
// the user's ULTRASND (`user_value`, null when unset) gives, when a card
// can sit there; else at the default. --card places it itself.
void place_card_by_ultrasnd(LauncherOptions& options, const char* user_value);
// The program's ULTRASND (none: unset): the card's jumpers after --card
// (none for --card=none), the user's own without --card (the card's
// jumpers when the user has none) and with --keep-ultrasnd.
std::optional<std::string> program_ultrasnd(const LauncherOptions& options, const char* user_value);

// The help's first line, and its part on the launcher's options.
extern const char* const USAGE_LINE;
extern const char* const LAUNCHER_HELP;

}  // namespace host
