// A file's whole content read or written in one call, and its permission
// bits, for tests that set up and check files byte for byte. A file that cannot be opened, read or
// written throws, so a test never compares against a read that failed.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace movra_connect::sinama {

inline std::string dosya_oku(const std::filesystem::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    if (!f) throw std::runtime_error("dosya açılamadı: " + yol.string());
    std::string icerik{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) throw std::runtime_error("dosya okunamadı: " + yol.string());
    return icerik;
}

// Creates the file or replaces its content.
inline void dosya_yaz(const std::filesystem::path& yol, std::string_view icerik) {
    std::ofstream f(yol, std::ios::binary | std::ios::trunc);
    if (!f || !f.write(icerik.data(), static_cast<std::streamsize>(icerik.size())) || !f.flush())
        throw std::runtime_error("dosya yazılamadı: " + yol.string());
}

// As dosya_yaz, creating the folders on the way first.
inline void klasoruyle_yaz(const std::filesystem::path& yol, std::string_view icerik) {
    std::filesystem::create_directories(yol.parent_path());
    dosya_yaz(yol, icerik);
}

// The permission bits (07777) of the file or folder itself.
inline mode_t dosya_kipi(const std::filesystem::path& yol) {
    struct stat d {};
    if (::stat(yol.c_str(), &d) != 0) throw std::runtime_error("dosya yok: " + yol.string());
    return d.st_mode & 07777;
}

}  // namespace movra_connect::sinama
