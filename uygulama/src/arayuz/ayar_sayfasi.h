// The settings page: an unsaved copy of this computer's host settings edited
// section by section, the bar that saves it (then restarts the program, since
// the host reads its settings only when it starts) or discards it, and the
// sections' cards, rows and small widgets.
//
// Everything here runs on the drawing thread inside the frame function. The
// page keeps its unsaved copy and the instant it handed the copy to a
// background service in the window state (`ayar_taslagi`, `ayar_gonderimi`);
// the selected section lives in the GUI context's temporary memory under
// "ayar_sekme".
#pragma once

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movra_connect::arayuz {

struct Arayuz;
struct ElleDenetim;
struct Eylem;
struct Guncelleme;
struct Palet;
class Baglam;

namespace ayar_sayfasi {

struct Bolum {
    std::string_view baslik;
    std::string_view alt_baslik;
};

// The sections in their order; the index is the value under "ayar_sekme".
inline constexpr std::array<Bolum, 7> BOLUMLER = {{
    {"Güvenlik", "Şifreler ve bağlantı onayı"},
    {"Gelen bağlantılar", "Pano, dosya, yerel ağ"},
    {"Başlangıç", "Açılış ve gözetimsiz erişim"},
    {"Kimlik", "Numara ve görünen ad"},
    {"Görünüm", "Açık, koyu ya da sistem"},
    {"Adres defteri", "Etiketler ve içe aktarma"},
    {"Hakkında", "Sürüm ve güvenlik kodu"},
}};

template <typename T>
using Secenek = std::pair<T, std::string_view>;

// Temporary-password length in characters.
inline constexpr std::array<Secenek<std::size_t>, 3> SIFRE_UZUNLUKLARI = {{
    {6, "6 karakter"},
    {8, "8"},
    {10, "10"},
}};
// Temporary-password lifetime in minutes; 0: never renewed on a timer.
inline constexpr std::array<Secenek<std::size_t>, 4> SIFRE_OMURLERI = {{
    {15, "15 dk"},
    {60, "1 saat"},
    {1440, "1 gün"},
    {0, "Hiç"},
}};

// The id text of the selected section in the context's temporary memory.
inline constexpr std::string_view sekme_kimligi = "ayar_sekme";

// How long after handing settings to a service the program restarts.
inline constexpr auto yeniden_acma_beklemesi = std::chrono::milliseconds(1500);

// The page, once per frame, into the current window's remaining area.
void ciz(Arayuz& a, const Palet& p, std::vector<Eylem>& eylemler);

// The selected section: the stored index, 0 when none is stored.
std::size_t secili_bolum(const Baglam& b);

// The program's build number as a date, "gg.aa.yyyy" (UTC, proleptic
// Gregorian calendar).
std::string tarih_metni(uint64_t unix_saniye);

// The About row's update status (the end of its help text), and whether a
// check, download or installation is under way (a spinner then stands in
// for the check button).
std::string guncelleme_durumu(const Guncelleme& g, const ElleDenetim& e);
bool guncelleme_suruyor_mu(const Guncelleme& g, const ElleDenetim& e);

// ---- Widgets ----

// A 40 × 22 switch recorded under `id`. Flips the value and gives true when
// clicked; a disabled switch is drawn at half strength and takes no clicks.
bool anahtar(Baglam& b, const Palet& p, std::string_view id, bool& deger, bool etkin);

// A status text at 12.5 points with, when asked, a 3.5-radius dot to its
// left.
ImVec2 durum_olcusu(const Baglam& b, std::string_view metin, bool nokta);
void durum(Baglam& b, ImU32 yazi_rengi, ImU32 nokta_rengi, std::string_view metin, bool nokta);

// A segmented choice 32 high; segment i is recorded under "`id`/i". Gives
// the index of the segment clicked in this frame, if any; the segment at
// `secili` (none: no segment) is drawn selected.
float parcali_genisligi(const Baglam& b, std::span<const std::string_view> etiketler);
std::optional<std::size_t> parcali(Baglam& b, const Palet& p, std::string_view id,
                                   std::span<const std::string_view> etiketler,
                                   std::optional<std::size_t> secili);

// The same over (value, label) pairs: writes the clicked segment's value.
template <typename T, std::size_t N>
void parcali(Baglam& b, const Palet& p, std::string_view id, T& deger,
             const std::array<Secenek<T>, N>& secenekler) {
    std::array<std::string_view, N> etiketler;
    std::optional<std::size_t> secili;
    for (std::size_t i = 0; i < N; ++i) {
        etiketler[i] = secenekler[i].second;
        if (secenekler[i].first == deger) secili = i;
    }
    if (auto t = parcali(b, p, id, etiketler, secili)) deger = secenekler[*t].first;
}

// ---- Cards and rows ----

// One control of a row: its size and how to draw it at the cursor.
struct Oge {
    ImVec2 boyut;
    std::function<void()> ciz;
};

// Draws a card's rows, with a line between consecutive rows.
class KartIci {
  public:
    KartIci(Baglam& b, const Palet& p) : b_(b), p_(p) {}
    // One row: the title over the help text at the left, the controls from
    // the right edge leftwards (the first one rightmost).
    void satir(std::string_view baslik, std::string_view alt, std::vector<Oge> kontroller = {});
    // A row drawn by the caller (a frame of its own), still separated from
    // the previous one by a line.
    void serbest(const std::function<void()>& icerik);

  private:
    void cizgi();
    Baglam& b_;
    const Palet& p_;
    bool ilk_ = true;
};

// A section's title, subtitle and card.
void kart(Baglam& b, const Palet& p, std::string_view baslik, std::string_view alt,
          const std::function<void(KartIci&)>& icerik);

}  // namespace ayar_sayfasi
}  // namespace movra_connect::arayuz
