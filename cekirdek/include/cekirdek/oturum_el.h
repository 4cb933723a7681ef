// The session handshake on a fresh connection's control stream: the two
// hellos with their extension, the channel binding, then either the account
// login (Ed25519 proofs over the binding) or the password login (one SPAKE2
// slot per password, the attempt limiter), and on the viewer's side the wait
// for the host's verdict. Every refusal travels as a verdict (Sonuc) with a
// text, which the viewer turns into its error.
//
// The host side decides and returns; the host server owns the deadline, the
// delivery of a refusal and what follows a login (the host session).
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/etiketler.h"
#include "cekirdek/hata.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum.h"
#include "cekirdek/pake.h"
#include "cekirdek/paylasim.h"
#include "cekirdek/sifre.h"
#include "cekirdek/tasima.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

// ---- Texts, exactly as the peers see them ----

inline constexpr const char* beklenmeyen_ilk_mesaj_metni = "beklenmeyen ilk mesaj";
inline constexpr const char* beklenmeyen_mesaj_metni = "beklenmeyen mesaj";
inline constexpr const char* beklenmeyen_yanit_metni = "beklenmeyen yanıt";
inline constexpr const char* hesap_reddi_metni =
    "Hesabınız bu bilgisayara şifresiz bağlanamaz; şifreyle bağlanın";
inline constexpr const char* sifre_yanlis_reddi = "Şifre yanlış";
inline constexpr const char* mesgul_metni = "Bu bilgisayara şu an başka biri bağlı";
inline constexpr const char* anahtar_uyusmuyor_metni =
    "Karşı bilgisayarın anahtarı sunucudaki kayıtla uyuşmuyor; bağlantı kesildi";
inline constexpr const char* kimlik_dogrulanamadi_metni =
    "Karşı bilgisayarın kimliği doğrulanamadı; bağlantı kesildi";
inline constexpr const char* el_zaman_asimi_metni = "el sıkışma zamanında bitmedi";

// "Çok fazla hatalı deneme; {} dakika sonra yeniden deneyin" with the
// minutes left: whole seconds of `kalan` divided by 60, plus 1.
std::string kilit_metni(sifre::Saat::duration kalan);

// Whether a session's error text is the host refusing the password: wrong
// (the host's "Şifre yanlış" or the exchange's own "şifre yanlış"), or the
// host locked after too many wrong ones. A reconnect stops there: the same
// password again would only spend the host's shared attempt limiter, whose
// lock shuts everybody out.
bool sifre_reddi_mi(std::string_view metin);

// ---- Time limits of the host side ----

// The whole handshake, from the accepted connection to the login decision.
// A peer that finishes TLS and then stays silent would otherwise hold the
// host's one session slot for ever: QUIC keep-alives answer the idle
// time-out. (The local user's approval is timed by the host session.)
inline constexpr auto el_siniri = std::chrono::seconds(10);
// How long a refused or turned-away viewer gets to close the connection
// itself (it does so on reading the refusal) before the host closes it.
inline constexpr auto kapanis_siniri = std::chrono::seconds(10);
// The busy reply's pause between finishing its stream and closing, so the
// refusal arrives before the close.
inline constexpr auto mesgul_bekleme = std::chrono::milliseconds(500);
inline constexpr const char* mesgul_nedeni = "mesgul";

// ---- Host side ----

// What the host's handshake reads of the host settings.
struct HostElAyari {
    std::shared_ptr<const kimlik::Kimlik> kimlik;
    std::string ad;
    std::string duzen;
    uint32_t numara = 0;  // read once, when the hello is built
    bool yonetici = false;
    HesapKabulIslevi hesap_kabul;  // empty: account logins off
    bool onay_var = false;         // onay_iste or hesap_onay_iste is set
    std::optional<std::string> sifre_reddi;
    Paylasilan<std::string> gecici_sifre = paylas<std::string>();
    Paylasilan<std::optional<std::string>> kalici_sifre = paylas<std::optional<std::string>>();
};

// A viewer that logged in.
struct Dogrulanan {
    std::string ad;  // from its hello, or the account's name
    uint32_t numara = 0;
    kimlik::AcikAnahtar acik{};
    uint16_t seviye = 1;              // protocol level of its hello
    bool kalici = false;              // the permanent password opened the session
    std::optional<HesapKabul> hesap;  // an account login's acceptance
};

// A refusal to deliver to the viewer.
struct ElReddi {
    std::string metin;
    bool operator==(const ElReddi&) const = default;
};

using ElSonucu = std::variant<Dogrulanan, ElReddi>;

// The host side of the handshake on the control stream `akis` (both halves
// joined, borrowed for the call; a BirlesikAkis on QUIC) of a connection
// whose channel binding is `bag`. `deneme` is the host's attempt limiter,
// locked only for single calls; `simdi` reads the clock. Returns the viewer
// that logged in, or the refusal to deliver (nothing of it has been sent).
// Throws Hata for a protocol fault ("beklenmeyen ilk mesaj", "beklenmeyen
// mesaj", "beklenmeyen el sıkışma mesajı"), nothing sent, or with the
// transport's or decoder's text. Sets no deadline of its own: the caller
// bounds it (every wait honours cancellation).
template <class Akis>
asio::awaitable<ElSonucu> host_el_sikismasi(
    Akis& akis, tasima::BaglantiBagi bag, const HostElAyari& ayar,
    Paylasilan<sifre::DenemeSiniri> deneme,
    std::function<sifre::Saat::time_point()> simdi = [] { return sifre::Saat::now(); });

// Delivers a refusal: writes the verdict with `metin` and three false
// permissions, finishes the send half, waits at most kapanis_siniri for the
// viewer to close the connection, then closes it (code 0, reason "bitti").
// Throws Hata when the write fails (the connection is closed first).
asio::awaitable<void> ret_teslim_et(quic::Baglanti baglanti, quic::GonderYarisi& gonder,
                                    std::string metin);

// ---- Viewer side ----

// What the viewer brings to the handshake.
struct BaglananElAyari {
    std::shared_ptr<const kimlik::Kimlik> kimlik;
    std::optional<uint32_t> numara;  // absent: the number derived from the key
    std::string ad;
    std::string duzen;
    uint16_t seviye = mesaj::protokol_seviyesi;
    std::string sifre;
    // Account credentials (the two account texts); used only when the host
    // offers account logins.
    std::optional<std::pair<std::string, std::string>> hesap;
    // The host key the viewer expects (from the signalling server).
    std::optional<kimlik::AcikAnahtar> beklenen_anahtar;
    // Receives each approval-pending message (26) while the verdict is
    // awaited; empty or closed: they are dropped.
    std::optional<kanal::Gonderen<mesaj::Kontrol>> gelen_kontrol;
};

// An accepted session as the viewer sees it.
struct Kabul {
    mesaj::Merhaba host;  // the host's hello
    uint16_t seviye = 1;  // the host's level (1 without an extension)
    bool hesap_kipi = false;
    bool kalici = false;  // the permanent password was used
    mesaj::Sonuc sonuc;   // the accepting verdict with the permissions
};

// The viewer side of the handshake on the control stream `akis` it opened
// on a connection whose channel binding is `bag`, up to the host's verdict.
// Throws Hata with the host's refusal text or the texts of the handshake
// ("beklenmeyen yanıt", "beklenmeyen el sıkışma mesajı", "şifre yanlış",
// key and proof mismatches), or the transport's text. A failed password
// exchange reads one more message: a refusal's text replaces its error.
template <class Akis>
asio::awaitable<Kabul> baglanan_el_sikismasi(Akis& akis, tasima::BaglantiBagi bag,
                                             BaglananElAyari ayar);

// ---- Implementation ----

namespace ic {

// A domain label followed by the channel binding: what each proof signs.
std::vector<uint8_t> etiketli(std::string_view etiket, const tasima::BaglantiBagi& bag);

[[noreturn]] void ret_hatasi(const mesaj::Sonuc& s);

template <class T>
T kopyala(const Paylasilan<T>& p) {
    std::lock_guard kilit(p->kilit);
    return p->deger;
}

template <class Akis>
asio::awaitable<ElSonucu> hesap_girisi(Akis& akis, const HostElAyari& ayar,
                                       const tasima::BaglantiBagi& bag, Dogrulanan viewer) {
    mesaj::Kontrol gelen = co_await mesaj::oku<mesaj::Kontrol>(akis);
    auto* kanit = std::get_if<mesaj::HesapKaniti>(&gelen);
    if (kanit == nullptr) throw Hata(beklenmeyen_mesaj_metni);

    std::optional<HesapKabul> kabul;
    if (imza_dogru(viewer.acik, etiketli(etiket::hesap_kaniti, bag), kanit->imza))
        kabul = ayar.hesap_kabul(kanit->hesap, kanit->hesap_bilgisi, viewer.acik);
    // An account that demands approval is kept only when somebody can give it.
    if (kabul && kabul->onay_gerekli && !ayar.onay_var) kabul.reset();
    if (!kabul) co_return ElReddi{hesap_reddi_metni};

    const auto imza = ayar.kimlik->imzala(etiketli(etiket::host_kaniti, bag));
    const mesaj::Kontrol host_kaniti = mesaj::HostKaniti{mesaj::Baytlar(imza.begin(), imza.end())};
    co_await mesaj::yaz(akis, host_kaniti);
    viewer.ad = kabul->ad;
    viewer.hesap = std::move(kabul);
    co_return viewer;
}

template <class Akis>
asio::awaitable<ElSonucu> sifre_girisi(Akis& akis, const HostElAyari& ayar,
                                       const tasima::BaglantiBagi& bag, Dogrulanan viewer,
                                       const Paylasilan<sifre::DenemeSiniri>& deneme,
                                       const std::function<sifre::Saat::time_point()>& simdi) {
    if (ayar.sifre_reddi) co_return ElReddi{*ayar.sifre_reddi};

    sifre::DenemeIzni izin;
    {
        std::lock_guard kilit(deneme->kilit);
        izin = deneme->deger.izinli_mi(simdi());
    }
    // A locked host still runs the whole exchange, with two passwords nobody
    // knows, and names the lock only afterwards: the exchange itself tells
    // the viewer nothing.
    std::vector<std::optional<std::string>> yuvalar(2);
    auto gecici = kopyala(ayar.gecici_sifre);
    if (izin.izinli) {
        yuvalar[0] = std::move(gecici);
        yuvalar[1] = kopyala(ayar.kalici_sifre);
    }
    auto degisim = pake::host_taraf(akis, std::move(yuvalar), bag);
    const std::optional<pake::Eslesme> eslesme = co_await std::move(degisim);
    if (eslesme) {
        viewer.kalici = eslesme->kalici;
        co_return viewer;
    }
    if (!izin.izinli) co_return ElReddi{kilit_metni(izin.kalan)};
    {
        std::lock_guard kilit(deneme->kilit);
        deneme->deger.hata(simdi());
    }
    co_return ElReddi{sifre_yanlis_reddi};
}

template <class Akis>
asio::awaitable<void> hesap_kaniti_ver(Akis& akis, const BaglananElAyari& ayar,
                                       const mesaj::Merhaba& host,
                                       const tasima::BaglantiBagi& bag) {
    const auto imza = ayar.kimlik->imzala(etiketli(etiket::hesap_kaniti, bag));
    mesaj::HesapKaniti kanit;
    kanit.hesap = ayar.hesap->first;
    kanit.hesap_bilgisi = ayar.hesap->second;
    kanit.imza.assign(imza.begin(), imza.end());
    const mesaj::Kontrol kanit_mesaji = std::move(kanit);
    co_await mesaj::yaz(akis, kanit_mesaji);

    mesaj::Kontrol yanit = co_await mesaj::oku<mesaj::Kontrol>(akis);
    if (const auto* s = std::get_if<mesaj::Sonuc>(&yanit)) ret_hatasi(*s);
    const auto* host_kaniti = std::get_if<mesaj::HostKaniti>(&yanit);
    if (host_kaniti == nullptr) throw Hata(beklenmeyen_yanit_metni);
    if (!imza_dogru(host.acik, etiketli(etiket::host_kaniti, bag), host_kaniti->imza))
        throw Hata(kimlik_dogrulanamadi_metni);
}

// The password exchange; on failure one more message is read, and a
// refusal's text replaces the exchange's own error (that is how the host's
// "Şifre yanlış" and lock sentence reach the user).
template <class Akis>
asio::awaitable<bool> sifre_ver(Akis& akis, const std::string& sifre,
                                const tasima::BaglantiBagi& bag) {
    std::optional<std::string> hata;
    try {
        auto degisim = pake::baglanan_taraf(akis, sifre, bag);
        const pake::Eslesme eslesme = co_await std::move(degisim);
        co_return eslesme.kalici;
    } catch (const pake::Ret&) {
        throw;  // the host's refusal itself; it sends nothing more
    } catch (const std::exception& h) {
        hata = h.what();
    }
    // Only the exchange's own verdicts can be followed by the host's
    // refusal; after a failed read or write the stream has nothing more to
    // give, and waiting on it could last as long as the peer likes.
    if (*hata != pake::sifre_yanlis_metni && *hata != pake::beklenmeyen_mesaj_metni)
        throw Hata(*hata);
    std::optional<std::string> yerine;
    try {
        mesaj::Kontrol sonraki = co_await mesaj::oku<mesaj::Kontrol>(akis);
        if (const auto* s = std::get_if<mesaj::Sonuc>(&sonraki); s != nullptr && s->metin)
            yerine = s->metin;
    } catch (const std::exception&) {
        // The first error stands.
    }
    throw Hata(yerine.value_or(*hata));
}

}  // namespace ic

template <class Akis>
asio::awaitable<ElSonucu> host_el_sikismasi(Akis& akis, tasima::BaglantiBagi bag,
                                            const HostElAyari& ayar,
                                            Paylasilan<sifre::DenemeSiniri> deneme,
                                            std::function<sifre::Saat::time_point()> simdi) {
    mesaj::GelenMerhaba gelen = co_await mesaj::merhaba_oku(akis);
    const auto* merhaba = std::get_if<mesaj::Merhaba>(&gelen.mesaj);
    if (merhaba == nullptr) throw Hata(beklenmeyen_ilk_mesaj_metni);
    Dogrulanan viewer;
    viewer.ad = merhaba->ad;
    viewer.numara = merhaba->numara;
    viewer.acik = merhaba->acik;
    viewer.seviye = gelen.ek.seviye;
    const bool hesap_kipi = merhaba->hesap && static_cast<bool>(ayar.hesap_kabul);

    mesaj::Merhaba benim;
    benim.numara = ayar.numara;
    benim.ad = ayar.ad;
    benim.acik = ayar.kimlik->acik();
    benim.duzen = ayar.duzen;
    benim.yonetici = ayar.yonetici;
    benim.hesap = static_cast<bool>(ayar.hesap_kabul);
    const mesaj::Kontrol benim_mesaj = std::move(benim);
    co_await mesaj::merhaba_yaz(akis, benim_mesaj, mesaj::MerhabaEki{mesaj::protokol_seviyesi});

    if (hesap_kipi) {
        auto giris = ic::hesap_girisi(akis, ayar, bag, std::move(viewer));
        co_return co_await std::move(giris);
    }
    auto giris = ic::sifre_girisi(akis, ayar, bag, std::move(viewer), deneme, simdi);
    co_return co_await std::move(giris);
}

template <class Akis>
asio::awaitable<Kabul> baglanan_el_sikismasi(Akis& akis, tasima::BaglantiBagi bag,
                                             BaglananElAyari ayar) {
    const auto& acik = ayar.kimlik->acik();
    mesaj::Merhaba benim;
    benim.numara = ayar.numara.value_or(kimlik::yerel_numara(acik));
    benim.ad = ayar.ad;
    benim.acik = acik;
    benim.duzen = ayar.duzen;
    benim.hesap = ayar.hesap.has_value();
    const mesaj::Kontrol benim_mesaj = std::move(benim);
    co_await mesaj::merhaba_yaz(akis, benim_mesaj, mesaj::MerhabaEki{ayar.seviye});

    mesaj::GelenMerhaba gelen = co_await mesaj::merhaba_oku(akis);
    if (const auto* s = std::get_if<mesaj::Sonuc>(&gelen.mesaj)) ic::ret_hatasi(*s);
    const auto* host = std::get_if<mesaj::Merhaba>(&gelen.mesaj);
    if (host == nullptr) throw Hata(beklenmeyen_yanit_metni);
    if (ayar.beklenen_anahtar && *ayar.beklenen_anahtar != host->acik)
        throw Hata(anahtar_uyusmuyor_metni);
    Kabul kabul;
    kabul.host = *host;
    kabul.seviye = gelen.ek.seviye;

    kabul.hesap_kipi = host->hesap && ayar.hesap.has_value();
    if (kabul.hesap_kipi) {
        co_await ic::hesap_kaniti_ver(akis, ayar, kabul.host, bag);
    } else {
        kabul.kalici = co_await ic::sifre_ver(akis, ayar.sifre, bag);
    }

    while (true) {
        mesaj::Kontrol m = co_await mesaj::oku<mesaj::Kontrol>(akis);
        if (std::holds_alternative<mesaj::OnayBekleniyor>(m)) {
            if (ayar.gelen_kontrol) {
                auto gonderim = ayar.gelen_kontrol->async_gonder(std::move(m));
                co_await std::move(gonderim);
            }
            continue;
        }
        const auto* s = std::get_if<mesaj::Sonuc>(&m);
        if (s == nullptr) throw Hata(beklenmeyen_yanit_metni);
        if (!s->kabul) ic::ret_hatasi(*s);
        kabul.sonuc = *s;
        co_return kabul;
    }
}

}  // namespace cekirdek::oturum
