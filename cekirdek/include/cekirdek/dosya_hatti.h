// The line that moves one file's bytes on both sides of a transfer: a
// source fills buffers and two consumers each take every filled buffer, in
// order, at their own pace (on the sender hashing and sending, on the
// receiver writing to disk and hashing). A buffer goes back to the source
// once both are done with it. Each stage is its own task and a few buffers
// sit between them, so the stages overlap and the slowest one alone sets
// the pace: neither consumer waits for the other to finish a buffer before
// it starts on it, and a buffer is held for the longer of the two, not for
// both one after the other.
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
#include <vector>

#include "cekirdek/kanal.h"

namespace cekirdek::dosya {

// Buffers in flight per line: one with the source, the ones the two
// consumers are on and several waiting, so a stage that was briefly slow
// (a disk write that stalls, a thread that waits for a core) can catch up.
// On the receiving side this is what keeps the stream drained meanwhile:
// with fewer, the network stage ran out of free buffers, the stream's
// receive window filled and the sender stopped for a window update.
inline constexpr std::size_t hat_tampon_sayisi = 8;

// One buffer of a line and the count of bytes it holds. The storage belongs
// to the line; the source and both consumers pass this view around.
struct HatParcasi {
    uint8_t* veri = nullptr;
    std::size_t boy = 0;  // capacity
    std::size_t n = 0;    // bytes held

    std::span<uint8_t> bos() const { return {veri, boy}; }
    std::span<const uint8_t> dolu() const { return {veri, n}; }
};

namespace ic {

// Fills free buffers from `kaynak` until it gives 0 and hands each to both
// consumers. A buffer is free once both consumers have given it back; they
// take the buffers in the order sent and give them back in that order, so
// the oldest buffer each of them has finished is the same one.
template <class Kaynak>
asio::awaitable<void> hat_kaynagi(Kaynak& kaynak, kanal::Alici<HatParcasi> bos1,
                                  kanal::Alici<HatParcasi> bos2, kanal::Gonderen<HatParcasi> giden1,
                                  kanal::Gonderen<HatParcasi> giden2) {
    for (;;) {
        auto p = co_await bos1.async_al();
        if (!p) co_return;  // a consumer has ended
        auto q = co_await bos2.async_al();
        if (!q) co_return;
        std::size_t n = co_await kaynak(p->bos());
        if (n == 0) co_return;
        p->n = n;
        // The channels to the consumers are unbounded (never more items
        // than buffers): a send fails only when that consumer has ended.
        if (!giden1.dene_gonder(*p) || !giden2.dene_gonder(*p)) co_return;
    }
}

// Hands each buffer to `asama`, then back to the source. The source may
// have finished (and closed the free list) while buffers are still on
// their way here: those are processed all the same.
template <class Asama>
asio::awaitable<void> hat_tuketicisi(Asama& asama, kanal::Alici<HatParcasi> gelen,
                                     kanal::Gonderen<HatParcasi> bos) {
    while (auto p = co_await gelen.async_al()) {
        co_await asama(p->dolu());
        bos.dene_gonder(*p);
    }
}

}  // namespace ic

// Runs one line over `toplam` bytes at most, in buffers of at most `boy`
// bytes (fewer and smaller ones for a short file, whose few kilobytes need
// no megabyte of buffers):
//  - `kaynak(std::span<uint8_t>)` → awaitable<size_t>: fills the front of
//    the span, returns the count; 0 ends the line;
//  - `birinci(std::span<const uint8_t>)` and `ikinci(std::span<const
//    uint8_t>)` → awaitable<void>: each takes every filled buffer, in order,
//    exactly once. They may work on the same buffer at the same time (only
//    reading it) and one may be several buffers ahead of the other; the
//    buffer is refilled only after both returned from it.
// Returns when every stage has finished. When a stage throws, the others
// stop too (their waits are cancelled, and the channels between the stages
// close) and that first exception is rethrown once all have ended, not the
// cancellations it caused; what `birinci` and `ikinci` took before stays
// done. The stages run as tasks of the caller's executor. The first error
// cancels the other stages through Asio's per-operation cancellation, which
// is not thread-safe: the caller must run on a strand (or a single-threaded
// executor), so that the stages and the cancellation take turns.
template <class Kaynak, class Birinci, class Ikinci>
asio::awaitable<void> hat(uint64_t toplam, std::size_t boy, Kaynak kaynak, Birinci birinci,
                          Ikinci ikinci) {
    const std::size_t tampon_boyu =
        static_cast<std::size_t>(std::max<uint64_t>(1, std::min<uint64_t>(toplam, boy)));
    const uint64_t parca_sayisi = (toplam + tampon_boyu - 1) / tampon_boyu;
    const std::size_t tampon_sayisi = static_cast<std::size_t>(
        std::max<uint64_t>(1, std::min<uint64_t>(parca_sayisi, hat_tampon_sayisi)));

    // The storage outlives every stage: the group below ends only when all
    // three have.
    std::vector<std::unique_ptr<uint8_t[]>> tamponlar;
    auto bos1 = kanal::yeni<HatParcasi>();
    auto bos2 = kanal::yeni<HatParcasi>();
    for (std::size_t i = 0; i < tampon_sayisi; ++i) {
        tamponlar.push_back(std::make_unique_for_overwrite<uint8_t[]>(tampon_boyu));
        const HatParcasi p{tamponlar.back().get(), tampon_boyu, 0};
        bos1.first.gonder(p);
        bos2.first.gonder(p);
    }
    auto ilk = kanal::yeni<HatParcasi>();
    auto ikinci_kanal = kanal::yeni<HatParcasi>();
    auto ex = co_await asio::this_coro::executor;
    using asio::experimental::deferred;
    auto sonuc =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex,
                           ic::hat_kaynagi(kaynak, std::move(bos1.second), std::move(bos2.second),
                                           std::move(ilk.first), std::move(ikinci_kanal.first)),
                           deferred),
            asio::co_spawn(
                ex, ic::hat_tuketicisi(birinci, std::move(ilk.second), std::move(bos1.first)),
                deferred),
            asio::co_spawn(
                ex,
                ic::hat_tuketicisi(ikinci, std::move(ikinci_kanal.second), std::move(bos2.first)),
                deferred))
            .async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
    const std::array<std::exception_ptr, 3> hatalar{std::get<1>(sonuc), std::get<2>(sonuc),
                                                    std::get<3>(sonuc)};
    for (std::size_t i : std::get<0>(sonuc))
        if (hatalar[i]) std::rethrow_exception(hatalar[i]);
}

}  // namespace cekirdek::dosya
