// The host's side of one session, after the handshake has authenticated the
// viewer: the local user's approval, the announcements, the session's
// workers (control dispatcher, stream acceptor with its input and file
// tasks, watchdogs, clipboard, file endpoint, capture-and-encode thread) and
// the frame sender, then the ordered end. What it reads of the host's
// settings (HostOturumAyari) is in oturum_host_ayari.h, the dispatcher in
// oturum_kontrol.h.
#pragma once

#include <asio.hpp>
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
#include "cekirdek/dosya_ucu.h"
#include "cekirdek/girdi.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum.h"
#include "cekirdek/oturum_dongu.h"
#include "cekirdek/oturum_gonderim.h"
#include "cekirdek/oturum_host_ayari.h"
#include "cekirdek/oturum_sunucu.h"
#include "cekirdek/pano.h"
#include "cekirdek/paylasim.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

// What the local user is told when the approval does not come.
inline constexpr const char* onay_reddi_metni = "Bilgisayardaki kullanıcı bağlantıyı reddetti";
inline constexpr const char* onay_yanitsiz_metni =
    "Bilgisayardaki kullanıcı yanıt vermedi (ya da ekran başında oturum açmış kimse yok)";

// The viewer as the handshake left it.
struct Karsi {
    std::string ad;
    uint32_t numara = 0;
    uint16_t seviye = 1;  // protocol level of its hello
};

// The session's permissions, fixed once after the approval.
struct OturumIzinleri {
    bool denetim = false;
    bool dosya = false;
    bool pano = false;
    bool dosya_yoneticisi = false;

    bool operator==(const OturumIzinleri&) const = default;
};
OturumIzinleri izinleri_hesapla(const HostOturumAyari& ayar);

// Tile mode: a viewer of level 3 or more, unless MOVRA_KARO is exactly "0"
// (`movra_karo` is its value, null when unset).
bool karo_kipi_mi(uint16_t seviye, const char* movra_karo);

// Asks the source for a whole frame of the current picture (a new session
// starts from a full picture, even of a still screen), then selects the
// first display flagged as main when another one is selected; a refusal of
// the source is ignored.
void ana_ekrani_sec(const PaylasilanYakalayici& yakalayici);

// How a session ended.
struct HostOturumSonucu {
    bool kare_gonderimi = false;      // frame sending was reached
    std::optional<std::string> hata;  // the end text printed, if any
};

// Test hooks of a session (all empty in the product).
struct OturumKancalari {
    KareKancalari kare;
    // Every frame feedback message (6, 7, 32) the dispatcher handled.
    std::function<void(const mesaj::Kontrol&)> geri_bildirim;
    // The send state, once made (to read the rate).
    std::function<void(const PaylasilanGonderim&)> gonderim;
};

// Runs one host session on an authenticated connection whose control
// stream the viewer opened; lifts the connection's pre-login limits
// (quic::Baglanti::dogrulandi). Throws Hata when a write fails before frame
// sending; from frame sending on every failure ends the session normally,
// with "oturum bitti: {}" on standard error.
asio::awaitable<HostOturumSonucu> host_oturumu(
    quic::Baglanti baglanti, quic::GonderYarisi kontrol_gonder, quic::AlYarisi kontrol_al,
    std::shared_ptr<const HostOturumAyari> ayar, PaylasilanYakalayici yakalayici,
    PaylasilanGirdi girdi, Karsi karsi, OturumKancalari kancalar = {});

// The session settings for one login: the host's settings read through the
// viewer's acceptance (the approval callback that applies, view-only
// accounts, the share check only for a personal account, the account link
// only for the permanent password).
HostOturumAyari oturum_ayari(const HostAyari& ayar, const Dogrulanan& karsi);

// What the host server runs after each login: host_oturumu with the
// server's screen source and input injector.
OturumCalistirici host_oturumu_calistirici();

}  // namespace cekirdek::oturum
