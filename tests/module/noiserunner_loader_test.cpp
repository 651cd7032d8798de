// The NoiseRunner loader: files that carry "M.K." at 1080 like a MOD but
// hold 16-byte sample headers with Amiga addresses and cells of their own;
// the recognition that takes them before the MOD reading, and the near
// misses it leaves to it.
#include "loading_fixture.h"

#include <filesystem>

#include "module/packed_track.h"

using builders::Bytes;
using builders::Row;

namespace {

// One sample header as build_nru writes it, plus the sample's bytes. The loop is given as an
// address, like the sample itself, so its start is the difference of the two. Lengths count words
// of two bytes, and a loop of one word, the default, means no loop.
struct NruSample {
    uint8_t volume = 64;
    uint32_t address = 0x10000;
    uint16_t length_words = 0;
    uint32_t loop_address = 0x10000;
    uint16_t loop_length_words = 1;
    uint16_t finetune = 0;
    Bytes data;
};

// The fields stand in the order of the file's four bytes, so a braced list such as {0x30, 0x20,
// 0x48, 16} reads like the stored cell.
struct NruCell {
    uint8_t effect = 0x0C;  // none
    uint8_t parameter = 0;
    uint8_t note = 0;       // the byte: note x 2
    uint8_t sample = 0;     // the byte: sample x 8
};

// What build_nru turns into a file. Nothing here is checked or adjusted: a cell placed in pattern
// 1 needs patterns to be at least 2, or it would be written past the pattern data.
struct NruDescription {
    std::vector<NruSample> samples;
    uint8_t song_length = 1;
    std::array<uint8_t, 128> orders{};
    std::string signature = "M.K.";
    uint16_t patterns = 1;
    struct Placed { uint16_t pattern; uint8_t row, channel; NruCell cell; };
    std::vector<Placed> cells;

    // Returns the description so that calls can be chained. Cells are written in the order they
    // were set, so a later one replaces an earlier one at the same place.
    NruDescription& set(uint16_t pattern, uint8_t row, uint8_t channel, NruCell cell)
    {
        cells.push_back({pattern, row, channel, cell});
        return *this;
    }
};

// Stores the high byte first, as the Amiga does. It overwrites bytes in place, so the buffer must
// already reach past them.
void put_be16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

void put_be32(Bytes& out, size_t at, uint32_t v)
{
    put_be16(out, at, uint16_t(v >> 16));
    put_be16(out, at + 2, uint16_t(v));
}

// Lays out the header, the patterns and then the sample data back to back in header order. The
// lengths in the headers are written as given and not compared with the data, which lets a test
// make the two disagree.
Bytes build_nru(const NruDescription& d)
{
    // Zero-filled, so the headers of samples not described stay empty. The orders fill bytes 952
    // to 1079, and the signature takes the last four.
    Bytes out(1084, 0);
    for (size_t j = 0; j < d.samples.size(); ++j) {
        const NruSample& s = d.samples[j];
        const size_t at = 16 * j;
        out[at + 1] = s.volume;
        put_be32(out, at + 2, s.address);
        put_be16(out, at + 6, s.length_words);
        put_be32(out, at + 8, s.loop_address);
        put_be16(out, at + 12, s.loop_length_words);
        put_be16(out, at + 14, s.finetune);
    }
    out[950] = d.song_length;
    out[951] = 127;
    std::copy(d.orders.begin(), d.orders.end(), out.begin() + 952);
    std::copy(d.signature.begin(), d.signature.end(), out.begin() + 1080);
    Bytes patterns(size_t(d.patterns) * 1024);
    for (size_t at = 0; at < patterns.size(); at += 4)
        patterns[at] = 0x0C;  // empty cells: no effect
    for (const auto& placed : d.cells) {
        // A pattern is 64 rows of four cells of four bytes, 1024 in all. Pattern 1, row 1, channel
        // 0 is at 1024 + 4 * 4 = 1040.
        const size_t at = placed.pattern * 1024 + (placed.row * 4 + placed.channel) * 4;
        patterns[at] = placed.cell.effect;
        patterns[at + 1] = placed.cell.parameter;
        patterns[at + 2] = placed.cell.note;
        patterns[at + 3] = placed.cell.sample;
    }
    out.insert(out.end(), patterns.begin(), patterns.end());
    for (const NruSample& s : d.samples)
        out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

// Two samples, one looping from its 3rd word for 4 words; a note of each.
NruDescription two_sample_song()
{
    NruDescription d;
    NruSample first;
    first.length_words = 8;
    first.data = builders::ramp(16, 0x10);
    NruSample second;
    second.volume = 40;
    second.address = 0x20010;
    second.length_words = 10;
    // Six bytes behind the sample's address; with four words of loop it runs from byte 6 to byte
    // 14.
    second.loop_address = 0x20016;
    second.loop_length_words = 4;
    second.finetune = 0xFFB8;
    second.data = builders::ramp(20, 0x80);
    d.samples = {first, second};
    // Note byte 2 is note 1 and sample byte 8 is sample 1. In the second cell 0x48 is note 36, 16
    // is sample 2, and effect 0x30 is 4 x 0x0C, set volume.
    d.set(0, 0, 0, {0x0C, 0, 2, 8}).set(0, 1, 1, {0x30, 0x20, 0x48, 16});
    return d;
}

}  // namespace

TEST_F(Loading, NoiseRunnerFileLoadsAsItsOwnFormat)
{
    NruDescription d = two_sample_song();
    d.song_length = 2;
    d.orders[1] = 1;
    d.patterns = 2;
    // The effects: 0x00 is tone portamento, 0x0C none, others the effect x 4.
    d.set(1, 0, 0, {0x00, 0x08, 0, 0}).set(1, 1, 0, {0x0C, 0x55, 0, 0}).set(1, 2, 0, {0x3C, 0x06, 0, 0});
    // 0x28 is 4 x 0x0A, a volume slide; 0x2E is note 23, which loads as 23 + 35 = 58; 0xF8 is
    // sample 31, the highest, with index 30.
    d.set(1, 3, 3, {0x28, 0x01, 0x2E, 0xF8});
    ModulePtr m = load(build_nru(d));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_STREQ(m->module_type, "NoiseRunner");
    EXPECT_EQ(m->song_name, nullptr);
    EXPECT_EQ(m->channel_count, 4);
    EXPECT_EQ(m->position_count, 2);
    EXPECT_EQ(m->pattern_count, 2);
    // Four tracks per pattern with no empty track in front, so pattern p, channel c is tracks[4 *
    // p + c]. The checks below use 4 and 7 for pattern 1.
    EXPECT_EQ(m->track_count, 8);
    EXPECT_EQ(m->sample_count, 31);
    EXPECT_EQ(m->initial_speed, 6);
    EXPECT_EQ(m->initial_tempo, 125);
    EXPECT_EQ(m->rules.pattern_loop_shared, 0);
    EXPECT_EQ(m->rules.lone_sample_swaps_at_loop_end, PROTRACKER_RULES.lone_sample_swaps_at_loop_end);

    const SampleInfo& first = m->samples[0];
    EXPECT_EQ(first.length, 16u);
    EXPECT_EQ(first.volume, 64);
    EXPECT_EQ(first.flags, SMP_SIGNED) << "a loop of one word is none";
    EXPECT_EQ(first.middle_c_rate, 8363);
    const SampleInfo& second = m->samples[1];
    EXPECT_EQ(second.length, 20u);
    EXPECT_EQ(second.volume, 40);
    EXPECT_EQ(second.loop_start, 6u);
    EXPECT_EQ(second.loop_end, 14u);
    EXPECT_EQ(second.flags, SMP_SIGNED | SMP_LOOP);
    EXPECT_EQ(second.middle_c_rate, 8413) << "0xFFB8 is finetune +1";
    // The 29 samples of length 0 upload nothing. The data is signed already and arrives unchanged.
    ASSERT_EQ(recording::uploads().size(), 2u);
    EXPECT_EQ(recording::uploads()[0].bytes, builders::ramp(16, 0x10));
    EXPECT_EQ(recording::uploads()[1].bytes, builders::ramp(20, 0x80));

    EXPECT_EQ(builders::track_rows(m->tracks[0])[0], (Row{{OP_INSTRUMENT, 0}, {OP_NOTE, 36}})) << "note 1 is C-1";
    EXPECT_EQ(builders::track_rows(m->tracks[1])[1], (Row{{OP_INSTRUMENT, 1}, {OP_NOTE, 71}, {OP_PT_SET_VOLUME, 0x20}}))
        << "note 36 is B-3";
    const auto rows = builders::track_rows(m->tracks[4]);
    EXPECT_EQ(rows[0], (Row{{OP_PT_TONE_PORTA, 0x08}}));
    // The parameter 0x55 is dropped along with the effect that means none.
    EXPECT_EQ(rows[1], (Row{}));
    EXPECT_EQ(rows[2], (Row{{OP_PT_SET_SPEED, 0x06}}));
    EXPECT_EQ(builders::track_rows(m->tracks[7])[3], (Row{{OP_INSTRUMENT, 30}, {OP_NOTE, 58}, {OP_PT_VOLSLIDE, 0x01}}));
}

TEST_F(Loading, NoiseRunnerFinetunesAndLoops)
{
    struct Case { uint16_t stored; uint16_t rate; };
    // Step n is stored as -72 x n: 0xFE08 is +7, 0xFDC0 -8 (the 9th step),
    // 0xFBC8 -1; past them, or anything else, is finetune 0.
    const Case finetunes[] = {{0x0000, 8363}, {0xFF70, 8463}, {0xFE08, 8757}, {0xFDC0, 7895},
                              {0xFBC8, 8280}, {0xFB80, 8363}, {0x0048, 8363}, {0x6965, 8363}};
    for (const Case& c : finetunes) {
        SCOPED_TRACE(c.stored);
        NruDescription d = two_sample_song();
        d.samples[1].finetune = c.stored;
        ModulePtr m = load(build_nru(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_EQ(m->samples[1].middle_c_rate, c.rate);
    }
    // A loop past the sample's end is cut at the end; one that starts past
    // it is no loop.
    NruDescription d = two_sample_song();
    // Starting at byte 6, nine words would end at 24, past the 20 bytes of the sample.
    d.samples[1].loop_length_words = 9;
    // The offset is the largest even number a signed 32-bit value holds, so the start must be
    // compared without overflow. Two words of length make sure that the one-word rule is not what
    // removes the loop.
    d.samples[0].loop_address = 0x10000u + 0x7FFFFFFEu;
    d.samples[0].loop_length_words = 2;
    ModulePtr m = load(build_nru(d));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_EQ(m->samples[1].loop_end, 20u);
    EXPECT_EQ(m->samples[0].flags & SMP_LOOP, 0);
}

// Each case spoils one property of a file that is otherwise recognised. It must then still load,
// as a MOD, and not be refused outright.
TEST_F(Loading, NoiseRunnerRecognitionRefusesNearMisses)
{
    struct Case { const char* name; void (*change)(NruDescription&); };
    const Case cases[] = {
        {"the signature M!K!", [](NruDescription& d) { d.signature = "M!K!"; }},
        {"a volume of 65", [](NruDescription& d) { d.samples[1].volume = 65; }},
        {"a loop before its sample", [](NruDescription& d) { d.samples[1].loop_address = 0x2000E; }},
        {"no sample data", [](NruDescription& d) {
             // Length and data go together, so that the file ends right behind its patterns.
             for (NruSample& s : d.samples)
                 s.length_words = 0, s.data.clear();
         }},
        {"a song of no positions", [](NruDescription& d) { d.song_length = 0; }},
        {"a song of 128 positions", [](NruDescription& d) { d.song_length = 128; }},
        {"an order behind the song's end", [](NruDescription& d) { d.orders[1] = 1, d.patterns = 2; }},
        {"a note byte of 0x4A", [](NruDescription& d) { d.set(0, 9, 2, {0x0C, 0, 0x4A, 0}); }},
        {"a sample byte off its multiple", [](NruDescription& d) { d.set(0, 9, 2, {0x0C, 0, 0, 0x0C}); }},
        {"an effect byte off its multiple", [](NruDescription& d) { d.set(0, 63, 3, {0x0D, 0, 0, 0}); }},
    };
    // Checks that the unchanged song is recognised; otherwise the refusals below would prove
    // nothing about the changes.
    ModulePtr as_noiserunner = load(build_nru(two_sample_song()));
    ASSERT_NE(as_noiserunner, nullptr) << error();
    ASSERT_STREQ(as_noiserunner->module_type, "NoiseRunner");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NruDescription d = two_sample_song();
        c.change(d);
        ModulePtr m = load(build_nru(d));
        ASSERT_NE(m, nullptr) << error();
        EXPECT_STREQ(m->module_type, "Protracker") << "read as a MOD";
    }
    // A file cut inside its patterns is read as a MOD, which needs them too.
    Bytes cut = build_nru(two_sample_song());
    // Leaves 1000 of the single pattern's 1024 bytes.
    cut.resize(1084 + 1000);
    EXPECT_EQ(load(cut), nullptr);
    EXPECT_EQ(error(), "Error loading pattern");
}

TEST_F(Loading, NoiseRunnerCutAtEveryByte)
{
    // Asks for no exact count, just that at least one of the shortened files loads.
    EXPECT_GT(load_every_cut(build_nru(two_sample_song())), 0u);
}

// WOC92.NRU: its 20 patterns and the samples behind them end at the file's
// end; as a MOD it played 55 s of wrong notes.
TEST_F(Loading, Woc92IsANoiseRunnerModule)
{
    const std::string path = std::string(PLINKAR_SHARED_MODULES) + "/WOC92.NRU";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
    const Bytes file = builders::read_file(path);
    ModulePtr m = load(file);
    ASSERT_NE(m, nullptr) << error();
    EXPECT_STREQ(m->module_type, "NoiseRunner");
    EXPECT_EQ(m->pattern_count, 20);
    size_t sample_bytes = 0;
    for (const recording::Upload& upload : recording::uploads())
        sample_bytes += upload.bytes.size();
    // Header, patterns and uploaded samples must add up to the whole file, so a wrong pattern
    // count or sample length would show here.
    EXPECT_EQ(1084 + 20 * 1024 + sample_bytes, file.size());
}
