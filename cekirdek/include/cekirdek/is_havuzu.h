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
//
// A worker that loses its processor after it has claimed a piece still
// holds the caller up, and on a machine whose processors are all busy that
// costs more than the others' help saves. So each parallel run measures its
// gain: the processor time all its pieces took (what the loop costs on one
// thread) over the time the run took. A worker waiting for a processor, or
// one slow to wake, adds to the second and not the first. Every loop's
// place in the code (its piece function), per size class of its work,
// keeps a `Secici` that runs the next loops there on the caller alone while
// the gain stays below `kazanc_esigi`, with a parallel try now and then
// (after 4, 8, ... 64 loops), so a loop costs about what it costs on one
// thread while the machine is busy and gets its workers back, a few tries
// later, when they pay again.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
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

// The least gain (processor time of the pieces over the run's time) for
// which a loop keeps running in parallel: below it the workers' help is not
// worth the processors it takes from the rest of the machine.
inline constexpr double kazanc_esigi = 1.2;

// Whether a place's next loop runs in parallel, from what its parallel runs
// showed: the processor time of their pieces and the time they took, each
// smoothed, their ratio the gain. A ratio of the smoothed times rather than
// smoothed ratios: on a busy machine quick runs alternate with runs that
// wait for a worker several times as long, and those decide what parallel
// costs. While the gain is below `kazanc_esigi` loops run on the caller
// alone, in stretches of 4, 8, ... 64 loops, each followed by a parallel
// try.
class Secici {
  public:
    bool paralel_mi();
    // Notes a parallel run: its pieces' processor time and the time it took.
    void kaydet(double islem, double gecen);

  private:
    double islem_ = -1;  // smoothed; negative before the first run
    double gecen_ = -1;
    unsigned seri_kalan_ = 0;
    unsigned aralik_ = 0;  // length of the last stretch on the caller alone
    bool deneme_ = false;  // the next parallel run is a try
};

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

    // How many loops were offered to the workers so far (the others ran on
    // their callers alone).
    std::size_t paralel_donguler() {
        std::lock_guard k(kilit_);
        return paralel_donguler_;
    }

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
    // `miktar` tells how much work the loop holds in all (items, rows; 0:
    // the pieces): a place's loops of different sizes keep apart records of
    // what running in parallel gains, by powers of two of it, since a small
    // loop may not pay for the hand-off where a large one does.
    template <class Is>
    void calistir(std::size_t adet, std::size_t azami_katilimci, const Is& is,
                  std::size_t miktar = 0) {
        using Cagrilan = std::remove_reference_t<const Is>;
        dagit(
            adet, std::max<std::size_t>(azami_katilimci, 1),
            [](const void* n, std::size_t i, std::size_t k) { (*static_cast<Cagrilan*>(n))(i, k); },
            &is, miktar == 0 ? adet : miktar);
    }

    static constexpr std::size_t sinirsiz = static_cast<std::size_t>(-1);

  private:
    using Cagir = void (*)(const void*, std::size_t, std::size_t);

    struct Yer {
        const void* anahtar = nullptr;  // the place's piece function
        unsigned sinif = 0;             // bit width of the loop's work amount
        Secici secici;
    };

    struct Gorev {
        Cagir cagir;
        const void* nesne;
        std::size_t adet;
        std::size_t azami_katilimci;
        std::size_t katilan = 1;  // threads that took part so far, the caller first
        std::size_t sonraki = 0;  // the next piece to claim
        std::size_t biten = 0;
        double isci_suresi = 0;  // processor seconds the workers spent on it
        std::exception_ptr hata;
        std::condition_variable bitti;
    };

    void dagit(std::size_t adet, std::size_t azami_katilimci, Cagir cagir, const void* nesne,
               std::size_t miktar);
    // Runs every piece on the caller; the first exception is thrown after
    // the last piece.
    static void sirayla(std::size_t adet, Cagir cagir, const void* nesne);
    // Runs the pieces with the workers (under `kilit`, which it keeps) and
    // notes the run in `secici`.
    void paralel(Gorev& g, Secici& secici, std::unique_lock<std::mutex>& kilit);
    // The record of `cagir`'s loops of size class `sinif` (under the lock);
    // those beyond the table's size share a record with others.
    Yer& yer(const void* cagir, unsigned sinif);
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
    std::array<Yer, 256> yerler_;
    std::size_t paralel_donguler_ = 0;
    bool dur_ = false;
    pid_t sahip_;
    std::vector<std::thread> isciler_;
};

}  // namespace cekirdek::is_havuzu
