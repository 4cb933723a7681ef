// etiket: goruntuleyici
// Remote file panel: path joining, the parent rule, dates, fitting rules,
// listings (the cut listing included) and clicks.
#include "goruntuleyici/dosya_paneli.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace movra_connect::dosya_paneli;
using cekirdek::dosya::DizinOgesi;
using movra_connect::arac_cubugu::olc;
using movra_connect::arac_cubugu::Tuval;
using movra_connect::arac_cubugu::Yazi;
using namespace std::chrono_literals;

// The font is loaded on the first call and kept in a function-local static, so the tests share one
// instance and the returned reference stays valid until the program exits.
const Yazi& yazi() {
    static auto y = movra_connect::arac_cubugu::yazi_yukle();
    return *y;
}

// The separator comes from the shape of the folder, not from the machine running the test: a drive
// letter or a leading double backslash selects the backslash, a leading slash selects the slash.
// An existing trailing separator isn't doubled, and an empty folder adds nothing, so x stays x. A
// backslash inside a name under /home/a is an ordinary character and passes through unchanged.
TEST(Birlestir, Tablo) {
    const std::tuple<const char*, const char*, const char*> tablo[] = {
        {"", "x", "x"},
        {"/Users/a", "x", "/Users/a/x"},
        {"/Users/a/", "x", "/Users/a/x"},
        {"/", "etc", "/etc"},
        {"C:", "x", "C:\\x"},
        {"C:\\", "x", "C:\\x"},
        {"C:\\Users\\", "x", "C:\\Users\\x"},
        {"C:\\Users", "x", "C:\\Users\\x"},
        {"\\\\sunucu\\pay", "x", "\\\\sunucu\\pay\\x"},
        {"/home/a", "b\\c", "/home/a/b\\c"},
    };
    for (auto [k, a, b] : tablo) EXPECT_EQ(birlestir(k, a), b) << k << " + " << a;
}

TEST(UstKlasor, Tablo) {
    const std::pair<const char*, const char*> tablo[] = {
        {"", ""},
        {"/", ""},
        {"//", ""},
        {"/Users", "/"},
        {"/Users/", "/"},
        {"/Users/a/b", "/Users/a"},
        {"/Users/a//", "/Users"},
        {"C:\\Users", "C:\\"},
        {"C:\\Users\\a", "C:\\Users"},
        {"C:\\", ""},
        {"C:", ""},
        {"ev", ""},
        {"\\\\sunucu\\pay", "\\\\sunucu"},
        {"a/b", "a"},
    };
    for (auto [yol, ust] : tablo) EXPECT_EQ(ust_klasor(yol), ust) << yol;
}

// Expected values from the system's calendar (date(1) at UTC+3).
TEST(Tarih, Tablo) {
    // Zero means no date and gives empty text. The day changes once the three-hour shift is added:
    // 75,600 + 10,800 = 86,400, exactly one day, hence 02.01.1970, while one second less is still
    // the first. The last row shows that the year may grow to five digits.
    const std::pair<uint64_t, const char*> tablo[] = {
        {0, ""},
        {1, "01.01.1970"},
        {75'599, "01.01.1970"},  // 23:59:59 at UTC+3
        {75'600, "02.01.1970"},
        {1'709'596'800, "05.03.2024"},
        {1'709'585'999, "04.03.2024"},
        {1'709'586'000, "05.03.2024"},  // 21:00 UTC is midnight at UTC+3
        {951'782'400, "29.02.2000"},
        {4'107'542'400, "01.03.2100"},  // 2100 is no leap year
        {253'402'300'799, "01.01.10000"},
    };
    for (auto [t, metin] : tablo) EXPECT_EQ(tarih(t), metin) << t;
    // A hostile time near the top of the range gives some date, no wrap.
    EXPECT_FALSE(tarih(UINT64_MAX).empty());
    // An unsigned sum of UINT64_MAX and the 10,800-second shift would wrap round to 10,799, which
    // lies on 01.01.1970. That is why this date in particular is excluded.
    EXPECT_NE(tarih(UINT64_MAX), "01.01.1970");
}

// Widths are measured with olc instead of written as pixels, so the cases hold for whatever the
// font's metrics are. The limit equals the width of the kept text alone, so the ellipsis comes on
// top of it. The cut falls between characters, even inside a folder name, as lar/2024 shows.
TEST(Sigdirma, YolKuyruguKorur) {
    const Yazi& y = yazi();
    std::string yol = "/home/kullanici/Belgeler/raporlar/2024";
    EXPECT_EQ(yol_sigdir(y, yol, 12, olc(y, yol, 12)), yol);
    EXPECT_EQ(yol_sigdir(y, yol, 12, olc(y, "raporlar/2024", 12)), "…raporlar/2024");
    EXPECT_EQ(yol_sigdir(y, yol, 12, olc(y, "lar/2024", 12)), "…lar/2024");
    EXPECT_EQ(yol_sigdir(y, yol, 12, 1), "…r/2024");      // nothing fits: last 6
    // The minimum counts characters, not bytes: this text has six characters but eight bytes in
    // UTF-8, and it comes back whole without an ellipsis.
    EXPECT_EQ(yol_sigdir(y, "/ağaç1", 12, 1), "/ağaç1");  // 6 characters stay
}

// The mirror image of the path rule: the beginning stays, the ellipsis goes to the end, and at
// least three characters remain however narrow the space is. A name of three characters is
// therefore returned unchanged.
TEST(Sigdirma, AdBasiKorur) {
    const Yazi& y = yazi();
    std::string ad = "Yıllık bütçe taslağı.xlsx";
    EXPECT_EQ(ad_sigdir(y, ad, 12, olc(y, ad, 12)), ad);
    EXPECT_EQ(ad_sigdir(y, ad, 12, olc(y, "Yıllık bü", 12)), "Yıllık bü…");
    EXPECT_EQ(ad_sigdir(y, ad, 12, olc(y, "Yıll", 12)), "Yıll…");
    EXPECT_EQ(ad_sigdir(y, ad, 12, 1), "Yıl…");
    EXPECT_EQ(ad_sigdir(y, "ağa", 12, 1), "ağa");
}

// The tail is kept because the file name stands at the end of the message. The minimum here is
// four characters, so .pdf survives a width of 1.
TEST(Sigdirma, BildirimKuyruguKorurUcNoktaYok) {
    const Yazi& y = yazi();
    std::string b = "Kaydedildi: /home/a/İndirilenler/rapor.pdf";
    EXPECT_EQ(bildirim_sigdir(y, b, 12, olc(y, b, 12)), b);
    EXPECT_EQ(bildirim_sigdir(y, b, 12, olc(y, "rapor.pdf", 12)), "rapor.pdf");
    EXPECT_EQ(bildirim_sigdir(y, b, 12, 1), ".pdf");
    EXPECT_EQ(bildirim_sigdir(y, "ağaç", 12, 1), "ağaç");
}

// Even indexes are folders and odd ones files; the click tests rely on this when they open entry 0
// and select entry 1.
std::vector<DizinOgesi> ogeler(std::size_t n) {
    std::vector<DizinOgesi> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back({"oge" + std::to_string(i), i % 2 == 0, 1000 * i, 1'700'000'000});
    return v;
}

// An error alone doesn't mean failure. With no entries it leaves the old folder, list, selection
// and scroll position in place; with entries it marks a cut list, which replaces the old one and
// keeps the message. The selection holds indexes into the list, so it has to be emptied whenever
// the list is replaced.
TEST(Panel, DizinGeldi) {
    struct Durum {
        const char* ad;
        std::vector<DizinOgesi> gelen;
        std::optional<std::string> hata;
        std::string beklenen_yol;
        std::size_t beklenen_oge;
        bool secim_kalir;
    };
    const Durum durumlar[] = {
        {"tam liste", ogeler(3), std::nullopt, "/yeni", 3, false},
        {"boş klasör", {}, std::nullopt, "/yeni", 0, false},
        {"hata, öğe yok", {}, "Erişim engellendi", "/eski", 10, true},
        {"kesilmiş liste", ogeler(4), "Liste çok büyük; 9000 öğenin ilk 4 tanesi gösteriliyor",
         "/yeni", 4, false},
    };
    for (const auto& d : durumlar) {
        Panel p;
        p.dizin_geldi("/eski", ogeler(10), std::nullopt);
        // Set after the first listing, because an accepted listing resets both the selection and
        // the scroll position.
        p.secili = {2, 5};
        p.kaydirma = 4;
        // Puts the panel into the waiting state, so that the check below can show that a reply
        // ends it, failed or not.
        p.ac();
        ASSERT_TRUE(p.bekliyor);
        p.dizin_geldi("/yeni", d.gelen, d.hata);
        EXPECT_FALSE(p.bekliyor) << d.ad;
        EXPECT_EQ(p.yol, d.beklenen_yol) << d.ad;
        EXPECT_EQ(p.ogeler.size(), d.beklenen_oge) << d.ad;
        EXPECT_EQ(p.hata, d.hata) << d.ad;
        EXPECT_EQ(p.secili.size(), d.secim_kalir ? 2u : 0u) << d.ad;
        EXPECT_EQ(p.kaydirma, d.secim_kalir ? 4u : 0u) << d.ad;
    }
}

// A panel drawn on 1280 × 760 at scale 1 below a 40 px toolbar: rows start at
// y = 116, 28 px each; row i's centre is at 130 + 28 i.
struct CizilmisPanel {
    // Must stay declared before the canvas, since members are initialised in declaration order and
    // the canvas is built from this buffer.
    std::vector<uint32_t> p = std::vector<uint32_t>(1280 * 760);
    Tuval t{p, 1280, 760};
    Panel panel;
    Saat::time_point t0 = Saat::now();
    CizilmisPanel(std::string yol = "/home/a") {
        panel.acik = true;
        panel.dizin_geldi(std::move(yol), ogeler(40), std::nullopt);
        ciz();
    }
    void ciz() { panel.ciz(40, 1, t, yazi()); }
    // The click time is passed in as an offset from t0, so double-click timing is tested without
    // sleeping.
    std::optional<Istek> satir(std::size_t i, Saat::duration sonra, bool ekle = false) {
        return panel.tikla(1000, 130 + 28.0 * static_cast<double>(i), 1, ekle, t0 + sonra);
    }
    // Clicks one pixel inside the drawn area with this key. A missing key is reported as a
    // failure, because the empty result alone would satisfy a test that expects no request.
    std::optional<Istek> alan(std::string_view anahtar) {
        for (const auto& a : panel.alanlar)
            if (a.anahtar == anahtar) return panel.tikla(a.d.x + 1, a.d.y + 1, 1, false, t0);
        ADD_FAILURE() << "alan yok: " << anahtar;
        return std::nullopt;
    }
};

TEST(Panel, CizimYerlesimi) {
    CizilmisPanel c;
    EXPECT_EQ(c.panel.alan, (movra_connect::arac_cubugu::Dikdortgen{840, 40, 440, 720}));
    EXPECT_DOUBLE_EQ(c.panel.liste_ust, 116);
    EXPECT_EQ(c.panel.gorunen, 21u);  // floor((760 − 116 − 52) / 28)
    std::vector<std::string_view> anahtarlar;
    for (const auto& a : c.panel.alanlar) anahtarlar.push_back(a.anahtar);
    // The checks below pick areas by position, so they depend on this order.
    EXPECT_EQ(anahtarlar, (std::vector<std::string_view>{"kapat", "yukari", "indir", "yukle"}));
    EXPECT_EQ(c.panel.alanlar[0].d, (movra_connect::arac_cubugu::Dikdortgen{1250, 46, 26, 28}));
    EXPECT_EQ(c.panel.alanlar[1].d, (movra_connect::arac_cubugu::Dikdortgen{854, 80, 30, 26}));
    auto indir = c.panel.alanlar[2].d;
    EXPECT_DOUBLE_EQ(indir.x + indir.w, 1280 - 14);
    EXPECT_DOUBLE_EQ(indir.y, 760 - 40);
    auto yukle = c.panel.alanlar[3].d;
    EXPECT_DOUBLE_EQ(yukle.x + yukle.w, indir.x - 8);
    // Very low window: at least one row.
    std::vector<uint32_t> p(1280 * 100);
    Tuval t(p, 1280, 100);
    c.panel.ciz(40, 1, t, yazi());
    // The row formula would be negative here, 100 − 116 − 52 = −68, so the count is held at one.
    EXPECT_EQ(c.panel.gorunen, 1u);
}

// The message pushes the list down by one row, 116 + 28 = 144, and leaves floor((760 − 144 − 52) /
// 28) = 20 rows.
TEST(Panel, DurumSatiriOgelerinUstundeKendiSatiriniAlir) {
    CizilmisPanel c;
    c.panel.dizin_geldi("/b", ogeler(5), "Liste çok büyük; 9000 öğenin ilk 5 tanesi gösteriliyor");
    c.ciz();
    EXPECT_DOUBLE_EQ(c.panel.liste_ust, 144);
    EXPECT_EQ(c.panel.gorunen, 20u);
    // The first entry now sits in the second row band.
    EXPECT_FALSE(c.panel.tikla(1000, 130, 1, false, c.t0));
    // A single click returns no request whether it hits or misses, so the selection below is what
    // tells that y = 158 reached entry 0.
    EXPECT_FALSE(c.panel.tikla(1000, 158, 1, false, c.t0));
    EXPECT_EQ(c.panel.secili, (std::set<std::size_t>{0}));
    // An empty folder has only the state line.
    c.panel.dizin_geldi("/c", {}, std::nullopt);
    c.ciz();
    EXPECT_DOUBLE_EQ(c.panel.liste_ust, 116);
}

// The limit is exclusive: at 450 ms the second click is a plain one again. A file is never opened
// by a double click here; it just stays selected.
TEST(Panel, CiftTiklama) {
    struct Durum {
        const char* ad;
        std::size_t satir;  // row clicked twice; even rows are folders
        Saat::duration ara;
        bool acilir;
    };
    const Durum durumlar[] = {
        {"449 ms", 0, 449ms, true},
        {"450 ms", 0, 450ms, false},
        {"dosyaya çift tık", 1, 100ms, false},
    };
    for (const auto& d : durumlar) {
        CizilmisPanel c;
        EXPECT_FALSE(c.satir(d.satir, 0ms));
        auto istek = c.satir(d.satir, d.ara);
        if (d.acilir) {
            EXPECT_EQ(istek, Istek(Listele{"/home/a/oge0"})) << d.ad;
            EXPECT_TRUE(c.panel.bekliyor) << d.ad;
        } else {
            EXPECT_FALSE(istek) << d.ad;
            EXPECT_EQ(c.panel.secili, (std::set<std::size_t>{d.satir})) << d.ad;
        }
    }
}

// The first and third clicks are only 200 ms apart, within the limit, so it is the click on row 2
// that breaks the pair.
TEST(Panel, BaskaSatirArayaGirinceCiftTiklamaSayilmaz) {
    CizilmisPanel c;
    EXPECT_FALSE(c.satir(0, 0ms));
    EXPECT_FALSE(c.satir(2, 100ms));
    EXPECT_FALSE(c.satir(0, 200ms));
    EXPECT_EQ(c.panel.secili, (std::set<std::size_t>{0}));
    // The third click starts a new pair with the fourth.
    EXPECT_EQ(c.satir(0, 300ms), Istek(Listele{"/home/a/oge0"}));
}

// The clicks are a second apart, which keeps them from pairing up as double clicks.
TEST(Panel, Secim) {
    CizilmisPanel c;
    c.satir(3, 0ms);
    c.satir(5, 1s, true);
    c.satir(7, 2s, true);
    EXPECT_EQ(c.panel.secili, (std::set<std::size_t>{3, 5, 7}));
    c.satir(5, 3s, true);  // Control-click on a selected entry deselects it
    EXPECT_EQ(c.panel.secili, (std::set<std::size_t>{3, 7}));
    c.satir(7, 4s);  // a plain click keeps exactly that entry
    EXPECT_EQ(c.panel.secili, (std::set<std::size_t>{7}));
    // Scrolled: row 0 on screen is entry 10.
    c.panel.kaydirma = 10;
    c.satir(0, 5s);
    EXPECT_EQ(c.panel.secili, (std::set<std::size_t>{10}));
}

TEST(Panel, SatirDisiTiklamalar) {
    CizilmisPanel c;
    EXPECT_FALSE(c.panel.tikla(1000, 115.9, 1, false, c.t0));  // above the list
    EXPECT_FALSE(c.satir(21, 0ms));                            // below the visible rows
    // A double this large doesn't fit any integer type, and converting it would be undefined, so
    // the row has to be range-checked first.
    EXPECT_FALSE(c.panel.tikla(1000, 1e300, 1, false, c.t0));
    EXPECT_FALSE(c.panel.tikla(1000, 200, 0, false, c.t0));  // no scale
    c.panel.kaydirma = 100;                                  // scrolled past the end
    EXPECT_FALSE(c.satir(0, 0ms));
    c.panel.kaydirma = 0;
    c.panel.dizin_geldi("/az", ogeler(2), std::nullopt);
    c.ciz();
    EXPECT_FALSE(c.satir(2, 0ms));  // past the last entry
    EXPECT_TRUE(c.panel.secili.empty());
}

TEST(Panel, IndirDugmesi) {
    CizilmisPanel c;
    EXPECT_FALSE(c.alan("indir"));  // empty selection: nothing
    EXPECT_FALSE(c.panel.bildirim);
    c.satir(6, 0ms);
    c.satir(1, 1s, true);
    c.ciz();
    // Entry 6 was selected before entry 1, yet the paths come in list order because the selection
    // is an ordered set.
    EXPECT_EQ(c.alan("indir"), Istek(Indir{{"/home/a/oge1", "/home/a/oge6"}}));
    EXPECT_EQ(c.panel.bildirim, "İndiriliyor…");
    EXPECT_EQ(c.panel.secili.size(), 2u);  // the selection stays
}

// The empty path is the level above the roots: it offers no folder to upload into, so no request
// results, while going up from it lists the same level again.
TEST(Panel, YukleVeYukari) {
    struct Durum {
        std::string yol;
        std::optional<Istek> yukle, yukari;
    };
    const Durum durumlar[] = {
        {"", std::nullopt, Istek(Listele{""})},
        {"/", Istek(Yukle{"/"}), Istek(Listele{""})},
        {"/Users", Istek(Yukle{"/Users"}), Istek(Listele{"/"})},
        {"C:\\Users", Istek(Yukle{"C:\\Users"}), Istek(Listele{"C:\\"})},
    };
    for (const auto& d : durumlar) {
        CizilmisPanel c(d.yol);
        EXPECT_EQ(c.alan("yukle"), d.yukle) << d.yol;
        // Uploading doesn't wait for a listing, going up does; the upload is therefore clicked
        // first.
        EXPECT_FALSE(c.panel.bekliyor);
        EXPECT_EQ(c.alan("yukari"), d.yukari) << d.yol;
        EXPECT_TRUE(c.panel.bekliyor);
    }
}

TEST(Panel, KapatVeAc) {
    CizilmisPanel c;
    c.satir(4, 0ms);
    EXPECT_EQ(c.alan("kapat"), Istek(Kapat{}));
    EXPECT_FALSE(c.panel.acik);
    // Closing keeps the folder, the entries and the selection.
    EXPECT_EQ(c.panel.ac(), Istek(Listele{"/home/a"}));
    EXPECT_TRUE(c.panel.acik);
    EXPECT_EQ(c.panel.ogeler.size(), 40u);
    EXPECT_EQ(c.panel.secili, (std::set<std::size_t>{4}));
}

}  // namespace
