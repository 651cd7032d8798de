// The 1 MB of real-mode memory: segment:offset reads and physical addresses.
#include "machine/pc.h"

namespace machine {

uint8_t* conventional_memory()
{
    return pc().conventional.data();
}

uint32_t physical_address(const void* pointer)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(pointer);
    const uint8_t* memory = pc().conventional.data();
    if (bytes < memory || bytes >= memory + CONVENTIONAL_SIZE)
        return NOT_CONVENTIONAL;
    return uint32_t(bytes - memory);
}

uint32_t reserve_conventional(uint32_t bytes)
{
    Pc& m = pc();
    uint32_t start = m.reserve_next;
    // Nothing is handed out when the request exceeds what is left, and 0 tells the caller so.
    if (bytes > RESERVE_END - start)
        return 0;
    // Rounding up keeps the next block on a 16-byte boundary: 20 bytes taken at 1000h move the
    // next start to 1020h.
    m.reserve_next = (start + bytes + 15) & ~uint32_t(15);
    return start;
}

uint8_t peek(uint16_t segment, uint16_t offset)
{
    // The mask wraps addresses at 1 MB, so FFFF:0010 reads address 0.
    uint32_t address = (uint32_t(segment) * 16 + offset) & (CONVENTIONAL_SIZE - 1);
    return pc().conventional[address];
}

}  // namespace machine
