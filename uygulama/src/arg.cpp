/*
 * Looks up flags by scanning the argument list linearly, and reduces a link to a bare target. The
 * password reader builds on the two lookups and touches the input stream only when the stdin flag
 * is present. Nothing is kept between calls, and results are owned strings.
 */
#include "arg.h"

#include <algorithm>
#include <cerrno>
#include <istream>

#include "cekirdek/hata.h"
#include "cekirdek/sistem_hatasi.h"
#include "defter.h"

namespace movra_connect {

std::optional<std::string> arg(const Argumanlar& argumanlar, std::string_view bayrak) {
    auto ilk = std::find(argumanlar.begin(), argumanlar.end(), bayrak);
    // The end test must come first, since advancing an end iterator is undefined.
    if (ilk == argumanlar.end() || std::next(ilk) == argumanlar.end()) return std::nullopt;
    // The value is not inspected, so another flag standing here is returned as is.
    return *std::next(ilk);
}

bool bayrak_var_mi(const Argumanlar& argumanlar, std::string_view bayrak) {
    return std::find(argumanlar.begin(), argumanlar.end(), bayrak) != argumanlar.end();
}

std::optional<std::string> sifre_arg(const Argumanlar& argumanlar, std::istream& girdi,
                                     std::string_view stdin_bayragi,
                                     std::string_view deger_bayragi) {
    if (!bayrak_var_mi(argumanlar, stdin_bayragi)) return arg(argumanlar, deger_bayragi);
    std::string satir;
    // End of input alone is not bad(); it leaves the line empty for the check below.
    if (!std::getline(girdi, satir) && girdi.bad())
        throw cekirdek::Hata("standart girdi okunamadı: " + cekirdek::sistem_nedeni(errno));
    std::string sifre(defter::bosluk_kirp(satir));
    std::fill(satir.begin(), satir.end(), '\0');
    if (sifre.empty()) throw cekirdek::Hata(std::string(bos_sifre_metni));
    return sifre;
}

namespace {

// The prefix must not be empty, or the loop would never end.
void onekleri_at(std::string_view& metin, std::string_view onek) {
    while (metin.starts_with(onek)) metin.remove_prefix(onek.size());
}

// Only what can appear in a number, an address or a user@host target; the
// rest of a link (spaces, percent escapes, queries) is noise from browsers.
bool hedefte_izinli_mi(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':' || c == '@';
}

}  // namespace

std::string baglanti_hedefi(std::string_view baglanti) {
    onekleri_at(baglanti, baglanti_oneki);
    onekleri_at(baglanti, "baglan/");
    while (baglanti.ends_with('/')) baglanti.remove_suffix(1);
    std::string hedef;
    for (char c : baglanti) {
        if (hedef.size() == azami_baglanti_hedefi) break;
        if (hedefte_izinli_mi(c)) hedef.push_back(c);
    }
    return hedef;
}

}  // namespace movra_connect
