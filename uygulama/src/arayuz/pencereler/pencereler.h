// The state of the window's one modal dialog: the dialog type `Pencere` with
// its eleven variants, the record form and the CSV form, the decisions the
// dialogs make that need no window (close rules, save conversion, countdown,
// widths), and `Islemler`, what the dialogs ask of the rest of the window.
// Drawing lives beside it in this folder: `cerceve` (the modal frame and its
// small pieces), `icerik` (the bodies), `kayit_formu`, `csv_formu` and
// `etiket_duzenleyici`; `islemler` carries the window's services out.
//
// Everything here belongs to the drawing thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "defter.h"
#include "defter_csv.h"
#include "defter_isleri.h"

namespace movra_connect::arayuz::pencereler {

using Saat = std::chrono::steady_clock;

// ---- Record form ----

struct KayitForm {
    defter::KayitIcerik icerik;
    std::string port_metni;
    std::string sifre_metni;  // used for the own kind only
    std::string yeni_etiket;
    std::optional<std::string> id;    // the record being edited; none: a new one
    std::optional<std::string> grup;  // chosen branch; none: "Şubesiz"
    std::optional<std::string> hata;
    bool mesgul = false;

    // A new record in branch `grup`, from `icerik` or an empty own-kind one.
    static KayitForm yeni(std::optional<std::string> grup,
                          std::optional<defter::KayitIcerik> icerik = std::nullopt);
    // The form for editing `kayit`, its stored password shown (masked).
    static KayitForm duzenle(const defter::Kayit& kayit);
};

// The port text as a port: trimmed, one leading "+" allowed, digits only,
// 0..65535; anything else is no port.
std::optional<uint16_t> port_coz(std::string_view metin);

// The record that "Kaydet" hands over: name and address trimmed, the port
// read from `port_metni`, the password only for the own kind and only when
// typed, and for the own kind neither port nor user.
defter::KayitIcerik kaydedilecek(const KayitForm& form);

// "Kaydet" is enabled: trimmed name and address both non-empty.
bool kaydedilebilir_mi(const KayitForm& form);

// The port text a kind card puts into the form: "", "3389", "22".
std::string_view tur_portu(defter::Tur tur);

// ---- CSV form ----

// Above this many bytes a CSV file is refused unread: the file is read on
// the window's thread, and address books exported from spreadsheets are a
// few hundred kilobytes at most.
inline constexpr std::uintmax_t csv_en_fazla_bayt = 8u * 1024 * 1024;

struct CsvForm {
    std::string dosya;  // display text of the chosen file; empty: none
    std::vector<defter::CsvSatiri> satirlar;
    std::optional<std::string> hata;
    bool mesgul = false;

    // A form for this file: read (size-capped), invalid UTF-8 replaced,
    // every leading byte-order mark removed, parsed by the address book's
    // CSV reader. Never fails: failures end up in `hata`.
    static CsvForm dosyadan(const std::filesystem::path& yol);
};

// The number of distinct non-empty branch names of the rows (exact bytes).
std::size_t sube_sayisi(const std::vector<defter::CsvSatiri>& satirlar);

// A file's bytes as UTF-8 text: invalid sequences become U+FFFD.
std::string utf8_onar(std::string_view baytlar);

// Unicode scalar values in valid UTF-8 text.
std::size_t karakter_sayisi(std::string_view metin);

// ---- The dialog type ----

struct SifreSor {
    std::string hedef;
    std::string sifre;
    std::optional<std::string> ad;
    bool kaydet = true;
    bool odak = true;
};
struct KaliciSifre {
    std::string yeni;
    std::string tekrar;
    std::optional<std::string> hata;
    bool bekliyor = false;
};
struct KayitFormu {
    KayitForm form;
};
struct Sube {
    std::string ad;
    std::optional<std::string> id;  // none: a new branch
    std::optional<std::string> hata;
    bool mesgul = false;
};
struct CsvIceAktar {
    CsvForm form;
};
struct Etiketler {
    std::vector<defter::Etiket> etiketler;
    std::string yeni_ad;
    std::optional<std::string> hata;
    bool mesgul = false;
    defter::Renk yeni_renk = defter::Renk::Mavi;
};
struct NumaraYenile {};
struct SilOnayi {
    bool sube = false;  // true: a branch, false: a record
    std::string id;
    std::string ad;
};
struct GozetimsizErisim {
    std::optional<std::string> hata;
    bool kurulu = false;
    bool mesgul = false;
};
struct GorunenAd {
    std::string ad;
};
struct BaglantiIstegi {
    std::string ad;
    Saat::time_point zaman;
    uint64_t id = 0;
};

using Pencere = std::variant<SifreSor, KaliciSifre, KayitFormu, Sube, CsvIceAktar, Etiketler,
                             NumaraYenile, SilOnayi, GozetimsizErisim, GorunenAd, BaglantiIstegi>;

// Puts an error text into the dialog's error slot and clears its busy flag,
// for the record form, branch, CSV, tag and unattended-access dialogs; drops
// the text for the others.
void hata(Pencere& pencere, std::string metin);

// The dialog's busy flag (false for dialogs without one).
bool mesgul_mu(const Pencere& pencere);

// Whether the modal's own close request (Escape, a backdrop click) closes
// this dialog: the delete confirmation never, the job dialogs only while
// idle, every other one always.
bool kendiliginden_kapanir_mi(const Pencere& pencere);

// The dialog's content width in points (the frame's margin comes on top).
float genislik(const Pencere& pencere);

// Seconds left of the approval request's 30, truncated, never below 0.
int kalan_saniye(Saat::time_point zaman, Saat::time_point simdi);

// What the window does with an address-book job's answer while a dialog is
// open: a success closes a busy job dialog and an open delete confirmation;
// a failure goes onto a busy job dialog. Returns false when the answer was
// a failure that no dialog took (the window shows it elsewhere then).
bool defter_yaniti(std::optional<Pencere>& pencere, const defter::IsSonucu& sonuc);

// ---- What the dialogs ask of the window ----

// Shown where an address-book job cannot start because the window has no
// store.
inline constexpr std::string_view defter_yok_metni =
    "Adres defteri açık değil; değişiklik kaydedilmedi";
// Shown under the record form's password box when no data key can seal it:
// the store never writes a password in clear, so it would be dropped.
inline constexpr std::string_view anahtarsiz_sifre_metni =
    "Bu bilgisayarda şifreleme anahtarı yok: şifre adres defterine kaydedilmez.";

class DosyaSecici;  // csv_formu.h

// The window's services that dialogs use beyond its state. The window owns
// the one implementation; tests give a fake that records the calls. Called
// on the drawing thread only.
class Islemler {
  public:
    virtual ~Islemler() = default;

    // Opens a session to `hedef` with the typed password.
    virtual void oturum_ac(std::string hedef, std::optional<std::string> ad, std::string sifre,
                           bool kaydet) = 0;
    // Starts an address-book job; its answer arrives as the window's
    // address-book message. False when there is no store (nothing started).
    virtual bool defter_isi(defter::Is is) = 0;
    // Whether passwords can be stored sealed (a data key exists).
    virtual bool veri_anahtari_var() const = 0;
    virtual void numarayi_yenile() = 0;
    virtual void hizmet_kur_kaldir(bool kur) = 0;
    // Answers an approval request; a request no longer open is ignored.
    virtual void onay_yanitla(uint64_t id, bool izin) = 0;

    // Permanent password. None: the window has no running host.
    virtual std::optional<bool> kalici_sifre_tanimli() const = 0;
    // Stores or (none) removes it directly; throws cekirdek::Hata with the
    // text to show. On success the host's value follows.
    virtual void kalici_sifre_kaydet(const std::optional<std::string>& sifre) = 0;
    // With a background service the request goes through its pipe instead.
    virtual bool boru_var() const = 0;
    virtual void boruya_kalici_sifre(std::optional<std::string> sifre) = 0;
    // Takes the pipe's reply: none while waiting; then an error text or
    // none for success.
    virtual std::optional<std::optional<std::string>> boru_yaniti() = 0;
    // The system's file-open dialog.
    virtual DosyaSecici& dosya_secici() = 0;
};

}  // namespace movra_connect::arayuz::pencereler
