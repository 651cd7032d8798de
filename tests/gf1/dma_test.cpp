// DMA into card memory: 8237 programming with page splits, card bank splits,
// the terminal-count interrupt, waiting and its time limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>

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

// The card-side registers in the order written: 0x42 (address) and 0x41
// (start), as "42=value" and "41=value".
std::vector<std::string> card_dma_writes(const std::vector<machine::PortAccess>& trace)
{
    std::vector<std::string> out;
    for (const machine_test::RegisterWrite& w : register_writes(trace))
        if (w.reg == 0x41 || w.reg == 0x42) {
            char text[16];
            std::snprintf(text, sizeof text, "%02X=%X", w.reg, w.value);
            out.push_back(text);
        }
    return out;
}

// A buffer across a 64 KB physical page goes as two transfers, each of which
// writes its own card address before it starts, so the upload is right on a
// card that starts every DMA request at register 0x42 again as on one that
// carries its address on. A transfer starts only every 16 bytes of card
// memory (32 on a 16-bit channel): the bytes from the last such step before
// the page end to the first after it go through the DRAM port.
struct PageSplitCase {
    const char* name;
    uint8_t channel;
    uint32_t physical;
    uint16_t count;
    uint32_t card_address;
    std::vector<PortAccess> dma_writes;
    std::vector<std::string> card_writes;
};

void PrintTo(const PageSplitCase& c, std::ostream* out)
{
    *out << c.name;
}

class PageSplit : public OpenCardTest, public ::testing::WithParamInterface<PageSplitCase> {};

TEST_P(PageSplit, EachPartSetsItsOwnCardAddress)
{
    const PageSplitCase& c = GetParam();
    machine::Config config = card_config();
    config.card_dma1 = config.card_dma2 = c.channel;
    open_card(config);
    uint8_t* buffer = buffer_at(c.physical, c.count);
    Gf1Result result = GF1_BAD_CONFIG;
    auto trace = trace_of([&] { result = gf1_dram_download(buffer, 0, c.card_address, c.count, true); });
    ASSERT_EQ(result, GF1_OK);
    EXPECT_EQ(only_ports(writes_only(trace), dma_controller_port), c.dma_writes);
    EXPECT_EQ(card_dma_writes(trace), c.card_writes);
    EXPECT_EQ(card_bytes(c.card_address, c.count), bytes_of(buffer, c.count));
    EXPECT_EQ(gf1_dram_dma_busy(), 0);
    EXPECT_EQ(gf1_dma_state, 0);
}

TEST_P(PageSplit, LandsWholeOnACardThatStartsEveryRequestAtItsAddressRegister)
{
    const PageSplitCase& c = GetParam();
    machine::Config config = card_config();
    config.card_dma1 = config.card_dma2 = c.channel;
    config.card_dma_as_dosbox = true;
    open_card(config);
    uint8_t* buffer = buffer_at(c.physical, c.count, 77);
    ASSERT_EQ(gf1_dram_download(buffer, 0, c.card_address, c.count, true), GF1_OK);
    EXPECT_EQ(card_bytes(c.card_address, c.count), bytes_of(buffer, c.count));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageSplit,
    ::testing::Values(
        // The page ends at a step: 256 bytes, 16 by the port, 248.
        PageSplitCase{"page_end_at_a_step", 1, 0x1FF00, 520, 0x1000,
                      joined(first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0xFF00, 1, 0x00FF),
                             first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0x0010, 2, 0x00F7)),
                      {"42=100", "41=21", "42=111", "41=21"}},
        // 248 bytes to the page end: 240, then 16 by the port across it, 264.
        PageSplitCase{"page_end_between_steps", 1, 0x1FF08, 520, 0x1000,
                      joined(first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0xFF08, 1, 0x00EF),
                             first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0x0008, 2, 0x0107)),
                      {"42=100", "41=21", "42=110", "41=21"}},
        // A 16-bit channel counts words and steps by 32 bytes: 16 bytes to the
        // page end, so the first 32 go by the port and the 8237 moves the rest.
        PageSplitCase{"sixteen_bit_channel", 5, 0x2FFF0, 64, 0x2000,
                      first_part(0xD4, 0xD6, 0xD8, 0xC4, 0x8B, 0xC6, 1, 0x49, 0x8008, 3, 15),
                      {"42=101", "41=25"}},
        // A few KB on each side, as the DOSBox test uploads them.
        PageSplitCase{"kilobytes_on_each_side", 3, 0x1E800, 12000, 0x4000,
                      joined(first_part(0x0A, 0x0B, 0x0C, 0x06, 0x82, 0x07, 3, 0x4B, 0xE800, 1, 0x17FF),
                             first_part(0x0A, 0x0B, 0x0C, 0x06, 0x82, 0x07, 3, 0x4B, 0x0010, 2, 0x16CF)),
                      {"42=400", "41=21", "42=581", "41=21"}},
        // Within the last step of the buffer: the 8237 part, then 8 bytes by the port.
        PageSplitCase{"page_end_in_the_last_step", 1, 0x2FE00, 520, 0x1000,
                      first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x49, 0xFE00, 2, 0x01FF),
                      {"42=100", "41=21"}}),
    [](const ::testing::TestParamInfo<PageSplitCase>& info) { return std::string(info.param.name); });

// An auto-initialising transfer keeps its one 8237 buffer: across a page it
// is split by the 8237 alone, the second part programmed from the
// terminal-count interrupt, and the card's address carries on.
TEST_F(OpenCardTest, AutoInitialisingTransferAcrossAPageSplitsOnlyThe8237)
{
    uint8_t* buffer = buffer_at(0x1FF00, 520);
    Gf1Result result = GF1_BAD_CONFIG;
    auto trace = trace_of([&] { result = gf1_dram_download(buffer, DMA_AUTO_INIT, 0x1000, 520, true); });
    ASSERT_EQ(result, GF1_OK);
    auto expected = joined(first_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x59, 0xFF00, 1, 0x00FF),
                           second_part(0x0A, 0x0B, 0x0C, 0x02, 0x83, 0x03, 1, 0x59, 0x0000, 2, 0x0107));
    EXPECT_EQ(only_ports(writes_only(trace), dma_controller_port), expected);
    EXPECT_EQ(card_dma_writes(trace), (std::vector<std::string>{"42=100", "41=21", "41=21"}));
    EXPECT_EQ(card_bytes(0x1000, 520), bytes_of(buffer, 520));
}

// On a 16-bit channel the card should take the DMA address in its 16-bit
// form; DOSBox's card takes the byte address. Opening the card finds out
// which, and uploads land where they should on either.
TEST_F(OpenCardTest, OpeningLearnsHowASixteenBitChannelTakesTheCardAddress)
{
    struct Case {
        uint8_t channel;
        bool as_dosbox;
        bool takes_16bit_form;
    } cases[] = {{5, false, true}, {5, true, false}, {7, true, false}, {1, true, true}};
    for (const Case& c : cases) {
        machine::Config config = card_config();
        config.card_dma1 = config.card_dma2 = c.channel;
        config.card_dma_as_dosbox = c.as_dosbox;
        open_card(config);
        EXPECT_EQ(gf1_dma_takes_16bit_form, c.takes_16bit_form) << int(c.channel) << " " << c.as_dosbox;
        uint8_t* buffer = buffer_at(0x1F000, 8192, 31);
        ASSERT_EQ(gf1_dram_download(buffer, 0, 0x24000, 8192, true), GF1_OK);
        EXPECT_EQ(card_bytes(0x24000, 8192), bytes_of(buffer, 8192)) << int(c.channel) << " " << c.as_dosbox;
        gf1_close();
    }
}

// The bytes that go through the DRAM port get the top bit of each sample
// flipped as the card's DMA flips it, 8-bit and 16-bit data alike; an
// upload reads the card's bytes as they are, as its DMA does.
TEST_F(OpenCardTest, BytesByThePortAreConvertedAsByTheDma)
{
    for (uint8_t request : {uint8_t(0), uint8_t(DMA_INVERT_MSB), uint8_t(DMA_INVERT_MSB | DMA_16BIT_DATA)}) {
        uint8_t* whole = buffer_at(0x40000, 96, 5);
        ASSERT_EQ(gf1_dram_download(whole, request, 0x6000, 96, true), GF1_OK);
        uint8_t* across = buffer_at(0x4FFD4, 96, 5);  // 44 bytes to the page end
        ASSERT_EQ(gf1_dram_download(across, request, 0x7000, 96, true), GF1_OK);
        EXPECT_EQ(card_bytes(0x7000, 96), card_bytes(0x6000, 96)) << int(request);

        uint8_t* back = machine::conventional_memory() + 0x5FFD4;
        std::fill(back, back + 96, 0);
        ASSERT_EQ(gf1_dram_upload(back, request, 0x7000, 96, true), GF1_OK);
        EXPECT_EQ(bytes_of(back, 96), card_bytes(0x7000, 96)) << int(request);
    }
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
