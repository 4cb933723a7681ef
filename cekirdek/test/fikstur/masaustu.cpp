/*
 * Renders repeatable desktop pictures for codec tests and turns them into frame sequences.
 * Building a Masaustu loads the fonts, lays out the windows and renders three pictures: the static
 * base, a tall document and the dialog. ciz then copies the base and layers the scrolled document,
 * typed line, status bar, video and dialog over it, in that order. ekrana converts the result to
 * BGRA bytes, and the sequence functions vary Sahne fields from frame to frame. Pseudo-random
 * choices come from integer hashes of the seed, so the order of seed-consuming steps shapes the
 * pixels.
 */
#include "masaustu.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

namespace fikstur {

namespace {

constexpr const char* font_klasoru = "/usr/share/fonts/truetype/dejavu/";
// The values index font_dosyalari and Ic::yuzler, so the enum and the file list must keep the same
// order; yazitipi_sayisi sizes both arrays.
enum Yazitipi { Sans, SansKalin, Serif, SerifKalin, Mono, yazitipi_sayisi };
constexpr const char* font_dosyalari[yazitipi_sayisi] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                                         "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
                                                         "DejaVuSansMono.ttf"};

constexpr Piksel masaustu_rengi = 0x3A5A78;
constexpr Piksel ust_cubuk_rengi = 0x2B2B2B;
constexpr Piksel pencere_basligi = 0xE4E4E4;
constexpr Piksel kenar_rengi = 0x9A9A9A;
constexpr Piksel beyaz = 0xFFFFFF;
constexpr Piksel yazi_rengi = 0x202020;
constexpr Piksel baglanti_rengi = 0x1A55C8;
constexpr Piksel kod_zemini = 0xF2F2F0;
constexpr Piksel durum_zemini = 0xD8DDE3;
constexpr int32_t ust_cubuk = 28;
constexpr int32_t baslik_cubugu = 30;
constexpr int32_t durum_cubugu = 22;
constexpr int32_t gorev_cubugu = 40;
constexpr int32_t rihtim = 64;
constexpr int32_t bosluk = 16;

// cumle picks by hash modulo the list length, so adding, removing or reordering words changes the
// text drawn for existing seeds.
const char* const kelimeler[] = {
    "ekran",    "karo",    "görüntü", "bağlantı", "şifre",  "dosya",      "pencere", "kaydırma",
    "satır",    "sütun",   "öğe",     "renk",     "palet",  "sıkıştırma", "çözücü",  "uzak",
    "masaüstü", "gecikme", "hız",     "ağ",       "sunucu", "istemci",    "ve",      "bir",
    "ile",      "için",    "değil",   "çok",      "az",     "hızlı",      "yavaş",   "güzel"};

// A cached glyph: offsets from the pen position, the advance, and tightly packed 8-bit coverage.
// The all-zero default draws nothing and moves the pen by nothing.
struct Glif {
    int sol = 0;
    int ust = 0;
    int ilerleme = 0;
    int genislik = 0;
    int yukseklik = 0;
    std::vector<uint8_t> alfa;
};

// Deterministic integer hash (splitmix64).
uint64_t karistir(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Hashes y with the seed first and mixes x in afterwards, so (x, y) and (y, x) get unrelated
// values. Keeping the top 53 bits fills a double's mantissa exactly and gives a result in [0, 1).
double kafes(int64_t x, int64_t y, uint64_t tohum) {
    const uint64_t h = karistir(static_cast<uint64_t>(x) * 0x1F1F1F1F ^
                                karistir(static_cast<uint64_t>(y) ^ tohum));
    return static_cast<double>(h >> 11) / static_cast<double>(1ULL << 53);
}

// Smooth value noise in [0, 1): four octaves of smoothstep-interpolated lattice values.
double puruz(double x, double y, uint64_t tohum) {
    double toplam = 0;
    double genlik = 0.5;
    // The cells are 96, 48, 24 and 12 pixels wide over the four octaves, with weights 0.5, 0.25,
    // 0.125 and 0.0625. The weights sum to 0.9375, which is why the total is divided by it.
    double olcek = 1.0 / 96;
    for (int oktav = 0; oktav < 4; ++oktav) {
        const double fx = x * olcek;
        const double fy = y * olcek;
        const auto ix = static_cast<int64_t>(std::floor(fx));
        const auto iy = static_cast<int64_t>(std::floor(fy));
        double tx = fx - ix;
        double ty = fy - iy;
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        // Octaves use the seeds tohum to tohum + 3. Callers that want independent noise fields
        // must keep their seeds at least 4 apart, as foto_ciz does with 0, 17 and 31.
        const uint64_t t = tohum + oktav;
        const double a = kafes(ix, iy, t) + (kafes(ix + 1, iy, t) - kafes(ix, iy, t)) * tx;
        const double b =
            kafes(ix, iy + 1, t) + (kafes(ix + 1, iy + 1, t) - kafes(ix, iy + 1, t)) * tx;
        toplam += genlik * (a + (b - a) * ty);
        genlik *= 0.5;
        olcek *= 2;
    }
    return toplam / 0.9375;
}

// k = 0 is blue, 1 is green and 2 is red, following the 0x00RRGGBB layout.
uint8_t kanal(Piksel p, int k) {
    return static_cast<uint8_t>(p >> (8 * k));
}

// alfa must lie in 0..255, because 255 - alfa is unsigned. Adding 127 rounds the division, and the
// ends are exact: 0 gives zemin, 255 gives on. For example, 255 under 32 at alfa 128 gives 36608 /
// 255 = 143.
Piksel karistir_renk(Piksel zemin, Piksel on, unsigned alfa) {
    Piksel sonuc = 0;
    for (int k = 0; k < 3; ++k) {
        const unsigned v = (kanal(zemin, k) * (255 - alfa) + kanal(on, k) * alfa + 127) / 255;
        sonuc |= Piksel{v} << (8 * k);
    }
    return sonuc;
}

// Expects well-formed UTF-8: the lead byte alone decides the length, and continuation bytes are
// not checked. For "ş" (C5 9F) the length is 2, C5 & 1F = 5, and 5 << 6 | 1F gives U+015F.
std::u32string utf32(const std::string& s) {
    std::u32string sonuc;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        const int uzunluk = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = uzunluk == 1 ? b : b & (0x7F >> uzunluk);
        for (int k = 1; k < uzunluk; ++k) c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        sonuc.push_back(c);
        i += uzunluk;
    }
    return sonuc;
}

// A picture with clipped drawing.
struct Resim {
    int32_t w = 0;
    int32_t h = 0;
    std::vector<Piksel> p;

    Resim(int32_t gen, int32_t yuk, Piksel zemin)
        : w(gen), h(yuk), p(static_cast<std::size_t>(gen) * yuk, zemin) {}

    void dolgu(Dikdortgen r, Piksel renk) {
        const int32_t x0 = std::max(r.x, 0);
        const int32_t y0 = std::max(r.y, 0);
        const int32_t x1 = std::min(r.x + r.genislik, w);
        const int32_t y1 = std::min(r.y + r.yukseklik, h);
        for (int32_t y = y0; y < y1; ++y) {
            // The max keeps the range from running backwards when the rectangle lies left of the
            // picture: x = -10 with width 5 gives x0 = 0 and x1 = -5, so nothing is filled.
            std::fill(p.begin() + y * w + x0, p.begin() + y * w + std::max(x0, x1), renk);
        }
    }
    // The one-pixel border lies inside r, so content must be inset by a pixel to leave it visible.
    void cerceve(Dikdortgen r, Piksel renk) {
        dolgu({r.x, r.y, r.genislik, 1}, renk);
        dolgu({r.x, r.y + r.yukseklik - 1, r.genislik, 1}, renk);
        dolgu({r.x, r.y, 1, r.yukseklik}, renk);
        dolgu({r.x + r.genislik - 1, r.y, 1, r.yukseklik}, renk);
    }
    void daire(int32_t cx, int32_t cy, int32_t r, Piksel renk) {
        for (int32_t y = -r; y <= r; ++y) {
            for (int32_t x = -r; x <= r; ++x) {
                const int32_t px = cx + x;
                const int32_t py = cy + y;
                if (x * x + y * y <= r * r && px >= 0 && py >= 0 && px < w && py < h) {
                    p[py * w + px] = renk;
                }
            }
        }
    }
    // Copies `kaynak` rows [ky, ky + r.yukseklik) into r.
    void yapistir(const Resim& kaynak, int32_t kx, int32_t ky, Dikdortgen r) {
        for (int32_t y = 0; y < r.yukseklik; ++y) {
            const int32_t hy = r.y + y;
            const int32_t sy = ky + y;
            // Rows outside either picture are skipped, and columns likewise below. The destination
            // keeps its old pixels there, which lets the dialog be dragged partly off the screen.
            if (hy < 0 || hy >= h || sy < 0 || sy >= kaynak.h) continue;
            for (int32_t x = 0; x < r.genislik; ++x) {
                const int32_t hx = r.x + x;
                const int32_t sx = kx + x;
                if (hx < 0 || hx >= w || sx < 0 || sx >= kaynak.w) continue;
                p[hy * w + hx] = kaynak.p[sy * kaynak.w + sx];
            }
        }
    }
};

}  // namespace

// Fonts, glyph cache, layout and prerendered pictures behind Masaustu. The pictures start empty
// and are filled by the Masaustu constructor.
struct Masaustu::Ic {
    FT_Library ft = nullptr;
    FT_Face yuzler[yazitipi_sayisi] = {};
    // Mutable because const drawing fills it on demand. Even ciz can therefore change shared
    // state, so concurrent calls on one object need outside locking.
    mutable std::map<std::tuple<int, int, char32_t>, Glif> glifler;
    // Not constant during construction: the taskbar loop passes it to cumle by reference, which
    // advances it once per label. It stays fixed after that, so ciz can derive the video seed from
    // it.
    uint64_t tohum;
    Dikdortgen editor, belge, durum, foto, video, yazi_satiri, diyalog;
    Resim taban{0, 0, 0};
    Resim belge_resmi{0, 0, 0};
    Resim diyalog_resmi{0, 0, 0};

    explicit Ic(uint64_t t) : tohum(t) {
        if (FT_Init_FreeType(&ft) != 0) throw std::runtime_error("FreeType başlatılamadı");
        for (int i = 0; i < yazitipi_sayisi; ++i) {
            const std::string yol = std::string(font_klasoru) + font_dosyalari[i];
            if (FT_New_Face(ft, yol.c_str(), 0, &yuzler[i]) != 0) {
                throw std::runtime_error("yazı tipi açılamadı: " + yol);
            }
        }
    }
    ~Ic() {
        // Faces go before the library, because FT_Done_FreeType also destroys the faces still open
        // in it.
        for (FT_Face y : yuzler) {
            if (y) FT_Done_Face(y);
        }
        if (ft) FT_Done_FreeType(ft);
    }

    // Returns the cached glyph, rendering it on first use. The entry is inserted before loading,
    // so a character that fails to load stays cached as an empty glyph and is not retried. The
    // reference survives later insertions because std::map nodes do not move.
    const Glif& glif(int yazitipi, int boy, char32_t c) const {
        auto [it, yeni] = glifler.try_emplace({yazitipi, boy, c});
        if (!yeni) return it->second;
        FT_Face yuz = yuzler[yazitipi];
        // A face holds one current size shared by all its users, so it must be set before each
        // load.
        FT_Set_Pixel_Sizes(yuz, 0, static_cast<FT_UInt>(boy));
        if (FT_Load_Char(yuz, c, FT_LOAD_RENDER) != 0) return it->second;
        const FT_GlyphSlot g = yuz->glyph;
        Glif& gl = it->second;
        gl.sol = g->bitmap_left;
        gl.ust = g->bitmap_top;
        // FreeType gives the advance in 1/64 pixel; the shift keeps whole pixels, so 544 becomes
        // 8.
        gl.ilerleme = static_cast<int>(g->advance.x >> 6);
        gl.genislik = static_cast<int>(g->bitmap.width);
        gl.yukseklik = static_cast<int>(g->bitmap.rows);
        gl.alfa.resize(static_cast<std::size_t>(gl.genislik) * gl.yukseklik);
        // The glyph slot is reused by the next load on this face, so the coverage is copied out.
        // Source rows are pitch bytes apart, which can exceed the width; the copy packs them
        // without padding.
        for (int y = 0; y < gl.yukseklik; ++y) {
            std::copy_n(g->bitmap.buffer + y * g->bitmap.pitch, gl.genislik,
                        gl.alfa.begin() + y * gl.genislik);
        }
        return gl;
    }

    // Draws text with its baseline at y; returns the pen position after it.
    int32_t yaz(Resim& r, int32_t x, int32_t y, const std::u32string& metin, int yazitipi, int boy,
                Piksel renk) const {
        for (char32_t c : metin) {
            const Glif& g = glif(yazitipi, boy, c);
            for (int gy = 0; gy < g.yukseklik; ++gy) {
                // ust is the height of the bitmap's top row above the baseline: with y = 19 and
                // ust = 10 the first row lands on 9.
                const int32_t py = y - g.ust + gy;
                if (py < 0 || py >= r.h) continue;
                for (int gx = 0; gx < g.genislik; ++gx) {
                    const int32_t px = x + g.sol + gx;
                    const uint8_t a = g.alfa[gy * g.genislik + gx];
                    if (px < 0 || px >= r.w || a == 0) continue;
                    Piksel& hedef = r.p[py * r.w + px];
                    hedef = karistir_renk(hedef, renk, a);
                }
            }
            x += g.ilerleme;
        }
        return x;
    }
    // Sums the same advances that yaz uses, so it equals the distance yaz would move the pen. The
    // line wrapping in belge_hazirla depends on this.
    int32_t olc(const std::u32string& metin, int yazitipi, int boy) const {
        int32_t x = 0;
        for (char32_t c : metin) x += glif(yazitipi, boy, c).ilerleme;
        return x;
    }

    // Each word replaces durum with its hash and picks from the new value. The caller's state
    // moves on, so successive calls continue one sequence; zero words leave it unchanged.
    std::string cumle(uint64_t& durum, int kelime) const {
        std::string s;
        for (int i = 0; i < kelime; ++i) {
            durum = karistir(durum);
            if (i) s += ' ';
            s += kelimeler[durum % std::size(kelimeler)];
        }
        return s;
    }

    void pencere(Resim& r, Dikdortgen d, const std::string& baslik) const {
        r.dolgu(d, beyaz);
        r.dolgu({d.x, d.y, d.genislik, baslik_cubugu}, pencere_basligi);
        // The frame comes after the body and title fills, which would otherwise paint over it.
        r.cerceve(d, kenar_rengi);
        const Piksel dugmeler[3] = {0xEC5F56, 0xF5BE4F, 0x5FC454};
        for (int i = 0; i < 3; ++i)
            r.daire(d.x + 16 + 20 * i, d.y + baslik_cubugu / 2, 6, dugmeler[i]);
        yaz(r, d.x + 80, d.y + 20, utf32(baslik), Sans, 13, yazi_rengi);
    }

    // Writes its square without clipping, so the caller must keep it wholly inside r; the loops in
    // the Masaustu constructor stop early enough for that.
    void simge(Resim& r, int32_t x, int32_t y, int32_t boy, uint64_t n) const {
        const Piksel a = static_cast<Piksel>(karistir(n + tohum)) & 0xFFFFFF;
        const Piksel b = static_cast<Piksel>(karistir(n + tohum + 99)) & 0xFFFFFF;
        for (int32_t j = 0; j < boy; ++j) {
            for (int32_t i = 0; i < boy; ++i) {
                const int32_t kx = std::min(i, boy - 1 - i);
                const int32_t ky = std::min(j, boy - 1 - j);
                // Rounds the corners with radius 6, where kx and ky are distances to the nearest
                // edges. At (1, 1) 25 + 25 exceeds 36 and the background stays; at (2, 2) 16 + 16
                // does not, and the pixel is drawn.
                if (kx < 6 && ky < 6 && (6 - kx) * (6 - kx) + (6 - ky) * (6 - ky) > 36) continue;
                r.p[(y + j) * r.w + x + i] =
                    karistir_renk(a, b, static_cast<unsigned>(255 * (i + j) / (2 * boy)));
            }
        }
        const std::u32string harf(1, static_cast<char32_t>(U'A' + n % 26));
        yaz(r, x + boy / 2 - 9, y + boy / 2 + 9, harf, SansKalin, 26, beyaz);
    }

    // d must fit inside r, as pixels are written without clipping; an empty or negative size draws
    // nothing. With hareketli set, the noise is sampled 5 pixels further right and 3 further down
    // per frame, so the content drifts up and left.
    void foto_ciz(Resim& r, Dikdortgen d, uint64_t t, uint32_t kare, bool hareketli) const {
        for (int32_t y = 0; y < d.yukseklik; ++y) {
            for (int32_t x = 0; x < d.genislik; ++x) {
                const double kx = x + (hareketli ? 5.0 * kare : 0);
                const double ky = y + (hareketli ? 3.0 * kare : 0);
                const double n1 = puruz(kx, ky, t);
                const double n2 = puruz(kx, ky, t + 17);
                const double n3 = puruz(kx * 1.3, ky * 0.7, t + 31);
                // Grain of -4 to 4, shared by the three channels. kare is part of the hash, so the
                // grain changes between video frames instead of moving with the picture.
                const uint64_t tane = karistir((uint64_t(x) << 32 | uint32_t(y)) ^ (t * 7 + kare));
                const int g = static_cast<int>(tane % 9) - 4;
                auto k = [g](double v) {
                    return static_cast<Piksel>(std::clamp(static_cast<int>(v * 255) + g, 0, 255));
                };
                r.p[(d.y + y) * r.w + d.x + x] =
                    k(0.2 + 0.7 * n1) << 16 | k(0.15 + 0.6 * n2) << 8 | k(0.1 + 0.8 * n3 * n1);
            }
        }
    }

    // Stacks random blocks down a white page until fewer than about 80 rows remain. y is a running
    // position that each branch must advance, or the loop would not end; text and panels reaching
    // past the bottom are clipped.
    void belge_hazirla(int32_t genislik, int32_t yukseklik) {
        belge_resmi = Resim(genislik, yukseklik, beyaz);
        uint64_t durum = tohum * 1000 + 7;
        int32_t y = 12;
        int bolum = 1;
        while (y < yukseklik - 80) {
            // Kind 0 is a heading, 1 a code panel, 2 a serif paragraph, and 3 to 5 all give the
            // smaller sans paragraph, so about half the blocks are of that sort.
            const int tur = static_cast<int>(karistir(durum++) % 6);
            if (tur == 0) {
                y += 34;
                yaz(belge_resmi, 16, y, utf32(std::to_string(bolum++) + ". " + cumle(durum, 3)),
                    SerifKalin, 24, yazi_rengi);
                y += 14;
            } else if (tur == 1) {
                const int32_t satirlar = 4;
                // The panel is 4 * 18 + 10 = 82 rows high and starts 4 below y. The lines advance
                // y by 72 and the final step by 20, so the next block starts 6 rows below the
                // panel.
                belge_resmi.dolgu({12, y + 4, genislik - 24, satirlar * 18 + 10}, kod_zemini);
                for (int i = 0; i < satirlar; ++i) {
                    y += 18;
                    yaz(belge_resmi, 24, y + 4,
                        utf32("auto " + cumle(durum, 2) + " = 0x" + std::to_string(durum % 65536) +
                              ";"),
                        Mono, 13, 0x7A2E8E);
                }
                y += 20;
            } else {
                const int boy = tur == 2 ? 16 : 14;
                const int yazitipi = tur == 2 ? Serif : Sans;
                const int32_t satir_yuksekligi = boy * 7 / 5;
                int32_t x = 16;
                y += satir_yuksekligi;
                for (int k = 0; k < 60; ++k) {
                    const std::u32string kelime = utf32(cumle(durum, 1) + " ");
                    const int32_t w = olc(kelime, yazitipi, boy);
                    // The measured width includes the trailing space, so a word wraps when word
                    // and space together would cross the 16-pixel right margin.
                    if (x + w > genislik - 16) {
                        x = 16;
                        y += satir_yuksekligi;
                        if (y >= yukseklik - 40) break;
                    }
                    // durum is now the hash that chose this word, so roughly one word in eleven
                    // gets the link colour.
                    const bool baglanti = durum % 11 == 0;
                    x = yaz(belge_resmi, x, y, kelime, yazitipi, boy,
                            baglanti ? baglanti_rengi : yazi_rengi);
                }
                y += 10;
            }
        }
    }
};

Masaustu::Masaustu(uint32_t genislik, uint32_t yukseklik, uint32_t tohum)
    : genislik_(genislik), yukseklik_(yukseklik), ic_(std::make_unique<Ic>(tohum)) {
    if (genislik < 256 || yukseklik < 128) throw std::runtime_error("fikstür ekranı çok küçük");
    Ic& ic = *ic_;
    const auto w = static_cast<int32_t>(genislik);
    const auto h = static_cast<int32_t>(yukseklik);
    const int32_t ust = ust_cubuk + bosluk;
    const int32_t alt = h - gorev_cubugu - bosluk;
    // The three gaps are left of the editor, between the columns and at the right edge. At 1280 x
    // 720 the editor is (1280 - 64 - 48) * 3 / 5 = 700 wide, starts at x = 80, and leaves 468 for
    // the right column.
    const int32_t editor_w = (w - rihtim - 3 * bosluk) * 3 / 5;
    ic.editor = {rihtim + bosluk, ust, editor_w, alt - ust};
    // Inset by a pixel at the sides and bottom so that redrawing the document and status bar in
    // ciz leaves the window frame intact.
    ic.belge = {ic.editor.x + 1, ic.editor.y + baslik_cubugu, ic.editor.genislik - 2,
                ic.editor.yukseklik - baslik_cubugu - durum_cubugu - 1};
    ic.durum = {ic.editor.x + 1, ic.belge.y + ic.belge.yukseklik, ic.editor.genislik - 2,
                durum_cubugu};
    ic.yazi_satiri = {ic.belge.x, ic.belge.y + ic.belge.yukseklik * 2 / 5, ic.belge.genislik, 24};
    const int32_t sag_x = ic.editor.x + editor_w + bosluk;
    const int32_t sag_w = w - sag_x - bosluk;
    const int32_t sag_h = (alt - ust - bosluk) / 2;
    const Dikdortgen foto_penceresi{sag_x, ust, sag_w, sag_h};
    const Dikdortgen video_penceresi{sag_x, ust + sag_h + bosluk, sag_w, sag_h};
    ic.foto = {sag_x + 1, ust + baslik_cubugu, sag_w - 2, sag_h - baslik_cubugu - 1};
    ic.video = {sag_x + 1, video_penceresi.y + baslik_cubugu, sag_w - 2, sag_h - baslik_cubugu - 1};
    ic.diyalog = {w / 3, h / 3, std::min(360, w / 2), std::min(200, h / 3)};

    // r refers to ic.taban itself, so everything drawn through it becomes part of the base that
    // ciz copies.
    Resim& r = ic.taban = Resim(w, h, masaustu_rengi);
    for (int32_t y = 0; y < h; ++y) {  // a stepped wallpaper gradient
        // Bands 0 to 7 add at most 21, 14 and 28 to red, green and blue, so no channel carries
        // into its neighbour.
        const Piksel bant = static_cast<Piksel>(y * 8 / h) * 0x030204;
        std::fill(r.p.begin() + y * w, r.p.begin() + (y + 1) * w, masaustu_rengi + bant);
    }
    r.dolgu({0, 0, w, ust_cubuk}, ust_cubuk_rengi);
    ic.yaz(r, 12, 19, utf32("Dosya   Düzen   Görünüm   Pencere   Yardım"), Sans, 13, beyaz);
    ic.yaz(r, w - 150, 19, utf32("Çar 16 Ara  09:41"), SansKalin, 13, beyaz);
    r.dolgu({0, h - gorev_cubugu, w, gorev_cubugu}, 0xE9EBEE);
    r.dolgu({0, h - gorev_cubugu, w, 1}, kenar_rengi);
    for (int32_t i = 0; 12 + i * 140 + 130 < w; ++i) {
        // Advances ic.tohum, and the number of labels depends on the width (9 at 1280). Icons,
        // photo, document and video take their seeds from the value after this, so moving the loop
        // changes their pixels.
        ic.yaz(r, 40 + i * 140, h - 14, utf32(ic.cumle(ic.tohum, 1)), Sans, 12, yazi_rengi);
        ic.simge(r, 12 + i * 140, h - gorev_cubugu + 8, 24, 100 + static_cast<uint64_t>(i));
    }
    for (int32_t i = 0; ust + i * 60 + 48 < h - gorev_cubugu; ++i) {
        ic.simge(r, 8, ust + i * 60, 48, static_cast<uint64_t>(i));
    }
    ic.pencere(r, ic.editor, "rapor.txt — Düzenleyici");
    ic.pencere(r, foto_penceresi, "manzara.jpg");
    ic.pencere(r, video_penceresi, "video.mp4 — Oynatıcı");
    // The photo is part of the base. The video area stays white here because ciz fills it for
    // every frame.
    ic.foto_ciz(r, ic.foto, ic.tohum + 500, 0, false);

    // The extra 3000 rows are exactly what azami_kaydirma returns, whatever the screen size.
    ic.belge_hazirla(ic.belge.genislik, ic.belge.yukseklik + 3000);

    // Rendered at its own origin, so ciz can paste it at any offset without drawing its text
    // again.
    ic.diyalog_resmi = Resim(ic.diyalog.genislik, ic.diyalog.yukseklik, beyaz);
    Resim& d = ic.diyalog_resmi;
    ic.pencere(d, {0, 0, d.w, d.h}, "Dosya kopyalanıyor");
    ic.yaz(d, 20, 64, utf32("rapor.txt → Belgeler klasörüne"), Sans, 13, yazi_rengi);
    d.dolgu({20, 84, d.w - 40, 10}, 0xD0D0D0);
    d.dolgu({20, 84, (d.w - 40) * 3 / 5, 10}, 0x2F7DE1);
    d.dolgu({d.w - 110, d.h - 44, 90, 28}, 0xEDEDED);
    d.cerceve({d.w - 110, d.h - 44, 90, 28}, kenar_rengi);
    ic.yaz(d, d.w - 90, d.h - 25, utf32("İptal"), Sans, 13, yazi_rengi);
}

// Defaulted here, where Ic is complete, because unique_ptr needs the full type to delete it. A
// moved-from Masaustu has a null ic_, so its drawing and area methods must not be called.
Masaustu::~Masaustu() = default;
Masaustu::Masaustu(Masaustu&&) noexcept = default;

int32_t Masaustu::azami_kaydirma() const {
    return ic_->belge_resmi.h - ic_->belge.yukseklik;
}
Dikdortgen Masaustu::belge_alani() const {
    return ic_->belge;
}
Dikdortgen Masaustu::video_alani() const {
    return ic_->video;
}
Dikdortgen Masaustu::foto_alani() const {
    return ic_->foto;
}

std::vector<Piksel> Masaustu::ciz(const Sahne& s) const {
    const Ic& ic = *ic_;
    Resim r = ic.taban;
    // Offsets beyond the end are held at the limit, so a long scroll sequence finishes with
    // repeated positions.
    const int32_t kaydirma = std::clamp(s.kaydirma, 0, azami_kaydirma());
    r.yapistir(ic.belge_resmi, 0, kaydirma, ic.belge);
    // With zero characters the document is left untouched, without even a caret; this makes the
    // first typing frame the still desktop.
    if (s.yazilan > 0) {
        r.dolgu(ic.yazi_satiri, beyaz);
        const std::u32string tum = utf32(
            "Yazılan metin: uzak masaüstü karo kodlayıcısı hızlı ve keskin çalışıyor; "
            "kaydırma algılama da öyle. Çok güzel!");
        // Cuts by code point, not byte, so "ı" counts as one typed character. Larger counts keep
        // showing the full text.
        const std::u32string metin = tum.substr(0, std::min<std::size_t>(s.yazilan, tum.size()));
        const int32_t son =
            ic.yaz(r, ic.yazi_satiri.x + 16, ic.yazi_satiri.y + 18, metin, Sans, 15, yazi_rengi);
        r.dolgu({son + 1, ic.yazi_satiri.y + 4, 1, 18}, yazi_rengi);
    }
    r.dolgu(ic.durum, durum_zemini);
    const std::string durum_metni =
        s.durum_degisir ? "Satır " + std::to_string(kaydirma / 20 + 1) + ", Sütun 1   %" +
                              std::to_string(100 * kaydirma / std::max(1, azami_kaydirma()))
                        : std::string("Satır 1, Sütun 1   UTF-8");
    ic.yaz(r, ic.durum.x + 10, ic.durum.y + 16, utf32(durum_metni), Sans, 12, yazi_rengi);
    ic.foto_ciz(r, ic.video, ic.tohum + 900, s.video_karesi, true);
    // Pasted last so that the dialog covers whatever lies beneath, including the video.
    if (s.diyalog) {
        r.yapistir(ic.diyalog_resmi, 0, 0,
                   {ic.diyalog.x + s.pencere_dx, ic.diyalog.y + s.pencere_dy, ic.diyalog.genislik,
                    ic.diyalog.yukseklik});
    }
    // r.p is a member, so a plain return would copy the whole picture; the move hands over its
    // buffer.
    return std::move(r.p);
}

cekirdek::yakalama::Ekran Masaustu::ekran(const Sahne& s) const {
    return ekrana(ciz(s), genislik_, yukseklik_);
}

cekirdek::yakalama::Ekran ekrana(std::span<const Piksel> pikseller, uint32_t genislik,
                                 uint32_t yukseklik) {
    cekirdek::yakalama::Ekran e;
    e.genislik = genislik;
    e.yukseklik = yukseklik;
    // The buffer size follows the pixel count, not the dimensions, so the caller must pass
    // genislik * yukseklik pixels.
    e.pikseller.resize(pikseller.size() * 4);
    for (std::size_t i = 0; i < pikseller.size(); ++i) {
        e.pikseller[4 * i] = kanal(pikseller[i], 0);
        e.pikseller[4 * i + 1] = kanal(pikseller[i], 1);
        e.pikseller[4 * i + 2] = kanal(pikseller[i], 2);
        e.pikseller[4 * i + 3] = 255;
    }
    return e;
}

// Frame i shows i characters; once the sentence is complete, further frames are identical. Whole
// frames are kept in memory, about 3.7 MB each at 1280 x 720.
std::vector<cekirdek::yakalama::Ekran> yazma_dizisi(const Masaustu& m, std::size_t kare) {
    std::vector<cekirdek::yakalama::Ekran> dizi;
    for (std::size_t i = 0; i < kare; ++i) {
        Sahne s;
        s.yazilan = static_cast<uint32_t>(i);
        dizi.push_back(m.ekran(s));
    }
    return dizi;
}

std::vector<cekirdek::yakalama::Ekran> kaydirma_dizisi(const Masaustu& m, int32_t adim,
                                                       std::size_t kare, bool durum_degisir) {
    std::vector<cekirdek::yakalama::Ekran> dizi;
    // A negative step starts at the bottom: with adim = -100 the offsets run 3000, 2900, and so
    // on, reaching 0 at frame 30 and staying there through the clamp in ciz.
    const int32_t bas = adim >= 0 ? 0 : m.azami_kaydirma();
    for (std::size_t i = 0; i < kare; ++i) {
        Sahne s;
        s.kaydirma = bas + adim * static_cast<int32_t>(i);
        s.durum_degisir = durum_degisir;
        s.diyalog = false;
        dizi.push_back(m.ekran(s));
    }
    return dizi;
}

std::vector<cekirdek::yakalama::Ekran> surukleme_dizisi(const Masaustu& m, std::size_t kare,
                                                        int32_t adim_x, int32_t adim_y) {
    std::vector<cekirdek::yakalama::Ekran> dizi;
    for (std::size_t i = 0; i < kare; ++i) {
        Sahne s;
        // Offsets are not limited; with steps of 23 and 11, frame 3 sits at +69, +33, and yapistir
        // clips what leaves the screen.
        s.pencere_dx = adim_x * static_cast<int32_t>(i);
        s.pencere_dy = adim_y * static_cast<int32_t>(i);
        dizi.push_back(m.ekran(s));
    }
    return dizi;
}

std::vector<cekirdek::yakalama::Ekran> video_dizisi(const Masaustu& m, std::size_t kare) {
    std::vector<cekirdek::yakalama::Ekran> dizi;
    for (std::size_t i = 0; i < kare; ++i) {
        Sahne s;
        s.video_karesi = static_cast<uint32_t>(i);
        dizi.push_back(m.ekran(s));
    }
    return dizi;
}

double psnr(std::span<const Piksel> a, std::span<const Piksel> b) {
    if (a.size() != b.size()) throw std::invalid_argument("psnr: boyutlar farklı");
    double toplam = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const double f = static_cast<double>(kanal(a[i], k)) - kanal(b[i], k);
            toplam += f * f;
        }
    }
    // Returning here avoids dividing by a zero error, and also covers two empty pictures, where
    // the mean would be 0 / 0.
    if (toplam == 0) return std::numeric_limits<double>::infinity();
    const double mse = toplam / (3.0 * static_cast<double>(a.size()));
    // An error of one level in every channel gives mse = 1 and about 48.13 dB.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// Repacks the BGRA bytes as 0x00RRGGBB, ignoring alpha, so the other overload can compare them; a
// size mismatch throws there.
double psnr(std::span<const Piksel> a, const cekirdek::yakalama::Ekran& b) {
    std::vector<Piksel> p(b.pikseller.size() / 4);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = Piksel{b.pikseller[4 * i]} | Piksel{b.pikseller[4 * i + 1]} << 8 |
               Piksel{b.pikseller[4 * i + 2]} << 16;
    }
    return psnr(a, p);
}

}  // namespace fikstur
