// Opening and closing the whole card.
#include <gtest/gtest.h>

#include <array>

#include "dos/dos.h"
#include "gf1_fixture.h"

namespace gf1_test {
namespace {

using machine::PortAccess;

// Checks what opening and closing the card does to the rest of the PC: the interrupt vectors, the
// masks of the two interrupt controllers and the card's own voices, mixer and memory. The tests
// install a machine model, set the masks where they matter, take a snapshot and compare it with
// the state after gf1_open and gf1_close. Port traces cover what a snapshot can't show, such as
// which ports were written and in what order. The snapshot has to follow the install and any mask
// writes, or the test's own changes would count as the layer's.
struct PcState {
    std::array<DosVector, 256> vectors;
    uint8_t first_mask, second_mask;
};

PcState pc_state()
{
    PcState s;
    for (int i = 0; i < 256; ++i)
        s.vectors[i] = dos_get_vector(uint8_t(i));
    s.first_mask = machine::port_in8(0x21);
    s.second_mask = machine::port_in8(0xA1);
    return s;
}

std::vector<int> changed_vectors(const PcState& before)
{
    std::vector<int> changed;
    PcState now = pc_state();
    for (int i = 0; i < 256; ++i)
        if (now.vectors[i].entry != before.vectors[i].entry || now.vectors[i].segment != before.vectors[i].segment)
            changed.push_back(i);
    return changed;
}

Gf1Config layer_config_of(const machine::Config& c)
{
    return Gf1Config{c.card_port, c.card_dma1, c.card_dma2, c.card_irq1, c.card_irq2};
}

TEST(CardOpen, WithoutACardNothingOfThePcIsTouched)
{
    machine::Config config = card_config();
    config.card_present = false;
    machine::install(config);
    machine::port_out8(0x21, 0xB8);
    machine::port_out8(0xA1, 0x9D);
    PcState before = pc_state();
    // Starts as GF1_OK so that the check below can pass only if gf1_open itself reported the
    // missing card.
    Gf1Result result = GF1_OK;
    auto trace = trace_of([&] { result = gf1_open(layer_config_of(card_config()), 14); });
    EXPECT_EQ(result, GF1_NO_CARD);
    EXPECT_TRUE(changed_vectors(before).empty());
    EXPECT_EQ(machine::port_in8(0x21), 0xB8);
    EXPECT_EQ(machine::port_in8(0xA1), 0x9D);
    // Only the register protocol at the card's ports: no latch, no mix control.
    for (const PortAccess& a : writes_only(trace)) {
        EXPECT_TRUE(a.port == BASE + 0x103 || a.port == BASE + 0x104 || a.port == BASE + 0x105
                    || a.port == BASE + 0x107)
            << std::hex << a.port;
    }
}

// The set-ups before each song bring the card up again but leave the
// vectors as the open installed them, so the close still puts back the
// program's own, not the layer's entries saved a second time.
TEST(CardOpen, OpenReplacesTheLinesVectorsAndCloseRestoresThem)
{
    struct Case {
        uint8_t irq1, irq2;
        std::vector<int> vectors;
    } cases[] = {{11, 11, {0x73}}, {11, 7, {0x0F, 0x73}}, {5, 0, {0x0D}}};
    for (const Case& c : cases) {
        machine::Config config = card_config();
        config.card_irq1 = c.irq1;
        config.card_irq2 = c.irq2;
        machine::install(config);
        PcState before = pc_state();
        ASSERT_EQ(gf1_open(layer_config_of(config), 14), GF1_OK);
        EXPECT_EQ(changed_vectors(before), c.vectors) << int(c.irq1) << "," << int(c.irq2);
        EXPECT_EQ(gf1_card_setup(32), GF1_OK);
        EXPECT_EQ(gf1_card_setup(14), GF1_OK);
        EXPECT_EQ(changed_vectors(before), c.vectors) << int(c.irq1) << "," << int(c.irq2);
        EXPECT_EQ(gf1_close(), GF1_OK);
        EXPECT_TRUE(changed_vectors(before).empty()) << int(c.irq1) << "," << int(c.irq2);
    }
}

TEST(CardOpen, OpenUnmasksTheLinesAndCloseMasksThemAgainButTheCascade)
{
    machine::install(card_config());
    machine::port_out8(0x21, 0xFF);
    machine::port_out8(0xA1, 0xFF);
    ASSERT_EQ(gf1_open(layer_config_of(card_config()), 14), GF1_OK);
    EXPECT_EQ(machine::port_in8(0x21), uint8_t(0xFF & ~0x84));  // line 7 and the cascade
    EXPECT_EQ(machine::port_in8(0xA1), uint8_t(0xFF & ~0x08));  // line 11
    gf1_close();
    EXPECT_EQ(machine::port_in8(0x21), uint8_t(0xFF & ~0x04));
    EXPECT_EQ(machine::port_in8(0xA1), 0xFF);
}

// The BIOS leaves every card line masked; a program before may have masked
// the cascade too. Once open, the card's timer interrupts arrive on both
// controllers' lines all the same.
TEST(CardOpen, InterruptsArriveOnEitherControllerWhateverTheMasksWereBefore)
{
    // Static, so that the callback lambda can count without capturing anything.
    static int timer_interrupts;
    for (uint8_t irq : {11, 5}) {
        machine::Config config = card_config();
        config.card_irq1 = config.card_irq2 = irq;
        machine::install(config);
        machine::port_out8(0x21, 0xFF);
        ASSERT_EQ(gf1_open(layer_config_of(config), 14), GF1_OK);
        // Cleared after the open, so that just the interrupts of the timer run below are counted.
        timer_interrupts = 0;
        gf1_set_timer1_callback([] { ++timer_interrupts; });
        gf1_timer_start(1, 10);
        // A count of 10 at 80 microseconds a step gives one interrupt every 800 microseconds, so
        // 8000 of them hold exactly 10.
        machine::delay_us(8000);
        gf1_timer_stop(1);
        EXPECT_EQ(timer_interrupts, 10) << "line " << int(irq);
        gf1_set_timer1_callback(nullptr);
        gf1_close();
    }
}

TEST(CardOpen, OpenLeavesTheCardPlayingReady)
{
    machine::install(card_config(512));
    ASSERT_EQ(gf1_open(layer_config_of(card_config(512)), 20), GF1_OK);
    EXPECT_EQ(gf1_active_voices, 20);
    EXPECT_EQ(machine::card_active_voices(), 20);
    // The output rate falls as voices are added: 617400 / 20 gives 30870 Hz.
    EXPECT_EQ(machine::card_output_rate(), 617400u / 20);
    EXPECT_EQ(gf1_mix_control, 0x09);  // line out on, line in off, latches on
    EXPECT_EQ(gf1_free_list, 0x20u);
    EXPECT_EQ(gf1_mem_largest_free(), 0x3FFE0u);
    gf1_close();
}

TEST(CardOpen, CloseResetsTo14VoicesWithTheOutputMuted)
{
    machine::install(card_config());
    ASSERT_EQ(gf1_open(layer_config_of(card_config()), 32), GF1_OK);
    // The trace starts after the open, so the voice count written by the open is not mixed up with
    // the one the close writes.
    auto trace = trace_of([] { EXPECT_EQ(gf1_close(), GF1_OK); });
    auto writes = register_writes(trace);
    // The low bits hold the voice count less one, under two set top bits: 0xC0 | 13 = 0xCD. The
    // comparison also demands that the register is written exactly once.
    EXPECT_EQ(values_of(writes, 0x0E), std::vector<uint16_t>{0xCD});
    EXPECT_EQ(gf1_active_voices, 14);
    EXPECT_EQ(machine::card_active_voices(), 14);
    std::vector<PortAccess> mix;
    for (const PortAccess& a : writes_only(trace))
        if (a.port == BASE)
            mix.push_back(a);
    ASSERT_FALSE(mix.empty());
    // A set bit 1 turns the line output off. Checking the first and the last mixer write shows the
    // output muted when the close begins and still muted when it ends.
    EXPECT_EQ(mix.front().value & 0x02, 0x02);  // muted before the reset
    EXPECT_EQ(mix.back().value & 0x02, 0x02);
    EXPECT_EQ(gf1_line_out_enabled(), 0);
    EXPECT_EQ(gf1_line_in_enabled(), 0);
    EXPECT_EQ(gf1_mic_enabled(), 0);
}

// 33 is one above the 32 voices that other tests here open with. The card's own ports are not
// checked, just that the vectors and both masks are as they were.
TEST(CardOpen, BadVoiceCountStopsBeforeVectorsAndControllers)
{
    machine::install(card_config());
    PcState before = pc_state();
    EXPECT_EQ(gf1_open(layer_config_of(card_config()), 33), GF1_BAD_VOICES);
    EXPECT_TRUE(changed_vectors(before).empty());
    EXPECT_EQ(machine::port_in8(0x21), before.first_mask);
    EXPECT_EQ(machine::port_in8(0xA1), before.second_mask);
}

TEST(CardOpen, ResourcesOutsideTheTablesAreRefusedBeforeAnythingIsTouched)
{
    machine::install(card_config());
    Gf1Config configs[] = {{BASE, 8, 1, 11, 7}, {BASE, 1, 9, 11, 7}, {BASE, 1, 1, 16, 7}, {BASE, 1, 1, 11, 255}};
    for (const Gf1Config& c : configs) {
        Gf1Result result = GF1_OK;
        auto trace = trace_of([&] { result = gf1_open(c, 14); });
        EXPECT_EQ(result, GF1_BAD_CONFIG);
        EXPECT_TRUE(trace.empty());
    }
}

}  // namespace
}  // namespace gf1_test
