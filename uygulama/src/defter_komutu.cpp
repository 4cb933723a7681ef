/*
 * Prints the address book or imports a CSV file into it, on a store opened before the arguments
 * are looked at. An import reads the file, checks that it is UTF-8 and parses all of it before the
 * store is changed, so a bad file adds nothing. A listing is built as one string from the store's
 * view, with tag names quoted and escaped so that each tag's limits stay visible.
 */
#include "defter_komutu.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <span>
#include <system_error>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"
#include "cekirdek/sistem_hatasi.h"
#include "defter_csv.h"

namespace movra_connect {

namespace defter {

namespace {

constexpr std::string_view acilamadi = "Adres defteri açılamadı";

// Characters the listing writes as \u{…}: controls, formats, surrogates,
// private use, unassigned code points, separators other than the plain
// space, and combining marks (which would join the quotation mark).
bool kacislanir_mi(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        case U_SPACE_SEPARATOR:
            return c != ' ';
        default:
            return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
    }
}

void etiket_ekle(std::string& cikti, std::string_view ad) {
    const auto* b = reinterpret_cast<const uint8_t*>(ad.data());
    const auto n = static_cast<int32_t>(ad.size());
    cikti += '"';
    // U8_NEXT moves `i` past one whole character, so the loop has no step of its own; `bas` keeps
    // where the character began, for copying its bytes. `continue` inside the switch goes on to
    // the next character.
    for (int32_t i = 0; i < n;) {
        const int32_t bas = i;
        UChar32 c;
        U8_NEXT(b, i, n, c);
        if (c < 0) c = 0xFFFD;  // the store holds UTF-8 only; stay safe anyway
        switch (c) {
            case '"':
                cikti += "\\\"";
                continue;
            case '\\':
                cikti += "\\\\";
                continue;
            case 0:
                cikti += "\\0";
                continue;
            case '\t':
                cikti += "\\t";
                continue;
            case '\r':
                cikti += "\\r";
                continue;
            case '\n':
                cikti += "\\n";
                continue;
        }
        if (kacislanir_mi(c)) {
            char tampon[16];
            std::snprintf(tampon, sizeof tampon, "\\u{%x}", static_cast<unsigned>(c));
            cikti += tampon;
        } else {
            cikti.append(
                ad.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(i - bas)));
        }
    }
    cikti += '"';
}

// The file whole, as strict UTF-8.
std::string csv_dosyasi_oku(const std::string& yol) {
    auto icerik = sistem::dosya_oku(yol);
    // dosya_oku gives no content for a missing file instead of throwing; here that is an error,
    // reported as the system's "no such file" with the path.
    if (!icerik) throw cekirdek::dosya_hatasi(yol, ENOENT);
    // Checked before parsing because depo_yaz refuses text that is not UTF-8. Here the message can
    // still name the file.
    if (!cekirdek::mesaj::utf8_gecerli_mi(*icerik))
        throw cekirdek::Hata(yol + ": dosya geçerli UTF-8 değil");
    return std::string(icerik->begin(), icerik->end());
}

}  // namespace

std::string etiket_listesi_metni(const std::vector<std::string>& etiketler) {
    std::string cikti = "[";
    for (std::size_t i = 0; i < etiketler.size(); ++i) {
        if (i) cikti += ", ";
        etiket_ekle(cikti, etiketler[i]);
    }
    cikti += ']';
    return cikti;
}

std::string liste_metni(const Defter& defter) {
    // The index borrows `defter`, which outlives it here, and saves a walk over the groups for
    // each record and over the records for each group.
    const GrupDizini dizin(defter);
    std::string cikti;
    for (const auto& g : defter.gruplar) {
        cikti += '[';
        cikti += g.ad;
        cikti += "] ";
        cikti += std::to_string(dizin.kayit_sayisi(g.id));
        cikti += " kayıt\n";
    }
    // A record's line looks like "  SSH Kasa kasa-1 Şubesiz ["Kritik"]"; one without tags ends in
    // "[]".
    for (const auto& k : defter.kayitlar) {
        cikti += "  ";
        cikti += tur_etiketi(k.icerik.tur);
        cikti += ' ';
        cikti += k.icerik.ad;
        cikti += ' ';
        cikti += k.icerik.adres;
        cikti += ' ';
        cikti += dizin.ad(k.grup);
        cikti += ' ';
        cikti += etiket_listesi_metni(k.icerik.etiketler);
        cikti += '\n';
    }
    return cikti;
}

void komut_calistir(const Argumanlar& argumanlar, std::optional<Istemci> istemci,
                    std::ostream& cikti) {
    // Comes first, so a store that could not be opened is reported even when the file name is
    // missing as well.
    if (!istemci) throw cekirdek::Hata(std::string(acilamadi));
    // Element 0 is the command's own name. A first argument other than "--csv" leads to the
    // listing, and arguments after the file name are not read.
    if (argumanlar.size() >= 2 && argumanlar[1] == "--csv") {
        if (argumanlar.size() < 3) throw cekirdek::Hata("dosya gerekli");
        auto satirlar = csv_oku(csv_dosyasi_oku(argumanlar[2]));
        // The count is printed only after toplu_ekle has returned, so a failed write shows its
        // error and no count.
        const std::size_t n = istemci->toplu_ekle(std::move(satirlar));
        cikti << n << " kayıt eklendi\n";
        return;
    }
    cikti << liste_metni(istemci->ac());
}

}  // namespace defter

void defter_komutu(const Argumanlar& argumanlar) {
    defter::komut_calistir(argumanlar, defter::Istemci::yeni(), std::cout);
}

}  // namespace movra_connect
