// The MTM loader: header, samples, shared tracks, panning, comment, and
// damaged files.
#include "loading_fixture.h"

#include "module/packed_track.h"

using builders::Bytes;
using builders::MtmDescription;
using builders::MtmTrack;
using builders::Row;

namespace {

// Several tests start from this description: they change one field of a copy or cut the built file
// short. Their cut points rest on its sizes: a 66-byte header, one 37-byte sample record, 128
// orders, two 192-byte tracks and two 64-byte sequences. Adding a sample, track or pattern here
// moves the offsets in MtmFilesThatFail and MtmCutAtEveryByte.
MtmDescription two_pattern_mtm()
{
    MtmDescription d;
    d.title = "mtm song";
    d.channels = 3;
    d.tracks.resize(2);
    // A cell lists note, instrument, effect and parameter. The loader adds 24 to a note and counts
    // instruments from zero, so 24 loads as note 48 and instrument 1 as index 0.
    d.tracks[0][0] = {24, 1, 0x0C, 0x30};
    d.tracks[1][63] = {1, 0, 0, 0};
    d.patterns = {{1, 2, 0}, {2, 1, 2}};
    // This is the index of the last order, not a count: 2 loads as three positions.
    d.last_order = 2;
    d.orders[0] = 0, d.orders[1] = 1, d.orders[2] = 1;
    for (int c = 0; c < 32; ++c)
        d.pans[c] = uint8_t(c % 16);
    // The last two bytes lie outside printable ASCII and load as one space each.
    d.comment = "Line one\x01\xE9";
    d.samples = {{"first", {}, 0, 0, 3, 32, 0, builders::ramp(10, 0x80)}};
    return d;
}

}  // namespace

TEST_F(Loading, MtmHeaderTracksAndPatterns)
{
    ModulePtr m = load(builders::build_mtm(two_pattern_mtm()));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_STREQ(m->module_type, "MTM");
    EXPECT_STREQ(m->song_name, "mtm song");
    EXPECT_EQ(m->channel_count, 3);
    // The two stored tracks come behind an empty track 0, so stored track n is tracks[n] and
    // number 0 in a sequence means silence.
    EXPECT_EQ(m->track_count, 3);
    EXPECT_EQ(m->pattern_count, 2);
    EXPECT_EQ(m->position_count, 3);
    EXPECT_EQ(m->initial_speed, 6);
    EXPECT_EQ(m->initial_tempo, 125);
    // MultiTracker's timing, Protracker's other rules.
    EXPECT_EQ(m->rules.tempo_waits_a_tick, 0);
    EXPECT_EQ(m->rules.speed_resets_tempo, 1);
    EXPECT_EQ(m->rules.notes_take_channel_finetune, 1);
    EXPECT_EQ(m->rules.sample_offset_moves_start, 1);
    EXPECT_EQ(m->positions[2], 1);
    // The table is packed by channel count: with three channels, pattern 1 starts at index 3.
    EXPECT_EQ(std::vector<uint16_t>(m->pattern_tracks, m->pattern_tracks + 6),
              (std::vector<uint16_t>{1, 2, 0, 2, 1, 2}));
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(m->pattern_rows[p], 64);
    // In a record's first byte the low five bits are its length and the top three its extra
    // repeats. 0xE1 is thus one byte long and stands for 7 + 1 empty rows; eight of them cover 64
    // rows, and 0 ends the track.
    EXPECT_EQ(builders::track_bytes(m->tracks[0]), (Bytes{0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0}));
    EXPECT_EQ(builders::track_rows(m->tracks[1])[0],
              (Row{{OP_INSTRUMENT, 0}, {OP_NOTE, 48}, {OP_PT_SET_VOLUME, 0x30}}));
    EXPECT_EQ(builders::track_rows(m->tracks[2])[63], (Row{{OP_NOTE, 25}}));
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(m->panning[c], uint8_t((c % 16) * 16)) << c;
    ASSERT_NE(m->comment, nullptr);
    EXPECT_STREQ(m->comment, "Line one  ");
    ASSERT_EQ(recording::uploads().size(), 1u);
    Bytes expected = builders::ramp(10, 0x00);  // unsigned 0x80.. arrive signed 0x00..
    EXPECT_EQ(recording::uploads()[0].bytes, expected);
}

TEST_F(Loading, MtmSampleFields)
{
    MtmDescription d;
    d.patterns = {{0}};
    struct Case { builders::MtmSample sample; uint16_t rate; uint32_t length, loop_start, loop_end; uint16_t flags; };
    // A loop needs more than two bytes: 100 to 102 is none, 100 to 103 is one. For 16-bit samples
    // the file's byte counts are halved into frames, rounding down, so 901 becomes 450. The low
    // four bits of the finetune count as a signed number: 15 is -1, and 0x1A is -6.
    const Case cases[] = {
        {{"no loop", uint32_t(200), 100, 102, 0, 64, 0, {}}, 8363, 200, 100, 102, 0},
        {{"loops", uint32_t(200), 100, 103, 1, 64, 0, {}}, 8413, 200, 100, 103, SMP_LOOP},
        {{"wide", uint32_t(1000), 10, 901, 15, 64, 1, {}}, 8280, 500, 5, 450, SMP_16BIT | SMP_LOOP},
        {{"finetune 0x1A", uint32_t(8), 0, 0, 0x1A, 64, 0, {}}, 7985, 8, 0, 0, 0},
        {{"loop end before start", uint32_t(8), 6, 2, 0, 64, 0, {}}, 8363, 8, 6, 2, SMP_LOOP},
    };
    for (const Case& c : cases)
        d.samples.push_back(c.sample);
    ModulePtr m = load(builders::build_mtm(d));
    ASSERT_NE(m, nullptr) << error();
    // Stops the test here on a wrong count, before the loop indexes the samples.
    ASSERT_EQ(m->sample_count, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sample.name);
        const SampleInfo& s = m->samples[i];
        EXPECT_STREQ(s.name, cases[i].sample.name.c_str());
        EXPECT_EQ(s.middle_c_rate, cases[i].rate);
        EXPECT_EQ(s.length, cases[i].length);
        EXPECT_EQ(s.loop_start, cases[i].loop_start);
        EXPECT_EQ(s.loop_end, cases[i].loop_end);
        EXPECT_EQ(s.flags, cases[i].flags);
        EXPECT_EQ(s.volume, 64);
    }
}

TEST_F(Loading, MtmRowsBecomeOpcodes)
{
    struct Case { builders::MtmRow row; Row expected; };
    // Instrument 0x10 has its one set bit in the part of the number that shares a byte with the
    // note. A volume slide with both nibbles set keeps the upper one, so 0x35 becomes 0x30. Effect
    // 0 with parameter 0 writes nothing, while a position jump to 0 must be kept.
    const Case cases[] = {
        {{0, 0, 0, 0}, {}},
        {{1, 0, 0, 0}, {{OP_NOTE, 25}}},
        {{63, 63, 0, 0}, {{OP_INSTRUMENT, 62}, {OP_NOTE, 87}}},
        {{0, 0x10, 0, 0}, {{OP_INSTRUMENT, 15}}},
        {{0, 0, 0x0A, 0x35}, {{OP_PT_VOLSLIDE, 0x30}}},
        {{0, 0, 0x0A, 0x05}, {{OP_PT_VOLSLIDE, 0x05}}},
        {{0, 0, 0x00, 0x12}, {{OP_PT_ARPEGGIO, 0x12}}},
        {{0, 0, 0x0B, 0x00}, {{OP_PT_POSITION_JUMP, 0x00}}},
    };
    MtmDescription d;
    d.tracks.resize(1);
    // The cases go to rows 0, 2, 4 and so on, with an empty row between; the check below reads the
    // same even rows.
    for (size_t i = 0; i < std::size(cases); ++i)
        d.tracks[0][2 * i] = cases[i].row;
    d.patterns = {{1}};
    // A file without samples is refused, so one of length 0 stands in. It must get no upload and
    // keep the handle -1.
    d.samples = {{"s", uint32_t(0), 0, 0, 0, 0, 0, {}}};
    ModulePtr m = load(builders::build_mtm(d));
    ASSERT_NE(m, nullptr) << error();
    const auto rows = builders::track_rows(m->tracks[1]);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rows[2 * i], cases[i].expected) << "case " << i;
    EXPECT_EQ(m->samples[0].handle, -1);
    EXPECT_TRUE(recording::uploads().empty());
}

TEST_F(Loading, MtmEdgeCases)
{
    // No stored tracks: only the empty track 0; track numbers are not checked.
    MtmDescription only_empty;
    only_empty.patterns = {{0, 0, 7, 0}};
    only_empty.samples = {{"s", uint32_t(2), 0, 0, 0, 0, 0, {1, 2}}};
    ModulePtr m = load(builders::build_mtm(only_empty));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_EQ(m->track_count, 1);
    EXPECT_EQ(m->pattern_tracks[2], 7);
    // A file without a comment gives a null pointer, not an empty string.
    EXPECT_EQ(m->comment, nullptr);

    MtmDescription channels32 = only_empty;
    // 32 is the highest count accepted; MtmFilesThatFail shows 33 refused.
    channels32.channels = 32;
    m = load(builders::build_mtm(channels32));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_EQ(m->channel_count, 32);
}

// A comment of any 16-bit length loads. Of one of 65535 bytes the text keeps
// 65534, which with its NUL fill a block; the samples behind it are read
// from where the whole comment ends.
TEST_F(Loading, MtmCommentsOfEveryLengthLoad)
{
    for (size_t length : {size_t(1), size_t(65534), size_t(65535)}) {
        SCOPED_TRACE(length);
        // Uploads add up over the loads of one test, so without this the count of 1 below would
        // fail on the second length.
        recording::reset();
        MtmDescription d = two_pattern_mtm();
        d.comment.assign(length, 'c');
        // The marks show which end is lost. At length 65535 the final Z is dropped; at length 1
        // both marks fall on the same byte, and Z remains.
        d.comment.front() = 'A';
        d.comment.back() = 'Z';
        // If the loader went on from the end of the kept text, the dropped Z would be read as the
        // first sample byte, giving 0xDA in place of 0x90.
        d.samples[0].data = builders::ramp(10, 0x10);
        ModulePtr m = load(builders::build_mtm(d));
        ASSERT_NE(m, nullptr) << error();
        ASSERT_NE(m->comment, nullptr);
        const std::string comment = m->comment;
        EXPECT_EQ(comment, d.comment.substr(0, std::min<size_t>(length, 65534)));
        ASSERT_EQ(recording::uploads().size(), 1u);
        Bytes expected = builders::ramp(10, 0x90);  // unsigned 0x10.. arrive signed 0x90..
        EXPECT_EQ(recording::uploads()[0].bytes, expected);
    }
}

TEST_F(Loading, MtmFilesThatFail)
{
    const Bytes good = builders::build_mtm(two_pattern_mtm());
    MtmDescription channels33 = two_pattern_mtm();
    channels33.channels = 33;
    MtmDescription no_samples = two_pattern_mtm();
    no_samples.samples.clear();
    struct Case { const char* what; Bytes file; const char* text; };
    // The cuts are sums of the part sizes. For example, 300 bytes into the tracks is 108 bytes
    // into the second one, and 70 bytes into the sequences is 6 bytes into the second. A cut in
    // the orders reports the same text as one in the header.
    const Case cases[] = {
        {"more than 32 channels", builders::build_mtm(channels33), "Error loading header"},
        {"no samples", builders::build_mtm(no_samples), "Error allocating structure"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 40), "Error loading header"},
        {"cut in a sample record", Bytes(good.begin(), good.begin() + 70), "Error loading sampleinfo"},
        {"cut in the orders", Bytes(good.begin(), good.begin() + 66 + 37 + 100), "Error loading header"},
        {"cut in a track", Bytes(good.begin(), good.begin() + 66 + 37 + 128 + 300), "Error loading track"},
        {"cut in a sequence", Bytes(good.begin(), good.begin() + 66 + 37 + 128 + 384 + 70), "Error loading pattern"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = load_and_release(c.file);
        EXPECT_FALSE(outcome.loaded) << c.what;
        EXPECT_EQ(outcome.error, c.text) << c.what;
        // A failed load must give back whatever it had allocated before the fault, however far it
        // got.
        EXPECT_EQ(outcome.heap_left, 0) << c.what;
    }
}

TEST_F(Loading, MtmCutAtEveryByte)
{
    const Bytes file = builders::build_mtm(two_pattern_mtm());
    // Loads once the pattern sequences are whole: the comment and the sample
    // data may then be short.
    const size_t sequences_end = 66 + 37 + 128 + 2 * 192 + 2 * 64;
    // The sequences end at byte 743. That length loads and so does the whole file, hence the + 1.
    EXPECT_EQ(load_every_cut(file), file.size() - sequences_end + 1);
}
