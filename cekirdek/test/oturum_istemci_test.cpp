// etiket: oturum
// The client session against the real host server and host session over
// QUIC on loopback: a password session in tile mode reaches the source
// frames bit for bit, H.264 mode within a PSNR bound, capture times never go
// back, input reaches the host, leaving ends both sides cleanly, the host's
// cut gives the user's sentence, and over a lossy, slow path (a seeded UDP
// relay) the session stays up and the picture still
// converges. Also the picture state alone: seeding the canvas from the last
// H.264 picture and coalescing tile pictures while the viewer is busy.
#include "cekirdek/oturum_istemci.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/hata.h"
#include "cekirdek/karo.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/oturum_goruntu.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "udp_kaybi.h"

namespace cekirdek::oturum {
namespace {

using namespace std::chrono_literals;
using Piksel = uint32_t;

// Only guards against a hang: whatever must happen gets this long.
constexpr auto sinir = 60s;
constexpr const char* sifre = "dogru-sifre";

template <class F>
bool bekle(F kosul, std::chrono::steady_clock::duration s = sinir) {
    const auto son = std::chrono::steady_clock::now() + s;
    while (!kosul()) {
        if (std::chrono::steady_clock::now() > son) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// ---- Source frames ----

// A desktop-like frame: a soft background, a window that moves with `i`
// holding rows of glyph-like marks in two colours, and a title bar. Every
// tile of it encodes without loss (solid, palette or lossless), so the
// viewer's canvas must match it exactly.
std::vector<Piksel> masaustu(uint32_t w, uint32_t h, uint32_t i) {
    static constexpr uint16_t glifler[4] = {0x7B6F, 0x2492, 0x73E7, 0x5BED};  // 3x5 marks
    std::vector<Piksel> p(std::size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) p[y * w + x] = 0x203040 + (y / 8 % 2) * 0x000010;
    }
    const uint32_t pw = w / 2;
    const uint32_t ph = h / 2;
    const uint32_t px = (17 * i) % (w - pw);
    const uint32_t py = (9 * i) % (h - ph);
    for (uint32_t y = 0; y < ph; ++y) {
        for (uint32_t x = 0; x < pw; ++x) {
            Piksel renk = y < 12 ? 0x3366CC : 0xF0F0F0;
            const uint32_t hy = (y - 12) / 7;
            const uint32_t hx = x / 4;
            const uint32_t gy = (y - 12) % 7;
            const uint32_t gx = x % 4;
            if (y >= 12 && gy < 5 && gx < 3) {
                const uint16_t glif = glifler[(hx * 7 + hy * 3 + i) % 4];
                if ((glif >> (gy * 3 + gx)) & 1) renk = 0x101010;
            }
            p[(py + y) * w + px + x] = renk;
        }
    }
    return p;
}

yakalama::Ekran bgra(const std::vector<Piksel>& p, uint32_t w, uint32_t h) {
    yakalama::Ekran e;
    e.genislik = w;
    e.yukseklik = h;
    e.pikseller.resize(p.size() * 4);
    for (std::size_t k = 0; k < p.size(); ++k) {
        e.pikseller[4 * k] = static_cast<uint8_t>(p[k]);
        e.pikseller[4 * k + 1] = static_cast<uint8_t>(p[k] >> 8);
        e.pikseller[4 * k + 2] = static_cast<uint8_t>(p[k] >> 16);
        e.pikseller[4 * k + 3] = 0xFF;
    }
    return e;
}

std::vector<Piksel> pikseller(const yakalama::Ekran& e) {
    std::vector<Piksel> p(std::size_t{e.genislik} * e.yukseklik);
    for (std::size_t k = 0; k < p.size(); ++k) {
        p[k] = Piksel{e.pikseller[4 * k]} | Piksel{e.pikseller[4 * k + 1]} << 8 |
               Piksel{e.pikseller[4 * k + 2]} << 16;
    }
    return p;
}

double psnr(std::span<const Piksel> a, std::span<const Piksel> b) {
    double toplam = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        for (int kaydir : {0, 8, 16}) {
            const double d = double((a[k] >> kaydir) & 0xFF) - double((b[k] >> kaydir) & 0xFF);
            toplam += d * d;
        }
    }
    const double mse = toplam / (3.0 * double(a.size()));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Plays frames of `masaustu`, one per call, while fewer than `adet` have
// been played, then shows a still screen. Like a real capturer it sleeps
// until a frame is due. The test may move `adet` while it runs, and make
// a capture of the still screen take `ek_bekleme` longer (a slow capturer).
struct DiziDurumu {
    std::atomic<uint32_t> adet{0};
    std::atomic<uint32_t> oynanan{0};  // frames played so far
    std::atomic<std::chrono::milliseconds> ek_bekleme{0ms};
};
class DiziKaynagi final : public yakalama::Yakalayici {
  public:
    DiziKaynagi(uint32_t w, uint32_t h, std::shared_ptr<DiziDurumu> d)
        : w_(w), h_(h), d_(std::move(d)) {}
    std::optional<yakalama::Ekran> yakala(std::chrono::nanoseconds zaman_asimi) override {
        const uint32_t sira = d_->oynanan.load();
        if (sira < d_->adet.load()) {
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(zaman_asimi, 10ms));
            d_->oynanan.store(sira + 1);
            return bgra(masaustu(w_, h_, sira), w_, h_);
        }
        std::this_thread::sleep_for(zaman_asimi + d_->ek_bekleme.load());
        return std::nullopt;
    }
    std::vector<yakalama::EkranBilgisi> ekranlar() override { return {}; }
    void sec(std::size_t) override {}
    std::size_t secili() const override { return 0; }

  private:
    uint32_t w_, h_;
    std::shared_ptr<DiziDurumu> d_;
};

// The host's input injector, recording.
struct GirdiKaydi {
    std::mutex kilit;
    std::vector<mesaj::Girdi> girdiler;
};
class KayitGirdi final : public girdi::GirdiUygulayici {
  public:
    explicit KayitGirdi(std::shared_ptr<GirdiKaydi> k) : k_(std::move(k)) {}
    void uygula(const mesaj::Girdi& g) override {
        std::lock_guard l(k_->kilit);
        k_->girdiler.push_back(g);
    }
    void ekran(const std::optional<yakalama::EkranBilgisi>&) override {}
    void ctrl_alt_del() override {}

  private:
    std::shared_ptr<GirdiKaydi> k_;
};

// What the host session saw, through its test hooks and its end.
struct HostGorulen {
    std::vector<uint32_t> kayiplar;  // KareKayip received
    uint64_t anahtar_istekleri = 0;  // AnahtarKareIste received
    uint64_t alindilar = 0;          // KareAlindi received
    std::optional<std::string> hata;
    std::optional<quic::Kapanis> kapanis;  // how the connection ended
    bool bitti = false;
};
struct HostKaydi {
    std::mutex kilit;
    HostGorulen g;
    PaylasilanGonderim gonderim;  // the session's send state, once made
};

// ---- The fixture: a host server and the client session in one runtime ----

class IstemciOturumu : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int k = 0; k < 3; ++k) iplikler_.emplace_back([this] { io_.run(); });
    }
    void TearDown() override {
        goruntu_.reset();
        if (sonuc_.valid()) sonuc_.wait_for(sinir);
        if (host_uc_.gecerli_mi()) host_uc_.kapat();
        host_uc_ = {};
        sunucu_.reset();
        is_.reset();
        for (auto& t : iplikler_) t.join();
    }

    // A host server playing `adet` frames of w x h, with the real host
    // session behind a recording wrapper.
    void host_baslat(uint32_t w, uint32_t h, uint32_t adet, HostAyari ayar = {},
                     OturumCalistirici ozel = {}) {
        ayar.kimlik = kimlik::Kimlik::yeni();
        ayar.ad = "host-bilgisayari";
        ayar.numara->store(123'456'789);
        {
            std::lock_guard k(ayar.gecici_sifre->kilit);
            ayar.gecici_sifre->deger = sifre;
        }
        host_acik_ = ayar.kimlik->acik();
        auto [g, a] = kanal::yeni<HostOlayi>();
        ayar.olaylar = g;
        olaylar_.emplace(std::move(a));
        auto kayit = host_;
        OturumCalistirici calistirici =
            [kayit](quic::Baglanti b, quic::CiftAkis cift, std::shared_ptr<HostSunucusu> sunucu,
                    Dogrulanan karsi) -> asio::awaitable<BaglantiSonucu> {
            auto oturum_ayari_ =
                std::make_shared<const HostOturumAyari>(oturum_ayari(*sunucu->ayar, karsi));
            OturumKancalari kancalar;
            kancalar.geri_bildirim = [kayit](const mesaj::Kontrol& m) {
                std::lock_guard k(kayit->kilit);
                if (auto* kk = std::get_if<mesaj::KareKayip>(&m))
                    kayit->g.kayiplar.push_back(kk->numara);
                if (std::holds_alternative<mesaj::AnahtarKareIste>(m)) ++kayit->g.anahtar_istekleri;
                if (std::holds_alternative<mesaj::KareAlindi>(m)) ++kayit->g.alindilar;
            };
            kancalar.gonderim = [kayit](const PaylasilanGonderim& pg) {
                std::lock_guard k(kayit->kilit);
                kayit->gonderim = pg;
            };
            auto is = host_oturumu(b, std::move(cift.gonder), std::move(cift.al), oturum_ayari_,
                                   sunucu->yakalayici, sunucu->girdi,
                                   Karsi{karsi.ad, karsi.numara, karsi.seviye}, kancalar);
            HostOturumSonucu sonuc = co_await std::move(is);
            quic::Kapanis kapanis = co_await b.kapanis_bekle(asio::use_awaitable);
            {
                std::lock_guard k(kayit->kilit);
                kayit->g.hata = sonuc.hata;
                kayit->g.kapanis = std::move(kapanis);
                kayit->g.bitti = true;
            }
            co_return BaglantiSonucu{sonuc.kare_gonderimi};
        };
        if (ozel) calistirici = std::move(ozel);
        dizi_->adet = adet;
        sunucu_ = HostSunucusu::yeni(std::move(ayar), std::make_unique<DiziKaynagi>(w, h, dizi_),
                                     std::make_unique<KayitGirdi>(girdiler_), calistirici);
        host_uc_ = quic::Uc::bagla(io_.get_executor(), {asio::ip::address_v4::loopback(), 0},
                                   tasima::sunucu_ayari(tasima::oturum_alpn));
        asio::co_spawn(io_, HostSunucusu::dinle(sunucu_, host_uc_), asio::detached);
    }

    // Starts the client session towards `adres` (the host by default).
    void istemci_baslat(BaglanSecenek secenek = {}, std::string sifre_ = sifre,
                        std::optional<asio::ip::udp::endpoint> adres = {}) {
        auto [kg, ka] = kanal::yeni<KarsiTaraf>(1);
        auto [gg, ga] = kanal::yeni<GoruntuOlayi>(2);
        auto [ig, ia] = kanal::yeni<mesaj::Girdi>(256);
        karsi_.emplace(std::move(ka));
        goruntu_.emplace(std::move(ga));
        girdi_.emplace(std::move(ig));
        auto is = baglan_calistir(std::move(sifre_), "izleyici", "bilinmiyor", std::move(kg),
                                  std::move(gg), std::move(ia), std::move(secenek),
                                  adres.value_or(host_uc_.yerel_adres()), kimlik::Kimlik::yeni());
        sonuc_ = asio::co_spawn(io_, std::move(is), asio::use_future);
    }

    // The session's end: empty for a normal end, else its error text.
    std::optional<std::string> sonuc() {
        EXPECT_EQ(sonuc_.wait_for(sinir), std::future_status::ready) << "oturum bitmedi";
        try {
            sonuc_.get();
        } catch (const Hata& h) {
            return std::string(h.what());
        } catch (const std::exception& e) {
            return std::string("Hata dışı: ") + e.what();
        }
        return std::nullopt;
    }

    // Takes pictures until `kosul` holds for one (true) or the time is up.
    // Every picture's capture time must not go back.
    template <class F>
    bool goruntu_bekle(F kosul, std::chrono::steady_clock::duration s = sinir) {
        const auto son = std::chrono::steady_clock::now() + s;
        while (std::chrono::steady_clock::now() < son) {
            auto g = goruntu_->dene_al();
            if (!g) {
                if (goruntu_->kapandi_mi()) return false;
                std::this_thread::sleep_for(2ms);
                continue;
            }
            ++goruntu_sayisi_;
            EXPECT_GE(g->zaman, son_zaman_) << "yakalama zamanı geri gitti";
            son_zaman_ = g->zaman;
            EXPECT_EQ(g->pikseller.size(), std::size_t{g->genislik} * g->yukseklik);
            if (kosul(*g)) return true;
        }
        return false;
    }

    // The session's end text when it has already ended, for messages.
    std::string erken_son() {
        if (sonuc_.wait_for(0s) != std::future_status::ready) return "oturum sürüyor";
        return sonuc().value_or("oturum hatasız bitti");
    }

    void kayipli_yolda(double kayip, bool kesinti);

    HostGorulen host_kaydi() {
        std::lock_guard k(host_->kilit);
        return host_->g;
    }

    // The frames the host has on the way (sent, neither answered nor given
    // up), and its round-trip time and rate, for messages.
    std::deque<YoldakiKare> yoldakiler() {
        std::lock_guard k(host_->kilit);
        if (!host_->gonderim) return {};
        std::lock_guard gk(host_->gonderim->kilit);
        return host_->gonderim->deger.yolda;
    }
    std::string gonderim_ozeti() {
        std::lock_guard k(host_->kilit);
        if (!host_->gonderim) return "gönderim yok";
        std::lock_guard gk(host_->gonderim->kilit);
        const Gonderim& g = host_->gonderim->deger;
        return "rtt " + std::to_string(g.rtt / 1ms) + " ms, " + std::to_string(g.hiz.kbit()) +
               " kbit/s";
    }

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
        asio::make_work_guard(io_)};
    std::vector<std::thread> iplikler_;
    std::shared_ptr<HostSunucusu> sunucu_;
    quic::Uc host_uc_;
    kimlik::AcikAnahtar host_acik_{};
    std::optional<kanal::Alici<HostOlayi>> olaylar_;
    std::shared_ptr<HostKaydi> host_ = std::make_shared<HostKaydi>();
    std::shared_ptr<GirdiKaydi> girdiler_ = std::make_shared<GirdiKaydi>();
    std::shared_ptr<DiziDurumu> dizi_ = std::make_shared<DiziDurumu>();

    std::optional<kanal::Alici<KarsiTaraf>> karsi_;
    std::optional<kanal::Alici<GoruntuOlayi>> goruntu_;
    std::optional<kanal::Gonderen<mesaj::Girdi>> girdi_;
    std::future<void> sonuc_;
    uint64_t son_zaman_ = 0;
    uint64_t goruntu_sayisi_ = 0;
};

TEST_F(IstemciOturumu, KaroKipindeKaynakBitBitGelirGirdiGiderAyrilinca_IkiTarafBiter) {
    constexpr uint32_t w = 640, h = 360, adet = 12;
    host_baslat(w, h, adet);
    auto [kontrol_g, kontrol_a] = kanal::yeni<mesaj::Kontrol>();
    BaglanSecenek secenek;
    secenek.giden_kontrol.emplace(std::move(kontrol_a));
    istemci_baslat(std::move(secenek));

    std::optional<KarsiTaraf> karsi;
    ASSERT_TRUE(bekle([&] { return (karsi = karsi_->dene_al()).has_value(); })) << erken_son();
    EXPECT_EQ(karsi->ad, "host-bilgisayari");
    EXPECT_EQ(karsi->numara, 123'456'789u);
    EXPECT_EQ(karsi->acik, host_acik_);
    EXPECT_TRUE(karsi->denetim);
    EXPECT_FALSE(karsi->kalici);
    EXPECT_FALSE(karsi->hesapla);

    const auto son_kare = masaustu(w, h, adet - 1);
    EXPECT_TRUE(goruntu_bekle([&](const GoruntuOlayi& g) {
        return g.genislik == w && g.yukseklik == h &&
               std::equal(g.pikseller.begin(), g.pikseller.end(), son_kare.begin());
    })) << goruntu_sayisi_
        << " resim geldi, hiçbiri son kareyle aynı değil";

    const mesaj::Girdi tus = mesaj::FareTus{1, true};
    ASSERT_TRUE(girdi_->gonder(tus));
    EXPECT_TRUE(bekle([&] {
        std::lock_guard k(girdiler_->kilit);
        return !girdiler_->girdiler.empty();
    }));
    {
        std::lock_guard k(girdiler_->kilit);
        EXPECT_EQ(girdiler_->girdiler.front(), tus);
    }

    // The viewer leaves as its window does: Ayril through the control
    // channel, then the picture receiver dropped. A normal end here, the
    // host's session ends without error and the server reports Bitti. The
    // host closes the connection itself: a viewer that closed first, while
    // the host was still ending (here: waiting for a slow capture thread),
    // would look to the host like a lost connection.
    dizi_->ek_bekleme = 300ms;
    std::this_thread::sleep_for(150ms);  // the capture under way ends
    ASSERT_TRUE(kontrol_g.dene_gonder(mesaj::Ayril{}));
    std::this_thread::sleep_for(20ms);  // the host reads it meanwhile
    goruntu_.reset();
    EXPECT_EQ(sonuc(), std::nullopt);
    ASSERT_TRUE(bekle([&] { return host_kaydi().bitti; }));
    const HostGorulen kayit = host_kaydi();
    EXPECT_EQ(kayit.hata, std::nullopt);
    ASSERT_TRUE(kayit.kapanis);
    EXPECT_EQ(kayit.kapanis->kaynak, quic::Kapanis::Kaynak::Yerel) << kayit.kapanis->neden;
    EXPECT_GT(kayit.alindilar, 0u);
    bool bitti_olayi = false;
    ASSERT_TRUE(bekle([&] {
        while (auto o = olaylar_->dene_al()) bitti_olayi |= std::holds_alternative<Bitti>(*o);
        return bitti_olayi;
    }));
}

TEST_F(IstemciOturumu, H264KipindePsnrSinirinda) {
    constexpr uint32_t w = 640, h = 360, adet = 12;
    host_baslat(w, h, adet);
    BaglanSecenek secenek;
    secenek.seviye = 2;  // a level-2 viewer gets H.264 only
    istemci_baslat(std::move(secenek));
    const auto son_kare = masaustu(w, h, adet - 1);
    double en_iyi = 0;
    EXPECT_TRUE(goruntu_bekle([&](const GoruntuOlayi& g) {
        EXPECT_EQ(g.numara & karo_numara_tabani, 0u) << "H.264 numarası";
        if (g.genislik != w || g.yukseklik != h) return false;
        en_iyi = std::max(en_iyi, psnr(g.pikseller, son_kare));
        return en_iyi >= 30.0;
    })) << "en iyi PSNR "
        << en_iyi << " dB";
    goruntu_.reset();
    EXPECT_EQ(sonuc(), std::nullopt);
}

TEST_F(IstemciOturumu, YanlisSifreHostunCumlesiyleBiterKarsiTarafGelmez) {
    host_baslat(320, 240, 1);
    istemci_baslat({}, "yanlis-sifre");
    EXPECT_EQ(sonuc(), std::optional<std::string>("Şifre yanlış"));
    EXPECT_FALSE(karsi_->dene_al().has_value());
    EXPECT_TRUE(karsi_->kapandi_mi());
}

TEST_F(IstemciOturumu, HostKesinceKullaniciCumlesi) {
    HostAyari ayar;
    ayar.kesme_istegi = std::make_shared<dosya::Tetik>();
    auto kes = ayar.kesme_istegi;
    host_baslat(320, 240, 3, std::move(ayar));
    istemci_baslat();
    ASSERT_TRUE(goruntu_bekle([](const GoruntuOlayi&) { return true; }));
    kes->uyandir();
    EXPECT_EQ(sonuc(), std::optional<std::string>(karsidan_kesildi_metni));
}

// A session over the relay with `kayip` loss and 100 ms delay each way
// (and, when `kesinti`, an outage): it stays up, and once the screen stands
// still the picture converges.
void IstemciOturumu::kayipli_yolda(double kayip, bool kesinti) {
    constexpr uint32_t w = 640, h = 360;
    host_baslat(w, h, std::numeric_limits<uint32_t>::max());  // moving until told
    // Seeded so a failure can be rerun.
    udp_kaybi::KayipliRole role(host_uc_.yerel_adres(), kayip, 100ms, 20261216);
    istemci_baslat({}, sifre, role.adres());
    ASSERT_TRUE(goruntu_bekle([](const GoruntuOlayi&) { return true; })) << "ilk resim gelmedi";

    std::this_thread::sleep_for(3s);  // moving on the lossy path
    std::string kesinti_ozeti;
    std::optional<uint32_t> verilen;  // an update sent and given up in the outage
    if (kesinti) {
        // An outage longer than the host's expiry time-out: the updates
        // sent meanwhile are given up, so the viewer must report losses,
        // which plain random loss rarely causes (QUIC resends most of it
        // in time). The time-out is the update's transmission time at the
        // current rate plus max(3 rtt + 600 ms, 1 s). Updates sent before
        // the outage may still arrive whole (only their answers are lost),
        // and a host with its allowance full sends nothing new until those
        // expire; a loaded machine also measures a round trip far above the
        // path's 200 ms. So the outage lasts until the host has given up an
        // update it sent during the outage, whose every byte was dropped:
        // no answer crosses the outage, so one that leaves the frames on
        // the way was given up. At most 10 s, below the 15 s idle time-out.
        kesinti_ozeti = "kesinti başında " + gonderim_ozeti();
        role.kayip_ayarla(1.0);
        const auto bas = std::chrono::steady_clock::now();
        std::set<uint32_t> kesintide;  // sent during the outage
        const bool verildi = bekle(
            [&] {
                const std::deque<YoldakiKare> yolda = yoldakiler();
                std::set<uint32_t> simdi;
                for (const YoldakiKare& k : yolda) {
                    simdi.insert(k.numara);
                    if (k.gonderildi > bas) kesintide.insert(k.numara);
                }
                for (uint32_t n : kesintide)
                    if (!simdi.count(n)) verilen = n;
                return verilen.has_value();
            },
            10s);
        role.kayip_ayarla(kayip);
        kesinti_ozeti += "; kesinti " +
                         std::to_string((std::chrono::steady_clock::now() - bas) / 1ms) + " ms, " +
                         std::to_string(kesintide.size()) + " güncelleme gönderildi";
        if (verilen) {
            char onaltilik[16];
            std::snprintf(onaltilik, sizeof onaltilik, "%08x", *verilen);
            kesinti_ozeti += std::string(", ") + onaltilik + " verildi";
        }
        kesinti_ozeti += "; sonunda " + gonderim_ozeti();
        ASSERT_TRUE(verildi) << "host kesintide gönderdiği hiçbir güncellemeden vazgeçmedi; "
                             << kesinti_ozeti;
        std::this_thread::sleep_for(2s);  // moving again
    }
    dizi_->adet = 0;  // the screen stops moving
    std::this_thread::sleep_for(100ms);
    const uint32_t son = dizi_->oynanan.load() - 1;

    // The losses may have brought the rate low enough for the host to
    // switch to H.264, perhaps at a smaller scale: then the picture
    // converges on the source shrunk to its size within the PSNR bound,
    // with tiles bit for bit.
    const auto son_kare = masaustu(w, h, son);
    const yakalama::Ekran kaynak = bgra(son_kare, w, h);
    double en_iyi = 0;
    bool son_karo = false;  // the picture that converged is a tile picture
    EXPECT_TRUE(goruntu_bekle([&](const GoruntuOlayi& g) {
        son_karo = (g.numara & karo_numara_tabani) != 0;
        if (son_karo) {
            if (g.genislik != w || g.yukseklik != h) return false;
            const double p = psnr(g.pikseller, son_kare);
            en_iyi = std::max(en_iyi, p);
            return p >= 99.0;
        }
        for (float olcek : {1.0F, 0.75F, 0.5F}) {
            const yakalama::Ekran e = olcek < 1.0F ? yakalama::kucult(kaynak, olcek) : kaynak;
            if (e.genislik != g.genislik || e.yukseklik != g.yukseklik) continue;
            const double p = psnr(g.pikseller, pikseller(e));
            en_iyi = std::max(en_iyi, p);
            // Shrunk pictures come at rates below 700 kbit/s, where the
            // encoder's own quality measured about 29 dB here; pictures
            // that never converged measured 8 to 10 dB.
            return p >= (olcek < 1.0F ? 25.0 : 30.0);
        }
        return false;
    })) << "resim son kareye yakınsamadı; en iyi PSNR "
        << en_iyi << " dB; " << gonderim_ozeti() << "; " << kesinti_ozeti;
    EXPECT_EQ(sonuc_.wait_for(0s), std::future_status::timeout) << "oturum düştü";
    // A tile update given up is reported once a later one shows the gap,
    // after the viewer's reorder wait, and the report crosses the lossy
    // path: it may come after the picture. Had the host gone over to H.264
    // for good, no later tile update would show the gap.
    if (verilen && (*verilen & karo_numara_tabani) != 0 && son_karo) {
        EXPECT_TRUE(bekle([&] { return !host_kaydi().kayiplar.empty(); }))
            << "kayıplar bildirilmedi; " << kesinti_ozeti;
    }
    const HostGorulen kayit = host_kaydi();
    EXPECT_GT(role.dusurulen(), 0u);
    EXPECT_GT(kayit.alindilar, 0u);
    std::cerr << "yol: " << role.dusurulen() << " düşürülen, " << role.iletilen()
              << " iletilen; host'a " << kayit.kayiplar.size() << " kayıp, "
              << kayit.anahtar_istekleri << " anahtar kare isteği bildirildi; " << kesinti_ozeti
              << '\n';

    goruntu_.reset();
    EXPECT_EQ(sonuc(), std::nullopt);
}

TEST_F(IstemciOturumu, YuzdeBirKayipliYavasYoldaOturumSurerResimYakinsar) {
    kayipli_yolda(0.01, false);
}

TEST_F(IstemciOturumu, YuzdeBesKayipliYavasYoldaOturumSurerResimYakinsar) {
    kayipli_yolda(0.05, false);
}

// After an outage the viewer reports the lost tile updates, the host's
// expiries drive the rate down to H.264 at half size, and the last frame
// still reaches the viewer's screen.
TEST_F(IstemciOturumu, KesintidenSonraKayiplarBildirilirResimYakinsar) {
    kayipli_yolda(0.01, true);
}

// The viewer's answers to offers, by file id.
struct TeklifYanitlari {
    std::mutex kilit;
    std::map<uint64_t, mesaj::Kontrol> gelen;
};

// A host session that accepts the viewer with file transfer, offers file 7
// into `hedef` and file 8 plainly, and records the answers.
asio::awaitable<BaglantiSonucu> iki_teklif_sunan_host(std::shared_ptr<TeklifYanitlari> yanitlar,
                                                      std::filesystem::path hedef, quic::Baglanti b,
                                                      quic::CiftAkis cift) {
    mesaj::Sonuc kabul;
    kabul.kabul = true;
    kabul.dosya = true;
    const mesaj::Kontrol kabul_mesaji = kabul;
    co_await mesaj::yaz(cift.gonder, kabul_mesaji);
    for (uint64_t id = 7; id <= 8; ++id) {
        dosya::DosyaTeklifi t;
        t.id = id;
        t.grup = id;
        t.adet = 1;
        t.toplam = 5;
        t.yol = "giris.desktop";
        t.boyut = 5;
        if (id == 7) t.hedef = hedef.string();
        const mesaj::Kontrol teklif = mesaj::Teklif{t};
        co_await mesaj::yaz(cift.gonder, teklif);
    }
    try {
        while (true) {
            mesaj::Kontrol m = co_await mesaj::oku<mesaj::Kontrol>(cift.al);
            std::lock_guard k(yanitlar->kilit);
            if (auto* r = std::get_if<mesaj::TeklifRed>(&m)) yanitlar->gelen.emplace(r->id, m);
            if (auto* a = std::get_if<mesaj::TeklifKabul>(&m)) yanitlar->gelen.emplace(a->id, m);
        }
    } catch (const std::exception&) {
    }
    co_await b.kapanis_bekle();
    co_return BaglantiSonucu{true};
}

// A host that, once the viewer is in, offers two files: one into a folder
// of its own choosing (a login autostart folder), one plainly. The viewer
// has no file-access provider, so only the plain one may be accepted.
TEST_F(IstemciOturumu, HostunSectigiKlasoreTeklifReddedilir) {
    namespace fs = std::filesystem;
    const fs::path kok =
        fs::temp_directory_path() /
        ("istemci-teklif-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path otomatik = kok / "ev" / ".config" / "autostart";
    fs::create_directories(kok / "gelen");
    auto yanitlar = std::make_shared<TeklifYanitlari>();
    OturumCalistirici kotu_host = [yanitlar, otomatik](quic::Baglanti b, quic::CiftAkis cift,
                                                       std::shared_ptr<HostSunucusu>, Dogrulanan) {
        return iki_teklif_sunan_host(yanitlar, otomatik, std::move(b), std::move(cift));
    };
    host_baslat(64, 64, 0, {}, kotu_host);
    BaglanSecenek secenek;
    secenek.gelen_klasoru = kok / "gelen";
    secenek.indirme_klasoru = kok / "indirilen";
    istemci_baslat(std::move(secenek));
    ASSERT_TRUE(bekle([&] {
        std::lock_guard k(yanitlar->kilit);
        return yanitlar->gelen.size() == 2;
    }));
    {
        std::lock_guard k(yanitlar->kilit);
        EXPECT_EQ(
            yanitlar->gelen.at(7),
            (mesaj::Kontrol{mesaj::TeklifRed{7, "Bu tarafta dosya yöneticisiyle yükleme kapalı"}}));
        EXPECT_TRUE(std::holds_alternative<mesaj::TeklifKabul>(yanitlar->gelen.at(8)));
    }
    EXPECT_FALSE(fs::exists(otomatik));
    goruntu_.reset();
    EXPECT_EQ(sonuc(), std::nullopt);
    std::error_code yoksay;
    fs::remove_all(kok, yoksay);
}

TEST(KapanisHatasi, KapanisNedenleriKullaniciCumlesineDoner) {
    using K = quic::Kapanis::Kaynak;
    auto k = [](K kaynak, bool uygulama, uint64_t kod, std::string neden) {
        return std::optional<quic::Kapanis>(
            quic::Kapanis{kaynak, uygulama, kod, std::move(neden), {}});
    };
    struct Durum {
        std::optional<quic::Kapanis> kapanis;
        const char* cumle;
    };
    const std::vector<Durum> durumlar = {
        {k(K::KarsiTaraf, true, 1, "kesildi: paylasim kaldirildi"),
         "Paylaşım kaldırıldı; bağlantı kesildi"},
        {k(K::KarsiTaraf, true, 1, "kesildi: paylasim"), "Paylaşım kaldırıldı; bağlantı kesildi"},
        {k(K::KarsiTaraf, true, 1, "kesildi"), "Bağlantı karşı taraftan kesildi"},
        {k(K::KarsiTaraf, true, 1, "kesildi: baska"), "Bağlantı karşı taraftan kesildi"},
        {k(K::KarsiTaraf, true, 0, "bitti"), "bağlantı kapandı"},
        {k(K::KarsiTaraf, true, 0, "mesgul"), "bağlantı kapandı"},
        {k(K::KarsiTaraf, true, 0, "oturum"), "bağlantı kapandı"},
        {k(K::KarsiTaraf, true, 1, "Kesildi"), "bağlantı kapandı"},
        {k(K::KarsiTaraf, false, 1, "kesildi"), "bağlantı kapandı"},  // a transport error
        {k(K::Yerel, true, 1, "kesildi"), "bağlantı kapandı"},
        {k(K::ZamanAsimi, false, 0, ""), "bağlantı kapandı"},
        {k(K::Tasima, false, 0x128, "kesildi"), "bağlantı kapandı"},
        {std::nullopt, "bağlantı kapandı"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.kapanis ? d.kapanis->neden : std::string("açık"));
        EXPECT_EQ(kapanis_hatasi(d.kapanis), d.cumle);
    }
}

// ---- The picture state alone ----

mesaj::KareBasligi baslik(uint32_t numara, uint64_t zaman, bool anahtar = false) {
    return {numara, zaman, 0, 0, anahtar};
}

// One solid tile at (sutun, satir) on a w x h canvas.
Baytlar duz_karo(uint32_t w, uint32_t h, uint16_t sutun, uint16_t satir, Piksel renk) {
    karo::KaroGuncelleme g{w, h, {}, {karo::Karo{sutun, satir, karo::tur::Duz{renk}}}, {}, {}};
    return mesaj::kodla(g);
}

// Encodes `adet` frames of `masaustu` as H.264 and decodes them with a
// decoder of its own: the packets and the pictures they decode to.
struct H264Dizisi {
    std::vector<Baytlar> paketler;
    std::vector<std::vector<Piksel>> resimler;
};
H264Dizisi h264_dizisi(uint32_t w, uint32_t h, uint32_t adet) {
    H264Dizisi d;
    auto kodlayici = kodlama::Kodlayici::yeni(false);
    auto cozucu = kodlama::Cozucu::yeni();
    for (uint32_t i = 0; i < adet; ++i) {
        auto kare = kodlayici.kodla(bgra(masaustu(w, h, i), w, h), 4000, 30, i == 0);
        auto resim = cozucu.coz(kare.veri);
        EXPECT_TRUE(resim.has_value());
        d.paketler.push_back(std::move(kare.veri));
        d.resimler.push_back(resim ? resim->pikseller : std::vector<Piksel>{});
    }
    return d;
}

TEST(GoruntuDurumu, KaroyaGecisSonH264ResmindenBaslarSeviyeIkideBostan) {
    constexpr uint32_t w = 192, h = 128;
    const H264Dizisi dizi = h264_dizisi(w, h, 2);
    for (const uint16_t seviye : {uint16_t{3}, uint16_t{2}}) {
        SCOPED_TRACE(seviye);
        GoruntuDurumu durum(seviye);
        auto [gg, ga] = kanal::yeni<GoruntuOlayi>(8);
        durum.ekle({baslik(1, 1000, true), dizi.paketler[0]});
        durum.ekle({baslik(2, 2000), dizi.paketler[1]});
        EXPECT_EQ(durum.isle(1s, gg),
                  (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{1}, mesaj::KareAlindi{2}}));
        // Both decoded in one wake: only the newer picture is handed over.
        auto h264 = ga.dene_al();
        ASSERT_TRUE(h264.has_value());
        EXPECT_EQ(h264->pikseller, dizi.resimler[1]);
        EXPECT_FALSE(ga.dene_al().has_value());

        durum.ekle({baslik(0x80000001, 3000), duz_karo(w, h, 1, 0, 0xABCDEF), false, true});
        EXPECT_EQ(durum.isle(1s, gg), (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{0x80000001}}));
        durum.ekle({baslik(0x80000002, 4000), duz_karo(w, h, 2, 1, 0x123456), false, true});
        EXPECT_EQ(durum.isle(1s, gg), (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{0x80000002}}));
        ASSERT_TRUE(ga.dene_al().has_value());
        auto karo = ga.dene_al();
        ASSERT_TRUE(karo.has_value());
        EXPECT_EQ(karo->numara, 0x80000002u);
        EXPECT_EQ(karo->zaman, 4000u);
        ASSERT_EQ(karo->pikseller.size(), std::size_t{w} * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                Piksel beklenen = seviye >= 3 ? dizi.resimler[1][y * w + x] : 0;
                if (x / 64 == 1 && y / 64 == 0) beklenen = 0xABCDEF;
                if (x / 64 == 2 && y / 64 == 1) beklenen = 0x123456;
                ASSERT_EQ(karo->pikseller[y * w + x], beklenen) << x << "," << y;
            }
        }
    }
}

TEST(GoruntuDurumu, DoluKanaldaKaroGuncellemeleriTekResimdeBirlesir) {
    constexpr uint32_t w = 320, h = 64;
    GoruntuDurumu durum(3);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(1);
    ASSERT_TRUE(gg.dene_gonder(GoruntuOlayi{}));  // the viewer is busy
    for (uint16_t i = 0; i < 5; ++i) {
        durum.ekle(
            {baslik(0x80000001 + i, 100 + i), duz_karo(w, h, i, 0, 0x10 * (i + 1)), false, true});
        EXPECT_EQ(durum.isle(1s, gg),
                  (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{0x80000001u + i}}));
        EXPECT_TRUE(durum.karo_bekliyor_mu());
    }
    ASSERT_TRUE(ga.dene_al().has_value());  // room at last
    EXPECT_TRUE(durum.isle(1s, gg).empty());
    auto g = ga.dene_al();
    ASSERT_TRUE(g.has_value());
    EXPECT_FALSE(ga.dene_al().has_value()) << "tek resim";
    EXPECT_EQ(g->numara, 0x80000005u);
    EXPECT_EQ(g->zaman, 104u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(g->pikseller[64 * i], 0x10 * (i + 1));
    EXPECT_FALSE(durum.karo_bekliyor_mu());
}

// The window re-scales only where a tile picture says it changed: every
// pixel that differs from the picture handed over before it lies inside
// that area (tiles, copies, pictures coalesced on a full channel), and it is
// absent whenever the previous picture on show is not the canvas's (the
// first picture, after an H.264 picture, whether or not the canvas starts
// from it).
void degisen_alani_sina(uint16_t seviye) {
    constexpr uint32_t w = 192, h = 128;
    const H264Dizisi dizi = h264_dizisi(w, h, 1);
    GoruntuDurumu durum(seviye);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(1);
    std::vector<Piksel> gosterilen;  // what the window shows
    uint32_t numara = 0x80000000;
    uint64_t zaman = 0;
    auto karo = [&](karo::KaroGuncelleme g) {
        ++numara;
        durum.ekle({baslik(numara, ++zaman), mesaj::kodla(g), false, true});
        (void)durum.isle(1s, gg);
    };
    auto al = [&](bool alan_var) {
        auto r = ga.dene_al();
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->degisen.has_value(), alan_var);
        if (r->degisen && !gosterilen.empty()) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const bool icinde = x >= r->degisen->x0 && x < r->degisen->x1 &&
                                        y >= r->degisen->y0 && y < r->degisen->y1;
                    ASSERT_TRUE(icinde || r->pikseller[y * w + x] == gosterilen[y * w + x])
                        << x << "," << y;
                }
        }
        gosterilen = std::move(r->pikseller);
    };
    auto duz = [&](uint16_t sutun, uint16_t satir, Piksel renk) {
        return karo::KaroGuncelleme{w,  h, {}, {karo::Karo{sutun, satir, karo::tur::Duz{renk}}},
                                    {}, {}};
    };
    karo(duz(0, 0, 0x112233));
    al(false);  // the first picture
    karo(duz(2, 1, 0x445566));
    al(true);
    // A copy moves a tile's content into another tile's place.
    karo(karo::KaroGuncelleme{w, h, {karo::Kopya{128, 64, 64, 64, 0, 64}}, {}, {}, {}});
    al(true);
    // Three updates while the window is busy become one picture.
    ASSERT_TRUE(gg.dene_gonder(GoruntuOlayi{}));
    karo(duz(1, 0, 0x778899));
    karo(duz(1, 1, 0xAABBCC));
    karo(duz(0, 1, 0xDDEEFF));
    ASSERT_TRUE(ga.dene_al().has_value());  // room at last
    (void)durum.isle(1s, gg);
    al(true);
    // An H.264 picture on show: the next tile picture is compared whole.
    durum.ekle({baslik(1, ++zaman, true), dizi.paketler[0]});
    (void)durum.isle(1s, gg);
    al(false);
    karo(duz(2, 0, 0x010203));
    al(false);
    karo(duz(2, 1, 0x040506));
    al(true);
}

TEST(GoruntuDurumu, KaroResmiDegisenAlaniFarklariKapsar) {
    for (const uint16_t seviye : {uint16_t{3}, uint16_t{2}}) {
        SCOPED_TRACE(seviye);
        degisen_alani_sina(seviye);
    }
}

// With a shared canvas the window is told only that the canvas changed and
// reads it itself: a reader that copies only where each read says the
// canvas changed always ends up with the whole canvas (tiles, copies,
// updates coalesced on a full channel, an H.264 picture seeding it, a new
// size, a failed update), and no picture copy is ever made.
void ortak_tuval_sina(uint16_t seviye) {
    constexpr uint32_t w = 192, h = 128;
    const H264Dizisi dizi = h264_dizisi(w, h, 1);
    auto havuz = std::make_shared<ResimHavuzu>();
    GoruntuDurumu durum(seviye, false, havuz, true);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(1);
    std::vector<Piksel> ayna;  // what the window shows
    uint32_t numara = 0x80000000;
    uint64_t zaman = 0;
    auto karo = [&](karo::KaroGuncelleme g) {
        ++numara;
        durum.ekle({baslik(numara, ++zaman), mesaj::kodla(g), false, true});
        return durum.isle(1s, gg);
    };
    // Reads the canvas a notice names, as the window does; `tam`: whether
    // the read must say "unknown".
    auto al = [&](std::optional<bool> bilinmiyor) {
        auto r = ga.dene_al();
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(r->tuval);
        EXPECT_TRUE(r->pikseller.empty());
        EXPECT_FALSE(r->degisen.has_value());
        const auto o = r->tuval->oku();
        if (bilinmiyor) {
            ASSERT_EQ(!o.degisen.has_value(), *bilinmiyor);
        }
        ASSERT_EQ(o.pikseller.size(), std::size_t{o.genislik} * o.yukseklik);
        if (!o.degisen || ayna.size() != o.pikseller.size()) {
            ASSERT_FALSE(o.degisen.has_value()) << "yeni boyut bilinmeyen alan ister";
            ayna.assign(o.pikseller.begin(), o.pikseller.end());
            return;
        }
        const yakalama::Alan a = *o.degisen;
        for (uint32_t y = a.y0; y < std::min(a.y1, o.yukseklik); ++y)
            for (uint32_t x = a.x0; x < std::min(a.x1, o.genislik); ++x)
                ayna[y * o.genislik + x] = o.pikseller[y * o.genislik + x];
        for (std::size_t i = 0; i < ayna.size(); ++i)
            ASSERT_EQ(ayna[i], o.pikseller[i]) << "alan dışında değişmiş: " << i;
    };
    auto duz = [&](uint32_t gw, uint32_t gh, uint16_t sutun, uint16_t satir, Piksel renk) {
        return karo::KaroGuncelleme{gw, gh, {}, {karo::Karo{sutun, satir, karo::tur::Duz{renk}}},
                                    {}, {}};
    };
    karo(duz(w, h, 0, 0, 0x112233));
    al(true);  // the first picture
    karo(duz(w, h, 2, 1, 0x445566));
    al(false);
    karo(karo::KaroGuncelleme{w, h, {karo::Kopya{128, 64, 64, 64, 0, 64}}, {}, {}, {}});
    al(false);
    // Three updates while the window is busy: one notice, all three read.
    ASSERT_TRUE(gg.dene_gonder(GoruntuOlayi{}));
    karo(duz(w, h, 1, 0, 0x778899));
    karo(duz(w, h, 1, 1, 0xAABBCC));
    karo(duz(w, h, 0, 1, 0xDDEEFF));
    ASSERT_TRUE(ga.dene_al().has_value());  // room at last
    (void)durum.isle(1s, gg);
    al(false);
    EXPECT_FALSE(ga.dene_al().has_value()) << "tek bildirim";
    // An update that fails half way (its second copy leaves the canvas)
    // leaves its first copy on the canvas: the next read does not know where.
    const karo::KaroGuncelleme bozuk{
        w, h, {karo::Kopya{0, 0, 64, 64, 128, 0}, karo::Kopya{0, 0, 64, 64, 160, 0}}, {}, {}, {}};
    const auto bozuk_geri = karo(bozuk);
    EXPECT_EQ(bozuk_geri, (std::vector<mesaj::Kontrol>{mesaj::KareKayip{numara}}));
    karo(duz(w, h, 2, 0, 0x102030));
    al(true);
    // An H.264 picture on show, then tiles on the canvas it seeds (level 3).
    durum.ekle({baslik(1, ++zaman, true), dizi.paketler[0]});
    (void)durum.isle(1s, gg);
    auto h264 = ga.dene_al();
    ASSERT_TRUE(h264.has_value());
    EXPECT_FALSE(h264->tuval);
    EXPECT_EQ(h264->pikseller, dizi.resimler[0]);
    karo(duz(w, h, 2, 0, 0x010203));
    al(seviye >= tohum_seviyesi ? std::optional<bool>(true) : std::nullopt);
    karo(duz(w, h, 2, 1, 0x040506));
    al(false);
    // A new size.
    karo(duz(128, 64, 1, 0, 0x070809));
    al(true);
    karo(duz(128, 64, 0, 0, 0x0A0B0C));
    al(false);
    EXPECT_EQ(havuz->al().capacity(), 0u) << "karo resmi kopyalanmamalı";
}

TEST(GoruntuDurumu, OrtakTuvaliOkuyanHerDegisikligiGorur) {
    for (const uint16_t seviye : {uint16_t{3}, uint16_t{2}}) {
        SCOPED_TRACE(seviye);
        ortak_tuval_sina(seviye);
    }
}

// A reader on another thread never sees half an update: each update paints
// the whole canvas one colour (tile by tile, after a copy that moves half of
// it), so every read must find one colour, and after a first read every
// colour change lies inside what the read reports.
TEST(GoruntuDurumu, OrtakTuvalYarimGuncellemeGostermez) {
    constexpr uint32_t w = 256, h = 192;
    GoruntuDurumu durum(3, false, nullptr, true);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(64);
    auto guncelleme = [&](Piksel renk) {
        karo::KaroGuncelleme g{w, h, {karo::Kopya{0, 0, 128, 192, 128, 0}}, {}, {}, {}};
        for (uint16_t j = 0; j < 3; ++j)
            for (uint16_t i = 0; i < 4; ++i) g.karolar.push_back({i, j, karo::tur::Duz{renk}});
        return mesaj::kodla(g);
    };
    durum.ekle({baslik(0x80000001, 1), guncelleme(1), false, true});
    (void)durum.isle(1s, gg);
    auto ilk = ga.dene_al();
    ASSERT_TRUE(ilk.has_value() && ilk->tuval);
    const std::shared_ptr<OrtakTuval> tuval = ilk->tuval;
    std::atomic<bool> bitti = false;
    std::atomic<uint32_t> okuma = 0, hata = 0;
    std::thread okuyan([&] {
        std::optional<Piksel> onceki;
        while (!bitti) {
            const auto o = tuval->oku();
            const Piksel renk = o.pikseller.front();
            if (!std::all_of(o.pikseller.begin(), o.pikseller.end(),
                             [&](Piksel p) { return p == renk; }))
                ++hata;
            // A changed colour is reported as a change over the canvas.
            if (onceki && *onceki != renk &&
                !(o.degisen && *o.degisen == yakalama::Alan{0, 0, w, h}))
                ++hata;
            onceki = renk;
            ++okuma;
        }
    });
    // On a busy machine the reader may start late: the updates wait for it,
    // so that they do run beside its reads.
    while (okuma.load() == 0) std::this_thread::yield();
    for (uint32_t i = 2; i < 400; ++i) {
        durum.ekle({baslik(0x80000000 + i, i), guncelleme(i), false, true});
        (void)durum.isle(1s, gg);
        while (ga.dene_al()) {
        }
    }
    bitti = true;
    okuyan.join();
    EXPECT_EQ(hata.load(), 0u);
    EXPECT_GT(okuma.load(), 0u);
    const auto son = tuval->oku();
    EXPECT_EQ(son.pikseller.front(), 399u);
}

// Pictures are copied into buffers the window gave back: a kept buffer with
// stale pixels, larger than the picture, must leave nothing of itself in it.
TEST(GoruntuDurumu, GeriVerilenTamponEskiPikselBirakmaz) {
    constexpr uint32_t w = 192, h = 64;
    auto havuz = std::make_shared<ResimHavuzu>();
    havuz->birak(std::vector<uint32_t>(4 * w * h, 0xDEAD00));
    havuz->birak(std::vector<uint32_t>(w, 0xBEEF00));
    GoruntuDurumu durum(3, false, havuz);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(4);
    for (uint16_t i = 0; i < 3; ++i) {
        durum.ekle({baslik(0x80000001 + i, 100 + i), duz_karo(w, h, i, 0, 0x111111 * (i + 1)),
                    false, true});
        EXPECT_EQ(durum.isle(1s, gg),
                  (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{0x80000001u + i}}));
        auto g = ga.dene_al();
        ASSERT_TRUE(g.has_value());
        ASSERT_EQ(g->pikseller.size(), std::size_t{w} * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const Piksel beklenen = x / 64 <= i ? 0x111111 * (x / 64 + 1) : 0;
                ASSERT_EQ(g->pikseller[y * w + x], beklenen) << i << ": " << x << "," << y;
            }
        havuz->birak(std::move(g->pikseller));  // as the window does
    }
}

// H.264 pictures are decoded into the buffers the window gave back: each
// one is the codec's own picture bit for bit, whatever the buffer held (a
// larger one full of garbage first, then each shown picture scribbled over).
TEST(GoruntuDurumu, H264GeriVerilenTampondaCozulurEskiPikselBirakmaz) {
    constexpr uint32_t w = 192, h = 128;
    const H264Dizisi dizi = h264_dizisi(w, h, 4);
    auto havuz = std::make_shared<ResimHavuzu>();
    std::vector<uint32_t> cop(4 * w * h, 0xDEAD00);
    const uint32_t* verilen = cop.data();
    havuz->birak(std::move(cop));
    GoruntuDurumu durum(3, false, havuz);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(4);
    for (uint32_t i = 0; i < 4; ++i) {
        durum.ekle({baslik(i + 1, 1000 * (i + 1), i == 0), dizi.paketler[i]});
        EXPECT_EQ(durum.isle(1s, gg), (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{i + 1}}));
        auto g = ga.dene_al();
        ASSERT_TRUE(g.has_value());
        if (i == 0) {
            EXPECT_EQ(g->pikseller.data(), verilen) << "geri verilen tampon kullanılmadı";
        }
        EXPECT_TRUE(g->pikseller == dizi.resimler[i]) << i;
        std::fill(g->pikseller.begin(), g->pikseller.end(), 0xBEEF00u);
        havuz->birak(std::move(g->pikseller));  // as the window does
    }
}

// The first picture starts on the buffer readied from the host's screen
// list: a tile canvas of that size takes it as its pixels and shows the
// update on black, as a fresh canvas would; a first update of another size
// gets a canvas of its own, just as right; the first H.264 picture is
// decoded into it; after the first frame nothing more is readied, nor ever
// for a size outside the canvas's limits.
TEST(GoruntuDurumu, IlkResimHazirTampondaBaslar) {
    constexpr uint32_t w = 192, h = 128;
    for (const bool ayni : {true, false}) {
        SCOPED_TRACE(ayni ? "aynı boyut" : "başka boyut");
        auto ilk = std::make_shared<IlkTampon>();
        ilk->hazirla(ayni ? w : w + 64, h);
        const uint32_t* hazir = ilk->veri();
        ASSERT_NE(hazir, nullptr);
        GoruntuDurumu durum(3, false, nullptr, true, ilk);
        auto [gg, ga] = kanal::yeni<GoruntuOlayi>(4);
        durum.ekle({baslik(0x80000001, 100), duz_karo(w, h, 1, 1, 0x123456), false, true});
        EXPECT_EQ(durum.isle(1s, gg),
                  (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{0x80000001u}}));
        auto g = ga.dene_al();
        ASSERT_TRUE(g.has_value() && g->tuval);
        const auto o = g->tuval->oku();
        ASSERT_EQ(o.pikseller.size(), std::size_t{w} * h);
        EXPECT_EQ(o.pikseller.data() == hazir, ayni);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(o.pikseller[y * w + x], x / 64 == 1 && y / 64 == 1 ? 0x123456u : 0u)
                    << x << "," << y;
        ilk->hazirla(w, h);  // too late: the first frame has come
        EXPECT_EQ(ilk->veri(), nullptr);
    }
    {
        const H264Dizisi dizi = h264_dizisi(w, h, 1);
        auto ilk = std::make_shared<IlkTampon>();
        ilk->hazirla(w, h);
        const uint32_t* hazir = ilk->veri();
        GoruntuDurumu durum(3, false, nullptr, false, ilk);
        auto [gg, ga] = kanal::yeni<GoruntuOlayi>(4);
        durum.ekle({baslik(1, 1000, true), dizi.paketler[0]});
        EXPECT_EQ(durum.isle(1s, gg), (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{1}}));
        auto g = ga.dene_al();
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(g->pikseller.data(), hazir);
        EXPECT_TRUE(g->pikseller == dizi.resimler[0]);
    }
    IlkTampon ilk;
    for (const auto& [gw, gh] :
         {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{7681u, 10u}, std::pair{10u, 4321u}}) {
        ilk.hazirla(gw, gh);
        EXPECT_EQ(ilk.veri(), nullptr) << gw << "x" << gh;
    }
}

// A picture decoded while the viewer is busy waits for room instead of
// being dropped: on a still screen the last frame is the one that matters.
TEST(GoruntuDurumu, DoluKanaldaSonH264ResmiBekler) {
    constexpr uint32_t w = 192, h = 128;
    const H264Dizisi dizi = h264_dizisi(w, h, 3);
    GoruntuDurumu durum(3);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(1);
    ASSERT_TRUE(gg.dene_gonder(GoruntuOlayi{}));  // the viewer is busy
    for (uint32_t i = 0; i < 3; ++i) {
        durum.ekle({baslik(i + 1, 1000 * (i + 1), i == 0), dizi.paketler[i]});
        EXPECT_EQ(durum.isle(1s, gg), (std::vector<mesaj::Kontrol>{mesaj::KareAlindi{i + 1}}));
        EXPECT_TRUE(durum.h264_bekliyor_mu());
    }
    ASSERT_TRUE(ga.dene_al().has_value());    // room at last
    EXPECT_TRUE(durum.isle(1s, gg).empty());  // a wake with nothing new
    auto g = ga.dene_al();
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->numara, 3u);
    EXPECT_EQ(g->zaman, 3000u);
    EXPECT_EQ(g->pikseller, dizi.resimler[2]);
    EXPECT_FALSE(durum.h264_bekliyor_mu());
    EXPECT_FALSE(ga.dene_al().has_value()) << "tek resim";
}

TEST(GoruntuDurumu, BozukVeKayipKarelerGeriBildirilirEskiResimGosterilmez) {
    constexpr uint32_t w = 192, h = 128;
    const H264Dizisi dizi = h264_dizisi(w, h, 1);
    GoruntuDurumu durum(3);
    auto [gg, ga] = kanal::yeni<GoruntuOlayi>(8);
    const auto t0 = Saat::now();
    // A tile picture captured later than the H.264 picture that follows it.
    durum.ekle({baslik(0x80000001, 9000), duz_karo(w, h, 0, 0, 1), false, true}, t0);
    durum.ekle({baslik(0x80000003, 9100), Baytlar{1, 2, 3}, false, true}, t0);  // undecodable
    durum.ekle({baslik(1, 5000, true), dizi.paketler[0]}, t0);
    const Baytlar bozuk{0, 0, 0, 1, 0x65, 0xFF, 0x00, 0x13};  // a cut-off slice
    durum.ekle({baslik(2, 6000), bozuk}, t0);
    // Whether the codec itself refuses that slice after the key frame.
    bool cozulemez = false;
    auto ornek = kodlama::Cozucu::yeni();
    (void)ornek.coz(dizi.paketler[0]);
    try {
        (void)ornek.coz(bozuk);
    } catch (const Hata&) {
        cozulemez = true;
    }
    std::vector<mesaj::Kontrol> beklenen{mesaj::KareAlindi{1}};
    if (cozulemez) beklenen.emplace_back(mesaj::AnahtarKareIste{});
    beklenen.insert(beklenen.end(), {mesaj::KareAlindi{2}, mesaj::KareAlindi{0x80000001},
                                     mesaj::KareKayip{0x80000002}, mesaj::KareKayip{0x80000003}});
    EXPECT_EQ(durum.isle(100ms, gg, t0 + 1s), beklenen);
    // The H.264 picture (5000), then the newer tile picture (9000).
    auto a = ga.dene_al();
    auto b = ga.dene_al();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->zaman, 5000u);
    EXPECT_EQ(b->zaman, 9000u);
    EXPECT_EQ(durum.son_zaman(), 9000u);
}

}  // namespace
}  // namespace cekirdek::oturum
