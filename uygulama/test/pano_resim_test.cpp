// etiket: pano
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "pano.h"

namespace movra_connect::pano {
namespace {

namespace fs = std::filesystem;
using Baytlar = std::vector<uint8_t>;

Baytlar b(std::string_view s) {
    return Baytlar(s.begin(), s.end());
}

// Test vectors: CPython's hash() of bytes with PYTHONHASHSEED=0 is
// SipHash-1-3 under a zero key.
TEST(Imza, SipHash13SifirAnahtar) {
    // SipHash consumes eight-byte words and packs the remainder together with the length, so the
    // lengths cover both cases: 8 leaves an empty tail, 9 leaves one byte and 20 leaves four.
    struct {
        std::string_view mesaj;
        uint64_t beklenen;
    } durumlar[] = {
        {"a", 4644417185603328019ull},
        {"abc", 13851880170939887858ull},
        {"abcdefgh", 4574395652268504554ull},
        {"abcdefghi", 17913969820989044453ull},
        {"0123456789abcdef0123", 6201128165018579354ull},
    };
    for (const auto& d : durumlar) EXPECT_EQ(siphash13(0, 0, b(d.mesaj)), d.beklenen) << d.mesaj;
    Baytlar aralik(64);
    for (int i = 0; i < 64; ++i) aralik[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(siphash13(0, 0, aralik), 8493894268803903686ull);
}

// The message the signature must hash: sizes, every 4,099th byte, then the
// tail reversed, built here from the listed positions.
Baytlar beklenen_mesaj(uint64_t w, uint64_t h, const Baytlar& veri,
                       std::vector<std::size_t> konumlar) {
    // The header is three 64-bit numbers, low byte first, so 5 becomes 05 and seven zero bytes.
    // The listed positions follow in the order given and may repeat.
    Baytlar m;
    for (uint64_t x : {w, h, uint64_t(veri.size())})
        for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(x >> (8 * i)));
    for (std::size_t k : konumlar) m.push_back(veri[k]);
    return m;
}

TEST(Imza, ornekKonumlari) {
    auto dolu = [](std::size_t n) {
        Baytlar v(n);
        // i * 7 alone repeats every 256 bytes. Adding i / 256 shifts each block, so byte 0 is 0
        // but byte 256 is 1, and a position off by 256 is noticed.
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
        return v;
    };
    // Counts down from ust to alt, both included. The condition compares before it decrements, so
    // with alt 0 the loop still visits 0 and then stops, although k is unsigned.
    auto geri = [](std::size_t ust, std::size_t alt) {
        std::vector<std::size_t> r;
        for (std::size_t k = ust + 1; k-- > alt;) r.push_back(k);
        return r;
    };
    // The sizes sit around the step of 4,099 and a tail of 4,096 bytes. Three bytes give position
    // 0, then all the data backwards. 4,099 bytes give 0, then 4098 down to 3. With 4,100 bytes
    // the step also hits 4099, so that byte is hashed twice, and the tail ends at 4.
    struct {
        std::size_t boyut;
        std::vector<std::size_t> konumlar;
    } durumlar[] = {
        {3, {0, 2, 1, 0}},
        {4099,
         [&] {
             auto r = geri(4098, 3);
             r.insert(r.begin(), 0);
             return r;
         }()},
        {4100,
         [&] {
             auto r = geri(4099, 4);
             r.insert(r.begin(), {0, 4099});
             return r;
         }()},
    };
    for (const auto& d : durumlar) {
        Baytlar v = dolu(d.boyut);
        EXPECT_EQ(imza(5, 6, v), siphash13(0, 0, beklenen_mesaj(5, 6, v, d.konumlar))) << d.boyut;
    }
    EXPECT_EQ(imza(0, 0, {}), siphash13(0, 0, beklenen_mesaj(0, 0, {}, {})));
    EXPECT_NE(imza(1, 1, Baytlar{1, 2, 3, 4}), imza(1, 1, Baytlar{1, 2, 3, 5}));
}

// ---- a small PNG writer for fixtures the adapter's encoder cannot make ----

void parca_ekle(Baytlar& png, const char* tur, const Baytlar& veri) {
    auto be32 = [&](uint32_t x) {
        for (int i = 3; i >= 0; --i) png.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    be32(static_cast<uint32_t>(veri.size()));
    // Taken after the length is written, because a chunk's CRC covers its type and data but not
    // its length.
    std::size_t bas = png.size();
    png.insert(png.end(), tur, tur + 4);
    png.insert(png.end(), veri.begin(), veri.end());
    be32(static_cast<uint32_t>(crc32(0, png.data() + bas, static_cast<uInt>(png.size() - bas))));
}

// Input for png_yaz. The rows are given whole and packed even when arali is set, since the split
// into passes happens on writing. An empty palet or trns leaves its chunk out.
struct PngTarifi {
    uint32_t w, h;
    uint8_t derinlik, renk_turu;
    bool arali = false;
    Baytlar palet, trns;
    // One row of packed samples per row (without filter byte), full image.
    std::vector<Baytlar> satirlar;
    std::size_t piksel_bit() const {
        int kanal = renk_turu == 2 ? 3 : renk_turu == 6 ? 4 : renk_turu == 4 ? 2 : 1;
        return std::size_t(kanal) * derinlik;
    }
};

// Packs the given pixels' samples of the sub-image (for interlacing).
Baytlar alt_satir(const PngTarifi& t, std::size_t y, std::size_t x0, std::size_t dx) {
    // Takes every dx-th pixel of row y from column x0 on and packs them anew. Going bit by bit
    // lets one loop serve pixels that share a byte and pixels that span several.
    std::size_t bit = t.piksel_bit();
    Baytlar cikti;
    uint32_t birikim = 0;
    int dolu = 0;
    for (std::size_t x = x0; x < t.w; x += dx) {
        std::size_t bas = x * bit;
        for (std::size_t k = 0; k < bit; ++k) {
            std::size_t konum = bas + k;
            int bitdegeri = (t.satirlar[y][konum / 8] >> (7 - konum % 8)) & 1;
            birikim = (birikim << 1) | bitdegeri;
            if (++dolu == 8) cikti.push_back(static_cast<uint8_t>(birikim)), birikim = 0, dolu = 0;
        }
    }
    // A partial last byte is filled with zeros at its low end: the three bits 101 become 10100000.
    if (dolu) cikti.push_back(static_cast<uint8_t>(birikim << (8 - dolu)));
    return cikti;
}

Baytlar png_yaz(const PngTarifi& t) {
    Baytlar ham;
    auto satir_ekle = [&](Baytlar s) {
        ham.push_back(0);
        ham.insert(ham.end(), s.begin(), s.end());
    };
    if (!t.arali) {
        for (std::size_t y = 0; y < t.h; ++y) satir_ekle(alt_satir(t, y, 0, 1));
    } else {
        const int gecis[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        // Each entry is first column, first row, column step and row step. A pass without columns
        // must be skipped whole, or its rows would leave lone filter bytes in the stream: an image
        // one pixel wide drops the passes that start at columns 4, 2 and 1.
        for (auto& g : gecis)
            if (std::size_t(g[0]) < t.w)
                for (std::size_t y = g[1]; y < t.h; y += g[3])
                    satir_ekle(alt_satir(t, y, g[0], g[2]));
    }
    uLongf boy = compressBound(static_cast<uLong>(ham.size()));
    Baytlar sikis(boy);
    compress(sikis.data(), &boy, ham.data(), static_cast<uLong>(ham.size()));
    sikis.resize(boy);
    Baytlar png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Baytlar ihdr;
    for (uint32_t x : {t.w, t.h})
        for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<uint8_t>(x >> (8 * i)));
    ihdr.insert(ihdr.end(), {t.derinlik, t.renk_turu, 0, 0, uint8_t(t.arali ? 1 : 0)});
    parca_ekle(png, "IHDR", ihdr);
    // The order matters: PNG wants the palette before its transparency, and both before the pixel
    // data.
    if (!t.palet.empty()) parca_ekle(png, "PLTE", t.palet);
    if (!t.trns.empty()) parca_ekle(png, "tRNS", t.trns);
    parca_ekle(png, "IDAT", sikis);
    parca_ekle(png, "IEND", {});
    return png;
}

TEST(PngCoz, RenkTurleriRgbaOlur) {
    // 16-bit RGB, 2x1: high bytes survive, alpha 255.
    PngTarifi rgb16{
        2,     1,  16, 2,
        false, {}, {}, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0x00, 0x80, 0x01, 0x00, 0xFF}}};
    auto r = png_coz(png_yaz(rgb16));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pikseller, (Baytlar{0x12, 0x56, 0x9A, 255, 0xFF, 0x80, 0x00, 255}));

    // Paletted with a transparency chunk.
    PngTarifi palet{2, 1, 8, 3, false, {10, 20, 30, 40, 50, 60}, {7}, {{0, 1}}};
    r = png_coz(png_yaz(palet));
    ASSERT_TRUE(r);
    // tRNS holds one value for two colours: index 0 gets alpha 7, and index 1, which has no entry,
    // is opaque.
    EXPECT_EQ(r->pikseller, (Baytlar{10, 20, 30, 7, 40, 50, 60, 255}));

    // 1-bit grey: 0 and 255.
    PngTarifi gri1{3, 1, 1, 0, false, {}, {}, {{0b10100000}}};
    r = png_coz(png_yaz(gri1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pikseller, (Baytlar{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));

    // Grey with alpha.
    PngTarifi gri_alfa{1, 1, 8, 4, false, {}, {}, {{9, 99}}};
    r = png_coz(png_yaz(gri_alfa));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pikseller, (Baytlar{9, 9, 9, 99}));
}

TEST(PngCoz, AralikliIkiziyleAyni) {
    // At 13 x 11 all seven passes carry pixels. x * 19 reaches 228 and y * 23 reaches 230, so
    // neither wraps and every pixel is unique; one put in the wrong place breaks the comparison.
    PngTarifi t{13, 11, 8, 6, false, {}, {}, {}};
    for (uint32_t y = 0; y < t.h; ++y) {
        Baytlar s;
        for (uint32_t x = 0; x < t.w; ++x)
            s.insert(s.end(), {uint8_t(x * 19), uint8_t(y * 23), uint8_t(x ^ y), uint8_t(200 + x)});
        t.satirlar.push_back(s);
    }
    auto duz = png_coz(png_yaz(t));
    t.arali = true;
    auto araliklı = png_coz(png_yaz(t));
    ASSERT_TRUE(duz && araliklı);
    EXPECT_EQ(duz->pikseller, araliklı->pikseller);
    EXPECT_EQ(duz->pikseller.size(), 13u * 11 * 4);
}

TEST(PngCoz, BozukVeKesikVeriHicbirSeyVermez) {
    auto png = png_kodla(4, 4, Baytlar(64, 0x55));
    ASSERT_TRUE(png);
    EXPECT_TRUE(png_coz(*png));
    // Cuts to nothing, to the bare signature, to half, and 13 bytes before the end: the closing
    // IEND chunk takes 12, so the last cut also costs the chunk before it one byte.
    for (std::size_t n : {std::size_t(0), std::size_t(8), png->size() / 2, png->size() - 13})
        EXPECT_FALSE(png_coz(std::span(png->data(), n))) << n;
    Baytlar cop = b("bu bir png değil");
    EXPECT_FALSE(png_coz(cop));
    // An image whose decoded size exceeds the memory limit: 8192 x 8193 RGBA.
    PngTarifi dev{8192, 8193, 8, 6, false, {}, {}, {}};
    // Built by hand, since png_yaz would need all 8193 rows in memory. The pixels would take 8192
    // * 8193 * 4 = 268,468,224 bytes, one row more than 256 MiB.
    Baytlar ihdr_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Baytlar ihdr;
    for (uint32_t x : {dev.w, dev.h})
        for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<uint8_t>(x >> (8 * i)));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    parca_ekle(ihdr_png, "IHDR", ihdr);
    parca_ekle(ihdr_png, "IEND", {});
    EXPECT_FALSE(png_coz(ihdr_png));
}

TEST(PngKodla, AyniPiksellerAyniBaytlarVeGidisDonus) {
    Baytlar p(17 * 9 * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 31);
    auto a = png_kodla(17, 9, p), c = png_kodla(17, 9, p);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(*a, *c);
    auto r = png_coz(*a);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pikseller, p);
    EXPECT_FALSE(png_kodla(0, 0, {}));
    EXPECT_FALSE(png_kodla(2, 2, Baytlar(15)));
}

TEST(UriListesi, YuzdeKodlamaIkiYonde) {
    std::vector<fs::path> yollar = {"/tmp/a b/ç%ş.txt", "/ev/kişi/#not?.md", "/düz"};
    std::string liste = uri_listesi(yollar);
    // The percent sign itself becomes %25, or a reader would take it for the start of an escape. ç
    // and ş are escaped per UTF-8 byte.
    EXPECT_EQ(liste.substr(0, liste.find("\r\n")), "file:///tmp/a%20b/%C3%A7%25%C5%9F.txt");
    EXPECT_EQ(uri_listesi_coz(liste), yollar);
    // The comment, the other machine, the http address and the invalid escape %Z1 are passed over
    // without ending the read. localhost counts as this machine, %2F becomes a slash, and bare
    // line feeds and a missing final line end are accepted.
    std::string karisik =
        "# "
        "yorum\r\nfile://localhost/x%2Fy\nfile://baska-makine/z\nhttp://ornek/a\nfile:///"
        "bozuk%Z1\nfile:///son";
    EXPECT_EQ(uri_listesi_coz(karisik), (std::vector<fs::path>{"/x/y", "/son"}));
}

TEST(OrtakGelenKlasoru, MutlakKlasorYaDaHicbiri) {
    // Copies: setenv may free the strings getenv pointed to.
    auto deger = [](const char* ad) -> std::optional<std::string> {
        const char* d = std::getenv(ad);
        return d ? std::optional<std::string>(d) : std::nullopt;
    };
    const auto eski_public = deger("PUBLIC");
    const auto eski_home = deger("HOME");
    setenv("PUBLIC", "/Users/Shared", 1);
    EXPECT_EQ(ortak_gelen_klasoru(), fs::path("/Users/Shared/Movra Zoredez"));
    // A relative PUBLIC is not used; the result falls back to Public under HOME. With neither
    // variable set there is no folder.
    setenv("PUBLIC", "goreli", 1);
    setenv("HOME", "/home/kisi", 1);
    EXPECT_EQ(ortak_gelen_klasoru(), fs::path("/home/kisi/Public/Movra Zoredez"));
    unsetenv("PUBLIC");
    unsetenv("HOME");
    EXPECT_EQ(ortak_gelen_klasoru(), std::nullopt);
    if (eski_public) setenv("PUBLIC", eski_public->c_str(), 1);
    if (eski_home) setenv("HOME", eski_home->c_str(), 1);
}

}  // namespace
}  // namespace movra_connect::pano
