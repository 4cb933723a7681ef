// Test helpers for the QUIC layer: a runtime with worker threads, a
// self-signed certificate, server and client configurations, and a way to
// run a coroutine to completion with a deadline.
#pragma once

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "quic/quic.h"

namespace quic::sinama {

inline std::vector<std::uint8_t> veri_kopyala(const gnutls_datum_t& d) {
    std::vector<std::uint8_t> v(d.data, d.data + d.size);
    gnutls_free(d.data);
    return v;
}

// A fresh ECDSA P-256 self-signed certificate (DER) and its PKCS#8 key (DER).
inline std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> sertifika_yap() {
    gnutls_x509_privkey_t k;
    gnutls_x509_crt_t c;
    gnutls_x509_privkey_init(&k);
    gnutls_x509_crt_init(&c);
    EXPECT_EQ(gnutls_x509_privkey_generate(k, GNUTLS_PK_ECDSA,
                                           GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
              0);
    gnutls_x509_crt_set_version(c, 3);
    const unsigned char seri[] = {1, 2, 3, 4};
    gnutls_x509_crt_set_serial(c, seri, sizeof seri);
    gnutls_x509_crt_set_activation_time(c, 0);
    gnutls_x509_crt_set_expiration_time(c, 4'102'444'800);
    gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_DNSNAME, "deneme", 6, GNUTLS_FSAN_SET);
    gnutls_x509_crt_set_key(c, k);
    EXPECT_EQ(gnutls_x509_crt_sign2(c, c, k, GNUTLS_DIG_SHA256, 0), 0);
    gnutls_datum_t sd{}, kd{};
    gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_DER, &sd);
    gnutls_x509_privkey_export2_pkcs8(k, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &kd);
    gnutls_x509_crt_deinit(c);
    gnutls_x509_privkey_deinit(k);
    return {veri_kopyala(sd), veri_kopyala(kd)};
}

struct HepsiniKabul final : SertifikaDogrulayici {
    bool kabul_mu(std::span<const std::span<const std::uint8_t>>) const override { return true; }
};

inline std::shared_ptr<const SunucuAyari> sunucu_ayari(
    const std::string& alpn = "deneme/1",
    std::shared_ptr<const TasimaAyari> t = std::make_shared<TasimaAyari>()) {
    auto [s, k] = sertifika_yap();
    return SunucuAyari::yeni(s, k, alpn, std::move(t));
}

inline std::shared_ptr<const IstemciAyari> istemci_ayari(
    const std::string& alpn = "deneme/1",
    std::shared_ptr<const TasimaAyari> t = std::make_shared<TasimaAyari>()) {
    return IstemciAyari::yeni(alpn, std::move(t), std::make_shared<HepsiniKabul>());
}

// An io_context run by a few threads for the fixture's lifetime.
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
    asio::any_io_executor ex() { return io_.get_executor(); }

    // Runs a coroutine on the runtime and waits for it, at most `sinir`;
    // rethrows its exception. A hang fails the test instead of blocking.
    template <class T>
    T calistir(asio::awaitable<T> a, std::chrono::seconds sinir = std::chrono::seconds(60)) {
        auto f = asio::co_spawn(io_, std::move(a), asio::use_future);
        if (f.wait_for(sinir) != std::future_status::ready) {
            ADD_FAILURE() << "eşyordam süresinde bitmedi";
            io_.stop();
            throw std::runtime_error("zaman aşımı");
        }
        return f.get();
    }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> is_;
    std::vector<std::thread> iplikler_;
};

// Waits (without blocking a worker) until a co_spawn'ed future is ready.
template <class T>
asio::awaitable<void> hazir_olsun(std::future<T>& f) {
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
        co_await t.async_wait(asio::use_awaitable);
    }
}

inline asio::ip::udp::endpoint geri_donus(unsigned short port) {
    return {asio::ip::address_v4::loopback(), port};
}

}  // namespace quic::sinama
