// The data-parallel loop of the tile pipeline, on the process's worker pool.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "cekirdek/is_havuzu.h"

namespace cekirdek::karo::ic {

// Splits [0, n) into consecutive chunks and runs `is(bas, son)` for each on
// the shared workers, at most t threads at once with the calling thread
// among them; with t of 1 everything runs on the calling thread as one
// chunk. Chunks are about n / (4t) items (at least 1), claimed in order by
// whichever thread is free. When `is` takes a third argument it gets the
// number in [0, t) of the thread running the chunk (0: the caller), unique
// among the threads running at that moment, for per-thread resources. Every
// chunk has ended when this returns; the first exception a chunk throws is
// thrown here. Where running in parallel has not paid lately (a busy
// machine), the pool runs the chunks on the calling thread alone.
template <class Is>
void parcalara_bol(std::size_t n, unsigned t, const Is& is) {
    constexpr bool katilimcili =
        std::is_invocable_v<const Is&, std::size_t, std::size_t, std::size_t>;
    auto cagir = [&is](std::size_t bas, std::size_t son, std::size_t katilimci) {
        if constexpr (katilimcili)
            is(bas, son, katilimci);
        else
            is(bas, son);
    };
    if (n == 0) return;
    t = std::max(t, 1u);
    if (t == 1) {
        cagir(0, n, 0);
        return;
    }
    const std::size_t parca_sayisi =
        std::min<std::size_t>(n, std::size_t{t} * is_havuzu::parca_carpani);
    const std::size_t parca = (n + parca_sayisi - 1) / parca_sayisi;
    is_havuzu::Havuz::ortak().calistir((n + parca - 1) / parca, t,
                                       [&](std::size_t i, std::size_t katilimci) {
                                           cagir(i * parca, std::min(n, (i + 1) * parca),
                                                 katilimci);
                                       },
                                       n);
}

}  // namespace cekirdek::karo::ic
