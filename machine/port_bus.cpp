// The I/O port bus: the devices in address order, the trace, and the cost
// of one access in emulated time.
#include "machine/pc.h"

namespace machine {
namespace {

constexpr uint8_t FLOATING_BUS = 0xFF;  // a read nobody answers
// The interrupt and DMA controllers answer below this port; above it, where
// the card's ports lie, only the card does, so its accesses skip them.
constexpr uint16_t CONTROLLER_PORTS_END = 0x100;

void record(Pc& m, bool write, uint16_t port, uint16_t value, uint8_t width)
{
    if (m.tracing)
        m.trace.push_back(PortAccess{write, port, value, width, m.interrupt_flag});
}

// Runs the devices up to the access, as the CPU gets there.
void before_access(Pc& m)
{
    at_platform_call();
    if (m.devices_ns < m.now_ns)
        advance_to(m.now_ns);
}

// Accesses that change nothing the devices' timing or the interrupt lines
// depend on: the card's voice and register selects, the data byte it holds
// for the next 16-bit register, bytes of card memory, the IRQ status and
// timer flags read, and the voice registers, written or read. A voice's
// registers decide the frames still to come, which are rendered after the
// access as they would be anyway, and its pending interrupt flags are set
// only by rendering and cleared only by register 0x8F and the reset. Most
// of what the GF1 layer does during play is of this kind (its register
// delay alone reads card memory seven times).
constexpr uint8_t LAST_VOICE_REGISTER = 0x0D;       // written as 0x00..0x0D
constexpr uint8_t FIRST_VOICE_READ = 0x80;          // read as 0x80..0x8E (0x8F clears what it reports)
constexpr uint8_t LAST_VOICE_READ = 0x8E;

bool is_plain_card_access(const Pc& m, uint16_t port, bool write, bool word)
{
    const Gf1Card& card = m.card;
    if (!card.present || port < card.base)
        return false;
    uint8_t reg = card.register_select;
    switch (port - card.base) {
    case 0x006: case 0x008: return !write;
    case 0x102: case 0x103: return write;
    case 0x104:
        if (write && !word)
            return true;  // the low byte, held for the next write at 0x105
        [[fallthrough]];
    case 0x105:
        if (write)
            return reg <= LAST_VOICE_REGISTER;
        return reg >= FIRST_VOICE_READ && reg <= LAST_VOICE_READ;
    case 0x107: return true;
    default: return false;
    }
}

// The access takes its bus time; interrupts may be taken after it. After a
// plain access, while the devices stay quiet, only the clock moves: nothing
// else could happen, and nothing that an interrupt depends on has changed
// since the last access ran the devices and looked for interrupts.
void after_access(Pc& m, bool plain)
{
    uint64_t until = m.now_ns + m.config.port_access_ns;
    if (plain && m.devices_ns == m.now_ns && until < m.quiet_until_ns) {
        m.now_ns = until;
        m.devices_ns = until;
        return;
    }
    advance_to(until);
}

uint8_t read8(Pc& m, uint16_t port)
{
    uint8_t value = FLOATING_BUS;
    if (port < CONTROLLER_PORTS_END && (pics_read(m.pics, port, value) || dma_read(m.dma, port, value)))
        return value;
    if (card_read8(m.card, port, value, m.now_ns))
        return value;
    return FLOATING_BUS;
}

void write8(Pc& m, uint16_t port, uint8_t value)
{
    if (port < CONTROLLER_PORTS_END && (pics_write(m.pics, port, value) || dma_write(m.dma, port, value)))
        return;
    card_write8(m.card, port, value, m.now_ns);
}

}  // namespace

void trace_start()
{
    Pc& m = pc();
    m.trace.clear();
    m.tracing = true;
}

void trace_stop()
{
    pc().tracing = false;
}

const std::vector<PortAccess>& trace()
{
    return pc().trace;
}

uint8_t port_in8(uint16_t port)
{
    Pc& m = pc();
    before_access(m);
    uint8_t value = read8(m, port);
    record(m, false, port, value, 8);
    after_access(m, is_plain_card_access(m, port, false, false));
    return value;
}

uint16_t port_in16(uint16_t port)
{
    Pc& m = pc();
    before_access(m);
    uint16_t value;
    if (!card_read16(m.card, port, value, m.now_ns))
        value = uint16_t(read8(m, port) | (read8(m, uint16_t(port + 1)) << 8));
    record(m, false, port, value, 16);
    after_access(m, is_plain_card_access(m, port, false, true));
    return value;
}

void port_out8(uint16_t port, uint8_t value)
{
    Pc& m = pc();
    before_access(m);
    record(m, true, port, value, 8);
    write8(m, port, value);
    after_access(m, is_plain_card_access(m, port, true, false));
}

void port_out16(uint16_t port, uint16_t value)
{
    Pc& m = pc();
    before_access(m);
    record(m, true, port, value, 16);
    if (!card_write16(m.card, port, value, m.now_ns)) {
        write8(m, port, uint8_t(value));
        write8(m, uint16_t(port + 1), uint8_t(value >> 8));
    }
    after_access(m, is_plain_card_access(m, port, true, true));
}

}  // namespace machine
