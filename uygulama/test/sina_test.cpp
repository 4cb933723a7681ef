// etiket: sina
#include "sina.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <numeric>

#include "cekirdek/hata.h"
#include "gecici_klasor.h"

namespace {

using namespace movra_connect;
using namespace std::chrono_literals;
namespace mesaj = cekirdek::mesaj;
using mesaj::Girdi;

// What a script sent and how long it paused in all.
struct Kayit {
    // In the order sent; the tests index into it from both ends.
    std::vector<Girdi> olaylar;
    // The sum of the requested pauses, not time that really passed.
    sina::Sure bekleme{0};
};

// Runs a script to its end on a private io_context and returns what it sent. Nothing reads the
// channel meanwhile, so it has to hold the whole script, up to 96 events here, until the loop at
// the end drains it.
Kayit betigi_kaydet(std::optional<std::string> ad, const Argumanlar& argumanlar = {}) {
    asio::io_context io;
    auto [gonder, al] = cekirdek::kanal::yeni<Girdi>();
    Kayit kayit;
    // Adds up the pause and returns at once, so a script of 7130 ms costs the test no waiting. It
    // writes to kayit by reference, which is fine because the script has finished before this
    // function returns.
    sina::Bekle bekle = [&](sina::Sure s) -> asio::awaitable<void> {
        kayit.bekleme += s;
        co_return;
    };
    // Only queues the script; it starts when io.run() is called on this thread.
    auto f =
        asio::co_spawn(io, sina::betik_calistir(ad, argumanlar, gonder, bekle), asio::use_future);
    io.run();
    // Rethrows whatever the script threw, so a failed script cannot pass for a short recording.
    f.get();
    while (auto g = al.dene_al()) kayit.olaylar.push_back(*g);
    return kayit;
}

// Joins the character events only. Key events leave no trace, so texts typed before and after a
// key press run together in the result.
std::u32string yazilan(const Kayit& k) {
    std::u32string metin;
    for (const auto& g : k.olaylar)
        if (auto* c = std::get_if<mesaj::Karakter>(&g)) metin += c->karakter;
    return metin;
}

// An accepted click adds 7 events and 800 ms to "hiz" (53 to 60, 3360 to 4160 ms). A malformed one
// is dropped without an error, giving the same figures as no click, and "yok" ignores even a valid
// one.
TEST(SinaBetik, OlaySayilariVeBeklemeler) {
    struct Durum {
        std::optional<std::string> ad;
        Argumanlar argumanlar;
        std::size_t olay;
        sina::Sure bekleme;
    };
    // Pauses: default 1200 + 2500 + 44×15 + 12×15 + 6×15 + 2500; "hiz" without a
    // click 2×500 + 24×15 + 2000, with one 100 + 400 + 300 more.
    const Durum durumlar[] = {
        {std::nullopt, {}, 96, 7130ms},
        {"Calistir", {}, 96, 7130ms},  // compared exactly: the default script
        {"calistir", {}, 51, 3700ms},
        {"yok", {}, 0, 2500ms},
        {"hiz", {}, 53, 3360ms},
        {"hiz", {"sina", "h", "--tikla", "0.5,0.5"}, 60, 4160ms},
        {"hiz", {"sina", "h", "--tikla", "0.5"}, 53, 3360ms},
        {"hiz", {"sina", "h", "--tikla", "nan,0.5"}, 53, 3360ms},
        {"yok", {"sina", "h", "--tikla", "0.5,0.5"}, 0, 2500ms},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad.value_or("(yok)") + " " + std::to_string(d.argumanlar.size()));
        auto k = betigi_kaydet(d.ad, d.argumanlar);
        EXPECT_EQ(k.olaylar.size(), d.olay);
        EXPECT_EQ(k.bekleme, d.bekleme);
    }
}

TEST(SinaBetik, VarsayilanBetikOlaylari) {
    auto k = betigi_kaydet(std::nullopt);
    ASSERT_EQ(k.olaylar.size(), 96u);
    // Windows+R first, then "notepad" and Enter.
    const std::vector<Girdi> bas = {mesaj::Tus{0x5B, true, true}, mesaj::Tus{0x13, false, true},
                                    mesaj::Tus{0x13, false, false}, mesaj::Tus{0x5B, true, false}};
    EXPECT_EQ(std::vector<Girdi>(k.olaylar.begin(), k.olaylar.begin() + 4), bas);
    // These are 7 + 44 + 19 = 70 character events, so the other 26 of the 96 are not characters.
    // The 44 is the length of the "karakter" line, the same 44 as in the pause sum of the table
    // above.
    EXPECT_EQ(yazilan(k),
              U"notepadMovra Zoredez karakter: İıĞğŞşÇçÖöÜü @ \\ € ~"
              U"Movra Zoredez tus: ");
    // AltGr (extended right Alt) around Q at the very end.
    const std::vector<Girdi> son = {mesaj::Tus{0x38, true, true}, mesaj::Tus{0x10, false, true},
                                    mesaj::Tus{0x10, false, false}, mesaj::Tus{0x38, true, false}};
    EXPECT_EQ(std::vector<Girdi>(k.olaylar.end() - 4, k.olaylar.end()), son);
}

// The values outside 0 to 1 are clamped to the screen's edges: 2 becomes 65535 and -1 becomes 0.
// The move has to come before the press, or the click would land wherever the pointer was.
TEST(SinaBetik, HizBetigiTiklamaVeKipler) {
    auto k = betigi_kaydet("hiz", {"sina", "h", "--tikla", "2,-1"});
    // Guards the fixed indexes below; 7 is also the number of events that a click adds.
    ASSERT_GE(k.olaylar.size(), 7u);
    EXPECT_EQ(k.olaylar[0], Girdi(mesaj::FareKonum{65535, 0}));
    EXPECT_EQ(k.olaylar[1], Girdi(mesaj::FareTus{0, true}));
    EXPECT_EQ(k.olaylar[2], Girdi(mesaj::FareTus{0, false}));
    EXPECT_EQ(k.olaylar[4], Girdi(mesaj::Tus{0x4F, true, true}));
    // The second text, from "yavas: " on, has 24 characters, matching the 24 pauses of 15 ms in
    // the table; the first text's 25 add none.
    EXPECT_EQ(yazilan(k), U"arasiz: Movra Zoredez tusyavas: Movra Zoredez tus");
}

TEST(SinaBetik, TiklaDegerleri) {
    struct Durum {
        const char* deger;
        std::optional<std::pair<uint16_t, uint16_t>> konum;
    };
    // A side is scaled by 65535 and cut, not rounded: 0.5 gives 32767.5 and so 32767. Finite
    // values out of range are clamped, but infinities and NaN are refused, as are empty or missing
    // sides.
    const Durum durumlar[] = {
        {"0.5,0.5", std::pair<uint16_t, uint16_t>{32767, 32767}},
        {"2,-1", std::pair<uint16_t, uint16_t>{65535, 0}},
        {"0,1", std::pair<uint16_t, uint16_t>{0, 65535}},
        {"0.25,0.75,9", std::nullopt},  // the second side is "0.75,9"
        {"0.5", std::nullopt},
        {"a,0.5", std::nullopt},
        {"nan,0.5", std::nullopt},
        {"0.5,inf", std::nullopt},
        {"-inf,0.5", std::nullopt},
        {",", std::nullopt},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.deger);
        auto k = sina::tikla_coz(d.deger);
        // Stops here on a mismatch, so that *d.konum below is read only when it holds a value.
        ASSERT_EQ(k.has_value(), d.konum.has_value());
        if (k) {
            EXPECT_EQ(std::pair(k->x, k->y), *d.konum);
        }
    }
}

// The receiver is moved into an inner block and destroyed there, which closes the channel before
// the script starts. The script must then end with an error instead of running on or hanging.
TEST(SinaBetik, OturumBitinceKanalKapaliHatasi) {
    asio::io_context io;
    auto [gonder, al] = cekirdek::kanal::yeni<Girdi>();
    { auto birak = std::move(al); }
    sina::Bekle bekle = [](sina::Sure) -> asio::awaitable<void> { co_return; };
    auto f =
        asio::co_spawn(io, sina::betik_calistir("calistir", {}, gonder, bekle), asio::use_future);
    io.run();
    // Caught by hand rather than with EXPECT_THROW, since the message is checked as well as the
    // type.
    try {
        f.get();
        FAIL() << "hata bekleniyordu";
    } catch (const cekirdek::Hata& h) {
        EXPECT_STREQ(h.what(), "channel closed");
    }
}

// The selected index counts from zero and is printed plus one. With 255 the line must say 256, so
// the sum may not wrap at eight bits. An empty list still yields a line, with nothing between the
// two spaces, while a message with no text of its own yields nullopt.
TEST(SinaKontrol, Satirlar) {
    using cekirdek::yakalama::EkranBilgisi;
    mesaj::EkranListesi iki;
    iki.ekranlar = {EkranBilgisi{"Ekran 1", 0, 0, 1920, 1080, true},
                    EkranBilgisi{"Ekran 2", 1920, 0, 1280, 1024, false}};
    iki.secili = 1;
    mesaj::EkranListesi bos;
    mesaj::EkranListesi son;
    son.secili = 255;
    EXPECT_EQ(sina::kontrol_satiri(iki),
              "Monitörler: Ekran 1 1920x1080, Ekran 2 1280x1024 (görüntülenen 2)");
    EXPECT_EQ(sina::kontrol_satiri(bos), "Monitörler:  (görüntülenen 1)");
    EXPECT_EQ(sina::kontrol_satiri(son), "Monitörler:  (görüntülenen 256)");
    EXPECT_EQ(sina::kontrol_satiri(mesaj::CtrlAltDelDestegi{true}),
              "Karşı taraf hizmet olarak çalışıyor");
    EXPECT_EQ(sina::kontrol_satiri(mesaj::CtrlAltDelDestegi{false}),
              "Karşı taraf uygulama olarak çalışıyor");
    EXPECT_EQ(sina::kontrol_satiri(mesaj::Ayril{}), std::nullopt);
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty content
// also proves that the file is there.
std::string dosya_oku(const std::filesystem::path& yol) {
    std::ifstream d(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(d), {}};
}

TEST(SinaKare, PpmVeYazma) {
    GeciciKlasor klasor;
    const auto yol = klasor.yol() / "son.ppm";
    sina::SonKare yuva;
    // Nothing arrived: an error, and no file.
    EXPECT_THROW(sina::son_kareyi_yaz(yuva, yol), cekirdek::Hata);
    EXPECT_FALSE(std::filesystem::exists(yol));

    // Differs from the newer frame in size and colour, so writing the wrong one would show in both
    // the message and the bytes.
    cekirdek::oturum::GoruntuOlayi eski;
    eski.genislik = 1;
    eski.yukseklik = 1;
    eski.pikseller = {0x00123456};
    cekirdek::oturum::GoruntuOlayi yeni;
    yeni.genislik = 2;
    yeni.yukseklik = 1;
    // Red sits in bits 16 to 23 and blue in the lowest eight: 0x00FF0000 is written as FF 00 00
    // and 0x000000FF as 00 00 FF.
    yeni.pikseller = {0x00FF0000, 0x000000FF};
    yuva.kare = eski;
    yuva.kare = yeni;  // the keeper keeps only the newest
    EXPECT_EQ(sina::son_kareyi_yaz(yuva, yol), "Son kare kaydedildi: " + yol.string() + " (2×1)");
    // The pixel bytes are appended one by one because a string literal would end at its first NUL.
    // The header is 11 bytes and two pixels take 6, which makes the 17 checked below.
    const std::string beklenen =
        std::string("P6 2 1 255\n") + '\xFF' + '\0' + '\0' + '\0' + '\0' + '\xFF';
    EXPECT_EQ(dosya_oku(yol), beklenen);
    EXPECT_EQ(beklenen.size(), 17u);
    // The slot is empty afterwards.
    EXPECT_THROW(sina::son_kareyi_yaz(yuva, yol), cekirdek::Hata);
    // The failed call must leave the earlier picture as it was.
    EXPECT_EQ(dosya_oku(yol), beklenen);

    // A folder that cannot be written gives the file system's message.
    yuva.kare = yeni;
    // An empty slot throws the same type, so the slot was refilled first and the message is
    // compared, to be sure that the path is what failed.
    try {
        sina::son_kareyi_yaz(yuva, klasor.yol() / "yok" / "x.ppm");
        FAIL();
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(std::string(h.what()),
                  (klasor.yol() / "yok" / "x.ppm").string() + ": böyle bir dosya ya da klasör yok");
    }
}

}  // namespace
