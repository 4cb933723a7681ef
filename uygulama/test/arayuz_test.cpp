// etiket: arayuz
// The main window's state, theme, widget kit and top bar, driven through the
// headless frame runner: a real ImGui context with the window's fonts, input
// fed frame by frame, widgets clicked by their recorded ids.
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "arayuz/ana_pencere.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/tema.h"
#include "arayuz/ust.h"
#include "gecici_klasor.h"
#include "pano.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte, without newline translation, so results can be compared with exact
// contents. A file that cannot be opened yields an empty string rather than an error, so a
// comparison with non-empty text also proves that the file exists.
std::string dosya_oku(const fs::path& yol) {
    std::ifstream d(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream's state is not checked, so the folder has to exist
// already: a failed write would only show up in the caller's later expectations.
void dosya_yaz(const fs::path& yol, std::string_view icerik) {
    std::ofstream d(yol, std::ios::binary | std::ios::trunc);
    d << icerik;
}

// The colours as published for the window (red, green, blue per look).
struct Renk3 {
    int r, g, b;
};
// Expands a table colour to ImGui's packed form with full opacity, so the tables compare directly
// with the ImU32 values the window draws with.
ImU32 r3(Renk3 c) {
    return IM_COL32(c.r, c.g, c.b, 255);
}

// Input typed faster than frames is handed to ImGui a frame at a time:
// how many events of a batch the next frame takes.
TEST(Pencere, KareyeSiganOlaylar) {
    auto tus = [](Uint32 tur, SDL_Scancode t) {
        SDL_Event e{};
        e.type = tur;
        e.key.keysym.scancode = t;
        return e;
    };
    auto dugme = [](Uint32 tur, Uint8 d) {
        SDL_Event e{};
        e.type = tur;
        e.button.button = d;
        return e;
    };
    SDL_Event hareket{};
    hareket.type = SDL_MOUSEMOTION;
    SDL_Event yazi{};
    yazi.type = SDL_TEXTINPUT;
    const SDL_Event k_bas = tus(SDL_KEYDOWN, SDL_SCANCODE_K),
                    k_birak = tus(SDL_KEYUP, SDL_SCANCODE_K),
                    ctrl = tus(SDL_KEYDOWN, SDL_SCANCODE_LCTRL),
                    sol_bas = dugme(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT),
                    sol_birak = dugme(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT),
                    sag_bas = dugme(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    // One batch of events, the mouse buttons held before it (index 0 is the left one) and how many
    // leading events the next frame may take.
    struct Durum {
        const char* ad;
        std::vector<SDL_Event> olaylar;
        std::array<bool, 3> basili;
        std::size_t beklenen;
    };
    // The count stops before an event that would hide an earlier one from ImGui. In a double
    // click, the first press is taken and its release waits, giving 1, since a press and release
    // within one frame could pass unseen. A press after motion also waits, so the pointer arrives
    // first, while motion after a press fits. A press of a button that is already held takes
    // nothing, giving 0. Text events do not conflict with each other, so all three fit.
    const Durum durumlar[] = {
        {"boş", {}, {}, 0},
        {"ctrl+k basılı", {ctrl, k_bas}, {}, 2},
        {"k basılıp bırakıldı", {ctrl, k_bas, k_birak}, {}, 2},
        {"yazı bölünmez", {yazi, yazi, yazi}, {}, 3},
        {"hızlı tık", {sol_bas, sol_birak}, {}, 1},
        {"çift tık", {sol_bas, sol_birak, sol_bas, sol_birak}, {}, 1},
        {"hareketten sonra basış", {hareket, sag_bas}, {}, 1},
        {"basış hareketle başlarsa", {sag_bas, hareket}, {}, 2},
        {"iki ayrı düğme", {sol_bas, sag_bas}, {}, 2},
        {"önceki karede basılı", {sol_bas}, {true, false, false}, 0},
        {"bırakış önceki basılıya", {sol_birak, hareket}, {true, false, false}, 2},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        EXPECT_EQ(kareye_sigan(d.olaylar, d.basili), d.beklenen);
    }
}

TEST(Palet, HerYuvaIkiGorunumde) {
    // A pointer to member names the slot, so one loop can read the same slot from both looks and
    // compare it with its two expected colours.
    struct Yuva {
        const char* ad;
        ImU32 Palet::*uye;
        Renk3 acik, koyu;
    };
    const Yuva yuvalar[] = {
        {"zemin", &Palet::zemin, {255, 255, 255}, {11, 16, 32}},
        {"yuzey", &Palet::yuzey, {255, 255, 255}, {20, 27, 45}},
        {"yuzey_uzeri", &Palet::yuzey_uzeri, {246, 247, 250}, {26, 34, 56}},
        {"ikincil_zemin", &Palet::ikincil_zemin, {238, 240, 244}, {28, 37, 65}},
        {"kenar", &Palet::kenar, {228, 231, 238}, {36, 45, 69}},
        {"ayirici", &Palet::ayirici, {238, 240, 244}, {26, 33, 54}},
        {"yazi", &Palet::yazi, {15, 20, 36}, {241, 243, 249}},
        {"ikincil_yazi", &Palet::ikincil_yazi, {63, 70, 86}, {195, 202, 217}},
        {"soluk", &Palet::soluk, {107, 114, 133}, {143, 152, 174}},
        {"vurgu", &Palet::vurgu, {59, 91, 253}, {111, 134, 255}},
        {"vurgu_zemin", &Palet::vurgu_zemin, {238, 242, 255}, {24, 33, 61}},
        {"cevrimici", &Palet::cevrimici, {22, 163, 74}, {61, 220, 151}},
        {"kapali", &Palet::kapali, {195, 200, 210}, {75, 85, 112}},
        {"tehlike", &Palet::tehlike, {201, 40, 28}, {255, 107, 94}},
        {"uyari", &Palet::uyari, {217, 119, 6}, {245, 183, 72}},
        {"giris_zemin", &Palet::giris_zemin, {255, 255, 255}, {18, 24, 40}},
        {"sari_zemin", &Palet::sari_zemin, {255, 243, 191}, {74, 63, 18}},
        {"yan_zemin", &Palet::yan_zemin, {243, 244, 247}, {14, 20, 38}},
        {"vurgu_yazi", &Palet::vurgu_yazi, {59, 91, 253}, {157, 176, 255}},
        {"koyu_kart", &Palet::koyu_kart, {15, 26, 69}, {22, 34, 77}},
        {"koyu_kart_kenar", &Palet::koyu_kart_kenar, {42, 58, 122}, {44, 58, 107}},
        {"koyu_kart_yazi", &Palet::koyu_kart_yazi, {169, 179, 214}, {169, 179, 214}},
        {"cevrimici_yazi", &Palet::cevrimici_yazi, {21, 128, 61}, {61, 220, 151}},
    };
    // Guards the table itself: dropping a row would otherwise quietly leave a slot unchecked. A
    // new palette slot needs a row here and a higher count.
    EXPECT_EQ(std::size(yuvalar), 23u);
    for (const auto& y : yuvalar) {
        SCOPED_TRACE(y.ad);
        // The argument of sec chooses the look: false gives the light palette and true the dark
        // one. The koyu flag checked after the loop has to agree with that choice.
        EXPECT_EQ(Palet::sec(false).*y.uye, r3(y.acik));
        EXPECT_EQ(Palet::sec(true).*y.uye, r3(y.koyu));
    }
    EXPECT_FALSE(Palet::sec(false).koyu);
    EXPECT_TRUE(Palet::sec(true).koyu);
}

// Every channel, alpha included, is multiplied by the factor, rounded by adding 0.5 and cutting,
// and capped at 255. For the light accent at 0.6, 59 gives 35.4 and so 35, 91 gives 54.6 and so
// 55, 253 gives 151.8 and so 152, and alpha 255 gives 153. Scaling the colour along with the alpha
// is what makes the result premultiplied.
TEST(Palet, OnCarpilmisRenkler) {
    struct Ornek {
        ImU32 renk;
        float k;
        ImU32 beklenen;
    };
    const Ornek ornekler[] = {
        {Palet::sec(false).vurgu, 0.6f, IM_COL32(35, 55, 152, 153)},
        {Palet::sec(true).vurgu, 0.6f, IM_COL32(67, 80, 153, 153)},
        {Palet::sec(false).vurgu, 0.35f, IM_COL32(21, 32, 89, 89)},
        {Palet::sec(true).vurgu, 0.35f, IM_COL32(39, 47, 89, 89)},
        {IM_COL32(255, 255, 255, 255), 1.0f, IM_COL32(255, 255, 255, 255)},
        {IM_COL32(255, 0, 1, 255), 2.0f, IM_COL32(255, 0, 2, 255)},  // clamped
        {IM_COL32(1, 1, 1, 1), 0.5f, IM_COL32(1, 1, 1, 1)},          // 0.5 + 0.5 → 1
        {IM_COL32(3, 3, 3, 3), 0.1f, IM_COL32(0, 0, 0, 0)},          // 0.8 → 0
    };
    for (const auto& o : ornekler) EXPECT_EQ(tema::carp(o.renk, o.k), o.beklenen);
}

TEST(Palet, EtiketRenkleri) {
    using defter::Renk;
    // Each label colour has four values: text and fill, once per look. Text and fill are picked by
    // the same flag, so a mismatch in one shows which half of the pair is off.
    struct Ornek {
        Renk renk;
        Renk3 acik_yazi, acik_dolgu, koyu_yazi, koyu_dolgu;
    };
    const Ornek ornekler[] = {
        {Renk::Mavi, {31, 79, 209}, {229, 236, 255}, {169, 189, 255}, {28, 36, 69}},
        {Renk::Yesil, {11, 122, 80}, {225, 245, 236}, {110, 231, 176}, {16, 41, 30}},
        {Renk::Sari, {138, 90, 0}, {252, 240, 210}, {245, 196, 106}, {46, 36, 16}},
        {Renk::Kirmizi, {180, 35, 24}, {253, 231, 229}, {255, 154, 144}, {51, 25, 26}},
        {Renk::Mor, {107, 63, 201}, {239, 232, 253}, {199, 178, 255}, {38, 28, 64}},
        {Renk::Gri, {71, 84, 103}, {238, 240, 244}, {180, 187, 202}, {27, 32, 41}},
    };
    for (const auto& o : ornekler) {
        // The enum is traced as its number because a scoped enum does not convert to something
        // printable by itself.
        SCOPED_TRACE(static_cast<int>(o.renk));
        EXPECT_EQ(tema::etiket_rengi(o.renk, false).yazi, r3(o.acik_yazi));
        EXPECT_EQ(tema::etiket_rengi(o.renk, false).dolgu, r3(o.acik_dolgu));
        EXPECT_EQ(tema::etiket_rengi(o.renk, true).yazi, r3(o.koyu_yazi));
        EXPECT_EQ(tema::etiket_rengi(o.renk, true).dolgu, r3(o.koyu_dolgu));
    }
}

TEST(Tema, TercihDosyasi) {
    GeciciKlasor k("arayuz");
    // The accepted contents are the exact lowercase words, with surrounding white space ignored.
    // Different case, extra words, invalid UTF-8, an empty file and a missing file all end in the
    // system preference instead of an error.
    struct Ornek {
        const char* ad;
        std::optional<std::string> icerik;  // none: no file
        TemaTercihi beklenen;
    };
    const Ornek ornekler[] = {
        {"dosya_yok", std::nullopt, TemaTercihi::Sistem},
        {"bos", "", TemaTercihi::Sistem},
        {"acik", "acik", TemaTercihi::Acik},
        {"bosluklu_koyu", " koyu\n", TemaTercihi::Koyu},
        {"buyuk_harf", "KOYU", TemaTercihi::Sistem},
        {"iki_kelime", "koyu acik", TemaTercihi::Sistem},
        {"sistem", "sistem", TemaTercihi::Sistem},
        {"utf8_degil", "\xff\xfe", TemaTercihi::Sistem},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        // Each row starts without a file, so the row with no contents really tests a missing file
        // and not what the previous row left behind. Removing a file that is not there is not an
        // error.
        fs::remove(k.yol() / "tema.txt");
        if (o.icerik) dosya_yaz(k.yol() / "tema.txt", *o.icerik);
        EXPECT_EQ(tema::tercih_oku(k.yol()), o.beklenen);
    }
    // A folder in place of the file reads as an error: the default.
    fs::remove(k.yol() / "tema.txt");
    // The last row left a regular file under this name, which is why it is removed first:
    // create_directory fails when the path exists and is not a directory.
    fs::create_directory(k.yol() / "tema.txt");
    EXPECT_EQ(tema::tercih_oku(k.yol()), TemaTercihi::Sistem);
}

TEST(Tema, TercihYazilirVeUygulanir) {
    GeciciKlasor k("arayuz");
    Kosucu kosucu({1280, 760});
    // Writing goes through the context as well as the folder: the call stores the word on disk and
    // applies the preference at once, which is why the dark look is expected below without a frame
    // having run.
    tema::tercih_yaz(kosucu.baglam(), TemaTercihi::Sistem, k.yol());
    EXPECT_EQ(dosya_oku(k.yol() / "tema.txt"), "sistem");
    tema::tercih_yaz(kosucu.baglam(), TemaTercihi::Koyu, k.yol());
    EXPECT_EQ(dosya_oku(k.yol() / "tema.txt"), "koyu");
    EXPECT_TRUE(kosucu.baglam().koyu_mu());
    // An unwritable folder: the preference still applies.
    tema::tercih_yaz(kosucu.baglam(), TemaTercihi::Acik, k.yol() / "yok" / "klasor");
    // The preference was dark before this call, so reading the light one back proves that the last
    // call applied it and did not stop at the file.
    EXPECT_EQ(kosucu.baglam().tercih(), TemaTercihi::Acik);
}

TEST(Tema, SistemTercihiMasaustunuIzler) {
    // The runner's second argument plays the part of the desktop's look. While the preference is
    // the system one, koyu_mu follows it; an explicit preference wins over it, as the light choice
    // on the dark desktop shows.
    Kosucu koyu_masaustu({800, 600}, true);
    EXPECT_EQ(koyu_masaustu.baglam().tercih(), TemaTercihi::Sistem);
    EXPECT_TRUE(koyu_masaustu.baglam().koyu_mu());
    koyu_masaustu.baglam().tercih_ata(TemaTercihi::Acik);
    EXPECT_FALSE(koyu_masaustu.baglam().koyu_mu());
    Kosucu acik_masaustu({800, 600}, false);
    EXPECT_FALSE(acik_masaustu.baglam().koyu_mu());
}

// A bare window for drawing kit widgets in.
template <typename F>
void pencerede(F&& ciz) {
    // The position and size apply to the next Begin, so both come before it. They cover the whole
    // 800 by 600 area that the kit tests give the runner, which keeps the widgets inside the
    // visible window. End has to follow Begin whatever Begin returned.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({800, 600});
    ImGui::Begin("deneme", nullptr, ImGuiWindowFlags_NoDecoration);
    ciz();
    ImGui::End();
}

TEST(Kit, EtiketVeCipOlculeri) {
    Kosucu k({800, 600});
    const Palet& p = Palet::sec(true);
    // Filled inside the frame and checked after it, since the widgets can only be drawn between
    // the runner's start and end of a frame.
    float etiket_genisligi = 0, bos_etiket = 0;
    k.kare([&] {
        pencerede([&] {
            auto* c = ImGui::GetWindowDrawList();
            etiket_genisligi =
                tema::etiket_ciz(k.baglam(), c, p, "Arızalı", defter::Renk::Kirmizi, 10, 100);
            bos_etiket = tema::etiket_ciz(k.baglam(), c, p, "", defter::Renk::Kirmizi, 10, 140);
            // Both chips show the same word; the part after ## keeps their ids apart, so that each
            // gets its own recorded area.
            tema::cip(k.baglam(), p, "Yazarkasa##a", false);
            tema::cip(k.baglam(), p, "Yazarkasa##b", true, p.tehlike);
        });
    });
    const CizilenYazi* y = k.kayit().yazi("Arızalı");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->aile, Aile::Kalin);
    EXPECT_FLOAT_EQ(y->boyut, 11.5f);
    EXPECT_EQ(y->renk, IM_COL32(255, 154, 144, 255));
    EXPECT_FLOAT_EQ(y->konum.x, 26);  // x + 16
    // The label is as wide as its text in the same font and size plus 22 of padding and dot. The
    // empty label below shows the fixed part alone: 0 + 22.
    EXPECT_FLOAT_EQ(etiket_genisligi, olc(k.baglam(), Aile::Kalin, 11.5f, "Arızalı").x + 22);
    EXPECT_FLOAT_EQ(bos_etiket, 22);
    const ImRect* a = k.kayit().alan("Yazarkasa##a");
    const ImRect* b = k.kayit().alan("Yazarkasa##b");
    ASSERT_TRUE(a && b);
    // The words are identical, so the text cancels out and what remains is what the second chip
    // adds. It differs in being selected and in having a dot colour, and the two together come to
    // exactly 13.
    EXPECT_FLOAT_EQ(b->GetWidth() - a->GetWidth(), 13);
    EXPECT_FLOAT_EQ(a->GetHeight(), 26);
}

TEST(Kit, DugmelerinEnAzOlculeri) {
    Kosucu k({800, 600});
    const Palet& p = Palet::sec(false);
    k.kare([&] {
        pencerede([&] {
            tema::kucuk_dugme(k.baglam(), p, "K");
            tema::ikinci_dugme(k.baglam(), p, "I");
            tema::ana_dugme(k.baglam(), p, "A");
            tema::noktali_dugme(k.baglam(), p, true);
        });
    });
    // Widths are lower bounds, because the text may need more, while heights are exact. One-letter
    // captions keep the text narrow, so the 88 of the main button has to come from its minimum
    // width.
    struct Ornek {
        const char* id;
        float en_az_g, en_az_y;
    };
    // The last id begins with three spaces: they are the visible caption, and the lookup uses the
    // whole string, caption and ## part together.
    for (auto o : {Ornek{"K", 0, 28}, Ornek{"I", 0, 36}, Ornek{"A", 88, 36},
                   Ornek{"   ##noktali", 32, 28}}) {
        SCOPED_TRACE(o.id);
        const ImRect* r = k.kayit().alan(o.id);
        ASSERT_NE(r, nullptr);
        EXPECT_GE(r->GetWidth(), o.en_az_g);
        EXPECT_FLOAT_EQ(r->GetHeight(), o.en_az_y);
    }
    const CizilenYazi* a = k.kayit().yazi("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->aile, Aile::Kalin);
    EXPECT_EQ(a->renk, IM_COL32(255, 255, 255, 255));
}

TEST(Kit, MetinKutusuBekleyenOdagiAlirVeTurkceYaziAlir) {
    Kosucu k({800, 600});
    std::string metin;
    // Widgets exist only while they are drawn, so the same drawing function is handed to every
    // frame, including those that the typing helper runs.
    auto ciz = [&] { pencerede([&] { metin_kutusu(k.baglam(), "deneme-kutusu", metin); }); };
    // The request is made before the box has ever been drawn. The first frame in which a box with
    // this id appears takes it and clears it; the second frame lets the keyboard focus take effect
    // before typing starts. The text includes letters outside ASCII, so it has to survive as
    // UTF-8.
    k.baglam().odak_iste("deneme-kutusu");
    k.kare(ciz);
    EXPECT_FALSE(k.baglam().bekleyen_odak().has_value());
    k.kare(ciz);
    k.yaz("ğüşıöç İĞÜŞÖÇ", ciz);
    k.kare(ciz);
    EXPECT_EQ(metin, "ğüşıöç İĞÜŞÖÇ");
}

TEST(Zaman, NeZaman) {
    const uint64_t simdi = 1'800'000'000;
    // Ages are in seconds, and the rows sit on both sides of each limit: 59 is still "just now"
    // and 60 is one minute; 3599 is 59 minutes and 3600 one hour. Yesterday means 86400 to 172799
    // seconds ago, by elapsed time and not by the calendar. Units are cut, not rounded.
    struct Ornek {
        uint64_t yas;
        std::string beklenen;
    };
    for (const auto& o :
         {Ornek{0, "az önce"}, Ornek{59, "az önce"}, Ornek{60, "1 dk önce"},
          Ornek{3'599, "59 dk önce"}, Ornek{3'600, "1 sa önce"}, Ornek{86'399, "23 sa önce"},
          Ornek{86'400, "dün"}, Ornek{172'799, "dün"}, Ornek{172'800, "2 gün önce"}}) {
        SCOPED_TRACE(o.yas);
        EXPECT_EQ(ne_zaman(simdi - o.yas, simdi), o.beklenen);
    }
    // The times are unsigned, so a plain subtraction here would wrap round to an enormous age. A
    // clock that runs ahead has to come out as the newest case instead.
    EXPECT_EQ(ne_zaman(simdi + 500, simdi), "az önce");  // in the future
}

TEST(Birakma, CsvUzantisi) {
    struct Ornek {
        std::vector<std::string> yollar;
        std::optional<std::string> beklenen;
    };
    // The extension is compared without regard to case, but the path is returned unchanged. A name
    // that starts with its only dot has no extension, so .csv is refused while .gizli.csv is
    // accepted. With several files dropped, the last acceptable one wins: bir.csv and iki.txt both
    // qualify, and iki.txt is returned.
    const Ornek ornekler[] = {
        {{"/a/liste.csv"}, "/a/liste.csv"},
        {{"/a/LISTE.CSV"}, "/a/LISTE.CSV"},
        {{"/a/notlar.Txt"}, "/a/notlar.Txt"},
        {{"/a/.csv"}, std::nullopt},
        {{"/a/csv"}, std::nullopt},
        {{"/a/.."}, std::nullopt},
        {{"/a/resim.png"}, std::nullopt},
        {{"/a/.gizli.csv"}, "/a/.gizli.csv"},
        {{"/a/bir.csv", "/a/resim.png", "/a/iki.txt"}, "/a/iki.txt"},
    };
    for (const auto& o : ornekler) EXPECT_EQ(csv_birakilan(o.yollar), o.beklenen);
}

TEST(UstCubuk, DurumSecimi) {
    const Palet& p = Palet::sec(false);
    using ust::Durum;
    using ust::HostDurumu;
    // The pair holds whether registration with the relay server succeeded and the text that came
    // with it. An absent pair, used in one row below, means that no attempt has finished yet.
    const std::pair<bool, std::string> kayitli{true, "tamam"};
    const std::pair<bool, std::string> kayitsiz{false, "sunucuya ulaşılamadı"};
    const std::pair<bool, std::string> bos_hata{false, ""};
    struct Ornek {
        const char* ad;
        std::optional<HostDurumu> host;
        bool gelen;
        std::optional<std::string> hata;
        std::optional<Durum> beklenen;
    };
    // The rows follow the order of precedence. An open session wins even over a failed
    // registration. Then the host decides: registered or not yet tried counts as ready, and a
    // failure leaves the local network, with the failure text as the hint or no hint if that text
    // is empty. The start error matters when there is no host, and with neither there is nothing
    // to show.
    const Ornek ornekler[] = {
        {"oturum_kayitsizken_de", HostDurumu{kayitsiz, false}, true, std::nullopt,
         Durum{"Oturum açık", p.tehlike, "Bu bilgisayara şu an bağlı biri var"}},
        {"ilk_denemeden_once", HostDurumu{std::nullopt, false}, false, std::nullopt,
         Durum{"Hazır", p.cevrimici, "Aktarım sunucusuna bağlı; internetten bulunur"}},
        {"kayitli_yerel", HostDurumu{kayitli, true}, false, std::nullopt,
         Durum{"Hazır", p.cevrimici,
               "Aktarım sunucusuna bağlı; internetten ve yerel ağdan bulunur"}},
        {"kayitsiz", HostDurumu{kayitsiz, true}, false, std::nullopt,
         Durum{"Yalnız yerel ağ", p.vurgu, "sunucuya ulaşılamadı"}},
        {"kayitsiz_bos_metin", HostDurumu{bos_hata, false}, false, std::nullopt,
         Durum{"Yalnız yerel ağ", p.vurgu, std::nullopt}},
        {"baslatilamadi", std::nullopt, false, "port kullanımda",
         Durum{"Bağlantı alınamıyor", std::nullopt, "port kullanımda"}},
        {"hicbiri", std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        EXPECT_EQ(ust::durum_sec(o.host, o.gelen, o.hata, p), o.beklenen);
    }
}

// A window state over a temporary data folder, drawn by the runner.
struct Pencere {
    // Members are destroyed in reverse order, so the window state goes before the runner whose
    // context it was built on, and the folder goes last. Reordering them would leave the window
    // holding a context that is already gone.
    GeciciKlasor klasor{"arayuz"};
    Kosucu kosucu{{1280, 760}};
    std::unique_ptr<Arayuz> a;

    explicit Pencere(std::optional<std::string> ornek = std::nullopt,
                     std::optional<std::string> tema = std::nullopt) {
        // The stored preference is applied before the window is built, because building it may
        // override the look from the sample settings. The other way round, the file would
        // overwrite that override.
        kosucu.baglam().tercih_ata(tema::tercih_oku(klasor.yol()));
        a = Arayuz::yeni(kosucu.baglam(), Ortam{klasor.yol(), ornek, tema, std::nullopt});
    }
    Kosucu::KareIslevi ciz() {
        // The returned function holds this fixture by pointer, so it must not be used after the
        // fixture is gone.
        return [this] { a->ui(); };
    }
    void kare() { kosucu.kare(ciz()); }
    void tikla(std::string_view id) { kosucu.tikla(id, ciz()); }
};

TEST(UstCubuk, SekmelerSayfayiDegistirir) {
    Pencere p;
    // Clicks look widgets up by recorded id, so a frame has to be drawn before the first click.
    p.kare();
    ASSERT_TRUE(p.a->sayfa.mi<Sayfa::Baglan>());
    p.tikla("sekme/3");
    EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Ayarlar>());
    p.tikla("sekme/2");
    EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Gecmis>());
    // A branch page, then settings, then the address-book tab: back to the
    // branch.
    p.a->eylemler.push_back({Eylem::SayfayaGit{Sayfa::Sube{"g6"}}});
    // The page change was only queued; this frame applies it. Clicking a tab before that would
    // leave the branch page unvisited and nothing for the address-book tab to return to.
    p.kare();
    p.tikla("sekme/3");
    p.tikla("sekme/1");
    ASSERT_TRUE(p.a->sayfa.mi<Sayfa::Sube>());
    EXPECT_EQ(std::get<Sayfa::Sube>(p.a->sayfa.deger).id, "g6");
    p.tikla("sekme/0");
    EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Baglan>());
}

TEST(UstCubuk, SeciliSekmeyeTiklamakEylemKoymaz) {
    Pencere p;
    // The bar is drawn on its own with a separate action list, so the test can see what a click
    // queues. Nothing applies these actions: the page stays on the first tab even after the third
    // is clicked, which the label checks at the end rely on.
    std::vector<Eylem> eylemler;
    auto ciz = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1280, 760});
        ImGui::Begin("kok", nullptr, ImGuiWindowFlags_NoDecoration);
        ust::ciz(*p.a, Palet::sec(false), eylemler);
        ImGui::End();
    };
    p.kosucu.kare(ciz);
    p.kosucu.tikla("sekme/0", ciz);
    EXPECT_TRUE(eylemler.empty());
    p.kosucu.tikla("sekme/2", ciz);
    ASSERT_EQ(eylemler.size(), 1u);
    EXPECT_TRUE(std::get<Eylem::SayfayaGit>(eylemler[0].deger).sayfa.mi<Sayfa::Gecmis>());
    // The selected tab's label is bold in the main text colour, the others
    // in the proportional family in the weak colour.
    const CizilenYazi* secili = p.kosucu.kayit().yazi("Bağlan");
    const CizilenYazi* diger = p.kosucu.kayit().yazi("Ayarlar");
    ASSERT_TRUE(secili && diger);
    EXPECT_EQ(secili->aile, Aile::Kalin);
    EXPECT_EQ(secili->renk, Palet::sec(false).yazi);
    EXPECT_EQ(diger->aile, Aile::Duz);
    EXPECT_EQ(diger->renk, Palet::sec(false).soluk);
}

TEST(UstCubuk, TemaSecimiDosyayaYazarVeSonrakiKareKoyu) {
    Pencere p;
    p.kare();
    ASSERT_EQ(p.kosucu.kayit().yazi("Movra")->renk, Palet::sec(false).yazi);
    p.tikla("Menü");
    p.kare();
    // Checked separately so that a menu that failed to open is reported as such, and not as a
    // failed click on the row.
    ASSERT_NE(p.kosucu.kayit().alan("tema/Koyu"), nullptr) << "menü açılmadı";
    p.tikla("tema/Koyu");
    // The file is written in the course of the click itself, whereas the colours are compared
    // after one more frame, when everything has been drawn with the new palette.
    EXPECT_EQ(dosya_oku(p.klasor.yol() / "tema.txt"), "koyu");
    p.kare();
    EXPECT_EQ(p.kosucu.kayit().yazi("Movra")->renk, Palet::sec(true).yazi);
    EXPECT_EQ(p.kosucu.kayit().yazi(")")->renk, Palet::sec(true).vurgu);
    // Choosing the selected value again rewrites the file.
    fs::remove(p.klasor.yol() / "tema.txt");
    // The menu may or may not still be open after a choice, so it is opened only if the row is not
    // on record. The file was removed just before, so finding it again proves a fresh write and
    // not a leftover.
    if (!p.kosucu.kayit().alan("tema/Koyu")) p.tikla("Menü");
    p.tikla("tema/Koyu");
    EXPECT_EQ(dosya_oku(p.klasor.yol() / "tema.txt"), "koyu");
}

TEST(UstCubuk, MenuPencereleriAcar) {
    Pencere p;
    // The file appears after the window was built, so the name must be read later than
    // construction. The padding checks that white space around the name is trimmed before the
    // dialog shows it.
    dosya_yaz(p.klasor.yol() / "gorunen-ad.txt", "  Kasa Ofisi \n");
    p.kare();
    p.tikla("Menü");
    p.tikla("menu/Görünen ad…");
    ASSERT_TRUE(p.a->pencere.has_value());
    auto* ad = std::get_if<pencereler::GorunenAd>(&*p.a->pencere);
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->ad, "Kasa Ofisi");
    p.a->pencere.reset();  // the dialog is modal: it goes before the menu opens again
    p.tikla("Menü");
    p.tikla("menu/Numaramı yenile…");
    EXPECT_TRUE(std::holds_alternative<pencereler::NumaraYenile>(*p.a->pencere));
    p.a->pencere.reset();
    p.tikla("Menü");
    p.tikla("menu/Kalıcı şifre…");
    auto* ks = std::get_if<pencereler::KaliciSifre>(&*p.a->pencere);
    ASSERT_NE(ks, nullptr);
    // The dialog opens in a blank state: both fields empty, no error and no job in progress.
    EXPECT_TRUE(ks->yeni.empty() && ks->tekrar.empty() && !ks->hata && !ks->bekliyor);
}

TEST(Kare, IsParcacigindanGelenMesajDonguyuUyandirirVeUygulanir) {
    Pencere p;
    p.kare();
    const int once = p.kosucu.uyandirmalar();
    // The worker gets its own copy of the sender and does not touch the window state. Joining it
    // before the checks makes sure the message is queued, so an empty map afterwards means "not
    // applied yet" and not "not sent yet".
    std::thread isci([g = p.a->gonderici()] {
        g.gonder({Mesaj::Durumlar{{{300'000'001, true}, {300'000'004, false}}}});
    });
    isci.join();
    EXPECT_GT(p.kosucu.uyandirmalar(), once);
    EXPECT_TRUE(p.a->durumlar.empty());  // only the frame changes the state
    p.kare();
    EXPECT_EQ(p.a->durumlar, (std::map<uint32_t, bool>{{300'000'001, true}, {300'000'004, false}}));
    // Later answers merge: old numbers keep theirs.
    p.a->gonderici().gonder({Mesaj::Durumlar{{{300'000'004, true}}}});
    p.kare();
    // The second message named one number only: 300000004 turns true, and 300000001 keeps the
    // value from the first message.
    EXPECT_EQ(p.a->durumlar, (std::map<uint32_t, bool>{{300'000'001, true}, {300'000'004, true}}));
}

TEST(Kare, HerKareIkiSaniyeIcindeYeniKareIster) {
    Pencere p;
    p.kare();
    auto son = p.kosucu.baglam().yenileme()->son_tarih();
    ASSERT_TRUE(son.has_value());
    // The clock is read after the frame, so a delay in between only makes the difference smaller
    // and a slow machine cannot fail the check.
    EXPECT_LE(*son - Saat::now(), std::chrono::seconds(2));
}

TEST(Kare, KapaliPencereyeGonderimYokSayilir) {
    std::shared_ptr<MesajKanali> kanal;
    {
        Pencere p;
        // This extra share keeps the channel object alive past the window. Sending after the block
        // must therefore report false because the window has closed, with the channel itself still
        // valid to call.
        kanal = p.a->kanal;
    }
    EXPECT_FALSE(kanal->gonder({Mesaj::Durumlar{}}));
}

TEST(Kare, YerelAgYalnizBuBilgisayarinNumarasiniCikarir) {
    // Computers that share this computer's name (default host names often
    // do) are other computers: only the own number goes.
    Pencere p;
    p.a->numara = 111'222'333;
    const std::string ad = movra_connect::bilgisayar_adi();
    // The own name with the case of its letters swapped: a filter that compared names, even
    // ignoring case, would wrongly drop the first computer below.
    std::string farkli_harfler = ad;
    for (auto& c : farkli_harfler)
        c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                          : std::toupper(c));
    // Set by hand so that the arrival of the scan result has something to clear.
    p.a->taraniyor = true;
    // Number 1 carries this computer's name and must stay; 111222333 carries another name but is
    // the own number and must go; the third matches in neither and stays.
    p.a->gonderici().gonder({Mesaj::YerelAg{{{1, "10.0.0.1:7070", farkli_harfler},
                                             {111'222'333, "10.0.0.2:7070", "baska"},
                                             {482'915'307, "10.0.0.3:7070", "KASA-OFIS01"}}}});
    p.kare();
    EXPECT_EQ(p.a->yerel_ag,
              (std::vector<YerelBilgisayar>{{1, "10.0.0.1:7070", farkli_harfler},
                                            {482'915'307, "10.0.0.3:7070", "KASA-OFIS01"}}));
    EXPECT_FALSE(p.a->taraniyor);
    p.a->gonderici().gonder({Mesaj::YerelAg{{{111'222'333, "10.0.0.1:7070", ad}}}});
    p.kare();
    // Unlike the online states, which merge, a scan result replaces the previous list: the two
    // computers found before are gone, and the only new one is the own number.
    EXPECT_TRUE(p.a->yerel_ag.empty());
}

TEST(Kare, DefterMesajiIzlenenNumaralariVeHatayi) {
    Pencere p;
    defter::Defter d;
    defter::Kayit a{.id = "a", .icerik = {.tur = defter::Tur::Quorvel, .adres = "300 000 001"}};
    defter::Kayit b{.id = "b", .icerik = {.tur = defter::Tur::Ssh, .adres = "300000002"}};
    defter::Kayit c{.id = "c", .icerik = {.tur = defter::Tur::Quorvel, .adres = "sunucu.yerel"}};
    d.kayitlar = {a, b, c};
    p.a->defter_isleniyor = true;
    p.a->gonderici().gonder({Mesaj::Defter{d}});
    p.kare();
    EXPECT_FALSE(p.a->defter_isleniyor);
    ASSERT_TRUE(p.a->defter.has_value());
    // Only record a is watched: its address is a number once the spaces are ignored. Record b also
    // has a numeric address but is of the Ssh type, and c has the right type but a host name for
    // an address.
    EXPECT_EQ(p.a->izlenen_numaralar->second, (std::vector<uint32_t>{300'000'001}));
    // A failed job with no dialog open: the address-book error.
    p.a->gonderici().gonder({Mesaj::Defter{std::string("yazılamadı")}});
    p.kare();
    EXPECT_EQ(p.a->defter_hatasi, "yazılamadı");
    // While the CSV dialog waits, the error goes to it and clears its flag.
    pencereler::CsvForm form;
    form.mesgul = true;
    p.a->pencere = pencereler::CsvIceAktar{form};
    // Cleared so that the last check can tell that the new error went to the dialog alone and was
    // not also stored for the address-book page.
    p.a->defter_hatasi.reset();
    p.a->gonderici().gonder({Mesaj::Defter{std::string("satır 3 bozuk")}});
    p.kare();
    auto& csv = std::get<pencereler::CsvIceAktar>(*p.a->pencere).form;
    EXPECT_EQ(csv.hata, "satır 3 bozuk");
    EXPECT_FALSE(csv.mesgul);
    EXPECT_FALSE(p.a->defter_hatasi.has_value());
}

TEST(Kare, KisayollarSayfaVeOdak) {
    Pencere p;
    p.a->sayfa = Sayfa::Ayarlar{};
    p.kare();
    // Ctrl+F without an address book: only the search box's focus.
    p.kosucu.ctrl_tus(SDL_SCANCODE_F, p.ciz());
    EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Ayarlar>());
    // The request is still pending because the settings page has no box with this id to take it.
    EXPECT_EQ(p.kosucu.baglam().bekleyen_odak(), "genel-arama");
    // With one loaded: back to the last address-book page.
    p.a->defter = defter::Defter{};
    // The page to return to is remembered apart from the current one, which is still the settings
    // page at this point.
    p.a->son_defter_sayfasi = Sayfa::Cevrimici{};
    p.kosucu.ctrl_tus(SDL_SCANCODE_F, p.ciz());
    EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Cevrimici>());
    p.kosucu.ctrl_tus(SDL_SCANCODE_K, p.ciz());
    EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Baglan>());
    // The connect page's target box takes the pending focus and holds the
    // keyboard from the next frame on.
    p.kare();
    EXPECT_FALSE(p.kosucu.baglam().bekleyen_odak().has_value());
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    // F without Control does nothing.
    p.a->sayfa = Sayfa::Gecmis{};
    // The key is set directly, without the helper, so that Control stays up. The frame with the
    // key released lets ImGui see the release, so the key does not stay held.
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F] = true;
    p.kare();
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F] = false;
    p.kare();
    EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Gecmis>());
}

TEST(Kare, BirakilanCsvIceAktarmaPenceresiniAcar) {
    Pencere p;
    const fs::path csv = p.klasor.yol() / "LISTE.CSV";
    // The two byte order marks have to be skipped, or the first header would not read as "ad".
    // They stand in a literal of their own because a and d are hex digits and would be taken into
    // the last escape. The second data row has a lone 0xFF byte as its name, which is not valid
    // UTF-8.
    dosya_yaz(csv,
              "\xEF\xBB\xBF\xEF\xBB\xBF"
              "ad,sube,numara\nKASA-1,Kad\xC4\xB1k\xC3\xB6y,123456789\n\xff,,1\n");
    p.kare();
    // Neither path is acceptable: .csv has no extension and the other has the wrong one. They are
    // refused by name, so the files need not exist.
    p.kosucu.birak({(p.klasor.yol() / ".csv").string(), (p.klasor.yol() / "resim.png").string()},
                   p.ciz());
    EXPECT_FALSE(p.a->pencere.has_value());
    p.kosucu.birak({csv.string()}, p.ciz());
    ASSERT_TRUE(p.a->pencere.has_value());
    auto& form = std::get<pencereler::CsvIceAktar>(*p.a->pencere).form;
    EXPECT_EQ(form.dosya, csv.string());
    // The header is not counted as a row. Each row pairs the branch name with the record, and the
    // invalid byte arrives as the replacement character U+FFFD instead of making the whole file
    // fail.
    ASSERT_EQ(form.satirlar.size(), 2u);
    EXPECT_EQ(form.satirlar[0].first, "Kadıköy");
    EXPECT_EQ(form.satirlar[0].second.ad, "KASA-1");
    EXPECT_EQ(form.satirlar[1].second.ad, "\xEF\xBF\xBD");
    EXPECT_FALSE(form.hata.has_value());
    // A file that cannot be read: the system's text in the form.
    p.kosucu.birak({(p.klasor.yol() / "yok.txt").string()}, p.ciz());
    // The form is fetched again because the drop replaces the dialog that was open. The name ends
    // in an accepted extension, so the path gets as far as being opened and fails there.
    auto& yok = std::get<pencereler::CsvIceAktar>(*p.a->pencere).form;
    EXPECT_EQ(yok.hata, "No such file or directory");
}

TEST(Durum, YerelAgCevrimiciSayilir) {
    Pencere p;
    defter::KayitIcerik kayit{.tur = defter::Tur::Quorvel, .adres = "482 915 307"};
    EXPECT_EQ(p.a->durum(kayit), std::nullopt);  // nothing known
    // The answers build on each other. A stored answer of false is reported until the same number
    // turns up in the local scan, which then wins and gives true.
    p.a->durumlar[482'915'307] = false;
    EXPECT_EQ(p.a->durum(kayit), false);
    p.a->yerel_ag = {{482'915'307, "192.168.1.40:7070", "KASA-OFIS01"}};
    EXPECT_EQ(p.a->durum(kayit), true);
    kayit.tur = defter::Tur::Rdp;
    // The number is still in both lists here, so the missing answer comes from the record's type
    // alone.
    EXPECT_EQ(p.a->durum(kayit), std::nullopt);
    kayit = {.tur = defter::Tur::Quorvel, .adres = "sunucu"};
    EXPECT_EQ(p.a->durum(kayit), std::nullopt);
    p.a->durumlar = {{1, true}};
    kayit.adres = "300000009";
    EXPECT_EQ(p.a->durum(kayit), std::nullopt);  // not asked about
}

TEST(Baslangic, SikKullanilanlarDosyasi) {
    struct Ornek {
        const char* icerik;
        std::set<std::string> beklenen;
    };
    // The file counts only if it is an array made up entirely of strings. One wrong element
    // empties the whole set: ["k1",2] gives nothing and not k1. Another JSON type or broken text
    // gives an empty set as well, without stopping the window from being built.
    for (const auto& o : {Ornek{R"(["k1","m1"])", {"k1", "m1"}}, Ornek{R"({"a":1})", {}},
                          Ornek{R"(["k1",2])", {}}, Ornek{"bozuk", {}}}) {
        SCOPED_TRACE(o.icerik);
        GeciciKlasor k("arayuz");
        dosya_yaz(k.yol() / "sik-kullanilanlar.json", o.icerik);
        Kosucu kosucu({800, 600});
        auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), std::nullopt, std::nullopt, {}});
        EXPECT_EQ(a->sik_kullanilanlar, o.beklenen);
    }
}

TEST(OrnekVeri, SekilVeSayilar) {
    Pencere p("1");
    ASSERT_TRUE(p.a->defter.has_value());
    const auto& d = *p.a->defter;
    ASSERT_EQ(d.gruplar.size(), 12u);
    // Starts at the four records outside the branches. Each branch adds (i % 4) + 3, so 3, 4, 5, 6
    // and round again, except branch 6, which has 7 where the formula would give 5. That makes 56
    // branch records and 60 in total.
    std::size_t beklenen = 4;
    std::set<std::string> kodlar;
    for (int i = 0; i < 12; ++i) {
        beklenen += i == 6 ? 7 : (i % 4) + 3;
        EXPECT_EQ(d.gruplar[i].id, "g" + std::to_string(i));
    }
    EXPECT_EQ(d.kayitlar.size(), beklenen);
    for (const auto& k : d.kayitlar)
        if (k.id.starts_with("k")) kodlar.insert(k.icerik.ad.substr(0, 3));
    EXPECT_EQ(kodlar.size(), 12u);  // distinct branch codes
    // Returns a reference into the address book, so there is nothing valid to return for an
    // unknown id; it throws instead, which fails the test with a clear message.
    auto bul = [&](std::string_view id) -> const defter::Kayit& {
        for (const auto& k : d.kayitlar)
            if (k.id == id) return k;
        throw std::runtime_error("kayıt yok");
    };
    EXPECT_EQ(bul("k6-2").icerik.etiketler, (std::vector<std::string>{"Yazarkasa", "Arızalı"}));
    EXPECT_EQ(bul("k6-4").icerik.etiketler, (std::vector<std::string>{"Yazarkasa", "Bakımda"}));
    // Addresses are built from 300, the branch index and the position in the branch, each three
    // digits wide: k11-3 becomes 300 011 003. The online states below use the same numbers without
    // spaces.
    EXPECT_EQ(bul("k0-1").icerik.adres, "300 000 001");
    EXPECT_EQ(bul("k11-3").icerik.adres, "300 011 003");
    EXPECT_EQ(bul("k0-1").icerik.ad, "IST-KASA-1");
    EXPECT_EQ(bul("r1").icerik.tur, defter::Tur::Rdp);
    EXPECT_EQ(bul("r1").icerik.port, 3389);
    EXPECT_EQ(p.a->durumlar.at(300'001'004), false);  // branch 1 has four
    EXPECT_EQ(p.a->durumlar.at(300'001'003), true);
    EXPECT_EQ(p.a->durumlar.count(300'000'004), 0u);  // branch 0 has three
    EXPECT_EQ(p.a->durumlar.at(905'318'260), true);
    EXPECT_EQ(p.a->sik_kullanilanlar, (std::set<std::string>{"k6-1", "m1", "r1", "k11-1"}));
    ASSERT_EQ(d.etiketler.size(), 7u);
    EXPECT_EQ(d.etiketler[4].ad, "Arızalı");
    EXPECT_EQ(d.etiketler[5].renk, defter::Renk::Mor);
    ASSERT_EQ(p.a->yerel_ag.size(), 1u);
    EXPECT_EQ(p.a->yerel_ag[0].ad.size(), 11u);
    // The four further records share the prefix that "yaz" types.
    for (auto id : {"m1", "r1", "s1", "s2"}) EXPECT_TRUE(bul(id).icerik.ad.starts_with("MRK-"));
}

TEST(OrnekVeri, VitrinDurumlari) {
    {
        // The sample text holds several words that act together: the page ends up on the settings,
        // on tab 3, while the record selected in the branch stays selected.
        Pencere p("sube ayarlar-3");
        EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Ayarlar>());
        EXPECT_EQ(p.a->secili, "k6-2");
        EXPECT_EQ(p.kosucu.baglam().gecici_oku("ayar_sekme"), 3);
    }
    {
        Pencere p("yaz ara gecmis bagli");
        EXPECT_EQ(p.a->hedef_metni, "mrk");
        EXPECT_TRUE(p.a->oneriler_acik);
        // The fixture has not drawn a frame yet, so the focus request is still waiting for its
        // box.
        EXPECT_EQ(p.kosucu.baglam().bekleyen_odak(), "hedef-kutusu");
        EXPECT_EQ(p.a->arama, "kasa 3");
        EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Gecmis>());
        EXPECT_EQ(p.a->gelen_oturum, (std::pair<std::string, uint32_t>{"DESTEK-PC", 614'207'835}));
    }
}

TEST(OrnekVeri, TemaDegiskeni) {
    GeciciKlasor k("arayuz");
    dosya_yaz(k.yol() / "tema.txt", "koyu");
    struct Ornek {
        std::optional<std::string> ornek, tema;
        bool koyu;
    };
    // The theme value counts only together with sample data and only in exact lowercase. "Acik" is
    // ignored, as is "acik" without a sample, and both fall back to the dark preference from the
    // file.
    for (const auto& o : {Ornek{"1", "acik", false}, Ornek{"1", "koyu", true},
                          Ornek{"1", "Acik", true}, Ornek{std::nullopt, "acik", true}}) {
        Kosucu kosucu({800, 600});
        kosucu.baglam().tercih_ata(tema::tercih_oku(k.yol()));
        auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), o.ornek, o.tema, std::nullopt});
        EXPECT_EQ(kosucu.baglam().koyu_mu(), o.koyu);
    }
    EXPECT_EQ(dosya_oku(k.yol() / "tema.txt"), "koyu");  // never written
}

TEST(EkranGoruntusu, OtuzuncuKaredeIstenirVePngYazilir) {
    GeciciKlasor k("arayuz");
    Kosucu kosucu({800, 600});
    const fs::path png = k.yol() / "pencere.png";
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{k.yol(), "1", std::nullopt, png.string()});
    // Frames 1 to 29 must not ask for a picture. The thirtieth, drawn after the loop, must, and
    // the frame number is printed if one asks too early.
    for (int i = 1; i < 30; ++i) {
        kosucu.kare([&] { a->ui(); });
        ASSERT_FALSE(kosucu.baglam().istekler().ekran_goruntusu) << i;
    }
    kosucu.kare([&] { a->ui(); });
    EXPECT_TRUE(kosucu.baglam().istekler().ekran_goruntusu);
    // Two pixels in one row, four bytes each, handed over by the test in place of a real capture.
    // The alpha of 128 in the second shows that the PNG keeps transparency and leaves the colours
    // as they were.
    const std::vector<uint8_t> pikseller = {1, 2, 3, 255, 4, 5, 6, 128};
    a->onizleme_kaydi(2, 1, pikseller);
    EXPECT_TRUE(a->bitti);
    std::string icerik = dosya_oku(png);
    // Decoding instead of comparing file bytes keeps the test independent of how the PNG was
    // compressed. The span only views the string, so the string has to stay alive during the call.
    auto cozulen =
        pano::png_coz(std::span(reinterpret_cast<const uint8_t*>(icerik.data()), icerik.size()));
    ASSERT_TRUE(cozulen.has_value());
    EXPECT_EQ(cozulen->genislik, 2u);
    EXPECT_EQ(cozulen->pikseller, pikseller);
}

TEST(Yenileme, EnErkenTarihVeUyandirma) {
    int uyandirma = 0;
    // The callback stands for waking the event loop. It runs when a request brings the next frame
    // forward: the first request has nothing to compare with and wakes, 5 seconds is later than
    // the 2 already set and does not, and the call without a delay is earlier and wakes again.
    Yenileme y([&] { ++uyandirma; });
    EXPECT_FALSE(y.son_tarih().has_value());
    y.yenile(std::chrono::seconds(2));
    EXPECT_EQ(uyandirma, 1);
    y.yenile(std::chrono::seconds(5));  // later: nothing to wake
    EXPECT_EQ(uyandirma, 1);
    y.yenile();
    EXPECT_EQ(uyandirma, 2);
    auto son = *y.son_tarih();
    // A frame that starts exactly at the deadline already satisfies it, so the request is cleared
    // and would not cause a further frame.
    y.kare_basliyor(son);
    EXPECT_FALSE(y.son_tarih().has_value());
}

}  // namespace
}  // namespace movra_connect::arayuz
