// The I/O port bus: the devices in address order, the trace, and the cost
// of one access in emulated time.
#include "machine/pc.h"

namespace machine {
namespace {

constexpr uint8_t FLOATING_BUS = 0xFF;  // a read nobody answers
// The interrupt and DMA controllers answer below this port; above it, where
// the card's ports lie, only the card does, so its accesses skip them.
constexpr uint16_t CONTROLLER_PORTS_END = 0x100;

// Out of line: the trace's vector would otherwise cost every access its
// registers.
[[gnu::noinline, gnu::cold]] void add_to_trace(Pc& m, bool write, uint16_t port, uint16_t value, uint8_t width)
{
    m.trace.push_back(PortAccess{write, port, value, width, m.interrupt_flag});
}

void record(Pc& m, bool write, uint16_t port, uint16_t value, uint8_t width)
{
    if (m.tracing)
        add_to_trace(m, write, port, value, width);
}

// Runs the devices up to the access, as the CPU gets there.
void catch_up(Pc& m)
{
    if (m.devices_ns < m.now_ns)
        advance_to(m.now_ns);
}

// The access takes its bus time; interrupts may be taken after it. After a
// plain access, while the devices stay quiet, only the clock moves: nothing
// else could happen, and nothing that an interrupt depends on has changed
// since the last access ran the devices and looked for interrupts.
[[gnu::always_inline]] inline void after_access(Pc& m, bool plain)
{
    uint64_t until = m.now_ns + m.config.port_access_ns;
    if (plain && quiet_through(m, until)) {
        pass_quiet_time(m, until);
        m.now_ns = until;
        return;
    }
    advance_to(until);
}

// Each access tells whether it was plain (see CardAccess): only the card's
// can be; the controllers' change what interrupts and transfers do. These
// and after_access are inline in every access: they are most of its path.
[[gnu::always_inline]] inline bool read8(Pc& m, uint16_t port, uint8_t& value)
{
    value = FLOATING_BUS;
    if (port < CONTROLLER_PORTS_END && (pics_read(m.pics, port, value) || dma_read(m.dma, port, value)))
        return false;
    CardAccess access = card_read8(m.card, port, value, m.now_ns);
    if (access == CardAccess::not_card)
        value = FLOATING_BUS;
    return access == CardAccess::plain;
}

[[gnu::always_inline]] inline bool write8(Pc& m, uint16_t port, uint8_t value)
{
    if (port < CONTROLLER_PORTS_END && (pics_write(m.pics, port, value) || dma_write(m.dma, port, value)))
        return false;
    return card_write8(m.card, port, value, m.now_ns) == CardAccess::plain;
}

// Whether an access now may take the quick way: the devices quiet past its
// bus time (never while tracing: see quiet_until), no transfer moving.
// `until` is when it ends.
[[gnu::always_inline]] inline bool quick_access(const Pc& m, uint64_t& until)
{
    until = m.now_ns + m.config.port_access_ns;
    return quiet_through(m, until) && !m.quiet_transfer;
}

// The full way of an access (after the platform call's hook): the devices
// run up to it, it is traced, and the devices run on after it unless it
// was plain and they stay quiet.
[[gnu::noinline]] uint8_t read8_in_full(Pc& m, uint16_t port)
{
    catch_up(m);
    uint8_t value;
    bool plain = read8(m, port, value);
    record(m, false, port, value, 8);
    after_access(m, plain);
    return value;
}

[[gnu::noinline]] void write8_in_full(Pc& m, uint16_t port, uint8_t value)
{
    catch_up(m);
    record(m, true, port, value, 8);
    after_access(m, write8(m, port, value));
}

// The quick way of an access: the machine installed, no hook to run at the
// platform call (see at_platform_call), the devices quiet past the access.
// The latches, the commonest accesses, are taken inline in port_in8 and
// port_out8, whose quick way then calls nothing and saves no registers;
// everything else goes on out of line.
[[gnu::always_inline]] inline Pc* quick_machine(uint64_t& until)
{
    Pc* m = installed_machine;
    if (m == nullptr || platform_call_hook.load(std::memory_order_relaxed) != nullptr)
        return nullptr;
    return quick_access(*m, until) ? m : nullptr;
}

// The full way, from the start of the platform call.
[[gnu::noinline]] uint8_t read8_slowly(uint16_t port)
{
    Pc& m = pc();
    at_platform_call();
    return read8_in_full(m, port);
}

[[gnu::noinline]] void write8_slowly(uint16_t port, uint8_t value)
{
    Pc& m = pc();
    at_platform_call();
    write8_in_full(m, port, value);
}

// A quick access that was not to a latch: a voice register, the card
// memory, or the full way.
[[gnu::noinline]] uint8_t read8_past_latches(Pc& m, uint16_t port)
{
    uint16_t data;
    if (card_read_voice_data(m.card, port, false, m.now_ns, data)) {
        after_access(m, true);  // the read may have had waiting frames rendered
        return uint8_t(data);
    }
    return read8_in_full(m, port);
}

[[gnu::noinline]] void write8_past_latches(Pc& m, uint16_t port, uint8_t value)
{
    if (card_write_plain_data(m.card, port, value, false)) {
        after_access(m, true);  // the write may have had waiting frames rendered
        return;
    }
    write8_in_full(m, port, value);
}

}  // namespace

void trace_start()
{
    Pc& m = pc();
    m.trace.clear();
    m.tracing = true;
    m.quiet_until_ns = 0;  // every access takes the full way, which records it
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
    uint64_t until;
    uint8_t value;
    Pc* m = quick_machine(until);
    if (m == nullptr)
        return read8_slowly(port);
    if (!card_read_latch(m->card, port, value))
        return read8_past_latches(*m, port);
    m->now_ns = m->devices_ns = until;
    return value;
}

uint16_t port_in16(uint16_t port)
{
    uint64_t until;
    uint16_t value;
    if (Pc* quick = quick_machine(until); quick != nullptr &&
        card_read_voice_data(quick->card, port, true, quick->now_ns, value)) {
        after_access(*quick, true);
        return value;
    }
    Pc& m = pc();
    at_platform_call();
    catch_up(m);
    CardAccess access = card_read16(m.card, port, value, m.now_ns);
    bool plain = access == CardAccess::plain;
    if (access == CardAccess::not_card) {
        uint8_t low, high;
        plain = read8(m, port, low);
        plain = read8(m, uint16_t(port + 1), high) && plain;
        value = uint16_t(low | (high << 8));
    }
    record(m, false, port, value, 16);
    after_access(m, plain);
    return value;
}

void port_out8(uint16_t port, uint8_t value)
{
    uint64_t until;
    Pc* m = quick_machine(until);
    if (m == nullptr)
        write8_slowly(port, value);
    else if (!card_write_latch(m->card, port, value))
        write8_past_latches(*m, port, value);
    else
        m->now_ns = m->devices_ns = until;
}

void port_out16(uint16_t port, uint16_t value)
{
    uint64_t until;
    if (Pc* quick = quick_machine(until); quick != nullptr && card_write_plain_data(quick->card, port, value, true)) {
        after_access(*quick, true);
        return;
    }
    Pc& m = pc();
    at_platform_call();
    catch_up(m);
    record(m, true, port, value, 16);
    CardAccess access = card_write16(m.card, port, value, m.now_ns);
    bool plain = access == CardAccess::plain;
    if (access == CardAccess::not_card) {
        plain = write8(m, port, uint8_t(value));
        plain = write8(m, uint16_t(port + 1), uint8_t(value >> 8)) && plain;
    }
    after_access(m, plain);
}

}  // namespace machine
