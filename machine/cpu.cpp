// The CPU as the system sees it: the interrupt flag, the vector table and
// the delivery of hardware and software interrupts.
#include "machine/pc.h"

namespace machine {
namespace {

// Deliveries nest when an entry enables interrupts itself; a runaway chain
// means the model or the system is broken, so it is cut off.
constexpr int MAX_ENTRY_DEPTH = 64;

constexpr uint16_t SECOND_PIC_COMMAND = 0xA0;
constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
constexpr uint8_t IRQ2_VECTOR = 0x0A;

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

void bios_irq9_entry()
{
    // What an AT BIOS does at line 9, where the bus's IRQ 2 pin arrives:
    // end the interrupt at the second controller and pass it on to the IRQ 2
    // vector, whose handler ends it at the first.
    Pc& m = pc();
    pics_write(m.pics, SECOND_PIC_COMMAND, NON_SPECIFIC_EOI);
    call_entry(m, IRQ2_VECTOR);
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
