// The viewer's browser of the remote computer's files: a column along the
// right edge below the toolbar that lists one remote folder. It holds no
// connection: clicks become requests (`Istek`) that the window turns into
// session commands, and listings come back through `dizin_geldi`. Paths are
// the host's own texts, split and joined only on "/" and "\".
//
// Owned and used by the viewer window on its main thread; the window also
// writes `yol`, `acik`, `bildirim` and `kaydirma` directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/kayitlar.h"
#include "goruntuleyici/arac_cubugu.h"
#include "goruntuleyici/arac_cubugu_cizim.h"

namespace movra_connect::dosya_paneli {

using Saat = std::chrono::steady_clock;

// Requests, in this order: list a remote folder, download remote files,
// pick local files to upload into a remote folder, the panel was closed.
struct Listele {
    std::string yol;
    bool operator==(const Listele&) const = default;
};
struct Indir {
    std::vector<std::string> yollar;
    bool operator==(const Indir&) const = default;
};
struct Yukle {
    std::string klasor;
    bool operator==(const Yukle&) const = default;
};
struct Kapat {
    bool operator==(const Kapat&) const = default;
};
using Istek = std::variant<Listele, Indir, Yukle, Kapat>;

// A click zone recorded by the last draw.
struct Alan {
    std::string_view anahtar;  // "kapat", "yukari", "indir", "yukle"
    arac_cubugu::Dikdortgen d;
};

// Two clicks on the same folder row closer than this open it.
inline constexpr auto cift_tiklama = std::chrono::milliseconds(450);
// Width of the panel, in points.
inline constexpr double panel_genisligi = 440;

struct Panel {
    // Opens the panel and asks for the shown folder again; the previous
    // entries stay visible until the answer arrives.
    Istek ac();

    // A listing arrived. Without an error it replaces the folder and its
    // entries and starts at the top with nothing selected. An error without
    // entries only stores the error (the previous folder stays). A listing
    // with entries and an error (a listing cut to fit one message, whose
    // error is the note saying so) is shown like a full one, with the note.
    void dizin_geldi(std::string yeni_yol, std::vector<cekirdek::dosya::DizinOgesi> yeni_ogeler,
                     std::optional<std::string> yeni_hata);

    // A left press at (x, y) inside the panel. `ekle` (Control or Command
    // held) toggles the row in the selection instead of replacing it.
    std::optional<Istek> tikla(double x, double y, double s, bool ekle,
                               Saat::time_point simdi = Saat::now());

    // Draws the panel below the toolbar band of height `th` and records
    // `alan`, `liste_ust`, `gorunen` and `alanlar`.
    void ciz(double th, double s, arac_cubugu::Tuval& tuval, const arac_cubugu::Yazi& yazi);

    std::string yol;  // empty: the host's top level
    std::vector<cekirdek::dosya::DizinOgesi> ogeler;
    std::vector<Alan> alanlar;
    std::optional<std::string> hata;
    std::optional<std::string> bildirim;
    std::optional<std::pair<std::size_t, Saat::time_point>> son_tiklama;
    std::set<std::size_t> secili;
    std::size_t kaydirma = 0;
    arac_cubugu::Dikdortgen alan;
    double liste_ust = 0;
    std::size_t gorunen = 0;
    bool acik = false;
    bool bekliyor = false;
};

// Joins a remote folder and an entry name with the folder's own separator
// ("\" when the folder has one or ends with ":", else "/").
std::string birlestir(std::string_view klasor, std::string_view ad);

// The folder above `yol`; the empty text above "/", a drive ("C:\") or a
// path without separators.
std::string ust_klasor(std::string_view yol);

// A modification time as "GG.AA.YYYY" at UTC+3; the empty text for 0.
std::string tarih(uint64_t zaman);

// Fitting rules, widths measured at `boyut`:
// the path keeps its tail behind "…" (at least 7 characters, else the last 6);
std::string yol_sigdir(const arac_cubugu::Yazi& yazi, std::string_view metin, float boyut,
                       double genislik);
// a name keeps its head before "…" (at least 4 characters, else the first 3);
std::string ad_sigdir(const arac_cubugu::Yazi& yazi, std::string_view metin, float boyut,
                      double genislik);
// a notice keeps its tail without an ellipsis (at least 5, else the last 4).
std::string bildirim_sigdir(const arac_cubugu::Yazi& yazi, std::string_view metin, float boyut,
                            double genislik);

}  // namespace movra_connect::dosya_paneli
