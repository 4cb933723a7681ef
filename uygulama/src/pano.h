// The system clipboard adapter: the X11 CLIPBOARD behind the core's
// clipboard interface, plus the image helpers the rest of the application
// shares (PNG decoding and encoding, the image signature).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cekirdek/pano.h"

namespace platform {
class X11Pano;
}

namespace movra_connect::pano {

// Decoded image: 8-bit RGBA, rows top to bottom without padding.
struct RgbaResim {
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    std::vector<uint8_t> pikseller;
};

// The largest PNG the adapter offers to the peer.
inline constexpr std::size_t azami_png = 921'600;
// The PNG decoder's memory limit for the decoded image.
inline constexpr std::size_t png_bellek_siniri = 64 * 1024 * 1024;

// Decodes a PNG into RGBA8 (16-bit samples stripped, palettes and grey
// expanded, transparency chunks turned into alpha). Nothing for bad data,
// a truncated file or an image beyond the memory limit.
std::optional<RgbaResim> png_coz(std::span<const uint8_t> png);

// Encodes RGBA8 pixels as a PNG (RGBA, 8 bits, not interlaced). The same
// pixels always give the same bytes, which echo suppression relies on.
// Nothing when the sizes do not match the pixels.
std::optional<std::vector<uint8_t>> png_kodla(uint32_t genislik, uint32_t yukseklik,
                                              std::span<const uint8_t> rgba);

// A cheap change signature of an image: SipHash-1-3 (zero key) over the
// sizes, every 4,099th byte and the last 4,096 bytes reversed.
uint64_t imza(uint64_t genislik, uint64_t yukseklik, std::span<const uint8_t> baytlar);

// SipHash-1-3 with the given key halves; exposed for tests.
uint64_t siphash13(uint64_t k0, uint64_t k1, std::span<const uint8_t> mesaj);

// text/uri-list: file paths to and from percent-encoded file URIs.
std::string uri_listesi(const std::vector<std::filesystem::path>& yollar);
std::vector<std::filesystem::path> uri_listesi_coz(std::string_view metin);

// The image on the clipboard: the PNG the adapter encoded for it, or the file
// that brought it.
struct Png {
    std::vector<uint8_t> baytlar;
};
struct Dosya {
    std::filesystem::path yol;
};
using PanoResmi = std::variant<Png, Dosya>;

// The clipboard of this computer's X display. Made and used on the clipboard
// thread only.
class SistemPanosu : public cekirdek::pano::PanoErisim {
  public:
    explicit SistemPanosu(std::unique_ptr<platform::X11Pano> pano);
    ~SistemPanosu() override;

    std::optional<cekirdek::pano::PanoIcerik> oku() override;
    void yaz(const cekirdek::pano::PanoIcerik& icerik) override;
    std::vector<std::filesystem::path> dosyalar() override;
    void dosyalari_yaz(const std::vector<std::filesystem::path>& yollar) override;

    // The image now on the clipboard, through the signature cache.
    std::optional<PanoResmi> resim();
    // How many PNGs the cache has encoded so far (a picture seen before is
    // served from the cache, not encoded again).
    uint64_t png_kodlama_sayisi() const { return png_kodlama_sayisi_; }

  private:
    bool sahipligi_denetle();
    std::optional<std::vector<std::string>> turler_al();
    bool tamamlandi_mi();
    void okunanlari_unut();
    std::optional<cekirdek::pano::PanoIcerik> icerik_oku(const std::vector<std::string>& turler);
    std::vector<std::filesystem::path> dosyalari_oku(const std::vector<std::string>& turler);
    std::optional<std::string> metin_oku(const std::vector<std::string>& turler);
    std::optional<PanoResmi> resim(const std::vector<std::string>& turler);
    bool dosya_resmi_yaz(const std::filesystem::path& yol);

    std::unique_ptr<platform::X11Pano> genel_pano_;
    std::optional<uint64_t> son_imza_;
    std::optional<PanoResmi> onbellek_;
    uint64_t png_kodlama_sayisi_ = 0;
    // What was read of the current owner, kept until XFixes reports another
    // owner: a clipboard nobody touched costs one round trip per cycle, not
    // a transfer and a PNG decode.
    std::optional<uint64_t> sayac_;
    std::optional<std::vector<std::string>> son_turler_;
    std::optional<std::optional<cekirdek::pano::PanoIcerik>> son_icerik_;
    std::optional<std::vector<std::filesystem::path>> son_dosyalar_;
    // Nothing has been read completely yet. When the owner at that time does
    // not answer, its content is unknown, not empty: it predates us, so it
    // is withheld (gizli_) until the clipboard changes hands.
    bool ilk_ = true;
    bool gizli_ = false;
};

// The clipboard factory handed to sessions: each call opens the display's
// clipboard, or gives nothing when there is no display.
cekirdek::pano::PanoKurucu kurucu();

// The command `pano-dosyalar`: prints the clipboard's file list as one
// compact JSON array and a newline. Throws when a path is not UTF-8.
void dosyalari_yazdir();

// A shared folder for received files: "$PUBLIC/Movra Zoredez" when PUBLIC
// holds an absolute path, else the user's public folder "~/Public/Movra
// Zoredez"; nothing when neither is known. Not created here.
std::optional<std::filesystem::path> ortak_gelen_klasoru();

}  // namespace movra_connect::pano
