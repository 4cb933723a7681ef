// Receiving one UDP datagram with a deadline, shared by the relay procedure
// and LAN discovery. Private to the core's sources.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <chrono>
#include <cstddef>
#include <system_error>

#include "cekirdek/hata.h"

namespace cekirdek::ic {

using Saat = std::chrono::steady_clock;

struct UdpAlimi {
    bool zaman_asimi = false;  // the deadline came first
    std::error_code hata;      // the receive failed
    std::size_t boyut = 0;     // bytes received, cut to the buffer's size
};

// Waits for one datagram into `tampon` until `bitis`. The losing operation is
// cancelled; the socket stays usable. Cancelling the caller cancels both.
inline asio::awaitable<UdpAlimi> zamana_kadar_al(asio::ip::udp::socket& soket,
                                                 asio::mutable_buffer tampon,
                                                 asio::ip::udp::endpoint& kaynak,
                                                 Saat::time_point bitis) {
    asio::steady_timer zamanlayici(soket.get_executor(), bitis);
    auto [sira, alim_hatasi, boyut, zaman_hatasi] =
        co_await asio::experimental::make_parallel_group(
            soket.async_receive_from(tampon, kaynak, asio::experimental::deferred),
            zamanlayici.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)zaman_hatasi;
    UdpAlimi sonuc;
    if (sira[0] == 1) {
        sonuc.zaman_asimi = true;
    } else {
        sonuc.hata = alim_hatasi;
        sonuc.boyut = boyut;
    }
    co_return sonuc;
}

// Sends one datagram; returns the error instead of throwing it.
inline asio::awaitable<std::error_code> gonder(asio::ip::udp::socket& soket,
                                               asio::const_buffer veri,
                                               const asio::ip::udp::endpoint& hedef) {
    auto [hata, boyut] = co_await soket.async_send_to(
        veri, hedef, asio::experimental::as_tuple(asio::use_awaitable));
    (void)boyut;
    co_return hata;
}

// Throws the system error as the core's error with its own text.
[[noreturn]] inline void sistem_hatasi(const std::error_code& hata) {
    throw Hata(hata.message());
}

}  // namespace cekirdek::ic
