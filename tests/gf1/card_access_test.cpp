// Register protocol, probe, reset, latches, memory sizing, mix control.
#include <gtest/gtest.h>

#include <functional>

#include "gf1_fixture.h"

namespace gf1_test {
namespace {

using machine::PortAccess;

// The accesses of the register protocol, built from the card's port map.
struct Expect {
    uint16_t base = BASE;
    // Each method appends the accesses of one operation and returns the object, so a chain of
    // calls reads as the expected trace in order.
    std::vector<PortAccess> list;

    // A register is selected at base + 0x103, then its data follows: a byte at base + 0x105, or
    // for reg16 a single 16-bit access at base + 0x104.
    Expect& reg8(uint8_t reg, uint8_t value)
    {
        list.push_back(out8(base + 0x103, reg));
        list.push_back(out8(base + 0x105, value));
        return *this;
    }
    Expect& reg16(uint8_t reg, uint16_t value)
    {
        list.push_back(out8(base + 0x103, reg));
        list.push_back(out16(base + 0x104, value));
        return *this;
    }
    Expect& delays(int count)
    {
        // One delay is seven reads of the card memory data port, so delays(2) expects 14 reads.
        for (int i = 0; i < count * 7; ++i)
            list.push_back(in8(base + 0x107));
        return *this;
    }
    // The address is split over two registers: 0x12345 puts 0x2345 into 0x43 and 0x01 into 0x44.
    Expect& dram_address(uint32_t address)
    {
        reg16(0x43, uint16_t(address));
        return reg8(0x44, uint8_t(address >> 16));
    }
    Expect& peek(uint32_t address)
    {
        dram_address(address);
        list.push_back(in8(base + 0x107));
        return *this;
    }
    Expect& poke(uint32_t address, uint8_t value)
    {
        dram_address(address);
        list.push_back(out8(base + 0x107, value));
        return *this;
    }
};

// Reads carry the value the card answered; compare direction, port and
// width only for them.
void expect_same_accesses(const std::vector<PortAccess>& actual, const std::vector<PortAccess>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        PortAccess a = actual[i];
        if (!a.write)
            a.value = 0;
        ASSERT_EQ(a, expected[i]) << "access " << i;
    }
}

TEST_F(CardTest, ProbePulsesTheResetAndTestsTwoBytesOfCardMemory)
{
    Gf1Result result = GF1_OK;
    auto trace = trace_of([&] { result = gf1_probe(BASE); });
    Expect e;
    // Reset goes low and high with two delays after each. Then both bytes are read, patterned with
    // 0xAA and 0x55, read back and written again.
    e.reg8(0x4C, 0).delays(2).reg8(0x4C, 1).delays(2);
    e.peek(0).peek(1).poke(0, 0xAA).poke(1, 0x55).peek(0).peek(1).poke(0, 0).poke(1, 0);
    EXPECT_EQ(result, GF1_OK);
    expect_same_accesses(trace, e.list);
}

TEST(Probe, FindsTheCardAtItsPortOnly)
{
    struct Case {
        bool present;
        uint16_t card_port, probed_port;
        Gf1Result expected;
    } cases[] = {
        {true, 0x220, 0x220, GF1_OK},      {true, 0x240, 0x240, GF1_OK},
        {true, 0x220, 0x240, GF1_NO_CARD}, {true, 0x240, 0x220, GF1_NO_CARD},
        {false, 0x220, 0x220, GF1_NO_CARD},
    };
    for (const Case& c : cases) {
        machine::Config config = card_config();
        config.card_present = c.present;
        config.card_port = c.card_port;
        machine::install(config);
        EXPECT_EQ(gf1_probe(c.probed_port), c.expected)
            << "card " << c.present << " at " << std::hex << c.card_port << ", probed " << c.probed_port;
    }
}

TEST_F(CardTest, DramTestLeavesTheTestedBytesAsTheyWere)
{
    // Values other than 0 are needed to tell restoring from clearing; the zeros in the probe's
    // trace cannot show the difference.
    machine::card_memory()[0] = 0x12;
    machine::card_memory()[1] = 0x34;
    EXPECT_EQ(gf1_dram_test(BASE), GF1_OK);
    EXPECT_EQ(card_bytes(0, 2), (std::vector<uint8_t>{0x12, 0x34}));
}

TEST_F(CardTest, PeekAndPokeReachTheAddressedCardByte)
{
    // The addresses cover both address registers up to the last byte of 1 MB. The value written
    // comes from the address, 0x45 ^ 0x5A = 0x1F for 0x12345, and differs for each one; writing
    // and reading are checked separately against the memory itself.
    for (uint32_t address : {0x00002u, 0x12345u, 0x40000u, 0xFFFFFu}) {
        gf1_poke(BASE, address, uint8_t(address ^ 0x5A));
        EXPECT_EQ(machine::card_memory()[address], uint8_t(address ^ 0x5A)) << std::hex << address;
        machine::card_memory()[address] = 0xC3;
        EXPECT_EQ(gf1_peek(BASE, address), 0xC3) << std::hex << address;
    }
}

Expect expected_reset(uint8_t voices)
{
    Expect e;
    e.poke(0, 0).poke(1, 0);
    e.reg8(0x4C, 0).delays(10).reg8(0x4C, 1).delays(10);
    e.list.push_back(out8(BASE + 0x100, 3));
    e.delays(10);
    e.list.push_back(out8(BASE + 0x100, 0));
    // Register 0x0E takes the highest voice number, not the count: 14 voices give 13 | 0xC0 =
    // 0xCD, 32 give 0xDF.
    e.reg8(0x41, 0).reg8(0x45, 0).reg8(0x49, 0).reg8(0x0E, uint8_t((voices - 1) | 0xC0));
    // Reading these registers acknowledges interrupts the chip has pending. It happens before the
    // voices are programmed and again after, so that nothing raised by the setup is left when
    // register 0x4C gets 7.
    auto clear_pending = [&] {
        e.list.push_back(in8(BASE + 0x006));
        for (uint8_t reg : {0x41, 0x49, 0x8F}) {
            e.list.push_back(out8(BASE + 0x103, reg));
            e.list.push_back(in8(BASE + 0x105));
        }
    };
    clear_pending();
    for (uint8_t v = 0; v < voices; ++v) {
        // The voice select must come first, since the registers below apply to the selected voice.
        e.list.push_back(out8(BASE + 0x102, v));
        e.reg8(0x00, 3).reg8(0x0D, 3).delays(1);
        e.reg16(0x01, 0x0400).reg16(0x02, 0).reg16(0x03, 0).reg16(0x04, 0).reg16(0x05, 0);
        e.reg8(0x06, 1).reg8(0x07, 0x10).reg8(0x08, 0xE0);
        e.reg16(0x09, 0).reg16(0x0A, 0).reg16(0x0B, 0).reg8(0x0C, 7);
    }
    clear_pending();
    e.reg8(0x4C, 7);
    return e;
}

TEST_F(CardTest, ResetProgramsEveryActiveVoiceAndNoOther)
{
    for (uint8_t voices : {14, 32}) {
        // Starts as a failure so that GF1_OK must come from the call.
        Gf1Result result = GF1_BAD_VOICES;
        auto trace = trace_of([&] { result = gf1_reset(voices); });
        EXPECT_EQ(result, GF1_OK);
        EXPECT_EQ(gf1_active_voices, voices);
        expect_same_accesses(trace, expected_reset(voices).list);
    }
    // These literals check the voice-count byte without the formula that expected_reset uses.
    EXPECT_EQ(values_of(register_writes(trace_of([] { gf1_reset(14); })), 0x0E),
              std::vector<uint16_t>{0xCD});
    EXPECT_EQ(values_of(register_writes(trace_of([] { gf1_reset(32); })), 0x0E),
              std::vector<uint16_t>{0xDF});
}

TEST_F(CardTest, ResetRefusesVoiceCountsOutsideTheChipsRange)
{
    // 13 and 33 lie just outside the range of 14 to 32. A refusal must touch no port and keep the
    // voice count at 14.
    for (uint8_t voices : {0, 13, 33, 255}) {
        Gf1Result result = GF1_OK;
        auto trace = trace_of([&] { result = gf1_reset(voices); });
        EXPECT_EQ(result, GF1_BAD_VOICES) << int(voices);
        EXPECT_TRUE(trace.empty()) << int(voices);
        EXPECT_EQ(gf1_active_voices, 14);
    }
}

TEST_F(CardTest, ResetClearsTheTimerShadowsAndKeepsInterruptsAsTheCallerHadThem)
{
    gf1_timer_control = 0x0C;
    gf1_timer_start_bits = 0x03;
    for (bool enabled : {false, true}) {
        machine::set_interrupt_flag(enabled);
        gf1_reset(14);
        EXPECT_EQ(machine::interrupt_flag(), enabled);
    }
    machine::set_interrupt_flag(false);
    EXPECT_EQ(gf1_timer_control, 0);
    EXPECT_EQ(gf1_timer_start_bits, 0);
}

TEST_F(CardTest, InterfaceWritesTheLatchesInTheCardsOrder)
{
    gf1_mix_control = 0x0B;
    auto trace = trace_of([] { gf1_set_interface(1, 1, 11, 11); });
    // Bit 0x40 of the register at the base port decides which latch the next write to +0x00B
    // reaches: after 0x0B it is the DMA latch, after 0x4B the IRQ latch. The bit appears only in
    // the port writes; the shadow gf1_mix_control ends without it.
    std::vector<PortAccess> expected = {
        out8(BASE + 0x00F, 5), out8(BASE, 0x0B), out8(BASE + 0x00B, 0), out8(BASE + 0x00F, 0),
        out8(BASE, 0x0B),      out8(BASE + 0x00B, 0xC1), out8(BASE, 0x4B), out8(BASE + 0x00B, 0x45),
        out8(BASE, 0x0B),      out8(BASE + 0x00B, 0x41), out8(BASE, 0x4B), out8(BASE + 0x00B, 0x45),
        out8(BASE + 0x102, 0), out8(BASE, 0x0B),       out8(BASE + 0x102, 0),
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(gf1_mix_control, 0x0B);
}

TEST_F(CardTest, LatchBytesCombineOrShareTheLines)
{
    struct Case {
        uint16_t dma1, dma2, irq1, irq2;
        // The low three bits hold the code of the first line, the next three that of the second.
        // DMA 1 and 5 have codes 1 and 3, so the byte is 1 | 3 << 3 = 0x19. Two equal lines set
        // 0x40 instead of a second code: 1 and 1 give 0x41. Equal zeros do not count as shared and
        // give 0x00.
        uint8_t dma_byte, irq_byte;
    } cases[] = {
        {1, 1, 11, 11, 0x41, 0x45}, {1, 1, 11, 7, 0x41, 0x25}, {1, 5, 11, 0, 0x19, 0x05},
        {3, 0, 5, 5, 0x02, 0x42},   {7, 6, 15, 12, 0x25, 0x37}, {2, 4, 9, 10, 0x00, 0x00}, {2, 2, 9, 9, 0x40, 0x40},
        {0, 0, 0, 0, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        gf1_mix_control = 0x03;
        auto latch = only_ports(trace_of([&] { gf1_set_interface(c.dma1, c.dma2, c.irq1, c.irq2); }),
                                [](uint16_t p) { return p == BASE + 0x00B; });
        std::vector<PortAccess> expected = {out8(BASE + 0x00B, 0), out8(BASE + 0x00B, c.dma_byte | 0x80),
                                            out8(BASE + 0x00B, c.irq_byte), out8(BASE + 0x00B, c.dma_byte),
                                            out8(BASE + 0x00B, c.irq_byte)};
        EXPECT_EQ(latch, expected) << c.dma1 << "," << c.dma2 << "," << c.irq1 << "," << c.irq2;
        // Bit 0x08 is set by the call: 0x03 before, 0x0B after.
        EXPECT_EQ(gf1_mix_control, 0x0B);
    }
}

// Every register sequence, from voice select or register select to its
// data, runs with interrupts disabled, and the caller's interrupt state is
// back afterwards: the interrupt service uses the same select ports.
TEST_F(OpenCardTest, EveryRegisterSequenceRunsWithInterruptsOffAndRestoresTheCallersState)
{
    // Static, so that the lambdas below can use it without a capture.
    static uint8_t buffer[64];
    struct Case {
        const char* name;
        std::function<void()> operation;
    } cases[] = {
        {"peek", [] { gf1_peek(BASE, 0x1234); }},
        {"poke", [] { gf1_poke(BASE, 0x1234, 7); }},
        {"long values", [] { gf1_poke_long(0x2000, gf1_peek_long(0x2004)); }},
        {"dram test", [] { gf1_dram_test(BASE); }},
        {"reset", [] { gf1_reset(14); }},
        {"interface", [] { gf1_set_interface(1, 1, 11, 7); }},
        {"frequency", [] { gf1_set_voice_frequency(2, 8363); }},
        {"balance", [] { gf1_set_voice_balance(2, 3); }},
        {"stop voice", [] { gf1_stop_voice(2); }},
        {"start voice", [] { gf1_start_voice(2, 0x100, 0x100, 0x180, VOICE_LOOP); }},
        {"set volume", [] { gf1_set_volume(2, 1234); }},
        {"read volume", [] { gf1_read_volume(2); }},
        {"stop volume", [] { gf1_stop_volume(2); }},
        {"ramp", [] { gf1_ramp_volume(2, 0x800, 0x900, 63, 0); }},
        {"linear ramp", [] { gf1_ramp_to_linear_volume(2, 300, 63, 0); }},
        {"linear volume", [] { gf1_set_linear_volume(2, 300); }},
        {"timer start", [] { gf1_timer_start(2, 200); }},
        {"timer stop", [] { gf1_timer_stop(2); }},
        {"download", [] { gf1_dram_download(buffer, 0, 0x3000, sizeof buffer, 1); }},
    };
    auto register_port = [](uint16_t port) {
        return (port >= BASE + 0x102 && port <= BASE + 0x107) || port == BASE + 0x008 || port == BASE + 0x009;
    };
    for (const Case& c : cases) {
        // With interrupts on, the operation has to switch them off itself; with them off, it must
        // not switch them on when it is done.
        for (bool enabled : {true, false}) {
            machine::set_interrupt_flag(enabled);
            auto accesses = only_ports(trace_of(c.operation), register_port);
            EXPECT_EQ(machine::interrupt_flag(), enabled) << c.name;
            machine::set_interrupt_flag(true);
            // An empty list would let the loop below pass without having checked anything.
            ASSERT_FALSE(accesses.empty()) << c.name;
            for (const PortAccess& a : accesses)
                ASSERT_FALSE(a.interrupts_enabled) << c.name << ": port " << std::hex << a.port;
        }
    }
}

TEST(DramSize, ReportsEachFittedSize)
{
    for (uint16_t kb : {256, 512, 768, 1024}) {
        machine::install(card_config(kb));
        // gf1_dram_size takes no port, and these plain tests have no fixture, so they set the
        // driver's port variables by hand.
        gf1_base_port = BASE;
        gf1_ports = gf1_ports_at(BASE);
        machine::card_memory()[0] = 0x77;
        EXPECT_EQ(gf1_dram_size(), kb);
        EXPECT_EQ(machine::card_memory()[0], 0x77) << kb;
    }
}

// The first address that does not hold its byte ends the sizing at once;
// only the byte kept from address 0 is written back after it.
TEST(DramSize, StopsAtTheFirstAddressThatDoesNotAnswer)
{
    for (uint16_t kb : {256, 512}) {
        machine::install(card_config(kb));
        gf1_base_port = BASE;
        gf1_ports = gf1_ports_at(BASE);
        machine::card_memory()[0] = 0x77;
        std::vector<PortAccess> trace = trace_of([] { gf1_dram_size(); });
        // The first address past the fitted memory: 256 KB gives 0x40000.
        uint32_t end = uint32_t(kb) * 1024;
        Expect tail;
        tail.peek(0).peek(end).poke(end, 0xAA).peek(end).poke(0, 0x77);
        // Only the end of the trace is compared; this check keeps the iterator subtraction below
        // inside the vector.
        ASSERT_GE(trace.size(), tail.list.size());
        std::vector<PortAccess> last(trace.end() - tail.list.size(), trace.end());
        expect_same_accesses(last, tail.list);
    }
}

TEST_F(CardTest, MixControlOperationsChangeOneBitEach)
{
    // Line out and line in are on when their bits, 0x02 and 0x01, are clear; the microphone is on
    // when 0x04 is set. The whole register is written, with the other bits taken over from the
    // shadow.
    struct Case {
        void (*operation)();
        uint8_t before, after;
    } cases[] = {
        {gf1_line_out_on, 0x0B, 0x09}, {gf1_line_out_off, 0x09, 0x0B}, {gf1_line_in_on, 0x0B, 0x0A},
        {gf1_line_in_off, 0x0A, 0x0B}, {gf1_mic_on, 0x0B, 0x0F},       {gf1_mic_off, 0x0F, 0x0B},
    };
    for (const Case& c : cases) {
        gf1_mix_control = c.before;
        auto trace = trace_of(c.operation);
        EXPECT_EQ(trace, std::vector<PortAccess>{out8(BASE, c.after)});
        EXPECT_EQ(gf1_mix_control, c.after);
    }
    gf1_mix_control = 0x09 | 0x04;
    EXPECT_EQ(gf1_line_out_enabled(), 1);
    EXPECT_EQ(gf1_line_in_enabled(), 0);
    // Returns the masked bit, not 1, so callers must test for nonzero.
    EXPECT_EQ(gf1_mic_enabled(), 0x04);
}

}  // namespace
}  // namespace gf1_test
