/*
 * Measures the video encoder by feeding it frames from a SentetikKaynak for a set time and
 * decoding each result at once. The arguments give the duration, the bit rate and the screen; the
 * loop in kodlayici_sina gathers its figures in a Sayaclar, from which the report's averages are
 * worked out. The report is written before the final check, so the figures appear even when too
 * few frames were decoded and the function throws.
 */
#include "kodlayici_sina.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cekirdek/hata.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/yakalama.h"

namespace movra_connect {

namespace {

using Saat = std::chrono::steady_clock;
namespace kodlama = cekirdek::kodlama;
namespace yakalama = cekirdek::yakalama;

constexpr std::uint64_t varsayilan_sure = 5;
constexpr std::uint32_t varsayilan_kbit = 4000;
constexpr std::uint8_t kare_hizi = 30;
// About one frame's time at kare_hizi: 1000 / 30 = 33.3 ms.
constexpr auto kare_bekleme = std::chrono::milliseconds(33);

// The arguments must match the conversions in kalip in type and order. Output beyond 255 bytes is
// cut off, since snprintf keeps the last place for the terminator.
std::string bicimle(const char* kalip, auto... degerler) {
    char tampon[256];
    std::snprintf(tampon, sizeof tampon, kalip, degerler...);
    return tampon;
}

void ekranlari_yaz(yakalama::Yakalayici& kaynak, std::ostream& cikti) {
    const auto ekranlar = kaynak.ekranlar();
    for (std::size_t i = 0; i < ekranlar.size(); ++i) {
        const auto& e = ekranlar[i];
        cikti << (i == kaynak.secili() ? "*" : " ") << ' ' << e.ad << ": " << e.genislik << 'x'
              << e.yukseklik << " @ (" << e.x << ", " << e.y << ')'
              << (e.birincil ? " birincil" : "") << '\n';
    }
}

// A 1-based screen number; 0 also means the first screen. A number past the
// list is refused, a missing or invalid one changes nothing.
void ekran_sec(yakalama::Yakalayici& kaynak, const Argumanlar& argumanlar) {
    auto n = sayi_arg<std::uint64_t>(argumanlar, "--ekran");
    if (!n) return;
    // Turns the 1-based number into an index: 1 gives 0 and 2 gives 1, while 0 is caught first
    // because the unsigned subtraction would wrap.
    const std::uint64_t indeks = *n == 0 ? 0 : *n - 1;
    // A source with one screen lists none, but that one screen exists.
    const std::uint64_t sayi = std::max<std::size_t>(kaynak.ekranlar().size(), 1);
    if (indeks >= sayi) throw cekirdek::Hata("böyle bir ekran yok");
    kaynak.sec(static_cast<std::size_t>(indeks));
}

// Frames count only when the encoder returned data, but kodlama_ms sums the time of every kodla
// call, including those that returned none.
struct Sayaclar {
    std::uint64_t kodlanan = 0;
    std::uint64_t anahtar = 0;
    std::uint64_t cozulen = 0;
    std::uint64_t bayt = 0;
    double kodlama_ms = 0;
};

}  // namespace

// Throws cekirdek::Hata for a zero bit rate, a screen that does not exist or too few decoded
// frames. With a duration of 0 the loop ends before its first frame, so the check at the end
// throws.
void kodlayici_sina(const Argumanlar& argumanlar, std::ostream& cikti) {
    const std::uint64_t sure =
        sayi_arg<std::uint64_t>(argumanlar, "--sure").value_or(varsayilan_sure);
    const std::uint32_t kbit =
        sayi_arg<std::uint32_t>(argumanlar, "--kbit").value_or(varsayilan_kbit);
    // Checked here, or the encoder would refuse the rate in its own words.
    if (kbit == 0) throw cekirdek::Hata(std::string(sifir_kbit_metni));

    yakalama::SentetikKaynak kaynak(1, 1920, 1080);
    ekranlari_yaz(kaynak, cikti);
    ekran_sec(kaynak, argumanlar);

    auto cozucu = kodlama::Cozucu::yeni();
    auto kodlayici = kodlama::Kodlayici::yeni();
    // Taken after the encoder and decoder exist, so setting them up does not count towards the
    // duration or the rates.
    const auto baslangic = Saat::now();

    Sayaclar s;
    std::optional<yakalama::Ekran> kare;
    for (;;) {
        const auto gecen = Saat::now() - baslangic;
        if (static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(gecen).count()) >= sure)
            break;
        // When no new frame comes, the last one is kept and encoded again.
        if (auto yeni = kaynak.yakala(kare_bekleme)) kare = std::move(yeni);
        if (!kare) continue;

        const auto once = Saat::now();
        // The last argument stays true until a call has returned data, not just for the first
        // call.
        auto cikan = kodlayici.kodla(*kare, kbit, kare_hizi, s.kodlanan == 0);
        s.kodlama_ms += std::chrono::duration<double, std::milli>(Saat::now() - once).count();
        // An empty result has nothing to decode and is left out of the counts, so it cannot look
        // like a decoding failure.
        if (cikan.veri.empty()) continue;

        ++s.kodlanan;
        if (cikan.anahtar || kodlama::anahtar_kare_mi(cikan.veri)) ++s.anahtar;
        if (cozucu.coz(cikan.veri)) ++s.cozulen;
        s.bayt += cikan.veri.size();
    }
    // The lower bound keeps the divisions by time below from dividing by zero.
    const double saniye =
        std::max(std::chrono::duration<double>(Saat::now() - baslangic).count(), 1e-9);
    // At least 1, so that the averages come out as 0 when nothing was encoded.
    const double bolen = static_cast<double>(std::max<std::uint64_t>(s.kodlanan, 1));

    cikti << "Kodlayıcı: " << kodlama::Kodlayici::ad() << " · "
          << (kare ? std::to_string(kare->genislik) + "x" + std::to_string(kare->yukseklik) : "")
          << '\n';
    // KB means 1024 bytes but kbit 1000 bits. With 150 frames and 2,500,000 bytes in 5 s this
    // prints 30.0 frames per second, 16.3 KB per frame and 4000 kbit/s. The casts to unsigned long
    // long match %llu wherever uint64_t is another type.
    cikti << bicimle(
                 "%llu kare (%.1f/sn) · kodlama ort. %.1f ms · ort. %.1f KB/kare · %.0f "
                 "kbit/sn · anahtar %llu · çözülen %llu",
                 static_cast<unsigned long long>(s.kodlanan),
                 static_cast<double>(s.kodlanan) / saniye, s.kodlama_ms / bolen,
                 static_cast<double>(s.bayt) / 1024.0 / bolen,
                 static_cast<double>(s.bayt) * 8.0 / 1000.0 / saniye,
                 static_cast<unsigned long long>(s.anahtar),
                 static_cast<unsigned long long>(s.cozulen))
          << '\n';
    // Up to two frames may go undecoded: 98 of 100 passes, 97 throws. The separate test for zero
    // is needed because 0 of 2 or fewer would pass the second one.
    if (s.cozulen == 0 || s.cozulen + 2 < s.kodlanan)
        throw cekirdek::Hata("OpenH264 kareleri çözemedi (" + std::to_string(s.cozulen) + "/" +
                             std::to_string(s.kodlanan) + ")");
}

}  // namespace movra_connect
