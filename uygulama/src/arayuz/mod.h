// The main window's state `Arayuz`, its pages, the messages that background
// work sends it, the actions its widgets queue, and the per-frame function.
//
// Ownership: the drawing thread owns `Arayuz` and changes it only inside the
// frame function `ui`. Background work holds a `MesajGonderici` and the
// context's `Yenileme`, never the state itself.
#pragma once

#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "arayuz/baglam.h"
#include "arayuz/pencereler/pencereler.h"
#include "arayuz/son_baglantilar.h"
#include "arayuz/tema.h"
#include "cekirdek/oturum.h"
#include "defter.h"
#include "defter_isleri.h"
#include "guncelleme.h"
#include "host.h"
#include "surum.h"

namespace movra_connect::arayuz {

class Calisma;
namespace defter_sayfasi {
struct Onbellek;
}

// The page of the central area.
struct Sayfa {
    struct Baglan {
        bool operator==(const Baglan&) const = default;
    };
    struct Tumu {
        bool operator==(const Tumu&) const = default;
    };
    struct SikKullanilanlar {
        bool operator==(const SikKullanilanlar&) const = default;
    };
    struct Cevrimici {
        bool operator==(const Cevrimici&) const = default;
    };
    struct Gecmis {
        bool operator==(const Gecmis&) const = default;
    };
    struct Sube {
        std::string id;
        bool operator==(const Sube&) const = default;
    };
    struct Subesiz {
        bool operator==(const Subesiz&) const = default;
    };
    struct Ayarlar {
        bool operator==(const Ayarlar&) const = default;
    };
    using Deger =
        std::variant<Baglan, Tumu, SikKullanilanlar, Cevrimici, Gecmis, Sube, Subesiz, Ayarlar>;

    Deger deger = Baglan{};

    Sayfa() = default;
    template <typename T>
    requires std::is_constructible_v<Deger, T> Sayfa(T t)
        : deger(std::move(t)) {}  // NOLINT: a page value is a page

    template <typename T>
    bool mi() const {
        return std::holds_alternative<T>(deger);
    }
    // The five address-book views: Tumu, SikKullanilanlar, Cevrimici, Sube,
    // Subesiz.
    bool defter_sayfasi_mi() const;
    bool operator==(const Sayfa& o) const { return deger == o.deger; }
};

// One computer found on the local network.
struct YerelBilgisayar {
    uint32_t numara;
    std::string adres;  // "address:port"
    std::string ad;
    bool operator==(const YerelBilgisayar&) const = default;
};

// The window's self-update state.
struct Guncelleme {
    struct Yok {};
    // A newer version is offered.
    struct Hazir {
        guncelleme::Surum surum;
    };
    // Its download runs; `alinan` is the current attempt's bytes on disk,
    // stored by the download thread.
    struct Indiriliyor {
        guncelleme::Surum surum;
        std::shared_ptr<std::atomic<uint64_t>> alinan;
    };
    struct Kuruluyor {};
    // The download (with its version, for a retry) or the installation
    // failed.
    struct Hata {
        std::string metin;
        std::optional<guncelleme::Surum> surum;
    };
    std::variant<Yok, Hazir, Indiriliyor, Kuruluyor, Hata> deger;

    // A downloaded and verified disk image, with the version it is of.
    struct Indirilen {
        std::filesystem::path dosya;
        guncelleme::Surum surum;
    };
};

// The manual update check's state, for the About section.
struct ElleDenetim {
    struct Bos {};
    struct Soruluyor {};
    struct Guncel {};
    struct Hata {
        std::string metin;
    };
    std::variant<Bos, Soruluyor, Guncel, Hata> deger;
};

// Where the window's update work gets its manifest, its download and its
// pauses; tests give loopback addresses and short pauses.
struct GuncellemeAyari {
    std::function<guncelleme::Surum()> sunucudaki;  // empty: guncelleme::sunucudaki()
    std::string indirme_adresi;                     // empty: the site's disk-image address
    std::function<std::filesystem::path()> klasor;  // empty: guncelleme::indirme_klasoru()
    Saat::duration denetim_araligi = std::chrono::hours(6);
    Saat::duration deneme_araligi = std::chrono::seconds(2);
    std::chrono::seconds baglanti_suresi{10};
    // A download that moves no byte for this long has failed.
    std::chrono::seconds dusuk_hiz_suresi{30};
    uint64_t bu_yapi = derleme_numarasi;
};

// Messages from background work to the window.
struct Mesaj {
    struct Host {
        cekirdek::oturum::HostOlayi olay;
    };
    struct YerelAg {
        std::vector<YerelBilgisayar> bilgisayarlar;
    };
    // A viewer child reports that session `no` reached computer `numara`,
    // whose name is `ad`.
    struct Baglandi {
        uint32_t numara = 0;
        uint64_t no = 0;
        std::string ad;
    };
    // The permanent password opened session `no`.
    struct Kalici {
        uint64_t no = 0;
    };
    // The child of session `no` has ended and was reaped; its end text.
    struct Bitti {
        uint64_t no = 0;
        std::optional<std::string> metin;
    };
    struct Defter {
        // The new address-book view, or the error text of the job.
        std::variant<defter::Defter, std::string> sonuc;
        // For a job whose outcome the notices report (saving a password):
        // the info text shown when it succeeded, and the prefix of the
        // error notice when it failed.
        std::optional<std::pair<std::string, std::string>> bildirim;
    };
    // Service install or removal: none for success, else the text.
    struct Hizmet {
        std::optional<std::string> hata;
    };
    struct OnayIstegi {
        uint64_t id = 0;
        std::string ad;
    };
    struct OnayGeri {
        uint64_t id = 0;
    };
    struct Durumlar {
        std::map<uint32_t, bool> durumlar;
    };
    // The periodic check: the offered version when it is newer.
    struct GuncellemeVar {
        std::optional<guncelleme::Surum> surum;
    };
    // The manual check: as above, or the error text.
    struct DenetimSonucu {
        std::variant<std::optional<guncelleme::Surum>, std::string> sonuc;
    };
    // The download: the verified file; or the download's or the
    // installation's error text.
    struct IndirmeSonucu {
        std::variant<Guncelleme::Indirilen, std::string> sonuc;
    };
    std::variant<Host, YerelAg, Baglandi, Kalici, Bitti, Defter, Hizmet, OnayIstegi, OnayGeri,
                 Durumlar, GuncellemeVar, DenetimSonucu, IndirmeSonucu>
        deger;
};

// The window's message channel: unbounded, any number of senders on any
// thread, one receiver (the frame function).
class MesajKanali {
  public:
    // False when the receiver is gone (the window closed); the caller drops
    // the message then.
    bool gonder(Mesaj m);
    std::optional<Mesaj> al();
    void alici_kapandi();

  private:
    std::mutex kilit_;
    std::deque<Mesaj> kuyruk_;
    bool alici_var_ = true;
};

// A sender's end: sends and asks the window for a repaint. Copied freely
// into worker threads and tasks.
class MesajGonderici {
  public:
    MesajGonderici(std::shared_ptr<MesajKanali> kanal, std::shared_ptr<Yenileme> yenileme)
        : kanal_(std::move(kanal)), yenileme_(std::move(yenileme)) {}
    // Sends and requests a repaint; a send to a closed window is ignored.
    void gonder(Mesaj m) const;

  private:
    std::shared_ptr<MesajKanali> kanal_;
    std::shared_ptr<Yenileme> yenileme_;
};

// Actions queued by widgets, carried out at the end of the frame.
struct Eylem {
    struct SayfayaGit {
        Sayfa sayfa;
    };
    struct KaydaBaglan {
        std::string id;
    };
    // A typed target, with the name to show for it.
    struct HedefeBaglan {
        std::string metin;
        std::optional<std::string> ad;
    };
    // Toggles a record in the favourites.
    struct SikKullanilan {
        std::string id;
    };
    struct PencereAc {
        pencereler::Pencere pencere;
    };
    // Puts `metin` on the clipboard; `isaret` names the copy button, whose
    // page shows its copied hint.
    struct Kopyala {
        std::string metin;
        std::string_view isaret;
    };
    struct YeniSifre {};
    struct AgiTara {};
    struct KayitSil {
        std::string id;
    };
    struct SubeSil {
        std::string id;
    };
    std::variant<SayfayaGit, KaydaBaglan, HedefeBaglan, SikKullanilan, PencereAc, Kopyala,
                 YeniSifre, AgiTara, KayitSil, SubeSil>
        deger;
};

// One open viewer session: a child process of this program.
struct Oturum {
    std::string hedef;  // as handed to the child
    std::optional<std::string> ad;
    std::optional<std::string> kaydedilecek_sifre;
    uint64_t no = 0;
    bool kayitli_sifreyle = false;  // the password came from the saved-password store
};

// What a typed target is.
enum class HedefTuru { Adres, AnaBilgisayar, Numara };

// Classifies a trimmed target: a socket address or a bare IPv4/IPv6
// address; a host name (a "." and only letters or digits of any alphabet,
// ".", "-", ":"); a computer number. None for anything else.
std::optional<HedefTuru> hedef_turu(std::string_view t);

// Where the window's outside inputs come from: the data folder and the
// three environment variables of the window. Production reads them from the
// process; tests give their own.
struct Ortam {
    std::filesystem::path veri_klasoru;
    std::optional<std::string> ornek;        // MOVRA_ORNEK
    std::optional<std::string> tema;         // MOVRA_TEMA
    std::optional<std::string> kaydet_yolu;  // MOVRA_ARAYUZ_KAYDET
    // The signalling server the presence task asks (MOVRA_SUNUCU); none:
    // no presence polling.
    std::optional<std::string> sunucu;
    // Where the LAN scan sends its probe (the broadcast address in the
    // program); none: scans find nothing and send no datagram.
    std::optional<asio::ip::udp::endpoint> tarama_hedefi;
    // The update checks and the download; none: the window neither checks
    // nor downloads (the manual check says so).
    std::optional<GuncellemeAyari> guncelleme;
    // How the address book "defter.bin" of the data folder is sealed (the
    // program: under the keychain's data key); none: the window opens no
    // address-book store.
    std::optional<defter::Muhur> defter_muhru;

    static Ortam surecten();
};

// How the in-process host starts: the window flags' options and the
// continuation of an elevated relaunch.
struct HostBaslatma {
    host::HostSecenek secenek;
    std::optional<host::Devam> devam;
};

// The main window's state.
struct Arayuz {
    Ortam ortam;
    Baglam* baglam = nullptr;  // the GUI context; outlives the state
    std::shared_ptr<MesajKanali> kanal = std::make_shared<MesajKanali>();

    // The in-process host while it runs: number, passwords, transfers,
    // approvals. None before start-up or when it could not start
    // (`host_hatasi` then says why).
    std::optional<host::HostBilgisi> host;
    std::optional<std::string> host_hatasi;
    // The session-cut notification shared with the in-process host.
    std::shared_ptr<cekirdek::dosya::Tetik> kesme = std::make_shared<cekirdek::dosya::Tetik>();
    // Set from an incoming session's start to its end by the host's events.
    std::shared_ptr<std::atomic<bool>> oturum_suruyor = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::pair<std::string, uint32_t>> gelen_oturum;
    std::optional<std::string> sunucu;
    Sayfa sayfa;
    std::string hedef_metni;
    std::string arama;
    std::optional<std::string> hata;
    std::optional<std::pair<std::string, Saat::time_point>> bilgi;
    std::vector<YerelBilgisayar> yerel_ag;
    Sayfa son_defter_sayfasi = Sayfa::Tumu{};
    std::optional<defter::Defter> defter;
    // Counts the changes of `defter`, `durumlar` and `yerel_ag`: whoever
    // changes them adds one, so that what the address-book page keeps of
    // them (`defter_onbellegi`) is made again.
    uint64_t defter_surumu = 0;
    std::shared_ptr<const defter_sayfasi::Onbellek> defter_onbellegi;
    std::optional<std::string> defter_hatasi;
    std::map<uint32_t, bool> durumlar;
    std::shared_ptr<std::pair<std::mutex, std::vector<uint32_t>>> izlenen_numaralar =
        std::make_shared<std::pair<std::mutex, std::vector<uint32_t>>>();
    std::set<std::string> sik_kullanilanlar;
    // Set when "sik-kullanilanlar.json" exists but could not be read: the
    // file is then never overwritten (its ids would be lost), and the
    // first toggle says so once.
    std::optional<std::string> sik_okunamadi;
    std::vector<SonBaglanti> son_baglantilar;
    std::optional<std::string> son_okunamadi;  // likewise for the recents file
    std::vector<Oturum> oturumlar;
    uint64_t oturum_sayaci = 0;
    std::shared_ptr<defter::OrtakIstemci> istemci;
    std::optional<std::string_view> kopya_isareti;
    Saat::time_point kopya_zamani{};
    std::optional<std::string> secili;
    std::optional<std::string> etiket_suzgeci;
    std::optional<pencereler::Pencere> pencere;
    Guncelleme guncelleme;
    ElleDenetim elle_denetim;
    // The settings page: the unsaved copy of the host settings, and the
    // instant it was handed to a background service.
    std::optional<ayarlar::Ayarlar> ayar_taslagi;
    std::optional<Saat::time_point> ayar_gonderimi;
    // Restarts the program after settings were saved (`yeniden_ac` when
    // empty); tests put their own here.
    std::function<void()> yeniden_acici;
    // The services the dialogs call; without them the dialogs report what
    // they cannot do.
    std::unique_ptr<pencereler::Islemler> islemler;
    std::vector<Eylem> eylemler;
    std::optional<std::string> onizleme_yolu;
    // The window's runtime: presence polling, scans and relays.
    std::unique_ptr<Calisma> calisma;
    std::optional<uint32_t> numara;
    std::optional<Saat::time_point> gelen_baslangic;
    std::size_t oneri_secili = 0;
    uint32_t kare_sayaci = 0;
    bool taraniyor = false;
    bool oneriler_acik = false;
    bool defter_isleniyor = false;
    // Set once the screenshot has been written: the window then closes.
    bool bitti = false;

    // Builds the state: starts the in-process host with `host_baslatma`
    // (none: no host in this process, as page tests want) and its relays,
    // reads the favourites, the screenshot path, and with MOVRA_ORNEK fills
    // the sample data. The context's theme preference must be installed
    // before (MOVRA_TEMA overrides it in sample mode).
    static std::unique_ptr<Arayuz> yeni(Baglam& baglam, Ortam ortam,
                                        std::optional<HostBaslatma> host_baslatma = std::nullopt);

    // A sender for background work.
    MesajGonderici gonderici() const { return {kanal, baglam->yenileme()}; }

    // The frame function: messages, per-frame duties, drawing, actions. A
    // frame that handled messages, ran actions, opened or closed a dialog or
    // switched the page asks for the next frame at once.
    void ui();

    // Step 1 of the frame: handles every message waiting; returns how many.
    std::size_t mesajlari_al();
    void mesaji_isle(Mesaj m);
    // Step 10: carries out the queued actions.
    void eylemleri_isle();

    // Self-update: the periodic check thread (started by `yeni`), the
    // manual check, the download of the offered version, and the update
    // messages.
    void guncelleme_denetimini_baslat();
    void guncellemeleri_denetle();
    void guncellemeyi_indir();
    void guncelleme_mesaji(Mesaj::GuncellemeVar& m);
    void guncelleme_mesaji(Mesaj::DenetimSonucu& m);
    void guncelleme_mesaji(Mesaj::IndirmeSonucu& m);

    // Session start and end of the in-process host.
    void host_olayi(const cekirdek::oturum::HostOlayi& olay);
    // Asks the host to cut the session running now: through the service
    // pipe when attached to one, else by waking the session's cut watchdog.
    // Nothing is kept for a later session; the live-session bar goes when
    // the host reports the session's end.
    void kes_istegi();
    // Construction: opens the address-book store, when the environment
    // says how it is sealed, and starts its first load.
    void defter_ac();
    // Construction: starts the in-process host and both relays.
    void host_baslat(std::optional<HostBaslatma> baslatma);
    // Step 2 of the frame: the host's current number (and, with a service,
    // its current session).
    void host_durumu();
    // A new identity and number: deletes them and restarts the program
    // (never returns then); refused with a notice while a service serves
    // this computer.
    void numarayi_yenile();
    // Installs (`kur`) or removes the unattended-access service on a worker
    // thread; the outcome arrives as `Mesaj::Hizmet`.
    void hizmet_kur_kaldir(bool kur);
    // A new temporary password: made here for the in-process host (always
    // 6 characters), asked of the service through its pipe.
    void yeni_sifre();
    // Connecting (the viewer child, RDP, SSH).
    void kayda_baglan(const std::string& id);
    void hedefe_baglan(const std::string& metin, const std::optional<std::string>& ad);
    void oturum_baslat(std::string hedef, std::optional<std::string> ad, const std::string& sifre,
                       std::optional<std::string> kaydedilecek_sifre, bool kayitli_sifreyle);
    void oturum_ac(std::string hedef, std::optional<std::string> ad, const std::string& sifre,
                   bool kaydet);
    void sifreyi_kaydet(const std::string& hedef, const std::string& ad, const std::string& sifre);
    // The reactions to a viewer child's messages.
    void oturum_mesaji(Mesaj::Baglandi& m);
    void oturum_mesaji(const Mesaj::Kalici& m);
    void oturum_mesaji(Mesaj::Bitti& m);
    // Toggles a favourite and rewrites the favourites file.
    void sik_kullanilan(const std::string& id);
    // Starts an address-book job when there is a store; false without one.
    // `bildirim` as in `Mesaj::Defter`.
    bool defter_isi_baslat(
        defter::Is is, std::optional<std::pair<std::string, std::string>> bildirim = std::nullopt);
    // Adds a recent connection and rewrites the file.
    void son_ekle(SonBaglanti son);
    // Starts one LAN scan on the runtime.
    void tara();

    // Presence of a record: online, offline or unknown (none).
    std::optional<bool> durum(const defter::KayitIcerik& icerik) const;

    // Fills the built-in sample data (MOVRA_ORNEK); `deger` is the
    // variable's value, whose words select showcase states.
    void ornek_veri(const std::string& deger);

    // Writes the rendered window (RGBA rows top to bottom) as a PNG to the
    // screenshot path and marks the window finished; a failed write is
    // ignored.
    void onizleme_kaydi(uint32_t genislik, uint32_t yukseklik, std::span<const uint8_t> rgba);

    ~Arayuz();
};

// The favourites file "sik-kullanilanlar.json" as start-up found it: the
// ids, and why an existing file could not be read.
struct SikDosyasi {
    std::set<std::string> ids;
    std::optional<std::string> okunamadi;
};
SikDosyasi sik_kullanilanlari_yukle(const std::filesystem::path& klasor);
// The file's text: the ids as one compact JSON array, in the set's order.
std::string sik_kullanilanlar_yaz(const std::set<std::string>& ids);

// Shown when the number cannot be renewed because a service serves this
// computer.
inline constexpr std::string_view hizmetle_yenilenemez =
    "Gözetimsiz erişim (hizmet) kuruluyken numara yenilenemez; önce hizmeti kaldırın";

// Deletes the identity "kimlik.bin" and the number file "numara.txt" of
// `klasor`, passing over files that are missing or cannot be deleted;
// returns the ones deleted.
std::vector<std::filesystem::path> numara_dosyalarini_sil(const std::filesystem::path& klasor);

// Self-update work, blocking, for the window's threads (and tests).
namespace guncelleme_isi {

// Whether the offered version is newer than this build.
bool yeni_mi(const guncelleme::Surum& surum, uint64_t bu_yapi);

// Downloads the disk image of `istenen` (or of a newer build the manifest
// offers meanwhile) into a fresh private folder, with up to three attempts;
// `alinan` follows the bytes written. The verified file, or the final
// failure text. Ends early with a text when `dur` is signalled.
std::variant<Guncelleme::Indirilen, std::string> indir(const GuncellemeAyari& ayar,
                                                       const guncelleme::Surum& istenen,
                                                       std::atomic<uint64_t>& alinan,
                                                       std::stop_token dur);

// The installation step: checks that the file is still the verified image
// and returns the text that says why this system does not install it;
// changes nothing.
std::string kur(const Guncelleme::Indirilen& indirilen);

}  // namespace guncelleme_isi

// Starts the running executable again with the one argument "--yeniden"
// and ends this process with status 0; never returns.
[[noreturn]] void yeniden_ac();

// Relative time of a Unix time against `simdi` (also Unix seconds).
std::string ne_zaman(uint64_t zaman, uint64_t simdi);
std::string ne_zaman(uint64_t zaman);

// The dropped file that opens the CSV dialog: the last one whose extension
// (after the name's last dot; none for ".csv" alone or "..") is "csv" or
// "txt" in any letter case.
std::optional<std::string> csv_birakilan(const std::vector<std::string>& yollar);

}  // namespace movra_connect::arayuz
