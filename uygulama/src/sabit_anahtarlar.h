// The pinned peer keys: the public key each computer showed the first time
// it was reached under a target text, kept in "bilinen-bilgisayarlar.json"
// of the data folder, so that a later connection can tell that computer from
// an impostor. The store is one JSON object from target (trimmed, lower
// case) to the key as 64 hexadecimal digits, written with a two-space indent
// through sistem::atomik_yaz (mode 0600). Plain blocking calls without locks:
// of two pins at once, the later write wins.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cekirdek/kimlik.h"

namespace movra_connect {

using cekirdek::kimlik::AcikAnahtar;

// The whole store: target (trimmed, lower case) → key as hexadecimal.
// Never fails: a missing, unreadable or malformed store reads as empty.
std::map<std::string, std::string> sabitler();

// The pinned key for a target, or nothing (absent, malformed value, or an
// unreadable store).
std::optional<AcikAnahtar> sabit_anahtar(std::string_view hedef);

// Pins a key for a target. A store that exists but cannot be read or parsed
// is never replaced by a single entry: it is moved aside to
// "<name>.bozuk-<time>" and the pin is refused with cekirdek::Hata (the next
// pin starts a new store). A write failure throws too.
void sabitle(std::string_view hedef, const AcikAnahtar& anahtar);

}  // namespace movra_connect
