#include "hizmet.h"

#include <utility>

#include "cekirdek/hata.h"

namespace movra_connect::hizmet {

void kur(const std::optional<std::filesystem::path>&) {
    throw cekirdek::Hata(yalniz_windows);
}

KuruluOnbellegi::KuruluOnbellegi(Saat saat, Denetim denetim)
    : saat_(std::move(saat)), denetim_(std::move(denetim)) {}

bool KuruluOnbellegi::sor() {
    std::lock_guard k(kilit_);
    const auto simdi = saat_();
    if (son_ && simdi - son_->second < omur) return son_->first;
    const bool cevap = denetim_();
    son_.emplace(cevap, simdi);
    return cevap;
}

bool kurulu_mu() {
    // Nothing installs a service on this platform, so the check itself is a
    // constant; the cache is kept so callers see the same timing everywhere.
    static KuruluOnbellegi onbellek([] { return std::chrono::steady_clock::now(); },
                                    [] { return false; });
    return onbellek.sor();
}

}  // namespace movra_connect::hizmet
