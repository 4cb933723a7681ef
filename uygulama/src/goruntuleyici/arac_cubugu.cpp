/*
 * Lays out and paints the toolbar, the transfer box and the approval card straight onto the
 * canvas, from the object's public fields and the arguments of the call. Within a frame ciz has to
 * run first: it empties the button list, while kutu_ciz and onay_ciz append to it. Text is
 * measured with olc and drawn with yaz in the same font, so button widths match their labels. The
 * free functions at the end build the shortened names and the progress line of the box.
 */
#include "goruntuleyici/arac_cubugu.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace movra_connect::arac_cubugu {

namespace {

float punto(double s, double boyut) {
    return static_cast<float>(boyut * s);
}

// A percentage without decimals, rounded to nearest.
std::string yuzde_metni(double f) {
    // 0.456 becomes "%46". The rounding can reach "%100" slightly before the end, as 0.996 does.
    char tampon[16];
    auto son =
        std::to_chars(tampon, tampon + sizeof tampon, f * 100.0, std::chars_format::fixed, 0).ptr;
    return "%" + std::string(tampon, son);
}

constexpr std::string_view uc_nokta = "…";

}  // namespace

AracCubugu AracCubugu::yeni(std::string ad) {
    return AracCubugu(std::move(ad), yazi_yukle());
}

AracCubugu::AracCubugu(std::string ad_, std::shared_ptr<const Yazi> yazi)
    : ad(std::move(ad_)), yazi_(std::move(yazi)) {}

uint32_t gecikme_rengi(uint32_t ms) {
    if (ms < 60) return renk::yesil;
    if (ms < 150) return renk::amber;
    return renk::kirmizi;
}

// Draws a button whose right edge is xr and returns the right edge for its left neighbour, 8
// points further on. With s = 1, xr = 790 and a label 26 wide, the button is 50 wide, spans 740 to
// 790, and 732 is returned.
double AracCubugu::metin_dugmesi(double s, Tuval& t, double xr, double cy, std::string_view metin,
                                 uint32_t dolgu, uint32_t yazi_rengi, Dugme dugme) {
    float boyut = punto(s, 13.5);
    double w = olc(*yazi_, metin, boyut) + 24 * s;
    Dikdortgen d{xr - w, cy - 14 * s, w, 28 * s};
    t.dikdortgen(dolgu, d.x, d.y, d.w, d.h, 6 * s);
    yaz(t, *yazi_, metin, boyut, d.x + 12 * s, cy, yazi_rengi);
    dugmeler_.emplace_back(dugme, d);
    return xr - w - 8 * s;
}

void AracCubugu::ciz(double s, Tuval& t) {
    const Yazi& y = *yazi_;
    double W = static_cast<double>(t.genislik()), H = static_cast<double>(t.yukseklik());
    // A canvas lower than the band shrinks the band, and the centre line cy follows.
    double th = std::min(arac_cubugu_yuksekligi * s, H);
    double cy = th / 2;
    // Keeps the separator at least one pixel thick when the scale is below 1.
    double cizgi = std::max(s, 1.0);
    t.dikdortgen(renk::yuzey, 0, 0, W, th, 0);
    t.dikdortgen(renk::cizgi, 0, th - cizgi, W, cizgi, 0);
    t.daire(renk::yesil, 18 * s, cy, 4 * s);

    // Left group: name, number, rights, route, round-trip time.
    double x = 30 * s;
    // yaz returns the width it advanced, so x moves along to the end of each text drawn.
    x += yaz(t, y, ad, punto(s, 13.5), x, cy, renk::metin);
    x += 8 * s;
    x += yaz(t, y, numara, punto(s, 13.5), x, cy, renk::ikincil);
    x += 12 * s;
    x += yonetici ? yaz(t, y, "Yönetici yetkisiyle", punto(s, 12), x, cy, renk::yesil)
                  : yaz(t, y, "Kullanıcı yetkisiyle", punto(s, 12), x, cy, renk::ikincil);
    if (!yol.empty()) {
        x += 12 * s;
        // The label's exact text picks the colour: another wording for the relayed route would be
        // shown in green.
        uint32_t r = yol == "Aktarıcı üzerinden" ? renk::ikincil : renk::yesil;
        x += yaz(t, y, "· " + std::string(yol), punto(s, 12), x, cy, r);
    }
    if (gecikme != 0) {
        x += 12 * s;
        x += yaz(t, y, "· " + std::to_string(gecikme) + " ms", punto(s, 12), x, cy,
                 gecikme_rengi(gecikme));
    }
    double sol_son = x;

    // Right group, laid out leftwards from the right edge.
    dugmeler_.clear();
    double xr = W - 10 * s;
    xr = metin_dugmesi(s, t, xr, cy, "Bitir", renk::kirmizi, renk::beyaz, {Dugme::Bitir});
    if (!yonetici) {
        // Both labels record the same Yetki button, so a click while the request is pending is
        // still reported to the caller.
        xr = yetki_bekliyor ? metin_dugmesi(s, t, xr, cy, "İzin bekleniyor…", renk::cizgi,
                                            renk::ikincil, {Dugme::Yetki})
                            : metin_dugmesi(s, t, xr, cy, "Yönetici yetkisi iste", renk::cizgi,
                                            renk::vurgu, {Dugme::Yetki});
    }
    if (ctrl_alt_del)
        xr = metin_dugmesi(s, t, xr, cy, "Ctrl+Alt+Del", renk::cizgi, renk::metin,
                           {Dugme::CtrlAltDel});
    if (dosyalar)
        xr = metin_dugmesi(s, t, xr, cy, "Dosyalar", panel_acik ? renk::vurgu : renk::cizgi,
                           panel_acik ? renk::beyaz : renk::metin, {Dugme::Dosyalar});
    if (ekran_sayisi >= 2) {
        // Together with the 8 points already left by the previous button this makes a 12 point gap
        // before the screen group.
        xr -= 4 * s;
        double en_sol = xr;
        // Runs from the last screen to the first because the layout grows leftwards: three screens
        // are drawn as 3, 2, 1 and recorded with indices 2, 1, 0. The counter is a signed int so
        // that i >= 0 can become false.
        for (int i = ekran_sayisi - 1; i >= 0; --i) {
            bool secili = i == secili_ekran;
            Dikdortgen d{xr - 28 * s, cy - 14 * s, 28 * s, 28 * s};
            t.dikdortgen(secili ? renk::vurgu : renk::cizgi, d.x, d.y, d.w, d.h, 6 * s);
            std::string sayi = std::to_string(i + 1);
            double w = olc(y, sayi, punto(s, 13.5));
            yaz(t, y, sayi, punto(s, 13.5), d.x + (d.w - w) / 2, cy,
                secili ? renk::beyaz : renk::metin);
            dugmeler_.emplace_back(Dugme{Dugme::Ekran, static_cast<uint8_t>(i)}, d);
            en_sol = d.x;
            xr = d.x - 4 * s;
        }
        double w = olc(y, "Ekran", punto(s, 12));
        // The label goes left of screen 1, whose left edge the loop left in en_sol.
        double etiket_x = en_sol - 8 * s - w;
        yaz(t, y, "Ekran", punto(s, 12), etiket_x, cy, renk::ikincil);
        xr = etiket_x - 8 * s;
    }

    // Status: drawn whole or not at all.
    if (durum && sol_son + 12 * s + olc(y, *durum, punto(s, 12)) < xr - 12 * s)
        yaz(t, y, *durum, punto(s, 12), sol_son + 12 * s, cy,
            durum_hata ? renk::kirmizi : renk::metin);
}

Dikdortgen AracCubugu::kutu_ciz(double s, Tuval& t, const KutuBilgisi& b) {
    const Yazi& y = *yazi_;
    double W = static_cast<double>(t.genislik()), H = static_cast<double>(t.yukseklik());
    // A state other than ilerleme is drawn as an offer, which returns early; the progress fields
    // are then not read.
    bool teklif = b.durum != KutuBilgisi::ilerleme;
    double bw = 360 * s, bh = (teklif ? 92 : 84) * s;
    double x = W - bw - 16 * s, ust = H - bh - 16 * s;
    // The border is a larger rectangle underneath, showing one point on each side. The returned
    // rectangle is the inner one, without it.
    t.dikdortgen(renk::cizgi, x - s, ust - s, bw + 2 * s, bh + 2 * s, 10 * s);
    t.dikdortgen(renk::yuzey, x, ust, bw, bh, 10 * s);
    yaz(t, y, "×", punto(s, 13), x + bw - 20 * s, ust + 18 * s, renk::ikincil);
    // The clickable area is larger than the drawn cross, which starts 6 points inside its left
    // edge.
    dugmeler_.emplace_back(Dugme{Dugme::KutuKapat},
                           Dikdortgen{x + bw - 26 * s, ust + 6 * s, 22 * s, 24 * s});

    if (teklif) {
        yaz(t, y,
            b.durum == KutuBilgisi::bu_bilgisayarda ? "Bu bilgisayarda kopyalandı"
                                                    : "Karşı bilgisayarda kopyalandı",
            punto(s, 13), x + 14 * s, ust + 20 * s, renk::metin);
        std::string satir = std::to_string(b.adet) + " öğe · " + boyut_metni(b.boyut) +
                            " · büyük olduğu için onay bekliyor";
        yaz(t, y, satir, punto(s, 12), x + 14 * s, ust + 42 * s, renk::ikincil);
        std::string dugme = boyut_metni(b.boyut) + " aktar";
        double w = olc(y, dugme, punto(s, 13)) + 24 * s;
        Dikdortgen d{x + bw - w - 14 * s, ust + bh - 38 * s, w, 28 * s};
        t.dikdortgen(renk::vurgu, d.x, d.y, d.w, d.h, 6 * s);
        yaz(t, y, dugme, punto(s, 13), d.x + 12 * s, d.y + 14 * s, renk::beyaz);
        dugmeler_.emplace_back(Dugme{Dugme::Aktar}, d);
        return {x, ust, bw, bh};
    }

    // A zero total counts as finished rather than dividing by zero.
    double f = b.toplam == 0
                   ? 1.0
                   : std::min(static_cast<double>(b.yapilan) / static_cast<double>(b.toplam), 1.0);
    // Also true for a zero total, which agrees with the full bar that f gives.
    bool bitti = b.yapilan >= b.toplam;
    double baslik_w;
    if (bitti)
        baslik_w =
            yaz(t, y, "Aktarım tamamlandı", punto(s, 13), x + 14 * s, ust + 20 * s, renk::yesil);
    else
        baslik_w = yaz(t, y, b.gelen ? "↓ Alınıyor" : "↑ Gönderiliyor", punto(s, 13), x + 14 * s,
                       ust + 20 * s, renk::metin);
    std::string yuzde = yuzde_metni(f);
    double yuzde_w = olc(y, yuzde, punto(s, 13));
    // Right-aligned to end 34 points before the box's edge, clear of the close button.
    yaz(t, y, yuzde, punto(s, 13), x + bw - 34 * s - yuzde_w, ust + 20 * s, renk::metin);
    if (!bitti && !b.ad.empty()) {
        // 332 is the inner width, 360 less two margins of 14. The 40 covers a 10 point gap on
        // either side of the name and the 20 points by which the percentage is moved in. With s =
        // 1, a title 70 wide and a percentage 30 wide, 192 remain: the name may span 94 to 286 and
        // the percentage starts at 296.
        double sigacak = 332 * s - baslik_w - yuzde_w - 40 * s;
        yaz(t, y, bastan_kisalt(y, b.ad, punto(s, 12), sigacak), punto(s, 12),
            x + 14 * s + baslik_w + 10 * s, ust + 20 * s, renk::ikincil);
    }
    t.dikdortgen(renk::cizgi, x + 14 * s, ust + 36 * s, 332 * s, 6 * s, 3 * s);
    // A started transfer shows at least 6 points of bar, as wide as it is high, so the rounded
    // ends keep their shape. Nothing is filled at zero.
    if (f > 0)
        t.dikdortgen(bitti ? renk::yesil : renk::vurgu, x + 14 * s, ust + 36 * s,
                     std::max(332 * s * f, 6 * s), 6 * s, 3 * s);
    // An error replaces only this detail line; the title and the bar still follow the byte counts.
    if (b.hata)
        yaz(t, y, bastan_kisalt(y, *b.hata, punto(s, 12), 332 * s), punto(s, 12), x + 14 * s,
            ust + 62 * s, renk::kirmizi);
    else if (bitti)
        yaz(t, y, boyut_metni(b.toplam), punto(s, 12), x + 14 * s, ust + 62 * s, renk::ikincil);
    else
        yaz(t, y, aktarim_ayrintisi(b.yapilan, b.toplam, b.hiz), punto(s, 12), x + 14 * s,
            ust + 62 * s, renk::ikincil);
    return {x, ust, bw, bh};
}

void AracCubugu::onay_ciz(double s, Tuval& t, uint64_t kalan,
                          std::chrono::system_clock::time_point simdi) {
    const Yazi& y = *yazi_;
    double W = static_cast<double>(t.genislik()), H = static_cast<double>(t.yukseklik());
    // Narrow windows shrink the card so that 16 points stay free on each side.
    double cw = std::min(440 * s, W - 32 * s), ch = 176 * s;
    double x = (W - cw) / 2, ust = (H - ch) / 2;
    t.dikdortgen(renk::cizgi, x - s, ust - s, cw + 2 * s, ch + 2 * s, 14 * s);
    t.dikdortgen(renk::yuzey, x, ust, cw, ch, 14 * s);

    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(simdi.time_since_epoch()).count();
    // The clock alone picks the lit dot, 400 ms each in a cycle of 1200: at 1000 ms it is index 2,
    // the third. Times before the epoch are pinned to 0, since a negative remainder would match no
    // dot.
    int faz = ms < 0 ? 0 : static_cast<int>((ms / 400) % 3);
    for (int i = 0; i < 3; ++i)
        t.daire(i == faz ? renk::vurgu : renk::cizgi, x + (29 + 14 * i) * s, ust + 34 * s, 4 * s);

    yaz(t, y, "Karşı tarafın onayı bekleniyor", punto(s, 17), x + 24 * s, ust + 66 * s,
        renk::metin);
    yaz(t, y, "Bilgisayardaki kullanıcı bağlantıya izin vermeli", punto(s, 13), x + 24 * s,
        ust + 92 * s, renk::ikincil);
    yaz(t, y, std::to_string(kalan) + " sn içinde yanıt gelmezse bağlantı düşer", punto(s, 12.5),
        x + 24 * s, ust + 140 * s, renk::ikincil);

    double w = olc(y, "İptal", punto(s, 14)) + 32 * s;
    Dikdortgen d{x + cw - w - 20 * s, ust + ch - 52 * s, w, 34 * s};
    t.dikdortgen(renk::cizgi, d.x, d.y, d.w, d.h, 8 * s);
    yaz(t, y, "İptal", punto(s, 14), d.x + 16 * s, d.y + 17 * s, renk::metin);
    dugmeler_.emplace_back(Dugme{Dugme::OnayIptal}, d);
}

// Answers from the rectangles of the last draw. Toolbar buttons are recorded before those of the
// overlays, so they win where the two overlap.
std::optional<Dugme> AracCubugu::tiklanan(double px, double py) const {
    for (const auto& [dugme, d] : dugmeler_)
        if (d.icinde_mi(px, py)) return dugme;
    return std::nullopt;
}

std::string bastan_kisalt(const Yazi& yazi, std::string_view metin, float boyut, double genislik) {
    if (olc(yazi, metin, boyut) <= genislik) return std::string(metin);
    auto baslar = karakter_baslari(metin);
    std::size_t n = baslar.size();
    // Texts this short are kept whole behind the ellipsis, even when that is too wide.
    if (n <= 4) return std::string(uc_nokta) + std::string(metin);
    // Drops one more character from the front per step, so the first candidate that fits is the
    // longest. For 10 characters it tries tails of 10 down to 5; the last 4 are then returned
    // without measuring. Cutting at character starts keeps multi-byte characters intact.
    for (std::size_t k = 0; k + 4 < n; ++k) {
        std::string aday = std::string(uc_nokta) + std::string(metin.substr(baslar[k]));
        if (olc(yazi, aday, boyut) <= genislik) return aday;
    }
    return std::string(uc_nokta) + std::string(metin.substr(baslar[n - 4]));
}

std::string aktarim_ayrintisi(uint64_t yapilan, uint64_t toplam, double hiz) {
    // The speed is shown in whole bytes; a negative or absurd value counts as 0.
    uint64_t hiz_bayt = hiz > 0 && hiz < 1.8e19 ? static_cast<uint64_t>(hiz) : 0;
    std::string metin =
        boyut_metni(yapilan) + " / " + boyut_metni(toplam) + " · " + boyut_metni(hiz_bayt) + "/sn";
    if (hiz > 1) {
        // Guards the unsigned subtraction, which would wrap when more than the total has been
        // done.
        uint64_t kalan_bayt = toplam > yapilan ? toplam - yapilan : 0;
        // A speed above 1 keeps the quotient within 64 bits for the casts below. From 60 seconds
        // on, whole minutes plus one are shown: 59 gives "59 sn", 150 gives 150 / 60 + 1 = 3 "dk".
        double t = std::trunc(static_cast<double>(kalan_bayt) / hiz);
        if (t >= 60)
            metin += " · " + std::to_string(static_cast<uint64_t>(t) / 60 + 1) + " dk kaldı";
        else if (t > 0)
            metin += " · " + std::to_string(static_cast<uint64_t>(t)) + " sn kaldı";
    }
    return metin;
}

}  // namespace movra_connect::arac_cubugu
