/*
 * Runs the application's state behind the window: it gathers results from background work, draws
 * one frame from them and carries out what the user asked for. Background senders put a `Mesaj`
 * into the mutex-guarded `MesajKanali` and request a repaint; `ui` empties that queue first, then
 * draws the page and the dialogs, and runs the collected actions last. `yeni` builds the state and
 * starts the background work, except with sample data, where `ornek_veri` fills the same fields
 * and the address book, the update check, the status watch and the scan are not started. The
 * destructor closes the channel before it waits for a running incoming session.
 */
#include "arayuz/mod.h"

#include <SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "arayuz/arka_plan.h"
#include "arayuz/gorunumler.h"
#include "arayuz/pencereler/cerceve.h"
#include "arayuz/pencereler/islemler.h"
#include "arayuz/ust.h"
#include "cekirdek/kimlik.h"
#include "pano.h"
#include "sistem.h"

namespace movra_connect::arayuz {

using namespace std::chrono_literals;

namespace {

// The window redraws at least this often even when nothing happens.
constexpr auto azami_bekleme = 2s;
// Frames drawn before the screenshot is taken, so that every deferred layout
// (popups, measured rows) has settled.
constexpr uint32_t goruntu_karesi = 30;

// The text is copied into a string at once, because the pointer `getenv` returns can be
// invalidated by a later change to the environment. A variable set to an empty text is returned as
// an empty string, not as unset.
std::optional<std::string> ortam_degiskeni(const char* ad) {
    const char* d = std::getenv(ad);
    if (!d) return std::nullopt;
    std::string deger(d);
    // A value that is not valid UTF-8 counts as unset.
    if (pencereler::utf8_onar(deger) != deger) return std::nullopt;
    return deger;
}

}  // namespace

// `ui` asks this when the search shortcut arrives: on these pages the search stays where it is,
// from other pages it first goes back to `son_defter_sayfasi`.
bool Sayfa::defter_sayfasi_mi() const {
    return mi<Tumu>() || mi<SikKullanilanlar>() || mi<Cevrimici>() || mi<Sube>() || mi<Subesiz>();
}

// Returns false once the receiver has closed, and the message is then dropped.
// `MesajGonderici::gonder` relies on this result to avoid waking a window that will not read the
// message.
bool MesajKanali::gonder(Mesaj m) {
    std::lock_guard k(kilit_);
    if (!alici_var_) return false;
    kuyruk_.push_back(std::move(m));
    return true;
}

// Takes the oldest message, so messages are handled in the order they were queued. The lock is
// released on return, before the caller handles the message, so handling one does not hold up
// senders.
std::optional<Mesaj> MesajKanali::al() {
    std::lock_guard k(kilit_);
    if (kuyruk_.empty()) return std::nullopt;
    Mesaj m = std::move(kuyruk_.front());
    kuyruk_.pop_front();
    return m;
}

// The flag and the queue change under one lock: a concurrent `gonder` either queues before the
// clear and is wiped, or sees the flag and is refused. Nothing can be left in the queue
// afterwards.
void MesajKanali::alici_kapandi() {
    std::lock_guard k(kilit_);
    alici_var_ = false;
    kuyruk_.clear();
}

// The message is queued before the repaint is requested, so the frame that this wakes finds it in
// the channel.
void MesajGonderici::gonder(Mesaj m) const {
    if (kanal_->gonder(std::move(m))) yenileme_->yenile();
}

Ortam Ortam::surecten() {
    return {
        .veri_klasoru = sistem::veri_klasoru(),
        .ornek = ortam_degiskeni("MOVRA_ORNEK"),
        .tema = ortam_degiskeni("MOVRA_TEMA"),
        .kaydet_yolu = ortam_degiskeni("MOVRA_ARAYUZ_KAYDET"),
        .sunucu = ortam_degiskeni("MOVRA_SUNUCU"),
        .tarama_hedefi = yayin_hedefi(),
        .guncelleme = GuncellemeAyari{},
        .defter_muhru = defter::sistem_muhru(),
    };
}

// The order matters: the data folder in `ortam` must be set before the two lists are loaded from
// it, and the favourites must be loaded before `ornek_veri`, which replaces them with its own ids.
std::unique_ptr<Arayuz> Arayuz::yeni(Baglam& baglam, Ortam ortam,
                                     std::optional<HostBaslatma> host_baslatma) {
    auto a = std::make_unique<Arayuz>();
    a->ortam = std::move(ortam);
    // Only the address is kept, so the `Baglam` must outlive this object.
    a->baglam = &baglam;
    a->calisma = std::make_unique<Calisma>();
    a->host_baslat(std::move(host_baslatma));
    auto sik = sik_kullanilanlari_yukle(a->ortam.veri_klasoru);
    a->sik_kullanilanlar = std::move(sik.ids);
    a->sik_okunamadi = std::move(sik.okunamadi);
    auto son = son_baglantilar_yukle(a->ortam.veri_klasoru);
    a->son_baglantilar = std::move(son.liste);
    a->son_okunamadi = std::move(son.okunamadi);
    a->onizleme_yolu = a->ortam.kaydet_yolu;
    a->islemler = pencereler::arayuz_islemleri(*a);
    // Sample mode leaves here, so the stored address book is not opened over the sample one and no
    // status watch or scan is started. The host has already been given its start settings above.
    if (a->ortam.ornek) {
        a->ornek_veri(*a->ortam.ornek);
        return a;
    }
    a->defter_ac();
    a->guncelleme_denetimini_baslat();
    a->sunucu = a->ortam.sunucu;
    // The watch shares `izlenen_numaralar` with this object: `mesaji_isle` replaces the numbers in
    // it under its mutex whenever a new address book arrives. Without a configured server no watch
    // runs.
    if (a->sunucu)
        asio::co_spawn(a->calisma->yurutucu(),
                       durum_izle(a->gonderici(), *a->sunucu, a->izlenen_numaralar),
                       asio::detached);
    if (a->ortam.tarama_hedefi) a->tara();
    return a;
}

Arayuz::~Arayuz() {
    // Closed first, so that tasks still running during the wait below can send without filling a
    // queue nobody reads or requesting repaints.
    kanal->alici_kapandi();
    // An incoming session still running is cut and awaited, so that its
    // viewer learns of the end at once: the runtime's end would drop the
    // session's tasks where they stand, and the viewer would wait for its
    // idle time-out.
    if (!host || !*oturum_suruyor) return;
    kesme->uyandir();
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms, so the window closes soon after the session ends, and gives up after 10
    // seconds so that a stuck session cannot keep the program open.
    while (*oturum_suruyor && std::chrono::steady_clock::now() < son)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A session that did not end in time is dropped with the runtime; say
    // so, since its viewer then waits for its idle time-out.
    if (*oturum_suruyor)
        std::fprintf(stderr,
                     "Uyarı: gelen oturum 10 saniyede bitmedi; pencere yine de kapanıyor\n");
}

// One frame, in a fixed order: messages, host state, shortcuts, the page, the dialogs, dropped
// files, then actions. Actions run after the drawing, so what they change shows in the next frame,
// which is requested at the end.
void Arayuz::ui() {
    Baglam& b = *baglam;
    // Messages are handled before the dialog index and the page are noted below, so a dialog
    // opened by a message is not seen as a change there; `mesaj_vardi` covers that case.
    const bool mesaj_vardi = mesajlari_al() > 0;
    host_durumu();
    // What the frame draws from, to tell whether it changed anything.
    const int pencere_once = pencere ? static_cast<int>(pencere->index()) : -1;
    const Sayfa sayfa_once = sayfa;

    if (onizleme_yolu) {
        ++kare_sayaci;
        b.yenileme()->yenile();
        // Compared with equality, so the screenshot is requested on the 30th frame and not again
        // on the ones after it. The repaint request above keeps frames coming until then even when
        // nothing happens.
        if (kare_sayaci == goruntu_karesi) b.istekler().ekran_goruntusu = true;
    }
    const Palet& p = Palet::sec(b.koyu_mu());
    b.yenileme()->yenile(azami_bekleme);

    if (b.kisayol_al(SDL_SCANCODE_F)) {
        // Goes back to an address book page only when a book is loaded; otherwise the page stays
        // and just the focus is requested.
        if (!sayfa.defter_sayfasi_mi() && defter) sayfa = son_defter_sayfasi;
        b.odak_iste("genel-arama");
    }
    if (b.kisayol_al(SDL_SCANCODE_K)) {
        sayfa = Sayfa::Baglan{};
        b.odak_iste("hedef-kutusu");
    }

    const ImGuiViewport* gorunum = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(gorunum->Pos);
    ImGui::SetNextWindowSize(gorunum->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(p.zemin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);  // square to the window's edges
    // NoBringToFrontOnFocus keeps this full-size window behind the dialogs when it is clicked;
    // without it, a click on the page could cover them.
    constexpr ImGuiWindowFlags kok_bayraklari =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
    std::vector<Eylem> yeni_eylemler;
    ImGui::Begin("##ana", nullptr, kok_bayraklari);
    ust::ciz(*this, p, yeni_eylemler);
    gorunumler::ciz(*this, p, yeni_eylemler);
    ImGui::End();
    // Must match the pushes above, two style variables and one colour, and come before the dialogs
    // are drawn, or they would inherit the square, borderless look.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (!islemler)
        islemler = pencereler::eksik_islemler([this](std::string m) { hata = std::move(m); });
    pencereler::ciz(*this, b, p, yeni_eylemler, *islemler);
    // Appended rather than assigned, so actions already waiting in `eylemler` keep their place
    // ahead of this frame's.
    std::move(yeni_eylemler.begin(), yeni_eylemler.end(), std::back_inserter(eylemler));

    // A dropped file replaces whatever dialog is open. The dialogs of this frame are already
    // drawn, so the import form first appears in the next one.
    if (auto yol = csv_birakilan(b.birakilanlar()))
        pencere = pencereler::CsvIceAktar{pencereler::CsvForm::dosyadan(*yol)};

    const bool eylem_vardi = !eylemler.empty();
    eylemleri_isle();

    // A frame that handled messages, ran actions, opened or closed a dialog
    // or switched the page has changed what the window shows: the next
    // frame draws it at once rather than at the next timed repaint.
    const int pencere_sonra = pencere ? static_cast<int>(pencere->index()) : -1;
    if (mesaj_vardi || eylem_vardi || pencere_once != pencere_sonra || !(sayfa_once == sayfa))
        b.yenileme()->yenile();
}

// Runs until the channel is empty, including messages that arrive meanwhile, and returns how many
// were handled; `ui` uses a non-zero count to request another frame.
std::size_t Arayuz::mesajlari_al() {
    std::size_t n = 0;
    for (; auto m = kanal->al(); ++n) mesaji_isle(std::move(*m));
    return n;
}

// The branch is picked at compile time from the type the variant holds. The message is owned here,
// so the branches move data out of it instead of copying.
void Arayuz::mesaji_isle(Mesaj m) {
    std::visit(
        [&](auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, Mesaj::YerelAg>) {
                // Only this computer's own number is dropped: default host
                // names ("debian", "localhost") are shared by many computers,
                // and a namesake is still another computer.
                std::erase_if(d.bilgisayarlar, [&](const YerelBilgisayar& y) {
                    // While this computer's own number is not known yet, nothing is removed.
                    return numara && y.numara == *numara;
                });
                yerel_ag = std::move(d.bilgisayarlar);
                // The local list decides part of what `durum` answers, so the version moves here
                // just as it does for a new book and for new statuses.
                ++defter_surumu;
                taraniyor = false;
            } else if constexpr (std::is_same_v<T, Mesaj::Defter>) {
                // Cleared for a failure as well as a success, since either way the pending
                // operation has answered.
                defter_isleniyor = false;
                if (auto* gorunum = std::get_if<defter::Defter>(&d.sonuc)) {
                    std::vector<uint32_t> numaralar;
                    // The numbers are collected before the book is moved into `defter` below.
                    // Entries of another type, or whose address does not parse as a number, are
                    // not watched.
                    for (const auto& k : gorunum->kayitlar)
                        if (k.icerik.tur == defter::Tur::Quorvel)
                            if (auto n = cekirdek::kimlik::numara_coz(k.icerik.adres))
                                numaralar.push_back(*n);
                    {
                        // The extra block limits the lock to the swap of the list, so the status
                        // watch is not held up by the rest of this branch.
                        std::lock_guard k(izlenen_numaralar->first);
                        izlenen_numaralar->second = std::move(numaralar);
                    }
                    defter = std::move(*gorunum);
                    ++defter_surumu;
                    defter_hatasi.reset();
                    pencereler::defter_yaniti(pencere, d.sonuc);
                    if (d.bildirim) bilgi = {std::move(d.bildirim->first), baglam->simdi()};
                } else if (d.bildirim) {
                    // A failure is reported in one place: with a notice text it goes to `hata`
                    // behind that text, otherwise to the open dialog, and only if the dialog does
                    // not take it to `defter_hatasi`. The book already loaded stays as it is.
                    hata = d.bildirim->second + std::get<std::string>(d.sonuc);
                } else if (!pencereler::defter_yaniti(pencere, d.sonuc)) {
                    defter_hatasi = std::move(std::get<std::string>(d.sonuc));
                }
            } else if constexpr (std::is_same_v<T, Mesaj::Durumlar>) {
                // Merged into the map: numbers missing from this message keep their last known
                // status.
                for (auto [n, v] : d.durumlar) durumlar[n] = v;
                ++defter_surumu;
            } else if constexpr (std::is_same_v<T, Mesaj::Baglandi> ||
                                 std::is_same_v<T, Mesaj::Kalici> ||
                                 std::is_same_v<T, Mesaj::Bitti>) {
                oturum_mesaji(d);
            } else if constexpr (std::is_same_v<T, Mesaj::Host>) {
                host_olayi(d.olay);
            } else if constexpr (std::is_same_v<T, Mesaj::Hizmet>) {
                if (!d.hata) yeniden_ac();
                if (pencere) pencereler::hata(*pencere, std::move(*d.hata));
            } else if constexpr (std::is_same_v<T, Mesaj::OnayIstegi>) {
                // Replaces any open dialog. The id is kept in the dialog so that a later
                // `OnayGeri` can be matched to this very request.
                pencere = pencereler::BaglantiIstegi{std::move(d.ad), baglam->simdi(), d.id};
                baglam->istekler().one_getir = true;
            } else if constexpr (std::is_same_v<T, Mesaj::GuncellemeVar> ||
                                 std::is_same_v<T, Mesaj::DenetimSonucu> ||
                                 std::is_same_v<T, Mesaj::IndirmeSonucu>) {
                guncelleme_mesaji(d);
            } else if constexpr (std::is_same_v<T, Mesaj::OnayGeri>) {
                auto* istek =
                    pencere ? std::get_if<pencereler::BaglantiIstegi>(&*pencere) : nullptr;
                // Closes only the request with the same id: if request 7 was replaced by request
                // 8, the withdrawal of 7 leaves 8 open.
                if (istek && istek->id == d.id) pencere.reset();
            }
        },
        m.deger);
}

void Arayuz::host_olayi(const cekirdek::oturum::HostOlayi& olay) {
    if (auto* b = std::get_if<cekirdek::oturum::Baglandi>(&olay)) {
        gelen_oturum = {b->ad, b->numara};
        gelen_baslangic = baglam->simdi();
        baglam->istekler().dikkat = true;
    } else if (std::holds_alternative<cekirdek::oturum::Bitti>(olay)) {
        gelen_oturum.reset();
        gelen_baslangic.reset();
    }
}

// An empty result means unknown, which is different from false. A computer found on the local
// network counts as reachable even when `durumlar` says otherwise, because that list is asked
// first.
std::optional<bool> Arayuz::durum(const defter::KayitIcerik& icerik) const {
    if (icerik.tur != defter::Tur::Quorvel) return std::nullopt;
    auto n = cekirdek::kimlik::numara_coz(icerik.adres);
    if (!n) return std::nullopt;
    for (const auto& y : yerel_ag)
        if (y.numara == *n) return true;
    if (durumlar.empty()) return std::nullopt;
    auto it = durumlar.find(*n);
    if (it == durumlar.end()) return std::nullopt;
    return it->second;
}

void Arayuz::onizleme_kaydi(uint32_t genislik, uint32_t yukseklik, std::span<const uint8_t> rgba) {
    if (onizleme_yolu) {
        if (auto png = pano::png_kodla(genislik, yukseklik, rgba)) {
            std::ofstream dosya(*onizleme_yolu, std::ios::binary | std::ios::trunc);
            dosya.write(reinterpret_cast<const char*>(png->data()),
                        static_cast<std::streamsize>(png->size()));
        }
    }
    // Set even when there is no path or the encoding fails, so a screenshot run ends either way.
    bitti = true;
}

std::string ne_zaman(uint64_t zaman, uint64_t simdi) {
    // The subtraction is unsigned, so a time in the future would wrap to a huge number; it counts
    // as 0 and reads "az önce". The divisions round down: 3,599 seconds give 59 minutes, and
    // 172,800 give 2 days. "dün" means 24 to 48 hours ago, not the calendar day.
    uint64_t d = simdi > zaman ? simdi - zaman : 0;
    if (d < 60) return "az önce";
    if (d < 3'600) return std::to_string(d / 60) + " dk önce";
    if (d < 86'400) return std::to_string(d / 3'600) + " sa önce";
    if (d < 172'800) return "dün";
    return std::to_string(d / 86'400) + " gün önce";
}

std::string ne_zaman(uint64_t zaman) {
    auto simdi = std::chrono::system_clock::now().time_since_epoch();
    auto saniye = std::chrono::duration_cast<std::chrono::seconds>(simdi).count();
    // A system clock set before 1970 gives a negative count, which becomes 0 instead of wrapping.
    return ne_zaman(zaman, saniye < 0 ? 0 : static_cast<uint64_t>(saniye));
}

// The last matching path wins: from "a.CSV", "b.txt" and "c.png" it returns "b.txt". Only the name
// is examined, the whole path is returned.
std::optional<std::string> csv_birakilan(const std::vector<std::string>& yollar) {
    std::optional<std::string> son;
    for (const auto& yol : yollar) {
        std::string ad = std::filesystem::path(yol).filename().string();
        auto nokta = ad.rfind('.');
        // ".csv" alone, "..", and a name without a dot have no extension.
        if (nokta == std::string::npos || nokta == 0 || ad == "..") continue;
        std::string uzanti = ad.substr(nokta + 1);
        // The cast matters: `tolower` is undefined for negative values, which the bytes of a
        // non-ASCII name have where `char` is signed.
        for (auto& c : uzanti) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (uzanti == "csv" || uzanti == "txt") son = yol;
    }
    return son;
}

namespace {

// Sample branches: their three-letter codes are all different.
constexpr std::string_view ornek_subeler[12] = {
    "İstanbul Merkez", "Ankara Kızılay", "İzmir Alsancak", "Bursa Nilüfer",
    "Antalya Lara",    "Konya Selçuklu", "Kadıköy",        "Eskişehir",
    "Gaziantep",       "Şişli",          "Çankaya",        "Trabzon",
};

// The first three letters of a branch name in upper-case ASCII: Turkish
// letters lose their marks ("İ" → "I", "ş" → "S").
std::string sube_kodu(std::string_view ad) {
    struct Harf {
        std::string_view utf8;
        char ascii;
    };
    static constexpr Harf turkce[] = {{"İ", 'I'}, {"ı", 'I'}, {"Ş", 'S'}, {"ş", 'S'},
                                      {"Ğ", 'G'}, {"ğ", 'G'}, {"Ç", 'C'}, {"ç", 'C'},
                                      {"Ö", 'O'}, {"ö", 'O'}, {"Ü", 'U'}, {"ü", 'U'}};
    std::string kod;
    // Letters are matched as whole UTF-8 sequences first, since they take two bytes. What is not
    // in the table is read byte by byte, and bytes that are not letters are skipped. "Şişli" gives
    // S, I, S. A name with fewer than three letters gives a shorter code.
    while (!ad.empty() && kod.size() < 3) {
        bool bulundu = false;
        for (const auto& h : turkce)
            if (ad.starts_with(h.utf8)) {
                kod += h.ascii;
                ad.remove_prefix(h.utf8.size());
                bulundu = true;
                break;
            }
        if (bulundu) continue;
        unsigned char c = static_cast<unsigned char>(ad.front());
        if (std::isalpha(c)) kod += static_cast<char>(std::toupper(c));
        ad.remove_prefix(1);
    }
    return kod;
}

}  // namespace

void Arayuz::ornek_veri(const std::string& deger) {
    using defter::Renk;
    using defter::Tur;
    defter::Defter d;
    for (int i = 0; i < 12; ++i) {
        std::string grup = "g" + std::to_string(i);
        d.gruplar.push_back({grup, std::string(ornek_subeler[i])});
        // Between 3 and 7 entries: branch 0 gets 3, branch 3 gets 6, and branch 6, which the
        // sample pages show, gets 7. The 1,000 numbers set aside per branch below therefore never
        // overlap; entry 2 of branch 6 is 300,006,002.
        const int adet = i == 6 ? 7 : (i % 4) + 3;
        const std::string kod = sube_kodu(ornek_subeler[i]);
        for (int m = 1; m <= adet; ++m) {
            uint32_t no =
                300'000'000u + 1'000u * static_cast<uint32_t>(i) + static_cast<uint32_t>(m);
            defter::Kayit k;
            k.id = "k" + std::to_string(i) + "-" + std::to_string(m);
            k.grup = grup;
            k.icerik.tur = Tur::Quorvel;
            k.icerik.ad = kod + "-KASA-" + std::to_string(m);
            k.icerik.adres = cekirdek::kimlik::numara_metni(no);
            k.icerik.etiketler = {"Yazarkasa"};
            if (i == 6 && m == 2) k.icerik.etiketler.push_back("Arızalı");
            if (i == 6 && m == 4) k.icerik.etiketler.push_back("Bakımda");
            d.kayitlar.push_back(std::move(k));
            // Every fourth entry is offline, so both states appear in each branch that has at
            // least four.
            durumlar[no] = m % 4 != 0;
        }
    }
    auto ekle = [&](std::string id, Tur tur, std::string ad, std::string adres,
                    std::vector<std::string> etiketler) -> defter::KayitIcerik& {
        defter::Kayit k;
        k.id = std::move(id);
        k.grup = "g6";
        k.icerik.tur = tur;
        k.icerik.ad = std::move(ad);
        k.icerik.adres = std::move(adres);
        k.icerik.etiketler = std::move(etiketler);
        d.kayitlar.push_back(std::move(k));
        // The reference points into the vector and is invalid once another entry is added and the
        // vector grows, so it must be used before the next `ekle`, as `rdp` is.
        return d.kayitlar.back().icerik;
    };
    ekle("m1", Tur::Quorvel, "MRK-MUDUR", cekirdek::kimlik::numara_metni(905'318'260), {"Müdür"});
    durumlar[905'318'260] = true;
    auto& rdp = ekle("r1", Tur::Rdp, "MRK-SUNUCU", "10.6.0.10", {"Kritik", "Sunucu"});
    rdp.port = 3389;
    rdp.kullanici = "KADIKOY\\yonetici";
    ekle("s1", Tur::Ssh, "MRK-KAMERA", "kamera@10.6.0.21", {"Kamera"});
    ekle("s2", Tur::Ssh, "MRK-YEDEK", "yedek@10.6.0.22", {"Sunucu"});
    d.etiketler = defter::varsayilan_etiketler();
    d.etiketler.push_back({"Arızalı", Renk::Kirmizi});
    d.etiketler.push_back({"Müdür", Renk::Mor});
    d.etiketler.push_back({"Kamera", Renk::Gri});
    defter = std::move(d);
    ++defter_surumu;
    // These ids must exist among the entries built above.
    sik_kullanilanlar = {"k6-1", "m1", "r1", "k11-1"};
    yerel_ag = {{482'915'307, "192.168.1.40:7070", "KASA-OFIS01"}};

    // Words are searched anywhere in the value, so several can be combined. They are applied in
    // the order below, and a later one overrides an earlier page: "sube,defter" ends on `Tumu`
    // with "k6-1" selected.
    auto icerir = [&](std::string_view kelime) { return deger.find(kelime) != std::string::npos; };
    if (icerir("sube")) {
        sayfa = Sayfa::Sube{"g6"};
        secili = "k6-2";
    }
    if (icerir("ara")) arama = "kasa 3";
    if (icerir("defter")) {
        sayfa = Sayfa::Tumu{};
        secili = "k6-1";
    }
    if (icerir("yaz")) {
        hedef_metni = "mrk";
        oneriler_acik = true;
        baglam->odak_iste("hedef-kutusu");
    }
    if (icerir("gecmis")) sayfa = Sayfa::Gecmis{};
    if (icerir("bagli")) gelen_oturum = {"DESTEK-PC", 614'207'835};
    if (icerir("ekle"))
        for (const auto& k : defter->kayitlar)
            if (k.id == "r1")
                pencere = pencereler::KayitFormu{pencereler::KayitForm::yeni("g6", k.icerik)};
    if (ortam.tema == "acik") baglam->tercih_ata(TemaTercihi::Acik);
    if (ortam.tema == "koyu") baglam->tercih_ata(TemaTercihi::Koyu);
    if (icerir("ayarlar")) {
        sayfa = Sayfa::Ayarlar{};
        // Reads the single digit after the eight characters of "ayarlar-": "ayarlar-2" stores 2.
        // Without a digit there, only the page is switched.
        auto n = deger.find("ayarlar-");
        if (n != std::string::npos && n + 8 < deger.size() &&
            std::isdigit(static_cast<unsigned char>(deger[n + 8])))
            baglam->gecici_yaz("ayar_sekme", deger[n + 8] - '0');
    }
}

}  // namespace movra_connect::arayuz
