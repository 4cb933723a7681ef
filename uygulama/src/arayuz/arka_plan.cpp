/*
 * Runs the window's work that must not block drawing, on a pool of threads sharing one I/O
 * context. `durum_izle` loops for as long as the context runs: one pass of `bir_tur`, then a
 * sleep. `tarama` makes a single scan and ends. Both hand their outcome to the window as messages
 * through the sender they were given, and the list of watched numbers is shared under a mutex.
 * `Arayuz::tara` starts the runtime on first use.
 */
#include "arayuz/arka_plan.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <sstream>
#include <thread>

#include "cekirdek/kesif.h"
#include "cekirdek/sinyal.h"

namespace movra_connect::arayuz {

namespace {

// `hardware_concurrency` may return 0 when the count is unknown; without the lower bound of 1 no
// thread would run the context and no task would progress.
unsigned isci_sayisi() {
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// The work guard exists before the first worker starts, because `run()` returns at once on a
// context that has nothing to do.
Calisma::Calisma() : io_(static_cast<int>(isci_sayisi())), is_(asio::make_work_guard(io_)) {
    for (unsigned i = 0; i < isci_sayisi(); ++i) isciler_.emplace_back([this] { io_.run(); });
}

Calisma::~Calisma() {
    iplikler_.clear();  // each asked to stop, then joined
    // The relay threads are joined while the workers still run. Dropping the guard alone would not
    // end `run()` while a timer or socket is pending, so the context is also stopped before the
    // join.
    is_.reset();
    io_.stop();
    for (auto& t : isciler_) t.join();
}

void Calisma::iplik(std::function<void(std::stop_token)> is) {
    iplikler_.emplace_back(std::move(is));
}

asio::ip::udp::endpoint yayin_hedefi() {
    return {asio::ip::address_v4::broadcast(), cekirdek::kesif::kesif_portu};
}

namespace {

asio::awaitable<void> uyu(std::chrono::steady_clock::duration sure) {
    asio::steady_timer t(co_await asio::this_coro::executor, sure);
    co_await t.async_wait(asio::use_awaitable);
}

asio::awaitable<void> bir_tur(const MesajGonderici& gonderici, const std::string& sunucu,
                              const IzlenenNumaralar& izlenen, const DurumAyari& ayar) {
    std::vector<uint32_t> numaralar;
    {
        // The lock ends with this block, before the first `co_await`: a coroutine may resume on
        // another thread, and a mutex must be released by the thread that took it.
        std::lock_guard k(izlenen->first);
        numaralar = izlenen->second;
    }
    if (numaralar.empty()) co_return;
    asio::ip::udp::endpoint adres;
    try {
        adres = co_await cekirdek::sinyal::sunucu_coz(sunucu);
    } catch (const std::exception&) {
        co_return;  // an unresolvable server costs this pass only
    }
    // A chunk size of 0 would keep `bas` at 0 forever. With 2500 numbers and chunks of 1000 the
    // slices hold 1000, 1000 and 500.
    const std::size_t parca = std::max<std::size_t>(1, ayar.parca);
    for (std::size_t bas = 0; bas < numaralar.size(); bas += parca) {
        std::vector<uint32_t> dilim(numaralar.begin() + static_cast<std::ptrdiff_t>(bas),
                                    numaralar.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                            numaralar.size(), bas + parca)));
        std::vector<bool> yanit;
        try {
            // Two statements, not a conditional with a co_await on each
            // side: GCC 12 destroys the temporary of such an expression twice.
            if (ayar.sorgu)
                yanit = co_await ayar.sorgu(adres, dilim);
            else
                yanit = co_await cekirdek::sinyal::durumlar(adres, dilim);
        } catch (const std::exception&) {
            continue;  // this chunk only; the window keeps its last answers
        }
        Mesaj::Durumlar m;
        for (std::size_t i = 0; i < std::min(dilim.size(), yanit.size()); ++i)
            m.durumlar[dilim[i]] = yanit[i];
        gonderici.gonder({std::move(m)});
    }
}

std::string adres_metni(const asio::ip::udp::endpoint& adres) {
    std::ostringstream s;
    s << adres;
    return s.str();
}

}  // namespace

asio::awaitable<void> durum_izle(MesajGonderici gonderici, std::string sunucu,
                                 IzlenenNumaralar izlenen, DurumAyari ayar) {
    for (;;) {
        co_await bir_tur(gonderici, sunucu, izlenen, ayar);
        co_await uyu(ayar.aralik);
    }
}

asio::awaitable<void> tarama(MesajGonderici gonderici, std::optional<uint32_t> numara,
                             std::optional<asio::ip::udp::endpoint> hedef,
                             std::chrono::milliseconds sure) {
    std::vector<cekirdek::kesif::Bulunan> bulunanlar;
    if (hedef) {
        try {
            bulunanlar = co_await cekirdek::kesif::tara_adrese(*hedef, sure);
        } catch (const std::exception&) {
            bulunanlar.clear();
        }
    }
    Mesaj::YerelAg m;
    // When this computer has no number yet, nothing is filtered out.
    for (auto& b : bulunanlar)
        if (!numara || b.numara != *numara)
            m.bilgisayarlar.push_back({b.numara, adres_metni(b.adres), std::move(b.ad)});
    gonderici.gonder({std::move(m)});
}

void Arayuz::tara() {
    if (!calisma) calisma = std::make_unique<Calisma>();
    taraniyor = true;
    asio::co_spawn(calisma->yurutucu(), tarama(gonderici(), numara, ortam.tarama_hedefi),
                   asio::detached);
}

}  // namespace movra_connect::arayuz
