#include "host/system_switches.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "shell/main.h"

namespace host {
namespace {

// The switch volume's scale, as the system takes it.
constexpr int VOLUME_MAX = 100;

// One switch letter as the scanner takes it.
struct Switch {
    char letter;
    bool known;        // in the system's switch string
    bool takes_value;
    const char* value; // the rest of its argument or the next argument; null when missing
};

size_t argument_count(const std::vector<char*>& arguments)
{
    return !arguments.empty() && arguments.back() == nullptr ? arguments.size() - 1 : arguments.size();
}

// Walks arguments[1...] as the system's option scanner will, handing each
// switch to `visit` while it returns true (else the walk ends there, with
// first_file the size). A '/' argument that is a path ends the switches
// before it, as the launcher's "//" will make it.
template <typename Visit>
SwitchesEnd walk_switches(const std::vector<char*>& arguments, Visit visit)
{
    const size_t count = argument_count(arguments);
    SwitchesEnd end;
    size_t i = 1;
    while (i < count) {
        const char* argument = arguments[i];
        if (argument[0] != '/')
            break;
        if (argument[1] == '/' && argument[2] != '\0' && names_existing_path(argument)) {
            end.needs_marker = true;  // "//music/x.mod" is a file, not the end of the switches
            break;
        }
        if (argument[1] == '\0' || argument[1] == '/') {
            end.closed = true;  // "/" and "//" end the switches and are used up
            ++i;
            break;
        }
        if (is_path(argument)) {
            end.needs_marker = true;
            break;
        }
        size_t next = i + 1;
        for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
            const char* rule = *letter == ':' ? nullptr : std::strchr(PLINKAR_SWITCHES, *letter);
            Switch taken{*letter, rule != nullptr, rule != nullptr && rule[1] == ':', nullptr};
            if (taken.takes_value)  // the next argument is the switch's, whatever it is
                taken.value = letter[1] != '\0' ? letter + 1 : next < count ? arguments[next++] : nullptr;
            if (!visit(taken)) {
                end.first_file = count;
                return end;
            }
            if (taken.takes_value)
                break;
        }
        i = next;
    }
    end.first_file = i;
    return end;
}

// Digits alone, 0 to 100, as the system reads /v.
bool is_volume(const char* text)
{
    if (*text == '\0')
        return false;
    int value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + (*text - '0');
        if (value > VOLUME_MAX)
            return false;
    }
    return true;
}

std::string quoted_value(const Switch& taken)
{
    return taken.value != nullptr ? std::string(", not '") + taken.value + "'" : std::string();
}

// What each switch that can be wrong takes, in the words of its error.
struct SwitchValue {
    char letter;
    bool (*valid)(const char* value);
    const char* takes;
};

constexpr SwitchValue SWITCH_VALUES[] = {
    {'v', is_volume, "a volume from 0 to 100"},
    {'l', [](const char* value) { return value[0] == 'd' || value[0] == 'l'; },
     "d (to list the sound drivers) or l (to list the module loaders)"},
    {'f', [](const char*) { return true; }, "a value (which it ignores)"},
    {'d', [](const char*) { return true; }, "a value (which it ignores)"},
};

// Takes one switch; false when it ends the reading, with `error` set when
// the system would refuse it.
bool take_switch(const Switch& taken, SwitchReading& reading, std::string& error)
{
    const std::string name = std::string("/") + taken.letter;
    if (!taken.known) {
        error = "unknown switch '" + name + "' (see --help)";
        return false;
    }
    for (const SwitchValue& rule : SWITCH_VALUES) {
        if (rule.letter == taken.letter && (taken.value == nullptr || !rule.valid(taken.value))) {
            error = name + " takes " + rule.takes + quoted_value(taken);
            return false;
        }
    }
    if (taken.letter == 'h')
        reading.help = true;
    if (taken.letter == 'r')
        reading.restart = true;
    return taken.letter != 'h' && taken.letter != 'l';  // help and the listings end the program
}

// A '/' argument among the files that is no path is a switch out of place.
bool check_files_for_switches(const LauncherOptions& options, std::string& error)
{
    const std::vector<char*>& arguments = options.system_arguments;
    const size_t end = std::min(options.files_as_written, argument_count(arguments));
    for (size_t i = options.first_file; i < end; ++i) {
        const char* argument = arguments[i];
        if (argument[0] == '/' && !is_path(argument)) {
            error = std::string("'") + argument +
                    "' is a switch after a file name: switches come first (a // before the files makes it a file name)";
            return false;
        }
    }
    return true;
}

}  // namespace

const char* const SWITCHES_HELP =
    "Switches (case sensitive; before the files):\n"
    "  /x                  Fxx of 32 and more sets the speed, not the tempo\n"
    "  /p                  disable panning effects\n"
    "  /v N                volume from 0 (silence) to 100 (loud), default 80\n"
    "  /r                  restart each song when it ends: it plays for ever\n"
    "  /l d                list the sound drivers\n"
    "  /l l                list the module loaders\n"
    "  /h                  this help\n"
    "  /m, /8, /f X, /d X  accepted and ignored\n"
    "Several switches may share one '/' (/xp, /xv50). An argument that starts\n"
    "with '/' but names an existing file or holds a further '/' is a file name;\n"
    "// ends the switches for any other name.\n";

SwitchesEnd find_end_of_switches(const std::vector<char*>& arguments)
{
    return walk_switches(arguments, [](const Switch& taken) { return taken.known; });
}

bool read_system_switches(const LauncherOptions& options, SwitchReading& reading, std::string& error)
{
    reading = SwitchReading{};
    error.clear();
    bool ended = false;
    walk_switches(options.system_arguments, [&](const Switch& taken) {
        ended = !take_switch(taken, reading, error);
        return !ended;
    });
    if (!error.empty())
        return false;
    return ended || check_files_for_switches(options, error);
}

bool names_existing_path(const char* argument)
{
    struct stat status;
    return stat(argument, &status) == 0;
}

bool is_path(const char* argument)
{
    return std::strchr(argument + 1, '/') != nullptr || names_existing_path(argument);
}

}  // namespace host
