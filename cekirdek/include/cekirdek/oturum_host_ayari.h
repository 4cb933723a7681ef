// The host session's settings: what a session reads of the host's settings
// and of the account acceptance, gathered once per session by the host
// server, with the times of the local user's approval and the input
// injector that every session shares. A header of its own so that the
// session's control dispatcher reads them without the session itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cekirdek/dosya.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/girdi.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/oturum.h"
#include "cekirdek/pano.h"
#include "cekirdek/paylasim.h"

namespace cekirdek::oturum {

// The input injector, shared by the host server with each session in turn.
using PaylasilanGirdi = Paylasilan<std::unique_ptr<girdi::GirdiUygulayici>>;

// The local user's approval: how long the viewer is told to wait, and how
// long the session waits for the answer.
inline constexpr uint32_t onay_bildirilen_saniye = 30;
inline constexpr auto onay_siniri = std::chrono::seconds(32);

// What the session reads of the host's settings and of the account
// acceptance, gathered once by the host server for each session. Absent
// callbacks switch their feature off.
struct HostOturumAyari {
    // Approval: the host's own demand, or the account's; empty: none.
    OnayIstegi onay_iste;
    std::chrono::nanoseconds onay_suresi = onay_siniri;
    // Host events for the user interface: the session started (after the
    // approval), the viewer's elevation request succeeded.
    std::function<void(const std::string& ad, uint32_t numara)> baglandi;
    std::function<void()> yukseltildi;
    std::optional<std::filesystem::path> gelen_klasoru;
    pano::PanoKurucu pano_kurucu;
    bool hizmet = false;
    uint32_t azami_kbit = 8000;
    // Signalled by the user interface to cut the running session.
    std::shared_ptr<dosya::Tetik> kesme_istegi;
    std::shared_ptr<dosya::AktarimDurumu> aktarim;
    dosya::Erisim dosya_erisimi;
    // The account may only watch: input, files and clipboard refused.
    bool sadece_izleme = false;
    // Asked every `denetim_araligi` whether an account's sharing still
    // stands (false withdraws it; nothing counts as yes). Empty: not asked.
    std::function<std::optional<bool>()> paylasim_denetimi;
    std::chrono::nanoseconds denetim_araligi = std::chrono::seconds(60);
    // For the control dispatcher.
    std::shared_ptr<const kimlik::Kimlik> kimlik;
    Islem yetki_iste;
    bool yonetici = false;
    // Handed over only when the permanent password opened the session.
    HesapIslemi hesaba_bagla;
};

}  // namespace cekirdek::oturum
