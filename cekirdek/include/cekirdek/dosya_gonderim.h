// The sending half of one file-data stream: the bytes of an accepted file
// from the granted offset, then the SHA-256 of the whole file.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "cekirdek/dosya.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/dosya_hatti.h"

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
// the 32-byte digest of bytes 0 to `boyut`. Reading (on `havuz`) feeds one
// line whose two consumers, hashing (on `havuz`) and writing to the stream,
// work side by side, so the slowest of them alone sets the pace and a chunk
// goes out without waiting for its hash; each byte is hashed once. Adds
// `konum` and each sent chunk to `durum->gonderilen` when `durum` is given.
// Throws "dosya küçülmüş" when the file is shorter than `konum`, "dosya
// aktarım sırasında küçüldü" when it ends before `boyut`, or the file's or
// stream's own text.
template <class Akis, class Havuz>
asio::awaitable<void> gonder(OkunanDosya& dosya, Akis& akis, uint64_t konum, uint64_t boyut,
                             std::shared_ptr<AktarimDurumu> durum, Havuz havuz) {
    co_await engelli(havuz, [&] { dosya.onek_ozetle(konum); });
    if (durum) durum->gonderilen += konum;

    const uint64_t toplam = boyut > konum ? boyut - konum : 0;
    uint64_t kalan = toplam;
    auto oku = [&](std::span<uint8_t> b) -> asio::awaitable<std::size_t> {
        if (kalan == 0) co_return 0;
        auto parca = b.first(static_cast<std::size_t>(std::min<uint64_t>(kalan, b.size())));
        std::size_t okunan = co_await engelli(havuz, [&] { return dosya.oku(parca); });
        if (okunan == 0) throw Hata("dosya aktarım sırasında küçüldü");
        kalan -= okunan;
        co_return okunan;
    };
    auto ozetle = [&](std::span<const uint8_t> b) -> asio::awaitable<void> {
        co_await engelli(havuz, [&] { dosya.ozetle(b); });
    };
    auto yaz = [&](std::span<const uint8_t> b) -> asio::awaitable<void> {
        try {
            co_await asio::async_write(akis, asio::buffer(b.data(), b.size()), asio::use_awaitable);
        } catch (const std::system_error& e) {
            throw Hata(e.code().message());
        }
        if (durum) durum->gonderilen += b.size();
    };
    co_await hat(toplam, parca_boyutu, oku, ozetle, yaz);

    Ozet ozet = dosya.bitir();
    try {
        co_await asio::async_write(akis, asio::buffer(ozet), asio::use_awaitable);
    } catch (const std::system_error& e) {
        throw Hata(e.code().message());
    }
}

}  // namespace cekirdek::dosya
