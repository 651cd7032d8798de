// The driver registry and selection, the forwarding operations, the voice
// slots and the sample reader's conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/error_texts.h"
#include "driver/driver.h"
#include "driver/sample_reader.h"
#include "support/module_builders.h"

using builders::Bytes;

namespace {

// Drivers whose presence and calls the tests control.
int present_answers[2];
// Shared log of the fake drivers. A test compares it whole, so an extra call or a wrong order
// fails it as surely as a missing one.
std::vector<std::string> calls;

// The driver number is a template argument because the functions take nothing that tells which
// driver is meant; each instance is a function of its own with its own log entry.
template <int N>
int is_present() { calls.push_back("present" + std::to_string(N)); return present_answers[N]; }
template <int N>
int init() { calls.push_back("init" + std::to_string(N)); return 1; }
template <int N>
void play_start() { calls.push_back("start" + std::to_string(N)); }
// These three leave no trace in the log, so it holds presence checks, inits and starts only.
int sample_load(DosFile*, SampleInfo*) { return 1; }
int sample_unload(SampleInfo*) { return 1; }
void nothing() {}

SoundDriver first_driver = {nullptr, "First", "First driver v1", is_present<0>, sample_load, sample_unload,
                            init<0>, nothing, play_start<0>, nothing};
SoundDriver second_driver = {nullptr, "Second", "Second driver v2", is_present<1>, sample_load, sample_unload,
                             init<1>, nothing, play_start<1>, nothing};

// Puts a registry of exactly the given drivers in place for one test.
class DriverLayer : public ::testing::Test {
protected:
    // Empties the global list so that device numbers depend only on what the test registers.
    // current_driver is saved but not cleared; a test that depends on it sets it or gets it from
    // driver_init.
    void SetUp() override
    {
        saved_head = driver_list_head;
        saved_current = current_driver;
        driver_list_head = nullptr;
        calls.clear();
        present_answers[0] = present_answers[1] = 0;
        last_error = nullptr;
    }
    void TearDown() override
    {
        driver_list_head = saved_head;
        current_driver = saved_current;
        // driver_init writes the number it settled on here, which would otherwise decide the next
        // test's selection. The voice slots and voice_count are not put back, so each test gives
        // them their starting values itself.
        device_number = 0;
    }
    SoundDriver* saved_head = nullptr;
    SoundDriver* saved_current = nullptr;
};

}  // namespace

// This order also fixes the device numbers: they count from 1 at the head of the list, so the
// driver registered last is device 1.
TEST_F(DriverLayer, RegistryListsTheLastRegisteredFirst)
{
    driver_register(&first_driver);
    driver_register(&second_driver);
    testing::internal::CaptureStdout();
    driver_list();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1. Second driver v2\n2. First driver v1\n");
}

// Device 0 asks each driver down the list and stores the number of the first one present. Any
// other number goes straight to that driver's init without asking it.
TEST_F(DriverLayer, Selection)
{
    struct Case {
        const char* what;
        uint16_t device;
        int present_first, present_second;  // the list is second, first
        int result;
        const char* error;
        uint16_t device_after;
        // Expected log in order; in the second row, second_driver is asked and declines before
        // first_driver is asked and started.
        std::vector<std::string> calls;
        SoundDriver* current;
    };
    const Case cases[] = {
        {"autodetect takes the first present", 0, 1, 1, 1, nullptr, 1, {"present1", "init1"}, &second_driver},
        {"autodetect walks on", 0, 1, 0, 1, nullptr, 2, {"present1", "present0", "init0"}, &first_driver},
        {"nothing present", 0, 0, 0, 0, "You don't have any of the supported sound-devices", 0,
         {"present1", "present0"}, nullptr},
        {"by number, not asked", 2, 0, 0, 1, nullptr, 2, {"init0"}, &first_driver},
        {"number beyond the list", 3, 1, 1, 0, "Device number out of range", 3, {}, nullptr},
    };
    // The registry stays the same for all cases, so the loop resets just the log, the selection,
    // the error and the answers.
    driver_register(&first_driver);
    driver_register(&second_driver);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // Cleared so that a driver selected by the case before cannot pass for the outcome of this
        // one.
        current_driver = nullptr;
        last_error = nullptr;
        device_number = c.device;
        present_answers[0] = c.present_first;
        present_answers[1] = c.present_second;
        EXPECT_EQ(driver_init(), c.result);
        // Either pointer may be null, from which no std::string may be made, so null becomes a
        // text of its own and the contents are compared rather than the addresses.
        EXPECT_EQ(last_error == nullptr ? std::string("(none)") : std::string(last_error),
                  c.error == nullptr ? std::string("(none)") : std::string(c.error));
        EXPECT_EQ(device_number, c.device_after);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(current_driver, c.current);
    }
    // One driver, absent, and device 2.
    driver_list_head = nullptr;
    // With the head cleared, the same object can be registered again as the only entry, and number
    // 2 is then just past the end of the list.
    driver_register(&first_driver);
    device_number = 2;
    EXPECT_EQ(driver_init(), 0);
    EXPECT_STREQ(last_error, "Device number out of range");
}

TEST_F(DriverLayer, PlayStartResetsTheSlotsInUse)
{
    driver_register(&first_driver);
    current_driver = &first_driver;
    // Fills all the slots with values that differ from the reset ones, so that both a field that
    // was reset and a slot that was left alone can be told apart.
    for (VoiceSlot& slot : voice_slots) {
        slot.start_pending = 1;
        slot.flags = 0xFF;
        slot.sample_handle = 9;
        slot.start = 77;
        slot.frequency = 1;
        slot.volume = 64;
        slot.panning = 99;
    }
    // The reset covers the slots below voice_count, here 0 to 3.
    voice_count = 4;
    driver_play_start();
    EXPECT_EQ(calls, (std::vector<std::string>{"start0"}));
    for (int v = 0; v < 4; ++v) {
        const VoiceSlot& slot = voice_slots[v];
        EXPECT_EQ(slot.start_pending, 0);
        EXPECT_EQ(slot.flags, 0);
        EXPECT_EQ(slot.sample_handle, 0);
        EXPECT_EQ(slot.frequency, 10000u);
        EXPECT_EQ(slot.volume, 0);
        // Voices alternate between the two extremes: 255, 0, 255, 0 for the four in use.
        EXPECT_EQ(slot.panning, v % 2 == 0 ? 255 : 0);
        EXPECT_EQ(slot.start, 77u) << "left as it was";
    }
    // Slot 4 is the first one beyond the count, where a loop running one too far would show.
    EXPECT_EQ(voice_slots[4].start_pending, 1) << "slots behind voice_count are left alone";
    EXPECT_EQ(voice_slots[4].panning, 99);
}

namespace {

// A driver that records what each forwarded operation was handed and answers
// sample loads with a result the test sets.
struct Forwarded {
    // This record has its own log, apart from the global one that the numbered fake drivers write
    // to.
    std::vector<std::string> calls;
    DosFile* file = nullptr;
    const SampleInfo* sample = nullptr;
    // Handed back by forwarded_load; set it after clearing the record, since the clearing puts it
    // back to 0.
    int load_result = 0;
    uint32_t frequency_at_start = 0;
} forwarded;

int forwarded_load(DosFile* file, SampleInfo* sample)
{
    forwarded.calls.push_back("load");
    forwarded.file = file;
    forwarded.sample = sample;
    return forwarded.load_result;
}
int forwarded_unload(SampleInfo* sample)
{
    forwarded.calls.push_back("unload");
    forwarded.sample = sample;
    return 0;
}
void forwarded_exit() { forwarded.calls.push_back("exit"); }
void forwarded_start()
{
    forwarded.calls.push_back("start");
    // Samples the slot at the moment of the call, which is the only way to see afterwards whether
    // the reset came before or after the driver's start.
    forwarded.frequency_at_start = voice_slots[0].frequency;
}
void forwarded_stop() { forwarded.calls.push_back("stop"); }
int forwarded_present() { return 1; }
int forwarded_init() { return 1; }

SoundDriver forwarding_driver = {nullptr, "Forwarding", "Forwarding v1", forwarded_present, forwarded_load,
                                 forwarded_unload, forwarded_init, forwarded_exit, forwarded_start, forwarded_stop};

// Only its address matters, as a value to recognise in player_tick_hook.
void tick_hook() {}

}  // namespace

TEST_F(DriverLayer, OperationsReachTheSelectedDriverWithTheirArgumentsAndResults)
{
    driver_register(&first_driver);
    driver_register(&forwarding_driver);  // first in the list: device 1
    // Selecting by number keeps first_driver out of it: nothing asks whether it is present, so its
    // log can be checked for being empty at the end.
    device_number = 1;
    ASSERT_EQ(driver_init(), 1);
    ASSERT_EQ(current_driver, &forwarding_driver);

    SampleInfo sample{};
    auto* file = reinterpret_cast<DosFile*>(&sample);  // only passed on, never used
    // Tries both answers, as a forwarder that always returned 1 would pass with the first alone.
    for (int result : {1, 0}) {
        forwarded = Forwarded{};
        forwarded.load_result = result;
        EXPECT_EQ(driver_sample_load(file, &sample), result);
        EXPECT_EQ(forwarded.file, file);
        EXPECT_EQ(forwarded.sample, &sample);
    }
    // Clearing the record once more drops the "load" entry, so the list checked below begins with
    // "unload".
    forwarded = Forwarded{};
    driver_sample_unload(&sample);
    EXPECT_EQ(forwarded.sample, &sample);

    voice_count = 1;
    // Differs from the default, so the 10000 seen by the driver can come only from the reset.
    voice_slots[0].frequency = 1;
    driver_play_start();
    EXPECT_EQ(forwarded.frequency_at_start, 10000u) << "the slots are reset before the driver starts";
    driver_play_stop();
    driver_exit();
    EXPECT_EQ(forwarded.calls, (std::vector<std::string>{"unload", "start", "stop", "exit"}));
    EXPECT_TRUE(calls.empty()) << "the other driver is never called";

    set_player_tick_hook(tick_hook);
    EXPECT_EQ(player_tick_hook, tick_hook);
    // TearDown does not restore the hook, so it is taken out here.
    set_player_tick_hook(nullptr);
}

TEST_F(DriverLayer, VoicePlayStoresOrIgnoresARequest)
{
    // A reference to the global slot, so what voice_play and the setters write shows up in it
    // directly.
    VoiceSlot& slot = voice_slots[3];
    slot = VoiceSlot{};
    struct Case { uint32_t start, length, loop_start, loop_end; uint16_t flags; bool stored; uint32_t loop_end_after; };
    // A request is stored only if start lies below length, compared unsigned: 0xFFFFFFFF read as
    // -1 would be let through. The loop end is clipped only for a looping sample, so 200 becomes
    // 100 in the first row and stays 200 in the second.
    const Case cases[] = {
        {0, 100, 10, 200, SMP_LOOP, true, 100},        // loop end clipped to the length
        {5, 100, 10, 200, 0, true, 200},               // not looping: kept
        {99, 100, 10, 50, SMP_LOOP | SMP_16BIT, true, 50},
        {100, 100, 0, 0, 0, false, 0},                 // start at the length: nothing
        {0xFFFFFFFF, 100, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        slot = VoiceSlot{};
        // A handle that no request here uses; finding it again shows that an ignored request wrote
        // nothing over it.
        slot.sample_handle = -7;
        voice_play(3, 12, c.start, c.length, c.loop_start, c.loop_end, c.flags);
        EXPECT_EQ(slot.start_pending, c.stored ? 1 : 0) << c.start;
        if (!c.stored) {
            EXPECT_EQ(slot.sample_handle, -7);
            continue;
        }
        EXPECT_EQ(slot.sample_handle, 12);
        EXPECT_EQ(slot.start, c.start);
        EXPECT_EQ(slot.length, c.length);
        EXPECT_EQ(slot.loop_start, c.loop_start);
        EXPECT_EQ(slot.loop_end, c.loop_end_after);
        EXPECT_EQ(slot.flags, c.flags);
    }
    // The last case stored nothing, so the setters are seen to work on a slot with no start
    // pending.
    voice_set_volume(3, 40);
    voice_set_frequency(3, 22050);
    voice_set_panning(3, 128);
    EXPECT_EQ(slot.volume, 40);
    EXPECT_EQ(slot.frequency, 22050u);
    EXPECT_EQ(slot.panning, 128);
}

namespace {

// Reads the whole file through the reader in pieces of `piece` bytes.
Bytes read_converted(const Bytes& source, uint16_t from, uint16_t to, uint32_t target_bytes, uint32_t piece = 512)
{
    const std::string path = builders::write_temp_file(source, "sample.raw");
    DosFile* file = dos_open_read(path.c_str());
    EXPECT_NE(file, nullptr);
    // 0xEE makes untouched bytes visible: the four guard bytes catch a write past the target, and
    // the rest catches values that were never delivered.
    Bytes out(target_bytes + 4, 0xEE);  // guard bytes behind
    // Opened once for all the pieces, so whatever a conversion carries along, such as a running
    // delta sum, has to survive from one read to the next.
    sample_reader_open(file, from, to);
    // The last piece is cut to what is left: 1300 bytes in pieces of 700 are read as 700 and 600.
    for (uint32_t at = 0; at < target_bytes; at += piece)
        sample_reader_read(out.data() + at, std::min(piece, target_bytes - at));
    dos_close(file);
    return out;
}

}  // namespace

TEST_F(DriverLayer, SampleReaderConversions)
{
    constexpr uint16_t S = SMP_SIGNED, W = SMP_16BIT, D = SMP_DELTA, A = SMP_ADPCM;
    // fairli.mod's steps, 0 1 2 4 8 16 32 64 -1 -2 -4 -8 -16 -32 -48 -64, and
    // 0x21 0x77 0x7F 0xE8, low nibble first: +1 +2 = 1 3; +64 +64 = 67 -125
    // (past 127); -64 +64 = 67 -125 (past -128); -1 = -126, and the last
    // high nibble is not a value of the 7.
    const Bytes steps = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                         0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xD0, 0xC0};
    // ADPCM data begins with its table of 16 steps, so each such source gets it put in front.
    const auto packed = [&](Bytes data) {
        Bytes bytes = steps;
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    };
    const Bytes decoded = {0x01, 0x03, 0x43, 0x83, 0x43, 0x83, 0x82};
    // bytes counts target bytes, not source bytes or values. expected may be shorter than that,
    // which means the reader must leave the remainder unwritten: 3 bytes asked of a 16-bit target
    // give one whole value, 2 bytes.
    struct Case { const char* what; Bytes source; uint16_t from, to; uint32_t bytes; Bytes expected; uint32_t piece; };
    // Going between signed and unsigned flips the top bit, 0xFF to 0x7F. Delta sums wrap within
    // the value's width: 0x10, 0x10, 0xF0 add up to 0x10, 0x20, 0x10. Where data runs out, the
    // target gets its own silence, 0 if signed and 0x80 if unsigned.
    const Case cases[] = {
        {"unsigned 8 to signed 8", {0x80, 0x00, 0xFF, 0x7F}, 0, S, 4, {0x00, 0x80, 0x7F, 0xFF}, 512},
        {"signed 8 unchanged", {0x80, 0x00, 0xFF}, S, S, 3, {0x80, 0x00, 0xFF}, 512},
        {"unchanged over reads and chunks", builders::ramp(1300, 7), S, S, 1300, builders::ramp(1300, 7), 700},
        {"unsigned 8 unchanged", {0x12, 0xF0}, 0, 0, 2, {0x12, 0xF0}, 512},
        {"signed 8 to unsigned 8", {0x00, 0x80}, S, 0, 2, {0x80, 0x00}, 512},
        {"delta 8, signed", {0x10, 0x10, 0xF0}, S | D, S, 3, {0x10, 0x20, 0x10}, 512},
        {"delta runs on across reads", {0x10, 0x10, 0xF0, 0x01}, S | D, S, 4, {0x10, 0x20, 0x10, 0x11}, 1},
        {"delta 8, unsigned to signed", {0x80, 0x01, 0xFF}, D, S, 3, {0x00, 0x01, 0x00}, 512},
        {"unsigned 16 to signed 16", {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00}, W, W | S, 6,
         {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80}, 512},
        {"signed 16 unchanged", {0x34, 0x12, 0xCD, 0xAB}, W | S, W | S, 4, {0x34, 0x12, 0xCD, 0xAB}, 512},
        {"delta 16", {0x00, 0x01, 0x00, 0x01, 0x00, 0xFE}, W | S | D, W | S, 6,
         {0x00, 0x01, 0x00, 0x02, 0x00, 0x00}, 2},
        {"16 to 8 keeps the upper byte", {0x34, 0x12, 0xCD, 0xAB}, W | S, S, 2, {0x12, 0xAB}, 512},
        {"8 to 16 puts the byte on top", {0x12, 0x80}, S, W | S, 4, {0x00, 0x12, 0x00, 0x80}, 512},
        {"odd count for a 16-bit target", {0x01, 0x02, 0x03, 0x04}, W | S, W | S, 3, {0x01, 0x02}, 512},
        {"missing data, signed target", {0x55}, S, S, 4, {0x55, 0x00, 0x00, 0x00}, 512},
        {"missing data, unsigned source", {0x90}, 0, S, 3, {0x10, 0x00, 0x00}, 512},
        {"missing data, unsigned target", {}, S, 0, 2, {0x80, 0x80}, 512},
        {"missing data, unsigned and unchanged", {0x12}, 0, 0, 3, {0x12, 0x80, 0x80}, 512},
        {"missing half a 16-bit value", {0x34, 0x12, 0x56}, W | S, W | S, 4, {0x34, 0x12, 0x00, 0x00}, 512},
        {"ADPCM", packed({0x21, 0x77, 0x7F, 0xE8}), A | S, A | S, 7, decoded, 512},
        {"ADPCM over reads that split bytes", packed({0x21, 0x77, 0x7F, 0xE8}), A | S, A | S, 7, decoded, 3},
        {"ADPCM to unsigned 8", packed({0x21, 0x77}), A | S, 0, 4, {0x81, 0x83, 0xC3, 0x03}, 512},
        {"ADPCM into 16 bits", packed({0x21}), A | S, W | S, 4, {0x00, 0x01, 0x00, 0x03}, 512},
        {"ADPCM cut short", packed({0x21, 0x77}), A | S, A | S, 7, {0x01, 0x03, 0x43, 0x83, 0x00, 0x00, 0x00}, 512},
        {"ADPCM steps cut short", Bytes(steps.begin(), steps.begin() + 9), A | S, S, 2, {0x00, 0x00}, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes out = read_converted(c.source, c.from, c.to, c.bytes, c.piece);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(c.expected.size())), c.expected);
        // Covers both the bytes that the case expects to stay unwritten and the guard bytes behind
        // the target.
        for (size_t i = c.expected.size(); i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "wrote byte " << i;
    }
}

// The next sample is read from where this one ended, so bytes the reader fetched but did not use
// must not move the file position.
TEST_F(DriverLayer, SampleReaderLeavesTheFileBehindTheValuesRead)
{
    // Longer than the 2000 bytes the two reads consume, so that reading ahead would show in the
    // position.
    const Bytes source = builders::ramp(3000);
    const std::string path = builders::write_temp_file(source, "two-samples.raw");
    DosFile* file = dos_open_read(path.c_str());
    ASSERT_NE(file, nullptr);
    Bytes first(1000), second(2000);
    sample_reader_open(file, SMP_16BIT | SMP_SIGNED, SMP_16BIT | SMP_SIGNED);
    sample_reader_read(first.data(), 1000);
    EXPECT_EQ(dos_tell(file), 1000);
    // Opening again without a seek goes on at byte 1000, with a new source format.
    sample_reader_open(file, SMP_SIGNED, SMP_SIGNED | SMP_16BIT);
    sample_reader_read(second.data(), 2000);
    EXPECT_EQ(dos_tell(file), 2000) << "an 8-bit source read into 16 bits takes half the bytes";
    dos_close(file);
    EXPECT_EQ(first, Bytes(source.begin(), source.begin() + 1000));
    // The 8-bit value becomes the upper byte, the second of each little-endian pair: source[1000]
    // lands in second[1] and source[1999] in second[1999].
    EXPECT_EQ(second[1], source[1000]);
    EXPECT_EQ(second[1999], source[1999]);
}

TEST_F(DriverLayer, SampleReaderLeavesTheFileBehindTheAdpcmBytesRead)
{
    const std::string path = builders::write_temp_file(builders::ramp(100), "packed.raw");
    DosFile* file = dos_open_read(path.c_str());
    ASSERT_NE(file, nullptr);
    Bytes out(9);
    // Two values share a byte behind the 16 bytes of steps, so 8 values take 4 bytes and 9 take 5,
    // the last one half used.
    for (const auto& [values, end] : {std::pair{9u, 16 + 5}, {8u, 16 + 4}}) {
        // Goes before the open, because the reader must find the step table again at the start of
        // the file.
        dos_seek(file, 0, DOS_SEEK_SET);
        sample_reader_open(file, SMP_ADPCM | SMP_SIGNED, SMP_SIGNED);
        sample_reader_read(out.data(), values);
        EXPECT_EQ(dos_tell(file), end) << values << " values";
    }
    dos_close(file);
}
