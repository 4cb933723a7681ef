#include "cekirdek/hiz.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "cekirdek/hata.h"

namespace cekirdek::hiz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t baslangic_tavani_kbit = 1500;
// On a short round trip the link is most likely local, so start higher.
constexpr auto kisa_rtt = 40ms;
constexpr std::uint32_t kisa_rtt_baslangic_kbit = 3000;

constexpr auto gecikme_payi = 150ms;  // queueing beyond this is "late"
constexpr std::uint32_t taban_omru_ornek = 200;
constexpr std::size_t pencere_boyu = 6;
constexpr std::size_t dusurme_esigi = 3;  // late flags in the window
constexpr std::uint32_t artirma_serisi = 6;
// Single-precision factors: the results must match f32 arithmetic exactly.
constexpr float dusurme_carpani = 0.8F;
constexpr float artirma_carpani = 1.08F;

// f32 product truncated toward zero and saturated to the u32 range.
std::uint32_t carp_kes(std::uint32_t kbit, float carpan) {
    const float sonuc = static_cast<float>(kbit) * carpan;
    if (!(sonuc > 0.0F)) return 0;
    if (sonuc >= 4294967296.0F) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(sonuc);
}

HizDenetci::Sure iletim_suresi(std::uint64_t bayt, std::uint32_t kbit) {
    const double saniye = static_cast<double>(bayt) * 8.0 /
                          (static_cast<double>(std::max<std::uint32_t>(kbit, 1)) * 1000.0);
    return std::chrono::duration_cast<HizDenetci::Sure>(std::chrono::duration<double>(saniye));
}

}  // namespace

std::string metin(const Hedef& hedef) {
    std::array<char, 32> olcek{};
    auto [son, hata] = std::to_chars(olcek.data(), olcek.data() + olcek.size(), hedef.olcek);
    std::string olcek_metni(olcek.data(), son);
    // Whole numbers keep a ".0" so the scale always reads as a fraction.
    if (hata == std::errc{} && olcek_metni.find_first_of(".eEn") == std::string::npos) {
        olcek_metni += ".0";
    }
    return "Hedef { kbit: " + std::to_string(hedef.kbit) +
           ", fps: " + std::to_string(static_cast<unsigned>(hedef.fps)) +
           ", olcek: " + olcek_metni + " }";
}

HizDenetci::HizDenetci(std::uint32_t kbit, std::uint32_t en_cok_kbit, Sure rtt)
    : kbit_(kbit), en_cok_kbit_(en_cok_kbit), en_kucuk_rtt_(rtt) {}

HizDenetci HizDenetci::yeni(std::uint32_t azami_kbit, Sure rtt) {
    if (azami_kbit < en_az_kbit) {
        throw Hata("azami hız en az " + std::to_string(en_az_kbit) + " kbit/s olmalı");
    }
    std::uint32_t kbit = std::clamp(azami_kbit / 4, en_az_kbit, baslangic_tavani_kbit);
    if (rtt < kisa_rtt) kbit = std::max(kbit, std::min(azami_kbit, kisa_rtt_baslangic_kbit));
    return HizDenetci(kbit, azami_kbit, rtt);
}

void HizDenetci::kare_gonderildi(std::uint64_t bayt, Sure gecikme, Sure rtt) {
    if (!en_kucuk_rtt_) en_kucuk_rtt_ = rtt;
    // The threshold uses the smallest round trip before this sample, so a
    // sample's own round-trip time never lowers its own threshold.
    const Sure r0 = *en_kucuk_rtt_;
    if (rtt < r0) en_kucuk_rtt_ = rtt;

    const Sure d = std::max(gecikme - iletim_suresi(bayt, kbit_), Sure::zero());

    // Not a sliding minimum: after standing for a while the baseline is
    // replaced by the next sample whatever its value.
    if (!taban_ || taban_yasi_ >= taban_omru_ornek || d < *taban_) {
        taban_ = d;
        taban_yasi_ = 0;
    } else {
        ++taban_yasi_;
    }

    const bool gec = d > std::min(r0, *taban_) + gecikme_payi || rtt > r0 + gecikme_payi;
    pencere_.push_back(gec);
    if (pencere_.size() > pencere_boyu) pencere_.pop_front();

    if (static_cast<std::size_t>(std::count(pencere_.begin(), pencere_.end(), true)) >=
        dusurme_esigi) {
        kbit_ = std::max(en_az_kbit, carp_kes(kbit_, dusurme_carpani));
        iyi_seri_ = 0;
        pencere_.clear();
        return;
    }
    if (gec) {
        iyi_seri_ = 0;
        return;
    }
    if (++iyi_seri_ >= artirma_serisi) {
        const std::uint64_t artmis =
            static_cast<std::uint64_t>(carp_kes(kbit_, artirma_carpani)) + 1;
        kbit_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(en_cok_kbit_, artmis));
        iyi_seri_ = 0;
    }
}

Hedef HizDenetci::hedef() const {
    // fps bands: below 150, 150 to 399, from 400; scale bands: below 250,
    // 250 to 699, from 700.
    const std::uint8_t fps = kbit_ < 150 ? 12 : kbit_ < 400 ? 20 : 30;
    const float olcek = kbit_ < 250 ? 0.5F : kbit_ < 700 ? 0.75F : 1.0F;
    return Hedef{kbit_, fps, olcek};
}

}  // namespace cekirdek::hiz
