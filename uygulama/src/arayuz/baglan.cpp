/*
 * Builds and draws the connect page: a scrolling centre with the target box and the sessions,
 * above a footer with this computer's number and up to four shortcut cards. `kartlar` and
 * `oneriler` turn the shared `Arayuz` state into rows, which the drawing code paints and
 * hit-tests. A click or Enter does not connect by itself; it appends `Eylem` values to the list
 * the caller passes in. The typed text, the selected row and the open flag live in `Arayuz`
 * between frames, so `kutu` reads them before its field can change them.
 */
#include "arayuz/baglan.h"

#include <SDL_scancode.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdio>

#include "arayuz/cizim.h"
#include "arayuz/gorunumler.h"
#include "arayuz/mod.h"
#include "arayuz/pencereler/cerceve.h"
#include "arayuz/tema.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/sinyal.h"
#include "metin.h"

namespace movra_connect::arayuz::baglan {

namespace {

using namespace std::chrono_literals;

constexpr ImU32 beyaz = IM_COL32(255, 255, 255, 255);
constexpr std::string_view bilinmeyen_numara = "— — —";
constexpr const char* kutu_kimligi = "hedef-kutusu";
// Together with the typed entry and `en_cok_son`, the list could reach 1 + 6 + 3 = 10 rows before
// the local network is added; `en_cok_oneri` then cuts it to 8 from the end.
constexpr std::size_t en_cok_kayit = 6;
constexpr std::size_t en_cok_son = 3;
constexpr std::size_t en_cok_oneri = 8;
constexpr std::size_t en_cok_kart = 4;
// The four heights from here on are used twice: `acilir_yukseklik` adds them up before the pop-up
// opens and `acilir_icerik` lays the rows out with them. Both must use the same values, or the
// pop-up's frame will not fit its rows.
constexpr float satir_yuksekligi = 56;
constexpr float baslik_satiri = 26;
constexpr float alt_satir_yuksekligi = 30;
constexpr float acilir_dikey_pay = 6;

// ---- Text helpers ----

using metin::unicode;
using metin::utf8;

// Lower and upper case by the root locale's full mapping (no Turkish rule).
std::string standart_kucuk(std::string_view s) {
    // Used for comparing addresses: "INFO" becomes "info" here, while the Turkish rule would give
    // a dotless i and miss the match.
    return utf8(unicode(s).toLower(icu::Locale::getRoot()));
}

std::string standart_buyuk(std::string_view s) {
    return utf8(unicode(s).toUpper(icu::Locale::getRoot()));
}

std::string bosluksuz(std::string_view s) {
    std::string t(s);
    // Removes the plain space only, so a number typed in groups equals the same digits typed
    // without gaps.
    std::erase(t, ' ');
    return t;
}

// Unicode white space trimmed at both ends.
std::string_view kirp(std::string_view s) {
    // The ICU macros step through the bytes with signed 32-bit offsets, hence the casts here and
    // on return. The result is a view into `s` and lives no longer than the text behind it.
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t bas = 0;
    while (bas < n) {
        // `i` runs ahead to the end of the character, and `bas` follows only if that character is
        // white space, so the cut never falls inside a multi-byte character. An ill-formed byte
        // has a negative code and ends the trimming.
        int32_t i = bas;
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        bas = i;
    }
    int32_t son = n;
    // Stops at `bas`, so a text of nothing but white space gives an empty view. For two spaces, "a
    // b" and one space, `bas` is 2 and `son` is 5, which leaves three bytes.
    while (son > bas) {
        int32_t i = son;
        UChar32 c;
        U8_PREV(s.data(), bas, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        son = i;
    }
    return s.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(son - bas));
}

bool icerir(std::string_view samanlik, std::string_view igne) {
    return samanlik.find(igne) != std::string_view::npos;
}

// ---- Drawing helpers ----

ImDrawList* cizici() {
    return ImGui::GetWindowDrawList();
}

// A text laid out at the cursor as one item, with letter spacing.
void yazi(Baglam& b, Aile aile, float boyut, ImU32 renk, std::string_view metin, float aralik = 0) {
    ImVec2 olcu = olc(b, aile, boyut, metin, aralik);
    ImVec2 konum = ImGui::GetCursorScreenPos();
    // The space is claimed before the visibility test, so a clipped text still moves the cursor
    // and what follows keeps its place while scrolling.
    ImGui::ItemSize(olcu);
    if (!ImGui::ItemAdd(ImRect(konum, {konum.x + olcu.x, konum.y + olcu.y}), 0)) return;
    yazi_ciz(b, cizici(), aile, boyut, konum, renk, metin, aralik);
}

// A text with its left end and vertical centre at `nokta`.
void sol_orta(Baglam& b, ImDrawList* c, Aile aile, float boyut, ImVec2 nokta, ImU32 renk,
              std::string_view metin) {
    ImVec2 olcu = olc(b, aile, boyut, metin);
    yazi_ciz(b, c, aile, boyut, {nokta.x, nokta.y - olcu.y / 2}, renk, metin);
}

// The look of one `dugme`. `kenar` left empty means no outline, and `en_az_yukseklik` is a lower
// limit that a taller text may exceed.
struct DugmeBicimi {
    Aile aile;
    float boyut;
    ImU32 yazi;
    ImU32 dolgu;
    std::optional<ImU32> kenar;
    float yaricap;
    float en_az_yukseklik;
};

// A button at the cursor, sized by its text plus the kit's padding.
Yanit dugme(Baglam& b, std::string_view id, std::string_view metin, const DugmeBicimi& s) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The ImGui id comes from `id`, not from the label, so a button whose label changes, as the
    // copy button's does, stays the same button to ImGui.
    ImGuiID kimlik = w->GetID(id.data(), id.data() + id.size());
    const ImVec2 pay = ImGui::GetStyle().FramePadding;
    ImVec2 yo = olc(b, s.aile, s.boyut, metin);
    ImVec2 olcu{yo.x + 2 * pay.x, std::max(yo.y + 2 * pay.y, s.en_az_yukseklik)};
    ImVec2 konum = ImGui::GetCursorScreenPos();
    ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGui::ItemSize(olcu);
    Yanit y;
    // A clipped button returns the default answer and is not recorded for tests either.
    if (!ImGui::ItemAdd(alan, kimlik)) return y;
    alan_kaydet(b, id, alan);
    bool basili = false;
    y.tiklandi = ImGui::ButtonBehavior(alan, kimlik, &y.uzerinde, &basili);
    arayuz::kutu(cizici(), alan, s.yaricap, s.dolgu, s.kenar.value_or(0), s.kenar ? 1.0f : 0.0f);
    yazi_ciz(b, cizici(), s.aile, s.boyut,
             {alan.Min.x + (olcu.x - yo.x) / 2, alan.Min.y + (olcu.y - yo.y) / 2}, s.yazi, metin);
    if (y.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return y;
}

void ipucu(const Yanit& y, const char* metin) {
    // The text goes through "%s" because SetTooltip takes a format string; a percent sign in it
    // would otherwise be read as a directive.
    if (y.uzerinde) ImGui::SetTooltip("%s", metin);
}

// Child areas without padding or a background of their own.
bool alan_ac(const char* id, ImVec2 boyut, ImGuiWindowFlags ek = 0) {
    // The result only says whether drawing is worthwhile. EndChild has to follow in both cases, as
    // the callers do outside their `if`.
    return ImGui::BeginChild(id, boyut, false,
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoBackground | ek);
}

std::string numara_metin(uint32_t n) {
    return cekirdek::kimlik::numara_metni(n);
}

// 0 is offline, 1 online and 2 unknown. The drawing code tests for a value below 2 before it
// paints a status dot, so an unknown state shows none.
uint8_t durum_kodu(std::optional<bool> d) {
    if (!d) return 2;
    return *d ? 1 : 0;
}

uint64_t unix_simdi() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    // A system clock set before 1970 gives a negative count, which would wrap to a huge unsigned
    // value; it becomes 0 instead.
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

std::optional<std::string> gecici_sifre(const Arayuz& a) {
    if (!a.host || !a.host->gecici_sifre) return std::nullopt;
    // The password sits behind its own lock; the value is copied out while the lock is held, so
    // callers work on their own copy without holding it.
    std::lock_guard k(a.host->gecici_sifre->kilit);
    return a.host->gecici_sifre->deger;
}

}  // namespace

// ---- Geometry ----

float alt_yuksekligi(float sayfa) {
    // `ciz` takes this height off the page for the footer and leaves 28 of it below the content,
    // so the inner area is 150 or 122 high.
    return sayfa >= 560 ? 178 : 150;
}

float baslik_boslugu(float sayfa) {
    return sayfa >= 600 ? 40 : 22;
}

float sutun_genisligi(float alan) {
    // Leaves 36 on each side, within limits: an area of 600 gives 528, one of 900 stops at 760,
    // and one of 400 gets the floor of 420.
    return std::min(760.0f, std::max(420.0f, alan - 72));
}

float sol_sutun_genisligi(float alan) {
    // The share of 45 % holds up to an area of about 866; beyond that the column stays at 390 and
    // the cards get the extra width.
    return std::min(0.45f * alan, 390.0f);
}

float sag_sutun_genisligi(float alan) {
    // The 22 is the gap between the columns and must equal the one `alt` adds when it places the
    // right column. An area of 800 splits into 360, 22 and 418.
    return alan - sol_sutun_genisligi(alan) - 22;
}

ImVec2 kart_boyutu(float w, float v) {
    // The width fits four cards with three gaps of 12 (36 in all), the step `kisayollar` uses: a
    // width of 436 gives cards of 100. The height follows the room left, less 2, between 84 and
    // 112, so a room of 100 gives 98.
    return {(w - 36) * 0.25f, std::min(112.0f, std::max(84.0f, v - 2))};
}

// ---- This computer ----

std::string numara_yazisi(const Arayuz& a) {
    return a.numara ? numara_metin(*a.numara) : std::string(bilinmeyen_numara);
}

std::optional<std::string> kopya_metni(const Arayuz& a) {
    // Without a number there is nothing to copy, and the caller then queues no action even though
    // the button was clicked.
    if (!a.numara) return std::nullopt;
    std::string n = numara_metin(*a.numara);
    if (!a.host) return "ID: " + n;
    auto sifre = gecici_sifre(a);
    // With a host the second line is present even when no password is available; its value is then
    // empty.
    return "ID: " + n + "\nŞifre: " + sifre.value_or("");
}

bool kopyalandi_mi(const Arayuz& a, Saat::time_point simdi) {
    // The mark tells this button's copies from others: `bu_bilgisayar` sends `kopya_isareti` along
    // with its copy action, and a different mark left in `a` must not switch this label.
    if (!a.kopya_isareti || *a.kopya_isareti != kopya_isareti) return false;
    auto gecen = simdi - a.kopya_zamani;
    // A copy stamped later than the frame's instant counts as made just now.
    if (gecen < Saat::duration::zero()) gecen = Saat::duration::zero();
    return gecen < kopya_suresi;
}

// ---- Shortcut cards ----

std::string ipv6_metni(const std::array<unsigned char, 16>& b) {
    uint16_t g[8];
    // Two bytes form one group, high byte first: 0x20 and 0x01 give 0x2001.
    for (int i = 0; i < 8; ++i) g[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    char tampon[48];
    // IPv4-mapped addresses keep the dotted quad (RFC 5952, section 5).
    if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xFFFF) {
        std::snprintf(tampon, sizeof tampon, "::ffff:%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
        return tampon;
    }
    // The longest run of two or more zero groups, the first of equals.
    int en_bas = -1, en_uzun = 1;
    for (int i = 0; i < 8;) {
        if (g[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[j] == 0) ++j;
        if (j - i > en_uzun) {
            en_bas = i;
            en_uzun = j - i;
        }
        i = j;
    }
    std::string s;
    for (int i = 0; i < 8; ++i) {
        if (i == en_bas) {
            s += "::";
            // Skips the rest of the run; the loop's own increment takes the last step. With a
            // start of 4 and a length of 3, `i` becomes 6 and then 7.
            i += en_uzun - 1;
            continue;
        }
        // The double colon already separates, so no further colon is added after it, nor before
        // the very first group.
        if (!s.empty() && s.back() != ':') s += ':';
        std::snprintf(tampon, sizeof tampon, "%x", g[i]);
        s += tampon;
    }
    return s;
}

std::string ip_metni(std::string_view soket_adresi) {
    auto uc = cekirdek::sinyal::soket_adresi_coz(soket_adresi);
    // Text that cannot be parsed as a socket address is shown as it came.
    if (!uc) return std::string(soket_adresi);
    const auto adres = uc->address();
    if (adres.is_v4()) return adres.to_v4().to_string();
    return ipv6_metni(adres.to_v6().to_bytes());
}

// Fills the cards from one source only: favourites, else recent connections, else the local
// network. Sources are not mixed, so a single favourite gives a single card. `kaynak` tells
// `kisayollar` which heading and target page belong to the result.
Kartlar kartlar(const Arayuz& a, uint64_t simdi) {
    Kartlar k;
    if (a.defter && !a.defter->kayitlar.empty() && !a.sik_kullanilanlar.empty()) {
        for (const auto& r : a.defter->kayitlar) {
            if (k.kartlar.size() == en_cok_kart) break;
            // The cards follow the address book's order, not that of the favourites. Favourite ids
            // without a record give no card, and if none is left the next source is tried.
            if (!a.sik_kullanilanlar.contains(r.id)) continue;
            Kart kart{a.defter->grup_adi(r.grup), r.icerik.ad, r.icerik.adres, {}, 0};
            kart.eylem.push_back({Eylem::KaydaBaglan{r.id}});
            kart.durum = durum_kodu(a.durum(r.icerik));
            k.kartlar.push_back(std::move(kart));
        }
        if (!k.kartlar.empty()) return k;
    }
    k.kaynak = KartKaynagi::SonBaglantilar;
    for (const auto& s : a.son_baglantilar) {
        if (k.kartlar.size() == en_cok_kart) break;
        // Status 2, so no dot: a past connection says nothing about whether the computer is
        // reachable now.
        Kart kart{ne_zaman(s.zaman, simdi), s.ad, s.hedef, {}, 2};
        gorunumler::son_baglan(a, s, kart.eylem);
        k.kartlar.push_back(std::move(kart));
    }
    if (!k.kartlar.empty()) return k;
    k.kaynak = KartKaynagi::YerelAg;
    for (const auto& y : a.yerel_ag) {
        if (k.kartlar.size() == en_cok_kart) break;
        std::string n = numara_metin(y.numara);
        // A computer in the local network list counts as online. The card shows its address, but
        // the action below connects by number.
        Kart kart{ip_metni(y.adres), y.ad, n, {}, 1};
        kart.eylem.push_back({Eylem::HedefeBaglan{n, y.ad}});
        k.kartlar.push_back(std::move(kart));
    }
    return k;
}

// ---- Suggestions ----

bool hedef_mi(std::string_view q) {
    if (cekirdek::kimlik::numara_coz(q)) return true;
    if (icerir(q, "@")) return true;
    std::error_code hk;
    // The overload with an error code is used because a failed parse is normal here and must not
    // throw.
    asio::ip::make_address(std::string(q), hk);
    if (!hk) return true;
    if (!icerir(q, ".")) return false;
    return std::all_of(q.begin(), q.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == ':';
    });
}

// Builds the list under the target box in a fixed order: typed entry, records, recent connections,
// local network. `kutu` passes trimmed, non-empty text. The order matters to the user, since Enter
// takes the selected row and the selection starts at the first.
std::vector<Oneri> oneriler(const Arayuz& a, std::string_view q) {
    const std::string kq = gorunumler::kucuk(q);
    std::vector<Oneri> liste;

    // Records: matching, stable-sorted, the first six.
    std::vector<Oneri::Kayit> kayitlar;
    if (a.defter) {
        // Sort data for one matching record. Both flags are negated, so false sorts first: `a` is
        // false when the name starts with the query, `b` when the computer is known to be online.
        // `k` points into the address book, which must not change while the list is built.
        struct Aday {
            const defter::Kayit* k;
            std::string grup;
            bool a, b;
        };
        std::vector<Aday> adaylar;
        for (const auto& k : a.defter->kayitlar) {
            std::string grup = a.defter->grup_adi(k.grup);
            if (!gorunumler::eslesir(q, k, grup)) continue;
            bool bas = gorunumler::kucuk(k.icerik.ad).starts_with(kq);
            // An unknown status counts as not online, like a known offline one.
            bool cevrimici = a.durum(k.icerik) == std::optional<bool>(true);
            adaylar.push_back({&k, std::move(grup), !bas, !cevrimici});
        }
        // The prefix match outranks the status: for the query "of", an offline "Ofis" comes before
        // an online "Ana ofis". Names decide what is left, and full ties keep the address book's
        // order.
        std::stable_sort(adaylar.begin(), adaylar.end(), [](const Aday& x, const Aday& y) {
            if (x.a != y.a) return !x.a;
            if (x.b != y.b) return !x.b;
            return x.k->icerik.ad < y.k->icerik.ad;
        });
        // Only these rows are copied out of the address book, so the returned list does not depend
        // on it.
        for (std::size_t i = 0; i < adaylar.size() && i < en_cok_kayit; ++i)
            kayitlar.push_back({*adaylar[i].k, std::move(adaylar[i].grup)});
    }

    // The typed entry, unless a kept record has this very address.
    const std::string q_adres = standart_kucuk(bosluksuz(q));
    const bool tam = std::any_of(kayitlar.begin(), kayitlar.end(), [&](const Oneri::Kayit& k) {
        return standart_kucuk(bosluksuz(k.kayit.icerik.adres)) == q_adres;
    });
    // Set before the rows are added, because the recent connections below must also be checked
    // against the typed entry.
    const bool yazilan = !tam && hedef_mi(q);
    if (yazilan) liste.push_back({Oneri::Yazilan{std::string(q)}});
    for (auto& k : kayitlar) liste.push_back({std::move(k)});

    // Recent connections: three matching places, skipped ones included.
    std::size_t bakilan = 0;
    for (const auto& s : a.son_baglantilar) {
        if (bakilan == en_cok_son) break;
        if (!icerir(gorunumler::kucuk(s.ad + " " + s.hedef), kq)) continue;
        ++bakilan;
        bool kayitta = std::any_of(liste.begin(), liste.end(), [&](const Oneri& o) {
            auto* k = std::get_if<Oneri::Kayit>(&o.deger);
            // Compared exactly, and only with the records that made it into the list; a recent
            // connection to a record cut off by the limit is still offered.
            return k && k->kayit.icerik.adres == s.hedef;
        });
        bool yazilanla = yazilan && standart_kucuk(bosluksuz(s.hedef)) == q_adres;
        if (!kayitta && !yazilanla) liste.push_back({Oneri::Son{s}});
    }

    // The local network, every match.
    for (const auto& y : a.yerel_ag) {
        // Holds the number both as `numara_metin` writes it and as bare digits, so either way of
        // typing it finds the computer.
        std::string metin = y.ad + " " + numara_metin(y.numara) + " " + std::to_string(y.numara);
        if (icerir(gorunumler::kucuk(metin), kq))
            liste.push_back({Oneri::Yerel{y.ad, ip_metni(y.adres), y.numara}});
    }

    // Cuts from the end, so local network rows are the first to go.
    if (liste.size() > en_cok_oneri) liste.resize(en_cok_oneri);
    return liste;
}

// Turns one suggestion into actions. A record is connected by its id, the typed entry by its text
// without a name, and a local computer by its number rather than the address shown. For recent
// connections `son_baglan` decides what to append.
void oneriye_baglan(const Arayuz& a, const Oneri& o, std::vector<Eylem>& eylemler) {
    std::visit(
        [&](const auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, Oneri::Yazilan>) {
                eylemler.push_back({Eylem::HedefeBaglan{d.metin, std::nullopt}});
            } else if constexpr (std::is_same_v<T, Oneri::Kayit>) {
                eylemler.push_back({Eylem::KaydaBaglan{d.kayit.id}});
            } else if constexpr (std::is_same_v<T, Oneri::Son>) {
                gorunumler::son_baglan(a, d.son, eylemler);
            } else {
                eylemler.push_back({Eylem::HedefeBaglan{numara_metin(d.numara), d.ad}});
            }
        },
        o.deger);
}

// ---- Highlighted title ----

namespace {

UChar32 katla(UChar32 c) {
    if (c == 'I') return 0x131;
    if (c == 0x130) return 'i';
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    if (c >= 0xC0) return u_tolower(c);  // the simple, one-to-one mapping
    return c;
}

// Code points with their byte offsets; invalid bytes count as one
// character each so that the offsets stay in the text.
struct Karakterler {
    // The folded characters, used for matching only. What is drawn is cut from the unfolded text
    // through `bas`, so both vectors must stay parallel, which a folding that turns one character
    // into two would break.
    std::vector<UChar32> kod;
    std::vector<std::size_t> bas;  // one more than kod: the end offset last
};

Karakterler karakterler(std::string_view s) {
    Karakterler k;
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        k.bas.push_back(static_cast<std::size_t>(i));
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        k.kod.push_back(katla(c));
    }
    // The closing offset lets a match that ends with the text look up its end like any other,
    // without a special case.
    k.bas.push_back(s.size());
    return k;
}

// The query's first word, split at Unicode white space.
std::string_view ilk_kelime(std::string_view q) {
    q = kirp(q);
    const int32_t n = static_cast<int32_t>(q.size());
    int32_t i = 0;
    while (i < n) {
        int32_t j = i;
        UChar32 c;
        U8_NEXT(q.data(), j, n, c);
        // An ill-formed byte is not white space, so it stays part of the word.
        if (c >= 0 && u_isUWhiteSpace(c)) break;
        i = j;
    }
    return q.substr(0, static_cast<std::size_t>(i));
}

}  // namespace

// Splits the title into the part before the match, the match and the rest, or returns it whole
// when nothing matches. Only the first match is marked. The outer parts may be empty, which the
// drawing loop skips.
std::vector<VurguParcasi> vurgulu(std::string_view baslik, std::string_view sorgu) {
    const Karakterler t = karakterler(baslik);
    const Karakterler igne = karakterler(ilk_kelime(sorgu));
    const std::size_t n = igne.kod.size();
    // An empty query must be kept out, because std::search finds an empty sequence at the very
    // start and would report an empty match.
    if (n > 0 && n <= t.kod.size()) {
        auto it = std::search(t.kod.begin(), t.kod.end(), igne.kod.begin(), igne.kod.end());
        if (it != t.kod.end()) {
            std::size_t p = static_cast<std::size_t>(it - t.kod.begin());
            // Converts character positions to byte offsets. In "Çay Evi" with the query "ev", the
            // match starts at character 4, but the first letter takes two bytes, so the offsets
            // are 5 and 7.
            std::size_t b0 = t.bas[p], b1 = t.bas[p + n];
            return {{std::string(baslik.substr(0, b0)), false},
                    {std::string(baslik.substr(b0, b1 - b0)), true},
                    {std::string(baslik.substr(b1)), false}};
        }
    }
    return {{std::string(baslik), false}};
}

// ---- Drawing: this computer ----

void bu_bilgisayar(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler, float h) {
    Baglam& b = *a.baglam;
    const ImVec2 pay{22, 18};
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float genislik = ImGui::GetContentRegionAvail().x;
    // The card fills the footer's height; its frame is painted behind the
    // content through a second channel once the content's height is known.
    ImDrawList* c = cizici();
    c->ChannelsSplit(2);
    // Channel 1 is drawn over channel 0 when they are merged, so the text may be issued first and
    // its background later. Nothing may leave the function between the split and ChannelsMerge.
    c->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({bas.x + pay.x, bas.y + pay.y});
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {10, 6});
    const float ic_genislik = genislik - 2 * pay.x;
    yazi(b, Aile::Duz, 11, p.koyu_kart_yazi, "DESTEK ALMAK İÇİN BU NUMARAYI VERİN", 0.6f);
    yazi(b, Aile::Mono, 30, beyaz, numara_yazisi(a));
    if (a.host) {
        const float satir_y = ImGui::GetCursorScreenPos().y;
        const float satir_h = 32;
        // The row's items are centred on the buttons' height.
        float x = bas.x + pay.x;
        // Draws directly, without an ImGui item, and moves `x` on by the text's width plus 10. The
        // layout cursor stays put, so it is set by hand once the row is done.
        auto orta = [&](Aile aile, float boyut, ImU32 renk, std::string_view m, float aralik) {
            ImVec2 o = olc(b, aile, boyut, m, aralik);
            yazi_ciz(b, cizici(), aile, boyut, {x, satir_y + (satir_h - o.y) / 2}, renk, m, aralik);
            x += o.x + 10;
        };
        orta(Aile::Duz, 13, p.koyu_kart_yazi, "Şifre", 0);
        orta(Aile::Mono, 18, beyaz, gecici_sifre(a).value_or(""), 1.0f);
        // Right to left: the renew button at the right edge, copy before it.
        const bool kopyalandi = kopyalandi_mi(a, b.simdi());
        // The width below is measured from this very label, so the button stays against its
        // neighbour when the label grows.
        const std::string kopya_yazisi = kopyalandi ? "Kopyalandı ✓" : "Kopyala";
        const DugmeBicimi yenile{Aile::Duz, 12.5f, beyaz, 0, p.koyu_kart_kenar, 8, 32};
        const DugmeBicimi kopyala{Aile::Kalin, 12.5f, p.koyu_kart, beyaz, std::nullopt, 8, 32};
        const float px = ImGui::GetStyle().FramePadding.x;
        // Repeats the width rule of `dugme`, since the position is needed before the button
        // exists; a change to the padding there has to be made here too. With widths of 70 and 80
        // and a right edge of 360, renew starts at 290 and copy at 204, with a gap of 6.
        const float yw = olc(b, Aile::Duz, 12.5f, "Yenile").x + 2 * px;
        const float kw = olc(b, Aile::Kalin, 12.5f, kopya_yazisi).x + 2 * px;
        const float sag = bas.x + genislik - pay.x;
        ImGui::SetCursorScreenPos({sag - yw, satir_y});
        Yanit y = dugme(b, "Yenile", "Yenile", yenile);
        ipucu(y, "Yeni şifre üret");
        if (y.tiklandi) eylemler.push_back({Eylem::YeniSifre{}});
        ImGui::SetCursorScreenPos({sag - yw - 6 - kw, satir_y});
        Yanit k = dugme(b, "Kopyala", kopya_yazisi, kopyala);
        ipucu(k, "ID ve şifreyi kopyalar; karşı tarafa gönderin");
        if (k.tiklandi)
            if (auto m = kopya_metni(a))
                eylemler.push_back({Eylem::Kopyala{std::move(*m), kopya_isareti}});
        // Asks for a frame at the moment the confirmation runs out. Without input nothing else
        // might redraw the window, and the label would stay on "Kopyalandı ✓".
        if (kopyalandi) b.yenileme()->yenile(kopya_suresi - (b.simdi() - a.kopya_zamani));
        ImGui::SetCursorScreenPos({bas.x + pay.x, satir_y + satir_h});
    } else {
        yazi(b, Aile::Duz, 12, p.koyu_kart_yazi, a.host_hatasi.value_or("Hazırlanıyor…"));
    }
    ImGui::PopStyleVar();
    // An item as wide as the card's inner area, so that the group covers it even when the texts
    // are short.
    ImGui::Dummy({ic_genislik, 0});
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so this is the height of all content. The
    // card grows past `h` if the content needs more.
    const float icerik_h = ImGui::GetItemRectSize().y;
    const float yukseklik = std::max(icerik_h + 2 * pay.y, h);
    c->ChannelsSetCurrent(0);
    const ImRect kart(bas, {bas.x + genislik, bas.y + yukseklik});
    c->AddRectFilled(kart.Min, kart.Max, p.koyu_kart, 16);
    // Must come after the background is drawn, and restores the normal drawing order for what
    // follows.
    c->ChannelsMerge();
    alan_kaydet(b, "bu-bilgisayar", kart);
}

// ---- Drawing: shortcut cards ----

void kisayollar(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    Kartlar k = kartlar(a, unix_simdi());
    if (k.kartlar.empty()) {
        ImGui::Dummy({0, 26});
        yazi(b, Aile::Duz, 13, p.soluk, "Bağlandığınız bilgisayarlar burada görünür.");
        return;
    }
    // The heading and the page that "Tümü" opens, chosen by the source of the cards. Recent
    // connections and the local network both lead to the history page.
    struct Bolum {
        const char* baslik;
        Sayfa sayfa;
    };
    const Bolum bolum = k.kaynak == KartKaynagi::SikKullanilanlar
                            ? Bolum{"Sık kullanılanlar", Sayfa::SikKullanilanlar{}}
                        : k.kaynak == KartKaynagi::SonBaglantilar
                            ? Bolum{"Son bağlantılar", Sayfa::Gecmis{}}
                            : Bolum{"Bu ağda", Sayfa::Gecmis{}};
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const ImVec2 alan = ImGui::GetContentRegionAvail();

    // Header row: the upper-cased title, "Tümü" at the right.
    const std::string baslik = standart_buyuk(bolum.baslik);
    const float tumu_w = olc(b, Aile::Duz, 12, "Tümü").x;
    const float satir_h =
        std::max(olc(b, Aile::Duz, 11, baslik, 0.6f).y, olc(b, Aile::Duz, 12, "Tümü").y);
    yazi_ciz(b, cizici(), Aile::Duz, 11,
             {bas.x, bas.y + (satir_h - olc(b, Aile::Duz, 11, baslik).y) / 2}, p.soluk, baslik,
             0.6f);
    ImGui::SetCursorScreenPos({bas.x + alan.x - tumu_w, bas.y});
    if (tema::baglanti_dugmesi(b, p.vurgu_yazi, "Tümü##kisayollar").tiklandi)
        eylemler.push_back({Eylem::SayfayaGit{bolum.sayfa}});

    const float ust = bas.y + satir_h + 4;
    // The header row and the gap of 4 are taken off first, so the cards get only the height that
    // is really left.
    const ImVec2 olcu = kart_boyutu(alan.x, alan.y - satir_h - 4);
    ImDrawList* c = cizici();
    for (std::size_t i = 0; i < k.kartlar.size(); ++i) {
        Kart& kart = k.kartlar[i];
        // Each position comes from the index rather than from the previous card, so a card skipped
        // as invisible does not shift the others.
        const float x = bas.x + static_cast<float>(i) * (olcu.x + 12);
        const ImRect r({x, ust}, {x + olcu.x, ust + olcu.y});
        const std::string id = "kisayol/" + std::to_string(i);
        const ImGuiID kimlik = ImGui::GetID(id.c_str());
        ImGui::SetCursorScreenPos(r.Min);
        ImGui::ItemSize(olcu);
        if (!ImGui::ItemAdd(r, kimlik)) continue;
        alan_kaydet(b, id, r);
        bool uzerinde = false, basili = false;
        const bool tiklandi = ImGui::ButtonBehavior(r, kimlik, &uzerinde, &basili);
        // Long names and addresses are cut at the card's edge instead of running into the next
        // card.
        c->PushClipRect(r.Min, r.Max, true);
        // The stroke lies inside the edge.
        c->AddRectFilled(r.Min, r.Max, p.yuzey, 14);
        c->AddRect({r.Min.x + 0.5f, r.Min.y + 0.5f}, {r.Max.x - 0.5f, r.Max.y - 0.5f},
                   uzerinde ? p.vurgu : p.kenar, 14, 0, 1);
        sol_orta(b, c, Aile::Duz, 11.5f, {r.Min.x + 16, r.Min.y + 20}, p.soluk, kart.ust_satir);
        if (kart.durum < 2)
            c->AddCircleFilled({r.Max.x - 18, r.Min.y + 20}, 4,
                               kart.durum == 1 ? p.cevrimici : p.kapali, 16);
        sol_orta(b, c, Aile::Kalin, 13.5f, {r.Min.x + 16, r.Max.y - 36}, p.yazi, kart.baslik);
        sol_orta(b, c, Aile::Mono, 12, {r.Min.x + 16, r.Max.y - 18}, p.ikincil_yazi,
                 kart.alt_satir);
        c->PopClipRect();
        if (uzerinde) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("Bağlan");
        }
        // `k` is a local copy that ends with this function, so its actions can be moved out. All
        // of them go along, as one recent connection may need more than one.
        if (tiklandi) std::move(kart.eylem.begin(), kart.eylem.end(), std::back_inserter(eylemler));
    }
}

// ---- Drawing: footer and page ----

void alt(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    const ImVec2 alan = ImGui::GetContentRegionAvail();
    const float f = alan.x, h = alan.y;
    const float sol = sol_sutun_genisligi(f);
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    // The child's height is passed on as well, because the card is painted to fill it even when
    // its content is shorter.
    if (alan_ac("bu-bilgisayar", {sol, h})) bu_bilgisayar(a, p, eylemler, h);
    ImGui::EndChild();
    ImGui::SetCursorScreenPos({bas.x + sol + 22, bas.y});
    if (alan_ac("kisayollar", {sag_sutun_genisligi(f), h})) kisayollar(a, p, eylemler);
    ImGui::EndChild();
}

namespace {

std::string oturum_yazisi(const Oturum& o) {
    if (o.ad) return *o.ad + ": oturum açık (ayrı pencerede)";
    return o.hedef + " bağlanıyor…";
}

void merkez(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler, float sayfa) {
    Baglam& b = *a.baglam;
    const float s = ImGui::GetContentRegionAvail().x;
    // `s` is the width of the scroll area and `c` that of the column centred in it; box, session
    // rows and notice strips all line up with `c`.
    const float c = sutun_genisligi(s);
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    float y = bas.y + baslik_boslugu(sayfa);
    constexpr std::string_view baslik = "Nereye bağlanalım?";
    const ImVec2 bo = olc(b, Aile::Kalin, 28, baslik);
    ImGui::SetCursorScreenPos({bas.x + (s - bo.x) / 2, y});
    yazi(b, Aile::Kalin, 28, p.yazi, baslik);
    y += bo.y + 14;
    const float sol = bas.x + (s - c) / 2;
    ImGui::SetCursorScreenPos({sol, y});
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 0});
    kutu(a, c, p, eylemler);
    for (const auto& o : a.oturumlar) {
        ImGui::Dummy({0, 8});
        const std::string m = oturum_yazisi(o);
        // The row is as high as the taller of the spinner (12) and the text, and both are centred
        // in it: with a text of 16, the spinner starts 2 lower and the text at the top.
        const float satir = std::max(12.0f, olc(b, Aile::Duz, 12.5f, m).y);
        const ImVec2 k = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos({k.x, k.y + (satir - 12) / 2});
        dondurucu(b, 12, p.vurgu);
        ImGui::SameLine(0, 8);
        ImGui::SetCursorScreenPos(
            {ImGui::GetCursorScreenPos().x, k.y + (satir - olc(b, Aile::Duz, 12.5f, m).y) / 2});
        yazi(b, Aile::Duz, 12.5f, p.soluk, m);
        // Both items were placed by hand, so the cursor is put back to the left edge, below the
        // row, for the next one.
        ImGui::SetCursorScreenPos({k.x, k.y + satir});
    }
    // The notice strips (update, setup, permission) close the column; they
    // take the column's width, not the scroll area's.
    {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // Both edges belong to the window, not to this block, and are put back right after the
        // strips; later content in the scroll area would otherwise end at the column.
        const float eski_sag = w->ContentRegionRect.Max.x, eski_is_sag = w->WorkRect.Max.x;
        w->ContentRegionRect.Max.x = w->WorkRect.Max.x = sol + c;
        gorunumler::serit_alani(a, p, eylemler);
        w->ContentRegionRect.Max.x = eski_sag;
        w->WorkRect.Max.x = eski_is_sag;
    }
    ImGui::PopStyleVar();
    ImGui::Dummy({c, 0});
    ImGui::EndGroup();
}

}  // namespace

void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const ImVec2 alan = ImGui::GetContentRegionAvail();
    const float sayfa = alan.x;
    const float alt_h = alt_yuksekligi(sayfa);
    const float merkez_h = std::max(0.0f, alan.y - alt_h);

    // Footer first, along the bottom edge, with its inner margin.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(p.zemin));
    ImGui::SetCursorScreenPos({bas.x, bas.y + merkez_h});
    // Meant for this child only. It is popped in both branches below, before the inner areas open,
    // so that they do not inherit it. The AlwaysUseWindowPadding flag is needed because ImGui
    // ignores the padding of a child without a border.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {36, 0});
    if (ImGui::BeginChild("baglan-alt", {sayfa, alt_h}, false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        ImGui::PopStyleVar();
        const ImVec2 ic = ImGui::GetContentRegionAvail();
        alan_kaydet(
            *a.baglam, "baglan-alt",
            ImRect(ImGui::GetCursorScreenPos(), {ImGui::GetCursorScreenPos().x + ic.x,
                                                 ImGui::GetCursorScreenPos().y + alt_h - 28}));
        if (alan_ac("baglan-alt-ic", {ic.x, alt_h - 28})) alt(a, p, eylemler);
        // Called even when `alan_ac` returned false: ImGui expects an EndChild for each
        // BeginChild, whatever the result. The same holds for the outer child below.
        ImGui::EndChild();
    } else {
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();

    // The centre over the rest, scrolling vertically.
    ImGui::SetCursorScreenPos(bas);
    if (ImGui::BeginChild("baglan-orta", {sayfa, merkez_h}, false, 0))
        merkez(a, p, eylemler, sayfa);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// ---- Drawing: target box and pop-up ----

namespace {

// Lets InputText edit a std::string. ImGui reports the new length, the string is resized to it,
// and `Buf` is set again because resizing may have moved the storage; the old pointer would then
// be dangling. `UserData` must be the string whose buffer was handed to InputText.
int boyutla(ImGuiInputTextCallbackData* veri) {
    if (veri->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* metin = static_cast<std::string*>(veri->UserData);
        metin->resize(static_cast<std::size_t>(veri->BufTextLen));
        veri->Buf = metin->data();
    }
    return 0;
}

// Takes this frame's presses of a key out of the input, so that widgets
// drawn after this point do not see them.
void tusu_tuket(int tarama_kodu) {
    ImGuiIO& io = ImGui::GetIO();
    // A negative duration means "not down" to ImGui. The flag is cleared too: if it stayed set,
    // the next NewFrame would take the key for newly pressed and report it again.
    io.KeysDownDuration[tarama_kodu] = -1.0f;
    io.KeysDownDurationPrev[tarama_kodu] = -1.0f;
    io.KeysDown[tarama_kodu] = false;
}

bool basildi(int tarama_kodu) {
    // With key repeat, so holding an arrow key keeps moving through the list.
    return ImGui::IsKeyPressed(tarama_kodu, true);
}

const char* baslik_metni(const Oneri& o) {
    // Relies on the order of the alternatives in the variant, as the icon choice in `oneri_satiri`
    // does; reordering them would mislabel rows. The typed entry gets no heading.
    switch (o.deger.index()) {
        case 1:
            return "Adres defteri";
        case 2:
            return "Son bağlantılar";
        case 3:
            return "Bu ağda";
        default:
            return nullptr;
    }
}

// Works out the height in advance, because the pop-up's size is set before its content is drawn.
// It repeats the heading rule of `acilir_icerik`: two records and one local computer need 42 for
// padding and footer line, 26 + 112 for the records and 26 + 56 for the local one, 262 in all.
float acilir_yukseklik(const std::vector<Oneri>& liste) {
    float h = 2 * acilir_dikey_pay + alt_satir_yuksekligi;
    const char* onceki = nullptr;
    for (const auto& o : liste) {
        const char* bb = baslik_metni(o);
        // A heading appears only where the group changes, so rows of one kind must be adjacent in
        // the list, as `oneriler` builds it.
        if (bb && (!onceki || std::string_view(bb) != onceki)) h += baslik_satiri;
        onceki = bb;
        h += satir_yuksekligi;
    }
    return h;
}

// The pop-up's content; queues and closes when a row is clicked.
void acilir_icerik(Arayuz& a, const Palet& p, const std::vector<Oneri>& liste, float genislik,
                   std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    const char* onceki = nullptr;
    for (std::size_t i = 0; i < liste.size(); ++i) {
        const Oneri& o = liste[i];
        const char* bb = baslik_metni(o);
        if (bb && (!onceki || std::string_view(bb) != onceki)) {
            const ImVec2 k = ImGui::GetCursorScreenPos();
            ImGui::Dummy({genislik, baslik_satiri});
            sol_orta(b, cizici(), Aile::Duz, 10.5f, {k.x + 18, k.y + baslik_satiri / 2 + 2},
                     p.soluk, standart_buyuk(bb));
        }
        onceki = bb;
        // Every row uses the same inner id "satir"; the index on the id stack is what tells them
        // apart.
        ImGui::PushID(static_cast<int>(i));
        const bool tiklandi = oneri_satiri(a, p, o, i == a.oneri_secili, genislik);
        // The rectangle is that of the last ImGui item, so `oneri_satiri` must keep adding exactly
        // one item, the row itself.
        alan_kaydet(b, "oneri/" + std::to_string(i),
                    ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        ImGui::PopID();
        if (tiklandi) {
            // Drawing goes on after a click so that the frame is complete. `liste` holds its own
            // copies, so clearing the typed text does not affect the rows still to come.
            oneriye_baglan(a, o, eylemler);
            a.oneriler_acik = false;
            a.hedef_metni.clear();
        }
    }
    const ImVec2 k = ImGui::GetCursorScreenPos();
    ImGui::Dummy({genislik, alt_satir_yuksekligi});
    cizici()->AddLine({k.x, k.y + 4}, {k.x + genislik, k.y + 4}, p.ayirici, 1);
    sol_orta(b, cizici(), Aile::Duz, 11.5f, {k.x + 18, k.y + alt_satir_yuksekligi / 2 + 3}, p.soluk,
             "↑↓ seç · Enter bağlan · Esc kapat");
    ImGui::PopStyleVar();
}

// The texts of one row, whatever its kind: title, second line, and the address or number at the
// right. A status of 2 is not the same as none: it shows no dot but still keeps the column's
// place.
struct SatirIcerigi {
    std::string baslik, alt, sag;
    std::optional<uint8_t> durum;  // none: the row has no status column
};

std::string tur_eki(defter::Tur t) {
    switch (t) {
        case defter::Tur::Rdp:
            return " · Uzak Masaüstü";
        case defter::Tur::Ssh:
            return " · SSH";
        default:
            return "";
    }
}

const char* tur_kodu(defter::Tur t) {
    switch (t) {
        case defter::Tur::Rdp:
            return "RDP";
        case defter::Tur::Ssh:
            return "SSH";
        default:
            return "QV";
    }
}

SatirIcerigi satir_icerigi(const Arayuz& a, const Oneri& o) {
    return std::visit(
        [&](const auto& d) -> SatirIcerigi {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, Oneri::Yazilan>) {
                return {"Bağlan: " + d.metin, "Yazdığınız adrese doğrudan bağlanır", "",
                        std::nullopt};
            } else if constexpr (std::is_same_v<T, Oneri::Kayit>) {
                const auto& k = d.kayit.icerik;
                std::string etiketler;
                // The first tag is set off by a dot and the others by commas: an SSH record in
                // "Ofis" with the tags "db" and "test" reads "Ofis · SSH · db, test".
                for (std::size_t i = 0; i < k.etiketler.size(); ++i)
                    etiketler += (i ? ", " : " · ") + k.etiketler[i];
                return {k.ad, d.grup + tur_eki(k.tur) + etiketler, k.adres, durum_kodu(a.durum(k))};
            } else if constexpr (std::is_same_v<T, Oneri::Son>) {
                return {d.son.ad, std::string(tur_kodu(d.son.tur)) + " · " + ne_zaman(d.son.zaman),
                        d.son.hedef, std::nullopt};
            } else {
                return {d.ad, "Bu ağda · " + d.adres, numara_metin(d.numara), uint8_t{1}};
            }
        },
        o.deger);
}

void monitor(ImDrawList* c, ImU32 renk, float cx, float cy) {
    c->AddRect({cx - 6.5f, cy - 5.5f}, {cx + 6.5f, cy + 3}, renk, 1, 0, 1.5f);
    c->AddLine({cx, cy + 3}, {cx, cy + 6}, renk, 1.5f);
    c->AddLine({cx - 2.5f, cy + 6}, {cx + 2.5f, cy + 6}, renk, 1.5f);
}

}  // namespace

bool oneri_satiri(const Arayuz& a, const Palet& p, const Oneri& o, bool secili, float genislik) {
    Baglam& b = *a.baglam;
    const ImVec2 k = ImGui::GetCursorScreenPos();
    const ImRect r(k, {k.x + genislik, k.y + satir_yuksekligi});
    const ImGuiID kimlik = ImGui::GetID("satir");
    ImGui::ItemSize(r.GetSize());
    // The row has claimed its height by now, so returning early for a clipped row leaves the ones
    // below in place.
    if (!ImGui::ItemAdd(r, kimlik)) return false;
    bool uzerinde = false, basili = false;
    const bool tiklandi = ImGui::ButtonBehavior(r, kimlik, &uzerinde, &basili);
    ImDrawList* c = cizici();
    c->PushClipRect(r.Min, r.Max, true);
    const float cy = r.GetCenter().y, cx = r.Min.x + 36;
    // The selected row keeps its own colour under the mouse; the hover colour is for the other
    // rows.
    if (secili || uzerinde)
        c->AddRectFilled({r.Min.x + 6, r.Min.y + 1}, {r.Max.x - 6, r.Max.y - 1},
                         secili ? p.vurgu_zemin : p.yuzey_uzeri, 9);
    c->AddRectFilled({cx - 18, cy - 18}, {cx + 18, cy + 18}, p.ikincil_zemin, 9);
    switch (o.deger.index()) {
        case 0:
            tema::simge(c, tema::Simge::Buyutec, p.vurgu_yazi, cx, cy, 15);
            break;
        case 2:
            tema::simge(c, tema::Simge::Saat, p.ikincil_yazi, cx, cy, 15);
            break;
        default:
            monitor(c, p.ikincil_yazi, cx, cy);
    }
    const SatirIcerigi s = satir_icerigi(a, o);
    // Title: the query's first word highlighted.
    float x = r.Min.x + 66;
    const float ty = cy - 17;
    // The pieces are drawn one after the other, `x` moving on by each width, with the marker
    // behind the matching one. The highlight follows the text now in the box.
    for (const auto& parca : vurgulu(s.baslik, kirp(a.hedef_metni))) {
        if (parca.metin.empty()) continue;
        const ImVec2 po = olc(b, Aile::Kalin, 14, parca.metin);
        if (parca.vurgulu) c->AddRectFilled({x, ty}, {x + po.x, ty + po.y}, p.sari_zemin);
        yazi_ciz(b, c, Aile::Kalin, 14, {x, ty}, p.yazi, parca.metin);
        x += po.x;
    }
    sol_orta(b, c, Aile::Duz, 12, {r.Min.x + 66, cy + 10}, p.soluk, s.alt);
    const float xr = r.Max.x - 18;
    if (secili) {
        const ImRect hap({xr - 82, cy - 13}, {xr, cy + 13});
        c->AddRectFilled(hap.Min, hap.Max, p.vurgu, 7);
        const ImVec2 ho = olc(b, Aile::Kalin, 12, "Bağlan ↵");
        yazi_ciz(b, c, Aile::Kalin, 12, {hap.GetCenter().x - ho.x / 2, cy - ho.y / 2}, beyaz,
                 "Bağlan ↵");
    }
    // The columns are counted from the right edge and the badge's place is kept free even when the
    // row is not selected, so nothing jumps as the selection moves. In a row of 760, the badge
    // spans 660 to 742, the dot sits at 576 and the address ends at 554, or at 646 without a
    // status column.
    const float xs = xr - 96;
    if (s.durum && *s.durum < 2) {
        const bool acik = *s.durum == 1;
        c->AddCircleFilled({xs - 70, cy}, 3.5f, acik ? p.cevrimici : p.kapali, 12);
        sol_orta(b, c, Aile::Duz, 12, {xs - 62, cy}, p.ikincil_yazi, acik ? "Çevrimiçi" : "Kapalı");
    }
    if (!s.sag.empty()) {
        const float sag = s.durum ? xs - 92 : xs;
        const ImVec2 so = olc(b, Aile::Mono, 12.5f, s.sag);
        yazi_ciz(b, c, Aile::Mono, 12.5f, {sag - so.x, cy - so.y / 2}, p.ikincil_yazi, s.sag);
    }
    c->PopClipRect();
    if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return tiklandi;
}

// Runs the target box for one frame; the numbered steps depend on their order. List and focus are
// taken from the state at the start of the frame, then keys are consumed, then the field runs and
// its events are read. Text typed in this frame therefore gets its suggestions in the next one.
void kutu(Arayuz& a, float genislik, const Palet& p, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    ImGuiIO& io = ImGui::GetIO();

    // 1. Suggestions, from the state the previous frame left.
    const std::string q(kirp(a.hedef_metni));
    std::vector<Oneri> liste;
    if (!q.empty()) liste = oneriler(a, q);
    if (q.empty()) a.oneri_secili = 0;
    const bool gosterilen = !liste.empty() && a.oneriler_acik;
    // The list may have shrunk since the last frame, for instance when a computer left the
    // network; the selection then returns to the first row.
    if (a.oneri_secili >= liste.size()) a.oneri_secili = 0;

    // 2. Focus as the previous frames left it.
    const std::string etiket = std::string("##") + kutu_kimligi;
    // Has to be the id InputText will make from the same label, so both calls must happen under
    // the same id stack.
    const ImGuiID alan_kimligi = ImGui::GetID(etiket.c_str());
    const bool odakli = ImGui::GetActiveID() == alan_kimligi;

    // 3. Arrow keys, taken before the field sees them.
    if (odakli && gosterilen && !io.KeyCtrl && !io.KeySuper) {
        const bool asagi = basildi(SDL_SCANCODE_DOWN), yukari = basildi(SDL_SCANCODE_UP);
        // `gosterilen` guarantees a non-empty list, so the subtraction cannot wrap; the test for
        // zero below does the same for the unsigned selection. The selection stops at both ends.
        if (asagi) a.oneri_secili = std::min(a.oneri_secili + 1, liste.size() - 1);
        if (yukari && a.oneri_secili > 0) --a.oneri_secili;
        tusu_tuket(SDL_SCANCODE_DOWN);
        tusu_tuket(SDL_SCANCODE_UP);
    }
    // Escape closes the list wherever the focus is; the field must not see
    // it, or it would put back the text it had when it was focused.
    const bool escape = basildi(SDL_SCANCODE_ESCAPE);
    if (escape && odakli) tusu_tuket(SDL_SCANCODE_ESCAPE);

    // 4. The field: our own frame and hint, the editor in the inner part.
    ImFont* yazi_tipi18 = yazi_tipi(b, Aile::Duz, 18);
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    // The inner part is exactly as high as the font of 18, with 17 above and below, 52 in total.
    const float yukseklik = 17 + 18 + 17;
    const ImRect r(bas, {bas.x + genislik, bas.y + yukseklik});
    const float cy = r.GetCenter().y;
    // Leaves 46 at the left for the icon and 108 at the right, which is 12 more than the button's
    // left edge needs.
    const ImRect ic({r.Min.x + 46, r.Min.y + 17}, {r.Max.x - 108, r.Max.y - 17});
    const ImRect dugme_alani({r.Max.x - 96, cy - 13}, {r.Max.x - 14, cy + 13});
    ImDrawList* c = cizici();
    c->AddRectFilled(r.Min, r.Max, p.giris_zemin, 14);
    c->AddRect(r.Min, r.Max, odakli ? p.vurgu : p.kenar, 14, 0, odakli ? 2.0f : 1.0f);
    if (a.hedef_metni.empty()) {
        const char* ipucu_metni = "Numara, IP ya da adres defterinde bir ad";
        const ImVec2 io_ = olc(b, Aile::Duz, 15, ipucu_metni);
        c->PushClipRect(ic.Min, ic.Max, true);
        yazi_ciz(b, c, Aile::Duz, 15, {ic.Min.x, cy - io_.y / 2}, p.soluk, ipucu_metni);
        c->PopClipRect();
    }
    // A click on the frame's margins focuses the field as well.
    const bool kenara = ImGui::IsMouseClicked(0) && ImGui::IsWindowHovered() &&
                        r.Contains(io.MousePos) && !ic.Contains(io.MousePos) &&
                        !dugme_alani.Contains(io.MousePos);
    // The focus request is tested first so that it is used up even when a click focuses the field
    // in the same frame. SetKeyboardFocusHere applies to the next item, so no other item may come
    // between it and the InputText.
    if (b.odak_al(kutu_kimligi) || kenara) ImGui::SetKeyboardFocusHere();
    ImGui::SetCursorScreenPos(ic.Min);
    ImGui::PushFont(yazi_tipi18);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // All three states are transparent; otherwise ImGui would paint its own frame over the one
    // drawn above.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, p.yazi);
    ImGui::SetNextItemWidth(ic.GetWidth());
    const bool degisti =
        ImGui::InputText(etiket.c_str(), a.hedef_metni.data(), a.hedef_metni.capacity() + 1,
                         ImGuiInputTextFlags_CallbackResize, boyutla, &a.hedef_metni);
    // Both questions refer to the last item, so they must be asked before another item is added.
    const bool kazandi = ImGui::IsItemActivated();
    const bool birakti = ImGui::IsItemDeactivated();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    alan_kaydet(b, kutu_kimligi, r);

    // 5. Over the field: the focus halo, the icon, the connect button.
    if (odakli) {
        // The accent at 8 % strength. ImGui blends straight (not
        // premultiplied) alpha, so the strength goes into alpha alone;
        // scaling the colour channels too would darken the field to grey.
        const ImU32 hale = (p.vurgu & ~IM_COL32_A_MASK) | (ImU32{20} << IM_COL32_A_SHIFT);
        c->AddRectFilled({r.Min.x - 4, r.Min.y - 4}, {r.Max.x + 4, r.Max.y + 4}, hale, 17);
    }
    tema::simge(c, tema::Simge::Buyutec, odakli ? p.vurgu : p.soluk, r.Min.x + 24, cy, 17);
    c->AddRectFilled(dugme_alani.Min, dugme_alani.Max, p.yuzey_uzeri, 7);
    c->AddRect(dugme_alani.Min, dugme_alani.Max, p.kenar, 7, 0, 1);
    const ImVec2 dy = olc(b, Aile::Duz, 12, "↵ Bağlan");
    yazi_ciz(b, c, Aile::Duz, 12,
             {dugme_alani.GetCenter().x - dy.x / 2, dugme_alani.GetCenter().y - dy.y / 2},
             p.ikincil_yazi, "↵ Bağlan");
    const ImGuiID dugme_kimligi = ImGui::GetID("hedef-baglan");
    // Adds the button for hit-testing only; ItemAdd does not move the cursor, as the button lies
    // inside the box that step 8 claims as a whole.
    const bool dugme_var = ImGui::ItemAdd(dugme_alani, dugme_kimligi);
    if (dugme_var) alan_kaydet(b, "hedef-baglan", dugme_alani);

    // 6. Field events.
    if (degisti) {
        a.oneriler_acik = true;
        a.oneri_secili = 0;
    } else if (kazandi) {
        a.oneriler_acik = true;
    }
    // 7. Enter and Escape.
    const bool enter = birakti && pencereler::enter_mi();
    // Comes after step 6, so that Escape wins if the field also opened the list in this frame.
    if (escape) a.oneriler_acik = false;
    // 8. The button.
    bool tiklandi = false;
    if (!enter && dugme_var) {
        bool uzerinde = false, basili = false;
        tiklandi = ImGui::ButtonBehavior(dugme_alani, dugme_kimligi, &uzerinde, &basili);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // The drawing above left the cursor inside the box; this puts it back and claims the full
    // rectangle, so the next item starts below it.
    ImGui::SetCursorScreenPos(bas);
    ImGui::Dummy(r.GetSize());

    // 9. Connect.
    if ((enter || tiklandi) && !kirp(a.hedef_metni).empty()) {
        // A visible list decides, otherwise the text is dialled as typed. For a text that
        // `hedef_mi` accepts, the first row is usually the typed entry itself, so plain Enter
        // connects to it; for a mere word it takes the best match.
        if (gosterilen && a.oneri_secili < liste.size())
            oneriye_baglan(a, liste[a.oneri_secili], eylemler);
        else
            eylemler.push_back(
                {Eylem::HedefeBaglan{std::string(kirp(a.hedef_metni)), std::nullopt}});
        a.oneriler_acik = false;
        a.hedef_metni.clear();
        return;
    }
    if (!gosterilen) return;

    // 10. The pop-up, in front, without taking the focus.
    const float aw = r.GetWidth();
    const float ah = acilir_yukseklik(liste);
    const ImRect acilir({r.Min.x, r.Max.y + 8}, {r.Min.x + aw, r.Max.y + 8 + ah});
    ImGui::SetNextWindowPos(acilir.Min);
    ImGui::SetNextWindowSize(acilir.GetSize());
    // These styles are meant for the pop-up window alone and are popped right after Begin, so the
    // rows do not inherit them. The window's own background is transparent because the card is
    // painted by hand below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, acilir_dikey_pay});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    constexpr ImGuiWindowFlags bayraklar =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::Begin("##hedef-oneriler", nullptr, bayraklar);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    // The pop-up does not take the focus when it appears, so ImGui would not raise it on its own.
    // While `a.pencere` is set this is left out.
    if (!a.pencere) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    alan_kaydet(b, "hedef-oneriler", acilir);
    {
        ImDrawList* ac = cizici();
        // The shadow reaches beyond the pop-up's rectangle and would be cut off at the window's
        // edge without the wider clip.
        ac->PushClipRectFullScreen();
        golge(ac, acilir, 14, {0, 14}, 40, IM_COL32(0, 0, 0, p.koyu ? 150 : 34));
        ac->AddRectFilled(acilir.Min, acilir.Max, p.yuzey, 14);
        ac->AddRect(acilir.Min, acilir.Max, p.kenar, 14, 0, 1);
        ac->PopClipRect();
    }
    acilir_icerik(a, p, liste, aw, eylemler);
    ImGui::End();

    // A press outside the field and the list closes it.
    for (int dugme = 0; dugme < 5; ++dugme) {
        if (!ImGui::IsMouseClicked(dugme) || !ImGui::IsMousePosValid()) continue;
        // A press inside the list must leave it open, since a row reports its click only when the
        // button is released; closing on the press would remove the row before that. The flag
        // takes effect in the next frame, as this one is already drawn.
        if (!acilir.Contains(io.MousePos) && !r.Contains(io.MousePos)) a.oneriler_acik = false;
    }
}

}  // namespace movra_connect::arayuz::baglan
