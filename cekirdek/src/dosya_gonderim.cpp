/*
 * Opens a file for one front-to-back read and hands out its bytes. The object owns one descriptor:
 * ac creates it, a move passes it on, the destructor closes it. A read that starts at konum first
 * needs onek_ozetle, which hashes the prefix through the same file offset, leaving the next oku
 * exactly at konum.
 */
#include "cekirdek/dosya_gonderim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace cekirdek::dosya {

namespace {

[[noreturn]] void sistem_hatasi(int hata_no) {
    throw Hata(std::system_category().message(hata_no));
}

}  // namespace

OkunanDosya OkunanDosya::ac(const std::filesystem::path& yol) {
    int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) sistem_hatasi(errno);
    // Sequential reading of the whole file: let the kernel read ahead.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return OkunanDosya(fd);
}

// The source is left with -1, so its destructor does not close the descriptor a second time.
OkunanDosya::OkunanDosya(OkunanDosya&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), ozet_(std::move(o.ozet_)) {}

OkunanDosya::~OkunanDosya() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t OkunanDosya::oku(std::span<uint8_t> tampon) {
    for (;;) {
        ssize_t r = ::read(fd_, tampon.data(), tampon.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            sistem_hatasi(errno);
        }
        return static_cast<std::size_t>(r);
    }
}

void OkunanDosya::onek_ozetle(uint64_t konum) {
    if (konum == 0) return;
    std::vector<uint8_t> tampon(static_cast<std::size_t>(std::min<uint64_t>(konum, parca_boyutu)));
    uint64_t kalan = konum;
    while (kalan > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kalan, tampon.size()));
        std::size_t r = oku(std::span(tampon.data(), n));
        // Zero means the file ended before konum; short reads are fine, as only r bytes are hashed
        // and counted.
        if (r == 0) throw Hata("dosya küçülmüş");
        ozetle(std::span(tampon.data(), r));
        kalan -= r;
    }
}

}  // namespace cekirdek::dosya
