// The tile planner: decides frame by frame which tiles the viewer needs and
// builds the tile updates, keeping a mirror of the viewer's canvas.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cekirdek/karo.h"
#include "cekirdek/kaydirma.h"
#include "cekirdek/yakalama.h"

struct ZSTD_DCtx_s;

namespace cekirdek::karo_plan {

using karo::Piksel;
using namespace std::chrono_literals;
using Zaman = std::chrono::steady_clock::time_point;

// A quality-70 JPEG tile is refined at quality 90 once it has not changed for
// this long: long enough that a moving picture is not refined every frame.
inline constexpr auto inceltme_suresi = 300ms;
// Sent updates remembered for resending what a lost one carried.
inline constexpr std::size_t azami_gonderilen = 512;
// Scroll detection runs only when at least this many tiles changed; it
// searches each strip of tile columns only over the tile rows that changed.
inline constexpr std::size_t kaydirma_esigi = 6;

// How the viewer holds a tile.
enum class Kalite : uint8_t { Tam = 0, Jpeg70 = 1, Jpeg90 = 2 };

struct KaroDurumu {
    Zaman degisme{};               // when the tile's digest last changed
    std::optional<Zaman> bekleme;  // since when it waits to be sent
    uint64_t ozet = 0;             // digest of the tile in the latest frame
    uint64_t gonderilen_ozet = 0;  // digest when last sent or found equal; 0 after a copy
    bool kirli = false;            // must be sent whatever the mirror holds
    Kalite kalite = Kalite::Tam;
};

// One sent update, kept until acknowledged or reported lost.
struct Gonderilen {
    std::vector<uint32_t> karolar;
    std::vector<karo::Kopya> kopyalar;
    uint32_t numara = 0;
    bool alindi = false;
};

// The 64-bit digest of the tile at (sutun, satir) of a genislik x yukseklik
// picture: the row hashes of its rows folded as x = (rotl(d, 17) ^ row) x C,
// d = x ^ (x >> 32).
// Throws Hata when the picture size does not match the pixels.
uint64_t karo_ozeti(std::span<const Piksel> pikseller, uint32_t genislik, uint32_t yukseklik,
                    uint32_t sutun, uint32_t satir);

// The planner. Belongs to one thread (the session's capture-and-encode
// thread); inside `ekran` and `guncelleme` it shares work out to the
// process's worker pool (is_havuzu), whose pieces end before the call returns. It reads no clock:
// every call that needs the time takes it. An allocator whose containers leave new elements
// uninitialised, for a buffer that is written in full right after it grows.
template <class T>
struct IlklemeyenAyirici : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = IlklemeyenAyirici<U>;
    };
    IlklemeyenAyirici() = default;
    template <class U>
    explicit IlklemeyenAyirici(const IlklemeyenAyirici<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

class KaroKodlayici {
  public:
    // `is_parcacigi` workers for frame conversion, digests, scroll detection
    // and the comparison with the mirror (production: min(processors, 4)). `kaydirma_algila` false
    // turns scroll detection off, for measuring what it saves.
    explicit KaroKodlayici(unsigned is_parcacigi = kaydirma::is_parcacigi_sayisi(),
                           bool kaydirma_algila = true);

    // Takes a captured frame in, tracks which tiles changed and runs scroll
    // detection. With the size unchanged, only the tiles of the frame's
    // `degisen` area are looked at (the source's promise: the rest is as in
    // the frame it gave before, which this planner had). A new size resets
    // the grid, the mirror and the queue, and looks at everything. Throws
    // Hata when the frame's bytes are not genislik x yukseklik x 4. Reads no
    // fourth byte of a pixel and keeps nothing of the frame but its copy, so
    // a frame seen where its source keeps it will do.
    void ekran(const yakalama::EkranGorunumu& ekran, Zaman simdi);
    void ekran(const yakalama::Ekran& ekran, Zaman simdi) {
        this->ekran(yakalama::gorunum(ekran), simdi);
    }

    // Warm start: allocates and touches the buffers of a first frame of
    // genislik x yukseklik and readies every worker's encoder resources, so
    // that frame pays no fresh pages and no first-use set-up; meant to run
    // while the first frame is captured. Changes nothing `ekran` relies on:
    // the next frame is taken as a new size all the same. Buffers that are
    // large enough are kept across size changes. Throws Hata for a size
    // above the tile canvas's limit.
    void on_hazirla(uint32_t genislik, uint32_t yukseklik);

    // The next update (numbered `numara`, unique in the queue), holding the
    // longest-waiting tiles until its estimated size reaches `butce` bytes
    // (the first tile always goes), then quality-90 refinements. None when
    // there is nothing to send.
    std::optional<karo::KaroGuncelleme> guncelleme(uint32_t numara, std::size_t butce, Zaman simdi);

    // The same update, with the mirror left as it was: the caller sends the
    // update first (the viewer need not wait for the host to check it into
    // its mirror) and then hands it back, unchanged, to ayna_guncelle. Until
    // then every other call but the read-only views throws Hata.
    std::optional<karo::KaroGuncelleme> guncelleme_ertele(uint32_t numara, std::size_t butce,
                                                          Zaman simdi);
    // Applies the update guncelleme_ertele returned last to the mirror; a
    // failure makes every tile go again. Throws Hata when no update waits.
    void ayna_guncelle(const karo::KaroGuncelleme& g, Zaman simdi);

    // The viewer did not receive update `numara`: everything it carried, and
    // every tile a later copy wrote into, is sent again. Unknown numbers are
    // ignored.
    void kayboldu(uint32_t numara, Zaman simdi);

    // The viewer received update `numara`. Unknown numbers are ignored.
    void onaylandi(uint32_t numara);

    // The indices of the tiles that the rectangle touches, row-major, for a
    // grid `genislik` pixels wide holding `karo_adedi` tiles.
    static std::vector<uint32_t> dikdortgen_karolari(uint32_t genislik, std::size_t karo_adedi,
                                                     uint32_t x, uint32_t y, uint32_t w,
                                                     uint32_t h);

    // The size of the grid (of the frames taken since the last size change).
    uint32_t genislik() const { return ayna_genislik_; }
    uint32_t yukseklik() const { return ayna_yuksekligi_; }
    // The mirror of what the viewer shows, put together whole (genislik x
    // yukseklik pixels): for tests and tools.
    std::vector<Piksel> ayna_resmi() const;
    // Read-only views for tests and tools.
    std::span<const KaroDurumu> durumlar() const { return durumlar_; }
    const std::deque<Gonderilen>& gonderilenler() const { return gonderilenler_; }
    std::span<const karo::Kopya> bekleyen_kopyalar() const { return bekleyen_kopyalar_; }
    std::span<const Piksel> son_ekran() const { return son_ekran_; }

  private:
    // One tile for the update: from the send list, or a refinement.
    struct Is {
        uint32_t indeks = 0;
        bool incelt = false;
    };
    // An encoded tile (send list) or its quality-90 JPEG size (refinement).
    struct Hazirlik {
        karo::KodlamaSonucu sonuc;
        std::size_t jpeg90 = 0;
    };
    // A worker's encoder resources and tile buffer.
    struct Isci {
        karo::KodlamaBaglami baglam;
        std::vector<Piksel> tampon = std::vector<Piksel>(karo::karo_piksel);
    };

    // The mirror keeps the viewer's picture tile by tile: a tile the viewer
    // holds exactly as the latest frame has it (sent losslessly, unchanged
    // since) has no pixels of its own and reads the frame's; one of a
    // single colour keeps the colour; any other (waiting to be sent, a JPEG,
    // written by a copy) keeps its own pixels. Before a frame overwrites a
    // tile that reads the frame's pixels, the tile takes them over. So the
    // mirror costs memory only where the viewer's picture differs from the
    // screen, not a second whole screen.
    struct AynaKarosu {
        enum class Tur : uint8_t { Ekran, Duz, Kendi };
        Tur tur = Tur::Duz;
        Piksel renk = 0;                      // Duz
        std::unique_ptr<Piksel[]> pikseller;  // Kendi: the tile's tw x th pixels
    };

    void ekrani_isle(const yakalama::EkranGorunumu& ekran, bool ayni_boyut);
    void karo_alani(std::size_t indeks, uint32_t& x0, uint32_t& y0, uint32_t& tw,
                    uint32_t& th) const;
    // Row `satir` of the mirror's tile `indeks`; a single colour is written
    // into `tampon` (room for a tile row).
    const Piksel* ayna_satiri(std::size_t indeks, uint32_t satir, Piksel* tampon) const;
    // Before the frame's pixels of a tile change: a mirror tile that reads
    // them takes them over.
    void aynayi_ayir(std::size_t indeks);
    // The mirror tile's own pixels, made from what it showed, for writing.
    Piksel* ayna_yazilir(std::size_t indeks);
    void ayna_kopyala(const karo::Kopya& kopya);
    // Applies this planner's own update's tiles to the mirror; throws Hata
    // where the viewer would fail on it (lossless data or a JPEG strip).
    void aynaya_uygula(const karo::KaroGuncelleme& g);
    void hazirla(std::span<const Is> isler, std::span<Hazirlik> sonuclar);
    void kaydirmalari_uygula();
    bool karo_ayni_mi(std::size_t indeks) const;
    void karolari_karsilastir();
    void karoyu_kopyala(std::size_t indeks, Piksel* hedef, uint32_t& tw, uint32_t& th) const;
    void hepsini_kirlet(Zaman simdi);
    void kirlet(std::span<const uint32_t> karolar, Zaman simdi);
    void kuyrugu_temizle();
    // Throws Hata while an update waits for ayna_guncelle.
    void aynayi_denetle() const;

    unsigned is_parcacigi_;
    bool kaydirma_algila_;
    bool kare_var_ = false;       // `ekran` has taken a frame (its size is the grid's)
    bool ayna_bekliyor_ = false;  // guncelleme_ertele's update is not in the mirror yet
    std::vector<Piksel, IlklemeyenAyirici<Piksel>> son_ekran_;
    std::vector<AynaKarosu> ayna_;
    uint32_t ayna_genislik_ = 0;
    uint32_t ayna_yuksekligi_ = 0;
    struct ZstdSil {
        void operator()(ZSTD_DCtx_s* z) const;
    };
    std::unique_ptr<ZSTD_DCtx_s, ZstdSil> zstd_cozucu_;  // checks the lossless stream
    std::vector<uint8_t> zstd_tamponu_;
    std::vector<KaroDurumu> durumlar_;
    std::vector<karo::Kopya> bekleyen_kopyalar_;
    std::deque<Gonderilen> gonderilenler_;
    std::vector<Piksel> tampon_;
    std::vector<uint64_t> ozetler_;
    std::vector<uint8_t> esitler_;  // per tile: not kirli and equal to the mirror
    // Per tile: all its pixels in the latest frame are of one colour.
    std::vector<uint8_t> tek_renk_;
    std::vector<std::size_t> kodlanacak_;  // the tiles of a batch that need encoding
    // Per tile: some pixel changed in a frame since the last comparison.
    std::vector<uint8_t> degisti_;
    // Per tile: what the last comparison with the mirror found (equal or
    // different), or unknown when the mirror's tile was written since.
    std::vector<uint8_t> bilinen_;
    std::vector<uint32_t> karsilastirilacak_;    // tiles whose comparison is due
    std::vector<kaydirma::Pencere> pencereler_;  // per strip: the rows changed in this frame
    std::deque<Isci> baglamlar_;                 // one per worker, made when first needed
    karo::KodlamaBaglami baglam_;
};

}  // namespace cekirdek::karo_plan
