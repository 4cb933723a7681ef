// File transfer, the local half: safe names for what the peer sends, offers
// built from local paths, folder listings, the file-access provider and the
// SHA-256 that checks every transferred file.
//
// Everything here is synchronous. Walks and listings block on the file
// system: call them from a blocking worker, never from an async worker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/kayitlar.h"

// libcrypto's digest context (EVP_MD_CTX), kept out of this header.
struct evp_md_ctx_st;

namespace cekirdek::dosya {

// Data moves in chunks of this size, on both sides, through the buffers of
// each stream's line; the same size serves re-reading a staged prefix. Every
// chunk crosses threads a few times on each side (to the pool and back, per
// stage), and on a busy host each crossing waits for a core: a megabyte
// keeps those waits small against the work.
inline constexpr std::size_t parca_boyutu = 1024 * 1024;
// A walk stops adding offers at this many entries.
inline constexpr std::size_t azami_teklif = 100'000;
// A listing reads no more than this many entries of one folder.
inline constexpr std::size_t azami_liste = 5000;
// Received names are cut to this many Unicode scalar values.
inline constexpr std::size_t azami_ad_uzunlugu = 180;
// A received relative path keeps at most this many components.
inline constexpr std::size_t azami_yol_parcasi = 32;

// ---- Text ----

// The bytes as UTF-8 text; every ill-formed sequence becomes U+FFFD.
std::string metne(std::string_view baytlar);

// ---- Safe names (for everything that arrives from the peer) ----

// Makes one received file name safe: control characters and the characters
// "*/:<>?\| become "_", white space then full stops are trimmed from both
// ends, the result is cut to 180 characters, and an empty name or a reserved
// device stem (CON, PRN, AUX, NUL, COM1-4, LPT1-3) gets the prefix "dosya_".
// Never empty, never fails.
std::string guvenli_ad(std::string_view ad);

// Makes a received relative path safe: split at "/" and "\", empty and "."
// parts dropped, at most 32 parts kept, each through guvenli_ad. The result
// is relative, has at least one component and can never climb out of the
// folder it is joined to. Never fails.
std::filesystem::path guvenli_yol(std::string_view yol);

// The places of one received group's entries below the group's folder. An
// entry lands at the safe form of its path (guvenli_yol) unless a component
// of that place is already another path's, or would have to be a file where
// the group has a folder or the reverse: that component then takes the first
// free "stem (n).ext" of its folder. So two different paths of a group never
// share a place, and a folder named by the peer is the same folder for every
// entry below it. A path's place is fixed by the first call for it: offered
// again (a resume), it lands where it would have; the same offers in the
// same order always give the same places. Bookkeeping only; no file system.
class YolHaritasi {
  public:
    // The place of the entry whose path from the peer is `yol` (a folder
    // entry when `dizin`), relative to the group's folder.
    std::filesystem::path yer(std::string_view yol, bool dizin);
    // The file at `yol` is now in its place: offered again, that path gets a
    // new place of its own instead of one that is taken on disk.
    void indi(std::string_view yol);

  private:
    using Sira = std::size_t;  // a folder's index; 0 is the group's folder
    struct Klasor {
        Sira ust = 0;
        std::string ad;  // its name on this computer
    };
    Sira klasor(Sira ust, std::string_view anahtar, std::string_view ad);
    std::string yeni_ad(Sira klasor, std::string ad);
    std::filesystem::path klasor_yolu(Sira k) const;

    std::vector<Klasor> klasorler_{Klasor{}};
    // (folder, the peer's name) -> folder
    std::map<std::tuple<Sira, std::string>, Sira> alt_klasorler_;
    // (folder, the peer's name) -> the file's name here
    std::map<std::tuple<Sira, std::string>, std::string> dosyalar_;
    // (folder, name here) of every place given out
    std::set<std::tuple<Sira, std::string>> alinan_;
    // (folder, safe name) -> the number its next clash tries first
    std::map<std::tuple<Sira, std::string>, uint64_t> sonraki_;
};

// Returns the path itself when nothing can be read there (following links),
// else the first free sibling "stem (n).ext" for n = 2, 3, ... Only asks the
// file system; the caller's create or rename reports real problems.
std::filesystem::path benzersiz(const std::filesystem::path& yol);

// The same numbering, for a path where a received file is about to be
// created: a path is taken when anything is there, a dangling symbolic link
// too (its own metadata is asked, links are never followed), or when that
// cannot be told (any error but "no such entry"). A file placed there by a
// rename that never replaces, or an exclusive create, can then never land
// where a link points.
std::filesystem::path bos_yer(const std::filesystem::path& yol);

// ---- Offers from local paths ----

// Final component of a path given by the user, or nothing when the path is a
// root, the current folder or ends in the parent folder. Trailing slashes and
// trailing "/." marks do not count. An offer built from the path names its
// entries below this name.
std::optional<std::string> son_ad(const std::filesystem::path& yol);

// One offer together with the local path it describes. The local path never
// goes on the wire.
using YerelTeklif = std::pair<DosyaTeklifi, std::filesystem::path>;

// One entry found by the walk, before it becomes an offer.
struct GezilenOge {
    std::string yol;  // relative text, "/"-joined
    std::filesystem::path yerel;
    uint64_t boyut = 0;
    uint64_t zaman = 0;
    bool dizin = false;
};

// Walks one local path depth first, appending what can be offered: regular
// files, and folders that are empty or cannot be opened. Symbolic links and
// special files are skipped, entries are sorted by name bytes, and nothing is
// added past 100,000 entries. Blocks on the file system; never fails.
void gez(const std::string& goreli, const std::filesystem::path& yerel,
         std::vector<GezilenOge>& liste);

// Builds one group of offers from local paths in the caller's order: ids
// `ilk_id`, `ilk_id` + 1, ... in walk order, every offer carrying `grup`,
// the entry count, the total size, `amacli` and `hedef`. What cannot be read
// is left out; the result may be empty. Blocks; never fails.
std::vector<YerelTeklif> teklifler_amacli(const std::vector<std::filesystem::path>& yollar,
                                          uint64_t grup, uint64_t ilk_id, bool amacli,
                                          const std::optional<std::string>& hedef);

// ---- File-access provider ----

// A provider is given one operation. It either runs it exactly once, on the
// calling thread, before it returns (and returns nothing), or declines and
// returns its error text. It may be called from any thread at once.
using ErisimIslevi = std::function<std::optional<std::string>(const std::function<void()>& islem)>;
// Shared and optional: an empty pointer means "no provider".
using Erisim = std::shared_ptr<const ErisimIslevi>;

// Runs `islem` (a callable returning a value) directly when `erisim` is
// empty, else through the provider, on the calling thread. Returns the value.
// Throws Hata with the provider's text when it declines, "işlem yapılamadı"
// when it returned without running the operation exactly once, and passes on
// whatever the operation itself threw.
template <class Islem>
auto erisimle(const Erisim& erisim, Islem&& islem) -> std::invoke_result_t<Islem&> {
    using Deger = std::invoke_result_t<Islem&>;
    if (!erisim) return islem();
    // Empty, a value, or the operation's own failure.
    std::variant<std::monostate, Deger, std::exception_ptr> yuva;
    bool calisti = false;
    std::function<void()> sarili = [&] {
        if (calisti) {
            // A second run is a broken provider: forget the first result.
            yuva.template emplace<std::monostate>();
            return;
        }
        calisti = true;
        try {
            yuva.template emplace<Deger>(islem());
        } catch (...) {
            yuva.template emplace<std::exception_ptr>(std::current_exception());
        }
    };
    if (auto hata = (*erisim)(sarili)) throw Hata(*hata);
    if (auto* istisna = std::get_if<std::exception_ptr>(&yuva)) std::rethrow_exception(*istisna);
    if (auto* deger = std::get_if<Deger>(&yuva)) return std::move(*deger);
    throw Hata("işlem yapılamadı");
}

// ---- Listing ----

// A listed folder: the resolved path as text and its entries.
struct Listeleme {
    std::string yol;
    std::vector<DizinOgesi> ogeler;
};

// Lists one folder of this computer: at most 5000 entries, folders first,
// then by the full Unicode lower-case form of the name (stable). Symbolic
// links are never folders. An empty text lists the places: "/" and $HOME.
// Blocks; throws Hata with the system's text when the folder cannot be read.
Listeleme listele(const std::string& yol);

// Cuts a listing so that the listing message (path, entries, optional text)
// encodes to at most `azami_govde` bytes. Returns the error text to send
// with it: nothing when the listing fits whole, else a sentence saying how
// many entries were left out.
std::optional<std::string> listeyi_sigdir(Listeleme& liste, std::size_t azami_govde);

// ---- Pruning of old incoming groups ----

// Keeps the `tut` newest clipboard group folders (1 to 16 hexadecimal
// digits) and the `tut` newest clipboard images ("MovraConnect-pano-*.png")
// of `taban` and deletes the rest, folders with their content (links are
// removed, never followed). Folders named in `suren` (the group that just
// completed, groups still arriving) are always kept and take their places
// among the kept groups first. Everything else is left alone. Deletion
// errors are ignored; throws Hata only when `taban` cannot be listed.
void eski_gelenleri_temizle(const std::filesystem::path& taban, std::size_t tut,
                            const std::unordered_set<std::string>& suren = {});

// ---- SHA-256 ----

inline constexpr std::size_t ozet_boyutu = 32;
using Ozet = std::array<uint8_t, ozet_boyutu>;

// Incremental SHA-256 through libcrypto's EVP interface, which picks the
// processor's SHA extensions or its AVX2 code at run time. A copy carries
// the state so far; a moved-from object must not be used again. One object
// belongs to one thread at a time. Throws Hata only when libcrypto fails.
class Sha256 {
  public:
    Sha256();
    Sha256(const Sha256& o);
    Sha256& operator=(const Sha256& o);
    Sha256(Sha256&& o) noexcept;
    Sha256& operator=(Sha256&& o) noexcept;
    ~Sha256();

    void ekle(std::span<const uint8_t> veri);
    // Finishes the digest; the object starts over afterwards.
    Ozet bitir();

  private:
    evp_md_ctx_st* ctx_ = nullptr;
};

// Lower-case hexadecimal of a digest.
std::string onaltilik(std::span<const uint8_t> baytlar);

// Modification time in whole seconds since 1970; 0 before 1970.
uint64_t saniye(int64_t unix_saniye);

}  // namespace cekirdek::dosya
