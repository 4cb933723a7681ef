// A runtime for tests and benchmarks of the QUIC layer and what sits on it:
// an io_context run by a few threads for the owner's lifetime, and a way to
// run one coroutine to completion with a deadline.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quic::sinama {

class Calistirici {
  public:
    explicit Calistirici(unsigned is_parcacigi = 4) : is_(asio::make_work_guard(io_)) {
        for (unsigned i = 0; i < is_parcacigi; ++i) iplikler_.emplace_back([this] { io_.run(); });
    }
    ~Calistirici() {
        is_.reset();
        io_.stop();
        for (auto& t : iplikler_) t.join();
    }
    Calistirici(const Calistirici&) = delete;
    Calistirici& operator=(const Calistirici&) = delete;

    asio::any_io_executor ex() { return io_.get_executor(); }

    // Runs a coroutine on the runtime and waits for it, at most `sinir`;
    // rethrows its exception. A hang throws (and stops the runtime) instead
    // of blocking the caller for ever.
    template <class T>
    T calistir(asio::awaitable<T> a, std::chrono::seconds sinir = std::chrono::seconds(60)) {
        auto f = asio::co_spawn(io_, std::move(a), asio::use_future);
        if (f.wait_for(sinir) != std::future_status::ready) {
            io_.stop();
            throw std::runtime_error("eşyordam süresinde bitmedi");
        }
        return f.get();
    }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> is_;
    std::vector<std::thread> iplikler_;
};

}  // namespace quic::sinama
