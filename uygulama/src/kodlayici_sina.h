// The encoder benchmark command: encodes and decodes synthetic 1920 x 1080
// frames on the calling thread for a while and reports rate, cost and size.
#pragma once

#include <ostream>

#include "arg.h"

namespace movra_connect {

// Reads `--sure` (seconds, 5), `--kbit` (4000) and `--ekran` (1-based) from
// the list and writes its report to `cikti`. Throws cekirdek::Hata: "böyle
// bir ekran yok", "OpenH264 kareleri çözemedi (decoded/encoded)", or the
// capture/encoder/decoder error.
void kodlayici_sina(const Argumanlar& argumanlar, std::ostream& cikti);

}  // namespace movra_connect
