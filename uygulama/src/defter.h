// The address book: its records, groups ("şube") and tags as stored in
// "defter.bin", their compact JSON form, the view that the window and the
// `defter` command show, and the owner of the store file (`Istemci`).
//
// Every type here is a plain value: copies share nothing. Errors are thrown
// as cekirdek::Hata carrying the one text the user sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json_okuyucu.h"
#include "sistem.h"

namespace movra_connect::defter {

// The connection kind of a record; the order is part of the JSON form.
enum class Tur { Quorvel, Rdp, Ssh };

// A tag's colour; the order is the order of the colour pickers.
enum class Renk { Mavi, Yesil, Sari, Kirmizi, Mor, Gri };

struct Etiket {
    std::string ad;
    Renk renk = Renk::Mavi;
    bool operator==(const Etiket&) const = default;
};

// The content of one record, as the record form edits it.
struct KayitIcerik {
    Tur tur = Tur::Quorvel;
    std::string ad;
    std::string adres;  // a computer number, a host name or an address, as typed
    std::optional<uint16_t> port;
    std::optional<std::string> kullanici;
    std::vector<std::string> etiketler;  // tag names, in the record's order
    std::optional<std::string> sifre;
    std::optional<std::string> not_;  // "not" in JSON (a C++ keyword)
    bool operator==(const KayitIcerik&) const = default;
};

// Change times are whole seconds since 1970-01-01 UTC. Deleted groups and
// records stay in the store with `silindi` set and are left out of the view.
struct DepoGrup {
    std::string id;
    std::string ad;
    uint64_t degisti = 0;
    bool silindi = false;
    bool operator==(const DepoGrup&) const = default;
};

struct DepoKayit {
    std::string id;
    std::optional<std::string> grup;  // the id of its group, none outside any
    KayitIcerik icerik;
    uint64_t degisti = 0;
    bool silindi = false;
    bool operator==(const DepoKayit&) const = default;
};

// The whole store of one user.
struct Depo {
    uint32_t surum = 1;  // kept as read and written back unchanged
    std::vector<DepoGrup> gruplar;
    std::vector<DepoKayit> kayitlar;
    std::vector<Etiket> etiketler;
    uint64_t etiket_degisti = 0;
    bool operator==(const Depo&) const = default;
};

// The view: live groups and records ordered by the name key, the tag list
// as stored.
struct Grup {
    std::string id;
    std::string ad;
    bool operator==(const Grup&) const = default;
};

struct Kayit {
    std::string id;
    KayitIcerik icerik;
    std::optional<std::string> grup;  // none when its group is not live
    bool operator==(const Kayit&) const = default;
};

// The text shown for a record without a live group.
inline constexpr std::string_view subesiz = "Şubesiz";

struct Defter {
    std::vector<Grup> gruplar;
    std::vector<Kayit> kayitlar;
    std::vector<Etiket> etiketler;

    // The name of the first live group with this id, else "Şubesiz". Looks
    // through the groups: for the names of many records use GrupDizini.
    std::string grup_adi(const std::optional<std::string>& grup) const;
    bool operator==(const Defter&) const = default;
};

// The view's groups by id, made once for look-ups over many records, so
// that naming every record's group costs one hash look-up each, not a walk
// over all groups. Borrows the view: use it only while that lives unchanged.
class GrupDizini {
  public:
    explicit GrupDizini(const Defter& defter);
    // As Defter::grup_adi: the first live group's name with this id, else
    // "Şubesiz".
    std::string_view ad(const std::optional<std::string>& grup) const;
    // The number of the view's records filed under this group id.
    std::size_t kayit_sayisi(std::string_view grup) const;

  private:
    std::unordered_map<std::string_view, std::string_view> adlar_;
    std::unordered_map<std::string_view, std::size_t> sayilar_;
};

// --- JSON form -------------------------------------------------------------

// The store as one line of compact JSON: every key always written, in the
// fixed order, null for an absent value. Throws json::JsonHatasi for text
// that is not valid UTF-8 (no reader could take it back).
std::string depo_yaz(const Depo& depo);

// Reads the JSON form strictly. Throws json::JsonHatasi with the reader's
// text ("missing field `adres` at line 1 column 80" and the like).
Depo depo_oku(std::string_view json);

// A kind's JSON value ("Quorvel", "Rdp", "Ssh"); also the recent
// connections' `tur`.
std::string_view tur_adi(Tur tur);
Tur tur_oku(json::Okuyucu& okuyucu);
// The short label of the listing: "QV", "RDP", "SSH".
std::string_view tur_etiketi(Tur tur);

// --- Names -------------------------------------------------------------------

// The Unicode default (not Turkish) full lower case: "I" → "i", "İ" → "i"
// followed by U+0307. Text that is not UTF-8 has U+FFFD in place of each
// bad sequence.
std::string kucuk_harf(std::string_view metin);

// The text without leading and trailing Unicode white space.
std::string_view bosluk_kirp(std::string_view metin);

// Equal when ASCII letters are compared without case (tag names and typed
// addresses); other bytes must match exactly.
bool ascii_esit_mi(std::string_view a, std::string_view b);

// Orders by kucuk_harf compared as UTF-8 bytes, stably; a key that is a
// prefix of another comes first.
void ada_gore_sirala(std::vector<Grup>& gruplar);
void ada_gore_sirala(std::vector<Kayit>& kayitlar);

// 16 lower-case hexadecimal characters from 8 bytes of libsodium's generator.
std::string yeni_id();

// "Yazarkasa" (blue), "Sunucu" (grey), "Kritik" (red), "Bakımda" (yellow).
std::vector<Etiket> varsayilan_etiketler();

// A fresh store: version 1, no groups or records, the default tags.
Depo yeni_depo();

// --- The store file ------------------------------------------------------------

// Sealing of the address book's files, as sistem::koru and sistem::coz do
// it: `koru` returns the sealed bytes, or the input unchanged when no data
// key is available; `coz` returns the plain bytes and passes unsealed input
// through. Both throw cekirdek::Hata.
struct Muhur {
    std::function<sistem::Baytlar(std::span<const uint8_t>)> koru;
    std::function<sistem::Baytlar(std::span<const uint8_t>)> coz;
};

// Sealing under this process's data key (the keychain's).
Muhur sistem_muhru();
// Sealing under the given key; none means no key (tests, benchmarks).
Muhur anahtarli_muhur(std::optional<sistem::VeriAnahtari> anahtar);

// True when `koru` sealed: its output begins with the seal's magic.
bool muhurlu_mu(std::span<const uint8_t> baytlar);

// Seconds since 1970 from the system clock, 0 before.
uint64_t simdi();

// Owner of "defter.bin". Not locked: one owner thread at a time (the window
// shares it behind a mutex with its job threads; the command owns its own).
struct Istemci {
    std::filesystem::path yol;
    Depo depo;
    bool korumali = true;
    Muhur muhur;
    std::function<uint64_t()> saat = simdi;

    // Opens "defter.bin" of the data folder; none when it exists but cannot
    // be read, unsealed or parsed.
    static std::optional<Istemci> yeni();
    // The same for a given file and sealing.
    static std::optional<Istemci> yeni(std::filesystem::path yol, Muhur muhur);

    // Reads the file afresh (a missing file is a fresh store); does not
    // touch `depo`. Throws the file system's text, "Adres defteri bu cihazda
    // açılamadı" or "Adres defteri okunamadı: {}".
    Depo oku() const;

    // Writes `depo` sealed through a unique temporary file beside the store,
    // synced, then renamed over it, so a reader (or a second writer) never
    // sees a half-written store. Without a data key the store is written
    // without any password; when a record held one, the passwords are
    // dropped from `depo` as well and the call throws "Veri anahtarı yok;
    // şifre kaydedilmedi" after everything else was written.
    void yaz();

    // The view of `depo`.
    Defter ac() const;

    // Updates the live record `id` in place or appends a new one, then writes.
    void kayit_kaydet(const std::optional<std::string>& id, const std::optional<std::string>& grup,
                      const KayitIcerik& icerik);

    // Appends the rows, filing each under the live group of the same name key
    // (created when missing; an empty name means no group), then writes.
    // Returns the number of rows.
    std::size_t toplu_ekle(std::vector<std::pair<std::string, KayitIcerik>> satirlar);
};

// The text written in front of a store that does not parse.
inline constexpr std::string_view okunamadi_oneki = "Adres defteri okunamadı: ";
inline constexpr std::string_view acilamadi_metni = "Adres defteri bu cihazda açılamadı";
inline constexpr std::string_view anahtarsiz_sifre_metni = "Veri anahtarı yok; şifre kaydedilmedi";

}  // namespace movra_connect::defter
