// The S3M loader: channel map and panning, orders, instruments, pattern
// unpacking, effect translation, and damaged files.
#include "loading_fixture.h"

#include <algorithm>

#include "module/packed_track.h"

using builders::Bytes;
using builders::Row;
using builders::S3mDescription;
using builders::S3mEntry;
using builders::S3mInstrument;

namespace {

// The note byte holds the octave in its high nibble and the semitone in its low one, so 0x40
// arrives as 4 * 12 + 0 = 48. Instruments count from 1 here and from 0 in the loaded track. Volume
// and command stay unset, so the entry carries neither.
S3mEntry note(uint8_t row, uint8_t slot, uint8_t note_byte, uint8_t instrument)
{
    S3mEntry e;
    e.row = row, e.slot = slot, e.note_instrument = {{note_byte, instrument}};
    return e;
}

// The letter is passed as a number with A as 1, which is why callers subtract '@'. Note,
// instrument and volume stay unset, so the entry cannot disturb what another entry put in the same
// cell.
S3mEntry command(uint8_t row, uint8_t slot, uint8_t letter, uint8_t info)
{
    S3mEntry e;
    e.row = row, e.slot = slot, e.command_info = {{letter, info}};
    return e;
}

// Values 0 to 254 reach the track unchanged, while 255 reads as no volume at all;
// S3mCellsBecomeOpcodes pins both ends.
S3mEntry volume(uint8_t row, uint8_t slot, uint8_t value)
{
    S3mEntry e;
    e.row = row, e.slot = slot, e.volume = value;
    return e;
}

// The smallest song most tests start from. The sample bytes start at 0x80, the midpoint of
// unsigned data, so a correct load uploads them as a ramp from 0x00. That makes a missing sign
// conversion and a wrong data offset both visible.
S3mDescription one_instrument_s3m()
{
    S3mDescription d;
    d.title = "scream";
    d.instruments = {S3mInstrument{"inst", "SCRS", {}, 0, 0, 64, 0, 8363, builders::ramp(16, 0x80)}};
    return d;
}

}  // namespace

// Channels are numbered by ascending channel type, not by slot. In the first case slots 0 to 3
// have types 0, 8, 1 and 9, so slot 2 takes channel 1 and slot 1 takes channel 2. Unused types
// leave no gap: types 3 and 15 become channels 0 and 1.
TEST_F(Loading, S3mChannelMapAndPanning)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> settings;  // slot, settings byte; others 255
        uint8_t channels;
        std::vector<std::pair<uint8_t, uint8_t>> slot_channel;  // a note in this slot lands in this channel
        std::vector<uint8_t> panning;
    };
    // A position p of 0..15 is widened to 0..255 as p * 17, so 3 gives 51 and 12 gives 204. Bit
    // 0x80 of a settings byte marks a muted slot: 0x83 is type 3 and still gets a channel.
    const Case cases[] = {
        // L1..L8 at pan position 3 of 0..15, R1..R8 at 12.
        {"types 0, 8, 1, 9", {{0, 0}, {1, 8}, {2, 1}, {3, 9}}, 4, {{0, 0}, {1, 2}, {2, 1}, {3, 3}}, {51, 51, 204, 204}},
        {"muted slots load, 16..127 do not", {{0, 0x83}, {5, 0x10}, {6, 0x7F}, {31, 15}}, 2, {{0, 0}, {31, 1}}, {51, 204}},
        {"slots sharing a type share a channel", {{4, 2}, {9, 2}}, 1, {{4, 0}, {9, 0}}, {51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3mDescription d = one_instrument_s3m();
        // The builder's default slots must go first, or they would add channels that the case does
        // not list.
        d.channel_settings.fill(255);
        for (auto [slot, value] : c.settings)
            d.channel_settings[slot] = value;
        // One row per note keeps slots that share a channel apart; on a common row the later note
        // would replace the earlier one.
        uint8_t row = 0;
        for (auto [slot, channel] : c.slot_channel)
            d.patterns[0].entries.push_back(note(row++, slot, uint8_t(0x40 + slot % 12), 1));
        ModulePtr m = load(builders::build_s3m(d));
        ASSERT_NE(m, nullptr) << error();
        ASSERT_EQ(m->channel_count, c.channels);
        // The song has one pattern, so the number of tracks equals the number of channels.
        EXPECT_EQ(m->track_count, c.channels);
        for (size_t i = 0; i < c.panning.size(); ++i)
            EXPECT_EQ(m->panning[i], c.panning[i]) << "channel " << i;
        // The second loop must walk slot_channel in the same order as the first, because the row
        // number is the only link between a note and its expectation. Slot 31, for example, wrote
        // 0x40 + 7 and must read back as 48 + 7 = 55.
        row = 0;
        for (auto [slot, channel] : c.slot_channel) {
            const auto rows = builders::track_rows(m->tracks[channel]);
            EXPECT_EQ(rows[row], (Row{{OP_INSTRUMENT, 0}, {OP_NOTE, uint8_t(48 + slot % 12)}}))
                << "slot " << int(slot);
            ++row;
        }
    }
}

// The pan table is indexed by slot, but the result is indexed by channel. Slot 1 is channel 2, so
// its hard left entry shows up as the third value. Slot 2 has an unused entry and keeps the
// default 51 of its type, and slot 3 gives 7 * 17 = 119.
TEST_F(Loading, S3mPanTableAndMonoFlag)
{
    // Default slots 0..3: types 0, 8, 1, 9 give channels 0 (slot 0), 2 (slot 1),
    // 1 (slot 2), 3 (slot 3).
    std::array<uint8_t, 32> table{};
    table.fill(0x08);            // bit 0x20 clear: the entry is not used
    table[0] = 0x20 | 15;        // slot 0 hard right
    table[1] = 0x20 | 0;         // slot 1 hard left
    table[3] = 0x20 | 7;
    struct Case {
        const char* what;
        std::optional<std::array<uint8_t, 32>> table;
        uint8_t master_volume;
        std::array<uint8_t, 4> panning;
    };
    // Bit 0x80 of the master volume means stereo: 0xB0 has it and 0x30 does not. The mono case
    // keeps the table in the file to show that mono overrides its entries.
    const Case cases[] = {
        {"no pan table: L left, R right", {}, 0xB0, {51, 51, 204, 204}},
        {"entries with bit 0x20", table, 0xB0, {255, 51, 0, 119}},
        {"mono: all in the centre", table, 0x30, {128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3mDescription d = one_instrument_s3m();
        d.pan_table = c.table;
        d.master_volume = c.master_volume;
        ModulePtr m = load(builders::build_s3m(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(std::vector<uint8_t>(m->panning, m->panning + 4), std::vector<uint8_t>(c.panning.begin(), c.panning.end()));
        EXPECT_EQ(recording::uploads().at(0).bytes, builders::ramp(16, 0x00)) << "the sample is found behind the table";
    }
}

// Volume slides wait a tick unless flag 0x40 is set or the file was saved by version 3.00. Flag
// 0x10 alone decides the Amiga limits. The 0x0F case shows that the four lowest flags touch
// neither rule, and combined slides wait in all six cases.
TEST_F(Loading, S3mHeaderChoosesSlidesAmigaLimitsAndGlobalVolume)
{
    struct Case { const char* what; uint16_t flags; uint16_t version; uint8_t waits, amiga; };
    const Case cases[] = {
        {"Scream Tracker 3.20", 0, 0x1320, 1, 0},
        {"fast slides flag", 0x40, 0x1320, 0, 0},
        {"Amiga limits flag", 0x10, 0x1320, 1, 1},
        {"both flags", 0x50, 0x1320, 0, 1},
        {"other flags", 0x0F, 0x1320, 1, 0},
        {"saved by 3.00", 0, 0x1300, 0, 0},
    };
    for (const Case& c : cases) {
        S3mDescription d = one_instrument_s3m();
        d.flags = c.flags;
        d.tracker_version = c.version;
        d.global_volume = 40;
        ModulePtr m = load(builders::build_s3m(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(m->rules.volume_slides_wait_a_tick, c.waits) << c.what;
        EXPECT_EQ(m->rules.amiga_period_limits, c.amiga) << c.what;
        EXPECT_EQ(m->rules.combined_slides_wait_a_tick, 1) << c.what;
        EXPECT_EQ(m->initial_global_volume, 40);
    }
}

// A song of Adlib channels only loads them: they play nothing, but their
// commands keep the song's time. Where sample channels are present only they
// load, as ever. Either way an Adlib instrument is told once.
TEST_F(Loading, S3mAdlibOnlySongsLoadTheirAdlibChannels)
{
    // The last value is the instrument type, 2 here, where digital samples have type 1. The volume
    // of 50 and the rate are ordinary header values; there is no sample data.
    S3mInstrument adlib{"organ", "SCRI", uint32_t(0), 0, 0, 50, 0, 8363, {}, 0, 2};
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> settings;  // slot, settings byte; others 255
        std::vector<S3mInstrument> instruments;
        uint8_t channels;
        int16_t speed_channel;  // the channel whose track holds slot 1's A03, or -1
        bool told;
    };
    const S3mInstrument sample = one_instrument_s3m().instruments[0];
    // Adlib channels are also numbered by type: 0x9A is a muted type 26, so slots 0, 1 and 2 with
    // types 16, 26 and 24 become channels 0, 2 and 1. In the second case the notice comes from the
    // channels, as the instrument is a plain sample. In the mixed case slot 1 is dropped, hence
    // -1.
    const Case cases[] = {
        {"Adlib only: melody, drums, a muted one", {{0, 16}, {1, 0x9A}, {2, 24}}, {adlib}, 3, 2, true},
        {"Adlib channels with sample instruments", {{0, 16}, {1, 17}}, {sample}, 2, 1, true},
        {"mixed: the sample channels", {{0, 16}, {1, 17}, {2, 3}}, {adlib, sample}, 1, -1, true},
        {"samples only", {{0, 0}, {1, 8}}, {sample}, 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3mDescription d = one_instrument_s3m();
        d.channel_settings.fill(255);
        for (auto [slot, value] : c.settings)
            d.channel_settings[slot] = value;
        d.instruments = c.instruments;
        // The speed command sits in slot 1, away from the note, so finding it proves that the
        // command of a channel without any note is kept.
        d.patterns[0].entries = {note(0, 0, 0x40, 1), command(0, 1, 'A' - '@', 3)};
        // The uploads are counted at the end of the loop body, so the recording has to start empty
        // for each case.
        recording::reset();
        ModulePtr m = load(builders::build_s3m(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(m->channel_count, c.channels);
        if (c.speed_channel >= 0) {
            EXPECT_EQ(builders::track_rows(m->tracks[c.speed_channel])[0], (Row{{OP_S3M_SET_SPEED, 3}}));
        }
        // EXPECT_STREQ against nullptr passes only when the notice itself is null; an empty text
        // would fail.
        EXPECT_STREQ(m->notice, c.told ? "Adlib (FM) instruments are not played" : nullptr);
        const size_t samples = size_t(std::count_if(c.instruments.begin(), c.instruments.end(),
                                                    [](const S3mInstrument& i) { return i.type == 1; }));
        EXPECT_EQ(recording::uploads().size(), samples) << "nothing of an Adlib instrument is uploaded";
    }
}

// Reads one file through the whole loader with three unlike instruments: an 8-bit loop, an Adlib
// record and a 16-bit loop. The rate, the offsets and the flags are chosen so that a field read at
// the wrong place or width changes a result.
TEST_F(Loading, S3mHeaderOrdersAndInstruments)
{
    S3mDescription d;
    d.title = "Scream Tracker song name 28";
    d.speed = 3, d.tempo = 150;
    // Format 1 means the samples are stored signed, so they carry SMP_SIGNED and are uploaded byte
    // for byte. S3mUnsignedSamplesArriveSigned covers format 2.
    d.sample_format = 1;
    d.orders = {0, 254, 1, 255, 2};
    d.patterns.resize(3);
    d.instruments = {
        {"digital", "SCRS", {}, 2, 10, 50, 0x01, 70000, builders::ramp(12, 0x00, 0x11)},
        {"adlib", "SCRI", uint32_t(100), 0, 0, 33, 0, 8000, {}},
        {"wide", "SCRS", {}, 1, 4, 64, 0x05, 22050, builders::ramp(12)},
    };
    ModulePtr m = load(builders::build_s3m(d));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_STREQ(m->module_type, "Screamtracker 3");
    EXPECT_STREQ(m->song_name, "Scream Tracker song name 28");
    EXPECT_EQ(m->initial_speed, 3);
    EXPECT_EQ(m->initial_tempo, 150);
    // The skip marker stays in place; the song ends at the end marker.
    EXPECT_EQ(m->position_count, 3);
    // Order 2 behind the end marker must not show up, so the entries after the third are still
    // zero.
    EXPECT_EQ(std::vector<uint8_t>(m->positions, m->positions + 6), (std::vector<uint8_t>{0, 254, 1, 0, 0, 0}));
    EXPECT_EQ(m->rules.skip_marker_positions, 1);
    EXPECT_EQ(m->rules.pattern_loop_shared, 1);
    EXPECT_EQ(m->pattern_count, 3);
    // Three patterns times the four channels of the builder's default slots.
    EXPECT_EQ(m->track_count, 12);
    ASSERT_EQ(m->sample_count, 3);

    const SampleInfo& digital = m->samples[0];
    EXPECT_STREQ(digital.name, "digital");
    EXPECT_EQ(digital.length, 12u);
    EXPECT_EQ(digital.loop_start, 2u);
    EXPECT_EQ(digital.loop_end, 10u);
    EXPECT_EQ(digital.volume, 50);
    // 70000 - 65536 = 4464: the rate is kept in 16 bits and the upper half is dropped, not
    // clamped.
    EXPECT_EQ(digital.middle_c_rate, 4464) << "low 16 bits of 70000";
    EXPECT_EQ(digital.flags, SMP_LOOP | SMP_SIGNED);
    EXPECT_NE(digital.file_offset, 0u);
    // Sample data is addressed in paragraphs of 16 bytes, so a true file offset is a multiple of
    // 16.
    EXPECT_EQ(digital.file_offset % 16, 0u);

    const SampleInfo& adlib = m->samples[1];
    EXPECT_STREQ(adlib.name, "adlib");
    EXPECT_EQ(adlib.length, 0u) << "not a digital sample";
    EXPECT_EQ(adlib.volume, 33);
    EXPECT_EQ(adlib.middle_c_rate, 8000);
    // A handle of -1 marks a slot with nothing uploaded. The slot itself remains, so that the
    // instrument numbers in the patterns still match.
    EXPECT_EQ(adlib.handle, -1);

    const SampleInfo& wide = m->samples[2];
    // The file counts frames: 12 bytes of 16-bit data are 6 frames, and the loop end of 4 is in
    // frames as well. Treating either as bytes would halve or double it.
    EXPECT_EQ(wide.length, 6u) << "16-bit frames as stored";
    EXPECT_EQ(wide.loop_end, 4u) << "not clipped";
    EXPECT_EQ(wide.flags, SMP_LOOP | SMP_16BIT | SMP_SIGNED);

    // Two uploads for three instruments: the Adlib one is passed over, so the second upload
    // belongs to the third instrument.
    ASSERT_EQ(recording::uploads().size(), 2u);
    EXPECT_EQ(recording::uploads()[0].bytes, builders::ramp(12, 0x00, 0x11)) << "read from its own offset";
    EXPECT_EQ(recording::uploads()[1].bytes, builders::ramp(12));
}

// No tracker sets a tempo below 32 or a speed of 0: such a header starts the
// song at 125 bpm and speed 6 instead of at a crawl.
TEST_F(Loading, S3mHeaderTempoBelow32AndSpeed0StartAtTheDefaults)
{
    struct Case { uint8_t speed, tempo, expected_speed, expected_tempo; };
    // Speed and tempo are judged separately: {3, 31} keeps its speed and only the tempo falls back
    // to 125, while {0, 150} keeps its tempo and only the speed becomes 6. Tempo 32 is the lowest
    // value taken as it stands.
    const Case cases[] = {
        {0, 0, 6, 125}, {6, 1, 6, 125}, {3, 31, 3, 125},
        {1, 32, 1, 32}, {255, 255, 255, 255}, {0, 150, 6, 150},
    };
    for (const Case& c : cases) {
        S3mDescription d;
        d.speed = c.speed, d.tempo = c.tempo;
        d.instruments = {{"s", "SCRS", {}, 0, 0, 64, 0, 8363, builders::ramp(8)}};
        ModulePtr m = load(builders::build_s3m(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(m->initial_speed, c.expected_speed) << "header speed " << int(c.speed);
        EXPECT_EQ(m->initial_tempo, c.expected_tempo) << "header tempo " << int(c.tempo);
    }
}

TEST_F(Loading, S3mUnsignedSamplesArriveSigned)
{
    S3mDescription d = one_instrument_s3m();
    d.sample_format = 2;
    ModulePtr m = load(builders::build_s3m(d));
    ASSERT_NE(m, nullptr) << error();
    // The flag tells how the file stores the data, not how it is handed over: it is clear here
    // although the uploaded bytes are already signed, 0x80 having become 0x00.
    EXPECT_EQ(m->samples[0].flags, 0);
    EXPECT_EQ(recording::uploads().at(0).bytes, builders::ramp(16, 0x00));
}

TEST_F(Loading, S3mSampleAtParagraphZeroFollowsTheLastPattern)
{
    // A data paragraph of 0 means "at the current position": the sample data
    // then starts right behind the last byte of the last pattern.
    S3mDescription d = one_instrument_s3m();
    // 80 is a multiple of 16, so no padding separates the pattern from the sample. With padding in
    // between, reading on from the current position would pick up the padding first.
    for (uint8_t row = 0; row < 7; ++row)
        d.patterns[0].entries.push_back(volume(row, 0, 32));  // 2 + 64 + 14 = 80 bytes
    Bytes file = builders::build_s3m(d);
    // The fixed header takes 96 bytes, followed by the order list and then by 16-bit little-endian
    // paragraph numbers, instruments before patterns. Entry 0 is the instrument and entry 1 the
    // pattern; times 16 gives the file offset.
    const size_t paragraphs_at = 96 + d.orders.size();
    const size_t record_at = size_t(file[paragraphs_at] | (file[paragraphs_at + 1] << 8)) * 16;
    const size_t pattern_at = size_t(file[paragraphs_at + 2] | (file[paragraphs_at + 3] << 8)) * 16;
    const size_t data_at = pattern_at + 80;
    // These two checks pin the layout the test depends on, so a change in the builder fails here
    // and not as a puzzling upload further down.
    ASSERT_EQ(file.size(), data_at + 16);
    ASSERT_EQ(Bytes(file.begin() + long(data_at), file.end()), builders::ramp(16, 0x80));
    // Bytes 13 to 15 of the instrument record hold the data paragraph. Zeroing them turns a normal
    // file into one with paragraph 0.
    file[record_at + 13] = 0, file[record_at + 14] = 0, file[record_at + 15] = 0;
    ModulePtr m = load(file);
    ASSERT_NE(m, nullptr) << error();
    EXPECT_EQ(m->samples[0].file_offset, 0u);
    ASSERT_EQ(recording::uploads().size(), 1u);
    EXPECT_EQ(recording::uploads()[0].bytes, builders::ramp(16, 0x00));
}

// Within a row the opcodes come in a fixed order: instrument, note, volume, command. The loader
// does not check the instrument against the count, so 99 becomes 98 in a song with one instrument,
// and volume 254 passes through unclamped.
TEST_F(Loading, S3mCellsBecomeOpcodes)
{
    struct Case { std::vector<S3mEntry> entries; Row expected; };
    // Replaces both the volume and the command of a copy, so passing an empty value clears that
    // part.
    auto with = [](S3mEntry e, std::optional<uint8_t> vol, std::optional<std::pair<uint8_t, uint8_t>> cmd) {
        e.volume = vol;
        e.command_info = cmd;
        return e;
    };
    const Case cases[] = {
        {{note(0, 0, 0x40, 0)}, {{OP_NOTE, 48}}},
        {{note(0, 0, 0x00, 2)}, {{OP_INSTRUMENT, 1}, {OP_NOTE, 0}}},
        {{note(0, 0, 0xFE, 0)}, {{OP_S3M_NOTE_OFF, 0}}},
        {{note(0, 0, 0xFF, 255)}, {}},
        {{note(0, 0, 0x9B, 99)}, {{OP_INSTRUMENT, 98}, {OP_NOTE, 9 * 12 + 11}}},
        {{volume(0, 0, 0)}, {{OP_PT_SET_VOLUME, 0}}},
        {{volume(0, 0, 254)}, {{OP_PT_SET_VOLUME, 254}}},
        {{volume(0, 0, 255)}, {}},
        {{with(note(0, 0, 0x52, 1), 40, {{4, 0x0F}})},
         {{OP_INSTRUMENT, 0}, {OP_NOTE, 62}, {OP_PT_SET_VOLUME, 40}, {OP_S3M_VOLSLIDE, 0x0F}}},
        // A later entry for the same channel overwrites only what it carries.
        {{note(0, 0, 0x40, 1), volume(0, 0, 10), note(0, 0, 0x41, 2)},
         {{OP_INSTRUMENT, 1}, {OP_NOTE, 49}, {OP_PT_SET_VOLUME, 10}}},
    };
    S3mDescription d = one_instrument_s3m();
    d.channel_settings.fill(255);
    d.channel_settings[0] = 0;
    for (size_t i = 0; i < std::size(cases); ++i)
        for (S3mEntry e : cases[i].entries) {
            // Cases sit on even rows with an empty row between them, so a cell that spills into
            // the next row cannot be mistaken for the next case.
            e.row = uint8_t(2 * i);
            d.patterns[0].entries.push_back(e);
        }
    ModulePtr m = load(builders::build_s3m(d));
    ASSERT_NE(m, nullptr) << error();
    const auto rows = builders::track_rows(m->tracks[0]);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rows[2 * i], cases[i].expected) << "case " << i;
}

// K and L expand to two opcodes, the vibrato or tone portamento with parameter 0 and then the
// slide. T needs more than 0x20 to set the tempo: 0x20 only feeds the shared parameter and 0
// leaves nothing, although a header tempo of 32 is accepted.
TEST_F(Loading, S3mCommandsBecomeOpcodes)
{
    struct Case { char letter; uint8_t info; Row expected; };
    const Case cases[] = {
        {'A', 0x00, {{OP_S3M_SET_SPEED, 0}}},
        {'A', 0x06, {{OP_S3M_SET_SPEED, 6}}},
        {'B', 0x02, {{OP_PT_POSITION_JUMP, 2}}},
        {'C', 0x10, {{OP_PT_PATTERN_BREAK, 0x10}}},
        {'D', 0x00, {{OP_S3M_VOLSLIDE, 0}}},
        {'E', 0xF1, {{OP_S3M_PORTA_DOWN, 0xF1}}},
        {'F', 0x05, {{OP_S3M_PORTA_UP, 5}}},
        {'G', 0x20, {{OP_PT_TONE_PORTA, 0x20}}},
        {'H', 0x44, {{OP_PT_VIBRATO, 0x44}}},
        {'I', 0x00, {{OP_S3M_TREMOR, 0}}},
        {'J', 0x00, {{OP_PT_ARPEGGIO, 0}}},  // may recall the shared parameter
        {'J', 0x37, {{OP_PT_ARPEGGIO, 0x37}}},
        {'K', 0x00, {{OP_PT_VIBRATO, 0}, {OP_S3M_COMBINED_VOLSLIDE, 0}}},
        {'L', 0x30, {{OP_PT_TONE_PORTA, 0}, {OP_S3M_COMBINED_VOLSLIDE, 0x30}}},
        // Letters that play as nothing still feed the shared parameter.
        {'M', 0x11, {{OP_S3M_PARAMETER, 0x11}}}, {'N', 0x11, {{OP_S3M_PARAMETER, 0x11}}},
        {'P', 0x11, {{OP_S3M_PARAMETER, 0x11}}}, {'P', 0x00, {}},
        {'O', 0x80, {{OP_PT_SAMPLE_OFFSET, 0x80}}},
        {'Q', 0x00, {{OP_S3M_RETRIG, 0}}},
        {'R', 0x12, {{OP_PT_TREMOLO, 0x12}}},
        {'T', 0x20, {{OP_S3M_PARAMETER, 0x20}}},
        {'T', 0x00, {}},
        {'T', 0x21, {{OP_S3M_SET_TEMPO, 0x21}}},
        {'U', 0x11, {{OP_S3M_FINE_VIBRATO, 0x11}}},
        {'V', 0x30, {{OP_S3M_GLOBAL_VOLUME, 0x30}}},
        {'W', 0x11, {{OP_S3M_PARAMETER, 0x11}}}, {'Y', 0x11, {{OP_S3M_PARAMETER, 0x11}}},
        {'Z', 0x11, {{OP_S3M_PARAMETER, 0x11}}},
        {'X', 0x80, {{OP_PT_SET_PANNING, 0x80}}},
        {'@', 0x11, {{OP_S3M_PARAMETER, 0x11}}},  // command 0 feeds the shared parameter
        {'@', 0x00, {}},
        {char('A' + 26), 0x11, {}},  // 27
        {char('A' + 254), 0x11, {}}, // 255 = none
        // S keeps its own parameter; the player plays it (see ScreamTrackerRules).
        {'S', 0x00, {{OP_S3M_SPECIAL, 0x00}}},
        {'S', 0xB4, {{OP_S3M_SPECIAL, 0xB4}}},
        {'S', 0x51, {{OP_S3M_SPECIAL, 0x51}}},
    };
    // A pattern has 64 rows and each case takes one, so a longer table would need a second
    // pattern.
    static_assert(std::size(cases) <= 64);
    S3mDescription d = one_instrument_s3m();
    // Subtracting '@' and cutting to 8 bits also yields the odd commands: 'A' + 26 gives 27, and
    // 'A' + 254 wraps to 63, which gives -1 and so 255.
    for (size_t i = 0; i < std::size(cases); ++i)
        d.patterns[0].entries.push_back(command(uint8_t(i), 2, uint8_t(cases[i].letter - '@'), cases[i].info));
    ModulePtr m = load(builders::build_s3m(d));
    ASSERT_NE(m, nullptr) << error();
    const auto rows = builders::track_rows(m->tracks[1]);  // slot 2 is type 1: channel 1
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rows[i], cases[i].expected) << cases[i].letter << std::hex << int(cases[i].info);
}

TEST_F(Loading, S3mLimitsLeftOpen)
{
    // More than 256 orders: the first 256 count, the rest are passed over.
    S3mDescription many_orders = one_instrument_s3m();
    // Order 255 is the last that counts and order 256 the first that does not. Both are 1, while
    // order 254 is 0, so a list shifted by one place would be noticed.
    many_orders.orders.assign(300, 0);
    many_orders.orders[255] = 1;
    many_orders.orders[256] = 1;
    many_orders.patterns.resize(2);
    ModulePtr m = load(builders::build_s3m(many_orders));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_EQ(m->position_count, 256);
    EXPECT_EQ(m->positions[255], 1);
    EXPECT_EQ(m->positions[254], 0);
    EXPECT_EQ(recording::uploads().at(0).bytes, builders::ramp(16, 0x00)) << "paragraphs read behind all 300 orders";

    // Instrument + pattern counts whose paragraph table would not fit one block.
    struct Case { uint16_t instruments, patterns; };
    // At two bytes an entry, 32768 entries need 65536 bytes, one more than 16 bits can express.
    // The first two cases hit this limit exactly, from either count; the third adds up to 131070,
    // which would itself wrap in 16 bits. The counts are overstated, so the allocation error has
    // to come before any attempt to read the table.
    for (const Case& c : {Case{32768, 0}, Case{1, 32767}, Case{65535, 65535}}) {
        S3mDescription d = one_instrument_s3m();
        d.instrument_count = c.instruments;
        d.pattern_count = c.patterns;
        const Outcome outcome = load_and_release(builders::build_s3m(d));
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, "Error allocating structure") << c.instruments << " + " << c.patterns;
        EXPECT_EQ(outcome.heap_left, 0);
    }
}

// The error text tells which stage gave up, so a check that moves to another stage changes the
// text expected here. An order count of 0 fails, unlike a list that starts with the end marker,
// which loads as a song without positions. In both outcomes the heap must be back to where it was.
TEST_F(Loading, S3mFilesThatFail)
{
    S3mDescription no_orders = one_instrument_s3m();
    no_orders.orders.clear();
    S3mDescription no_instruments = one_instrument_s3m();
    no_instruments.instruments.clear();
    S3mDescription no_channels = one_instrument_s3m();
    no_channels.channel_settings.fill(0x7F);  // unused; 0x20..0x7E are no channel either
    no_channels.channel_settings[3] = 0x20;
    S3mDescription short_pattern = one_instrument_s3m();
    short_pattern.patterns[0].raw = Bytes{0, 0, 0x20, 0x40};  // row 0 of 64, then the file ends
    S3mDescription last_pattern_cut = one_instrument_s3m();
    last_pattern_cut.instruments.clear();
    last_pattern_cut.instrument_count = 1;  // the paragraph of the pattern is read as the instrument's
    struct Case { const char* what; Bytes file; const char* text; };
    // An intact file for the two cuts: 95 bytes is one short of the fixed header, while 99 gets
    // past it and stops before the paragraph table is complete.
    const Bytes good = builders::build_s3m(one_instrument_s3m());
    Bytes short_pattern_file = builders::build_s3m(short_pattern);
    const Case cases[] = {
        {"order count 0", builders::build_s3m(no_orders), "Error loading header"},
        {"no instruments", builders::build_s3m(no_instruments), "Error allocating structure"},
        {"no channel of any kind", builders::build_s3m(no_channels),
         "Unknown module format: no sample channels"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 95), "Error loading header"},
        {"cut in the paragraphs", Bytes(good.begin(), good.begin() + 99), "Error loading header"},
        {"pattern ends early", short_pattern_file, "Error loading pattern"},
        {"instrument record cut", builders::build_s3m(last_pattern_cut), "Error loading header"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = load_and_release(c.file);
        EXPECT_FALSE(outcome.loaded) << c.what;
        EXPECT_EQ(outcome.error, c.text) << c.what;
        EXPECT_EQ(outcome.heap_left, 0) << c.what;
    }
}

TEST_F(Loading, S3mPatternCutInsideAnEntryFails)
{
    // The last entry announces note, instrument, volume, command and info, but
    // the file ends after its note byte.
    S3mDescription d;
    // The sample has no data, so nothing follows the pattern that could be read as the rest of the
    // entry.
    d.instruments = {S3mInstrument{"x", "SCRS", uint32_t(0), 0, 0, 64, 0, 8363, {}}};
    // Two bytes of packed length come first, then 63 empty rows of a single 0 each. The broken
    // entry therefore falls in the last row, the latest point at which a pattern can fail.
    Bytes packed = {0, 0};
    for (int row = 0; row < 63; ++row)
        packed.push_back(0);
    // 0xE0 is 0x20 for note and instrument, 0x40 for volume and 0x80 for command, on slot 0. Five
    // bytes should follow, and one does.
    packed.insert(packed.end(), {0xE0, 0x40});
    d.patterns[0].raw = packed;
    Bytes file = builders::build_s3m(d);
    // The loop stops at the note byte because 0x40 is not zero; a note byte of 0 would be eaten
    // along with the padding.
    while (file.back() == 0)
        file.pop_back();  // the padding behind the pattern
    ASSERT_EQ(file.back(), 0x40);
    ModulePtr m = load(file);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(error(), "Error loading pattern") << "the row never ends";
}

TEST_F(Loading, S3mCutAtEveryByte)
{
    S3mDescription d = one_instrument_s3m();
    d.orders = {0, 1, 255};
    // The entry in row 63 puts real data at the very end of the last pattern, so that cuts there
    // hit an entry as well as a row end.
    d.patterns = {builders::S3mPattern{{note(0, 0, 0x40, 1), command(3, 1, 1, 3)}, {}},
                  builders::S3mPattern{{volume(63, 3, 20)}, {}}};
    const Bytes file = builders::build_s3m(d);
    // Loads once the last pattern is whole, which is where the sample data
    // begins (behind padding to a paragraph).
    const size_t loaded = load_every_cut(file);
    // A cut inside the sample data still loads. With 0 to 16 sample bytes present that makes 17
    // lengths, and up to 15 bytes of padding before the data can add one each.
    EXPECT_GE(loaded, 17u);
    EXPECT_LE(loaded, 17u + 15);
}

// The order list as stored: skip markers stay in place, the song ends at
// the first end marker (orders behind it are not part of the song).
TEST_F(Loading, S3mOrdersEndAtTheEndMarkerAndKeepSkipMarkers)
{
    struct Case {
        std::vector<uint8_t> orders;
        std::vector<uint8_t> positions;
    };
    // A leading end marker gives a song of no positions that still loads, and a list without any
    // end marker counts in full. Skip markers count as positions even when there is nothing else.
    const Case cases[] = {
        {{0, 254, 254, 1, 255, 1}, {0, 254, 254, 1}},
        {{255, 0}, {}},
        {{254, 254}, {254, 254}},
        {{1, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.orders));
        S3mDescription d = one_instrument_s3m();
        d.orders = c.orders;
        // Order 1 needs a second pattern to point to.
        d.patterns.resize(2);
        ModulePtr m = load(builders::build_s3m(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(std::vector<uint8_t>(m->positions, m->positions + m->position_count), c.positions);
        // The entry right behind the last position must be zero and not the end marker or an order
        // that followed it.
        EXPECT_EQ(m->positions[m->position_count], 0);
    }
}
