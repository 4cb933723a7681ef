/*
 * Answers two questions about a command line from one constant table: does it ask for help, and
 * does it carry a flag the command does not know. Both look the command up by the first argument
 * and then walk the rest with ilk_bayrak, differing only in the test they pass, so they agree on
 * which arguments are flag values. The dispatcher must ask yardim first, because the help flags
 * are in no command's list and bilinmeyen_bayrak_denetle would refuse them for a closed command.
 */
#include "kullanim.h"

#include <span>
#include <string>

#include "cekirdek/hata.h"

namespace movra_connect::kullanim {

namespace {

using Bayraklar = std::span<const std::string_view>;

// One row of the table. Texts and flag lists are views of constants that last for the whole run,
// so copying a row copies no text. The value-taking flags matter for open commands too: in "defter
// --csv --help" the last word is the file name, not a request for help.
struct Komut {
    std::string_view ad;
    std::string_view metin;
    Bayraklar degerli;  // flags followed by a value
    Bayraklar yalin;    // flags without one
    // The argument after the command word is a target or a path taken as
    // it is, even when it begins with "-".
    bool konumlu = false;
    // Every flag of the command is listed above; another is an error.
    bool kapali = false;
};

// Which of the two lists a flag stands in decides how the walk goes on: a value-taking flag put
// among the plain ones would have its value examined as a flag of its own.
constexpr std::string_view host_degerli[] = {"--kalici-sifre-belirle", "--devam", "--port",
                                             "--sunucu"};
constexpr std::string_view host_yalin[] = {"--kalici-sifre-stdin", "--kalici-sifre-sil", "--sinama",
                                           "--sentetik",           "--pano-kapali",      "--hizmet",
                                           "--sunucu-yok"};
constexpr std::string_view sina_degerli[] = {"--sifre", "--cikti", "--betik",
                                             "--ekran", "--tikla", "--sunucu"};
constexpr std::string_view sina_yalin[] = {"--sifre-stdin", "--ctrl-alt-del", "--sunucu-yok"};
constexpr std::string_view baglan_degerli[] = {"--sifre", "--sunucu"};
constexpr std::string_view baglan_yalin[] = {"--sifre-stdin", "--sunucu-yok"};
constexpr std::string_view kodlayici_degerli[] = {"--sure", "--kbit", "--ekran"};
constexpr std::string_view defter_degerli[] = {"--csv"};
constexpr std::string_view hizmet_degerli[] = {"--veri"};

constexpr std::string_view host_metni =
    "kullanım: movra-connect host [seçenekler]\n"
    "Bu bilgisayarı pencere açmadan paylaşır; bağlanmak için gerekenleri yazar.\n"
    "  --port <sayı>        QUIC portu (varsayılan 7070; 0: boş bir port)\n"
    "  --sunucu <adres>     bu sinyal sunucusuna kaydol\n"
    "  --sunucu-yok         sinyal sunucusuna kaydolma (yalnız adresle ya da yerel ağdan)\n"
    "  --sinama             fare ve klavye uygulanmaz, yazdırılır\n"
    "  --sentetik           ekran yerine sınama görüntüsü\n"
    "  --pano-kapali        pano paylaşımı ve dosya alma kapalı\n"
    "  --hizmet             arka plan hizmeti olarak çalış\n"
    "  --devam <dosya>      devam dosyasından başla\n"
    "Kalıcı şifre (gözetimsiz erişim):\n"
    "  movra-connect host --kalici-sifre-stdin < dosya   şifreyi standart girdiden oku\n"
    "  movra-connect host --kalici-sifre-belirle <şifre> (şifre süreç listesinde görünür)\n"
    "  movra-connect host --kalici-sifre-sil\n";

constexpr std::string_view sina_metni =
    "kullanım: movra-connect sina <hedef> (--sifre-stdin | --sifre <şifre>) [seçenekler]\n"
    "Uzak bilgisayara bağlanır, betikli girdi gönderir, son kareyi PPM olarak yazar.\n"
    "  --sifre-stdin        şifreyi standart girdiden bir satır olarak oku\n"
    "  --sifre <şifre>      şifre (süreç listesinde görünür)\n"
    "  --cikti <dosya>      son karenin dosyası (varsayılan sina.ppm)\n"
    "  --betik <ad>         calistir, yok, hiz ya da yetki\n"
    "  --ekran <n>          n. ekranı göster\n"
    "  --tikla <x,y>        hiz betiğinde tıklanacak yer (0..1)\n"
    "  --ctrl-alt-del       betikten önce Ctrl+Alt+Del iste\n"
    "  --sunucu <adres> | --sunucu-yok   sinyal sunucusu seçimi\n";

constexpr std::string_view baglan_metni =
    "kullanım: movra-connect baglan <numara|ip[:port]> (--sifre-stdin | --sifre <şifre>)\n"
    "  [--sunucu <adres> | --sunucu-yok]\n";

constexpr std::string_view defter_metni =
    "kullanım: movra-connect defter            adres defterini listeler\n"
    "          movra-connect defter --csv <dosya>   CSV dosyasındaki kayıtları ekler\n";

constexpr std::string_view kodlayici_metni =
    "kullanım: movra-connect kodlayici-sina [--sure <sn>] [--kbit <kbit/sn>] [--ekran <n>]\n"
    "H.264 kodlayıcısını ve çözücüsünü sınama görüntüsüyle ölçer.\n";

constexpr std::string_view hizmet_metni =
    "kullanım: movra-connect hizmet (durum | yenile | kur [--veri <klasör>] | kaldir)\n"
    "Arka plan hizmeti yalnız Windows'ta vardır.\n";

// The names must match the dispatcher's own table: a command missing here gets neither help nor a
// flag check. For a closed command, a new flag must be added to its list as well, or it is refused
// before the command runs.
constexpr Komut komutlar[] = {
    {"host", host_metni, host_degerli, host_yalin, false, true},
    {"sina", sina_metni, sina_degerli, sina_yalin, true, true},
    {"baglan", baglan_metni, baglan_degerli, baglan_yalin, true, true},
    {"kodlayici-sina", kodlayici_metni, kodlayici_degerli, {}, false, true},
    {"defter", defter_metni, defter_degerli, {}, false, false},
    {"hizmet", hizmet_metni, hizmet_degerli, {}, true, false},
    {"guncelleme-imzala",
     "kullanım: movra-connect guncelleme-imzala <surum.json> <anahtar>\n",
     {},
     {},
     true,
     false},
    {"guncelleme-anahtar",
     "kullanım: movra-connect guncelleme-anahtar <anahtar dosyası>\n",
     {},
     {},
     true,
     false},
    {"guncelleme-denetle",
     "kullanım: movra-connect guncelleme-denetle\nSunucudaki sürüm bilgisini denetler.\n",
     {},
     {},
     false,
     false},
    {"pano-dosyalar",
     "kullanım: movra-connect pano-dosyalar\nPanodaki dosya listesini yazar.\n",
     {},
     {},
     false,
     false},
    {"kaldir", "kullanım: movra-connect kaldir (yalnız Windows'ta)\n", {}, {}, false, false},
    {"surum", "kullanım: movra-connect surum\nYapı numarasını yazar.\n", {}, {}, false, false},
    {"version", "kullanım: movra-connect version\nSürümü yazar.\n", {}, {}, false, false},
    {"--version", "kullanım: movra-connect --version\nSürümü yazar.\n", {}, {}, false, false},
};

// Matches the whole word, case included. The pointer leads into the constant table and stays
// valid; null means an empty list or a first argument that is no command, and both callers then do
// nothing.
const Komut* komut_bul(const Argumanlar& argumanlar) {
    if (argumanlar.empty()) return nullptr;
    for (const auto& k : komutlar)
        if (argumanlar.front() == k.ad) return &k;
    return nullptr;
}

bool icinde_mi(Bayraklar bayraklar, std::string_view a) {
    for (auto b : bayraklar)
        if (a == b) return true;
    return false;
}

bool yardim_bayragi_mi(std::string_view a) {
    return a == "--help" || a == "-h";
}

// The size test comes first because front() needs a non-empty text; it also lets a lone "-" pass
// as an ordinary argument.
bool bayraga_benzer_mi(std::string_view a) {
    return a.size() > 1 && a.front() == '-';
}

// Walks the arguments after the command word (and after a target or path
// taken as it is), skipping the value of each flag that takes one, and
// returns the first that `dur` picks.
template <class Dur>
std::optional<std::string_view> ilk_bayrak(const Komut& k, const Argumanlar& argumanlar, Dur dur) {
    // Index 0 is the command word itself.
    std::size_t i = 1;
    // In "baglan -x --sifre-stdin" the walk starts at index 2 and "-x" is left to the command as
    // its target; in "baglan --help" it starts at 1, so the help flag is still seen.
    if (k.konumlu && argumanlar.size() > 1 && !yardim_bayragi_mi(argumanlar[1])) i = 2;
    for (; i < argumanlar.size(); ++i) {
        const std::string& a = argumanlar[i];
        if (icinde_mi(k.degerli, a)) {
            // Together with the loop's own step this passes the value: in "host --port -1 --abc"
            // the walk goes from index 1 to 3, and "-1" is never tested. A flag at the very end
            // just finishes the walk; its missing value is not reported here.
            ++i;
            continue;
        }
        // The view points into the argument list, not into a copy, so it is valid only as long as
        // that list is.
        if (dur(a)) return std::string_view(a);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> yardim(const Argumanlar& argumanlar) {
    const Komut* k = komut_bul(argumanlar);
    // Only the help flags stop this walk, so "host --abc --help" gives the usage although "--abc"
    // is unknown.
    if (!k || !ilk_bayrak(*k, argumanlar, yardim_bayragi_mi)) return std::nullopt;
    return k->metin;
}

void bilinmeyen_bayrak_denetle(const Argumanlar& argumanlar) {
    const Komut* k = komut_bul(argumanlar);
    if (!k || !k->kapali) return;
    // Value-taking flags never reach this test, since ilk_bayrak skips them, so only the plain
    // list is consulted. Names are compared whole: "--port=7070" matches nothing and is refused.
    // Words without a leading "-" pass unreported.
    const auto bilinmeyen = ilk_bayrak(*k, argumanlar, [&](std::string_view a) {
        return bayraga_benzer_mi(a) && !icinde_mi(k->yalin, a);
    });
    // Only the first unknown flag is named, as the walk stops there.
    if (bilinmeyen)
        throw cekirdek::Hata("bilinmeyen seçenek: " + std::string(*bilinmeyen) +
                             " (yardım: movra-connect " + std::string(k->ad) + " --help)");
}

}  // namespace movra_connect::kullanim
