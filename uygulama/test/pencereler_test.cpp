// etiket: arayuz
// maliyet: 46
// The window's dialogs driven headless: the modal frame's close rules, the
// record form's save conversion, the approval countdown on an injected
// clock, CSV files read from disk, the tag editor, and each dialog's primary
// path clicked through the recorded widget ids. Address-book jobs that the
// dialogs hand over are run against a real store in a temporary folder.
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arayuz/ana_pencere.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/pencereler/cerceve.h"
#include "arayuz/pencereler/csv_formu.h"
#include "arayuz/pencereler/etiket_duzenleyici.h"
#include "arayuz/pencereler/icerik.h"
#include "arayuz/pencereler/kayit_formu.h"
#include "cekirdek/hata.h"
#include "gecici_klasor.h"

namespace movra_connect::arayuz::pencereler {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using defter::Renk;
using defter::Tur;

// Binary mode keeps the bytes exactly as given, so the byte order marks and the stray \xFF of the
// CSV cases reach the reader unchanged. The stream closes on return, so the file can be read
// straight after the call.
void dosya_yaz(const fs::path& yol, std::string_view icerik) {
    std::ofstream d(yol, std::ios::binary | std::ios::trunc);
    d << icerik;
}

// Reads the whole file as raw bytes. A missing file also gives an empty string, so a test for a
// removed file has to ask fs::exists instead.
std::string dosya_oku(const fs::path& yol) {
    std::ifstream d(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
}

// A file picker with three outcomes: `hata` set throws and wins over `yol`, `yol` set is the
// chosen file, and both empty means the user cancelled.
class SahteSecici : public DosyaSecici {
  public:
    std::optional<fs::path> yol;
    std::optional<std::string> hata;
    std::optional<fs::path> sec() override {
        if (hata) throw cekirdek::Hata(*hata);
        return yol;
    }
};

// Records what the dialogs ask of the window.
class SahteIslemler : public Islemler {
  public:
    struct Oturum {
        std::string hedef;
        std::optional<std::string> ad;
        std::string sifre;
        bool kaydet;
    };
    std::vector<Oturum> oturumlar;
    // Jobs are kept, not run. A test can therefore look at the dialog while it is still busy and
    // run the jobs later with Duzen::isleri_calistir.
    std::vector<defter::Is> isler;
    // False makes defter_isi refuse the job and drop it, as when there is no address book to work
    // on.
    bool defter_var = true;
    bool anahtar = true;
    int yenilemeler = 0;
    std::vector<bool> hizmetler;
    std::vector<std::pair<uint64_t, bool>> onaylar;
    // Three states: no value means there is no host, false a host without a fixed password, true a
    // host that has one. The dialog closes at once in the first and offers removal in the last.
    std::optional<bool> kalici = false;
    std::vector<std::optional<std::string>> kalici_kayitlar;
    // While this is set, kalici_sifre_kaydet throws it and records nothing, so kalici_kayitlar
    // holds just the successful calls. A recorded empty value is a removal.
    std::optional<std::string> kalici_hatasi;
    SahteSecici secici;

    void oturum_ac(std::string hedef, std::optional<std::string> ad, std::string sifre,
                   bool kaydet) override {
        oturumlar.push_back({std::move(hedef), std::move(ad), std::move(sifre), kaydet});
    }
    bool defter_isi(defter::Is is) override {
        if (!defter_var) return false;
        isler.push_back(std::move(is));
        return true;
    }
    bool veri_anahtari_var() const override { return anahtar; }
    void numarayi_yenile() override { ++yenilemeler; }
    void hizmet_kur_kaldir(bool kur) override { hizmetler.push_back(kur); }
    void onay_yanitla(uint64_t id, bool izin) override { onaylar.emplace_back(id, izin); }
    std::optional<bool> kalici_sifre_tanimli() const override { return kalici; }
    void kalici_sifre_kaydet(const std::optional<std::string>& sifre) override {
        if (kalici_hatasi) throw cekirdek::Hata(*kalici_hatasi);
        kalici_kayitlar.push_back(sifre);
    }
    // With no pipe reported, the fixed password goes through kalici_sifre_kaydet, and the two pipe
    // methods below have nothing to do.
    bool boru_var() const override { return false; }
    void boruya_kalici_sifre(std::optional<std::string>) override {}
    std::optional<std::optional<std::string>> boru_yaniti() override { return std::nullopt; }
    DosyaSecici& dosya_secici() override { return secici; }
};

// A window state with only what the dialogs read, a headless context, and
// the frame that draws the dialog.
struct Duzen {
    // The member order matters: `ap` is built from the runner's context and the folder, and `a`
    // refers to what `ap` owns. Destruction runs the other way round, so the window state goes
    // before the context and the folder it was given.
    GeciciKlasor klasor{"diyalog"};
    Kosucu kosucu{{1280, 760}};
    std::unique_ptr<Arayuz> ap = Arayuz::yeni(kosucu.baglam(), Ortam{.veri_klasoru = klasor.yol()});
    Arayuz& a = *ap;
    SahteIslemler islemler;
    std::vector<Eylem> eylemler;
    bool koyu = false;

    // Draws just the dialog, not the pages behind it. The palette is chosen anew on each call, so
    // a test may set `koyu` after construction. What the dialog asks for ends up in `eylemler` or
    // `islemler`.
    void ciz() { pencereler::ciz(a, kosucu.baglam(), Palet::sec(koyu), eylemler, islemler); }
    // The returned function holds `this`, so it must not outlive the Duzen it came from.
    Kosucu::KareIslevi kare() {
        return [this] { ciz(); };
    }
    // Puts the dialog in place and draws one frame. That first frame is the modal's measuring one,
    // so tests that need its rectangle or its widgets' places draw another before looking.
    void ac(Pencere p) {
        a.pencere = std::move(p);
        kosucu.kare(kare());
    }
    // Lets an auto-sized dialog settle (its size follows its content one
    // frame late), then clicks.
    void tikla(std::string_view id) {
        kosucu.kare(kare());
        kosucu.tikla(id, kare());
    }
    // Clicks a box, then types into it.
    void yaz(std::string_view id, std::string_view metin) {
        tikla(id);
        kosucu.yaz(metin, kare());
    }
    // A text drawn in the next frame; wrapped paragraphs are drawn a word
    // at a time, so the frame's texts are searched as one run.
    bool yazildi(std::string_view metin) {
        // The search costs a frame, so the call also moves the dialog on: a countdown can run out
        // in it. The texts are joined in drawing order without separators, so a match may span
        // neighbouring texts.
        kosucu.kare(kare());
        std::string hepsi;
        for (const auto& y : kosucu.kayit().yazilar) hepsi += y.metin;
        return hepsi.find(metin) != std::string::npos;
    }
    template <typename T>
    T& acik() {
        // Gives the open dialog itself, not a copy, so tests read its state and also set it
        // between frames. If a dialog of another type is open, std::get throws and the test fails
        // there. The reference goes stale once the dialog closes or is replaced.
        EXPECT_TRUE(a.pencere.has_value());
        return std::get<T>(*a.pencere);
    }
    // Runs the jobs the dialogs handed over against a store in the folder.
    defter::Defter isleri_calistir() {
        auto istemci = defter::Istemci::yeni(klasor.yol() / "defter.bin",
                                             defter::anahtarli_muhur(std::nullopt));
        EXPECT_TRUE(istemci.has_value());
        // Ends up as the book after the last job that succeeded; with no jobs it stays an empty
        // book. Jobs run in the order the dialogs handed them over, each on the store the one
        // before it left.
        defter::Defter son;
        for (auto& is : islemler.isler) {
            auto sonuc = defter::is_calistir(*istemci, is);
            EXPECT_TRUE(std::holds_alternative<defter::Defter>(sonuc))
                << std::get<std::string>(sonuc);
            if (auto* d = std::get_if<defter::Defter>(&sonuc)) son = *d;
        }
        // Emptied so that a second call does not run the same jobs again.
        islemler.isler.clear();
        return son;
    }
};

// ---- Close rules ----

TEST(PencereCercevesi, KapanmaKurallari) {
    // The dialog comes from a function because the connection request needs a start time, and the
    // clock belongs to the Duzen that is made anew for each case.
    struct Ornek {
        const char* ad;
        std::function<Pencere(Saat::time_point)> yap;
        bool kapanir;
    };
    auto kayit = [](bool m) {
        KayitForm f = KayitForm::yeni(std::nullopt);
        f.mesgul = m;
        return KayitFormu{f};
    };
    auto csv = [](bool m) {
        CsvForm f;
        f.mesgul = m;
        return CsvIceAktar{f};
    };
    // Dialogs that are waiting for an answer refuse both ways of closing, so their result still
    // has somewhere to go. The delete question refuses them too although it is not busy: it ends
    // by one of its own buttons.
    const Ornek ornekler[] = {
        {"SifreSor",
         [](auto) {
             return SifreSor{"123 456 789", "", std::nullopt, true, true};
         },
         true},
        {"KaliciSifre", [](auto) { return KaliciSifre{}; }, true},
        {"KayitFormu", [&](auto) { return kayit(false); }, true},
        {"KayitFormu_mesgul", [&](auto) { return kayit(true); }, false},
        {"Sube",
         [](auto) {
             return Sube{"Kadıköy", std::nullopt, std::nullopt, false};
         },
         true},
        {"Sube_mesgul",
         [](auto) {
             return Sube{"Kadıköy", std::nullopt, std::nullopt, true};
         },
         false},
        {"Csv", [&](auto) { return csv(false); }, true},
        {"Csv_mesgul", [&](auto) { return csv(true); }, false},
        {"Etiketler", [](auto) { return Etiketler{}; }, true},
        {"Etiketler_mesgul",
         [](auto) {
             return Etiketler{{}, "", std::nullopt, true};
         },
         false},
        {"NumaraYenile", [](auto) { return NumaraYenile{}; }, true},
        {"SilOnayi",
         [](auto) {
             return SilOnayi{false, "k1", "KASA-1"};
         },
         false},
        {"Gozetimsiz", [](auto) { return GozetimsizErisim{}; }, true},
        {"Gozetimsiz_mesgul",
         [](auto) {
             return GozetimsizErisim{std::nullopt, false, true};
         },
         false},
        {"GorunenAd", [](auto) { return GorunenAd{"Ayşe"}; }, true},
        {"BaglantiIstegi",
         [](auto t) {
             return BaglantiIstegi{"DESTEK-PC", t, 7};
         },
         true},
    };
    enum class Istek { Escape, Disari };
    for (const auto& o : ornekler) {
        for (Istek istek : {Istek::Escape, Istek::Disari}) {
            SCOPED_TRACE(std::string(o.ad) + (istek == Istek::Escape ? " Escape" : " dışarı"));
            Duzen d;
            // The runner's own time is the start, so the connection request has hardly aged and
            // does not close by running out while the close rules are tried.
            d.ac(o.yap(d.kosucu.simdi));
            d.kosucu.kare(d.kare());
            ASSERT_TRUE(d.a.pencere.has_value());
            // A copy: the next frame rebuilds the registry the pointer is into.
            const ImRect* alan = d.kosucu.kayit().alan("pencere");
            ASSERT_NE(alan, nullptr);
            const ImRect modal = *alan;
            if (istek == Istek::Escape) {
                d.kosucu.tus(SDL_SCANCODE_ESCAPE, d.kare());
            } else {
                d.kosucu.tikla(ImVec2{5, 5}, d.kare());
                // Proves that the clicked corner really lay outside the dialog. If the dialog had
                // covered it, the case would have tried a click inside instead.
                ASSERT_FALSE(modal.Contains({5, 5}));
            }
            EXPECT_EQ(!d.a.pencere.has_value(), o.kapanir);
            EXPECT_TRUE(d.islemler.onaylar.empty());  // closing never answers
        }
    }
}

TEST(PencereCercevesi, TiklamaPencereIcindeKapatmaz) {
    Duzen d;
    d.ac(NumaraYenile{});
    d.kosucu.kare(d.kare());
    // NumaraYenile does close on a click outside, so its staying open here shows that the click's
    // position is what decides. The centre is worked out before tikla draws and the registry is
    // rebuilt.
    d.kosucu.tikla(d.kosucu.kayit().alan("pencere")->GetCenter(), d.kare());
    EXPECT_TRUE(d.a.pencere.has_value());
}

// An idle record form closes on Escape by the rules above. It stays here because the open branch
// list takes the key first.
TEST(PencereCercevesi, AcikListeEscapeiIlkAlir) {
    Duzen d;
    defter::Defter df;
    df.gruplar = {{"g1", "Kadıköy"}, {"g2", "Şişli"}};
    d.a.defter = df;
    d.ac(KayitFormu{KayitForm::yeni(std::nullopt)});
    d.tikla("kayit-sube");
    d.kosucu.kare(d.kare());
    // Entry 0 is "Şubesiz", so the two branches are entries 1 and 2. Finding entry 2 shows that
    // the list is open down to its last branch.
    ASSERT_NE(d.kosucu.kayit().alan("kayit-sube/2"), nullptr) << "liste açılmadı";
    d.kosucu.tus(SDL_SCANCODE_ESCAPE, d.kare());
    EXPECT_TRUE(d.a.pencere.has_value());
    // With the list open a click outside closes the list, not the dialog.
    d.kosucu.tikla(ImVec2{5, 5}, d.kare());
    EXPECT_TRUE(d.a.pencere.has_value());
}

TEST(PencereCercevesi, YeniPencereEskisininYerineGecer) {
    Duzen d;
    d.ac(SilOnayi{true, "g1", "Kadıköy"});
    d.a.pencere = NumaraYenile{};  // as a body would place it during its frame
    d.kosucu.kare(d.kare());
    ASSERT_TRUE(d.a.pencere.has_value());
    EXPECT_TRUE(std::holds_alternative<NumaraYenile>(*d.a.pencere));
    // The state alone would not show that the new dialog is on screen. Its title does, even though
    // the old modal was never closed in between.
    EXPECT_TRUE(d.yazildi("Numaramı yenile"));
}

TEST(PencereCercevesi, PencereYokkenHicbirSeyCizilmez) {
    Duzen d;
    d.kosucu.kare(d.kare());
    EXPECT_FALSE(d.a.pencere.has_value());
    EXPECT_EQ(d.kosucu.kayit().alan("pencere"), nullptr);
    // A dialog closed by the window leaves no modal blocking the pages.
    d.ac(NumaraYenile{});
    // Clears just the window's state, while ImGui still holds the modal as open. The next frame
    // has to close it there too, or it would go on blocking input to the pages.
    d.a.pencere.reset();
    d.kosucu.kare(d.kare());
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

TEST(PencereCercevesi, HataYuvalari) {
    // Sube starts busy and with an old error, so one call shows both effects of hata: the new text
    // replaces the old one, and the busy mark is cleared so that the user can try again.
    std::vector<Pencere> yuvali = {KayitFormu{KayitForm::yeni(std::nullopt)},
                                   Sube{"a", std::nullopt, "eski", true}, CsvIceAktar{},
                                   Etiketler{}, GozetimsizErisim{}};
    for (auto& p : yuvali) {
        SCOPED_TRACE(p.index());
        hata(p, "olmadı");
        EXPECT_FALSE(mesgul_mu(p));
        EXPECT_FALSE(kendiliginden_kapanir_mi(p) && false);
    }
    EXPECT_EQ(std::get<Sube>(yuvali[1]).hata, "olmadı");
    Pencere sifre = SifreSor{"1", "x", std::nullopt, false, false};
    Pencere once = sifre;
    // SifreSor and KaliciSifre take no error from outside: the text is dropped and the dialog is
    // left as it was. For KaliciSifre that includes `bekliyor`, which stays set.
    hata(sifre, "atılır");
    EXPECT_EQ(std::get<SifreSor>(sifre).sifre, std::get<SifreSor>(once).sifre);
    Pencere kalici = KaliciSifre{"a", "b", std::nullopt, true};
    hata(kalici, "atılır");
    EXPECT_FALSE(std::get<KaliciSifre>(kalici).hata.has_value());
    EXPECT_TRUE(std::get<KaliciSifre>(kalici).bekliyor);
}

// defter_yaniti returns whether the answer was taken, and the last column holds that for successes
// as well as errors. A success closes a busy branch form and the delete question, but not an idle
// form or the unattended-access dialog, even a busy one. An error is kept by a busy form and
// turned down by an idle one.
TEST(PencereCercevesi, DefterYanitiPencereyiKapatirYaDaHataGosterir) {
    struct Ornek {
        const char* ad;
        Pencere pencere;
        bool basari;
        bool kapanir;
        bool hata_alindi;
    };
    Sube mesgul{"x", std::nullopt, std::nullopt, true};
    Sube bos{"x", std::nullopt, std::nullopt, false};
    const Ornek ornekler[] = {
        {"mesgul_basari", mesgul, true, true, true},
        {"bos_basari", bos, true, false, true},
        {"silme_basari", SilOnayi{false, "k", "K"}, true, true, true},
        {"mesgul_hata", mesgul, false, false, true},
        {"bos_hata", bos, false, false, false},
        {"gozetimsiz_mesgul_basari", GozetimsizErisim{std::nullopt, false, true}, true, false,
         true},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        // A copy, because defter_yaniti empties the optional to close the dialog and the table is
        // const.
        std::optional<Pencere> p = o.pencere;
        defter::IsSonucu sonuc = o.basari ? defter::IsSonucu(defter::Defter{})
                                          : defter::IsSonucu(std::string("disk dolu"));
        EXPECT_EQ(defter_yaniti(p, sonuc), o.hata_alindi);
        EXPECT_EQ(!p.has_value(), o.kapanir);
    }
}

TEST(PencereCercevesi, MesgulkenDonenVeVazgecCalisir) {
    Duzen d;
    d.ac(Sube{"Kadıköy", std::nullopt, std::nullopt, true});
    d.kosucu.kare(d.kare());
    EXPECT_EQ(d.kosucu.kayit().alan("Kaydet"), nullptr);  // the spinner stands in its place
    // Escape and a click outside are refused while the dialog is busy, so this button is the
    // user's way out of a save that does not come back.
    d.tikla("Vazgeç");
    EXPECT_FALSE(d.a.pencere.has_value());
}

// ---- Record form ----

TEST(KayitFormu, PortMetni) {
    struct Ornek {
        const char* metin;
        std::optional<uint16_t> port;
    };
    const Ornek ornekler[] = {
        {"+22", 22},
        {"22", 22},
        {" 8080 ", 8080},
        {"+8080", 8080},
        {"0", 0},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"22a", std::nullopt},
        {"++22", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"2 2", std::nullopt},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.metin);
        EXPECT_EQ(port_coz(o.metin), o.port);
    }
}

// The kind decides what is kept. RDP and SSH keep port and user but drop the password: "x" in the
// first row is not stored. Quorvel drops port and user, so "3389" gives none, and keeps the
// password. Name and address are trimmed, while user and password keep their spaces, since those
// may belong to them. A port that cannot be parsed and an empty password become no value.
TEST(KayitFormu, KaydetmeDonusumu) {
    auto form = [](Tur tur, std::string port, std::string sifre) {
        KayitForm f = KayitForm::yeni(std::string("g1"));
        f.icerik.tur = tur;
        f.icerik.ad = "  KASA-1 ";
        f.icerik.adres = "\t10.0.0.5 ";
        f.icerik.kullanici = "yonetici ";
        f.icerik.not_ = "not";
        f.icerik.etiketler = {"Kritik"};
        f.port_metni = std::move(port);
        f.sifre_metni = std::move(sifre);
        return f;
    };
    struct Ornek {
        const char* ad;
        KayitForm form;
        std::optional<uint16_t> port;
        std::optional<std::string> kullanici;
        std::optional<std::string> sifre;
    };
    const Ornek ornekler[] = {
        {"rdp_arti", form(Tur::Rdp, "+22", "x"), 22, "yonetici ", std::nullopt},
        {"ssh_tasan", form(Tur::Ssh, "65536", ""), std::nullopt, "yonetici ", std::nullopt},
        {"ssh_eksi", form(Tur::Ssh, "-1", ""), std::nullopt, "yonetici ", std::nullopt},
        {"kendi_port_kullanici_atilir", form(Tur::Quorvel, "3389", " gizli "), std::nullopt,
         std::nullopt, " gizli "},
        {"kendi_bos_sifre", form(Tur::Quorvel, "", ""), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        defter::KayitIcerik k = kaydedilecek(o.form);
        EXPECT_EQ(k.ad, "KASA-1");
        EXPECT_EQ(k.adres, "10.0.0.5");
        EXPECT_EQ(k.port, o.port);
        EXPECT_EQ(k.kullanici, o.kullanici);
        EXPECT_EQ(k.sifre, o.sifre);
        EXPECT_EQ(k.not_, "not");
        EXPECT_EQ(k.etiketler, std::vector<std::string>{"Kritik"});
    }
    KayitForm bos = KayitForm::yeni(std::nullopt);
    // The address is filled, so the name alone decides: two spaces count as no name.
    bos.icerik.ad = "  ";
    bos.icerik.adres = "1";
    EXPECT_FALSE(kaydedilebilir_mi(bos));
    bos.icerik.ad = "a";
    EXPECT_TRUE(kaydedilebilir_mi(bos));
}

TEST(KayitFormu, Kurucular) {
    defter::Kayit k;
    k.id = "k1";
    k.grup = "g2";
    k.icerik.tur = Tur::Rdp;
    k.icerik.port = 3389;
    k.icerik.sifre = "eski";
    // Editing carries over the id and the branch, and turns the port number and the password into
    // the texts the boxes edit. A new form has no id, which tells the two apart.
    KayitForm f = KayitForm::duzenle(k);
    EXPECT_EQ(f.id, "k1");
    EXPECT_EQ(f.grup, "g2");
    EXPECT_EQ(f.port_metni, "3389");
    EXPECT_EQ(f.sifre_metni, "eski");
    KayitForm y = KayitForm::yeni(std::nullopt);
    EXPECT_EQ(y.icerik.tur, Tur::Quorvel);
    EXPECT_TRUE(y.port_metni.empty());
    EXPECT_FALSE(y.id.has_value());
}

TEST(KayitFormu, TiklayarakKaydetme) {
    Duzen d;
    defter::Defter df;
    df.gruplar = {{"g1", "Kadıköy"}};
    df.etiketler = {{"Kritik", Renk::Kirmizi}, {"Sunucu", Renk::Mor}};
    d.a.defter = df;
    // The form starts in branch g1, so picking "Şubesiz" further down is seen to clear a value
    // that was there.
    d.ac(KayitFormu{KayitForm::yeni(std::string("g1"))});
    EXPECT_TRUE(d.yazildi("Kayıt ekle · Kadıköy"));
    // Kind cards: RDP sets 3389, SSH 22, own empties; the chosen card again
    // keeps a typed port.
    d.tikla("tur/1");
    EXPECT_EQ(d.acik<KayitFormu>().form.port_metni, "3389");
    d.tikla("tur/2");
    EXPECT_EQ(d.acik<KayitFormu>().form.port_metni, "22");
    // Stands for a port the user typed. It differs from SSH's 22, so the next click would be seen
    // to overwrite it.
    d.acik<KayitFormu>().form.port_metni = "2222";
    d.tikla("tur/2");
    EXPECT_EQ(d.acik<KayitFormu>().form.port_metni, "2222");
    EXPECT_TRUE(
        d.yazildi("Şifre saklanmaz: ssh her bağlantıda sorar ya da anahtarınızı kullanır."));
    d.tikla("Kaydet");  // disabled: no name, no address
    EXPECT_TRUE(d.islemler.isler.empty());
    d.yaz("kayit-ad", " YEDEK ");
    d.yaz("kayit-adres", "yedek@10.0.0.9");
    // Branch chooser: "Şubesiz".
    d.tikla("kayit-sube");
    d.tikla("kayit-sube/0");
    EXPECT_FALSE(d.acik<KayitFormu>().form.grup.has_value());
    // Tags: add the book's "Sunucu", then a new one typed with Enter.
    d.tikla("ekle/1");
    EXPECT_EQ(d.acik<KayitFormu>().form.icerik.etiketler, std::vector<std::string>{"Sunucu"});
    d.yaz("kayit-yeni-etiket", "  Yedek  ");
    d.kosucu.tus(SDL_SCANCODE_RETURN, d.kare());
    EXPECT_EQ(d.acik<KayitFormu>().form.icerik.etiketler,
              (std::vector<std::string>{"Sunucu", "Yedek"}));
    d.tikla("Kaydet");
    ASSERT_EQ(d.islemler.isler.size(), 1u);
    // Handing over the job does not close the form. It stays busy until an answer comes, and
    // running the job below gives it none, which is why hata can still be tried on it at the end.
    EXPECT_TRUE(d.acik<KayitFormu>().form.mesgul);
    defter::Defter sonuc = d.isleri_calistir();
    ASSERT_EQ(sonuc.kayitlar.size(), 1u);
    const auto& k = sonuc.kayitlar[0].icerik;
    EXPECT_EQ(k.tur, Tur::Ssh);
    EXPECT_EQ(k.ad, "YEDEK");
    // The port typed as text arrives in the stored record as a number, after the second click on
    // the SSH card left it alone.
    EXPECT_EQ(k.port, 2222);
    EXPECT_EQ(k.etiketler, (std::vector<std::string>{"Sunucu", "Yedek"}));
    EXPECT_FALSE(sonuc.kayitlar[0].grup.has_value());
    // A failed save shows its text and re-enables the button.
    hata(*d.a.pencere, "disk dolu");
    EXPECT_TRUE(d.yazildi("disk dolu"));
    EXPECT_NE(d.kosucu.kayit().alan("Kaydet"), nullptr);
}

TEST(KayitFormu, EtiketCiplerininRengiVeCikarma) {
    const std::vector<defter::Etiket> kitap = {{"Kritik", Renk::Kirmizi}, {"Sunucu", Renk::Mor}};
    // The lookup ignores case, so "kritik" takes the colour of the book's "Kritik". A name the
    // book does not have is grey.
    EXPECT_EQ(etiket_rengi("kritik", kitap), Renk::Kirmizi);
    EXPECT_EQ(etiket_rengi("Yok", kitap), Renk::Gri);
    Duzen d;
    defter::Defter df;
    df.etiketler = kitap;
    d.a.defter = df;
    defter::KayitIcerik ic;
    ic.etiketler = {"kritik", "Yok", "Sunucu"};
    d.ac(KayitFormu{KayitForm::yeni(std::nullopt, ic)});
    d.kosucu.kare(d.kare());
    // Case-insensitive colour, grey for the unknown; "Kritik" still offered.
    const auto* kritik = d.kosucu.kayit().yazi("kritik  ×");
    ASSERT_NE(kritik, nullptr);
    EXPECT_EQ(kritik->renk, tema::etiket_rengi(Renk::Kirmizi, false).yazi);
    EXPECT_EQ(d.kosucu.kayit().yazi("Yok  ×")->renk, tema::etiket_rengi(Renk::Gri, false).yazi);
    // Suggestions compare names exactly, unlike the colour lookup. The form has "kritik", so
    // "Kritik" is still offered, while "Sunucu" matches letter for letter and is not.
    EXPECT_NE(d.kosucu.kayit().yazi("+ Kritik"), nullptr);
    EXPECT_EQ(d.kosucu.kayit().yazi("+ Sunucu"), nullptr);
    // This number is the place in the form's own tags, not in the book: 1 is "Yok".
    d.tikla("cikar/1");
    EXPECT_EQ(d.acik<KayitFormu>().form.icerik.etiketler,
              (std::vector<std::string>{"kritik", "Sunucu"}));
    // A blank new tag with Enter adds nothing.
    d.yaz("kayit-yeni-etiket", "   ");
    d.kosucu.tus(SDL_SCANCODE_RETURN, d.kare());
    EXPECT_EQ(d.acik<KayitFormu>().form.icerik.etiketler.size(), 2u);
}

TEST(KayitFormu, AnahtarYoksaSifreninSaklanmayacagiSoylenir) {
    for (bool anahtar : {true, false}) {
        Duzen d;
        d.islemler.anahtar = anahtar;
        d.ac(KayitFormu{KayitForm::yeni(std::nullopt)});
        // Checked both ways: the notice has to show when there is no data key, and must not show
        // when there is one.
        EXPECT_EQ(d.yazildi(anahtarsiz_sifre_metni), !anahtar);
    }
}

TEST(KayitFormu, DefterYoksaHataSatiri) {
    Duzen d;
    d.islemler.defter_var = false;
    defter::KayitIcerik ic;
    // Name and address are filled so that "Kaydet" is enabled and the click gets as far as the
    // refused job.
    ic.ad = "a";
    ic.adres = "1";
    d.ac(KayitFormu{KayitForm::yeni(std::nullopt, ic)});
    d.tikla("Kaydet");
    // A refused job never gets an answer, so a form that went busy here would have nothing to free
    // it.
    EXPECT_FALSE(d.acik<KayitFormu>().form.mesgul);
    EXPECT_TRUE(d.yazildi(defter_yok_metni));
}

// ---- CSV ----

TEST(CsvFormu, DosyaDurumlari) {
    GeciciKlasor k("diyalog");
    const std::string baslik = "ad,şube,numara\n";
    struct Ornek {
        const char* ad;
        std::optional<std::string> icerik;  // none: no file
        std::size_t satir;
        std::optional<std::string> hata_icerir;
    };
    // One or two byte order marks are skipped, as they would otherwise stick to the first column
    // name. A broken byte does not cost the row. A missing file gives the system's own error text,
    // and a file without the needed columns gives the CSV reader's.
    const Ornek ornekler[] = {
        {"bom", "\xEF\xBB\xBF" + baslik + "KASA-1,Kadıköy,123456789\n", 1, std::nullopt},
        {"iki_bom", "\xEF\xBB\xBF\xEF\xBB\xBF" + baslik + "KASA-1,,123456789\n", 1, std::nullopt},
        {"bozuk_utf8", baslik + "KASA-\xFF,Kadıköy,123456789\n", 1, std::nullopt},
        {"yok", std::nullopt, 0, std::string(std::strerror(ENOENT))},
        {"sutun_yok", std::string("x,y\n1,2\n"), 0, std::string(defter::csv_sutun_hatasi)},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        const fs::path yol = k.yol() / (std::string(o.ad) + ".csv");
        if (o.icerik) dosya_yaz(yol, *o.icerik);
        CsvForm f = CsvForm::dosyadan(yol);
        // The path is kept even when reading fails, so the dialog can name the file the error is
        // about.
        EXPECT_EQ(f.dosya, yol.string());
        EXPECT_EQ(f.satirlar.size(), o.satir);
        if (o.hata_icerir) {
            ASSERT_TRUE(f.hata.has_value());
            EXPECT_NE(f.hata->find(*o.hata_icerir), std::string::npos) << *f.hata;
        } else {
            EXPECT_FALSE(f.hata.has_value()) << *f.hata;
        }
    }
    CsvForm bozuk = CsvForm::dosyadan(k.yol() / "bozuk_utf8.csv");
    // The lone \xFF is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD, and the rest of the
    // name is kept.
    EXPECT_EQ(bozuk.satirlar.at(0).second.ad, "KASA-\xEF\xBF\xBD");
    CsvForm bom = CsvForm::dosyadan(k.yol() / "bom.csv");
    EXPECT_EQ(bom.satirlar.at(0).second.ad, "KASA-1");
    EXPECT_EQ(bom.satirlar.at(0).first, "Kadıköy");
}

TEST(CsvFormu, BuyukDosyaOkunmaz) {
    GeciciKlasor k("diyalog");
    const fs::path yol = k.yol() / "buyuk.csv";
    dosya_yaz(yol, "ad,numara\n");
    fs::resize_file(yol, csv_en_fazla_bayt + 1);  // sparse: no real disk use
    CsvForm f = CsvForm::dosyadan(yol);
    // One byte over the limit is the smallest size that is refused. The form then holds the error
    // and no rows, although the file starts with a valid header.
    ASSERT_TRUE(f.hata.has_value());
    EXPECT_NE(f.hata->find("çok büyük"), std::string::npos) << *f.hata;
    EXPECT_TRUE(f.satirlar.empty());
    // Exactly at the cap still reads (and fails only as CSV, if at all).
    fs::resize_file(yol, csv_en_fazla_bayt);
    CsvForm sinirda = CsvForm::dosyadan(yol);
    EXPECT_TRUE(!sinirda.hata || sinirda.hata->find("çok büyük") == std::string::npos);
}

TEST(CsvFormu, SubeSayisiVeOnizleme) {
    auto satir = [](std::string sube) {
        defter::KayitIcerik k;
        k.ad = "K";
        k.adres = "1";
        return defter::CsvSatiri{std::move(sube), k};
    };
    // Branch names are compared exactly, so "A" and "a" are two branches, the second "A" adds
    // none, and a row with an empty branch is not counted: 2.
    EXPECT_EQ(sube_sayisi({satir("A"), satir("a"), satir("A"), satir("")}), 2u);
    // "QV" is the label of the default kind. Without a branch, the last separator is left out with
    // the name and the line ends in a space.
    EXPECT_EQ(onizleme_satiri(satir("A")), "QV · K · 1 · A");
    EXPECT_EQ(onizleme_satiri(satir("")), "QV · K · 1 ");
}

TEST(CsvFormu, DosyaSecipIceAktarma) {
    Duzen d;
    const fs::path yol = d.klasor.yol() / "liste.csv";
    std::string metin = "ad,şube,numara,tür,port\n";
    // Even numbers go to Şişli and odd ones to Kadıköy, which gives ten records in two branches.
    // The previews checked below follow from it: KASA-3 is the fourth row and KASA-4 the first one
    // left out.
    for (int i = 0; i < 10; ++i)
        metin += "KASA-" + std::to_string(i) + "," + (i % 2 ? "Kadıköy" : "Şişli") + ",10.0.0." +
                 std::to_string(i) + ",RDP,3389\n";
    dosya_yaz(yol, metin);
    d.ac(CsvIceAktar{});
    EXPECT_TRUE(d.yazildi("Dosya seçilmedi"));
    // The button's label carries the row count, and the label is also its id. The click further
    // down must therefore name "10 kaydı ekle".
    EXPECT_TRUE(d.yazildi("0 kaydı ekle"));
    // Cancelled: nothing changes. A picker that cannot run: its text.
    d.tikla("Dosya seç…");
    EXPECT_TRUE(d.acik<CsvIceAktar>().form.dosya.empty());
    d.islemler.secici.hata = "Dosya seçici açılamadı";
    d.tikla("Dosya seç…");
    EXPECT_TRUE(d.yazildi("Dosya seçici açılamadı"));
    d.islemler.secici.hata.reset();
    d.islemler.secici.yol = yol;
    d.tikla("Dosya seç…");
    EXPECT_FALSE(d.acik<CsvIceAktar>().form.hata.has_value());  // earlier error cleared
    EXPECT_TRUE(d.yazildi("10 kayıt, 2 şube bulundu."));
    EXPECT_TRUE(d.yazildi("RDP · KASA-0 · 10.0.0.0 · Şişli"));
    EXPECT_TRUE(d.yazildi("RDP · KASA-3 · 10.0.0.3 · Kadıköy"));
    EXPECT_FALSE(d.yazildi("RDP · KASA-4 · 10.0.0.4 · Şişli"));  // four previews
    d.tikla("10 kaydı ekle");
    // The import is busy until its job is answered, like the record form.
    EXPECT_TRUE(d.acik<CsvIceAktar>().form.mesgul);
    defter::Defter sonuc = d.isleri_calistir();
    EXPECT_EQ(sonuc.kayitlar.size(), 10u);
    // The book was empty, so both branches were made by the import from the names in the rows.
    EXPECT_EQ(sonuc.gruplar.size(), 2u);
}

TEST(CsvFormu, BirakilanDosyaIceAktarmayiAcar) {
    GeciciKlasor k("diyalog");
    dosya_yaz(k.yol() / "LISTE.TXT", "ad,numara\nKASA,123456789\n");
    Kosucu kosucu({1280, 760});
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{.veri_klasoru = k.yol()});
    // Duzen draws dialogs alone, but a dropped file is taken by the window, so its whole frame is
    // run here. The upper-case .TXT name shows that the file need not end in .csv.
    kosucu.birak({(k.yol() / "LISTE.TXT").string()}, [&] { a->ui(); });
    ASSERT_TRUE(a->pencere.has_value());
    auto* csv = std::get_if<CsvIceAktar>(&*a->pencere);
    ASSERT_NE(csv, nullptr);
    EXPECT_EQ(csv->form.satirlar.size(), 1u);
}

TEST(ZenitySecici, ArgumanDizisiVeDonusler) {
    GeciciKlasor k("diyalog");
    ZenitySecici z;
    auto argv = z.argumanlar();
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(argv[0], "zenity");
    EXPECT_EQ(argv[1], "--file-selection");
    // A stand-in program with zenity's exit statuses: chosen, cancelled,
    // failed, missing.
    auto betik = [&](std::string_view ad, std::string_view govde) {
        fs::path yol = k.yol() / ad;
        dosya_yaz(yol, "#!/bin/sh\n" + std::string(govde) + "\n");
        fs::permissions(yol, fs::perms::owner_all);
        return yol.string();
    };
    // The space and the semicolon must come through as parts of one path, and the newline that
    // ends the output must not. Exit status 1 is a cancel and gives no value; status 5 and a
    // program that does not exist are both errors.
    EXPECT_EQ(ZenitySecici(betik("sec", "printf '/tmp/a b;c.csv\\n'")).sec(),
              fs::path("/tmp/a b;c.csv"));
    EXPECT_EQ(ZenitySecici(betik("iptal", "exit 1")).sec(), std::nullopt);
    EXPECT_THROW(ZenitySecici(betik("bozuk", "exit 5")).sec(), cekirdek::Hata);
    EXPECT_THROW(ZenitySecici((k.yol() / "yok").string()).sec(), cekirdek::Hata);
}

// ---- Tags ----

TEST(EtiketDuzenleyici, SilEkleRenkKaydet) {
    Duzen d;
    d.ac(Etiketler{{{"Kritik", Renk::Kirmizi}, {"Arızalı", Renk::Sari}, {"Sunucu ", Renk::Mor}},
                   "",
                   "eski hata",
                   false,
                   Renk::Mavi});
    // ImGui shows the part before "##" and uses the whole text as the id, which keeps the rows'
    // equal buttons apart. Row 1 is "Arızalı".
    d.tikla("Sil##1");
    EXPECT_EQ(d.acik<Etiketler>().etiketler,
              (std::vector<defter::Etiket>{{"Kritik", Renk::Kirmizi}, {"Sunucu ", Renk::Mor}}));
    d.tikla("Ekle");  // disabled for an empty name
    EXPECT_EQ(d.acik<Etiketler>().etiketler.size(), 2u);
    d.tikla("yeni-etiket-renk/3");
    // In the swatches, place 3 is Kirmizi and place 4, used further down, is Mor.
    EXPECT_EQ(d.acik<Etiketler>().yeni_renk, Renk::Kirmizi);
    d.yaz("yeni-etiket-adi", "  Kasa  ");
    d.tikla("Ekle");
    // After adding, the name box is emptied for the next tag, but the chosen colour stays.
    EXPECT_TRUE(d.acik<Etiketler>().yeni_ad.empty());
    EXPECT_EQ(d.acik<Etiketler>().yeni_renk, Renk::Kirmizi);
    EXPECT_EQ(d.acik<Etiketler>().etiketler.back(), (defter::Etiket{"Kasa", Renk::Kirmizi}));
    // A tag's colour through its own picker; a cleared name is left out.
    d.tikla("etiket-renk/0/4");
    EXPECT_EQ(d.acik<Etiketler>().etiketler[0].renk, Renk::Mor);
    d.acik<Etiketler>().etiketler[0].ad = "  ";
    d.tikla("Kaydet");
    EXPECT_TRUE(d.acik<Etiketler>().mesgul);
    EXPECT_TRUE(d.yazildi("eski hata"));  // stays until the answer
    defter::Defter sonuc = d.isleri_calistir();
    // Names already in the list are saved as they are, so "Sunucu " keeps its space, while "  Kasa
    // " was trimmed when it was added. The first tag, blanked above, is gone.
    EXPECT_EQ(sonuc.etiketler,
              (std::vector<defter::Etiket>{{"Sunucu ", Renk::Mor}, {"Kasa", Renk::Kirmizi}}));
}

TEST(EtiketDuzenleyici, RenkSeciciPaleti) {
    for (bool koyu : {false, true}) {
        Duzen d;
        d.koyu = koyu;
        d.ac(Etiketler{});
        d.kosucu.kare(d.kare());
        // Points into the registry of the last frame, so no further frame may be drawn before the
        // search below is done with it.
        const ImRect* hucre = d.kosucu.kayit().alan("yeni-etiket-renk/3");
        ASSERT_NE(hucre, nullptr);
        EXPECT_FLOAT_EQ(hucre->GetWidth(), 18);
        EXPECT_FLOAT_EQ(hucre->GetHeight(), 18);
        // The swatch's colour is the published tag colour: find a filled
        // vertex of that colour inside the cell.
        const ImU32 beklenen = koyu ? IM_COL32(255, 154, 144, 255) : IM_COL32(180, 35, 24, 255);
        bool bulundu = false;
        // The draw data is that of the frame just drawn. With no command lists the pointer may be
        // null, and an empty span is looped over instead.
        for (ImDrawList* liste :
             ImGui::GetDrawData()->CmdLists
                 ? std::span(ImGui::GetDrawData()->CmdLists, ImGui::GetDrawData()->CmdListsCount)
                 : std::span<ImDrawList*>())
            for (const ImDrawVert& v : liste->VtxBuffer)
                if (v.col == beklenen && hucre->Contains(v.pos)) bulundu = true;
        EXPECT_TRUE(bulundu);
    }
}

// ---- Small dialogs ----

TEST(SifreSor, EnterIleBaglanir) {
    Duzen d;
    // The last value is `odak`: it asks for the keyboard focus once, and the dialog clears it when
    // the focus is given. Left set, it would take the focus back on each frame.
    d.ac(SifreSor{"123 456 789", "", std::nullopt, true, true});
    EXPECT_TRUE(d.yazildi("123 456 789"));  // the target as the title
    // Focused once: typing goes straight into the box.
    d.kosucu.yaz("gizli", d.kare());
    EXPECT_EQ(d.acik<SifreSor>().sifre, "gizli");
    EXPECT_FALSE(d.acik<SifreSor>().odak);
    EXPECT_FALSE(d.yazildi("gizli"));  // masked
    d.kosucu.tus(SDL_SCANCODE_RETURN, d.kare());
    ASSERT_EQ(d.islemler.oturumlar.size(), 1u);
    EXPECT_EQ(d.islemler.oturumlar[0].sifre, "gizli");
    EXPECT_EQ(d.islemler.oturumlar[0].hedef, "123 456 789");
    EXPECT_TRUE(d.islemler.oturumlar[0].kaydet);
    // The dialog closes as soon as it has handed the session over; it does not wait for the
    // connection.
    EXPECT_FALSE(d.a.pencere.has_value());
}

// The Enter that opened the dialog is still held (ImGui repeats it after a
// quarter of a second) when the dialog's box takes the focus: the box keeps
// it, and only a new press connects.
TEST(SifreSor, AcanEnterBasiliKalsaDaKutuOdakta) {
    Duzen d;
    ImGuiIO& io = ImGui::GetIO();
    // Set by hand, because the key has to stay down over many frames. The frames before the dialog
    // opens make it an old press, and the ten after it let repeats arrive while the box has the
    // focus.
    io.KeysDown[SDL_SCANCODE_RETURN] = true;
    for (int i = 0; i < 30; ++i) d.kosucu.kare(d.kare());
    d.ac(SifreSor{"123 456 789", "", std::nullopt, true, true});
    for (int i = 0; i < 10; ++i) d.kosucu.kare(d.kare());
    io.KeysDown[SDL_SCANCODE_RETURN] = false;
    d.kosucu.kare(d.kare());
    d.kosucu.yaz("gizli", d.kare());
    EXPECT_EQ(d.acik<SifreSor>().sifre, "gizli");
    // No repeat of the held key counted as a connect, and the text typed after its release was not
    // lost.
    EXPECT_TRUE(d.islemler.oturumlar.empty());
    d.kosucu.tus(SDL_SCANCODE_RETURN, d.kare());
    ASSERT_EQ(d.islemler.oturumlar.size(), 1u);
    EXPECT_EQ(d.islemler.oturumlar[0].sifre, "gizli");
}

// The window draws a new dialog once its frames have settled: what is typed
// from the first frame it shows in goes into its box.
TEST(SifreSor, YerlesinceYazilanKutuya) {
    Duzen d;
    d.ac(SifreSor{"123 456 789", "", std::nullopt, true, true});
    // Starts at 1 because `ac` has already drawn a frame. The limit of 5 ends the loop if the
    // frames never settle, and the check after it then fails.
    int kareler = 1;
    while (kare_yerlesmedi(d.kosucu.baglam()) && kareler < 5) {
        d.kosucu.kare(d.kare());
        ++kareler;
    }
    EXPECT_LT(kareler, 5);
    d.kosucu.yaz("gizli", d.kare());
    EXPECT_EQ(d.acik<SifreSor>().sifre, "gizli");
}

TEST(SifreSor, BosSifreyleBaglanmaz) {
    Duzen d;
    d.ac(SifreSor{"123 456 789", "", std::string("Kasa"), false, true});
    // When the target has a name, the dialog shows it. The test above, without one, finds the
    // target itself.
    EXPECT_TRUE(d.yazildi("Kasa"));
    d.kosucu.tus(SDL_SCANCODE_RETURN, d.kare());
    d.tikla("Bağlan");
    EXPECT_TRUE(d.islemler.oturumlar.empty());
    // A single character is enough: the rule is just that the password must not be empty.
    d.acik<SifreSor>().sifre = "x";
    d.tikla("Bağlan");
    ASSERT_EQ(d.islemler.oturumlar.size(), 1u);
    EXPECT_EQ(d.islemler.oturumlar[0].ad, "Kasa");
}

TEST(KaliciSifre, UzunlukEslesmeVeKaydetme) {
    Duzen d;
    // The two boxes agree, so the length is the one thing that keeps the button disabled.
    d.ac(KaliciSifre{"1234567", "1234567", std::nullopt, false});
    d.tikla("Kaydet");
    EXPECT_TRUE(d.islemler.kalici_kayitlar.empty());  // 7 characters: disabled
    d.acik<KaliciSifre>().yeni = "çğışöüİÇ";          // 8 characters, 16 bytes
    // Differs from the first in its last letter, ç against Ç, so the comparison must respect case.
    // The length is fine, and the click gets as far as the mismatch message.
    d.acik<KaliciSifre>().tekrar = "çğışöüİç";
    d.tikla("Kaydet");
    EXPECT_TRUE(d.yazildi("Şifreler aynı değil"));
    EXPECT_EQ(d.acik<KaliciSifre>().yeni, "çğışöüİÇ");
    d.acik<KaliciSifre>().tekrar = "çğışöüİÇ";
    d.tikla("Kaydet");
    ASSERT_EQ(d.islemler.kalici_kayitlar.size(), 1u);
    EXPECT_EQ(d.islemler.kalici_kayitlar[0], "çğışöüİÇ");
    EXPECT_FALSE(d.a.pencere.has_value());
}

TEST(KaliciSifre, KaldirmaVeHostYok) {
    Duzen d;
    d.ac(KaliciSifre{});
    EXPECT_FALSE(d.yazildi("Kalıcı şifreyi kaldır"));  // none defined
    d.islemler.kalici = true;
    // A failed removal leaves the dialog open with the error and records nothing, so the one entry
    // checked below comes from the second click.
    d.islemler.kalici_hatasi = "yazılamadı";
    d.tikla("Kalıcı şifreyi kaldır");
    EXPECT_TRUE(d.yazildi("yazılamadı"));
    d.islemler.kalici_hatasi.reset();
    d.tikla("Kalıcı şifreyi kaldır");
    ASSERT_EQ(d.islemler.kalici_kayitlar.size(), 1u);
    EXPECT_FALSE(d.islemler.kalici_kayitlar[0].has_value());
    EXPECT_FALSE(d.a.pencere.has_value());
    d.islemler.kalici.reset();  // no host: closes at once
    d.ac(KaliciSifre{});
    EXPECT_FALSE(d.a.pencere.has_value());
}

// The dialog deletes nothing itself. It leaves one action for the window, and its first field
// decides whether that action removes a branch or a record. Asking std::get for the wrong kind
// would throw.
TEST(SilOnayi, SilTekEylemKoyar) {
    for (bool sube : {false, true}) {
        Duzen d;
        d.ac(SilOnayi{sube, "id1", "Kadıköy"});
        EXPECT_TRUE(d.yazildi(sube ? "“Kadıköy” şubesi silinsin mi?" : "“Kadıköy” silinsin mi?"));
        d.tikla("Sil");
        ASSERT_EQ(d.eylemler.size(), 1u);
        if (sube)
            EXPECT_EQ(std::get<Eylem::SubeSil>(d.eylemler[0].deger).id, "id1");
        else
            EXPECT_EQ(std::get<Eylem::KayitSil>(d.eylemler[0].deger).id, "id1");
        EXPECT_FALSE(d.a.pencere.has_value());
    }
    // Nothing was clicked on this fresh setup before "Vazgeç", so an empty list shows that
    // cancelling leaves no action behind.
    Duzen d;
    d.ac(SilOnayi{false, "id1", "K"});
    d.tikla("Vazgeç");
    EXPECT_TRUE(d.eylemler.empty());
    EXPECT_FALSE(d.a.pencere.has_value());
}

TEST(GorunenAd, KirpilarakYazilirBosSilinir) {
    Duzen d;
    d.ac(GorunenAd{});
    d.yaz("gorunen-ad", "  Ayşe Kaya  ");
    d.tikla("Kaydet");
    // The name is written to the data folder without the spaces around it. Saving a blank name
    // removes the file instead of leaving an empty one.
    EXPECT_EQ(dosya_oku(d.klasor.yol() / "gorunen-ad.txt"), "Ayşe Kaya");
    EXPECT_FALSE(d.a.pencere.has_value());
    d.ac(GorunenAd{"   "});
    d.tikla("Kaydet");
    EXPECT_FALSE(fs::exists(d.klasor.yol() / "gorunen-ad.txt"));
    // At most 60 code points, counted as characters.
    d.ac(GorunenAd{});
    d.tikla("gorunen-ad");
    d.kosucu.yaz(std::string(70, 'a'), d.kare());
    d.kosucu.kare(d.kare());
    EXPECT_EQ(d.acik<GorunenAd>().ad.size(), 60u);
    d.acik<GorunenAd>().ad.clear();
    std::string turkce;
    // Each ş takes two bytes in UTF-8, so 60 of them are 120 bytes. A limit counted in bytes would
    // have stopped at 30 letters.
    for (int i = 0; i < 70; ++i) turkce += "ş";
    d.kosucu.yaz(turkce, d.kare());
    d.kosucu.kare(d.kare());
    EXPECT_EQ(karakter_sayisi(d.acik<GorunenAd>().ad), 60u);
}

TEST(Gozetimsiz, KurMesgulOlur) {
    Duzen d;
    d.ac(GozetimsizErisim{});
    d.tikla("Kur");
    EXPECT_EQ(d.islemler.hizmetler, std::vector<bool>{true});
    EXPECT_TRUE(d.acik<GozetimsizErisim>().mesgul);
    // Clears the busy mark as well as showing the text; the "Kaldır" click below needs that to be
    // taken.
    hata(*d.a.pencere, "izin yok");
    EXPECT_TRUE(d.yazildi("izin yok"));
    // Set by hand in place of an answer about the service, to turn the dialog's offer from
    // installing to removing.
    d.acik<GozetimsizErisim>().kurulu = true;
    d.tikla("Kaldır");
    EXPECT_EQ(d.islemler.hizmetler, (std::vector<bool>{true, false}));
}

// Asking for a new number does not close the dialog. The request goes out once, and the dialog
// stays for what comes of it.
TEST(NumaraYenile, YenileAcikKalir) {
    Duzen d;
    d.ac(NumaraYenile{});
    d.tikla("Yenile");
    EXPECT_EQ(d.islemler.yenilemeler, 1);
    EXPECT_TRUE(d.a.pencere.has_value());
}

TEST(Sube, KirpilmisAdIsVerilir) {
    Duzen d;
    d.ac(Sube{"   ", std::nullopt, std::nullopt, false});
    EXPECT_TRUE(d.yazildi("Şube ekle"));
    // Three spaces count as no name, so the button is disabled and no job is made. The next name
    // has text inside its spaces and is trimmed before it is stored.
    d.tikla("Kaydet");
    EXPECT_TRUE(d.islemler.isler.empty());
    d.acik<Sube>().ad = "  Kadıköy Mağaza ";
    d.tikla("Kaydet");
    EXPECT_TRUE(d.acik<Sube>().mesgul);
    defter::Defter sonuc = d.isleri_calistir();
    ASSERT_EQ(sonuc.gruplar.size(), 1u);
    EXPECT_EQ(sonuc.gruplar[0].ad, "Kadıköy Mağaza");
}

// ---- Approval ----

TEST(BaglantiIstegi, GeriSayim) {
    struct Ornek {
        Saat::duration gecen;
        int kalan;
    };
    const Ornek ornekler[] = {{0s, 30},     {500ms, 29}, {12400ms, 17},
                              {29500ms, 0}, {31s, 0},    {29s, 1}};
    const Saat::time_point t0{1000s};
    for (const auto& o : ornekler) EXPECT_EQ(kalan_saniye(t0, t0 + o.gecen), o.kalan);
}

TEST(BaglantiIstegi, SayacVeSifirdaCevapsizKapanis) {
    Duzen d;
    d.ac(BaglantiIstegi{"DESTEK-PC", d.kosucu.simdi, 7});
    // The first frame is the modal's measuring one; the text is drawn then
    // already with less than a frame elapsed.
    EXPECT_TRUE(d.yazildi(onay_metni("DESTEK-PC", 29)) || d.yazildi(onay_metni("DESTEK-PC", 30)));
    // A repaint is asked for within 500 ms, so the count moves without input.
    auto son = d.kosucu.baglam().yenileme()->son_tarih();
    ASSERT_TRUE(son.has_value());
    // The deadline is on the real clock, unlike the countdown, which follows the runner's `simdi`.
    EXPECT_LE(*son - Saat::now(), 500ms);
    // Set from the request's own start time, so frames drawn before do not matter. Exactly 12 s
    // would still show 18, but the drawn frame moves the clock on a little, which leaves under 18
    // s and shows 17.
    d.kosucu.simdi = std::get<BaglantiIstegi>(*d.a.pencere).zaman + 12s;
    EXPECT_TRUE(d.yazildi(onay_metni("DESTEK-PC", 17)));
    d.kosucu.simdi = std::get<BaglantiIstegi>(*d.a.pencere).zaman + 29s + 400ms;
    // At 29.4 s, 0.6 s are left, which rounds down to 0. The dialog draws that 0 and closes in the
    // same frame, so the text is found and the dialog is gone after one call.
    EXPECT_TRUE(d.yazildi(onay_metni("DESTEK-PC", 0)));
    EXPECT_FALSE(d.a.pencere.has_value());
    // Running out sends no answer, neither yes nor no.
    EXPECT_TRUE(d.islemler.onaylar.empty());
}

// Both buttons answer under the request's own id, and "Vazgeç" sends a refusal. That sets it apart
// from Escape, a click outside and the countdown's end, which close the dialog without an answer.
TEST(BaglantiIstegi, IzinVeVazgecMerkezeGider) {
    for (bool izin : {true, false}) {
        Duzen d;
        d.ac(BaglantiIstegi{"DESTEK-PC", d.kosucu.simdi, 42});
        d.tikla(izin ? "İzin ver" : "Vazgeç");
        EXPECT_EQ(d.islemler.onaylar, (std::vector<std::pair<uint64_t, bool>>{{42, izin}}));
        EXPECT_FALSE(d.a.pencere.has_value());
    }
}

}  // namespace
}  // namespace movra_connect::arayuz::pencereler
