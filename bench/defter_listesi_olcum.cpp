// The address book at scale, as a user runs it: `movra-connect defter`
// listing a store of 100,000 records in 10,000 branches, and the import of
// a 5 MB CSV file of 101,373 rows, each as the built program in a process of
// its own (private home, no keychain, so the store is plain JSON). Beside
// them, in the same run, the yardstick: a 20-line Python listing of the same
// store file. The import reports its peak memory (the child's maximum
// resident set) as a counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "defter.h"
#include "defter_komutu.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace movra_connect::defter;

constexpr int kayit_sayisi = 100000;
constexpr int sube_sayisi = 10000;
constexpr int csv_satiri = 101373;

class Klasor {
  public:
    Klasor() {
        std::string sablon = (fs::temp_directory_path() / "movra-defter-listesi-XXXXXX").string();
        if (!mkdtemp(sablon.data())) throw std::runtime_error("geçici klasör açılamadı");
        yol_ = sablon;
    }
    ~Klasor() {
        std::error_code e;
        fs::remove_all(yol_, e);
    }
    const fs::path& yol() const { return yol_; }
    fs::path veri() const { return yol_ / "veri" / "Movra" / "Zoredez"; }

  private:
    fs::path yol_;
};

fs::path program() {
    return fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "movra-connect";
}

// Runs a program with its output thrown away; the child's peak resident
// memory in bytes. Throws when it fails.
long calistir(const std::vector<std::string>& arg, const Klasor& k) {
    posix_spawn_file_actions_t islemler;
    posix_spawn_file_actions_init(&islemler);
    posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&islemler, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&islemler, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> ortam = {"HOME=" + k.yol().string(),
                                      "XDG_DATA_HOME=" + (k.yol() / "veri").string(),
                                      "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    if (const char* yol = std::getenv("PATH")) ortam[2] = std::string("PATH=") + yol;
    std::vector<char*> a, e;
    std::vector<std::string> kopya = arg;
    for (auto& s : kopya) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : ortam) e.push_back(s.data());
    e.push_back(nullptr);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, a[0], &islemler, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&islemler);
    if (r != 0) throw std::runtime_error("başlatılamadı: " + arg[0]);
    int durum = 0;
    rusage kullanim{};
    ::wait4(pid, &durum, 0, &kullanim);
    if (!WIFEXITED(durum) || WEXITSTATUS(durum) != 0)
        throw std::runtime_error(arg[0] + " başarısız oldu");
    return kullanim.ru_maxrss * 1024L;
}

// 100,000 records, each in one of 10,000 branches, with tags, as plain JSON.
void defter_yaz(const Klasor& k) {
    Depo d = yeni_depo();
    d.gruplar.reserve(sube_sayisi);
    for (int i = 0; i < sube_sayisi; ++i)
        d.gruplar.push_back(
            {yeni_id(), "Şube " + std::to_string(i * 7919LL % sube_sayisi), 1, false});
    d.kayitlar.reserve(kayit_sayisi);
    for (int i = 0; i < kayit_sayisi; ++i) {
        KayitIcerik c;
        c.tur = static_cast<Tur>(i % 3);
        c.ad = "Kasa " + std::to_string(i * 104729LL % kayit_sayisi) + " Çarşı";
        c.adres = std::to_string(100000000 + i * 7);
        c.etiketler = {"Sunucu", "Kritik"};
        d.kayitlar.push_back({yeni_id(), d.gruplar[static_cast<std::size_t>(i % sube_sayisi)].id,
                              std::move(c), 1, false});
    }
    fs::create_directories(k.veri());
    std::ofstream(k.veri() / "defter.bin", std::ios::binary) << depo_yaz(d);
}

constexpr const char* python_listesi = R"(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
gruplar = sorted((g for g in d["gruplar"] if not g["silindi"]),
                 key=lambda g: g["ad"].lower().encode())
adlar = {}
for g in gruplar:
    adlar.setdefault(g["id"], g["ad"])
kayitlar = sorted((k for k in d["kayitlar"] if not k["silindi"]),
                  key=lambda k: k["icerik"]["ad"].lower().encode())
sayi = {}
for k in kayitlar:
    if k["grup"] in adlar:
        sayi[k["grup"]] = sayi.get(k["grup"], 0) + 1
kisa = {"Quorvel": "QV", "Rdp": "RDP", "Ssh": "SSH"}
satirlar = ["[%s] %d kayıt" % (g["ad"], sayi.get(g["id"], 0)) for g in gruplar]
for k in kayitlar:
    c = k["icerik"]
    etiket = "[" + ", ".join('"%s"' % e for e in c["etiketler"]) + "]"
    satirlar.append("  %s %s %s %s %s" % (kisa[c["tur"]], c["ad"], c["adres"],
                                          adlar.get(k["grup"], "Şubesiz"), etiket))
sys.stdout.write("\n".join(satirlar) + "\n")
)";

const Klasor& ortak_defter() {
    static const Klasor k = [] {
        Klasor yeni;
        defter_yaz(yeni);
        std::ofstream(yeni.yol() / "liste.py") << python_listesi;
        return yeni;
    }();
    return k;
}

void BM_DefterListesi_Program(benchmark::State& s) {
    const Klasor& k = ortak_defter();
    for (auto _ : s) calistir({program().string(), "defter"}, k);
    s.counters["kayit"] = kayit_sayisi;
    s.counters["sube"] = sube_sayisi;
}
BENCHMARK(BM_DefterListesi_Program)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Yardstick: the same store file listed by Python's json module.
void BM_DefterListesi_PythonOlcut(benchmark::State& s) {
    const Klasor& k = ortak_defter();
    for (auto _ : s)
        calistir({"python3", (k.yol() / "liste.py").string(), (k.veri() / "defter.bin").string()},
                 k);
}
BENCHMARK(BM_DefterListesi_PythonOlcut)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The listing alone, in this process: open and parse the store, build the
// view, write the lines.
void BM_DefterListesi_SurecIci(benchmark::State& s) {
    const Klasor& k = ortak_defter();
    for (auto _ : s) {
        auto i = Istemci::yeni(k.veri() / "defter.bin", anahtarli_muhur(std::nullopt));
        std::string metin = liste_metni(i->ac());
        benchmark::DoNotOptimize(metin);
    }
}
BENCHMARK(BM_DefterListesi_SurecIci)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 5 MB CSV of 101,373 rows in 2,000 branches imported into an empty book;
// the counter is the importing process's peak memory.
void BM_CsvIceAktarma_Program(benchmark::State& s) {
    Klasor csv_klasoru;
    std::string csv = "Ad;Numara;Şube;Tür;Port;Kullanıcı;Etiketler\n";
    for (int i = 0; i < csv_satiri; ++i)
        csv += "Kasa " + std::to_string(i) + ";" + std::to_string(100000000 + i * 7) + ";Şube " +
               std::to_string(i % 2000) + ";" + (i % 2 ? "rdp" : "") + ";;;Sunucu|Kritik\n";
    const fs::path dosya = csv_klasoru.yol() / "kayitlar.csv";
    std::ofstream(dosya, std::ios::binary) << csv;
    long tepe = 0;
    for (auto _ : s) {
        s.PauseTiming();
        Klasor k;
        s.ResumeTiming();
        tepe = std::max(tepe, calistir({program().string(), "defter", "--csv", dosya.string()}, k));
    }
    s.counters["csv_MB"] = static_cast<double>(csv.size()) / 1e6;
    s.counters["tepe_bellek_MB"] = static_cast<double>(tepe) / 1e6;
}
BENCHMARK(BM_CsvIceAktarma_Program)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
