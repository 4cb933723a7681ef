#include "arayuz/olaylar.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace movra_connect::arayuz {

using namespace std::chrono_literals;

void onay_aktar(std::stop_token dur, YayinAlici<boru::OnayMesaji> alici, MesajGonderici gonderici) {
    while (!dur.stop_requested()) {
        auto istek = alici.al(200ms);
        if (!istek) continue;
        // Requests lost to lag were already answered by the centre's own
        // time-out; counting them resets the lag mark.
        (void)alici.kacirilan();
        auto& [id, ad, numara] = *istek;
        if (numara == boru::geri_cekme_numarasi)
            gonderici.gonder({Mesaj::OnayGeri{id}});
        else
            gonderici.gonder({Mesaj::OnayIstegi{id, std::move(ad)}});
    }
}

asio::awaitable<void> host_olaylarini_aktar(
    cekirdek::kanal::Alici<cekirdek::oturum::HostOlayi> alici, MesajGonderici gonderici,
    void (*yukselt)()) {
    while (auto olay = co_await alici.async_al()) {
        if (std::holds_alternative<cekirdek::oturum::Yukselt>(*olay)) {
            asio::steady_timer t(co_await asio::this_coro::executor, 800ms);
            co_await t.async_wait(asio::use_awaitable);
            yukselt();
            co_return;
        }
        gonderici.gonder({Mesaj::Host{std::move(*olay)}});
    }
}

void Arayuz::kes_istegi() {
    if (host && host->uzak) {
        auto uzak = *host->uzak;
        uzak.gonder(boru::OturumuKes{});
        return;
    }
    kesme->bekleyenleri_uyandir();
}

}  // namespace movra_connect::arayuz
