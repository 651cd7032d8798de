// Samples stored packed as 4-bit ADPCM: in a MOD behind an "ADPCM" marker,
// sample by sample, in an S3M by the instrument's pack byte 4. Each packed
// sample carries its own 16 steps; the load decodes it into the signed 8-bit
// data the card gets, and the samples behind it are read from where it ends.
#include "loading_fixture.h"

#include <filesystem>

using builders::Bytes;

namespace {

// Two step tables (fairli.mod's and the other of mm2flash.s3m's) and bytes
// decoded with them by hand, low nibble first from a running value of 0:
//   first:  0x21 0x77 0x7F 0xE8 -> +1 +2, +64 +64 (past 127), -64 +64 (past
//           -128), -1 -48 (past -128) = 1 3 67 -125 67 -125 -126 82
//   second: 0x21 0x77 -> +1 +2 +19 +19 = 1 3 22 41
const Bytes FIRST_STEPS = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                           0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xD0, 0xC0};
const Bytes SECOND_STEPS = {0x00, 0x01, 0x02, 0x03, 0x05, 0x07, 0x0C, 0x13,
                            0xFF, 0xFE, 0xFD, 0xFB, 0xF9, 0xF4, 0xED, 0xE1};
const Bytes FIRST_DATA = {0x21, 0x77, 0x7F, 0xE8};
const Bytes FIRST_DECODED = {0x01, 0x03, 0x43, 0x83, 0x43, 0x83, 0x82, 0x52};
const Bytes SECOND_DATA = {0x21, 0x77};
const Bytes SECOND_DECODED = {0x01, 0x03, 0x16, 0x29};

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

const Bytes MARKER = {'A', 'D', 'P', 'C', 'M'};

builders::ModSample mod_sample(uint16_t words, Bytes data)
{
    builders::ModSample sample;
    sample.length_words = words;
    sample.data = std::move(data);
    return sample;
}

std::string shared_module(const char* name)
{
    const std::string path = std::string(PLINKAR_SHARED_MODULES) + "/" + name;
    return std::filesystem::exists(path) ? path : "";
}

}  // namespace

TEST_F(Loading, ModMixesPackedAndPlainSamples)
{
    builders::ModDescription d;
    d.samples = {
        mod_sample(4, joined({MARKER, FIRST_STEPS, FIRST_DATA})),
        mod_sample(3, builders::ramp(6, 0x40)),
        mod_sample(2, joined({MARKER, SECOND_STEPS, SECOND_DATA})),
        mod_sample(2, builders::ramp(4, 0x10)),
    };
    d.samples[0].loop_start_words = 1;  // the loop is counted in decoded frames
    d.samples[0].loop_length_words = 2;
    ModulePtr m = load(builders::build_mod(d));
    ASSERT_NE(m, nullptr) << error();

    const std::vector<recording::Upload>& uploads = recording::uploads();
    ASSERT_EQ(uploads.size(), 4u);
    EXPECT_EQ(uploads[0].bytes, FIRST_DECODED);
    EXPECT_EQ(uploads[1].bytes, builders::ramp(6, 0x40));
    EXPECT_EQ(uploads[2].bytes, SECOND_DECODED);
    EXPECT_EQ(uploads[3].bytes, builders::ramp(4, 0x10));
    EXPECT_EQ(m->samples[0].flags, SMP_ADPCM | SMP_SIGNED | SMP_LOOP);
    EXPECT_EQ(m->samples[0].length, 8u);
    EXPECT_EQ(m->samples[0].loop_start, 2u);
    EXPECT_EQ(m->samples[0].loop_end, 6u);
    EXPECT_EQ(m->samples[1].flags, SMP_SIGNED);
    EXPECT_EQ(m->samples[2].flags, SMP_ADPCM | SMP_SIGNED);
}

TEST_F(Loading, PackedDataCutShortLoadsWhatIsThere)
{
    builders::ModDescription d;
    d.samples = {mod_sample(4, joined({MARKER, FIRST_STEPS, {0x21, 0x77}}))};  // 8 frames, 4 of them there
    ModulePtr m = load(builders::build_mod(d));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_EQ(recording::uploads().at(0).bytes, (Bytes{0x01, 0x03, 0x43, 0x83, 0, 0, 0, 0}));

    // Cut inside the marker: the sample is plain data that ends early.
    d.samples = {mod_sample(4, Bytes(MARKER.begin(), MARKER.begin() + 3))};
    m = load(builders::build_mod(d));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_EQ(m->samples[0].flags, SMP_SIGNED);
    EXPECT_EQ(recording::uploads().at(1).bytes, (Bytes{'A', 'D', 'P', 0, 0, 0, 0, 0}));
}

TEST_F(Loading, S3mPackByte4IsAdpcmAndSignedWhateverTheSignFlag)
{
    builders::S3mDescription d;
    d.sample_format = 2;  // unsigned
    d.instruments = {
        {"first", "SCRS", 8, 0, 0, 64, 0x00, 8363, joined({FIRST_STEPS, FIRST_DATA}), 4},
        // Looping, and marked 16-bit: packed data is 8-bit whatever the flag.
        {"second", "SCRS", 4, 1, 3, 64, 0x05, 8363, joined({SECOND_STEPS, SECOND_DATA}), 4},
        {"plain", "SCRS", 4, 0, 0, 64, 0x00, 8363, builders::ramp(4, 0x80), 0},
    };
    ModulePtr m = load(builders::build_s3m(d));
    ASSERT_NE(m, nullptr) << error();
    ASSERT_EQ(recording::uploads().size(), 3u);
    EXPECT_EQ(recording::uploads()[0].bytes, FIRST_DECODED);
    EXPECT_EQ(recording::uploads()[1].bytes, SECOND_DECODED);
    EXPECT_EQ(recording::uploads()[2].bytes, builders::ramp(4, 0x00));
    EXPECT_EQ(m->samples[0].flags, SMP_ADPCM | SMP_SIGNED);
    EXPECT_EQ(m->samples[1].flags, SMP_ADPCM | SMP_SIGNED | SMP_LOOP);
    EXPECT_EQ(m->samples[2].flags, 0);
}

// fairli.mod: 7 of its 8 samples packed; the last ends at the file's last
// byte, and the plain one reads as it stands in the file.
TEST_F(Loading, FairliModReadsItsPackedSamples)
{
    const std::string path = shared_module("fairli.mod");
    if (path.empty())
        GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
    const Bytes file = builders::read_file(path);
    ModulePtr m = load(file);
    ASSERT_NE(m, nullptr) << error();
    int packed = 0;
    for (int i = 0; i < 8; ++i)
        packed += (m->samples[i].flags & SMP_ADPCM) != 0;
    EXPECT_EQ(packed, 7);
    const SampleInfo& last = m->samples[7];
    EXPECT_EQ(last.file_offset + 16 + (last.length + 1) / 2, file.size());
    const SampleInfo& before = m->samples[4];
    const SampleInfo& plain = m->samples[5];
    ASSERT_EQ(plain.flags & SMP_ADPCM, 0);
    const long plain_at = long(before.file_offset + 16 + (before.length + 1) / 2);
    ASSERT_EQ(recording::uploads().size(), 8u);
    EXPECT_EQ(recording::uploads()[5].bytes, Bytes(file.begin() + plain_at, file.begin() + plain_at + plain.length));
    EXPECT_EQ(m->samples[6].file_offset, plain_at + plain.length + 5) << "behind the plain one, past the marker";
}

TEST_F(Loading, Mm2flashS3mReadsItsPackedSamples)
{
    const std::string path = shared_module("mm2flash.s3m");
    if (path.empty())
        GTEST_SKIP() << "no shared modules at " << PLINKAR_SHARED_MODULES;
    ModulePtr m = load(builders::read_file(path));
    ASSERT_NE(m, nullptr) << error();
    int with_data = 0, packed = 0;
    for (uint16_t i = 0; i < m->sample_count; ++i) {
        with_data += m->samples[i].length != 0;
        packed += (m->samples[i].flags & SMP_ADPCM) != 0 && m->samples[i].length != 0;
    }
    EXPECT_EQ(with_data, 8);
    EXPECT_EQ(packed, 7);
}
