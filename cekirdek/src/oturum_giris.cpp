/*
 * Caps the logins pending at once, in total and per source. A successful al counts the login and
 * returns a Yer, whose birak takes it off both counts again. The counts and their mutex sit in a
 * shared block, so a Yer can still give its place back after the BekleyenGirisler is gone.
 */
#include "cekirdek/oturum_giris.h"

namespace cekirdek::oturum {

BekleyenGirisler::Yer& BekleyenGirisler::Yer::operator=(Yer&& o) noexcept {
    if (this != &o) {
        birak();
        ic_ = std::move(o.ic_);
        kaynak_ = std::move(o.kaynak_);
    }
    return *this;
}

void BekleyenGirisler::Yer::birak() {
    if (!ic_) return;
    {
        std::lock_guard kilit(ic_->kilit);
        --ic_->toplam;
        auto it = ic_->kaynaklar.find(kaynak_);
        if (it != ic_->kaynaklar.end() && --it->second == 0) ic_->kaynaklar.erase(it);
    }
    // Dropped only after the lock's scope has ended, since this may destroy the mutex; the empty
    // pointer makes a second call do nothing.
    ic_.reset();
}

BekleyenGirisler::BekleyenGirisler(GirisSinirlari sinir) : ic_(std::make_shared<Ic>()) {
    ic_->sinir = sinir;
}

std::optional<BekleyenGirisler::Yer> BekleyenGirisler::al(const asio::ip::address& kaynak) {
    std::string anahtar = kaynak_anahtari(kaynak);
    std::lock_guard kilit(ic_->kilit);
    if (ic_->toplam >= ic_->sinir.toplam) return std::nullopt;
    std::size_t& sayi = ic_->kaynaklar[anahtar];
    if (sayi >= ic_->sinir.kaynak_basina) {
        // Reached with a per-source limit of 0: the lookup above has just created this entry, and
        // no Yer would ever remove it.
        if (sayi == 0) ic_->kaynaklar.erase(anahtar);
        return std::nullopt;
    }
    ++sayi;
    ++ic_->toplam;
    return Yer(ic_, std::move(anahtar));
}

std::size_t BekleyenGirisler::dolu() const {
    std::lock_guard kilit(ic_->kilit);
    return ic_->toplam;
}

std::string BekleyenGirisler::kaynak_anahtari(const asio::ip::address& adres) {
    if (adres.is_v4()) return adres.to_string();
    const auto v6 = adres.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    auto baytlar = v6.to_bytes();
    for (std::size_t i = 8; i < baytlar.size(); ++i) baytlar[i] = 0;
    return asio::ip::address_v6(baytlar).to_string() + "/64";
}

}  // namespace cekirdek::oturum
