#include "cekirdek/is_havuzu.h"

#include <unistd.h>

#include <algorithm>

namespace cekirdek::is_havuzu {

namespace {

constexpr unsigned azami_katilimci = 8;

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

void Havuz::dagit(std::size_t adet, std::size_t azami_katilimci,
                  void (*cagir)(const void*, std::size_t, std::size_t), const void* nesne) {
    if (adet == 0) return;
    if (adet == 1 || azami_katilimci == 1 || isciler_.empty() || getpid() != sahip_) {
        for (std::size_t i = 0; i < adet; ++i) cagir(nesne, i, 0);
        return;
    }
    Gorev g{cagir, nesne, adet, azami_katilimci};
    std::unique_lock kilit(kilit_);
    kuyruk_.push_back(&g);
    // Only as many workers as may join besides the caller.
    const std::size_t uyandirilacak = std::min({adet - 1, azami_katilimci - 1, isciler_.size()});
    if (uyandirilacak == isciler_.size()) {
        is_var_.notify_all();
    } else {
        for (std::size_t i = 0; i < uyandirilacak; ++i) is_var_.notify_one();
    }
    while (g.sonraki < g.adet) yurut(g, al(g), 0, kilit);
    g.bitti.wait(kilit, [&g] { return g.biten == g.adet; });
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
        while (g->sonraki < g->adet) yurut(*g, al(*g), katilimci, kilit);
    }
}

}  // namespace cekirdek::is_havuzu
