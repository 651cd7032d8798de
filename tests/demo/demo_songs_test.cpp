// The bundled demo songs as the system reads them: each file loads with its
// song's shape and sample data, plays to its end in the length it promises,
// and uses the effects it is there to show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "dos/error_texts.h"
#include "driver/driver.h"
#include "module/loader.h"
#include "module/packed_track.h"
#include "player/player.h"
#include "support/module_builders.h"
#include "support/player_start.h"
#include "support/recording_driver.h"
#include "tools/demo/demo_songs.h"
#include "tools/demo/format_writers.h"

namespace {

// Ties a loaded module's life to its scope. unique_ptr does not call the deleter on null, so a
// failed load can be held and tested for like any other.
struct ModuleDeleter {
    void operator()(Module* m) const { free_module(m); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// One bundled song and what its file must show. The file name is also the key for generated(), the
// name of the temporary copy and the source of the test's name.
struct DemoCase {
    const char* file;
    // A function rather than a finished song: the song is built when a test calls it, not during
    // static initialisation, and each call gives the test a copy of its own.
    demo::Song (*song)();
    const char* module_type;
    // Both bounds are inclusive.
    double shortest_seconds, longest_seconds;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const DemoCase& c, std::ostream* out) { *out << c.file; }

// Each file name must begin with the five characters "demo.", because the test names are cut from
// it at that offset.
const DemoCase demo_cases[] = {
    {"demo.mod", demo::mod_song, "Protracker", 20, 40},
    {"demo.mtm", demo::mtm_song, "MTM", 10, 30},
    {"demo.s3m", demo::s3m_song, "Screamtracker 3", 10, 30},
};

// Generates the files once, on the first call, and hands out references into that static list,
// which stay valid to the end of the program. An unknown name throws, so a misspelt case fails
// instead of comparing against nothing.
const demo::Bytes& generated(const std::string& file)
{
    static const std::vector<demo::DemoFile> files = demo::demo_files();
    for (const demo::DemoFile& f : files)
        if (f.name == file)
            return f.bytes;
    throw std::logic_error("no demo file " + file);
}

// The loaders and the recording driver must be in place before load(), since the sample uploads
// the tests inspect happen while the module loads. A module held in a test body is freed before
// TearDown resets the recording.
class DemoSongs : public ::testing::TestWithParam<DemoCase> {
protected:
    void SetUp() override
    {
        builders::register_module_loaders();
        recording::use();
    }
    void TearDown() override { recording::reset(); }

    // Goes through a real file, as load_module takes a path. The result may be null, so each test
    // checks it before use.
    ModulePtr load() const
    {
        const std::string path = builders::write_temp_file(generated(GetParam().file), GetParam().file);
        return ModulePtr(load_module(path.c_str()));
    }
};

// What the song expects a sample's uploaded data to be: signed, in the
// sample's width, little-endian.
demo::Bytes expected_upload(const demo::Sample& sample, bool sixteen_bit)
{
    demo::Bytes bytes;
    for (float frame : sample.frames) {
        if (sixteen_bit) {
            // The cast to unsigned makes the shift below plain: a frame of -2 becomes 0xFFFE and
            // is stored as FE, then FF.
            const uint16_t word = uint16_t(demo::to_signed16(frame));
            bytes.push_back(uint8_t(word));
            bytes.push_back(uint8_t(word >> 8));
        } else {
            bytes.push_back(uint8_t(demo::to_signed8(frame)));
        }
    }
    return bytes;
}

TEST_P(DemoSongs, LoadsWithTheSongsShapeAndSampleData)
{
    // The song is built again from its source as the expectation, so both the writer and the
    // loader are checked against it.
    const demo::Song song = GetParam().song();
    const ModulePtr module = load();
    // Fatal, since the lines below dereference the module. The message allows for last_error being
    // null.
    ASSERT_NE(module, nullptr) << (last_error ? last_error : "");
    EXPECT_STREQ(module->module_type, GetParam().module_type);
    EXPECT_STREQ(module->song_name, song.name.c_str());
    EXPECT_EQ(module->channel_count, song.channels);
    EXPECT_EQ(module->position_count, song.order.size());
    // A MOD always has 31 sample slots; the others hold exactly the song's.
    EXPECT_EQ(module->sample_count, GetParam().module_type == std::string("Protracker") ? 31 : song.samples.size());

    // Runs over the module's slots, not the song's, so that the spare slots of a MOD are visited
    // too.
    for (size_t i = 0; i < module->sample_count; ++i) {
        const SampleInfo& info = module->samples[i];
        SCOPED_TRACE("sample " + std::to_string(i));
        // A slot past the song's samples must be empty, and there is no song.samples[i] to compare
        // it with.
        if (i >= song.samples.size()) {
            EXPECT_EQ(info.length, 0u);
            continue;
        }
        const demo::Sample& s = song.samples[i];
        EXPECT_EQ(info.length, s.frames.size());
        EXPECT_EQ(info.volume, s.volume);
        EXPECT_EQ(info.middle_c_rate, s.middle_c_rate);
        EXPECT_EQ((info.flags & SMP_LOOP) != 0, s.loops());
        EXPECT_EQ((info.flags & SMP_16BIT) != 0, s.sixteen_bit);
        // Loop points are compared only for looped samples; for the others the flag check above is
        // enough.
        if (s.loops()) {
            EXPECT_EQ(info.loop_start, s.loop_start);
            EXPECT_EQ(info.loop_end, s.loop_end);
        }
        // Fatal, so that a negative handle is not used to look up an upload.
        ASSERT_GE(info.handle, 0);
        const recording::Upload& upload = recording::live().at(info.handle);
        EXPECT_EQ(upload.bytes, expected_upload(s, s.sixteen_bit));
        // Counts bytes that stand for -16 or below, or 16 or above, when read as signed: 0 to 15
        // and 241 to 255 are the values near zero. More than a twentieth must be loud, so 1000
        // bytes need at least 51, and an empty upload fails as well. For 16-bit samples low and
        // high bytes count alike.
        size_t loud = 0;
        for (uint8_t b : upload.bytes)
            loud += (b >= 16 && b <= 240) ? 1 : 0;  // not near zero
        EXPECT_GT(loud, upload.bytes.size() / 20) << "nearly silent";
    }
}

// Runs the player over the module until it finishes by itself; the seconds
// it plays, and what each channel did.
struct Playback {
    // Stays false when the tick limit is reached first.
    bool finished = false;
    double seconds = 0;
    // Counts only starts with a volume above zero, so a channel that triggers silent notes still
    // counts as mute.
    std::vector<int> notes_started;            // per channel
    // The distinct values seen after each tick; more than one means that the panning moved.
    std::vector<std::set<uint8_t>> pannings;   // per channel
};

Playback play_through(Module* module)
{
    // Bounds the loop, so a song that never ends fails the test instead of hanging it.
    constexpr int MOST_TICKS = 100000;  // far beyond any demo song
    start_player(module);
    Playback result;
    result.notes_started.assign(module->channel_count, 0);
    result.pannings.resize(module->channel_count);
    for (int t = 0; t < MOST_TICKS; ++t) {
        player_tick();
        // Checked before the time is added, so the tick that finds the song over adds no length.
        if (player_finished()) {
            result.finished = true;
            break;
        }
        // At tempo 125 a tick is 2.5 / 125 = 0.02 s, so 1000 ticks make 20 seconds. The tempo is
        // read after the tick, so a change made in it already counts.
        result.seconds += 2.5 / tempo;  // the driver times the next tick from the tempo
        for (uint8_t c = 0; c < module->channel_count; ++c) {
            VoiceSlot& slot = voice_slots[c];
            if (slot.start_pending && slot.volume > 0)
                ++result.notes_started[c];
            // No card takes the start here, so the loop clears the flag itself; otherwise one
            // start could be counted on several ticks.
            slot.start_pending = 0;
            result.pannings[c].insert(slot.panning);
        }
    }
    return result;
}

TEST_P(DemoSongs, PlaysToItsEndInTheLengthItPromises)
{
    const ModulePtr module = load();
    ASSERT_NE(module, nullptr);
    const Playback playback = play_through(module.get());
    // Fatal, because the length of a song cut off at the tick limit says nothing.
    ASSERT_TRUE(playback.finished) << "the song does not end by itself";
    EXPECT_GE(playback.seconds, GetParam().shortest_seconds);
    EXPECT_LE(playback.seconds, GetParam().longest_seconds);
    for (size_t c = 0; c < playback.notes_started.size(); ++c)
        EXPECT_GT(playback.notes_started[c], 0) << "channel " << c << " never sounds a note";
    // One moving channel is enough; the others may keep the same panning throughout.
    size_t moving = 0;
    for (const auto& seen : playback.pannings)
        moving += seen.size() > 1 ? 1 : 0;
    EXPECT_GT(moving, 0u) << "no channel's panning changes while playing";
}

// Dropping the first five characters turns "demo.mod" into "mod". The dot has to go, as GoogleTest
// takes only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Files, DemoSongs, ::testing::ValuesIn(demo_cases),
                         [](const auto& info) { return std::string(info.param.file).substr(5); });

// Every opcode with its operand that the module's tracks hold, as the
// player's row reader hands them out.
std::set<std::pair<uint8_t, uint8_t>> opcodes_of(const Module& module)
{
    // A set, so an effect repeated through the song is kept once per operand.
    std::set<std::pair<uint8_t, uint8_t>> found;
    for (uint16_t t = 0; t < module.track_count; ++t)
        for (uint16_t row = 0; row < ROWS_PER_PATTERN; ++row) {
            // The first row without a record ends the scan of this track, and the next track
            // follows.
            const PackedTrack* record = track_find_row(module.tracks[t], row);
            if (record == nullptr)
                break;
            // row_next_byte takes no argument and reads on from the record opened here, so one row
            // must be read to its OP_END before the next is opened. Each opcode is followed by one
            // operand byte; leaving it unread would make the next pass take it for an opcode.
            row_open(record);
            for (uint8_t op = row_next_byte(); op != OP_END; op = row_next_byte())
                found.insert({op, row_next_byte()});
        }
    return found;
}

// An effect wanted in a song: its opcode, and for the extended effects the
// sub-effect in the operand's high nibble.
struct WantedEffect {
    // Used only in the failure message.
    const char* name;
    uint8_t opcode;
    int sub_effect;  // -1: any operand (non-zero for the arpeggio)
};

bool holds(const std::set<std::pair<uint8_t, uint8_t>>& found, const WantedEffect& wanted)
{
    for (const auto& [op, operand] : found) {
        if (op != wanted.opcode)
            continue;
        // An operand of 0x93 has the high nibble 9 and so matches sub-effect 9, whatever its low
        // nibble; a negative sub_effect accepts any operand.
        if (wanted.sub_effect < 0 || (operand >> 4) == wanted.sub_effect)
            return true;
    }
    return false;
}

// The fixture's set-up and load in one, for tests outside DemoSongs. Resetting the recording is
// left to the caller.
ModulePtr load_generated(const std::string& file)
{
    builders::register_module_loaders();
    recording::use();
    const std::string path = builders::write_temp_file(generated(file), file);
    return ModulePtr(load_module(path.c_str()));
}

TEST(DemoEffects, EachSongUsesTheEffectsItShows)
{
    // Sub-effects are given only for the opcodes that pack several commands into one,
    // OP_PT_EXTENDED and OP_S3M_SPECIAL.
    const std::map<std::string, std::vector<WantedEffect>> wanted = {
        {"demo.mod", {
            {"arpeggio 0xy", OP_PT_ARPEGGIO, -1}, {"portamento up 1xx", OP_PT_PORTA_UP, -1},
            {"portamento down 2xx", OP_PT_PORTA_DOWN, -1}, {"tone portamento 3xx", OP_PT_TONE_PORTA, -1},
            {"vibrato 4xy", OP_PT_VIBRATO, -1}, {"set panning 8xx", OP_PT_SET_PANNING, -1},
            {"volume slide Axy", OP_PT_VOLSLIDE, -1}, {"set volume Cxx", OP_PT_SET_VOLUME, -1},
            {"pattern break Dxx", OP_PT_PATTERN_BREAK, -1}, {"set speed Fxx", OP_PT_SET_SPEED, -1},
            {"panning E8x", OP_PT_EXTENDED, 0x8}, {"retrigger E9x", OP_PT_EXTENDED, 0x9},
            {"note cut ECx", OP_PT_EXTENDED, 0xC},
        }},
        {"demo.mtm", {
            {"portamento up 1xx", OP_PT_PORTA_UP, -1}, {"tone portamento 3xx", OP_PT_TONE_PORTA, -1},
            {"vibrato 4xy", OP_PT_VIBRATO, -1}, {"volume slide Axy", OP_PT_VOLSLIDE, -1},
            {"pattern break Dxx", OP_PT_PATTERN_BREAK, -1}, {"set speed Fxx", OP_PT_SET_SPEED, -1},
            {"panning E8x", OP_PT_EXTENDED, 0x8}, {"retrigger E9x", OP_PT_EXTENDED, 0x9},
            {"note cut ECx", OP_PT_EXTENDED, 0xC},
        }},
        {"demo.s3m", {
            {"speed Axx", OP_S3M_SET_SPEED, -1}, {"tempo Txx", OP_S3M_SET_TEMPO, -1},
            {"volume slide Dxy", OP_S3M_VOLSLIDE, -1}, {"portamento down Exx", OP_S3M_PORTA_DOWN, -1},
            {"portamento up Fxx", OP_S3M_PORTA_UP, -1}, {"tone portamento Gxx", OP_PT_TONE_PORTA, -1},
            {"vibrato Hxy", OP_PT_VIBRATO, -1}, {"retrigger Qxy", OP_S3M_RETRIG, -1},
            {"panning S8x", OP_S3M_SPECIAL, 0x8}, {"note cut SCx", OP_S3M_SPECIAL, 0xC},
            {"pattern break Cxx", OP_PT_PATTERN_BREAK, -1}, {"volume column", OP_PT_SET_VOLUME, -1},
        }},
    };
    for (const auto& [file, effects] : wanted) {
        const ModulePtr module = load_generated(file);
        // Fatal for the whole test: the files after one that does not load are not looked at.
        ASSERT_NE(module, nullptr) << file;
        const auto found = opcodes_of(*module);
        for (const WantedEffect& effect : effects)
            EXPECT_TRUE(holds(found, effect)) << file << " lacks " << effect.name;
        // No song jumps back: each must end by itself.
        EXPECT_FALSE(holds(found, {"position jump", OP_PT_POSITION_JUMP, -1})) << file;
        recording::reset();
    }
}

// Looping instruments must loop without a click: the step from the loop's
// last frame back to its first is no larger than the steps inside the loop.
TEST(DemoInstruments, LoopsAreSeamless)
{
    const std::vector<demo::Sample> looped = {demo::make_lead(), demo::make_chord_pulse(), demo::make_pad(16726, true)};
    for (const demo::Sample& s : looped) {
        ASSERT_TRUE(s.loops()) << s.name;
        // loop_end is one past the loop's last frame, so it may equal the frame count. The check
        // keeps the reads below inside the sample.
        ASSERT_LE(s.loop_end, s.frames.size()) << s.name;
        float largest_step = 0;
        // Starts one frame in, so that the first difference does not reach back to the frame
        // before the loop.
        for (size_t i = s.loop_start + 1; i < s.loop_end; ++i)
            largest_step = std::max(largest_step, std::fabs(s.frames[i] - s.frames[i - 1]));
        const float wrap_step = std::fabs(s.frames[s.loop_start] - s.frames[s.loop_end - 1]);
        // One percent of slack: with a largest inner step of 0.1 the wrap may be up to 0.101.
        EXPECT_LE(wrap_step, largest_step * 1.01f) << s.name;
    }
}

// The program writes exactly the generated bytes, and so did the build.
TEST(DemoProgram, WritesTheThreeFiles)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "plinkar-demo-test";
    // Clears what an earlier run may have left, so old files cannot pass for new output. The
    // folder is not made again here: the program has to create it.
    std::filesystem::remove_all(folder);
    const std::string program = std::string(PLINKAR_BUILD_DIR) + "/make-demo-modules";
    // Fatal, as there would be no files worth comparing after a failed run.
    ASSERT_EQ(std::system((program + " " + folder.string()).c_str()), 0);
    for (const DemoCase& c : demo_cases) {
        EXPECT_EQ(builders::read_file((folder / c.file).string()), generated(c.file)) << c.file;
        // The copies under the build directory must exist before this test runs.
        const std::filesystem::path built = std::filesystem::path(PLINKAR_BUILD_DIR) / "demo" / c.file;
        EXPECT_EQ(builders::read_file(built.string()), generated(c.file)) << built;
    }
    std::filesystem::remove_all(folder);
    EXPECT_NE(std::system((program + " >/dev/null 2>&1").c_str()), 0) << "no folder given";
}

// The notation the songs are written in.
TEST(DemoNotation, ReadsCells)
{
    // Notes count semitones, twelve to the octave: C-4 is 4 * 12 = 48 and A#2 is 2 * 12 + 10 = 34.
    // Instrument and volume are read as decimal, the parameter as hexadecimal. A Protracker effect
    // is a hexadecimal digit, while an S3M effect is a letter counted from A = 1, so Q is 17 and T
    // is 20.
    struct Case {
        const char* text;
        demo::Notation notation;
        uint8_t note, instrument, volume, effect, param;
    };
    using demo::NO_NOTE, demo::NO_VOLUME, demo::NOTE_OFF;
    constexpr auto PT = demo::Notation::Protracker;
    constexpr auto S3M = demo::Notation::S3M;
    const Case cases[] = {
        {"C-4 01 ...", PT, 48, 1, NO_VOLUME, 0, 0},
        {"C#4 .. A04", PT, 49, 0, NO_VOLUME, 0xA, 0x04},
        {"B-5 31 E93", PT, 71, 31, NO_VOLUME, 0xE, 0x93},
        {"--- .. 037", PT, NO_NOTE, 0, NO_VOLUME, 0, 0x37},
        {"", PT, NO_NOTE, 0, NO_VOLUME, 0, 0},
        {"A#2 04 .. ...", S3M, 34, 4, NO_VOLUME, 0, 0},
        {"^^^ .. 00 T8C", S3M, NOTE_OFF, 0, 0, 20, 0x8C},
        {"C-4 02 64 Q92", S3M, 48, 2, 64, 17, 0x92},
    };
    for (const Case& c : cases) {
        const demo::Cell cell = demo::parse_cell(c.text, c.notation);
        EXPECT_EQ(cell.note, c.note) << c.text;
        EXPECT_EQ(cell.instrument, c.instrument) << c.text;
        EXPECT_EQ(cell.volume, c.volume) << c.text;
        EXPECT_EQ(cell.effect, c.effect) << c.text;
        EXPECT_EQ(cell.param, c.param) << c.text;
    }
    // These cover a field too few or too many, a letter that is no note, sharps that do not exist
    // (E# and B#), a one-digit instrument, an effect beyond F and a parameter of one digit.
    for (const char* bad : {"C-4 01", "H-4 01 ...", "E#4 01 ...", "B#4 01 ...", "C-4 1 ...", "C-4 01 G00",
                            "C-4 01 A0", "C-4 01 ... ..."})
        EXPECT_THROW(demo::parse_cell(bad, PT), std::invalid_argument) << bad;
    // A volume above 64, a digit where S3M wants an effect letter, and a cell without its volume
    // column.
    for (const char* bad : {"C-4 01 65 ...", "C-4 01 .. 104", "C-4 01 ..."})
        EXPECT_THROW(demo::parse_cell(bad, S3M), std::invalid_argument) << bad;
}

// The writers refuse what their format cannot hold rather than write a file
// that plays wrong.
TEST(DemoWriters, RefuseWhatTheFormatCannotHold)
{
    struct Case {
        const char* what;
        demo::Bytes (*write)(const demo::Song&);
        void (*spoil)(demo::Song&);
    };
    // The values sit just outside the limits: 35 is one below C-3 (36), 72 one above B-5 (71), and
    // patterns.size() one past the last pattern's index. The lambdas capture nothing, so they
    // convert to plain function pointers.
    const Case cases[] = {
        {"MOD note below C-3", demo::write_mod,
         [](demo::Song& s) { s.patterns[0].at(0, 1).note = 35; }},
        {"MOD note above B-5", demo::write_mod,
         [](demo::Song& s) { s.patterns[0].at(0, 1).note = 72; }},
        {"MOD odd sample length", demo::write_mod,
         [](demo::Song& s) { s.samples[0].frames.push_back(0); }},
        {"MOD order naming a missing pattern", demo::write_mod,
         [](demo::Song& s) { s.order.push_back(uint8_t(s.patterns.size())); }},
        {"MOD instrument without a sample", demo::write_mod,
         [](demo::Song& s) { s.patterns[0].at(0, 0).instrument = 30; }},
        {"MTM finetune rate not in the table", demo::write_mtm,
         [](demo::Song& s) { s.samples[0].middle_c_rate = 16726; }},
        {"S3M pannings not rising", demo::write_s3m,
         [](demo::Song& s) { s.panning[1] = s.panning[0]; }},
    };
    for (const Case& c : cases) {
        // Picks the song that belongs to the writer, built anew so that no damage carries over to
        // the next case. Any writer other than the first two gets the S3M song.
        demo::Song song = c.write == demo::write_mod ? demo::mod_song()
                          : c.write == demo::write_mtm ? demo::mtm_song()
                                                       : demo::s3m_song();
        // The untouched song must be accepted first; only then does the refusal below come from
        // the one thing that was spoilt.
        EXPECT_NO_THROW(c.write(song)) << c.what;
        c.spoil(song);
        EXPECT_THROW(c.write(song), std::invalid_argument) << c.what;
    }
}

}  // namespace
