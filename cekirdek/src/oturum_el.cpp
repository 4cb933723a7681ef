/*
 * Helpers for a login exchange: bytes that join a label to a connection binding, refusal texts,
 * and delivery of a refusal before the connection closes. sifre_reddi_mi recognises by its wording
 * what kilit_metni builds, so both rely on the same opening words. ret_teslim_et writes the
 * refusal, then waits for the peer to close, with a time limit on each half.
 */
#include "cekirdek/oturum_el.h"

#include "cekirdek/bekleme.h"

namespace cekirdek::oturum {

namespace ic {

std::vector<uint8_t> etiketli(std::string_view etiket, const tasima::BaglantiBagi& bag) {
    std::vector<uint8_t> v(etiket.begin(), etiket.end());
    v.insert(v.end(), bag.begin(), bag.end());
    return v;
}

void ret_hatasi(const mesaj::Sonuc& s) {
    throw Hata(s.metin.value_or(std::string(pake::reddedildi_metni)));
}

}  // namespace ic

namespace {

asio::awaitable<void> kapanisi_bekle(quic::Baglanti b) {
    co_await b.kapanis_bekle();
}

}  // namespace

namespace {
constexpr std::string_view kilit_basi = "Çok fazla hatalı deneme; ";
}

std::string kilit_metni(sifre::Saat::duration kalan) {
    const auto saniye = std::chrono::duration_cast<std::chrono::seconds>(kalan).count();
    // Whole minutes plus one, so a wait under a minute does not read as zero: 59 s gives 1, 60 s
    // gives 2, 150 s gives 3.
    return std::string(kilit_basi) + std::to_string(saniye / 60 + 1) +
           " dakika sonra yeniden deneyin";
}

bool sifre_reddi_mi(std::string_view metin) {
    return metin == sifre_yanlis_reddi || metin == pake::sifre_yanlis_metni ||
           metin.starts_with(kilit_basi);
}

asio::awaitable<void> ret_teslim_et(quic::Baglanti baglanti, quic::GonderYarisi& gonder,
                                    std::string metin) {
    mesaj::Sonuc ret;
    ret.metin = std::move(metin);
    const mesaj::Kontrol ret_mesaji = std::move(ret);
    auto yaz = [&]() -> asio::awaitable<void> {
        co_await mesaj::yaz(gonder, ret_mesaji);
        std::error_code hata;
        co_await gonder.bitir(asio::redirect_error(asio::use_awaitable, hata));
        if (hata) throw tasima::hata(hata);
    };
    std::optional<std::string> hata;
    try {
        // A viewer that grants no room on the stream must not hold the host
        // either.
        if (!co_await bekleme::en_fazla(kapanis_siniri, yaz())) hata = el_zaman_asimi_metni;
    } catch (const std::exception& h) {
        hata = h.what();
    }
    if (hata) {
        baglanti.kapat(0, "bitti");
        throw Hata(*hata);
    }
    // Closing at once could discard refusal bytes still in flight, so the peer gets a bounded time
    // to read them and close first.
    co_await bekleme::en_fazla(kapanis_siniri, kapanisi_bekle(baglanti));
    baglanti.kapat(0, "bitti");
}

}  // namespace cekirdek::oturum
