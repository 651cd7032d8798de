// Interrupt vectors (int 21h, 35h/25h), the entry stubs' slots, conventional
// memory reads and int 67h.
#include "dos/dos.h"
#include "dos/dos/real_mode.h"

extern "C" {
// Slot i belongs to stub i. Slots fill from the front and are not cleared in this file, so the
// first null one ends the taken ones.
extern DosInterruptEntry dos_entry_services[];
extern const uint32_t dos_entry_stubs[];
}

namespace {

constexpr uint8_t DOS_ENTRY_COUNT = 8;  // the stubs of interrupt_entries.S
constexpr uint8_t GET_VECTOR = 0x35;
constexpr uint8_t SET_VECTOR = 0x25;
constexpr uint8_t EMS_INTERRUPT = 0x67;

// The vectors as they were before the program first changed them, to be
// put back at exit. More numbers than the program ever sets.
constexpr uint8_t SAVED_VECTOR_MAX = 16;
struct SavedVector {
    uint8_t number;
    DosVector original;
};
DOS_ABOVE_SEGMENT SavedVector saved_vectors[SAVED_VECTOR_MAX];
uint8_t saved_count = 0;

uint16_t entry_offset(DosInterruptEntry entry)
{
    return uint16_t(reinterpret_cast<uintptr_t>(entry));
}

void remember_original(uint8_t number)
{
    // Only the first change of a number is recorded. Saving again would store the program's own
    // handler as the original.
    for (uint8_t i = 0; i < saved_count; ++i)
        if (saved_vectors[i].number == number)
            return;
    if (saved_count < SAVED_VECTOR_MAX)
        saved_vectors[saved_count++] = SavedVector{number, dos_get_vector(number)};
}

void write_vector(uint8_t number, DosVector vector)
{
    RealRegisters regs = dos_registers(SET_VECTOR);
    // The vector number goes in AL beside the function in AH: number 67h gives AX = 2567h.
    regs.eax |= number;
    // DOS takes the new vector in DS:DX, so the handler's segment replaces the default DS for this
    // call.
    regs.ds = vector.segment;
    regs.edx = entry_offset(vector.entry);
    dos_call(regs);
}

}  // namespace

DosVector dos_get_vector(uint8_t number)
{
    RealRegisters regs = dos_registers(GET_VECTOR);
    regs.eax |= number;
    dos_call(regs);
    // DOS answers in ES:BX. The entry holds only the 16-bit offset and means nothing without its
    // segment.
    return DosVector{reinterpret_cast<DosInterruptEntry>(uintptr_t(uint16_t(regs.ebx))), regs.es};
}

void dos_set_vector(uint8_t number, DosVector vector)
{
    remember_original(number);
    write_vector(number, vector);
}

void dos_restore_vectors()
{
    // Counting down to zero empties the list, so a second call writes nothing.
    while (saved_count > 0) {
        --saved_count;
        write_vector(saved_vectors[saved_count].number, saved_vectors[saved_count].original);
    }
}

DosVector dos_entry_vector(DosInterruptEntry service)
{
    uint8_t slot = 0;
    // Stops at the service's own slot or the first free one. With A and B stored, B gets slot 1
    // again and a new C gets slot 2.
    while (slot < DOS_ENTRY_COUNT && dos_entry_services[slot] != nullptr && dos_entry_services[slot] != service)
        ++slot;
    // A null service would match a free slot, so it is turned away before the store.
    if (slot == DOS_ENTRY_COUNT || service == nullptr)
        return DosVector{nullptr, 0};
    dos_entry_services[slot] = service;
    return DosVector{reinterpret_cast<DosInterruptEntry>(uintptr_t(dos_entry_stubs[slot])), program_segment()};
}

uint8_t dos_peek(uint16_t segment, uint16_t offset)
{
    return far_read8(segment, offset);
}

void dos_int67(DosRegisters* regs)
{
    // Function 0 is a placeholder: the caller's AX replaces it on the next line.
    RealRegisters call = dos_registers(0);
    call.eax = regs->ax;
    call.ebx = regs->bx;
    call.ecx = regs->cx;
    call.edx = regs->dx;
    call.esi = regs->si;
    call.edi = regs->di;
    real_interrupt(EMS_INTERRUPT, &call);
    *regs = DosRegisters{uint16_t(call.eax), uint16_t(call.ebx), uint16_t(call.ecx),
                         uint16_t(call.edx), uint16_t(call.esi), uint16_t(call.edi)};
}
