// The I/O port bus: the devices in address order, the trace, and the cost
// of one access in emulated time.
#include "machine/pc.h"

namespace machine {
namespace {

constexpr uint8_t FLOATING_BUS = 0xFF;  // a read nobody answers

void record(Pc& m, bool write, uint16_t port, uint16_t value, uint8_t width)
{
    if (m.tracing)
        m.trace.push_back(PortAccess{write, port, value, width, m.interrupt_flag});
}

// Runs the devices up to the access, as the CPU gets there.
void before_access(Pc& m)
{
    check_termination();
    if (m.devices_ns < m.now_ns)
        advance_to(m.now_ns);
}

// The access takes its bus time; interrupts may be taken after it.
void after_access(Pc& m)
{
    advance_to(m.now_ns + m.config.port_access_ns);
}

uint8_t read8(Pc& m, uint16_t port)
{
    uint8_t value = FLOATING_BUS;
    if (pics_read(m.pics, port, value) || dma_read(m.dma, port, value) ||
        card_read8(m.card, port, value, m.now_ns))
        return value;
    return FLOATING_BUS;
}

void write8(Pc& m, uint16_t port, uint8_t value)
{
    if (pics_write(m.pics, port, value) || dma_write(m.dma, port, value))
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
    after_access(m);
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
    after_access(m);
    return value;
}

void port_out8(uint16_t port, uint8_t value)
{
    Pc& m = pc();
    before_access(m);
    record(m, true, port, value, 8);
    write8(m, port, value);
    after_access(m);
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
    after_access(m);
}

}  // namespace machine
