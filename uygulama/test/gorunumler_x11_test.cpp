// etiket: arayuz
// maliyet: 22
// The notices and the notice strips in the real window on a private Xvfb
// with Mesa's software OpenGL, in both looks: screenshots kept beside the
// build, probed at the published palette colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arayuz/ana_pencere.h"
#include "arayuz/gorunumler.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "cekirdek/dosya_durum.h"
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
using sinama::png_oku;
using sinama::Renk;

struct Resim {
    pano::RgbaResim r;
    Renk at(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(y) * r.genislik + x) * 4;
        return {r.pikseller[i], r.pikseller[i + 1], r.pikseller[i + 2]};
    }
    int say(Renk c) const {
        int n = 0;
        for (uint32_t y = 0; y < r.yukseklik; ++y)
            for (uint32_t x = 0; x < r.genislik; ++x)
                if (at(static_cast<int>(x), static_cast<int>(y)) == c) ++n;
        return n;
    }
    // The first row, from the top, in column x whose colour is c.
    int ilk_satir(int x, Renk c) const {
        for (uint32_t y = 0; y < r.yukseklik; ++y)
            if (at(x, static_cast<int>(y)) == c) return static_cast<int>(y);
        return -1;
    }
};

Resim oku(const fs::path& png) {
    auto resim = png_oku(png);
    if (!resim) throw std::runtime_error("PNG okunamadı: " + png.string());
    return {std::move(*resim)};
}

TEST(BildirimlerX11, IkiGorunumdeEkranGoruntusu) {
    platform::sinama::XvfbSunucusu x(1300, 900);
    GeciciKlasor ev("gorunumler-x11");
    for (const char* tema : {"acik", "koyu"}) {
        for (const char* sahne : {"hazir", "hata"}) {
            const bool koyu = std::string_view(tema) == "koyu";
            SCOPED_TRACE(std::string(tema) + " " + sahne);
            const fs::path png = fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" /
                                 (std::string("bildirimler-") + sahne + "-" + tema + ".png");
            fs::remove(png);
            std::vector<std::string> ortam = pencere_ortami(
                x.ad(), ev.yol(),
                {"MOVRA_GORUNUMLER_COCUK=1", std::string("MOVRA_TEMA=") + tema,
                 std::string("MOVRA_SAHNE=") + sahne, "MOVRA_ARAYUZ_KAYDET=" + png.string()});
            ASSERT_EQ(
                calistir({"/proc/self/exe", "--gtest_filter=BildirimlerX11Cocuk.Pencere"}, ortam),
                0);
            const Resim r = oku(png);
            ASSERT_EQ(r.r.genislik, 1100u);
            const Palet& p = Palet::sec(koyu);
            // Ground truth: the published colours. The live-session bar
            // (danger fill) is the top band, the error notice's fixed fill
            // below it, the info notice's accent tint below that.
            const Renk tehlike = koyu ? Renk{255, 107, 94} : Renk{201, 40, 28};
            const Renk hata = koyu ? Renk{51, 25, 26} : Renk{253, 236, 234};
            const Renk bilgi = koyu ? Renk{24, 33, 61} : Renk{238, 242, 255};
            EXPECT_EQ(kanallar(p.tehlike), tehlike);
            EXPECT_EQ(kanallar(p.vurgu_zemin), bilgi);
            EXPECT_EQ(r.at(3, 3), tehlike);
            const int hata_y = r.ilk_satir(3, hata);
            const int bilgi_y = r.ilk_satir(3, bilgi);
            ASSERT_GT(hata_y, 20);
            ASSERT_GT(bilgi_y, hata_y);
            // The badges: 32 × 32 squares of the strip colour with rounded
            // corners and a white glyph, so several hundred pixels each.
            const Renk vurgu = koyu ? Renk{111, 134, 255} : Renk{59, 91, 253};
            const Renk cevrimici = koyu ? Renk{61, 220, 151} : Renk{22, 163, 74};
            const Renk uyari = koyu ? Renk{245, 183, 72} : Renk{217, 119, 6};
            const Renk serit = std::string_view(sahne) == "hazir" ? vurgu : tehlike;
            EXPECT_GT(r.say(serit), 500);
            EXPECT_GT(r.say(cevrimici), 500);
            EXPECT_GT(r.say(uyari), 500);
        }
    }
}

// Child mode: a real window drawing the notices panel and, below it, the
// strips, with sample states; it writes one screenshot and closes.
class Sahne : public Uygulama {
  public:
    Sahne(Baglam& b, fs::path veri, fs::path png, bool hazir) : b_(b), png_(std::move(png)) {
        Ortam o{std::move(veri), "kur izin", std::nullopt, std::nullopt};
        a_ = Arayuz::yeni(b, std::move(o));
        a_->gelen_oturum = {"DESTEK-PC", 614'207'835};
        a_->gelen_baslangic = Saat::now() - 3725s;
        a_->host.emplace();
        auto aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
        aktarim->alinacak = 1000;
        aktarim->alinan = 990;
        aktarim->gelen_ad.yaz("rapor.pdf");
        a_->host->aktarim = aktarim;
        a_->hata = "Kayıt silinemedi: adres defteri kilitli";
        a_->bilgi = {"Şifre kaydedildi", Saat::now() + 1h};
        guncelleme::Surum s{"2.4.0", 1'795'700'000, 48'000'000, std::string(64, 'a'), ""};
        if (hazir)
            a_->guncelleme.deger = Guncelleme::Hazir{s};
        else
            a_->guncelleme.deger =
                Guncelleme::Hata{"İndirme eksik kaldı (45.7 / 45.8 MB); kurulmadı", s};
    }
    void kare() override {
        const Palet& p = Palet::sec(b_.koyu_mu());
        const ImGuiViewport* v = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(v->Pos);
        ImGui::SetNextWindowSize(v->Size);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(p.zemin));
        ImGui::Begin("##sahne", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        std::vector<Eylem> eylemler;
        gorunumler::ciz(*a_, p, eylemler);
        ImGui::End();
        // The strips in a window of their own over the lower part, so that
        // the page under the notices does not share their place.
        ImGui::SetNextWindowPos({v->Pos.x, v->Pos.y + 300});
        ImGui::SetNextWindowSize({v->Size.x, v->Size.y - 300});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {36, 0});
        ImGui::Begin("##seritler", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        gorunumler::serit_alani(*a_, p, eylemler);
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        b_.yenileme()->yenile();
        if (++kareler_ == 20) b_.istekler().ekran_goruntusu = true;
    }
    void goruntu(uint32_t g, uint32_t y, std::span<const uint8_t> rgba) override {
        if (auto png = pano::png_kodla(g, y, rgba)) {
            std::ofstream d(png_, std::ios::binary);
            d.write(reinterpret_cast<const char*>(png->data()),
                    static_cast<std::streamsize>(png->size()));
        }
        bitti_ = true;
    }
    bool kapanmali() const override { return bitti_; }

  private:
    Baglam& b_;
    fs::path png_;
    std::unique_ptr<Arayuz> a_;
    int kareler_ = 0;
    bool bitti_ = false;
};

TEST(BildirimlerX11Cocuk, Pencere) {
    if (!std::getenv("MOVRA_GORUNUMLER_COCUK")) GTEST_SKIP() << "yalnız çocuk süreçte çalışır";
    const bool koyu = std::string_view(std::getenv("MOVRA_TEMA")) == "koyu";
    const bool hazir = std::string_view(std::getenv("MOVRA_SAHNE")) == "hazir";
    GeciciKlasor veri("gorunumler-cocuk");
    PencereAyari ayar;
    ayar.genislik = 1100;
    ayar.yukseklik = 760;
    pencere_calistir(ayar, [&](Baglam& b) -> std::unique_ptr<Uygulama> {
        tema::gorunum(b);
        b.tercih_ata(koyu ? TemaTercihi::Koyu : TemaTercihi::Acik);
        return std::make_unique<Sahne>(b, veri.yol(), std::getenv("MOVRA_ARAYUZ_KAYDET"), hazir);
    });
}

}  // namespace
}  // namespace movra_connect::arayuz
