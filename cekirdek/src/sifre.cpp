/*
 * Generates temporary passwords from random 64-bit draws and limits login attempts by a failure
 * count with a timed lock. DenemeSiniri works on the time its caller passes in: izinli_mi is asked
 * before an attempt and hata records a failed one, both sharing the count and the lock's end.
 */
#include "cekirdek/sifre.h"

#include <sodium.h>

#include <algorithm>
#include <limits>

#include "cekirdek/hata.h"

namespace cekirdek::sifre {

namespace {

constexpr uint64_t alfabe_boyu = gecici_sifre_alfabesi.size();
// The largest multiple of the alphabet size that fits in 64 bits: values at
// or above it are redrawn, so every remainder is equally likely.
constexpr uint64_t adil_sinir =
    std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % alfabe_boyu;
static_assert(alfabe_boyu == 31);

uint64_t sistem_rastgele64() {
    uint64_t deger;
    randombytes_buf(&deger, sizeof deger);
    return deger;
}

}  // namespace

std::string gecici_sifre_uzunlukta(std::size_t uzunluk) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) throw Hata("libsodium başlatılamadı");
    return gecici_sifre_uzunlukta(uzunluk, sistem_rastgele64);
}

std::string gecici_sifre_uzunlukta(std::size_t uzunluk, const Rastgele64& rastgele) {
    const std::size_t boy = std::clamp(uzunluk, en_kisa_gecici_sifre, en_uzun_gecici_sifre);
    std::string sifre;
    sifre.reserve(boy);
    while (sifre.size() < boy) {
        const uint64_t deger = rastgele();
        // 2^64 leaves remainder 16 when divided by 31, so just the top 16 values are redrawn.
        if (deger >= adil_sinir) continue;
        sifre.push_back(gecici_sifre_alfabesi[deger % alfabe_boyu]);
    }
    return sifre;
}

DenemeIzni DenemeSiniri::izinli_mi(Saat::time_point simdi) {
    if (!kilit_bitis) return {};
    if (*kilit_bitis > simdi) return {false, *kilit_bitis - simdi};
    // An expired lock clears the count too, so a full kilit_esigi of new failures is needed to
    // lock again.
    kilit_bitis.reset();
    hata_sayisi = 0;
    return {};
}

void DenemeSiniri::hata(Saat::time_point simdi) {
    if (hata_sayisi < std::numeric_limits<uint32_t>::max()) ++hata_sayisi;
    if (hata_sayisi < kilit_esigi) return;
    const auto sure = std::chrono::duration_cast<Saat::duration>(kilit_suresi);
    // Each failure at or past the threshold restarts the lock from simdi. The comparison subtracts
    // first because simdi + sure could overflow.
    kilit_bitis = simdi > Saat::time_point::max() - sure ? Saat::time_point::max() : simdi + sure;
}

}  // namespace cekirdek::sifre
