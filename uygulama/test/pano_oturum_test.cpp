// etiket: pano
// A host and a viewer, each on its own X display, over a real QUIC
// connection on loopback. The host is the real host server with its session
// (clipboard loop, sender task and file endpoint as the session wires
// them); the viewer logs in with the password through the handshake's own
// client, and its side after that (clipboard loop, file endpoint, readers)
// is test code.
#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <fstream>
#include <iterator>
#include <thread>

#include "cekirdek/dosya_ucu.h"
#include "cekirdek/oturum_el.h"
#include "cekirdek/oturum_host.h"
#include "cekirdek/oturum_pano.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/tasima.h"
#include "dosya_kabulcusu.h"
#include "pano.h"
#include "platform/x11_pano.h"
#include "xvfb.h"

namespace movra_connect::pano {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Baytlar = std::vector<uint8_t>;
using cekirdek::kanal::Alici;
using cekirdek::kanal::Gonderen;
using cekirdek::oturum::DosyaUcu;
using cekirdek::oturum::KontrolYazici;
using cekirdek::pano::PanoOlayi;
namespace mesaj = cekirdek::mesaj;
namespace oturum = cekirdek::oturum;

// The viewer's loop turns faster than the product's; waits for the host's
// loop (the product's cycle) span a few of its turns.
constexpr auto test_dongusu = 100ms;
constexpr auto host_turlari = 3 * cekirdek::oturum::pano_dongu_suresi;
constexpr const char* sifre = "k7mq2x";

std::string kabuk(const std::string& komut) {
    std::string cikti;
    FILE* p = ::popen(komut.c_str(), "r");
    if (p == nullptr) return cikti;
    char tampon[4096];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, p)) > 0) cikti.append(tampon, n);
    ::pclose(p);
    return cikti;
}

cekirdek::pano::PanoKurucu x11_kurucu(const std::string& ad) {
    return std::make_shared<std::function<std::unique_ptr<cekirdek::pano::PanoErisim>()>>(
        [ad]() -> std::unique_ptr<cekirdek::pano::PanoErisim> {
            auto p = platform::X11Pano::ac(ad.c_str());
            if (!p) return nullptr;
            return std::make_unique<SistemPanosu>(std::move(p));
        });
}

// A clipboard that counts its completed reads: the loop's first read is
// its baseline, and a copy made before it would not travel.
class SayanPano final : public cekirdek::pano::PanoErisim {
  public:
    SayanPano(std::unique_ptr<cekirdek::pano::PanoErisim> ic,
              std::shared_ptr<std::atomic<int>> okumalar)
        : ic_(std::move(ic)), okumalar_(std::move(okumalar)) {}
    std::optional<cekirdek::pano::PanoIcerik> oku() override {
        auto icerik = ic_->oku();
        ++*okumalar_;
        return icerik;
    }
    void yaz(const cekirdek::pano::PanoIcerik& i) override { ic_->yaz(i); }
    std::vector<fs::path> dosyalar() override { return ic_->dosyalar(); }
    void dosyalari_yaz(const std::vector<fs::path>& y) override { ic_->dosyalari_yaz(y); }

  private:
    std::unique_ptr<cekirdek::pano::PanoErisim> ic_;
    std::shared_ptr<std::atomic<int>> okumalar_;
};

// The host's input injector: nothing here sends input.
class GirdisizUygulayici final : public cekirdek::girdi::GirdiUygulayici {
  public:
    void uygula(const mesaj::Girdi&) override {}
    void ekran(const std::optional<cekirdek::yakalama::EkranBilgisi>&) override {}
    void ctrl_alt_del() override {}
};

// One computer: its display and incoming folder.
struct Taraf {
    std::unique_ptr<platform::sinama::XvfbSunucusu> ekran;
    fs::path gelen_klasoru;

    std::string xclip(const std::string& arg) {
        return kabuk("DISPLAY=" + ekran->ad() + " timeout 10 xclip -selection clipboard " + arg);
    }
    // xclip keeps serving from the background; its output goes nowhere so
    // that nobody waits for it.
    void metin_kopyala(const std::string& metin) { koy("printf '%s' '" + metin + "' |", ""); }
    void koy(const std::string& once, const std::string& arg) {
        std::string komut = once + " DISPLAY=" + ekran->ad() + " xclip -selection clipboard " +
                            arg + " -i >/dev/null 2>&1";
        ASSERT_EQ(std::system(komut.c_str()), 0) << komut;
    }
};

// The viewer's side after the handshake: its control stream, file endpoint
// and clipboard loop, wired the way a client session wires them.
struct Izleyici : Taraf {
    quic::Baglanti baglanti;
    std::shared_ptr<KontrolYazici> yazici;
    std::shared_ptr<DosyaUcu> uc;
    std::shared_ptr<std::atomic<bool>> dur = std::make_shared<std::atomic<bool>>(false);
    std::optional<Gonderen<PanoOlayi>> pano_kanali;  // session -> loop
    std::atomic<int> gelen_pano{0};                  // Pano messages from the host
    std::atomic<int> giden_pano{0};                  // clipboard events the loop sent
    std::optional<Alici<PanoOlayi>> gonderen_bitti;  // closes when the loop thread ends
    // The loop's clipboard reads so far.
    std::shared_ptr<std::atomic<int>> okumalar = std::make_shared<std::atomic<int>>(0);

    void kur(quic::AlYarisi kontrol) {
        auto [gelen_g, gelen_a] = cekirdek::kanal::yeni<PanoOlayi>();
        auto [giden_g, giden_a] = cekirdek::kanal::yeni<PanoOlayi>();
        pano_kanali.emplace(gelen_g);
        uc = DosyaUcu::durumla(baglanti, yazici, gelen_klasoru, gelen_g,
                               std::make_shared<cekirdek::dosya::AktarimDurumu>());
        auto ex = baglanti.get_executor();
        // The loops get their own handles: tear-down lets go of the members
        // while a message or a stream may still be on its way in.
        asio::co_spawn(ex, kontrol_okuyucu(std::move(kontrol), uc), asio::detached);
        asio::co_spawn(ex, dosya_sinama::akis_kabulcu(baglanti, uc), asio::detached);
        asio::co_spawn(ex, datagramlari_at(baglanti), asio::detached);
        // A second receiver is impossible; watch the loop's end through the
        // sender task's channel instead: wrap it so its closing is visible.
        auto [izleme_g, izleme_a] = cekirdek::kanal::yeni<PanoOlayi>();
        gonderen_bitti.emplace(std::move(izleme_a));
        asio::co_spawn(ex, aktar(std::move(giden_a), std::move(izleme_g)), asio::detached);
        auto kurucu =
            std::make_shared<std::function<std::unique_ptr<cekirdek::pano::PanoErisim>()>>(
                [x11 = x11_kurucu(ekran->ad()),
                 n = okumalar]() -> std::unique_ptr<cekirdek::pano::PanoErisim> {
                    auto p = (*x11)();
                    if (!p) return nullptr;
                    return std::make_unique<SayanPano>(std::move(p), n);
                });
        oturum::pano_baslat(std::move(kurucu), std::move(giden_g), std::move(gelen_a), dur,
                            test_dongusu);
    }

    // Passes the loop's events on to pano_gonder, counting them; the extra
    // channel lets the test see when the loop's thread has ended.
    asio::awaitable<void> aktar(Alici<PanoOlayi> kaynak,
                                [[maybe_unused]] Gonderen<PanoOlayi> izleme) {
        auto [g, a] = cekirdek::kanal::yeni<PanoOlayi>();
        asio::co_spawn(co_await asio::this_coro::executor,
                       oturum::pano_gonder(std::move(a), yazici, uc, true), asio::detached);
        while (auto o = co_await kaynak.async_al()) {
            ++giden_pano;
            g.gonder(std::move(*o));
        }
        // `izleme` and `g` go with this frame: the test and pano_gonder see
        // their channels close.
    }

    asio::awaitable<void> kontrol_okuyucu(quic::AlYarisi al, std::shared_ptr<DosyaUcu> u) {
        try {
            for (;;) {
                auto m = co_await mesaj::oku<mesaj::Kontrol>(al);
                auto kalan = co_await u->kontrol_isle(std::move(m));
                if (!kalan) continue;
                if (auto* p = std::get_if<mesaj::Pano>(&*kalan)) {
                    ++gelen_pano;
                    if (auto* t = std::get_if<cekirdek::pano::Metin>(&p->icerik))
                        pano_kanali->gonder(std::move(*t));
                    else
                        pano_kanali->gonder(std::get<cekirdek::pano::Resim>(std::move(p->icerik)));
                }
            }
        } catch (const std::exception&) {
        }
    }

    static asio::awaitable<void> datagramlari_at(quic::Baglanti b) {
        try {
            for (;;) co_await b.datagram_al();
        } catch (const std::exception&) {
        }
    }
};

class PanoOturumu : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string sablon = (fs::temp_directory_path() / "pano-oturum-XXXXXX").string();
        ASSERT_NE(::mkdtemp(sablon.data()), nullptr);
        kok = sablon;
        for (Taraf* t : {static_cast<Taraf*>(&a), static_cast<Taraf*>(&b)}) {
            t->ekran = std::make_unique<platform::sinama::XvfbSunucusu>(640, 480);
            t->gelen_klasoru = kok / (t == &a ? "a-gelen" : "b-gelen");
        }
        for (int i = 0; i < 3; ++i) iplikler.emplace_back([this] { io.run(); });
    }

    template <class T>
    T calistir(asio::awaitable<T> is) {
        return asio::co_spawn(io.get_executor(), std::move(is), asio::use_future).get();
    }

    // Starts the host server on A and logs B in; `once` content on A's
    // clipboard was put there before, and must not travel.
    void baslat() {
        auto ex = io.get_executor();
        oturum::HostAyari ayar;
        ayar.kimlik = cekirdek::kimlik::Kimlik::yeni();
        ayar.ad = "a";
        ayar.gecici_sifre->deger = sifre;
        ayar.pano_kurucu = x11_kurucu(a.ekran->ad());
        ayar.gelen_klasoru = a.gelen_klasoru;
        auto [g, al] = cekirdek::kanal::yeni<oturum::HostOlayi>();
        ayar.olaylar = g;
        olaylar.emplace(std::move(al));
        sunucu = oturum::HostSunucusu::yeni(
            std::move(ayar), std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 64, 64),
            std::make_unique<GirdisizUygulayici>(), oturum::host_oturumu_calistirici());
        host_uc = quic::Uc::bagla(ex, {asio::ip::address_v4::loopback(), 0},
                                  cekirdek::tasima::sunucu_ayari(cekirdek::tasima::oturum_alpn));
        istemci_uc = cekirdek::tasima::istemci_ucu(ex, cekirdek::tasima::oturum_alpn);
        asio::co_spawn(ex, oturum::HostSunucusu::dinle(sunucu, host_uc), asio::detached);

        b.baglanti = calistir(cekirdek::tasima::baglan(istemci_uc, host_uc.yerel_adres()));
        auto cift = calistir(b.baglanti.cift_yonlu_ac());
        oturum::BaglananElAyari el;
        el.kimlik = cekirdek::kimlik::Kimlik::yeni();
        el.ad = "b";
        el.duzen = "bilinmiyor";
        el.sifre = sifre;
        auto kabul = calistir([](quic::CiftAkis& c, quic::Baglanti bag,
                                 oturum::BaglananElAyari el) -> asio::awaitable<oturum::Kabul> {
            oturum::BirlesikAkis birlesik(c);
            co_return co_await oturum::baglanan_el_sikismasi(
                birlesik, cekirdek::tasima::baglanti_bagi(bag), std::move(el));
        }(cift, b.baglanti, std::move(el)));
        ASSERT_TRUE(kabul.sonuc.pano) << "host panoyu paylaşır";
        ASSERT_TRUE(kabul.sonuc.dosya);
        b.yazici = std::make_shared<KontrolYazici>(std::move(cift.gonder));
        b.kur(std::move(cift.al));
    }

    void TearDown() override {
        b.dur->store(true);
        if (b.gonderen_bitti) bekle_ki([&] { return b.gonderen_bitti->kapandi_mi(); }, 5s);
        if (b.baglanti.gecerli_mi()) b.baglanti.kapat(0, "bitti");
        // The server reports the connection's end once the session is over.
        if (olaylar)
            bekle_ki([&] {
                while (auto o = olaylar->dene_al())
                    if (std::holds_alternative<oturum::Bitti>(*o)) return true;
                return false;
            });
        if (host_uc.gecerli_mi()) host_uc.kapat();
        if (istemci_uc.gecerli_mi()) istemci_uc.kapat();
        b.uc.reset();
        b.yazici.reset();
        b.baglanti = {};
        host_uc = {};
        istemci_uc = {};
        sunucu.reset();
        is.reset();
        std::this_thread::sleep_for(50ms);
        io.stop();
        for (auto& t : iplikler) t.join();
        fs::remove_all(kok);
    }

    template <class F>
    static bool bekle_ki(F kosul, std::chrono::milliseconds sinir = 20s) {
        auto son = std::chrono::steady_clock::now() + sinir;
        while (!kosul()) {
            if (std::chrono::steady_clock::now() > son) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    fs::path dosya_yaz(const fs::path& y, const Baytlar& veri) {
        fs::create_directories(y.parent_path());
        std::ofstream(y, std::ios::binary)
            .write(reinterpret_cast<const char*>(veri.data()),
                   static_cast<std::streamsize>(veri.size()));
        return y;
    }

    fs::path kok;
    // The runtime outlives every QUIC object of the sides (members go in
    // reverse order).
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> is{io.get_executor()};
    std::vector<std::thread> iplikler;
    Taraf a;     // the host
    Izleyici b;  // the viewer
    std::shared_ptr<oturum::HostSunucusu> sunucu;
    quic::Uc host_uc, istemci_uc;
    std::optional<Alici<oturum::HostOlayi>> olaylar;
};

TEST_F(PanoOturumu, MetinResimVeDosyalarKarsiyaGecerGeriGelmez) {
    a.metin_kopyala("oturumdan önce kopyalandı");
    baslat();
    std::this_thread::sleep_for(host_turlari);
    EXPECT_EQ(b.gelen_pano, 0) << "oturumdan önceki içerik gitmez";

    // Text copied on A can be pasted on B and does not come back.
    a.metin_kopyala("merhaba ğüşİıçö");
    ASSERT_TRUE(bekle_ki([&] { return b.xclip("-o") == "merhaba ğüşİıçö"; }));
    std::this_thread::sleep_for(host_turlari);
    EXPECT_EQ(b.gelen_pano, 1);
    EXPECT_EQ(b.giden_pano, 0) << "yankı yok";

    // An image near the size limit crosses with the same pixels (INCR on
    // both displays).
    Baytlar pikseller(470 * 470 * 4);
    uint32_t x = 9;
    for (auto& p : pikseller) x = x * 1664525u + 1013904223u, p = uint8_t(x >> 24);
    auto png = png_kodla(470, 470, pikseller);
    ASSERT_TRUE(png && png->size() > 850'000u && png->size() <= azami_png);
    fs::path png_yolu = dosya_yaz(kok / "resim.png", *png);
    b.koy("", "-t image/png < '" + png_yolu.string() + "'");
    std::optional<RgbaResim> gelen;
    ASSERT_TRUE(bekle_ki([&] {
        std::string s = a.xclip("-t image/png -o");
        gelen = png_coz(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
        return gelen.has_value();
    }));
    EXPECT_EQ(gelen->pikseller, pikseller);
    std::this_thread::sleep_for(host_turlari);
    EXPECT_EQ(b.gelen_pano, 1) << "resim geri gönderilmez";

    // A copied file list becomes a file group on the other side, which then
    // offers the received files as its own file list.
    dosya_yaz(kok / "kaynak" / "bir.txt", {'1'});
    dosya_yaz(kok / "kaynak" / "klasör" / "iki.bin", Baytlar(300'000, 2));
    std::string liste = uri_listesi({kok / "kaynak" / "bir.txt", kok / "kaynak" / "klasör"});
    dosya_yaz(kok / "liste", Baytlar(liste.begin(), liste.end()));
    a.koy("", "-t text/uri-list < '" + (kok / "liste").string() + "'");
    std::vector<fs::path> b_dosyalari;
    ASSERT_TRUE(bekle_ki([&] {
        std::string s = b.xclip("-t text/uri-list -o 2>/dev/null");
        b_dosyalari = uri_listesi_coz(s);
        return b_dosyalari.size() == 2;
    }));
    for (const auto& y : b_dosyalari) {
        EXPECT_EQ(y.string().rfind(b.gelen_klasoru.string(), 0), 0u) << y;
        EXPECT_TRUE(fs::exists(y)) << y;
    }
    auto iki = std::find_if(b_dosyalari.begin(), b_dosyalari.end(),
                            [](const fs::path& y) { return y.filename() == "klasör"; });
    ASSERT_NE(iki, b_dosyalari.end());
    EXPECT_EQ(fs::file_size(*iki / "iki.bin"), 300'000u);
    std::this_thread::sleep_for(host_turlari);
    EXPECT_FALSE(fs::exists(a.gelen_klasoru)) << "alınan dosyalar geri önerilmez";
}

TEST_F(PanoOturumu, DurBayragiDonguyuBirTurdaBitirir) {
    baslat();
    ASSERT_TRUE(bekle_ki([&] { return b.okumalar->load() > 0; })) << "izleyicinin panosu okunmadı";
    b.metin_kopyala("bir");
    ASSERT_TRUE(bekle_ki([&] { return a.xclip("-o") == "bir"; }));
    auto once = std::chrono::steady_clock::now();
    b.dur->store(true);
    ASSERT_TRUE(bekle_ki([&] { return b.gonderen_bitti->kapandi_mi(); }, 5s));
    // Within a cycle or two, not after some long time-out; the slack is for
    // a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - once, 2 * test_dongusu + 2s);
}

}  // namespace
}  // namespace movra_connect::pano
