// File transfer over loopback QUIC between two real file endpoints: one
// 1 GiB file and 10,000 small files (SHA-256 checked end to end), beside
// the same run's yardsticks: one bare QUIC stream of 1 GiB, an scp of the
// same file over a loopback sshd started for the run, and the transfer's
// SHA-256 alone on one core (Nettle's too, which the transfer used before).
// A summary at the end sets the checked transfer beside min(SHA-256, bare
// stream) and beside scp. A second bare stream moves its bytes the way a
// file moves (writes of the transfer's chunk size at the file streams'
// priority, exact reads of that size): the stream speed the transfer itself
// can reach.
//
// Counters: bytes_per_second (MB/s) and items_per_second (files/s). To see a
// processor without SHA extensions on one that has them, mask the extension
// for libcrypto and for Nettle:
//   OPENSSL_ia32cap=":~0x20000000" NETTLE_FAT_OVERRIDE=none
#include <benchmark/benchmark.h>
#include <nettle/sha2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cekirdek/dosya_ucu.h"
#include "cekirdek/tasima.h"
#include "dosya_kabulcusu.h"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint64_t buyuk_boy = uint64_t{1} << 30;  // 1 GiB
constexpr int kucuk_adet = 10'000;
constexpr std::size_t kucuk_boy = 4096;  // bytes per small file
constexpr unsigned calisan_sayisi = 4;   // runtime threads, as one per core of a small host
constexpr auto bekleme_siniri = 600s;

// A temporary folder for one run.
class Klasor {
  public:
    Klasor() {
        std::string s = (fs::temp_directory_path() / "movra-olcum-XXXXXX").string();
        if (!::mkdtemp(s.data())) throw std::runtime_error("mkdtemp");
        yol_ = s;
    }
    ~Klasor() {
        std::error_code e;
        fs::remove_all(yol_, e);
    }
    const fs::path& yol() const { return yol_; }

  private:
    fs::path yol_;
};

void dosya_doldur(const fs::path& p, uint64_t boy) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    std::vector<char> b(1 << 20);
    uint64_t x = 88172645463325252ull;
    for (auto& c : b) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    for (uint64_t yazilan = 0; yazilan < boy; yazilan += b.size()) {
        b[0] = static_cast<char>(yazilan >> 20);  // no two megabytes alike
        f.write(b.data(),
                static_cast<std::streamsize>(std::min<uint64_t>(b.size(), boy - yazilan)));
    }
}

// Two connected session sides on loopback, each with its file endpoint,
// control reader and stream acceptor, on one multi-thread runtime.
class Oturum {
  public:
    explicit Oturum([[maybe_unused]] const fs::path& kok) : is_(io_.get_executor()) {
        for (unsigned i = 0; i < calisan_sayisi; ++i) iplikler_.emplace_back([this] { io_.run(); });
        auto ex = io_.get_executor();
        sunucu_ = quic::Uc::bagla(ex, {asio::ip::address_v4::loopback(), 0},
                                  tasima::sunucu_ayari(tasima::oturum_alpn));
        istemci_uc_ = tasima::istemci_ucu(ex, tasima::oturum_alpn);
        auto kabul = asio::co_spawn(ex, sunucu_.kabul(), asio::use_future);
        istemci_ =
            asio::co_spawn(ex, tasima::baglan(istemci_uc_, sunucu_.yerel_adres()), asio::use_future)
                .get();
        host_ = kabul.get();
    }
    ~Oturum() {
        // Close first so every task ends on its own, then let the runtime
        // run out of work; stopping it under suspended tasks would destroy
        // them after the connections they hold.
        istemci_.kapat(0, "bitti");
        host_.kapat(0, "bitti");
        gonderen_.reset();
        alan_.reset();
        istemci_ = {};
        host_ = {};
        sunucu_ = {};
        istemci_uc_ = {};
        is_.reset();
        const auto son = std::chrono::steady_clock::now() + 30s;
        while (!io_.stopped() && std::chrono::steady_clock::now() < son)
            std::this_thread::sleep_for(5ms);
        io_.stop();
        for (auto& t : iplikler_) t.join();
    }

    // Builds the endpoints: the host sends, the viewer receives into `gelen`
    // and moves requested groups into `indirme`.
    void uclari_kur(const fs::path& gelen, const fs::path& indirme) {
        auto ex = io_.get_executor();
        auto cift = asio::co_spawn(ex, istemci_.cift_yonlu_ac(), asio::use_future).get();
        const mesaj::Kontrol ilk{mesaj::EkranSec{0}};
        asio::co_spawn(ex, mesaj::yaz(cift.gonder, ilk), asio::use_future).get();
        auto hc = asio::co_spawn(ex, host_.cift_yonlu_kabul(), asio::use_future).get();
        auto durum_g = std::make_shared<dosya::AktarimDurumu>();
        durum_a_ = std::make_shared<dosya::AktarimDurumu>();
        gonderen_ = DosyaUcu::durumla(host_, std::make_shared<KontrolYazici>(std::move(hc.gonder)),
                                      std::nullopt, std::nullopt, durum_g);
        alan_ = DosyaUcu::durumla(istemci_, std::make_shared<KontrolYazici>(std::move(cift.gonder)),
                                  gelen, std::nullopt, durum_a_);
        asio::co_spawn(ex, alan_->dosya_yoneticisi(indirme, nullptr), asio::use_future).get();
        asio::co_spawn(ex, okuyucu(gonderen_, std::move(hc.al)), asio::detached);
        asio::co_spawn(ex, okuyucu(alan_, std::move(cift.al)), asio::detached);
        asio::co_spawn(ex, dosya_sinama::akis_kabulcu(istemci_, alan_), asio::detached);
    }

    // Offers `yollar` from the host and waits until every file is reported.
    bool aktar(std::vector<fs::path> yollar) {
        durum_a_->son_klasor.yaz(std::nullopt);
        asio::co_spawn(io_, gonderen_->yoneticiden_gonder(std::move(yollar), true, std::nullopt),
                       asio::use_future)
            .get();
        auto son = std::chrono::steady_clock::now() + bekleme_siniri;
        while (gonderen_->sunulan_sayisi() != 0 || !durum_a_->son_klasor.oku()) {
            if (std::chrono::steady_clock::now() > son) return false;
            std::this_thread::sleep_for(1ms);
        }
        return !gonderen_->durum()->bildirim.oku();
    }

    // One bare unidirectional stream of `boy` bytes from memory to memory:
    // written in pieces of `parca` bytes at priority `oncelik`, read either
    // as it comes (up to 1 MiB a read) or, with `tam`, in exact reads of
    // `parca` bytes as the file receiver reads.
    void yalin_akis(uint64_t boy, std::size_t parca = 1 << 20, bool tam = false, int oncelik = 0) {
        auto ex = io_.get_executor();
        auto alici = asio::co_spawn(
            ex,
            [this, parca, tam]() -> asio::awaitable<uint64_t> {
                auto al = co_await host_.tek_yonlu_kabul();
                std::vector<uint8_t> b(tam ? parca : std::size_t{1} << 20);
                uint64_t toplam = 0;
                for (;;) {
                    std::error_code h;
                    std::size_t n = 0;
                    if (tam) {
                        auto sonuc = co_await asio::async_read(
                            al, asio::buffer(b), asio::experimental::as_tuple(asio::use_awaitable));
                        std::tie(h, n) = sonuc;
                    } else {
                        auto sonuc = co_await al.async_read_some(
                            asio::buffer(b), asio::experimental::as_tuple(asio::use_awaitable));
                        std::tie(h, n) = sonuc;
                    }
                    toplam += n;
                    if (h) break;
                }
                co_return toplam;
            },
            asio::use_future);
        asio::co_spawn(
            ex,
            [this, boy, parca, oncelik]() -> asio::awaitable<void> {
                auto g = co_await istemci_.tek_yonlu_ac();
                g.oncelik_ayarla(oncelik);
                std::vector<uint8_t> b(parca, 0x5a);
                for (uint64_t kalan = boy; kalan > 0;) {
                    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kalan, b.size()));
                    co_await asio::async_write(g, asio::buffer(b.data(), n), asio::use_awaitable);
                    kalan -= n;
                }
                co_await g.bitir();
                co_await g.onay_bekle();
            },
            asio::use_future)
            .get();
        alici.get();
    }

  private:
    static asio::awaitable<void> okuyucu(std::shared_ptr<DosyaUcu> u, quic::AlYarisi al) {
        try {
            for (;;) {
                auto m = co_await mesaj::oku<mesaj::Kontrol>(al);
                co_await u->kontrol_isle(std::move(m));
            }
        } catch (const std::exception&) {
        }
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> is_;
    std::vector<std::thread> iplikler_;
    quic::Uc sunucu_, istemci_uc_;
    quic::Baglanti host_, istemci_;
    std::shared_ptr<DosyaUcu> gonderen_, alan_;
    std::shared_ptr<dosya::AktarimDurumu> durum_a_;
};

void BM_DosyaBirBuyuk(benchmark::State& state) {
    Klasor k;
    const fs::path kaynak = k.yol() / "kaynak" / "buyuk.bin";
    dosya_doldur(kaynak, buyuk_boy);
    Oturum o(k.yol());
    o.uclari_kur(k.yol() / "gelen", k.yol() / "indirilen");
    for (auto _ : state) {
        if (!o.aktar({kaynak})) {
            state.SkipWithError("aktarım bitmedi");
            break;
        }
        state.PauseTiming();
        fs::remove_all(k.yol() / "indirilen");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buyuk_boy));
}
BENCHMARK(BM_DosyaBirBuyuk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DosyaOnBinKucuk(benchmark::State& state) {
    Klasor k;
    const fs::path klasor = k.yol() / "kaynak" / "kucukler";
    for (int i = 0; i < kucuk_adet; ++i)
        dosya_doldur(klasor / ("d" + std::to_string(i)), kucuk_boy);
    Oturum o(k.yol());
    o.uclari_kur(k.yol() / "gelen", k.yol() / "indirilen");
    for (auto _ : state) {
        if (!o.aktar({klasor})) {
            state.SkipWithError("aktarım bitmedi");
            break;
        }
        state.PauseTiming();
        fs::remove_all(k.yol() / "indirilen");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kucuk_adet);
    state.SetBytesProcessed(state.iterations() * kucuk_adet * static_cast<int64_t>(kucuk_boy));
}
BENCHMARK(BM_DosyaOnBinKucuk)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_QuicYalinAkis(benchmark::State& state) {
    Klasor k;
    Oturum o(k.yol());
    for (auto _ : state) o.yalin_akis(buyuk_boy);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buyuk_boy));
}
BENCHMARK(BM_QuicYalinAkis)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same bare stream moved the way a file moves: writes of the transfer's
// chunk size at the file streams' priority, exact reads of that size. The
// checked transfer can be no faster than this.
void BM_QuicAkisDosyaDuzeninde(benchmark::State& state) {
    Klasor k;
    Oturum o(k.yol());
    for (auto _ : state) o.yalin_akis(buyuk_boy, dosya::parca_boyutu, true, dosya_onceligi);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buyuk_boy));
}
BENCHMARK(BM_QuicAkisDosyaDuzeninde)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int komut(const std::string& s) {
    return std::system(s.c_str());
}

// scp of the same 1 GiB file to a loopback sshd started for this run (with
// its own host key, user key and configuration in a temporary folder).
void BM_ScpAyniDosya(benchmark::State& state) {
    Klasor k;
    const fs::path d = k.yol();
    const fs::path kaynak = d / "buyuk.bin";
    dosya_doldur(kaynak, buyuk_boy);
    const std::string port = "22" + std::to_string(100 + ::getpid() % 800);
    if (komut("ssh-keygen -q -t ed25519 -N '' -f " + (d / "host").string() +
              " && ssh-keygen -q -t "
              "ed25519 -N '' -f " +
              (d / "kullanici").string()) != 0) {
        state.SkipWithError("ssh-keygen yok");
        return;
    }
    std::ofstream(d / "sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\n"
                                     << "HostKey " << (d / "host").string() << "\n"
                                     << "AuthorizedKeysFile " << (d / "kullanici.pub").string()
                                     << "\nPermitRootLogin prohibit-password\nUsePAM no\n"
                                     << "StrictModes no\nSubsystem sftp internal-sftp\nPidFile "
                                     << (d / "sshd.pid").string() << "\n";
    fs::create_directories("/run/sshd");
    pid_t sshd = ::fork();
    if (sshd == 0) {
        ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (d / "sshd_config").c_str(),
                nullptr);
        ::_exit(127);
    }
    std::this_thread::sleep_for(500ms);
    const std::string scp = "scp -q -i " + (d / "kullanici").string() + " -P " + port +
                            " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                            "-o BatchMode=yes " +
                            kaynak.string() + " 127.0.0.1:" + (d / "kopya.bin").string();
    for (auto _ : state) {
        if (komut(scp) != 0) {
            state.SkipWithError("scp başarısız");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buyuk_boy));
    ::kill(sshd, SIGTERM);
    ::waitpid(sshd, nullptr, 0);
}
BENCHMARK(BM_ScpAyniDosya)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The transfer's own SHA-256 on one core, in the transfer's chunk size.
void BM_Sha256(benchmark::State& state) {
    std::vector<uint8_t> b(dosya::parca_boyutu, 0x33);
    dosya::Sha256 h;
    for (auto _ : state) h.ekle(b);
    benchmark::DoNotOptimize(h.bitir());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_Sha256);

// Nettle's SHA-256, which the transfer used before, on the same buffers: how
// much the change of library gives on this processor.
void BM_Sha256Nettle(benchmark::State& state) {
    std::vector<uint8_t> b(dosya::parca_boyutu, 0x33);
    sha256_ctx h;
    sha256_init(&h);
    for (auto _ : state) sha256_update(&h, b.size(), b.data());
    std::array<uint8_t, SHA256_DIGEST_SIZE> o{};
    sha256_digest(&h, o.size(), o.data());
    benchmark::DoNotOptimize(o);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_Sha256Nettle);

// Prints the usual table, then the four speeds of this run side by side with
// the checked transfer's ratio to its bounds: min(SHA-256, bare stream) on
// one side and scp on the other.
class OzetliRaporcu : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& kosular) override {
        ConsoleReporter::ReportRuns(kosular);
        for (const auto& k : kosular) {
            auto it = k.counters.find("bytes_per_second");
            if (!k.error_occurred && it != k.counters.end())
                hizlar_[k.run_name.function_name] = it->second.value / 1e6;
            auto adet = k.counters.find("items_per_second");
            if (!k.error_occurred && adet != k.counters.end())
                adetler_[k.run_name.function_name] = adet->second.value;
        }
    }

    void ozet_yaz() const {
        auto hiz = [&](const char* ad) {
            auto it = hizlar_.find(ad);
            return it == hizlar_.end() ? 0.0 : it->second;
        };
        const double sha = hiz("BM_Sha256"), akis = hiz("BM_QuicYalinAkis"),
                     aktarim = hiz("BM_DosyaBirBuyuk"), scp = hiz("BM_ScpAyniDosya");
        std::printf(
            "\nAynı koşuda (MB/s): SHA-256 tek çekirdek %.0f · yalın QUIC akışı %.0f · "
            "SHA-256 denetimli aktarım %.0f · scp %.0f\n",
            sha, akis, aktarim, scp);
        const double sinir = std::min(sha, akis);
        if (aktarim > 0 && sinir > 0)
            std::printf("aktarım / min(SHA-256, yalın akış) = %.2f\n", aktarim / sinir);
        const double duzen = hiz("BM_QuicAkisDosyaDuzeninde");
        if (aktarim > 0 && duzen > 0)
            std::printf("dosya düzeninde yalın akış %.0f; aktarım / min(SHA-256, o akış) = %.2f\n",
                        duzen, aktarim / std::min(sha, duzen));
        if (aktarim > 0 && scp > 0) std::printf("aktarım / scp = %.2f\n", aktarim / scp);
        if (auto it = adetler_.find("BM_DosyaOnBinKucuk"); it != adetler_.end())
            std::printf("10.000 küçük dosya: %.0f dosya/s\n", it->second);
    }

  private:
    std::map<std::string, double> hizlar_;
    std::map<std::string, double> adetler_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OzetliRaporcu raporcu;
    benchmark::RunSpecifiedBenchmarks(&raporcu);
    raporcu.ozet_yaz();
    benchmark::Shutdown();
    return 0;
}
