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

#include "calistirici.h"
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
