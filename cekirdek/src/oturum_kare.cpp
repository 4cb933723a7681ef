#include "cekirdek/oturum_kare.h"

namespace cekirdek::oturum {

Baytlar datagram_karesi(const mesaj::KareBasligi& baslik, std::span<const uint8_t> yuk) {
    Baytlar b = mesaj::kodla(baslik);
    Baytlar cikti;
    cikti.reserve(2 + b.size() + yuk.size());
    cikti.push_back(static_cast<uint8_t>(b.size() >> 8));
    cikti.push_back(static_cast<uint8_t>(b.size()));
    cikti.insert(cikti.end(), b.begin(), b.end());
    cikti.insert(cikti.end(), yuk.begin(), yuk.end());
    return cikti;
}

std::optional<std::pair<mesaj::KareBasligi, Baytlar>> datagram_coz(std::span<const uint8_t> veri) {
    if (veri.size() < 2) return std::nullopt;
    std::size_t n = (std::size_t(veri[0]) << 8) | veri[1];
    if (veri.size() < n + 2) return std::nullopt;
    try {
        auto baslik = mesaj::coz<mesaj::KareBasligi>(veri.subspan(2, n));
        auto yuk = veri.subspan(2 + n);
        return std::pair{baslik, Baytlar(yuk.begin(), yuk.end())};
    } catch (const Hata&) {
        return std::nullopt;  // a malformed datagram is simply dropped
    }
}

namespace ic {

void Bekleyenler::ekle(const mesaj::KareBasligi& baslik, Baytlar yuk, Saat::time_point gelis) {
    if (baslik.numara <= son_) {
        if (son_ - baslik.numara < azami_geri_sicrama) return;  // late or a second copy
        kareler.clear();
        bayt_ = 0;
        son_ = baslik.numara - 1;
    }
    const std::size_t boy = yuk.size();
    if (kareler.try_emplace(baslik.numara, Bekleyen{baslik, std::move(yuk), gelis}).second)
        bayt_ += boy;
}

void Bekleyenler::bosalt() {
    if (!kareler.empty()) son_ = kareler.rbegin()->first;
    kareler.clear();
    bayt_ = 0;
}

template <class Oge>
void Bekleyenler::sirali_ver(std::vector<Oge>& cikti) {
    while (!kareler.empty() && kareler.begin()->first == son_ + 1) {
        auto dugum = kareler.extract(kareler.begin());
        son_ = dugum.key();
        bayt_ -= dugum.mapped().yuk.size();
        cikti.push_back(Kare{dugum.mapped().baslik, std::move(dugum.mapped().yuk)});
    }
}

bool Bekleyenler::takildi_mi(Saat::duration bekleme, Saat::time_point simdi) const {
    if (kareler.empty()) return false;
    // A clock that reads earlier than the arrival counts as no wait at all.
    Saat::duration beklenen =
        std::max(Saat::duration::zero(), simdi - kareler.begin()->second.gelis);
    return beklenen > bekleme;
}

}  // namespace ic

void Siralayici::ekle(const mesaj::KareBasligi& baslik, Baytlar yuk, Saat::time_point gelis) {
    b_.ekle(baslik, std::move(yuk), gelis);
}

std::vector<SiraOgesi> Siralayici::al(Saat::duration bekleme, Saat::time_point simdi) {
    std::vector<SiraOgesi> cikti;
    // Skip to the newest buffered key frame when waiting for one, or when a
    // gap sits before it: everything it does not need is dropped.
    std::optional<uint32_t> anahtar;
    for (auto it = b_.kareler.rbegin(); it != b_.kareler.rend(); ++it) {
        if (it->second.baslik.anahtar_kare) {
            anahtar = it->first;
            break;
        }
    }
    if (anahtar) {
        uint32_t k = *anahtar;
        bool bosluk_var = k > b_.son_ + 1 && !b_.kareler.contains(b_.son_ + 1);
        if (anahtar_bekle_ || bosluk_var) {
            for (auto it = b_.kareler.begin(); it->first < k; it = b_.kareler.erase(it))
                b_.bayt_ -= it->second.yuk.size();
            b_.son_ = k - 1;
            anahtar_bekle_ = false;
        }
    }
    if (!anahtar_bekle_) {
        b_.sirali_ver(cikti);
        if (b_.takildi_mi(bekleme, simdi)) {
            anahtar_bekle_ = true;
            cikti.push_back(AnahtarKareIsareti{});
        }
    }
    // Too much waits that cannot be shown before a key frame (there is none
    // among it, or it would have been skipped to): drop it and ask again,
    // also while already waiting, since the first request may have been lost.
    if (b_.tasti_mi()) {
        b_.bosalt();
        anahtar_bekle_ = true;
        if (cikti.empty() || !std::holds_alternative<AnahtarKareIsareti>(cikti.back()))
            cikti.push_back(AnahtarKareIsareti{});
    }
    return cikti;
}

void KaroSiralayici::ekle(const mesaj::KareBasligi& baslik, Baytlar yuk, Saat::time_point gelis) {
    b_.ekle(baslik, std::move(yuk), gelis);
}

std::vector<KaroSiraOgesi> KaroSiralayici::al(Saat::duration bekleme, Saat::time_point simdi) {
    std::vector<KaroSiraOgesi> cikti;
    while (true) {
        b_.sirali_ver(cikti);
        if (!b_.takildi_mi(bekleme, simdi) && !b_.tasti_mi()) break;
        const uint32_t en_dusuk = b_.kareler.begin()->first;
        // Only the newest numbers of a long gap are reported: the host can
        // repair no older update, and a peer's jump from 2^31 + 1 to
        // 2^32 - 1 must not become two billion reports.
        const uint32_t ilk = en_dusuk - b_.son_ - 1 > azami_kayip_boslugu
                                 ? en_dusuk - azami_kayip_boslugu
                                 : b_.son_ + 1;
        for (uint32_t n = ilk; n < en_dusuk; ++n) cikti.push_back(KayipIsareti{n});
        b_.son_ = en_dusuk - 1;
    }
    return cikti;
}

}  // namespace cekirdek::oturum
