/*
 * Turns the launcher's command line into LauncherOptions and settles the card's port and the
 * ULTRASND value that go with it. parse_launcher_options walks the arguments once: known options
 * go through lookup tables to a flag or a parser, and what is left collects in system_arguments.
 * Only after the walk are the start of the files, arguments with a leading dash and the format
 * checked, since these depend on the whole line. The first refused argument ends the parse with
 * false and its reason in error. place_card_by_ultrasnd and program_ultrasnd work on the parsed
 * options, so they come after it.
 */
#include "host/launcher_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/system_switches.h"

namespace host {
namespace {

// What the card's latches can route, and the ports a card can be set to.
constexpr int CARD_DMA_CHANNELS[] = {1, 3, 5, 6, 7};
constexpr int CARD_IRQ_LINES[] = {2, 3, 5, 7, 11, 12, 15};
// Ports are the multiples of 0x10 in this range, so 0x220 passes and 0x225 does not. The error
// text in parse_card spells the range out by hand and has to change with these values.
constexpr int CARD_PORT_FIRST = 0x210, CARD_PORT_LAST = 0x260, CARD_PORT_STEP = 0x10;
constexpr int DRAM_SIZES[] = {256, 512, 768, 1024};
constexpr int EMS_PAGES_MAX = 2048;  // 32 MB, the EMS 4.0 limit
// The player counts restarts in 16 bits, so a song can be told to play
// again at most this often before "for ever".
constexpr int REPEAT_MAX = 65534;
// Bounds the whole seconds only. At the limit the time is 10^16 ns, far below the 1.8 * 10^19 that
// 64 bits hold, so the conversion to nanoseconds cannot overflow.
constexpr uint64_t TIME_SECONDS_MAX = 10000000;  // 115 days
constexpr uint64_t NS_PER_SECOND = 1000000000;
constexpr int TIME_FRACTION_DIGITS_MAX = 9;       // nanoseconds
constexpr int STEREO_PERCENT_MAX = 100;

// Takes the array by reference so that its length stays part of the type; as a plain pointer
// std::end could not find the end.
template <size_t N>
bool one_of(const int (&values)[N], int value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// Accepts a text only when all of it is a number that fits an int. A leading minus is taken;
// blanks, a plus sign and a 0x prefix are not. The value may have been written even when the
// result is false ("12x" leaves 12), so callers use it only after true.
bool parse_number(std::string_view text, int base, int& value)
{
    if (text.empty())
        return false;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return failure == std::errc() && end == text.data() + text.size();
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    // The casts to uint8_t matter: std::tolower is undefined for negative values, which a plain
    // char gives for bytes above 127 in a file name.
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

// Names of standard output as an output: the WAV stream goes there.
constexpr std::string_view STANDARD_OUTPUT_NAMES[] = {"-", "/dev/stdout"};

// Follows symbolic links, so a link to a folder counts as one; a path that cannot be examined does
// not.
bool is_folder(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The value none also covers paths that do not exist, regular files, folders and FIFOs.
enum class Device { none, terminal, other };

// Whether the path names a character device, and whether that is a
// terminal (it is opened to ask, as the render would open it).
Device character_device(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
        return Device::none;
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_NONBLOCK keeps the open
    // from waiting on a device that is not ready.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Device::other;  // the render's own open tells why
    bool terminal = isatty(fd) != 0;
    close(fd);
    return terminal ? Device::terminal : Device::other;
}

// The order of the tests decides. The fixed words come first, and /dev/stdout has to be caught
// before the device test, which would otherwise handle it as a device. The endings come before the
// file system is asked, so a file name need not exist yet. The greater-than tests on the size
// refuse a bare ".wav" or ".flac", which has no name before its ending. options.output changes
// only when the value is accepted.
bool parse_output(std::string_view value, LauncherOptions& options, std::string& error)
{
    std::string path(value);
    if (value == "live") {
        options.output = OutputKind::live;
    } else if (value == "none") {
        options.output = OutputKind::none;
    } else if (std::find(std::begin(STANDARD_OUTPUT_NAMES), std::end(STANDARD_OUTPUT_NAMES), value) !=
               std::end(STANDARD_OUTPUT_NAMES)) {
        options.output = OutputKind::standard_output;
    } else if (ends_with_ignoring_case(value, ".wav") && value.size() > 4) {
        options.output = OutputKind::wav;
    } else if (ends_with_ignoring_case(value, ".flac") && value.size() > 5) {
        options.output = OutputKind::flac;
    } else if (value.ends_with('/')) {
        if (!is_folder(path)) {
            error = "--output: there is no folder '" + path + "' (one file per module goes into a folder that exists)";
            return false;
        }
        options.output = OutputKind::directory;
    } else if (Device device = character_device(path); device != Device::none) {
        if (device == Device::terminal) {
            error = "--output: '" + path + "' is a terminal; the WAV stream wants a pipe, a file or a device such as "
                    "/dev/null";
            return false;
        }
        options.output = OutputKind::wav;  // a stream into the device, as into a pipe
    } else {
        error = "--output takes live, none, - (standard output), a file name ending in .wav or .flac, a device "
                "or a folder ending in /, not '" + path + "'";
        if (is_folder(path))
            error += " (a folder takes a / at its end)";
        return false;
    }
    // Assigned on each success, so with a repeated --output the last one wins and a path from an
    // earlier one does not linger when to_file() is false.
    options.output_path = options.to_file() ? path : std::string();
    return true;
}

// The format is kept as an OutputKind so that check_format can compare it directly with the output
// chosen.
bool parse_format(std::string_view value, LauncherOptions& options, std::string& error)
{
    if (value == "wav") {
        options.format = OutputKind::wav;
    } else if (value == "flac") {
        options.format = OutputKind::flac;
    } else {
        error = "--format takes wav or flac, not '" + std::string(value) + "'";
        return false;
    }
    return true;
}

// The range test keeps the percentage within what separate_stereo is defined for, 0 to 100.
bool parse_stereo(std::string_view value, LauncherOptions& options, std::string& error)
{
    int percent;
    if (!parse_number(value, 10, percent) || percent < 0 || percent > STEREO_PERCENT_MAX) {
        error = "--stereo takes a separation from 0 (mono) to 100 (the card's own), not '" + std::string(value) + "'";
        return false;
    }
    options.stereo_percent = percent;
    return true;
}

// --format names the files of a folder output; beside a file name it may
// only repeat what the name says.
bool check_format(const LauncherOptions& options, std::string& error)
{
    // Runs once the whole line is read, because --format may stand before or after --output. With
    // song.flac, --format=flac passes and --format=wav is refused; with live or standard output
    // both are refused.
    if (!options.format || options.output == OutputKind::directory || options.output == *options.format)
        return true;
    error = "--format applies to --output=DIR/ (a file's name says its format)";
    return false;
}

// Checks all five fields before it writes the first one, so a refused value leaves config as it
// was. The value none clears only card_present and keeps the other settings; a later full setting
// turns the card on again.
bool parse_card(std::string_view value, machine::Config& config, std::string& error)
{
    if (value == "none") {
        config.card_present = false;
        return true;
    }
    std::vector<std::string_view> parts;
    // Splits at each comma and keeps empty parts, so "220,1,1,11," still gives five parts and then
    // fails on the empty last one, while "220,1,1,11" fails on the count.
    for (size_t start = 0;;) {
        size_t comma = value.find(',', start);
        parts.push_back(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    int fields[5];
    bool complete = parts.size() == 5;
    // The port alone is read as hexadecimal: "220,1,1,11,7" gives 544 (0x220), 1, 1, 11 and 7. The
    // loop stops at the first bad field, and the fields are read only when complete is still true,
    // so none is used unset.
    for (size_t i = 0; complete && i < 5; ++i)
        complete = parse_number(parts[i], i == 0 ? 16 : 10, fields[i]);
    if (!complete) {
        error = "--card takes PORT,DMA1,DMA2,IRQ1,IRQ2 (e.g. 220,1,1,11,7) or none, not '" + std::string(value) + "'";
        return false;
    }
    int port = fields[0];
    if (port < CARD_PORT_FIRST || port > CARD_PORT_LAST || port % CARD_PORT_STEP != 0) {
        error = "--card: the port must be one of 210, 220, ... 260 (hexadecimal)";
        return false;
    }
    if (!one_of(CARD_DMA_CHANNELS, fields[1]) || !one_of(CARD_DMA_CHANNELS, fields[2])) {
        error = "--card: DMA channels must be 1, 3, 5, 6 or 7";
        return false;
    }
    if (!one_of(CARD_IRQ_LINES, fields[3]) || !one_of(CARD_IRQ_LINES, fields[4])) {
        error = "--card: interrupt lines must be 2, 3, 5, 7, 11, 12 or 15";
        return false;
    }
    config.card_present = true;
    config.card_port = uint16_t(port);
    config.card_dma1 = uint8_t(fields[1]);
    config.card_dma2 = uint8_t(fields[2]);
    config.card_irq1 = uint8_t(fields[3]);
    config.card_irq2 = uint8_t(fields[4]);
    return true;
}

bool parse_dram(std::string_view value, machine::Config& config, std::string& error)
{
    int kb;
    if (!parse_number(value, 10, kb) || !one_of(DRAM_SIZES, kb)) {
        error = "--dram takes 256, 512, 768 or 1024 (KB), not '" + std::string(value) + "'";
        return false;
    }
    config.card_dram_kb = uint16_t(kb);
    return true;
}

// A count of 0 is not the same as none: it leaves ems_present true with no pages, while none
// clears ems_present and leaves the page count alone.
bool parse_ems(std::string_view value, machine::Config& config, std::string& error)
{
    if (value == "none") {
        config.ems_present = false;
        return true;
    }
    int pages;
    if (!parse_number(value, 10, pages) || pages < 0 || pages > EMS_PAGES_MAX) {
        error = "--ems takes a page count from 0 to 2048 or none, not '" + std::string(value) + "'";
        return false;
    }
    config.ems_present = true;
    config.ems_pages = uint16_t(pages);
    return true;
}

bool parse_repeat(std::string_view value, LauncherOptions& options, std::string& error)
{
    int count;
    if (!parse_number(value, 10, count) || count < -1 || count > REPEAT_MAX) {
        error = "--repeat takes a count from 0 to 65534, or -1 for ever, not '" + std::string(value) + "'";
        return false;
    }
    options.repeat = count;
    return true;
}

// Seconds as digits with an optional decimal fraction ("3", "2.5"), above 0.
bool parse_seconds(std::string_view text, uint64_t& ns)
{
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Either side of the point may be missing but not both, so ".5" passes this test and "." does
    // not. More than nine decimals are refused because the scale would reach 0 and the extra
    // digits would be lost.
    if ((whole.empty() && fraction.empty()) || fraction.size() > TIME_FRACTION_DIGITS_MAX)
        return false;
    auto all_digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // A point needs digits after it, so "3." is refused. A minus sign is no digit, so negative
    // times fail here too.
    if (!all_digits(whole) || !all_digits(fraction) || (dot != std::string_view::npos && fraction.empty()))
        return false;
    uint64_t seconds = 0;
    for (char c : whole) {
        // The limit is tested after each digit rather than at the end, so a very long run of
        // digits is refused before the sum can wrap around.
        seconds = seconds * 10 + uint64_t(c - '0');
        if (seconds > TIME_SECONDS_MAX)
            return false;
    }
    // Each decimal is worth a tenth of the one before: for "2.5" the scale drops to 100000000, the
    // fraction gives 500000000, and the total is 2500000000 ns.
    uint64_t fraction_ns = 0, scale = NS_PER_SECOND;
    for (char c : fraction) {
        scale /= 10;
        fraction_ns += uint64_t(c - '0') * scale;
    }
    ns = seconds * NS_PER_SECOND + fraction_ns;
    return ns > 0;
}

bool parse_time(std::string_view value, LauncherOptions& options, std::string& error)
{
    uint64_t ns;
    if (!parse_seconds(value, ns)) {
        error = "--time takes a number of seconds above 0, up to " + std::to_string(TIME_SECONDS_MAX) +
                " (115 days), e.g. 90 or 2.5, not '" + std::string(value) + "'";
        return false;
    }
    options.time_limit_ns = ns;
    return true;
}

bool parse_card_option(std::string_view value, LauncherOptions& options, std::string& error)
{
    // Records that the user chose the card, with none as well; place_card_by_ultrasnd and
    // program_ultrasnd then let this choice go before the user's ULTRASND.
    options.card_given = true;
    return parse_card(value, options.config, error);
}

bool parse_dram_option(std::string_view value, LauncherOptions& options, std::string& error)
{
    return parse_dram(value, options.config, error);
}

bool parse_ems_option(std::string_view value, LauncherOptions& options, std::string& error)
{
    return parse_ems(value, options.config, error);
}

// One long option that takes a value. All parsers share this signature, which is why those that
// need only the machine's config are wrapped in the small functions above.
struct ValueOption {
    std::string_view name;
    bool (*parse)(std::string_view value, LauncherOptions& options, std::string& error);
};

constexpr ValueOption VALUE_OPTIONS[] = {
    {"--output", parse_output}, {"--card", parse_card_option}, {"--dram", parse_dram_option},
    {"--ems", parse_ems_option}, {"--repeat", parse_repeat},    {"--time", parse_time},
    {"--format", parse_format},  {"--stereo", parse_stereo},
};

// Short options that take a value, as other players spell them.
struct ShortValueOption {
    std::string_view name;
    std::string_view long_name;
};

// Each long_name must be spelled as in VALUE_OPTIONS: take_short_option uses the result of that
// lookup without a null test.
constexpr ShortValueOption SHORT_VALUE_OPTIONS[] = {{"-o", "--output"}};

struct FlagOption {
    std::string_view name, short_name;
    // A pointer to the member, so one table and one assignment serve every flag.
    bool LauncherOptions::*flag;
};

constexpr FlagOption FLAG_OPTIONS[] = {
    {"--help", "-h", &LauncherOptions::help},
    {"--version", "-V", &LauncherOptions::version},
    {"--keep-ultrasnd", "", &LauncherOptions::keep_ultrasnd},
    {"--quiet", "-q", &LauncherOptions::quiet},
    {"--keep-upload-silence", "", &LauncherOptions::keep_upload_silence},
};

const ValueOption* find_value_option(std::string_view name)
{
    for (const ValueOption& option : VALUE_OPTIONS)
        if (option.name == name)
            return &option;
    return nullptr;
}

const FlagOption* find_flag_option(std::string_view argument)
{
    // Options without a short form hold an empty short_name; without the test for it, an empty
    // argument would match the first of them.
    for (const FlagOption& option : FLAG_OPTIONS)
        if (option.name == argument || (!option.short_name.empty() && option.short_name == argument))
            return &option;
    return nullptr;
}

const ShortValueOption* find_short_value_option(std::string_view argument)
{
    // Compares only the beginning, because the value may be attached: "-osong.wav" matches "-o"
    // and take_short_option cuts the name off.
    for (const ShortValueOption& option : SHORT_VALUE_OPTIONS)
        if (argument.substr(0, option.name.size()) == option.name)
            return &option;
    return nullptr;
}

// Takes the short option at argv[i] ("-o FILE" or "-oFILE").
bool take_short_option(int argc, char** argv, int& i, const ShortValueOption& option, LauncherOptions& options,
                       std::string& error)
{
    std::string_view attached = std::string_view(argv[i]).substr(option.name.size());
    if (!attached.empty())
        return find_value_option(option.long_name)->parse(attached, options, error);
    if (i + 1 >= argc) {
        error = "option '" + std::string(option.name) + "' needs a value";
        return false;
    }
    return find_value_option(option.long_name)->parse(argv[++i], options, error);
}

// Takes the long option at argv[i] (and its value, which may be the next
// argument); i is left on the last argument used.
bool take_long_option(int argc, char** argv, int& i, LauncherOptions& options, std::string& error)
{
    std::string_view argument = argv[i];
    size_t equals = argument.find('=');
    std::string_view name = argument.substr(0, equals);
    // The name is compared without what follows the equals sign, so "--quiet=1" is recognised as a
    // flag and told that it takes no value, rather than called unknown.
    if (const FlagOption* flag = find_flag_option(name); flag != nullptr && name.substr(0, 2) == "--") {
        if (equals != std::string_view::npos) {
            error = "option '" + std::string(name) + "' takes no value";
            return false;
        }
        options.*flag->flag = true;
        return true;
    }
    const ValueOption* option = find_value_option(name);
    if (option == nullptr) {
        error = "unknown option '" + std::string(argument) + "' (see --help)";
        return false;
    }
    // An empty value, as in "--output=", is still passed on; each parser in the table refuses it
    // with its own message.
    if (equals != std::string_view::npos)
        return option->parse(argument.substr(equals + 1), options, error);
    if (i + 1 >= argc) {
        error = "option '" + std::string(name) + "' needs a value";
        return false;
    }
    // The next argument is taken whatever it looks like, so "--repeat -1" works. Moving i on keeps
    // the caller's loop from reading the value again as an argument.
    return option->parse(argv[++i], options, error);
}

// A writable array because system_arguments holds char pointers, and static so that the pointer
// put there stays valid after mark_first_file returns.
char FILES_FOLLOW[] = "//";

// Puts a "//" in front of the first file when the system would read it as
// switches, and notes where the files begin; true when a "/" or "//" of
// the user's ended the switches.
bool mark_first_file(LauncherOptions& options)
{
    std::vector<char*>& arguments = options.system_arguments;
    SwitchesEnd end = find_end_of_switches(arguments);
    size_t first = end.first_file;
    // The marker takes the first file's place and first moves on with the file: with the first
    // file at 2, the "//" lands at 2 and the file at 3.
    if (end.needs_marker)
        arguments.insert(arguments.begin() + std::ptrdiff_t(first++), FILES_FOLLOW);
    options.first_file = first;
    return end.closed;
}

// Standard input as a module file.
constexpr std::string_view STANDARD_INPUT_NAME = "-";

// A file argument that starts with '-' is a mistyped option unless it
// names a file, is "-" (standard input) or stands after "--".
bool check_dashed_files(const LauncherOptions& options, size_t files_after_marker, std::string& error)
{
    const std::vector<char*>& arguments = options.system_arguments;
    for (size_t i = options.first_file; i < arguments.size() && i < files_after_marker; ++i) {
        const char* argument = arguments[i];
        // The comparison with STANDARD_INPUT_NAME is one of contents, not of pointers, since one
        // side is a string_view.
        if (argument[0] == '-' && argument != STANDARD_INPUT_NAME && !names_existing_path(argument)) {
            error = "unknown option '" + std::string(argument) + "' (see --help)";
            return false;
        }
    }
    return true;
}

}  // namespace

const char* const USAGE_LINE = "Usage: plinkar [options] [switches] files...\n\n";

// Option names, limits and defaults are plain text here, so a change to the tables or constants
// above has to be repeated by hand.
const char* const LAUNCHER_HELP =
    "Options (anywhere on the command line; -- ends them):\n"
    "  --output=live       play through the default audio device (default)\n"
    "  --output=none       no sound, in real time\n"
    "  --output=FILE.wav   render into a WAV file, as fast as possible\n"
    "  --output=FILE.flac  render into a FLAC file, as fast as possible\n"
    "  --output=-          the WAV stream on standard output (texts go to stderr)\n"
    "  --output=DEVICE     the WAV stream into a device, such as /dev/null\n"
    "  --output=DIR/       one file per module in the folder DIR: DIR/NAME.wav\n"
    "                      for the module NAME (a.mod: DIR/a.mod.wav)\n"
    "  -o FILE             the same as --output=FILE\n"
    "  --format=wav|flac   the files' format for --output=DIR/ (default wav)\n"
    "  --stereo=PERCENT    stereo separation: 0 mono, 100 the card's own (default)\n"
    "  --keep-upload-silence\n"
    "                      a render keeps the silence while each song's samples\n"
    "                      upload, as the card's line output has it (by default\n"
    "                      a render starts at the song's first tick)\n"
    "  --repeat=N          play each song N more times after its first round,\n"
    "                      -1 for ever (default 0; /r alone: for ever)\n"
    "  --time=SECONDS      play each file for at most that long\n"
    "  --card=PORT,DMA1,DMA2,IRQ1,IRQ2\n"
    "                      the emulated UltraSound's settings (default 220,1,1,11,7)\n"
    "  --card=none         no sound card\n"
    "  --keep-ultrasnd     leave ULTRASND as it is, even where it does not match\n"
    "                      the card (to try a wrong setting)\n"
    "  --dram=KB           card memory: 256, 512, 768 or 1024 (default 1024)\n"
    "  --ems=PAGES         expanded memory of that many 16 KB pages (default 512)\n"
    "  --ems=none          no expanded-memory manager\n"
    "  -q, --quiet         nothing on the console but errors\n"
    "  -h, --help          this help\n"
    "  -V, --version       the launcher's version\n"
    "An option's value may also follow as the next argument (--output song.wav).\n"
    "A file may be - (standard input) or a FIFO: it is read whole, then played.\n"
    "Songs that play for ever (/r, --repeat=-1) render into a file only with --time.\n"
    "\n"
    "Without --card the card sits where ULTRASND says (240,3,3,5,5 as in DOSBox),\n"
    "or at the default when it is unset; with --card, ULTRASND is set to match.\n"
    "SDL_AUDIODRIVER chooses the audio output (e.g. pulseaudio, alsa, pipewire).\n"
    "\n"
    "Exit codes: 0 every file played; 1 a file did not play (it did not load, or\n"
    "its song is empty), nothing could play (no card, a driver error) or the output\n"
    "could not be written; 2 a bad option or output; 130 Ctrl-C; 141 the output\n"
    "stream's reader went away; 255 a bad switch or no file.\n";

bool parse_launcher_options(int argc, char** argv, LauncherOptions& options, std::string& error)
{
    // Starts from the defaults, so nothing of an earlier parse survives. After a false result the
    // options may be half filled.
    options = LauncherOptions{};
    if (argc > 0)
        options.system_arguments.push_back(argv[0]);
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") {
            ++i;
            break;
        }
        // Exact flags come first, which is where the short forms such as "-q" are caught. The last
        // branch takes everything unrecognised, including "-" and unknown dashed words, which
        // check_dashed_files judges later.
        if (const FlagOption* flag = find_flag_option(argument); flag != nullptr) {
            options.*flag->flag = true;
        } else if (argument.substr(0, 2) == "--") {
            if (!take_long_option(argc, argv, i, options, error))
                return false;
        } else if (const ShortValueOption* option = find_short_value_option(argument); option != nullptr) {
            if (!take_short_option(argc, argv, i, *option, options, error))
                return false;
        } else {
            options.system_arguments.push_back(argv[i]);
        }
    }
    // The index at which arguments after "--" begin. Without a "--" it equals the size, so
    // check_dashed_files then covers all the files.
    size_t before_marker = options.system_arguments.size();
    for (; i < argc; ++i)
        options.system_arguments.push_back(argv[i]);
    size_t arguments_before_first_file = options.system_arguments.size();
    // Must run after all arguments are in place, as it may insert one. For "a.mod -- -b.mod",
    // before_marker is 2; if a "//" goes in, "-b.mod" moves to 3 and after_marker follows it, so
    // the file is still exempt from the dash check.
    bool switches_closed = mark_first_file(options);
    // A "//" put in before the files moves those after "--" one on.
    size_t after_marker = before_marker + (options.system_arguments.size() - arguments_before_first_file);
    options.files_as_written = switches_closed ? options.first_file : after_marker;
    if (!check_dashed_files(options, after_marker, error) || !check_format(options, error))
        return false;
    // Added last: check_dashed_files reads the first character of the arguments it visits and must
    // not meet the null.
    options.system_arguments.push_back(nullptr);  // argv[argc] is null, as main's is
    return true;
}

std::string ultrasnd_value(const machine::Config& config)
{
    // The port is written in hexadecimal without a prefix and the rest in decimal, the form --card
    // takes: port 0x220 with 1, 1, 11 and 7 gives "220,1,1,11,7".
    char text[32];
    std::snprintf(text, sizeof text, "%X,%d,%d,%d,%d", config.card_port, config.card_dma1, config.card_dma2,
                  config.card_irq1, config.card_irq2);
    return text;
}

// Only the port is the card's own jumper: the system latches the DMA
// channels and interrupt lines itself, from ULTRASND. The port is read as
// the system reads it (hexadecimal, blanks and a 0x allowed).
void place_card_by_ultrasnd(LauncherOptions& options, const char* user_value)
{
    if (options.card_given || user_value == nullptr)
        return;
    char* end = nullptr;
    unsigned long port = std::strtoul(user_value, &end, 16);
    // strtoul stops at the first comma, so "240,3,3,5,5" gives 0x240 and the rest is ignored. When
    // no digits were read, end still equals user_value; then, or with a port a card cannot have,
    // the port already set is kept.
    if (end != user_value && port >= CARD_PORT_FIRST && port <= CARD_PORT_LAST && port % CARD_PORT_STEP == 0)
        options.config.card_port = uint16_t(port);
}

// The user's own value wins with --keep-ultrasnd or when no --card was given. Otherwise the value
// is built from the card's settings, and there is none when no card is present. With
// --keep-ultrasnd an unset variable stays unset, and a set one is kept even beside --card=none.
std::optional<std::string> program_ultrasnd(const LauncherOptions& options, const char* user_value)
{
    if (options.keep_ultrasnd || (!options.card_given && user_value != nullptr)) {
        if (user_value == nullptr)
            return std::nullopt;
        return std::string(user_value);
    }
    if (!options.config.card_present)
        return std::nullopt;
    return ultrasnd_value(options.config);
}

}  // namespace host
