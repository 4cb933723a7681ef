#include "cekirdek/is_havuzu.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>

namespace cekirdek::is_havuzu {

namespace {

constexpr unsigned azami_katilimci = 8;

// Loops run on the caller alone after a parallel run that did not pay: the
// first stretch, and the longest while tries keep failing.
constexpr unsigned ilk_aralik = 4;
constexpr unsigned azami_aralik = 64;
// Weight of the latest run in a place's smoothed gain.
constexpr double yeni_agirlik = 0.25;

// Processor seconds the calling thread has used.
double iplik_suresi() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

Havuz::Havuz(unsigned isci_sayisi) : sahip_(getpid()) {
    isciler_.reserve(isci_sayisi);
    try {
        for (unsigned i = 0; i < isci_sayisi; ++i) isciler_.emplace_back([this] { isci(); });
    } catch (...) {
        {
            std::lock_guard k(kilit_);
            dur_ = true;
        }
        is_var_.notify_all();
        for (std::thread& t : isciler_) t.join();
        throw;
    }
}

Havuz::~Havuz() {
    {
        std::lock_guard k(kilit_);
        dur_ = true;
    }
    is_var_.notify_all();
    for (std::thread& t : isciler_) t.join();
}

Havuz& Havuz::ortak() {
    // Never destroyed: a loop running on another thread during the
    // process's exit must not find its workers gone.
    static Havuz* const havuz = [] {
        const unsigned islemci = std::max(std::thread::hardware_concurrency(), 1u);
        return new Havuz(std::min(islemci, azami_katilimci) - 1);
    }();
    return *havuz;
}

std::size_t Havuz::al(Gorev& g) {
    const std::size_t i = g.sonraki++;
    if (g.sonraki == g.adet) kuyruk_.erase(std::find(kuyruk_.begin(), kuyruk_.end(), &g));
    return i;
}

void Havuz::yurut(Gorev& g, std::size_t i, std::size_t katilimci,
                  std::unique_lock<std::mutex>& kilit) {
    kilit.unlock();
    std::exception_ptr hata;
    try {
        g.cagir(g.nesne, i, katilimci);
    } catch (...) {
        hata = std::current_exception();
    }
    kilit.lock();
    if (hata && !g.hata) g.hata = hata;
    // The caller may return as soon as it sees the count, so the task is
    // not touched after this (the notification is made under the lock).
    if (++g.biten == g.adet) g.bitti.notify_all();
}

void Havuz::sirayla(std::size_t adet, Cagir cagir, const void* nesne) {
    std::exception_ptr hata;
    for (std::size_t i = 0; i < adet; ++i) {
        try {
            cagir(nesne, i, 0);
        } catch (...) {
            if (!hata) hata = std::current_exception();
        }
    }
    if (hata) std::rethrow_exception(hata);
}

Havuz::Yer& Havuz::yer(const void* cagir, unsigned sinif) {
    const auto anahtar = reinterpret_cast<std::uintptr_t>(cagir) ^ sinif;
    const std::size_t bas = ((anahtar * 0x9E3779B97F4A7C15u) >> 32) % yerler_.size();
    for (std::size_t k = 0; k < yerler_.size(); ++k) {
        Yer& y = yerler_[(bas + k) % yerler_.size()];
        if (y.anahtar == cagir && y.sinif == sinif) return y;
        if (y.anahtar == nullptr) {
            y.anahtar = cagir;
            y.sinif = sinif;
            return y;
        }
    }
    return yerler_[bas];
}

bool Secici::paralel_mi() {
    if (seri_kalan_ == 0) return true;
    --seri_kalan_;
    return false;
}

void Secici::kaydet(double islem, double gecen) {
    // A try weighs more than a run of a parallel stretch, being the only
    // news of the machine since its stretch began, but does not decide
    // alone: on a busy machine most tries are quick and the slow ones decide.
    const double agirlik = deneme_ ? 2 * yeni_agirlik : yeni_agirlik;
    auto yumusat = [agirlik](double& eski, double yeni) {
        eski = eski < 0 ? yeni : eski + agirlik * (yeni - eski);
    };
    yumusat(islem_, islem);
    yumusat(gecen_, gecen);
    const double kazanc = gecen_ > 0 ? islem_ / gecen_ : kazanc_esigi;
    if (kazanc >= kazanc_esigi) {
        aralik_ = 0;
        deneme_ = false;
        return;
    }
    aralik_ = deneme_ ? std::min(2 * aralik_, azami_aralik) : ilk_aralik;
    seri_kalan_ = aralik_;
    deneme_ = true;
}

void Havuz::paralel(Gorev& g, Secici& secici, std::unique_lock<std::mutex>& kilit) {
    const auto bas = std::chrono::steady_clock::now();
    kuyruk_.push_back(&g);
    // Only as many workers as may join besides the caller.
    const std::size_t uyandirilacak =
        std::min({g.adet - 1, g.azami_katilimci - 1, isciler_.size()});
    if (uyandirilacak == isciler_.size()) {
        is_var_.notify_all();
    } else {
        for (std::size_t i = 0; i < uyandirilacak; ++i) is_var_.notify_one();
    }
    const double kendi_bas = iplik_suresi();
    while (g.sonraki < g.adet) yurut(g, al(g), 0, kilit);
    const double kendi = iplik_suresi() - kendi_bas;
    g.bitti.wait(kilit, [&g] { return g.biten == g.adet; });
    const double gecen =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
    secici.kaydet(kendi + g.isci_suresi, gecen);
}

void Havuz::dagit(std::size_t adet, std::size_t azami_katilimci, Cagir cagir, const void* nesne,
                  std::size_t miktar) {
    if (adet == 0) return;
    if (adet == 1 || azami_katilimci == 1 || isciler_.empty() || getpid() != sahip_) {
        sirayla(adet, cagir, nesne);
        return;
    }
    // Records are never moved or freed, so this one outlives the unlocked
    // stretches below; it is only read and written under the lock.
    std::unique_lock kilit(kilit_);
    Yer& y =
        yer(reinterpret_cast<const void*>(cagir), static_cast<unsigned>(std::bit_width(miktar)));
    if (!y.secici.paralel_mi()) {
        kilit.unlock();
        sirayla(adet, cagir, nesne);
        return;
    }
    Gorev g{cagir, nesne, adet, azami_katilimci};
    ++paralel_donguler_;
    paralel(g, y.secici, kilit);
    kilit.unlock();
    if (g.hata) std::rethrow_exception(g.hata);
}

Havuz::Gorev* Havuz::katilinabilir() {
    for (Gorev* g : kuyruk_)
        if (g->katilan < g->azami_katilimci) return g;
    return nullptr;
}

void Havuz::isci() {
    std::unique_lock kilit(kilit_);
    for (;;) {
        Gorev* g = nullptr;
        is_var_.wait(kilit, [&] { return dur_ || (g = katilinabilir()) != nullptr; });
        if (dur_) return;
        // A worker that joins stays until no piece is left unclaimed; the
        // task is not touched once its last piece has ended (the caller may
        // have returned), and that cannot happen while this lock is held.
        const std::size_t katilimci = g->katilan++;
        const double bas = iplik_suresi();
        while (g->sonraki < g->adet) yurut(*g, al(*g), katilimci, kilit);
        // Still under the lock taken after the last piece, so the caller
        // has not returned.
        g->isci_suresi += iplik_suresi() - bas;
    }
}

}  // namespace cekirdek::is_havuzu
