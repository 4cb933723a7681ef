// System errors in the user's words: the reason for an errno value in
// Turkish, and the one error shape for a failed file operation, "{path}:
// {reason}", so that a message always says which file and why.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "cekirdek/hata.h"

namespace cekirdek {

// The reason for a system error number: the common ones (a missing file, no
// permission, a folder where a file was expected, a read-only or full disk,
// ...) in Turkish; any other as "sistem hatası {n}: {the system's text}".
std::string sistem_nedeni(int kod);

// The same for an error code; codes of other categories (not errno values)
// keep their own text.
std::string sistem_nedeni(const std::error_code& kod);

// "{yol}: {reason}" for a file operation that failed with `kod`.
Hata dosya_hatasi(const std::filesystem::path& yol, int kod);
Hata dosya_hatasi(const std::filesystem::path& yol, const std::error_code& kod);

}  // namespace cekirdek
