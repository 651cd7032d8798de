// Memory that starts cleared: fresh pages of the system's, so a new machine
// clears nothing and only the pages the system touches are ever mapped.
// A part known to be touched all over soon (the card memory, which the
// memory size probe visits a kilobyte apart) can be mapped at once: one
// call instead of a fault per page, two where a read comes first.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>

namespace machine {

struct UnmapPages {
    size_t bytes = 0;
    void operator()(uint8_t* pages) const { munmap(pages, bytes); }
};

class ClearedMemory {
public:
    ClearedMemory() = default;  // none yet
    explicit ClearedMemory(size_t bytes, size_t mapped_at_once = 0) : bytes_(map(bytes), UnmapPages{bytes})
    {
#ifdef MADV_POPULATE_WRITE
        if (mapped_at_once > 0)
            madvise(bytes_.get(), mapped_at_once < bytes ? mapped_at_once : bytes, MADV_POPULATE_WRITE);
        // Where the system cannot (before Linux 5.14), the pages come on first use.
#else
        (void)mapped_at_once;
#endif
    }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    uint8_t& operator[](size_t at) { return bytes_.get()[at]; }
    const uint8_t& operator[](size_t at) const { return bytes_.get()[at]; }

private:
    static uint8_t* map(size_t bytes)
    {
        void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<uint8_t*>(pages);
    }
    std::unique_ptr<uint8_t, UnmapPages> bytes_;
};

}  // namespace machine
