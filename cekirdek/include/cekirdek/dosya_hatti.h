// The three-stage line that moves one file's bytes on both sides of a
// transfer: a source fills buffers, a middle stage and a last stage each
// take them in order, and the buffers go round again. Each stage is its own
// task and a few buffers sit between them, so the stages overlap and the
// slowest one alone sets the pace, not the sum of all three nor the slowest
// of each round.
#pragma once

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "cekirdek/kanal.h"

namespace cekirdek::dosya {

// Buffers in flight per line: one in each stage and several waiting, so a
// stage that was briefly slow (a disk write that stalls, a thread that waits
// for a core) can catch up. On the receiving side this is what keeps the
// stream drained meanwhile: with fewer, the network stage ran out of free
// buffers, the stream's receive window filled and the sender stopped for
// a window update.
inline constexpr std::size_t hat_tampon_sayisi = 8;

// One buffer of a line and the count of bytes it holds.
struct HatParcasi {
    std::unique_ptr<uint8_t[]> veri;
    std::size_t boy = 0;  // capacity
    std::size_t n = 0;    // bytes held

    std::span<uint8_t> bos() { return {veri.get(), boy}; }
    std::span<const uint8_t> dolu() const { return {veri.get(), n}; }
};

namespace ic {

// Fills free buffers from `kaynak` until it gives 0.
template <class Kaynak>
asio::awaitable<void> hat_kaynagi(Kaynak& kaynak, kanal::Alici<HatParcasi> bos,
                                  kanal::Gonderen<HatParcasi> giden) {
    for (;;) {
        auto p = co_await bos.async_al();
        if (!p) co_return;  // the last stage has ended
        std::size_t n = co_await kaynak(p->bos());
        if (n == 0) co_return;
        p->n = n;
        bool gitti = co_await giden.async_gonder(std::move(*p));
        if (!gitti) co_return;  // the next stage has ended
    }
}

// Hands each buffer to `asama`, then on to `giden`.
template <class Asama>
asio::awaitable<void> hat_asamasi(Asama& asama, kanal::Alici<HatParcasi> gelen,
                                  kanal::Gonderen<HatParcasi> giden) {
    while (auto p = co_await gelen.async_al()) {
        co_await asama(p->dolu());
        bool gitti = co_await giden.async_gonder(std::move(*p));
        if (!gitti) co_return;
    }
}

// Hands each buffer to `asama`, then back to the free ones. The source may
// have finished (and closed the free list) while buffers are still on
// their way here: those are processed all the same.
template <class Asama>
asio::awaitable<void> hat_sonu(Asama& asama, kanal::Alici<HatParcasi> gelen,
                               kanal::Gonderen<HatParcasi> bos) {
    while (auto p = co_await gelen.async_al()) {
        co_await asama(p->dolu());
        bos.dene_gonder(std::move(*p));
    }
}

}  // namespace ic

// Runs one line over `toplam` bytes at most, in buffers of at most `boy`
// bytes (fewer and smaller ones for a short file, whose few kilobytes need
// no megabyte of buffers):
//  - `kaynak(std::span<uint8_t>)` → awaitable<size_t>: fills the front of
//    the span, returns the count; 0 ends the line;
//  - `ara(std::span<const uint8_t>)` and `son(std::span<const uint8_t>)` →
//    awaitable<void>: take every filled buffer, in order, exactly once.
// Returns when every stage has finished. When a stage throws, the others
// stop too (their waits are cancelled, and the channels between the stages
// close) and that first exception is rethrown once all have ended, not the
// cancellations it caused; what `ara` and `son` took before stays done. The
// stages run as tasks of the caller's executor and may run at the same time
// on different threads.
template <class Kaynak, class Ara, class Son>
asio::awaitable<void> hat(uint64_t toplam, std::size_t boy, Kaynak kaynak, Ara ara, Son son) {
    const std::size_t tampon_boyu =
        static_cast<std::size_t>(std::max<uint64_t>(1, std::min<uint64_t>(toplam, boy)));
    const uint64_t parca_sayisi = (toplam + tampon_boyu - 1) / tampon_boyu;
    const std::size_t tampon_sayisi = static_cast<std::size_t>(
        std::max<uint64_t>(1, std::min<uint64_t>(parca_sayisi, hat_tampon_sayisi)));

    auto bos = kanal::yeni<HatParcasi>();
    for (std::size_t i = 0; i < tampon_sayisi; ++i)
        bos.first.gonder(
            HatParcasi{std::make_unique_for_overwrite<uint8_t[]>(tampon_boyu), tampon_boyu, 0});
    auto ilk = kanal::yeni<HatParcasi>();
    auto ikinci = kanal::yeni<HatParcasi>();
    auto ex = co_await asio::this_coro::executor;
    using asio::experimental::deferred;
    auto sonuc =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, ic::hat_kaynagi(kaynak, std::move(bos.second), std::move(ilk.first)),
                           deferred),
            asio::co_spawn(ex, ic::hat_asamasi(ara, std::move(ilk.second), std::move(ikinci.first)),
                           deferred),
            asio::co_spawn(ex, ic::hat_sonu(son, std::move(ikinci.second), std::move(bos.first)),
                           deferred))
            .async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
    const std::array<std::exception_ptr, 3> hatalar{std::get<1>(sonuc), std::get<2>(sonuc),
                                                    std::get<3>(sonuc)};
    for (std::size_t i : std::get<0>(sonuc))
        if (hatalar[i]) std::rethrow_exception(hatalar[i]);
}

}  // namespace cekirdek::dosya
