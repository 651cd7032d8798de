// Small text and memory helpers for the freestanding system. Only memcpy,
// memset, memmove and memcmp may come from outside; the rest is here.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t text_length(const char* text)
{
    uint16_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// Byte-wise comparison by unsigned values, as strcmp.
inline int text_compare(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return int(*x) - int(*y);
}

// Copies at most capacity - 1 characters and always terminates (capacity > 0).
inline void text_copy(char* target, const char* source, uint16_t capacity)
{
    uint16_t i = 0;
    for (; i + 1 < capacity && source[i] != '\0'; ++i)
        target[i] = source[i];
    target[i] = '\0';
}

inline bool text_contains(const char* text, char c)
{
    for (; *text != '\0'; ++text)
        if (*text == c)
            return true;
    return false;
}

inline void mem_copy(void* target, const void* source, size_t count)
{
    __builtin_memcpy(target, source, count);
}

inline void mem_set(void* target, int value, size_t count)
{
    __builtin_memset(target, value, count);
}

inline int mem_compare(const void* a, const void* b, size_t count)
{
    return __builtin_memcmp(a, b, count);
}
