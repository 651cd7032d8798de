// The MOD loader: the ten signatures, header and sample fields, the cell
// conversion with its period table, and damaged files.
#include "loading_fixture.h"

#include <cstring>

#include "module/loaders/mod_loader.h"
#include "module/packed_track.h"

using builders::Bytes;
using builders::ModCell;
using builders::ModDescription;
using builders::Op;
using builders::Row;

// Checks how a MOD file becomes a module: channels and type from the signature, sample fields in
// bytes and rates, cells as opcodes in packed tracks. A typical test fills a ModDescription,
// builds the file, loads it through the fixture and unpacks a track with track_rows to compare
// whole rows. The track of a cell is found as pattern * channels + channel. Instruments count from
// 1 in the file and from 0 in the opcodes. Further tests take damaged files, the choice between 4
// and 8 channels under "M.K.", and the facts about timing.
TEST_F(Loading, ModSignaturesGiveChannelsAndTypeTexts)
{
    for (const auto& signature : builders::mod_signatures) {
        SCOPED_TRACE(signature.tag);
        ModDescription d;
        d.signature = signature.tag;
        d.channels = signature.channels;
        // The highest pattern named in the orders decides how many are read, so naming pattern 1
        // gives two patterns although pattern 0 is not in the order list's first place.
        d.orders[0] = 1;
        const uint8_t last = uint8_t(signature.channels - 1);
        d.set(1, 5, last, {428, 2, 0x0C, 0x20});  // last channel of the last pattern
        d.set(0, 0, 0, {0, 1, 0, 0});
        ModulePtr m = load(builders::build_mod(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(m->channel_count, signature.channels);
        EXPECT_STREQ(m->module_type, signature.type_text);
        EXPECT_EQ(m->pattern_count, 2);
        EXPECT_EQ(m->track_count, 2 * signature.channels);
        // Each pattern channel has a track of its own, numbered straight through, so the table is
        // the identity.
        for (uint16_t i = 0; i < m->pattern_count * m->channel_count; ++i)
            EXPECT_EQ(m->pattern_tracks[i], i);
        // With 8 channels this is track 1 * 8 + 7 = 15, the last one. A wrong channel count would
        // put the cell elsewhere.
        const auto rows = builders::track_rows(m->tracks[1 * signature.channels + last]);
        EXPECT_EQ(rows[5], (Row{{OP_INSTRUMENT, 1}, {OP_NOTE, 48}, {OP_PT_SET_VOLUME, 0x20}}));
        // A cell with an instrument but period 0 gives the instrument opcode alone, without a
        // note.
        EXPECT_EQ(builders::track_rows(m->tracks[0])[0], (Row{{OP_INSTRUMENT, 0}}));
        for (int c = 0; c < signature.channels; ++c)
            EXPECT_EQ(m->panning[c], (c % 4 == 1 || c % 4 == 2) ? 255 : 0) << c;
        EXPECT_EQ(m->rules.tempo_waits_a_tick, 1) << "Protracker's rules";
        EXPECT_EQ(m->rules.speed_resets_tempo, 0);
    }
}

TEST_F(Loading, ModHeaderAndSampleFields)
{
    ModDescription d;
    d.title = "  Title\x01with blanks  ";
    d.song_length = 3;
    d.orders[0] = 0, d.orders[1] = 2, d.orders[2] = 1;
    d.orders[100] = 4;  // behind the song length, still counted for the patterns
    d.samples.resize(5);
    // Lengths and loops are in words: 40000 becomes 80000 bytes, more than 16 bits hold, and loop
    // start 100 with length 200 becomes 200 to 600.
    d.samples[0] = {"lead", uint16_t(40000), 0x07, 48, 100, 200, {}};
    // Just the low four bits of the finetune count, as a signed value: 0xF8 is -8 and gives rate
    // 7895. The loop would run from 8 to 24 and is cut to the sample's 20 bytes.
    d.samples[1] = {"", uint16_t(10), 0xF8, 64, 4, 8, {}};   // loop past the end: clipped
    // Finetune 0x0F is -1, rate 8280. Volume 70 is passed on as it stands. The loop fields still
    // become 4 and 6, but the loop flag stays off.
    d.samples[2] = {"  ", uint16_t(10), 0x0F, 70, 2, 1, {}};  // loop length 1: no loop
    d.samples[3] = {"\xB0\xB1", uint16_t(10), 0x03, 0, 0, 0, {}};
    d.samples[0].data = builders::ramp(80000);
    for (int i = 1; i < 4; ++i)
        d.samples[i].data = builders::ramp(20);
    ModulePtr m = load(builders::build_mod(d));
    ASSERT_NE(m, nullptr) << error();

    // Leading blanks stay, the control byte turns into a blank and trailing blanks go.
    EXPECT_STREQ(m->song_name, "  Title with blanks");
    EXPECT_EQ(m->position_count, 3);
    // The highest order entry is 4, at place 100, so five patterns are read although the song has
    // three positions.
    EXPECT_EQ(m->pattern_count, 5);
    EXPECT_EQ(m->sample_count, 31);
    EXPECT_EQ(m->initial_speed, 6);
    EXPECT_EQ(m->initial_tempo, 125);
    EXPECT_EQ(m->positions[1], 2);
    EXPECT_EQ(m->positions[100], 4);
    // The file supplies 128 orders; the rest of the module's table must be zero.
    for (int i = 128; i < 256; ++i)
        EXPECT_EQ(m->positions[i], 0);
    EXPECT_EQ(m->comment, nullptr);

    struct Expected { const char* name; uint16_t rate; uint8_t volume; uint32_t length, loop_start, loop_end; uint16_t flags; };
    // A null name stands for a field that was empty or blank. The last row is a slot with default
    // fields and no data, at finetune 0 and rate 8363.
    const Expected expected[] = {
        {"lead", 8757, 48, 80000, 200, 600, SMP_SIGNED | SMP_LOOP},
        {nullptr, 7895, 64, 20, 8, 20, SMP_SIGNED | SMP_LOOP},
        {nullptr, 8280, 70, 20, 4, 6, SMP_SIGNED},
        {"\xB0\xB1", 8529, 0, 20, 0, 0, SMP_SIGNED},
        {nullptr, 8363, 64, 0, 0, 0, SMP_SIGNED},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const SampleInfo& s = m->samples[i];
        if (expected[i].name == nullptr)
            EXPECT_EQ(s.name, nullptr);
        else
            EXPECT_STREQ(s.name, expected[i].name);
        EXPECT_EQ(s.middle_c_rate, expected[i].rate);
        EXPECT_EQ(s.volume, expected[i].volume);
        EXPECT_EQ(s.length, expected[i].length);
        EXPECT_EQ(s.loop_start, expected[i].loop_start);
        EXPECT_EQ(s.loop_end, expected[i].loop_end);
        EXPECT_EQ(s.flags, expected[i].flags);
        EXPECT_EQ(s.transpose, 0);
        EXPECT_EQ(s.file_offset, 0u);
    }
    // The empty slot is skipped, which leaves four uploads for the first five slots.
    EXPECT_EQ(m->samples[4].handle, -1);
    ASSERT_EQ(recording::uploads().size(), 4u);
    EXPECT_EQ(recording::uploads()[0].bytes, builders::ramp(80000)) << "signed data goes through unchanged";
}

TEST_F(Loading, ModPeriodsBecomeNotes)
{
    struct Case { uint16_t period; int note; };  // -1: no note
    // A period between two notes goes to the higher one: 429 still gives 48, but 427 already gives
    // 49. Anything from 1712 up gives 24, to the largest 12-bit value 0xFFF, and below 56 there is
    // no note.
    const Case cases[] = {
        {0, -1}, {55, -1}, {56, 83}, {57, 83}, {428, 48}, {429, 48}, {427, 49},
        {1700, 25}, {1712, 24}, {1713, 24}, {0xFFF, 24}, {856, 36}, {113, 71},
    };
    ModDescription d;
    // One case per row. The instrument is there in each, so a row without a note still shows that
    // its cell was read.
    for (size_t i = 0; i < std::size(cases); ++i)
        d.set(0, uint8_t(i), 0, {cases[i].period, 3, 0, 0});
    ModulePtr m = load(builders::build_mod(d));
    ASSERT_NE(m, nullptr) << error();
    const auto rows = builders::track_rows(m->tracks[0]);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Row expected{{OP_INSTRUMENT, 2}};
        if (cases[i].note >= 0)
            expected.push_back({OP_NOTE, uint8_t(cases[i].note)});
        EXPECT_EQ(rows[i], expected) << "period " << cases[i].period;
    }
}

TEST_F(Loading, ModCellsBecomeOpcodes)
{
    struct Case { ModCell cell; Row expected; };
    // A cell of zeros gives no opcode, and effect 0 gives one only with a parameter, as arpeggio.
    // Other effects are kept with parameter 0, as the pattern break shows. Instruments 16 and 31
    // need the high bits, which the file stores apart from the low four.
    const Case cases[] = {
        {{0, 0, 0, 0}, {}},
        {{0, 0, 0, 0x47}, {{OP_PT_ARPEGGIO, 0x47}}},
        {{0, 31, 0x0F, 0x06}, {{OP_INSTRUMENT, 30}, {OP_PT_SET_SPEED, 0x06}}},
        {{0, 16, 0, 0}, {{OP_INSTRUMENT, 15}}},
        {{214, 0, 0x0E, 0xC3}, {{OP_NOTE, 60}, {OP_PT_EXTENDED, 0xC3}}},
        {{428, 1, 0x0A, 0x35}, {{OP_INSTRUMENT, 0}, {OP_NOTE, 48}, {OP_PT_VOLSLIDE, 0x35}}},
        {{0, 0, 0x0D, 0x00}, {{OP_PT_PATTERN_BREAK, 0}}},
    };
    ModDescription d;
    d.signature = "6CHN";
    d.channels = 6;
    // Using every second row leaves empty rows between the cases, so the unpacked row numbers are
    // tested too. Channel 4 exists only if the file is read with more than four channels.
    for (size_t i = 0; i < std::size(cases); ++i)
        d.set(0, uint8_t(2 * i), 4, cases[i].cell);
    ModulePtr m = load(builders::build_mod(d));
    ASSERT_NE(m, nullptr) << error();
    const auto rows = builders::track_rows(m->tracks[4]);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rows[2 * i], cases[i].expected) << "case " << i;
    // Track 0 got no cell: its 64 empty rows pack into eight equal bytes and a closing zero.
    EXPECT_EQ(builders::track_bytes(m->tracks[0]), (Bytes{0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0}));
}

// The largest MOD: 32 channels and an order naming pattern 255, so 256
// patterns of 32 tracks. Its table of 8192 tracks is 32 KB of DOS's
// pointers (and 64 KB, a byte over a block, of a 64-bit host's).
TEST_F(Loading, ModOf32ChannelsAnd256PatternsLoads)
{
    ModDescription d;
    d.signature = "32CN";
    d.channels = 32;
    d.song_length = 2;
    // Order 255 gives 256 patterns, a count that no longer fits a byte.
    d.orders[0] = 0, d.orders[1] = 255;
    d.set(255, 63, 31, {428, 1, 0x0C, 0x20});  // the very last cell of the file
    d.set(0, 0, 0, {0, 1, 0, 0});
    d.samples = {{"s", uint16_t(4), 0, 64, 0, 0, builders::ramp(8)}};
    const Bytes file = builders::build_mod(d);
    {
        // The inner block frees this module before load_and_release resets the recorder and counts
        // the heap.
        ModulePtr m = load(file);
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(m->pattern_count, 256);
        EXPECT_EQ(m->track_count, 8192);
        // 255 * 32 + 31 = 8191, the last of the 8192 tracks.
        EXPECT_EQ(m->pattern_tracks[255 * 32 + 31], 8191);
        EXPECT_EQ(builders::track_rows(m->tracks[8191])[63],
                  (Row{{OP_INSTRUMENT, 0}, {OP_NOTE, 48}, {OP_PT_SET_VOLUME, 0x20}}));
        EXPECT_EQ(builders::track_rows(m->tracks[0])[0], (Row{{OP_INSTRUMENT, 0}}));
        // The sample data follows the last pattern, so correct bytes here mean that the loader
        // read exactly 256 patterns before it.
        ASSERT_EQ(recording::uploads().size(), 1u);
        EXPECT_EQ(recording::uploads()[0].bytes, builders::ramp(8));
    }
    EXPECT_EQ(load_and_release(file).heap_left, 0);
}

TEST_F(Loading, ModFilesThatFail)
{
    ModDescription missing_pattern;  // order names pattern 3, only 0..2 stored
    // The last of the 128 order entries counts as well. It asks for four patterns where three are
    // stored, so the read runs out.
    missing_pattern.orders[127] = 3;
    missing_pattern.stored_patterns = 3;
    ModDescription fifteen_samples;
    fifteen_samples.signature = "\0\0\0\0";
    ModDescription lowercase;
    lowercase.signature = "m.k.";
    struct Case { const char* what; Bytes file; const char* text; };
    // The texts tell who refused: "Error loading pattern" comes after a loader took the file,
    // "Unknown module format." with its full stop from the load driver when none did.
    const Case cases[] = {
        {"pattern behind the last stored", builders::build_mod(missing_pattern), "Error loading pattern"},
        {"no signature (15 samples)", builders::build_mod(fifteen_samples), "Unknown module format."},
        {"signature in lower case", builders::build_mod(lowercase), "Unknown module format."},
    };
    for (const Case& c : cases) {
        const Outcome outcome = load_and_release(c.file);
        EXPECT_FALSE(outcome.loaded) << c.what;
        EXPECT_EQ(outcome.error, c.text) << c.what;
        EXPECT_EQ(outcome.heap_left, 0) << c.what;
    }
}

TEST_F(Loading, ModLoaderItselfRejectsAnUnknownSignatureWithoutAFullStop)
{
    // The load driver asks the test first, so only a direct call reaches the
    // loader's own check; its text lacks the load driver's full stop.
    builders::ModDescription d;
    d.signature = "M.K!";
    const std::string path = builders::write_temp_file(builders::build_mod(d), "unsigned.mod");
    // Takes over the load driver's part: the loader reads from module_file and fills
    // loading_module, so the file is opened and the module cleared before load() runs.
    module_file = dos_open_read(path.c_str());
    ASSERT_NE(module_file, nullptr);
    EXPECT_EQ(mod_loader.test(), 0);
    std::memset(&loading_module, 0, sizeof loading_module);
    last_error = nullptr;
    EXPECT_EQ(mod_loader.load(), 0);
    EXPECT_EQ(error(), "Unknown module format");
    // A failed load leaves the release to its caller: the loader's own cleanup first, then the
    // parts of the module, then the file.
    mod_loader.cleanup();
    free_module_parts(&loading_module);
    dos_close(module_file);
}

TEST_F(Loading, ModCutAtEveryByte)
{
    ModDescription d;
    d.title = "cut";
    d.orders[0] = 1;
    d.samples = {{"a", {}, 0, 64, 1, 2, builders::ramp(30)}, {"b", {}, 0, 64, 0, 0, builders::ramp(10)}};
    d.set(0, 0, 0, {428, 1, 0x0C, 0x40}).set(1, 63, 3, {214, 2, 0x0F, 0x03});
    const Bytes file = builders::build_mod(d);
    // Cut anywhere before the end of the patterns it fails; behind, the
    // sample data is short and the module loads.
    EXPECT_EQ(load_every_cut(file), 41u);
}

// 669 converters wrote 8-channel songs under "M.K.": the file's even size
// fits 8-channel patterns exactly, the restart byte is 0 and every sample
// with data has finetune 0 and volume 64. Any trait missing: 4 channels.
TEST_F(Loading, ModEightChannelFilesTaggedMK)
{
    struct Case {
        const char* name;
        uint8_t channels_written;
        uint8_t restart;
        uint8_t finetune, volume;
        size_t trailing_bytes;
        uint8_t expected_channels;
    };
    // With two 8-channel patterns and 64 sample bytes the size is 1084 + 2 * 2048 + 64 = 5244. One
    // byte more is rounded down to the even 5244 and still fits; two more give 5246 and do not.
    // The remaining cases each break one other trait, or have the size of a 4-channel song.
    const Case cases[] = {
        {"converted 8-channel song", 8, 0, 0, 64, 0, 8},
        {"the same with an odd byte behind it", 8, 0, 0, 64, 1, 8},
        {"two bytes more", 8, 0, 0, 64, 2, 4},
        {"restart byte set", 8, 127, 0, 64, 0, 4},
        {"a sample with finetune", 8, 0, 1, 64, 0, 4},
        {"a sample below full volume", 8, 0, 0, 63, 0, 4},
        {"a 4-channel song with the same traits", 4, 0, 0, 64, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModDescription d;
        d.channels = c.channels_written;
        d.restart = c.restart;
        d.orders[1] = 1;
        d.song_length = 2;
        builders::ModSample sample;
        sample.finetune = c.finetune;
        sample.volume = c.volume;
        sample.data = builders::ramp(64);
        // The second sample has volume 10 and finetune 3, which would rule out 8 channels if a
        // sample without data were looked at.
        d.samples = {sample, builders::ModSample{}};  // an empty sample's fields do not count
        d.samples[1].volume = 10;
        d.samples[1].finetune = 3;
        d.set(1, 7, uint8_t(c.channels_written - 1), {428, 1, 0x0C, 0x20});
        d.trailer.assign(c.trailing_bytes, 0);
        ModulePtr m = load(builders::build_mod(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(m->channel_count, c.expected_channels);
        EXPECT_STREQ(m->module_type, c.expected_channels == 8 ? "Mod's Grave" : "Protracker");
        EXPECT_EQ(m->track_count, 2 * c.expected_channels);
        // Rows and samples are compared only where the channel count read matches the one written.
        // Otherwise the patterns are split differently and the samples are sought at another
        // offset.
        if (c.expected_channels == c.channels_written) {
            const auto rows = builders::track_rows(m->tracks[1 * c.expected_channels + c.expected_channels - 1]);
            EXPECT_EQ(rows[7], (Row{{OP_INSTRUMENT, 0}, {OP_NOTE, 48}, {OP_PT_SET_VOLUME, 0x20}}));
            EXPECT_EQ(recording::uploads().at(0).bytes, builders::ramp(64)) << "samples read behind the patterns";
        }
    }
}

// What the loader tells of a song's timing: an "M.K." song whose stored
// patterns hold an Fxx from 0x20 up to 99 and no row mixing an Fxx below
// 0x20 with one of 0x20 or more is marked for the walk that decides;
// Startracker's songs are VBlank-timed outright, their Fxx at most F1F.
TEST_F(Loading, ModTimingFacts)
{
    struct Speed { uint16_t pattern; uint8_t row, channel, parameter; };
    struct Case {
        const char* name;
        const char* signature;
        std::vector<Speed> speeds;
        // The first is the mark for the later walk, the second the final rule; no case here sets
        // both.
        uint8_t candidate, vblank;
    };
    // Parameters are hexadecimal, so 0x63 is 99 and 0x64 is 100. A parameter above 99 does not
    // mark a song, yet it still counts as 0x20 or more when a row is checked for mixing. One mixed
    // row, in whichever channel order, cancels the mark that the 0x30 in another row would give.
    // The same speeds under "M!K!" or "4CHN" mark nothing.
    const Case cases[] = {
        {"F1F, then F20", "M.K.", {{0, 0, 0, 0x1F}, {0, 1, 0, 0x20}}, 1, 0},
        {"M!K!", "M!K!", {{0, 0, 0, 0x1F}, {0, 1, 0, 0x20}}, 0, 0},
        {"4CHN", "4CHN", {{0, 0, 0, 0x1F}, {0, 1, 0, 0x20}}, 0, 0},
        {"F63, the highest that tells", "M.K.", {{0, 1, 0, 0x63}}, 1, 0},
        {"F64 tells nothing", "M.K.", {{0, 1, 0, 0x64}, {0, 2, 0, 0xFF}}, 0, 0},
        {"no Fxx of 0x20 or more", "M.K.", {{0, 0, 0, 0x1F}, {0, 1, 0, 0x03}}, 0, 0},
        {"F1F and F20 in one row", "M.K.", {{0, 3, 0, 0x20}, {0, 3, 3, 0x1F}}, 0, 0},
        {"F00 and F40 in one row", "M.K.", {{0, 0, 0, 0x30}, {1, 9, 2, 0x00}, {1, 9, 1, 0x40}}, 0, 0},
        {"F64 beside F02 also mixes", "M.K.", {{0, 0, 0, 0x30}, {0, 4, 0, 0x64}, {0, 4, 1, 0x02}}, 0, 0},
        {"F20 in a pattern named behind the song's end", "M.K.", {{1, 5, 0, 0x20}}, 1, 0},
        {"FLT4", "FLT4", {{0, 0, 0, 0x40}}, 0, 1},
        {"FLT4 without Fxx", "FLT4", {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModDescription d;
        d.signature = c.signature;
        d.orders[5] = 1;  // pattern 1 is stored but not in the song
        // Cells without note and instrument, so the speed effect is all the file holds.
        for (const Speed& s : c.speeds)
            d.set(s.pattern, s.row, s.channel, {0, 0, 0x0F, s.parameter});
        ModulePtr m = load(builders::build_mod(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(m->vblank_candidate, c.candidate);
        EXPECT_EQ(m->rules.vblank_timing, c.vblank);
    }
}

TEST_F(Loading, StartrackerSpeedsAboveF1FAreF1F)
{
    ModDescription d;
    d.signature = "FLT4";
    // One value above the limit, one at it and one below: 0x40 becomes 0x1F, while 0x1F and 0x05
    // stay.
    d.set(0, 0, 0, {0, 0, 0x0F, 0x40}).set(0, 1, 0, {0, 0, 0x0F, 0x1F}).set(0, 2, 0, {0, 0, 0x0F, 0x05});
    ModulePtr m = load(builders::build_mod(d));
    ASSERT_NE(m, nullptr) << error();
    const auto rows = builders::track_rows(m->tracks[0]);
    // The limit is applied while the cell is converted, so the packed track already holds the
    // lowered value.
    EXPECT_EQ(rows[0], (Row{{OP_PT_SET_SPEED, 0x1F}}));
    EXPECT_EQ(rows[1], (Row{{OP_PT_SET_SPEED, 0x1F}}));
    EXPECT_EQ(rows[2], (Row{{OP_PT_SET_SPEED, 0x05}}));
}
