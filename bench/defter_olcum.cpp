// The address book at 10,000 entries: CSV import (read the text, add the
// rows, seal and write the store) and opening and saving the store. Beside
// them the JSON form alone, read and written, and, measured in the same run,
// the yardsticks: the same JSON text parsed by nlohmann's DOM reader, the same bytes sealed, and
// the same bytes written through the atomic, synced replacement alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "defter.h"
#include "defter_csv.h"
#include "sistem.h"

namespace {

namespace fs = std::filesystem;
using namespace movra_connect::defter;

constexpr int kayit_sayisi = 10000;

movra_connect::sistem::VeriAnahtari olcum_anahtari() {
    movra_connect::sistem::VeriAnahtari a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(0xA5 ^ i);
    return a;
}

class Klasor {
  public:
    Klasor() {
        std::string sablon = (fs::temp_directory_path() / "movra-defter-olcum-XXXXXX").string();
        if (!mkdtemp(sablon.data())) throw std::runtime_error("geçici klasör açılamadı");
        yol_ = sablon;
    }
    ~Klasor() {
        std::error_code e;
        fs::remove_all(yol_, e);
    }
    fs::path dosya() const { return yol_ / "defter.bin"; }

  private:
    fs::path yol_;
};

// Rows as people export them: 50 branches, mixed kinds, ports and tags.
std::string ornek_csv() {
    std::string csv = "Ad;Numara;Şube;Tür;Port;Kullanıcı;Etiketler\n";
    for (int i = 0; i < kayit_sayisi; ++i) {
        csv += "Kasa " + std::to_string(i) + " Çarşı;" + std::to_string(100000000 + i * 7) +
               ";Şube " + std::to_string(i % 50) + ";" +
               (i % 3 == 0   ? "rdp"
                : i % 3 == 1 ? "ssh"
                             : "") +
               ";" + (i % 2 ? "+22" : "") + ";kullanıcı" + std::to_string(i % 9) +
               ";Sunucu|Kritik\n";
    }
    return csv;
}

Istemci bos_istemci(const Klasor& k) {
    auto i = Istemci::yeni(k.dosya(), anahtarli_muhur(olcum_anahtari()));
    if (!i) throw std::runtime_error("defter açılamadı");
    return std::move(*i);
}

// A store of 10,000 records written once, shared by the open and save runs.
const std::string& ornek_json() {
    static const std::string json = [] {
        Klasor k;
        Istemci i = bos_istemci(k);
        i.toplu_ekle(csv_oku(ornek_csv()));
        return depo_yaz(i.depo);
    }();
    return json;
}

void BM_CsvOku(benchmark::State& s) {
    const std::string csv = ornek_csv();
    for (auto _ : s) benchmark::DoNotOptimize(csv_oku(csv));
    s.SetItemsProcessed(s.iterations() * kayit_sayisi);
}

void BM_CsvIceAktar(benchmark::State& s) {
    const std::string csv = ornek_csv();
    Klasor k;
    for (auto _ : s) {
        Istemci i = bos_istemci(k);
        benchmark::DoNotOptimize(i.toplu_ekle(csv_oku(csv)));
        s.PauseTiming();
        fs::remove(k.dosya());
        s.ResumeTiming();
    }
    s.SetItemsProcessed(s.iterations() * kayit_sayisi);
}

void BM_DepoAc(benchmark::State& s) {
    Klasor k;
    Istemci yazan = bos_istemci(k);
    yazan.depo = depo_oku(ornek_json());
    yazan.yaz();
    for (auto _ : s) {
        auto i = Istemci::yeni(k.dosya(), anahtarli_muhur(olcum_anahtari()));
        if (!i) s.SkipWithError("açılamadı");
        benchmark::DoNotOptimize(i->ac());
    }
    s.SetItemsProcessed(s.iterations() * kayit_sayisi);
}

void BM_DepoKaydet(benchmark::State& s) {
    Klasor k;
    Istemci i = bos_istemci(k);
    i.depo = depo_oku(ornek_json());
    for (auto _ : s) i.yaz();
    s.SetItemsProcessed(s.iterations() * kayit_sayisi);
}

// The JSON form alone, without the seal and the file.
void BM_DepoJsonOku(benchmark::State& s) {
    const std::string& json = ornek_json();
    for (auto _ : s) benchmark::DoNotOptimize(depo_oku(json));
    s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(json.size()));
}

void BM_DepoJsonYaz(benchmark::State& s) {
    const std::string& json = ornek_json();
    const Depo depo = depo_oku(json);
    for (auto _ : s) benchmark::DoNotOptimize(depo_yaz(depo));
    s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(json.size()));
}

// Yardsticks on the same bytes.
void BM_Olcut_NlohmannAyristir(benchmark::State& s) {
    const std::string& json = ornek_json();
    for (auto _ : s) benchmark::DoNotOptimize(nlohmann::json::parse(json));
    s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(json.size()));
}

void BM_Olcut_Muhurle(benchmark::State& s) {
    const std::string& json = ornek_json();
    const auto m = anahtarli_muhur(olcum_anahtari());
    std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(json.data()), json.size());
    for (auto _ : s) benchmark::DoNotOptimize(m.koru(b));
    s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(json.size()));
}

void BM_Olcut_AtomikYaz(benchmark::State& s) {
    const std::string& json = ornek_json();
    Klasor k;
    for (auto _ : s) movra_connect::sistem::atomik_yaz(k.dosya(), json);
    s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(json.size()));
}

BENCHMARK(BM_CsvOku)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvIceAktar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepoAc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepoKaydet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepoJsonOku)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepoJsonYaz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Olcut_NlohmannAyristir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Olcut_Muhurle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Olcut_AtomikYaz)->Unit(benchmark::kMillisecond);

}  // namespace
