// CPU time of one main-window frame with the sample data at 1280×760, in the
// headless frame runner (ImGui and the window's own code, no GPU), beside an
// empty ImGui frame in the same context as the yardstick.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "arayuz/kosucu.h"
#include "arayuz/mod.h"

namespace {

using namespace movra_connect::arayuz;

void BM_OrnekVeriKaresi(benchmark::State& durum) {
    std::string sablon = (std::filesystem::temp_directory_path() / "arayuz-olcum-XXXXXX").string();
    std::filesystem::path klasor = mkdtemp(sablon.data());
    Kosucu kosucu({1280, 760});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{klasor, "1", std::nullopt, std::nullopt});
    for (auto _ : durum) kosucu.kare([&] { a->ui(); });
    std::filesystem::remove_all(klasor);
}
BENCHMARK(BM_OrnekVeriKaresi)->Unit(benchmark::kMicrosecond);

void BM_BosKare(benchmark::State& durum) {
    Kosucu kosucu({1280, 760});
    for (auto _ : durum) kosucu.kare([] {});
}
BENCHMARK(BM_BosKare)->Unit(benchmark::kMicrosecond);

}  // namespace
