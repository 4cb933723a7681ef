// The bar across the top of the main window: wordmark, page tabs, the host
// status and the "Menü" menu with the theme switcher. Drawn once per frame
// on the drawing thread; it changes nothing itself but the theme preference
// and appends actions.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arayuz/mod.h"

namespace movra_connect::arayuz::ust {

// Height of the bar.
inline constexpr float yukseklik = 58;

// What the host status shows: label, dot colour (none: the start-up failure,
// drawn without a dot and in weak text) and hover text.
struct Durum {
    std::string etiket;
    std::optional<ImU32> nokta;
    std::optional<std::string> ipucu;
    bool operator==(const Durum&) const = default;
};

// The host's side of the status. `sunucu` is the registration state: absent
// before the first attempt, (true, text) registered, (false, error) not.
struct HostDurumu {
    std::optional<std::pair<bool, std::string>> sunucu;
    bool yerel_ag = false;
};

// The status for the host's state (none when no host runs), the incoming
// session and the host's start-up error; nothing when neither host nor error.
std::optional<Durum> durum_sec(const std::optional<HostDurumu>& host, bool gelen_oturum,
                               const std::optional<std::string>& host_hatasi, const Palet& p);

// The host's side of the status as the window's host handle holds it now:
// its registration state and local-network flag; none without a host.
std::optional<HostDurumu> host_durumu(const Arayuz& a);

// Index of the tab selected for a page: 0 Bağlan, 1 Adres defteri,
// 2 Geçmiş, 3 Ayarlar.
int sekme(const Sayfa& sayfa);

// Draws the whole bar at the top of the current window.
void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);

}  // namespace movra_connect::arayuz::ust
