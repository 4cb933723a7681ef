/*
 * Lists the displays of an X server as rectangles in a fixed order and decides which one is
 * selected. ekran_listesi asks RandR for the monitors, or takes the whole root window when RandR
 * is too old, and passes the result through sirala_ve_adlandir. ilk_secim and yeniden_sec return
 * indexes into such a list, so an index holds only for the list it was computed from.
 */
#include "platform/ekranlar.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <string>

namespace platform {

namespace {

// RandR gained monitors in version 1.5.
constexpr int randr_monitor_ana = 1;
constexpr int randr_monitor_alt = 5;

bool monitor_destegi_var_mi(Display* ekran) {
    int olay = 0, hata = 0, ana = 0, alt = 0;
    if (!XRRQueryExtension(ekran, &olay, &hata)) return false;
    if (!XRRQueryVersion(ekran, &ana, &alt)) return false;
    // 1.5 and 2.0 pass, 1.4 does not.
    return ana > randr_monitor_ana || (ana == randr_monitor_ana && alt >= randr_monitor_alt);
}

EkranBilgisi kok_pencere(Display* ekran, int no) {
    EkranBilgisi e;
    // Clamped before the cast, as a negative size would wrap to a huge unsigned one.
    e.genislik = static_cast<uint32_t>(std::max(DisplayWidth(ekran, no), 0));
    e.yukseklik = static_cast<uint32_t>(std::max(DisplayHeight(ekran, no), 0));
    e.birincil = true;
    return e;
}

}  // namespace

std::vector<EkranBilgisi> sirala_ve_adlandir(std::vector<EkranBilgisi> ekranlar) {
    // Stable, so mirrored monitors with the same origin keep the order the server gave them.
    std::stable_sort(ekranlar.begin(), ekranlar.end(), [](const auto& a, const auto& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    for (std::size_t i = 0; i < ekranlar.size(); ++i) {
        ekranlar[i].ad = "Ekran " + std::to_string(i + 1);
    }
    return ekranlar;
}

std::size_t ilk_secim(const std::vector<EkranBilgisi>& ekranlar) {
    const auto birincil =
        std::find_if(ekranlar.begin(), ekranlar.end(), [](const auto& e) { return e.birincil; });
    // Also 0 for an empty list, so callers must check for that before indexing.
    return birincil == ekranlar.end() ? 0 : static_cast<std::size_t>(birincil - ekranlar.begin());
}

std::size_t yeniden_sec(const std::vector<EkranBilgisi>& eski, std::size_t eski_secili,
                        const std::vector<EkranBilgisi>& yeni) {
    if (eski_secili < eski.size()) {
        const auto& onceki = eski[eski_secili];
        // Matched by origin alone: a monitor that only changes resolution stays selected, one that
        // moves falls back to ilk_secim.
        const auto ayni = std::find_if(yeni.begin(), yeni.end(), [&](const auto& e) {
            return e.x == onceki.x && e.y == onceki.y;
        });
        if (ayni != yeni.end()) return static_cast<std::size_t>(ayni - yeni.begin());
    }
    return ilk_secim(yeni);
}

std::vector<EkranBilgisi> ekran_listesi(const x11::Baglanti& baglanti) {
    baglanti.denetle();
    Display* ekran = baglanti.ham();
    std::vector<EkranBilgisi> liste;
    if (!monitor_destegi_var_mi(ekran)) {
        liste.push_back(kok_pencere(ekran, baglanti.ekran_no()));
    } else {
        int adet = 0;
        XRRMonitorInfo* monitorler = XRRGetMonitors(ekran, baglanti.kok(), True, &adet);
        for (int i = 0; i < adet; ++i) {
            const XRRMonitorInfo& m = monitorler[i];
            if (m.width <= 0 || m.height <= 0) continue;
            EkranBilgisi e;
            e.x = m.x;
            e.y = m.y;
            e.genislik = static_cast<uint32_t>(m.width);
            e.yukseklik = static_cast<uint32_t>(m.height);
            e.birincil = m.primary != 0;
            liste.push_back(e);
        }
        if (monitorler != nullptr) XRRFreeMonitors(monitorler);
    }
    // Checked again because a connection lost during the queries could pass for a short or empty
    // list.
    baglanti.denetle();
    return sirala_ve_adlandir(std::move(liste));
}

}  // namespace platform
