// etiket: arayuz
// The connect page: its geometry, copy text and feedback, shortcut cards,
// suggestions and highlighting as tables, and the target box driven through
// the headless frame runner (real ImGui, injected clock, keys and clicks).
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "arayuz/baglan.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "cekirdek/paylasim.h"
#include "gecici_klasor.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

defter::Kayit kayit(std::string id, std::string ad, std::string adres,
                    defter::Tur tur = defter::Tur::Quorvel, std::optional<std::string> grup = {}) {
    defter::Kayit k;
    k.id = std::move(id);
    k.icerik.tur = tur;
    k.icerik.ad = std::move(ad);
    k.icerik.adres = std::move(adres);
    k.grup = std::move(grup);
    return k;
}

host::HostBilgisi host_ile(std::string sifre) {
    host::HostBilgisi h;
    h.gecici_sifre = cekirdek::paylas<std::string>(std::move(sifre));
    return h;
}

// A window state over a temporary data folder; the page drawn alone into a
// full-size root window, its actions carried out by the window afterwards.
struct Sayfa_ {
    GeciciKlasor klasor{"baglan-sayfasi"};
    Kosucu kosucu;
    std::unique_ptr<Arayuz> a;
    std::vector<Eylem> kuyruk;      // every action the page queued
    bool eylemleri_uygula = false;  // carry them out like the window does
    bool koyu = false;

    explicit Sayfa_(ImVec2 boyut = {1280, 760}) : kosucu(boyut) {
        a = Arayuz::yeni(kosucu.baglam(),
                         Ortam{klasor.yol(), std::nullopt, std::nullopt, std::nullopt});
        boyut_ = boyut;
    }
    Kosucu::KareIslevi ciz() {
        return [this] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(boyut_);
            ImGui::Begin("kok", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            std::vector<Eylem> eylemler;
            baglan::ciz(*a, Palet::sec(koyu), eylemler);
            ImGui::End();
            for (auto& e : eylemler) {
                kuyruk.push_back(e);
                if (eylemleri_uygula) a->eylemler.push_back(std::move(e));
            }
            if (eylemleri_uygula) a->eylemleri_isle();
        };
    }
    void kare() { kosucu.kare(ciz()); }
    void tikla(std::string_view id) { kosucu.tikla(id, ciz()); }
    void tikla(ImVec2 n) { kosucu.tikla(n, ciz()); }
    void tus(int kod) { kosucu.tus(kod, ciz()); }
    void yaz(std::string_view m) { kosucu.yaz(m, ciz()); }
    // Gives the field the focus the way the window's shortcut does.
    void odakla() {
        kosucu.baglam().odak_iste("hedef-kutusu");
        kare();
        kare();
    }
    const ImRect& alan(std::string_view id) {
        const ImRect* r = kosucu.kayit().alan(id);
        if (!r) throw std::runtime_error("çizilmemiş: " + std::string(id));
        return *r;
    }
    bool yazildi(std::string_view m) const { return kosucu.kayit().yazi(m) != nullptr; }

  private:
    ImVec2 boyut_;
};

// ---------------------------------------------------------------- geometry

TEST(BaglanGeometri, EsiklerVeFormuller) {
    EXPECT_EQ(baglan::alt_yuksekligi(559), 150);
    EXPECT_EQ(baglan::alt_yuksekligi(559.9f), 150);
    EXPECT_EQ(baglan::alt_yuksekligi(560), 178);
    EXPECT_EQ(baglan::baslik_boslugu(599), 22);
    EXPECT_EQ(baglan::baslik_boslugu(600), 40);
    struct Sutun {
        float s, c;
    };
    for (auto [s, c] : {Sutun{300, 420}, Sutun{492, 420}, Sutun{493, 421}, Sutun{600, 528},
                        Sutun{831, 759}, Sutun{832, 760}, Sutun{1400, 760}}) {
        SCOPED_TRACE(s);
        EXPECT_FLOAT_EQ(baglan::sutun_genisligi(s), c);
    }
    struct Alt {
        float f, sol, sag;
    };
    for (auto [f, sol, sag] :
         {Alt{400, 180, 198}, Alt{866.6667f, 390, 454.6667f}, Alt{1208, 390, 796}}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(baglan::sol_sutun_genisligi(f), sol, 1e-3);
        EXPECT_NEAR(baglan::sag_sutun_genisligi(f), sag, 1e-3);
    }
    EXPECT_EQ(baglan::kart_boyutu(436, 200).x, 100);
    EXPECT_EQ(baglan::kart_boyutu(436, 200).y, 112);
    EXPECT_EQ(baglan::kart_boyutu(436, 60).y, 84);
    EXPECT_EQ(baglan::kart_boyutu(436, 100).y, 98);
}

// The drawn page follows the same numbers at the threshold widths.
TEST(BaglanGeometri, CizilenSayfa) {
    struct Ornek {
        float genislik;
        float alt_ic;  // the footer's inner height: footer − 28
        float sutun;
    };
    for (auto o : {Ornek{559, 122, 487}, Ornek{560, 150, 488}, Ornek{1280, 150, 760},
                   Ornek{450, 122, 420}}) {
        SCOPED_TRACE(o.genislik);
        Sayfa_ s({o.genislik, 760});
        s.kare();
        s.kare();
        const ImRect alt = s.alan("baglan-alt");
        EXPECT_FLOAT_EQ(alt.GetHeight(), o.alt_ic);
        EXPECT_FLOAT_EQ(alt.GetWidth(), o.genislik - 72);
        EXPECT_FLOAT_EQ(alt.Max.y, 760 - 28);
        const ImRect kutu = s.alan("hedef-kutusu");
        EXPECT_FLOAT_EQ(kutu.GetWidth(), o.sutun);
        // Centred in the page (an over-wide column spills on both sides).
        EXPECT_NEAR(kutu.GetCenter().x, o.genislik / 2, 0.5);
        const CizilenYazi* baslik = s.kosucu.kayit().yazi("Nereye bağlanalım?");
        ASSERT_NE(baslik, nullptr);
        EXPECT_FLOAT_EQ(baslik->konum.y, o.genislik >= 600 ? 40 : 22);
        EXPECT_EQ(baslik->aile, Aile::Kalin);
        // The card is as tall as the footer's inner height.
        EXPECT_FLOAT_EQ(s.alan("bu-bilgisayar").GetHeight(), o.alt_ic);
    }
}

// ----------------------------------------------------------- this computer

TEST(BuBilgisayar, KopyaMetni) {
    Sayfa_ s;
    Arayuz& a = *s.a;
    EXPECT_EQ(baglan::kopya_metni(a), std::nullopt);
    a.host = host_ile("k7m2p9");
    EXPECT_EQ(baglan::kopya_metni(a), std::nullopt);  // number still unknown
    a.numara = 123'456'789;
    EXPECT_EQ(baglan::kopya_metni(a), "ID: 123 456 789\nŞifre: k7m2p9");
    // The password as the host holds it at that moment.
    {
        std::lock_guard k(a.host->gecici_sifre->kilit);
        a.host->gecici_sifre->deger = "yeni-12";
    }
    EXPECT_EQ(baglan::kopya_metni(a), "ID: 123 456 789\nŞifre: yeni-12");
    a.host.reset();
    EXPECT_EQ(baglan::kopya_metni(a), "ID: 123 456 789");
    // A number of another length (a server may assign one) is copied whole.
    for (auto [n, metin] : {std::pair{12'345u, "ID: 12345"},
                            std::pair{4'294'967'295u, "ID: 4294967295"}, std::pair{0u, "ID: 0"}}) {
        a.numara = n;
        EXPECT_EQ(baglan::kopya_metni(a), metin);
        EXPECT_EQ(baglan::numara_yazisi(a), std::string(metin).substr(4));
    }
    a.numara.reset();
    EXPECT_EQ(baglan::numara_yazisi(a), "— — —");
}

TEST(BuBilgisayar, KopyaGeriBildirimSuresi) {
    Sayfa_ s;
    Arayuz& a = *s.a;
    const Saat::time_point t0 = Saat::time_point{} + 100s;
    a.kopya_zamani = t0;
    struct Ornek {
        std::optional<std::string_view> isaret;
        Saat::duration gecen;
        bool beklenen;
    };
    static constexpr std::string_view baska = "defter-adres";
    const Ornek ornekler[] = {
        {baglan::kopya_isareti, 0ns, true},
        {baglan::kopya_isareti, 1s, true},
        {baglan::kopya_isareti, 1400ms, true},
        {baglan::kopya_isareti, 1499999999ns, true},
        {baglan::kopya_isareti, 1500ms, false},
        {baglan::kopya_isareti, 2s, false},
        {baglan::kopya_isareti, -3s, true},  // a clock behind the copy: no time passed
        {baska, 0ns, false},
        {std::nullopt, 0ns, false},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.gecen.count());
        a.kopya_isareti = o.isaret;
        EXPECT_EQ(baglan::kopyalandi_mi(a, t0 + o.gecen), o.beklenen);
    }
}

TEST(BuBilgisayar, KartDurumlari) {
    Sayfa_ s;
    Arayuz& a = *s.a;
    s.kare();
    EXPECT_TRUE(s.yazildi("— — —"));
    EXPECT_TRUE(s.yazildi("Hazırlanıyor…"));
    EXPECT_FALSE(s.kosucu.kayit().alan("Kopyala"));
    a.host_hatasi = "Port kullanımda";
    s.kare();
    EXPECT_TRUE(s.yazildi("Port kullanımda"));
    EXPECT_FALSE(s.yazildi("Hazırlanıyor…"));
    a.host = host_ile("k7m2p9");
    a.numara = 905'318'260;
    s.kare();
    EXPECT_TRUE(s.yazildi("905 318 260"));
    EXPECT_TRUE(s.yazildi("k7m2p9"));
    EXPECT_TRUE(s.yazildi("DESTEK ALMAK İÇİN BU NUMARAYI VERİN"));
    // Copy sits left of renew.
    EXPECT_LT(s.alan("Kopyala").Max.x, s.alan("Yenile").Min.x);
    s.tikla("Yenile");
    ASSERT_EQ(s.kuyruk.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Eylem::YeniSifre>(s.kuyruk[0].deger));
    // A number of other than nine digits draws.
    a.numara = 42;
    s.kare();
    EXPECT_TRUE(s.yazildi("42"));
}

TEST(BuBilgisayar, BilinmeyenNumaraKopyalamaz) {
    Sayfa_ s;
    s.a->host = host_ile("x");
    s.tikla("Kopyala");
    EXPECT_TRUE(s.kuyruk.empty());
}

// The copy button says "Kopyalandı ✓" until 1.5 s after the copy, on the
// runner's clock, through the window's own action handling.
TEST(BuBilgisayar, KopyalandiBirBucukSaniye) {
    Sayfa_ s;
    s.eylemleri_uygula = true;
    s.a->host = host_ile("k7m2p9");
    s.a->numara = 123'456'789;
    s.tikla("Kopyala");
    ASSERT_EQ(s.kuyruk.size(), 1u);
    const auto& k = std::get<Eylem::Kopyala>(s.kuyruk[0].deger);
    EXPECT_EQ(k.metin, "ID: 123 456 789\nŞifre: k7m2p9");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), k.metin);
    const Saat::time_point an = s.a->kopya_zamani;
    // Each frame first moves the clock one 60 Hz step.
    const auto adim = 16'667us;
    s.kosucu.simdi = an + 1400ms - adim;
    s.kare();
    EXPECT_TRUE(s.yazildi("Kopyalandı ✓"));
    EXPECT_FALSE(s.yazildi("Kopyala"));
    s.kosucu.simdi = an + 1500ms - adim;
    s.kare();
    EXPECT_TRUE(s.yazildi("Kopyala"));
    EXPECT_FALSE(s.yazildi("Kopyalandı ✓"));
    // Another button's copy does not turn this one.
    s.a->kopya_isareti = "baska";
    s.a->kopya_zamani = s.kosucu.simdi;
    s.kare();
    EXPECT_FALSE(s.yazildi("Kopyalandı ✓"));
}

// ----------------------------------------------------------- shortcut cards

TEST(Kisayollar, KaynakSecimi) {
    Sayfa_ s;
    Arayuz& a = *s.a;
    const uint64_t simdi = 1'700'000'000;
    // Nothing at all: no cards.
    EXPECT_TRUE(baglan::kartlar(a, simdi).kartlar.empty());

    // The local network: green, the number grouped, its connect action.
    a.yerel_ag = {{123'456'789, "192.168.1.40:7070", "KASA-OFIS01"},
                  {12'345, "[2001:db8::0:1]:7070", "KISA"}};
    auto k = baglan::kartlar(a, simdi);
    ASSERT_EQ(k.kartlar.size(), 2u);
    EXPECT_EQ(k.kaynak, baglan::KartKaynagi::YerelAg);
    EXPECT_EQ(k.kartlar[0].ust_satir, "192.168.1.40");
    EXPECT_EQ(k.kartlar[0].alt_satir, "123 456 789");
    EXPECT_EQ(k.kartlar[0].durum, 1);
    auto* h = std::get_if<Eylem::HedefeBaglan>(&k.kartlar[0].eylem.at(0).deger);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->metin, "123 456 789");
    EXPECT_EQ(h->ad, "KASA-OFIS01");
    // A number of another length is shown and connected as it is.
    EXPECT_EQ(k.kartlar[1].ust_satir, "2001:db8::1");
    EXPECT_EQ(k.kartlar[1].alt_satir, "12345");

    // Recent connections come before the local network; no dot.
    for (int i = 0; i < 6; ++i)
        a.son_baglantilar.push_back({"10.0.0." + std::to_string(i), "S" + std::to_string(i),
                                     std::nullopt, simdi - 120, defter::Tur::Quorvel});
    k = baglan::kartlar(a, simdi);
    EXPECT_EQ(k.kaynak, baglan::KartKaynagi::SonBaglantilar);
    ASSERT_EQ(k.kartlar.size(), 4u);
    EXPECT_EQ(k.kartlar[3].baslik, "S3");
    EXPECT_EQ(k.kartlar[0].ust_satir, "2 dk önce");
    EXPECT_EQ(k.kartlar[0].durum, 2);

    // Favourites while the book is not loaded: skipped.
    a.sik_kullanilanlar = {"f1", "f2", "f3", "f4", "f5", "f6"};
    EXPECT_EQ(baglan::kartlar(a, simdi).kaynak, baglan::KartKaynagi::SonBaglantilar);
    // A recent entry matching a record of the book connects to the record.
    defter::Defter d;
    d.gruplar = {{"g1", "Merkez"}};
    d.kayitlar.push_back(kayit("r0", "Sunucu", "10.0.0.0", defter::Tur::Quorvel, "g1"));
    a.defter = d;
    k = baglan::kartlar(a, simdi);
    EXPECT_EQ(k.kaynak, baglan::KartKaynagi::SonBaglantilar) << "no favourite id is in the book";
    EXPECT_EQ(std::get<Eylem::KaydaBaglan>(k.kartlar[0].eylem.at(0).deger).id, "r0");
    EXPECT_EQ(std::get<Eylem::HedefeBaglan>(k.kartlar[1].eylem.at(0).deger).ad, "S1");

    // Six favourites in the book: the first four in the book's order.
    for (int i : {6, 5, 4, 3, 2, 1}) {
        auto tur = i == 2 ? defter::Tur::Rdp : defter::Tur::Quorvel;
        d.kayitlar.push_back(kayit("f" + std::to_string(i), "F" + std::to_string(i),
                                   "10" + std::to_string(i) + " 000 00" + std::to_string(i), tur,
                                   "g1"));
    }
    a.defter = d;
    a.durumlar = {{106'000'006, true}, {105'000'005, false}};
    k = baglan::kartlar(a, simdi);
    EXPECT_EQ(k.kaynak, baglan::KartKaynagi::SikKullanilanlar);
    ASSERT_EQ(k.kartlar.size(), 4u);
    EXPECT_EQ(k.kartlar[0].baslik, "F6");
    EXPECT_EQ(k.kartlar[3].baslik, "F3");
    EXPECT_EQ(k.kartlar[0].ust_satir, "Merkez");
    EXPECT_EQ(k.kartlar[0].durum, 1);
    EXPECT_EQ(k.kartlar[1].durum, 0);
    EXPECT_EQ(k.kartlar[2].durum, 2);  // no presence answer
    a.sik_kullanilanlar = {"f2"};
    EXPECT_EQ(baglan::kartlar(a, simdi).kartlar.at(0).durum, 2);  // RDP has no dot
}

TEST(Kisayollar, Cizim) {
    Sayfa_ s;
    s.kare();
    EXPECT_TRUE(s.yazildi("Bağlandığınız bilgisayarlar burada görünür."));
    EXPECT_FALSE(s.kosucu.kayit().alan("Tümü##kisayollar"));
    defter::Defter d;
    d.kayitlar = {kayit("a", "Işıklar", "111 222 333")};
    s.a->defter = d;
    s.a->sik_kullanilanlar = {"a"};
    s.kare();
    // The default upper case: the dotless ı becomes I.
    EXPECT_TRUE(s.yazildi("SIK KULLANILANLAR"));
    s.tikla("kisayol/0");
    ASSERT_EQ(s.kuyruk.size(), 1u);
    EXPECT_EQ(std::get<Eylem::KaydaBaglan>(s.kuyruk[0].deger).id, "a");
    s.tikla("Tümü##kisayollar");
    ASSERT_EQ(s.kuyruk.size(), 2u);
    EXPECT_TRUE(std::get<Eylem::SayfayaGit>(s.kuyruk[1].deger).sayfa.mi<Sayfa::SikKullanilanlar>());
    // Cards are (W − 36) / 4 wide, 12 apart.
    const float w = s.alan("kisayol/0").GetWidth();
    const float sag_sutun = baglan::sag_sutun_genisligi(1280 - 72);
    EXPECT_FLOAT_EQ(w, (sag_sutun - 36) / 4);
}

// ------------------------------------------------------------ IP text

TEST(IpMetni, Rfc5952) {
    // Section 4 of RFC 5952 and its examples, plus IPv4 and non-addresses.
    const std::pair<const char*, const char*> ornekler[] = {
        {"192.168.1.40:7070", "192.168.1.40"},
        {"[2001:db8:0:0:0:0:2:1]:7070", "2001:db8::2:1"},
        {"[2001:0db8:0000:0000:0000:0000:0000:0001]:1", "2001:db8::1"},
        {"[2001:db8:0:1:1:1:1:1]:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {"[2001:db8:0:0:1:0:0:1]:1", "2001:db8::1:0:0:1"},     // the first of equal runs
        {"[2001:0:0:1:0:0:0:1]:1", "2001:0:0:1::1"},           // the longest run
        {"[2001:DB8::AbCd]:1", "2001:db8::abcd"},              // lower case
        {"[::ffff:192.0.2.1]:1", "::ffff:192.0.2.1"},          // IPv4-mapped
        {"[::102:304]:1", "::102:304"},                        // not mapped: hex
        {"[::1]:1", "::1"},
        {"[::]:1", "::"},
        {"[fe80::1:0:0:0]:1", "fe80::1:0:0:0"},
        {"[1:2:3:4:5:6:7:0]:1", "1:2:3:4:5:6:7:0"},
        {"[1:0:0:0:0:0:0:0]:1", "1::"},
        {"yok-boyle-adres", "yok-boyle-adres"},
    };
    for (auto [girdi, beklenen] : ornekler) {
        SCOPED_TRACE(girdi);
        EXPECT_EQ(baglan::ip_metni(girdi), beklenen);
    }
}

// ------------------------------------------------------------ suggestions

TEST(Oneriler, HedefTesti) {
    const std::pair<const char*, bool> ornekler[] = {
        {"123 456 789", true},    {"123-456-789", true},   {"123456789", true},
        {"srv.ofis.local", true}, {"10.0.0.5:3389", true}, {"10.0.0.5", true},
        {"fe80::1", true},        {"2001:db8::1", true},   {"::1", true},
        {"ali@srv", true},        {"kasa", false},         {"kasa 3.x", false},
        {"ofis-pc", false},       {"12345678", false},     {"şube.local", false},
        {"[::1]:7070", false},
    };
    for (auto [q, beklenen] : ornekler) {
        SCOPED_TRACE(q);
        EXPECT_EQ(baglan::hedef_mi(q), beklenen);
    }
}

std::string ozet(const baglan::Oneri& o) {
    return std::visit(
        [](const auto& d) -> std::string {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, baglan::Oneri::Yazilan>)
                return "Y:" + d.metin;
            else if constexpr (std::is_same_v<T, baglan::Oneri::Kayit>)
                return "K:" + d.kayit.id;
            else if constexpr (std::is_same_v<T, baglan::Oneri::Son>)
                return "S:" + d.son.hedef;
            else
                return "L:" + std::to_string(d.numara);
        },
        o.deger);
}

std::vector<std::string> ozetler(const std::vector<baglan::Oneri>& l) {
    std::vector<std::string> s;
    for (const auto& o : l) s.push_back(ozet(o));
    return s;
}

using V = std::vector<std::string>;

struct OneriOrtami : ::testing::Test {
    Sayfa_ s;
    Arayuz& a = *s.a;
    void SetUp() override {
        defter::Defter d;
        d.gruplar = {{"g1", "Kadıköy"}};
        d.kayitlar = {
            kayit("k1", "Kasa Batı", "300 000 001", defter::Tur::Quorvel, "g1"),
            kayit("k2", "Arka kasa", "300 000 002"),
            kayit("k3", "kasa Doğu", "300 000 003"),
            kayit("k4", "Kasa Kuzey", "300 000 004"),
            kayit("k5", "Ön KASA", "300 000 005"),
            kayit("k6", "Kasa Batı", "300 000 006"),  // same name as k1: book order
            kayit("k7", "Yan kasa", "300 000 007"),
            kayit("k8", "Depo kasa", "Kasa.Depo.Local"),
            kayit("i1", "Işık", "10.0.0.1"),
            kayit("i2", "ilk", "10.0.0.2"),
            kayit("i3", "IRMAK", "10.0.0.3"),
        };
        a.defter = d;
        // Online: k3 and k7.
        a.durumlar = {{300'000'003, true}, {300'000'007, true}, {300'000'004, false}};
    }
};

TEST_F(OneriOrtami, KayitSiralamasiVeAltiSiniri) {
    // All eight match; six are kept: names starting with the query first
    // (online k3 before them by presence, then by name), then the others.
    EXPECT_EQ(ozetler(baglan::oneriler(a, "kasa")),
              (V{"K:k3", "K:k1", "K:k6", "K:k4", "K:k7", "K:k2"}));
}

TEST_F(OneriOrtami, TurkceKatlama) {
    // "I" folds to "ı": names with ı or I ("Batı" too), not "ilk".
    EXPECT_EQ(ozetler(baglan::oneriler(a, "I")), (V{"K:i3", "K:i1", "K:k1", "K:k6"}));
    // "İ" folds to "i": "ilk" starts with it; the records without a branch
    // match through "Şubesiz"; online ones next, then by name as bytes.
    EXPECT_EQ(ozetler(baglan::oneriler(a, "İ")),
              (V{"K:i2", "K:k7", "K:k3", "K:k2", "K:k8", "K:i3"}));
}

TEST_F(OneriOrtami, YazilanGiris) {
    // A number gets the typed entry first, with the records it matches after.
    a.defter->kayitlar.push_back(kayit("n1", "Kasa 999", "10.0.0.99"));
    a.defter->kayitlar[0].icerik.ad = "Kasa 999 888 777 yedek";
    EXPECT_EQ(ozetler(baglan::oneriler(a, "999 888 777")), (V{"Y:999 888 777", "K:k1"}));
    EXPECT_EQ(ozetler(baglan::oneriler(a, "999-888-777")), (V{"Y:999-888-777"}));
    // Exactly a kept record's address, blanks and case aside: no typed entry.
    EXPECT_EQ(ozetler(baglan::oneriler(a, "300 000 001")), (V{"K:k1"}));
    EXPECT_EQ(ozetler(baglan::oneriler(a, "300000001")), (V{"K:k1"}));
    EXPECT_EQ(ozetler(baglan::oneriler(a, "kasa.depo.local")), (V{"K:k8"}));
    // A host name that is no record's address.
    EXPECT_EQ(ozetler(baglan::oneriler(a, "srv.ofis")), (V{"Y:srv.ofis"}));
    // A word that is no target: records only.
    EXPECT_EQ(ozetler(baglan::oneriler(a, "Depo")), (V{"K:k8"}));
    // Nothing matches and no target: empty.
    EXPECT_TRUE(baglan::oneriler(a, "zzz").empty());
    // Without the book, the typed entry only.
    a.defter.reset();
    EXPECT_EQ(ozetler(baglan::oneriler(a, "300 000 001")), (V{"Y:300 000 001"}));
    EXPECT_EQ(ozetler(baglan::oneriler(a, "user@host")), (V{"Y:user@host"}));
}

TEST_F(OneriOrtami, KesilenKaydinAdresiYazilaniEngellemez) {
    // Eight records match "kasa", k8's address is a host name; k8 is cut
    // after the sixth place, so its address still gets the typed entry.
    auto l = ozetler(baglan::oneriler(a, "kasa.depo.local"));
    EXPECT_EQ(l, (V{"K:k8"}));  // k8 alone matches this query: kept, no entry
    defter::Defter& d = *a.defter;
    for (int i = 0; i < 6; ++i)
        d.kayitlar.insert(d.kayitlar.begin(),
                          kayit("d" + std::to_string(i), "Depo " + std::to_string(i),
                                "depo " + std::to_string(i) + " kasa.depo.local"));
    l = ozetler(baglan::oneriler(a, "kasa.depo.local"));
    EXPECT_EQ(l.front(), "Y:kasa.depo.local");
    EXPECT_EQ(std::count(l.begin(), l.end(), "K:k8"), 0);
}

TEST_F(OneriOrtami, SonBaglantilarVeYerelAg) {
    a.son_baglantilar = {
        {"300 000 002", "Arka kasa", std::nullopt, 1, defter::Tur::Quorvel},  // a listed record
        {"10.1.1.1", "Kasa eski", std::nullopt, 1, defter::Tur::Quorvel},
        {"10.1.1.2", "kasa yedek", std::nullopt, 1, defter::Tur::Rdp},
        {"10.1.1.3", "kasa dördüncü", std::nullopt, 1, defter::Tur::Ssh},  // fourth: never
    };
    a.yerel_ag = {{400'000'001, "192.168.1.2:7070", "Kasa-Ofis"}};
    auto l = ozetler(baglan::oneriler(a, "arka"));
    EXPECT_EQ(l, (V{"K:k2"}));
    l = ozetler(baglan::oneriler(a, "Kasa"));
    // Six records, then the recents (the first skipped but counted), cut at 8.
    EXPECT_EQ(l, (V{"K:k3", "K:k1", "K:k6", "K:k4", "K:k7", "K:k2", "S:10.1.1.1", "S:10.1.1.2"}));
    l = ozetler(baglan::oneriler(a, "eski"));
    EXPECT_EQ(l, (V{"S:10.1.1.1"}));
    // A recent entry equal to the typed entry (blanks, case) is left out.
    a.son_baglantilar.push_back({"SRV.ofis", "", std::nullopt, 1, defter::Tur::Quorvel});
    EXPECT_EQ(ozetler(baglan::oneriler(a, "srv.OFIS")), (V{"Y:srv.OFIS"}));
    // The local network by name, grouped number or plain number.
    for (const char* q : {"ofis", "400 000", "400000001", "000 001"}) {
        SCOPED_TRACE(q);
        auto o = baglan::oneriler(a, q);
        ASSERT_FALSE(o.empty());
        EXPECT_EQ(ozet(o.back()), "L:400000001");
        EXPECT_EQ(std::get<baglan::Oneri::Yerel>(o.back().deger).adres, "192.168.1.2");
    }
}

TEST_F(OneriOrtami, OneriyeBaglan) {
    a.son_baglantilar = {{"300 000 002", "Eski ad", std::nullopt, 1, defter::Tur::Quorvel},
                         {"10.9.9.9", "Uzak", std::nullopt, 1, defter::Tur::Quorvel}};
    std::vector<Eylem> e;
    baglan::oneriye_baglan(a, {baglan::Oneri::Yazilan{"10.0.0.9"}}, e);
    baglan::oneriye_baglan(a, {baglan::Oneri::Kayit{a.defter->kayitlar[0], "Kadıköy"}}, e);
    baglan::oneriye_baglan(a, {baglan::Oneri::Son{a.son_baglantilar[0]}}, e);
    baglan::oneriye_baglan(a, {baglan::Oneri::Son{a.son_baglantilar[1]}}, e);
    baglan::oneriye_baglan(a, {baglan::Oneri::Yerel{"PC", "192.168.1.2", 400'000'001}}, e);
    ASSERT_EQ(e.size(), 5u);
    auto& y = std::get<Eylem::HedefeBaglan>(e[0].deger);
    EXPECT_EQ(y.metin, "10.0.0.9");
    EXPECT_EQ(y.ad, std::nullopt);
    EXPECT_EQ(std::get<Eylem::KaydaBaglan>(e[1].deger).id, "k1");
    EXPECT_EQ(std::get<Eylem::KaydaBaglan>(e[2].deger).id, "k2");
    auto& s = std::get<Eylem::HedefeBaglan>(e[3].deger);
    EXPECT_EQ(s.metin, "10.9.9.9");
    EXPECT_EQ(s.ad, "Uzak");
    auto& l = std::get<Eylem::HedefeBaglan>(e[4].deger);
    EXPECT_EQ(l.metin, "400 000 001");
    EXPECT_EQ(l.ad, "PC");
}

// ------------------------------------------------------------ highlighting

TEST(Vurgulu, Tablo) {
    struct Ornek {
        const char* baslik;
        const char* sorgu;
        std::vector<std::string> parcalar;  // one, or before / match / after
    };
    const Ornek ornekler[] = {
        {"Bağlan: 123 456 789", "ba", {"", "Ba", "ğlan: 123 456 789"}},
        {"KASA kasa", "kasa", {"", "KASA", " kasa"}},    // the first occurrence
        {"Ön kasa 3", "kasa 3", {"Ön ", "kasa", " 3"}},  // the first word only
        {"Ön kasa 3", "  kasa", {"Ön ", "kasa", " 3"}},  // leading blanks
        {"istanbul merkez", "İSTANBUL", {"", "istanbul", " merkez"}},
        {"ISPARTA", "ısp", {"", "ISP", "ARTA"}},
        {"Işık", "IŞ", {"", "Iş", "ık"}},
        {"İzmir", "iz", {"", "İz", "mir"}},
        {"Izmir", "iz", {"Izmir"}},  // I is not i
        {"ÇANKAYA Şube", "çan", {"", "ÇAN", "KAYA Şube"}},
        {"Müdür ÖĞE", "öğe", {"Müdür ", "ÖĞE", ""}},
        {"123 456 789", "456", {"123 ", "456", " 789"}},
        {"123 456 789", "123-456", {"123 456 789"}},
        {"123-456-789", "456-789", {"123-", "456-789", ""}},
        {"2001:db8::1", "DB8::1", {"2001:", "db8::1", ""}},
        {"fe80::1", "FE80::", {"", "fe80::", "1"}},
        {"kısa", "kısaltma", {"kısa"}},  // needle longer
        {"boş", "", {"boş"}},
        {"boş", "   ", {"boş"}},
        {"", "a", {""}},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(std::string(o.baslik) + " / " + o.sorgu);
        auto p = baglan::vurgulu(o.baslik, o.sorgu);
        std::vector<std::string> metinler;
        for (const auto& x : p) metinler.push_back(x.metin);
        EXPECT_EQ(metinler, o.parcalar);
        ASSERT_TRUE(p.size() == 1 || p.size() == 3);
        if (p.size() == 3) {
            EXPECT_FALSE(p[0].vurgulu);
            EXPECT_TRUE(p[1].vurgulu);
            EXPECT_FALSE(p[2].vurgulu);
        } else {
            EXPECT_FALSE(p[0].vurgulu);
        }
    }
}

// ------------------------------------------------------------ target box

struct Kutu : ::testing::Test {
    Sayfa_ s;
    Arayuz& a = *s.a;
    void SetUp() override {
        defter::Defter d;
        d.kayitlar = {kayit("k1", "Kasa Batı", "300 000 001"),
                      kayit("k2", "Kasa Doğu", "300 000 002"),
                      kayit("k3", "Kasa Kuzey", "300 000 003")};
        a.defter = d;
        s.odakla();
    }
};

TEST_F(Kutu, NumaraVeEnterBaglanir) {
    s.yaz("123 456 789");
    EXPECT_EQ(a.hedef_metni, "123 456 789");
    EXPECT_TRUE(a.oneriler_acik);
    s.kare();
    ASSERT_NE(s.kosucu.kayit().alan("hedef-oneriler"), nullptr);
    EXPECT_TRUE(s.yazildi("Bağlan ↵"));  // the pill of the highlighted row
    s.tus(SDL_SCANCODE_RETURN);
    ASSERT_EQ(s.kuyruk.size(), 1u);
    auto& h = std::get<Eylem::HedefeBaglan>(s.kuyruk[0].deger);
    EXPECT_EQ(h.metin, "123 456 789");
    EXPECT_EQ(h.ad, std::nullopt);
    EXPECT_TRUE(a.hedef_metni.empty());
    EXPECT_FALSE(a.oneriler_acik);
    s.kare();
    EXPECT_EQ(s.kosucu.kayit().alan("hedef-oneriler"), nullptr);
}

TEST_F(Kutu, KelimeVeEnterIlkOneriyeBaglanir) {
    s.yaz("kuzey");
    s.tus(SDL_SCANCODE_RETURN);
    ASSERT_EQ(s.kuyruk.size(), 1u);
    EXPECT_EQ(std::get<Eylem::KaydaBaglan>(s.kuyruk[0].deger).id, "k3");
}

TEST_F(Kutu, EscapeMetniTutarEnterMetneBaglanir) {
    s.yaz("kasa");
    s.kare();
    ASSERT_NE(s.kosucu.kayit().alan("hedef-oneriler"), nullptr);
    s.tus(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(a.oneriler_acik);
    EXPECT_EQ(a.hedef_metni, "kasa");
    s.kare();
    EXPECT_EQ(s.kosucu.kayit().alan("hedef-oneriler"), nullptr);
    EXPECT_TRUE(s.kuyruk.empty());
    s.tus(SDL_SCANCODE_RETURN);
    ASSERT_EQ(s.kuyruk.size(), 1u);
    // The list was closed: the text itself, whatever it is.
    EXPECT_EQ(std::get<Eylem::HedefeBaglan>(s.kuyruk[0].deger).metin, "kasa");
}

TEST_F(Kutu, OklarUclardaDurur) {
    s.yaz("kasa");
    s.kare();
    for (int i = 0; i < 5; ++i) s.tus(SDL_SCANCODE_DOWN);
    EXPECT_EQ(a.oneri_secili, 2u);
    s.tus(SDL_SCANCODE_UP);
    EXPECT_EQ(a.oneri_secili, 1u);
    for (int i = 0; i < 5; ++i) s.tus(SDL_SCANCODE_UP);
    EXPECT_EQ(a.oneri_secili, 0u);
    s.tus(SDL_SCANCODE_DOWN);
    // The button connects the highlighted suggestion, not the raw text.
    s.tikla("hedef-baglan");
    ASSERT_EQ(s.kuyruk.size(), 1u);
    EXPECT_EQ(std::get<Eylem::KaydaBaglan>(s.kuyruk[0].deger).id, "k2");
}

TEST_F(Kutu, DisaritiklamaKapatirOdakYenidenAcar) {
    s.yaz("kasa");
    s.tus(SDL_SCANCODE_DOWN);
    s.kare();
    ASSERT_NE(s.kosucu.kayit().alan("hedef-oneriler"), nullptr);
    s.tikla(ImVec2{20, 20});
    EXPECT_FALSE(a.oneriler_acik);
    EXPECT_EQ(a.hedef_metni, "kasa");
    s.kare();
    EXPECT_EQ(s.kosucu.kayit().alan("hedef-oneriler"), nullptr);
    // Clicking into the field again reopens the list with the same index.
    s.tikla(s.alan("hedef-kutusu").GetCenter());
    EXPECT_TRUE(a.oneriler_acik);
    EXPECT_EQ(a.oneri_secili, 1u);
    EXPECT_TRUE(s.kuyruk.empty());
}

TEST_F(Kutu, SatirTiklamasiBaglanir) {
    s.yaz("kasa");
    s.kare();
    // The third row, whatever is highlighted.
    s.tikla("oneri/2");
    ASSERT_EQ(s.kuyruk.size(), 1u);
    EXPECT_EQ(std::get<Eylem::KaydaBaglan>(s.kuyruk[0].deger).id, "k3");
    EXPECT_TRUE(a.hedef_metni.empty());
    EXPECT_FALSE(a.oneriler_acik);
}

TEST_F(Kutu, BosMetinBirseyKuyruklamaz) {
    s.yaz("   ");
    s.tus(SDL_SCANCODE_RETURN);
    s.tikla("hedef-baglan");
    EXPECT_TRUE(s.kuyruk.empty());
    EXPECT_EQ(a.hedef_metni, "   ");
}

TEST_F(Kutu, AcilirBasliklarVeSatirlar) {
    a.son_baglantilar = {{"10.1.1.1", "", std::nullopt, 1, defter::Tur::Rdp}};
    a.yerel_ag = {{400'000'001, "192.168.1.2:7070", "Kasa Ofis"}};
    a.defter->kayitlar.push_back(kayit("k9", "Kasa 1", "kasa1.local"));
    s.yaz("1");
    s.kare();
    // Headings once each, in the root upper case.
    EXPECT_TRUE(s.yazildi("ADRES DEFTERI"));
    EXPECT_TRUE(s.yazildi("SON BAĞLANTILAR"));
    EXPECT_TRUE(s.yazildi("BU AĞDA"));
    EXPECT_TRUE(s.yazildi("RDP · az önce") || s.yazildi("RDP · " + ne_zaman(1)));
    EXPECT_TRUE(s.yazildi("Bu ağda · 192.168.1.2"));
    EXPECT_TRUE(s.yazildi("↑↓ seç · Enter bağlan · Esc kapat"));
    const ImRect& kutu = s.alan("hedef-kutusu");
    const ImRect& acilir = s.alan("hedef-oneriler");
    EXPECT_FLOAT_EQ(acilir.Min.y, kutu.Max.y + 8);
    EXPECT_FLOAT_EQ(acilir.GetWidth(), kutu.GetWidth());
    EXPECT_FLOAT_EQ(s.alan("oneri/0").GetHeight(), 56);
}

}  // namespace
}  // namespace movra_connect::arayuz
