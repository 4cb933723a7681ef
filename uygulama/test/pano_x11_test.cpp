// etiket: pano
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "pano.h"
#include "platform/x11_pano.h"
#include "xvfb.h"

namespace movra_connect::pano {
namespace {

namespace fs = std::filesystem;
using Baytlar = std::vector<uint8_t>;
using cekirdek::pano::Metin;
using cekirdek::pano::Resim;

// Every test gets its own Xvfb and a temporary folder; xclip plays the other
// application on the same display.
class X11Pano : public ::testing::Test {
  protected:
    void SetUp() override {
        sunucu = std::make_unique<platform::sinama::XvfbSunucusu>(640, 480);
        ::setenv("DISPLAY", sunucu->ad().c_str(), 1);
        std::string sablon = (fs::temp_directory_path() / "pano-x11-XXXXXX").string();
        ASSERT_NE(::mkdtemp(sablon.data()), nullptr);
        klasor = sablon;
        auto p = platform::X11Pano::ac();
        ASSERT_TRUE(p);
        ham = p.get();
        pano = std::make_unique<SistemPanosu>(std::move(p));
    }
    void TearDown() override {
        pano.reset();
        sunucu.reset();
        fs::remove_all(klasor);
    }

    fs::path dosya_yaz(const std::string& ad, const Baytlar& veri) {
        fs::path y = klasor / ad;
        std::ofstream(y, std::ios::binary)
            .write(reinterpret_cast<const char*>(veri.data()),
                   static_cast<std::streamsize>(veri.size()));
        return y;
    }

    // xclip takes the clipboard with this content and serves it from the
    // background until someone else takes it.
    void xclip_koy(const Baytlar& veri, const std::string& tur) {
        fs::path y = dosya_yaz("xclip-girdi", veri);
        std::string komut = "xclip -selection clipboard -t '" + tur + "' -i < '" + y.string() + "'";
        ASSERT_EQ(std::system(komut.c_str()), 0);
        // xclip takes the selection in a child it forks; wait until it owns it.
        ASSERT_TRUE(platform::sinama::kosulu_bekle([&] {
            auto t = ham->turler();
            return std::find(t.begin(), t.end(), tur) != t.end();
        }));
    }

    std::optional<Baytlar> xclip_al(const std::string& tur) {
        fs::path y = klasor / "xclip-cikti";
        std::string komut = "timeout 10 xclip -selection clipboard -t '" + tur + "' -o > '" +
                            y.string() + "' 2>/dev/null";
        if (std::system(komut.c_str()) != 0) return std::nullopt;
        std::ifstream d(y, std::ios::binary);
        return Baytlar((std::istreambuf_iterator<char>(d)), {});
    }

    static Baytlar desen(uint32_t w, uint32_t h, uint32_t tohum) {
        Baytlar p(std::size_t(w) * h * 4);
        uint32_t x = tohum;
        for (auto& b : p) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        return p;
    }

    std::unique_ptr<platform::sinama::XvfbSunucusu> sunucu;
    fs::path klasor;
    std::unique_ptr<SistemPanosu> pano;
    platform::X11Pano* ham = nullptr;  // owned by pano
};

Baytlar b(std::string_view s) {
    return Baytlar(s.begin(), s.end());
}

TEST_F(X11Pano, BaskasininMetniOkunurDosyaListesiBostur) {
    xclip_koy(b("merhaba dünya ğüşİı"), "UTF8_STRING");
    auto icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, "merhaba dünya ğüşİı");
    EXPECT_TRUE(pano->dosyalar().empty());
}

TEST_F(X11Pano, YazilanMetinBaskasinaVerilir) {
    pano->yaz(Metin{"yapıştır beni ✓"});
    EXPECT_EQ(xclip_al("UTF8_STRING"), b("yapıştır beni ✓"));
    EXPECT_EQ(xclip_al("STRING"), b("yap??t?r beni ?")) << "Latin-1 karşılığı";
    auto icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, "yapıştır beni ✓");
}

TEST_F(X11Pano, ResimOkunurOnbellektenAyniBaytlarGelir) {
    Baytlar pikseller = desen(40, 30, 7);
    auto png = png_kodla(40, 30, pikseller);
    ASSERT_TRUE(png);
    xclip_koy(*png, "image/png");
    auto ilk = pano->oku();
    ASSERT_TRUE(ilk);
    const auto& r = std::get<Resim>(*ilk);
    auto cozulen = png_coz(r.png);
    ASSERT_TRUE(cozulen);
    EXPECT_EQ(cozulen->pikseller, pikseller);
    auto ikinci = pano->oku();
    ASSERT_TRUE(ikinci);
    EXPECT_EQ(std::get<Resim>(*ikinci).png, r.png);
}

TEST_F(X11Pano, DosyaListesiIkiYonde) {
    Baytlar liste = b("file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%A7.txt\r\n");
    xclip_koy(liste, "text/uri-list");
    EXPECT_EQ(pano->dosyalar(), (std::vector<fs::path>{"/tmp/a b.txt", "/tmp/ç.txt"}));
    EXPECT_FALSE(pano->oku());

    pano->dosyalari_yaz({"/tmp/x y", "/tmp/z"});
    EXPECT_EQ(xclip_al("text/uri-list"), b("file:///tmp/x%20y\r\nfile:///tmp/z\r\n"));
}

TEST_F(X11Pano, PanoResmiDosyasiResimOlarakGosterilir) {
    Baytlar pikseller = desen(16, 16, 3);
    auto png = png_kodla(16, 16, pikseller);
    ASSERT_TRUE(png);
    fs::path resim = dosya_yaz("MovraConnect-pano-1.png", *png);
    pano->dosyalari_yaz({resim});
    auto disari = xclip_al("image/png");
    ASSERT_TRUE(disari);
    EXPECT_EQ(png_coz(*disari)->pikseller, pikseller);
    EXPECT_EQ(pano->dosyalar(), std::vector<fs::path>{resim});
    EXPECT_FALSE(pano->oku()) << "dosyadan gelen resim içerik olarak sunulmaz";

    // Another case, a broken PNG or two files: written as a file list.
    for (auto yollar :
         std::vector<std::vector<fs::path>>{{dosya_yaz("movraconnect-pano-2.png", *png)},
                                            {dosya_yaz("MovraConnect-pano-3.png", b("png değil"))},
                                            {resim, dosya_yaz("MovraConnect-pano-4.png", *png)}}) {
        pano->dosyalari_yaz(yollar);
        EXPECT_EQ(pano->dosyalar(), yollar);
    }
}

TEST_F(X11Pano, BuyukIcerikIncrIleIkiYondeGecer) {
    std::string buyuk;
    for (int i = 0; buyuk.size() < 5'000'000; ++i) buyuk += "satır " + std::to_string(i) + " ğüş\n";
    xclip_koy(b(buyuk), "UTF8_STRING");
    auto icerik = pano->oku();
    ASSERT_TRUE(icerik);
    EXPECT_EQ(std::get<Metin>(*icerik).metin, buyuk);

    pano->yaz(Metin{buyuk + "!"});
    EXPECT_EQ(xclip_al("UTF8_STRING"), b(buyuk + "!"));

    // An image whose PNG is close to the size limit (noise does not compress).
    Baytlar pikseller = desen(470, 470, 11);
    auto png = png_kodla(470, 470, pikseller);
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 850'000u);
    ASSERT_LE(png->size(), azami_png);
    pano->yaz(Resim{*png});
    auto disari = xclip_al("image/png");
    ASSERT_TRUE(disari);
    EXPECT_EQ(*disari, *png);
    xclip_koy(*png, "image/png");
    auto geri = pano->oku();
    ASSERT_TRUE(geri);
    EXPECT_EQ(std::get<Resim>(*geri).png, *png);
}

TEST_F(X11Pano, SiniriAsanResimSunulmaz) {
    auto png = png_kodla(520, 520, desen(520, 520, 5));
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), azami_png);
    xclip_koy(*png, "image/png");
    EXPECT_FALSE(pano->oku());
}

TEST(PanoKurucu, EkranYoksaHicbirSeyVermez) {
    const char* eski = std::getenv("DISPLAY");
    std::string e = eski ? eski : "";
    ::setenv("DISPLAY", ":65000", 1);
    EXPECT_EQ((*kurucu())(), nullptr);
    if (eski)
        ::setenv("DISPLAY", e.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace movra_connect::pano
