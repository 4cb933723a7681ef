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

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace cekirdek::is_havuzu {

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
        using Cagrilan = std::remove_reference_t<const Is>;
        dagit(
            adet, [](const void* n, std::size_t i) { (*static_cast<Cagrilan*>(n))(i); }, &is);
    }

  private:
    struct Gorev {
        void (*cagir)(const void*, std::size_t);
        const void* nesne;
        std::size_t adet;
        std::size_t sonraki = 0;  // the next piece to claim
        std::size_t biten = 0;
        std::exception_ptr hata;
        std::condition_variable bitti;
    };

    void dagit(std::size_t adet, void (*cagir)(const void*, std::size_t), const void* nesne);
    // Claims the next piece of `g` (under the lock), taking the task off the
    // queue with its last piece.
    std::size_t al(Gorev& g);
    // Runs piece i with the lock released, then counts it as ended.
    void yurut(Gorev& g, std::size_t i, std::unique_lock<std::mutex>& kilit);
    void isci();

    std::mutex kilit_;
    std::condition_variable is_var_;
    std::deque<Gorev*> kuyruk_;  // tasks with unclaimed pieces
    bool dur_ = false;
    pid_t sahip_;
    std::vector<std::thread> isciler_;
};

}  // namespace cekirdek::is_havuzu
