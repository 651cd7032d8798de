// Whether the loops written out for AVX2 are built, and may run here. They
// are built on x86-64 with any compiler (with AVX2_LOOPS defined) and run
// where the processor has AVX2, asked once; elsewhere the plain loops, which
// give the same results, serve alone.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#define AVX2_LOOPS 1

namespace machine {

// Always inline: the mixing kernels that ask it are inlined into their
// callers at link time, which would otherwise call it (and its static's
// guard) on every run.
__attribute__((always_inline)) inline bool processor_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace machine
#endif
