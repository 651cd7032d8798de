// DMA into card memory: 8237 programming with page splits, card bank splits,
// the terminal-count interrupt, waiting and its time limit.
#include <gtest/gtest.h>

#include <numeric>

#include "gf1_fixture.h"

namespace gf1_test {
namespace {

using machine::PortAccess;

bool dma_controller_port(uint16_t port)
{
    return port < 0x20 || (port >= 0x80 && port <= 0x8F) || (port >= 0xC0 && port <= 0xDF);
}

// A buffer at a chosen physical address, filled with a pattern.
uint8_t* buffer_at(uint32_t physical, uint32_t count, uint8_t seed = 1)
{
    uint8_t* buffer = machine::conventional_memory() + physical;
    for (uint32_t i = 0; i < count; ++i)
        buffer[i] = uint8_t(seed + i * 7);
    return buffer;
}

std::vector<uint8_t> bytes_of(const uint8_t* buffer, uint32_t count)
{
    return std::vector<uint8_t>(buffer, buffer + count);
}

// The 8237 writes of one transfer part as the first part programs them.
std::vector<PortAccess> first_part(uint16_t mask, uint16_t mode_port, uint16_t flipflop, uint16_t address_port,
                                   uint16_t page_port, uint16_t count_port, uint8_t channel_bits, uint8_t mode,
                                   uint16_t address, uint8_t page, uint16_t count_register)
{
    return {out8(mask, 4 | channel_bits),       out8(mode_port, mode),
            out8(flipflop, 0),                  out8(address_port, uint8_t(address)),
            out8(address_port, address >> 8),   out8(page_port, page),
            out8(flipflop, 0),                  out8(count_port, uint8_t(count_register)),
            out8(count_port, count_register >> 8), out8(mask, channel_bits)};
}

// ... and as the terminal-count interrupt programs the second.
std::vector<PortAccess> second_part(uint16_t mask, uint16_t mode_port, uint16_t flipflop, uint16_t address_port,
                                    uint16_t page_port, uint16_t count_port, uint8_t channel_bits, uint8_t mode,
                                    uint16_t address, uint8_t page, uint16_t count_register)
{
    return {out8(mask, 4 | channel_bits),       out8(flipflop, 0),
            out8(address_port, uint8_t(address)), out8(address_port, address >> 8),
            out8(page_port, page),              out8(mode_port, mode),
            out8(flipflop, 0),                  out8(count_port, uint8_t(count_register)),
            out8(count_port, count_register >> 8), out8(mask, channel_bits)};
}

std::vector<PortAccess> joined(std::vector<PortAccess> a, const std::vector<PortAccess>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(OpenCardTest, BufferAcrossA64KPageGoesAsTwo8237Transfers)
{
    uint8_t* buffer = buffer_at(0x1FF00, 520);
    Gf1Result result = GF1_BAD_CONFIG;
    auto trace = trace_of([&] { result = gf1_dram_download(buffer, 0, 0x1000, 520, true); });
    ASSERT_EQ(result, GF1_OK);
    auto expected = joined(first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0xFF00, 1, 0x00FF),
                           second_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0x0000, 2, 0x0107));
    EXPECT_EQ(only_ports(writes_only(trace), dma_controller_port), expected);
    auto writes = register_writes(trace);
    EXPECT_EQ(values_of(writes, 0x42), std::vector<uint16_t>{0x0100});
    EXPECT_EQ(values_of(writes, 0x41), (std::vector<uint16_t>{0x21, 0x21}));
    EXPECT_EQ(card_bytes(0x1000, 520), bytes_of(buffer, 520));
    EXPECT_EQ(gf1_dram_dma_busy(), 0);
}

TEST_F(OpenCardTest, SixteenBitChannelCountsWordsAndSplitsAtTheBytePage)
{
    machine::Config config = card_config();
    config.card_dma1 = 5;
    config.card_dma2 = 5;
    open_card(config);
    uint8_t* buffer = buffer_at(0x2FFF0, 64);
    Gf1Result result = GF1_BAD_CONFIG;
    auto trace = trace_of([&] { result = gf1_dram_download(buffer, 0, 0x2000, 64, true); });
    ASSERT_EQ(result, GF1_OK);
    auto expected = joined(first_part(0xD4, 0xD6, 0xD8, 0xC4, 0x8B, 0xC6, 1, 0x49, 0x7FF8, 2, 7),
                           second_part(0xD4, 0xD6, 0xD8, 0xC4, 0x8B, 0xC6, 1, 0x49, 0x8000, 3, 23));
    EXPECT_EQ(only_ports(writes_only(trace), dma_controller_port), expected);
    auto writes = register_writes(trace);
    EXPECT_EQ(values_of(writes, 0x42), std::vector<uint16_t>{0x2000 / 2 >> 4});
    EXPECT_EQ(values_of(writes, 0x41), (std::vector<uint16_t>{0x25, 0x25}));
    EXPECT_EQ(card_bytes(0x2000, 64), bytes_of(buffer, 64));
}

TEST_F(OpenCardTest, TransferAcrossACardBankGoesAsTwoCardTransfers)
{
    uint8_t* buffer = buffer_at(0x30000, 100, 9);
    Gf1Result result = GF1_BAD_CONFIG;
    auto trace = trace_of([&] { result = gf1_dram_download(buffer, 0, 0x3FFF0, 100, true); });
    ASSERT_EQ(result, GF1_OK);
    auto expected = joined(first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0x0000, 3, 15),
                           first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0x0010, 3, 83));
    EXPECT_EQ(only_ports(writes_only(trace), dma_controller_port), expected);
    EXPECT_EQ(values_of(register_writes(trace), 0x42), (std::vector<uint16_t>{0x3FFF, 0x4000}));
    EXPECT_EQ(card_bytes(0x3FFF0, 100), bytes_of(buffer, 100));
}

TEST_F(OpenCardTest, CardAddressRegisterTakesTheAddressOverSixteen)
{
    struct Case {
        uint8_t channel;
        uint16_t written;
    } cases[] = {{1, 0x0123}, {3, 0x0123}, {5, 0x0091}, {7, 0x0091}};
    for (const Case& c : cases) {
        machine::Config config = card_config();
        config.card_dma1 = config.card_dma2 = c.channel;
        open_card(config);
        uint8_t* buffer = buffer_at(0x20000, 32);
        auto trace = trace_of([&] { EXPECT_EQ(gf1_dram_download(buffer, 0, 0x1230, 32, true), GF1_OK); });
        EXPECT_EQ(values_of(register_writes(trace), 0x42), std::vector<uint16_t>{c.written}) << int(c.channel);
        gf1_close();
    }
}

TEST_F(OpenCardTest, ABufferOutsideConventionalMemoryStillReachesTheCard)
{
    std::vector<uint8_t> stack_like(512);
    std::iota(stack_like.begin(), stack_like.end(), uint8_t(3));
    ASSERT_EQ(gf1_dram_download(stack_like.data(), 0, 0x8000, 512, true), GF1_OK);
    EXPECT_EQ(card_bytes(0x8000, 512), stack_like);
    std::iota(stack_like.begin(), stack_like.end(), uint8_t(100));
    ASSERT_EQ(gf1_dram_download(stack_like.data(), 0, 0x8200, 512, true), GF1_OK);
    EXPECT_EQ(card_bytes(0x8200, 512), stack_like);
}

TEST_F(OpenCardTest, WithoutTheWaitFlagTheTransferRunsOnAfterTheCall)
{
    static int done_calls;
    done_calls = 0;
    gf1_set_dram_dma_callback([] { ++done_calls; });
    uint8_t* buffer = buffer_at(0x40000, 4096);
    auto untouched = card_bytes(0x20000, 16);
    ASSERT_EQ(gf1_dram_download(buffer, 0, 0x10000, 4096, false), GF1_OK);
    EXPECT_NE(gf1_dma_state & 0x08, 0);
    EXPECT_EQ(gf1_dram_dma_busy(), DMA_BUSY);
    EXPECT_EQ(gf1_dram_download(buffer, 0, 0x20000, 16, false), GF1_DMA_BUSY);
    EXPECT_EQ(done_calls, 0);

    ASSERT_EQ(gf1_dma_wait(), GF1_OK);
    EXPECT_EQ(gf1_dma_state, 0);
    EXPECT_EQ(gf1_dram_dma_busy(), 0);
    EXPECT_EQ(done_calls, 1);
    EXPECT_EQ(card_bytes(0x10000, 4096), bytes_of(buffer, 4096));
    EXPECT_EQ(card_bytes(0x20000, 16), untouched);  // the refused one moved nothing
}

TEST_F(OpenCardTest, WaitingReturnsOnlyAfterTheTerminalCount)
{
    uint8_t* buffer = buffer_at(0x40000, 4096);
    uint64_t before = machine::now_ns();
    ASSERT_EQ(gf1_dram_download(buffer, 0, 0x10000, 4096, true), GF1_OK);
    EXPECT_EQ(gf1_dma_state, 0);
    EXPECT_EQ(card_bytes(0x10000, 4096), bytes_of(buffer, 4096));
    // At ISA speed 4 KB take some milliseconds, well under the time limit.
    EXPECT_GT(machine::now_ns() - before, 1000000u);
    EXPECT_LT(machine::now_ns() - before, 100000000u);
    EXPECT_TRUE(machine::interrupt_flag());
}

// ULTRASND names resources the card cannot latch: an IRQ line without a
// latch code (the card's interrupt goes nowhere) or a DMA channel without one
// (the card never gets its data).
TEST(DmaWait, AnInterruptThatNeverComesEndsTheWaitAfterTheTimeLimit)
{
    Gf1Config configs[] = {{BASE, 1, 1, 10, 10}, {BASE, 2, 2, 11, 11}, {BASE, 1, 1, 4, 0}};
    for (const Gf1Config& config : configs) {
        machine::install(card_config());
        ASSERT_EQ(gf1_open(config, 14), GF1_OK);
        machine::set_interrupt_flag(true);
        uint8_t* buffer = buffer_at(0x40000, 512);
        for (int attempt = 0; attempt < 2; ++attempt) {
            uint64_t before = machine::now_ns();
            EXPECT_EQ(gf1_dram_download(buffer, 0, 0x10000, 512, true), GF1_DMA_TIMEOUT);
            uint64_t waited = machine::now_ns() - before;
            EXPECT_GE(waited, 1000000000u);
            EXPECT_LE(waited, 1200000000u);
            // The channel is idle again, so the next attempt fails the same way.
            EXPECT_EQ(gf1_dram_dma_busy(), 0);
            EXPECT_EQ(gf1_dma_state & 0x02, 0);
            EXPECT_TRUE(machine::interrupt_flag());
        }
        gf1_close();
    }
}

TEST_F(OpenCardTest, ConfigurationWithoutAUsableChannelRefusesTransfers)
{
    gf1_config.dma1 = 0;
    uint8_t* buffer = buffer_at(0x40000, 16);
    auto trace = trace_of([&] { EXPECT_EQ(gf1_dram_download(buffer, 0, 0x100, 16, true), GF1_BAD_CONFIG); });
    EXPECT_TRUE(trace.empty());
    gf1_config.dma1 = 1;
    EXPECT_EQ(gf1_dram_download(buffer, 0, 0x100, 0, true), GF1_OK);  // nothing to send
}

TEST_F(OpenCardTest, UploadReadsCardMemoryIntoAConventionalBuffer)
{
    for (uint32_t i = 0; i < 300; ++i)
        machine::card_memory()[0x5000 + i] = uint8_t(i * 13);
    uint8_t* buffer = machine::conventional_memory() + 0x1FF80;  // across a page, too
    std::fill(buffer, buffer + 300, 0);
    ASSERT_EQ(gf1_dram_upload(buffer, 0, 0x5000, 300, true), GF1_OK);
    EXPECT_EQ(bytes_of(buffer, 300), card_bytes(0x5000, 300));
}

// The request bits go to register 0x41 as they are: DMA_16BIT_DATA is the
// card's 16-bit data bit and DMA_INVERT_MSB its inversion bit, as on the real
// GF1, and as the PC model takes them.
TEST_F(OpenCardTest, InvertedDownloadTurnsUnsignedBytesSigned)
{
    uint8_t* buffer = buffer_at(0x40000, 64);
    ASSERT_EQ(gf1_dram_download(buffer, DMA_INVERT_MSB, 0x3000, 64, true), GF1_OK);
    std::vector<uint8_t> flipped = bytes_of(buffer, 64);
    for (uint8_t& b : flipped)
        b ^= 0x80;
    EXPECT_EQ(card_bytes(0x3000, 64), flipped);
}

TEST(DmaProgram, AutoInitialisingCardToHostCannotBeSplit)
{
    machine::install(card_config());
    for (DmaChannel& c : dma_channels)
        c.flags = 0;
    uint8_t* buffer = machine::conventional_memory() + 0x1FF00;
    auto trace = trace_of([&] { EXPECT_EQ(gf1_dma_program(buffer, 3, 520, 1), GF1_DMA_NO_AUTO_SPLIT); });
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(dma_channels[1].flags & DMA_BUSY, 0);
    EXPECT_EQ(gf1_dma_program(buffer, 4, 520, 1), GF1_OK);
    EXPECT_EQ(dma_channels[1].mode, 0x49 | 0x10);
    EXPECT_EQ(dma_channels[1].flags, DMA_BUSY | DMA_SPLIT);
    EXPECT_EQ(gf1_dma_program(buffer, 2, 16, 1), GF1_DMA_BUSY);
}

}  // namespace
}  // namespace gf1_test
