// The scripted end-to-end test of a remote host: connect as a viewer with a
// password, play a fixed input script into the session, keep only the newest
// picture and write it as a binary PPM. One script instead asks the host for
// administrator rights and checks that it comes back after its restart.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arg.h"
#include "cekirdek/kanal.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/oturum_istemci.h"

namespace movra_connect::sina {

using Sure = std::chrono::milliseconds;
// How a script waits; the command waits on the runtime's timers, tests
// record the pauses instead.
using Bekle = std::function<asio::awaitable<void>(Sure)>;
asio::awaitable<void> zamanlayici_ile_bekle(Sure sure);

// The newest picture, written by the frame keeper and taken once by the
// command.
struct SonKare {
    std::mutex kilit;
    std::optional<cekirdek::oturum::GoruntuOlayi> kare;
};

// "--tikla x,y": both sides finite decimal fractions, scaled to 0..65535
// (clamped, then truncated). Absent when the value does not parse.
std::optional<cekirdek::mesaj::FareKonum> tikla_coz(std::string_view deger);

// Plays the script chosen by "--betik" (absent or unknown: the default
// script) into `girdi`. Throws Hata("channel closed") when the session has
// gone.
asio::awaitable<void> betik_calistir(std::optional<std::string> ad, const Argumanlar& argumanlar,
                                     const cekirdek::kanal::Gonderen<cekirdek::mesaj::Girdi>& girdi,
                                     const Bekle& bekle);

// The control printer's line for a message, or nothing for messages it
// does not report.
std::optional<std::string> kontrol_satiri(const cekirdek::mesaj::Kontrol& mesaj);

// The binary PPM ("P6") of a picture.
std::string ppm(const cekirdek::oturum::GoruntuOlayi& kare);

// Takes the newest picture out of the slot and writes it to `yol`; returns
// the line to print. Throws Hata("hiç kare gelmedi") when there is none, or
// with the file system's message.
std::string son_kareyi_yaz(SonKare& yuva, const std::filesystem::path& yol);

// What a reconnection keeps of the first connection: the target as typed,
// the server choice, the password, and the key the host proved then
// (absent for an address typed by hand, which is never pinned).
struct Yeniden {
    std::string hedef;
    std::optional<std::string> sunucu;
    std::string sifre;
    std::optional<cekirdek::kimlik::AcikAnahtar> anahtar;
};

// The pace of the reconnection after an approved administrator request.
struct YenidenSureleri {
    Sure ara = std::chrono::seconds(1);    // before every attempt
    Sure kabul = std::chrono::seconds(3);  // for the new session's acceptance
    int deneme = 30;
};

// Connects again until a session is accepted. Every attempt resolves the
// target afresh (a relayed or punched route serves one session) and still
// requires the first connection's key; a failed attempt is not reported.
// Prints "Yeniden bağlandı ({n}. deneme): {ad} — yönetici: {true|false}";
// throws Hata("yeniden bağlanılamadı") after the last attempt, or the
// identity store's message.
asio::awaitable<void> yeniden_baglan(const Yeniden& y, std::ostream& cikti,
                                     YenidenSureleri sureler = {});

// The whole command, run on a multi-thread runtime of its own; lines go to
// `cikti`. The password is the value of "--sifre", or with "--sifre-stdin"
// one line of `girdi` (sifre_arg). Throws Hata with the command's failure.
void calistir(const Argumanlar& argumanlar, std::istream& girdi, std::ostream& cikti);

}  // namespace movra_connect::sina
