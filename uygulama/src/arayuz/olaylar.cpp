#include "arayuz/olaylar.h"

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>

#include "arayuz/arka_plan.h"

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
    std::shared_ptr<std::atomic<bool>> suruyor, void (*yukselt)()) {
    while (auto olay = co_await alici.async_al()) {
        if (std::holds_alternative<cekirdek::oturum::Baglandi>(*olay)) *suruyor = true;
        if (std::holds_alternative<cekirdek::oturum::Bitti>(*olay)) *suruyor = false;
        if (std::holds_alternative<cekirdek::oturum::Yukselt>(*olay)) {
            asio::steady_timer t(co_await asio::this_coro::executor, 800ms);
            co_await t.async_wait(asio::use_awaitable);
            yukselt();
            co_return;
        }
        gonderici.gonder({Mesaj::Host{std::move(*olay)}});
    }
}

namespace {

// The elevated relaunch asked by a viewer: this platform cannot relaunch,
// so the process ends as the host command's does, without unwinding under
// the runtime's workers.
void surecten_cik() {
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

void Arayuz::host_baslat(std::optional<HostBaslatma> baslatma) {
    auto [gonderen, alici] = cekirdek::kanal::yeni<cekirdek::oturum::HostOlayi>();
    if (baslatma) {
        try {
            host = host::baslat(calisma->io(), baslatma->secenek, std::move(baslatma->devam),
                                gonderen, kesme);
        } catch (const std::exception& e) {
            host_hatasi = e.what();
        }
        // The number shown: the host's, else the registered or derived one.
        numara = host ? std::optional<uint32_t>(host->numara->load()) : host::numara_bilgisi();
    }
    if (host) {
        // Subscribed before the centre learns of a listener, so that no
        // request is asked while nobody can see it.
        auto istekler = host->onay_merkezi->yayin();
        host->onay_merkezi->dinleyici_ekle();
        calisma->iplik(
            [istekler = std::move(istekler), g = gonderici()](std::stop_token dur) mutable {
                onay_aktar(dur, std::move(istekler), g);
            });
    }
    // Runs without a host too: it ends when the last sender is gone (this
    // function's own goes when it returns).
    asio::co_spawn(
        calisma->yurutucu(),
        host_olaylarini_aktar(std::move(alici), gonderici(), oturum_suruyor, surecten_cik),
        asio::detached);
}

void Arayuz::host_durumu() {
    if (!host) return;
    numara = host->numara->load();
    if (!host->uzak) return;  // the in-process host's sessions come as messages
    std::optional<std::pair<std::string, uint32_t>> bagli;
    {
        std::lock_guard k(host->bagli->kilit);
        bagli = host->bagli->deger;
    }
    if (bagli && !gelen_oturum) gelen_baslangic = baglam->simdi();
    if (!bagli) gelen_baslangic.reset();
    gelen_oturum = std::move(bagli);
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
