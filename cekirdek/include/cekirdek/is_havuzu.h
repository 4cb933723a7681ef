// Worker threads for the data-parallel loops of the screen pipeline (frame
// conversion, digests, scroll detection, tile encoding, scaling): started
// once and kept waiting, so a frame pays a wake-up, never a thread start.
//
// A loop is cut into numbered pieces. The calling thread takes part: it runs
// pieces itself until none is left unclaimed, and waits only for pieces a
// worker has already begun. On a machine whose processors are all busy a
// worker that is slow to wake therefore takes nothing, and the loop costs
// about what it costs on one thread. Several threads may run loops on one
// pool at the same time, and a piece may itself run a loop on the pool.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace cekirdek::is_havuzu {

// Pieces per thread for loops cut by their users: a worker that loses its
// processor in the middle of a piece holds up the loop by one small piece
// while the others share out the rest, so on a busy machine a loop costs
// about what it costs on the threads that do run, instead of waiting for
// the slowest.
inline constexpr unsigned parca_carpani = 4;

class Havuz {
  public:
    // Starts `isci_sayisi` workers (0: every loop runs on its caller).
    // Throws std::system_error when a thread cannot be started.
    explicit Havuz(unsigned isci_sayisi);
    ~Havuz();
    Havuz(const Havuz&) = delete;
    Havuz& operator=(const Havuz&) = delete;

    // The process's pool: min(processors, 8) - 1 workers, started on the
    // first call and never stopped.
    static Havuz& ortak();

    unsigned isci_sayisi() const { return static_cast<unsigned>(isciler_.size()); }

    // Runs `is(i)` once for every i in [0, adet) and returns when all have
    // ended. The first exception a piece throws is thrown here, after every
    // piece has ended. In a child process made by fork (which has none of
    // the workers) every piece runs on the caller.
    template <class Is>
    void calistir(std::size_t adet, const Is& is) {
        calistir(adet, sinirsiz, [&is](std::size_t i, std::size_t) { is(i); });
    }

    // The same with at most `azami_katilimci` threads (the caller among
    // them, so at least 1) taking part: runs `is(i, katilimci)`, where
    // katilimci in [0, azami_katilimci) names the thread that runs the piece
    // (0 is the caller), no two threads with the same number at once. A
    // piece may keep per-thread resources by that number. Cutting the work
    // into more pieces than threads lets the others finish a share that a
    // worker which lost its processor would otherwise hold up.
    template <class Is>
    void calistir(std::size_t adet, std::size_t azami_katilimci, const Is& is) {
        using Cagrilan = std::remove_reference_t<const Is>;
        dagit(
            adet, std::max<std::size_t>(azami_katilimci, 1),
            [](const void* n, std::size_t i, std::size_t k) { (*static_cast<Cagrilan*>(n))(i, k); },
            &is);
    }

    static constexpr std::size_t sinirsiz = static_cast<std::size_t>(-1);

  private:
    struct Gorev {
        void (*cagir)(const void*, std::size_t, std::size_t);
        const void* nesne;
        std::size_t adet;
        std::size_t azami_katilimci;
        std::size_t katilan = 1;  // threads that took part so far, the caller first
        std::size_t sonraki = 0;  // the next piece to claim
        std::size_t biten = 0;
        std::exception_ptr hata;
        std::condition_variable bitti;
    };

    void dagit(std::size_t adet, std::size_t azami_katilimci,
               void (*cagir)(const void*, std::size_t, std::size_t), const void* nesne);
    // Claims the next piece of `g` (under the lock), taking the task off the
    // queue with its last piece.
    std::size_t al(Gorev& g);
    // Runs piece i as thread `katilimci` with the lock released, then counts
    // it as ended.
    void yurut(Gorev& g, std::size_t i, std::size_t katilimci, std::unique_lock<std::mutex>& kilit);
    // The oldest queued task that another thread may still join, or null.
    Gorev* katilinabilir();
    void isci();

    std::mutex kilit_;
    std::condition_variable is_var_;
    std::deque<Gorev*> kuyruk_;  // tasks with unclaimed pieces
    bool dur_ = false;
    pid_t sahip_;
    std::vector<std::thread> isciler_;
};

}  // namespace cekirdek::is_havuzu
