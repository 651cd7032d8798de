// The memory functions the compiler calls for copies and clears (the build
// keeps it from inlining string instructions, which under -m16 would address
// through SI/DI only). Here the string instructions take the addr32 prefix,
// so they run on ESI/EDI and reach every heap block. ES = DS throughout.
#include <cstddef>

extern "C" {

void* memcpy(void* target, const void* source, size_t count)
{
    void* t = target;
    asm volatile("cld\n\taddr32 rep movsb" : "+D"(t), "+S"(source), "+c"(count) : : "memory");
    return target;
}

void* memmove(void* target, const void* source, size_t count)
{
    if (target <= source || static_cast<const char*>(source) + count <= target)
        return memcpy(target, source, count);
    // Overlapping with the target behind the source: backwards.
    void* t = static_cast<char*>(target) + count - 1;
    const void* s = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(t), "+S"(s), "+c"(count) : : "memory");
    return target;
}

void* memset(void* target, int value, size_t count)
{
    void* t = target;
    asm volatile("cld\n\taddr32 rep stosb" : "+D"(t), "+c"(count) : "a"(value) : "memory");
    return target;
}

int memcmp(const void* a, const void* b, size_t count)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count > 0; --count, ++x, ++y)
        if (*x != *y)
            return *x - *y;
    return 0;
}
}
