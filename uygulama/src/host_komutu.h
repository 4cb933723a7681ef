// The headless host command: sets or clears the permanent password, or runs
// this computer's host without a window, printing a banner with what a
// viewer needs and then one line per host event.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "arg.h"
#include "cekirdek/oturum.h"
#include "host.h"

namespace movra_connect {

// Reads the permanent password from standard input (one line), so that it
// never shows in the process list.
inline constexpr std::string_view kalici_sifre_stdin_bayragi = "--kalici-sifre-stdin";
inline constexpr std::string_view kalici_sifre_eksik_metni =
    "--kalici-sifre-belirle bir şifre ister (ya da şifreyi standart girdiden okuyan "
    "--kalici-sifre-stdin)";

// The permanent password to store, when asked for: with
// "--kalici-sifre-stdin" one line of `girdi`, else the value of
// "--kalici-sifre-belirle"; nothing when neither flag is given. Throws
// cekirdek::Hata: kalici_sifre_eksik_metni for "--kalici-sifre-belirle"
// without a value, or sifre_arg's errors (an empty line).
std::optional<std::string> kalici_sifre_secimi(const Argumanlar& argumanlar, std::istream& girdi);

// The command `host` with the full argument list ("host" first): stores the
// permanent password (kalici_sifre_secimi), removes it
// ("--kalici-sifre-sil"), or runs the host. Returns when the host's event
// channel closes; a Yukselt event ends the process. Throws cekirdek::Hata
// (the caller prints "Hata: {}"). The first form reads standard input.
void host_komutu(const Argumanlar& argumanlar);
void host_komutu(const Argumanlar& argumanlar, std::istream& girdi);

// The banner lines, from the running host's handle.
void afis_yaz(std::ostream& cikti, const host::HostBilgisi& bilgi);

// The line an event prints; nothing for none.
std::string olay_satiri(const cekirdek::oturum::HostOlayi& olay);

}  // namespace movra_connect
