// The load driver and the helpers it gives the loaders: registry order,
// failure texts, releasing everything after a failure, upload of samples.
#include "loading_fixture.h"

#include <cctype>
#include <cstring>
#include <tuple>

#include "dos/host/host_heap.h"
#include "module/packed_track.h"

using builders::Bytes;

namespace {

// Runs load_module on files built in memory and checks what a load leaves in the module, in
// last_error, in the recording driver and on the heap. The fixture registers the loaders and
// installs that driver before each test; its load() goes through a temporary file and returns an
// owning pointer whose release runs free_module. Tests that compare heap sizes drop the recorder's
// records first, or those blocks would count too. Tests of single helpers set the globals
// loading_module, module_file and last_error themselves. The builder below puts an empty slot
// between full ones, so slot numbers and upload numbers differ.
builders::ModDescription three_sample_mod()
{
    builders::ModDescription d;
    d.title = "three samples";
    // The three ramps differ in length and content, so an upload in the wrong order or with the
    // wrong length shows when the bytes are compared.
    d.samples = {{"one", {}, 0, 64, 0, 0, builders::ramp(8, 1)},
                 {"empty", {}, 0, 64, 0, 0, {}},
                 {"two", {}, 0, 64, 0, 0, builders::ramp(6, 0x80, 3)},
                 {"three", {}, 0, 64, 0, 0, builders::ramp(4, 0xF0)}};
    d.set(0, 0, 0, {428, 1, 0, 0});
    return d;
}

}  // namespace

// The exact text pins the number of entries too: SetUp registers the loaders before each test, and
// a repeated registration must not lengthen the list.
TEST_F(Loading, LoaderListShowsTheLastRegisteredFirst)
{
    testing::internal::CaptureStdout();
    loader_list();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1. S3M loader v0.1\n2. MTM loader v0.1\n3. NoiseRunner loader v0.1\n4. MOD loader v0.1\n");
}

TEST_F(Loading, FilesNoLoaderTakesOrCannotOpen)
{
    // 2000 bytes reach past offset 1080, where a MOD keeps its signature, so this file is refused
    // for its content and not for being short.
    EXPECT_EQ(load(Bytes(2000, 0x41)), nullptr);
    EXPECT_EQ(error(), "Unknown module format.");
    EXPECT_EQ(load(Bytes{}), nullptr);
    EXPECT_EQ(error(), "Unknown module format.");
    // Calls load_module directly because load() would create the file first. A file that cannot be
    // opened has its own text, apart from the one for an unknown format.
    EXPECT_EQ(load_module("/nonexistent/folder/song.mod"), nullptr);
    EXPECT_EQ(error(), "Error opening file");
}

TEST_F(Loading, UploadsEverySampleWithDataAndFreesThemAgain)
{
    ModulePtr m = load(builders::build_mod(three_sample_mod()));
    ASSERT_NE(m, nullptr) << error();
    EXPECT_EQ(last_error, nullptr);
    // Handles are given out in upload order from 0. Slot 1 has no data and takes none, so slot 2
    // gets handle 1 and slot 3 gets handle 2.
    EXPECT_EQ(m->samples[0].handle, 0);
    EXPECT_EQ(m->samples[1].handle, -1) << "a sample of length 0 is not uploaded";
    EXPECT_EQ(m->samples[2].handle, 1);
    EXPECT_EQ(m->samples[3].handle, 2);
    for (int i = 4; i < 31; ++i)
        EXPECT_EQ(m->samples[i].handle, -1);
    ASSERT_EQ(recording::uploads().size(), 3u);
    EXPECT_EQ(recording::uploads()[0].bytes, builders::ramp(8, 1));
    EXPECT_EQ(recording::uploads()[1].bytes, builders::ramp(6, 0x80, 3));
    EXPECT_EQ(recording::uploads()[2].bytes, builders::ramp(4, 0xF0));

    // Releasing the pointer runs free_module, which has to give the handles back to the driver
    // before the next two checks can hold.
    m.reset();
    EXPECT_EQ(recording::unloads(), (std::vector<int16_t>{0, 1, 2}));
    EXPECT_TRUE(recording::live().empty());

    // A second load measures the heap. load_and_release resets the recorder before it starts, so
    // the 3 unloads are those of this load alone.
    const Outcome outcome = load_and_release(builders::build_mod(three_sample_mod()));
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.unloads, 3u);
    EXPECT_EQ(outcome.heap_left, 0);
}

// load_module returns null here, so the test has nothing to free: samples already uploaded and
// blocks already allocated must be released by the load itself.
TEST_F(Loading, AFailedUploadGivesBackWhatWasUploadedAndFreesEverything)
{
    const Bytes file = builders::build_mod(three_sample_mod());
    struct Case { const char* what; void (*arrange)(); const char* text; size_t unloaded; };
    // Uploads count from 0. Failing upload 2 leaves two finished ones to give back, failing upload
    // 0 leaves none, and a limit of one handle lets the first sample through and stops the second.
    const Case cases[] = {
        {"third upload fails", [] { recording::fail_upload(2); }, "Sample too big, out of memory", 2},
        {"first upload fails", [] { recording::fail_upload(0); }, "Sample too big, out of memory", 0},
        {"out of handles", [] { recording::set_handle_limit(1); }, "Out of sample-handles", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = builders::write_temp_file(file);
        // The order matters: the recorder is reset, then the failure is arranged, then the heap is
        // counted, so that nothing but the load lies between the two counts.
        recording::reset();
        c.arrange();
        const size_t before = builders::heap_in_use();
        EXPECT_EQ(load_module(path.c_str()), nullptr);
        EXPECT_EQ(error(), c.text);
        EXPECT_EQ(recording::unloads().size(), c.unloaded);
        EXPECT_TRUE(recording::live().empty());
        // The unloads and live samples are checked above this line because the reset drops those
        // records, which it must do before the heap is compared.
        recording::reset();
        EXPECT_EQ(builders::heap_in_use(), before);
    }
}

TEST_F(Loading, ALoadAfterAFailureStartsClean)
{
    builders::MtmDescription bad;
    bad.comment = "a comment";
    bad.tracks.resize(1);
    bad.samples = {{"s", {}, 0, 0, 0, 64, 0, builders::ramp(4)}};
    bad.patterns = {{1}};
    Bytes bad_file = builders::build_mtm(bad);
    bad_file.resize(bad_file.size() - 20);  // pattern sequence cut off
    EXPECT_EQ(load(bad_file), nullptr);
    EXPECT_EQ(error(), "Error loading pattern");

    // The failed file was an MTM with a comment, this one is a MOD without. A null comment, the
    // type text and the default panning show that nothing carried over from the first load.
    ModulePtr m = load(builders::build_mod(three_sample_mod()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(last_error, nullptr) << "cleared at the start of the load";
    EXPECT_EQ(m->comment, nullptr);
    EXPECT_STREQ(m->module_type, "Protracker");
    // Channels 1, 2, 5 and 6 expect 255, channels 0, 3, 4 and 7 expect 0.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(m->panning[c], (c % 4 == 1 || c % 4 == 2) ? 255 : 0) << "default panning, channel " << c;
}

TEST_F(Loading, SampleDataMissingAtTheEndReadsAsSilence)
{
    builders::ModDescription d;
    // The second field sets the length the file states, apart from the data stored. A MOD counts
    // it in words, so 8 means 16 bytes, of which 5 are there; the other 11 must arrive as 0.
    d.samples = {{"cut", uint16_t(8), 0, 64, 0, 0, {0x11, 0x22, 0x33, 0x44, 0x55}}};
    ModulePtr m = load(builders::build_mod(d));
    ASSERT_NE(m, nullptr) << error();
    ASSERT_EQ(recording::uploads().size(), 1u);
    Bytes expected(16, 0);
    std::memcpy(expected.data(), "\x11\x22\x33\x44\x55", 5);
    EXPECT_EQ(recording::uploads()[0].bytes, expected);

    builders::MtmDescription unsigned_cut;  // unsigned data: silence is 0x80 before conversion
    unsigned_cut.patterns = {{0}};
    // An MTM length is in bytes: 6 stated, 2 stored. Conversion turns 0x80 into 0x00 and 0x90 into
    // 0x10. Missing bytes filled with 0 before it would come out as 0x80, far from silence.
    unsigned_cut.samples = {{"u", uint32_t(6), 0, 0, 0, 64, 0, {0x80, 0x90}}};
    m = load(builders::build_mtm(unsigned_cut));
    ASSERT_NE(m, nullptr) << error();
    // The first module's upload is still on record, so back() picks the one just made.
    EXPECT_EQ(recording::uploads().back().bytes, (Bytes{0x00, 0x10, 0, 0, 0, 0}));
}

TEST_F(Loading, CheckedAllocatorsRefuseEmptyAndOversizedBlocks)
{
    struct Case { uint16_t count, size; bool ok; };
    // The product must stay below 65536. In 16 bits 32768 x 2 would wrap to 0 and 65535 x 2 to
    // 65534, which looks like a valid size, so the check needs a wider product. 65535 x 1 is the
    // largest block accepted.
    for (const Case& c : {Case{0, 4, false}, Case{4, 0, false}, Case{65535, 2, false},
                          Case{32768, 2, false}, Case{65535, 1, true}, Case{3, 5, true}}) {
        last_error = nullptr;
        void* block = checked_calloc(c.count, c.size);
        EXPECT_EQ(block != nullptr, c.ok) << c.count << " x " << c.size;
        if (block != nullptr) {
            EXPECT_EQ(last_error, nullptr);
            const auto* bytes = static_cast<const uint8_t*>(block);
            // Looks at the first and last byte only; the index is computed in 32 bits, 65534 for
            // the largest block.
            EXPECT_EQ(bytes[0] | bytes[uint32_t(c.count) * c.size - 1], 0);
            dos_free(block);
        } else {
            EXPECT_STREQ(last_error, "Error allocating structure");
        }
    }
    last_error = nullptr;
    EXPECT_EQ(checked_malloc(0), nullptr);
    EXPECT_STREQ(last_error, "Error allocating structure");
}

TEST_F(Loading, TrimmedCopyDropsTrailingBlanksAndMasksControlBytes)
{
    struct Case { std::string field; const char* expected; };
    // Lengths are given explicitly because the fields contain zero bytes. A zero inside the text
    // becomes a blank and does not end it, while zeros, blanks and 0xFF at the end are dropped.
    // 0xB0 stays. The last case fills its field, so the terminator needs a byte beyond the field's
    // width.
    const Case cases[] = {
        {std::string(20, ' '), nullptr},
        {std::string(20, '\0'), nullptr},
        {std::string(20, '\xFF'), nullptr},
        {std::string("\x01\x1F\0x", 4), "   x"},
        {std::string("Song \xB0\xFF \0\0", 10), "Song \xB0"},
        {std::string("full width"), "full width"},
    };
    for (const Case& c : cases) {
        last_error = nullptr;
        char* copy = trimmed_copy(reinterpret_cast<const uint8_t*>(c.field.data()), uint16_t(c.field.size()));
        if (c.expected == nullptr) {
            EXPECT_EQ(copy, nullptr);
        } else {
            ASSERT_NE(copy, nullptr);
            EXPECT_STREQ(copy, c.expected);
            // The copy belongs to the caller, who frees it with dos_free.
            dos_free(copy);
        }
        EXPECT_EQ(last_error, nullptr) << "a blank field is not an error";
    }
    EXPECT_EQ(trimmed_copy(nullptr, 0), nullptr);
}

TEST_F(Loading, CommentBlanksControlAndHighBytesAndSurvivesAShortRead)
{
    struct Case { std::string file; uint16_t length; std::string expected; };
    // Unlike trimmed_copy, this one blanks high bytes such as 0x80 as well and keeps trailing
    // blanks, so the text has exactly the length asked for.
    const Case cases[] = {
        {"Hi\x01\x80there\xFF~", 11, "Hi  there ~"},
        {"abc", 6, "abc   "},  // three bytes short
    };
    for (const Case& c : cases) {
        const std::string path = builders::write_temp_file(Bytes(c.file.begin(), c.file.end()), "comment.txt");
        // read_comment takes its input from module_file and leaves its result in loading_module,
        // so both are set up by hand before the call.
        std::memset(&loading_module, 0, sizeof loading_module);
        module_file = dos_open_read(path.c_str());
        ASSERT_NE(module_file, nullptr);
        ASSERT_EQ(read_comment(c.length), 1);
        ASSERT_NE(loading_module.comment, nullptr);
        EXPECT_EQ(std::string(loading_module.comment), c.expected);
        dos_free(loading_module.comment);
        dos_close(module_file);
    }
    // Length 0 counts as success and leaves the pointer null. No file is open at this point.
    std::memset(&loading_module, 0, sizeof loading_module);
    EXPECT_EQ(read_comment(0), 1);
    EXPECT_EQ(loading_module.comment, nullptr);
}

// There is nothing to expect but a return. The heap test below and load_and_release depend on it,
// since they pass on the null of a failed load.
TEST_F(Loading, FreeModuleTakesNull)
{
    free_module(nullptr);
}

TEST_F(Loading, HeapRunningOutAtAnyAllocationLeavesNothingBehind)
{
    builders::MtmDescription mtm;
    mtm.tracks.resize(2);
    mtm.tracks[1][5] = {30, 2, 0x0F, 3};
    mtm.patterns = {{1, 2, 0, 1}};
    mtm.comment = "comment";
    mtm.samples = {{"a", {}, 0, 0, 0, 64, 0, builders::ramp(8)}, {"b", {}, 0, 0, 0, 64, 0, builders::ramp(4)}};
    builders::S3mDescription s3m;
    s3m.title = "s3m";
    s3m.instruments = {builders::S3mInstrument{"i", "SCRS", {}, 0, 0, 64, 0, 8363, builders::ramp(8)}};
    builders::ModDescription mod = three_sample_mod();
    for (uint8_t r = 0; r < 64; ++r)  // long tracks, so the track writer has to grow
        for (uint8_t k = 0; k < 4; ++k)
            mod.set(0, r, k, {uint16_t(113 + r), uint8_t(1 + r % 31), uint8_t(1 + k), r});
    const std::pair<const char*, Bytes> files[] = {
        {"MOD", builders::build_mod(mod)},
        {"MTM", builders::build_mtm(mtm)},
        {"S3M", builders::build_s3m(s3m)},
    };
    for (const auto& [format, file] : files) {
        SCOPED_TRACE(format);
        const std::string path = builders::write_temp_file(file, "heap.bin");
        bool loaded = false;
        // Each pass allows one allocation more, so the failure moves through the load step by step
        // until one load succeeds. The limit of 1000 ends the loop if none does.
        for (int32_t allowed = 0; !loaded && allowed < 1000; ++allowed) {
            recording::reset();
            const size_t before = builders::heap_in_use();
            host_heap_fail_after(allowed);
            Module* m = load_module(path.c_str());
            // The limit is lifted as soon as the load returns, so releasing and counting run on an
            // unrestricted heap.
            host_heap_fail_after(-1);
            loaded = m != nullptr;
            if (!loaded) {
                EXPECT_EQ(error(), "Error allocating structure") << allowed << " allocations allowed";
            }
            free_module(m);
            EXPECT_TRUE(recording::live().empty());
            recording::reset();
            EXPECT_EQ(builders::heap_in_use(), before) << allowed << " allocations allowed";
        }
        EXPECT_TRUE(loaded) << "loads once the heap allows enough blocks";
    }
}

// ---------------------------------------------------------------- loops outside the sample

namespace {

// One 8-bit sample of `length` bytes looping over [loop_start, loop_end), in
// bytes, stored as each format stores it.
struct StoredLoop {
    const char* name;
    uint16_t length, loop_start, loop_end;
    bool loops;  // what the load leaves
};

// A loop is dropped if it starts at or behind the sample's length: 9362 in 2 bytes, 8 in 8. Ending
// at the length or beyond it does not drop it. The values are even because a MOD stores them in
// words.
const StoredLoop stored_loops[] = {
    {"two bytes looping from 9362", 2, 9362, 9366, false},
    {"loop from the sample's end", 8, 8, 12, false},
    {"loop over the last two words", 8, 4, 8, true},
    {"loop running past the end", 8, 2, 12, true},
};

// GoogleTest finds this by the argument's namespace and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const StoredLoop& loop, std::ostream* out)
{
    *out << loop.name;
}

Bytes sample_file(const std::string& format, const StoredLoop& loop)
{
    const Bytes data = builders::ramp(loop.length, 1);
    if (format == "MOD") {
        builders::ModDescription d;
        // A MOD stores start and length in words, not start and end: the loop from 2 to 12 becomes
        // start 1, length 5.
        d.samples = {{"s", {}, 0, 64, uint16_t(loop.loop_start / 2), uint16_t((loop.loop_end - loop.loop_start) / 2), data}};
        return builders::build_mod(d);
    }
    if (format == "MTM") {
        builders::MtmDescription d;
        d.patterns = {{0}};
        d.samples = {{"s", {}, loop.loop_start, loop.loop_end, 0, 64, 0, data}};
        return builders::build_mtm(d);
    }
    builders::S3mDescription d;
    // Flag 0x01 switches the loop on in an S3M. Without it the two cases expected to loop would
    // load without one.
    d.instruments = {{"s", "SCRS", {}, loop.loop_start, loop.loop_end, 64, 0x01, 8363, data}};
    return builders::build_s3m(d);
}

}  // namespace

class LoopOutsideTheSample : public Loading,
                             public testing::WithParamInterface<std::tuple<std::string, StoredLoop>> {};

TEST_P(LoopOutsideTheSample, StartingAtOrPastTheEndPlaysTheSampleOnce)
{
    const auto& [format, loop] = GetParam();
    ModulePtr m = load(sample_file(format, loop));
    ASSERT_NE(m, nullptr) << error();
    const SampleInfo& sample = m->samples[0];
    EXPECT_EQ(sample.length, loop.length);
    EXPECT_EQ((sample.flags & SMP_LOOP) != 0, loop.loops) << loop.name;
    EXPECT_EQ(sample.handle, 0) << "uploaded all the same";
}

// Three formats times four loops give 12 tests.
INSTANTIATE_TEST_SUITE_P(EveryFormat, LoopOutsideTheSample,
                         testing::Combine(testing::Values("MOD", "MTM", "S3M"), testing::ValuesIn(stored_loops)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "the sample's end" becomes "the_sample_s_end".
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
