// The sending half of one file-data stream: the bytes of an accepted file
// from the granted offset, then the SHA-256 of the whole file.
#pragma once

#include <array>
#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "cekirdek/dosya.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_esitleme.h"

namespace cekirdek::dosya {

// A local file opened for sending, read front to back, with the digest of
// what was sent. Blocking: use it on pool threads; `oku` and `ozetle` may
// run at the same time on two threads (they touch different members), each
// alone otherwise.
class OkunanDosya {
  public:
    // Opens the file for reading; throws Hata with the system's text.
    static OkunanDosya ac(const std::filesystem::path& yol);

    OkunanDosya(OkunanDosya&& o) noexcept;
    OkunanDosya& operator=(OkunanDosya&&) = delete;
    ~OkunanDosya();

    // Reads the first `konum` bytes into the digest. Throws "dosya küçülmüş"
    // when the file ends before, or the system's text.
    void onek_ozetle(uint64_t konum);
    // Reads at most `tampon.size()` bytes into the buffer (not the digest);
    // returns the count, 0 at the end of the file. Throws the system's text.
    std::size_t oku(std::span<uint8_t> tampon);
    // Adds bytes that were read to the digest, each exactly once, in order.
    void ozetle(std::span<const uint8_t> veri) { ozet_.ekle(veri); }
    Ozet bitir() { return ozet_.bitir(); }

  private:
    explicit OkunanDosya(int fd) : fd_(fd) {}
    int fd_ = -1;
    Sha256 ozet_;
};

// Sends the data phase of one file on `akis` (an Asio AsyncWriteStream):
// bytes `konum` to `boyut` of the file, never more even when it grew, then
// the 32-byte digest of bytes 0 to `boyut`. Three stages overlap: the next
// chunk is read from the file while the current one is hashed (both on
// `havuz`) and written to the stream, so the slowest stage alone sets the
// pace. Adds `konum` and each sent chunk to
// `durum->gonderilen` when `durum` is given. Throws "dosya küçülmüş" when the
// file is shorter than `konum`, "dosya aktarım sırasında küçüldü" when it
// ends before `boyut`, or the file's or stream's own text.
template <class Akis, class Havuz>
asio::awaitable<void> gonder(OkunanDosya& dosya, Akis& akis, uint64_t konum, uint64_t boyut,
                             std::shared_ptr<AktarimDurumu> durum, Havuz havuz) {
    using namespace asio::experimental::awaitable_operators;
    co_await engelli(havuz, [&] { dosya.onek_ozetle(konum); });
    if (durum) durum->gonderilen += konum;

    std::array<std::vector<uint8_t>, 2> tampon{std::vector<uint8_t>(parca_boyutu),
                                               std::vector<uint8_t>(parca_boyutu)};
    uint64_t kalan = boyut > konum ? boyut - konum : 0;
    auto oku = [&](std::vector<uint8_t>& b, uint64_t istenen) -> asio::awaitable<std::size_t> {
        if (istenen == 0) co_return 0;
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(istenen, b.size()));
        std::size_t okunan =
            co_await engelli(havuz, [&] { return dosya.oku(std::span(b.data(), n)); });
        if (okunan == 0) throw Hata("dosya aktarım sırasında küçüldü");
        co_return okunan;
    };
    auto yaz = [&](std::vector<uint8_t>& b, std::size_t n) -> asio::awaitable<void> {
        if (n == 0) co_return;
        try {
            co_await asio::async_write(akis, asio::buffer(b.data(), n), asio::use_awaitable);
        } catch (const std::system_error& e) {
            throw Hata(e.code().message());
        }
        if (durum) durum->gonderilen += n;
    };

    auto ozetle = [&](std::vector<uint8_t>& b, std::size_t n) -> asio::awaitable<void> {
        co_await engelli(havuz, [&] { dosya.ozetle(std::span(b.data(), n)); });
    };

    int sira = 0;
    std::size_t hazir = co_await oku(tampon[sira], kalan);
    kalan -= hazir;
    while (hazir > 0) {
        // Hash and write this chunk while the next one is read; hashing and
        // writing only read the buffer.
        std::size_t sonraki = co_await (oku(tampon[sira ^ 1], kalan) &&
                                        ozetle(tampon[sira], hazir) && yaz(tampon[sira], hazir));
        kalan -= sonraki;
        hazir = sonraki;
        sira ^= 1;
    }
    Ozet ozet = dosya.bitir();
    try {
        co_await asio::async_write(akis, asio::buffer(ozet), asio::use_awaitable);
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
}

}  // namespace cekirdek::dosya
