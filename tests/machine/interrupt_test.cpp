// The card's interrupts through the 8259s to the CPU: timers, voice ramps,
// acknowledgement, masks, latches and end of interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "machine/machine.h"
#include "machine/pic8259.h"
#include "support/machine_helpers.h"

using namespace machine_test;

namespace {

constexpr uint8_t LINE_11_CODE = 5;  // IRQ latch code of line 11
constexpr uint8_t VECTOR_11 = 0x73;

// What the entry on line 11 saw, and how it behaves.
struct EntryLog {
    std::vector<uint64_t> times;
    std::vector<size_t> frames;  // frames captured when it ran
    std::vector<uint8_t> status;
    bool send_eoi = true;
    bool acknowledge_timer = true;
    CaptureSink* capture = nullptr;
};
EntryLog entry_log;

void line_11_entry()
{
    EntryLog& log = entry_log;
    EXPECT_FALSE(machine::interrupt_flag());
    log.times.push_back(machine::now_ns());
    log.frames.push_back(log.capture ? log.capture->frame_count() : 0);
    uint8_t status = machine::port_in8(CARD_BASE + 0x006);
    log.status.push_back(status);
    if ((status & 0x0C) && log.acknowledge_timer) {
        uint8_t enabled = read_register8(0x45);
        write_register8(0x45, enabled & uint8_t(~(status & 0x0C)));
        write_register8(0x45, enabled);
    }
    if (status & 0x60)
        while ((read_register8(0x8F) & 0xC0) != 0xC0) {
        }
    if (status & 0x80)
        read_register8(0x41);
    if (log.send_eoi) {
        machine::port_out8(0xA0, 0x63);
        machine::port_out8(0x20, 0x20);
    }
}

class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine::install(exact_config());
        entry_log = EntryLog{};
        entry_log.capture = &capture_output();
        machine::set_vector(VECTOR_11, machine::Vector{line_11_entry, 0x1234});
        unmask_line_11();
        card_up(0x07, LINE_11_CODE);
        machine::set_interrupt_flag(true);
    }
    static void unmask_line_11()
    {
        machine::port_out8(0xA1, machine::port_in8(0xA1) & 0xF7);
        machine::port_out8(0x21, machine::port_in8(0x21) & 0xFB);
    }
    static void start_timer(int timer, uint8_t count)
    {
        write_register8(timer == 1 ? 0x46 : 0x47, uint8_t(256 - count));
        write_register8(0x45, timer == 1 ? 0x04 : 0x08);
        machine::port_out8(CARD_BASE + 0x008, 4);
        machine::port_out8(CARD_BASE + 0x009, timer == 1 ? 0x01 : 0x02);
    }
    static std::vector<uint64_t> intervals(const std::vector<uint64_t>& times)
    {
        std::vector<uint64_t> result;
        for (size_t i = 1; i < times.size(); ++i)
            result.push_back(times[i] - times[i - 1]);
        return result;
    }
};

TEST_F(InterruptTest, TimersInterruptAtTheirPeriodOfEmulatedTime)
{
    struct Case {
        int timer;
        uint8_t count;
        uint64_t period_ns;
    } cases[] = {{1, 83, 6640000}, {1, 1, 80000}, {2, 10, 3200000}};
    for (const Case& c : cases) {
        SetUp();
        uint64_t start = machine::now_ns();
        start_timer(c.timer, c.count);
        run_us(100000);
        ASSERT_GE(entry_log.times.size(), 10u) << c.timer << " " << int(c.count);
        EXPECT_EQ(entry_log.times[0] - start, c.period_ns);
        EXPECT_EQ(intervals(entry_log.times), std::vector<uint64_t>(entry_log.times.size() - 1, c.period_ns));
        EXPECT_EQ(entry_log.status[0], c.timer == 1 ? 0x04 : 0x08);
    }
}

TEST_F(InterruptTest, TimerExpiredFlagsReadAtTheAdlibPortUntilCleared)
{
    start_timer(1, 10);
    run_us(900);
    EXPECT_EQ(machine::port_in8(CARD_BASE + 0x008) & 0x60, 0x40);
    machine::port_out8(CARD_BASE + 0x008, 4);
    machine::port_out8(CARD_BASE + 0x009, 0x80 | 0x01);
    EXPECT_EQ(machine::port_in8(CARD_BASE + 0x008) & 0x60, 0);
}

// A running timer that register 0x45 does not enable never expires: no
// flag, no IRQ status, no interrupt. Enabled, it expires at its next period.
TEST_F(InterruptTest, ATimerExpiresOnlyWhileEnabledInRegister45)
{
    for (int timer : {1, 2}) {
        SetUp();
        uint8_t flag = timer == 1 ? 0x40 : 0x20, enable = timer == 1 ? 0x04 : 0x08;
        start_timer(timer, 1);
        write_register8(0x45, 0);
        run_us(3000);
        EXPECT_EQ(machine::port_in8(CARD_BASE + 0x008) & 0x60, 0) << "timer " << timer;
        EXPECT_EQ(machine::port_in8(CARD_BASE + 0x006) & 0x0C, 0) << "timer " << timer;
        EXPECT_TRUE(entry_log.times.empty()) << "timer " << timer;
        write_register8(0x45, enable);
        run_us(timer == 1 ? 100 : 400);
        EXPECT_EQ(machine::port_in8(CARD_BASE + 0x008) & 0x60, flag) << "timer " << timer;
        EXPECT_EQ(entry_log.times.size(), 1u) << "timer " << timer;
    }
}

// Base+0x00B writes the latch that mix control 0x40 selects, and only that
// one: an IRQ code written with the DMA latch selected leaves the line as it
// was; written with the IRQ latch selected it moves the line.
TEST_F(InterruptTest, ALatchWriteReachesOnlyTheLatchTheMixControlSelects)
{
    constexpr uint8_t LINE_3_CODE = 3;
    struct Case {
        uint8_t mix;
        bool line_11_kept;
    } cases[] = {{0x08, true}, {0x48, false}};
    for (const Case& c : cases) {
        SetUp();
        machine::port_out8(CARD_BASE + 0x000, c.mix);
        machine::port_out8(CARD_BASE + 0x00B, LINE_3_CODE);
        machine::port_out8(CARD_BASE + 0x000, 0x08);
        start_timer(1, 10);
        run_us(2000);
        EXPECT_EQ(!entry_log.times.empty(), c.line_11_kept) << "mix control " << std::hex << int(c.mix);
    }
}

TEST_F(InterruptTest, ACauseNotAcknowledgedAtTheCardRaisesNoFurtherEdge)
{
    entry_log.acknowledge_timer = false;
    start_timer(1, 83);
    run_us(50000);
    EXPECT_EQ(entry_log.times.size(), 1u);
}

TEST_F(InterruptTest, WithoutEndOfInterruptTheLineStaysBlocked)
{
    entry_log.send_eoi = false;
    start_timer(1, 83);
    run_us(50000);
    EXPECT_EQ(entry_log.times.size(), 1u);
    // The second controller still has line 3 in service.
    machine::port_out8(0xA0, 0x0B);
    EXPECT_EQ(machine::port_in8(0xA0), 0x08);
    // The end of interrupt frees the line; the request raised meanwhile comes in.
    machine::port_out8(0xA0, 0x63);
    machine::port_out8(0x20, 0x20);
    EXPECT_EQ(entry_log.times.size(), 2u);
}

TEST_F(InterruptTest, NothingArrivesWhileTheLineIsMaskedOrTheFlagIsClear)
{
    machine::port_out8(0xA1, machine::port_in8(0xA1) | 0x08);
    start_timer(1, 83);
    run_us(50000);
    EXPECT_TRUE(entry_log.times.empty());
    machine::port_out8(0xA1, machine::port_in8(0xA1) & 0xF7);  // the latched request arrives now
    EXPECT_EQ(entry_log.times.size(), 1u);

    machine::set_interrupt_flag(false);
    size_t seen = entry_log.times.size();
    run_us(50000);
    EXPECT_EQ(entry_log.times.size(), seen);
    machine::set_interrupt_flag(true);
    EXPECT_EQ(entry_log.times.size(), seen + 1);
}

TEST_F(InterruptTest, AWrongLatchCodeOrDisabledInterruptsDeliverNothing)
{
    struct Case {
        const char* name;
        uint8_t reset_bits, irq_code;
        bool latches_off;
    } cases[] = {
        {"latch on line 3", 0x07, 3, false},
        {"no line latched", 0x07, 0, false},
        {"reset register without interrupts", 0x03, LINE_11_CODE, false},
        {"latches disabled in the mix control", 0x07, LINE_11_CODE, true},
    };
    for (const Case& c : cases) {
        SetUp();
        card_up(c.reset_bits, c.irq_code);
        if (c.latches_off)
            machine::port_out8(CARD_BASE + 0x000, 0x01);
        start_timer(1, 83);
        run_us(50000);
        EXPECT_TRUE(entry_log.times.empty()) << c.name;
        // The timer itself ran.
        EXPECT_EQ(machine::port_in8(CARD_BASE + 0x008) & 0x40, 0x40) << c.name;
    }
}

// Every IRQ latch code raises its own line; with all lines unmasked, the
// timer interrupt arrives at that line's vector and no other.
int entries_at_vector[256];
template <uint8_t VECTOR>
void counting_entry()
{
    ++entries_at_vector[VECTOR];
    write_register8(0x45, 0);
    write_register8(0x45, 0x04);
    if (VECTOR >= 0x70)
        machine::port_out8(0xA0, 0x20);
    machine::port_out8(0x20, 0x20);
}

TEST_F(InterruptTest, EachLatchCodeRaisesItsLine)
{
    struct Case {
        uint8_t code, vector;
    } cases[] = {{2, 0x0D}, {3, 0x0B}, {4, 0x0F}, {5, 0x73}, {6, 0x74}, {7, 0x77}};
    for (const Case& c : cases) {
        SetUp();
        std::fill(std::begin(entries_at_vector), std::end(entries_at_vector), 0);
        machine::set_vector(0x0B, machine::Vector{counting_entry<0x0B>, 0});
        machine::set_vector(0x0D, machine::Vector{counting_entry<0x0D>, 0});
        machine::set_vector(0x0F, machine::Vector{counting_entry<0x0F>, 0});
        machine::set_vector(0x73, machine::Vector{counting_entry<0x73>, 0});
        machine::set_vector(0x74, machine::Vector{counting_entry<0x74>, 0});
        machine::set_vector(0x77, machine::Vector{counting_entry<0x77>, 0});
        machine::port_out8(0x21, 0);
        machine::port_out8(0xA1, 0);
        card_up(0x07, c.code);
        start_timer(1, 100);
        run_us(17000);
        for (const Case& other : cases)
            EXPECT_EQ(entries_at_vector[other.vector], other.code == c.code ? 2 : 0)
                << "code " << int(c.code) << " vector " << std::hex << int(other.vector);
    }
}

// A card jumpered to IRQ 2 (latch code 1) drives the bus pin an AT wires to
// line 9; the BIOS passes line 9 on to the IRQ 2 vector, so a handler at
// vector 0Ah that ends its interrupt at the first controller keeps getting
// interrupts.
int irq2_entries = 0;
void irq2_entry()
{
    ++irq2_entries;
    uint8_t status = machine::port_in8(CARD_BASE + 0x006);
    write_register8(0x45, 0);
    write_register8(0x45, uint8_t(status & 0x0C));
    machine::port_out8(0x20, 0x62);
}

TEST_F(InterruptTest, ACardOnIrq2ReachesTheIrq2VectorThroughLine9)
{
    constexpr uint8_t IRQ2_CODE = 1;
    constexpr uint8_t VECTOR_IRQ2 = 0x0A;
    irq2_entries = 0;
    machine::set_vector(VECTOR_IRQ2, machine::Vector{irq2_entry, 0x1234});
    card_up(0x07, IRQ2_CODE);
    machine::port_out8(0x21, machine::port_in8(0x21) & 0xFB);
    start_timer(1, 100);  // every 8 ms
    run_us(41000);
    EXPECT_EQ(irq2_entries, 5);
    EXPECT_TRUE(entry_log.times.empty());
    // Neither controller is left with a line in service.
    for (uint16_t command_port : {0x20, 0xA0}) {
        machine::port_out8(command_port, 0x0B);
        EXPECT_EQ(machine::port_in8(command_port), 0) << std::hex << command_port;
    }
}

TEST_F(InterruptTest, TheTimersDoNotRunWhileTheChipIsHeldInReset)
{
    card_up(0x00, LINE_11_CODE);
    start_timer(1, 10);
    run_us(5000);
    EXPECT_EQ(machine::port_in8(CARD_BASE + 0x008) & 0x60, 0);
    write_register8(0x4C, 0x07);
    run_us(5000);
    EXPECT_EQ(machine::port_in8(CARD_BASE + 0x008) & 0x60, 0);
    EXPECT_TRUE(entry_log.times.empty());
    // Started out of reset, the same timer runs.
    start_timer(1, 10);
    run_us(5000);
    EXPECT_EQ(entry_log.times.size(), 6u);
}

TEST_F(InterruptTest, ARampInterruptArrivesAtTheFrameTheRampEnds)
{
    select_voice(3);
    write_register8(0x00, 0x03);
    write_register16(0x09, 0);
    write_register8(0x06, 0x3F);
    write_register8(0x07, 0x04);
    write_register8(0x08, 0xFC);
    entry_log.capture->clear();
    write_register8(0x0D, 0x20);
    run_us(5000);
    ASSERT_EQ(entry_log.times.size(), 1u);
    EXPECT_EQ(entry_log.frames[0], 64u);  // 0 up to 0xFC0 by 63 a frame
    EXPECT_EQ(entry_log.status[0] & 0x40, 0x40);
}

TEST_F(InterruptTest, AVoiceEndInterruptArrivesWhenThePositionReachesTheEnd)
{
    select_voice(5);
    write_register8(0x00, 0x03);
    write_register16(0x01, 0x0400);
    write_address(0x0A, 0x100);
    write_address(0x02, 0x100);
    write_address(0x04, 0x100 + 300);
    entry_log.capture->clear();
    write_register8(0x00, 0x20);
    run_us(20000);
    ASSERT_EQ(entry_log.times.size(), 1u);
    EXPECT_EQ(entry_log.frames[0], 300u);
    EXPECT_EQ(entry_log.status[0] & 0x20, 0x20);
}

TEST_F(InterruptTest, VoiceSourcesReportOneVoiceAtATime)
{
    entry_log.send_eoi = false;
    machine::set_interrupt_flag(false);
    for (uint8_t v : {2, 9}) {
        select_voice(v);
        write_register8(0x00, 0x03);
        write_register16(0x09, 0);
        write_register8(0x06, 0x3F);
        write_register8(0x07, 0x04);
        write_register8(0x08, 0xFC);
        write_register8(0x0D, 0x20);
    }
    select_voice(9);
    write_register8(0x00, 0x20);  // voice 9 also ends at once (position 0, end 0)
    run_us(5000);
    EXPECT_EQ(read_register8(0x8F), 0x80 | 2);  // ramp only
    EXPECT_EQ(read_register8(0x8F), 9);         // wavetable and ramp
    EXPECT_EQ(read_register8(0x8F), 0xC0 | 9);  // nothing pending; the voice bits keep the last one
}

// ---------------------------------------------------------------- the controllers on their own

// As the BIOS leaves them: timer, keyboard and cascade open on the first
// controller, and line 9 for the BIOS's pass-on to IRQ 2; every other line
// a card can be jumpered to is masked. A line of the second controller
// reaches the CPU only when both its own bit and the cascade are clear.
TEST(Pic8259, StartsWithTheCardLinesMasked)
{
    machine::install(exact_config());
    EXPECT_EQ(machine::port_in8(0x21), 0xF8);
    EXPECT_EQ(machine::port_in8(0xA1), 0xFD);
    for (uint8_t line : {3, 5, 7, 9, 11, 12, 15}) {
        machine::InterruptControllers pics;
        machine::pics_reset(pics);
        machine::pics_raise(pics, line);
        EXPECT_EQ(machine::pics_pending(pics), line == 9) << int(line);
    }
    struct Case {
        uint8_t first_mask, second_mask;
        bool pending;
    } cases[] = {{0xF8, 0xF7, true}, {0xFC, 0xF7, false}, {0xF8, 0xFF, false}};
    for (const Case& c : cases) {
        machine::InterruptControllers pics;
        machine::pics_reset(pics);
        machine::pics_write(pics, 0x21, c.first_mask);
        machine::pics_write(pics, 0xA1, c.second_mask);
        machine::pics_raise(pics, 11);
        EXPECT_EQ(machine::pics_pending(pics), c.pending) << std::hex << int(c.first_mask) << " " << int(c.second_mask);
    }
}

TEST(Pic8259, PrioritiesCascadeAndEndOfInterrupt)
{
    machine::InterruptControllers pics;
    machine::pics_reset(pics);
    machine::pics_write(pics, 0x21, 0x00);
    machine::pics_write(pics, 0xA1, 0x00);
    for (uint8_t line : {7, 11, 3, 9})
        machine::pics_raise(pics, line);
    struct Step {
        uint8_t vector;
        uint16_t eoi_port;
        uint8_t eoi;
    } steps[] = {
        // 9 and 11 come through line 2, which outranks 3 and 7.
        {0x71, 0xA0, 0x20},
        {0x73, 0xA0, 0x63},
        {0x0B, 0x20, 0x20},
        {0x0F, 0x20, 0x67},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(machine::pics_pending(pics));
        uint8_t vector = machine::pics_acknowledge(pics);
        EXPECT_EQ(vector, step.vector);
        machine::pics_write(pics, step.eoi_port, step.eoi);
        if (step.eoi_port == 0xA0) {
            // The first controller still has the cascade in service.
            EXPECT_FALSE(machine::pics_pending(pics));
            machine::pics_write(pics, 0x20, 0x20);
        }
    }
    EXPECT_FALSE(machine::pics_pending(pics));
}

TEST(Pic8259, AHigherLineInterruptsALowerOneInService)
{
    machine::InterruptControllers pics;
    machine::pics_reset(pics);
    machine::pics_write(pics, 0x21, 0x00);
    machine::pics_raise(pics, 5);
    EXPECT_EQ(machine::pics_acknowledge(pics), 0x0D);
    machine::pics_raise(pics, 6);
    EXPECT_FALSE(machine::pics_pending(pics));  // lower priority waits
    machine::pics_raise(pics, 1);
    ASSERT_TRUE(machine::pics_pending(pics));
    EXPECT_EQ(machine::pics_acknowledge(pics), 0x09);
    machine::pics_write(pics, 0x20, 0x20);  // ends line 1, the highest in service
    EXPECT_FALSE(machine::pics_pending(pics));
    machine::pics_write(pics, 0x20, 0x65);
    EXPECT_EQ(machine::pics_acknowledge(pics), 0x0E);
}

TEST(Pic8259, InitialisationSetsTheVectorBaseAndClearsTheMask)
{
    machine::InterruptControllers pics;
    machine::pics_reset(pics);
    for (auto [port, value] : {std::pair{0x20, 0x11}, {0x21, 0x50}, {0x21, 0x04}, {0x21, 0x01}})
        machine::pics_write(pics, uint16_t(port), uint8_t(value));
    uint8_t mask = 0xFF;
    machine::pics_read(pics, 0x21, mask);
    EXPECT_EQ(mask, 0);
    machine::pics_raise(pics, 4);
    EXPECT_EQ(machine::pics_acknowledge(pics), 0x54);
}

}  // namespace
