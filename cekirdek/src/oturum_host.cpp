#include "cekirdek/oturum_host.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/oturum_kontrol.h"
#include "cekirdek/oturum_pano.h"

namespace cekirdek::oturum {

namespace {

using namespace asio::experimental::awaitable_operators;
using mesaj::Kontrol;
using Yurutucu = asio::strand<asio::any_io_executor>;

// After a refusal the viewer is given this long to close the connection.
constexpr auto ret_kapanis_siniri = std::chrono::seconds(10);
// Threads for the session's blocking jobs (screen source, injector,
// callbacks, the capture thread's join).
constexpr std::size_t engelli_is_parcacigi = 2;

constexpr auto sessiz = asio::experimental::as_tuple(asio::use_awaitable);

void dur_koy(const PaylasilanGonderim& gonderim) {
    std::lock_guard k(gonderim->kilit);
    gonderim->deger.dur = true;
}

// Tasks that the session aborts at its end. Started and aborted on the
// session's strand only, so a cancellation never races the operation it
// cancels.
class Gorevler {
  public:
    explicit Gorevler(Yurutucu ex) : ex_(std::move(ex)) {}

    void baslat(asio::awaitable<void> a) {
        auto sinyal = std::make_shared<asio::cancellation_signal>();
        sinyaller_.push_back(sinyal);
        // The signal lives as long as the task that listens to it.
        asio::co_spawn(
            ex_, std::move(a),
            asio::bind_cancellation_slot(sinyal->slot(), [sinyal](std::exception_ptr) {}));
    }

    void iptal() {
        for (auto& s : sinyaller_) s->emit(asio::cancellation_type::terminal);
        sinyaller_.clear();
    }

  private:
    Yurutucu ex_;
    std::vector<std::shared_ptr<asio::cancellation_signal>> sinyaller_;
};

// One input stream: each frame one event, applied only with the permission.
asio::awaitable<void> girdi_gorevi(quic::AlYarisi akis, PaylasilanGirdi girdi, bool denetim) {
    try {
        for (;;) {
            auto g = co_await mesaj::oku<mesaj::Girdi>(akis);
            if (!denetim) continue;
            std::lock_guard k(girdi->kilit);
            girdi->deger->uygula(g);
        }
    } catch (const std::exception&) {
        // The end of the stream, a broken frame or a bad event ends only
        // this stream.
    }
}

// Reads one incoming stream's kind byte and hands the stream on.
asio::awaitable<void> akis_yonlendir(quic::AlYarisi akis, PaylasilanGirdi girdi,
                                     std::shared_ptr<DosyaUcu> uc, bool denetim) {
    uint8_t tur = 0;
    auto [hata, n] = co_await asio::async_read(akis, asio::buffer(&tur, 1), sessiz);
    (void)n;
    if (hata) co_return;
    if (tur == girdi_akis_turu)
        co_await girdi_gorevi(std::move(akis), std::move(girdi), denetim);
    else if (tur == dosya_akis_turu)
        co_await uc->akis_isle(std::move(akis));
    // Any other kind is dropped unread.
}

// Accepts the viewer's unidirectional streams; each is read in a task of
// its own, so a silent one holds back nothing. The stream tasks run on the
// session's strand, like the acceptor: a file stream's pipeline races its
// stages against each other with per-operation cancellation, which must
// never meet a completion on another worker (the connection's own executor
// is the whole multi-threaded runtime).
asio::awaitable<void> akis_kabulcu(quic::Baglanti b, PaylasilanGirdi girdi,
                                   std::shared_ptr<DosyaUcu> uc, bool denetim) {
    const auto ex = co_await asio::this_coro::executor;
    for (;;) {
        auto [hata, akis] = co_await b.tek_yonlu_kabul(sessiz);
        if (hata) co_return;
        // Not aborted with the session: they end with their streams.
        asio::co_spawn(ex, akis_yonlendir(std::move(akis), girdi, uc, denetim), asio::detached);
    }
}

// Ends the session when the connection closes, or cuts it when the local
// user asks.
asio::awaitable<void> kapanis_bekcisi(quic::Baglanti b, PaylasilanGonderim gonderim,
                                      std::shared_ptr<dosya::Tetik> kesme, uint64_t sahip) {
    co_await b.kapanis_bekle(asio::use_awaitable);
    if (kesme) kesme->vazgec(sahip);
    dur_koy(gonderim);
}

asio::awaitable<void> kesme_bekcisi(quic::Baglanti b, PaylasilanGonderim gonderim,
                                    std::shared_ptr<const HostOturumAyari> ayar, uint64_t sahip) {
    dosya::Tetik& kesme = *ayar->kesme_istegi;
    const bool kesildi = co_await kesme.bekle(sahip);
    if (!kesildi) co_return;  // withdrawn: the session ended
    b.kapat(kapanis_kesildi, kesildi_nedeni);
    dur_koy(gonderim);
}

asio::awaitable<void> paylasim_bekcisi(quic::Baglanti b,
                                       std::function<std::optional<bool>()> denetim,
                                       std::chrono::nanoseconds aralik,
                                       asio::any_io_executor havuz) {
    asio::steady_timer t(co_await asio::this_coro::executor);
    for (;;) {
        t.expires_after(aralik);
        co_await t.async_wait(asio::use_awaitable);
        std::optional<bool> cevap;
        try {
            cevap = co_await dosya::engelli(havuz, denetim);
        } catch (const std::exception&) {
            continue;  // a failed check counts as no answer
        }
        if (cevap == false) {
            b.kapat(kapanis_kesildi, paylasim_kaldirildi_nedeni);
            co_return;
        }
    }
}

uint64_t rastgele_sahip() {
    std::random_device rd;
    return (uint64_t(rd()) << 32) | rd();
}

// The capture thread's end: its failure text, if any.
struct YakalamaSonu {
    std::mutex kilit;
    std::optional<std::string> hata;
};

class Oturum {
  public:
    Oturum(quic::Baglanti b, quic::GonderYarisi kg, quic::AlYarisi ka,
           std::shared_ptr<const HostOturumAyari> ayar, PaylasilanYakalayici yakalayici,
           PaylasilanGirdi girdi, Karsi karsi, OturumKancalari kancalar, Yurutucu ex)
        : b_(std::move(b)),
          kontrol_gonder_(std::move(kg)),
          kontrol_al_(std::move(ka)),
          ayar_(std::move(ayar)),
          yakalayici_(std::move(yakalayici)),
          girdi_(std::move(girdi)),
          karsi_(std::move(karsi)),
          kancalar_(std::move(kancalar)),
          ex_(ex),
          gorevler_(ex) {}

    ~Oturum() {
        // Only when the runtime is torn down around a running session: the
        // capture thread sees `dur` (or its channel gone) and ends.
        if (yakalama_.joinable()) {
            if (gonderim_) dur_koy(gonderim_);
            yakalama_.join();
        }
        havuz_.join();
    }

    asio::awaitable<HostOturumSonucu> calistir();

  private:
    // False when the session ends before it starts (refused, unanswered, or
    // the viewer left during the wait).
    asio::awaitable<bool> onay();
    asio::awaitable<void> ret(const char* metin);
    asio::awaitable<void> on_yaz(Kontrol m) { co_await mesaj::yaz(kontrol_gonder_, m); }
    asio::awaitable<void> ekran_duyur();
    asio::awaitable<void> ana_ekran();
    asio::awaitable<void> duyur();
    void yakalamayi_baslat(kanal::Gonderen<KareOgesi> gonderen);
    asio::awaitable<void> bitir();

    quic::Baglanti b_;
    quic::GonderYarisi kontrol_gonder_;  // until the writer lock takes it
    quic::AlYarisi kontrol_al_;
    std::shared_ptr<const HostOturumAyari> ayar_;
    PaylasilanYakalayici yakalayici_;
    PaylasilanGirdi girdi_;
    Karsi karsi_;
    OturumKancalari kancalar_;
    Yurutucu ex_;
    Gorevler gorevler_;
    asio::thread_pool havuz_{engelli_is_parcacigi};

    OturumIzinleri izin_;
    PaylasilanGonderim gonderim_;
    std::shared_ptr<KontrolYazici> yazici_;
    std::shared_ptr<DosyaUcu> uc_;
    std::shared_ptr<std::atomic<bool>> pano_dur_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<kanal::Gonderen<pano::PanoOlayi>> yerel_pano_;
    std::thread yakalama_;
    std::shared_ptr<YakalamaSonu> yakalama_sonu_ = std::make_shared<YakalamaSonu>();
    uint64_t kesme_sahibi_ = rastgele_sahip();
};

asio::awaitable<void> Oturum::ret(const char* metin) {
    Kontrol m = mesaj::Sonuc{false, std::string(metin), false, false, false};
    co_await on_yaz(std::move(m));
    try {
        co_await kontrol_gonder_.bitir(asio::use_awaitable);
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
    // The viewer reads the refusal and closes; one that stays is let go.
    asio::steady_timer t(ex_, ret_kapanis_siniri);
    auto kapanis_ya_da_sure =
        b_.kapanis_bekle(asio::use_awaitable) || t.async_wait(asio::use_awaitable);
    co_await std::move(kapanis_ya_da_sure);
}

asio::awaitable<bool> Oturum::onay() {
    if (!ayar_->onay_iste) co_return true;
    Kontrol bekle = mesaj::OnayBekleniyor{onay_bildirilen_saniye};
    co_await on_yaz(std::move(bekle));
    kanal::Alici<bool> cevap = ayar_->onay_iste(karsi_.ad, karsi_.numara);
    asio::steady_timer t(ex_, ayar_->onay_suresi);
    auto ilki = cevap.async_al() || t.async_wait(asio::use_awaitable) ||
                b_.kapanis_bekle(asio::use_awaitable);
    auto sonuc = co_await std::move(ilki);
    if (sonuc.index() == 2) co_return false;  // the viewer left: nothing more is written
    if (sonuc.index() == 0 && std::get<0>(sonuc) == true) co_return true;
    if (sonuc.index() == 0 && std::get<0>(sonuc) == false)
        co_await ret(onay_reddi_metni);
    else
        co_await ret(onay_yanitsiz_metni);  // time-out, or the answering side gave up
    co_return false;
}

asio::awaitable<void> Oturum::ekran_duyur() {
    std::optional<Kontrol> liste;
    try {
        auto y = yakalayici_;
        auto g = girdi_;
        auto is = [y, g] { return ekranlari_bildir(y, g); };
        liste = co_await dosya::engelli(havuz_.get_executor(), is);
    } catch (const std::exception&) {
        co_return;  // the job failed: skip this announcement
    }
    auto k = co_await yazici_->kilitle();
    co_await mesaj::yaz(*k, *liste);
}

void Oturum::yakalamayi_baslat(kanal::Gonderen<KareOgesi> gonderen) {
    yakalama_ = std::thread([gonderim = gonderim_, yakalayici = yakalayici_,
                             g = std::move(gonderen), kbit = ayar_->azami_kbit,
                             karo = gonderim_->deger.karo_izinli, son = yakalama_sonu_]() mutable {
        try {
            yakalama_calistir(std::move(gonderim), std::move(yakalayici), std::move(g), kbit, karo);
        } catch (const std::exception& e) {
            std::lock_guard k(son->kilit);
            son->hata = e.what();
        }
    });
}

asio::awaitable<void> Oturum::ana_ekran() {
    auto y = yakalayici_;
    auto sec = [y] { ana_ekrani_sec(y); };
    co_await dosya::engelli(havuz_.get_executor(), sec);
}

// Acceptance (5), the screen list (17) and the service flag (20), in order.
asio::awaitable<void> Oturum::duyur() {
    Kontrol kabul = mesaj::Sonuc{true, std::nullopt, izin_.denetim, izin_.dosya, izin_.pano};
    co_await on_yaz(std::move(kabul));
    {
        auto y = yakalayici_;
        auto g = girdi_;
        auto bildir = [y, g] { return ekranlari_bildir(y, g); };
        Kontrol liste = co_await dosya::engelli(havuz_.get_executor(), bildir);
        co_await on_yaz(std::move(liste));
    }
    Kontrol hizmet = mesaj::CtrlAltDelDestegi{ayar_->hizmet};
    co_await on_yaz(std::move(hizmet));
}

asio::awaitable<HostOturumSonucu> Oturum::calistir() {
    // 1. The password attempt limiter is left alone: a session the local
    // user then refuses must not wipe the count of wrong passwords.
    if (!co_await onay()) co_return HostOturumSonucu{};
    bool karo = karo_kipi_mi(karsi_.seviye, std::getenv("MOVRA_KARO"));
    gonderim_ = paylas<Gonderim>(Gonderim::yeni(ayar_->azami_kbit, b_.rtt(), karo));
    // The watches start before the session is announced: a cut asked for
    // as soon as the local user sees the session must find its waiter.
    // The closing watch is not aborted: it ends with the connection.
    asio::co_spawn(ex_, kapanis_bekcisi(b_, gonderim_, ayar_->kesme_istegi, kesme_sahibi_),
                   asio::detached);
    if (ayar_->kesme_istegi) gorevler_.baslat(kesme_bekcisi(b_, gonderim_, ayar_, kesme_sahibi_));
    if (ayar_->baglandi) ayar_->baglandi(karsi_.ad, karsi_.numara);
    izin_ = izinleri_hesapla(*ayar_);

    // Clipboard plumbing.
    auto [yerel_gonderen, yerel_alici] = kanal::yeni<pano::PanoOlayi>();
    yerel_pano_.emplace(std::move(yerel_gonderen));
    std::optional<PanoKanali> uzak_pano;
    if (izin_.pano) {
        auto [uzak_gonderen, uzak_alici] = kanal::yeni<pano::PanoOlayi>();
        uzak_pano.emplace(std::move(uzak_gonderen));
        pano_baslat(ayar_->pano_kurucu, *yerel_pano_, std::move(uzak_alici), pano_dur_);
    }

    // Capturing and the first encoding overlap the announcements: the first
    // picture is what the viewer waits for. Frames are handed over only once
    // the announcements are out.
    auto [kare_gonderen, kare_alici] = kanal::yeni<KareOgesi>(1);
    std::optional<kanal::Alici<KareOgesi>> kareler(std::move(kare_alici));
    // A cut (or the viewer leaving) during the announcements closes the
    // connection under their writes: the session then ends as it would
    // later, not with the write's error.
    bool kapandi = false;
    try {
        co_await ana_ekran();
        yakalamayi_baslat(std::move(kare_gonderen));
        co_await duyur();
    } catch (const std::exception&) {
        if (!b_.kapanis()) throw;
        kapandi = true;
    }
    if (kapandi) {
        kareler.reset();  // a capture thread waiting to hand over a frame ends
        co_await bitir();
        co_return HostOturumSonucu{};
    }
    if (kancalar_.gonderim) kancalar_.gonderim(gonderim_);

    if (ayar_->paylasim_denetimi)
        gorevler_.baslat(paylasim_bekcisi(b_, ayar_->paylasim_denetimi, ayar_->denetim_araligi,
                                          havuz_.get_executor()));

    yazici_ = std::make_shared<KontrolYazici>(std::move(kontrol_gonder_));
    auto durum = ayar_->aktarim ? ayar_->aktarim : std::make_shared<dosya::AktarimDurumu>();
    durum->sifirla();
    uc_ = DosyaUcu::durumla(
        b_, yazici_, izin_.dosya ? ayar_->gelen_klasoru : std::optional<std::filesystem::path>{},
        uzak_pano, durum);
    if (izin_.dosya_yoneticisi) co_await uc_->dosya_yoneticisi(std::nullopt, ayar_->dosya_erisimi);

    gorevler_.baslat(akis_kabulcu(b_, girdi_, uc_, izin_.denetim));
    gorevler_.baslat(pano_gonder(std::move(yerel_alici), yazici_, uc_, izin_.dosya));
    KontrolGirdisi kg{b_,
                      yazici_,
                      uc_,
                      gonderim_,
                      yakalayici_,
                      girdi_,
                      uzak_pano,
                      ayar_,
                      izin_.dosya_yoneticisi,
                      havuz_.get_executor(),
                      kancalar_.geri_bildirim};
    gorevler_.baslat(kontrol_gorevi(std::move(kontrol_al_), std::move(kg)));

    HostOturumSonucu sonuc;
    sonuc.kare_gonderimi = true;
    try {
        co_await kare_gonderici(
            b_, std::move(*kareler), gonderim_, [this]() { return ekran_duyur(); }, kancalar_.kare);
    } catch (const std::exception& e) {
        sonuc.hata = e.what();
    }
    co_await bitir();
    if (!sonuc.hata) {
        std::lock_guard k(yakalama_sonu_->kilit);
        sonuc.hata = yakalama_sonu_->hata;
    }
    if (sonuc.hata) std::fprintf(stderr, "oturum bitti: %s\n", sonuc.hata->c_str());
    co_return sonuc;
}

asio::awaitable<void> Oturum::bitir() {
    dur_koy(gonderim_);
    gorevler_.iptal();
    if (ayar_->kesme_istegi) ayar_->kesme_istegi->vazgec(kesme_sahibi_);
    pano_dur_->store(true);
    yerel_pano_.reset();  // the clipboard sender's channel closes
    // The frame channel's receiver went with the frame sender, so a capture
    // thread waiting to hand over a frame fails and ends.
    if (yakalama_.joinable()) {
        auto t = std::make_shared<std::thread>(std::move(yakalama_));
        auto katil = [t] { t->join(); };
        try {
            co_await dosya::engelli(havuz_.get_executor(), katil);
        } catch (const std::exception&) {
        }
        if (t->joinable()) t->join();
    }
    b_.kapat(kapanis_normal, bitti_nedeni);
}

}  // namespace

OturumIzinleri izinleri_hesapla(const HostOturumAyari& ayar) {
    OturumIzinleri i;
    i.denetim = !ayar.sadece_izleme;
    i.dosya = !ayar.sadece_izleme && ayar.gelen_klasoru.has_value();
    i.pano = !ayar.sadece_izleme && ayar.pano_kurucu != nullptr;
    i.dosya_yoneticisi = i.dosya && ayar.dosya_erisimi != nullptr;
    return i;
}

bool karo_kipi_mi(uint16_t seviye, const char* movra_karo) {
    return seviye >= 3 && !(movra_karo && std::strcmp(movra_karo, "0") == 0);
}

void ana_ekrani_sec(const PaylasilanYakalayici& yakalayici) {
    std::lock_guard k(yakalayici->kilit);
    // The source is shared with earlier sessions, which took the frames it
    // had: on a still screen this session would otherwise wait for a change
    // before its first picture.
    yakalayici->deger->tam_kare_iste();
    auto ekranlar = yakalayici->deger->ekranlar();
    for (std::size_t i = 0; i < ekranlar.size(); ++i) {
        if (!ekranlar[i].birincil) continue;
        if (i != yakalayici->deger->secili()) {
            try {
                yakalayici->deger->sec(i);
            } catch (const std::exception&) {
            }
        }
        return;
    }
}

asio::awaitable<HostOturumSonucu> host_oturumu(
    quic::Baglanti baglanti, quic::GonderYarisi kontrol_gonder, quic::AlYarisi kontrol_al,
    std::shared_ptr<const HostOturumAyari> ayar, PaylasilanYakalayici yakalayici,
    PaylasilanGirdi girdi, Karsi karsi, OturumKancalari kancalar) {
    // A session runs only for a viewer that logged in: its connection gets
    // the full stream limits and window (the server has granted them
    // already; a caller that runs a session on its own needs this).
    baglanti.dogrulandi();
    // Every task of the session runs on one strand, so that aborting them
    // at the end never races their own steps.
    Yurutucu ex = asio::make_strand(co_await asio::this_coro::executor);
    auto oturum = std::make_shared<Oturum>(
        std::move(baglanti), std::move(kontrol_gonder), std::move(kontrol_al), std::move(ayar),
        std::move(yakalayici), std::move(girdi), std::move(karsi), std::move(kancalar), ex);
    // Named: GCC 12 may destroy a temporary inside a co_await expression
    // twice.
    auto govde = [oturum]() { return oturum->calistir(); };
    auto is = asio::co_spawn(ex, govde, asio::use_awaitable);
    co_return co_await std::move(is);
}

HostOturumAyari oturum_ayari(const HostAyari& a, const Dogrulanan& karsi) {
    HostOturumAyari o;
    const bool onay_gerekli = karsi.hesap && karsi.hesap->onay_gerekli;
    if (a.onay_iste)
        o.onay_iste = a.onay_iste;
    else if (onay_gerekli)
        o.onay_iste = a.hesap_onay_iste;
    if (a.olaylar) {
        kanal::Gonderen<HostOlayi> g = *a.olaylar;
        // A closed event channel is ignored.
        o.baglandi = [g](const std::string& ad, uint32_t numara) mutable {
            (void)g.dene_gonder(HostOlayi{Baglandi{ad, numara}});
        };
        o.yukseltildi = [g]() mutable { (void)g.dene_gonder(HostOlayi{Yukselt{}}); };
    }
    o.gelen_klasoru = a.gelen_klasoru;
    o.pano_kurucu = a.pano_kurucu;
    o.hizmet = a.hizmet;
    o.azami_kbit = a.azami_kbit;
    o.kesme_istegi = a.kesme_istegi;
    o.aktarim = a.aktarim;
    o.dosya_erisimi = a.dosya_erisimi;
    o.sadece_izleme = karsi.hesap && karsi.hesap->sadece_izleme;
    if (a.paylasim_denetimi && karsi.hesap && karsi.hesap->kisisel) {
        auto denetim = a.paylasim_denetimi;
        auto kisisel = *karsi.hesap->kisisel;
        o.paylasim_denetimi = [denetim, kisisel] { return denetim(kisisel); };
    }
    o.denetim_araligi = a.denetim_araligi;
    o.kimlik = a.kimlik;
    o.yetki_iste = a.yetki_iste;
    o.yonetici = a.yonetici;
    if (karsi.kalici) o.hesaba_bagla = a.hesaba_bagla;
    return o;
}

OturumCalistirici host_oturumu_calistirici() {
    return [](quic::Baglanti b, quic::CiftAkis cift, std::shared_ptr<HostSunucusu> sunucu,
              Dogrulanan karsi) -> asio::awaitable<BaglantiSonucu> {
        auto ayar = std::make_shared<const HostOturumAyari>(oturum_ayari(*sunucu->ayar, karsi));
        Karsi k{karsi.ad, karsi.numara, karsi.seviye};
        auto is = host_oturumu(std::move(b), std::move(cift.gonder), std::move(cift.al), ayar,
                               sunucu->yakalayici, sunucu->girdi, std::move(k));
        HostOturumSonucu sonuc = co_await std::move(is);
        BaglantiSonucu bs;
        bs.kare_gonderimi = sonuc.kare_gonderimi;
        co_return bs;
    };
}

}  // namespace cekirdek::oturum
