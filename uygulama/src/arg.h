// The command line as the dispatcher and the commands read it: flags are
// whole arguments compared exactly (letter case included) and may stand
// anywhere, the first argument included.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movra_connect {

// The process arguments without the program path.
using Argumanlar = std::vector<std::string>;

// The value of a flag: the argument right after the flag's first occurrence.
// Absent when the flag does not occur or its first occurrence is the last
// argument; a later occurrence is never looked at.
std::optional<std::string> arg(const Argumanlar& argumanlar, std::string_view bayrak);

// True when the flag occurs anywhere in the list.
bool bayrak_var_mi(const Argumanlar& argumanlar, std::string_view bayrak);

// The password of a command that takes "--sifre <şifre>" or "--sifre-stdin"
// (or other flags of the same two kinds): with `stdin_bayragi` anywhere in
// the list, one line read from `girdi` with white space removed at both
// ends; otherwise the value of `deger_bayragi`, or nothing. A password on
// the command line shows in the process list; one on standard input does
// not. Throws cekirdek::Hata when the line read is empty (standard input
// at its end, say: a session with an empty password would only fail at the
// other side) or reading fails.
std::optional<std::string> sifre_arg(const Argumanlar& argumanlar, std::istream& girdi,
                                     std::string_view stdin_bayragi = "--sifre-stdin",
                                     std::string_view deger_bayragi = "--sifre");

// The text of the error above for an empty line.
inline constexpr std::string_view bos_sifre_metni =
    "standart girdiden şifre okunamadı: satır boş ya da girdi bitti";

// An unsigned decimal number with an optional leading "+". Empty text, a
// sign alone, a "-", any other character and a value too large for T are
// all invalid (absent).
template <std::unsigned_integral T>
std::optional<T> sayi_coz(std::string_view metin) {
    if (!metin.empty() && metin.front() == '+') metin.remove_prefix(1);
    if (metin.empty()) return std::nullopt;
    T deger{};
    auto [son, hata] = std::from_chars(metin.data(), metin.data() + metin.size(), deger);
    if (hata != std::errc{} || son != metin.data() + metin.size()) return std::nullopt;
    return deger;
}

// The numeric value of a flag; absent when the flag or its value is missing
// or the value is not a valid number for T.
template <std::unsigned_integral T>
std::optional<T> sayi_arg(const Argumanlar& argumanlar, std::string_view bayrak) {
    auto deger = arg(argumanlar, bayrak);
    if (!deger) return std::nullopt;
    return sayi_coz<T>(*deger);
}

// Link scheme: a first argument beginning with this opens the main window
// aimed at the link's target.
inline constexpr std::string_view baglanti_oneki = "movra://";

// The most characters of a link's target that are used.
inline constexpr std::size_t azami_baglanti_hedefi = 80;

// Turns a "movra://" link into a main-window target: the scheme and then
// "baglan/" are removed from the front (each as often as it repeats), every
// trailing "/" is removed, only ASCII letters, digits and "-.:@" are kept,
// and at most the first 80 of those are used. The result may be empty.
std::string baglanti_hedefi(std::string_view baglanti);

}  // namespace movra_connect
