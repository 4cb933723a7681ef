// The encoder benchmark command: encodes and decodes synthetic 1920 x 1080
// frames on the calling thread for a while and reports rate, cost and size.
#pragma once

#include <ostream>
#include <string_view>

#include "arg.h"

namespace movra_connect {

inline constexpr std::string_view sifir_kbit_metni = "--kbit en az 1 olmalı (kbit/sn)";

// Reads `--sure` (seconds, 5), `--kbit` (4000) and `--ekran` (1-based) from
// the list and writes its report to `cikti`. Throws cekirdek::Hata:
// sifir_kbit_metni for a rate of 0, "böyle bir ekran yok", "OpenH264
// kareleri çözemedi (decoded/encoded)", or the capture/encoder/decoder
// error.
void kodlayici_sina(const Argumanlar& argumanlar, std::ostream& cikti);

}  // namespace movra_connect
