// The tile stream: the update record and its wire form, the per-tile
// encoder, the update writer, and the canvas that applies updates.
//
// The screen is cut into 64 x 64 tiles numbered row-major; tiles on the right
// and bottom edges may be smaller. Pixels are 0x00RRGGBB (blue in the low
// byte, top byte 0), so 0xFFFFFFFF never occurs as a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <tuple>
#include <variant>
#include <vector>

#include "cekirdek/mesaj_temel.h"

namespace cekirdek::karo {

using Baytlar = std::vector<uint8_t>;
using Piksel = uint32_t;

inline constexpr uint32_t karo_kenari = 64;  // tile side, pixels
inline constexpr uint32_t karo_piksel = karo_kenari * karo_kenari;
inline constexpr std::size_t serit_azami_hucre = 256;  // cells per JPEG strip
inline constexpr uint32_t azami_genislik = 7680;       // largest canvas a viewer accepts
inline constexpr uint32_t azami_yukseklik = 4320;
inline constexpr int jpeg_kalite_dusuk = 70;
inline constexpr int jpeg_kalite_yuksek = 90;
// Lossless planes that compress to more than this are worth a JPEG attempt.
inline constexpr std::size_t jpeg_esigi_bayt = 2500;

// Number of tiles along a side of `boy` pixels.
constexpr uint32_t karo_sayisi(uint32_t boy) {
    return (boy + karo_kenari - 1) / karo_kenari;
}

// ---- Wire records ----

// One rectangle copy within the canvas, applied before any tile.
struct Kopya {
    uint32_t kaynak_x = 0;
    uint32_t kaynak_y = 0;
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    uint32_t hedef_x = 0;
    uint32_t hedef_y = 0;
    static constexpr auto alanlar =
        std::tuple{&Kopya::kaynak_x,  &Kopya::kaynak_y, &Kopya::genislik,
                   &Kopya::yukseklik, &Kopya::hedef_x,  &Kopya::hedef_y};
    bool operator==(const Kopya&) const = default;
};

// The tile kinds; the order of the variants is their wire index.
namespace tur {
struct Duz {
    uint32_t renk = 0;
    static constexpr auto alanlar = std::tuple{&Duz::renk};
    bool operator==(const Duz&) const = default;
};
struct Palet {
    uint16_t renk_sayisi = 0;  // 2 to 256
    uint8_t bit = 0;           // 1, 2, 4 or 8 bits per index
    static constexpr auto alanlar = std::tuple{&Palet::renk_sayisi, &Palet::bit};
    bool operator==(const Palet&) const = default;
};
struct Kayipsiz {
    static constexpr auto alanlar = std::tuple{};
    bool operator==(const Kayipsiz&) const = default;
};
struct Jpeg {
    uint16_t serit = 0;  // index into jpeg_seritleri
    uint16_t hucre = 0;  // cell within that strip
    static constexpr auto alanlar = std::tuple{&Jpeg::serit, &Jpeg::hucre};
    bool operator==(const Jpeg&) const = default;
};
}  // namespace tur

using KaroTuru = std::variant<tur::Duz, tur::Palet, tur::Kayipsiz, tur::Jpeg>;

struct Karo {
    uint16_t sutun = 0;
    uint16_t satir = 0;
    KaroTuru tur;
    static constexpr auto alanlar = std::tuple{&Karo::sutun, &Karo::satir, &Karo::tur};
    bool operator==(const Karo&) const = default;
};

// One tile update. `kayipsiz` is one zstd frame holding the payloads of all
// palette and lossless tiles in tile order (empty when there is none).
struct KaroGuncelleme {
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    std::vector<Kopya> kopyalar;
    std::vector<Karo> karolar;
    Baytlar kayipsiz;
    std::vector<Baytlar> jpeg_seritleri;
    static constexpr auto alanlar = std::tuple{
        &KaroGuncelleme::genislik, &KaroGuncelleme::yukseklik, &KaroGuncelleme::kopyalar,
        &KaroGuncelleme::karolar,  &KaroGuncelleme::kayipsiz,  &KaroGuncelleme::jpeg_seritleri};
    bool operator==(const KaroGuncelleme&) const = default;
};

// ---- Encoding one tile ----

// What `kodla` decided for one tile.
namespace sonuc {
struct Duz {
    Piksel renk = 0;
    bool operator==(const Duz&) const = default;
};
// A palette or lossless payload, uncompressed; `tur` is tur::Palet or tur::Kayipsiz.
struct Veri {
    Baytlar yuk;
    KaroTuru tur;
    bool operator==(const Veri&) const = default;
};
// The tile is best sent as JPEG; `tahmin` is its size at quality 70.
struct Jpeg {
    std::size_t tahmin = 0;
    bool operator==(const Jpeg&) const = default;
};
}  // namespace sonuc

using KodlamaSonucu = std::variant<sonuc::Duz, sonuc::Veri, sonuc::Jpeg>;

// Reusable encoder resources (zstd contexts, a JPEG compressor and their
// buffers), so that encoding many tiles allocates nothing per tile. Owned by
// one thread; may be moved between threads while unused. Throws
// Hata("zstd kurulamadı") or Hata("JPEG kurulamadı") when a library context
// cannot be created.
class KodlamaBaglami {
  public:
    KodlamaBaglami();
    ~KodlamaBaglami();
    KodlamaBaglami(KodlamaBaglami&&) noexcept;
    KodlamaBaglami& operator=(KodlamaBaglami&&) noexcept;

    struct Ic;
    Ic& ic() { return *ic_; }

  private:
    std::unique_ptr<Ic> ic_;
};

// Encodes one tile of genislik x yukseklik pixels (both at least 1, row-major)
// as solid (all pixels equal), palette (at most 256 colours, whatever its
// size), or else lossless, unless its planes compress to more than 2500 bytes
// and a quality-70 JPEG of it is below half of that. Throws Hata when the
// size does not match the pixels.
KodlamaSonucu kodla(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                    KodlamaBaglami& baglam);
KodlamaSonucu kodla(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik);

// The lossless payload of a tile: three residual planes (bits 0-7, 8-15,
// 16-23), each byte minus the same plane's byte of the pixel to the left
// (above in the first column, 0 for the first pixel), modulo 256.
Baytlar kayipsiz_yuku(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik);

// Encodes genislik x yukseklik pixels (both below 65536) as an RGB JPEG at
// `kalite`: 4:2:0 chroma below 90, 4:4:4 from 90. An encoder failure is not
// reported: the result is whatever was produced, possibly nothing.
Baytlar jpeg_kodla(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                   int kalite, KodlamaBaglami& baglam);
Baytlar jpeg_kodla(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                   int kalite);
// The byte length jpeg_kodla would return, without copying the bytes out.
std::size_t jpeg_boyutu(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                        int kalite, KodlamaBaglami& baglam);

// The decision between lossless and JPEG, given the compressed plane size S
// and the JPEG size J: JPEG is tried only above the threshold and wins only
// when it is less than half the lossless size.
constexpr bool jpeg_denenir_mi(std::size_t s) {
    return s > jpeg_esigi_bayt;
}
constexpr bool jpeg_kazanir_mi(std::size_t s, std::size_t j) {
    return 2 * j < s;
}

// ---- The update writer ----

// Gathers tiles into one update: palette and lossless payloads go through one
// streaming zstd frame (level 1, flushed after each tile so the size estimate
// is exact for that part); JPEG tiles become cells of strips encoded at the
// end, quality-70 strips before quality-90 ones. Owned by one thread. Calling
// order: construct, any mix of duz/veri/jpeg with tahmini_boyut between them,
// then bitir once.
class GuncellemeYazici {
  public:
    // Starts an update for a genislik x yukseklik canvas carrying `kopyalar`.
    // With a context, borrows it (it must outlive the writer); without one,
    // the writer makes its own.
    static GuncellemeYazici yeni(uint32_t genislik, uint32_t yukseklik, std::vector<Kopya> kopyalar,
                                 KodlamaBaglami& baglam);
    static GuncellemeYazici yeni(uint32_t genislik, uint32_t yukseklik,
                                 std::vector<Kopya> kopyalar);

    // Appends a solid tile.
    void duz(uint16_t sutun, uint16_t satir, Piksel renk);
    // Appends a palette or lossless tile; its payload goes into the stream.
    // Write and flush failures are ignored (the viewer then reports the
    // missing data).
    void veri(uint16_t sutun, uint16_t satir, std::span<const uint8_t> yuk, const KaroTuru& tur);
    // Appends a JPEG tile whose strip and cell `bitir` fills in. `liste` is 0
    // for quality 70 and 1 for quality 90; `tahmin` is its size estimate.
    void jpeg(uint16_t sutun, uint16_t satir, std::span<const Piksel> pikseller, uint32_t genislik,
              uint32_t yukseklik, int liste, std::size_t tahmin);
    // 32 + 4 x tiles + 12 x copies + compressed bytes so far + JPEG estimates.
    std::size_t tahmini_boyut() const;
    // Ends the stream, encodes the strips and returns the update.
    KaroGuncelleme bitir();

    GuncellemeYazici(GuncellemeYazici&&) noexcept;
    GuncellemeYazici& operator=(GuncellemeYazici&&) noexcept;
    ~GuncellemeYazici();

  private:
    struct Hucre {
        std::size_t karo_indeksi;
        std::vector<Piksel> pikseller;  // 64 x 64
    };
    GuncellemeYazici(uint32_t genislik, uint32_t yukseklik, std::vector<Kopya> kopyalar,
                     KodlamaBaglami* baglam, std::unique_ptr<KodlamaBaglami> kendi);
    void seritleri_kodla(std::vector<Hucre>& hucreler, int kalite);

    std::unique_ptr<KodlamaBaglami> kendi_baglami_;
    KodlamaBaglami* baglam_;
    KaroGuncelleme guncelleme_;
    Baytlar sikistirilmis_;
    std::vector<Hucre> hucreler_[2];
    std::size_t jpeg_tahmini_ = 0;
    bool veri_var_ = false;
};

// ---- The canvas ----

// A decoded JPEG strip.
struct JpegGoruntu {
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    std::vector<Piksel> pikseller;
};

// The largest strip a viewer decodes.
inline constexpr uint32_t jpeg_azami_genislik = 16384;
inline constexpr uint32_t jpeg_azami_yukseklik = 64;

// Decodes one JPEG image of at most 16384 x 64 pixels (the limit is checked
// from the header, before decoding). Throws Hata "JPEG çözülemedi: {}",
// "JPEG başlığı yok" or "JPEG boyutu tutmuyor".
JpegGoruntu jpeg_coz(std::span<const uint8_t> jpeg);

// Turns 3-byte palette entries (blue, green, red) into pixels; a trailing
// partial entry is ignored.
std::vector<Piksel> palet_coz(std::span<const uint8_t> renkler);

// The picture that tile updates are applied to: the viewer's screen, or the
// host planner's mirror of it. Every operation throws Hata with one of the
// canvas's error texts and never reads or writes outside its buffers. Owned
// by one thread; others may read its pixels only under the lock that the
// locking uygula takes.
class Tuval {
  public:
    Tuval();
    ~Tuval();
    Tuval(Tuval&&) noexcept;
    Tuval& operator=(Tuval&&) noexcept;

    // Viewer: resizes to the update's size (1-7680 x 1-4320, else "geçersiz
    // ekran boyutu {}×{}" and nothing changes), applies the copies, then the
    // tiles. On failure the resize and earlier copies and tiles stay applied.
    void uygula(const KaroGuncelleme& guncelleme);
    // The same for a canvas that other threads read while holding `kilit`
    // (given unlocked; only the calling thread writes the canvas). The
    // update is decoded first and `kilit` taken only for writing, so a
    // reader waits for no decoding and never sees half an update; `kilit`
    // is left held on return, and on a throw once writing began, so the
    // caller can note what changed before any reader looks.
    void uygula(const KaroGuncelleme& guncelleme, std::unique_lock<std::mutex>& kilit);
    // Resizes, scaling the old picture by nearest neighbour; from or to an
    // empty size the new picture is all 0.
    void boyutla(uint32_t genislik, uint32_t yukseklik);
    // Gives the canvas a zeroed picture of the size, without scaling.
    void temizle(uint32_t genislik, uint32_t yukseklik);
    // Replaces the canvas with a given picture (a viewer continues tile
    // updates from its last decoded H.264 picture). "geçersiz ekran boyutu
    // {}×{}" for a size outside 1-7680 x 1-4320, "resim boyutu tutmuyor"
    // when the pixels do not fill exactly that size; nothing changes then.
    void yukle(std::vector<Piksel> pikseller, uint32_t genislik, uint32_t yukseklik);
    // Copies a rectangle within the canvas, overlap-safe. "kopya ekran
    // dışında" when source or destination leaves the canvas.
    void kopyala(const Kopya& kopya);
    // Applies the update's tiles only; its size must equal the canvas size.
    // Tiles before a failing one stay applied. The lossless stream is
    // decompressed into a buffer that grows only with what actually comes
    // out, never past what the update's tiles can use.
    void karolari_uygula(const KaroGuncelleme& guncelleme);

    uint32_t genislik() const { return genislik_; }
    uint32_t yukseklik() const { return yukseklik_; }
    std::span<const Piksel> pikseller() const { return pikseller_; }

  private:
    struct Ic;
    // karolari_uygula in two steps: decoding the update into the decoding
    // buffers (reads no canvas state), then writing its tiles.
    void karolari_coz(const KaroGuncelleme& guncelleme);
    void karolari_yaz(const KaroGuncelleme& guncelleme);
    // The picture resized as boyutla would leave it; the canvas unchanged.
    std::vector<Piksel> boyutlanmis(uint32_t genislik, uint32_t yukseklik) const;

    std::vector<Piksel> pikseller_;
    uint32_t genislik_ = 0;
    uint32_t yukseklik_ = 0;
    std::unique_ptr<Ic> ic_;  // reused decoder state and buffers
};

}  // namespace cekirdek::karo
