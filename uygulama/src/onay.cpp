/*
 * Carries a yes-or-no question from the host to the listening interfaces and brings one answer
 * back. `sor` files the sending end of a channel under a new id, broadcasts the request and starts
 * a watchdog; `yanitla` takes that sender out and answers through it, while the watchdog withdraws
 * a request whose asker has stopped waiting. Separate locks guard the open requests and the
 * broadcaster, and neither is taken while the other is held. `Uzak` queues messages and shares the
 * last result.
 */
#include "onay.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

namespace movra_connect::boru {

namespace kanal = cekirdek::kanal;

// The private constructor rules out `std::make_shared`. Ownership must be shared from the start,
// because `bekci_baslat` calls `shared_from_this`.
std::shared_ptr<OnayMerkezi> OnayMerkezi::yeni(asio::any_io_executor yurutucu) {
    return std::shared_ptr<OnayMerkezi>(new OnayMerkezi(std::move(yurutucu)));
}

kanal::Alici<bool> OnayMerkezi::sor(std::string ad, std::uint32_t numara) {
    auto [gonderen, alici] = kanal::yeni<bool>(1);
    // Nobody can answer: the asker learns it at once from the closed channel.
    if (dinleyiciler_.load() == 0) return std::move(alici);
    const std::uint64_t id = son_id_.fetch_add(1) + 1;
    {
        // Filed before the broadcast, so that an interface answering at once already finds the id.
        std::lock_guard k(acik_kilit_);
        acik_.insert_or_assign(id, std::move(gonderen));
    }
    yayinla(OnayMesaji{id, std::move(ad), numara});
    bekci_baslat(id);
    return std::move(alici);
}

YayinAlici<OnayMesaji> OnayMerkezi::yayin() {
    std::lock_guard k(yayinci_kilit_);
    if (!yayinci_) yayinci_.emplace(yayin_kapasitesi);
    return yayinci_->abone_ol();
}

bool OnayMerkezi::yanitla(std::uint64_t id, bool onay) {
    std::optional<kanal::Gonderen<bool>> gonderen;
    {
        std::lock_guard k(acik_kilit_);
        auto it = acik_.find(id);
        if (it == acik_.end()) return false;
        // Taking the sender out under the lock lets only the first of several answers win; later
        // ones find no entry and return false.
        gonderen.emplace(std::move(it->second));
        acik_.erase(it);
    }
    // Sent outside the lock: a capacity-1 channel that nobody reads any more
    // refuses at once instead of blocking.
    gonderen->dene_gonder(onay);
    return true;
}

void OnayMerkezi::yayinla(const OnayMesaji& mesaj) {
    std::lock_guard k(yayinci_kilit_);
    if (yayinci_) yayinci_->gonder(mesaj);
}

bool OnayMerkezi::bekci_denetle(std::uint64_t id) {
    {
        std::lock_guard k(acik_kilit_);
        auto it = acik_.find(id);
        if (it == acik_.end()) return false;  // answered
        if (it->second.alici_var_mi()) return true;
        acik_.erase(it);
    }
    yayinla(OnayMesaji{id, std::string(), geri_cekme_numarasi});
    return false;
}

void OnayMerkezi::bekci_baslat(std::uint64_t id) {
    // The task holds a counted reference, so the centre lives until the request is answered or
    // abandoned, even if its other owners let go.
    asio::co_spawn(
        yurutucu_,
        [merkez = shared_from_this(), id]() -> asio::awaitable<void> {
            asio::steady_timer zamanlayici(co_await asio::this_coro::executor);
            do {
                zamanlayici.expires_after(bekci_araligi);
                co_await zamanlayici.async_wait(asio::use_awaitable);
            } while (merkez->bekci_denetle(id));
        },
        asio::detached);
}

Uzak::Uzak(kanal::Gonderen<Istemciden> gonderen, std::optional<kanal::Gonderen<OnayMesaji>> onaylar)
    : gonderen_(std::move(gonderen)), onaylar_(std::move(onaylar)) {}

void Uzak::gonder(Istemciden mesaj) {
    {
        // Cleared before the message is queued, so a result written in reply to it cannot be
        // wiped.
        std::lock_guard k(*sonuc_kilit_);
        sonuc_->reset();
    }
    // Unbounded: never blocks; false only when the instance has gone.
    gonderen_.dene_gonder(std::move(mesaj));
}

std::optional<IstekSonucu> Uzak::son_sonuc() const {
    std::lock_guard k(*sonuc_kilit_);
    return *sonuc_;
}

void Uzak::sonuc_yaz(IstekSonucu sonuc) {
    std::lock_guard k(*sonuc_kilit_);
    *sonuc_ = std::move(sonuc);
}

std::optional<ayarlar::Ayarlar> Uzak::ayarlar() const {
    std::lock_guard k(*ayar_kilit_);
    return *ayarlar_;
}

std::optional<Uzak> istemci(kanal::Gonderen<cekirdek::oturum::HostOlayi>,
                            std::optional<kanal::Gonderen<OnayMesaji>>) {
    return std::nullopt;
}

}  // namespace movra_connect::boru
