// The CPU as the system sees it: the interrupt flag, the vector table and
// the delivery of hardware and software interrupts.
#include "machine/pc.h"

namespace machine {
namespace {

// Deliveries nest when an entry enables interrupts itself; a runaway chain
// means the model or the system is broken, so it is cut off.
constexpr int MAX_ENTRY_DEPTH = 64;

void call_entry(Pc& m, uint8_t number)
{
    Entry entry = m.vectors[number].entry;
    bool saved = m.interrupt_flag;
    m.interrupt_flag = false;
    ++m.entry_depth;
    if (entry)
        entry();
    --m.entry_depth;
    m.interrupt_flag = saved;
}

}  // namespace

bool interrupt_flag()
{
    return pc().interrupt_flag;
}

void set_interrupt_flag(bool enabled)
{
    Pc& m = pc();
    m.interrupt_flag = enabled;
    if (enabled)
        deliver_interrupts();
}

void deliver_interrupts()
{
    Pc& m = pc();
    while (m.interrupt_flag && m.entry_depth < MAX_ENTRY_DEPTH && pics_pending(m.pics))
        call_entry(m, pics_acknowledge(m.pics));
}

void default_entry()
{
}

Vector get_vector(uint8_t number)
{
    return pc().vectors[number];
}

void set_vector(uint8_t number, Vector vector)
{
    pc().vectors[number] = vector;
}

void software_interrupt(uint8_t number, Registers& registers)
{
    Pc& m = pc();
    Registers* outer = m.software_registers;
    m.software_registers = &registers;
    call_entry(m, number);
    m.software_registers = outer;
}

Registers& interrupt_registers()
{
    static Registers none{};
    Pc& m = pc();
    return m.software_registers ? *m.software_registers : none;
}

}  // namespace machine
