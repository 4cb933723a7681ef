// The viewer's half of a session: connect to a host whose address is known,
// run the viewer side of the handshake, hand the accepted peer's
// description to the caller, start the session's tasks (round-trip-time
// publisher, control reader and writer, input writer, frame stream and
// datagram readers, clipboard, file endpoint and uploads) and run the
// picture loop, which reorders frames, decodes H.264 or applies tile
// updates and hands finished pictures to the caller.
//
// It knows no window: the caller feeds input and control messages through
// channels and takes pictures, the peer description and the host's control
// messages from channels. The caller ends the session by dropping the
// receiving end of the picture channel.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_ucu.h"
#include "cekirdek/kanal.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_goruntu.h"
#include "cekirdek/pano.h"
#include "quic/quic.h"

namespace cekirdek::oturum {

// ---- Sizes and times of the viewer's session ----

// Frames waiting between the readers and the picture loop.
inline constexpr std::size_t kare_kanali_kapasitesi = 64;
// The picture loop looks at its reorder buffers at least this often.
inline constexpr auto goruntu_tiki = std::chrono::milliseconds(50);
// A gap stalls delivery for 2 x rtt plus this before it is given up.
inline constexpr auto sira_payi = std::chrono::milliseconds(300);
// Frame streams read at once; a stream beyond them is given up at once.
// An honest host has a few on the way (one per frame, each soon answered or
// overtaken by its datagram copy); each held stream may hold up to
// azami_kare_yuku bytes.
inline constexpr std::size_t azami_acik_kare_akisi = 16;
// A frame stream not read whole within this is given up.
inline constexpr auto kare_akisi_suresi = std::chrono::seconds(10);
// How often the round-trip time is published.
inline constexpr auto rtt_araligi = std::chrono::milliseconds(500);
// The display size is looked up this often, at most this many times (one
// second in all). Often: the window starts while the session connects, and
// the session reads no pictures until the size is known or given up.
inline constexpr auto ekran_yoklama_araligi = std::chrono::milliseconds(5);
inline constexpr int ekran_yoklama_sayisi = 200;
// The smallest display size worth announcing to the host.
inline constexpr uint32_t en_kucuk_ekran_genisligi = 640;
inline constexpr uint32_t en_kucuk_ekran_yuksekligi = 480;

// ---- The user's sentences for a session's end ----

inline constexpr const char* paylasim_kaldirildi_metni = "Paylaşım kaldırıldı; bağlantı kesildi";
inline constexpr const char* karsidan_kesildi_metni = "Bağlantı karşı taraftan kesildi";
inline constexpr const char* baglanti_kapandi_metni = "bağlantı kapandı";

// ---- What the caller gives and gets ----

// The session's options; each is optional and absent by default.
struct BaglanSecenek {
    // Control messages the viewer wants sent to the host (the viewer uses
    // capacity 8). Absent: no control writer runs.
    std::optional<kanal::Alici<mesaj::Kontrol>> giden_kontrol;
    // Control messages for the viewer: approval-pending messages during the
    // handshake and every message the session does not handle itself
    // (unbounded). Absent: they are dropped.
    std::optional<kanal::Gonderen<mesaj::Kontrol>> gelen_kontrol;
    // Builds the system clipboard access on the session's clipboard thread.
    // Empty: no clipboard sharing on this side.
    pano::PanoKurucu pano;
    // Where files received from the host go, when the host allows file
    // transfer. Absent: this side refuses incoming files.
    std::optional<std::filesystem::path> gelen_klasoru;
    // An endpoint to connect from (one over a punched or relayed socket).
    // Absent: a fresh client endpoint for the session protocol.
    std::optional<quic::Uc> uc;
    // Account credentials, used when the host offers account logins.
    std::optional<std::pair<std::string, std::string>> hesap;
    // Transfer progress shared with the viewer. Empty: a fresh one.
    std::shared_ptr<dosya::AktarimDurumu> aktarim;
    // Where files fetched through the remote file panel are written.
    std::optional<std::filesystem::path> indirme_klasoru;
    // Uploads chosen in the remote file panel (unbounded). Absent: no
    // upload task runs.
    std::optional<kanal::Alici<Yukleme>> gonderilecek;
    // Receives the round-trip time in whole milliseconds every 500 ms.
    std::shared_ptr<std::atomic<uint32_t>> rtt_ms;
    // Buffers for tile pictures, given back by whoever shows them. Absent:
    // the session keeps a pool of its own.
    std::shared_ptr<ResimHavuzu> resim_havuzu;
    // Tile pictures go out as the session's canvas itself (GoruntuOlayi::
    // tuval) rather than as a copy each: for one reader that draws from it.
    bool ortak_tuval = false;
    // This computer's number for the hello. Absent: derived from the key.
    std::optional<uint32_t> numara;
    // The viewer's usable display size in points: width in the high 32
    // bits, height in the low 32 bits, 0 until known. Sent once to a host
    // of protocol level 2 or more.
    std::shared_ptr<const std::atomic<uint64_t>> ekran_boyutu;
    // Protocol level of the hello. Absent: this build's level (3).
    std::optional<uint16_t> seviye;
    // The host key the caller expects; a different one ends the handshake.
    std::optional<kimlik::AcikAnahtar> beklenen_anahtar;
};

// The host that accepted the session.
struct KarsiTaraf {
    std::string ad;             // from its hello
    std::string duzen_kimligi;  // keyboard-layout text of its hello
    kimlik::AcikAnahtar acik{};
    uint32_t numara = 0;
    bool yonetici = false;  // it runs with administrator rights
    bool hesapla = false;   // authenticated in account mode
    bool kalici = false;    // the permanent password opened the session
    bool denetim = false;   // the host applies this viewer's input
    bool dosya = false;     // file transfer is allowed
    bool pano = false;      // clipboard sharing is allowed

    bool operator==(const KarsiTaraf&) const = default;
};

// Runs one viewer session to its end. `karsi` is fulfilled once, right
// after the host's acceptance (dropped unfulfilled when the handshake
// fails); pictures go to `goruntu` without waiting for room (a full
// channel drops H.264 pictures and coalesces tile pictures); input events
// are read from `girdi`. Returns when the caller has dropped the receiving
// end of `goruntu` (having told the host with Ayril and closed the
// connection with code 0 "bitti"); throws Hata with the user's sentence
// when the connection ends (kapanis_hatasi), with the handshake's or the
// transport's text when connecting, the handshake or a write fails, or
// with the codec's text when no decoder can be made. Cancelling the task
// stops everything it started.
asio::awaitable<void> baglan_calistir(std::string sifre, std::string ad, std::string duzen_kimligi,
                                      kanal::Gonderen<KarsiTaraf> karsi,
                                      kanal::Gonderen<GoruntuOlayi> goruntu,
                                      kanal::Alici<mesaj::Girdi> girdi, BaglanSecenek secenek,
                                      asio::ip::udp::endpoint adres,
                                      std::shared_ptr<const kimlik::Kimlik> kimlik);

// The user's sentence for the way `baglanti` ended: a peer's application
// close with a reason beginning with "kesildi: paylasim" or "kesildi", and
// "bağlantı kapandı" for everything else (other reasons, transport errors,
// time-outs, a local close, or a connection still open).
std::string kapanis_hatasi(const quic::Baglanti& baglanti);
// The same, from a close record (absent: still open).
std::string kapanis_hatasi(const std::optional<quic::Kapanis>& kapanis);

}  // namespace cekirdek::oturum
