// MOVRA_VEKTOREL marks a hot loop to be compiled for the wider vector units
// too, the best one picked at load time. Such loops are written so that the
// compiler vectorises them, which needs the full vectoriser rather than the
// cheap one of -O2. The thread sanitizer cannot run the load-time selectors,
// so its builds take the plain loops. Private to the core's sources.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MOVRA_VEKTOREL \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("O3")))
#else
#define MOVRA_VEKTOREL
#endif

namespace cekirdek::vektorel {

// True when the n pixels at p all equal `renk`, four at a time.
inline bool hepsi_mi(const uint32_t* p, std::size_t n, uint32_t renk) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i r = _mm_set1_epi32(static_cast<int>(renk));
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, r)) != 0xFFFF) return false;
    }
#endif
    for (; i < n; ++i)
        if (p[i] != renk) return false;
    return true;
}

}  // namespace cekirdek::vektorel
