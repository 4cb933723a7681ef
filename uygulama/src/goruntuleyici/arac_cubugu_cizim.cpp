/*
 * Draws shapes and text in software into a borrowed array of 0xRRGGBB pixels. Shapes have hard
 * edges, decided per pixel; text is blended from FreeType's coverage values. A text is split into
 * UTF-8 characters, mapped to glyphs and summed in font units, with advances and kerning scaled
 * once at the end. Measuring and drawing share those sums, so layouts can rely on the measured
 * widths. Glyph bitmaps are cached per font, under a lock held for the whole text. The free
 * functions forward to Yazi or load one from a file, a byte vector or the embedded font.
 */
#include "goruntuleyici/arac_cubugu_cizim.h"

#include <fcntl.h>
#include <ft2build.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "cekirdek/hata.h"

// C linkage keeps the symbol names unmangled. The array is declared without a bound, so its length
// comes as a separate symbol.
extern "C" const std::uint8_t gomulu_dejavu_sans[];
extern "C" const std::size_t gomulu_dejavu_sans_boyut;

namespace movra_connect::arac_cubugu {

// ---- Canvas ----

Tuval::Tuval(std::span<uint32_t> pikseller, std::size_t genislik, std::size_t yukseklik)
    : pikseller_(pikseller), genislik_(genislik), yukseklik_(yukseklik) {
    // Dividing avoids the overflow that genislik * yukseklik could have. For 100 by 50 over 4999
    // pixels, 4999 / 50 = 99 is below 100 and it throws. The row and column indexing below relies
    // on this check.
    if (yukseklik != 0 && genislik > pikseller.size() / yukseklik)
        throw cekirdek::Hata("tuval piksellerden büyük");
}

namespace {

// Clamps a coordinate to [0, sinir] and truncates it; NaN gives 0.
std::size_t sinirla(double v, std::size_t sinir) {
    // The range tests come before the cast because converting a negative, NaN or too large double
    // to an unsigned integer is undefined.
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(sinir)) return sinir;
    return static_cast<std::size_t>(v);
}

}  // namespace

void Tuval::dikdortgen(uint32_t renk, double x, double y, double w, double h, double r) {
    // Edges are truncated to whole pixels, without partial coverage: x = 10.7 with w = 5 fills
    // columns 10 to 14.
    std::size_t x0 = sinirla(x, genislik_), x1 = sinirla(x + w, genislik_);
    std::size_t y0 = sinirla(y, yukseklik_), y1 = sinirla(y + h, yukseklik_);
    // Past this test w and h are positive, which std::clamp below needs: its upper bound must not
    // be less than 0.
    if (x0 >= x1 || y0 >= y1) return;
    // A radius beyond half the shorter side would eat the shape away; the
    // largest meaningful one gives a pill or a disc.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    dokun(x0, y0, x1, y1);
    for (std::size_t satir = y0; satir < y1; ++satir) {
        double merkez_y = static_cast<double>(satir) + 0.5;
        // Distance from the row's centre to the nearer horizontal edge, taken from the unrounded
        // rectangle.
        double dy = std::min(merkez_y - y, (y + h) - merkez_y);
        uint32_t* p = &pikseller_[satir * genislik_];
        // A row at least r away from both edges touches no corner and is filled in one go.
        if (r <= dy) {
            std::fill(p + x0, p + x1, renk);
            continue;
        }
        for (std::size_t sutun = x0; sutun < x1; ++sutun) {
            double merkez_x = static_cast<double>(sutun) + 0.5;
            double dx = std::min(merkez_x - x, (x + w) - merkez_x);
            // Inside a corner square, a pixel is left out when its centre is further than r from
            // the corner circle's centre. With r = 6, dx = dy = 0.5 gives 7.8 and is skipped; dx =
            // dy = 2.5 gives 4.9 and is painted.
            if (r > dx && std::hypot(r - dx, r - dy) > r) continue;
            p[sutun] = renk;
        }
    }
}

void Tuval::daire(uint32_t renk, double cx, double cy, double r) {
    // The box is rounded outwards and may hold a spare row or column; the distance test in the
    // loop decides what is painted.
    std::size_t x0 = sinirla(std::floor(cx - r), genislik_);
    std::size_t x1 = sinirla(std::ceil(cx + r) + 1, genislik_);
    std::size_t y0 = sinirla(std::floor(cy - r), yukseklik_);
    std::size_t y1 = sinirla(std::ceil(cy + r) + 1, yukseklik_);
    if (x0 < x1 && y0 < y1) dokun(x0, y0, x1, y1);
    for (std::size_t satir = y0; satir < y1; ++satir) {
        double dy = static_cast<double>(satir) + 0.5 - cy;
        for (std::size_t sutun = x0; sutun < x1; ++sutun) {
            double dx = static_cast<double>(sutun) + 0.5 - cx;
            if (std::hypot(dx, dy) <= r) pikseller_[satir * genislik_ + sutun] = renk;
        }
    }
}

// ---- Text ----

std::vector<std::size_t> karakter_baslari(std::string_view metin) {
    // Byte offsets at which characters start. A byte that begins no complete sequence counts as a
    // character of its own, so the scan advances on broken input too: the bytes 61 C5 9F FF give
    // 0, 1 and 3.
    std::vector<std::size_t> baslar;
    baslar.reserve(metin.size());
    std::size_t i = 0;
    while (i < metin.size()) {
        baslar.push_back(i);
        auto b = static_cast<unsigned char>(metin[i]);
        // The leading bits of the first byte give the length: 110 for two bytes, 1110 for three,
        // 11110 for four.
        std::size_t uzunluk = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 1;
        if (uzunluk > 1) {
            // The length is checked first, and a false result stops the loop, so no byte past the
            // end is read.
            bool gecerli = i + uzunluk <= metin.size();
            for (std::size_t k = 1; gecerli && k < uzunluk; ++k)
                gecerli = (static_cast<unsigned char>(metin[i + k]) & 0xC0) == 0x80;
            if (!gecerli) uzunluk = 1;
        }
        i += uzunluk;
    }
    return baslar;
}

namespace {

// The code point of the character that starts at byte i; U+FFFD for a byte
// that starts no valid sequence (overlong and surrogate forms included).
char32_t karakter(std::string_view metin, std::size_t i, std::size_t son) {
    auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(metin[k]));
    };
    std::size_t n = son - i;
    char32_t c = b(i);
    // Single bytes from 0x80 up are what karakter_baslari leaves of broken sequences.
    if (n == 1) return c < 0x80 ? c : U'\uFFFD';
    // The shifted mask strips the length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // C5 9F gives 5, then 5 * 64 + 31 = 0x15F, "ş".
    char32_t deger = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) deger = (deger << 6) | (b(i + k) & 0x3F);
    // Smallest value that needs n bytes, indexed by n. C0 80 decodes to 0, below 0x80, and is
    // therefore rejected as overlong.
    static constexpr char32_t en_az[] = {0, 0, 0x80, 0x800, 0x10000};
    if (deger < en_az[n] || deger > 0x10FFFF || (deger >= 0xD800 && deger <= 0xDFFF))
        return U'\uFFFD';
    return deger;
}

// Calls f with the code points in text order; a character ends where the next one starts.
template <typename F>
void karakterlerle(std::string_view metin, F&& f) {
    auto baslar = karakter_baslari(metin);
    for (std::size_t k = 0; k < baslar.size(); ++k) {
        std::size_t son = k + 1 < baslar.size() ? baslar[k + 1] : metin.size();
        f(karakter(metin, baslar[k], son));
    }
}

struct KutuphaneSil {
    void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct YuzSil {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};

}  // namespace

// One font face with its glyph cache, handed out as a pointer to const. The const methods still
// change the face's glyph slot and the cache, so the public ones take kilit_. The private helpers
// expect it to be held already; calling a public method from one of them would lock the mutex
// twice.
class Yazi {
  public:
    // Parses `veri`, which `sahip` (when set) keeps alive: FreeType reads
    // the bytes for as long as the face lives.
    static std::shared_ptr<const Yazi> coz(std::shared_ptr<const void> sahip,
                                           std::span<const uint8_t> veri);

    double olc(std::string_view metin, float boyut) const;
    Genislikler genislikler(std::string_view metin, float boyut) const;
    double yaz(Tuval& tuval, std::string_view metin, float boyut, double x, double y,
               uint32_t renk) const;

  private:
    Yazi() = default;
    // Pixels per font unit. The size means the height from ascender to descender, not the em: with
    // 1600 and -400, size 20 gives 20 / 2000 = 0.01. coz refuses faces for which the divisor is
    // not positive.
    double olcek(float boyut) const {
        return static_cast<double>(boyut) / static_cast<double>(yuz_->ascender - yuz_->descender);
    }
    // A character the font lacks gives glyph 0, which is measured and drawn like the others.
    FT_UInt glif(char32_t c) const { return FT_Get_Char_Index(yuz_.get(), c); }
    long ilerleme(FT_UInt g) const {
        FT_Fixed a = 0;
        FT_Get_Advance(yuz_.get(), g, FT_LOAD_NO_SCALE, &a);
        return a;
    }
    long karnlama(FT_UInt onceki, FT_UInt g) const {
        if (!FT_HAS_KERNING(yuz_.get())) return 0;
        FT_Vector v{};
        FT_Get_Kerning(yuz_.get(), onceki, g, FT_KERNING_UNSCALED, &v);
        return v.x;
    }

    // The coverage of one glyph at one size and horizontal sub-pixel phase
    // (in 1/64 px; baselines are whole pixels), relative to the pen's
    // pixel and the baseline. Rasterising is exact under whole-pixel moves,
    // so drawing from it gives the same pixels as rasterising anew.
    struct Kapsama {
        // Offset of the bitmap's top left corner from the pen's pixel and the baseline, then its
        // size; ust is negative for parts above the baseline.
        int sol = 0, ust = 0, genislik = 0, yukseklik = 0;
        // Row by row, 0 to 255 per pixel; empty for a glyph without an outline, such as a space.
        std::vector<uint8_t> deger;
    };
    // The reference holds until a later call empties the cache, so use it before asking for the
    // next glyph.
    const Kapsama& kapsama(FT_UInt g, float boyut, double olcek, int faz) const;

    // The order of these three members matters: they are destroyed from last to first, so the face
    // goes before its library, and both before the bytes they read.
    std::shared_ptr<const void> sahip_;
    std::unique_ptr<FT_LibraryRec_, KutuphaneSil> kutuphane_;
    std::unique_ptr<FT_FaceRec_, YuzSil> yuz_;
    // FreeType faces are not safe for concurrent use; callers lock per text.
    mutable std::mutex kilit_;
    // Redraws repeat the same texts; bounded, emptied when full.
    mutable std::unordered_map<uint64_t, Kapsama> kapsamalar_;
};

std::shared_ptr<const Yazi> Yazi::coz(std::shared_ptr<const void> sahip,
                                      std::span<const uint8_t> veri) {
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<Yazi> y(new Yazi());
    y->sahip_ = std::move(sahip);
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) return nullptr;
    // Owned at once, so the early returns below release the library, and likewise the face.
    y->kutuphane_.reset(l);
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(l, veri.data(), static_cast<FT_Long>(veri.size()), 0, &f) != 0)
        return nullptr;
    y->yuz_.reset(f);
    // Bitmap-only fonts have no outlines to scale, and a height of zero or less would break olcek.
    if (!FT_IS_SCALABLE(f) || f->ascender - f->descender <= 0) return nullptr;
    FT_Select_Charmap(f, FT_ENCODING_UNICODE);
    return y;
}

double Yazi::olc(std::string_view metin, float boyut) const {
    std::lock_guard k(kilit_);
    long birim = 0;
    FT_UInt onceki = 0;
    // A flag rather than onceki == 0, because 0 is a real glyph index.
    bool ilk = true;
    karakterlerle(metin, [&](char32_t c) {
        FT_UInt g = glif(c);
        if (!ilk) birim += karnlama(onceki, g);
        birim += ilerleme(g);
        onceki = g;
        ilk = false;
    });
    // Scaling the integer sum once avoids accumulated rounding. Advances of 1200 and 1100 with
    // kerning -50 make 2250 units, 22.5 pixels at a scale of 0.01.
    return static_cast<double>(birim) * olcek(boyut);
}

Genislikler Yazi::genislikler(std::string_view metin, float boyut) const {
    std::lock_guard k(kilit_);
    // Font units: the head sums and each character's kerning with the one
    // before it; every width is an integer sum scaled once, as in olc.
    std::vector<long> bas{0}, karn;
    FT_UInt onceki = 0;
    bool ilk = true;
    karakterlerle(metin, [&](char32_t c) {
        FT_UInt g = glif(c);
        long kr = ilk ? 0 : karnlama(onceki, g);
        karn.push_back(kr);
        bas.push_back(bas.back() + kr + ilerleme(g));
        onceki = g;
        ilk = false;
    });
    std::size_t n = karn.size();
    double o = olcek(boyut);
    Genislikler g;
    g.bas.reserve(n + 1);
    g.kuyruk.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        g.bas.push_back(static_cast<double>(bas[i]) * o);
        // A tail measured alone has no character before it, so the kerning at its start is taken
        // out. With advances 1200 and 1100 and kerning -50, the tail from index 1 is 2250 - 1200 +
        // 50 = 1100.
        long kuyruk = i == n ? 0 : bas[n] - bas[i] - karn[i];
        g.kuyruk.push_back(static_cast<double>(kuyruk) * o);
    }
    return g;
}

namespace {

// Glyph coverages kept per font before the cache is emptied: a few pages of
// text at a few sizes and phases, well under a few megabytes.
constexpr std::size_t azami_kapsama = 8192;

struct Toplayici {
    int sol, ust, genislik, yukseklik;
    std::vector<uint8_t>* deger;
};

// Collects FreeType's coverage spans into a glyph's bitmap. The outline was
// flipped to the canvas's downward y, so a span's y is a row offset.
void span_topla(int y, int adet, const FT_Span* spanlar, void* kullanici) {
    // FreeType passes back the pointer set in the raster parameters. Rows and columns outside the
    // bitmap are dropped before writing.
    auto& t = *static_cast<Toplayici*>(kullanici);
    int satir = y - t.ust;
    if (satir < 0 || satir >= t.yukseklik) return;
    for (int i = 0; i < adet; ++i) {
        const FT_Span& s = spanlar[i];
        for (int k = 0; k < s.len; ++k) {
            int sutun = s.x + k - t.sol;
            if (sutun < 0 || sutun >= t.genislik) continue;
            (*t.deger)[static_cast<std::size_t>(satir * t.genislik + sutun)] = s.coverage;
        }
    }
}

// Division rounding down, for positive b. C++ rounds towards zero, which would put -1 / 64 in
// pixel 0; here it gives -1.
long asagi_bol(long a, long b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

const Yazi::Kapsama& Yazi::kapsama(FT_UInt g, float boyut, double olcek_, int faz) const {
    uint32_t boyut_bitleri;
    std::memcpy(&boyut_bitleri, &boyut, sizeof boyut_bitleri);
    // Phase in the low 6 bits, the size's 32 bits above it, the glyph from bit 38. The scale is
    // left out because it follows from the size for a given face.
    uint64_t anahtar = (static_cast<uint64_t>(g) << 38) |
                       (static_cast<uint64_t>(boyut_bitleri) << 6) | static_cast<uint64_t>(faz);
    if (auto it = kapsamalar_.find(anahtar); it != kapsamalar_.end()) return it->second;
    // Emptied before the new entry is made, so the reference taken below is not invalidated.
    if (kapsamalar_.size() >= azami_kapsama) kapsamalar_.clear();
    // Inserted before loading: a glyph that fails to load or has no outline stays cached as an
    // empty bitmap and is not tried again.
    Kapsama& k = kapsamalar_[anahtar];
    if (FT_Load_Glyph(yuz_.get(), g, FT_LOAD_NO_SCALE) != 0) return k;
    FT_GlyphSlot slot = yuz_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) return k;
    // Font units → 26.6 pixels, y flipped to point down, then the phase.
    auto sabit = static_cast<FT_Fixed>(std::lround(olcek_ * 64.0 * 65536.0));
    FT_Matrix m{sabit, 0, 0, -sabit};
    FT_Outline_Transform(&slot->outline, &m);
    FT_Outline_Translate(&slot->outline, faz, 0);
    FT_BBox kutu;
    // The control box encloses the curve's control points too, so it may exceed the ink but does
    // not cut it off.
    FT_Outline_Get_CBox(&slot->outline, &kutu);
    // Low edges round down and high edges up to whole pixels: xMin = -10 and xMax = 130 give sol =
    // -1 and a width of 3 + 1 = 4.
    k.sol = static_cast<int>(asagi_bol(kutu.xMin, 64));
    k.ust = static_cast<int>(asagi_bol(kutu.yMin, 64));
    k.genislik = static_cast<int>(asagi_bol(kutu.xMax + 63, 64)) - k.sol;
    k.yukseklik = static_cast<int>(asagi_bol(kutu.yMax + 63, 64)) - k.ust;
    if (k.genislik <= 0 || k.yukseklik <= 0) return k;
    k.deger.assign(static_cast<std::size_t>(k.genislik * k.yukseklik), 0);
    Toplayici t{k.sol, k.ust, k.genislik, k.yukseklik, &k.deger};
    FT_Raster_Params p{};
    // Direct mode sends spans to the callback instead of filling a bitmap, and the clip flag makes
    // it honour clip_box.
    p.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    p.gray_spans = span_topla;
    p.user = &t;
    p.clip_box = {k.sol, k.ust, k.sol + k.genislik, k.ust + k.yukseklik};
    p.source = &slot->outline;
    FT_Outline_Render(kutuphane_.get(), &slot->outline, &p);
    return k;
}

double Yazi::yaz(Tuval& tuval, std::string_view metin, float boyut, double x, double y,
                 uint32_t renk) const {
    std::lock_guard kilit(kilit_);
    double olcek_ = olcek(boyut);
    // y is the vertical middle of the text, from which the baseline is derived. With ascender
    // 1600, descender -400, scale 0.01 and y = 20 the baseline is 20 + 6 = 26, and the text's band
    // runs from 10 to 30.
    auto taban = static_cast<long>(
        std::trunc(y + static_cast<double>(yuz_->ascender + yuz_->descender) * olcek_ / 2));
    const long W = static_cast<long>(tuval.genislik()), H = static_cast<long>(tuval.yukseklik());
    const double kr = (renk >> 16) & 0xFF, ky = (renk >> 8) & 0xFF, km = renk & 0xFF;

    long birim = 0;
    FT_UInt onceki = 0;
    bool ilk = true;
    karakterlerle(metin, [&](char32_t c) {
        FT_UInt g = glif(c);
        if (!ilk) birim += karnlama(onceki, g);
        onceki = g;
        ilk = false;
        // The pen position includes the kerning but not yet this glyph's own advance.
        double kalem = x + static_cast<double>(birim) * olcek_;
        birim += ilerleme(g);
        // Also catches NaN, before lround would get a value it cannot represent. The advance is
        // already added, so the returned width is unaffected.
        if (!(std::abs(kalem) < 1e9)) return;  // far off any canvas
        long kalem64 = std::lround(kalem * 64.0);
        // Splits the pen into a whole pixel and a phase from 0 to 63, also left of the canvas:
        // -0.25 is -16 / 64, giving pixel -1 and phase 48.
        long kalem_px = asagi_bol(kalem64, 64);
        const Kapsama& k = kapsama(g, boyut, olcek_, static_cast<int>(kalem64 - kalem_px * 64));
        for (int j = 0; j < k.yukseklik; ++j) {
            long py = taban + k.ust + j;
            if (py < 0 || py >= H) continue;
            for (int i = 0; i < k.genislik; ++i) {
                uint8_t kapsam = k.deger[static_cast<std::size_t>(j * k.genislik + i)];
                long px = kalem_px + k.sol + i;
                if (kapsam == 0 || px < 0 || px >= W) continue;
                double a = static_cast<double>(kapsam) / 255.0;
                uint32_t& p =
                    tuval.piksel(static_cast<std::size_t>(px), static_cast<std::size_t>(py));
                // Mixes one channel by coverage: 200 over 100 at coverage 51 (a = 0.2) gives 40 +
                // 80 = 120. p is assigned after the three channels have been computed, so they
                // read the old pixel; its top byte becomes 0.
                auto kanal = [&](double yeni, int kaydir) {
                    double eski = (p >> kaydir) & 0xFF;
                    return static_cast<uint32_t>(yeni * a + eski * (1.0 - a)) << kaydir;
                };
                p = kanal(kr, 16) | kanal(ky, 8) | kanal(km, 0);
            }
        }
    });
    return static_cast<double>(birim) * olcek_;
}

std::shared_ptr<const Yazi> yazi_coz(std::vector<uint8_t> baytlar) {
    if (baytlar.empty()) return nullptr;
    auto sahip = std::make_shared<const std::vector<uint8_t>>(std::move(baytlar));
    // Taken before sahip is moved from; the vector itself stays where it is on the heap, so the
    // span remains valid.
    const std::span<const uint8_t> veri(*sahip);
    return Yazi::coz(std::move(sahip), veri);
}

namespace {

// A font file mapped read-only: FreeType touches only the tables and glyphs
// it reads, and those pages are the file's, shared with every other program
// using the font (read into memory, the 760 KB face cost the viewer about
// 1 MB of its own, twice that while the buffer grew).
struct EslenmisDosya {
    void* adres = MAP_FAILED;
    std::size_t boyut = 0;
    EslenmisDosya() = default;
    // A copy would unmap the same range twice.
    EslenmisDosya(const EslenmisDosya&) = delete;
    EslenmisDosya& operator=(const EslenmisDosya&) = delete;
    ~EslenmisDosya() {
        if (adres != MAP_FAILED) ::munmap(adres, boyut);
    }
};

}  // namespace

std::shared_ptr<const Yazi> yazi_dosyadan(const std::filesystem::path& yol) {
    const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    auto eslem = std::make_shared<EslenmisDosya>();
    // Directories, devices and empty files are left out; mmap refuses a length of zero. The
    // mapping outlives the descriptor, which is closed right after.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        eslem->boyut = static_cast<std::size_t>(st.st_size);
        eslem->adres = ::mmap(nullptr, eslem->boyut, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (eslem->adres == MAP_FAILED) return nullptr;
    const std::span<const uint8_t> veri(static_cast<const uint8_t*>(eslem->adres), eslem->boyut);
    return Yazi::coz(std::move(eslem), veri);
}

std::span<const uint8_t> gomulu_yazi() {
    return {gomulu_dejavu_sans, gomulu_dejavu_sans_boyut};
}

std::shared_ptr<const Yazi> yazi_yukle() {
    if (auto y = yazi_dosyadan(std::filesystem::path(sistem_yazisi))) return y;
    // The embedded bytes have static storage, so no owner is passed. It is reached when the system
    // font is missing or cannot be parsed.
    if (auto y = Yazi::coz({}, gomulu_yazi())) return y;
    throw cekirdek::Hata("gömülü yazı");
}

std::shared_ptr<const Yazi> yazi_yukle_onbellek() {
    // Initialised once, even with concurrent first calls; if loading throws, the next call tries
    // again. Callers share one glyph cache, unlike those of yazi_yukle.
    static const std::shared_ptr<const Yazi> yazi = yazi_yukle();
    return yazi;
}

double olc(const Yazi& yazi, std::string_view metin, float boyut) {
    return yazi.olc(metin, boyut);
}

Genislikler genislikler(const Yazi& yazi, std::string_view metin, float boyut) {
    return yazi.genislikler(metin, boyut);
}

double yaz(Tuval& tuval, const Yazi& yazi, std::string_view metin, float boyut, double x, double y,
           uint32_t renk) {
    return yazi.yaz(tuval, metin, boyut, x, y, renk);
}

// ---- Sizes ----

std::string boyut_metni(uint64_t bayt) {
    constexpr uint64_t mb = 1'048'576, gb = 1'073'741'824;
    double deger;
    const char* birim;
    // Small sizes stay in KB too: 512 bytes give "0,5 KB" and 0 gives "0,0 KB".
    if (bayt < mb) {
        deger = static_cast<double>(bayt) / 1024.0, birim = "KB";
    } else if (bayt < gb) {
        deger = static_cast<double>(bayt) / static_cast<double>(mb), birim = "MB";
    } else {
        deger = static_cast<double>(bayt) / static_cast<double>(gb), birim = "GB";
    }
    // to_chars rounds the exact binary value correctly, ties to even, and
    // does not depend on the locale.
    char tampon[64];
    // The number of decimals is chosen before rounding: 1536 bytes give "1,5 KB", exactly 100 MB
    // gives "100 MB", but 99.97 MB gives "100,0 MB".
    auto [son, hata] = std::to_chars(tampon, tampon + sizeof tampon, deger,
                                     std::chars_format::fixed, deger < 100 ? 1 : 0);
    if (hata != std::errc{}) throw cekirdek::Hata("boyut metni yazılamadı");
    std::string sayi(tampon, son);
    std::replace(sayi.begin(), sayi.end(), '.', ',');
    return sayi + " " + birim;
}

}  // namespace movra_connect::arac_cubugu
