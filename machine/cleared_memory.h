// Memory that starts cleared, from calloc: a block this large comes as
// fresh pages of the system's, so a new machine clears nothing and only the
// pages the system touches are ever mapped.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace machine {

class ClearedMemory {
public:
    ClearedMemory() = default;  // none yet
    explicit ClearedMemory(size_t bytes) : bytes_(static_cast<uint8_t*>(std::calloc(bytes, 1)))
    {
        if (!bytes_)
            throw std::bad_alloc();
    }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    uint8_t& operator[](size_t at) { return bytes_.get()[at]; }
    const uint8_t& operator[](size_t at) const { return bytes_.get()[at]; }

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
};

}  // namespace machine
