// The file part of a session's stream acceptor, for tests and benchmarks
// that run file endpoints without a session: every unidirectional stream the
// peer opens is read up to its kind byte, and those of the file kind go to
// the endpoint, each in a task of its own, until the connection ends.
//
// Test and benchmark code only.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <cstdint>
#include <memory>

#include "cekirdek/dosya_ucu.h"
#include "quic/quic.h"

namespace dosya_sinama {

// Takes its own handles: callers may let go of theirs while it runs.
inline asio::awaitable<void> akis_kabulcu(quic::Baglanti b,
                                          std::shared_ptr<cekirdek::oturum::DosyaUcu> u) {
    constexpr auto sessiz = asio::experimental::as_tuple(asio::use_awaitable);
    for (;;) {
        auto [hata, akis] = co_await b.tek_yonlu_kabul(sessiz);
        if (hata) co_return;
        uint8_t tur = 0;
        auto [okuma_hatasi, okunan] =
            co_await asio::async_read(akis, asio::buffer(&tur, 1), sessiz);
        (void)okunan;
        if (okuma_hatasi || tur != cekirdek::oturum::dosya_akis_turu) continue;
        asio::co_spawn(b.get_executor(), u->akis_isle(std::move(akis)), asio::detached);
    }
}

}  // namespace dosya_sinama
