#include "cekirdek/oturum_sunucu.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "cekirdek/bekleme.h"
#include "cekirdek/hata.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/tasima.h"

namespace cekirdek::oturum {

using namespace std::chrono_literals;

namespace {

void olay_gonder(const HostAyari& ayar, HostOlayi olay) {
    // A closed event channel only means nobody listens any more.
    if (ayar.olaylar) ayar.olaylar->dene_gonder(std::move(olay));
}

// Drops the outcome of a task started on its own: its failures are handled
// (or deliberately dropped) inside.
void yut(std::exception_ptr) {}

}  // namespace

void sifre_yenile(const HostAyari& ayar) {
    std::string yeni = sifre::gecici_sifre_uzunlukta(ayar.sifre_uzunlugu);
    {
        std::lock_guard kilit(ayar.gecici_sifre->kilit);
        ayar.gecici_sifre->deger = yeni;
    }
    olay_gonder(ayar, YeniSifre{std::move(yeni)});
}

std::chrono::nanoseconds omur_periyodu(std::chrono::nanoseconds sifre_omru) {
    constexpr std::chrono::nanoseconds en_kisa = 50ms, en_uzun = 30s;
    if (sifre_omru / 4 > en_uzun) return en_uzun;
    return std::clamp(sifre_omru / 4, en_kisa, en_uzun);
}

SayacDurdur::~SayacDurdur() {
    if (!sinyal_ || !serit_) return;
    // The task runs on this strand; emitting there keeps the signal and the
    // task's cancellation slot on one thread at a time.
    asio::post(*serit_, [s = sinyal_] { s->emit(asio::cancellation_type::terminal); });
}

std::shared_ptr<HostSunucusu> HostSunucusu::yeni(HostAyari ayar,
                                                 std::unique_ptr<yakalama::Yakalayici> yakalayici,
                                                 std::unique_ptr<girdi::GirdiUygulayici> girdi,
                                                 OturumCalistirici oturum) {
    return std::make_shared<HostSunucusu>(Anahtar{}, std::move(ayar), std::move(yakalayici),
                                          std::move(girdi), std::move(oturum));
}

HostSunucusu::HostSunucusu(Anahtar, HostAyari a, std::unique_ptr<yakalama::Yakalayici> y,
                           std::unique_ptr<girdi::GirdiUygulayici> g, OturumCalistirici oturum)
    : ayar(std::make_shared<const HostAyari>(std::move(a))),
      deneme(paylas<sifre::DenemeSiniri>()),
      yakalayici(paylas<std::unique_ptr<yakalama::Yakalayici>>(std::move(y))),
      girdi(paylas<std::unique_ptr<girdi::GirdiUygulayici>>(std::move(g))),
      son_yenileme(paylas<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now())),
      oturum_(std::move(oturum)) {}

HostElAyari HostSunucusu::el_ayari() const {
    HostElAyari e;
    e.kimlik = ayar->kimlik;
    e.ad = ayar->ad;
    e.duzen = ayar->duzen;
    e.numara = ayar->numara->load();
    e.yonetici = ayar->yonetici;
    e.hesap_kabul = ayar->hesap_kabul;
    e.onay_var = static_cast<bool>(ayar->onay_iste) || static_cast<bool>(ayar->hesap_onay_iste);
    e.sifre_reddi = ayar->sifre_reddi;
    e.gecici_sifre = ayar->gecici_sifre;
    e.kalici_sifre = ayar->kalici_sifre;
    return e;
}

asio::awaitable<void> HostSunucusu::dinle(std::shared_ptr<HostSunucusu> sunucu, quic::Uc uc) {
    const auto ex = co_await asio::this_coro::executor;
    auto serit = asio::make_strand(ex);
    auto sinyal = std::make_shared<asio::cancellation_signal>();
    // The task owns its cancellation signal too: the signal must outlive
    // every use of its slot, which ends only with the task.
    auto gorev = [sunucu, sinyal]() -> asio::awaitable<void> { co_await omur_sayaci(sunucu); };
    asio::co_spawn(serit, gorev, asio::bind_cancellation_slot(sinyal->slot(), yut));
    SayacDurdur durdur(serit, sinyal);
    while (true) {
        std::error_code hata;
        quic::Baglanti b = co_await uc.kabul(asio::redirect_error(asio::use_awaitable, hata));
        if (hata) break;  // the endpoint was closed
        // The QUIC and TLS handshakes are already done when kabul yields.
        kabul_et(sunucu, std::move(b), ex);
    }
}

bool HostSunucusu::yuvayi_al() {
    std::lock_guard kilit(yuva_kilidi_);
    return !mesgul.exchange(true);
}

void HostSunucusu::bos_ise_bitti() {
    std::lock_guard kilit(yuva_kilidi_);
    if (!mesgul.load()) olay_gonder(*ayar, Bitti{});
}

void HostSunucusu::kabul_et(const std::shared_ptr<HostSunucusu>& sunucu, quic::Baglanti b,
                            const asio::any_io_executor& ex) {
    // On a strand of its own: the connection's waits race time limits
    // through Asio's per-operation cancellation, which is not thread-safe.
    asio::co_spawn(asio::make_strand(ex), karsila(sunucu, std::move(b)), yut);
}

asio::awaitable<void> HostSunucusu::karsila(std::shared_ptr<HostSunucusu> sunucu,
                                            quic::Baglanti b) {
    if (!sunucu->mesgul.load()) {
        co_await baglanti(std::move(sunucu), std::move(b));
        co_return;
    }
    // The busy reply is for strangers too: it holds a place like a login,
    // so a flood during a session stays as small as one before it.
    std::optional<BekleyenGirisler::Yer> yer = sunucu->girisler.al(b.uzak_adres().address());
    if (!yer) {
        b.kapat(0, mesgul_nedeni);
        co_return;
    }
    try {
        auto ret = mesgul_yaniti(std::move(b));
        co_await std::move(ret);
    } catch (const std::exception&) {
        // The busy reply's failures concern only the refused caller.
    }
}

asio::awaitable<void> HostSunucusu::aktaricidan(std::shared_ptr<HostSunucusu> sunucu,
                                                asio::ip::udp::endpoint aktarici, uint64_t belirtec,
                                                sinyal::DelikSureleri sureler,
                                                std::chrono::milliseconds siniri) {
    const auto ex = co_await asio::this_coro::executor;
    auto delik = sinyal::aktarici_ve_delik(aktarici, belirtec, sinyal::Rol::Host, sureler);
    sinyal::AktariciYolu yol = co_await std::move(delik);
    quic::Uc uc = tasima::soketten_uc(ex, yol.soket.birak(), true);
    // The endpoint owns the punched socket: closing it on every way out
    // frees the socket once the connection's closing period is over.
    struct UcKapatici {
        quic::Uc& uc;
        ~UcKapatici() { uc.kapat(); }
    } kapatici{uc};
    quic::Baglanti b;
    auto bekle = [&]() -> asio::awaitable<void> {
        std::error_code hata;
        b = co_await uc.kabul(asio::redirect_error(asio::use_awaitable, hata));
        if (hata == quic::HataKodu::UcKapandi) throw Hata("uç kapandı");
        if (hata) throw tasima::hata(hata);
    };
    auto sinirli = bekleme::en_fazla(siniri, bekle());
    if (!co_await std::move(sinirli)) throw Hata("aktarıcıdan bağlantı gelmedi");
    // The same admission as every other connection; awaited here rather
    // than detached so that the endpoint lives exactly as long as the
    // connection.
    co_await karsila(std::move(sunucu), std::move(b));
}

asio::awaitable<BaglantiSonucu> host_baglanti(std::shared_ptr<HostSunucusu> sunucu,
                                              quic::Baglanti b, GirisDurumu& durum) {
    const OturumCalistirici& oturum = sunucu->oturum();
    struct Ara {
        quic::CiftAkis akis;
        std::optional<ElSonucu> sonuc;
    };
    auto ara = std::make_shared<Ara>();
    const HostElAyari el_ayari = sunucu->el_ayari();
    auto el = [&]() -> asio::awaitable<void> {
        std::error_code hata;
        ara->akis = co_await b.cift_yonlu_kabul(asio::redirect_error(asio::use_awaitable, hata));
        if (hata) throw tasima::hata(hata);
        BirlesikAkis birlesik(ara->akis);
        auto is = host_el_sikismasi(birlesik, tasima::baglanti_bagi(b), el_ayari, sunucu->deneme);
        ara->sonuc = co_await std::move(is);
    };
    const bool zamaninda = co_await bekleme::en_fazla(el_siniri, el());
    if (!zamaninda) {
        b.kapat(0, "bitti");
        throw Hata(el_zaman_asimi_metni);
    }
    std::optional<std::string> ret;
    if (auto* r = std::get_if<ElReddi>(&*ara->sonuc)) {
        ret = std::move(r->metin);
    } else if (sunucu->yuvayi_al()) {
        durum.sahip = true;
        durum.yer.birak();
    } else {
        // Logged in, but another login was first: the same words as the
        // busy reply, as the verdict of this handshake.
        durum.mesgul = true;
        ret = mesgul_metni;
    }
    if (ret) {
        auto teslim = ret_teslim_et(b, ara->akis.gonder, std::move(*ret));
        co_await std::move(teslim);
        co_return BaglantiSonucu{};
    }
    // Only now may the viewer open the streams and fill the window that a
    // session uses.
    b.dogrulandi();
    if (!oturum) co_return BaglantiSonucu{};
    auto is = oturum(std::move(b), std::move(ara->akis), sunucu,
                     std::get<Dogrulanan>(std::move(*ara->sonuc)));
    co_return co_await std::move(is);
}

asio::awaitable<void> HostSunucusu::baglanti(std::shared_ptr<HostSunucusu> sunucu,
                                             quic::Baglanti b) {
    GirisDurumu durum;
    if (auto yer = sunucu->girisler.al(b.uzak_adres().address())) {
        durum.yer = std::move(*yer);
    } else {
        // Too many strangers are logging in (from this source): nothing is
        // kept for this one.
        b.kapat(0, mesgul_nedeni);
        co_return;
    }
    std::optional<BaglantiSonucu> sonuc;
    std::optional<std::string> hata;
    try {
        auto is = host_baglanti(sunucu, b, durum);
        sonuc = co_await std::move(is);
    } catch (const std::exception& h) {
        hata = h.what();
    }
    b = {};
    durum.yer.birak();
    const HostAyari& ayar = *sunucu->ayar;
    if (hata) std::cerr << "oturum bitti: " << *hata << std::endl;
    if (!durum.sahip) {
        if (!durum.mesgul) sunucu->bos_ise_bitti();
        co_return;
    }
    if (sonuc && sonuc->kare_gonderimi && ayar.oturumdan_sonra_yenile) {
        sifre_yenile(ayar);
        std::lock_guard kilit(sunucu->son_yenileme->kilit);
        sunucu->son_yenileme->deger = std::chrono::steady_clock::now();
    }
    olay_gonder(ayar, Bitti{});
    sunucu->mesgul.store(false);
}

asio::awaitable<void> HostSunucusu::omur_sayaci(std::shared_ptr<HostSunucusu> sunucu) {
    const HostAyari& ayar = *sunucu->ayar;
    const auto periyot = omur_periyodu(ayar.sifre_omru);
    asio::steady_timer zamanlayici(co_await asio::this_coro::executor);
    while (true) {
        zamanlayici.expires_after(periyot);
        co_await zamanlayici.async_wait(asio::use_awaitable);
        if (sunucu->mesgul.load()) continue;
        std::lock_guard kilit(sunucu->son_yenileme->kilit);
        const auto simdi = std::chrono::steady_clock::now();
        // A renewal stamped later than now counts as no time elapsed.
        const auto gecen = std::max(simdi - sunucu->son_yenileme->deger,
                                    std::chrono::steady_clock::duration::zero());
        if (gecen > ayar.sifre_omru) {
            sifre_yenile(ayar);
            sunucu->son_yenileme->deger = simdi;
        }
    }
}

asio::awaitable<void> mesgul_yaniti(quic::Baglanti b) {
    quic::CiftAkis akis;
    // Every step with the viewer is bounded: the flag is not ours, but a
    // silent caller must not keep a task and a connection for ever.
    auto yanitla = [&]() -> asio::awaitable<void> {
        std::error_code hata;
        akis = co_await b.cift_yonlu_kabul(asio::redirect_error(asio::use_awaitable, hata));
        if (hata) throw tasima::hata(hata);
        co_await mesaj::oku<mesaj::Kontrol>(akis.al);  // the viewer's hello, whatever it says
        mesaj::Sonuc ret;
        ret.metin = mesgul_metni;
        const mesaj::Kontrol ret_mesaji = std::move(ret);
        co_await mesaj::yaz(akis.gonder, ret_mesaji);
        co_await akis.gonder.bitir(asio::redirect_error(asio::use_awaitable, hata));
        if (hata) throw tasima::hata(hata);
    };
    if (!co_await bekleme::en_fazla(el_siniri, yanitla())) {
        b.kapat(0, mesgul_nedeni);
        throw Hata(el_zaman_asimi_metni);
    }
    asio::steady_timer bekle(co_await asio::this_coro::executor, mesgul_bekleme);
    co_await bekle.async_wait(asio::use_awaitable);
    b.kapat(0, mesgul_nedeni);
}

}  // namespace cekirdek::oturum
