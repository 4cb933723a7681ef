// The real host session and a test viewer, for tests and benchmarks of the
// screen pipeline: the host session (`cekirdek::oturum::host_oturumu`) runs
// its capture-and-encode thread and frame sender over a real QUIC connection
// on loopback; the viewer side reorders what arrives, decodes H.264 frames or
// applies tile updates to its canvas, and answers on the control stream with
// acknowledgements, loss reports and key-frame requests, which the session's
// control dispatcher feeds back into its send state.
//
// Loss is injected on the host side through the frame sender's test hook,
// decided per frame by a seeded caller function: the frame's datagram copy
// is dropped and/or its stream is reset before any byte of it is written.
//
// Test and benchmark code only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cekirdek/oturum_dongu.h"
#include "cekirdek/oturum_gonderim.h"
#include "cekirdek/yakalama.h"

namespace kopru {

using Piksel = uint32_t;  // 0x00RRGGBB

using cekirdek::oturum::KayipKarari;

struct KopruAyari {
    uint32_t azami_kbit = 8000;
    bool karo_izinli = true;
    // Asked once per frame, in frame order, on the host's sender task.
    // Empty: nothing is lost.
    std::function<KayipKarari(const cekirdek::oturum::KareOgesi&)> kayip;
    unsigned is_parcacigi = 3;  // runtime worker threads
};

// A picture as it becomes ready on the viewer side.
struct Goruntu {
    std::span<const Piksel> pikseller;
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    uint32_t numara = 0;
    uint64_t zaman = 0;  // the frame header's capture instant, µs since 1970
    bool karo = false;
};

// Everything both sides did, for the test to check. Counted under a lock;
// read through Kopru::olaylar().
struct Olaylar {
    // Host side.
    std::vector<uint32_t> gonderilen;       // frame numbers, in sending order
    std::vector<uint32_t> anahtar_kareler;  // H.264 key frames sent
    std::vector<uint32_t> kaybedilen;       // frames lost on purpose (both copies)
    uint64_t datagram_gonderilen = 0;       // datagram copies sent
    uint64_t sifirlanan_akis = 0;           // streams reset (lost on purpose or no longer needed)
    std::vector<uint32_t> host_kayip;       // KareKayip received
    uint64_t host_anahtar_istegi = 0;       // AnahtarKareIste received
    uint64_t host_alindi = 0;               // KareAlindi received
    // Viewer side.
    std::vector<uint32_t> izleyici_kayip;  // KareKayip sent
    uint64_t izleyici_anahtar_istegi = 0;  // AnahtarKareIste sent
    uint64_t cozme_hatasi = 0;             // frames that failed to decode or apply
    uint64_t datagramla_gelen = 0;         // frames whose first copy was a datagram
    uint64_t akisla_gelen = 0;             // ... and on a stream
    uint64_t goruntu = 0;                  // pictures handed over
    // Control messages the host wrote, by variant index, in order.
    std::vector<std::size_t> kontrol_turleri;
    // The host session's end text (its capture thread's failure, say).
    std::optional<std::string> yakalama_hatasi;
};

// One host and one viewer connected over loopback QUIC. The constructor
// connects and starts everything; the destructor stops the capture thread,
// closes the connection and joins every thread.
class Kopru {
  public:
    // `goruntu` is called on the viewer's loop for every picture ready (it
    // must copy what it keeps). Throws cekirdek::Hata when the connection
    // cannot be set up within a few seconds.
    Kopru(std::unique_ptr<cekirdek::yakalama::Yakalayici> kaynak, KopruAyari ayar,
          std::function<void(const Goruntu&)> goruntu);
    ~Kopru();
    Kopru(const Kopru&) = delete;
    Kopru& operator=(const Kopru&) = delete;

    // A copy of the events so far.
    Olaylar olaylar() const;

    // The host session's send state (to read its rate); empty until the
    // session has made it.
    cekirdek::oturum::PaylasilanGonderim gonderim() const;

    struct Ic;

  private:
    std::shared_ptr<Ic> ic_;
};

// A screen source that plays frames from a generator, each once, then
// reports a still screen. Like a real capturer it sleeps until a new frame
// is due: a new frame after min(time-out, 5 ms), none after the whole
// time-out. The last frame it returned can be read from any thread.
class DiziKaynagi final : public cekirdek::yakalama::Yakalayici {
  public:
    // `uret(i)` gives frame i, or nothing once the sequence is over.
    using Uretici = std::function<std::optional<cekirdek::yakalama::Ekran>(uint32_t)>;
    explicit DiziKaynagi(Uretici uret);

    std::optional<cekirdek::yakalama::Ekran> yakala(std::chrono::nanoseconds zaman_asimi) override;
    std::vector<cekirdek::yakalama::EkranBilgisi> ekranlar() override { return {}; }
    void sec(std::size_t) override {}
    std::size_t secili() const override { return 0; }

    // The frame last returned, shared with the test.
    struct Son {
        std::mutex kilit;
        std::optional<cekirdek::yakalama::Ekran> ekran;
        uint32_t adet = 0;   // frames returned so far
        bool bitti = false;  // the generator is exhausted
    };
    std::shared_ptr<Son> son() const { return son_; }

  private:
    Uretici uret_;
    uint32_t sira_ = 0;
    bool bitti_ = false;
    std::shared_ptr<Son> son_ = std::make_shared<Son>();
};

// 0x00RRGGBB pixels of a BGRA frame.
std::vector<Piksel> piksellere(const cekirdek::yakalama::Ekran& ekran);

}  // namespace kopru
