// Importing address-book records from CSV text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "defter.h"

namespace movra_connect::defter {

// One imported row: the name of its group ("" for none) and its content.
using CsvSatiri = std::pair<std::string, KayitIcerik>;

// Turns the whole CSV text (UTF-8) into rows, in order. The delimiter is ";"
// when the first line holds more semicolons than commas, else ",". The
// header row names the columns (lower-cased by the Unicode default mapping,
// trimmed): a name and an address column are required; group, kind, port,
// user and tags are optional. Rows without a name or an address are
// skipped; the import carries no passwords or notes.
//
// Throws cekirdek::Hata with the one text the user sees: the missing-columns
// message, "{n}. satır: {fault}" for a data record that cannot be read, or
// the fault alone for the header row. No partial list is returned.
std::vector<CsvSatiri> csv_oku(std::string_view metin);

// The message when the name or the address column is missing.
inline constexpr std::string_view csv_sutun_hatasi =
    "CSV'de en az \"ad\" ve \"adres\" (ya da \"numara\") sütunları olmalı";

}  // namespace movra_connect::defter
