// H.264 coding of the screen on openh264: the encoder for the host's capture
// loop, the decoder for the viewer, and the colour conversions between BGRA
// frames, I420 pictures and 0x00RRGGBB pixels.
#pragma once

#include <wels/codec_api.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cekirdek/yakalama.h"

namespace cekirdek::kodlama {

// The largest picture the encoder takes: longer side 3840, shorter side 2160.
inline constexpr std::uint32_t en_buyuk_uzun_kenar = 3840;
inline constexpr std::uint32_t en_buyuk_kisa_kenar = 2160;

// One encoded frame: the NAL units of all layers, each with its Annex-B start
// code, and the size of the picture actually encoded (smaller than the frame
// when the frame was above the encoder's limit).
struct KodlanmisKare {
    std::vector<std::uint8_t> veri;  // empty when the encoder skipped the frame
    bool anahtar = false;            // a key frame was requested or the encoder is new
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
};

// A decoded picture: row-major 0x00RRGGBB pixels.
struct CozulmusKare {
    std::vector<std::uint32_t> pikseller;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
};

// An openh264 encoder object with the function that releases it.
using SvcKodlayici = std::unique_ptr<ISVCEncoder, void (*)(ISVCEncoder*)>;
// Makes a new encoder object; throws Hata when the library cannot.
using KodlayiciUretici = std::function<SvcKodlayici()>;
using Saat = std::function<std::chrono::steady_clock::time_point()>;

// The H.264 encoder of one capture-loop run, tuned for real-time screen
// content with bitrate rate control and no periodic key frames. Rate and
// frame-rate changes are applied in place; the encoder is rebuilt only when an
// in-place change failed and the change is large, at most once every 5 s.
// A key frame of a screen full of text is many frames' worth of bits; the
// library would pay that back by skipping every other frame for half a
// second, leaving the viewer on a stale picture while the screen scrolls.
// So frame skipping is held off for a key frame and the second of frames
// after it: the rate control pays the debt with coarser frames instead,
// and the rate over that second stays the target.
// Belongs to one thread at a time.
class Kodlayici {
  public:
    // No encoder yet (it is made by the first `kodla`), rate and frame rate 0.
    // `kare_atlama` lets the rate control skip frames to hold the rate (the
    // normal setting); without it every frame is encoded, which the encoder
    // benchmark uses to measure the real cost per frame.
    static Kodlayici yeni(bool kare_atlama = true);
    // The same with an injected encoder factory and clock (for tests).
    Kodlayici(KodlayiciUretici uretici, Saat saat, bool kare_atlama = true);

    // The encoder's name, "OpenH264".
    static std::string ad();

    // Encodes one BGRA frame (even width and height, exactly width * height * 4
    // bytes; otherwise Hata) at `kbit` kbit/s and `fps` frames a second,
    // forcing a key frame when `anahtar` is set. A frame beyond 3840 x 2160
    // (either orientation) is first shrunk to fit. Throws Hata on encoder
    // creation, initialisation or encoding failures, with the library's status.
    KodlanmisKare kodla(const yakalama::Ekran& ekran, std::uint32_t kbit, std::uint8_t fps,
                        bool anahtar);

    // Makes and initialises the encoder for frames of this size (after the
    // shrinking above) at this rate, so that the first `kodla` of such a
    // frame only encodes; setting a large encoder up takes longer than
    // capturing a frame. Sizes no frame can have (zero or odd) are left to
    // `kodla`. Throws like `kodla`.
    void hazirla(std::uint32_t genislik, std::uint32_t yukseklik, std::uint32_t kbit,
                 std::uint8_t fps);

    // The rate and frame rate the encoder currently runs at (0 before the first frame).
    std::uint32_t kbit() const { return kbit_; }
    std::uint8_t fps() const { return fps_; }

  private:
    void yerinde_degistir(std::uint32_t kbit, std::uint8_t fps);
    bool yeniden_kurulmali(std::uint32_t kbit, std::uint8_t fps) const;
    void kur(std::uint32_t kbit, std::uint8_t fps);
    void boyutla(std::uint32_t genislik, std::uint32_t yukseklik);
    void borc_donemi_baslat();
    void atlamayi_ayarla();
    SEncParamExt parametreler(std::uint32_t genislik, std::uint32_t yukseklik) const;

    KodlayiciUretici uretici_;
    Saat saat_;
    bool kare_atlama_;
    SvcKodlayici kodlayici_;
    std::uint32_t kbit_ = 0;
    std::uint8_t fps_ = 0;
    std::optional<std::chrono::steady_clock::time_point> olusturma_;
    bool baslatildi_ = false;
    bool anahtar_bekliyor_ = true;   // no frame encoded since the encoder was made
    bool atlama_acik_ = true;        // frame skipping as the library has it now
    std::uint32_t borclu_kare_ = 0;  // frames still encoded without skipping
    std::uint32_t genislik_ = 0;
    std::uint32_t yukseklik_ = 0;
    std::vector<std::uint8_t> i420_;  // reused between frames
};

// The H.264 decoder of one viewer session: one Annex-B packet per frame in,
// 0x00RRGGBB pictures out. Belongs to one thread at a time.
class Cozucu {
  public:
    // Creates and initialises the decoder; throws Hata on failure.
    static Cozucu yeni();

    // Decodes one packet. Returns the picture when one is ready, nothing when
    // the packet completed none. Throws Hata when the decoder reports an error;
    // the caller should then ask the host for a key frame.
    std::optional<CozulmusKare> coz(std::span<const std::uint8_t> paket);
    // The same, writing a ready picture into `tampon`'s storage (reused when
    // large enough), which moves into the result; `tampon` is left untouched
    // when no picture is ready or on an error.
    std::optional<CozulmusKare> coz(std::span<const std::uint8_t> paket,
                                    std::vector<std::uint32_t>& tampon);

  private:
    using SvcCozucu = std::unique_ptr<ISVCDecoder, void (*)(ISVCDecoder*)>;
    explicit Cozucu(SvcCozucu cozucu);

    SvcCozucu cozucu_;
};

// Whether an Annex-B packet holds an IDR slice (a NAL unit of type 5 after a
// 3- or 4-byte start code).
bool anahtar_kare_mi(std::span<const std::uint8_t> paket);

// The size a picture is shrunk to so that it fits the encoder: unchanged when
// it fits, else scaled with its aspect ratio kept and rounded down to even.
std::pair<std::uint32_t, std::uint32_t> sinira_sigdir(std::uint32_t genislik,
                                                      std::uint32_t yukseklik);

// BGRA (4 bytes per pixel) to I420 with BT.601 limited-range integer
// arithmetic: Y plane, then U, then V, in `i420` (resized to w * h * 3 / 2).
// Width and height must be even and `bgra` at least w * h * 4 bytes; else Hata.
void bgradan_i420ye(std::span<const std::uint8_t> bgra, std::uint32_t genislik,
                    std::uint32_t yukseklik, std::vector<std::uint8_t>& i420);

// One I420 picture as the decoder delivers it: planes with their strides;
// each chroma sample covers a 2 x 2 block (odd sizes round up).
struct I420Goruntu {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    std::size_t y_adimi = 0;
    std::size_t uv_adimi = 0;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
};

// I420 to 0x00RRGGBB (BT.601 limited range, single precision with fused
// multiply-add, clamped to [0, 255] and truncated). `rgb` is resized to
// w * h pixels. The planes are read, never written.
void i420den_rgbye(const I420Goruntu& goruntu, std::vector<std::uint32_t>& rgb);

}  // namespace cekirdek::kodlama
