// etiket: arayuz
// maliyet: 130
// Every dialog in the real window on a private Xvfb with Mesa's software
// OpenGL, in both looks: the screenshots are kept beside the build for a
// person to look at, and probed at the published colours (the dimmed
// backdrop and the dialog's card fill).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arayuz/ana_pencere.h"
#include "arayuz/mod.h"
#include "arayuz/pencereler/csv_formu.h"
#include "arayuz/tema.h"
#include "gecici_klasor.h"
#include "pano.h"
#include "surec_calistir.h"
#include "x11_resim.h"
#include "xvfb.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sinama::calistir;
using sinama::kanallar;
using sinama::pencere_ortami;
using sinama::piksel;
using sinama::png_oku;

// Compares channel by channel and the bound is inclusive: with pay = 2, 121 against 123 passes and
// 121 against 124 fails. One channel out of range is enough to reject the colour.
bool yakin(std::array<int, 3> a, std::array<int, 3> b, int pay) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > pay) return false;
    return true;
}

// Each name travels to the child process in MOVRA_DIYALOG_SINAMA and is matched there by
// ornek_pencere. "istek" has no branch of its own and is served by the final return, so a name
// added here without a branch would show the connection request too.
constexpr const char* diyaloglar[] = {"sifre",      "kalici",    "kayit",  "sube",
                                      "csv",        "etiketler", "numara", "sil",
                                      "gozetimsiz", "gorunen",   "istek"};

// Runs the program again for every dialog and look, 11 × 2 = 22 child processes in turn, all on
// one X server and one home folder. The parent only reads the PNG each child leaves behind.
TEST(DiyalogX11, HerPencereIkiGorunumde) {
    platform::sinama::XvfbSunucusu x(1400, 900);
    GeciciKlasor ev("diyalog-x11");
    // A CSV file for the import dialog's preview.
    fs::create_directories(ev.yol() / "veri");
    {
        // The inner scope closes the stream, so the rows are flushed to disk before a child opens
        // the file.
        std::ofstream d(ev.yol() / "subeler.csv", std::ios::binary);
        // The rows mix empty type and port cells, an address with an explicit port, a user@host
        // form, a missing branch and non-ASCII letters.
        d << "ad,şube,numara,tür,port\n"
             "KDK-KASA-1,Kadıköy,482 915 307,,\n"
             "KDK-SUNUCU,Kadıköy,10.6.0.10,RDP,3389\n"
             "SSL-KAMERA,Şişli,kamera@10.6.0.21,SSH,22\n"
             "MRK-MUDUR,,905 318 260,,\n"
             "BURSA-KASA-2,Bursa Nilüfer,300 003 002,,\n";
    }
    for (const char* tema : {"acik", "koyu"}) {
        const bool koyu = std::string_view(tema) == "koyu";
        for (const char* hangi : diyaloglar) {
            SCOPED_TRACE(std::string(hangi) + " " + tema);
            const fs::path png = fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" /
                                 ("diyalog-" + std::string(hangi) + "-" + tema + ".png");
            // A picture left by an earlier run would otherwise satisfy png_oku even if this child
            // wrote none.
            fs::remove(png);
            std::vector<std::string> ortam =
                pencere_ortami(x.ad(), ev.yol(),
                               {"MOVRA_ORNEK=1", std::string("MOVRA_TEMA=") + tema,
                                "MOVRA_DIYALOG_SINAMA=" + std::string(hangi),
                                "MOVRA_DIYALOG_CSV=" + (ev.yol() / "subeler.csv").string(),
                                "MOVRA_DIYALOG_PNG=" + png.string()});
            // The same binary is started with a filter that selects only the child test. Exit code
            // 0 alone doesn't prove a picture was made, since a skipped test also exits with 0;
            // the PNG check below covers that.
            ASSERT_EQ(calistir({"/proc/self/exe", "--gtest_filter=DiyalogX11Cocuk.Pencere"}, ortam),
                      0);
            auto resim = png_oku(png);
            ASSERT_TRUE(resim.has_value());
            const Palet& p = Palet::sec(koyu);
            // The backdrop: the page's background under black at alpha 100.
            auto zemin = kanallar(p.zemin);
            std::array<int, 3> karartilmis{};
            // Black at alpha 100 leaves 255 - 100 = 155 parts of the background. A channel of 200
            // gives 200 * 155 / 255 = 121 after integer division; the tolerance of 2 below absorbs
            // differences in rounding.
            for (int i = 0; i < 3; ++i) karartilmis[i] = zemin[i] * 155 / 255;
            // Column 3 lies at the left edge, well outside the centred card, so only the dimmed
            // page is sampled.
            EXPECT_TRUE(yakin(piksel(*resim, 3, 400), karartilmis, 2))
                << piksel(*resim, 3, 400)[0] << "," << piksel(*resim, 3, 400)[1] << ","
                << piksel(*resim, 3, 400)[2];
            // The card: its surface colour on the window's middle row (the
            // modal is centred; its 22-point margins alone are 44 pixels).
            const int orta_y = static_cast<int>(resim->yukseklik / 2);
            const int w = static_cast<int>(resim->genislik);
            int kart_pikseli = 0;
            for (int xx = 0; xx < w; ++xx)
                if (piksel(*resim, xx, orta_y) == kanallar(p.yuzey)) ++kart_pikseli;
            EXPECT_GT(kart_pikseli, 20);
        }
    }
}

// The sample window with one dialog open, its services a stand-in that
// changes nothing outside the process.
class GosterimIslemleri : public pencereler::Islemler {
  public:
    void oturum_ac(std::string, std::optional<std::string>, std::string, bool) override {}
    bool defter_isi(defter::Is) override { return false; }
    bool veri_anahtari_var() const override { return true; }
    void numarayi_yenile() override {}
    void hizmet_kur_kaldir(bool) override {}
    void onay_yanitla(uint64_t, bool) override {}
    std::optional<bool> kalici_sifre_tanimli() const override { return true; }
    void kalici_sifre_kaydet(const std::optional<std::string>&) override {}
    bool boru_var() const override { return false; }
    void boruya_kalici_sifre(std::optional<std::string>) override {}
    std::optional<std::optional<std::string>> boru_yaniti() override { return std::nullopt; }
    // Hands out a reference to the member, so it is valid only as long as this object lives.
    pencereler::DosyaSecici& dosya_secici() override { return secici_; }

  private:
    pencereler::ZenitySecici secici_;
};

// Builds the dialog for a name with fixed sample contents. It is called once before the first
// frame and again from kare() whenever the dialog has closed, so it must give the same dialog each
// time.
pencereler::Pencere ornek_pencere(std::string_view hangi, const Arayuz& a, Saat::time_point simdi) {
    using namespace pencereler;
    if (hangi == "sifre")
        return SifreSor{"905 318 260", "gizli", std::string("MRK-MUDUR"), true, true};
    if (hangi == "kalici") return KaliciSifre{"parola12", "parola13", "Şifreler aynı değil", false};
    if (hangi == "kayit") {
        // Depends on the sample address book holding a record with id "r1"; without it, control
        // runs on to the final return.
        for (const auto& k : a.defter->kayitlar)
            if (k.id == "r1") return KayitFormu{KayitForm::duzenle(k)};
    }
    if (hangi == "sube") return Sube{"Kadıköy", std::string("g6"), std::nullopt, false};
    // The variable must be set whenever "csv" is asked for; the parent test sets it for every
    // child.
    if (hangi == "csv") return CsvIceAktar{CsvForm::dosyadan(std::getenv("MOVRA_DIYALOG_CSV"))};
    if (hangi == "etiketler")
        return Etiketler{a.defter->etiketler, "Yeni", std::nullopt, false, defter::Renk::Yesil};
    if (hangi == "numara") return NumaraYenile{};
    if (hangi == "sil") return SilOnayi{true, "g6", "Kadıköy"};
    if (hangi == "gozetimsiz") return GozetimsizErisim{std::nullopt, false, false};
    if (hangi == "gorunen") return GorunenAd{"Ayşe Kaya"};
    // The start time is relative to the caller's clock, so a dialog placed again is once more 12
    // seconds old.
    return BaglantiIstegi{"DESTEK-PC", simdi - 12s, 7};
}

class DiyalogUygulamasi : public Uygulama {
  public:
    DiyalogUygulamasi(std::unique_ptr<Arayuz> a, std::string png, std::string hangi)
        : a_(std::move(a)), png_(std::move(png)), hangi_(std::move(hangi)) {}
    void kare() override {
        // A dialog that closed is placed again, so that the picture always
        // holds one; the screenshot waits until the backdrop's fade-in is
        // over.
        const auto gecen = Saat::now() - baslangic_;
        // The path stays empty for the first 600 ms and is then set once, before ui() runs in the
        // same frame.
        if (!a_->onizleme_yolu && gecen > 600ms) a_->onizleme_yolu = png_;
        if (!a_->pencere) a_->pencere = ornek_pencere(hangi_, *a_, a_->baglam->simdi());
        // Requested on every frame, because the elapsed time is checked only when a frame runs and
        // no user input arrives to cause one.
        a_->baglam->yenileme()->yenile();
        a_->ui();
    }
    void goruntu(uint32_t g, uint32_t y, std::span<const uint8_t> rgba) override {
        a_->onizleme_kaydi(g, y, rgba);
    }
    // The loop's end hangs on Arayuz's own flag; this class never sets it.
    bool kapanmali() const override { return a_->bitti; }

  private:
    std::unique_ptr<Arayuz> a_;
    std::string png_;
    std::string hangi_;
    // Counted from construction, which happens inside the window callback, so the time spent
    // opening the window isn't part of the 600 ms.
    Saat::time_point baslangic_ = Saat::now();
};

TEST(DiyalogX11Cocuk, Pencere) {
    const char* hangi = std::getenv("MOVRA_DIYALOG_SINAMA");
    // In an ordinary run of the whole suite the variable is absent and no window is opened.
    if (!hangi) GTEST_SKIP() << "yalnız çocuk süreçte çalışır";
    PencereAyari ayar;
    // Smaller than the 1400 × 900 virtual screen, and tall enough for the parent's probe at row
    // 400.
    ayar.genislik = 1200;
    ayar.yukseklik = 760;
    pencere_calistir(ayar, [&](Baglam& b) -> std::unique_ptr<Uygulama> {
        tema::gorunum(b);
        Ortam ortam = Ortam::surecten();
        // Cleared before Arayuz::yeni takes the settings, so a save path picked up from the
        // process doesn't reach it.
        ortam.kaydet_yolu.reset();
        auto a = Arayuz::yeni(b, std::move(ortam));
        a->islemler = std::make_unique<GosterimIslemleri>();
        a->pencere = ornek_pencere(hangi, *a, Saat::now());
        return std::make_unique<DiyalogUygulamasi>(std::move(a), std::getenv("MOVRA_DIYALOG_PNG"),
                                                   hangi);
    });
}

}  // namespace
}  // namespace movra_connect::arayuz
