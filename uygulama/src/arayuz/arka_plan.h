// The window's background work on its own multi-thread runtime: presence
// polling of the address book's computers and the LAN scan. Neither touches
// the window state; each result travels as one message.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arayuz/mod.h"

namespace movra_connect::arayuz {

// The runtime: one thread per processor running one I/O context (the
// in-process host lives on it too), plus the blocking relay threads. Ending
// it first stops and joins the relay threads, then stops every task that
// still runs (the presence task never ends by itself) and joins the rest.
class Calisma {
  public:
    Calisma();
    ~Calisma();
    Calisma(const Calisma&) = delete;
    Calisma& operator=(const Calisma&) = delete;
    asio::any_io_executor yurutucu() { return io_.get_executor(); }
    asio::io_context& io() { return io_; }
    // Runs `is` on a thread of its own until it returns; its stop token is
    // signalled when the runtime ends.
    void iplik(std::function<void(std::stop_token)> is);

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> is_;
    std::vector<std::thread> isciler_;
    std::vector<std::jthread> iplikler_;
};

using IzlenenNumaralar = std::shared_ptr<std::pair<std::mutex, std::vector<uint32_t>>>;

// One presence query: one flag per number, in order.
using DurumSorgusu = std::function<asio::awaitable<std::vector<bool>>(asio::ip::udp::endpoint,
                                                                      std::vector<uint32_t>)>;

struct DurumAyari {
    std::chrono::steady_clock::duration aralik = std::chrono::seconds(30);
    std::size_t parca = 1000;
    DurumSorgusu sorgu;  // empty: cekirdek::sinyal::durumlar with its 8 s limits
};

// Every `aralik`, starting at once: copies the watched numbers and, when
// there are any, resolves the server and asks for them in chunks of at most
// `parca`, one after another; each answered chunk is sent as
// `Mesaj::Durumlar` (numbers paired with flags up to the shorter list). A
// failed chunk or resolution is dropped. Never ends by itself.
asio::awaitable<void> durum_izle(MesajGonderici gonderici, std::string sunucu,
                                 IzlenenNumaralar izlenen, DurumAyari ayar = {});

// One LAN scan of `sure` towards `hedef`: failures give an empty list,
// entries carrying `numara` (this computer's own) are dropped, and the list
// is sent as `Mesaj::YerelAg` in every case. Without a target nothing is
// sent on the network and the list is empty.
asio::awaitable<void> tarama(MesajGonderici gonderici, std::optional<uint32_t> numara,
                             std::optional<asio::ip::udp::endpoint> hedef,
                             std::chrono::milliseconds sure = std::chrono::milliseconds(1500));

// The broadcast target of the program's scans.
asio::ip::udp::endpoint yayin_hedefi();

}  // namespace movra_connect::arayuz
