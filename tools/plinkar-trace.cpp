// plinkar-trace [/r] [/x] [/p] FILE [TICKS]: loads a module as plinkar-info
// does and runs the player over it without a card, one player_tick after
// another, until the song is finished, starts over (comes back to a row it
// has already played, or is caught in a pattern loop that never plays out)
// or TICKS ticks (default 200000) have run. Prints the file's info line,
// then after each tick one tab-separated line: the tick number from 1, the
// player's tick within the row, the song position, the pattern row, speed,
// tempo, and for each voice frequency/volume/panning, with '*' after the
// panning when a note start was requested in that tick.
// The tick that ends the song or starts it over is not printed; the last
// line says why the trace stopped: "end", a tab, then "finished", "restart"
// or "limit". /r, /x and /p set the player's switches as the main program's
// switches do (with /r the wrap at the song's end is a restart).
//
// -h/--help and -V/--version, alone, print the help and the version.
//
// Exit status: 0 after tracing, 1 when the module cannot be loaded, 2 for a
// bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/host_memory_driver.h"
#include "common/module_info.h"
#include "dos/error_texts.h"
#include "driver/driver.h"
#include "module/loader.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/song_timing.h"

namespace {

constexpr unsigned long DEFAULT_TICKS = 200000;

constexpr const char* HELP_TEXT =
    "Usage: plinkar-trace [/r] [/x] [/p] FILE [TICKS]\n"
    "\n"
    "Runs the player over a module (MOD, MTM, S3M) without a card. Prints the\n"
    "file's line as plinkar-info does, then one tab-separated line per tick:\n"
    "the tick number, the tick within the row, song position, pattern row, speed,\n"
    "tempo, and for each voice FREQUENCY/VOLUME/PANNING, with '*' after a note\n"
    "start. It stops where the song ends, first starts over, or after TICKS ticks\n"
    "(default 200000); the last line says which: end, a tab, then finished,\n"
    "restart or limit.\n"
    "\n"
    "  /r, /x, /p     the player's switches, as plinkar takes them\n"
    "  -h, --help     this help\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status: 0 after tracing, 1 the module did not load, 2 a bad command line.\n";
constexpr const char* VERSION_TEXT = "plinkar-trace 1.0\n";

int usage()
{
    std::fprintf(stderr, "usage: plinkar-trace [/r] [/x] [/p] FILE [TICKS] (see --help)\n");
    return 2;
}

// A positive decimal count, or 0 when the text is not one.
unsigned long parse_ticks(const char* text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-')
        return 0;
    return value;
}

void append_number(std::string& line, unsigned long value)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lu", value);
    line += digits;
}

void append_signed(std::string& line, long value)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", value);
    line += digits;
}

// The line of one tick. Clears each slot's start_pending once shown, as a
// driver does when it has started the note.
std::string tick_line(unsigned long number, uint8_t voices)
{
    std::string line;
    append_number(line, number);
    line += '\t';
    append_number(line, tick);
    line += '\t';
    append_signed(line, song_position);
    line += '\t';
    append_number(line, pattern_row);
    line += '\t';
    append_number(line, speed);
    line += '\t';
    append_number(line, tempo);
    for (uint8_t v = 0; v < voices; ++v) {
        VoiceSlot& slot = voice_slots[v];
        line += '\t';
        append_number(line, slot.frequency);
        line += '/';
        append_number(line, slot.volume);
        line += '/';
        append_number(line, slot.panning);
        if (slot.start_pending)
            line += '*';
        slot.start_pending = 0;
    }
    line += '\n';
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(HELP_TEXT, stdout);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::fputs(VERSION_TEXT, stdout);
        return 0;
    }
    // The switches are exactly these words: any other argument, also an
    // absolute path, is the file.
    int arg = 1;
    for (; arg < argc; ++arg) {
        if (std::strcmp(argv[arg], "/r") == 0)
            restart_when_done = 1;
        else if (std::strcmp(argv[arg], "/x") == 0)
            extended_speed_enabled = 0;
        else if (std::strcmp(argv[arg], "/p") == 0)
            panning_effects_enabled = 0;
        else
            break;
    }
    if (arg >= argc || argc - arg > 2)
        return usage();
    const char* file = argv[arg];
    unsigned long ticks = DEFAULT_TICKS;
    if (arg + 1 < argc && (ticks = parse_ticks(argv[arg + 1])) == 0)
        return usage();

    module_info_setup();
    host_memory::reset_upload_count();
    Module* module = load_module(file);
    if (module == nullptr) {
        std::printf("%s\n", module_error_line(file, last_error).c_str());
        return 1;
    }
    decide_song_timing(module);
    std::printf("%s\n", module_info_line(file, *module, host_memory::uploaded_bytes()).c_str());

    // As the main program does before playing: the voices of the module's
    // channels, their slots reset, then the player on the module.
    voice_count = module->channel_count;
    driver_play_start();
    player_init(module);
    const char* end = "limit";
    for (unsigned long n = 1; n <= ticks; ++n) {
        if (!player_finished())
            player_tick();
        if (player_finished()) {
            end = "finished";  // the tick that ends the song plays nothing
            break;
        }
        if (player_restart_count() != 0) {
            end = "restart";
            break;
        }
        const std::string line = tick_line(n, module->channel_count);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::printf("end\t%s\n", end);
    driver_play_stop();
    free_module(module);
    return 0;
}
