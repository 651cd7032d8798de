/*
 * Turns tracker notation into the cells of a pattern. compose passes each row's text to
 * parse_cell, which splits it on whitespace and hands the columns to the helpers above it. The
 * helpers index characters directly, so parse_cell's checks of the column widths must come first.
 * put sends one text through the same parser and merges the result into an existing cell. Text
 * that does not parse ends in fail, which throws with the whole cell quoted.
 */
#include "tools/demo/song.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace demo {
namespace {

constexpr std::string_view NOTE_LETTERS = "C D EF G A B";  // semitone of each letter

[[noreturn]] void fail(std::string_view text, const char* what)
{
    throw std::invalid_argument("bad cell \"" + std::string(text) + "\": " + what);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int hex_byte(std::string_view two)
{
    const int high = hex_digit(two[0]), low = hex_digit(two[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// "..", or two decimal digits up to `highest`; -1 when neither.
int decimal_field(std::string_view two, int highest, int none)
{
    // `none` is returned as an int, so NO_VOLUME (255) stays distinct from the -1 of a bad field.
    if (two == "..")
        return none;
    if (!std::isdigit(static_cast<unsigned char>(two[0])) || !std::isdigit(static_cast<unsigned char>(two[1])))
        return -1;
    const int value = (two[0] - '0') * 10 + (two[1] - '0');
    return value <= highest ? value : -1;
}

uint8_t parse_note(std::string_view text, std::string_view cell)
{
    if (text == "---")
        return NO_NOTE;
    if (text == "^^^")
        return NOTE_OFF;
    // The index is the semitone: F is found at 5. The spaces hold the places of the sharps, so a
    // space must be refused separately.
    const size_t letter = NOTE_LETTERS.find(text[0]);
    if (text[0] == ' ' || letter == std::string_view::npos || (text[1] != '-' && text[1] != '#') ||
        !std::isdigit(static_cast<unsigned char>(text[2])))
        fail(cell, "note");
    const int semitone = int(letter) + (text[1] == '#' ? 1 : 0);
    // A sharp needs a gap after its letter: E# is refused because F follows directly. B# makes 12
    // and stops at the first test, before the lookup would go past the last letter.
    if (semitone > 11 || (text[1] == '#' && NOTE_LETTERS[letter + 1] != ' '))
        fail(cell, "no such sharp");
    // F#5 gives 5 * 12 + 6 = 66; the highest note, B-9, gives 119, below NOTE_OFF and NO_NOTE.
    return uint8_t((text[2] - '0') * 12 + semitone);
}

void parse_effect(std::string_view text, Notation notation, Cell& cell, std::string_view whole)
{
    if (text == "...")
        return;
    const int param = hex_byte(text.substr(1));
    if (param < 0)
        fail(whole, "effect parameter");
    if (notation == Notation::Protracker) {
        const int effect = hex_digit(text[0]);
        if (effect < 0)
            fail(whole, "effect number");
        cell.effect = uint8_t(effect);
    } else {
        if (text[0] < 'A' || text[0] > 'Z')
            fail(whole, "effect letter");
        // Letters count from 1 (D is 4), which leaves 0 for an empty column.
        cell.effect = uint8_t(text[0] - 'A' + 1);
    }
    cell.param = uint8_t(param);
}

}  // namespace

const Bar REST = {
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
};

Bar held(const char* first)
{
    Bar bar = REST;
    // Only the pointer is stored, so the text must outlive the bar.
    bar[0] = first;
    return bar;
}

Cell parse_cell(std::string_view text, Notation notation)
{
    Cell cell;
    if (text.empty())
        return cell;
    std::istringstream fields{std::string(text)};
    std::string note, instrument, volume, effect, extra;
    fields >> note >> instrument;
    if (notation == Notation::S3M)
        fields >> volume;
    fields >> effect;
    // An S3M cell without its volume column fails here too: its effect was read as the volume,
    // leaving `effect` empty.
    if (note.size() != 3 || instrument.size() != 2 || effect.size() != 3 || (fields >> extra))
        fail(text, "expected \"NNN II EPP\" (S3M: \"NNN II VV EPP\")");
    if (notation == Notation::S3M && volume.size() != 2)
        fail(text, "volume column");

    cell.note = parse_note(note, text);
    const int number = decimal_field(instrument, 99, 0);
    if (number < 0)
        fail(text, "instrument");
    cell.instrument = uint8_t(number);
    if (notation == Notation::S3M) {
        const int level = decimal_field(volume, 64, NO_VOLUME);
        if (level < 0)
            fail(text, "volume");
        cell.volume = uint8_t(level);
    }
    parse_effect(effect, notation, cell, text);
    return cell;
}

Pattern compose(Notation notation, std::initializer_list<std::array<const Bar*, 4>> channels)
{
    Pattern pattern(int(channels.size()));
    int channel = 0;
    for (const auto& bars : channels) {
        // Bar 2, row 3 lands on pattern row 2 * 16 + 3 = 35; four bars fill all 64 rows.
        for (int b = 0; b < 4; ++b)
            for (int r = 0; r < BAR_ROWS; ++r)
                pattern.at(b * BAR_ROWS + r, channel) = parse_cell((*bars[size_t(b)])[size_t(r)], notation);
        ++channel;
    }
    return pattern;
}

void put(Pattern& pattern, Notation notation, int row, int channel, std::string_view text)
{
    // Parsing comes before any write, so a bad text leaves the pattern unchanged.
    const Cell given = parse_cell(text, notation);
    Cell& cell = pattern.at(row, channel);
    if (given.note != NO_NOTE)
        cell.note = given.note;
    if (given.instrument != 0)
        cell.instrument = given.instrument;
    if (given.volume != NO_VOLUME)
        cell.volume = given.volume;
    // The text is tested because a written "000" parses to the same zeros as "..."; the first
    // clears the old effect, the second keeps it.
    if (text.size() >= 3 && text.substr(text.size() - 3) != "...") {
        cell.effect = given.effect;
        cell.param = given.param;
    }
}

}  // namespace demo
