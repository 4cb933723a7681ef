// Arbitrary bytes as control messages, input events, frame headers and as a
// stream of frames. Whatever decodes must encode again and decode to the
// same value; nothing may crash, hang or throw anything but a Hata.
#include <algorithm>
#include <asio.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "cekirdek/mesaj.h"

namespace {

using namespace cekirdek::mesaj;

// Decodes a T; when that works, the value must survive an encode/decode
// round trip and the writer must produce the same bytes twice.
template <class T>
void gidip_donmeli(BaytDilimi girdi) {
    T deger;
    try {
        deger = coz<T>(girdi);
    } catch (const cekirdek::Hata&) {
        return;
    }
    const Baytlar kod = kodla(deger);
    if (!(coz<T>(kod) == deger)) std::abort();
    if (kodla(coz<T>(kod)) != kod) std::abort();
    // The encoding is no longer than what was read: a reader never invents
    // bytes (non-minimal varints only make the input longer).
    if (kod.size() > girdi.size()) std::abort();
}

// A read-only async stream over bytes in memory that hands out at most
// `parca` bytes per read, so frames arrive split as they would on a network.
class BellekAkisi {
  public:
    using executor_type = asio::any_io_executor;

    BellekAkisi(executor_type yurutucu, BaytDilimi veri, std::size_t parca)
        : yurutucu_(std::move(yurutucu)), kalan_(veri), parca_(parca) {}

    executor_type get_executor() { return yurutucu_; }
    bool bitti_mi() const { return kalan_.empty(); }

    template <class Tampon, class Belirtec>
    auto async_read_some(const Tampon& tampon, Belirtec&& belirtec) {
        return asio::async_initiate<Belirtec, void(std::error_code, std::size_t)>(
            [this](auto isleyici, const Tampon& t) {
                std::size_t n = asio::buffer_copy(
                    t, asio::buffer(kalan_.data(), std::min(kalan_.size(), parca_)));
                kalan_ = kalan_.subspan(n);
                std::error_code e;
                if (n == 0 && asio::buffer_size(t) > 0) e = asio::error::eof;
                auto yurutucu = asio::get_associated_executor(isleyici, yurutucu_);
                asio::post(yurutucu,
                           [isleyici = std::move(isleyici), e, n]() mutable { isleyici(e, n); });
            },
            belirtec, tampon);
    }

  private:
    executor_type yurutucu_;
    BaytDilimi kalan_;
    std::size_t parca_;
};

// Reads frames until the bytes run out, through each of the stream readers
// in turn. A Hata (a decoding error, a frame above the limit, the end of
// the stream) is expected; anything else escapes and is a finding.
asio::awaitable<void> cerceveleri_oku(BellekAkisi& akis) {
    for (unsigned sira = 0; !akis.bitti_mi(); ++sira) {
        try {
            switch (sira % 3) {
                case 0: {
                    GelenMerhaba m = co_await merhaba_oku(akis);
                    gidip_donmeli<Kontrol>(kodla(m.mesaj));
                    break;
                }
                case 1:
                    (void)co_await oku<Kontrol>(akis);
                    break;
                default: {
                    std::optional<Baytlar> govde = co_await cerceve_oku(akis);
                    if (!govde) break;
                    if (govde->size() > azami_cerceve) std::abort();
                    gidip_donmeli<Girdi>(*govde);
                    break;
                }
            }
        } catch (const cekirdek::Hata&) {
        }
    }
}

void akis_olarak_oku(BaytDilimi veri) {
    if (veri.empty()) return;
    const std::size_t parca = 1 + veri.front() % 64;
    asio::io_context io;
    BellekAkisi akis(io.get_executor(), veri.subspan(1), parca);
    asio::co_spawn(io, cerceveleri_oku(akis), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
    io.run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    const BaytDilimi girdi(veri, boyut);
    gidip_donmeli<Kontrol>(girdi);
    gidip_donmeli<Girdi>(girdi);
    gidip_donmeli<KareBasligi>(girdi);
    gidip_donmeli<MerhabaEki>(girdi);
    akis_olarak_oku(girdi);
    return 0;
}
