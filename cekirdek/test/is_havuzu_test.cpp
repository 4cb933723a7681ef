// etiket: karo
// The shared worker pool: every piece runs once, errors reach the caller,
// loops nest and run side by side, and the screen pipeline starts no thread
// once the pool is up (thread starts are counted by wrapping pthread_create).
#include "cekirdek/is_havuzu.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cekirdek/karo_plan.h"
#include "cekirdek/mesaj_temel.h"
#include "cekirdek/olcekleme.h"
#include "masaustu.h"

namespace {

std::atomic<int> iplik_baslatma{0};

}  // namespace

// Every thread this test program starts goes through here.
extern "C" int pthread_create(pthread_t* iplik, const pthread_attr_t* ozellik,
                              void* (*baslangic)(void*), void* arguman) {
    using Asil = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto asil = reinterpret_cast<Asil>(dlsym(RTLD_NEXT, "pthread_create"));
    iplik_baslatma.fetch_add(1);
    return asil(iplik, ozellik, baslangic, arguman);
}

namespace cekirdek::is_havuzu {
namespace {

using namespace std::chrono_literals;

TEST(IsHavuzu, HerParcaBirKezCalisir) {
    Havuz h(3);
    for (std::size_t adet : {0u, 1u, 2u, 3u, 4u, 7u, 100u}) {
        SCOPED_TRACE(adet);
        std::vector<std::atomic<int>> sayac(adet);
        for (int tekrar = 0; tekrar < 50; ++tekrar) {
            h.calistir(adet, [&](std::size_t i) { sayac[i].fetch_add(1); });
        }
        for (auto& s : sayac) EXPECT_EQ(s.load(), 50);
    }
}

TEST(IsHavuzu, HataHerParcaBittiktenSonraCagiranaUlasir) {
    Havuz h(3);
    for (std::size_t hatali : {0u, 5u, 9u}) {
        std::atomic<int> biten{0};
        EXPECT_THROW(h.calistir(10,
                                [&](std::size_t i) {
                                    if (i == hatali) throw std::runtime_error("parça bozuk");
                                    std::this_thread::sleep_for(1ms);
                                    biten.fetch_add(1);
                                }),
                     std::runtime_error);
        EXPECT_EQ(biten.load(), 9) << "hatalı parça " << hatali;
    }
    // The pool still works after an error.
    std::atomic<int> n{0};
    h.calistir(6, [&](std::size_t) { n.fetch_add(1); });
    EXPECT_EQ(n.load(), 6);
}

TEST(IsHavuzu, IcIceVeYanYanaDongulerBiter) {
    Havuz h(2);
    std::vector<std::thread> cagiranlar;
    std::atomic<long> toplam{0};
    for (int c = 0; c < 4; ++c) {
        cagiranlar.emplace_back([&] {
            for (int tekrar = 0; tekrar < 100; ++tekrar) {
                h.calistir(3, [&](std::size_t) {
                    h.calistir(5, [&](std::size_t j) { toplam.fetch_add(static_cast<long>(j)); });
                });
            }
        });
    }
    for (auto& t : cagiranlar) t.join();
    EXPECT_EQ(toplam.load(), 4L * 100 * 3 * (0 + 1 + 2 + 3 + 4));
}

// Pieces run on the caller and the pool's own workers only.
TEST(IsHavuzu, ParcalarYalnizcaHavuzunIpliklerindeCalisir) {
    Havuz h(3);
    std::mutex k;
    std::set<long> iplikler;
    for (int tekrar = 0; tekrar < 200; ++tekrar) {
        h.calistir(8, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            std::lock_guard kilit(k);
            iplikler.insert(syscall(SYS_gettid));
        });
    }
    EXPECT_LE(iplikler.size(), 4u);
}

// With a bound on the threads taking part, no more run pieces at once, the
// caller is thread 0, and a thread number is never held by two threads at
// the same time (pieces keep per-thread resources by it). Two callers share
// the pool, so workers that finish one loop look for the other.
TEST(IsHavuzu, KatilimciSiniriVeNumaralari) {
    Havuz h(5);
    for (std::size_t azami : {1u, 2u, 3u, 6u}) {
        SCOPED_TRACE(azami);
        std::atomic<int> hata{0}, fazla{0};
        auto dongu = [&] {
            const auto cagiran = std::this_thread::get_id();
            std::atomic<int> calisan{0};
            std::vector<std::atomic<int>> tutulan(azami);
            std::vector<std::atomic<int>> sayac(40);
            for (int tekrar = 0; tekrar < 30; ++tekrar) {
                h.calistir(sayac.size(), azami, [&](std::size_t i, std::size_t k) {
                    if (k >= azami || tutulan[k].fetch_add(1) != 0) hata.fetch_add(1);
                    if ((k == 0) != (std::this_thread::get_id() == cagiran)) hata.fetch_add(1);
                    if (calisan.fetch_add(1) + 1 > static_cast<int>(azami)) fazla.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    calisan.fetch_sub(1);
                    if (k < azami) tutulan[k].fetch_sub(1);
                    sayac[i].fetch_add(1);
                });
            }
            for (auto& s : sayac) EXPECT_EQ(s.load(), 30);
        };
        std::thread diger(dongu);
        dongu();
        diger.join();
        EXPECT_EQ(hata.load(), 0);
        EXPECT_EQ(fazla.load(), 0);
    }
}

// The choice between parallel and the caller alone, fed gains: a place
// whose parallel runs do not pay runs on the caller alone in growing
// stretches with a try after each, one slow run among good ones changes
// nothing, and a try that pays gives the workers back at once.
TEST(Secici, KazancaGoreSecer) {
    struct Durum {
        const char* ad;
        std::vector<double> kazanclar;  // fed in turn to the parallel runs
        std::string beklenen;           // P: parallel, s: caller alone
    };
    const std::vector<Durum> durumlar = {
        {"hep_kazandirir", {3, 3, 3, 3, 3, 3}, "PPPPPP"},
        {"hic_kazandirmaz",
         {0.5, 0.5, 0.5, 0.5},
         "P"
         "ssss"
         "P"
         "ssssssss"
         "P"
         "ssssssssssssssss"
         "P"
         "ss"},
        {"tek_yavas_kosu", {3, 3, 0.5, 3, 3, 3}, "PPPPPP"},
        {"esikte",
         {1.2, 1.19, 1.2},
         "PP"
         "ssss"
         "P"},
        {"deneme_kazandirinca_doner",
         {0.5, 0.5, 4, 4, 4},
         "P"
         "ssss"
         "P"
         "ssssssss"
         "PPP"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        Secici s;
        std::string sonuc;
        std::size_t k = 0;
        while (sonuc.size() < d.beklenen.size() && k <= d.kazanclar.size()) {
            const bool paralel = s.paralel_mi();
            sonuc += paralel ? 'P' : 's';
            if (paralel && k < d.kazanclar.size()) s.kaydet(d.kazanclar[k], 1.0);
            if (paralel) ++k;
        }
        EXPECT_EQ(sonuc, d.beklenen);
    }
    // Quick runs (twice the processor time in the time taken) alternating
    // with runs that waited ten times as long for a worker: their mean gain
    // is above the threshold, what they cost together is not.
    Secici s;
    std::string sonuc;
    for (int k = 0; sonuc.size() < 12; ++k) {
        const bool paralel = s.paralel_mi();
        sonuc += paralel ? 'P' : 's';
        if (paralel) s.kaydet(1.0, k % 2 == 0 ? 0.5 : 5.0);
    }
    EXPECT_EQ(sonuc.substr(0, 6), "PPssss");
}

// In the pool: a loop that its workers hold up (here a worker's piece
// waits 10 ms without using a processor, as a worker does that has lost
// its processor, while the caller's pieces compute) soon runs on the caller
// alone and is offered to the workers only now and then. The same place's
// loops of another size keep a record of their own: the first of them is
// offered to the workers again.
TEST(IsHavuzu, KazandirmayanDonguCagirandaKalir) {
    Havuz h(3);
    const auto cagiran = std::this_thread::get_id();
    auto dongu = [&](std::size_t miktar) {
        h.calistir(
            8, Havuz::sinirsiz,
            [&](std::size_t, std::size_t) {
                if (std::this_thread::get_id() != cagiran) {
                    std::this_thread::sleep_for(10ms);
                    return;
                }
                const auto son = std::chrono::steady_clock::now() + 1ms;
                while (std::chrono::steady_clock::now() < son) {
                }
            },
            miktar);
    };
    const std::size_t once = h.paralel_donguler();
    for (int tekrar = 0; tekrar < 40; ++tekrar) dongu(8);
    // The first run, then tries after 4, 8 and 16 loops on the caller.
    EXPECT_LE(h.paralel_donguler() - once, 4u);
    const std::size_t sonra = h.paralel_donguler();
    dongu(4096);
    EXPECT_EQ(h.paralel_donguler() - sonra, 1u);
}

// The planner, scroll detection and scaling over frames of a desktop start
// no thread once the process's pool has started.
TEST(IsHavuzu, EkranHattiKareBasinaIplikBaslatmaz) {
    const fikstur::Masaustu m(1280, 720);
    std::vector<yakalama::Ekran> dizi = fikstur::yazma_dizisi(m, 6);
    for (auto& e : fikstur::kaydirma_dizisi(m, 37, 6, true)) dizi.push_back(std::move(e));
    for (auto& e : fikstur::surukleme_dizisi(m, 6)) dizi.push_back(std::move(e));
    Havuz::ortak();
    karo_plan::KaroKodlayici k(4);
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const int once = iplik_baslatma.load();
    uint32_t numara = 0;
    std::size_t kopyali = 0;
    for (const auto& e : dizi) {
        k.ekran(e, t0 + numara * 33ms);
        kopyali += k.bekleyen_kopyalar().empty() ? 0 : 1;
        if (auto g = k.guncelleme(++numara, std::size_t(-1), t0 + numara * 33ms)) {
            k.onaylandi(numara);
        }
    }
    std::vector<uint32_t> p(std::size_t{m.genislik()} * m.yukseklik());
    std::memcpy(p.data(), dizi.back().pikseller.data(), p.size() * 4);
    const auto kucuk = olcekleme::olcekle(p, m.genislik(), m.yukseklik(), 800, 450, 8);
    EXPECT_EQ(kucuk.size(), 800u * 450u);
    EXPECT_GT(kopyali, 0u) << "kaydırma algılanmalı";
    EXPECT_EQ(iplik_baslatma.load() - once, 0);
}

}  // namespace
}  // namespace cekirdek::is_havuzu
