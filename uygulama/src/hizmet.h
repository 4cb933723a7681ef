// The background service: this platform has none, so installing it fails
// and the question whether it is installed is always answered no. The
// answer is still cached for 2 s because the host start-up and the main
// window ask it often, and a real check would cost a system call each time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace movra_connect::hizmet {

// The message of every service operation on this platform.
inline constexpr const char* yalniz_windows = "Hizmet yalnız Windows'ta";

// Would install the service with its data folder; here it always throws
// cekirdek::Hata(yalniz_windows) and ignores the folder.
void kur(const std::optional<std::filesystem::path>& veri);

// An answer with the instant it was found; a newer question within 2 s gets
// the same answer without looking again.
class KuruluOnbellegi {
  public:
    using Saat = std::function<std::chrono::steady_clock::time_point()>;
    using Denetim = std::function<bool()>;

    static constexpr std::chrono::seconds omur{2};

    KuruluOnbellegi(Saat saat, Denetim denetim);
    bool sor();

  private:
    Saat saat_;
    Denetim denetim_;
    std::mutex kilit_;
    std::optional<std::pair<bool, std::chrono::steady_clock::time_point>> son_;
};

// Whether the service is installed, through one process-wide cache.
bool kurulu_mu();

}  // namespace movra_connect::hizmet
