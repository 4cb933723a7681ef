// Search matching of the main window: the Turkish-aware lower case used by
// every case-insensitive comparison of the search and the suggestions, and
// the rule that decides whether a record matches what was typed.
#pragma once

#include <string>
#include <string_view>

#include "defter.h"

namespace movra_connect::arayuz::gorunumler {

// "I" → "ı" and "İ" → "i" first, then the full Unicode lower case of the
// root locale (a capital sigma that ends a word becomes the final sigma).
// Invalid UTF-8 sequences become U+FFFD.
std::string kucuk(std::string_view metin);

// Whether the record matches the query. Every blank-separated word of the
// query must match: a word of one or two ASCII digits equals one of the
// digit groups of the record's name (leading zeros ignored), any other word
// occurs in the name, the address (also without its blanks), the tags or
// `grup_adi`, compared in `kucuk` form. An empty query matches everything.
bool eslesir(std::string_view sorgu, const defter::Kayit& kayit, std::string_view grup_adi);

}  // namespace movra_connect::arayuz::gorunumler
