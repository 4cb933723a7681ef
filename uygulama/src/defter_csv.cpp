/*
 * Turns CSV text into records in one forward pass. csv_oku picks the delimiter from the first
 * line, maps the header's columns to roles once, and decodes each later record through that map
 * into a group name and a content. Header names and kinds are matched in lower case; the other
 * cells are only trimmed, split or parsed as a number. A fault in the text ends the import by
 * exception, while a row without a name or an address is passed over.
 */
#include "defter_csv.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "arg.h"
#include "cekirdek/hata.h"
#include "csv.h"

namespace movra_connect::defter {

namespace {

// Each role is also an index into `Sutunlar`, so the values must run from 0 without gaps and
// `rol_sayisi` must stay last, as the array's size.
enum Rol : std::size_t { Ad, Adres, Grup, TurRolu, Port, Kullanici, Etiketler, rol_sayisi };

struct RolAdlari {
    Rol rol;
    std::initializer_list<std::string_view> adlar;
};

// The names must be written as kucuk_harf gives them, because the folded header is compared with
// them byte for byte: "ID" becomes "id" and names the address column.
const RolAdlari roller[] = {
    {Ad, {"ad", "isim", "name", "bilgisayar"}},
    {Adres, {"adres", "numara", "ip", "id", "address"}},
    {Grup, {"sube", "şube", "grup", "group", "branch"}},
    {TurRolu, {"tur", "tür", "type"}},
    {Port, {"port"}},
    {Kullanici, {"kullanici", "kullanıcı", "user", "username"}},
    {Etiketler, {"etiket", "etiketler", "tags"}},
};

using Sutunlar = std::array<std::optional<std::size_t>, rol_sayisi>;

// Counts the raw characters of the first line, quoted or not. "ad;adres;port,tur" has two
// semicolons against one comma and gives ';'; a tie, such as a line with neither, gives ','.
char ayirici_sec(std::string_view metin) {
    std::string_view ilk = metin.substr(0, metin.find('\n'));
    if (ilk.size() < metin.size() && ilk.ends_with('\r')) ilk.remove_suffix(1);
    auto noktali = std::count(ilk.begin(), ilk.end(), ';');
    auto virgul = std::count(ilk.begin(), ilk.end(), ',');
    return noktali > virgul ? ';' : ',';
}

// For each role the first header from the left that names it.
Sutunlar sutunlari_bul(const std::vector<std::string>& basliklar) {
    Sutunlar sutunlar;
    for (std::size_t k = 0; k < basliklar.size(); ++k) {
        const std::string baslik = kucuk_harf(bosluk_kirp(basliklar[k]));
        // A filled role is not replaced: with "ad;id;numara" the address column is 1, and column 2
        // is ignored.
        for (const auto& r : roller)
            if (!sutunlar[r.rol] &&
                std::find(r.adlar.begin(), r.adlar.end(), baslik) != r.adlar.end())
                sutunlar[r.rol] = k;
    }
    return sutunlar;
}

// The trimmed cell of a role; empty when the column or the cell is missing.
std::string_view hucre(const std::vector<std::string>& satir, const Sutunlar& sutunlar, Rol rol) {
    // The result is a view into `satir`, so it must be used or copied before the next record is
    // read into the same vector.
    const auto& sutun = sutunlar[rol];
    if (!sutun || *sutun >= satir.size()) return {};
    return bosluk_kirp(satir[*sutun]);
}

// An empty or unknown kind is no error: it becomes Quorvel, which is also what a file without a
// kind column gets.
Tur tur_coz(std::string_view metin) {
    const std::string tur = kucuk_harf(metin);
    if (tur == "rdp" || tur == "uzak masaüstü") return Tur::Rdp;
    if (tur == "ssh") return Tur::Ssh;
    return Tur::Quorvel;
}

// Splits at '|' and '/' alike and drops blank pieces: "a| b/ /c" gives a, b, c. Repeated names are
// kept.
std::vector<std::string> etiketleri_ayir(std::string_view metin) {
    std::vector<std::string> etiketler;
    while (!metin.empty()) {
        auto son = metin.find_first_of("|/");
        auto parca = bosluk_kirp(metin.substr(0, son));
        if (!parca.empty()) etiketler.emplace_back(parca);
        if (son == std::string_view::npos) break;
        metin.remove_prefix(son + 1);
    }
    return etiketler;
}

std::optional<CsvSatiri> satir_coz(const std::vector<std::string>& satir,
                                   const Sutunlar& sutunlar) {
    const auto ad = hucre(satir, sutunlar, Ad);
    const auto adres = hucre(satir, sutunlar, Adres);
    if (ad.empty() || adres.empty()) return std::nullopt;
    KayitIcerik icerik;
    icerik.tur = tur_coz(hucre(satir, sutunlar, TurRolu));
    icerik.ad = ad;
    icerik.adres = adres;
    if (auto port = hucre(satir, sutunlar, Port); !port.empty())
        icerik.port = sayi_coz<uint16_t>(port);
    if (auto kullanici = hucre(satir, sutunlar, Kullanici); !kullanici.empty())
        icerik.kullanici = std::string(kullanici);
    icerik.etiketler = etiketleri_ayir(hucre(satir, sutunlar, Etiketler));
    return CsvSatiri{std::string(hucre(satir, sutunlar, Grup)), std::move(icerik)};
}

}  // namespace

std::vector<CsvSatiri> csv_oku(std::string_view metin) {
    csv::Okuyucu okuyucu(metin, ayirici_sec(metin));
    std::vector<std::string> kayit;
    // Text without even a header record gets the same message as missing columns. A fault in the
    // header itself passes through here without a row number.
    if (!okuyucu.sonraki(kayit)) throw cekirdek::Hata(std::string(csv_sutun_hatasi));
    const Sutunlar sutunlar = sutunlari_bul(kayit);
    if (!sutunlar[Ad] || !sutunlar[Adres]) throw cekirdek::Hata(std::string(csv_sutun_hatasi));

    std::vector<CsvSatiri> satirlar;
    for (std::size_t sira = 0;; ++sira) {
        try {
            if (!okuyucu.sonraki(kayit)) break;
        } catch (const cekirdek::Hata& h) {
            // `sira` counts data records from 0 and the header is record 1, hence + 2: a fault in
            // the third data record reads "4. satır". Skipped rows count too, so the number
            // follows the file and not the result.
            throw cekirdek::Hata(std::to_string(sira + 2) + ". satır: " + h.what());
        }
        if (auto satir = satir_coz(kayit, sutunlar)) satirlar.push_back(std::move(*satir));
    }
    return satirlar;
}

}  // namespace movra_connect::defter
