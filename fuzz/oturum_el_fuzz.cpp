// Arbitrary bytes as the peer's side of the control stream during the
// session handshake, once against the host side and once against the
// viewer side: neither may crash, hang or fail with anything but a Hata,
// and the host never logs a viewer in from bytes that know no password.
#include <array>
#include <asio.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <variant>

#include "cekirdek/oturum_el.h"

namespace {

using namespace cekirdek;
using Soket = asio::local::stream_protocol::socket;

struct Ortam {
    std::shared_ptr<const kimlik::Kimlik> host_kimligi = kimlik::Kimlik::baytlardan({});
    std::shared_ptr<const kimlik::Kimlik> izleyici_kimligi = kimlik::Kimlik::baytlardan({1});
};

// Runs `taraf` on one end of a socket pair whose other end delivers
// `veri` and then the end of the stream; whatever the side writes is
// drained. Returns normally or throws what the side threw.
template <class Taraf>
void calistir(const uint8_t* veri, std::size_t boy, Taraf taraf) {
    asio::io_context io;
    Soket yerel(io), karsi(io);
    asio::local::connect_pair(yerel, karsi);
    std::exception_ptr hata;
    asio::co_spawn(io, taraf(yerel), [&](std::exception_ptr e) {
        hata = e;
        yerel.close();
    });
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            std::error_code e;
            co_await asio::async_write(karsi, asio::buffer(veri, boy),
                                       asio::redirect_error(asio::use_awaitable, e));
            karsi.shutdown(Soket::shutdown_send, e);
            std::array<uint8_t, 4096> cop{};
            while (!e)
                co_await karsi.async_read_some(asio::buffer(cop),
                                               asio::redirect_error(asio::use_awaitable, e));
        },
        asio::detached);
    io.run();
    if (hata) std::rethrow_exception(hata);
}

const Ortam& ortam() {
    static const Ortam o;
    return o;
}

// The host side against the bytes: a login needs a valid account proof or
// the password, and neither can come from bytes that never saw the
// binding's key material or the SPAKE2 secret.
asio::awaitable<void> host_tarafi(Soket& s) {
    oturum::HostElAyari a;
    a.kimlik = ortam().host_kimligi;
    a.ad = "host";
    a.gecici_sifre->deger = "k7mq2x";
    a.hesap_kabul = [](const std::string&, const std::string&,
                       const kimlik::AcikAnahtar&) -> std::optional<oturum::HesapKabul> {
        return oturum::HesapKabul{"hesap", std::nullopt, false, false};
    };
    auto is =
        oturum::host_el_sikismasi(s, tasima::BaglantiBagi{}, a, paylas<sifre::DenemeSiniri>());
    const oturum::ElSonucu sonuc = co_await std::move(is);
    if (std::holds_alternative<oturum::Dogrulanan>(sonuc)) std::abort();
}

// The viewer side against the bytes: acceptance needs the host's proof
// over the binding or a confirmation of the SPAKE2 key.
asio::awaitable<void> izleyici_tarafi(Soket& s) {
    oturum::BaglananElAyari a;
    a.kimlik = ortam().izleyici_kimligi;
    a.sifre = "k7mq2x";
    a.hesap = {{"hesap", "bilgi"}};
    auto is = oturum::baglanan_el_sikismasi(s, tasima::BaglantiBagi{}, std::move(a));
    co_await std::move(is);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, std::size_t boy) {
    try {
        calistir(veri, boy, host_tarafi);
    } catch (const Hata&) {
    }
    try {
        calistir(veri, boy, izleyici_tarafi);
    } catch (const Hata&) {
    }
    return 0;
}
