// Helpers shared by the file-transfer tests: a temporary folder that cleans
// up after itself, and small file utilities.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace dosya_test {

namespace fs = std::filesystem;

class GeciciKlasor {
  public:
    GeciciKlasor() {
        std::string sablon = (fs::temp_directory_path() / "movra-dosya-XXXXXX").string();
        if (!::mkdtemp(sablon.data())) throw std::runtime_error("mkdtemp");
        yol_ = sablon;
    }
    ~GeciciKlasor() {
        std::error_code yoksay;
        // Unreadable folders made by a test must not stop the clean-up.
        for (auto it = fs::recursive_directory_iterator(
                 yol_, fs::directory_options::skip_permission_denied, yoksay);
             it != fs::recursive_directory_iterator(); it.increment(yoksay)) {
            if (it->is_directory(yoksay) && !it->is_symlink(yoksay))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, yoksay);
        }
        fs::permissions(yol_, fs::perms::owner_all, fs::perm_options::add, yoksay);
        fs::remove_all(yol_, yoksay);
    }
    GeciciKlasor(const GeciciKlasor&) = delete;
    GeciciKlasor& operator=(const GeciciKlasor&) = delete;

    const fs::path& yol() const { return yol_; }
    fs::path operator/(const fs::path& alt) const { return yol_ / alt; }

  private:
    fs::path yol_;
};

inline void yaz(const fs::path& yol, const std::string& icerik) {
    fs::create_directories(yol.parent_path());
    std::ofstream f(yol, std::ios::binary | std::ios::trunc);
    f << icerik;
}

inline std::string oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Sets a file's modification time (seconds since 1970, may be negative).
inline void zaman_ver(const fs::path& yol, int64_t saniye) {
    struct timeval t[2] = {{static_cast<time_t>(saniye), 0}, {static_cast<time_t>(saniye), 0}};
    ::lutimes(yol.c_str(), t);
}

// Deterministic content of n bytes.
inline std::string icerik(std::size_t n, uint32_t tohum = 1) {
    std::string s(n, '\0');
    uint32_t x = tohum * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace dosya_test
