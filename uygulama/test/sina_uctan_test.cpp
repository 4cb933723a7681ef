// etiket: e2e
// The scripted test command end to end: a real headless host process on
// loopback (synthetic screen, printing input applier) and `movra-connect
// sina` as a second process, each in a fresh home.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "gecici_klasor.h"
#include "host_destek.h"
#include "sina.h"

namespace {

using namespace host_destek;
using movra_connect::Argumanlar;
namespace mesaj = cekirdek::mesaj;

class SinaUctan : public ::testing::Test {
  protected:
    std::unique_ptr<Surec> host(std::vector<std::string> ek = {}) {
        std::vector<std::string> a{"host", "--sentetik", "--sinama", "--sunucu-yok", "--port", "0"};
        a.insert(a.end(), ek.begin(), ek.end());
        return std::make_unique<Surec>(a, host_ev_.yol());
    }
    struct Sonuc {
        int durum;
        std::vector<std::string> satirlar;
        std::string hata;
    };
    Sonuc sina(std::vector<std::string> argumanlar) {
        // No signalling server: right after the target, so that a flag
        // left last by a case stays last.
        if (!argumanlar.empty()) argumanlar.insert(argumanlar.begin() + 1, "--sunucu-yok");
        argumanlar.insert(argumanlar.begin(), "sina");
        Surec s(argumanlar, sina_ev_.yol());
        s.akislarin_sonu();
        const int durum = s.bitmesini_bekle().value_or(-1);
        return {durum, s.satirlar(), s.hata_metni()};
    }
    std::filesystem::path cikti() { return sina_ev_.yol() / "son.ppm"; }

    GeciciKlasor host_ev_{"movra-sina-host"};
    GeciciKlasor sina_ev_{"movra-sina"};
};

// The host's input lines that a script should produce, in order: the
// script's own events as the printing applier writes them, pointer moves
// left out (the host does not print them).
std::vector<std::string> beklenen_girdiler(std::optional<std::string> betik,
                                           const Argumanlar& argumanlar) {
    asio::io_context io;
    auto [gonder, al] = cekirdek::kanal::yeni<mesaj::Girdi>();
    movra_connect::sina::Bekle bekle = [](movra_connect::sina::Sure) -> asio::awaitable<void> {
        co_return;
    };
    auto f =
        asio::co_spawn(io, movra_connect::sina::betik_calistir(betik, argumanlar, gonder, bekle),
                       asio::use_future);
    io.run();
    f.get();
    std::vector<std::string> satirlar;
    while (auto g = al.dene_al())
        if (!std::holds_alternative<mesaj::FareKonum>(*g))
            satirlar.push_back("[sınama] girdi: " + mesaj::metin(*g));
    return satirlar;
}

std::vector<std::string> host_girdileri(Surec& h) {
    std::vector<std::string> g;
    for (const auto& s : h.satirlar())
        if (s.starts_with("[sınama] girdi: ")) g.push_back(s);
    return g;
}

// The command's failure line on standard error (other lines, such as a
// keychain warning, may come before it).
bool hata_satiri_var(const std::string& hata, const std::string& bas) {
    return hata.starts_with(bas) || hata.find("\n" + bas) != std::string::npos;
}

bool satir_var(const std::vector<std::string>& satirlar, const std::string& aranan) {
    return std::find(satirlar.begin(), satirlar.end(), aranan) != satirlar.end();
}

// The synthetic screen is a gradient (red 90, green by row, blue by column)
// with a white square moving over it; the file must show that picture,
// whatever scale the session chose.
void sentetik_resim_mi(const std::filesystem::path& yol, std::size_t en_az_genislik) {
    std::ifstream d(yol, std::ios::binary);
    std::string magic;
    std::size_t w = 0, h = 0, azami = 0;
    d >> magic >> w >> h >> azami;
    d.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(azami, 255u);
    ASSERT_GE(w, en_az_genislik);
    ASSERT_GT(h, 0u);
    std::string veri{std::istreambuf_iterator<char>(d), {}};
    ASSERT_EQ(veri.size(), w * h * 3);
    std::size_t uyan = 0, beyaz = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(veri.data() + (y * w + x) * 3);
            const int r = p[0], g = p[1], b = p[2];
            const int eg = static_cast<int>(y * 255 / h), eb = static_cast<int>(x * 255 / w);
            if (std::abs(r - 90) <= 12 && std::abs(g - eg) <= 12 && std::abs(b - eb) <= 12)
                ++uyan;
            else if (r >= 235 && g >= 235 && b >= 235)
                ++beyaz;
        }
    // The square covers about 1/36 of the screen; edges may blur.
    EXPECT_GE(uyan + beyaz, w * h * 95 / 100) << uyan << " gradyan, " << beyaz << " beyaz";
    EXPECT_GT(beyaz, w * h / 100);
}

struct BetikDurumu {
    const char* ad;
    std::vector<std::string> ek;
};

class SinaBetikleri : public SinaUctan, public ::testing::WithParamInterface<BetikDurumu> {};

TEST_P(SinaBetikleri, GirdilerSirayla_SonKareSentetikResim) {
    const auto& d = GetParam();
    auto h = host();
    const Afis afis = afis_oku(*h);
    std::vector<std::string> a{"127.0.0.1:" + std::to_string(afis.port), "--sifre", afis.sifre,
                               "--cikti", cikti().string()};
    std::optional<std::string> betik;
    if (*d.ad) {
        betik = d.ad;
        a.insert(a.end(), {"--betik", d.ad});
    }
    a.insert(a.end(), d.ek.begin(), d.ek.end());
    const auto s = sina(a);
    ASSERT_EQ(s.durum, 0) << s.hata;
    ASSERT_FALSE(s.satirlar.empty());
    EXPECT_TRUE(s.satirlar.front().starts_with("Bağlandı: ")) << s.satirlar.front();
    EXPECT_TRUE(s.satirlar.front().ends_with(" (klavye düzeni bilinmiyor, yönetici: false)"));
    EXPECT_TRUE(satir_var(s.satirlar, "Karşı taraf uygulama olarak çalışıyor"));
    EXPECT_TRUE(satir_var(s.satirlar, "Monitörler:  (görüntülenen 1)"));
    const auto kare = std::find_if(s.satirlar.begin(), s.satirlar.end(), [](const auto& l) {
        return l.starts_with("Son kare kaydedildi: ");
    });
    ASSERT_NE(kare, s.satirlar.end());
    EXPECT_TRUE(kare->starts_with("Son kare kaydedildi: " + cikti().string() + " ("));
    sentetik_resim_mi(cikti(), 320);

    ASSERT_TRUE(h->satir_bekle("Bağlantı bitti"));
    Argumanlar argumanlar{"sina", "x"};
    argumanlar.insert(argumanlar.end(), d.ek.begin(), d.ek.end());
    auto beklenen = beklenen_girdiler(betik, argumanlar);
    if (betik == "calistir") {  // Escape after the frame
        beklenen.push_back("[sınama] girdi: Tus { scancode: 1, genis: false, basili: true }");
        beklenen.push_back("[sınama] girdi: Tus { scancode: 1, genis: false, basili: false }");
    }
    EXPECT_EQ(host_girdileri(*h), beklenen);
}

INSTANTIATE_TEST_SUITE_P(Betikler, SinaBetikleri,
                         ::testing::Values(BetikDurumu{"", {"--ekran", "1"}},
                                           BetikDurumu{"calistir", {}},
                                           BetikDurumu{"yok", {"--ctrl-alt-del"}},
                                           BetikDurumu{"hiz", {"--tikla", "0.5,0.5"}}),
                         [](const auto& i) {
                             return std::string(*i.param.ad ? i.param.ad : "varsayilan");
                         });

TEST_F(SinaUctan, Hatalar) {
    auto h = host();
    const Afis afis = afis_oku(*h);
    const std::string adres = "127.0.0.1:" + std::to_string(afis.port);
    struct Durum {
        std::vector<std::string> argumanlar;
        std::string hata_basi;
    };
    const Durum durumlar[] = {
        {{}, "Hata: hedef gerekli"},
        {{adres}, "Hata: --sifre gerekli"},
        {{adres, "--sifre"}, "Hata: --sifre gerekli"},
        {{adres, "--sifre", afis.sifre + "x"}, "Hata: bağlanılamadı: "},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.hata_basi);
        const auto s = sina(d.argumanlar);
        EXPECT_EQ(s.durum, 1);
        EXPECT_TRUE(hata_satiri_var(s.hata, d.hata_basi)) << s.hata;
        EXPECT_FALSE(std::filesystem::exists(cikti()));
    }
}

// A host busy with one viewer turns the next away; the command says so.
TEST_F(SinaUctan, MesgulHost) {
    auto h = host();
    const Afis afis = afis_oku(*h);
    const std::string adres = "127.0.0.1:" + std::to_string(afis.port);
    std::vector<std::string> ilk{
        "sina",        adres, "--sifre", afis.sifre,
        "--betik",     "yok", "--cikti", (sina_ev_.yol() / "ilk.ppm").string(),
        "--sunucu-yok"};
    Surec birinci(ilk, sina_ev_.yol());
    ASSERT_TRUE(h->satir_bekle([](const std::string& s) { return s.starts_with("Bağlandı: "); }));
    const auto s = sina({adres, "--sifre", afis.sifre});
    EXPECT_EQ(s.durum, 1);
    EXPECT_TRUE(hata_satiri_var(s.hata, "Hata: bağlanılamadı: ")) << s.hata;
    EXPECT_EQ(birinci.bitmesini_bekle(), 0) << birinci.hata_metni();
}

// Nothing answers on the port: the command gives up with a text of its own
// instead of waiting for ever.
TEST_F(SinaUctan, KapaliPort) {
    const auto s = sina({"127.0.0.1:9", "--sifre", "abc234"});
    EXPECT_EQ(s.durum, 1);
    EXPECT_TRUE(hata_satiri_var(s.hata, "Hata: bağlanılamadı: ")) << s.hata;
}

// The administrator request: this host cannot restart itself with raised
// rights, so its answer is a refusal, which the command prints and accepts.
TEST_F(SinaUctan, YetkiIstegiReddi) {
    auto h = host();
    const Afis afis = afis_oku(*h);
    const auto s = sina({"127.0.0.1:" + std::to_string(afis.port), "--sifre", afis.sifre, "--betik",
                         "yetki", "--ekran", "1", "--cikti", cikti().string()});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_TRUE(satir_var(
        s.satirlar, "Yönetici yetkisi istendi; destek alan bilgisayarda UAC onayı bekleniyor…"));
    const auto yanit = std::find_if(s.satirlar.begin(), s.satirlar.end(),
                                    [](const auto& l) { return l.starts_with("Yanıt: olmadı: "); });
    EXPECT_NE(yanit, s.satirlar.end());
    EXPECT_FALSE(std::filesystem::exists(cikti()));
}

}  // namespace
