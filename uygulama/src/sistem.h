// This computer's per-user state: the data folder, the data key kept in the
// user's keychain, sealing and opening of secret files, the protected-file
// form, the permanent password, re-sealing at start; and the small
// per-computer functions built on them (identity, names, the download
// folder, the local address, the printing input applier).
//
// Every file of the data folder is written through `atomik_yaz`: a reader
// (or a crash) sees the old file or the new one, never a torn one.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/girdi.h"
#include "cekirdek/kimlik.h"

namespace movra_connect::sistem {

using Baytlar = std::vector<uint8_t>;

inline constexpr std::size_t anahtar_boyutu = 32;
using VeriAnahtari = std::array<uint8_t, anahtar_boyutu>;

// Modes of what we create: only this user may enter the data folder, and
// only this user may read its files.
inline constexpr mode_t klasor_kipi = 0700;
inline constexpr mode_t gizli_dosya_kipi = 0600;

// ---- Folders ----

// The data root: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share, else "." when HOME is unset or empty.
std::filesystem::path veri_koku();

// The data folder, root/"Movra"/"Zoredez". Every call creates the missing
// folders (mode 0700); a failure to create is ignored here and shows at the
// first file operation inside it.
std::filesystem::path veri_klasoru();

// The predecessor's data folder, root/"Quorvel" (read only; never created).
std::filesystem::path onceki_klasor();

// The private folder that files received from a peer go to: the runtime
// folder $XDG_RUNTIME_DIR/MovraConnect when that variable holds an absolute
// path, else "Movra/Zoredez/gelen" in the user's cache folder
// ($XDG_CACHE_HOME, else $HOME/.cache; missing levels made 0700), which
// lasts across restarts so that interrupted transfers resume. Created with
// mode 0700 when missing. An existing entry is used only when it is a real
// folder (not a link) owned by this user with mode exactly 0700; anything
// else is refused with cekirdek::Hata naming the path and the reason, and
// the caller must not receive files then.
std::filesystem::path gelen_klasoru();

// The same for a command that starts whatever the folder's state: a folder
// that fails the checks only switches receiving off. Writes "Uyarı: {reason};
// dosya alma kapalı" to `uyari` then and returns nothing.
std::optional<std::filesystem::path> gelen_klasoru_ya_da_uyar(std::ostream& uyari);

// ---- Writing files ----

// Writes `icerik` as the whole new content of `hedef`: a uniquely named
// temporary file (O_EXCL) in the same folder with mode `kip`, fsync, then a
// rename over the target and an fsync of the folder. Throws cekirdek::Hata
// with the system's text; the old file is intact after any failure or crash.
void atomik_yaz(const std::filesystem::path& hedef, std::span<const uint8_t> icerik,
                mode_t kip = gizli_dosya_kipi);
void atomik_yaz(const std::filesystem::path& hedef, std::string_view icerik,
                mode_t kip = gizli_dosya_kipi);

// Like atomik_yaz, but never replaces anything: returns false (and leaves
// the existing entry alone) when `hedef` already exists.
bool atomik_olustur(const std::filesystem::path& hedef, std::span<const uint8_t> icerik,
                    mode_t kip = gizli_dosya_kipi);

// Moves an unusable file out of the way without overwriting anything: to
// "<path>.<ek>-<local time as YYYYMMDD-HHMMSS>", with "-1", "-2", … added
// while that name is taken; returns the new name. Throws cekirdek::Hata with
// the system's text when the file cannot be moved.
std::filesystem::path kenara_al(const std::filesystem::path& yol, std::string_view ek);

// Removes what killed writers left behind in `klasor`: files named like the
// temporaries of atomik_yaz (".<name>.<16 hex digits>.gecici"), regular
// files owned by this user, last changed at least `en_az_yas` ago (a write
// of another process still running is younger). Anything else is left
// alone, and every failure is ignored. Start-up runs it on the data folder.
inline constexpr auto artik_gecici_yasi = std::chrono::minutes(1);
void artik_gecicileri_sil(const std::filesystem::path& klasor,
                          std::chrono::seconds en_az_yas = artik_gecici_yasi);

// The whole file, or nothing when it does not exist (ENOENT). Any other
// failure throws cekirdek::Hata with the system's text.
std::optional<Baytlar> dosya_oku(const std::filesystem::path& yol);

// ---- The data key ----

// The process's data key, or nothing when none can be had (no Secret
// Service, a failing or malformed item, a keychain that did not answer
// within 5 s). Filled once, at the first call, from the keychain
// (generating and storing a key when the item is missing); never changes
// afterwards. Safe from any thread. While the keychain is slow to answer
// (an unlock prompt, say) the program says on standard error that it waits.
// Asking for the key says nothing else: the operations that read or write a
// secret (koru, coz of a sealed blob, gizli_oku, kimlik_yukle) warn once per
// process, with the reason, when they go on without a key.
const std::optional<VeriAnahtari>& mac_anahtar();

// ---- Sealing ----

// Seals with the process's data key: "QVM1", a fresh 12-byte nonce, the
// ChaCha20-Poly1305 ciphertext and its 16-byte tag. Without a key the input
// comes back unchanged. Throws cekirdek::Hata("şifrelenemedi") when the
// cipher fails.
Baytlar koru(std::span<const uint8_t> veri);

// Opens what `koru` made; input that is not a sealed blob comes back
// unchanged. Throws cekirdek::Hata: "Anahtar Zinciri'ne ulaşılamadı" (sealed
// but no key), "bozuk veri" (4..15 bytes), "çözülemedi (başka bilgisayardan
// kopyalanmış olabilir)" (16..31 bytes, or the tag does not verify).
Baytlar coz(std::span<const uint8_t> veri);

// The same with an explicit key (tests, and callers that hold one).
Baytlar koru(std::span<const uint8_t> veri, const std::optional<VeriAnahtari>& anahtar);
Baytlar coz(std::span<const uint8_t> veri, const std::optional<VeriAnahtari>& anahtar);

// ---- Protected files ("QVK1" + the output of koru) ----

struct GizliIcerik {
    Baytlar icerik;
    bool yeniden_yaz = false;  // write it back with gizli_yaz to store it in the current form
};

// Writes a protected file (atomically, mode 0600). Throws cekirdek::Hata.
void gizli_yaz(const std::filesystem::path& yol, std::span<const uint8_t> veri);

// Reads a protected file; nothing when it cannot be read or opened.
std::optional<GizliIcerik> gizli_oku(const std::filesystem::path& yol);

// ---- Permanent password ("kalici-sifre.bin") ----

inline constexpr std::size_t kalici_sifre_en_az = 8;  // characters, not bytes

// The stored permanent password, or nothing (absent, unreadable, cannot be
// opened, not UTF-8). Not trimmed.
std::optional<std::string> kalici_sifre_oku();

// Stores (sealed) or, given nothing, removes the permanent password. Throws
// cekirdek::Hata: "Kalıcı şifre en az 8 karakter olmalı", a sealing error, or
// the system's text for a failed write. Removing never fails.
void kalici_sifre_kaydet(const std::optional<std::string>& sifre);

// ---- Start-up ----

// Seals the known data files that are still plain, when a data key exists.
// Asks for the key only when a file needs sealing. Reports nothing.
void mac_gocu();

// Would restart this program with administrator rights; there is no such
// thing here, so it always throws cekirdek::Hata.
void yonetici_olarak_calistir_bekle();

}  // namespace movra_connect::sistem

namespace movra_connect {

using cekirdek::kimlik::Kimlik;

// Loads the identity kept at `yol` (a protected file holding the 32-byte
// seed), or creates and stores a new one when the file does not exist.
// A file that exists but holds no usable seed (wrong length, sealed under
// another key) is moved aside to "<name>.eski-<time>" before a new identity
// is made, so no key is ever lost silently. Throws cekirdek::Hata when the
// file cannot be read (other than absent), when it is sealed and no data key
// is available ("Anahtar Zinciri'ne ulaşılamadı"), or when the new identity
// cannot be stored.
std::shared_ptr<const Kimlik> kimlik_yukle(const std::filesystem::path& yol);

// The name shown to the other side: "gorunen-ad.txt" trimmed and cut to 60
// characters, else the computer name. Never fails.
std::string gorunen_ad();
std::filesystem::path gorunen_ad_dosyasi();

// $COMPUTERNAME, then $HOSTNAME (exactly as set), then the host name cut at
// its first ".", then "bilgisayar". Never fails.
std::string bilgisayar_adi();

// Where the viewer saves received files: $USERPROFILE, else $HOME, else the
// temporary folder, then "Downloads"/"Movra Zoredez". Not created here.
std::filesystem::path indirilenler();

// The IPv4 address of the interface that would carry outgoing traffic, or
// nothing without a usable route. Sends nothing.
std::optional<std::string> yerel_ip();

// An input applier that prints each event ("[sınama] girdi: …") on standard
// output instead of injecting it; pointer moves are not printed. Stateless.
class GunlukGirdi final : public cekirdek::girdi::GirdiUygulayici {
  public:
    void uygula(const cekirdek::mesaj::Girdi& girdi) override;
    void ekran(const std::optional<cekirdek::yakalama::EkranBilgisi>& ekran) override;
    void ctrl_alt_del() override;
};

}  // namespace movra_connect
