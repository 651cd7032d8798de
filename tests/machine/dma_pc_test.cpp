// DMA into card memory through the 8237s, and the rest of the PC: memory,
// vectors, the expanded-memory manager and the port bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "machine/machine.h"
#include "support/machine_helpers.h"

using namespace machine_test;

namespace {

// Checks DMA between conventional memory and the card, then the vectors, expanded memory, port
// bus, trace and clock of the PC. A DMA test fills a buffer, lets start() program the 8237 and the
// card, and passes emulated time; dma_entry then counts the interrupt, and the test compares the
// card's bytes with the buffer. The counter and the two saved register values are globals because
// the interrupt entry takes no arguments. SetUp must run before each transfer that is to count
// from zero, so tests with several cases call it again themselves.
int dma_interrupts;
// SetUp does not reset these two: they describe the current transfer only once dma_interrupts has
// gone up.
uint8_t dma_status_seen, dma_control_seen;

void dma_entry()
{
    ++dma_interrupts;
    dma_status_seen = machine::port_in8(CARD_BASE + 0x006);
    dma_control_seen = read_register8(0x41);
    machine::port_out8(0x20, 0x20);
}

// One DMA channel from both sides: number is the PC's, latch_code is what the card's latch takes
// for it. Channels 0 to 3 move bytes; 4 to 7 belong to the second 8237, move words and have their
// own mask, mode, flip-flop and status ports.
struct Channel {
    uint8_t number, latch_code;
    uint16_t address_port, count_port, page_port, mask_port, mode_port, flip_flop_port, status_port;
};
constexpr Channel CHANNEL_1 = {1, 1, 0x02, 0x03, 0x83, 0x0A, 0x0B, 0x0C, 0x08};
// On the second 8237 the registers lie two ports apart: channel 5 is its channel 1, so its address
// is at 0xC0 + 4 * 1 = 0xC4 and its count at 0xC6.
constexpr Channel CHANNEL_5 = {5, 3, 0xC4, 0xC6, 0x8B, 0xD4, 0xD6, 0xD8, 0xD0};

class DmaTest : public ::testing::Test {
protected:
    // Installs a fresh machine, so whatever a test puts into card memory or the controllers has to
    // come after this call.
    void SetUp() override
    {
        machine::install(exact_config());
        dma_interrupts = 0;
        machine::set_vector(0x0F, machine::Vector{dma_entry, 0});
        machine::port_out8(0x21, machine::port_in8(0x21) & 0x7F);  // line 7
        machine::set_interrupt_flag(true);
    }

    // Programs the 8237 for a transfer of `bytes` at `physical` (memory to
    // device unless `mode` says otherwise), then the card to `card_address`.
    void start(const Channel& c, uint32_t physical, uint32_t bytes, uint32_t card_address, uint8_t control,
               bool unmask = true, uint8_t mode = 0x48)
    {
        card_up(0x07, 4, c.latch_code);  // IRQ latch code 4 = line 7
        bool word = c.number >= 4;
        // The word controller counts in words: physical 0x30000 becomes 0x18000, cut to 0x8000.
        // Bit 16 thus travels in the address register's top bit.
        uint32_t address = word ? (physical >> 1) & 0xFFFF : physical & 0xFFFF;
        // The 8237 moves one unit more than its count says: 512 bytes are programmed as 511, and
        // 64 bytes on a word channel as 31. bytes must not be 0, and must be even on a word
        // channel.
        uint32_t count = (word ? bytes / 2 : bytes) - 1;
        // Bit 2 sets the channel's mask and its absence clears it. The channel stays masked while
        // its registers are written, so nothing can move from a half-written address.
        machine::port_out8(c.mask_port, uint8_t(4 | (c.number & 3)));
        machine::port_out8(c.mode_port, uint8_t(mode | (c.number & 3)));
        // Address and count each take two writes to one port. Resetting the flip-flop makes the
        // first write the low byte; the same is done again before the count.
        machine::port_out8(c.flip_flop_port, 0);
        machine::port_out8(c.address_port, uint8_t(address));
        machine::port_out8(c.address_port, uint8_t(address >> 8));
        machine::port_out8(c.page_port, uint8_t(physical >> 16));
        machine::port_out8(c.flip_flop_port, 0);
        machine::port_out8(c.count_port, uint8_t(count));
        machine::port_out8(c.count_port, uint8_t(count >> 8));
        if (unmask)
            machine::port_out8(c.mask_port, uint8_t(c.number & 3));
        // On a word channel the card keeps the two bank bits and halves the rest: 0x7FFE0 becomes
        // 0x40000 | 0x1FFF0 = 0x5FFF0. Register 0x42 drops the low four bits, so card_address must
        // be a multiple of 16, or of 32 for words.
        uint32_t card_form = word ? (card_address & 0xC0000) | ((card_address >> 1) & 0x1FFFF) : card_address;
        write_register16(0x42, uint16_t(card_form >> 4));
        // Written last because it sets the card going; 0x04 tells the card that the channel is a
        // word one.
        write_register8(0x41, uint8_t(control | (word ? 0x04 : 0)));
    }

    // Fills memory at a fixed physical address without reserving it. The values count up from
    // first and wrap after 255, so a buffer longer than 256 bytes repeats itself.
    uint8_t* buffer_at(uint32_t physical, uint32_t bytes, uint8_t first = 1)
    {
        uint8_t* buffer = machine::conventional_memory() + physical;
        std::iota(buffer, buffer + bytes, first);
        return buffer;
    }
};

TEST_F(DmaTest, A512ByteTransferLandsInCardMemoryAndEndsWithTerminalCount)
{
    uint8_t* buffer = buffer_at(0x20000, 512);
    start(CHANNEL_1, 0x20000, 512, 0x1000, 0x21);
    run_us(400);
    EXPECT_EQ(dma_interrupts, 0);  // about a microsecond a byte
    run_us(200);
    EXPECT_EQ(dma_interrupts, 1);
    EXPECT_EQ(card_bytes(0x1000, 512), std::vector<uint8_t>(buffer, buffer + 512));
    // The byte just past the transfer must still be zero, which shows that the count was not
    // overrun by one.
    EXPECT_EQ(card_bytes(0x1200, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(dma_status_seen & 0x80, 0x80);
    EXPECT_EQ(dma_control_seen & 0x40, 0x40);
    EXPECT_EQ(read_register8(0x41) & 0x40, 0);  // the read acknowledged it
    EXPECT_EQ(machine::port_in8(CHANNEL_1.status_port) & 0x02, 0x02);  // 8237 terminal count
    EXPECT_EQ(machine::port_in8(CHANNEL_1.status_port) & 0x02, 0);     // cleared by the read
}

// The system waits for an upload in idle steps of ten microseconds, no
// voice reading card memory: the bytes still arrive a microsecond each, the
// 8237 counts them, and the end comes in the step that reaches the last.
TEST_F(DmaTest, IdleStepsMoveTheBytesDueAndEndInTheStepOfTheLastByte)
{
    uint8_t* buffer = buffer_at(0x20000, 512);
    start(CHANNEL_1, 0x20000, 512, 0x1000, 0x21);
    // 51 steps bring 510 of the 512 bytes, so the interrupt has to wait for the 52nd step, after
    // the loop.
    for (uint32_t step = 1; step <= 51; ++step) {
        machine::idle();
        uint32_t due = 10 * step;
        ASSERT_EQ(card_bytes(0x1000, due), std::vector<uint8_t>(buffer, buffer + due)) << "step " << step;
        // The next byte due is never 0 in the buffer at a multiple of ten, so a zero here proves
        // that it has not come early.
        ASSERT_EQ(card_bytes(0x1000 + due, 1), std::vector<uint8_t>{0}) << "step " << step;
        if (step == 20) {
            machine::port_out8(CHANNEL_1.flip_flop_port, 0);
            uint16_t left = machine::port_in8(CHANNEL_1.count_port);
            left = uint16_t(left | (machine::port_in8(CHANNEL_1.count_port) << 8));
            // The count register holds the bytes left less one: after 200 of 512 it reads 311.
            EXPECT_EQ(left, 511 - due);
        }
    }
    EXPECT_EQ(dma_interrupts, 0);
    machine::idle();
    EXPECT_EQ(dma_interrupts, 1);
    EXPECT_EQ(card_bytes(0x1000, 513), [&] {
        std::vector<uint8_t> expected(buffer, buffer + 512);
        expected.push_back(0);
        return expected;
    }());
}

// Every DMA latch code reaches its own 8237 channel, with that channel's
// address, count and page registers.
TEST_F(DmaTest, EachLatchCodeTransfersThroughItsChannel)
{
    const Channel channels[] = {
        CHANNEL_1,
        {3, 2, 0x06, 0x07, 0x82, 0x0A, 0x0B, 0x0C, 0x08},
        CHANNEL_5,
        {6, 4, 0xC8, 0xCA, 0x89, 0xD4, 0xD6, 0xD8, 0xD0},
        {7, 5, 0xCC, 0xCE, 0x8A, 0xD4, 0xD6, 0xD8, 0xD0},
    };
    constexpr uint32_t BYTES = 96;
    uint32_t physical = 0x30000;
    for (const Channel& c : channels) {
        SetUp();
        // A different first value for each channel keeps the data of one from passing for that of
        // another.
        uint8_t* buffer = buffer_at(physical, BYTES, uint8_t(c.number * 16));
        start(c, physical, BYTES, 0x2000, 0x21);
        run_us(200);
        EXPECT_EQ(dma_interrupts, 1) << int(c.number);
        EXPECT_EQ(card_bytes(0x2000, BYTES), std::vector<uint8_t>(buffer, buffer + BYTES)) << int(c.number);
        // Each 8237 reports its own four channels in the low bits of its status, so channel 6
        // shows as bit 2.
        uint8_t bit = uint8_t(1u << (c.number & 3));
        EXPECT_EQ(machine::port_in8(c.status_port) & bit, bit) << int(c.number);
        physical += 0x20000;  // another page each time
    }
}

TEST_F(DmaTest, TheCardInvertsTheTopBitOfEach8BitSampleOnRequest)
{
    // The values run from 0x7C to 0x9B, so the inversion is seen both setting and clearing the top
    // bit.
    uint8_t* buffer = buffer_at(0x20000, 32, 0x7C);
    start(CHANNEL_1, 0x20000, 32, 0x1000, 0x21 | 0x80);
    run_us(100);
    ASSERT_EQ(dma_interrupts, 1);
    std::vector<uint8_t> expected(buffer, buffer + 32);
    for (uint8_t& b : expected)
        b ^= 0x80;
    EXPECT_EQ(card_bytes(0x1000, 32), expected);
}

TEST_F(DmaTest, WordChannelMovesWordsAndTheCardInvertsTopBitsOnRequest)
{
    // Both bytes of a sample pass through 0x80 in this range, so inverting the low byte by mistake
    // would show as well.
    uint8_t* buffer = buffer_at(0x30000, 64, 0x70);
    start(CHANNEL_5, 0x30000, 64, 0x2000, 0x21 | 0x40 | 0x80);  // 16-bit data, inverted
    run_us(100);
    EXPECT_EQ(dma_interrupts, 1);
    std::vector<uint8_t> expected(buffer, buffer + 64);
    for (size_t i = 1; i < expected.size(); i += 2)
        expected[i] ^= 0x80;  // the high byte of each 16-bit sample
    EXPECT_EQ(card_bytes(0x2000, 64), expected);
}

TEST_F(DmaTest, NothingMovesWhileTheChannelIsMaskedOrNotLatched)
{
    uint8_t* buffer = buffer_at(0x20000, 64);
    start(CHANNEL_1, 0x20000, 64, 0x1000, 0x21, false);
    // Far longer than 64 bytes need, so only the mask can be what holds the transfer back.
    run_us(1000);
    EXPECT_EQ(dma_interrupts, 0);
    EXPECT_EQ(card_bytes(0x1000, 4), std::vector<uint8_t>(4, 0));
    machine::port_out8(0x0A, 0x01);  // unmask: the transfer goes
    run_us(100);
    EXPECT_EQ(dma_interrupts, 1);
    EXPECT_EQ(card_bytes(0x1000, 64), std::vector<uint8_t>(buffer, buffer + 64));

    SetUp();
    buffer_at(0x20000, 64);
    // Channel 1 is programmed and unmasked as usual, but the request goes out on channel 3, which
    // this test has not set up.
    Channel wrong_latch = CHANNEL_1;
    wrong_latch.latch_code = 2;  // the card asks channel 3
    start(wrong_latch, 0x20000, 64, 0x1000, 0x21);
    run_us(1000);
    EXPECT_EQ(dma_interrupts, 0);
    EXPECT_EQ(card_bytes(0x1000, 4), std::vector<uint8_t>(4, 0));
}

// The 8237's mode decides whether it reads or writes conventional memory;
// the card's direction whether it takes or gives the byte. Only a matching
// pair moves the data; the terminal count comes all the same.
TEST_F(DmaTest, DataMovesOnlyWhenThe8237ModeMatchesTheCardsDirection)
{
    // Bits 2 and 3 of the mode choose the transfer: 0x08 reads memory, 0x04 writes it, and neither
    // only verifies. 0x40 is single mode.
    constexpr uint8_t MEMORY_READ = 0x48, MEMORY_WRITE = 0x44, VERIFY = 0x40;
    constexpr uint8_t DOWNLOAD = 0x21, UPLOAD = 0x23;
    // The first two flags demand an exact copy on the receiving side. memory_written without
    // memory_gets_card says only that the old bytes in memory are gone, not what has replaced
    // them.
    struct Case {
        const char* name;
        uint8_t mode, control;
        bool card_gets_buffer, memory_gets_card, memory_written;
    } cases[] = {
        {"download", MEMORY_READ, DOWNLOAD, true, false, false},
        {"upload", MEMORY_WRITE, UPLOAD, false, true, true},
        {"download with the 8237 writing memory", MEMORY_WRITE, DOWNLOAD, false, false, true},
        {"download with a verify transfer", VERIFY, DOWNLOAD, false, false, false},
        {"upload with the 8237 reading memory", MEMORY_READ, UPLOAD, false, false, false},
    };
    constexpr uint32_t BYTES = 64, CARD_AT = 0x1000, BUFFER_AT = 0x20000;
    for (const Case& c : cases) {
        SetUp();
        // The buffer holds 1 to 64 and the card 0xA0 to 0xDF. The ranges do not overlap, so a copy
        // in either direction cannot be missed.
        std::vector<uint8_t> buffer(BYTES), on_card(BYTES);
        std::iota(buffer.begin(), buffer.end(), uint8_t(1));
        std::iota(on_card.begin(), on_card.end(), uint8_t(0xA0));
        std::memcpy(machine::conventional_memory() + BUFFER_AT, buffer.data(), BYTES);
        put_card_bytes(CARD_AT, on_card);
        start(CHANNEL_1, BUFFER_AT, BYTES, CARD_AT, c.control, true, c.mode);
        run_us(200);
        EXPECT_EQ(dma_interrupts, 1) << c.name;
        const uint8_t* memory = machine::conventional_memory() + BUFFER_AT;
        std::vector<uint8_t> memory_now(memory, memory + BYTES);
        std::vector<uint8_t> card_now = card_bytes(CARD_AT, BYTES);
        // For a download that gets no data from memory the card's bytes are not pinned down: they
        // must only differ from the buffer.
        if (c.card_gets_buffer)
            EXPECT_EQ(card_now, buffer) << c.name;
        else if (c.control == DOWNLOAD)
            EXPECT_NE(card_now, buffer) << c.name;
        else
            EXPECT_EQ(card_now, on_card) << c.name;  // an upload leaves the card as it was
        if (c.memory_gets_card)
            EXPECT_EQ(memory_now, on_card) << c.name;
        else if (c.memory_written)
            EXPECT_NE(memory_now, buffer) << c.name;
        else
            EXPECT_EQ(memory_now, buffer) << c.name;
    }
}

TEST_F(DmaTest, ASecondPartCarriesOnAtTheCardAddressWhereTheFirstStopped)
{
    // 256 bytes reach exactly to the end of page 1; the other 264 lie in page 2, which needs a new
    // page register value and so a second 8237 program.
    uint8_t* buffer = buffer_at(0x1FF00, 520);
    start(CHANNEL_1, 0x1FF00, 256, 0x4000, 0x21);
    run_us(300);
    ASSERT_EQ(dma_interrupts, 1);
    // Second 8237 part from the next page; the card is restarted without 0x42.
    machine::port_out8(0x0A, 0x05);
    machine::port_out8(0x0C, 0);
    machine::port_out8(0x02, 0);
    machine::port_out8(0x02, 0);
    machine::port_out8(0x83, 2);
    machine::port_out8(0x0C, 0);
    // Low byte, then high: 0x0107 is 263, which moves 264 bytes.
    machine::port_out8(0x03, 0x07);
    machine::port_out8(0x03, 0x01);
    machine::port_out8(0x0A, 0x01);
    // Only the control register is written again, so the card must have kept its own address,
    // 0x4100 after the first 256 bytes.
    write_register8(0x41, 0x21);
    run_us(300);
    EXPECT_EQ(dma_interrupts, 2);
    EXPECT_EQ(card_bytes(0x4000, 520), std::vector<uint8_t>(buffer, buffer + 520));
}

// The card's DMA address wraps inside its 256 KB bank: a transfer that runs
// past the bank's end goes on at the bank's start, never into the next bank.
TEST_F(DmaTest, TheCardAddressWrapsInsideItsBank)
{
    struct Case {
        const Channel& channel;
        uint32_t card_address, bank;  // 16 bytes (32 on the word channel) before the bank's end
    } cases[] = {{CHANNEL_1, 0x3FFF0, 0x00000}, {CHANNEL_1, 0xBFFF0, 0x80000}, {CHANNEL_5, 0x7FFE0, 0x40000}};
    for (const Case& c : cases) {
        SetUp();
        // Half of the transfer fits before the bank's end and half wraps: for 0x7FFE0 head is
        // 0x80000 - 0x7FFE0 = 32 and bytes is 64.
        uint32_t head = c.bank + 0x40000 - c.card_address, bytes = 2 * head;
        uint8_t* buffer = buffer_at(0x20000, bytes);
        start(c.channel, 0x20000, bytes, c.card_address, 0x21);
        run_us(100);
        ASSERT_EQ(dma_interrupts, 1) << std::hex << c.card_address;
        EXPECT_EQ(card_bytes(c.card_address, head), std::vector<uint8_t>(buffer, buffer + head))
            << std::hex << c.card_address;
        EXPECT_EQ(card_bytes(c.bank, head), std::vector<uint8_t>(buffer + head, buffer + bytes))
            << std::hex << c.card_address;
        EXPECT_EQ(card_bytes(c.bank + 0x40000, head), std::vector<uint8_t>(head, 0)) << std::hex << c.card_address;
    }
}

// The 8237 counts addresses in 16 bits: a transfer that runs past the end
// of its 64 KB page carries on at the page's start.
TEST_F(DmaTest, TheChannelAddressWrapsInsideItsPage)
{
    // The two pieces start at 1 and 101, so their order on the card shows where the channel went
    // after offset 0xFFFF.
    uint8_t* tail = buffer_at(0x2FFF0, 16, 1);
    uint8_t* head = buffer_at(0x20000, 16, 101);
    start(CHANNEL_1, 0x2FFF0, 32, 0x1000, 0x21);
    run_us(100);
    ASSERT_EQ(dma_interrupts, 1);
    std::vector<uint8_t> expected(tail, tail + 16);
    expected.insert(expected.end(), head, head + 16);
    EXPECT_EQ(card_bytes(0x1000, 32), expected);
}

// The latches act only once mix control 0x08 enables them: until then the
// card asks no channel for data and raises no line.
TEST_F(DmaTest, NothingMovesBeforeTheLatchesAreEnabled)
{
    uint8_t* buffer = buffer_at(0x20000, 64);
    start(CHANNEL_1, 0x20000, 64, 0x1000, 0x21);
    machine::port_out8(CARD_BASE + 0x000, 0x03);  // latches off, before the first unit moves
    run_us(1000);
    EXPECT_EQ(dma_interrupts, 0);
    EXPECT_EQ(card_bytes(0x1000, 4), std::vector<uint8_t>(4, 0));
    // The request is still pending: enabling the latches is enough, with neither the 8237 nor the
    // card programmed again.
    machine::port_out8(CARD_BASE + 0x000, 0x0B);
    run_us(100);
    EXPECT_EQ(dma_interrupts, 1);
    EXPECT_EQ(card_bytes(0x1000, 64), std::vector<uint8_t>(buffer, buffer + 64));
}

// ---------------------------------------------------------------- the PC around the card

TEST(Pc, VectorsStartAtTheDefaultEntryAndKeepWhatIsSet)
{
    machine::install(exact_config());
    machine::Config no_ems = exact_config();
    for (int n : {0x08, 0x0F, 0x70, 0x73, 0xFF})
        EXPECT_EQ(machine::get_vector(uint8_t(n)), (machine::Vector{machine::default_entry, 0xF000}));
    machine::Vector mine{dma_entry, 0x1234};
    machine::set_vector(0x73, mine);
    EXPECT_EQ(machine::get_vector(0x73), mine);
    // A second install must drop the vector set above.
    machine::install(no_ems);
    EXPECT_EQ(machine::get_vector(0x73).entry, machine::default_entry);
}

// Programs find an expanded-memory manager this way: the segment of vector 0x67 points at a driver
// header, whose eight-character name is at offset 0x0A.
std::string name_at_vector_67()
{
    uint16_t segment = machine::get_vector(0x67).segment;
    std::string name;
    for (uint16_t i = 0; i < 8; ++i)
        name += char(machine::peek(segment, uint16_t(0x0A + i)));
    return name;
}

TEST(Pc, ExpandedMemoryManagerAnswersAtInt67)
{
    machine::Config config = exact_config();
    config.ems_pages = 300;
    machine::install(config);
    EXPECT_EQ(name_at_vector_67(), "EMMXXXX0");
    // BX and DX go in as 0xAAAA and 0xBBBB, so a call that must not touch them shows it. AH
    // returns the status: 0x4600 gives status 0 and version 4.0 as 0x40 in AL, 0x4100 the page
    // frame's segment in BX, 0x4200 free and total pages, and 0x5B00 the code 0x84 for an
    // undefined function.
    struct Case {
        uint16_t ax;
        uint16_t expect_ax, expect_bx, expect_dx;
    } cases[] = {
        {0x4600, 0x0040, 0xAAAA, 0xBBBB},
        {0x4100, 0x0000, 0xE000, 0xBBBB},
        {0x4200, 0x0000, 300, 300},
        {0x4000, 0x0000, 0xAAAA, 0xBBBB},
        {0x5B00, 0x8400, 0xAAAA, 0xBBBB},
    };
    for (const Case& c : cases) {
        machine::Registers registers{c.ax, 0xAAAA, 0, 0xBBBB, 0, 0};
        machine::software_interrupt(0x67, registers);
        EXPECT_EQ(registers.ax, c.expect_ax) << std::hex << c.ax;
        EXPECT_EQ(registers.bx, c.expect_bx) << std::hex << c.ax;
        EXPECT_EQ(registers.dx, c.expect_dx) << std::hex << c.ax;
    }
}

TEST(Pc, WithoutExpandedMemoryVector67HasNoManagerName)
{
    machine::Config config = exact_config();
    config.ems_present = false;
    machine::install(config);
    EXPECT_NE(name_at_vector_67(), "EMMXXXX0");
    machine::Registers registers{0x4600, 1, 2, 3, 4, 5};
    machine::software_interrupt(0x67, registers);
    EXPECT_EQ(registers.ax, 0x4600);  // nothing answered
}

TEST(Pc, ConventionalMemoryGivesPhysicalAddressesAndSegmentReads)
{
    machine::install(exact_config());
    uint32_t first = machine::reserve_conventional(100);
    // The first 100 bytes end off a 16-byte boundary, so the second block must be rounded up to
    // start on a paragraph.
    uint32_t second = machine::reserve_conventional(16);
    EXPECT_GE(first, 0x10000u);
    EXPECT_GE(second, first + 100);
    EXPECT_EQ(second % 16, 0u);
    // A request that cannot be met returns 0, which no valid block can have, as blocks start at
    // 0x10000 or above.
    EXPECT_EQ(machine::reserve_conventional(0xA0000), 0u);  // does not fit below 640 KB
    uint8_t* memory = machine::conventional_memory();
    EXPECT_EQ(machine::physical_address(memory + 0x1FF00), 0x1FF00u);
    int outside = 0;
    EXPECT_EQ(machine::physical_address(&outside), machine::NOT_CONVENTIONAL);
    // Segment times 16 plus offset: 0x12340 + 5 and 0x10000 + 0x2345 both name this byte.
    memory[0x12345] = 0x5A;
    EXPECT_EQ(machine::peek(0x1234, 0x0005), 0x5A);
    EXPECT_EQ(machine::peek(0x1000, 0x2345), 0x5A);
}

TEST(Pc, OnlyTheCardsPortsAnswerAndMemoryEndsAtItsFittedSize)
{
    machine::Config config = exact_config();
    config.card_port = 0x240;
    config.card_dram_kb = 256;
    machine::install(config);
    EXPECT_EQ(machine::port_in8(0x220 + 0x107), 0xFF);  // nobody at 220h
    EXPECT_EQ(machine::port_in8(0x300), 0xFF);
    // Writes one byte through the card's ports and reads it back. Register 0x43 takes the low 16
    // bits of the address and 0x44 the bits above, so 0x40000 goes in as 0 and 4.
    auto poke = [](uint32_t address, uint8_t value) {
        machine::port_out8(0x240 + 0x103, 0x43);
        machine::port_out16(0x240 + 0x104, uint16_t(address));
        machine::port_out8(0x240 + 0x103, 0x44);
        machine::port_out8(0x240 + 0x105, uint8_t(address >> 16));
        machine::port_out8(0x240 + 0x107, value);
        return machine::port_in8(0x240 + 0x107);
    };
    EXPECT_EQ(poke(0x3FFFF, 0xAA), 0xAA);
    EXPECT_EQ(poke(0x40000, 0xAA), 0xFF);  // beyond 256 KB: lost, reads 0xFF
    EXPECT_EQ(machine::card_memory_size(), 0x40000u);
    EXPECT_EQ(machine::card_memory()[0x3FFFF], 0xAA);
}

TEST(Pc, TheTraceRecordsEveryAccessWithItsWidthAndTheInterruptFlag)
{
    machine::install(exact_config());
    machine::trace_start();
    machine::port_out8(0x220 + 0x103, 0x43);
    machine::set_interrupt_flag(false);
    machine::port_out16(0x220 + 0x104, 0x1234);
    machine::set_interrupt_flag(true);
    uint8_t mask = machine::port_in8(0x21);
    machine::trace_stop();
    // This access comes after trace_stop and must not show up in the trace; writing back the value
    // just read leaves the mask as it was.
    machine::port_out8(0x21, mask);
    std::vector<machine::PortAccess> expected = {
        {true, 0x323, 0x43, 8}, {true, 0x324, 0x1234, 16}, {false, 0x21, mask, 8}};
    EXPECT_EQ(machine::trace(), expected);
    // The expected entries above do not name the interrupt flag, so it is compared separately: it
    // was off only for the 16-bit write.
    std::vector<bool> flags;
    for (const machine::PortAccess& access : machine::trace())
        flags.push_back(access.interrupts_enabled);
    EXPECT_EQ(flags, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(accesses_at(machine::trace(), 0x324).size(), 1u);
}

TEST(Pc, PortAccessesAndIdleStepsAdvanceEmulatedTime)
{
    // The default configuration, since the cost of a port access is compared with that of a
    // default Config below.
    machine::install(machine::Config{});
    uint64_t start = machine::now_ns();
    machine::port_in8(0x21);
    EXPECT_EQ(machine::now_ns() - start, machine::Config{}.port_access_ns);
    start = machine::now_ns();
    machine::idle();
    EXPECT_EQ(machine::now_ns() - start, machine::IDLE_STEP_NS);
    start = machine::now_ns();
    machine::delay_us(1234);
    EXPECT_EQ(machine::now_ns() - start, 1234000u);
}

}  // namespace
