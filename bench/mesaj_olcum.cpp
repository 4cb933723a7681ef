// Throughput of the compact encoding for the messages that dominate a
// session: frame feedback and headers (many small ones), display and folder
// lists (medium), clipboard text (large, UTF-8 checked on reading).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "cekirdek/mesaj.h"

namespace {

using namespace cekirdek::mesaj;

constexpr std::size_t pano_metni_bayt = 64 * 1024;
constexpr std::size_t liste_ogesi = 200;

Kontrol ekran_listesi() {
    EkranListesi l;
    // Three displays side by side, at x = 0, 1920 and 3840; only the first has the last field set.
    for (int i = 0; i < 3; ++i)
        l.ekranlar.push_back({"Ekran " + std::to_string(i + 1), i * 1920, 0, 1920, 1080, i == 0});
    return l;
}

Kontrol klasor_listesi() {
    Liste l{"/Users/ayse/Belgeler", {}, std::nullopt};
    // Names and numbers differ from entry to entry, and every tenth entry, 20 of the 200, has its
    // second field set.
    for (std::size_t i = 0; i < liste_ogesi; ++i)
        l.ogeler.push_back(
            {"rapor-" + std::to_string(i) + ".pdf", i % 10 == 0, 1'000'000 + i, 1'700'000'000 + i});
    return l;
}

Kontrol pano_metni() {
    // Mostly ASCII with Turkish letters in between, as copied prose would be.
    std::string metin;
    while (metin.size() < pano_metni_bayt) metin += "Günaydın, dosyaları şimdi gönderiyorum. ";
    // Whole sentences are appended, so no multi-byte letter is cut and the text ends slightly past
    // the limit: 1457 sentences of 45 UTF-8 bytes make 65,565 bytes.
    return Pano{cekirdek::pano::Metin{metin}};
}

// Rates print as "mesaj=…/s" and "MB=…/s".
void sayaclari_yaz(benchmark::State& durum, std::size_t mesaj_bayti) {
    // Call this after the timing loop, when the iteration count is final. One MB is 10^6 bytes of
    // encoded message.
    const auto adet = static_cast<double>(durum.iterations());
    durum.counters["mesaj"] = benchmark::Counter(adet, benchmark::Counter::kIsRate);
    durum.counters["MB"] = benchmark::Counter(adet * static_cast<double>(mesaj_bayti) / 1e6,
                                              benchmark::Counter::kIsRate);
    durum.counters["bayt/mesaj"] = static_cast<double>(mesaj_bayti);
}

template <class T>
void kodlama(benchmark::State& durum, T deger) {
    Baytlar tampon;
    for (auto _ : durum) {
        // Without this the messages would pile up in the buffer, as kodla_ekle appends. Reusing
        // one buffer keeps its construction out of the timing.
        tampon.clear();
        kodla_ekle(tampon, deger);
        benchmark::DoNotOptimize(tampon.data());
    }
    sayaclari_yaz(durum, kodla(deger).size());
}

template <class T>
void cozme(benchmark::State& durum, T deger) {
    const Baytlar baytlar = kodla(deger);
    for (auto _ : durum) {
        // The result is built and destroyed inside the loop, so releasing its strings and lists
        // counts as decoding cost.
        T sonuc = coz<T>(baytlar);
        benchmark::DoNotOptimize(sonuc);
    }
    sayaclari_yaz(durum, baytlar.size());
}

const KareBasligi kare_basligi{123'456, 1'765'000'000'000'000, 1920, 1080, true};

}  // namespace

// Wrapping in Kontrol makes T the general control message, so the benchmark includes choosing
// between message kinds. KareBasligi below is passed bare and goes through its own encoding.
BENCHMARK_CAPTURE(kodlama, KareAlindi, Kontrol{KareAlindi{123'456}});
BENCHMARK_CAPTURE(cozme, KareAlindi, Kontrol{KareAlindi{123'456}});
BENCHMARK_CAPTURE(kodlama, EkranListesi, ekran_listesi());
BENCHMARK_CAPTURE(cozme, EkranListesi, ekran_listesi());
BENCHMARK_CAPTURE(kodlama, Liste_200, klasor_listesi());
BENCHMARK_CAPTURE(cozme, Liste_200, klasor_listesi());
BENCHMARK_CAPTURE(kodlama, Pano_64KiB, pano_metni());
BENCHMARK_CAPTURE(cozme, Pano_64KiB, pano_metni());
BENCHMARK_CAPTURE(kodlama, KareBasligi, kare_basligi);
BENCHMARK_CAPTURE(cozme, KareBasligi, kare_basligi);
