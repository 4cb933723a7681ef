// The host's control dispatcher: reads every control message the viewer
// sends after the handshake and acts on it, one message at a time. Short
// work is done inline; work that can block (screen source, input injector,
// file system, the application's callbacks) runs on the session's blocking
// pool, awaited where the order of later messages depends on it (screen
// choice, screen size, account link); long exchanges (elevation, listings,
// file-manager sends) run as tasks of their own so the reader keeps reading.
// The screen-list announcement is built here, for the screen choice and for
// the host session, which also announces at its start and after a change.
#pragma once

#include <asio.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cekirdek/dosya_ucu.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum.h"
#include "cekirdek/oturum_dongu.h"
#include "cekirdek/oturum_host_ayari.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

inline constexpr std::size_t azami_imza_istegi = 512;
inline constexpr const char* hesap_yalniz_kalici_metni =
    "Bu bilgisayar yalnız kalıcı şifreyle hesaba bağlanabilir";
inline constexpr const char* zaten_yonetici_metni =
    "Bu bilgisayarda Movra Zoredez zaten yönetici yetkisiyle çalışıyor";
inline constexpr const char* yetki_istenemez_metni = "Bu sürüm yönetici yetkisi isteyemiyor";
inline constexpr const char* dosya_kapali_metni = "Bu bilgisayarda dosya aktarımı kapalı";
// The screen source takes the viewer's size up to this.
inline constexpr uint32_t azami_goruntuleyici_genisligi = 7680;
inline constexpr uint32_t azami_goruntuleyici_yuksekligi = 4320;

// Everything the dispatcher works with, handed over by the session.
struct KontrolGirdisi {
    quic::Baglanti baglanti;
    std::shared_ptr<KontrolYazici> yazici;
    std::shared_ptr<DosyaUcu> uc;
    PaylasilanGonderim gonderim;
    PaylasilanYakalayici yakalayici;
    PaylasilanGirdi girdi;
    std::optional<PanoKanali> pano;  // present while clipboard sharing runs
    std::shared_ptr<const HostOturumAyari> ayar;
    bool dosya_yoneticisi = false;
    // Runs blocking jobs; must outlive every job the dispatcher starts.
    asio::any_io_executor havuz;
    std::function<void(const mesaj::Kontrol&)> geri_bildirim;  // test hook
};

// Reads the display list and the selection (screen source locked), tells
// the input injector the selected display or none (injector locked, after
// the screen source is released) and returns the screen-list message.
mesaj::Kontrol ekranlari_bildir(const PaylasilanYakalayici& yakalayici,
                                const PaylasilanGirdi& girdi);

// The text a host signs for request `istek`: the remote-link label, the
// request, ":" and the public key in lower-case hex.
std::string imza_metni(std::string_view istek, const kimlik::AcikAnahtar& acik);

// The reply to a signed-proof request (27).
mesaj::ImzaYaniti imza_yaniti(const HostOturumAyari& ayar, const std::string& istek);

// Reads and handles control messages until the viewer says goodbye or the
// stream fails; then sets `dur`. Never throws.
asio::awaitable<void> kontrol_gorevi(quic::AlYarisi al, KontrolGirdisi g);

}  // namespace cekirdek::oturum
