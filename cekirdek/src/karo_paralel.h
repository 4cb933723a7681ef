// The data-parallel loop of the tile pipeline: scoped worker threads that end
// before the call returns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace cekirdek::karo::ic {

// Splits [0, n) into consecutive chunks of ceil(n / t) items (at least 1) and
// runs `is(bas, son)` for each chunk, one thread per chunk; a single chunk
// runs on the calling thread. Every thread has ended when this returns. A
// thread that cannot be started throws std::system_error after the started
// ones have been joined.
template <class Is>
void parcalara_bol(std::size_t n, unsigned t, const Is& is) {
    if (n == 0) return;
    const std::size_t parca = std::max<std::size_t>(1, (n + std::max(t, 1u) - 1) / std::max(t, 1u));
    if (parca >= n) {
        is(std::size_t{0}, n);
        return;
    }
    std::vector<std::jthread> iscier;
    for (std::size_t bas = parca; bas < n; bas += parca) {
        iscier.emplace_back([&is, bas, son = std::min(n, bas + parca)] { is(bas, son); });
    }
    is(std::size_t{0}, parca);
}

}  // namespace cekirdek::karo::ic
