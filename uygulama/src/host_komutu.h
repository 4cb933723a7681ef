// The headless host command: sets or clears the permanent password, or runs
// this computer's host without a window, printing a banner with what a
// viewer needs and then one line per host event.
#pragma once

#include <ostream>

#include "arg.h"
#include "cekirdek/oturum.h"
#include "host.h"

namespace movra_connect {

// The command `host` with the full argument list ("host" first). Returns
// when the host's event channel closes; a Yukselt event ends the process.
// Throws cekirdek::Hata (the caller prints "Hata: {}").
void host_komutu(const Argumanlar& argumanlar);

// The banner lines, from the running host's handle.
void afis_yaz(std::ostream& cikti, const host::HostBilgisi& bilgi);

// The line an event prints; nothing for none.
std::string olay_satiri(const cekirdek::oturum::HostOlayi& olay);

}  // namespace movra_connect
