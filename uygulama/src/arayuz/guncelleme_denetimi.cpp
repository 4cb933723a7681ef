// The window's self-update: the periodic and the manual check of the signed
// manifest, the download of the offered disk image into a private folder
// with its size and digest checks, and the installation step, which on this
// system ends with the text that the package manager installs updates.
//
// Every thread here runs on the window's runtime (ending the window stops
// and joins it) and reaches the window only through its messages.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>

#include "ag.h"
#include "arayuz/arka_plan.h"
#include "arayuz/mod.h"
#include "cekirdek/hata.h"

namespace movra_connect::arayuz {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using guncelleme::Surum;

namespace {

constexpr std::string_view kalip_yolu = "indir/Movra-Zoredez.dmg";
constexpr int azami_deneme = 3;
constexpr std::size_t parca_boyutu = 64 * 1024;
// The progress display is kept moving this often, this many times (about
// five minutes), whatever the download does.
constexpr auto tik_araligi = 500ms;
constexpr int tik_sayisi = 600;

constexpr const char* ozet_tutmuyor =
    "İndirilen dosya imzalı sürüm bilgisiyle tutmuyor (değiştirilmiş olabilir); kurulmadı";
constexpr const char* durduruldu = "İndirme durduruldu";
constexpr const char* kapali = "Güncelleme denetimi bu pencerede kapalı";

std::string sistem_metni(int kod) {
    return std::error_code(kod, std::system_category()).message();
}

bool esit(const Surum& a, const Surum& b) {
    return a.surum == b.surum && a.yapi == b.yapi && a.boyut == b.boyut && a.sha256 == b.sha256 &&
           a.notlar == b.notlar;
}

Surum sunucudaki(const GuncellemeAyari& ayar) {
    return ayar.sunucudaki ? ayar.sunucudaki() : guncelleme::sunucudaki();
}

std::string indirme_adresi(const GuncellemeAyari& ayar) {
    if (!ayar.indirme_adresi.empty()) return ayar.indirme_adresi;
    return ag::site() + "/" + std::string(kalip_yolu);
}

// Sleeps `sure`; false when `dur` was signalled first.
bool uyu(std::stop_token dur, Saat::duration sure) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock kilit(m);
    cv.wait_for(kilit, dur, sure, [] { return false; });
    return !dur.stop_requested();
}

std::string mb(uint64_t bayt) {
    char metin[32];
    std::snprintf(metin, sizeof metin, "%.1f", static_cast<double>(bayt) / 1'048'576.0);
    return metin;
}

std::string hex(std::span<const uint8_t> baytlar) {
    std::string metin(baytlar.size() * 2 + 1, '\0');
    sodium_bin2hex(metin.data(), metin.size(), baytlar.data(), baytlar.size());
    metin.pop_back();
    return metin;
}

// What one attempt ended with: the verified file, or a text that is final
// (`tekrar` false) or worth another attempt.
struct Deneme {
    std::optional<Guncelleme::Indirilen> indirilen;
    std::string metin;
    bool tekrar = false;
};

// The file being written: made on the first byte, in a folder of its own
// that only this user can enter, so nobody else can place or swap it.
class Hedef {
  public:
    Hedef(const GuncellemeAyari& ayar, const Surum& surum, std::atomic<uint64_t>& alinan)
        : ayar_(ayar), surum_(surum), alinan_(alinan) {
        crypto_hash_sha256_init(&ozet_);
    }
    ~Hedef() {
        if (fd_ >= 0) ::close(fd_);
    }
    Hedef(const Hedef&) = delete;
    Hedef& operator=(const Hedef&) = delete;

    // Takes a piece of the body; false stops the transfer (the limit was
    // reached, or the file failed and `kesin_hata` says why).
    bool ekle(std::span<const uint8_t> parca) {
        if (fd_ < 0 && !ac()) return false;
        const uint64_t sinir = surum_.boyut + 1;
        const auto izin =
            static_cast<std::size_t>(std::min<uint64_t>(parca.size(), sinir - toplam_));
        for (std::size_t yazilan = 0; yazilan < izin;) {
            ssize_t n = ::write(fd_, parca.data() + yazilan, izin - yazilan);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                kesin_hata = sistem_metni(errno);
                return false;
            }
            yazilan += static_cast<std::size_t>(n);
        }
        crypto_hash_sha256_update(&ozet_, parca.data(), izin);
        toplam_ += izin;
        alinan_.store(toplam_);
        return toplam_ < sinir;
    }

    // Closes the file; the system's text when that fails.
    std::optional<std::string> kapat() {
        if (fd_ < 0) return std::nullopt;
        int sonuc = ::close(fd_);
        fd_ = -1;
        if (sonuc != 0) return sistem_metni(errno);
        return std::nullopt;
    }

    // Deletes the file and its folder.
    void sil() {
        kapat();
        std::error_code yok;
        if (!dosya_.empty()) fs::remove(dosya_, yok);
        if (!klasor_.empty()) fs::remove(klasor_, yok);
    }

    std::string ozet() {
        std::array<uint8_t, crypto_hash_sha256_BYTES> son{};
        crypto_hash_sha256_final(&ozet_, son.data());
        return hex(son);
    }

    uint64_t toplam() const { return toplam_; }
    const fs::path& dosya() const { return dosya_; }

    std::optional<std::string> kesin_hata;

  private:
    bool ac() {
        fs::path taban;
        try {
            taban = ayar_.klasor ? ayar_.klasor() : guncelleme::indirme_klasoru();
        } catch (const std::exception& e) {
            kesin_hata = e.what();
            return false;
        }
        std::string sablon = (taban / "indirme-XXXXXX").string();
        if (!::mkdtemp(sablon.data())) {
            kesin_hata = sistem_metni(errno);
            return false;
        }
        klasor_ = sablon;
        dosya_ = klasor_ / ("Movra Zoredez " + std::to_string(surum_.yapi) + ".dmg");
        fd_ = ::open(dosya_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            kesin_hata = sistem_metni(errno);
            dosya_.clear();
            return false;
        }
        return true;
    }

    const GuncellemeAyari& ayar_;
    const Surum& surum_;
    std::atomic<uint64_t>& alinan_;
    crypto_hash_sha256_state ozet_{};
    fs::path klasor_, dosya_;
    int fd_ = -1;
    uint64_t toplam_ = 0;
};

Deneme dene(const GuncellemeAyari& ayar, const Surum& surum, std::atomic<uint64_t>& alinan,
            std::stop_token dur) {
    alinan.store(0);
    Hedef hedef(ayar, surum, alinan);
    // No overall limit: a slow line may take long, but not a silent one.
    const ag::IstekSiniri sinir{.baglanti = ayar.baglanti_suresi,
                                .durgunluk = ayar.dusuk_hiz_suresi,
                                .parca_boyutu = parca_boyutu};
    ag::ParcaSonucu sonuc;
    try {
        sonuc = ag::parcalarla_al(
            indirme_adresi(ayar), sinir,
            [&hedef](std::span<const uint8_t> parca) { return hedef.ekle(parca); }, dur);
    } catch (const cekirdek::Hata& e) {
        return {std::nullopt, e.what(), true};
    }
    if (hedef.kesin_hata) {
        // A write failure leaves the file where it is; the next start of
        // the window removes the download folder.
        hedef.kapat();
        return {std::nullopt, *hedef.kesin_hata, false};
    }
    if (dur.stop_requested()) {
        hedef.sil();
        return {std::nullopt, durduruldu, false};
    }
    if (sonuc.son == ag::ParcaSonucu::Son::Basarisiz) {
        hedef.sil();
        if (!sonuc.kopma) return {std::nullopt, ag::hata_metni(sonuc.hata), true};
        return {std::nullopt,
                "İndirme yarıda kesildi (" + mb(hedef.toplam()) + " / " + mb(surum.boyut) +
                    " MB): " + *sonuc.kopma,
                true};
    }
    if (auto hata = hedef.kapat()) return {std::nullopt, *hata, false};
    if (hedef.toplam() != surum.boyut) {
        hedef.sil();
        return {std::nullopt,
                "İndirme eksik kaldı (" + mb(hedef.toplam()) + " / " + mb(surum.boyut) +
                    " MB); kurulmadı",
                true};
    }
    if (hedef.ozet() != surum.sha256) {
        hedef.sil();
        return {std::nullopt, ozet_tutmuyor, false};
    }
    return {Guncelleme::Indirilen{hedef.dosya(), surum}, {}, false};
}

// The SHA-256 of an open file, read to its end.
std::optional<std::string> dosya_ozeti(int fd) {
    crypto_hash_sha256_state ozet{};
    crypto_hash_sha256_init(&ozet);
    std::array<uint8_t, parca_boyutu> tampon{};
    for (;;) {
        ssize_t n = ::read(fd, tampon.data(), tampon.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        crypto_hash_sha256_update(&ozet, tampon.data(), static_cast<std::size_t>(n));
    }
    std::array<uint8_t, crypto_hash_sha256_BYTES> son{};
    crypto_hash_sha256_final(&ozet, son.data());
    return hex(son);
}

}  // namespace

namespace guncelleme_isi {

bool yeni_mi(const Surum& surum, uint64_t bu_yapi) {
    return surum.yapi > bu_yapi;
}

std::variant<Guncelleme::Indirilen, std::string> indir(const GuncellemeAyari& ayar,
                                                       const Surum& istenen,
                                                       std::atomic<uint64_t>& alinan,
                                                       std::stop_token dur) {
    if (sodium_init() < 0) return std::string("libsodium başlatılamadı");
    std::string son_metin;
    for (int deneme = 1; deneme <= azami_deneme; ++deneme) {
        if (deneme > 1 && !uyu(dur, ayar.deneme_araligi)) return std::string(durduruldu);
        // A build published since the user asked is taken instead.
        Surum hedef = istenen;
        try {
            Surum s = sunucudaki(ayar);
            if (yeni_mi(s, ayar.bu_yapi) && s.yapi >= istenen.yapi) hedef = std::move(s);
        } catch (const std::exception&) {
            // The version asked for stays the target.
        }
        Deneme d = dene(ayar, hedef, alinan, dur);
        if (d.indirilen) return std::move(*d.indirilen);
        if (dur.stop_requested()) return std::string(durduruldu);
        if (!d.tekrar) {
            // A final failure is retried only when the manifest changed
            // meanwhile: the file may have been replaced with its document.
            bool degisti = false;
            try {
                degisti = !esit(sunucudaki(ayar), hedef);
            } catch (const std::exception&) {
            }
            if (!degisti) return std::move(d.metin);
        }
        son_metin = std::move(d.metin);
    }
    return son_metin;
}

std::string kur(const Guncelleme::Indirilen& indirilen) {
    if (sodium_init() < 0) return "libsodium başlatılamadı";
    // Only the file that was verified is looked at again: no link is
    // followed, and it must be this user's plain file of the signed size
    // and digest.
    int fd = ::open(indirilen.dosya.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return sistem_metni(errno);
    struct stat bilgi {};
    std::optional<std::string> ozet;
    if (::fstat(fd, &bilgi) == 0 && S_ISREG(bilgi.st_mode) && bilgi.st_uid == ::getuid() &&
        static_cast<uint64_t>(bilgi.st_size) == indirilen.surum.boyut)
        ozet = dosya_ozeti(fd);
    ::close(fd);
    if (ozet != indirilen.surum.sha256) return ozet_tutmuyor;
    return "Güncelleme bu sistemde kurulamaz: " + indirilen.surum.surum +
           " sürümü indirildi ve doğrulandı, ancak yalnız macOS disk kalıbı olarak "
           "yayımlanıyor. Bu sistemde güncellemeler paket yöneticisiyle kurulur.";
}

}  // namespace guncelleme_isi

void Arayuz::guncelleme_denetimini_baslat() {
    if (!ortam.guncelleme || ortam.ornek) return;
    // The leftovers live in the program's own download folder; a test that
    // gives its own folder keeps them.
    if (!ortam.guncelleme->klasor) guncelleme::artiklari_temizle();
    calisma->iplik([ayar = *ortam.guncelleme, g = gonderici()](std::stop_token dur) {
        do {
            try {
                Surum s = sunucudaki(ayar);
                std::optional<Surum> yeni;
                if (guncelleme_isi::yeni_mi(s, ayar.bu_yapi)) yeni = std::move(s);
                g.gonder({Mesaj::GuncellemeVar{std::move(yeni)}});
            } catch (const std::exception&) {
                // Silent: the next check comes after the interval.
            }
        } while (uyu(dur, ayar.denetim_araligi));
    });
}

void Arayuz::guncellemeleri_denetle() {
    if (std::holds_alternative<ElleDenetim::Soruluyor>(elle_denetim.deger) ||
        std::holds_alternative<Guncelleme::Indiriliyor>(guncelleme.deger) ||
        std::holds_alternative<Guncelleme::Kuruluyor>(guncelleme.deger))
        return;
    if (!ortam.guncelleme) {
        elle_denetim.deger = ElleDenetim::Hata{kapali};
        return;
    }
    elle_denetim.deger = ElleDenetim::Soruluyor{};
    calisma->iplik([ayar = *ortam.guncelleme, g = gonderici()](std::stop_token) {
        Mesaj::DenetimSonucu m;
        try {
            Surum s = sunucudaki(ayar);
            std::optional<Surum> yeni;
            if (guncelleme_isi::yeni_mi(s, ayar.bu_yapi)) yeni = std::move(s);
            m.sonuc = std::move(yeni);
        } catch (const std::exception& e) {
            m.sonuc = std::string(e.what());
        }
        g.gonder({std::move(m)});
    });
}

void Arayuz::guncellemeyi_indir() {
    auto* hazir = std::get_if<Guncelleme::Hazir>(&guncelleme.deger);
    if (!hazir) return;
    Surum surum = hazir->surum;
    if (!ortam.guncelleme) {
        guncelleme.deger = Guncelleme::Hata{kapali, std::move(surum)};
        return;
    }
    auto alinan = std::make_shared<std::atomic<uint64_t>>(0);
    guncelleme.deger = Guncelleme::Indiriliyor{surum, alinan};
    calisma->iplik([ayar = *ortam.guncelleme, surum, alinan, g = gonderici()](std::stop_token dur) {
        auto sonuc = guncelleme_isi::indir(ayar, surum, *alinan, dur);
        Mesaj::IndirmeSonucu m;
        if (auto* i = std::get_if<Guncelleme::Indirilen>(&sonuc))
            m.sonuc = std::move(*i);
        else
            m.sonuc = std::move(std::get<std::string>(sonuc));
        g.gonder({std::move(m)});
    });
    calisma->iplik([y = baglam->yenileme()](std::stop_token dur) {
        for (int i = 0; i < tik_sayisi && uyu(dur, tik_araligi); ++i) y->yenile();
    });
}

void Arayuz::guncelleme_mesaji(Mesaj::GuncellemeVar& m) {
    if (std::holds_alternative<Guncelleme::Indiriliyor>(guncelleme.deger) ||
        std::holds_alternative<Guncelleme::Kuruluyor>(guncelleme.deger))
        return;
    if (m.surum) {
        guncelleme.deger = Guncelleme::Hazir{std::move(*m.surum)};
        baglam->istekler().dikkat = true;
    } else {
        guncelleme.deger = Guncelleme::Yok{};
    }
}

void Arayuz::guncelleme_mesaji(Mesaj::DenetimSonucu& m) {
    if (auto* hata = std::get_if<std::string>(&m.sonuc)) {
        elle_denetim.deger = ElleDenetim::Hata{std::move(*hata)};
        return;
    }
    auto& surum = std::get<std::optional<Surum>>(m.sonuc);
    if (surum)
        elle_denetim.deger = ElleDenetim::Bos{};
    else
        elle_denetim.deger = ElleDenetim::Guncel{};
    Mesaj::GuncellemeVar var{std::move(surum)};
    guncelleme_mesaji(var);
}

void Arayuz::guncelleme_mesaji(Mesaj::IndirmeSonucu& m) {
    if (auto* metin = std::get_if<std::string>(&m.sonuc)) {
        std::optional<Surum> surum;
        if (auto* i = std::get_if<Guncelleme::Indiriliyor>(&guncelleme.deger)) surum = i->surum;
        guncelleme.deger = Guncelleme::Hata{std::move(*metin), std::move(surum)};
        return;
    }
    guncelleme.deger = Guncelleme::Kuruluyor{};
    calisma->iplik([indirilen = std::get<Guncelleme::Indirilen>(std::move(m.sonuc)),
                    g = gonderici()](std::stop_token) {
        g.gonder({Mesaj::IndirmeSonucu{guncelleme_isi::kur(indirilen)}});
    });
}

}  // namespace movra_connect::arayuz
