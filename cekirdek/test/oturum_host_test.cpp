// etiket: oturum
// The host session over a real QUIC connection on loopback, seen by a raw
// test client: the announcements, frames on streams and datagrams in both
// modes, the rate following acknowledgements, input with and without the
// permission, the approval wait, the local user's cut, the control
// dispatcher's replies, a failing capture thread, and files both ways
// through the session's file endpoint.
#include "cekirdek/oturum_host.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "cekirdek/etiketler.h"
#include "cekirdek/hata.h"
#include "cekirdek/oturum.h"
#include "cekirdek/oturum_kontrol.h"
#include "cekirdek/tasima.h"
#include "destek/bellek_panosu.h"
#include "dosya_ortak.h"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using mesaj::Kontrol;
using pano_sinama::BellekPanosu;
using pano_sinama::SahtePano;

// Generous: a loaded machine with sanitizers is slow, and every wait here
// ends as soon as its condition holds.
constexpr auto sinir = 30s;

template <class F>
bool bekle(F kosul, std::chrono::steady_clock::duration s = sinir) {
    const auto son = std::chrono::steady_clock::now() + s;
    while (!kosul()) {
        if (std::chrono::steady_clock::now() > son) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// What the host's input injector and screen source were asked to do.
struct Kayit {
    std::mutex kilit;
    std::vector<mesaj::Girdi> girdiler;
    std::vector<std::optional<yakalama::EkranBilgisi>> ekranlar;
    int ctrl_alt_del = 0;
    std::vector<std::pair<uint32_t, uint32_t>> boyutlar;
    // The display layout's version as the source reports it; a test bumps
    // it to play a display being added or rearranged.
    std::atomic<uint32_t> ekran_surumu{0};
};

class KayitGirdi final : public girdi::GirdiUygulayici {
  public:
    explicit KayitGirdi(std::shared_ptr<Kayit> k) : k_(std::move(k)) {}
    void uygula(const mesaj::Girdi& g) override {
        std::lock_guard l(k_->kilit);
        k_->girdiler.push_back(g);
    }
    void ekran(const std::optional<yakalama::EkranBilgisi>& e) override {
        std::lock_guard l(k_->kilit);
        k_->ekranlar.push_back(e);
    }
    void ctrl_alt_del() override {
        std::lock_guard l(k_->kilit);
        ++k_->ctrl_alt_del;
    }

  private:
    std::shared_ptr<Kayit> k_;
};

// Two synthetic displays, the second one the main display; optionally
// failing from its n-th capture on.
class Kaynak final : public yakalama::Yakalayici {
  public:
    Kaynak(std::shared_ptr<Kayit> k, std::optional<int> bozul)
        : k_(std::move(k)), bozul_(bozul), s_(2, 320, 240) {}
    std::optional<yakalama::Ekran> yakala(std::chrono::nanoseconds z) override {
        if (bozul_ && ++n_ > *bozul_) throw Hata("kaynak bozuldu");
        return s_.yakala(z);
    }
    std::vector<yakalama::EkranBilgisi> ekranlar() override {
        auto e = s_.ekranlar();
        e[0].birincil = false;
        e[1].birincil = true;
        return e;
    }
    void sec(std::size_t i) override { s_.sec(i); }
    std::size_t secili() const override { return s_.secili(); }
    void goruntuleyici_ekrani(uint32_t w, uint32_t h) override {
        std::lock_guard l(k_->kilit);
        k_->boyutlar.emplace_back(w, h);
    }
    uint32_t ekran_surumu() override { return k_->ekran_surumu.load(); }

  private:
    std::shared_ptr<Kayit> k_;
    std::optional<int> bozul_;
    int n_ = 0;
    yakalama::SentetikKaynak s_;
};

// The raw client's view of the session.
struct Gorulen {
    std::mutex kilit;
    std::vector<Kontrol> kontrol;
    std::map<uint8_t, int> akislar;  // frame streams by kind byte
    int karo_datagrami = 0, h264_datagrami = 0;
};

class Deneme {
  public:
    Deneme() = default;
    Deneme(const Deneme&) = delete;
    Deneme& operator=(const Deneme&) = delete;
    ~Deneme() {
        if (izleyici_.gecerli_mi()) izleyici_.kapat(0, "bitti");
        if (sonuc_.valid()) sonuc_.wait_for(sinir);
        izleyici_ = {};
        uc_.reset();
        yazici_.reset();
        uclar_ = {};
        is_.reset();
        io_.stop();
        for (auto& t : iplikler_) t.join();
    }

    // Connects, opens the control stream and starts the host session. With
    // `indirme`, the client runs a file endpoint of its own that receives
    // into `gelen` and keeps downloads in `indirme`.
    void baslat(std::shared_ptr<HostOturumAyari> ayar, uint16_t seviye = 3,
                std::optional<int> bozul = std::nullopt,
                std::optional<fs::path> gelen = std::nullopt,
                std::optional<fs::path> indirme = std::nullopt) {
        ayar_ = ayar;
        for (int i = 0; i < 4; ++i) iplikler_.emplace_back([this] { io_.run(); });
        auto ex = io_.get_executor();
        auto sunucu = quic::Uc::bagla(ex, {asio::ip::address_v4::loopback(), 0},
                                      tasima::sunucu_ayari(tasima::oturum_alpn));
        auto istemci = tasima::istemci_ucu(ex, tasima::oturum_alpn);
        auto kabul = asio::co_spawn(ex, sunucu.kabul(), asio::use_future);
        izleyici_ =
            asio::co_spawn(ex, tasima::baglan(istemci, sunucu.yerel_adres()), asio::use_future)
                .get();
        quic::Baglanti host = kabul.get();
        auto cift = asio::co_spawn(ex, izleyici_.cift_yonlu_ac(), asio::use_future).get();
        // The stand-in for the handshake: a first message the host takes off.
        yaz_ve_bekle(cift.gonder, mesaj::Yedek{});
        auto hc = asio::co_spawn(ex, host.cift_yonlu_kabul(), asio::use_future).get();
        asio::co_spawn(ex, mesaj::oku<Kontrol>(hc.al), asio::use_future).get();
        yazici_ = std::make_shared<KontrolYazici>(std::move(cift.gonder));
        uclar_ = {std::move(sunucu), std::move(istemci)};
        if (indirme) {
            uc_ = DosyaUcu::durumla(izleyici_, yazici_, gelen, std::nullopt, durum_);
            asio::co_spawn(ex, uc_->dosya_yoneticisi(indirme, nullptr), asio::use_future).get();
        }

        asio::co_spawn(ex, kontrol_oku(std::move(cift.al), gorulen_, uc_), asio::detached);
        asio::co_spawn(ex, akislari_oku(izleyici_, gorulen_, uc_), asio::detached);
        asio::co_spawn(ex, datagramlari_oku(izleyici_, gorulen_), asio::detached);

        auto y =
            paylas<std::unique_ptr<yakalama::Yakalayici>>(std::make_unique<Kaynak>(kayit_, bozul));
        auto g =
            paylas<std::unique_ptr<girdi::GirdiUygulayici>>(std::make_unique<KayitGirdi>(kayit_));
        OturumKancalari kancalar;
        kancalar.gonderim = [this](const PaylasilanGonderim& pg) {
            std::lock_guard l(gonderim_kilidi_);
            gonderim_ = pg;
        };
        sonuc_ = asio::co_spawn(ex,
                                host_oturumu(host, std::move(hc.gonder), std::move(hc.al), ayar, y,
                                             g, Karsi{"izleyici", 42, seviye}, std::move(kancalar)),
                                asio::use_future);
    }

    template <class T>
    void yaz_ve_bekle(quic::GonderYarisi& s, T m) {
        Kontrol k = std::move(m);
        asio::co_spawn(io_.get_executor(), mesaj::yaz(s, k), asio::use_future).get();
    }
    void gonder(Kontrol m) {
        // As the client session's control writer: a file-manager request is
        // recorded first, or its files are refused.
        if (const auto* iste = std::get_if<mesaj::DosyaIste>(&m); iste && uc_)
            asio::co_spawn(io_.get_executor(), uc_->istendi(iste->yollar), asio::use_future).get();
        auto yaz = [](std::shared_ptr<KontrolYazici> y, Kontrol m) -> asio::awaitable<void> {
            auto k = co_await y->kilitle();
            co_await mesaj::yaz(*k, m);
        };
        asio::co_spawn(io_.get_executor(), yaz(yazici_, std::move(m)), asio::use_future).get();
    }

    static asio::awaitable<void> kontrol_oku(quic::AlYarisi al, std::shared_ptr<Gorulen> g,
                                             std::shared_ptr<DosyaUcu> uc) {
        try {
            for (;;) {
                Kontrol m = co_await mesaj::oku<Kontrol>(al);
                std::optional<Kontrol> kalan(std::move(m));
                if (uc) kalan = co_await uc->kontrol_isle(std::move(*kalan));
                if (!kalan) continue;
                Kontrol k = std::move(*kalan);
                std::lock_guard l(g->kilit);
                g->kontrol.push_back(std::move(k));
            }
        } catch (const std::exception&) {
        }
    }

    // Reads every frame stream; with `onay_`, queues a KareAlindi for each
    // for the test to send.
    asio::awaitable<void> akislari_oku(quic::Baglanti b, std::shared_ptr<Gorulen> g,
                                       std::shared_ptr<DosyaUcu> uc) {
        constexpr auto sessiz = asio::experimental::as_tuple(asio::use_awaitable);
        for (;;) {
            auto [e, akis] = co_await b.tek_yonlu_kabul(sessiz);
            if (e) co_return;
            uint8_t tur = 0;
            auto [e2, n] = co_await asio::async_read(akis, asio::buffer(&tur, 1), sessiz);
            (void)n;
            if (e2) continue;
            if (tur == dosya_akis_turu && uc) {
                asio::co_spawn(b.get_executor(), uc->akis_isle(std::move(akis)), asio::detached);
                continue;
            }
            try {
                KareOgesi k = co_await kare_akisi_oku(akis, tur == karo_akis_turu);
                {
                    std::lock_guard l(g->kilit);
                    ++g->akislar[tur];
                }
                if (onay_) {
                    Kontrol a = mesaj::KareAlindi{k.baslik.numara};
                    std::lock_guard l(onay_kilidi_);
                    onaylanacak_.push_back(a);
                }
            } catch (const std::exception&) {
            }
        }
    }

    static asio::awaitable<void> datagramlari_oku(quic::Baglanti b, std::shared_ptr<Gorulen> g) {
        try {
            for (;;) {
                auto d = co_await b.datagram_al();
                auto k = kare_datagrami_coz(d);
                if (!k) continue;
                std::lock_guard l(g->kilit);
                ++(k->karo ? g->karo_datagrami : g->h264_datagrami);
            }
        } catch (const std::exception&) {
        }
    }

    std::vector<Kontrol> kontroller() {
        std::lock_guard l(gorulen_->kilit);
        return gorulen_->kontrol;
    }
    // The first control message of variant T after the first `atla`.
    template <class T>
    std::optional<T> ilk(std::size_t atla = 0) {
        for (auto& k : kontroller())
            if (auto* t = std::get_if<T>(&k); t && atla-- == 0) return *t;
        return std::nullopt;
    }
    template <class T>
    std::size_t say() {
        std::size_t n = 0;
        for (auto& k : kontroller()) n += std::holds_alternative<T>(k);
        return n;
    }
    uint32_t kbit() {
        std::lock_guard l(gonderim_kilidi_);
        if (!gonderim_) return 0;
        std::lock_guard k(gonderim_->kilit);
        return gonderim_->deger.hiz.kbit();
    }
    std::optional<quic::Kapanis> kapanis() { return izleyici_.kapanis(); }
    HostOturumSonucu sonuc() {
        EXPECT_EQ(sonuc_.wait_for(sinir), std::future_status::ready);
        return sonuc_.get();
    }

  public:
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        asio::make_work_guard(io_)};
    std::vector<std::thread> iplikler_;
    std::pair<quic::Uc, quic::Uc> uclar_;
    quic::Baglanti izleyici_;
    std::shared_ptr<KontrolYazici> yazici_;
    std::shared_ptr<dosya::AktarimDurumu> durum_ = std::make_shared<dosya::AktarimDurumu>();
    std::shared_ptr<DosyaUcu> uc_;
    std::shared_ptr<HostOturumAyari> ayar_;
    std::shared_ptr<Kayit> kayit_ = std::make_shared<Kayit>();
    std::shared_ptr<Gorulen> gorulen_ = std::make_shared<Gorulen>();
    std::future<HostOturumSonucu> sonuc_;
    std::mutex gonderim_kilidi_;
    PaylasilanGonderim gonderim_;
    bool onay_ = false;
    std::mutex onay_kilidi_;
    std::vector<Kontrol> onaylanacak_;
};

std::shared_ptr<HostOturumAyari> ayar() {
    auto a = std::make_shared<HostOturumAyari>();
    a->hizmet = true;
    return a;
}

// ---------------------------------------------------------------------------

TEST(HostOturumu, DuyurularSiraylaSonraKarelerAkisVeDatagramla) {
    struct Vaka {
        uint16_t seviye;
        uint8_t akis_turu;
        bool karo;
    };
    for (Vaka v : {Vaka{3, karo_akis_turu, true}, Vaka{2, h264_akis_turu, false}}) {
        SCOPED_TRACE(v.seviye);
        Deneme d;
        d.baslat(ayar(), v.seviye);
        ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 3; }));
        auto k = d.kontroller();
        EXPECT_EQ(k[0].index(), 5u);
        EXPECT_EQ(k[1].index(), 17u);
        EXPECT_EQ(k[2].index(), 20u);
        auto s = std::get<mesaj::Sonuc>(k[0]);
        EXPECT_TRUE(s.kabul);
        EXPECT_FALSE(s.metin);
        EXPECT_TRUE(s.girdi);
        EXPECT_FALSE(s.dosya) << "gelen klasörü yok";
        EXPECT_FALSE(s.pano) << "pano kurucusu yok";
        // The main display (the second one) is selected before the list.
        auto liste = std::get<mesaj::EkranListesi>(k[1]);
        EXPECT_EQ(liste.ekranlar.size(), 2u);
        EXPECT_EQ(liste.secili, 1u);
        EXPECT_TRUE(std::get<mesaj::CtrlAltDelDestegi>(k[2]).destek) << "hizmet bayrağı";

        ASSERT_TRUE(bekle([&] {
            std::lock_guard l(d.gorulen_->kilit);
            return d.gorulen_->akislar[v.akis_turu] >= 3 &&
                   (v.karo ? d.gorulen_->karo_datagrami : d.gorulen_->h264_datagrami) >= 1;
        }));
        {
            std::lock_guard l(d.gorulen_->kilit);
            EXPECT_EQ(d.gorulen_->akislar.size(), 1u) << "tek kip";
            EXPECT_EQ(v.karo ? d.gorulen_->h264_datagrami : d.gorulen_->karo_datagrami, 0);
        }
        d.gonder(mesaj::Ayril{});
        auto son = d.sonuc();
        EXPECT_TRUE(son.kare_gonderimi);
        EXPECT_FALSE(son.hata);
        ASSERT_TRUE(bekle([&] { return d.kapanis().has_value(); }));
        EXPECT_EQ(d.kapanis()->kod, 0u);
        EXPECT_EQ(d.kapanis()->neden, "bitti");
    }
}

TEST(HostOturumu, KareAlindiHiziYukseltir) {
    Deneme d;
    d.onay_ = true;
    d.baslat(ayar(), 2);
    ASSERT_TRUE(bekle([&] { return d.kbit() != 0; }));
    const uint32_t baslangic = d.kbit();
    // With an 8000 kbit/s cap the start is 3000 below a 40 ms round trip and
    // 1500 above it; a loaded machine (sanitizers, CI) can stretch loopback
    // past 40 ms, so both bands are right here (the formula has its own
    // table in the rate controller's tests).
    EXPECT_TRUE(baslangic == 3000u || baslangic == 1500u) << baslangic;
    // Every frame read is acknowledged; timely answers raise the rate.
    EXPECT_TRUE(bekle([&] {
        std::vector<Kontrol> v;
        {
            std::lock_guard l(d.onay_kilidi_);
            v.swap(d.onaylanacak_);
        }
        for (auto& k : v) d.gonder(k);
        return d.kbit() > baslangic;
    })) << d.kbit();
}

TEST(HostOturumu, GirdiYalnizIzinleUygulanirSessizAkisBekletmez) {
    for (bool izleme : {false, true}) {
        SCOPED_TRACE(izleme);
        Deneme d;
        auto a = ayar();
        a->sadece_izleme = izleme;
        d.baslat(a);
        ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 3; }));
        EXPECT_EQ(std::get<mesaj::Sonuc>(d.kontroller()[0]).girdi, !izleme);
        auto ex = d.io_.get_executor();
        // The streams stay open (a dropped send half would finish them).
        std::vector<quic::GonderYarisi> acik;
        // `okunmaz`: a stream of a kind the host drops unread, which it may
        // stop (STOP_SENDING) before the write or its end gets through.
        auto ac = [&](std::vector<uint8_t> baytlar, bool bitir, bool okunmaz = false) {
            auto s = asio::co_spawn(ex, d.izleyici_.tek_yonlu_ac(), asio::use_future).get();
            auto yaz =
                [](quic::GonderYarisi s, std::vector<uint8_t> b,
                   bool son) -> asio::awaitable<std::pair<std::error_code, quic::GonderYarisi>> {
                constexpr auto sessiz = asio::experimental::as_tuple(asio::use_awaitable);
                auto [hata, n] = co_await asio::async_write(s, asio::buffer(b), sessiz);
                (void)n;
                if (!hata && son) {
                    auto [bitis_hatasi] = co_await s.bitir(sessiz);
                    hata = bitis_hatasi;
                }
                co_return std::pair{hata, std::move(s)};
            };
            auto [hata, akis] =
                asio::co_spawn(ex, yaz(std::move(s), std::move(baytlar), bitir), asio::use_future)
                    .get();
            if (hata && !(okunmaz && hata == quic::HataKodu::AkisDurduruldu))
                ADD_FAILURE() << "akış yazılamadı: " << hata.message();
            acik.push_back(std::move(akis));
        };
        // Streams of kinds the host does not read, and a file stream that
        // stops in its header: none of them holds the input back.
        ac({1, 0, 0}, true, true);
        ac({3}, true, true);
        ac({7, 1, 2, 3}, true, true);
        ac({dosya_akis_turu, 0, 0}, false);
        std::vector<uint8_t> girdi{girdi_akis_turu};
        std::vector<mesaj::Girdi> olaylar{mesaj::FareKonum{100, 200}, mesaj::Tus{30, false, true},
                                          mesaj::Karakter{U'ğ'}};
        for (auto& o : olaylar) {
            auto b = mesaj::kodla(o);
            uint32_t n = static_cast<uint32_t>(b.size());
            girdi.insert(girdi.end(),
                         {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
            girdi.insert(girdi.end(), b.begin(), b.end());
        }
        ac(girdi, false);
        if (!izleme) {
            ASSERT_TRUE(bekle([&] {
                std::lock_guard l(d.kayit_->kilit);
                return d.kayit_->girdiler.size() == olaylar.size();
            }));
            std::lock_guard l(d.kayit_->kilit);
            EXPECT_EQ(d.kayit_->girdiler, olaylar);
        } else {
            // Read and dropped: a Ctrl+Alt+Del sent afterwards arrives, the
            // events before it never do.
            d.gonder(mesaj::CtrlAltDel{});
            ASSERT_TRUE(bekle([&] {
                std::lock_guard l(d.kayit_->kilit);
                return d.kayit_->ctrl_alt_del == 1;
            }));
            std::this_thread::sleep_for(200ms);
            std::lock_guard l(d.kayit_->kilit);
            EXPECT_TRUE(d.kayit_->girdiler.empty());
        }
    }
}

TEST(HostOturumu, KesmeIstegiKesildiIleKapatir) {
    Deneme d;
    auto a = ayar();
    a->kesme_istegi = std::make_shared<dosya::Tetik>();
    d.baslat(a);
    ASSERT_TRUE(bekle([&] { return d.kbit() != 0; }));
    a->kesme_istegi->uyandir();
    ASSERT_TRUE(bekle([&] { return d.kapanis().has_value(); }));
    EXPECT_EQ(d.kapanis()->kod, 1u);
    EXPECT_EQ(d.kapanis()->neden, "kesildi");
    EXPECT_TRUE(d.sonuc().kare_gonderimi);
}

// A cut as soon as the session is announced to the local user (before its
// own announcements to the viewer are written) still ends it with "kesildi",
// and the session returns instead of failing with the write's error.
TEST(HostOturumu, DuyurulurkenKesmeKesildiIleBiter) {
    Deneme d;
    auto a = ayar();
    auto kesme = std::make_shared<dosya::Tetik>();
    a->kesme_istegi = kesme;
    a->baglandi = [kesme](const std::string&, uint32_t) { kesme->uyandir(); };
    d.baslat(a);
    ASSERT_TRUE(bekle([&] { return d.kapanis().has_value(); }));
    EXPECT_EQ(d.kapanis()->kod, 1u);
    EXPECT_EQ(d.kapanis()->neden, "kesildi");
    EXPECT_NO_THROW(d.sonuc());
}

TEST(HostOturumu, YakalamaHatasiOturumuOMetinleBitirir) {
    Deneme d;
    d.baslat(ayar(), 3, 5);
    auto s = d.sonuc();
    EXPECT_TRUE(s.kare_gonderimi);
    ASSERT_TRUE(s.hata);
    EXPECT_EQ(*s.hata, "kaynak bozuldu");
    ASSERT_TRUE(bekle([&] { return d.kapanis().has_value(); }));
    EXPECT_EQ(d.kapanis()->neden, "bitti");
}

// The approval wait: what the viewer reads, and how the session ends.
TEST(HostOturumu, OnayBeklemesi) {
    enum class Cevap { Evet, Hayir, Yok, Birakildi, IzleyiciGider };
    struct Vaka {
        Cevap cevap;
        std::optional<std::string> ret;  // the refusal text, or acceptance
    };
    const std::vector<Vaka> vakalar = {
        {Cevap::Evet, std::nullopt},          {Cevap::Hayir, onay_reddi_metni},
        {Cevap::Yok, onay_yanitsiz_metni},    {Cevap::Birakildi, onay_yanitsiz_metni},
        {Cevap::IzleyiciGider, std::nullopt},
    };
    for (const auto& v : vakalar) {
        SCOPED_TRACE(static_cast<int>(v.cevap));
        Deneme d;
        auto a = ayar();
        auto soruldu = std::make_shared<std::promise<std::pair<std::string, uint32_t>>>();
        auto cevap_ucu = std::make_shared<std::optional<kanal::Gonderen<bool>>>();
        // Only the unanswered case waits for the limit; the others keep the
        // default, so that a slow machine cannot turn an answer into none.
        if (v.cevap == Cevap::Yok) a->onay_suresi = 1s;
        a->onay_iste = [soruldu, cevap_ucu](std::string ad, uint32_t numara) {
            auto [g, al] = kanal::yeni<bool>(1);
            cevap_ucu->emplace(std::move(g));
            soruldu->set_value({ad, numara});
            return std::move(al);
        };
        auto baglandi = std::make_shared<std::atomic<int>>(0);
        a->baglandi = [baglandi](const std::string&, uint32_t) { ++*baglandi; };
        auto soru = soruldu->get_future();
        d.baslat(a);
        ASSERT_EQ(soru.wait_for(sinir), std::future_status::ready);
        EXPECT_EQ(soru.get(), std::make_pair(std::string("izleyici"), 42u));
        ASSERT_TRUE(bekle([&] { return !d.kontroller().empty(); }));
        EXPECT_EQ(std::get<mesaj::OnayBekleniyor>(d.kontroller()[0]).saniye, 30u);
        switch (v.cevap) {
            case Cevap::Evet:
                (*cevap_ucu)->gonder(true);
                break;
            case Cevap::Hayir:
                (*cevap_ucu)->gonder(false);
                break;
            case Cevap::Yok:
                break;  // the 1 s limit runs out
            case Cevap::Birakildi:
                cevap_ucu->reset();
                break;
            case Cevap::IzleyiciGider:
                d.izleyici_.kapat(0, "bitti");
                break;
        }
        if (v.cevap == Cevap::Evet) {
            ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 4; }));
            EXPECT_TRUE(std::get<mesaj::Sonuc>(d.kontroller()[1]).kabul);
            EXPECT_EQ(*baglandi, 1);
            d.gonder(mesaj::Ayril{});
            EXPECT_TRUE(d.sonuc().kare_gonderimi);
            continue;
        }
        if (v.cevap != Cevap::IzleyiciGider) {
            ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 2; }));
            auto s = std::get<mesaj::Sonuc>(d.kontroller()[1]);
            EXPECT_FALSE(s.kabul);
            EXPECT_EQ(s.metin, v.ret);
            EXPECT_FALSE(s.girdi || s.dosya || s.pano);
            d.izleyici_.kapat(0, "bitti");  // the viewer reads the refusal and leaves
        }
        auto son = d.sonuc();
        EXPECT_FALSE(son.kare_gonderimi);
        EXPECT_FALSE(son.hata);
        EXPECT_EQ(*baglandi, 0);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(d.kontroller().size(), v.cevap == Cevap::IzleyiciGider ? 1u : 2u)
            << "retten ya da ayrılıştan sonra bir şey yazılmaz";
    }
}

// The dispatcher's replies, each checked against what the request asked.
TEST(HostOturumu, DenetleyiciYanitlari) {
    Deneme d;
    auto a = ayar();
    a->kimlik = kimlik::Kimlik::yeni();
    auto yukseldi = std::make_shared<std::atomic<int>>(0);
    a->yukseltildi = [yukseldi] { ++*yukseldi; };
    a->yetki_iste = [] { return std::optional<std::string>(); };
    d.baslat(a);
    ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 3; }));

    // 27 without the account-link callback.
    d.gonder(mesaj::ImzaIste{"x"});
    ASSERT_TRUE(bekle([&] { return d.say<mesaj::ImzaYaniti>() == 1; }));
    EXPECT_EQ(d.ilk<mesaj::ImzaYaniti>()->hata, std::string(hesap_yalniz_kalici_metni));
    EXPECT_FALSE(d.ilk<mesaj::ImzaYaniti>()->imza);

    // 9 with a callback that succeeds.
    d.gonder(mesaj::YetkiIste{});
    ASSERT_TRUE(bekle([&] { return d.say<mesaj::YetkiYaniti>() == 1; }));
    EXPECT_TRUE(d.ilk<mesaj::YetkiYaniti>()->basarili);
    EXPECT_FALSE(d.ilk<mesaj::YetkiYaniti>()->metin);
    EXPECT_TRUE(bekle([&] { return *yukseldi == 1; }));

    // 18: a valid index answers the new list; an invalid one the unchanged.
    d.gonder(mesaj::EkranSec{0});
    ASSERT_TRUE(bekle([&] { return d.say<mesaj::EkranListesi>() == 2; }));
    EXPECT_EQ(d.ilk<mesaj::EkranListesi>(1)->secili, 0u);
    d.gonder(mesaj::EkranSec{5});
    ASSERT_TRUE(bekle([&] { return d.say<mesaj::EkranListesi>() == 3; }));
    EXPECT_EQ(d.ilk<mesaj::EkranListesi>(2)->secili, 0u);
    {
        std::lock_guard l(d.kayit_->kilit);
        ASSERT_GE(d.kayit_->ekranlar.size(), 3u);
        EXPECT_EQ(d.kayit_->ekranlar.back()->ad, "Ekran 1") << "girdi seçili ekranı bilir";
    }

    // 31 is limited; 25 without the file manager and 23 without it; 19.
    d.gonder(mesaj::EkranBoyutu{10000, 5000});
    d.gonder(mesaj::DosyaIste{{"/etc/hostname"}});
    d.gonder(mesaj::Listele{"/"});
    d.gonder(mesaj::CtrlAltDel{});
    ASSERT_TRUE(bekle([&] { return d.say<mesaj::Liste>() == 1; }));
    auto liste = *d.ilk<mesaj::Liste>();
    EXPECT_EQ(liste.yol, "/");
    EXPECT_TRUE(liste.ogeler.empty());
    EXPECT_EQ(liste.hata, std::string(dosya_kapali_metni));
    EXPECT_TRUE(bekle([&] {
        std::lock_guard l(d.kayit_->kilit);
        return d.kayit_->ctrl_alt_del == 1;
    }));
    {
        std::lock_guard l(d.kayit_->kilit);
        ASSERT_EQ(d.kayit_->boyutlar.size(), 1u);
        EXPECT_EQ(d.kayit_->boyutlar[0], std::make_pair(7680u, 4320u));
    }
    EXPECT_EQ(d.say<mesaj::Teklif>(), 0u) << "dosya yöneticisi izni yok";

    // Host messages and handshake messages coming back are ignored, and the
    // task reads on: a later request is still answered.
    d.gonder(mesaj::Sonuc{true, std::nullopt, true, true, true});
    d.gonder(mesaj::EkranListesi{});
    d.gonder(mesaj::HesapYaniti{});
    d.gonder(mesaj::HesabaBagla{"a", "b", "c"});
    ASSERT_TRUE(bekle([&] { return d.say<mesaj::HesapYaniti>() == 1; }));
    EXPECT_FALSE(d.ilk<mesaj::HesapYaniti>()->basarili);
    EXPECT_EQ(d.ilk<mesaj::HesapYaniti>()->hata, std::string(hesap_yalniz_kalici_metni));

    d.gonder(mesaj::Ayril{});
    EXPECT_TRUE(d.sonuc().kare_gonderimi);
    ASSERT_TRUE(bekle([&] { return d.kapanis().has_value(); }));
    EXPECT_EQ(d.kapanis()->neden, "bitti");
}

// Every control variant through the real dispatcher, each followed by a
// signed-proof request as a probe: what each one answers (or does to the
// injector and the screen source), that host and handshake messages are
// dropped while the reader goes on, and that only the goodbye ends it.
template <std::size_t... I>
Kontrol varsayilan_kontrol(std::size_t i, std::index_sequence<I...>) {
    Kontrol k;
    ((i == I ? (void)k.emplace<I>() : void()), ...);
    return k;
}

TEST(HostOturumu, DenetleyiciHerTuruDogruYereGonderir) {
    Deneme d;
    auto a = ayar();
    a->kimlik = kimlik::Kimlik::yeni();
    d.baslat(a);
    ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 3; }));
    const std::size_t ilk = d.kontroller().size();
    // The reply each variant gets: its variant index (none: -1).
    constexpr int yok = -1;
    std::map<std::size_t, int> yanitlar;
    for (std::size_t i = 0; i < std::variant_size_v<Kontrol>; ++i) yanitlar[i] = yok;
    yanitlar[9] = Kontrol(mesaj::YetkiYaniti{}).index();
    yanitlar[12] = Kontrol(mesaj::TeklifRed{}).index();
    yanitlar[18] = Kontrol(mesaj::EkranListesi{}).index();
    yanitlar[23] = Kontrol(mesaj::Liste{}).index();
    yanitlar[27] = Kontrol(mesaj::ImzaYaniti{}).index();
    yanitlar[29] = Kontrol(mesaj::HesapYaniti{}).index();
    constexpr std::size_t veda = 16;
    const std::size_t imza = Kontrol(mesaj::ImzaYaniti{}).index();

    std::map<std::size_t, std::size_t> beklenen;  // replies so far, by variant
    auto say = [&](std::size_t tur) {
        std::size_t n = 0;
        auto k = d.kontroller();
        for (std::size_t j = ilk; j < k.size(); ++j) n += k[j].index() == tur;
        return n;
    };
    for (std::size_t i = 0; i < std::variant_size_v<Kontrol>; ++i) {
        if (i == veda) continue;
        SCOPED_TRACE(i);
        Kontrol m = varsayilan_kontrol(i, std::make_index_sequence<std::variant_size_v<Kontrol>>{});
        if (auto* sec = std::get_if<mesaj::EkranSec>(&m)) sec->sira = 0;
        d.gonder(std::move(m));
        if (yanitlar[i] != yok) ++beklenen[static_cast<std::size_t>(yanitlar[i])];
        Kontrol sonda = mesaj::ImzaIste{"x"};
        d.gonder(std::move(sonda));
        ++beklenen[imza];
        for (const auto& [tur, n] : beklenen)
            ASSERT_TRUE(bekle([&, tur = tur, n = n] { return say(tur) == n; }))
                << "tür " << tur << ": " << say(tur) << " != " << n;
    }
    {
        std::lock_guard l(d.kayit_->kilit);
        EXPECT_EQ(d.kayit_->ctrl_alt_del, 1);
        EXPECT_EQ(d.kayit_->boyutlar.size(), 1u);
    }
    d.gonder(mesaj::Ayril{});
    EXPECT_TRUE(d.sonuc().kare_gonderimi);
    // Nothing else came: every reply is one the table expects.
    std::size_t toplam = 0;
    for (const auto& [tur, n] : beklenen) toplam += n;
    EXPECT_EQ(d.kontroller().size() - ilk, toplam);
    ASSERT_TRUE(bekle([&] { return d.kapanis().has_value(); }));
    EXPECT_EQ(d.kapanis()->neden, "bitti");
}

TEST(HostOturumu, EkranDuzeniDegisinceListeYenidenDuyurulur) {
    Deneme d;
    d.baslat(ayar());
    ASSERT_TRUE(bekle([&] {
        std::lock_guard l(d.gorulen_->kilit);
        return d.gorulen_->akislar[karo_akis_turu] >= 3;
    }));
    EXPECT_EQ(d.say<mesaj::EkranListesi>(), 1u) << "düzen değişmeden liste yinelenmez";
    for (std::size_t n = 2; n <= 3; ++n) {
        ++d.kayit_->ekran_surumu;
        ASSERT_TRUE(bekle([&] { return d.say<mesaj::EkranListesi>() == n; })) << n;
        auto liste = *d.ilk<mesaj::EkranListesi>(n - 1);
        EXPECT_EQ(liste.ekranlar.size(), 2u);
        EXPECT_EQ(liste.secili, 1u);
    }
    // Frames go on after each announcement.
    int once = 0;
    {
        std::lock_guard l(d.gorulen_->kilit);
        once = d.gorulen_->akislar[karo_akis_turu];
    }
    EXPECT_TRUE(bekle([&] {
        std::lock_guard l(d.gorulen_->kilit);
        return d.gorulen_->akislar[karo_akis_turu] > once;
    }));
    d.gonder(mesaj::Ayril{});
    EXPECT_TRUE(d.sonuc().kare_gonderimi);
}

// The share check of an account session: no answer and a failed check
// leave the session running; the first "no" cuts it.
TEST(HostOturumu, PaylasimBekcisi) {
    struct Vaka {
        const char* ad;
        std::vector<int> cevaplar;  // 1 yes, 0 no, -1 no answer, -2 the check throws
        bool kesilir;
    };
    const std::vector<Vaka> vakalar = {
        {"evet, yanıtsız, hata, hayır", {1, -1, -2, 0}, true},
        {"hep evet ya da yanıtsız", {1, -1, 1, -1, 1, -1}, false},
    };
    for (const auto& v : vakalar) {
        SCOPED_TRACE(v.ad);
        Deneme d;
        auto a = ayar();
        auto sayac = std::make_shared<std::atomic<std::size_t>>(0);
        a->denetim_araligi = 50ms;
        a->paylasim_denetimi = [sayac, cevaplar = v.cevaplar]() -> std::optional<bool> {
            const std::size_t i = (*sayac)++;
            const int c = cevaplar[std::min(i, cevaplar.size() - 1)];
            if (c == -2) throw Hata("denetim yapılamadı");
            if (c == -1) return std::nullopt;
            return c == 1;
        };
        d.baslat(a);
        if (v.kesilir) {
            ASSERT_TRUE(bekle([&] { return d.kapanis().has_value(); }));
            EXPECT_EQ(d.kapanis()->kod, 1u);
            EXPECT_EQ(d.kapanis()->neden, paylasim_kaldirildi_nedeni);
            EXPECT_EQ(sayac->load(), v.cevaplar.size()) << "ilk hayırda kesilir";
            d.sonuc();
            continue;
        }
        ASSERT_TRUE(bekle([&] { return *sayac >= 2 * v.cevaplar.size(); }));
        EXPECT_FALSE(d.kapanis().has_value());
        d.gonder(mesaj::Ayril{});
        EXPECT_TRUE(d.sonuc().kare_gonderimi);
        ASSERT_TRUE(bekle([&] { return d.kapanis().has_value(); }));
        EXPECT_EQ(d.kapanis()->neden, "bitti");
    }
}

// SHA-256 of every regular file below `kok`, by relative path.
std::map<std::string, std::string> agac(const fs::path& kok) {
    std::map<std::string, std::string> m;
    if (!fs::exists(kok)) return m;
    for (const auto& g : fs::recursive_directory_iterator(kok)) {
        if (!g.is_regular_file()) continue;
        dosya::Sha256 h;
        auto veri = dosya_test::oku(g.path());
        h.ekle(std::span(reinterpret_cast<const uint8_t*>(veri.data()), veri.size()));
        m[fs::relative(g.path(), kok).string()] = dosya::onaltilik(h.bitir());
    }
    return m;
}

TEST(HostOturumu, DosyalarIkiYondeListelerVeRet) {
    dosya_test::GeciciKlasor k;
    // On the host: a folder to fetch; on the viewer: a folder to send.
    dosya_test::yaz(k / "host" / "Paylas" / "a.txt", "merhaba");
    dosya_test::yaz(k / "host" / "Paylas" / "ic" / "b.bin", dosya_test::icerik(900'000, 1));
    dosya_test::yaz(k / "izleyici" / "Gonder" / "c.txt", "selam");
    dosya_test::yaz(k / "izleyici" / "Gonder" / "d" / "e.bin", dosya_test::icerik(600'000, 2));
    for (bool alma : {true, false}) {
        SCOPED_TRACE(alma);
        Deneme d;
        auto a = ayar();
        const fs::path host_gelen = k / (alma ? "host-gelen" : "host-gelen-yok");
        if (alma) a->gelen_klasoru = host_gelen;
        a->dosya_erisimi = std::make_shared<const dosya::ErisimIslevi>(
            [](const std::function<void()>& islem) -> std::optional<std::string> {
                islem();
                return std::nullopt;
            });
        const fs::path indirilen = k / (alma ? "indirilen" : "indirilen-2");
        d.baslat(a, 3, std::nullopt, k / "izleyici-gelen", indirilen);
        ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 3; }));
        EXPECT_EQ(std::get<mesaj::Sonuc>(d.kontroller()[0]).dosya, alma);

        // Viewer to host.
        const fs::path gonder = k / "izleyici" / "Gonder";
        auto yukle = d.uc_->yoneticiden_gonder({gonder}, false, std::nullopt);
        asio::co_spawn(d.io_.get_executor(), std::move(yukle), asio::use_future).get();
        ASSERT_TRUE(bekle([&] { return d.uc_->sunulan_sayisi() == 0; }));
        if (alma) {
            ASSERT_TRUE(bekle([&] { return agac(host_gelen).size() == 2; }));
            auto gelen = agac(host_gelen);
            auto kaynak = agac(gonder);
            std::multiset<std::string> a1, a2;
            for (auto& [_, h] : gelen) a1.insert(h);
            for (auto& [_, h] : kaynak) a2.insert(h);
            EXPECT_EQ(a1, a2) << "aynı SHA-256 özetleri";
        } else {
            EXPECT_EQ(d.durum_->bildirim.oku(),
                      std::optional<std::string>("Reddedildi: Bu tarafta dosya alma kapalı"));
            EXPECT_FALSE(fs::exists(host_gelen));
        }

        // A listing and a file-manager fetch, host to viewer (only with the
        // file-manager permission, which needs receiving on).
        const fs::path paylas = k / "host" / "Paylas";
        d.gonder(mesaj::Listele{paylas.string()});
        ASSERT_TRUE(bekle([&] { return d.say<mesaj::Liste>() == 1; }));
        auto liste = *d.ilk<mesaj::Liste>();
        if (!alma) {
            EXPECT_EQ(liste.hata, std::string(dosya_kapali_metni));
            continue;
        }
        EXPECT_FALSE(liste.hata);
        ASSERT_EQ(liste.ogeler.size(), 2u);
        EXPECT_EQ(liste.ogeler[0].ad, "ic");  // folders first
        EXPECT_EQ(liste.ogeler[1].ad, "a.txt");
        EXPECT_EQ(liste.ogeler[1].boyut, 7u);
        d.gonder(mesaj::DosyaIste{{paylas.string()}});
        ASSERT_TRUE(bekle([&] { return agac(indirilen).size() == 2; }));
        std::multiset<std::string> b1, b2;
        ASSERT_TRUE(bekle([&] {
            b1.clear();
            b2.clear();
            for (auto& [_, h] : agac(indirilen)) b1.insert(h);
            for (auto& [_, h] : agac(paylas)) b2.insert(h);
            return b1 == b2;
        }));
    }
}

// A small file system of the test's own: a tmpfs mounted on a fresh folder
// (root only), unmounted when dropped. `bagli` is false where mounting is
// not allowed, and the test that needs it is skipped.
class KucukDisk {
  public:
    KucukDisk(fs::path yol, const std::string& boyut) : yol_(std::move(yol)) {
        fs::create_directories(yol_);
        const std::string secenek = "size=" + boyut + ",mode=0700";
        bagli_ =
            ::mount("tmpfs", yol_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, secenek.c_str()) == 0;
    }
    ~KucukDisk() {
        if (bagli_) ::umount2(yol_.c_str(), MNT_DETACH);
    }
    KucukDisk(const KucukDisk&) = delete;
    KucukDisk& operator=(const KucukDisk&) = delete;

    bool bagli() const { return bagli_; }
    const fs::path& yol() const { return yol_; }

  private:
    fs::path yol_;
    bool bagli_ = false;
};

// Many small files into a receiving folder whose disk fills up part way, on
// a runtime of several threads: the files that fit arrive whole, every
// other one is answered with the disk's error, the session goes on serving
// requests and ends normally, and the next session receives as before.
TEST(HostOturumu, DiskDolarkenGelenDosyalarOturumuDusurmez) {
    dosya_test::GeciciKlasor k;
    KucukDisk disk(k / "disk", "256k");
    if (!disk.bagli()) GTEST_SKIP() << "tmpfs bağlanamadı (yalnız root)";
    const fs::path gonder = k / "izleyici" / "Kucukler";
    constexpr int dosya_sayisi = 1500;
    for (int i = 0; i < dosya_sayisi; ++i)
        dosya_test::yaz(gonder / ("d" + std::to_string(i) + ".txt"), std::to_string(i));
    {
        Deneme d;
        auto a = ayar();
        a->gelen_klasoru = disk.yol() / "gelen";
        d.baslat(a, 3, std::nullopt, k / "izleyici-gelen", k / "indirilen");
        ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 3; }));
        auto yukle = d.uc_->yoneticiden_gonder({gonder}, false, std::nullopt);
        asio::co_spawn(d.io_.get_executor(), std::move(yukle), asio::use_future).get();
        // Every offer is answered: arrived, refused or failed.
        ASSERT_TRUE(bekle([&] { return d.uc_->sunulan_sayisi() == 0; }, 120s));
        // What arrived under its own name is whole (each file holds its
        // number); the rest stays behind as partial files.
        std::size_t tam = 0;
        for (const auto& g : fs::recursive_directory_iterator(disk.yol() / "gelen")) {
            if (!g.is_regular_file() || g.path().extension() == ".part") continue;
            EXPECT_EQ(dosya_test::oku(g.path()), dosya_test::oku(gonder / g.path().filename()))
                << g.path();
            ++tam;
        }
        EXPECT_GT(tam, 0u);
        EXPECT_LT(tam, std::size_t{dosya_sayisi}) << "disk dolmadı";
        const auto bildirim = d.durum_->bildirim.oku();
        ASSERT_TRUE(bildirim.has_value());
        EXPECT_NE(bildirim->find("No space left on device"), std::string::npos) << *bildirim;

        // The session still answers, then ends as usual.
        d.gonder(mesaj::ImzaIste{"x"});
        ASSERT_TRUE(bekle([&] { return d.say<mesaj::ImzaYaniti>() == 1; }));
        d.gonder(mesaj::Ayril{});
        EXPECT_TRUE(d.sonuc().kare_gonderimi);
    }
    // The next viewer's files arrive.
    Deneme d;
    auto a = ayar();
    a->gelen_klasoru = k / "gelen-2";
    d.baslat(a, 3, std::nullopt, k / "izleyici-gelen-2", k / "indirilen-2");
    ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 3; }));
    dosya_test::yaz(k / "ikinci" / "a.txt", "merhaba");
    auto yukle = d.uc_->yoneticiden_gonder({k / "ikinci" / "a.txt"}, false, std::nullopt);
    asio::co_spawn(d.io_.get_executor(), std::move(yukle), asio::use_future).get();
    ASSERT_TRUE(bekle([&] {
        const auto gelen = agac(k / "gelen-2");
        return gelen.size() == 1 && gelen.begin()->first.ends_with("/a.txt");
    }));
    EXPECT_EQ(dosya_test::oku(k / "gelen-2" / agac(k / "gelen-2").begin()->first), "merhaba");
}

// The host's clipboard through the session: text and an image go to the
// viewer as Pano messages, a copied file list as a file group whose files
// arrive whole, and what the viewer sends lands on the host's clipboard
// without coming back.
TEST(HostOturumu, PanoOturumdanGecer) {
    dosya_test::GeciciKlasor k;
    auto pano_durumu = std::make_shared<BellekPanosu>();
    Deneme d;
    auto a = ayar();
    a->gelen_klasoru = k / "host-gelen";
    a->pano_kurucu = std::make_shared<std::function<std::unique_ptr<pano::PanoErisim>()>>(
        [pano_durumu]() -> std::unique_ptr<pano::PanoErisim> {
            return std::make_unique<SahtePano>(pano_durumu);
        });
    d.baslat(a, 3, std::nullopt, k / "izleyici-gelen", k / "indirilen");
    ASSERT_TRUE(bekle([&] { return d.kontroller().size() >= 3; }));
    EXPECT_TRUE(std::get<mesaj::Sonuc>(d.kontroller()[0]).pano);
    // What was there before the session stays: the loop's first look.
    ASSERT_TRUE(bekle([&] {
        std::lock_guard l(pano_durumu->kilit);
        return pano_durumu->okuma >= 1;
    }));
    auto koy = [&](pano::PanoIcerik i) {
        std::lock_guard l(pano_durumu->kilit);
        pano_durumu->icerik = std::move(i);
        pano_durumu->dosyalar.clear();
    };
    koy(pano::Metin{"hosttan ğüş"});
    ASSERT_TRUE(bekle([&] { return d.say<mesaj::Pano>() == 1; }));
    EXPECT_EQ(d.ilk<mesaj::Pano>()->icerik, pano::PanoIcerik{pano::Metin{"hosttan ğüş"}});
    const std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 1, 2, 3};
    koy(pano::Resim{png});
    ASSERT_TRUE(bekle([&] { return d.say<mesaj::Pano>() == 2; }));
    EXPECT_EQ(d.ilk<mesaj::Pano>(1)->icerik, pano::PanoIcerik{pano::Resim{png}});

    // Viewer to host: written once, never sent back.
    d.gonder(mesaj::Pano{pano::Metin{"izleyiciden"}});
    ASSERT_TRUE(bekle([&] {
        std::lock_guard l(pano_durumu->kilit);
        return !pano_durumu->yazilanlar.empty();
    }));
    {
        std::lock_guard l(pano_durumu->kilit);
        EXPECT_EQ(pano_durumu->yazilanlar,
                  std::vector<pano::PanoIcerik>{pano::Metin{"izleyiciden"}});
    }

    // Several clipboard cycles later the viewer's text has not come back.
    const int okuma = [&] {
        std::lock_guard l(pano_durumu->kilit);
        return pano_durumu->okuma;
    }();
    ASSERT_TRUE(bekle([&] {
        std::lock_guard l(pano_durumu->kilit);
        return pano_durumu->okuma >= okuma + 3;
    }));
    EXPECT_EQ(d.say<mesaj::Pano>(), 2u) << "yankı yok";

    // A copied file list: a clipboard group on the viewer's side.
    dosya_test::yaz(k / "host" / "kopya" / "a.txt", "pano dosyası");
    dosya_test::yaz(k / "host" / "kopya" / "b.bin", dosya_test::icerik(400'000, 5));
    {
        std::lock_guard l(pano_durumu->kilit);
        pano_durumu->icerik.reset();
        pano_durumu->dosyalar = {k / "host" / "kopya"};
    }
    ASSERT_TRUE(bekle([&] { return agac(k / "izleyici-gelen").size() == 2; }));
    std::multiset<std::string> gelen, kaynak;
    ASSERT_TRUE(bekle([&] {
        gelen.clear();
        kaynak.clear();
        for (auto& [_, h] : agac(k / "izleyici-gelen")) gelen.insert(h);
        for (auto& [_, h] : agac(k / "host" / "kopya")) kaynak.insert(h);
        return gelen == kaynak;
    }));
    d.gonder(mesaj::Ayril{});
    EXPECT_TRUE(d.sonuc().kare_gonderimi);
}

TEST(ImzaYaniti, SinirdaImzalarUstundeReddeder) {
    HostOturumAyari a;
    a.kimlik = kimlik::Kimlik::yeni();
    a.hesaba_bagla = [](std::string, std::string, std::string) {
        return std::optional<std::string>();
    };
    for (std::size_t n : {0u, 1u, 512u, 513u}) {
        SCOPED_TRACE(n);
        std::string istek(n, 'q');
        auto y = imza_yaniti(a, istek);
        if (n > 512) {
            EXPECT_FALSE(y.imza);
            EXPECT_EQ(y.hata, std::string("geçersiz istek"));
            continue;
        }
        ASSERT_TRUE(y.imza);
        EXPECT_FALSE(y.hata);
        // What was signed, built here from its parts: label, request, ":",
        // the key in lower-case hex.
        std::string metin = std::string(etiket::uzak_baglanti) + istek + ":";
        char hex[3];
        for (uint8_t b : a.kimlik->acik()) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            metin += hex;
        }
        auto baytlar = std::span(reinterpret_cast<const uint8_t*>(metin.data()), metin.size());
        EXPECT_TRUE(imza_dogru(a.kimlik->acik(), baytlar, *y.imza));
        metin.back() ^= 1;
        EXPECT_FALSE(imza_dogru(a.kimlik->acik(), baytlar, *y.imza));
    }
    a.hesaba_bagla = nullptr;
    EXPECT_EQ(imza_yaniti(a, "x").hata, std::string(hesap_yalniz_kalici_metni));
}

TEST(OturumKurallari, GirisinAyarlari) {
    HostAyari h;
    int soruldu = 0, hesap_soruldu = 0;
    h.hesap_onay_iste = [&](std::string, uint32_t) {
        ++hesap_soruldu;
        return kanal::yeni<bool>(1).second;
    };
    h.hesaba_bagla = [](std::string, std::string, std::string) {
        return std::optional<std::string>();
    };
    h.paylasim_denetimi = [](const KisiselOturum& k) -> std::optional<bool> {
        return k.hesap == "paylasiyor";
    };
    Dogrulanan sifreli;
    sifreli.kalici = true;
    Dogrulanan hesapli;
    hesapli.hesap = HesapKabul{"ad", KisiselOturum{"paylasiyor", ""}, true, true};
    // Password login: no approval (none demanded), the account link with
    // the permanent password only, no share check.
    auto o = oturum_ayari(h, sifreli);
    EXPECT_FALSE(o.onay_iste);
    EXPECT_TRUE(o.hesaba_bagla);
    EXPECT_FALSE(o.paylasim_denetimi);
    EXPECT_FALSE(o.sadece_izleme);
    sifreli.kalici = false;
    EXPECT_FALSE(oturum_ayari(h, sifreli).hesaba_bagla);
    // An account that needs approval and may only watch.
    o = oturum_ayari(h, hesapli);
    ASSERT_TRUE(o.onay_iste);
    o.onay_iste("x", 1);
    EXPECT_EQ(hesap_soruldu, 1);
    EXPECT_TRUE(o.sadece_izleme);
    EXPECT_FALSE(o.hesaba_bagla);
    ASSERT_TRUE(o.paylasim_denetimi);
    EXPECT_EQ(o.paylasim_denetimi(), true);
    // The host's own approval wins over the account's.
    h.onay_iste = [&](std::string, uint32_t) {
        ++soruldu;
        return kanal::yeni<bool>(1).second;
    };
    oturum_ayari(h, hesapli).onay_iste("x", 1);
    EXPECT_EQ(soruldu, 1);
    EXPECT_EQ(hesap_soruldu, 1);
}

TEST(OturumKurallari, IzinlerVeKaroKipi) {
    struct Vaka {
        bool izleme, klasor, pano, erisim;
        OturumIzinleri beklenen;
    };
    const std::vector<Vaka> vakalar = {
        {false, false, false, false, {true, false, false, false}},
        {false, true, false, false, {true, true, false, false}},
        {false, true, true, true, {true, true, true, true}},
        {false, false, true, true, {true, false, true, false}},
        {true, true, true, true, {false, false, false, false}},
    };
    for (const auto& v : vakalar) {
        HostOturumAyari a;
        a.sadece_izleme = v.izleme;
        if (v.klasor) a.gelen_klasoru = "/tmp";
        if (v.pano)
            a.pano_kurucu = std::make_shared<std::function<std::unique_ptr<pano::PanoErisim>()>>();
        if (v.erisim) a.dosya_erisimi = std::make_shared<const dosya::ErisimIslevi>();
        EXPECT_EQ(izinleri_hesapla(a), v.beklenen);
    }
    struct Kip {
        uint16_t seviye;
        const char* env;
        bool karo;
    };
    for (Kip k : {Kip{2, nullptr, false}, Kip{2, "1", false}, Kip{3, "0", false},
                  Kip{3, "00", true}, Kip{3, "1", true}, Kip{3, nullptr, true}, Kip{4, "", true}}) {
        EXPECT_EQ(karo_kipi_mi(k.seviye, k.env), k.karo)
            << k.seviye << ' ' << (k.env ? k.env : "-");
    }
}

}  // namespace
