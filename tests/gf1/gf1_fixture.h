// Helpers for the GF1 layer's tests: a fresh machine per test, port traces
// and their decoding into GF1 register writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gf1/gf1.h"
#include "machine/machine.h"
#include "support/machine_helpers.h"

namespace gf1_test {

constexpr uint16_t BASE = 0x220;

machine::Config card_config(uint16_t dram_kb = 1024);

using machine_test::trace_of;

machine::PortAccess out8(uint16_t port, uint8_t value);
machine::PortAccess out16(uint16_t port, uint16_t value);
machine::PortAccess in8(uint16_t port);

// Only the accesses for which keep(port) holds.
std::vector<machine::PortAccess> only_ports(const std::vector<machine::PortAccess>& trace,
                                            const std::function<bool(uint16_t)>& keep);
std::vector<machine::PortAccess> writes_only(const std::vector<machine::PortAccess>& trace);

using machine_test::register_writes;
using machine_test::RegisterWrite;
using machine_test::values_of;

// A machine with a card, the layer pointed at it (as gf1_open leaves it,
// without gf1_open's own writes): for tests of single operations.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override { use_card(card_config()); }
    void use_card(const machine::Config& config, uint8_t voices = 14);
    Gf1Config layer_config() const;

    machine::Config config_;
};

// As CardTest, with the card opened by gf1_open and interrupts enabled.
class OpenCardTest : public CardTest {
protected:
    void SetUp() override { open_card(card_config()); }
    void TearDown() override;
    void open_card(const machine::Config& config, uint8_t voices = 14);
};

using machine_test::card_bytes;
uint32_t card_long(uint32_t address);

}  // namespace gf1_test
