// etiket: arayuz
// The address-book page: its rules as tables (views and counts, filter and
// order, tag choices, widths) and the page itself driven through the
// headless frame runner (keys, clicks on rows, stars, chips, the toolbar and
// menus), with the actions it queues checked against what each click means.
#include "arayuz/defter_sayfasi.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arayuz/arka_plan.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"

namespace movra_connect::arayuz {
namespace {

using defter::Kayit;
using defter::Tur;
using namespace std::chrono_literals;
namespace ds = defter_sayfasi;

// Builds one book record from the fields the tests vary. The port, user name and note keep their
// defaults, so a test that needs them sets them on the returned record or on the book. An omitted
// branch means a record without one.
Kayit kayit(std::string id, Tur tur, std::string ad, std::string adres,
            std::optional<std::string> grup = std::nullopt,
            std::vector<std::string> etiketler = {}) {
    Kayit k;
    k.id = std::move(id);
    k.icerik.tur = tur;
    k.icerik.ad = std::move(ad);
    k.icerik.adres = std::move(adres);
    k.grup = std::move(grup);
    k.icerik.etiketler = std::move(etiketler);
    return k;
}

// Two branches in the book's order ("Merkez" before "Şube 2"), five
// records in book order: the branches interleaved and one record without a
// branch in the middle, so that ordering by branch is visible.
defter::Defter ornek_defter() {
    defter::Defter d;
    d.gruplar = {{"g1", "Merkez"}, {"g2", "Şube 2"}};
    d.kayitlar = {
        kayit("r1", Tur::Quorvel, "Kasa 1", "123 456 789", "g2", {"Kritik"}),
        kayit("r2", Tur::Rdp, "Sunucu", "10.0.0.5", "g1", {"Sunucu", "kritik"}),
        kayit("r3", Tur::Ssh, "Depo", "depo.local"),
        kayit("r4", Tur::Quorvel, "Kasa 2", "987654321", "g1"),
        kayit("r5", Tur::Quorvel, "Yazıcı", "yazici.local", "g2", {"Şube"}),
    };
    // Index 1 is r2, the RDP record. Its port differs from the RDP default of 3389, which makes
    // the port part of what the page has to show.
    d.kayitlar[1].icerik.port = 3390;
    d.kayitlar[1].icerik.kullanici = "admin";
    // Only two of the tags in use get a colour entry here; "kritik" on r2 and "Şube" on r5 have
    // none of their own spelling.
    d.etiketler = {{"Kritik", defter::Renk::Kirmizi}, {"Sunucu", defter::Renk::Gri}};
    return d;
}

// Reduces records to their ids in list order, so a single comparison checks both which records are
// listed and in what order.
std::vector<std::string> idler(const std::vector<Kayit>& ks) {
    std::vector<std::string> s;
    for (const auto& k : ks) s.push_back(k.id);
    return s;
}

// The page alone in a full window, as the central area hands it over.
struct Sahne {
    // Declared before the page state on purpose: members are built in this order and destroyed in
    // reverse, so the context that the state points to outlives the state.
    Kosucu k;
    std::unique_ptr<Arayuz> a = std::make_unique<Arayuz>();
    // Actions pile up here across frames and nothing in the scene empties the list. A test that
    // looks at one step after another clears it in between.
    std::vector<Eylem> eylemler;
    bool koyu = false;

    // The default width is above the 1060 at which the detail column appears, so tests that don't
    // choose a size see all three columns.
    explicit Sahne(ImVec2 boyut = {1280, 760}) : k(boyut) {
        a->baglam = &k.baglam();
        a->sayfa = Sayfa::Tumu{};
        a->defter = ornek_defter();
        // Keyed by number, not by the text in the record: r1 is written "123 456 789" and is
        // online through 123456789, while r4 is known to be offline. r5 has a host name and
        // therefore no entry.
        a->durumlar = {{123456789, true}, {987654321, false}};
    }
    // Draws one frame of the page. The host window is placed over the entire viewport, so column
    // widths measured by the tests add up to the scene's width. NoNav keeps ImGui's own keyboard
    // navigation out of this window, leaving the arrow keys and Enter to the page.
    void ciz() {
        const ImGuiViewport* v = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(v->Pos);
        ImGui::SetNextWindowSize(v->Size);
        ImGui::Begin("##ana", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
        ds::ciz(*a, Palet::sec(koyu), eylemler);
        ImGui::End();
    }
    // The returned function captures this scene by pointer, so it may only be run while the scene
    // is alive and has not moved.
    Kosucu::KareIslevi f() {
        return [this] { ciz(); };
    }
    void kare() { k.kare(f()); }
    // Clicking runs frames by itself, so a test may click before it has called kare().
    void tikla(std::string_view id) { k.tikla(id, f()); }
    void tus(int kod) { k.tus(kod, f()); }
    // Both lookups read what the runner recorded while drawing. After a direct change to the
    // state, run kare() first, or the answer describes the screen before the change.
    bool cizildi(std::string_view id) const { return k.kayit().alan(id) != nullptr; }
    bool yazildi(std::string_view metin) const { return k.kayit().yazi(metin) != nullptr; }

    // The queued actions of one kind.
    template <class T>
    std::vector<T> eylem() const {
        // Copies the matching actions in the order they were queued, skipping the other kinds, so
        // a test can check both the count and the sequence.
        std::vector<T> s;
        for (const auto& e : eylemler)
            if (const T* t = std::get_if<T>(&e.deger)) s.push_back(*t);
        return s;
    }
    // Looks through the queued window openings and returns the first one of type T. An older
    // opening of the same type would hide a newer one, which is why tests clear the queue before
    // opening the same dialog again.
    template <class T>
    std::optional<T> pencere() const {
        for (const auto& e : eylem<Eylem::PencereAc>())
            if (const T* t = std::get_if<T>(&e.pencere)) return *t;
        return std::nullopt;
    }
};

// ---- Tables ----

TEST(DefterKurallari, GorunumlerVeSayilar) {
    Sahne s;
    Arayuz& a = *s.a;
    // Listed out of book order and with an id that names no record: the view must still come out
    // as r1, r3.
    a.sik_kullanilanlar = {"r3", "r1", "olmayan"};
    a.yerel_ag = {{987654321, "127.0.0.1:1", "kasa2"}};  // LAN wins over the map's "offline"
    const auto d = ornek_defter();
    struct Durum {
        Sayfa sayfa;
        std::string baslik;
        std::vector<std::string> kayitlar;
        bool sirali;
    };
    // The second to last row is the record without a branch; the last shows that the history page
    // falls back to the same title and list as the full view. Views that span branches ask for
    // ordering by branch, while single-branch views don't need it.
    const Durum durumlar[] = {
        {Sayfa::Tumu{}, "Tüm bilgisayarlar", {"r1", "r2", "r3", "r4", "r5"}, true},
        {Sayfa::SikKullanilanlar{}, "Sık kullanılanlar", {"r1", "r3"}, true},
        {Sayfa::Cevrimici{}, "Çevrimiçi", {"r1", "r4"}, true},
        {Sayfa::Sube{"g2"}, "Şube 2", {"r1", "r5"}, false},
        {Sayfa::Subesiz{}, "Şubesiz", {"r3"}, false},
        {Sayfa::Gecmis{}, "Tüm bilgisayarlar", {"r1", "r2", "r3", "r4", "r5"}, true},
    };
    for (const auto& c : durumlar) {
        a.sayfa = c.sayfa;
        SCOPED_TRACE(c.baslik);
        auto g = ds::gorunum(a, d);
        // Stops before the result is dereferenced: a view can be absent, as the deleted branch
        // below shows.
        ASSERT_TRUE(g);
        EXPECT_EQ(g->baslik, c.baslik);
        EXPECT_EQ(idler(g->kayitlar), c.kayitlar);
        EXPECT_EQ(g->sube_sirali, c.sirali);
    }
    // A branch id that the book doesn't have gives no view at all, which callers must tell apart
    // from a view with an empty list.
    a.sayfa = Sayfa::Sube{"silinmis"};
    EXPECT_FALSE(ds::gorunum(a, d));

    const auto sayilar = ds::yan_sayilari(a, d);
    EXPECT_EQ(sayilar.tumu, 5u);
    EXPECT_EQ(sayilar.sik, 2u);  // an id naming no record does not count
    EXPECT_EQ(sayilar.cevrimici, 2u);
    EXPECT_EQ(sayilar.subesiz, 1u);
    using Cift = std::pair<std::size_t, std::size_t>;
    // Each pair is online count, then total, in the book's branch order. "Merkez" holds r2 and r4
    // with r4 online through the LAN; "Şube 2" holds r1 and r5 with r1 online.
    EXPECT_EQ(sayilar.subeler, (std::vector<Cift>{{1, 2}, {1, 2}}));

    // RDP and SSH records are never online, whatever their address says.
    a.yerel_ag = {{123456789, "127.0.0.1:1", "x"}};
    // The first two records carry a number that both the map and the LAN list call online, so
    // their kind alone must keep them out. The third is of the right kind but has a host name,
    // which matches no number.
    defter::Defter rdp;
    rdp.kayitlar = {kayit("a", Tur::Rdp, "a", "123456789"), kayit("b", Tur::Ssh, "b", "123456789"),
                    kayit("c", Tur::Quorvel, "c", "ofis.local")};
    a.sayfa = Sayfa::Cevrimici{};
    EXPECT_TRUE(ds::gorunum_kayitlari(a, rdp).empty());
    // With no favourites the view is empty; it must not fall back to listing everything.
    a.sik_kullanilanlar.clear();
    a.sayfa = Sayfa::SikKullanilanlar{};
    EXPECT_TRUE(ds::gorunum_kayitlari(a, d).empty());
}

TEST(DefterKurallari, SuzgecVeSira) {
    Sahne s;
    Arayuz& a = *s.a;
    const auto d = ornek_defter();
    struct Durum {
        const char* ad;
        std::string arama;
        std::optional<std::string> etiket;
        bool sirali;
        std::vector<std::string> beklenen;
    };
    // Ordered, the book r1 to r5 becomes r2, r4 (Merkez), r1, r5 (Şube 2), then r3. The search
    // "kasa" keeps r1 and r4, and r4 comes first because its branch does. Branch names are
    // searched too, and "şubesiz" finds the record without a branch. The tag filter compares
    // exactly, so "Kritik" and "kritik" pick different records, and with a search text both
    // conditions must hold.
    const Durum durumlar[] = {
        // Branches in the book's group order, records without one last,
        // book order within a branch.
        {"sirali", "", std::nullopt, true, {"r2", "r4", "r1", "r5", "r3"}},
        {"sirasiz", "", std::nullopt, false, {"r1", "r2", "r3", "r4", "r5"}},
        {"yalniz bosluk", "   ", std::nullopt, true, {"r2", "r4", "r1", "r5", "r3"}},
        {"arama", "kasa", std::nullopt, true, {"r4", "r1"}},
        {"bastaki bosluk eslesir'e gider", "  kasa", std::nullopt, true, {"r4", "r1"}},
        {"sube adi", "merkez", std::nullopt, true, {"r2", "r4"}},
        {"subesiz adi", "şubesiz", std::nullopt, true, {"r3"}},
        {"isim numarasi", "2", std::nullopt, false, {"r4"}},
        {"etiket birebir", "", "Kritik", true, {"r1"}},
        {"etiket buyuk kucuk", "", "kritik", true, {"r2"}},
        {"etiket ve arama", "sunucu", "kritik", true, {"r2"}},
        {"eslesen yok", "yok-boyle-bir-sey", std::nullopt, true, {}},
    };
    for (const auto& c : durumlar) {
        SCOPED_TRACE(c.ad);
        a.arama = c.arama;
        a.etiket_suzgeci = c.etiket;
        // The filter works on the list it is handed, here the whole book, so this table tests
        // filtering apart from the choice of view.
        EXPECT_EQ(idler(ds::suz(a, d, d.kayitlar, c.sirali)), c.beklenen);
    }
    a.etiket_suzgeci.reset();
    // The count line quotes the search without its outer blanks and counts the listed records,
    // here r4 and r1.
    a.arama = "  kasa ";
    auto l = ds::suz(a, d, d.kayitlar, true);
    EXPECT_EQ(ds::sayi_satiri(a, l), "\"kasa\" için 2 sonuç");
    // A search of blanks counts as no search, so the line changes to totals. One is online: r1,
    // since r4 is offline in the map and this test adds no LAN entry.
    a.arama = " ";
    l = ds::suz(a, d, d.kayitlar, true);
    EXPECT_EQ(ds::sayi_satiri(a, l), "5 bilgisayar · 1 çevrimiçi");
}

TEST(DefterKurallari, EtiketSecenekleriVeRenkleri) {
    std::vector<Kayit> ks = {
        kayit("a", Tur::Quorvel, "a", "1", std::nullopt, {"kritik", "Şube", "Kritik"}),
        kayit("b", Tur::Quorvel, "b", "2", std::nullopt, {"Kritik", "Ankara"}),
    };
    // Choices are unique and sorted by bytes: "Kritik" is used by both records but listed once,
    // capitals come before small letters, and "Ş" follows all ASCII because its UTF-8 bytes are
    // higher.
    EXPECT_EQ(ds::etiket_secenekleri(ks),
              (std::vector<std::string>{"Ankara", "Kritik", "kritik", "Şube"}));
    defter::Defter d;
    // The first and third names are equal once ASCII case is ignored but have different colours,
    // so the lookup's preference for the earlier entry shows.
    d.etiketler = {{"Kritik", defter::Renk::Kirmizi},
                   {"izmir", defter::Renk::Mor},
                   {"KRITIK", defter::Renk::Mavi}};
    struct Durum {
        std::string ad;
        defter::Renk renk;
    };
    const Durum durumlar[] = {
        {"Kritik", defter::Renk::Kirmizi},
        {"kritik", defter::Renk::Kirmizi},  // ASCII case ignored, first match
        {"İzmir", defter::Renk::Gri},       // non-ASCII letters are not folded
        {"izmir", defter::Renk::Mor},
        {"Bilinmeyen", defter::Renk::Gri},
    };
    for (const auto& c : durumlar) EXPECT_EQ(ds::etiket_rengi(d, c.ad), c.renk) << c.ad;
}

TEST(DefterKurallari, Genislikler) {
    struct Durum {
        float W, L, T, R;
        bool genis, etiketler;
    };
    // The expected numbers follow a pattern. L is 34% of the width held between 190 and 330: 700
    // gives 238, 500 would give 170 and is raised to 190, 1000 would give 340 and is cut to 330. T
    // is L + 150. R is W - 40 up to 760 and W - 146 from 761 on, where the wide layout starts. At
    // 400 only 20 units lie between T and R, and the tags are dropped.
    const Durum durumlar[] = {
        {700, 238, 388, 660, false, true},       {500, 190, 340, 460, false, true},
        {1000, 330, 480, 854, true, true},       {400, 190, 340, 360, false, false},
        {760, 258.4f, 408.4f, 720, false, true}, {761, 258.74f, 408.74f, 615, true, true},
    };
    for (const auto& c : durumlar) {
        SCOPED_TRACE(c.W);
        const auto g = ds::Geometri::hesapla(c.W);
        // Compared with a tolerance because products such as 760 × 0.34 have no exact float value.
        EXPECT_NEAR(g.L, c.L, 0.01);
        EXPECT_NEAR(g.T, c.T, 0.01);
        EXPECT_NEAR(g.R, c.R, 0.01);
        EXPECT_EQ(g.genis, c.genis);
        EXPECT_EQ(g.etiketler, c.etiketler);
    }
    // These values fit the width minus 150, held between 220 and 420: 370 lands exactly on the
    // lower bound, 500 gives 350, and 800 would give 650 and is cut to 420.
    const std::pair<float, float> arama[] = {{300, 220}, {370, 220}, {500, 350}, {800, 420}};
    for (auto [W, w] : arama) EXPECT_EQ(ds::arama_genisligi(W), w) << W;
}

TEST(DefterKurallari, Metinler) {
    // Section titles use Turkish capitals: "i" becomes "İ" and "ı" becomes "I". Plain ASCII
    // upper-casing would turn "bilgi" into "BILGI" and leave "ı" alone.
    const std::pair<std::string, std::string> basliklar[] = {
        {"Şubeler", "ŞUBELER"}, {"Görünüm", "GÖRÜNÜM"}, {"bilgi", "BİLGİ"}, {"ıi", "Iİ"}};
    for (const auto& [g, b] : basliklar) EXPECT_EQ(ds::bolum_metni(g), b);

    struct Tur_ {
        Kayit k;
        std::string tur, adres;
    };
    // Takes the record by value and returns the changed copy, so port and user can be set inside
    // the table's initialiser.
    auto ile = [](Kayit k, std::optional<uint16_t> port, std::optional<std::string> kullanici) {
        k.icerik.port = port;
        k.icerik.kullanici = std::move(kullanici);
        return k;
    };
    // A port is appended only when it isn't the kind's default: 3389 for RDP and 22 for SSH
    // disappear, 3390 and 2222 stay. The first row's kind shows no port even when one is set. A
    // user name that is present but empty still adds the separator, unlike one that is absent.
    const Tur_ durumlar[] = {
        {ile(kayit("a", Tur::Quorvel, "a", "123 456 789"), 5000, std::nullopt), "Movra Zoredez",
         "123 456 789"},
        {ile(kayit("b", Tur::Rdp, "b", "h"), 3389, std::nullopt), "Uzak Masaüstü", "h"},
        {ile(kayit("c", Tur::Rdp, "c", "h"), 3390, "ali"), "Uzak Masaüstü · ali", "h:3390"},
        {ile(kayit("d", Tur::Rdp, "d", "h"), std::nullopt, ""), "Uzak Masaüstü · ", "h"},
        {ile(kayit("e", Tur::Ssh, "e", "h"), 22, std::nullopt), "SSH", "h"},
        {ile(kayit("f", Tur::Ssh, "f", "h"), 2222, std::nullopt), "SSH", "h:2222"},
    };
    for (const auto& c : durumlar) {
        EXPECT_EQ(ds::tur_adi(c.k), c.tur) << c.k.id;
        EXPECT_EQ(ds::adres_metni(c.k), c.adres) << c.k.id;
    }

    const Kayit k = kayit("k", Tur::Quorvel, "k", "111222333");
    // Only the 500 and 700 entries match in both kind and address text, so the newest is 700
    // although 900 and 990 are later. The times are out of order on purpose: the result must be
    // the largest, not the first or last match.
    std::vector<SonBaglanti> sonlar = {
        {"111222333", "", std::nullopt, 500, Tur::Quorvel},
        {"111222333", "", std::nullopt, 900, Tur::Rdp},  // another kind
        {"111222333", "", std::nullopt, 700, Tur::Quorvel},
        {"111 222 333", "", std::nullopt, 990, Tur::Quorvel},  // not byte-equal
    };
    EXPECT_EQ(ds::son_baglanti(sonlar, k), 700u);
    EXPECT_EQ(ds::son_baglantilari(sonlar, k).size(), 2u);
    // No history gives an empty result, not time zero.
    EXPECT_FALSE(ds::son_baglanti({}, k));
}

TEST(DefterKurallari, KopyaGeriBildirimi) {
    Sahne s;
    Arayuz& a = *s.a;
    // Starts well after the clock's zero so that the case five seconds earlier is still a positive
    // time.
    const Saat::time_point t0 = Saat::time_point{} + 100s;
    a.kopya_isareti = "adres";
    a.kopya_zamani = t0;
    // The copied mark lasts 1500 ms with the end excluded: 1499 still shows it and 1500 doesn't.
    EXPECT_TRUE(ds::kopyalandi_mi(a, "adres", t0 + 1400ms));
    EXPECT_TRUE(ds::kopyalandi_mi(a, "adres", t0 + 1499ms));
    EXPECT_FALSE(ds::kopyalandi_mi(a, "adres", t0 + 1500ms));
    EXPECT_TRUE(ds::kopyalandi_mi(a, "adres", t0 - 5s));  // clock went back
    // The time is within the limit, but the mark belongs to another button, so only the button
    // that was pressed changes.
    EXPECT_FALSE(ds::kopyalandi_mi(a, "baglanti", t0 + 1ms));
}

// ---- The page, headless ----

TEST(DefterSayfasi, SutunlarGenisligeGore) {
    // One unit on each side of the limit. At 1059 the middle column gets 1059 - 244 = 815; at 1060
    // the detail column takes 318 and leaves 498. A new scene for each width keeps the first
    // layout from affecting the second.
    for (float w : {1059.0f, 1060.0f}) {
        Sahne s({w, 700});
        s.kare();
        const ImRect* yan = s.k.kayit().alan("defter-yan");
        const ImRect* orta = s.k.kayit().alan("defter-orta");
        ASSERT_TRUE(yan && orta);
        EXPECT_EQ(yan->GetWidth(), 244);
        if (w < 1060) {
            EXPECT_FALSE(s.cizildi("defter-detay"));
            EXPECT_EQ(orta->GetWidth(), w - 244);
        } else {
            const ImRect* detay = s.k.kayit().alan("defter-detay");
            ASSERT_TRUE(detay);
            EXPECT_EQ(detay->GetWidth(), 318);
            EXPECT_EQ(detay->Max.x, w);
            EXPECT_EQ(orta->GetWidth(), w - 244 - 318);
        }
    }
}

TEST(DefterSayfasi, DefterYokkenDurumKarti) {
    Sahne s;
    s.a->defter.reset();
    // With no book, the stored error text is shown in place of the columns; without an error, a
    // general message takes its place.
    s.a->defter_hatasi = "defter.bin okunamadı";
    s.kare();
    EXPECT_TRUE(s.yazildi("defter.bin okunamadı"));
    EXPECT_FALSE(s.cizildi("defter-yan"));
    EXPECT_FALSE(s.cizildi("defter-detay"));
    const auto* y = s.k.kayit().yazi("defter.bin okunamadı");
    EXPECT_GE(y->konum.y, 70);
    s.a->defter_hatasi.reset();
    s.kare();
    EXPECT_TRUE(s.yazildi("Adres defteri yüklenemedi."));
    // While the book is being worked on, an error left from before must stay hidden, even though
    // it is still set.
    s.a->defter_isleniyor = true;
    s.a->defter_hatasi = "x";
    s.kare();
    EXPECT_FALSE(s.yazildi("x"));
}

TEST(DefterSayfasi, KlavyeSecimiVeOnarimi) {
    Sahne s;
    // The first frame also makes the first selection, so tests that rely on r2 being selected draw
    // once before they act.
    s.kare();
    // Nothing selected: the first listed record (ordered by branch).
    EXPECT_EQ(s.a->secili, "r2");
    s.tus(SDL_SCANCODE_DOWN);
    EXPECT_EQ(s.a->secili, "r4");
    s.tus(SDL_SCANCODE_UP);
    EXPECT_EQ(s.a->secili, "r2");
    s.tus(SDL_SCANCODE_UP);
    EXPECT_EQ(s.a->secili, "r2");
    // From r2 the list goes r4, r1, r5, r3. Four presses reach the end and the other two must not
    // wrap around or clear the selection.
    for (int i = 0; i < 6; ++i) s.tus(SDL_SCANCODE_DOWN);
    EXPECT_EQ(s.a->secili, "r3");  // stays on the last
    // Moving the selection queues nothing; only Enter does.
    EXPECT_TRUE(s.eylemler.empty());
    s.tus(SDL_SCANCODE_RETURN);
    ASSERT_EQ(s.eylem<Eylem::KaydaBaglan>().size(), 1u);
    EXPECT_EQ(s.eylem<Eylem::KaydaBaglan>()[0].id, "r3");

    // A search that hides the selected record: the first listed one.
    s.a->arama = "kasa";
    s.kare();
    // The matches are r4 and r1 in branch order, so the repair follows the listed order and not
    // the book's, which would give r1.
    EXPECT_EQ(s.a->secili, "r4");
    // A search that lists nothing leaves the selection, and the detail
    // pane still shows it.
    s.a->arama = "yok-boyle";
    s.kare();
    EXPECT_EQ(s.a->secili, "r4");
    EXPECT_TRUE(s.yazildi("Aramayla eşleşen bilgisayar yok."));
    EXPECT_TRUE(s.yazildi("Kasa 2"));
    s.tus(SDL_SCANCODE_DOWN);
    EXPECT_EQ(s.a->secili, "r4");

    // A deleted record: the pane shows its empty state until the list
    // repairs the selection.
    s.a->arama.clear();
    s.a->secili = "silindi";
    // Both checks below hold after this single frame, so the pane has read the old id before the
    // list replaces it with r2.
    s.kare();
    EXPECT_TRUE(s.yazildi("Bir bilgisayar seçin"));
    EXPECT_EQ(s.a->secili, "r2");
}

TEST(DefterSayfasi, OdakVeyaPencereVarkenTuslarListeyeGitmez) {
    Sahne s;
    s.kare();
    // Gives the search field the keyboard focus. Down and Enter then belong to the text field and
    // must neither move the selection nor connect.
    s.tikla("genel-arama");
    s.eylemler.clear();
    s.tus(SDL_SCANCODE_DOWN);
    s.tus(SDL_SCANCODE_RETURN);
    EXPECT_EQ(s.a->secili, "r2");
    EXPECT_TRUE(s.eylem<Eylem::KaydaBaglan>().empty());

    Sahne d;
    d.kare();
    // The dialog is set directly in the state, not opened by a click, so the queue stays empty
    // from the start and the last check can demand that it is still empty.
    d.a->pencere = pencereler::NumaraYenile{};
    d.tus(SDL_SCANCODE_DOWN);
    d.tus(SDL_SCANCODE_RETURN);
    EXPECT_EQ(d.a->secili, "r2");
    EXPECT_TRUE(d.eylemler.empty());
}

TEST(DefterSayfasi, YildizSecimiDegistirmez) {
    Sahne s;
    s.kare();
    // The starting selection must be a row other than the clicked one, otherwise the check after
    // the star click would prove nothing.
    ASSERT_EQ(s.a->secili, "r2");
    s.tikla("yildiz/r1");
    ASSERT_EQ(s.eylem<Eylem::SikKullanilan>().size(), 1u);
    EXPECT_EQ(s.eylem<Eylem::SikKullanilan>()[0].id, "r1");
    EXPECT_EQ(s.a->secili, "r2");
    // The row beside it still selects.
    s.tikla("satir/r1");
    EXPECT_EQ(s.a->secili, "r1");
    // The queue isn't cleared, so a count still at one shows that the row click didn't toggle the
    // favourite again.
    EXPECT_EQ(s.eylem<Eylem::SikKullanilan>().size(), 1u);
}

TEST(DefterSayfasi, CiftTikBaglanir) {
    Sahne s;
    s.kare();
    s.tikla("satir/r3");
    EXPECT_EQ(s.a->secili, "r3");
    EXPECT_TRUE(s.eylem<Eylem::KaydaBaglan>().empty());
    // A second click on the same row straight after the first acts as a double click. The first
    // one only selected, so connecting needs both.
    s.tikla("satir/r3");
    ASSERT_EQ(s.eylem<Eylem::KaydaBaglan>().size(), 1u);
    EXPECT_EQ(s.eylem<Eylem::KaydaBaglan>()[0].id, "r3");
}

TEST(DefterSayfasi, EscapeAramayiSiler) {
    Sahne s;
    s.kare();
    s.tikla("genel-arama");
    s.k.yaz("kasa", s.f());
    s.kare();
    EXPECT_EQ(s.a->arama, "kasa");
    // r2 is "Sunucu" and doesn't match "kasa", so its row tells whether the filter is in force:
    // gone while the text stands, back once Escape has cleared it.
    EXPECT_FALSE(s.cizildi("satir/r2"));
    s.tus(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(s.a->arama, "");
    EXPECT_TRUE(s.cizildi("satir/r2"));
    // Escape with the focus elsewhere leaves the text.
    s.a->arama = "kasa";
    s.kare();
    s.tus(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(s.a->arama, "kasa");
}

TEST(DefterSayfasi, EtiketCipleriSuzer) {
    Sahne s;
    s.kare();
    EXPECT_TRUE(s.cizildi("Tümü##cip"));
    // The part after ## belongs to ImGui's id and isn't shown, so a chip labelled like another
    // widget keeps its own identity.
    s.tikla("Kritik##cip");
    EXPECT_EQ(s.a->etiket_suzgeci, "Kritik");
    s.kare();
    EXPECT_TRUE(s.cizildi("satir/r1"));
    EXPECT_FALSE(s.cizildi("satir/r2"));  // "kritik" is another tag
    // Clicking the active chip again switches the filter off, the same result as clicking "Tümü".
    s.tikla("Kritik##cip");
    EXPECT_FALSE(s.a->etiket_suzgeci);
    s.tikla("kritik##cip");
    EXPECT_EQ(s.a->etiket_suzgeci, "kritik");
    s.tikla("Tümü##cip");
    EXPECT_FALSE(s.a->etiket_suzgeci);

    // Fifteen tags: "Tümü" and the first twelve in byte order.
    auto d = ornek_defter();
    // Index 2 is r3, the only record without a branch, so in that view the chips come from its
    // tags alone.
    d.kayitlar[2].icerik.etiketler.clear();
    // Makes "ta" to "to". The twelfth is "tl", the last chip drawn, and "tm" is the first one left
    // out.
    for (char c = 'a'; c < 'a' + 15; ++c) d.kayitlar[2].icerik.etiketler.push_back({'t', c});
    s.a->defter = d;
    s.a->sayfa = Sayfa::Subesiz{};
    s.kare();
    EXPECT_TRUE(s.cizildi("ta##cip"));
    EXPECT_TRUE(s.cizildi("tl##cip"));
    EXPECT_FALSE(s.cizildi("tm##cip"));
    // A view without tags has no chip row.
    d.kayitlar[2].icerik.etiketler.clear();
    s.a->defter = d;
    ++s.a->defter_surumu;  // a changed book is announced, as the window does
    s.kare();
    EXPECT_FALSE(s.cizildi("Tümü##cip"));
}

TEST(DefterSayfasi, AracCubuguPencereleri) {
    Sahne s;
    s.a->sayfa = Sayfa::Sube{"g1"};
    // Opened from a branch view, the form starts with that branch filled in. It has no id, which
    // marks a new record, and its content is untouched defaults.
    s.tikla("+ Bilgisayar");
    auto f = s.pencere<pencereler::KayitFormu>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->form.grup, "g1");
    EXPECT_FALSE(f->form.id);
    EXPECT_EQ(f->form.icerik, defter::KayitIcerik{});

    for (Sayfa sayfa : {Sayfa(Sayfa::Tumu{}), Sayfa(Sayfa::Subesiz{}), Sayfa(Sayfa::Cevrimici{})}) {
        // Needed in each round, because the lookup returns the first matching form and would
        // otherwise find the one from the g1 view.
        s.eylemler.clear();
        s.a->sayfa = sayfa;
        s.tikla("+ Bilgisayar");
        auto g = s.pencere<pencereler::KayitFormu>();
        ASSERT_TRUE(g);
        EXPECT_FALSE(g->form.grup);
    }

    s.eylemler.clear();
    // The id is matched as text, including the three leading blanks. The menu's entries can be
    // clicked only after this click has opened it.
    s.tikla("   ##defter-menu-dugmesi");
    s.tikla("CSV'den içe aktar…");
    auto csv = s.pencere<pencereler::CsvIceAktar>();
    ASSERT_TRUE(csv);
    EXPECT_TRUE(csv->form.dosya.empty());
    EXPECT_TRUE(csv->form.satirlar.empty());
    EXPECT_FALSE(csv->form.hata);
    EXPECT_FALSE(csv->form.mesgul);

    s.eylemler.clear();
    s.tikla("   ##defter-menu-dugmesi");
    s.tikla("Etiketler…");
    auto et = s.pencere<pencereler::Etiketler>();
    ASSERT_TRUE(et);
    // The tag dialog starts with the book's present tag list and an empty row for a new tag,
    // preset to blue.
    EXPECT_EQ(et->etiketler, ornek_defter().etiketler);
    EXPECT_EQ(et->yeni_renk, defter::Renk::Mavi);
    EXPECT_TRUE(et->yeni_ad.empty());

    s.eylemler.clear();
    // The plus beside the section title opens the same dialog type as renaming a branch; the
    // absent id is what makes it a new one.
    s.tikla("bolum-ekle/Şubeler");
    auto sube = s.pencere<pencereler::Sube>();
    ASSERT_TRUE(sube);
    EXPECT_TRUE(sube->ad.empty());
    EXPECT_FALSE(sube->id);
}

TEST(DefterSayfasi, SubeMenusu) {
    Sahne s;
    s.a->sayfa = Sayfa::Sube{"g2"};
    s.tikla("Şubeyi düzenle");
    s.tikla("Adını değiştir…");
    auto sube = s.pencere<pencereler::Sube>();
    ASSERT_TRUE(sube);
    // Renaming carries both the current name and the id, so the dialog knows which branch to
    // change.
    EXPECT_EQ(sube->ad, "Şube 2");
    EXPECT_EQ(sube->id, "g2");
    s.eylemler.clear();
    s.tikla("Şubeyi düzenle");
    s.tikla("Şubeyi sil…");
    auto sil = s.pencere<pencereler::SilOnayi>();
    ASSERT_TRUE(sil);
    // The confirmation dialog serves more than branches; this flag says that the id names a
    // branch.
    EXPECT_TRUE(sil->sube);
    EXPECT_EQ(sil->id, "g2");
    EXPECT_EQ(sil->ad, "Şube 2");
    // No branch menu outside a branch view.
    s.a->sayfa = Sayfa::Tumu{};
    s.kare();
    EXPECT_FALSE(s.cizildi("Şubeyi düzenle"));
}

TEST(DefterSayfasi, KaybolanSubeSifirlanir) {
    Sahne s;
    s.a->sayfa = Sayfa::Sube{"silinmis"};
    s.kare();
    // The page doesn't fail on a view that is gone: it queues a request to go to the full view,
    // once for the frame.
    const auto git = s.eylem<Eylem::SayfayaGit>();
    ASSERT_EQ(git.size(), 1u);
    EXPECT_TRUE(git[0].sayfa.mi<Sayfa::Tumu>());
    // The middle column is empty in that frame; the side bar and the pane
    // are drawn as usual.
    EXPECT_FALSE(s.cizildi("genel-arama"));
    EXPECT_FALSE(s.cizildi("satir/r1"));
    EXPECT_TRUE(s.cizildi("yan/Tüm bilgisayarlar"));
    EXPECT_TRUE(s.cizildi("defter-detay"));
}

TEST(DefterSayfasi, YanCubugu) {
    Sahne s;
    s.a->sik_kullanilanlar = {"r1"};
    s.kare();
    EXPECT_TRUE(s.yazildi("GÖRÜNÜM"));
    EXPECT_TRUE(s.yazildi("ŞUBELER"));
    // Online over total: "Şube 2" has r1 online, while "Merkez" has none because r4 is offline and
    // no LAN entry is set.
    EXPECT_TRUE(s.yazildi("1/2"));
    EXPECT_TRUE(s.yazildi("0/2"));
    EXPECT_TRUE(s.cizildi("yan/subesiz"));
    EXPECT_FALSE(s.cizildi("bolum-ekle/Görünüm"));
    // The full view is already open, yet clicking its entry still queues a navigation, so two
    // clicks give two actions in click order.
    s.tikla("yan/Tüm bilgisayarlar");
    s.tikla("yan/sube/g2");
    const auto git = s.eylem<Eylem::SayfayaGit>();
    ASSERT_EQ(git.size(), 2u);
    EXPECT_TRUE(git[0].sayfa.mi<Sayfa::Tumu>());
    EXPECT_EQ(git[1].sayfa, Sayfa(Sayfa::Sube{"g2"}));

    // An empty book: zero counts, no "Şubesiz", the hint.
    s.a->defter = defter::Defter{};
    s.kare();
    EXPECT_FALSE(s.cizildi("yan/subesiz"));
    EXPECT_TRUE(s.yazildi("Bu görünümde bilgisayar yok."));
    EXPECT_TRUE(s.cizildi("defter-detay"));
}

TEST(DefterSayfasi, AyrintiBolmesi) {
    Sahne s;
    // The same address is used for every entry, so only the kind separates them: times 1, 2, 4, 5
    // and 6 are RDP and 3 is SSH.
    s.a->son_baglantilar = {
        {"10.0.0.5", "", std::nullopt, 1, Tur::Rdp}, {"10.0.0.5", "", std::nullopt, 2, Tur::Rdp},
        {"10.0.0.5", "", std::nullopt, 3, Tur::Ssh}, {"10.0.0.5", "", std::nullopt, 4, Tur::Rdp},
        {"10.0.0.5", "", std::nullopt, 5, Tur::Rdp}, {"10.0.0.5", "", std::nullopt, 6, Tur::Rdp},
    };
    s.a->defter->kayitlar[1].icerik.not_ = "Yedek her gece";
    s.a->secili = "r2";
    s.kare();
    EXPECT_TRUE(s.yazildi("Uzak Masaüstü (RDP)"));
    EXPECT_TRUE(s.yazildi("Merkez · Uzak Masaüstü · admin"));
    EXPECT_TRUE(s.yazildi("Kullanıcı"));
    // An RDP record shows its user name where the program's own kind has a line for the permanent
    // password.
    EXPECT_FALSE(s.yazildi("Kalıcı şifre"));
    EXPECT_TRUE(s.yazildi("3390"));
    EXPECT_TRUE(s.yazildi("NOT"));
    // Four of the five RDP connections, none of the SSH one.
    const auto satirlar = std::count_if(
        s.k.kayit().yazilar.begin(), s.k.kayit().yazilar.end(),
        [](const CizilenYazi& y) { return y.metin == "dün" || y.metin.ends_with("gün önce"); });
    EXPECT_EQ(satirlar, 4);

    // After ### ImGui derives the id from the rest alone, so the button's visible text can change
    // to "Kopyalandı" while the button stays the same one.
    s.tikla("Adresi kopyala###detay-kopyala");
    const auto k = s.eylem<Eylem::Kopyala>();
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].metin, "10.0.0.5");
    EXPECT_EQ(k[0].isaret, "adres");
    // The page only queues the copy. The test plays the part of whoever carries it out by setting
    // the mark and the time, taken from the runner's clock so that the 1500 ms limit has just
    // begun.
    s.a->kopya_isareti = "adres";
    s.a->kopya_zamani = s.k.simdi;
    s.kare();
    EXPECT_TRUE(s.yazildi("Kopyalandı"));
    s.tikla("detay-baglan");
    ASSERT_EQ(s.eylem<Eylem::KaydaBaglan>().size(), 1u);
    EXPECT_EQ(s.eylem<Eylem::KaydaBaglan>()[0].id, "r2");

    // An own-kind record that is offline.
    s.a->secili = "r4";
    s.kare();
    const auto* y = s.k.kayit().yazi("Kapalı");
    ASSERT_TRUE(y);
    // r4 has no stored password and no history entry, so both lines show their empty wording.
    EXPECT_TRUE(s.yazildi("Yok · bağlanırken sorulur"));
    EXPECT_TRUE(s.yazildi("Bu bilgisayardan henüz bağlanılmadı."));
    // A note of blanks shows no box.
    s.a->defter->kayitlar[1].icerik.not_ = " \t ";
    s.a->secili = "r2";
    s.kare();
    // Confirms that the pane really shows r2 again, so the missing note title below is due to the
    // blank note and not to another record.
    EXPECT_TRUE(s.yazildi("Uzak Masaüstü (RDP)"));
    EXPECT_FALSE(s.yazildi("NOT"));
}

}  // namespace
}  // namespace movra_connect::arayuz
