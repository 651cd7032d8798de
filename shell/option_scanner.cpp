/*
 * Hands out the switches of argv one letter per call. The place is kept between calls in
 * opt_index, the argument, and scan_pos, the character inside it, so /xp yields 'x' and then 'p'.
 * A null scan_pos means the next call starts on a fresh argument, and the end of the switches
 * resets it to null.
 */
#include "shell/option_scanner.h"

#include "dos/dos.h"

int16_t opt_index = 1;
char* opt_arg = nullptr;
int16_t opt_report_errors = 1;
char switch_char = '/';
char* scan_pos = nullptr;

namespace {

constexpr int OPTION_END = -1;
constexpr int OPTION_ERROR = '?';

int end_of_switches()
{
    scan_pos = nullptr;
    opt_arg = nullptr;
    return OPTION_END;
}

int switch_error()
{
    opt_arg = nullptr;
    dos_errno = DOS_EINVAL;
    if (opt_report_errors != 0)
        dos_report_error("get command line option");
    return OPTION_ERROR;
}

// The letter's place in the option string, or null; ':' is never a letter.
const char* find_letter(const char* options, char letter)
{
    if (letter == ':')
        return nullptr;
    for (; *options != '\0'; ++options)
        if (*options == letter)
            return options;
    return nullptr;
}

}  // namespace

int get_option(int argc, char** argv, const char* options)
{
    if (opt_index >= argc)
        return end_of_switches();
    if (scan_pos == nullptr) {
        scan_pos = argv[opt_index];
        if (scan_pos == nullptr || *scan_pos != switch_char)
            return end_of_switches();
        ++scan_pos;
        if (*scan_pos == switch_char) {
            ++opt_index;
            return end_of_switches();
        }
    }
    char letter = *scan_pos++;
    if (letter == '\0') {
        ++opt_index;
        return end_of_switches();
    }
    const char* place = find_letter(options, letter);
    if (place == nullptr)
        return switch_error();
    // With "v:", /v50 leaves scan_pos at "50", which becomes the argument. For /v 50 it stands at
    // the NUL, so the next element is taken and opt_index moves on twice.
    if (place[1] == ':') {
        ++opt_index;
        if (*scan_pos == '\0') {
            if (opt_index >= argc)
                return switch_error();
            scan_pos = argv[opt_index];
            ++opt_index;
        }
        opt_arg = scan_pos;
        scan_pos = nullptr;
        return static_cast<unsigned char>(letter);
    }
    // Moves on after the last letter; otherwise opt_index stays for the rest of the bundle.
    if (*scan_pos == '\0') {
        ++opt_index;
        scan_pos = nullptr;
    }
    opt_arg = nullptr;
    return static_cast<unsigned char>(letter);
}
