// The data-parallel loop of the tile pipeline, on the process's worker pool.
#pragma once

#include <algorithm>
#include <cstddef>

#include "cekirdek/is_havuzu.h"

namespace cekirdek::karo::ic {

// Splits [0, n) into consecutive chunks of ceil(n / t) items (at least 1) and
// runs `is(bas, son)` for each chunk on the shared workers, the calling thread
// taking part; a single chunk runs on the calling thread. Every chunk has
// ended when this returns; the first exception a chunk throws is thrown here.
template <class Is>
void parcalara_bol(std::size_t n, unsigned t, const Is& is) {
    if (n == 0) return;
    const std::size_t parca = std::max<std::size_t>(1, (n + std::max(t, 1u) - 1) / std::max(t, 1u));
    if (parca >= n) {
        is(std::size_t{0}, n);
        return;
    }
    is_havuzu::Havuz::ortak().calistir((n + parca - 1) / parca, [&](std::size_t i) {
        is(i * parca, std::min(n, (i + 1) * parca));
    });
}

}  // namespace cekirdek::karo::ic
