/*
 * Signs version documents with an Ed25519 key and checks them when they come back from the server.
 * The signing side makes or reads a 32-byte seed file, derives the key pair and signs the
 * document's exact bytes. The receiving side fetches a JSON manifest that carries the document as
 * a string, verifies the signature over that string and only then reads the fields. Both sides use
 * the same document reader. The remaining functions manage the download folder, clear leftovers,
 * and refuse installation with an explanation.
 */
#include "guncelleme.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <span>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "ag.h"
#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"
#include "cekirdek/oturum.h"
#include "cekirdek/sistem_hatasi.h"
#include "json_okuyucu.h"

namespace movra_connect::guncelleme {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t tohum_boyutu = crypto_sign_SEEDBYTES;
// The error text for a wrong key size spells out 32 bytes, so the build stops if the seed size
// ever differs.
static_assert(tohum_boyutu == 32);
// A SHA-256 digest is 32 bytes, written as two hex digits each.
constexpr std::size_t ozet_hex_boyutu = 64;

constexpr const char* imza_gecersiz = "Sürüm bilgisinin imzası geçersiz; güncelleme yapılmadı";
constexpr const char* surum_gecersiz = "sürüm bilgisi geçersiz";
constexpr const char* anahtar_boyu_yanlis = "anahtar 32 bayt olmalı";

// The raw secret key, wiped when it goes out of scope.
struct Tohum {
    std::array<uint8_t, tohum_boyutu> baytlar{};
    // sodium_memzero is used because a compiler may drop an ordinary memset on an object about to
    // die.
    ~Tohum() { sodium_memzero(baytlar.data(), baytlar.size()); }
};

void sodyum_hazirla() {
    // sodium_init returns 1 when the library is already initialised, so repeated calls are
    // harmless and only a negative result is an error.
    if (sodium_init() < 0) throw cekirdek::Hata("libsodium başlatılamadı");
}

// A failed file operation: the path and the reason, in Turkish.
[[noreturn]] void sistem_hatasi(const fs::path& yol, int kod) {
    throw cekirdek::dosya_hatasi(yol, kod);
}

// A file descriptor closed when it goes out of scope.
class Tanitici {
  public:
    // Takes ownership of fd. A failed open's -1 is accepted too, so callers test fd() after
    // construction.
    explicit Tanitici(int fd) : fd_(fd) {}
    // Two copies would close the same number twice, and the second close could hit a file opened
    // in between.
    Tanitici(const Tanitici&) = delete;
    Tanitici& operator=(const Tanitici&) = delete;
    ~Tanitici() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    // Closes now, so that a failing close is reported; the error code or 0.
    int kapat() {
        int sonuc = ::close(fd_);
        // Cleared even after a failed close, since Linux has released the descriptor by then and
        // the destructor must not close it again.
        fd_ = -1;
        return sonuc == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// Reads at most `azami` bytes of a file (all of it when smaller).
std::string dosya_oku(const fs::path& yol, std::size_t azami) {
    Tanitici f(::open(yol.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd() < 0) sistem_hatasi(yol, errno);
    std::string icerik;
    char tampon[64 * 1024];
    while (icerik.size() < azami) {
        // Each request is capped by what remains of azami, so the result never exceeds it.
        ssize_t n = ::read(f.fd(), tampon, std::min(sizeof tampon, azami - icerik.size()));
        // A signal interrupted the read before any data arrived; trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) sistem_hatasi(yol, errno);
        if (n == 0) break;
        icerik.append(tampon, static_cast<std::size_t>(n));
    }
    return icerik;
}

// The key file's 32 bytes; one byte more is read to tell a longer file.
void anahtar_oku(const fs::path& yol, Tohum& tohum) {
    std::string icerik = dosya_oku(yol, tohum_boyutu + 1);
    const bool dogru_boy = icerik.size() == tohum_boyutu;
    if (dogru_boy) std::copy(icerik.begin(), icerik.end(), tohum.baytlar.begin());
    // The wipe comes before the throw, so this string is cleared for a file of the wrong size as
    // well.
    sodium_memzero(icerik.data(), icerik.size());
    if (!dogru_boy) throw cekirdek::Hata(anahtar_boyu_yanlis);
}

std::string hex(std::span<const uint8_t> baytlar) {
    // libsodium also writes a terminating NUL: 32 bytes need room for 65 characters, and the pop
    // leaves 64.
    std::string metin(baytlar.size() * 2 + 1, '\0');
    sodium_bin2hex(metin.data(), metin.size(), baytlar.data(), baytlar.size());
    metin.pop_back();
    return metin;
}

std::string base64(std::span<const uint8_t> baytlar) {
    constexpr int cesit = sodium_base64_VARIANT_ORIGINAL;
    // The macro's length includes the NUL, so a 64-byte signature takes 89 characters here and 88
    // after the pop.
    std::string metin(sodium_base64_ENCODED_LEN(baytlar.size(), cesit), '\0');
    sodium_bin2base64(metin.data(), metin.size(), baytlar.data(), baytlar.size(), cesit);
    metin.pop_back();
    return metin;
}

// Standard alphabet with padding; exactly `N` bytes or nothing.
template <std::size_t N>
std::optional<std::array<uint8_t, N>> base64_coz(std::string_view metin) {
    std::array<uint8_t, N> cikti{};
    std::size_t uzunluk = 0;
    const char* son = nullptr;
    if (sodium_base642bin(cikti.data(), cikti.size(), metin.data(), metin.size(), nullptr, &uzunluk,
                          &son, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // Given an end pointer, libsodium reports success even when it stopped at a foreign character.
    // Without this comparison, anything after a valid beginning would be ignored.
    if (son != metin.data() + metin.size() || uzunluk != N) return std::nullopt;
    return cikti;
}

std::optional<cekirdek::kimlik::AcikAnahtar> acik_anahtar_coz(std::string_view metin) {
    cekirdek::kimlik::AcikAnahtar anahtar{};
    if (metin.size() != anahtar.size() * 2) return std::nullopt;
    std::size_t uzunluk = 0;
    const char* son = nullptr;
    if (sodium_hex2bin(anahtar.data(), anahtar.size(), metin.data(), metin.size(), nullptr,
                       &uzunluk, &son) != 0 ||
        uzunluk != anahtar.size() || son != metin.data() + metin.size())
        return std::nullopt;
    // Well-formed hex is not enough: the bytes must also encode a usable point on the curve.
    if (crypto_core_ed25519_is_valid_point(anahtar.data()) != 1) return std::nullopt;
    return anahtar;
}

std::string_view bosluk_kirp(std::string_view metin) {
    constexpr std::string_view bosluklar = " \t\n\v\f\r";
    auto bas = metin.find_first_not_of(bosluklar);
    if (bas == std::string_view::npos) return {};
    auto son = metin.find_last_not_of(bosluklar);
    // son is the index of the last character kept, hence the + 1: " ab " has bas 1 and son 2,
    // giving length 2. The result is a view into the caller's text.
    return metin.substr(bas, son - bas + 1);
}

bool utf8_mi(std::string_view metin) {
    return cekirdek::mesaj::utf8_gecerli_mi(
        std::span(reinterpret_cast<const uint8_t*>(metin.data()), metin.size()));
}

// The version document's fields, each at most once. Every other key too
// may come only once: two readers could otherwise take different values
// from the same signed text.
Surum surum_oku(json::Okuyucu& o) {
    Surum surum;
    std::set<std::string> gorulen;
    std::string anahtar;
    o.nesne_ac("struct Surum");
    while (o.anahtar(anahtar)) {
        if (!gorulen.insert(anahtar).second) o.yinelenen_alan(anahtar);
        if (anahtar == "surum")
            surum.surum = o.metin("a string");
        else if (anahtar == "yapi")
            surum.yapi = o.tamsayi(UINT64_MAX, "u64");
        else if (anahtar == "boyut")
            surum.boyut = o.tamsayi(UINT64_MAX, "u64");
        else if (anahtar == "sha256")
            surum.sha256 = o.metin("a string");
        else if (anahtar == "notlar")
            surum.notlar = o.metin("a string");
        else
            o.atla();
    }
    o.bitir();
    // notlar is not in this list, so a document without notes is accepted. Unknown keys were
    // skipped above.
    for (const char* gerekli : {"surum", "yapi", "boyut", "sha256"})
        if (!gorulen.contains(gerekli)) o.eksik_alan(gerekli);
    return surum;
}

// The manifest's "belge" and "imza": each a string, empty for anything
// else or when absent. Throws json::JsonHatasi for text that is not one
// JSON value, and for a key given twice.
std::pair<std::string, std::string> bildirim_oku(std::string_view metin) {
    json::Okuyucu o(metin);
    std::string belge, imza;
    // A manifest that is valid JSON but no object gives two empty strings, which sunucudaki then
    // rejects as a bad signature. It is still read to its end, so broken text is reported as such.
    if (o.siradaki() != json::DegerTuru::Nesne) {
        o.atla();
        o.bitir();
        return {};
    }
    std::set<std::string> gorulen;
    std::string anahtar;
    o.nesne_ac("a map");
    while (o.anahtar(anahtar)) {
        if (!gorulen.insert(anahtar).second) o.yinelenen_alan(anahtar);
        // hedef is null for other keys. A wrong type leaves the string empty, with the same
        // outcome as a missing field.
        std::string* hedef = anahtar == "belge" ? &belge : anahtar == "imza" ? &imza : nullptr;
        if (hedef && o.siradaki() == json::DegerTuru::Metin)
            *hedef = o.metin("a string");
        else
            o.atla();
    }
    o.bitir();
    return {std::move(belge), std::move(imza)};
}

// Creates the key file exclusively, mode 0600 from the start, and writes a
// fresh key into it. When the file appeared in the meantime it is left as
// it is. A key that could not be written whole is removed again, so a
// later call does not find half a key.
void anahtar_dosyasi_olustur(const fs::path& yol) {
    if (yol.has_parent_path()) {
        std::error_code hata;
        fs::create_directories(yol.parent_path(), hata);
        if (hata) throw cekirdek::dosya_hatasi(yol.parent_path(), hata);
    }
    Tohum tohum;
    randombytes_buf(tohum.baytlar.data(), tohum.baytlar.size());
    // O_EXCL fails on any existing name, even a dangling link, so a key already there is never
    // overwritten.
    Tanitici f(::open(yol.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.fd() < 0) {
        // Not an error: anahtar_uret reads the file next and so takes the key that got there
        // first.
        if (errno == EEXIST) return;
        sistem_hatasi(yol, errno);
    }
    int hata = 0;
    std::size_t yazilan = 0;
    while (yazilan < tohum.baytlar.size() && hata == 0) {
        ssize_t n = ::write(f.fd(), tohum.baytlar.data() + yazilan, tohum.baytlar.size() - yazilan);
        if (n < 0 && errno == EINTR) continue;
        // A write that accepts nothing counts as EIO; otherwise the loop could spin forever.
        if (n <= 0)
            hata = n < 0 ? errno : EIO;
        else
            yazilan += static_cast<std::size_t>(n);
    }
    // The key should be on disk before its public half is handed out.
    if (hata == 0 && ::fsync(f.fd()) != 0) hata = errno;
    // The file is closed in either case, but an earlier error is kept as the one reported.
    if (int kapanis = f.kapat(); hata == 0) hata = kapanis;
    if (hata != 0) {
        ::unlink(yol.c_str());
        sistem_hatasi(yol, hata);
    }
}

fs::path indirme_yolu() {
    const char* calisma = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored. The fallback lies in a folder shared by users, so the user id
    // keeps names apart: user 1000 gets "MovraConnect-guncelleme-1000".
    if (calisma && *calisma == '/') return fs::path(calisma) / "MovraConnect-guncelleme";
    std::error_code hata;
    fs::path gecici = fs::temp_directory_path(hata);
    if (hata) gecici = "/tmp";
    return gecici / ("MovraConnect-guncelleme-" + std::to_string(::getuid()));
}

}  // namespace

Surum surum_coz(std::string_view metin) {
    try {
        json::Okuyucu o(metin);
        return surum_oku(o);
    } catch (const json::JsonHatasi&) {
        // Turns the JSON reader's exception into the one type callers handle, without its details.
        throw cekirdek::Hata(surum_gecersiz);
    }
}

std::string dogrulama_anahtari() {
    // The environment variable wins over the built-in key whenever it is set.
    if (const char* ortam = std::getenv(anahtar_degiskeni)) return ortam;
    return std::string(yerlesik_anahtar);
}

Surum sunucudaki(const std::string& site, std::string_view anahtar_hex) {
    const std::string govde_metni = ag::al(site + "/" + std::string(bildirim_yolu),
                                           {.sure = istek_suresi, .azami_boyut = azami_bildirim});
    std::string belge, imza;
    try {
        std::tie(belge, imza) = bildirim_oku(govde_metni);
    } catch (const json::JsonHatasi&) {
        throw cekirdek::Hata("sunucunun yanıtı okunamadı: geçerli JSON değil");
    }

    // The library must be ready before the key's curve check and the signature check below.
    sodyum_hazirla();
    auto anahtar = acik_anahtar_coz(anahtar_hex);
    if (!anahtar) throw cekirdek::Hata("güncelleme anahtarı yok");

    auto imza_baytlari = base64_coz<cekirdek::kimlik::imza_boyutu>(bosluk_kirp(imza));
    auto belge_baytlari = std::span(reinterpret_cast<const uint8_t*>(belge.data()), belge.size());
    // The signature covers the decoded string's bytes, so the document is verified as received and
    // parsed only afterwards. An undecodable signature stops the test before imza_dogru is called.
    if (!imza_baytlari || !cekirdek::oturum::imza_dogru(*anahtar, belge_baytlari, *imza_baytlari))
        throw cekirdek::Hata(imza_gecersiz);
    Surum surum;
    try {
        surum = surum_coz(belge);
    } catch (const cekirdek::Hata&) {
        // A signed document that cannot be read gets the same message as a bad signature.
        throw cekirdek::Hata(imza_gecersiz);
    }
    if (surum.sha256.size() != ozet_hex_boyutu || surum.boyut == 0)
        throw cekirdek::Hata(imza_gecersiz);
    return surum;
}

Surum sunucudaki() {
    return sunucudaki(ag::site(), dogrulama_anahtari());
}

std::string ozet(const Surum& surum, uint64_t bu_yapi) {
    // The text states that the signature is valid without testing it, so pass only a Surum that
    // sunucudaki returned.
    return "imza geçerli · sunucuda " + surum.surum + " yapı " + std::to_string(surum.yapi) +
           " · " + std::to_string(surum.boyut) + " bayt · bu program yapı " +
           std::to_string(bu_yapi);
}

std::string anahtar_uret(const fs::path& yol) {
    sodyum_hazirla();
    struct stat bilgi {};
    // An existing file is kept, so repeated calls give the same public key. Any other stat failure
    // also leads to the creation attempt, which reports the real error.
    if (::stat(yol.c_str(), &bilgi) != 0) anahtar_dosyasi_olustur(yol);
    Tohum tohum;
    // The key is read back even when just created, so the result always matches what the file
    // holds.
    anahtar_oku(yol, tohum);
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> acik{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> gizli{};
    crypto_sign_seed_keypair(acik.data(), gizli.data(), tohum.baytlar.data());
    // A plain array does not wipe itself as Tohum does.
    sodium_memzero(gizli.data(), gizli.size());
    return hex(acik);
}

std::string imzala(const fs::path& belge_yolu, const fs::path& anahtar_yolu) {
    sodyum_hazirla();
    Tohum tohum;
    anahtar_oku(anahtar_yolu, tohum);
    const std::string belge = dosya_oku(belge_yolu, SIZE_MAX);
    // The document travels inside a JSON string, which can carry only valid Unicode text.
    if (!utf8_mi(belge)) throw cekirdek::Hata("dosya geçerli UTF-8 değil");
    // The result is discarded; the call is there to throw, so that a document surum_coz cannot
    // read is not signed.
    surum_coz(belge);

    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> acik{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> gizli{};
    crypto_sign_seed_keypair(acik.data(), gizli.data(), tohum.baytlar.data());
    std::array<uint8_t, crypto_sign_BYTES> imza{};
    // The file's bytes are signed as they are, a final line break included, so the manifest's
    // "belge" must decode to exactly the same bytes.
    crypto_sign_detached(imza.data(), nullptr, reinterpret_cast<const uint8_t*>(belge.data()),
                         belge.size(), gizli.data());
    sodium_memzero(gizli.data(), gizli.size());
    return base64(imza);
}

fs::path indirme_klasoru() {
    const fs::path yol = indirme_yolu();
    // An existing folder is accepted for now; the checks below decide whether it may be used.
    if (::mkdir(yol.c_str(), 0700) != 0 && errno != EEXIST) sistem_hatasi(yol, errno);
    struct stat bilgi {};
    if (::lstat(yol.c_str(), &bilgi) != 0) sistem_hatasi(yol, errno);
    // lstat does not follow links, so a link fails the directory test. The mask refuses any group
    // or other permission: 0750 & 077 leaves 050.
    if (!S_ISDIR(bilgi.st_mode) || bilgi.st_uid != ::getuid() || (bilgi.st_mode & 077) != 0)
        throw cekirdek::Hata("indirme klasörü güvenli değil: " + yol.string());
    return yol;
}

void artiklari_temizle() {
    std::error_code hata;
    fs::path program = fs::read_symlink("/proc/self/exe", hata);
    // replace_extension adds the dot, so a program "movra" looks for "movra.eski" beside it.
    // Errors here are ignored, since a leftover must not keep the program from running.
    if (!hata) fs::remove(program.replace_extension("eski"), hata);
    // Only a folder of ours is emptied; a link or another user's folder at
    // that place is not followed.
    const fs::path klasor = indirme_yolu();
    struct stat bilgi {};
    // This removes the folder itself too; indirme_klasoru creates it again when needed.
    if (::lstat(klasor.c_str(), &bilgi) == 0 && S_ISDIR(bilgi.st_mode) &&
        bilgi.st_uid == ::getuid())
        fs::remove_all(klasor, hata);
}

void kur(const Surum& surum) {
    // Throws on every call before touching any file or the network, so callers must be ready for
    // cekirdek::Hata.
    throw cekirdek::Hata("Güncelleme bu sistemde kurulamaz: " + surum.surum +
                         " sürümü yalnız macOS disk kalıbı olarak yayımlanıyor; hiçbir şey "
                         "indirilmedi, yeni sürümü sistemin paket yöneticisiyle kurun");
}

}  // namespace movra_connect::guncelleme
