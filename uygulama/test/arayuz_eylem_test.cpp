// etiket: arayuz
// The window's queued actions, connecting (the viewer child, RDP, SSH),
// recent connections and search matching. The viewer child is this test
// program itself: started as "baglan <senaryo> --sifre-stdin" it plays the
// scenario named by its target instead of running the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "arayuz/eylem.h"
#include "arayuz/gorunumler.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "arayuz/son_baglantilar.h"
#include "defter_sifreler.h"
#include "gecici_klasor.h"
#include "surec_calistir.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- The fake viewer child ----

void sahte_cocuk(const std::vector<std::string>& a) {
    // The caller lets in exactly four arguments, so index 2 exists. In a real run it would be the
    // connection target; here it picks the scenario.
    const std::string& senaryo = a[2];
    std::string sifre;
    // Read in every scenario, so the parent's password write always has a reader. Without the
    // read, yanki would have nothing to echo.
    std::getline(std::cin, sifre);
    if (senaryo == "yanki") {
        // What the child received: its password line and its arguments
        // after the program path, as the kernel holds them.
        std::string argumanlar;
        // Starts at 1 to leave out the program path and puts a blank before all but the first
        // word: a yanki run gives "baglan yanki --sifre-stdin".
        for (std::size_t i = 1; i < a.size(); ++i) argumanlar += (i > 1 ? " " : "") + a[i];
        std::cerr << "Hata: " << sifre << "|" << argumanlar << "\n";
    } else if (senaryo == "baglandi") {
        // Covers a line that yields no message (@yol) and a name line ending in "\r\n"; the test
        // expects the name as "Ofis PC", without the carriage return. The flush is needed because
        // _Exit does not write out buffered output.
        std::cout << "@yol dogrudan\n@baglandi 123456789 Ofis PC\r\n" << std::flush;
        // Three lines for the end text: one with a known prefix, one with none, and a second with
        // a known prefix. The test expects the last prefixed one, "Şifre yanlış", to become the
        // notice.
        std::cerr << "Hata: ilk\nbaşka bir satır\nBağlantı bitti: Şifre yanlış\n";
    } else if (senaryo == "kapatildi") {
        // The one end text here that must leave no notice in the window.
        std::cerr << "Bağlantı bitti: kapatıldı\n";
    } else if (senaryo == "gec") {
        // Standard output ends long before the child does; the end text
        // written after that must still arrive.
        std::cout << "@baglandi 42 geç\n" << std::flush;
        ::close(1);
        std::this_thread::sleep_for(400ms);
        std::cerr << "Bağlantı bitti: son söz\n";
    }
    std::cerr.flush();
    // Ends the process at once, without static destructors or a return to the initialiser, so no
    // test ever runs in the child. A scenario name not handled above also ends here, silently and
    // with status 0.
    std::_Exit(0);
}

// Runs during static initialisation, before main, so the child role is decided before the test
// framework starts. There is no argv at that point, hence the lookup by process id. The stream
// objects are already usable, as <iostream> is included above. In a normal test run the value is
// simply false.
const bool cocuk_mu = [] {
    auto a = sinama::argumanlar(getpid());
    // The count and both fixed words must match, so a run with ordinary test flags falls through
    // to the tests.
    if (a.size() == 4 && a[1] == "baglan" && a[3] == "--sifre-stdin") sahte_cocuk(a);
    return false;
}();

// ---- Helpers ----

std::string dosya_oku(const fs::path& yol) {
    // Binary mode keeps the bytes exact for the comparisons below. A file that is missing or
    // cannot be opened gives an empty string, not an error.
    std::ifstream d(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
}

// Sets or removes one environment variable for the life of the object, then puts the former state
// back. Objects for the same name must end in reverse order of creation, as scopes and members do,
// or a stale value would be restored.
class OrtamDegiskeni {
  public:
    // An empty optional removes the variable for the object's life; an empty string would set it
    // to an empty value, which is a different state.
    OrtamDegiskeni(const char* ad, std::optional<std::string> deger) : ad_(ad) {
        // Copied into a string before the change, because the pointer from getenv may no longer
        // hold the old text after setenv or unsetenv.
        if (const char* d = std::getenv(ad)) eski_ = d;
        if (deger)
            ::setenv(ad, deger->c_str(), 1);
        else
            ::unsetenv(ad);
    }
    // A variable that did not exist before is removed again, not left behind as empty.
    ~OrtamDegiskeni() {
        if (eski_)
            ::setenv(ad_, eski_->c_str(), 1);
        else
            ::unsetenv(ad_);
    }

  private:
    // Held as a pointer and used again in the destructor, so the name must outlive the object;
    // callers pass string literals.
    const char* ad_;
    std::optional<std::string> eski_;
};

// A window over a private home: the data folder and the saved-password
// store live in a temporary folder.
struct Pencere {
    // Member order matters. The folder comes first because the later members use its path, and it
    // is removed last. The window `a` comes last, so it is destroyed while the frame runner, the
    // environment and the folder still exist.
    GeciciKlasor ev{"arayuz-eylem"};
    OrtamDegiskeni home{"HOME", ev.yol().string()};
    OrtamDegiskeni xdg{"XDG_DATA_HOME", (ev.yol() / "veri").string()};
    fs::path veri = ev.yol() / "veri";
    Kosucu kosucu{{1280, 760}};
    std::unique_ptr<Arayuz> a;

    explicit Pencere(std::optional<asio::ip::udp::endpoint> tarama = std::nullopt) {
        // The folder exists before the window is made, so its first read or write of a file there
        // does not meet a missing directory.
        fs::create_directories(veri);
        a = Arayuz::yeni(kosucu.baglam(), Ortam{veri, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, tarama});
    }
    void kare() {
        kosucu.kare([this] { a->ui(); });
    }
    // Queues the action and draws one frame. Tests look at the result right after this returns, so
    // they rely on the queue being handled within that frame.
    void eylem(Eylem e) {
        a->eylemler.push_back(std::move(e));
        kare();
    }
    // Frames until `kosul` holds; generous, as children start slowly on a
    // loaded machine.
    template <class F>
    bool bekle(F kosul) {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        auto son = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < son) {
            // A frame is drawn before each check, so even a condition that already holds costs one
            // frame, and the check sees the state that frame left.
            kare();
            if (kosul()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

// Fills only the four fields the tests share. The others keep their defaults, and a test that
// needs a port or labels sets them on the result.
defter::Kayit kayit(std::string id, defter::Tur tur, std::string ad, std::string adres) {
    defter::Kayit k;
    k.id = std::move(id);
    k.icerik.tur = tur;
    k.icerik.ad = std::move(ad);
    k.icerik.adres = std::move(adres);
    return k;
}

// ---- Target classification ----

TEST(Hedef, Siniflandirma) {
    struct Ornek {
        const char* metin;
        std::optional<HedefTuru> tur;
    };
    // The rows fix the borders between kinds. Nine digits count as a number with or without blanks
    // or dashes, but not eight digits or a leading zero. A name needs a dot to be a host, so
    // "ofispc" is refused while "ofis-pc.yerel" is taken. A blank or underscore in a name, or a
    // leading dash, gives no kind.
    const Ornek ornekler[] = {
        {"192.168.1.40", HedefTuru::Adres},
        {"192.168.1.40:7070", HedefTuru::Adres},
        {"[fe80::1]:7070", HedefTuru::Adres},
        {"::1", HedefTuru::Adres},
        {"2001:db8::5", HedefTuru::Adres},
        {"ofis-pc.yerel", HedefTuru::AnaBilgisayar},
        {"kasa.şube3.örnek", HedefTuru::AnaBilgisayar},
        {"sunucu.local:22", HedefTuru::AnaBilgisayar},
        {"123456789", HedefTuru::Numara},
        {"123 456 789", HedefTuru::Numara},
        {"123-456-789", HedefTuru::Numara},
        {"ofispc", std::nullopt},
        {"ofis pc.yerel", std::nullopt},
        {"ofis_pc.yerel", std::nullopt},
        {"12345678", std::nullopt},
        {"023456789", std::nullopt},
        {"-oProxyCommand=x", std::nullopt},
    };
    for (const auto& o : ornekler) {
        // Names the row in a failure message; all rows share one check, so the line alone would
        // not tell which one failed.
        SCOPED_TRACE(o.metin);
        EXPECT_EQ(hedef_turu(o.metin), o.tur);
    }
}

TEST(Eylem, HedefeBaglanHatalariVeKendisi) {
    Pencere p;
    // The window's own number and a record holding the same number: connecting to it must end in
    // the notice about this computer, not in the record's password dialog.
    p.a->numara = 123456789;
    p.a->defter = defter::Defter{};
    p.a->defter->kayitlar.push_back(kayit("k1", defter::Tur::Quorvel, "Ben", "123 456 789"));

    // A notice set beforehand tells "nothing happened" apart from "the notice was cleared".
    p.a->hata = "eski";
    p.eylem({Eylem::HedefeBaglan{"   \t ", std::nullopt}});
    EXPECT_EQ(p.a->hata, "eski");  // blanks only: nothing at all

    p.eylem({Eylem::HedefeBaglan{"ofispc", std::nullopt}});
    EXPECT_EQ(p.a->hata, "9 haneli Movra numarası ya da IP adresi yazın");
    p.eylem({Eylem::HedefeBaglan{" 123-456-789 ", std::nullopt}});
    EXPECT_EQ(p.a->hata, "Bu, bu bilgisayarın kendisi");
    EXPECT_TRUE(p.a->oturumlar.empty());
    EXPECT_FALSE(p.a->pencere);

    // An accepted target clears the notice and, with no saved password,
    // asks for one.
    p.eylem({Eylem::HedefeBaglan{" 10.0.0.5:7070 ", std::string("Kasa")}});
    EXPECT_FALSE(p.a->hata);
    ASSERT_TRUE(p.a->pencere);
    // std::get throws if another kind of dialog is open, so the test fails there and does not read
    // the wrong fields.
    auto& sor = std::get<pencereler::SifreSor>(*p.a->pencere);
    // The blanks around the typed text are gone, while the port stays part of the target.
    EXPECT_EQ(sor.hedef, "10.0.0.5:7070");
    EXPECT_EQ(sor.ad, "Kasa");
    EXPECT_TRUE(sor.kaydet && sor.odak);
}

TEST(Eylem, HedefKayittakiAdresleBaglanir) {
    Pencere p;
    p.a->defter = defter::Defter{};
    auto k = kayit("k1", defter::Tur::Quorvel, "Depo", "Depo-PC.Yerel");
    // Put first and spelled exactly like the typed target, so a lookup by address alone would stop
    // here. The wanted record comes second and differs in letter case.
    p.a->defter->kayitlar.push_back(kayit("r1", defter::Tur::Rdp, "Rdp", "depo-pc.yerel"));
    p.a->defter->kayitlar.push_back(k);
    p.eylem({Eylem::HedefeBaglan{"depo-pc.yerel", std::nullopt}});
    // The own-kind record is used (its name, its address), not the RDP one.
    ASSERT_TRUE(p.a->pencere);
    auto& sor = std::get<pencereler::SifreSor>(*p.a->pencere);
    EXPECT_EQ(sor.hedef, "Depo-PC.Yerel");
    EXPECT_EQ(sor.ad, "Depo");
}

TEST(Eylem, SikKullanilanlarDosyasi) {
    Pencere p;
    // The action is a toggle: a, b, then a again leaves only b, both in memory and in the file.
    p.eylem({Eylem::SikKullanilan{"a"}});
    p.eylem({Eylem::SikKullanilan{"b"}});
    p.eylem({Eylem::SikKullanilan{"a"}});
    EXPECT_EQ(p.a->sik_kullanilanlar, std::set<std::string>{"b"});
    EXPECT_EQ(dosya_oku(p.veri / "sik-kullanilanlar.json"), R"(["b"])");
}

TEST(Eylem, OkunamayanDosyalarUzerineYazilmaz) {
    // Files that exist but do not parse keep their content; the first
    // change that is not saved says so once.
    GeciciKlasor ev("arayuz-eylem");
    OrtamDegiskeni home{"HOME", ev.yol().string()};
    Kosucu kosucu{{800, 600}};
    // Valid JSON, but 7 is not a string. The whole list is then refused, so "a" is not taken over
    // either.
    const std::string sik = R"(["a", 7])";
    // An entry with neither "ad" nor "zaman", which the reader requires.
    const std::string son = R"([{"hedef":"x"}])";
    std::ofstream(ev.yol() / "sik-kullanilanlar.json") << sik;
    std::ofstream(ev.yol() / "son-baglantilar.json") << son;
    auto a =
        Arayuz::yeni(kosucu.baglam(), Ortam{ev.yol(), std::nullopt, std::nullopt, std::nullopt});
    EXPECT_TRUE(a->sik_kullanilanlar.empty());
    EXPECT_TRUE(a->son_baglantilar.empty());

    a->eylemler.push_back({Eylem::SikKullanilan{"k1"}});
    kosucu.kare([&] { a->ui(); });
    ASSERT_TRUE(a->hata);
    EXPECT_TRUE(a->hata->starts_with("Sık kullanılanlar kaydedilmedi")) << *a->hata;
    // Cleared by hand, so a notice seen after the second change could only be a new one.
    a->hata.reset();
    a->eylemler.push_back({Eylem::SikKullanilan{"k2"}});
    kosucu.kare([&] { a->ui(); });
    EXPECT_FALSE(a->hata);  // once
    // Both changes hold in memory for this run although the file is left as it was.
    EXPECT_EQ(a->sik_kullanilanlar, (std::set<std::string>{"k1", "k2"}));
    EXPECT_EQ(dosya_oku(ev.yol() / "sik-kullanilanlar.json"), sik);

    // The once-only rule is kept per file: the favourites notice has been given already, yet the
    // recent list still gives its own.
    a->son_ekle({"10.0.0.1", "Bir", std::nullopt, 1, defter::Tur::Quorvel});
    ASSERT_TRUE(a->hata);
    EXPECT_TRUE(a->hata->starts_with("Son bağlantılar kaydedilmedi")) << *a->hata;
    a->hata.reset();
    a->son_ekle({"10.0.0.2", "İki", std::nullopt, 2, defter::Tur::Quorvel});
    EXPECT_FALSE(a->hata);
    EXPECT_EQ(a->son_baglantilar.size(), 2u);
    EXPECT_EQ(dosya_oku(ev.yol() / "son-baglantilar.json"), son);
}

TEST(Eylem, SubeSilDepoOlmadanSayfayiDegistirir) {
    Pencere p;
    // Starts on another page, so the move to Baglan can be seen.
    p.a->sayfa = Sayfa::Tumu{};
    p.eylem({Eylem::SubeSil{"g1"}});
    EXPECT_TRUE(p.a->sayfa.mi<Sayfa::Baglan>());
    // With no store there is no job to finish, so a busy flag set here would never be cleared.
    EXPECT_FALSE(p.a->defter_isleniyor);
    p.eylem({Eylem::KayitSil{"k1"}});
    EXPECT_FALSE(p.a->defter_isleniyor);
}

TEST(Eylem, KopyalaPanoyaKoyarVeIsaretler) {
    Pencere p;
    // Static, so the view still points at live text when the window keeps it after the action has
    // been used up.
    static constexpr std::string_view isaret = "numara";
    p.eylem({Eylem::Kopyala{"123 456 789", isaret}});
    EXPECT_STREQ(ImGui::GetClipboardText(), "123 456 789");
    EXPECT_EQ(p.a->kopya_isareti, isaret);
}

// ---- SSH and RDP ----

TEST(Ssh, HedefTablosu) {
    struct Ornek {
        const char* adres;
        std::optional<uint16_t> port;
        std::optional<std::string> kullanici;
        // Holds the full argument vector when the target is accepted, or the notice text when it
        // is refused. Comparing the variants checks which of the two it is as well as its content.
        std::variant<std::vector<std::string>, std::string> beklenen;
    };
    using V = std::vector<std::string>;
    auto arg = [](std::string port, std::string hedef) {
        // The "--" ends ssh's options, so whatever follows is read as the destination.
        return V{"x-terminal-emulator", "-e", "ssh", "-p", port, "--", hedef};
    };
    const Ornek ornekler[] = {
        {"10.0.0.5", std::nullopt, std::nullopt, arg("22", "10.0.0.5")},
        {"10.0.0.5", 2222, "yonetici", arg("2222", "yonetici@10.0.0.5")},
        {"kamera@10.0.0.21", std::nullopt, "yonetici", arg("22", "kamera@10.0.0.21")},
        {"10.0.0.5", std::nullopt, "", arg("22", "10.0.0.5")},
        {"", std::nullopt, std::nullopt, arg("22", "")},
        {"-oProxyCommand=touch /tmp/x", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"-oProxyCommand=id", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"10.0.0.5", std::nullopt, "-oProxyCommand=id", "Adres geçersiz"},
        {"sunucu yerel", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"sunucu\u00a0yerel", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"a;b", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"a&b", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"a|b", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"a`b", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"a$b", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"a\"b", std::nullopt, std::nullopt, "Adres geçersiz"},
        {"a'b", std::nullopt, std::nullopt, "Adres geçersiz"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.adres);
        EXPECT_EQ(eylem::ssh_argumanlari(o.adres, o.port, o.kullanici), o.beklenen);
    }
}

TEST(Rdp, BaglantiKodlamasi) {
    struct Ornek {
        const char* adres;
        std::optional<uint16_t> port;
        std::optional<std::string> kullanici;
        const char* beklenen;
    };
    // Port 3389 is left out just like a missing port, while 3390 is appended. Encoding goes byte
    // by byte over UTF-8, so "ö" becomes %C3%B6 and the backslash %5C; letters, digits and -._~:
    // stay. An empty user adds no username part.
    const Ornek ornekler[] = {
        {"10.6.0.10", 3389, std::nullopt, "rdp://full%20address=s:10.6.0.10"},
        {"10.6.0.10", std::nullopt, std::nullopt, "rdp://full%20address=s:10.6.0.10"},
        {"10.6.0.10", 3390, std::nullopt, "rdp://full%20address=s:10.6.0.10:3390"},
        {"sunucu.yerel", 3389, "KADIKOY\\yönetici",
         "rdp://full%20address=s:sunucu.yerel&username=s:KADIKOY%5Cy%C3%B6netici"},
        {"a b&c=d", std::nullopt, "", "rdp://full%20address=s:a%20b%26c%3Dd"},
        {"Az09-._~:", std::nullopt, "x/y", "rdp://full%20address=s:Az09-._~:&username=s:x%2Fy"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.adres);
        EXPECT_EQ(eylem::rdp_baglantisi(o.adres, o.port, o.kullanici), o.beklenen);
    }
}

// A desktop tool stand-in on PATH that writes its arguments, one a line.
struct SahteArac {
    GeciciKlasor klasor{"arayuz-eylem"};
    fs::path kayit = klasor.yol() / "argumanlar";
    OrtamDegiskeni path;
    // PATH becomes this folder alone, so no real tool of that name can be started. The script
    // therefore names /bin/sh and /bin/mv by full path; printf is built into the usual shells.
    explicit SahteArac(const std::string& ad) : path("PATH", klasor.yol().string()) {
        auto yol = klasor.yol() / ad;
        // The arguments go to a side file that is then renamed, so a reader waiting for the final
        // name never sees half of them. The temporary stream closes the script at the end of this
        // statement; Linux refuses to run a file still open for writing.
        std::ofstream(yol) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                           << kayit.string() << ".yarim && /bin/mv " << kayit.string() << ".yarim "
                           << kayit.string() << "\n";
        // A new file has no execute permission, and without it the script could not be started.
        fs::permissions(yol, fs::perms::owner_all);
    }
    // The tool runs in its own process, so its output may come after the call that started it. If
    // the wait runs out, the missing file reads as "" and the caller's comparison fails instead of
    // hanging.
    std::string argumanlar() {
        auto son = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(kayit) && std::chrono::steady_clock::now() < son)
            std::this_thread::sleep_for(10ms);
        return dosya_oku(kayit);
    }
};

TEST(Ssh, TerminalArgumanVektoruyleAcilir) {
    std::string sh = "/bin/sh";
    ASSERT_TRUE(fs::exists(sh));
    SahteArac arac("x-terminal-emulator");
    EXPECT_EQ(eylem::ssh("10.0.0.5", 2200, std::string("yönetici")), std::nullopt);
    // One line per argument shows that nothing was split or joined by a shell, and that user and
    // address form a single argument.
    EXPECT_EQ(arac.argumanlar(), "-e\nssh\n-p\n2200\n--\nyönetici@10.0.0.5\n");
    // A refused destination starts nothing.
    EXPECT_EQ(eylem::ssh("-oProxyCommand=id", std::nullopt, std::nullopt), "Adres geçersiz");
}

TEST(Rdp, XdgOpenIleAcilir) {
    SahteArac arac("xdg-open");
    EXPECT_EQ(eylem::rdp("10.6.0.10", 3390, std::string("ali")), std::nullopt);
    // The whole link arrives as one argument; had a shell read the command, the "&" would have cut
    // it.
    EXPECT_EQ(arac.argumanlar(), "rdp://full%20address=s:10.6.0.10:3390&username=s:ali\n");
}

TEST(Ssh, AracYoksaAcikBildirim) {
    // An empty folder as the whole PATH makes both tools impossible to find, whatever the machine
    // has installed.
    GeciciKlasor bos("arayuz-eylem");
    OrtamDegiskeni path("PATH", bos.yol().string());
    EXPECT_EQ(eylem::ssh("10.0.0.5", std::nullopt, std::nullopt),
              "SSH açılamadı: x-terminal-emulator bulunamadı");
    EXPECT_EQ(eylem::rdp("10.0.0.5", std::nullopt, std::nullopt),
              "Uzak Masaüstü açılamadı: xdg-open bulunamadı");
}

TEST(Ssh, KayittanAcilinciSonBaglantiVeBilgi) {
    Pencere p;
    SahteArac arac("x-terminal-emulator");
    p.a->defter = defter::Defter{};
    auto k = kayit("s1", defter::Tur::Ssh, "Kamera", "kamera@10.6.0.21");
    // The record's own port must reach the "-p" argument in place of 22.
    k.icerik.port = 2022;
    p.a->defter->kayitlar.push_back(k);
    p.a->defter->kayitlar.push_back(kayit("s2", defter::Tur::Ssh, "Kötü", "-oProxyCommand=id"));
    p.eylem({Eylem::KaydaBaglan{"s1"}});
    EXPECT_EQ(arac.argumanlar(), "-e\nssh\n-p\n2022\n--\nkamera@10.6.0.21\n");
    ASSERT_TRUE(p.a->bilgi);
    EXPECT_EQ(p.a->bilgi->first, "SSH açılıyor: Kamera");
    ASSERT_EQ(p.a->son_baglantilar.size(), 1u);
    EXPECT_EQ(p.a->son_baglantilar[0].tur, defter::Tur::Ssh);
    // An SSH connection reports no nine-digit number, so the entry holds none.
    EXPECT_EQ(p.a->son_baglantilar[0].numara, std::nullopt);

    p.eylem({Eylem::KaydaBaglan{"s2"}});
    EXPECT_EQ(p.a->hata, "Adres geçersiz");
    // The refused record leaves no entry; the one from the first connection is still alone in the
    // list.
    EXPECT_EQ(p.a->son_baglantilar.size(), 1u);
}

// ---- The viewer child ----

TEST(Cocuk, SatirCozumu) {
    struct Ornek {
        const char* satir;
        std::optional<std::pair<uint32_t, std::string>> baglandi;
        bool kalici;
    };
    // A number that cannot be read becomes 0 while the name is kept: "x" does, and so does
    // 4294967296, one more than 32 bits hold. The blank after the number is required even when the
    // name is empty, so "@baglandi 123456789" gives no message. @kalici must match exactly,
    // without trailing blanks.
    const Ornek ornekler[] = {
        {"@baglandi 123456789 Ofis PC", std::pair<uint32_t, std::string>{123456789, "Ofis PC"},
         false},
        {"@baglandi +42 ", std::pair<uint32_t, std::string>{42, ""}, false},
        {"@baglandi x y", std::pair<uint32_t, std::string>{0, "y"}, false},
        {"@baglandi 4294967296 y", std::pair<uint32_t, std::string>{0, "y"}, false},
        {"@baglandi 123456789", std::nullopt, false},
        {"@baglandi", std::nullopt, false},
        {"@kalici", std::nullopt, true},
        {"@kalici  ", std::nullopt, false},
        {"@yol dogrudan", std::nullopt, false},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.satir);
        // The 7 is the session number; it must come back in the message so the window can tell
        // which session the line belongs to.
        auto m = eylem::cikti_satiri(7, o.satir);
        if (o.baglandi) {
            ASSERT_TRUE(m);
            auto& b = std::get<Mesaj::Baglandi>(m->deger);
            EXPECT_EQ(b.numara, o.baglandi->first);
            EXPECT_EQ(b.ad, o.baglandi->second);
            EXPECT_EQ(b.no, 7u);
        } else if (o.kalici) {
            ASSERT_TRUE(m);
            EXPECT_EQ(std::get<Mesaj::Kalici>(m->deger).no, 7u);
        } else {
            EXPECT_FALSE(m);
        }
    }
    // An empty text is still an end line, unlike nullopt, which means the line is not one. The
    // prefix takes exactly one blank after the colon; the rest is kept untouched, so two blanks
    // leave " x ".
    EXPECT_EQ(eylem::bitis_satiri("Hata: "), "");
    EXPECT_EQ(eylem::bitis_satiri("Bağlantı bitti:  x "), " x ");
    EXPECT_EQ(eylem::bitis_satiri("Hata:x"), std::nullopt);
    EXPECT_EQ(eylem::bitis_satiri("Bilgi: x"), std::nullopt);
}

TEST(Cocuk, SifreStandartGirdidenGelirArgumanlardaYok) {
    Pencere p;
    // Blanks and letters outside ASCII show that the whole line arrives unchanged.
    const std::string sifre = "Gizli şifre 9";
    // The target is passed on as the child's third argument, which is how a test chooses the
    // scenario.
    p.a->oturum_baslat("yanki", std::string("Yankı"), sifre, std::nullopt, false);
    ASSERT_EQ(p.a->oturumlar.size(), 1u);
    EXPECT_EQ(p.a->oturumlar[0].no, 1u);
    ASSERT_TRUE(p.bekle([&] { return p.a->oturumlar.empty(); }));
    // The end text becomes the notice after the child exits.
    EXPECT_EQ(p.a->hata, "Yankı: " + sifre + "|baglan yanki --sifre-stdin");
}

TEST(Cocuk, BaglandiSonBaglantiyaYazilirYanlisKayitliSifrePencereyiAcar) {
    Pencere p;
    // The last argument tells a saved password (true) from a typed one (false). Both sessions run
    // the same scenario, so only this flag can explain their different endings.
    p.a->oturum_baslat("baglandi", std::nullopt, "s", std::nullopt, true);
    p.a->oturum_baslat("baglandi", std::nullopt, "s", std::nullopt, false);
    ASSERT_EQ(p.a->oturumlar.size(), 2u);
    EXPECT_EQ(p.a->oturumlar[1].no, 2u);
    ASSERT_TRUE(p.bekle([&] { return p.a->oturumlar.empty(); }));

    // Both sessions reported the same target, so the second report replaces the first entry.
    ASSERT_EQ(p.a->son_baglantilar.size(), 1u);
    // The time comes from the clock, so it is copied from the entry for this comparison and
    // checked by itself below.
    EXPECT_EQ(p.a->son_baglantilar[0],
              (SonBaglanti{"baglandi", "Ofis PC", 123456789, p.a->son_baglantilar[0].zaman,
                           defter::Tur::Quorvel}));
    EXPECT_GT(p.a->son_baglantilar[0].zaman, 1'700'000'000u);
    // The file is read back and compared with the list in memory, so a report that only changed
    // the window's state would fail.
    EXPECT_EQ(son_baglantilar_oku(dosya_oku(p.veri / "son-baglantilar.json")),
              p.a->son_baglantilar);
    // The session with the saved password reopens the dialog; the one with
    // a typed password shows the end text after its reported name.
    ASSERT_TRUE(p.a->pencere);
    EXPECT_EQ(std::get<pencereler::SifreSor>(*p.a->pencere).hedef, "baglandi");
    // No name was given at the start, so "Ofis PC" can only come from the child's @baglandi line.
    EXPECT_EQ(p.a->hata, "Ofis PC: Şifre yanlış");
}

TEST(Cocuk, KapatildiBildirimYapmazSonSozBeklenir) {
    Pencere p;
    p.a->oturum_baslat("kapatildi", std::nullopt, "s", std::nullopt, false);
    p.a->oturum_baslat("gec", std::nullopt, "s", std::nullopt, false);
    ASSERT_TRUE(p.bekle([&] { return p.a->oturumlar.empty(); }));
    // The name comes from the @baglandi line written before standard output was closed, the text
    // from the line written after it.
    EXPECT_EQ(p.a->hata, "geç: son söz");
}

TEST(Cocuk, BaslatilamayanProgram) {
    Pencere p;
    // A program that cannot be started is reported through the return value, so the caller learns
    // of it at once and need not wait for a message.
    auto hata = eylem::quorvel("/yok/boyle-bir-program", 1, "x", "s", p.a->gonderici());
    ASSERT_TRUE(hata);
}

// ---- Recent connections ----

TEST(SonBaglantilar, YaziBaytlari) {
    EXPECT_EQ(son_baglantilar_yaz({}), "[]");
    std::vector<SonBaglanti> liste = {
        {"123 456 789", "Ofis \"PC\"\n", 123456789, 1700000000, defter::Tur::Quorvel},
        {"10.6.0.10", "Şube", std::nullopt, 5, defter::Tur::Rdp},
    };
    // Fixes the exact bytes: two-blank indents, this key order, null for a missing number, quotes
    // and newlines escaped, letters such as "Ş" written as they are, and no newline at the end.
    EXPECT_EQ(son_baglantilar_yaz(liste),
              "[\n"
              "  {\n"
              "    \"hedef\": \"123 456 789\",\n"
              "    \"ad\": \"Ofis \\\"PC\\\"\\n\",\n"
              "    \"numara\": 123456789,\n"
              "    \"zaman\": 1700000000,\n"
              "    \"tur\": \"Quorvel\"\n"
              "  },\n"
              "  {\n"
              "    \"hedef\": \"10.6.0.10\",\n"
              "    \"ad\": \"Şube\",\n"
              "    \"numara\": null,\n"
              "    \"zaman\": 5,\n"
              "    \"tur\": \"Rdp\"\n"
              "  }\n"
              "]");
    EXPECT_EQ(son_baglantilar_oku(son_baglantilar_yaz(liste)), liste);
}

TEST(SonBaglantilar, OkumaKurallari) {
    // Keys may come in any order, an unknown key is skipped even when its value is nested, and
    // blanks may follow the list. A missing "numara" reads as none and a missing "tur" as Quorvel.
    auto tek =
        son_baglantilar_oku(R"([{"zaman": 3, "ad": "a", "fazla": [1, {"x": 2}], "hedef": "h"}]  )");
    ASSERT_EQ(tek.size(), 1u);
    EXPECT_EQ(tek[0], (SonBaglanti{"h", "a", std::nullopt, 3, defter::Tur::Quorvel}));
    // Each text breaks one rule: unknown kind, missing time, repeated key, negative time, a number
    // one past 32 bits, text after the list, and an object where a list is expected. Each must
    // throw, not give a partial list.
    const char* bozuklar[] = {
        R"([{"hedef": "h", "ad": "a", "zaman": 1, "tur": "Vnc"}])",
        R"([{"hedef": "h", "ad": "a"}])",
        R"([{"hedef": "h", "hedef": "h", "ad": "a", "zaman": 1}])",
        R"([{"hedef": "h", "ad": "a", "zaman": -1}])",
        R"([{"hedef": "h", "ad": "a", "zaman": 1, "numara": 4294967296}])",
        R"([] x)",
        R"({})",
    };
    for (auto b : bozuklar) {
        SCOPED_TRACE(b);
        EXPECT_THROW(son_baglantilar_oku(b), std::exception);
    }
}

TEST(SonBaglantilar, EklemeVeSinir) {
    // Thirteen entries for a limit of twelve: new ones go to the front and h0 falls off the end.
    // None has a number, and missing numbers must not count as equal, or these entries would
    // replace one another.
    std::vector<SonBaglanti> l;
    for (int i = 0; i < 13; ++i)
        son_listeye_ekle(
            l, {"h" + std::to_string(i), "", std::nullopt, uint64_t(i), defter::Tur::Quorvel});
    ASSERT_EQ(l.size(), 12u);
    EXPECT_EQ(l.front().hedef, "h12");
    EXPECT_EQ(l.back().hedef, "h1");
    // Same target moves up with new values; same number replaces too; kind
    // is not compared.
    son_listeye_ekle(l, {"h5", "yeni", std::nullopt, 99, defter::Tur::Rdp});
    EXPECT_EQ(l.size(), 12u);
    EXPECT_EQ(l.front(), (SonBaglanti{"h5", "yeni", std::nullopt, 99, defter::Tur::Rdp}));
    // Two different targets with the same number: the second add removes the first, so the number
    // is found once.
    son_listeye_ekle(l, {"123 456 789", "", 123456789, 1, defter::Tur::Quorvel});
    son_listeye_ekle(l, {"10.0.0.5", "", 123456789, 2, defter::Tur::Quorvel});
    EXPECT_EQ(l.front().hedef, "10.0.0.5");
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](auto& s) { return s.numara == 123456789u; }), 1);
}

TEST(SonBaglantilar, SonBaglanEylemi) {
    Pencere p;
    p.a->defter = defter::Defter{};
    p.a->defter->kayitlar.push_back(kayit("r1", defter::Tur::Rdp, "Sunucu", "10.6.0.10"));
    // The view only appends actions here and nothing runs them, so the test can look at what would
    // be queued.
    std::vector<Eylem> e;
    // The same address twice, differing in kind. The Rdp entry finds the Rdp record and connects
    // through it; no Ssh record exists, so the other falls back to its plain target and name.
    gorunumler::son_baglan(*p.a, {"10.6.0.10", "Sunucu", std::nullopt, 1, defter::Tur::Rdp}, e);
    gorunumler::son_baglan(*p.a, {"10.6.0.10", "Sunucu", std::nullopt, 1, defter::Tur::Ssh}, e);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(std::get<Eylem::KaydaBaglan>(e[0].deger).id, "r1");
    EXPECT_EQ(std::get<Eylem::HedefeBaglan>(e[1].deger).metin, "10.6.0.10");
    EXPECT_EQ(std::get<Eylem::HedefeBaglan>(e[1].deger).ad, "Sunucu");
}

// ---- Matching ----

TEST(Eslesme, Kucuk) {
    struct Ornek {
        const char* girdi;
        const char* beklenen;
    };
    // Turkish case rules: "I" becomes "ı" and "İ" becomes "i", so "ISPARTA" turns into "ısparta".
    // Text already in lower case stays as it is.
    const Ornek ornekler[] = {
        {"ISPARTA", "ısparta"}, {"İzmir", "izmir"},  // no combining dot
        {"ıi", "ıi"},           {"ÇĞÖŞÜ", "çğöşü"},
        {"ΟΔΟΣ", "οδος"},  // final sigma at the word's end
        {"ΣΑΣ ΑΣ", "σας ας"},   {"ẞ", "ß"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.girdi);
        EXPECT_EQ(gorunumler::kucuk(o.girdi), o.beklenen);
    }
}

TEST(Eslesme, Eslesir) {
    // Every record has the same id and kind, so a row can differ only in name, address, labels and
    // group.
    auto k = [](std::string ad, std::string adres, std::vector<std::string> etiketler = {}) {
        defter::Kayit r = kayit("x", defter::Tur::Quorvel, std::move(ad), std::move(adres));
        r.icerik.etiketler = std::move(etiketler);
        return r;
    };
    struct Ornek {
        const char* sorgu;
        defter::Kayit kayit;
        const char* grup;
        bool beklenen;
    };
    // A blank query matches everything. A short number is compared with whole numbers in the name,
    // leading zeros ignored: "3" finds "Kasa 03" and "K3-B" but not "Kasa 13", nor the address
    // 10.0.0.3. "113" is also found inside an address, and nine digits match an address written
    // with blanks. Labels and the group name are searched too.
    const Ornek ornekler[] = {
        {"", k("A", "1"), "Şubesiz", true},
        {"   ", k("A", "1"), "Şubesiz", true},
        {"ısparta", k("ISPARTA", "1"), "G", true},
        {"isparta", k("ISPARTA", "1"), "G", false},
        {"izmir", k("İzmir Kasa", "1"), "G", true},
        {"3", k("Kasa 3", "1"), "G", true},
        {"3", k("Kasa 03", "1"), "G", true},
        {"3", k("K3-B", "1"), "G", true},
        {"3", k("Kasa 13", "1"), "G", false},
        {"3", k("Kasa", "10.0.0.3"), "G", false},
        {"13", k("Kasa 13", "1"), "G", true},
        {"13", k("Kasa 113", "1"), "G", false},
        {"113", k("Kasa 113", "1"), "G", true},
        {"113", k("Kasa", "10.0.113.7"), "G", true},
        {"0", k("Kasa 0", "1"), "G", true},
        {"0", k("Kasa 00", "1"), "G", true},
        {"0", k("Kasa 10", "1"), "G", false},
        {"kasa 3", k("Kasa 3", "1"), "G", true},
        {"kasa 3", k("Depo 3", "1"), "G", false},
        {"123456789", k("Kasa", "123 456 789"), "G", true},
        {"arızalı", k("Kasa", "1", {"Arızalı"}), "G", true},
        {"kadıköy", k("Kasa", "1"), "Kadıköy", true},
        {"şubesiz", k("Kasa", "1"), "Şubesiz", true},
        {"οδος", k("ΟΔΟΣ", "1"), "G", true},
    };
    for (const auto& o : ornekler) {
        // The query alone would not identify the row, as "3" appears in several of them; the
        // record's name is added.
        SCOPED_TRACE(std::string(o.sorgu) + " / " + o.kayit.icerik.ad);
        EXPECT_EQ(gorunumler::eslesir(o.sorgu, o.kayit, o.grup), o.beklenen);
    }
}

}  // namespace
}  // namespace movra_connect::arayuz
