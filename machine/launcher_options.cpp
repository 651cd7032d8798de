/*
 * Turns the leading "--name=value" arguments of a command line into launcher settings and passes
 * the rest on as the emulated system's argument list. parse_launcher_options walks argv once,
 * splits an option at its first '=' and hands the value to the parser for that name. The value
 * parsers share one contract: true with the result stored, or false with a message in error and
 * the settings they were given left as they were. A false result ends the walk at once.
 * Separately, ultrasnd_value formats the card settings back into the comma-separated form that
 * --card accepts.
 */
#include "machine/launcher_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace machine {
namespace {

// What the card's latches can route, and the ports a card can be set to.
constexpr int CARD_DMA_CHANNELS[] = {1, 3, 5, 6, 7};
constexpr int CARD_IRQ_LINES[] = {2, 3, 5, 7, 11, 12, 15};
constexpr int CARD_PORT_FIRST = 0x210, CARD_PORT_LAST = 0x260, CARD_PORT_STEP = 0x10;
constexpr int DRAM_SIZES[] = {256, 512, 768, 1024};
constexpr int EMS_PAGES_MAX = 2048;  // 32 MB, the EMS 4.0 limit

template <size_t N>
bool one_of(const int (&values)[N], int value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// The whole text must be one number: from_chars stops at the first character it can't use, so
// "512k" fails the end check, and "0x220" fails even in base 16 because reading stops at the x.
// Overflow of int fails through the error code. A leading minus is accepted, so callers check the
// range themselves.
bool parse_number(std::string_view text, int base, int& value)
{
    if (text.empty())
        return false;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return failure == std::errc() && end == text.data() + text.size();
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    // Without this check, stepping back by the suffix length would start before the text.
    if (text.size() < suffix.size())
        return false;
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

bool parse_output(std::string_view value, LauncherOptions& options, std::string& error)
{
    if (value == "live") {
        options.output = OutputKind::live;
    } else if (value == "none") {
        // The length tests here reject a bare ".wav" or ".flac", which has no name before the
        // ending.
        options.output = OutputKind::none;
    } else if (ends_with_ignoring_case(value, ".wav") && value.size() > 4) {
        options.output = OutputKind::wav;
    } else if (ends_with_ignoring_case(value, ".flac") && value.size() > 5) {
        options.output = OutputKind::flac;
    } else {
        error = "--output takes live, none, or a file name ending in .wav or .flac, not '" + std::string(value) + "'";
        return false;
    }
    // Clearing the path for live and none lets a later --output replace an earlier file name.
    options.output_path = (options.output == OutputKind::wav || options.output == OutputKind::flac)
                              ? std::string(value)
                              : std::string();
    return true;
}

// Nothing is written to config until the five fields have passed, so a rejected value leaves the
// earlier settings whole.
bool parse_card(std::string_view value, Config& config, std::string& error)
{
    if (value == "none") {
        config.card_present = false;
        return true;
    }
    std::vector<std::string_view> parts;
    // Empty pieces are kept: "220,,1,11,7" gives five parts and fails on the empty number, while a
    // trailing comma gives a sixth part and fails the count.
    for (size_t start = 0;;) {
        size_t comma = value.find(',', start);
        parts.push_back(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    int fields[5];
    bool complete = parts.size() == 5;
    for (size_t i = 0; complete && i < 5; ++i)
        complete = parse_number(parts[i], i == 0 ? 16 : 10, fields[i]);
    if (!complete) {
        error = "--card takes PORT,DMA1,DMA2,IRQ1,IRQ2 (e.g. 220,1,1,11,7) or none, not '" + std::string(value) + "'";
        return false;
    }
    int port = fields[0];
    // The remainder test rejects ports between the steps: 0x225 is in range but leaves 5.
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

bool parse_dram(std::string_view value, Config& config, std::string& error)
{
    int kb;
    if (!parse_number(value, 10, kb) || !one_of(DRAM_SIZES, kb)) {
        error = "--dram takes 256, 512, 768 or 1024 (KB), not '" + std::string(value) + "'";
        return false;
    }
    config.card_dram_kb = uint16_t(kb);
    return true;
}

// A count of 0 differs from none: it leaves the manager present with no pages.
bool parse_ems(std::string_view value, Config& config, std::string& error)
{
    if (value == "none") {
        config.ems_present = false;
        return true;
    }
    int pages;
    // The upper bound also keeps the cast to uint16_t below from losing bits.
    if (!parse_number(value, 10, pages) || pages < 0 || pages > EMS_PAGES_MAX) {
        error = "--ems takes a page count from 0 to 2048 or none, not '" + std::string(value) + "'";
        return false;
    }
    config.ems_present = true;
    config.ems_pages = uint16_t(pages);
    return true;
}

}  // namespace

// The limits are repeated here and in the error messages as plain text, so a change to the tables
// above needs the same change in both.
const char* const LAUNCHER_HELP =
    "Usage: plinkar [machine options] [switches] files...\n"
    "\n"
    "Machine options (before the player's own switches):\n"
    "  --output=live       play through the default audio device (default)\n"
    "  --output=none       no sound, in real time\n"
    "  --output=FILE.wav   render into a WAV file, as fast as possible\n"
    "  --output=FILE.flac  render into a FLAC file, as fast as possible\n"
    "  --card=PORT,DMA1,DMA2,IRQ1,IRQ2\n"
    "                      the emulated UltraSound's settings (default 220,1,1,11,7)\n"
    "  --card=none         no sound card\n"
    "  --dram=KB           card memory: 256, 512, 768 or 1024 (default 1024)\n"
    "  --ems=PAGES         expanded memory of that many 16 KB pages (default 512)\n"
    "  --ems=none          no expanded-memory manager\n"
    "  --help              this help\n"
    "  --version           the launcher's version\n"
    "\n"
    "ULTRASND is set from --card unless it is already set.\n";

// For "plinkar --dram=512 song --ems=none", the DRAM size is set, and system_arguments becomes
// plinkar, song, --ems=none and a null; options after the first file are not the launcher's. The
// entries point into argv, which must outlive them. --help and --version just set flags, so a bad
// option after them still fails.
bool parse_launcher_options(int argc, char** argv, LauncherOptions& options, std::string& error)
{
    options = LauncherOptions{};
    if (argc > 0)
        options.system_arguments.push_back(argv[0]);
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view argument = argv[i];
        // A bare "--" is dropped and ends the launcher's options, which lets the player receive
        // switches that themselves begin with "--".
        if (argument == "--") {
            ++i;
            break;
        }
        if (argument.substr(0, 2) != "--")
            break;
        size_t equals = argument.find('=');
        std::string_view name = argument.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view() : argument.substr(equals + 1);
        // Tells "--output=" from "--output": the first has an empty value, which its parser
        // rejects, and the second has none.
        bool has_value = equals != std::string_view::npos;
        bool ok;
        if (name == "--help" && !has_value) {
            options.help = true;
            ok = true;
        } else if (name == "--version" && !has_value) {
            options.version = true;
            ok = true;
        } else if (name == "--output" && has_value) {
            ok = parse_output(value, options, error);
        } else if (name == "--card" && has_value) {
            ok = parse_card(value, options.config, error);
        } else if (name == "--dram" && has_value) {
            ok = parse_dram(value, options.config, error);
        } else if (name == "--ems" && has_value) {
            ok = parse_ems(value, options.config, error);
        } else {
            // A known name gets here just when its value is missing or unwanted, so has_value
            // alone picks the wording.
            bool known = name == "--output" || name == "--card" || name == "--dram" || name == "--ems" ||
                         name == "--help" || name == "--version";
            error = known ? "option '" + std::string(name) + (has_value ? "' takes no value" : "' needs a value")
                          : "unknown option '" + std::string(argument) + "' (see --help)";
            ok = false;
        }
        if (!ok)
            return false;
    }
    for (; i < argc; ++i)
        options.system_arguments.push_back(argv[i]);
    options.system_arguments.push_back(nullptr);  // argv[argc] is null, as main's is
    return true;
}

std::string ultrasnd_value(const Config& config)
{
    char text[32];
    std::snprintf(text, sizeof text, "%X,%d,%d,%d,%d", config.card_port, config.card_dma1, config.card_dma2,
                  config.card_irq1, config.card_irq2);
    return text;
}

}  // namespace machine
