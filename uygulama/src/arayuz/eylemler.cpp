// The queued actions of the window and the connecting operations they lead
// to; everything here runs on the drawing thread inside the frame.
#include <imgui.h>
#include <spawn.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdio>
#include <thread>

#include "arayuz/arka_plan.h"
#include "arayuz/eylem.h"
#include "arayuz/mod.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/sifre.h"
#include "cekirdek/sinyal.h"
#include "defter_sifreler.h"
#include "json_okuyucu.h"
#include "json_yazici.h"
#include "sistem.h"

extern char** environ;

namespace movra_connect::arayuz {

namespace {

constexpr std::string_view gecersiz_hedef = "9 haneli Movra numarası ya da IP adresi yazın";
constexpr std::string_view kendisi = "Bu, bu bilgisayarın kendisi";
constexpr std::string_view sik_dosyasi = "sik-kullanilanlar.json";
constexpr std::string_view adres_defterine_kaydedildi = "Şifre adres defterine kaydedildi";
// A prefix: the reason is appended directly, hence the space at its end.
constexpr std::string_view sifre_kaydedilemedi = "Şifre kaydedilemedi: ";

uint64_t unix_saniye() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    // A clock set before 1970 gives a negative count, which would turn into a huge number when
    // cast; it counts as 0.
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

// The result is a view into the argument and must not outlive it. Ill-formed UTF-8 is not white
// space, so trimming stops there.
std::string_view kirp(std::string_view s) {
    // Unicode white space at both ends.
    auto bosluk_mu = [](std::string_view t, int32_t i, int32_t& sonraki) {
        UChar32 c;
        U8_NEXT(t.data(), i, static_cast<int32_t>(t.size()), c);
        sonraki = i;
        return c >= 0 && u_isUWhiteSpace(c);
    };
    int32_t i = 0, sonraki = 0;
    while (i < static_cast<int32_t>(s.size()) && bosluk_mu(s, i, sonraki)) i = sonraki;
    s.remove_prefix(static_cast<std::size_t>(i));
    while (!s.empty()) {
        int32_t bas = static_cast<int32_t>(s.size());
        // Steps back to the start of the last character, which is then decoded forwards. For "abc"
        // and a no-break space (C2 A0) the size is 5, `bas` becomes 3, and the two bytes from
        // there are removed.
        U8_BACK_1(reinterpret_cast<const uint8_t*>(s.data()), 0, bas);
        UChar32 c;
        int32_t j = bas;
        U8_NEXT(s.data(), j, static_cast<int32_t>(s.size()), c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        s.remove_suffix(s.size() - static_cast<std::size_t>(bas));
    }
    return s;
}

// Accepts whatever soket_adresi_coz reads, and otherwise a bare IP address. The error_code
// overload is used so that ordinary text does not throw.
bool adres_mi(std::string_view t) {
    if (cekirdek::sinyal::soket_adresi_coz(t)) return true;
    std::error_code hk;
    asio::ip::make_address(std::string(t), hk);
    return !hk;
}

// A dot is required, so "sunucu" is refused while "sunucu.local:5000" passes. Letters and digits
// are meant in the Unicode sense; a space, a slash or ill-formed UTF-8 refuses the whole text.
bool ana_bilgisayar_mi(std::string_view t) {
    if (t.find('.') == std::string_view::npos) return false;
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(t.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(t.data(), i, n, c);
        if (c < 0) return false;
        if (!(u_isalpha(c) || u_isdigit(c) || c == '.' || c == '-' || c == ':')) return false;
    }
    return true;
}

}  // namespace

std::optional<HedefTuru> hedef_turu(std::string_view t) {
    if (adres_mi(t)) return HedefTuru::Adres;
    if (ana_bilgisayar_mi(t)) return HedefTuru::AnaBilgisayar;
    if (cekirdek::kimlik::numara_coz(t)) return HedefTuru::Numara;
    return std::nullopt;
}

// The set is sorted, so the same favourites give the same file text whatever order they were
// marked in.
std::string sik_kullanilanlar_yaz(const std::set<std::string>& ids) {
    json::Yazici y;
    y.dizi_ac();
    for (const auto& id : ids) y.metin(id);
    y.dizi_kapat();
    return y.al();
}

// A missing file is an empty set without an error. A file that cannot be read or parsed gives an
// empty set with the error text, and ids read before the failure are dropped, so the caller can
// tell the two cases apart.
SikDosyasi sik_kullanilanlari_yukle(const std::filesystem::path& klasor) {
    try {
        auto baytlar = sistem::dosya_oku(klasor / sik_dosyasi);
        if (!baytlar) return {};
        json::Okuyucu o(
            std::string_view(reinterpret_cast<const char*>(baytlar->data()), baytlar->size()));
        std::set<std::string> ids;
        o.dizi_ac("a sequence");
        while (o.dizi_devam()) ids.insert(o.metin("a string"));
        o.bitir();
        return {std::move(ids), std::nullopt};
    } catch (const std::exception& e) {
        return {{}, e.what()};
    }
}

void Arayuz::eylemleri_isle() {
    // The queue is taken out first: an action that is queued while these run lands in the member
    // and waits for the next call, and the loop never walks a vector that is growing.
    auto kuyruk = std::move(eylemler);
    eylemler.clear();
    for (auto& e : kuyruk) {
        std::visit(
            [&](auto& d) {
                using T = std::decay_t<decltype(d)>;
                if constexpr (std::is_same_v<T, Eylem::SayfayaGit>) {
                    // Must come before the move below, which empties `d.sayfa`. Only address-book
                    // pages are remembered here.
                    if (d.sayfa.defter_sayfasi_mi()) son_defter_sayfasi = d.sayfa;
                    sayfa = std::move(d.sayfa);
                    // The selected record and the tag belong to the list being left; the new page
                    // may hold neither.
                    secili.reset();
                    etiket_suzgeci.reset();
                } else if constexpr (std::is_same_v<T, Eylem::KaydaBaglan>) {
                    kayda_baglan(d.id);
                } else if constexpr (std::is_same_v<T, Eylem::HedefeBaglan>) {
                    hedefe_baglan(d.metin, d.ad);
                } else if constexpr (std::is_same_v<T, Eylem::SikKullanilan>) {
                    sik_kullanilan(d.id);
                } else if constexpr (std::is_same_v<T, Eylem::PencereAc>) {
                    pencere = std::move(d.pencere);
                } else if constexpr (std::is_same_v<T, Eylem::Kopyala>) {
                    ImGui::SetClipboardText(d.metin.c_str());
                    // Marker and time are what kopyalandi_mi compares, so the button that was
                    // clicked shows its copied state for 1.5 s.
                    kopya_isareti = d.isaret;
                    kopya_zamani = baglam->simdi();
                } else if constexpr (std::is_same_v<T, Eylem::YeniSifre>) {
                    yeni_sifre();
                } else if constexpr (std::is_same_v<T, Eylem::AgiTara>) {
                    // A request during a running scan is dropped, not kept for later.
                    if (!taraniyor) tara();
                } else if constexpr (std::is_same_v<T, Eylem::KayitSil> ||
                                     std::is_same_v<T, Eylem::SubeSil>) {
                    // A confirmed deletion: an address-book job. A branch's
                    // page is gone with it, whatever the outcome.
                    constexpr bool sube = std::is_same_v<T, Eylem::SubeSil>;
                    if constexpr (sube) sayfa = Sayfa::Baglan{};
                    defter::Is is = sube ? defter::sube_silme_isi(std::move(d.id))
                                         : defter::kayit_silme_isi(std::move(d.id));
                    // No operations object and a job that was not accepted end alike: the busy
                    // flag stays as it was and the error text is shown.
                    if (islemler && islemler->defter_isi(std::move(is)))
                        defter_isleniyor = true;
                    else
                        defter_hatasi = std::string(pencereler::defter_yok_metni);
                }
            },
            e.deger);
    }
}

// Without a seal or a client `istemci` stays null, and that steers the rest: defter_isi_baslat
// then refuses jobs and sifreyi_kaydet falls back to this computer's own store.
void Arayuz::defter_ac() {
    if (!ortam.defter_muhru) return;
    auto acilan = defter::Istemci::yeni(ortam.veri_klasoru / "defter.bin", *ortam.defter_muhru);
    if (!acilan) return;  // the address-book pages show their not-loaded state
    // Shared ownership, because the job started below is handed the client too.
    istemci = std::make_shared<defter::OrtakIstemci>();
    istemci->istemci = std::move(*acilan);
    defter_isi_baslat(defter::yukleme_isi());
}

// `bildirim` holds the notice for success and the prefix for failure, in that order; it travels
// with the job and comes back in the answer. False means there is no client and nothing was
// started.
bool Arayuz::defter_isi_baslat(defter::Is is,
                               std::optional<std::pair<std::string, std::string>> bildirim) {
    if (!istemci) return false;
    defter_isleniyor = true;
    defter::defter_isi(istemci, std::move(is),
                       [g = gonderici(), bildirim = std::move(bildirim)](defter::IsSonucu sonuc) {
                           g.gonder({Mesaj::Defter{std::move(sonuc), bildirim}});
                       });
    return true;
}

void Arayuz::yeni_sifre() {
    if (!host) return;
    // With a remote host the password is not set here; the request is passed on and the host is
    // left to make the new one.
    if (host->uzak) {
        auto uzak = *host->uzak;
        uzak.gonder(boru::YeniGeciciSifre{});
        return;
    }
    // Always 6 characters from here, whatever length the settings ask for.
    auto sifre = cekirdek::sifre::gecici_sifre_uzunlukta(6);
    // The password is made before the lock is taken, so the lock covers only the assignment.
    std::lock_guard k(host->gecici_sifre->kilit);
    host->gecici_sifre->deger = std::move(sifre);
}

namespace {

// Ends the process with status 0 without unwinding: the runtime's workers
// (and the in-process host on them) still run, and static destructors must
// not pull their state away under them.
[[noreturn]] void bitir() {
    // _exit does not flush stdio buffers, so output still waiting in them would be lost.
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

// Returns only the files that were really deleted, so an empty result means that neither was
// removed.
std::vector<std::filesystem::path> numara_dosyalarini_sil(const std::filesystem::path& klasor) {
    std::vector<std::filesystem::path> silinen;
    for (const char* ad : {"kimlik.bin", "numara.txt"}) {
        std::error_code hk;
        // A missing file or one that cannot be deleted is passed over.
        if (std::filesystem::remove(klasor / ad, hk)) silinen.push_back(klasor / ad);
    }
    return silinen;
}

void Arayuz::numarayi_yenile() {
    // The files are left alone in this case; the user gets the reason as the error text.
    if (host && host->uzak) {
        hata = std::string(hizmetle_yenilenemez);
        return;
    }
    // The files have to be gone before the new process starts, or it could still find the old
    // ones.
    numara_dosyalarini_sil(ortam.veri_klasoru);
    std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"), nullptr};
    pid_t pid = 0;
    // A failure to start is not reported: this process ends either way.
    (void)::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
    bitir();
}

void Arayuz::hizmet_kur_kaldir(bool kur) {
    (void)kur;  // both ways need administrator rights, which this platform cannot ask for
    // The call waits for its outcome, so it runs off the drawing thread. An exception has to be
    // caught inside the thread, where it would otherwise end the process; its text becomes the
    // result, and no text means success.
    std::thread([g = gonderici()] {
        std::optional<std::string> sonuc;
        try {
            sistem::yonetici_olarak_calistir_bekle();
        } catch (const std::exception& e) {
            sonuc = e.what();
        }
        g.gonder({Mesaj::Hizmet{std::move(sonuc)}});
    }).detach();
}

// A toggle: erase returns 0 when the id was not in the set, and only then is it inserted.
void Arayuz::sik_kullanilan(const std::string& id) {
    if (!sik_kullanilanlar.erase(id)) sik_kullanilanlar.insert(id);
    // `sik_okunamadi` has three states: none allows saving, a text means unreadable and not yet
    // told, an empty string means unreadable and already told. Both of the latter keep the file
    // untouched.
    if (sik_okunamadi) {
        // The file holds ids that could not be read; writing the set over
        // it would lose them. Said once; the change holds in memory.
        if (!sik_okunamadi->empty())
            hata = "Sık kullanılanlar kaydedilmedi: " + std::string(sik_dosyasi) + " okunamadı (" +
                   *sik_okunamadi + ")";
        sik_okunamadi = std::string();
        return;
    }
    try {
        sistem::atomik_yaz(ortam.veri_klasoru / sik_dosyasi,
                           sik_kullanilanlar_yaz(sik_kullanilanlar));
    } catch (const std::exception&) {
        // A favourites file that cannot be written is not reported: the set
        // in memory keeps the change until the window closes.
    }
}

void Arayuz::hedefe_baglan(const std::string& metin, const std::optional<std::string>& ad) {
    // Copied into a string, as kirp returns only a view and the text is stored in the session or
    // the dialog below.
    const std::string t(kirp(metin));
    if (t.empty()) return;
    auto tur = hedef_turu(t);
    if (!tur) {
        hata = std::string(gecersiz_hedef);
        return;
    }
    const bool numara_mi = *tur == HedefTuru::Numara;
    const uint32_t sayi = numara_mi ? cekirdek::kimlik::numara_coz(t).value_or(0) : 0;
    // The comparison needs this computer's own number; while `numara` is empty the check is
    // skipped.
    if (numara_mi && numara && sayi == *numara) {
        hata = std::string(kendisi);
        return;
    }
    // The target is valid, so an earlier error text goes before this attempt can set its own.
    hata.reset();
    if (defter) {
        for (const auto& k : defter->kayitlar) {
            if (k.icerik.tur != defter::Tur::Quorvel) continue;
            // Two spellings match if they differ only in ASCII case or if numara_coz reads the
            // same number from both. A record address that is no number gives an empty optional,
            // which never equals `sayi`.
            bool ayni = defter::ascii_esit_mi(k.icerik.adres, t) ||
                        (numara_mi && cekirdek::kimlik::numara_coz(k.icerik.adres) == sayi);
            if (ayni) {
                // The first match in book order wins, and its own name and password are used in
                // place of `ad` and the locally saved password.
                kayda_baglan(k.id);
                return;
            }
        }
    }
    // The `true` marks the session as started with the locally saved password, so that a wrong one
    // can be removed when the session ends. Without a saved password the dialog asks for one.
    if (auto kayitli = defter::yerel_sifre(t))
        oturum_baslat(t, ad, *kayitli, std::nullopt, true);
    else
        pencere = pencereler::SifreSor{t, "", ad, true, true};
}

// The action holds only an id, so the book or the record may be gone by the time it runs; then
// nothing happens.
void Arayuz::kayda_baglan(const std::string& id) {
    if (!defter) return;
    auto it = std::find_if(defter->kayitlar.begin(), defter->kayitlar.end(),
                           [&](const defter::Kayit& k) { return k.id == id; });
    if (it == defter->kayitlar.end()) return;
    const auto& k = it->icerik;
    if (k.tur == defter::Tur::Quorvel) {
        // An empty password counts as none and opens the dialog. The `false` keeps a failed book
        // password from deleting the local store's entry; its error is shown as text instead.
        if (k.sifre && !k.sifre->empty())
            oturum_baslat(k.adres, k.ad, *k.sifre, std::nullopt, false);
        else
            pencere = pencereler::SifreSor{k.adres, "", k.ad, true, true};
        return;
    }
    const bool rdp_mi = k.tur == defter::Tur::Rdp;
    auto sonuc = rdp_mi ? eylem::rdp(k.adres, k.port, k.kullanici)
                        : eylem::ssh(k.adres, k.port, k.kullanici);
    if (sonuc) {
        hata = std::move(*sonuc);
        return;
    }
    // Recorded as soon as the program has started, since these clients send no messages back. A
    // viewer session is recorded only when its Baglandi message arrives.
    son_ekle({k.adres, k.ad, std::nullopt, unix_saniye(), k.tur});
    bilgi = {std::string(rdp_mi ? "Uzak Masaüstü" : "SSH") + " açılıyor: " + k.ad, baglam->simdi()};
}

void Arayuz::oturum_baslat(std::string hedef, std::optional<std::string> ad,
                           const std::string& sifre, std::optional<std::string> kaydedilecek,
                           bool kayitli_sifreyle) {
    // The number is used up even if the start fails, so a late message can never meet a newer
    // session with the same number.
    const uint64_t no = ++oturum_sayaci;
    if (auto h = eylem::quorvel(no, hedef, sifre, gonderici())) {
        hata = std::move(*h);
        return;
    }
    // The child already runs here, but its messages are handled on this same thread later, so they
    // find the session in the list.
    oturumlar.push_back(
        {std::move(hedef), std::move(ad), std::move(kaydedilecek), no, kayitli_sifreyle});
}

// With `kaydet` the password is only kept with the session; it is stored when the child reports
// Kalici, and dropped with the session if that never comes.
void Arayuz::oturum_ac(std::string hedef, std::optional<std::string> ad, const std::string& sifre,
                       bool kaydet) {
    oturum_baslat(std::move(hedef), std::move(ad), sifre,
                  kaydet ? std::optional<std::string>(sifre) : std::nullopt, false);
}

void Arayuz::sifreyi_kaydet(const std::string& hedef, const std::string& ad,
                            const std::string& sifre) {
    // An open address book takes precedence; the local store is used only without a client, and
    // its outcome is known and shown at once.
    if (istemci) {
        // The notice comes with the job's answer: a store that cannot be
        // written (or has no data key to seal the password) must not be
        // reported as having kept it.
        defter_isi_baslat(
            defter::sifre_kaydetme_isi(hedef, ad, sifre),
            std::pair{std::string(adres_defterine_kaydedildi), std::string(sifre_kaydedilemedi)});
        return;
    }
    try {
        defter::yerel_sifre_yaz(hedef, sifre);
        bilgi = {"Şifre bu bilgisayara kaydedildi", baglam->simdi()};
    } catch (const std::exception& e) {
        hata = std::string(sifre_kaydedilemedi) + e.what();
    }
}

namespace {

// Works for each message type that has a `no`. The pointer leads into the vector and is valid only
// until a session is added or removed; null means the session has already ended.
template <class M>
Oturum* oturum_bul(std::vector<Oturum>& oturumlar, const M& m) {
    for (auto& o : oturumlar)
        if (o.no == m.no) return &o;
    return nullptr;
}

}  // namespace

void Arayuz::oturum_mesaji(Mesaj::Baglandi& m) {
    Oturum* o = oturum_bul(oturumlar, m);
    if (!o) return;
    // Copied here, because the next line moves the name out of the message. From now on the name
    // sent by the child stands in for the one the session was started with.
    o->ad = m.ad;
    son_ekle({o->hedef, std::move(m.ad), m.numara, unix_saniye(), defter::Tur::Quorvel});
}

void Arayuz::oturum_mesaji(const Mesaj::Kalici& m) {
    Oturum* o = oturum_bul(oturumlar, m);
    if (!o) return;
    // Taken out of the session as it is read, so a second Kalici finds nothing and the password is
    // saved once.
    auto sifre = std::exchange(o->kaydedilecek_sifre, std::nullopt);
    if (sifre) sifreyi_kaydet(o->hedef, o->ad.value_or(""), *sifre);
}

void Arayuz::oturum_mesaji(Mesaj::Bitti& m) {
    auto it = std::find_if(oturumlar.begin(), oturumlar.end(),
                           [&](const Oturum& o) { return o.no == m.no; });
    if (it == oturumlar.end()) return;
    // Moved out before the erase, which would leave `it` pointing at another session or at the
    // end.
    Oturum o = std::move(*it);
    oturumlar.erase(it);
    if (!m.metin) return;
    // Only a locally saved password is deleted and asked for again; if it stayed, hedefe_baglan
    // would send it on the next attempt too. A password typed by hand or taken from the book falls
    // through to the error text.
    if (o.kayitli_sifreyle && m.metin->find("Şifre yanlış") != std::string::npos) {
        try {
            defter::yerel_sifre_yaz(o.hedef, std::nullopt);
        } catch (const std::exception&) {
            // The dialog opens again either way; a stale saved password
            // that could not be removed is asked for once more next time.
        }
        pencere = pencereler::SifreSor{o.hedef, "", o.ad, true, true};
        return;
    }
    // For example "Ofis: " and the end text; a session without a name shows its target.
    hata = o.ad.value_or(o.hedef) + ": " + *m.metin;
}

void Arayuz::son_ekle(SonBaglanti son) {
    son_listeye_ekle(son_baglantilar, std::move(son));
    // The same three states as `sik_okunamadi`: none saves, a text is reported once, an empty
    // string stays silent. The list in memory is updated in each case.
    if (son_okunamadi) {
        // Entries that could not be read stay in the file rather than be
        // replaced by this window's list; said once.
        if (!son_okunamadi->empty())
            hata = "Son bağlantılar kaydedilmedi: " + std::string(son_baglantilar_dosyasi) +
                   " okunamadı (" + *son_okunamadi + ")";
        son_okunamadi = std::string();
        return;
    }
    try {
        son_baglantilari_kaydet(ortam.veri_klasoru, son_baglantilar);
    } catch (const std::exception&) {
        // Not reported: the list in memory stays as updated.
    }
}

void yeniden_ac() {
    std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"), const_cast<char*>("--yeniden"),
                               nullptr};
    std::error_code hk;
    auto yol = std::filesystem::read_symlink("/proc/self/exe", hk);
    std::string ad = hk ? std::string("/proc/self/exe") : yol.string();
    // Replaces the placeholder with the resolved path, so the new process sees it as its name;
    // `ad` must live until the spawn returns. The program itself is still started through the
    // link.
    argv[0] = ad.data();
    pid_t pid = 0;
    // A failure to start is not reported: this process ends either way.
    (void)::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
    bitir();
}

}  // namespace movra_connect::arayuz
