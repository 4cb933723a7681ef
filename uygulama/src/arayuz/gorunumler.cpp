/*
 * Draws the main area of the window in ImGui's immediate mode and holds the text matching of the
 * address book search. Each frame `ciz` puts the live session bar and the notices at the top and
 * gives what is left to the page chosen in `a.sayfa`; `serit_alani` draws the update, installation
 * and permission strips. All of them read the shared `Arayuz` state, and most clicks are queued in
 * `eylemler` instead of being carried out during drawing. Frames and strips are sized by their
 * content, so content is measured or laid out first and backgrounds, badges and buttons are placed
 * from the result.
 */
#include "arayuz/gorunumler.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "arayuz/ayar_sayfasi.h"
#include "arayuz/baglan.h"
#include "arayuz/defter_sayfasi.h"
#include "arayuz/mod.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/kimlik.h"
#include "metin.h"

namespace movra_connect::arayuz::gorunumler {

namespace {

using metin::unicode;
using metin::utf8;

// A plain range test: `std::isdigit` would be undefined for the negative `char` values that UTF-8
// bytes can have.
bool ascii_rakam_mi(char c) {
    return c >= '0' && c <= '9';
}

// A group made of zeros alone becomes empty: "007" gives "7" and "00" gives "". `eslesir` strips
// both sides this way, so "0" still finds a name containing "00". The result points into the
// argument's memory.
std::string_view sifirsiz(std::string_view s) {
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    return s;
}

// The digit groups of a name, without their leading zeros.
std::vector<std::string> sayi_kelimeleri(std::string_view ad) {
    std::vector<std::string> kelimeler;
    std::size_t i = 0;
    while (i < ad.size()) {
        if (!ascii_rakam_mi(ad[i])) {
            ++i;
            continue;
        }
        // Bytes outside '0'–'9' separate groups, so "Kasa 07-Kat12" yields "7" and "12". Scanning
        // by byte is enough, since no byte of a multi-byte UTF-8 character falls in the digit
        // range.
        std::size_t bas = i;
        while (i < ad.size() && ascii_rakam_mi(ad[i])) ++i;
        kelimeler.emplace_back(sifirsiz(ad.substr(bas, i - bas)));
    }
    return kelimeler;
}

// The lower-cased query split at runs of Unicode white space.
std::vector<std::string> sorgu_kelimeleri(std::string_view sorgu) {
    const icu::UnicodeString u = unicode(kucuk(sorgu));
    std::vector<std::string> kelimeler;
    // `bas` is the UTF-16 index where the current word began, or -1 between words. That state
    // makes leading, trailing and repeated spaces yield no empty words.
    int32_t bas = -1;
    // Steps by code point, so that `char32At` sees a surrogate pair once and as one character.
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        bool bosluk = u_isUWhiteSpace(u.char32At(i));
        if (bosluk && bas >= 0) {
            kelimeler.push_back(utf8(icu::UnicodeString(u, bas, i - bas)));
            bas = -1;
        } else if (!bosluk && bas < 0) {
            bas = i;
        }
    }
    // The last word has no space after it to close it, so it is taken here up to the end of the
    // text.
    if (bas >= 0) kelimeler.push_back(utf8(icu::UnicodeString(u, bas)));
    return kelimeler;
}

// Picks the words that `eslesir` compares with whole digit groups: one or two ASCII digits, such
// as "7" or "07". "112" and "7a" are searched as ordinary text.
bool kisa_sayi_mi(std::string_view kelime) {
    return !kelime.empty() && kelime.size() <= 2 &&
           std::all_of(kelime.begin(), kelime.end(), ascii_rakam_mi);
}

}  // namespace

// Lower-cases by the Turkish rule for the letter i, whatever the system's language. Query and
// searched text must both pass through here, or their letters would not compare equal.
std::string kucuk(std::string_view metin) {
    icu::UnicodeString u = unicode(metin);
    // Both replacements must come before `toLower`: the root locale would turn "I" into "i"
    // instead of "ı", and "İ" into "i" followed by a combining dot. With them, "IŞIK" becomes
    // "ışık" and "İzmir" becomes "izmir".
    u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x49)),
                     icu::UnicodeString(static_cast<UChar32>(0x131)));
    u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x130)),
                     icu::UnicodeString(static_cast<UChar32>(0x69)));
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

// Every word of the query must match, in whatever order and field; an empty or blank query has no
// words and so matches every record. Words are sought as substrings of the name, address, tags and
// group name together, except for short numbers, which look at the name alone.
bool eslesir(std::string_view sorgu, const defter::Kayit& kayit, std::string_view grup_adi) {
    const auto& k = kayit.icerik;
    std::string samanlik = k.ad + ' ' + k.adres + ' ';
    // The address goes in both as written and without its spaces, so "123 456 789" is found by
    // "123456" as well. A query typed with spaces is split into words, and each of those is found
    // on its own.
    std::string bitisik = k.adres;
    std::erase(bitisik, ' ');
    samanlik += bitisik + ' ';
    for (std::size_t i = 0; i < k.etiketler.size(); ++i) {
        if (i > 0) samanlik += ' ';
        samanlik += k.etiketler[i];
    }
    // The separating spaces keep a word from matching across the seam of two fields, since query
    // words contain no white space.
    samanlik += ' ';
    samanlik += grup_adi;
    samanlik = kucuk(samanlik);
    const auto sayilar = sayi_kelimeleri(k.ad);

    for (const auto& kelime : sorgu_kelimeleri(sorgu)) {
        // A short number must equal a whole digit group: "7" finds "Kasa 07" but not "Kasa 17". As
        // a substring it would hit nearly every numeric address.
        bool tutar = kisa_sayi_mi(kelime) ? std::find(sayilar.begin(), sayilar.end(),
                                                      sifirsiz(kelime)) != sayilar.end()
                                          : samanlik.find(kelime) != std::string::npos;
        if (!tutar) return false;
    }
    return true;
}

// ---- Drawing -----------------------------------------------------------------

namespace {

using namespace std::chrono_literals;

constexpr ImU32 beyaz = IM_COL32(255, 255, 255, 255);

struct Kenar {
    float sol, sag, ust, alt;
};

// A box drawn behind its content, whose height is known only once the
// content is laid out: the content goes to the front channel, the fill to
// the back one. As wide as the available width; `ic_genislik` is what is
// left inside the margins.
class Cerceve {
  public:
    // Measures the available width and moves the cursor inside the margins, so everything
    // submitted while the object lives becomes its content. It must be destroyed in the same ImGui
    // window, after groups opened within it have been closed. A `cizgi` of 0 draws no border.
    Cerceve(ImU32 dolgu, Kenar kenar, float yaricap = 0, ImU32 cizgi = 0)
        : dolgu_(dolgu), kenar_(kenar), yaricap_(yaricap), cizgi_(cizgi) {
        cizici_ = ImGui::GetWindowDrawList();
        bas_ = ImGui::GetCursorScreenPos();
        genislik_ = ImGui::GetContentRegionAvail().x;
        ayirici_.Split(cizici_, 2);
        ayirici_.SetCurrentChannel(cizici_, 1);
        ImGui::SetCursorScreenPos({bas_.x + kenar.sol, bas_.y + kenar.ust});
        ImGui::BeginGroup();
    }
    ~Cerceve() {
        ImGui::EndGroup();
        // `EndGroup` has just made the content the last item, so its rectangle gives the bottom
        // edge. The `max` covers empty content, which leaves a box of the two vertical margins.
        const float alt = std::max(ImGui::GetItemRectMax().y, bas_.y + kenar_.ust) + kenar_.alt;
        ayirici_.SetCurrentChannel(cizici_, 0);
        const ImRect alan(bas_, {bas_.x + genislik_, alt});
        kutu(cizici_, alan, yaricap_, dolgu_, cizgi_, cizgi_ ? 1.0f : 0.0f);
        // The fill was drawn last but sits in channel 0, so merging puts it beneath the content of
        // channel 1.
        ayirici_.Merge(cizici_);
        // Goes back to the outer corner and submits the whole box as one item, so that the next
        // widget starts below the bottom margin, not below the content.
        ImGui::SetCursorScreenPos(bas_);
        ImGui::Dummy(alan.GetSize());
    }
    Cerceve(const Cerceve&) = delete;
    Cerceve& operator=(const Cerceve&) = delete;

    float ic_genislik() const { return std::max(0.0f, genislik_ - kenar_.sol - kenar_.sag); }
    float sol() const { return bas_.x + kenar_.sol; }

  private:
    ImU32 dolgu_;
    Kenar kenar_;
    float yaricap_;
    ImU32 cizgi_;
    ImDrawList* cizici_ = nullptr;
    ImDrawListSplitter ayirici_;
    ImVec2 bas_;
    float genislik_ = 0;
};

// Replaces the alpha and keeps the colour channels. `alfa` must lie in 0–255, as higher bits are
// shifted out of the 32-bit value.
ImU32 saydam(ImU32 renk, int alfa) {
    return (renk & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alfa) << IM_COL32_A_SHIFT);
}

// One unit of a wrapping row: a text drawn whole.
struct Birim {
    std::string metin;
    Aile aile;
    float boyut;
    ImU32 renk;
};

// Places whole texts left to right, 8 apart, starting a new line when the
// next one does not fit in `genislik`; each text is drawn as one piece and
// the line's items share its middle. Adds the block as one item; returns its
// height.
float sarili_satir(Baglam& b, const std::vector<Birim>& birimler, float genislik) {
    constexpr float aralik = 8, satir_araligi = 4;
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    struct Yer {
        std::size_t satir;
        float x;
        ImVec2 olcu;
    };
    std::vector<Yer> yerler;
    // Starts with one line of height 0, so `back()` is valid from the first text on and an empty
    // list ends with a height of 0.
    std::vector<float> satir_yuksekligi{0};
    float x = 0;
    for (const auto& u : birimler) {
        ImVec2 o = olc(b, u.aile, u.boyut, u.metin);
        // With a width of 100, texts 40, 40 and 30 wide start at 0, 48 and then 0 on a second
        // line, because 96 + 30 exceeds 100. The `x > 0` test leaves a text wider than the whole
        // row on the line it opens, instead of adding an empty line before it.
        if (x > 0 && x + o.x > genislik) {
            satir_yuksekligi.push_back(0);
            x = 0;
        }
        yerler.push_back({satir_yuksekligi.size() - 1, x, o});
        satir_yuksekligi.back() = std::max(satir_yuksekligi.back(), o.y);
        x += o.x + aralik;
    }
    // Line tops can be worked out only now, as a later text may raise its line's height. Heights
    // 18 and 16 give tops 0 and 22; the surplus 4 after the last line is taken off again, for a
    // total of 38.
    std::vector<float> satir_ustu;
    float y = 0;
    for (float h : satir_yuksekligi) {
        satir_ustu.push_back(y);
        y += h + satir_araligi;
    }
    const float yukseklik = y - satir_araligi;
    auto* cizici = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < birimler.size(); ++i) {
        const auto& u = birimler[i];
        const auto& yer = yerler[i];
        float orta = satir_ustu[yer.satir] + satir_yuksekligi[yer.satir] / 2;
        yazi_ciz(b, cizici, u.aile, u.boyut, {bas.x + yer.x, bas.y + orta - yer.olcu.y / 2}, u.renk,
                 u.metin);
    }
    ImGui::ItemSize({genislik, yukseklik});
    ImGui::ItemAdd(ImRect(bas, {bas.x + genislik, bas.y + yukseklik}), 0);
    return yukseklik;
}

// Follows ImGui's convention that what comes after "##" counts only for the id: "Kapat##hata"
// shows "Kapat".
std::string_view gorunen_etiket(std::string_view etiket) {
    auto n = etiket.find("##");
    return n == std::string_view::npos ? etiket : etiket.substr(0, n);
}

struct DugmeBoyasi {
    ImU32 yazi, dolgu;
    float boyut, yaricap;
    ImVec2 en_az;
};

// A filled button with a bold label, the look of the notices and strips.
// Measured by `dugme_olcusu`, placed at the cursor.
ImVec2 dugme_olcusu(const Baglam& b, std::string_view etiket, const DugmeBoyasi& s) {
    // Measures the visible part of the label only. The padding comes from the current style, so
    // measuring and drawing must happen under the same `FramePadding`, or the reserved place will
    // not fit the button.
    ImVec2 yo = olc(b, Aile::Kalin, s.boyut, gorunen_etiket(etiket));
    const ImVec2 pay = ImGui::GetStyle().FramePadding;
    return {std::max(yo.x + 2 * pay.x, s.en_az.x), std::max(yo.y + 2 * pay.y, s.en_az.y)};
}

// The id is hashed from the full label, "##" part included, so equal visible labels can be told
// apart. The space is taken before the clipping test: a button scrolled out of view keeps its
// place in the layout but returns an unclicked `Yanit`.
Yanit dolu_dugme(Baglam& b, std::string_view etiket, const DugmeBoyasi& s) {
    ImGuiWindow* pencere = ImGui::GetCurrentWindow();
    ImGuiID kimlik = pencere->GetID(etiket.data(), etiket.data() + etiket.size());
    const ImVec2 olcu = dugme_olcusu(b, etiket, s);
    const ImVec2 konum = ImGui::GetCursorScreenPos();
    const ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    ImGui::ItemSize(olcu);
    Yanit y;
    if (!ImGui::ItemAdd(alan, kimlik)) return y;
    alan_kaydet(b, etiket, alan);
    bool basili = false;
    y.tiklandi = ImGui::ButtonBehavior(alan, kimlik, &y.uzerinde, &basili);
    if (y.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    auto* cizici = ImGui::GetWindowDrawList();
    cizici->AddRectFilled(alan.Min, alan.Max, s.dolgu, s.yaricap);
    // Hover and press darken the fill a little, whatever its colour.
    if (basili || y.uzerinde)
        cizici->AddRectFilled(alan.Min, alan.Max, IM_COL32(0, 0, 0, basili ? 40 : 20), s.yaricap);
    const std::string_view metin = gorunen_etiket(etiket);
    ImVec2 yo = olc(b, Aile::Kalin, s.boyut, metin);
    yazi_ciz(b, cizici, Aile::Kalin, s.boyut,
             {alan.Min.x + (olcu.x - yo.x) / 2, alan.Min.y + (olcu.y - yo.y) / 2}, s.yazi, metin);
    return y;
}

// A wrapping row of texts with one control aligned to the right, both
// vertically centred on the block: the texts get the width the control
// leaves.
template <typename Denetim>
void sagda_denetimli_satir(Baglam& b, const std::vector<Birim>& birimler, float genislik,
                           ImVec2 denetim_olcusu, Denetim&& denetim) {
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    // The control's width and a gap of 12 come off first: a row of 400 with a control of 100
    // leaves 288. The floor of 40 keeps a usable text width when the row is too narrow.
    const float yazi_genisligi = std::max(40.0f, genislik - denetim_olcusu.x - 12);
    ImGui::BeginGroup();
    ImVec2 metin_bas = bas;
    // Centre a one-line text block against a taller control.
    float tek_satir = 0;
    for (const auto& u : birimler)
        tek_satir = std::max(tek_satir, olc(b, u.aile, u.boyut, u.metin).y);
    // `tek_satir` is the tallest single text, so the shift suits a block of one line: text 16 high
    // beside a control 28 high starts 6 lower.
    if (denetim_olcusu.y > tek_satir) metin_bas.y += (denetim_olcusu.y - tek_satir) / 2;
    ImGui::SetCursorScreenPos(metin_bas);
    float h = sarili_satir(b, birimler, yazi_genisligi);
    // The shift is counted into the block. With the numbers above, one line gives max(16 + 6, 28)
    // = 28; two such lines give 36 + 6 = 42, and the control moves down by 7.
    const float blok = std::max(h + (metin_bas.y - bas.y), denetim_olcusu.y);
    ImGui::SetCursorScreenPos(
        {bas.x + genislik - denetim_olcusu.x, bas.y + (blok - denetim_olcusu.y) / 2});
    denetim();
    // The cursor was left wherever the control ended, so the full block is claimed from its
    // corner.
    ImGui::SetCursorScreenPos(bas);
    ImGui::Dummy({genislik, blok});
    ImGui::EndGroup();
}

// Requires `a.gelen_oturum` to hold a value; `ciz` checks that before calling.
void canli_cubuk(Arayuz& a, const Palet& p) {
    Baglam& b = *a.baglam;
    const auto& [ad, numara] = *a.gelen_oturum;
    auto gecen = 0s;
    // Without a start time, or with one that lies ahead of the clock, the elapsed time stays at 0.
    if (a.gelen_baslangic && b.simdi() > *a.gelen_baslangic)
        gecen = std::chrono::duration_cast<std::chrono::seconds>(b.simdi() - *a.gelen_baslangic);
    std::optional<std::string> aktarim;
    if (a.host && a.host->aktarim) aktarim = aktarim_metni(*a.host->aktarim);
    // The elapsed time changes without input, so another refresh is requested on each drawing.
    b.yenileme()->yenile(1s);

    std::vector<Birim> birimler;
    birimler.push_back(
        {ad + " (" + cekirdek::kimlik::numara_metni(numara) + ") bu bilgisayarı kullanıyor",
         Aile::Kalin, 13.5f, beyaz});
    birimler.push_back({gecen_sure(gecen), Aile::Duz, 12.5f, saydam(beyaz, 200)});
    if (aktarim) birimler.push_back({*aktarim, Aile::Duz, 12.5f, saydam(beyaz, 220)});
    // Reverses the bar's colours, with red text on a white fill, as the bar itself is filled with
    // `p.tehlike`.
    const DugmeBoyasi kes{p.tehlike, beyaz, 12.5f, 7, {0, 28}};
    constexpr std::string_view kes_etiketi = "Bağlantıyı kes";

    Cerceve c(p.tehlike, {20, 20, 10, 10});
    sagda_denetimli_satir(b, birimler, c.ic_genislik(), dugme_olcusu(b, kes_etiketi, kes), [&] {
        if (dolu_dugme(b, kes_etiketi, kes).tiklandi) a.kes_istegi();
    });
}

// The socket address without its port: "a.b.c.d:p" → "a.b.c.d",
// "[v6]:p" → "v6"; anything else as it is.
std::string adres_ip(std::string_view adres) {
    if (adres.starts_with('[')) {
        auto kapa = adres.find(']');
        if (kapa != std::string_view::npos) return std::string(adres.substr(1, kapa - 1));
        return std::string(adres);
    }
    auto n = adres.rfind(':');
    // A single colon separates a port. An address with several and no brackets, such as "fe80::1",
    // is plain IPv6 and must not lose its last part.
    if (n != std::string_view::npos && adres.find(':') == n) return std::string(adres.substr(0, n));
    return std::string(adres);
}

// A centred column inside the current window: new lines start at its left
// edge and the available width ends at its right edge, so that widgets that
// take "the available width" take the column's.
class Sutun {
  public:
    explicit Sutun(float genislik) : pencere_(ImGui::GetCurrentWindow()) {
        const float bos = ImGui::GetContentRegionAvail().x;
        girinti_ = std::max(0.0f, (bos - genislik) / 2);
        // The right edges belong to ImGui's window, so the old values are kept and the destructor
        // puts them back; otherwise everything after the column would stay narrow. With 1000
        // available and a width of 860 the indent is 70.
        eski_sag_ = pencere_->ContentRegionRect.Max.x;
        eski_is_sag_ = pencere_->WorkRect.Max.x;
        // Indent also moves the cursor of the current line.
        ImGui::Indent(girinti_);
        const float sag = ImGui::GetCursorScreenPos().x + genislik;
        pencere_->ContentRegionRect.Max.x = sag;
        pencere_->WorkRect.Max.x = sag;
    }
    ~Sutun() {
        pencere_->ContentRegionRect.Max.x = eski_sag_;
        pencere_->WorkRect.Max.x = eski_is_sag_;
        ImGui::Unindent(girinti_);
    }
    Sutun(const Sutun&) = delete;
    Sutun& operator=(const Sutun&) = delete;

  private:
    ImGuiWindow* pencere_;
    float girinti_ = 0, eski_sag_ = 0, eski_is_sag_ = 0;
};

// The page area below the notices: what is left of the root window.
ImRect kalan_alan() {
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const ImVec2 bos = ImGui::GetContentRegionAvail();
    // At least 1 each way, because `BeginChild` reads a size of 0 as "take what remains" and a
    // negative one as a distance from the far edge.
    return {bas, {bas.x + std::max(bos.x, 1.0f), bas.y + std::max(bos.y, 1.0f)}};
}

// "Bu ağda", the count, and the rescan button or the spinner at the right,
// all centred on one line.
void lan_basligi(Arayuz& a, const Palet& p, float genislik, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const ImVec2 baslik = olc(b, Aile::Kalin, 21, "Bu ağda");
    const std::string sayi = std::to_string(a.yerel_ag.size()) + " Movra Zoredez";
    const ImVec2 sayi_olcu = olc(b, Aile::Duz, 12.5f, sayi);
    // The right-hand item must be measured before it is drawn, since both its left edge and the
    // row's common middle depend on its size.
    const ImVec2 sag = a.taraniyor ? ImVec2{14, 14}
                                   : ImVec2{olc(b, Aile::Duz, 12.5f, "Yeniden tara").x +
                                                2 * ImGui::GetStyle().FramePadding.x,
                                            28};
    const float h = std::max({baslik.y, sayi_olcu.y, sag.y});
    const float orta = bas.y + h / 2;
    auto* cizici = ImGui::GetWindowDrawList();
    yazi_ciz(b, cizici, Aile::Kalin, 21, {bas.x, orta - baslik.y / 2}, p.yazi, "Bu ağda");
    yazi_ciz(b, cizici, Aile::Duz, 12.5f, {bas.x + baslik.x + 8, orta - sayi_olcu.y / 2}, p.soluk,
             sayi);
    ImGui::SetCursorScreenPos({bas.x + genislik - sag.x, orta - sag.y / 2});
    if (a.taraniyor)
        dondurucu(b, 14, p.vurgu);
    else if (tema::kucuk_dugme(b, p, "Yeniden tara").tiklandi)
        eylemler.push_back({Eylem::AgiTara{}});
    // Texts drawn through the draw list do not move the cursor, so the row is claimed here at its
    // full width and height.
    ImGui::SetCursorScreenPos(bas);
    ImGui::Dummy({genislik, h});
}

}  // namespace

// Minutes are not carried into hours: 3725 seconds gives "62:05". Negative durations give "00:00".
std::string gecen_sure(std::chrono::seconds sure) {
    const auto s = std::max<int64_t>(0, sure.count());
    char metin[32];
    std::snprintf(metin, sizeof metin, "%02lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
    return metin;
}

// Describes an unfinished transfer, the incoming one first if both run, or returns nothing. A
// total of 0 means that direction is skipped, which also protects `yuzde` from dividing by zero.
std::optional<std::string> aktarim_metni(cekirdek::dosya::AktarimDurumu& aktarim) {
    auto yuzde = [](uint64_t yapilan, uint64_t toplam) {
        // done × 100 / total without overflow for any 64-bit counters.
        return std::to_string(
            static_cast<uint64_t>(static_cast<unsigned __int128>(yapilan) * 100 / toplam));
    };
    // Each counter is read once into a local, so the test and the percentage use the same values.
    // As the text requires done < total and division rounds down, it ends at %99 at most.
    const uint64_t alinacak = aktarim.alinacak, alinan = aktarim.alinan;
    if (alinacak > 0 && alinan < alinacak)
        return "↓ " + aktarim.gelen_ad.oku() + " geliyor · %" + yuzde(alinan, alinacak);
    const uint64_t gonderilecek = aktarim.gonderilecek, gonderilen = aktarim.gonderilen;
    if (gonderilecek > 0 && gonderilen < gonderilecek)
        return "↑ " + aktarim.giden_ad.oku() + " karşıya gidiyor · %" +
               yuzde(gonderilen, gonderilecek);
    return std::nullopt;
}

// Leaves 72 for the sides within fixed limits: 800 gives 728, 1000 gives 860, and 400 gives 420,
// which is wider than the space available.
float gecmis_genisligi(float kullanilabilir) {
    return std::clamp(kullanilabilir - 72, 420.0f, 860.0f);
}

Yanit renkli_dugme(Baglam& b, std::string_view etiket, ImU32 dolgu) {
    return dolu_dugme(b, etiket, {beyaz, dolgu, 13.5f, 8, {72, 32}});
}

bool basit_satir(Baglam& b, const Palet& p, std::string_view baslik, std::string_view alt,
                 std::optional<std::string_view> sag, int nokta) {
    constexpr float yukseklik = 40;
    const ImVec2 konum = ImGui::GetCursorScreenPos();
    const float genislik = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImRect alan(konum, {konum.x + genislik, konum.y + yukseklik});
    // Title and subtitle together form the id, so rows with the same title but different targets
    // stay separate. The \x1f separator keeps pairs such as "ab" + "c" and "a" + "bc" apart.
    std::string kimlik_metni = std::string(baslik) + "\x1f" + std::string(alt);
    ImGuiID kimlik = ImGui::GetID(kimlik_metni.c_str());
    ImGui::ItemSize(alan.GetSize());
    if (!ImGui::ItemAdd(alan, kimlik)) return false;
    alan_kaydet(b, "satir/" + std::string(baslik), alan);
    bool uzerinde = false, basili = false;
    const bool tiklandi = ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili);
    auto* cizici = ImGui::GetWindowDrawList();
    if (uzerinde) {
        cizici->AddRectFilled(alan.Min, alan.Max, p.yuzey, 8);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const float orta = alan.GetCenter().y;
    float x = alan.Min.x + 8;
    // 1 draws the online dot and 0 the closed one; another value, such as the 2 passed by
    // `gecmis`, draws none and leaves the text unindented.
    if (nokta == 0 || nokta == 1) {
        cizici->AddCircleFilled({alan.Min.x + 12, orta}, 4, nokta == 1 ? p.cevrimici : p.kapali,
                                12);
        x += 16;
    }
    ImVec2 o = olc(b, Aile::Kalin, 13, baslik);
    yazi_ciz(b, cizici, Aile::Kalin, 13, {x, orta - 8 - o.y / 2}, p.yazi, baslik);
    o = olc(b, Aile::Mono, 11.5f, alt);
    yazi_ciz(b, cizici, Aile::Mono, 11.5f, {x, orta + 9 - o.y / 2}, p.soluk, alt);
    float sag_kenar = alan.Max.x - 8;
    // The connect hint appears on hover and takes the right edge, so the text in `sag` moves 70 to
    // the left to make room for it.
    if (uzerinde) {
        constexpr std::string_view ok = "Bağlan →";
        o = olc(b, Aile::Duz, 12.5f, ok);
        yazi_ciz(b, cizici, Aile::Duz, 12.5f, {sag_kenar - o.x, orta - o.y / 2}, p.vurgu, ok);
        sag_kenar -= 70;
    }
    if (sag) {
        o = olc(b, Aile::Duz, 12, *sag);
        yazi_ciz(b, cizici, Aile::Duz, 12, {sag_kenar - o.x, orta - o.y / 2}, p.soluk, *sag);
    }
    return tiklandi;
}

void bildirimler(Arayuz& a, const Palet& p) {
    Baglam& b = *a.baglam;
    // The general error hides the address book's while both are set. This is a reference into `a`,
    // so the fields must not be reset before the notice has been drawn.
    const std::optional<std::string>& hata = a.hata ? a.hata : a.defter_hatasi;
    if (hata) {
        bool kapat = false;
        {
            Cerceve c(p.koyu ? rgb(51, 25, 26) : rgb(253, 236, 234), {26, 26, 8, 8});
            const std::string_view etiket = "Kapat##hata";
            const ImVec2 olcu = olc(b, Aile::Duz, 12, "Kapat");
            sagda_denetimli_satir(
                b, {{*hata, Aile::Duz, 13, p.tehlike}}, c.ic_genislik(), olcu,
                [&] { kapat = tema::baglanti_dugmesi(b, p.tehlike, etiket).tiklandi; });
        }
        // Closing clears both errors, so one hidden behind the other does not appear afterwards.
        // The frame's scope has ended by now, which means its box is already complete.
        if (kapat) {
            a.hata.reset();
            a.defter_hatasi.reset();
        }
    }
    if (a.bilgi) {
        const auto& [metin, an] = *a.bilgi;
        // A notice lasts 4 seconds, and one stamped later than the current time still counts as
        // fresh. Expiry is noticed only while drawing, hence the refresh request below: without it
        // an idle window could keep the text on screen.
        if (b.simdi() < an || b.simdi() - an < 4s) {
            Cerceve c(p.vurgu_zemin, {26, 26, 8, 8});
            sarili_satir(b, {{metin, Aile::Duz, 13, p.vurgu}}, c.ic_genislik());
            b.yenileme()->yenile(500ms);
        } else {
            a.bilgi.reset();
        }
    }
}

void gecmis(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    Baglam& b = *a.baglam;
    const float genislik = gecmis_genisligi(ImGui::GetContentRegionAvail().x);
    auto bosluk = [](float h) { ImGui::Dummy({1, h}); };
    // With no vertical item spacing, the gaps on the page are exactly those given by `bosluk`.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 0});
    {
        Sutun sutun(genislik);
        bosluk(26);
        etiket(b, Aile::Kalin, 21, p.yazi, "Son bağlantılar");
        etiket(b, Aile::Duz, 12.5f, p.soluk,
               "Bu bilgisayardan yapılan son 12 bağlantı · tıklayınca yeniden bağlanır");
        bosluk(10);
        if (a.son_baglantilar.empty()) {
            etiket(b, Aile::Duz, 13, p.soluk, "Henüz bağlantı yok.");
        } else {
            // The clicked entry is copied and opened after the loop. `son_baglan` receives `a`
            // itself, and a change to `a.son_baglantilar` during the loop would invalidate the
            // iteration. The network list below only queues an action, so it can do that in place.
            std::optional<SonBaglanti> tiklanan;
            for (const auto& son : a.son_baglantilar) {
                const std::string alt =
                    std::string(defter::tur_etiketi(son.tur)) + " · " + son.hedef;
                const std::string zaman = ne_zaman(son.zaman);
                if (basit_satir(b, p, son.ad, alt, zaman, 2)) tiklanan = son;
            }
            if (tiklanan) son_baglan(a, *tiklanan, eylemler);
        }

        bosluk(26);
        lan_basligi(a, p, genislik, eylemler);
        bosluk(8);
        if (a.yerel_ag.empty()) {
            etiket(b, Aile::Duz, 13, p.soluk, "Bu ağda açık Movra Zoredez bulunamadı.");
        } else {
            for (const auto& y : a.yerel_ag) {
                const std::string no = cekirdek::kimlik::numara_metni(y.numara);
                if (basit_satir(b, p, y.ad, no + " · " + adres_ip(y.adres), std::nullopt, 1))
                    eylemler.push_back({Eylem::HedefeBaglan{no, y.ad}});
            }
        }
        bosluk(20);
    }
    ImGui::PopStyleVar();
}

// Notices come first because `kalan_alan` measures from the cursor they leave behind. The spacing
// is popped before the page is drawn, so pages start with the normal style.
void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 0});
    if (a.gelen_oturum || a.hata || a.defter_hatasi || a.bilgi) {
        // The group joins the bar and the notices into one item, whose rectangle is then recorded
        // as "bildirimler".
        ImGui::BeginGroup();
        if (a.gelen_oturum) canli_cubuk(a, p);
        bildirimler(a, p);
        ImGui::EndGroup();
        alan_kaydet(*a.baglam, "bildirimler", {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
    }
    ImGui::PopStyleVar();

    const ImRect alan = kalan_alan();
    constexpr ImGuiWindowFlags bayraklar = ImGuiWindowFlags_NoSavedSettings;
    if (a.sayfa.mi<Sayfa::Baglan>()) {
        baglan::ciz(a, p, eylemler);
    } else if (a.sayfa.mi<Sayfa::Gecmis>()) {
        // `EndChild` has to follow whatever `BeginChild` returns, which is why the result is not
        // tested.
        ImGui::BeginChild("gecmis", alan.GetSize(), false, bayraklar);
        gecmis(a, p, eylemler);
        ImGui::EndChild();
    } else if (a.sayfa.mi<Sayfa::Ayarlar>()) {
        // Margins 36 left and right, 22 above, 10 below.
        ImGui::SetCursorScreenPos({alan.Min.x + 36, alan.Min.y + 22});
        // The margins come off twice over: 36 + 36 = 72 in width and 22 + 10 = 32 in height. The
        // floor of 1 avoids the special meaning of sizes at or below zero.
        const ImVec2 olcu{std::max(1.0f, alan.GetWidth() - 72),
                          std::max(1.0f, alan.GetHeight() - 32)};
        ImGui::BeginChild("ayarlar", olcu, false, bayraklar);
        ayar_sayfasi::ciz(a, p, eylemler);
        ImGui::EndChild();
    } else {
        defter_sayfasi::ciz(a, p, eylemler);
    }
}

// ---- Notice strips ---------------------------------------------------------------

namespace {

// The white download glyph of every strip's badge, centred at (cx, cy).
void indirme_simgesi(ImDrawList* c, float cx, float cy) {
    constexpr float k = 1.8f;
    c->AddLine({cx, cy - 7}, {cx, cy + 4}, beyaz, k);
    c->AddLine({cx - 4.5f, cy - 0.5f}, {cx, cy + 4}, beyaz, k);
    c->AddLine({cx + 4.5f, cy - 0.5f}, {cx, cy + 4}, beyaz, k);
    c->AddLine({cx - 6, cy + 8}, {cx + 6, cy + 8}, beyaz, k);
}

// `IsItemHovered` refers to the last submitted item, so this must directly follow the control it
// explains.
void ipucu_goster(Baglam& b, const Palet& p, std::string_view ipucu) {
    if (ipucu.empty() || !ImGui::IsItemHovered()) return;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 6});
    ImGui::BeginTooltip();
    etiket(b, Aile::Duz, 12.5f, p.yazi, ipucu);
    ImGui::EndTooltip();
    ImGui::PopStyleVar();
}

// A substring test, so one sample text can switch on several strips; without a sample text the
// answer is false.
bool iceriyor(const std::optional<std::string>& ornek, std::string_view kelime) {
    return ornek && ornek->find(kelime) != std::string::npos;
}

void guncelleme_seridi(Arayuz& a, const Palet& p) {
    Baglam& b = *a.baglam;
    // Clicks are only noted inside the visitor: `d` refers into `a.guncelleme.deger`, and
    // assigning a new state there would destroy it while in use. `serit` also runs the button
    // callback twice, and `|=` collects the answers of both passes.
    bool indir = false;
    std::optional<guncelleme::Surum> yeniden;
    std::visit(
        [&](const auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, Guncelleme::Hazir>) {
                const std::string alt =
                    !d.surum.notlar.empty()
                        ? d.surum.notlar
                        : std::to_string(d.surum.boyut / 1'048'576) +
                              " MB · imzalı; indirildikten sonra doğrulanıp kurulur.";
                serit(b, p, p.vurgu, "Yeni sürüm hazır: " + d.surum.surum, alt,
                      [&](SeritSirasi& s) { indir |= s.renkli("İndir ve kur", p.vurgu); });
            } else if constexpr (std::is_same_v<T, Guncelleme::Indiriliyor>) {
                serit(b, p, p.vurgu,
                      "Yeni sürüm indiriliyor · %" +
                          std::to_string(indirme_yuzdesi(*d.alinan, d.surum.boyut)),
                      "Bitince doğrulanır ve kurulur; Movra Zoredez yeniden açılır.",
                      [&](SeritSirasi& s) { s.dondurucu(18, p.vurgu); });
            } else if constexpr (std::is_same_v<T, Guncelleme::Kuruluyor>) {
                serit(b, p, p.vurgu, "Güncelleme kuruluyor…",
                      "Movra Zoredez kapanıp yeni sürümle açılacak.",
                      [&](SeritSirasi& s) { s.dondurucu(18, p.vurgu); });
            } else if constexpr (std::is_same_v<T, Guncelleme::Hata>) {
                serit(b, p, p.tehlike, "Güncelleme yapılamadı", d.metin, [&](SeritSirasi& s) {
                    // The retry button exists only if the failed state still carries a version to
                    // download; that version is copied out for use after the visit.
                    if (d.surum && s.renkli("Yeniden dene", p.tehlike)) yeniden = d.surum;
                });
            }
        },
        a.guncelleme.deger);
    // The clicks take effect once the strip is drawn.
    if (yeniden) {
        // The failed state is first turned back into a ready one holding the same version, then
        // the download starts as if from the ready strip.
        a.guncelleme.deger = Guncelleme::Hazir{std::move(*yeniden)};
        indir = true;
    }
    if (indir) a.guncellemeyi_indir();
}

void kurulum_seridi(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    if (!iceriyor(a.ortam.ornek, "kur")) return;
    Baglam& b = *a.baglam;
    bool kapat = false, kur = false;
    serit(b, p, p.cevrimici, "Movra Zoredez bu bilgisayara kurulu değil",
          "Kurarsanız Windows açılınca başlar; ekran başında kimse yokken, kilit ekranında ve RDP "
          "kapalıyken de bağlanılır.",
          [&](SeritSirasi& s) {
              kapat |= s.kapat("Bir daha gösterme");
              kur |= s.renkli("Kur", p.cevrimici);
          });
    if (kapat) {
        // Only remembered on disk; a failed write is of no consequence.
        std::ofstream(a.ortam.veri_klasoru / "kurulum-seridi-kapali", std::ios::trunc);
    }
    // The window is requested through the action list, not opened in the middle of drawing.
    if (kur) eylemler.push_back({Eylem::PencereAc{pencereler::GozetimsizErisim{}}});
}

void izin_seridi(Arayuz& a, const Palet& p) {
    // This system asks no permission for screen capture or input: both
    // count as granted, unless the sample mode shows the strip.
    const bool ekran = !iceriyor(a.ortam.ornek, "izin");
    const bool giris = ekran;
    if (ekran && giris) return;
    Baglam& b = *a.baglam;
    const char* ne = !ekran && !giris ? "Ekran Kaydı ve Erişilebilirlik"
                     : !ekran         ? "Ekran Kaydı"
                                      : "Erişilebilirlik";
    bool tiklandi = false;
    serit(b, p, p.uyari, std::string("Bu Mac'e bağlanılabilmesi için ") + ne + " izni gerekli",
          "İzni verdikten sonra Movra Zoredez'i kapatıp yeniden açın. İzinler Sistem Ayarları → "
          "Gizlilik ve Güvenlik'te.",
          [&](SeritSirasi& s) {
              if (!giris)
                  tiklandi |= s.renkli("Erişilebilirlik", p.uyari,
                                       "Bağlanan kişinin klavye ve fare kullanabilmesi için");
              if (!ekran)
                  tiklandi |=
                      s.renkli("Ekran Kaydı", p.uyari, "Bağlanan kişinin ekranı görebilmesi için");
          });
    // The click changes no permission; it leaves a notice stamped with the current time, which
    // `bildirimler` shows for 4 seconds.
    if (tiklandi)
        a.bilgi = {"Bu sistemde ekran ve giriş için ayrıca izin vermek gerekmiyor",
                   a.baglam->simdi()};
}

}  // namespace

// The wide type keeps the multiplication by 100 from overflowing. A size of 0 is divided as 1, and
// the result is capped at 100: 3 of 4 gives 75, 5 of 0 gives 100.
uint64_t indirme_yuzdesi(uint64_t alinan, uint64_t boyut) {
    const auto yuzde = static_cast<unsigned __int128>(alinan) * 100 / std::max<uint64_t>(boyut, 1);
    return static_cast<uint64_t>(std::min<unsigned __int128>(yuzde, 100));
}

// Each control passes through here in both passes, adding to the row's total width and raising its
// height to the tallest. The gap of 8 falls between controls only: 72 and 20 wide make 100.
ImVec2 SeritSirasi::yer(ImVec2 olcu) {
    genislik_ += olcu.x + (genislik_ > 0 ? 8 : 0);
    yukseklik_ = std::max(yukseklik_, olcu.y);
    return sira_.yer(olcu);
}

bool SeritSirasi::renkli(std::string_view etiket, ImU32 renk, std::string_view ipucu) {
    const DugmeBoyasi boya{beyaz, renk, 13.5f, 8, {72, 32}};
    const ImVec2 konum = yer(dugme_olcusu(b_, etiket, boya));
    // The measuring pass stops here, after the size has been counted: nothing is drawn and no
    // click is reported.
    if (olcum_) return false;
    ImGui::SetCursorScreenPos(konum);
    const bool t = dolu_dugme(b_, etiket, boya).tiklandi;
    ipucu_goster(b_, p_, ipucu);
    return t;
}

bool SeritSirasi::kapat(std::string_view ipucu) {
    constexpr std::string_view x = "×";
    const ImVec2 yo = olc(b_, Aile::Duz, 17, x);
    const ImVec2 olcu{yo.x + 8, yo.y + 4};
    const ImVec2 konum = yer(olcu);
    if (olcum_) return false;
    const ImRect alan(konum, {konum.x + olcu.x, konum.y + olcu.y});
    // The id is a fixed text, so one ImGui window can hold a single close mark at a time unless
    // the caller pushes an id of its own.
    ImGuiID kimlik = ImGui::GetID("serit-kapat");
    ImGui::SetCursorScreenPos(konum);
    ImGui::ItemSize(olcu);
    if (!ImGui::ItemAdd(alan, kimlik)) return false;
    alan_kaydet(b_, "serit-kapat", alan);
    bool uzerinde = false, basili = false;
    const bool t = ImGui::ButtonBehavior(alan, kimlik, &uzerinde, &basili);
    if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    yazi_ciz(b_, ImGui::GetWindowDrawList(), Aile::Duz, 17, {konum.x + 4, konum.y + 2}, p_.soluk,
             x);
    ipucu_goster(b_, p_, ipucu);
    return t;
}

void SeritSirasi::dondurucu(float boyut, ImU32 renk) {
    const ImVec2 konum = yer({boyut, boyut});
    if (olcum_) return;
    ImGui::SetCursorScreenPos(konum);
    // The qualifier is needed: inside the class the plain name finds this member function, not the
    // free one.
    arayuz::dondurucu(b_, boyut, renk);
}

namespace {

// The strip itself, inside the strip spacing set by `serit`.
void serit_ici(Baglam& b, const Palet& p, ImU32 renk, std::string_view baslik, std::string_view alt,
               const std::function<void(SeritSirasi&)>& dugmeler) {
    // The gap above the strip; it has to precede the frame, which takes its corner from the
    // cursor.
    ImGui::Dummy({1, 12});
    // The strip's tint is the colour at a tenth of its opacity, its border
    // at 45 %. The kit's `carp` gives those as premultiplied values; this
    // renderer blends straight alpha, so the opacity goes with the full
    // colour (else the tint would come out grey).
    auto opak = [&](float k) {
        return saydam(renk, static_cast<int>((tema::carp(renk, k) >> IM_COL32_A_SHIFT) & 0xFF));
    };
    Cerceve c(opak(0.1f), {14, 10, 11, 11}, 10, opak(0.45f));
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    const float w = c.ic_genislik();

    // First pass: the callback runs without drawing, only to learn how much room the buttons need.
    // The callback must request the same controls in the same order both times, or the text width
    // will not match the row drawn later.
    SeritSirasi olcum(b, p, true, 0, 0);
    dugmeler(olcum);
    // The buttons, 6 of space, 8 between the row's items, the badge, 4.
    const float dugme_payi = olcum.genislik() > 0 ? olcum.genislik() + 6 + 8 : 0;
    // For w = 600 and one button 110 wide, the buttons take 124 and the text gets 600 - 124 - 32 -
    // 4 = 440. Without buttons their share is 0; the text is not made narrower than 60.
    const float yazi_genisligi = std::max(60.0f, w - dugme_payi - 32 - 4);

    // A one-line title alone is centred on the badge; longer text sets the
    // height and the rest is centred on it.
    const float en_az = std::max(32.0f, olcum.yukseklik());
    const ImVec2 baslik_olcu = olc(b, Aile::Kalin, 13.5f, baslik);
    float yazi_ustu = 0;
    // With a minimum height of 32, a title 17 high starts 7.5 lower. A title that wraps or has
    // text under it starts at the top.
    if (alt.empty() && baslik_olcu.x <= yazi_genisligi)
        yazi_ustu = std::max(0.0f, (en_az - baslik_olcu.y) / 2);
    const float yazi_x = bas.x + 32 + 4;
    ImGui::SetCursorScreenPos({yazi_x, bas.y + yazi_ustu});
    ImGui::BeginGroup();
    const Parca baslik_parca{baslik, Aile::Kalin, 13.5f, p.yazi};
    sarili_paragraf(b, {&baslik_parca, 1}, yazi_genisligi);
    if (!alt.empty()) {
        ImGui::Dummy({1, 2});
        const Parca alt_parca{alt, Aile::Duz, 12.5f, p.ikincil_yazi};
        sarili_paragraf(b, {&alt_parca, 1}, yazi_genisligi);
    }
    ImGui::EndGroup();
    // Known only after the text has been wrapped, so the badge and the buttons, which are centred
    // on it, have to come later.
    const float yukseklik = std::max(en_az, ImGui::GetItemRectMax().y - bas.y);
    const float orta = bas.y + yukseklik / 2;

    auto* cizici = ImGui::GetWindowDrawList();
    const ImVec2 rozet{bas.x + 16, orta};
    cizici->AddRectFilled({rozet.x - 16, rozet.y - 16}, {rozet.x + 16, rozet.y + 16}, renk, 8);
    indirme_simgesi(cizici, rozet.x, rozet.y);

    // Second pass, now with the real right edge and middle: this one draws the controls and
    // reports the clicks.
    SeritSirasi sira(b, p, false, bas.x + w, orta);
    dugmeler(sira);
    ImGui::SetCursorScreenPos(bas);
    ImGui::Dummy({w, yukseklik});
}

}  // namespace

void serit(Baglam& b, const Palet& p, ImU32 renk, std::string_view baslik, std::string_view alt,
           const std::function<void(SeritSirasi&)>& dugmeler) {
    // The frame lives inside `serit_ici`, so its destructor, which submits the final box, still
    // runs under this spacing and before the pop.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 0});
    serit_ici(b, p, renk, baslik, alt, dugmeler);
    ImGui::PopStyleVar();
}

// Strips stack in call order, and each decides for itself whether it has anything to show.
void serit_alani(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler) {
    guncelleme_seridi(a, p);
    kurulum_seridi(a, p, eylemler);
    izin_seridi(a, p);
}

}  // namespace movra_connect::arayuz::gorunumler
