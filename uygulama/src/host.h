// Host start-up: turns the running process into a host. Loads this
// computer's identity and settings, settles the computer number and both
// passwords, builds the state the user interface reads (HostBilgisi), opens
// the QUIC endpoint, starts the LAN discovery responder, the host server's
// accept loop and, with a signalling server, the registration.
//
// Also here: the continuation record a relaunch would carry over, the
// choice of the signalling server (shared with the viewer) and the
// server-assigned number's file.
//
// Threads: baslat runs on the caller's thread and leaves its tasks on the
// given multi-thread runtime; they end only with the runtime. The shared
// values of HostBilgisi are the very ones the host server uses; each is
// locked briefly, never across a wait.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "arg.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kesif.h"
#include "cekirdek/oturum.h"
#include "cekirdek/paylasim.h"
#include "host_kayit.h"
#include "onay.h"

namespace movra_connect::host {

// The signalling server when none is named: a host name; the signalling
// port is added when it is resolved.
inline constexpr std::string_view varsayilan_sunucu = "sinyal.movrazoredez.com";
// The port asked for when no other is given.
inline constexpr uint16_t varsayilan_port = 7070;
// A continuation's port may still be held by the instance that wrote it:
// it is tried this many more times, this far apart (about 10 s in all).
inline constexpr int devam_yeniden_deneme = 40;
inline constexpr auto devam_deneme_araligi = std::chrono::milliseconds(250);
// The screen of a host without a display.
inline constexpr uint32_t sentetik_genislik = 1280;
inline constexpr uint32_t sentetik_yukseklik = 720;
// The stream rate ceiling of every session of this host.
inline constexpr uint32_t azami_kbit = 8000;

inline constexpr const char* yetki_yok_metni = "Yönetici yetkisi isteme yalnız Windows'ta";

// What the caller asks of the host.
struct HostSecenek {
    std::optional<std::string> sunucu;  // signalling server; absent: no registration
    uint16_t port = varsayilan_port;
    bool sinama = false;    // print input events instead of injecting them
    bool sentetik = false;  // synthetic screen instead of the display
    bool pano = true;       // clipboard sharing and receiving files allowed at all
    bool arayuz = false;    // the host runs inside the main window
    bool hizmet = false;    // this host is the background service itself
};

// What a relaunch with administrator rights carries over.
struct Devam {
    std::string kimlik;                 // path of the identity file
    std::string gecici;                 // the temporary password
    std::optional<std::string> kalici;  // the permanent password
    uint16_t port = 0;
    bool sinama = false;
    bool sentetik = false;
    bool arayuz = false;  // relaunch as the main window
    bool operator==(const Devam&) const = default;
};

// The record as one compact JSON object, members in their fixed order.
// Throws json::JsonHatasi when a text is not valid UTF-8 (an identity path
// that no reader could take back unchanged).
std::string devam_kodla(const Devam& devam);

// Parses a record: "kimlik", "gecici", "port", "sinama" and "sentetik" are
// required, "kalici" (string or null) and "arayuz" may be missing, other
// members are skipped, a member given twice or any fault gives nothing.
std::optional<Devam> devam_coz(std::string_view metin);

// Reads a continuation file, opening sealed content. The file is deleted
// once it has given a valid record; a file that cannot be read or parsed
// is left alone (the path comes from the command line, and a mistyped one
// must not cost the user a file). Nothing on any failure.
std::optional<Devam> devam_oku(const std::filesystem::path& yol);

// The signalling server chosen by the command line and the environment:
// none with "--sunucu-yok"; else the argument after the first "--sunucu"
// that has one; else $MOVRA_SUNUCU when set and valid UTF-8 (also empty);
// else varsayilan_sunucu.
std::optional<std::string> sunucu_secimi(const Argumanlar& argumanlar);

// Whether this host uses its own session files ("kimlik-oturum.bin",
// "numara-oturum.txt") because the background service is installed. Set by
// every baslat, first of all; false before.
bool kimlik_eki_mi();

// The number file: the data folder plus "numara.txt", or
// "numara-oturum.txt" while kimlik_eki_mi().
std::filesystem::path numara_dosyasi();

// The number kept in the number file: its text trimmed, at most one leading
// "+", decimal digits fitting 32 bits. Nothing for a missing or unreadable
// file or any other text.
std::optional<uint32_t> kayitli_numara();

// kayitli_numara, else the number derived from the identity "kimlik.bin"
// (created when missing); nothing when the identity cannot be loaded.
std::optional<uint32_t> numara_bilgisi();

// The viewer connected now: its name and number.
using Bagli = cekirdek::Paylasilan<std::optional<std::pair<std::string, uint32_t>>>;

// The running host's handle.
struct HostBilgisi {
    std::string ad;          // the computer name
    std::string parmak_izi;  // security code of the identity key
    cekirdek::Paylasilan<std::string> gecici_sifre;
    cekirdek::Paylasilan<std::optional<std::string>> kalici_sifre;
    std::shared_ptr<std::atomic<uint32_t>> numara;  // the live number
    SunucuDurumu sunucu_durumu;
    cekirdek::kesif::PaylasilanTakmaAd takma_ad;
    std::optional<boru::Uzak> uzak;  // never set by this start-up
    Bagli bagli;
    std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim;
    std::shared_ptr<boru::OnayMerkezi> onay_merkezi;
    std::shared_ptr<std::atomic<bool>> yerel_ag;
    uint32_t ilk_numara = 0;
    uint16_t port = 0;      // the port the endpoint is bound to
    bool yonetici = false;  // never set by this start-up
    bool sinama = false;
    std::optional<std::string> yerel_ip;
};

// The temporary password's lifetime for the setting in minutes: 0 and
// anything beyond the clock's range mean never.
std::chrono::nanoseconds sifre_omru(uint32_t dakika);

// Starts host mode on `calisma` (a runtime whose threads the caller runs).
// Throws cekirdek::Hata when the identity cannot be loaded, when the
// private folder for received files is unusable, or when no endpoint can
// be bound; nothing is left running then. A taken port without a
// continuation moves to a free one, saying so on standard error.
HostBilgisi baslat(asio::io_context& calisma, const HostSecenek& secenek,
                   std::optional<Devam> devam,
                   cekirdek::kanal::Gonderen<cekirdek::oturum::HostOlayi> olaylar,
                   std::shared_ptr<cekirdek::dosya::Tetik> kesme_istegi);

}  // namespace movra_connect::host
