// CPU time of one frame of the address-book page in the headless frame
// runner (ImGui and the page's own code, no GPU) at 1280×760 with 10,000
// records in 40 branches, beside the same page with 100 records and an empty
// ImGui frame, all in this run. Also the page with a search that keeps 1,111
// of the 10,000, which adds the matching to the copy, filter and sort.
#include <benchmark/benchmark.h>

#include <string>

#include "arayuz/defter_sayfasi.h"
#include "arayuz/arka_plan.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"

namespace {

using namespace movra_connect;
using namespace movra_connect::arayuz;

defter::Defter defter_yap(int adet) {
    defter::Defter d;
    constexpr int subeler = 40;
    for (int i = 0; i < subeler; ++i)
        d.gruplar.push_back({"g" + std::to_string(i), "Şube " + std::to_string(i)});
    for (int i = 0; i < adet; ++i) {
        defter::Kayit k;
        k.id = "k" + std::to_string(i);
        k.grup = "g" + std::to_string(i % subeler);
        k.icerik.ad = "KASA-" + std::to_string(i);
        k.icerik.adres = std::to_string(300'000'000 + i);
        k.icerik.etiketler = {"Yazarkasa"};
        if (i % 10 == 0) k.icerik.etiketler.push_back("Kritik");
        d.kayitlar.push_back(std::move(k));
    }
    d.etiketler = defter::varsayilan_etiketler();
    return d;
}

void sayfa_karesi(benchmark::State& durum, int adet, std::string arama) {
    Kosucu kosucu({1280, 760});
    Arayuz a;
    a.baglam = &kosucu.baglam();
    a.sayfa = Sayfa::Tumu{};
    a.defter = defter_yap(adet);
    a.arama = std::move(arama);
    for (int i = 0; i < adet; i += 3) a.durumlar[300'000'000u + static_cast<uint32_t>(i)] = true;
    std::vector<Eylem> eylemler;
    auto ciz = [&] {
        const ImGuiViewport* v = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(v->Pos);
        ImGui::SetNextWindowSize(v->Size);
        ImGui::Begin("##ana", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoNav);
        defter_sayfasi::ciz(a, Palet::sec(false), eylemler);
        ImGui::End();
        eylemler.clear();
    };
    kosucu.kare(ciz);
    for (auto _ : durum) kosucu.kare(ciz);
    durum.counters["kayit"] = adet;
}

void BM_Defter10000(benchmark::State& d) {
    sayfa_karesi(d, 10'000, "");
}
void BM_Defter10000Aramali(benchmark::State& d) {
    sayfa_karesi(d, 10'000, "kasa-1");
}
void BM_Defter100(benchmark::State& d) {
    sayfa_karesi(d, 100, "");
}
void BM_BosKare(benchmark::State& durum) {
    Kosucu kosucu({1280, 760});
    for (auto _ : durum) kosucu.kare([] {});
}
BENCHMARK(BM_Defter10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Defter10000Aramali)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Defter100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BosKare)->Unit(benchmark::kMillisecond);

}  // namespace
