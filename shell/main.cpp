// The program's entry: banner, switches, listings, driver start-up, and the
// per-file loop with its key loop and status line.
#include "shell/main.h"

#include "dos/dos.h"
#include "dos/error_texts.h"
#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "ems/ems.h"
#include "module/loader.h"
#include "module/loaders/mod_loader.h"
#include "module/loaders/noiserunner_loader.h"
#include "module/loaders/mtm_loader.h"
#include "module/loaders/s3m_loader.h"
#include "player/player.h"
#include "player/song_timing.h"
#include "shell/option_scanner.h"
#include "shell/wildcard.h"

namespace {

constexpr const char* BANNER = "Plinkar v1.0 - MOD, MTM and S3M player for the Gravis UltraSound\n\n";
constexpr const char* USAGE = "Usage: Plinkar [switches] <filename.mod> ... \n\n";
constexpr const char* MORE_HELP = "Type Plinkar /h for more help.\n";
constexpr const char* HELP_TEXT =
    "Available switches (case sensitive):\n\n"
    "  /x      disables protracker extended speed\n"
    "  /p      disables panning effects \n"
    "  /v xx   Sets volume from 0 (silence) to 100 (loud). Default=80\n"
    "  /r      Restart a module when it's done playing\n";
constexpr const char* BAD_SWITCH = "\aInvalid switch or option needs an argument\n\n";
constexpr const char* COMMAND_LINE_FULL = "The command line is full: use wildcards for more files.\n\n";
// A module that loads but whose song holds no position: nothing to play.
constexpr const char* EMPTY_SONG = "The song has no positions";

constexpr int EXIT_USAGE = 255;
constexpr int EXIT_ALL_PLAYED = 0;
// A file did not play (it did not load, or its song is empty), or nothing
// could play at all (no card, a driver error).
constexpr int EXIT_NOT_PLAYED = 1;

constexpr int KEY_NEXT_POSITION = '+';
constexpr int KEY_PREVIOUS_POSITION = '-';
constexpr int KEY_NEXT_FILE = ' ';
constexpr int KEY_QUIT = 0x1B;
constexpr uint16_t KEY_LOOP_DELAY_MS = 5;

constexpr uint8_t MAX_MASTER_VOLUME = 100;

struct SwitchState {
    bool help = false;
    bool stop = false;
};

// The /v value: decimal digits alone, 0 to 100, the range the driver's
// volume scale is made for. Anything else (a word, a sign, a hexadecimal
// number, a value above 100) is no volume: -1, and the switch is refused
// rather than playing a silent song without a word.
int16_t parse_volume(const char* text)
{
    if (*text == '\0')
        return -1;
    uint16_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return -1;
        value = uint16_t(value * 10 + (*text - '0'));
        if (value > MAX_MASTER_VOLUME)
            return -1;  // also keeps long numbers from wrapping round
    }
    return int16_t(value);
}

void refuse_switch(SwitchState& state)
{
    dos_print_error(BAD_SWITCH);
    state.stop = true;
}

void take_volume(const char* text, SwitchState& state)
{
    int16_t volume = parse_volume(text);
    if (volume < 0) {
        refuse_switch(state);
        return;
    }
    master_volume = uint8_t(volume);
}

// /l d lists the drivers, /l l the loaders; both end the program.
void list_and_exit(const char* what, SwitchState& state)
{
    if (what[0] == 'd') {
        driver_list();
        dos_exit(0);
    }
    if (what[0] == 'l') {
        loader_list();
        dos_exit(0);
    }
    state.stop = true;
}

void take_switch(int letter, SwitchState& state)
{
    switch (letter) {
    case 'h':
        state.help = true;
        state.stop = true;
        break;
    case 'x':
        extended_speed_enabled = 0;
        break;
    case 'p':
        panning_effects_enabled = 0;
        break;
    case 'r':
        restart_when_done = 1;
        break;
    case 'v':
        take_volume(opt_arg, state);
        break;
    case 'l':
        list_and_exit(opt_arg, state);
        break;
    case 'm':
    case '8':
    case 'f':
    case 'd':
        break;  // accepted for compatibility, no effect
    default:
        refuse_switch(state);
        break;
    }
}

void scan_switches(int argc, char** argv)
{
    SwitchState state;
    opt_report_errors = 0;
    while (!state.stop) {
        int letter = get_option(argc, argv, PLINKAR_SWITCHES);
        if (letter == -1)
            break;
        take_switch(letter, state);
    }
    if (state.stop || opt_index >= argc) {
        dos_printf(USAGE);
        dos_printf(state.help ? HELP_TEXT : MORE_HELP);
        dos_exit(EXIT_USAGE);
    }
}

void register_plugins()
{
    loader_register(&mod_loader);
    loader_register(&noiserunner_loader);  // asked before the MOD loader
    loader_register(&mtm_loader);
    loader_register(&s3m_loader);
    driver_register(&gus_driver);
    sample_store = SampleStore{driver_sample_load, driver_sample_unload};
}

// Runs inside the driver's timer interrupt.
void player_tick_trampoline()
{
    player_tick();
    tempo_bpm = tempo;
}

int ctrl_break_handler()
{
    return 1;  // go on playing
}

// The values the status line shows. The key loop passes many times a row,
// and formatting the line is by far the most of its work, so the line is
// drawn only when one of them has changed.
struct StatusValues {
    int16_t position;
    uint16_t row;
    uint16_t speed;
    uint8_t tempo;
    bool operator==(const StatusValues&) const = default;
};

StatusValues status_drawn;
// Set as the drawn row when a file starts, so its first pass draws the line.
constexpr uint16_t NO_ROW = 0xFFFF;  // patterns have at most 256 rows

void print_status_line()
{
    StatusValues now = {song_position, pattern_row, speed, tempo};
    if (now == status_drawn)
        return;
    status_drawn = now;
    dos_printf("\rsongpos:%d patpos:%d songspeed %d bpm %d   ", int(status_drawn.position), int(status_drawn.row),
               int(status_drawn.speed), int(status_drawn.tempo));
}

enum class KeyLoopEnd { SONG_DONE, NEXT_FILE, QUIT };

KeyLoopEnd run_key_loop()
{
    status_drawn.row = NO_ROW;
    while (!player_finished()) {
        int key = dos_key_waiting() ? dos_read_key() : 0;
        switch (key) {
        case KEY_NEXT_POSITION:
            player_next_position();
            break;
        case KEY_PREVIOUS_POSITION:
            player_previous_position();
            break;
        case KEY_QUIT:
            return KeyLoopEnd::QUIT;
        case KEY_NEXT_FILE:
            return KeyLoopEnd::NEXT_FILE;
        default:
            break;
        }
        dos_delay(KEY_LOOP_DELAY_MS);
        print_status_line();
    }
    return KeyLoopEnd::SONG_DONE;
}

enum class FileResult { PLAYED, QUIT, NOT_PLAYED };

FileResult play_file(const char* file_name)
{
    dos_printf("File    : ");
    dos_print_name(file_name);
    dos_printf("\n");
    Module* module = load_module(file_name);
    if (module == nullptr) {
        dos_print_file_error(file_name, last_error);
        return FileResult::NOT_PLAYED;
    }
    decide_song_timing(module);
    player_init(module);
    set_player_tick_hook(player_tick_trampoline);
    dos_printf("Song Name: %s\nMod Type : %s\n", module->song_name, module->module_type);
    if (module->notice != nullptr)
        dos_printf("Note     : %s\n", module->notice);
    // A song that is over before its first tick would start the card and
    // stop it again without a sound: it is told and counts as not played.
    if (player_finished()) {
        player_stop();
        free_module(module);
        dos_print_file_error(file_name, EMPTY_SONG);
        return FileResult::NOT_PLAYED;
    }

    voice_count = module->channel_count;
    // The timer starts at the song's own tempo: the tempo the last song
    // ended at would set the length of this one's first tick and row.
    tempo_bpm = tempo;
    driver_play_start();
    KeyLoopEnd end = run_key_loop();
    driver_play_stop();
    player_stop();
    free_module(module);
    dos_printf("\n\n");
    return end == KeyLoopEnd::QUIT ? FileResult::QUIT : FileResult::PLAYED;
}

// Plays the files in turn until Esc. A file that does not play has said
// so; the list goes on with the next one. The exit code tells whether all
// of them played.
int play_files(int first, int argc, char** argv)
{
    int code = EXIT_ALL_PLAYED;
    for (int i = first; i < argc; ++i) {
        FileResult result = play_file(argv[i]);
        if (result == FileResult::QUIT)
            break;
        if (result == FileResult::NOT_PLAYED)
            code = EXIT_NOT_PLAYED;
    }
    return code;
}

}  // namespace

int plinkar_main(int argc, char** argv)
{
    dos_printf(BANNER);
    if (dos_command_line_cut())
        dos_printf(COMMAND_LINE_FULL);
    expand_arguments(&argc, &argv, DOS_ATTR_NORMAL);
    mix_frequency = 44100;
    mode_flags = MODE_STEREO | MODE_16BIT;
    device_number = 0;
    register_plugins();
    scan_switches(argc, argv);

    dos_set_break_handler(ctrl_break_handler);
    ems_report();
    if (!driver_init()) {
        dos_print_error("Driver error: %s.\n", last_error);
        return EXIT_NOT_PLAYED;
    }
    dos_printf("Using %s for %d bit %s sound at %u Hz\n\n", current_driver->name,
               (mode_flags & MODE_16BIT) ? 16 : 8, (mode_flags & MODE_STEREO) ? "stereo" : "mono",
               unsigned(mix_frequency));

    int code = play_files(opt_index, argc, argv);
    driver_exit();
    return code;
}
