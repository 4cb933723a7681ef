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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, std::size_t boy) {
    static const Ortam ortam;
    const tasima::BaglantiBagi bag{};
    try {
        calistir(veri, boy, [&](Soket& s) -> asio::awaitable<void> {
            oturum::HostElAyari a;
            a.kimlik = ortam.host_kimligi;
            a.ad = "host";
            a.gecici_sifre->deger = "k7mq2x";
            a.hesap_kabul = [](const std::string&, const std::string&,
                               const kimlik::AcikAnahtar&) -> std::optional<oturum::HesapKabul> {
                return oturum::HesapKabul{"hesap", std::nullopt, false, false};
            };
            auto is = oturum::host_el_sikismasi(s, bag, a, paylas<sifre::DenemeSiniri>());
            const oturum::ElSonucu sonuc = co_await std::move(is);
            // A login needs a valid proof or the password: neither can come
            // from bytes that never saw the binding's key material... except
            // an account proof signed over the all-zero binding, which a
            // fuzzer will not find; a password login would need SPAKE2.
            if (const auto* d = std::get_if<oturum::Dogrulanan>(&sonuc); d && !d->hesap)
                std::abort();
        });
    } catch (const Hata&) {
    }
    try {
        calistir(veri, boy, [&](Soket& s) -> asio::awaitable<void> {
            oturum::BaglananElAyari a;
            a.kimlik = ortam.izleyici_kimligi;
            a.sifre = "k7mq2x";
            a.hesap = {{"hesap", "bilgi"}};
            auto is = oturum::baglanan_el_sikismasi(s, bag, std::move(a));
            co_await std::move(is);
            // Acceptance needs the host's proof over the binding: a random
            // host cannot give one, and password mode needs SPAKE2.
            std::abort();
        });
    } catch (const Hata&) {
    }
    return 0;
}
