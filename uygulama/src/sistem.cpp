#include "sistem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj.h"
#include "cekirdek/mesaj_temel.h"
#include "cekirdek/sistem_hatasi.h"
#include "metin.h"
#include "platform/anahtarlik.h"

namespace movra_connect::sistem {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view muhur_imi = "QVM1";
constexpr std::string_view koruma_imi = "QVK1";
constexpr std::size_t nonce_boyutu = crypto_aead_chacha20poly1305_IETF_NPUBBYTES;
constexpr std::size_t etiket_boyutu = crypto_aead_chacha20poly1305_IETF_ABYTES;
constexpr std::size_t muhur_ek_boyutu = muhur_imi.size() + nonce_boyutu + etiket_boyutu;
static_assert(nonce_boyutu == 12 && etiket_boyutu == 16);

constexpr std::string_view anahtar_servisi = "Movra Zoredez";
constexpr std::string_view onceki_servis = "Quorvel";
constexpr std::string_view anahtar_hesabi = "veri-anahtari";

constexpr const char* anahtarsiz_metni = "Anahtar Zinciri'ne ulaşılamadı";
constexpr const char* kopya_metni = "çözülemedi (başka bilgisayardan kopyalanmış olabilir)";

// The data-folder files that hold secrets, sealed at start when still plain.
constexpr std::string_view muhurlenecekler[] = {"kalici-sifre.bin", "defter-anahtarlari.bin",
                                                "kayitli-sifreler.bin"};

void sodium_hazirla() {
    if (sodium_init() < 0) throw cekirdek::Hata("libsodium başlatılamadı");
}

// A failed file operation, as the user reads it: the path and why.
[[noreturn]] void sistem_hatasi(const fs::path& yol, int kod) {
    throw cekirdek::dosya_hatasi(yol, kod);
}

bool imle_basliyor(std::span<const uint8_t> veri, std::string_view im) {
    return veri.size() >= im.size() &&
           std::equal(im.begin(), im.end(), veri.begin(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Closes a descriptor when it goes out of scope.
class Tanimlayici {
  public:
    explicit Tanimlayici(int fd) : fd_(fd) {}
    ~Tanimlayici() {
        if (fd_ >= 0) ::close(fd_);
    }
    Tanimlayici(const Tanimlayici&) = delete;
    Tanimlayici& operator=(const Tanimlayici&) = delete;
    int al() const { return fd_; }
    // Closes now, reporting the error that a deferred write may surface.
    int kapat() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

void hepsini_yaz(int fd, std::span<const uint8_t> veri, const fs::path& yol) {
    while (!veri.empty()) {
        const ssize_t n = ::write(fd, veri.data(), veri.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            sistem_hatasi(yol, errno);
        }
        veri = veri.subspan(static_cast<std::size_t>(n));
    }
}

// The folder's own entry is made durable too, so that a rename survives a
// power cut. A folder that cannot be opened for this is no write failure.
void klasoru_esitle(const fs::path& klasor) {
    const int fd =
        ::open(klasor.empty() ? "." : klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A fresh, unpredictable name beside the target: ".<name>.<16 hex>.gecici".
fs::path gecici_ad(const fs::path& hedef) {
    uint8_t rastgele[8];
    randombytes_buf(rastgele, sizeof rastgele);
    char hex[sizeof rastgele * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, rastgele, sizeof rastgele);
    return hedef.parent_path() / ("." + hedef.filename().string() + "." + hex + ".gecici");
}

// True for a name that gecici_ad makes.
bool gecici_adi_mi(std::string_view ad) {
    constexpr std::string_view son = ".gecici";
    constexpr std::size_t hex_boyu = 16;
    if (!ad.starts_with('.') || !ad.ends_with(son)) return false;
    ad.remove_suffix(son.size());
    if (ad.size() < 1 + 1 + 1 + hex_boyu) return false;  // ".", a name, ".", the digits
    const std::string_view hex = ad.substr(ad.size() - hex_boyu);
    if (ad[ad.size() - hex_boyu - 1] != '.') return false;
    return std::all_of(hex.begin(), hex.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Writes the content into a new temporary file beside the target and makes
// it durable; returns its path. The caller moves it into place.
fs::path gecici_dosya_yaz(const fs::path& hedef, std::span<const uint8_t> icerik, mode_t kip) {
    sodium_hazirla();
    for (;;) {
        const fs::path gecici = gecici_ad(hedef);
        Tanimlayici fd(::open(gecici.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kip));
        if (fd.al() < 0) {
            if (errno == EEXIST) continue;
            sistem_hatasi(hedef, errno);
        }
        try {
            hepsini_yaz(fd.al(), icerik, hedef);
            if (::fsync(fd.al()) != 0) sistem_hatasi(hedef, errno);
            if (fd.kapat() != 0) sistem_hatasi(hedef, errno);
        } catch (...) {
            ::unlink(gecici.c_str());
            throw;
        }
        return gecici;
    }
}

std::string zaman_damgasi() {
    const std::time_t simdi = std::time(nullptr);
    std::tm yerel{};
    localtime_r(&simdi, &yerel);
    char metin[32];
    std::strftime(metin, sizeof metin, "%Y%m%d-%H%M%S", &yerel);
    return metin;
}

std::optional<std::string> ortam(const char* ad) {
    const char* deger = std::getenv(ad);
    if (deger == nullptr) return std::nullopt;
    return std::string(deger);
}

// ---- The data key ----

// Exactly 64 hexadecimal digits of either case, after trimming white space.
std::optional<VeriAnahtari> anahtar_coz(std::string_view metin) {
    constexpr std::string_view bosluk = " \t\n\r\f\v";
    const auto bas = metin.find_first_not_of(bosluk);
    if (bas == std::string_view::npos) return std::nullopt;
    metin = metin.substr(bas, metin.find_last_not_of(bosluk) - bas + 1);
    if (metin.size() != anahtar_boyutu * 2) return std::nullopt;
    VeriAnahtari anahtar{};
    std::size_t uzunluk = 0;
    const char* son = nullptr;
    if (sodium_hex2bin(anahtar.data(), anahtar.size(), metin.data(), metin.size(), nullptr,
                       &uzunluk, &son) != 0 ||
        uzunluk != anahtar_boyutu || son != metin.data() + metin.size())
        return std::nullopt;
    return anahtar;
}

std::string anahtar_hex(const VeriAnahtari& anahtar) {
    std::string hex(anahtar_boyutu * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), anahtar.data(), anahtar.size());
    hex.pop_back();
    return hex;
}

// The outcome of the keychain steps, with the reason when there is no key.
struct AnahtarSonucu {
    std::optional<VeriAnahtari> anahtar;
    std::string neden;
};

// The keychain may have to ask the person at the screen (an unlock prompt),
// or may hang with nobody there to answer: it gets this long, and the
// terminal hears that the program is waiting for it.
constexpr auto anahtarlik_siniri = std::chrono::seconds(5);

const platform::anahtarlik::Bekleme& anahtarlik_beklemesi() {
    static const platform::anahtarlik::Bekleme bekleme{
        .sinir = anahtarlik_siniri,
        .haber_esigi = std::chrono::milliseconds(500),
        .haber =
            [] {
                std::cerr << "Anahtar Zinciri bekleniyor (en çok " << anahtarlik_siniri.count()
                          << " saniye)…\n"
                          << std::flush;
            },
    };
    return bekleme;
}

AnahtarSonucu anahtar_kaydet(const VeriAnahtari& anahtar) {
    std::string hex = anahtar_hex(anahtar);
    try {
        platform::anahtarlik::yaz(anahtar_servisi, anahtar_hesabi, hex, anahtarlik_beklemesi());
    } catch (const cekirdek::Hata& e) {
        sodium_memzero(hex.data(), hex.size());
        return {std::nullopt, e.mesaj()};
    }
    sodium_memzero(hex.data(), hex.size());
    return {anahtar, {}};
}

// The predecessor's key, when its folder and its keychain item both exist.
// Returns nothing to go on with a new key; a malformed item ends the search.
std::optional<AnahtarSonucu> onceki_anahtar() {
    std::error_code hata;
    if (!fs::is_directory(onceki_klasor(), hata)) return std::nullopt;
    auto okuma = platform::anahtarlik::oku(onceki_servis, anahtar_hesabi, anahtarlik_beklemesi());
    if (okuma.durum != platform::anahtarlik::Okuma::Durum::bulundu) return std::nullopt;
    const auto anahtar = anahtar_coz(okuma.deger);
    sodium_memzero(okuma.deger.data(), okuma.deger.size());
    if (!anahtar) return AnahtarSonucu{std::nullopt, "Quorvel'in anahtar öğesi bozuk"};
    return anahtar_kaydet(*anahtar);
}

AnahtarSonucu anahtar_bul() {
    using Durum = platform::anahtarlik::Okuma::Durum;
    sodium_hazirla();
    auto okuma = platform::anahtarlik::oku(anahtar_servisi, anahtar_hesabi, anahtarlik_beklemesi());
    if (okuma.durum == Durum::hata) return {std::nullopt, okuma.hata};
    if (okuma.durum == Durum::bulundu) {
        const auto anahtar = anahtar_coz(okuma.deger);
        sodium_memzero(okuma.deger.data(), okuma.deger.size());
        if (!anahtar) return {std::nullopt, "anahtar öğesi bozuk"};
        return {anahtar, {}};
    }
    if (auto onceki = onceki_anahtar()) return *onceki;
    VeriAnahtari yeni{};
    randombytes_buf(yeni.data(), yeni.size());
    return anahtar_kaydet(yeni);
}

// ---- Sealing ----

Baytlar muhurle(std::span<const uint8_t> veri, const VeriAnahtari& anahtar) {
    sodium_hazirla();
    Baytlar cikti(veri.size() + muhur_ek_boyutu);
    std::copy(muhur_imi.begin(), muhur_imi.end(), cikti.begin());
    uint8_t* nonce = cikti.data() + muhur_imi.size();
    randombytes_buf(nonce, nonce_boyutu);
    unsigned long long uzunluk = 0;
    if (crypto_aead_chacha20poly1305_ietf_encrypt(nonce + nonce_boyutu, &uzunluk, veri.data(),
                                                  veri.size(), nullptr, 0, nullptr, nonce,
                                                  anahtar.data()) != 0 ||
        uzunluk != veri.size() + etiket_boyutu)
        throw cekirdek::Hata("şifrelenemedi");
    return cikti;
}

// Opens a blob known to begin with the magic.
Baytlar muhur_ac(std::span<const uint8_t> veri, const std::optional<VeriAnahtari>& anahtar) {
    if (!anahtar) throw cekirdek::Hata(anahtarsiz_metni);
    if (veri.size() < muhur_imi.size() + nonce_boyutu) throw cekirdek::Hata("bozuk veri");
    if (veri.size() < muhur_ek_boyutu) throw cekirdek::Hata(kopya_metni);
    sodium_hazirla();
    const uint8_t* nonce = veri.data() + muhur_imi.size();
    const auto sifreli = veri.subspan(muhur_imi.size() + nonce_boyutu);
    Baytlar acik(sifreli.size() - etiket_boyutu);
    unsigned long long uzunluk = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(acik.data(), &uzunluk, nullptr, sifreli.data(),
                                                  sifreli.size(), nullptr, 0, nonce,
                                                  anahtar->data()) != 0)
        throw cekirdek::Hata(kopya_metni);
    return acik;
}

std::span<const uint8_t> baytlari(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::size_t karakter_sayisi(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The protected form: "QVK1" and the output of koru.
Baytlar korumali_icerik(std::span<const uint8_t> veri) {
    Baytlar icerik(koruma_imi.begin(), koruma_imi.end());
    const Baytlar muhurlu = koru(veri);
    icerik.insert(icerik.end(), muhurlu.begin(), muhurlu.end());
    return icerik;
}

fs::path kalici_sifre_dosyasi() {
    return veri_klasoru() / "kalici-sifre.bin";
}

}  // namespace

// ---- Folders ----

fs::path veri_koku() {
    if (auto xdg = ortam("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) return *xdg;
    if (auto ev = ortam("HOME"); ev && !ev->empty()) return fs::path(*ev) / ".local" / "share";
    return ".";
}

fs::path veri_klasoru() {
    const fs::path klasor = veri_koku() / "Movra" / "Zoredez";
    // Each missing level is made private; a level that exists is left as it is.
    fs::path yol;
    for (const auto& parca : klasor) {
        yol /= parca;
        if (::mkdir(yol.c_str(), klasor_kipi) != 0 && errno != EEXIST) break;
    }
    return klasor;
}

fs::path onceki_klasor() {
    return veri_koku() / "Quorvel";
}

namespace {

// Where received files go: the runtime folder when there is one, else a
// folder in the user's own cache (which keeps staged parts across restarts,
// so an interrupted transfer still resumes). Never a name in the shared
// /tmp, which any local user could take first. Throws when neither exists.
fs::path gelen_klasoru_yolu() {
    if (auto calisma = ortam("XDG_RUNTIME_DIR"); calisma && fs::path(*calisma).is_absolute())
        return fs::path(*calisma) / "MovraConnect";
    fs::path onbellek;
    if (auto xdg = ortam("XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute())
        onbellek = *xdg;
    else if (auto ev = ortam("HOME"); ev && fs::path(*ev).is_absolute())
        onbellek = fs::path(*ev) / ".cache";
    else
        throw cekirdek::Hata(
            "Gelen dosyalar için özel klasör yok: XDG_RUNTIME_DIR, XDG_CACHE_HOME ve HOME "
            "tanımsız");
    // The levels above are made private when missing, as the data folder's.
    const fs::path ust = onbellek / "Movra" / "Zoredez";
    fs::path yol;
    for (const auto& parca : ust) {
        yol /= parca;
        if (::mkdir(yol.c_str(), klasor_kipi) != 0 && errno != EEXIST) break;
    }
    return ust / "gelen";
}

}  // namespace

std::optional<fs::path> gelen_klasoru_ya_da_uyar(std::ostream& uyari) {
    try {
        return gelen_klasoru();
    } catch (const cekirdek::Hata& h) {
        uyari << "Uyarı: " << h.what() << "; dosya alma kapalı\n" << std::flush;
        return std::nullopt;
    }
}

fs::path gelen_klasoru() {
    const fs::path klasor = gelen_klasoru_yolu();
    const bool yeni = ::mkdir(klasor.c_str(), klasor_kipi) == 0;
    if (!yeni && errno != EEXIST)
        throw cekirdek::Hata("Gelen dosyalar klasörü oluşturulamadı: " + klasor.string() + ": " +
                             std::system_category().message(errno));
    // Checked through a descriptor opened without following a link, so the
    // entry cannot be swapped between the check and its use.
    Tanimlayici fd(::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.al() < 0) {
        const int kod = errno;
        struct stat giris {};
        if ((kod == ELOOP || kod == ENOTDIR) && ::lstat(klasor.c_str(), &giris) == 0 &&
            S_ISLNK(giris.st_mode))
            throw cekirdek::Hata("Gelen dosyalar klasörü bir bağlantı; kullanılmadı: " +
                                 klasor.string());
        if (kod == ENOTDIR || kod == ELOOP)
            throw cekirdek::Hata("Gelen dosyalar klasörü bir klasör değil: " + klasor.string());
        throw cekirdek::Hata("Gelen dosyalar klasörü açılamadı: " + klasor.string() + ": " +
                             std::system_category().message(kod));
    }
    // mkdir honours the umask; what we made ourselves gets exactly 0700.
    if (yeni) ::fchmod(fd.al(), klasor_kipi);
    struct stat bilgi {};
    if (::fstat(fd.al(), &bilgi) != 0) sistem_hatasi(klasor, errno);
    if (bilgi.st_uid != ::geteuid())
        throw cekirdek::Hata("Gelen dosyalar klasörü başka bir kullanıcının; kullanılmadı: " +
                             klasor.string());
    if ((bilgi.st_mode & 07777) != klasor_kipi) {
        char kip[8];
        std::snprintf(kip, sizeof kip, "%04o", static_cast<unsigned>(bilgi.st_mode & 07777));
        throw cekirdek::Hata("Gelen dosyalar klasörünün izinleri " + std::string(kip) +
                             ", 0700 olmalı; kullanılmadı: " + klasor.string());
    }
    return klasor;
}

// ---- Writing files ----

void atomik_yaz(const fs::path& hedef, std::span<const uint8_t> icerik, mode_t kip) {
    const fs::path gecici = gecici_dosya_yaz(hedef, icerik, kip);
    if (::rename(gecici.c_str(), hedef.c_str()) != 0) {
        const int kod = errno;
        ::unlink(gecici.c_str());
        sistem_hatasi(hedef, kod);
    }
    klasoru_esitle(hedef.parent_path());
}

void atomik_yaz(const fs::path& hedef, std::string_view icerik, mode_t kip) {
    atomik_yaz(hedef, baytlari(icerik), kip);
}

bool atomik_olustur(const fs::path& hedef, std::span<const uint8_t> icerik, mode_t kip) {
    const fs::path gecici = gecici_dosya_yaz(hedef, icerik, kip);
    const int r = ::renameat2(AT_FDCWD, gecici.c_str(), AT_FDCWD, hedef.c_str(), RENAME_NOREPLACE);
    const int kod = errno;
    if (r != 0) ::unlink(gecici.c_str());
    if (r != 0 && kod == EEXIST) return false;
    if (r != 0) sistem_hatasi(hedef, kod);
    klasoru_esitle(hedef.parent_path());
    return true;
}

fs::path kenara_al(const fs::path& yol, std::string_view ek) {
    const std::string taban = yol.string() + "." + std::string(ek) + "-" + zaman_damgasi();
    for (int i = 0;; ++i) {
        const fs::path aday = i == 0 ? fs::path(taban) : fs::path(taban + "-" + std::to_string(i));
        if (::renameat2(AT_FDCWD, yol.c_str(), AT_FDCWD, aday.c_str(), RENAME_NOREPLACE) == 0)
            return aday;
        if (errno != EEXIST) sistem_hatasi(yol, errno);
    }
}

void artik_gecicileri_sil(const fs::path& klasor, std::chrono::seconds en_az_yas) {
    Tanimlayici fd(::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.al() < 0) return;
    std::error_code hata;
    const auto simdi = std::chrono::system_clock::now();
    for (const auto& giris : fs::directory_iterator(klasor, hata)) {
        const std::string ad = giris.path().filename().string();
        if (!gecici_adi_mi(ad)) continue;
        // Looked at through the folder's descriptor without following a
        // link, so only a real file of ours is ever removed.
        struct stat bilgi {};
        if (::fstatat(fd.al(), ad.c_str(), &bilgi, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(bilgi.st_mode) || bilgi.st_uid != ::geteuid()) continue;
        const auto degisti = std::chrono::system_clock::from_time_t(bilgi.st_mtim.tv_sec);
        if (simdi - degisti < en_az_yas) continue;
        ::unlinkat(fd.al(), ad.c_str(), 0);
    }
}

std::optional<Baytlar> dosya_oku(const fs::path& yol) {
    Tanimlayici fd(::open(yol.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.al() < 0) {
        if (errno == ENOENT) return std::nullopt;
        sistem_hatasi(yol, errno);
    }
    Baytlar icerik;
    uint8_t tampon[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.al(), tampon, sizeof tampon);
        if (n < 0) {
            if (errno == EINTR) continue;
            sistem_hatasi(yol, errno);
        }
        if (n == 0) return icerik;
        icerik.insert(icerik.end(), tampon, tampon + n);
    }
}

// ---- The data key ----

namespace {

// The process's cell: filled once by the first caller while later ones wait
// (a function-local static), and never changed afterwards.
const AnahtarSonucu& anahtar_hucresi() {
    static const AnahtarSonucu sonuc = anahtar_bul();
    return sonuc;
}

// The data key for reading or writing a secret. Without one the process
// says so once, on standard error, with the reason; asking for the key
// alone (the re-sealing at start, say) says nothing.
const std::optional<VeriAnahtari>& gizli_icin_anahtar() {
    const AnahtarSonucu& hucre = anahtar_hucresi();
    if (!hucre.anahtar) {
        static std::once_flag bir_kez;
        std::call_once(bir_kez, [&] {
            std::cerr << "Uyarı: " << anahtarsiz_metni << " (" << hucre.neden
                      << "); gizli dosyalar şifrelenmeden, yalnız bu kullanıcının "
                         "okuyabileceği dosyalarda saklanacak\n";
        });
    }
    return hucre.anahtar;
}

}  // namespace

const std::optional<VeriAnahtari>& mac_anahtar() {
    return anahtar_hucresi().anahtar;
}

// ---- Sealing ----

Baytlar koru(std::span<const uint8_t> veri, const std::optional<VeriAnahtari>& anahtar) {
    if (!anahtar) return Baytlar(veri.begin(), veri.end());
    return muhurle(veri, *anahtar);
}

Baytlar coz(std::span<const uint8_t> veri, const std::optional<VeriAnahtari>& anahtar) {
    if (!imle_basliyor(veri, muhur_imi)) return Baytlar(veri.begin(), veri.end());
    return muhur_ac(veri, anahtar);
}

Baytlar koru(std::span<const uint8_t> veri) {
    return koru(veri, gizli_icin_anahtar());
}

Baytlar coz(std::span<const uint8_t> veri) {
    // Plain data never needs the key, so it never touches the keychain.
    if (!imle_basliyor(veri, muhur_imi)) return Baytlar(veri.begin(), veri.end());
    return muhur_ac(veri, gizli_icin_anahtar());
}

// ---- Protected files ----

void gizli_yaz(const fs::path& yol, std::span<const uint8_t> veri) {
    atomik_yaz(yol, korumali_icerik(veri), gizli_dosya_kipi);
}

std::optional<GizliIcerik> gizli_oku(const fs::path& yol) {
    std::optional<Baytlar> dosya;
    try {
        dosya = dosya_oku(yol);
    } catch (const cekirdek::Hata&) {
        return std::nullopt;
    }
    if (!dosya) return std::nullopt;
    if (!imle_basliyor(*dosya, koruma_imi)) return GizliIcerik{std::move(*dosya), true};
    const auto ic = std::span<const uint8_t>(*dosya).subspan(koruma_imi.size());
    try {
        if (imle_basliyor(ic, muhur_imi)) return GizliIcerik{coz(ic), false};
        return GizliIcerik{Baytlar(ic.begin(), ic.end()), gizli_icin_anahtar().has_value()};
    } catch (const cekirdek::Hata&) {
        return std::nullopt;
    }
}

// ---- Permanent password ----

std::optional<std::string> kalici_sifre_oku() {
    try {
        const auto dosya = dosya_oku(kalici_sifre_dosyasi());
        if (!dosya) return std::nullopt;
        Baytlar acik = coz(*dosya);
        if (!cekirdek::mesaj::utf8_gecerli_mi(acik)) return std::nullopt;
        std::string sifre(acik.begin(), acik.end());
        sodium_memzero(acik.data(), acik.size());
        return sifre;
    } catch (const cekirdek::Hata&) {
        return std::nullopt;
    }
}

void kalici_sifre_kaydet(const std::optional<std::string>& sifre) {
    if (!sifre) {
        ::unlink(kalici_sifre_dosyasi().c_str());
        return;
    }
    if (!cekirdek::mesaj::utf8_gecerli_mi(baytlari(*sifre)))
        throw cekirdek::Hata("Kalıcı şifre geçerli UTF-8 değil");
    if (karakter_sayisi(*sifre) < kalici_sifre_en_az)
        throw cekirdek::Hata("Kalıcı şifre en az 8 karakter olmalı");
    atomik_yaz(kalici_sifre_dosyasi(), koru(baytlari(*sifre)), gizli_dosya_kipi);
}

// ---- Start-up ----

void mac_gocu() {
    const fs::path klasor = veri_klasoru();
    for (auto ad : muhurlenecekler) {
        try {
            const auto dosya = dosya_oku(klasor / ad);
            if (!dosya || imle_basliyor(*dosya, muhur_imi)) continue;
            if (!mac_anahtar()) continue;
            atomik_yaz(klasor / ad, koru(*dosya), gizli_dosya_kipi);
        } catch (const cekirdek::Hata&) {
            // An unreadable or unwritable file stays as it is; its owner
            // reports the problem when it next uses the file.
        }
    }
}

void yonetici_olarak_calistir_bekle() {
    std::error_code hata;
    // The executable is looked up only for the failure it may report.
    static_cast<void>(fs::read_symlink("/proc/self/exe", hata));
    if (hata) throw cekirdek::dosya_hatasi("/proc/self/exe", hata);
    throw cekirdek::Hata("Yalnız Windows'ta");
}

}  // namespace movra_connect::sistem

namespace movra_connect {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t gorunen_ad_en_cok = 60;  // characters
// A documentation address (TEST-NET-1): connecting a UDP socket to it only
// asks the kernel for the outgoing route; nothing is ever sent.
constexpr const char* yol_yoklama_adresi = "192.0.2.1";
constexpr uint16_t yol_yoklama_portu = 80;

bool utf8_mi(std::string_view s) {
    return cekirdek::mesaj::utf8_gecerli_mi(
        std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

using metin::kirp;
using metin::unicode;
using metin::utf8;

// A new identity, stored only if no other process stored one meanwhile; in
// that case theirs is loaded, so every process of this user agrees.
std::shared_ptr<const Kimlik> yeni_kimlik(const fs::path& yol, int deneme);

std::shared_ptr<const Kimlik> kimlik_oku(const fs::path& yol, int deneme) {
    const auto dosya = sistem::dosya_oku(yol);  // every failure but absence is thrown
    if (!dosya) return yeni_kimlik(yol, deneme);
    const std::span<const uint8_t> tum = *dosya;
    sistem::Baytlar tohum;
    bool yeniden_yaz = true;  // a file from before the protected form
    std::string sorun;
    if (sistem::imle_basliyor(tum, sistem::koruma_imi)) {
        const auto ic = tum.subspan(sistem::koruma_imi.size());
        if (sistem::imle_basliyor(ic, sistem::muhur_imi)) {
            const auto& anahtar = sistem::gizli_icin_anahtar();
            // Without the key the file may well be fine: leave it alone.
            if (!anahtar) throw cekirdek::Hata(sistem::anahtarsiz_metni);
            try {
                tohum = sistem::coz(ic, anahtar);
                yeniden_yaz = false;
            } catch (const cekirdek::Hata& e) {
                sorun = e.mesaj();
            }
        } else {
            tohum.assign(ic.begin(), ic.end());
            yeniden_yaz = sistem::gizli_icin_anahtar().has_value();
        }
    } else {
        tohum.assign(tum.begin(), tum.end());
    }
    if (sorun.empty() && tohum.size() != cekirdek::kimlik::tohum_boyutu)
        sorun = "içerik " + std::to_string(tohum.size()) + " bayt, 32 olmalı";
    if (!sorun.empty()) {
        sodium_memzero(tohum.data(), tohum.size());
        const fs::path eski = sistem::kenara_al(yol, "eski");
        std::cerr << "Uyarı: " << yol.filename().string() << " kullanılamadı (" << sorun << "); "
                  << eski.filename().string()
                  << " olarak kenara alındı, yeni kimlik oluşturuluyor\n";
        return yeni_kimlik(yol, deneme);
    }
    if (yeniden_yaz) {
        try {
            sistem::gizli_yaz(yol, tohum);
        } catch (const cekirdek::Hata&) {
            // Stored in the older form it still loads; the next load retries.
        }
    }
    cekirdek::kimlik::Tohum t{};
    std::copy(tohum.begin(), tohum.end(), t.begin());
    sodium_memzero(tohum.data(), tohum.size());
    auto kimlik = Kimlik::baytlardan(t);
    sodium_memzero(t.data(), t.size());
    return kimlik;
}

std::shared_ptr<const Kimlik> yeni_kimlik(const fs::path& yol, int deneme) {
    auto kimlik = Kimlik::yeni();
    if (sistem::atomik_olustur(yol, sistem::korumali_icerik(kimlik->tohum()),
                               sistem::gizli_dosya_kipi))
        return kimlik;
    if (deneme >= 3) throw cekirdek::Hata(yol.filename().string() + " oluşturulamadı");
    return kimlik_oku(yol, deneme + 1);
}

std::string bosluksuz(std::string_view s) {
    return utf8(kirp(unicode(s)));
}

std::optional<std::string> ortam_utf8(const char* ad) {
    auto deger = sistem::ortam(ad);
    if (!deger || !utf8_mi(*deger)) return std::nullopt;
    return deger;
}

}  // namespace

std::shared_ptr<const Kimlik> kimlik_yukle(const fs::path& yol) {
    return kimlik_oku(yol, 0);
}

fs::path gorunen_ad_dosyasi() {
    return sistem::veri_klasoru() / "gorunen-ad.txt";
}

std::string gorunen_ad() {
    std::optional<sistem::Baytlar> dosya;
    try {
        dosya = sistem::dosya_oku(gorunen_ad_dosyasi());
    } catch (const cekirdek::Hata&) {
    }
    if (!dosya || !cekirdek::mesaj::utf8_gecerli_mi(*dosya)) return bilgisayar_adi();
    const icu::UnicodeString ad =
        kirp(unicode({reinterpret_cast<const char*>(dosya->data()), dosya->size()}));
    if (ad.isEmpty()) return bilgisayar_adi();
    if (ad.countChar32() <= static_cast<int32_t>(gorunen_ad_en_cok)) return utf8(ad);
    return utf8(ad.tempSubString(0, ad.moveIndex32(0, gorunen_ad_en_cok)));
}

std::string bilgisayar_adi() {
    if (auto ad = ortam_utf8("COMPUTERNAME")) return *ad;
    if (auto ad = ortam_utf8("HOSTNAME")) return *ad;
    char ad[HOST_NAME_MAX + 1] = {};
    if (::gethostname(ad, sizeof ad - 1) == 0) {
        std::string_view kisa(ad);
        kisa = kisa.substr(0, kisa.find('.'));
        if (utf8_mi(kisa)) {
            std::string sonuc = bosluksuz(kisa);
            if (!sonuc.empty()) return sonuc;
        }
    }
    return "bilgisayar";
}

fs::path indirilenler() {
    fs::path kok;
    if (auto v = sistem::ortam("USERPROFILE"); v && !v->empty())
        kok = *v;
    else if (auto e = sistem::ortam("HOME"); e && !e->empty())
        kok = *e;
    else
        kok = fs::temp_directory_path();
    return kok / "Downloads" / "Movra Zoredez";
}

std::optional<std::string> yerel_ip() {
    sistem::Tanimlayici fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.al() < 0) return std::nullopt;
    sockaddr_in yerel{};
    yerel.sin_family = AF_INET;
    if (::bind(fd.al(), reinterpret_cast<const sockaddr*>(&yerel), sizeof yerel) != 0)
        return std::nullopt;
    sockaddr_in uzak{};
    uzak.sin_family = AF_INET;
    uzak.sin_port = htons(yol_yoklama_portu);
    ::inet_pton(AF_INET, yol_yoklama_adresi, &uzak.sin_addr);
    if (::connect(fd.al(), reinterpret_cast<const sockaddr*>(&uzak), sizeof uzak) != 0)
        return std::nullopt;
    socklen_t boy = sizeof yerel;
    if (::getsockname(fd.al(), reinterpret_cast<sockaddr*>(&yerel), &boy) != 0) return std::nullopt;
    char metin[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &yerel.sin_addr, metin, sizeof metin) == nullptr) return std::nullopt;
    return std::string(metin);
}

void GunlukGirdi::uygula(const cekirdek::mesaj::Girdi& girdi) {
    if (std::holds_alternative<cekirdek::mesaj::FareKonum>(girdi)) return;
    std::cout << "[sınama] girdi: " + cekirdek::mesaj::metin(girdi) + "\n" << std::flush;
}

void GunlukGirdi::ekran(const std::optional<cekirdek::yakalama::EkranBilgisi>&) {}

void GunlukGirdi::ctrl_alt_del() {}

}  // namespace movra_connect
