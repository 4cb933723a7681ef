#include "baglan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include "cekirdek/bekleme.h"
#include "cekirdek/girdi.h"
#include "cekirdek/hata.h"
#include "cekirdek/oturum_el.h"
#include "defter.h"
#include "goruntuleyici/arac_cubugu_cizim.h"
#include "goruntuleyici/goruntuleyici.h"
#include "host.h"
#include "pano.h"
#include "sabit_anahtarlar.h"
#include "sistem.h"

namespace movra_connect {

namespace {

using cekirdek::Hata;
namespace kanal = cekirdek::kanal;
namespace oturum = cekirdek::oturum;
namespace olay = goruntuleyici::olay;
using kopru::Gorev;

constexpr std::string_view yonetici_bildirimi = "Yönetici yetkisiyle yeniden bağlanılıyor…";
constexpr std::string_view kopma_bildirimi =
    "Bağlantı koptu (Windows oturumu değişiyor olabilir); yeniden bağlanılıyor…";
constexpr std::string_view yeniden_baglanilamadi = "yeniden bağlanılamadı";
constexpr std::string_view kapatildi = "kapatıldı";

// After the window loop: time for the goodbye to end the session in order
// (the host answers it at once), then for the runtime's tasks to stop.
constexpr auto kapanis_payi = 3s;
constexpr auto durma_siniri = 1s;
// A session aborted while reconnecting gets this long to let go of its
// socket before the next attempt starts.
constexpr auto iptal_payi = 2s;

std::string hata_metni(const std::exception_ptr& hata) {
    try {
        std::rethrow_exception(hata);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "bilinmeyen hata";
    }
}

// Why a reconnect stopped at the host's password refusal.
std::string yeniden_sifre_metni(const std::string& ret) {
    return std::string(yeniden_baglanilamadi) + ": " + ret +
           " (bilgisayarın şifresi değişmiş olabilir; yeni şifreyle bağlanın)";
}

bool beklenmeyen_kopma_mi(const std::string& hata) {
    return hata.find("kesildi") == std::string::npos && hata.find("mesgul") == std::string::npos;
}

}  // namespace

// ---- Command line ----

BaglanGirdisi baglan_girdisi(const Argumanlar& argumanlar, std::istream& girdi) {
    if (argumanlar.size() < 2) throw Hata(std::string(baglan_kullanimi));
    auto sifre = sifre_arg(argumanlar, girdi);
    if (!sifre) throw Hata("--sifre gerekli");
    return {argumanlar[1], std::move(*sifre)};
}

// ---- Reconnect rules ----

SonrakiAdim cozum_hatasindan_sonra(YenidenBaglanma& durum, const std::string& hata,
                                   const YenidenBaglanmaSureleri& sureler) {
    if (durum.suruyor && durum.sayac < sureler.azami_deneme) {
        ++durum.sayac;
        return {sureler.sonraki, std::nullopt, {}};
    }
    return {std::nullopt, std::nullopt, hata};
}

SonrakiAdim oturumdan_sonra(YenidenBaglanma& durum, const DenemeSonu& son,
                            const YenidenBaglanmaSureleri& sureler) {
    if (son.yetki) {
        durum.suruyor = true;
        return {sureler.yonetici, std::string(yonetici_bildirimi), {}};
    }
    if (!durum.suruyor && son.karsi_geldi && son.izin && son.hata &&
        beklenmeyen_kopma_mi(*son.hata)) {
        durum.suruyor = true;
        durum.sayac = 0;
        return {sureler.ilk, std::string(kopma_bildirimi), {}};
    }
    if (durum.suruyor) {
        // The host refused the password (renewed meanwhile, say): trying it
        // again would only spend the host's attempt limiter, whose lock
        // shuts everybody out for minutes. One refusal ends the reconnect.
        if (son.hata && cekirdek::oturum::sifre_reddi_mi(*son.hata))
            return {std::nullopt, std::nullopt, yeniden_sifre_metni(*son.hata)};
        ++durum.sayac;
        if (durum.sayac < sureler.azami_deneme) return {sureler.sonraki, std::nullopt, {}};
    }
    return {std::nullopt, std::nullopt, son.hata.value_or(std::string(kapatildi))};
}

// ---- Orchestrator ----

namespace {

// The values of one attempt: its channels, flags and bridge tasks. Dropping
// it releases the attempt: the bridges are aborted and the channels closed.
struct Deneme {
    kanal::Gonderen<oturum::KarsiTaraf> karsi_gonderen;
    kanal::Alici<oturum::KarsiTaraf> karsi;
    std::optional<kanal::Alici<cekirdek::mesaj::Girdi>> oturum_girdisi;
    std::optional<kanal::Alici<cekirdek::mesaj::Kontrol>> giden_kontrol;
    std::optional<kanal::Gonderen<cekirdek::mesaj::Kontrol>> gelen_kontrol;
    std::optional<kanal::Alici<oturum::Yukleme>> oturum_yuklemeleri;
    std::shared_ptr<std::atomic<bool>> yetki = std::make_shared<std::atomic<bool>>(false);
    std::vector<Gorev> kopruler;

    void kopruleri_durdur() {
        for (auto& g : kopruler) g.iptal();
    }
};

Deneme deneme_kur(const asio::any_io_executor& ex, Orkestra& o,
                  const std::shared_ptr<std::atomic<bool>>& izin) {
    auto [karsi_g, karsi_a] = kanal::yeni<oturum::KarsiTaraf>(1);
    Deneme d{std::move(karsi_g), std::move(karsi_a)};  // the rest keep their defaults
    auto [girdi_g, girdi_a] = kanal::yeni<cekirdek::mesaj::Girdi>(kopru::girdi_kapasitesi);
    auto [giden_g, giden_a] =
        kanal::yeni<cekirdek::mesaj::Kontrol>(kopru::giden_kontrol_kapasitesi);
    auto [gelen_g, gelen_a] = kanal::yeni<cekirdek::mesaj::Kontrol>();
    auto [yukleme_g, yukleme_a] = kanal::yeni<oturum::Yukleme>();
    d.oturum_girdisi.emplace(std::move(girdi_a));
    d.giden_kontrol.emplace(std::move(giden_a));
    d.gelen_kontrol.emplace(std::move(gelen_g));
    d.oturum_yuklemeleri.emplace(std::move(yukleme_a));
    d.kopruler.emplace_back(ex, kopru::girdi_koprusu(o.girdiler, std::move(girdi_g)));
    d.kopruler.emplace_back(ex, kopru::yukleme_koprusu(o.yuklemeler, std::move(yukleme_g)));
    d.kopruler.emplace_back(
        ex, kopru::komut_koprusu(o.komutlar, o.aktarim, o.yukleme_gonderen, std::move(giden_g)));
    d.kopruler.emplace_back(ex,
                            kopru::kontrol_koprusu(o.pencere, std::move(gelen_a), d.yetki, izin));
    return d;
}

oturum::BaglanSecenek secenekler(Orkestra& o, Deneme& d, CozulenHedef& h) {
    oturum::BaglanSecenek s;
    s.gelen_klasoru = o.gelen_klasoru;
    s.indirme_klasoru = o.indirme_klasoru;
    s.numara = o.numara;
    s.giden_kontrol = std::move(d.giden_kontrol);
    s.gelen_kontrol = std::move(d.gelen_kontrol);
    s.pano = o.pano;
    s.uc = std::move(h.uc);
    s.aktarim = o.aktarim;
    s.gonderilecek = std::move(d.oturum_yuklemeleri);
    s.rtt_ms = o.rtt;
    s.resim_havuzu = o.resim_havuzu;
    s.ortak_tuval = o.ortak_tuval;
    s.ekran_boyutu = o.ekran;
    s.beklenen_anahtar = h.anahtar;
    return s;
}

// What a connected attempt reports and pins.
void baglandi_bildir(Orkestra& o, const oturum::KarsiTaraf& karsi, std::string_view yol) {
    o.cikti("@baglandi " + std::to_string(karsi.numara) + " " + karsi.ad);
    if (karsi.kalici) o.cikti("@kalici");
    if (!std::holds_alternative<SoketHedefi>(hedef_turu(o.hedef))) {
        // A store that cannot take the pin must not end a working session;
        // the user sees why the key was not remembered.
        try {
            sabitle(o.hedef, karsi.acik);
        } catch (const std::exception& e) {
            o.pencere(olay::DurumMetni{e.what(), true});
        }
    }
    o.pencere(olay::Baglandi{karsi.ad, karsi.duzen_kimligi, karsi.numara, karsi.yonetici});
    o.pencere(olay::Yol{yol});
    o.cikti("@yol " + std::string(yol));
    o.pencere(olay::DosyaVar{true});
}

asio::awaitable<DenemeSonu> oturumu_izle(Orkestra& o, Deneme& d, const CozulenHedef& h,
                                         YenidenBaglanma& durum, Gorev& oturum_gorevi);

// One attempt from the session's start to its end (steps after resolution).
asio::awaitable<DenemeSonu> oturumu_yurut(Orkestra& o, Deneme& d, CozulenHedef h,
                                          YenidenBaglanma& durum,
                                          std::shared_ptr<std::atomic<bool>> izin) {
    auto ex = co_await asio::this_coro::executor;
    Gorev oturum_gorevi(
        ex, oturum::baglan_calistir(o.sifre, o.ad, o.duzen_kimligi, std::move(d.karsi_gonderen),
                                    o.goruntu, std::move(*d.oturum_girdisi), secenekler(o, d, h),
                                    h.adres, o.kimlik));
    d.oturum_girdisi.reset();

    // Every way out of the attempt, a cancelled orchestrator included, ends
    // the session and waits for it: its close then reaches the host, which
    // is free for the next viewer at once.
    std::exception_ptr kesinti;
    DenemeSonu son;
    try {
        auto yurut = oturumu_izle(o, d, h, durum, oturum_gorevi);
        son = co_await std::move(yurut);
    } catch (...) {
        kesinti = std::current_exception();
    }
    if (kesinti) {
        co_await asio::this_coro::reset_cancellation_state();
        oturum_gorevi.iptal();
        co_await cekirdek::bekleme::en_fazla(iptal_payi, oturum_gorevi.bekle());
        std::rethrow_exception(kesinti);
    }
    d.kopruleri_durdur();
    son.yetki = d.yetki->load();
    son.izin = izin->load();
    co_return son;
}

// The attempt's session from its start: the peer description, the report,
// the end.
asio::awaitable<DenemeSonu> oturumu_izle(Orkestra& o, Deneme& d, const CozulenHedef& h,
                                         YenidenBaglanma& durum, Gorev& oturum_gorevi) {
    std::optional<oturum::KarsiTaraf> karsi;
    if (durum.suruyor) {
        auto sonuc =
            co_await cekirdek::bekleme::en_fazla(o.sureler.karsi_bekleme, d.karsi.async_al());
        if (sonuc) karsi = std::move(*sonuc);
    } else {
        karsi = co_await d.karsi.async_al();
    }

    DenemeSonu son;
    if (karsi) {
        son.karsi_geldi = true;
        baglandi_bildir(o, *karsi, h.yol);
        durum.suruyor = false;
        durum.sayac = 0;
        if (auto hata = co_await oturum_gorevi.bekle()) son.hata = hata_metni(hata);
    } else if (durum.suruyor) {
        oturum_gorevi.iptal();
        auto bitis = co_await cekirdek::bekleme::en_fazla(iptal_payi, oturum_gorevi.bekle());
        // A session that ended by itself with the host's password refusal
        // keeps that text: the reconnect rules stop on it.
        if (bitis && *bitis && cekirdek::oturum::sifre_reddi_mi(hata_metni(*bitis)))
            son.hata = hata_metni(*bitis);
        else
            son.hata = std::string(yeniden_baglanilamadi);
    } else if (auto hata = co_await oturum_gorevi.bekle()) {
        son.hata = hata_metni(hata);
    }
    co_return son;
}

}  // namespace

namespace {

// One attempt: its values, the resolution, the session; then the decision.
// The attempt's values are released when this returns.
asio::awaitable<SonrakiAdim> deneme_yap(Orkestra& o, YenidenBaglanma& durum,
                                        std::shared_ptr<std::atomic<bool>> izin) {
    auto ex = co_await asio::this_coro::executor;
    Deneme d = deneme_kur(ex, o, izin);
    std::optional<CozulenHedef> h;
    std::string cozum_hatasi;
    try {
        h.emplace(co_await hedef_coz(o.hedef, o.sunucu, o.cikti));
    } catch (const std::exception& e) {
        cozum_hatasi = e.what();
    }
    if (!h) co_return cozum_hatasindan_sonra(durum, cozum_hatasi, o.sureler);
    const DenemeSonu son = co_await oturumu_yurut(o, d, std::move(*h), durum, izin);
    co_return oturumdan_sonra(durum, son, o.sureler);
}

}  // namespace

asio::awaitable<void> orkestra_calistir(Orkestra o) {
    auto izin = std::make_shared<std::atomic<bool>>(false);
    YenidenBaglanma durum;
    asio::steady_timer zamanlayici(co_await asio::this_coro::executor);
    for (;;) {
        SonrakiAdim adim = co_await deneme_yap(o, durum, izin);
        if (!adim.bekle) {
            o.pencere(olay::Bitti{std::move(adim.son_metin)});
            co_return;
        }
        if (adim.bildirim) o.pencere(olay::DurumMetni{std::move(*adim.bildirim), false});
        zamanlayici.expires_after(*adim.bekle);
        co_await zamanlayici.async_wait(asio::use_awaitable);
    }
}

// ---- The command ----

namespace {

// The command's multi-thread runtime: one worker per processor. Stopping it
// gives the workers at most `durma_siniri` to return; workers still busy
// after that are abandoned to the process's exit.
asio::awaitable<bool> bitis_bekle(Gorev& gorev, std::chrono::milliseconds sure) {
    auto bekleme = cekirdek::bekleme::en_fazla(sure, gorev.bekle());
    co_return (co_await std::move(bekleme)).has_value();
}

// Waits on this thread at most `sure` for the task's end; true when it ended.
bool bitmesini_bekle(const asio::any_io_executor& ex, Gorev& gorev,
                     std::chrono::milliseconds sure) {
    return asio::co_spawn(asio::make_strand(ex), bitis_bekle(gorev, sure), asio::use_future).get();
}

class Calisma {
  public:
    Calisma() : io_(static_cast<int>(isci_sayisi())), bekci_(io_.get_executor()) {
        for (unsigned i = 0; i < isci_sayisi(); ++i) isciler_.emplace_back([this] { io_.run(); });
    }
    ~Calisma() { durdur(); }
    Calisma(const Calisma&) = delete;
    Calisma& operator=(const Calisma&) = delete;

    asio::any_io_executor yurutucu() { return io_.get_executor(); }

    void durdur() {
        if (isciler_.empty()) return;
        bekci_.reset();
        io_.stop();
        auto bitti = std::async(std::launch::async, [this] {
            for (auto& t : isciler_) t.join();
        });
        if (bitti.wait_for(durma_siniri) != std::future_status::ready) {
            // A worker stuck in blocking work: leave now, as promised.
            std::cout.flush();
            std::cerr.flush();
            std::_Exit(0);
        }
        isciler_.clear();
    }

  private:
    static unsigned isci_sayisi() { return std::max(1u, std::thread::hardware_concurrency()); }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> bekci_;
    std::vector<std::thread> isciler_;
};

}  // namespace

void baglan_komutu(const Argumanlar& argumanlar) {
    BaglanGirdisi girdi = baglan_girdisi(argumanlar, std::cin);
    Calisma calisma;
    auto ex = calisma.yurutucu();
    const auto sunucu = host::sunucu_secimi(argumanlar);
    const auto numara = host::kayitli_numara();

    // The toolbar's font loads on a thread of its own while SDL starts and
    // the session connects; the window takes it from the cache. SDL starts
    // before the session's threads (see OlayDongusu).
    auto yazi = std::async(std::launch::async, [] { (void)arac_cubugu::yazi_yukle_onbellek(); });
    goruntuleyici::OlayDongusu dongu;
    kopru::OlayGonderici pencere = [vekil = dongu.vekil()](kopru::Olay o) {
        return vekil.gonder(std::move(o));
    };
    kopru::gosterme_zamanlayicisi(pencere);

    auto [girdi_g, girdi_a] = kanal::yeni<cekirdek::mesaj::Girdi>(kopru::girdi_kapasitesi);
    auto [komut_g, komut_a] = kanal::yeni<kopru::Komut>();
    auto [goruntu_g, goruntu_a] = kanal::yeni<oturum::GoruntuOlayi>(kopru::goruntu_kapasitesi);
    auto aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
    auto rtt = std::make_shared<std::atomic<uint32_t>>(0);
    auto resim_havuzu = std::make_shared<oturum::ResimHavuzu>();

    kopru::gecikme_zamanlayicisi(pencere, rtt);
    auto [yukleme_g, yukleme_a] = kanal::yeni<oturum::Yukleme>();
    Gorev tik(ex, kopru::tik_gorevi(pencere));

    auto kimlik = kimlik_yukle(sistem::veri_klasoru() / "kimlik.bin");
    std::string duzen = cekirdek::girdi::duzen_kimligi();

    Gorev goruntu_koprusu(ex, kopru::goruntu_koprusu(pencere, std::move(goruntu_a)));

    auto ekran = std::make_shared<std::atomic<uint64_t>>(0);
    Orkestra o{
        .pencere = pencere,
        .hedef = girdi.hedef,
        .sifre = std::move(girdi.sifre),
        .ad = gorunen_ad(),
        .duzen_kimligi = duzen,
        .sunucu = sunucu,
        .numara = numara,
        .kimlik = kimlik,
        .girdiler = kopru::ortak_alici(std::move(girdi_a)),
        .komutlar = kopru::ortak_alici(std::move(komut_a)),
        .yuklemeler = kopru::ortak_alici(std::move(yukleme_a)),
        .yukleme_gonderen = yukleme_g,
        .goruntu = std::move(goruntu_g),
        .aktarim = aktarim,
        .rtt = rtt,
        .resim_havuzu = resim_havuzu,
        // The window draws straight from the canvas: no 8 MB copy a picture.
        .ortak_tuval = true,
        .ekran = ekran,
        .pano = pano::kurucu(),
        .gelen_klasoru = sistem::gelen_klasoru_ya_da_uyar(std::cerr),
        .indirme_klasoru = indirilenler(),
    };
    Gorev orkestra(ex, orkestra_calistir(std::move(o)));

    auto pencere_durumu =
        goruntuleyici::Goruntuleyici::yeni(girdi.hedef, girdi_g, komut_g, aktarim, duzen, ekran);
    pencere_durumu.resim_havuzu_koy(resim_havuzu);
    dongu.calistir(pencere_durumu);

    // The goodbye ends a running session in order; anything else (a
    // handshake, a reconnect wait) is aborted. Either way the session's
    // close is written before the runtime stops, so the host is free for
    // the next viewer at once.
    komut_g.dene_gonder(goruntuleyici::komut::Kapat{});
    if (!bitmesini_bekle(ex, orkestra, kapanis_payi)) {
        orkestra.iptal();
        bitmesini_bekle(ex, orkestra, iptal_payi);
    }
    calisma.durdur();
    // The tasks the runtime still held (session, clipboard, bridges) are
    // abandoned, not unwound: their frames refer to a window system that
    // is gone, so the process ends here with everything written out.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(0);
}

}  // namespace movra_connect
