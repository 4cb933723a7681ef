/*
 * Draws a column listing one remote folder and turns clicks on it into requests; plain functions
 * split and join paths, format dates and shorten texts to a width. Panel::ciz lays everything out
 * and leaves behind the click zones, the list's top edge and the visible row count. Panel::tikla
 * reads those, so a click is judged against the last drawn frame. Asking for a folder sets the
 * waiting flag, and dizin_geldi clears it when the answer arrives.
 */
#include "goruntuleyici/dosya_paneli.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace movra_connect::dosya_paneli {

namespace renk = arac_cubugu::renk;
using arac_cubugu::Dikdortgen;
using arac_cubugu::karakter_baslari;
using arac_cubugu::olc;
using arac_cubugu::Tuval;
using arac_cubugu::yaz;
using arac_cubugu::Yazi;

namespace {

constexpr uint32_t secim_rengi = 0x233A6E;
constexpr uint32_t klasor_rengi = 0xE8B04B;
constexpr std::string_view uc_nokta = "…";
// Dates are shown at UTC+3.
constexpr uint64_t saat_farki_sn = 3 * 3600;
constexpr uint64_t gun_sn = 86'400;

bool ayirac_mi(char c) {
    return c == '/' || c == '\\';
}

float punto(double s, double boyut) {
    return static_cast<float>(boyut * s);
}

// Days since 1970-01-01 → (year, month, day), proleptic Gregorian.
struct Gun {
    int64_t yil;
    unsigned ay, gun;
};
// Counts from 1 March of year 0, so a leap day falls at the end of a counted year and one formula
// gives the month lengths. For z = 0 the shifted 719468 gives era 4, day 135080 in it, year 369,
// day 306 and shifted month 10, which is 1 January of 369 + 1600 + 1 = 1970.
Gun takvim(int64_t z) {
    z += 719'468;
    // Division truncates toward zero, so negative counts are lowered first to round down; the day
    // within the era then stays in 0 to 146096.
    int64_t devir = (z >= 0 ? z : z - 146'096) / 146'097;
    auto gun_devirde = static_cast<uint64_t>(z - devir * 146'097);
    uint64_t yil_devirde =
        (gun_devirde - gun_devirde / 1460 + gun_devirde / 36'524 - gun_devirde / 146'096) / 365;
    uint64_t gun_yilda = gun_devirde - (365 * yil_devirde + yil_devirde / 4 - yil_devirde / 100);
    uint64_t ay_kayik = (5 * gun_yilda + 2) / 153;
    auto gun = static_cast<unsigned>(gun_yilda - (153 * ay_kayik + 2) / 5 + 1);
    auto ay = static_cast<unsigned>(ay_kayik < 10 ? ay_kayik + 3 : ay_kayik - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    int64_t yil = static_cast<int64_t>(yil_devirde) + devir * 400 + (ay <= 2 ? 1 : 0);
    return {yil, ay, gun};
}

}  // namespace

// ---- Paths and dates ----

std::string birlestir(std::string_view klasor, std::string_view ad) {
    if (klasor.empty()) return std::string(ad);
    // A bare drive has no backslash to copy, so the colon decides: "C:" and "a" give "C:\a", while
    // "/home" and "a" give "/home/a".
    bool ters = klasor.find('\\') != std::string_view::npos || klasor.back() == ':';
    std::string sonuc(klasor);
    if (!ayirac_mi(klasor.back())) sonuc += ters ? '\\' : '/';
    sonuc += ad;
    return sonuc;
}

std::string ust_klasor(std::string_view yol) {
    while (!yol.empty() && ayirac_mi(yol.back())) yol.remove_suffix(1);
    if (yol.empty() || (yol.size() == 2 && yol[1] == ':')) return {};
    std::size_t i = yol.find_last_of("/\\");
    if (i == std::string_view::npos) return {};
    if (i == 0) return "/";
    // A drive root keeps its separator: "C:\Users" gives "C:\", not "C:".
    if (yol[i - 1] == ':') return std::string(yol.substr(0, i)) + "\\";
    return std::string(yol.substr(0, i));
}

std::string tarih(uint64_t zaman) {
    if (zaman == 0) return {};
    // Split before adding the offset, so a time near the top of the range
    // cannot wrap around.
    uint64_t gun = zaman / gun_sn + (zaman % gun_sn + saat_farki_sn) / gun_sn;
    // 75600, which is 21:00 UTC on the first day, gives 0 + (75600 + 10800) / 86400 = day 1,
    // printed as 02.01.1970.
    Gun g = takvim(static_cast<int64_t>(gun));
    char tampon[48];
    std::snprintf(tampon, sizeof tampon, "%02u.%02u.%04lld", g.gun, g.ay,
                  static_cast<long long>(g.yil));
    return tampon;
}

// ---- Fitting ----

std::string yol_sigdir(const Yazi& yazi, std::string_view metin, float boyut, double genislik) {
    auto g = arac_cubugu::genislikler(yazi, metin, boyut);
    if (g.bas.back() <= genislik) return std::string(metin);
    auto baslar = karakter_baslari(metin);
    std::size_t n = baslar.size();
    if (n <= 6) return std::string(metin);
    // Drops one character at a time from the front, so the first tail that fits is the longest.
    // With 20 characters k runs from 0 to 13, trying 20 down to 7; the early return above keeps
    // baslar[n - 6] in range.
    for (std::size_t k = 0; n - k >= 7; ++k)
        if (g.kuyruk[k] <= genislik)
            return std::string(uc_nokta) + std::string(metin.substr(baslar[k]));
    return std::string(uc_nokta) + std::string(metin.substr(baslar[n - 6]));
}

std::string ad_sigdir(const Yazi& yazi, std::string_view metin, float boyut, double genislik) {
    auto g = arac_cubugu::genislikler(yazi, metin, boyut);
    if (g.bas.back() <= genislik) return std::string(metin);
    auto baslar = karakter_baslari(metin);
    std::size_t n = baslar.size();
    if (n < 4) return std::string(metin);
    // `baslar[k]` is the byte where the first k characters end, so a cut never splits a UTF-8
    // sequence. With exactly 4 characters the loop does not run and the first 3 are kept.
    for (std::size_t k = n - 1; k >= 4; --k)
        if (g.bas[k] <= genislik)
            return std::string(metin.substr(0, baslar[k])) + std::string(uc_nokta);
    return std::string(metin.substr(0, baslar[3])) + std::string(uc_nokta);
}

std::string bildirim_sigdir(const Yazi& yazi, std::string_view metin, float boyut,
                            double genislik) {
    auto g = arac_cubugu::genislikler(yazi, metin, boyut);
    if (g.bas.back() <= genislik) return std::string(metin);
    auto baslar = karakter_baslari(metin);
    std::size_t n = baslar.size();
    if (n < 5) return std::string(metin);
    // With 9 characters k runs from 0 to 4, trying tails of 9 down to 5; the last 4 are returned
    // whatever their width.
    for (std::size_t k = 0; n - k >= 5; ++k)
        if (g.kuyruk[k] <= genislik) return std::string(metin.substr(baslar[k]));
    return std::string(metin.substr(baslar[n - 4]));
}

// ---- Panel ----

Istek Panel::ac() {
    acik = true;
    bekliyor = true;
    return Listele{yol};
}

void Panel::dizin_geldi(std::string yeni_yol, std::vector<cekirdek::dosya::DizinOgesi> yeni_ogeler,
                        std::optional<std::string> yeni_hata) {
    bekliyor = false;
    if (yeni_hata && yeni_ogeler.empty()) {
        hata = std::move(yeni_hata);
        return;
    }
    // The selection and the last click are indices into `ogeler`; kept across the swap they would
    // point at other entries.
    yol = std::move(yeni_yol);
    ogeler = std::move(yeni_ogeler);
    secili.clear();
    kaydirma = 0;
    son_tiklama.reset();
    hata = std::move(yeni_hata);
}

std::optional<Istek> Panel::tikla(double x, double y, double s, bool ekle, Saat::time_point simdi) {
    // Zones are tested before rows. A button that cannot act, such as the download button with
    // nothing selected, still swallows the press.
    for (const Alan& a : alanlar) {
        if (!a.d.icinde_mi(x, y)) continue;
        if (a.anahtar == "kapat") {
            acik = false;
            return Kapat{};
        }
        // `secili` is an ordered set, so the paths go out in list order; an index past the entries
        // is skipped.
        if (a.anahtar == "indir") {
            if (secili.empty()) return std::nullopt;
            Indir istek;
            for (std::size_t i : secili)
                if (i < ogeler.size()) istek.yollar.push_back(birlestir(yol, ogeler[i].ad));
            bildirim = "İndiriliyor…";
            return istek;
        }
        if (a.anahtar == "yukle") {
            if (yol.empty()) return std::nullopt;
            return Yukle{yol};
        }
        if (a.anahtar == "yukari") {
            bekliyor = true;
            return Listele{ust_klasor(yol)};
        }
    }
    if (y < liste_ust) return std::nullopt;
    // 28 * s must equal the row height in `ciz`, or a click lands on another row than the one
    // drawn there.
    double satir = std::floor((y - liste_ust) / (28 * s));
    // Rows on screen that hold an entry. Checked as a real number first, so
    // a point far below (or an odd scale) cannot overflow the index.
    std::size_t dolu = std::min(gorunen, ogeler.size() - std::min(kaydirma, ogeler.size()));
    // The negated range also refuses NaN. With 10 entries, a scroll of 7 and 5 visible rows,
    // `dolu` is 3: row 2 is entry 9 and row 3 is refused.
    if (!(satir >= 0 && satir < static_cast<double>(dolu))) return std::nullopt;
    std::size_t i = kaydirma + static_cast<std::size_t>(satir);

    // The first press of a pair has already changed the selection below. Forgetting it on opening
    // keeps a third press from pairing with the second.
    if (son_tiklama && son_tiklama->first == i && simdi - son_tiklama->second < cift_tiklama &&
        ogeler[i].dizin) {
        bekliyor = true;
        son_tiklama.reset();
        return Listele{birlestir(yol, ogeler[i].ad)};
    }
    son_tiklama = {i, simdi};
    if (!ekle) {
        secili = {i};
    } else if (!secili.erase(i)) {
        // Nothing was erased, so the row was not selected before.
        secili.insert(i);
    }
    return std::nullopt;
}

void Panel::ciz(double th, double s, Tuval& t, const Yazi& yazi) {
    double W = static_cast<double>(t.genislik()), H = static_cast<double>(t.yukseklik());
    double pw = panel_genisligi * s;
    double x0 = W - pw;
    double cizgi = std::max(s, 1.0);
    float kucuk = punto(s, 12), buyuk = punto(s, 13);
    alan = {x0, th, pw, H - th};
    // Zones left from an earlier draw would be matched first, at positions that may no longer be
    // right.
    alanlar.clear();
    t.dikdortgen(renk::yuzey, x0, th, pw, H - th, 0);
    t.dikdortgen(renk::cizgi, x0, th, cizgi, H - th, 0);

    // Header.
    yaz(t, yazi, "Dosyalar", buyuk, x0 + 14 * s, th + 20 * s, renk::metin);
    yaz(t, yazi, "×", buyuk, W - 22 * s, th + 20 * s, renk::ikincil);
    alanlar.push_back({"kapat", {W - 30 * s, th + 6 * s, 26 * s, 28 * s}});

    // Path row.
    Dikdortgen yukari{x0 + 14 * s, th + 40 * s, 30 * s, 26 * s};
    t.dikdortgen(renk::cizgi, yukari.x, yukari.y, yukari.w, yukari.h, 5 * s);
    yaz(t, yazi, "↑", buyuk, yukari.x + 10 * s, yukari.y + 13 * s, renk::metin);
    alanlar.push_back({"yukari", yukari});
    std::string_view gosterilen = yol.empty() ? std::string_view("Bu bilgisayar (sürücüler)") : yol;
    yaz(t, yazi, yol_sigdir(yazi, gosterilen, kucuk, 366 * s), kucuk, x0 + 52 * s, th + 53 * s,
        renk::ikincil);

    // State line. Above entries it takes a row of its own, so a note such as
    // a cut listing's never covers the first name.
    double satir_h = 28 * s;
    liste_ust = th + 76 * s;
    // Waiting outranks an error, and an error outranks the empty note. The text views point at
    // literals or into `hata`, which does not change during the draw.
    std::optional<std::pair<std::string_view, uint32_t>> durum;
    if (bekliyor)
        durum = {{"Yükleniyor…", renk::ikincil}};
    else if (hata)
        durum = {{*hata, renk::kirmizi}};
    else if (ogeler.empty())
        durum = {{"Klasör boş", renk::ikincil}};
    if (durum) {
        yaz(t, yazi, durum->first, kucuk, x0 + 14 * s, liste_ust + 14 * s, durum->second);
        if (!ogeler.empty()) liste_ust += satir_h;
    }
    // With s = 1, H = 800 and th = 40 the list starts at 116, so 632 / 28 gives 22 rows, or 21
    // when the state line took one. The minimum of 1 comes before the cast, because converting a
    // negative double to an unsigned type is undefined.
    gorunen =
        static_cast<std::size_t>(std::max(std::floor((H - liste_ust - 52 * s) / satir_h), 1.0));

    // Rows.
    for (std::size_t k = 0; k < gorunen && kaydirma + k < ogeler.size(); ++k) {
        std::size_t i = kaydirma + k;
        const auto& oge = ogeler[i];
        double ust = liste_ust + satir_h * static_cast<double>(k);
        double orta = ust + 14 * s;
        if (secili.contains(i))
            t.dikdortgen(secim_rengi, x0 + 6 * s, ust, pw - 12 * s, satir_h, 5 * s);
        if (oge.dizin)
            t.dikdortgen(klasor_rengi, x0 + 14 * s, orta - 6 * s, 16 * s, 12 * s, 2 * s);
        else
            t.dikdortgen(renk::ikincil, x0 + 16 * s, orta - 8 * s, 12 * s, 16 * s, 2 * s);
        std::string ayrinti = oge.dizin
                                  ? tarih(oge.zaman)
                                  : arac_cubugu::boyut_metni(oge.boyut) + "   " + tarih(oge.zaman);
        // The detail is right-aligned, so it is measured first; the name gets the room left of it,
        // less a gap of 12 points.
        double ayrinti_x = W - 14 * s - olc(yazi, ayrinti, kucuk);
        yaz(t, yazi, ayrinti, kucuk, ayrinti_x, orta, renk::ikincil);
        double ad_x = x0 + 40 * s;
        yaz(t, yazi, ad_sigdir(yazi, oge.ad, kucuk, ayrinti_x - ad_x - 12 * s), kucuk, ad_x, orta,
            renk::metin);
    }

    // Footer.
    t.dikdortgen(renk::cizgi, x0, H - 52 * s, pw, cizgi, 0);
    double dugme_y = H - 40 * s;
    // Places a button by its right edge and sizes it by its text. The returned box serves as the
    // click zone and tells where the next button to the left must end.
    auto dugme = [&](double sag, std::string_view metin, uint32_t dolgu, uint32_t yazi_rengi) {
        double w = olc(yazi, metin, kucuk) + 24 * s;
        Dikdortgen d{sag - w, dugme_y, w, 28 * s};
        t.dikdortgen(dolgu, d.x, d.y, d.w, d.h, 6 * s);
        yaz(t, yazi, metin, kucuk, d.x + 12 * s, d.y + 14 * s, yazi_rengi);
        return d;
    };
    Dikdortgen indir = secili.empty()
                           ? dugme(W - 14 * s, "İndir", renk::cizgi, renk::ikincil)
                           : dugme(W - 14 * s, "İndir (" + std::to_string(secili.size()) + ")",
                                   renk::vurgu, renk::beyaz);
    alanlar.push_back({"indir", indir});
    Dikdortgen yukle =
        dugme(indir.x - 8 * s, "Yükle…", renk::cizgi, yol.empty() ? renk::ikincil : renk::metin);
    alanlar.push_back({"yukle", yukle});
    // The notice gets what the buttons leave over, so a longer selection count in the download
    // button shortens it.
    if (bildirim) {
        double sol = x0 + 14 * s;
        yaz(t, yazi, bildirim_sigdir(yazi, *bildirim, kucuk, yukle.x - 8 * s - sol - 8 * s), kucuk,
            sol, dugme_y + 14 * s, renk::ikincil);
    }
}

}  // namespace movra_connect::dosya_paneli
