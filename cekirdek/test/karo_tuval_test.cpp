// etiket: karo
// The canvas: validation of updates with every error text, copies, resizing
// and the decoding of each tile kind.
#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <functional>
#include <string>

#include "cekirdek/karo.h"
#include "destek/bellek_olcumu.h"

namespace cekirdek::karo {
namespace {

// ZSTD_compressBound is the worst case for this input, so the output fits at first and is then cut
// to the length really written.
Baytlar sikistir(const Baytlar& veri) {
    Baytlar cikti(ZSTD_compressBound(veri.size()));
    const std::size_t n = ZSTD_compress(cikti.data(), cikti.size(), veri.data(), veri.size(), 1);
    cikti.resize(n);
    return cikti;
}

// zstd's own text for stream-decompressing `girdi` into `kapasite` bytes.
std::string zstd_metni(const Baytlar& girdi, std::size_t kapasite) {
    // The expected text is asked of the linked library instead of being written out here, so the
    // test follows its wording. `kapasite` should be the size the canvas would expect for the same
    // tiles. The error name is a static string and outlives the freed context.
    Baytlar cikti(kapasite);
    ZSTD_DCtx* z = ZSTD_createDCtx();
    ZSTD_inBuffer giris{girdi.data(), girdi.size(), 0};
    ZSTD_outBuffer cikis{cikti.data(), cikti.size(), 0};
    const std::size_t r = ZSTD_decompressStream(z, &cikis, &giris);
    ZSTD_freeDCtx(z);
    return ZSTD_getErrorName(r);
}

// Sizes, copies, tiles, lossless stream, JPEG strips, in that order. Applying an update with all
// the lists empty just gives the canvas its size.
KaroGuncelleme bos(uint32_t w, uint32_t h) {
    return KaroGuncelleme{w, h, {}, {}, {}, {}};
}

// Catches Hata alone, so another exception type fails the test by itself. The text for no error is
// a fixed marker that several tests compare against.
std::string hata_metni(const std::function<void()>& is) {
    try {
        is();
    } catch (const Hata& h) {
        return h.what();
    }
    return "(hata yok)";
}

// The multiplier is odd, so all pixels differ as long as there are fewer than 2^24 of them. A
// pixel that lands in the wrong place therefore always shows up in a comparison.
std::vector<Piksel> desen(uint32_t w, uint32_t h) {
    std::vector<Piksel> p(std::size_t{w} * h);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<Piksel>(i * 2654435761u) & 0xFFFFFF;
    return p;
}

// A canvas of the size holding `desen`, built through lossless tiles.
Tuval desenli_tuval(uint32_t w, uint32_t h) {
    auto p = desen(w, h);
    auto yazici = GuncellemeYazici::yeni(w, h, {});
    for (uint32_t r = 0; r < karo_sayisi(h); ++r) {
        for (uint32_t c = 0; c < karo_sayisi(w); ++c) {
            // Tiles at the right and bottom edge are cut to what is left: a width of 100 gives
            // columns of 64 and 36 pixels. The writer is given the cut size, with no padding.
            const uint32_t tw = std::min(64u, w - 64 * c);
            const uint32_t th = std::min(64u, h - 64 * r);
            std::vector<Piksel> karo(std::size_t{tw} * th);
            for (uint32_t y = 0; y < th; ++y) {
                for (uint32_t x = 0; x < tw; ++x)
                    karo[y * tw + x] = p[(64 * r + y) * w + 64 * c + x];
            }
            yazici.veri(c, r, kayipsiz_yuku(karo, tw, th), tur::Kayipsiz{});
        }
    }
    Tuval t;
    t.uygula(yazici.bitir());
    // Checks the starting picture itself, so that a later mismatch in a test points to the
    // operation under test and not to this setup.
    EXPECT_TRUE(std::equal(p.begin(), p.end(), t.pikseller().begin()));
    return t;
}

// Most cases start from a 100 x 70 screen, which has 2 x 2 tiles, the last of them 36 x 6. Each
// case breaks one rule and must give that rule's own text.
TEST(Tuval, HataTablosu) {
    const Baytlar serit64 = jpeg_kodla(std::vector<Piksel>(64 * 64, 0x808080), 64, 64, 90);
    const Baytlar serit64x5 = jpeg_kodla(std::vector<Piksel>(64 * 5, 0x808080), 64, 5, 90);
    // 16448 is 257 cells of 64 pixels, one more than a strip may hold; the next strip is 65 rows
    // high, one more than a cell.
    const Baytlar cok_genis = jpeg_kodla(std::vector<Piksel>(16448 * 8, 1), 16448, 8, 70);
    const Baytlar cok_yuksek = jpeg_kodla(std::vector<Piksel>(64 * 65, 1), 64, 65, 70);
    Baytlar iki_renk_yuk{1, 1, 1, 2, 2, 2};
    // 216 pixels at one bit are 27 bytes, so with the 6 palette bytes the tile needs exactly 33.
    // The cases for missing and surplus data use 32 and 34.
    iki_renk_yuk.resize(6 + (36 * 6 + 7) / 8, 0);  // the 36 x 6 tile at (1, 1) of 100 x 70

    struct Durum {
        const char* ad;
        KaroGuncelleme guncelleme;
        std::string beklenen;
    };
    auto g = [](std::function<void(KaroGuncelleme&)> degistir) {
        KaroGuncelleme u = bos(100, 70);
        degistir(u);
        return u;
    };
    const std::vector<Durum> durumlar = {
        {"genis", bos(7681, 4320), "geçersiz ekran boyutu 7681×4320"},
        {"yuksek", bos(7680, 4321), "geçersiz ekran boyutu 7680×4321"},
        {"sifir", bos(0, 1), "geçersiz ekran boyutu 0×1"},
        {"kopya", g([](auto& u) {
             // 91 + 10 is 101, one column past the edge.
             u.kopyalar = {Kopya{0, 0, 10, 10, 91, 0}};
         }),
         "kopya ekran dışında"},
        {"kopya_tasma", g([](auto& u) {
             // The source's right edge would wrap to 1 in 32-bit arithmetic and look valid, so the
             // bounds check must not wrap.
             u.kopyalar = {Kopya{0xFFFFFFFF, 0, 2, 1, 0, 0}};
         }),
         "kopya ekran dışında"},
        {"cok_karo", g([](auto& u) {
             // An update may list each position twice at most on average: 4 tiles allow 8 entries,
             // and this is the ninth.
             u.karolar.assign(9, Karo{0, 0, tur::Duz{1}});
         }),
         "çok fazla karo"},
        {"sutun", g([](auto& u) {
             u.karolar = {Karo{2, 0, tur::Duz{1}}};
         }),
         "karo ekran dışında"},
        {"satir", g([](auto& u) {
             u.karolar = {Karo{0, 2, tur::Duz{1}}};
         }),
         "karo ekran dışında"},
        {"palet_3_1", g([](auto& u) {
             // One index bit can number only 2 colours.
             u.karolar = {Karo{0, 0, tur::Palet{3, 1}}};
         }),
         "geçersiz palet"},
        {"palet_bit_3", g([](auto& u) {
             // 8 colours would fit in 3 bits, but only widths of 1, 2, 4 and 8 are accepted.
             u.karolar = {Karo{0, 0, tur::Palet{8, 3}}};
         }),
         "geçersiz palet"},
        {"palet_1", g([](auto& u) {
             // A single colour has its own kind, the solid tile, so a palette starts at 2 entries.
             u.karolar = {Karo{0, 0, tur::Palet{1, 1}}};
         }),
         "geçersiz palet"},
        {"palet_257", g([](auto& u) {
             u.karolar = {Karo{0, 0, tur::Palet{257, 8}}};
         }),
         "geçersiz palet"},
        {"eksik", g([&](auto& u) {
             u.karolar = {Karo{1, 1, tur::Palet{2, 1}}};
             u.kayipsiz = sikistir(Baytlar(iki_renk_yuk.begin(), iki_renk_yuk.end() - 1));
         }),
         "kayıpsız veri eksik"},
        {"fazla", g([&](auto& u) {
             u.karolar = {Karo{1, 1, tur::Palet{2, 1}}};
             Baytlar fazla = iki_renk_yuk;
             fazla.push_back(0);
             u.kayipsiz = sikistir(fazla);
         }),
         "kayıpsız veri fazla"},
        {"zstd_degil", g([](auto& u) {
             u.karolar = {Karo{0, 0, tur::Kayipsiz{}}};
             u.kayipsiz = {1, 2, 3, 4, 5, 6, 7, 8};
         }),
         zstd_metni({1, 2, 3, 4, 5, 6, 7, 8}, 64 * 64 * 3)},
        {"jpeg_degil", g([](auto& u) {
             // Only the start of the message is fixed here, since the rest can depend on why
             // decoding failed. An empty strip gives the same start.
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 0}}};
             u.jpeg_seritleri = {{0x01, 0x02, 0x03, 0x04}};
         }),
         "JPEG çözülemedi: "},
        {"jpeg_bos", g([](auto& u) {
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 0}}};
             u.jpeg_seritleri = {{}};
         }),
         "JPEG çözülemedi: "},
        {"jpeg_basliksiz", g([](auto& u) {
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 0}}};
             // The FF D8 start marker is right but no readable header follows, which has its own
             // message, apart from data that is no JPEG at all.
             u.jpeg_seritleri = {{0xFF, 0xD8, 0x00, 0x01}};
         }),
         "JPEG başlığı yok"},
        {"jpeg_genis", g([&](auto& u) {
             u.karolar.assign(8, Karo{0, 0, tur::Jpeg{0, 0}});
             u.jpeg_seritleri = {cok_genis};
         }),
         "JPEG çözülemedi: "},
        {"jpeg_yuksek", g([&](auto& u) {
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 0}}};
             u.jpeg_seritleri = {cok_yuksek};
         }),
         "JPEG çözülemedi: "},
        {"serit_karolardan_buyuk", g([&](auto& u) {
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 0}}};
             // The only tile names strip 0, so the second strip has no user and is refused.
             u.jpeg_seritleri = {serit64, serit64};
         }),
         "JPEG çözülemedi: "},
        {"palet_disi", g([](auto& u) {
             Baytlar yuk{0, 0, 0, 1, 1, 1, 2, 2, 2};
             yuk.resize(9 + 64 * 64 * 2 / 8, 0xFF);  // every index is 3
             u.karolar = {Karo{0, 0, tur::Palet{3, 2}}};
             u.kayipsiz = sikistir(yuk);
         }),
         "palet dışı indeks"},
        {"serit_yok", g([&](auto& u) {
             // Strip numbers count from 0, so with one strip the number 1 is already out.
             u.karolar = {Karo{0, 0, tur::Jpeg{1, 0}}};
             u.jpeg_seritleri = {serit64};
         }),
         "JPEG şeridi yok"},
        {"hucre_disi", g([&](auto& u) {
             // Cell 1 would start at column 64 of a strip that is 64 wide.
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 1}}, Karo{1, 0, tur::Jpeg{0, 0}}};
             u.jpeg_seritleri = {serit64};
         }),
         "JPEG hücresi şeridin dışında"},
        {"hucre_alcak", g([&](auto& u) {
             // The corner tile needs 6 rows and the strip has 5. A strip may be lower than 64, but
             // not lower than the tile that reads it.
             u.karolar = {Karo{1, 1, tur::Jpeg{0, 0}}, Karo{0, 0, tur::Jpeg{0, 0}}};
             u.jpeg_seritleri = {serit64x5};
         }),
         "JPEG hücresi şeridin dışında"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        Tuval t;
        const std::string metin = hata_metni([&] { t.uygula(d.guncelleme); });
        // Only the beginning is compared, so a case can leave out the variable tail of a message.
        // A message shorter than expected still fails.
        EXPECT_EQ(metin.substr(0, d.beklenen.size()), d.beklenen);
    }
    Tuval t;
    t.uygula(bos(100, 70));
    // uygula resizes the canvas to the update's size, as the tests around this one rely on;
    // karolari_uygula refuses a size that differs.
    EXPECT_EQ(hata_metni([&] { t.karolari_uygula(bos(100, 71)); }),
              "güncelleme tuvalle aynı boyutta değil");
}

TEST(Tuval, BoyutSinirlari) {
    Tuval t;
    t.uygula(bos(7680, 4320));
    EXPECT_EQ(t.genislik(), 7680u);
    EXPECT_EQ(t.pikseller().size(), 7680u * 4320);
    EXPECT_THROW(t.uygula(bos(7681, 4320)), Hata);
    EXPECT_EQ(t.genislik(), 7680u);  // a refused size changes nothing
}

// Halving keeps the upper left pixel of each 2 x 2 block: (x, y) comes from (2x, 2y), with no
// averaging. The old picture is copied first because boyutla replaces it.
TEST(Tuval, BoyutlaEnYakinKomsu) {
    Tuval t = desenli_tuval(100, 100);
    const std::vector<Piksel> eski(t.pikseller().begin(), t.pikseller().end());
    t.boyutla(50, 50);
    for (uint32_t y = 0; y < 50; ++y) {
        for (uint32_t x = 0; x < 50; ++x)
            ASSERT_EQ(t.pikseller()[y * 50 + x], eski[2 * y * 100 + 2 * x]);
    }
    Tuval bos_tuval;
    bos_tuval.boyutla(30, 20);
    EXPECT_EQ(bos_tuval.pikseller().size(), 600u);
    EXPECT_TRUE(std::all_of(bos_tuval.pikseller().begin(), bos_tuval.pikseller().end(),
                            [](Piksel p) { return p == 0; }));
}

TEST(Tuval, OrtusenKopyalarKaynagiAynenTasir) {
    // The four copies move up, down, right and left, each overlapping its source. The result must
    // be as if the source had been read in full first: moving down by 10 with rows copied from the
    // top would read rows already overwritten, and the sideways moves have the same problem within
    // one row.
    for (const Kopya& k : {Kopya{0, 10, 64, 100, 0, 0}, Kopya{0, 0, 64, 100, 0, 10},
                           Kopya{5, 3, 50, 100, 9, 3}, Kopya{9, 3, 50, 100, 5, 3}}) {
        Tuval t = desenli_tuval(80, 128);
        const std::vector<Piksel> eski(t.pikseller().begin(), t.pikseller().end());
        t.kopyala(k);
        for (uint32_t y = 0; y < k.yukseklik; ++y) {
            for (uint32_t x = 0; x < k.genislik; ++x) {
                ASSERT_EQ(t.pikseller()[(k.hedef_y + y) * 80 + k.hedef_x + x],
                          eski[(k.kaynak_y + y) * 80 + k.kaynak_x + x]);
            }
        }
    }
}

TEST(Tuval, KopyaKenaraKadar) {
    Tuval t = desenli_tuval(100, 70);
    // 90 + 10 and 60 + 10 end exactly on the 100 x 70 edge and are allowed; one more in either
    // direction is not. A copy of height 0 may even start at row 70, as it touches nothing.
    EXPECT_NO_THROW(t.kopyala(Kopya{0, 0, 10, 10, 90, 60}));
    EXPECT_THROW(t.kopyala(Kopya{0, 0, 10, 10, 91, 60}), Hata);
    EXPECT_THROW(t.kopyala(Kopya{0, 0, 10, 10, 90, 61}), Hata);
    EXPECT_NO_THROW(t.kopyala(Kopya{0, 0, 10, 0, 90, 70}));
}

TEST(Tuval, KaroSayisiSiniriTamIkiKat) {
    Tuval t;
    KaroGuncelleme u = bos(100, 70);
    // Eight entries are exactly twice the 4 tiles, and repeating one position is allowed. The
    // colour's top byte must be dropped, so 0xFF123456 is stored as 0x00123456. Pixel (63, 63)
    // belongs to the tile at (0, 0), which is not named and stays black.
    u.karolar.assign(8, Karo{1, 1, tur::Duz{0xFF123456}});
    t.uygula(u);  // empty lossless stream is fine without such tiles
    EXPECT_EQ(t.pikseller()[69 * 100 + 99], 0x00123456u);
    EXPECT_EQ(t.pikseller()[63 * 100 + 63], 0u);
}

// Decodes the same byte sequences that the encoder tests expect, so both sides are tied to one
// format and not merely to each other.
TEST(Tuval, PaletVeKayipsizOrnekleriCozulur) {
    Tuval t;
    KaroGuncelleme palet = bos(4, 1);
    palet.karolar = {Karo{0, 0, tur::Palet{2, 1}}};
    palet.kayipsiz = sikistir({0x30, 0x20, 0x10, 0xFF, 0xFF, 0xFF, 0x40});
    t.uygula(palet);
    EXPECT_EQ(std::vector<Piksel>(t.pikseller().begin(), t.pikseller().end()),
              (std::vector<Piksel>{0x102030, 0xFFFFFF, 0x102030, 0x102030}));

    Baytlar yuk{0x10, 0x02, 0x01, 0x04};
    yuk.resize(12, 0);
    KaroGuncelleme kayipsiz = bos(2, 2);
    kayipsiz.karolar = {Karo{0, 0, tur::Kayipsiz{}}};
    kayipsiz.kayipsiz = sikistir(yuk);
    // The same canvas goes from 4 x 1 to 2 x 2 here, so the previous picture must leave no trace.
    t.uygula(kayipsiz);
    EXPECT_EQ(std::vector<Piksel>(t.pikseller().begin(), t.pikseller().end()),
              (std::vector<Piksel>{0x10, 0x12, 0x11, 0x15}));
}

// Palette tiles of every index width, whole and cut at the screen's edge
// (an index count that leaves a byte part-filled), decode to their source
// pixels. On a small edge tile (a 1600 x 900 screen's bottom row is 4
// pixels high) a palette of many colours outweighs the lossless form, and
// an honest update of such tiles is still taken. Padding bits after the last
// index are not an index, while a bad last index is refused.
TEST(Tuval, PaletTumBitGenislikleriKaynagaEsit) {
    for (uint32_t renkler : {2u, 3u, 4u, 9u, 16u, 100u, 256u}) {
        for (auto [w, h] :
             {std::pair{64u, 64u}, std::pair{13u, 7u}, std::pair{1u, 1u}, std::pair{3u, 64u}}) {
            SCOPED_TRACE(std::to_string(renkler) + " renk " + std::to_string(w) + "x" +
                         std::to_string(h));
            std::vector<Piksel> p(std::size_t{w} * h);
            for (std::size_t i = 0; i < p.size(); ++i)
                p[i] = static_cast<Piksel>(((i * 7 + i / w) % renkler) * 0x010305) & 0xFFFFFF;
            const auto sonuc = kodla(p, w, h);
            const auto* veri = std::get_if<sonuc::Veri>(&sonuc);
            // With fewer pixels than colours the form is left open: 13 x 7 has 91 pixels, so 100
            // colours cannot all occur. The single pixel of 1 x 1 is a solid tile without a
            // payload, and such a case is skipped below.
            if (renkler > 1 && w * h >= renkler) {
                ASSERT_NE(veri, nullptr);
                ASSERT_TRUE(std::holds_alternative<tur::Palet>(veri->tur));
            }
            if (veri == nullptr) continue;
            auto yazici = GuncellemeYazici::yeni(w, h, {});
            yazici.veri(0, 0, veri->yuk, veri->tur);
            Tuval t;
            t.uygula(yazici.bitir());
            EXPECT_TRUE(std::equal(p.begin(), p.end(), t.pikseller().begin()));
        }
    }
    // 3 colours, 2 bits, 5 pixels: the second byte holds index 0 and six
    // bits of padding that would read as index 3.
    const Baytlar renk{1, 0, 0, 2, 0, 0, 3, 0, 0};
    // Five 2-bit indices take 10 bits, so two bytes: four pixels in the first, and the fifth in
    // the top two bits of `son_bayt`, whose other six bits are padding.
    auto tek = [&](uint8_t son_bayt) {
        Baytlar yuk = renk;
        yuk.push_back(0b00011011);  // 0, 1, 2, 3: the fourth pixel is out
        yuk.push_back(son_bayt);
        KaroGuncelleme u = bos(5, 1);
        u.karolar = {Karo{0, 0, tur::Palet{3, 2}}};
        u.kayipsiz = sikistir(yuk);
        return u;
    };
    EXPECT_EQ(hata_metni([&] { Tuval().uygula(tek(0b00111111)); }), "palet dışı indeks");
    // Keeps the tile list from `tek` and replaces the stream by one whose first four indices are
    // valid, so that only the last byte decides the outcome.
    auto ic_dogru = [&](uint8_t son_bayt) {
        KaroGuncelleme u = tek(son_bayt);
        Baytlar yuk = renk;
        yuk.push_back(0b00011010);  // 0, 1, 2, 2
        yuk.push_back(son_bayt);
        u.kayipsiz = sikistir(yuk);
        return u;
    };
    Tuval t;
    t.uygula(ic_dogru(0b01111111));  // fifth pixel index 1, then padding of 3s
    EXPECT_EQ(std::vector<Piksel>(t.pikseller().begin(), t.pikseller().end()),
              (std::vector<Piksel>{1, 2, 3, 3, 2}));
    // Now the fifth pixel itself has index 3 while the padding is zero: the last, part-filled byte
    // is checked as well, but only as far as its pixels go.
    EXPECT_EQ(hata_metni([&] { Tuval().uygula(ic_dogru(0b11000000)); }), "palet dışı indeks");
}

// Tiles are applied in list order and an error does not roll back. The solid tile stays, while the
// JPEG tile, which names a strip that is not there, leaves its area black. A caller that catches
// Hata may hold a partly updated picture.
TEST(Tuval, HataOncesiKarolarUygulanmisKalir) {
    Tuval t;
    KaroGuncelleme u = bos(128, 64);
    u.karolar = {Karo{0, 0, tur::Duz{0x111111}}, Karo{1, 0, tur::Jpeg{0, 0}}};
    EXPECT_THROW(t.uygula(u), Hata);
    EXPECT_EQ(t.pikseller()[0], 0x111111u);
    EXPECT_EQ(t.pikseller()[64], 0u);
}

TEST(Tuval, JpegHucresiKenarKarosunaYeter) {
    // On 100 x 70 the tile at (1, 1) is 36 x 6: a 64 x 6 strip is enough.
    std::vector<Piksel> serit(64 * 6, 0x336699);
    KaroGuncelleme u = bos(100, 70);
    u.karolar = {Karo{1, 1, tur::Jpeg{0, 0}}};
    u.jpeg_seritleri = {jpeg_kodla(serit, 64, 6, 90)};
    Tuval t;
    t.uygula(u);
    // The last pixel of the screen, at (35, 5) within its tile, so it comes from the strip's last
    // row. The margin of 3 allows for JPEG loss.
    const Piksel p = t.pikseller()[69 * 100 + 99];
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x99, 3);
    EXPECT_NEAR(static_cast<int>(p >> 16), 0x33, 3);
}

// JPEG strips are decoded only as far as the update's JPEG tiles can use
// them: each strip up to the cells its tiles name, all strips up to the
// tile positions those tiles cover. Checked from the headers, before any
// decoding (a 16384 x 64 strip of one colour is a few kilobytes on the
// wire and 4 MiB decoded).
TEST(Tuval, JpegSeritleriKarolarinKullanabildigiylaSinirli) {
    const std::vector<Piksel> genis(16384 * 64, 0x336699);
    const Baytlar genis_serit = jpeg_kodla(genis, 16384, 64, 70);
    const Baytlar iki_hucre = jpeg_kodla(std::vector<Piksel>(128 * 64, 0x112233), 128, 64, 70);
    struct Durum {
        const char* ad;
        std::function<KaroGuncelleme()> guncelleme;
        const char* beklenen;
    };
    const std::vector<Durum> durumlar = {
        {"tek jpeg karosu, çok sayıda düz karo, iki geniş şerit",
         [&] {
             // 511 solid tiles lend the update room for 2 M pixels of strips
             // if every tile counted; only one of them is JPEG.
             KaroGuncelleme u = bos(1024, 1024);
             u.karolar.push_back(Karo{0, 0, tur::Jpeg{0, 0}});
             // 1024 x 1024 has 16 x 16 = 256 positions, so 512 entries just meet the limit of
             // twice the tiles. The row wraps at 16, so each position is named twice.
             for (uint16_t i = 1; i < 512; ++i)
                 u.karolar.push_back(Karo{uint16_t(i % 16), uint16_t(i / 16 % 16), tur::Duz{1}});
             u.jpeg_seritleri = {genis_serit, genis_serit};
             return u;
         },
         "JPEG çözülemedi: şeritler karolardan büyük"},
        {"hiçbir karonun kullanmadığı şerit",
         [&] {
             // Both tiles take their cells from strip 0. The two positions have room for two
             // cells, and strip 1 would add two more that nobody reads.
             KaroGuncelleme u = bos(1024, 1024);
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 0}}, Karo{1, 0, tur::Jpeg{0, 1}}};
             u.jpeg_seritleri = {iki_hucre, iki_hucre};
             return u;
         },
         "JPEG çözülemedi: şeritler karolardan büyük"},
        {"iki hücre aynı konumda",
         [&] {
             // Both cells are named, but they land on one position: 8192 pixels of strip for 4096
             // pixels of screen.
             KaroGuncelleme u = bos(1024, 1024);
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 0}}, Karo{0, 0, tur::Jpeg{0, 1}}};
             u.jpeg_seritleri = {iki_hucre};
             return u;
         },
         "JPEG çözülemedi: şeritler karolardan büyük"},
        {"dürüst iki hücreli şerit",
         [&] {
             // Two cells for two different positions: the strip is exactly as large as its tiles
             // can use, which is still accepted.
             KaroGuncelleme u = bos(1024, 1024);
             u.karolar = {Karo{0, 0, tur::Jpeg{0, 0}}, Karo{1, 0, tur::Jpeg{0, 1}}};
             u.jpeg_seritleri = {iki_hucre};
             return u;
         },
         "(hata yok)"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        Tuval t;
        t.uygula(bos(1024, 1024));
        EXPECT_EQ(hata_metni([&] { t.uygula(d.guncelleme()); }), d.beklenen);
    }
}

TEST(Tuval, YalanciKayipsizBoyutuBellekAyirtmaz) {
    // Every tile of the largest canvas claims lossless data: about 100 MB,
    // announced by a tile list and 30 compressed bytes.
    Tuval t;
    // The picture's own memory is allocated before the first measurement, so only what the refused
    // update adds is counted.
    t.uygula(bos(azami_genislik, azami_yukseklik));
    KaroGuncelleme u = bos(azami_genislik, azami_yukseklik);
    for (int kez = 0; kez < 1; ++kez) {
        for (uint16_t r = 0; r < karo_sayisi(azami_yukseklik); ++r) {
            for (uint16_t c = 0; c < karo_sayisi(azami_genislik); ++c)
                u.karolar.push_back(Karo{c, r, tur::Kayipsiz{}});
        }
    }
    // The tiles claim three bytes for each pixel, but the stream holds just 100, so the decoder
    // must find it short without first reserving the claimed size.
    u.kayipsiz = sikistir(Baytlar(100, 7));
    const std::size_t once = sinama::yerlesik_bayt();
    EXPECT_EQ(hata_metni([&] { t.uygula(u); }), "kayıpsız veri eksik");
    // The decoder keeps its buffer for the next update: with the claim
    // honoured it would still hold the 100 MB now.
    const std::size_t sonra = sinama::yerlesik_bayt();
    // 64 MiB lies well below the claimed 100 MB and leaves room for ordinary changes in the
    // process's memory.
    EXPECT_LT(sonra, once + 64 * 1024 * 1024) << once << " -> " << sonra;
}

// A genuine zstd stream of run-length blocks, a few kilobytes, holding the
// lossless bytes of every tile named twice: more than the positions the
// update touches can use, refused before it is decompressed.
TEST(Tuval, HerKaroyuIkiKezAnanKayipsizAkisReddedilir) {
    constexpr uint32_t w = 1920, h = 1080;
    KaroGuncelleme u = bos(w, h);
    std::size_t bayt = 0;
    for (int kez = 0; kez < 2; ++kez)
        for (uint16_t r = 0; r < karo_sayisi(h); ++r)
            for (uint16_t c = 0; c < karo_sayisi(w); ++c) {
                u.karolar.push_back(Karo{c, r, tur::Kayipsiz{}});
                // Edge tiles count with their real size: 1080 rows are 16 tiles of 64 and one of
                // 56. One pass adds up to 3 x 1920 x 1080 = 6220800 bytes, and the two passes to
                // twice that.
                bayt += 3u * std::min(64u, w - 64u * c) * std::min(64u, h - 64u * r);
            }
    u.kayipsiz = sikistir(Baytlar(bayt, 0));
    ASSERT_LT(u.kayipsiz.size(), 64u * 1024);
    Tuval t;
    // 30 x 17 tiles named twice are 1020 entries, which is just within the tile count limit, so it
    // is the size of the lossless data that gets the update refused.
    EXPECT_EQ(hata_metni([&] { t.uygula(u); }), "kayıpsız veri karolardan büyük");
    // Each position once, the same kind of stream: applied.
    u.karolar.resize(u.karolar.size() / 2);
    // The outer loop wrote a full pass before the second, so the first half of the list names each
    // position once, and half the bytes fit it exactly. Differences of zero decode to black.
    u.kayipsiz = sikistir(Baytlar(bayt / 2, 0));
    EXPECT_EQ(hata_metni([&] { t.uygula(u); }), "(hata yok)");
    EXPECT_TRUE(
        std::all_of(t.pikseller().begin(), t.pikseller().end(), [](Piksel p) { return p == 0; }));
}

// The lossless buffer of a large update is given back afterwards: a whole
// 3840 x 2160 screen of lossless tiles takes 25 MB while it is applied,
// and afterwards the canvas holds no more than its own picture.
TEST(Tuval, BuyukKayipsizTamponSonraBirakilir) {
    constexpr uint32_t w = 3840, h = 2160;
    KaroGuncelleme u = bos(w, h);
    for (uint16_t r = 0; r < karo_sayisi(h); ++r)
        for (uint16_t c = 0; c < karo_sayisi(w); ++c)
            u.karolar.push_back(Karo{c, r, tur::Kayipsiz{}});
    const Baytlar duz(std::size_t{3} * w * h, 0x11);
    u.kayipsiz = sikistir(duz);
    // The update and the uncompressed source are already on the heap here, so they do not count as
    // growth.
    const std::size_t once = sinama::yigin_bayti();
    {
        Tuval t;
        ASSERT_EQ(hata_metni([&] { t.uygula(u); }), "(hata yok)");
        const std::size_t tuval = std::size_t{4} * w * h;
        // Measured while the canvas is still alive, since its destructor would release a kept
        // buffer and hide it.
        const std::size_t sonra = sinama::yigin_bayti();
        // The picture is 4 bytes per pixel, about 33 MB. The 12 MiB on top is less than half of
        // the 25 MB lossless buffer, so the test fails if the buffer is kept.
        EXPECT_LT(sonra, once + tuval + 12 * 1024 * 1024) << once << " -> " << sonra;
    }
}

TEST(Tuval, YukleVerilenResmiAlirGuncellemelerUstuneGelir) {
    const auto resim = desen(100, 70);
    Tuval t;
    t.yukle(resim, 100, 70);
    ASSERT_EQ(t.genislik(), 100u);
    ASSERT_EQ(t.yukseklik(), 70u);
    KaroGuncelleme u = bos(100, 70);
    u.karolar = {Karo{1, 0, tur::Duz{0x00ABCDEF}}};
    // The update has the picture's size, so the loaded pixels are kept and only the tile at (1,
    // 0), columns 64 to 99 and rows 0 to 63, is painted over.
    t.uygula(u);
    for (uint32_t y = 0; y < 70; ++y) {
        for (uint32_t x = 0; x < 100; ++x) {
            const bool karoda = x >= 64 && y < 64;
            ASSERT_EQ(t.pikseller()[y * 100 + x], karoda ? 0x00ABCDEFu : resim[y * 100 + x])
                << x << "," << y;
        }
    }
    struct Durum {
        std::size_t piksel;
        uint32_t w, h;
        const char* metin;
    };
    // The first two cases have the right number of pixels for their size, so it is the size that
    // is refused. The third has a valid size but 99 pixels instead of 100.
    for (const Durum& d : {Durum{0, 0, 0, "geçersiz ekran boyutu 0×0"},
                           Durum{7681, 7681, 1, "geçersiz ekran boyutu 7681×1"},
                           Durum{99, 10, 10, "resim boyutu tutmuyor"}}) {
        EXPECT_EQ(hata_metni([&] { t.yukle(std::vector<Piksel>(d.piksel), d.w, d.h); }), d.metin);
        EXPECT_EQ(t.genislik(), 100u);  // a refused picture changes nothing
    }
}

TEST(JpegCoz, RenkleriVeBoyutuVerir) {
    const auto p = desen(64, 64);
    const auto j = jpeg_coz(jpeg_kodla(p, 64, 64, 90));
    EXPECT_EQ(j.genislik, 64u);
    EXPECT_EQ(j.yukseklik, 64u);
    ASSERT_EQ(j.pikseller.size(), 4096u);
    // Decoded pixels keep the top byte zero, as on the canvas, so they can be stored or compared
    // without a mask.
    for (Piksel q : j.pikseller) ASSERT_EQ(q >> 24, 0u);
    // Palette bytes are read in threes as blue, green, red, and a leftover that does not make a
    // full entry is ignored.
    EXPECT_EQ(palet_coz(Baytlar{0x30, 0x20, 0x10, 0xFF}), (std::vector<Piksel>{0x102030}));
}

}  // namespace
}  // namespace cekirdek::karo
