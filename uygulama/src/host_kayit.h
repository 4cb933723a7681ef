// The host's registration at its signalling server: one loop per host that
// keeps a registration up for as long as the host runs, learns the computer
// number the server assigns, keeps the status the user interface shows, and
// hands every viewer that asks for this host through the server to a relay
// acceptance of its own.
//
// Threads: the loop, its per-attempt request dispatcher and the relay
// acceptances are tasks on the host's multi-thread async runtime. They hold
// the host server and the status by shared reference; the status mutex is
// held only to read or replace the value.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cekirdek/aktarici.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/paylasim.h"
#include "cekirdek/sinyal.h"

namespace movra_connect::host {

using namespace std::chrono_literals;

// The registration status the user interface shows: absent while no server
// is chosen, else (reachable over the Internet, status text).
using SunucuDurumu = cekirdek::Paylasilan<std::optional<std::pair<bool, std::string>>>;

inline constexpr std::string_view ulasilabilir_metni = "İnternetten bağlanılabilir";
// Filled with the error text of the attempt that just ended.
inline constexpr std::string_view baglanti_yok_kalibi = "İnternet bağlantısı yok ({})";
// What host start-up puts in the status before the first attempt.
inline constexpr std::string_view baglaniliyor_metni = "Sunucuya bağlanılıyor…";
// The version the host registers with.
inline constexpr std::string_view kayit_surumu = "0.1.0";

// The back-off between attempts: 3 s at the start and again after a
// confirmed registration, doubled after every attempt up to 15 s, each wait
// varied by a factor drawn from [0.8, 1.2) so that many hosts cut off
// together do not come back in step.
inline constexpr std::chrono::milliseconds ilk_bekleme = 3s;
inline constexpr std::chrono::milliseconds en_uzun_bekleme = 15s;
inline constexpr double en_kucuk_carpan = 0.8;
inline constexpr double en_buyuk_carpan = 1.2;

// The back-off rule without waiting: the state between attempts.
class GeriCekilme {
  public:
    // The wait before the next attempt, given whether the attempt that just
    // ended had been confirmed and a factor in [0.8, 1.2); advances the
    // delay for the attempt after.
    std::chrono::milliseconds sonraki(bool onaylanmisti, double carpan);
    std::chrono::milliseconds gecikme() const { return gecikme_; }

  private:
    std::chrono::milliseconds gecikme_ = ilk_bekleme;
};

// What the loop waits with and draws from; tests pass their own. Empty
// members take the real thing.
struct KayitAyari {
    // Sleeps on the calling coroutine's executor.
    std::function<asio::awaitable<void>(std::chrono::milliseconds)> uyu;
    // A factor uniformly drawn from [0.8, 1.2).
    std::function<double()> carpan;
    // The number file's path, asked at every confirmation (the host's data
    // folder can name another file later in the process).
    std::function<std::filesystem::path()> numara_dosyasi;
    cekirdek::sinyal::SinyalSureleri sureler;
    cekirdek::sinyal::DelikSureleri delik;
    std::chrono::milliseconds aktarici_bekleme = cekirdek::oturum::aktarici_siniri;
};

// The registration loop. Given the server address text (default port 7170
// when it holds none), the shared host server and the shared status; never
// returns: every attempt ends with an error, which goes into the status as
// "İnternet bağlantısı yok ({})", and the next attempt follows after the
// back-off. A confirmation stores the number in the server's shared number,
// writes it to the number file (a write failure is ignored) and sets the
// status to "İnternetten bağlanılabilir". Start it as a detached task; it
// stops with the runtime (or when its task is cancelled).
asio::awaitable<void> sunucu_kaydi(std::string sunucu_adresi,
                                   std::shared_ptr<cekirdek::oturum::HostSunucusu> sunucu,
                                   SunucuDurumu durum, KayitAyari ayar = {});

// One attempt: resolves, registers, then passes every Gelen to a relay
// acceptance until the registration breaks. Always ends by throwing
// cekirdek::Hata with the attempt's error text. `onaylandi` is set once the
// server confirmed the registration.
asio::awaitable<void> kayit_denemesi(const std::string& sunucu_adresi,
                                     const std::shared_ptr<cekirdek::oturum::HostSunucusu>& sunucu,
                                     const SunucuDurumu& durum, const KayitAyari& ayar,
                                     bool& onaylandi);

// Writes the number as decimal digits without a line end, like every file
// of the data folder: atomically (a unique temporary, synced, renamed) and
// readable by this user only. Returns false when it could not.
bool numara_yaz(const std::filesystem::path& dosya, uint32_t numara);

}  // namespace movra_connect::host
