#include "cekirdek/dosya_alici.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unordered_set>

namespace cekirdek::dosya {

namespace fs = std::filesystem;

namespace {

// What the peer sends is for this user alone: folders that file transfer
// creates and the files it writes are private whatever the creation mask.
constexpr mode_t klasor_izni = 0700;
constexpr mode_t parca_izni = 0600;

[[noreturn]] void sistem_hatasi(int hata_no) {
    throw Hata(std::system_category().message(hata_no));
}

std::string onaltilik_sayi(uint64_t n) {
    char b[17];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(n));
    return b;
}

bool klasor_mu(const fs::path& yol) {
    struct stat st {};
    return ::stat(yol.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates a folder with its missing parents, each new one private; throws
// the system's text. Existing folders keep their mode.
void klasor_olustur(const fs::path& yol) {
    if (yol.empty() || klasor_mu(yol)) return;
    const fs::path ust = yol.parent_path();
    if (ust != yol) klasor_olustur(ust);
    if (::mkdir(yol.c_str(), klasor_izni) != 0 && errno != EEXIST) sistem_hatasi(errno);
    if (!klasor_mu(yol)) sistem_hatasi(ENOTDIR);
}

// Closes a descriptor when it goes.
struct Tanitici {
    int fd = -1;
    ~Tanitici() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies `kaynak` into a new file at `hedef`, created exclusively (never an
// existing file, never through a link). Returns false with errno EEXIST when
// something is there already; throws the system's text otherwise. A failed
// copy leaves nothing at `hedef`.
bool yeni_dosyaya_kopyala(const fs::path& kaynak, const fs::path& hedef) {
    Tanitici k{::open(kaynak.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (k.fd < 0) sistem_hatasi(errno);
    Tanitici h{
        ::open(hedef.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, parca_izni)};
    if (h.fd < 0) {
        if (errno == EEXIST) return false;
        sistem_hatasi(errno);
    }
    std::vector<uint8_t> tampon(parca_boyutu);
    int hata_no = 0;
    while (hata_no == 0) {
        ssize_t r = ::read(k.fd, tampon.data(), tampon.size());
        if (r < 0) {
            if (errno != EINTR) hata_no = errno;
            continue;
        }
        if (r == 0) break;
        std::span<const uint8_t> kalan(tampon.data(), static_cast<std::size_t>(r));
        while (!kalan.empty() && hata_no == 0) {
            ssize_t w = ::write(h.fd, kalan.data(), kalan.size());
            if (w >= 0)
                kalan = kalan.subspan(static_cast<std::size_t>(w));
            else if (errno != EINTR)
                hata_no = errno;
        }
    }
    if (hata_no == 0 && ::close(std::exchange(h.fd, -1)) != 0) hata_no = errno;
    if (hata_no != 0) {
        ::unlink(hedef.c_str());
        sistem_hatasi(hata_no);
    }
    return true;
}

// Renames `kaynak` to a free path beside `hedef` without ever replacing an
// existing entry (a link included), even one that appears between the check
// and the rename. Returns the new path, or nothing (with errno set) when
// renaming fails.
constexpr int yeniden_deneme = 16;
std::optional<fs::path> ezmeden_tasi(const fs::path& kaynak, const fs::path& hedef) {
    for (int i = 0; i < yeniden_deneme; ++i) {
        fs::path yer = bos_yer(hedef);
        if (::renameat2(AT_FDCWD, kaynak.c_str(), AT_FDCWD, yer.c_str(), RENAME_NOREPLACE) == 0)
            return yer;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// The length of a staging file; 0 when there is none, or something else is
// at its path (a link is not followed: its target's length means nothing).
uint64_t dosya_boyu(const fs::path& yol) {
    struct stat st {};
    if (::lstat(yol.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::string parca_adi(const DosyaTeklifi& t) {
    std::string anahtar = t.yol + "|" + std::to_string(t.boyut) + "|" + std::to_string(t.zaman);
    Sha256 s;
    s.ekle(std::span(reinterpret_cast<const uint8_t*>(anahtar.data()), anahtar.size()));
    return onaltilik(s.bitir()) + ".part";
}

DosyaAlici DosyaAlici::yeni(fs::path taban) {
    DosyaAlici a;
    a.taban = std::move(taban);
    return a;
}

fs::path DosyaAlici::grup_klasoru(const DosyaTeklifi& t) const {
    if (t.hedef) return fs::path(*t.hedef);
    std::string ad = onaltilik_sayi(t.grup);
    if (t.amacli) ad = std::string(istenen_oneki) + ad;
    return taban / ad;
}

fs::path DosyaAlici::goreli_yer(const DosyaTeklifi& t) {
    auto it = gruplar.try_emplace(t.grup, GrupIlerleme{.adet = t.adet}).first;
    return it->second.yerler.yer(t.yol, t.dizin);
}

fs::path DosyaAlici::son_yer(const DosyaTeklifi& t) {
    return grup_klasoru(t) / goreli_yer(t);
}

namespace {

// The name an offer's entry has at the top of its group.
std::string ust_ad(std::string_view yol) {
    return guvenli_yol(yol).begin()->string();
}

}  // namespace

void DosyaAlici::istendi(const std::vector<std::string>& yollar) {
    std::set<std::string> adlar;
    for (const std::string& yol : yollar)
        if (auto ad = son_ad(yol)) adlar.insert(ust_ad(metne(*ad)));
    if (adlar.empty()) return;
    istekler_.push_back(std::move(adlar));
    if (istekler_.size() > azami_bekleyen_istek) istekler_.pop_front();
}

// Whether a file-manager offer answers a request of this side. Nothing else
// may use the download folder: a peer that could put files there unasked
// could leave, say, a launcher among the user's downloads.
bool DosyaAlici::istenmis_mi(const DosyaTeklifi& t) {
    const std::string ad = ust_ad(t.yol);
    if (auto g = istenen_gruplar_.find(t.grup); g != istenen_gruplar_.end())
        return g->second.contains(ad);
    auto istek =
        std::find_if(istekler_.begin(), istekler_.end(),
                     [&](const std::set<std::string>& adlar) { return adlar.contains(ad); });
    if (istek == istekler_.end()) return false;
    istenen_gruplar_.emplace(t.grup, std::move(*istek));
    istekler_.erase(istek);
    return true;
}

bool DosyaAlici::sigar_mi(const DosyaTeklifi& t) const {
    if (!gruplar.contains(t.grup) && gruplar.size() >= azami_suren_grup) return false;
    return yol_bayti_ + t.yol.size() + oge_payi <= azami_yol_bayti;
}

void DosyaAlici::kaydet(const DosyaTeklifi& t) {
    const std::size_t pay = t.yol.size() + oge_payi;
    gruplar.try_emplace(t.grup, GrupIlerleme{.adet = t.adet}).first->second.yol_bayti += pay;
    yol_bayti_ += pay;
}

TeklifSonucu DosyaAlici::teklif(DosyaTeklifi t) {
    if (t.hedef && !erisim) return Red{"Bu tarafta dosya yöneticisiyle yükleme kapalı"};
    if (!sigar_mi(t)) return Red{std::string(cok_teklif_metni)};
    if (t.amacli && !istenmis_mi(t)) return Red{std::string(istenmeyen_dosya_metni)};
    if (t.dizin) {
        const fs::path goreli = goreli_yer(t);
        kaydet(t);
        const fs::path son = grup_klasoru(t) / goreli;
        try {
            erisimle(erisim, [&] {
                klasor_olustur(son);
                return true;
            });
        } catch (const Hata& h) {
            return Red{"klasör açılamadı: " + h.mesaj()};
        }
        return Hazir{bitti(t, goreli)};
    }
    fs::path klasor = taban / parca_klasoru;
    try {
        klasor_olustur(klasor);
    } catch (const Hata& h) {
        return Red{"klasör açılamadı: " + h.mesaj()};
    }
    fs::path parca = klasor / parca_adi(t);
    if (aktif->var_mi(parca))
        return Red{"Bu dosya şu an başka bir aktarımla alınıyor; bitince yeniden deneyin"};
    uint64_t konum = std::min(t.boyut, dosya_boyu(parca));
    fs::path goreli = goreli_yer(t);
    kaydet(t);
    uint64_t id = t.id;
    gelen_dosyalar.insert_or_assign(
        id, Gelen{std::move(t), std::move(parca), konum, std::move(goreli)});
    return Kabul{konum};
}

std::optional<std::vector<fs::path>> DosyaAlici::bitti(const DosyaTeklifi& t,
                                                       const fs::path& goreli) {
    fs::path klasor = grup_klasoru(t);
    fs::path ust = klasor / *goreli.begin();
    auto it = gruplar.try_emplace(t.grup, GrupIlerleme{.adet = t.adet}).first;
    if (!t.dizin) it->second.yerler.indi(t.yol);
    ++it->second.biten;
    it->second.ogeler.insert(ust);
    if (it->second.biten < it->second.adet) return std::nullopt;

    std::vector<fs::path> liste(it->second.ogeler.begin(), it->second.ogeler.end());
    yol_bayti_ -= it->second.yol_bayti;
    gruplar.erase(it);
    // A request is answered once: the group takes no more offers.
    if (t.amacli) istenen_gruplar_.erase(t.grup);
    if (!t.hedef) {
        // Groups still arriving keep their folders, however old: pruning one
        // would delete files that are already in and lose the rest. Nor may
        // the group just completed go, which a tie of modification times
        // (whole seconds) could otherwise pick.
        std::unordered_set<std::string> suren;
        if (!t.amacli) suren.insert(onaltilik_sayi(t.grup));
        for (const auto& [grup, _] : gruplar) suren.insert(onaltilik_sayi(grup));
        try {
            eski_gelenleri_temizle(taban, tutulan_gelen, suren);
        } catch (const Hata&) {
            // Pruning is housekeeping; the group itself is complete.
        }
    }
    if (t.amacli && indirme_klasoru) {
        try {
            klasor_olustur(*indirme_klasoru);
        } catch (const Hata&) {
            // The items then stay where they are: each rename below fails.
        }
        std::error_code yoksay;
        for (fs::path& oge : liste) {
            if (auto yeni = ezmeden_tasi(oge, *indirme_klasoru / oge.filename()))
                oge = std::move(*yeni);
        }
        // The emptied group folder would otherwise stay forever: pruning
        // never touches requested groups.
        if (!t.hedef) fs::remove(klasor, yoksay);
    }
    return liste;
}

// ---- Staging file ----

ParcaDosyasi ParcaDosyasi::ac(const fs::path& yol, uint64_t konum) {
    // Never through a link: whoever can write the staging folder must not
    // steer our writes (and the cut below) to a file elsewhere.
    int fd = ::open(yol.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, parca_izni);
    if (fd < 0) sistem_hatasi(errno);
    ParcaDosyasi d(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) sistem_hatasi(errno);
    // A staging file shorter than the granted offset lost its data since the
    // offer (another transfer of the same file finished); zeros in its place
    // could only fail the digest after a long wait.
    if (static_cast<uint64_t>(st.st_size) < konum) throw Hata("yarım dosya okunamadı");
    // Cut only what is beyond the offset. Cutting an empty file to nothing
    // makes ext4 start writing the whole file out inside close(), as a guard
    // for files rewritten in place: the receiver would wait for that at the
    // end of every new file.
    if (static_cast<uint64_t>(st.st_size) > konum &&
        ::ftruncate(fd, static_cast<off_t>(konum)) != 0)
        sistem_hatasi(errno);
    std::vector<uint8_t> tampon(static_cast<std::size_t>(std::min<uint64_t>(konum, parca_boyutu)));
    uint64_t okunan = 0;
    while (okunan < konum) {
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(konum - okunan, tampon.size()));
        ssize_t r = ::pread(fd, tampon.data(), n, static_cast<off_t>(okunan));
        if (r < 0) {
            if (errno == EINTR) continue;
            sistem_hatasi(errno);
        }
        if (r == 0) throw Hata("yarım dosya okunamadı");
        d.ozet_.ekle(std::span(tampon.data(), static_cast<std::size_t>(r)));
        okunan += static_cast<uint64_t>(r);
    }
    if (::lseek(fd, static_cast<off_t>(konum), SEEK_SET) < 0) sistem_hatasi(errno);
    return d;
}

ParcaDosyasi::ParcaDosyasi(ParcaDosyasi&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), ozet_(std::move(o.ozet_)) {}

ParcaDosyasi::~ParcaDosyasi() {
    if (fd_ >= 0) ::close(fd_);
}

void ParcaDosyasi::yaz(std::span<const uint8_t> veri) {
    while (!veri.empty()) {
        ssize_t r = ::write(fd_, veri.data(), veri.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            sistem_hatasi(errno);
        }
        veri = veri.subspan(static_cast<std::size_t>(r));
    }
}

Ozet ParcaDosyasi::bitir() {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) sistem_hatasi(errno);
    return ozet_.bitir();
}

fs::path yerine_tasi(const fs::path& parca, const fs::path& hedef) {
    klasor_olustur(hedef.parent_path());
    if (auto yer = ezmeden_tasi(parca, hedef)) return *yer;
    // Another volume, say: a copy into a file made here, exclusively.
    for (int i = 0; i < yeniden_deneme; ++i) {
        fs::path yer = bos_yer(hedef);
        if (!yeni_dosyaya_kopyala(parca, yer)) continue;
        std::error_code yoksay;
        fs::remove(parca, yoksay);
        return yer;
    }
    sistem_hatasi(EEXIST);
}

namespace ic {

std::string eksik_metni(uint64_t kalan) {
    return "aktarım yarıda kaldı (" + std::to_string(kalan) +
           " bayt eksik); yeniden denenince kaldığı yerden sürer";
}

}  // namespace ic

}  // namespace cekirdek::dosya
