// etiket: defter
// maliyet: 66
// The `defter` command: its listing and its errors on a store of the test's
// own, then the built movra-connect run as real processes on a private data
// folder: import, listing, failures, two imports at once, and a store sealed
// under a keychain key (a private Secret Service on a private session bus).
#include "defter_komutu.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anahtarlik_destek.h"
#include "cekirdek/hata.h"
#include "defter.h"
#include "dosya_icerigi.h"
#include "gecici_klasor.h"

namespace {

namespace fs = std::filesystem;
using namespace movra_connect::defter;
using movra_connect::sinama::dosya_oku;
using movra_connect::sinama::dosya_yaz;

KayitIcerik icerik(std::string ad, std::string adres, Tur tur,
                   std::vector<std::string> etiketler = {}) {
    KayitIcerik c;
    c.tur = tur;
    c.ad = std::move(ad);
    c.adres = std::move(adres);
    c.etiketler = std::move(etiketler);
    return c;
}

// ---------------------------------------------------------------------------
// The listing

TEST(DefterListesi, EtiketListesiKacislari) {
    const std::pair<std::vector<std::string>, std::string> durumlar[] = {
        {{}, "[]"},
        {{"Sunucu", "Kritik"}, R"(["Sunucu", "Kritik"])"},
        {{"a\"b\\c"}, R"(["a\"b\\c"])"},
        {{std::string("n\0t\t\r\n", 6)}, R"(["n\0t\t\r\n"])"},
        {{"Bakımda ğüşİ 😀 a b"}, R"(["Bakımda ğüşİ 😀 a b"])"},
        {{"e\u0301", "\u00a0x\u200b", "\x1b\x7f", "\u2028"},
         R"(["e\u{301}", "\u{a0}x\u{200b}", "\u{1b}\u{7f}", "\u{2028}"])"},
        {{"\U000F0000", "\u0378"}, R"(["\u{f0000}", "\u{378}"])"},  // private use, unassigned
    };
    for (const auto& [etiketler, metin] : durumlar)
        EXPECT_EQ(etiket_listesi_metni(etiketler), metin);
}

Defter ornek_gorunum(const fs::path& klasor) {
    Istemci i{klasor / "defter.bin", yeni_depo(), false, anahtarli_muhur(std::nullopt)};
    i.depo.gruplar = {
        {"g1", "Merkez", 1, false}, {"g2", "Silinen", 1, true}, {"g3", "ana", 1, false}};
    i.depo.kayitlar = {
        {"k1", "g1", icerik("Kasa 1", "123456789", Tur::Quorvel, {"Sunucu", "Kritik"}), 1, false},
        {"k2", "g1", icerik("bilgi", "10.0.0.2", Tur::Rdp), 1, false},
        {"k3", "g1", icerik("Eski", "1", Tur::Ssh), 1, true},
        {"k4", "g2", icerik("Yetim", "h.lan", Tur::Ssh, {"a"}), 1, false},
    };
    return i.ac();
}

TEST(DefterListesi, GruplarSonraKayitlarAdSirasinda) {
    GeciciKlasor k;
    EXPECT_EQ(liste_metni(ornek_gorunum(k.yol())),
              "[ana] 0 kayıt\n"
              "[Merkez] 2 kayıt\n"
              "  RDP bilgi 10.0.0.2 Merkez []\n"
              "  QV Kasa 1 123456789 Merkez [\"Sunucu\", \"Kritik\"]\n"
              "  SSH Yetim h.lan Şubesiz [\"a\"]\n");
    EXPECT_EQ(liste_metni(Defter{}), "");
}

TEST(DefterKomutu, HatalarVeArgumanlar) {
    GeciciKlasor k;
    auto istemci = [&] {
        return Istemci::yeni(k.yol() / "defter.bin", anahtarli_muhur(std::nullopt));
    };
    auto hata = [&](std::vector<std::string> argumanlar, std::optional<Istemci> i) {
        std::ostringstream cikti;
        try {
            komut_calistir(argumanlar, std::move(i), cikti);
        } catch (const cekirdek::Hata& h) {
            EXPECT_EQ(cikti.str(), "");
            return std::string(h.what());
        }
        return "(hata yok) " + cikti.str();
    };
    EXPECT_EQ(hata({"defter"}, std::nullopt), "Adres defteri açılamadı");
    EXPECT_EQ(hata({"defter", "--csv", "x.csv"}, std::nullopt), "Adres defteri açılamadı");
    EXPECT_EQ(hata({"defter", "--csv"}, istemci()), "dosya gerekli");
    // Which file, and why, in the user's language.
    EXPECT_EQ(hata({"defter", "--csv", (k.yol() / "yok.csv").string()}, istemci()),
              (k.yol() / "yok.csv").string() + ": böyle bir dosya ya da klasör yok");
    EXPECT_EQ(hata({"defter", "--csv", k.yol().string()}, istemci()),
              k.yol().string() + ": bu bir klasör, dosya değil");
    dosya_yaz(k.yol() / "bozuk.csv", "ad,adres\nA,\xff\xfe\n");
    EXPECT_EQ(hata({"defter", "--csv", (k.yol() / "bozuk.csv").string()}, istemci()),
              (k.yol() / "bozuk.csv").string() + ": dosya geçerli UTF-8 değil");
    dosya_yaz(k.yol() / "sutunsuz.csv", "x,y\n1,2\n");
    EXPECT_EQ(hata({"defter", "--csv", (k.yol() / "sutunsuz.csv").string()}, istemci()),
              "CSV'de en az \"ad\" ve \"adres\" (ya da \"numara\") sütunları olmalı");
    EXPECT_FALSE(fs::exists(k.yol() / "defter.bin"));  // nothing was written
    // Any second argument other than "--csv" lists (here: an empty book).
    EXPECT_EQ(hata({"defter", "--CSV", "x"}, istemci()), "(hata yok) ");
    EXPECT_EQ(hata({"defter", "liste"}, istemci()), "(hata yok) ");
}

// ---------------------------------------------------------------------------
// The built program

struct Sonuc {
    std::string cikti;
    std::string hata;
    int durum = -1;
};

class Program {
  public:
    // A private home and data folder; no session bus, so no data key.
    Program() : ev_(klasor_.yol() / "ev") {
        fs::create_directories(ev_);
        ortam_ = {"HOME=" + ev_.string(), "XDG_DATA_HOME=" + (ev_ / "veri").string(),
                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (klasor_.yol() / "yok").string(),
                  "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    }

    fs::path defter_dosyasi() const { return ev_ / "veri" / "Movra" / "Zoredez" / "defter.bin"; }
    fs::path veri_klasoru() const { return defter_dosyasi().parent_path(); }
    const fs::path& klasor() const { return klasor_.yol(); }

    static fs::path yol() { return fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "movra-connect"; }

    // Starts the program (through `sarmalayici`, whose first word is an
    // absolute path, when given) without a shell;
    // its output goes to files named by `ad`.
    pid_t baslat(const std::vector<std::string>& argumanlar, const std::string& ad,
                 const std::vector<std::string>& sarmalayici = {}) const {
        posix_spawn_file_actions_t islemler;
        posix_spawn_file_actions_init(&islemler);
        posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
        const auto cikti = (klasor_.yol() / (ad + ".cikti")).string();
        const auto hata = (klasor_.yol() / (ad + ".hata")).string();
        posix_spawn_file_actions_addopen(&islemler, 1, cikti.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&islemler, 2, hata.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> tum = sarmalayici;
        tum.push_back(yol().string());
        tum.insert(tum.end(), argumanlar.begin(), argumanlar.end());
        std::vector<char*> argv;
        for (auto& a : tum) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> ortam = ortam_;
        std::vector<char*> envp;
        for (auto& e : ortam) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        int sonuc = posix_spawn(&pid, argv[0], &islemler, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&islemler);
        if (sonuc != 0) throw std::runtime_error("başlatılamadı: " + tum[0]);
        return pid;
    }

    Sonuc bekle(pid_t pid, const std::string& ad) const {
        int durum = 0;
        waitpid(pid, &durum, 0);
        Sonuc s;
        s.cikti = dosya_oku(klasor_.yol() / (ad + ".cikti"));
        s.hata = dosya_oku(klasor_.yol() / (ad + ".hata"));
        s.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : -1;
        return s;
    }

    Sonuc calistir(const std::vector<std::string>& argumanlar,
                   const std::vector<std::string>& sarmalayici = {}) const {
        return bekle(baslat(argumanlar, "tek", sarmalayici), "tek");
    }

  private:
    GeciciKlasor klasor_;
    fs::path ev_;
    std::vector<std::string> ortam_;
};

// The last line of standard error: the program may warn once about a missing
// data key before it fails.
std::string son_satir(const std::string& metin) {
    std::string s = metin;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    auto n = s.rfind('\n');
    return n == std::string::npos ? s : s.substr(n + 1);
}

// A write killed half-way (kill -9 during an import) leaves its temporary
// file beside the store; the next start removes it once it is old enough
// that no running write can own it.
TEST(DefterProgrami, OldurulenYazmaninGecicisiSonrakiBaslangictaSilinir) {
    Program p;
    fs::create_directories(p.veri_klasoru());
    const fs::path bayat = p.veri_klasoru() / ".defter.bin.0123456789abcdef.gecici";
    const fs::path taze = p.veri_klasoru() / ".defter.bin.fedcba9876543210.gecici";
    dosya_yaz(bayat, std::string(1 << 20, 'y'));
    dosya_yaz(taze, "yarım");
    const timespec zaman[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, bayat.c_str(), zaman, 0), 0);
    const Sonuc s = p.calistir({"defter"});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_FALSE(fs::exists(bayat));
    EXPECT_TRUE(fs::exists(taze));
}

TEST(DefterProgrami, IceAktarirListelerHatalariBildirir) {
    ASSERT_TRUE(fs::exists(Program::yol())) << "önce movra-connect derlenmeli";
    Program p;
    // A missing book lists as nothing.
    Sonuc s = p.calistir({"defter"});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "");

    const fs::path csv = p.klasor() / "liste.csv";
    dosya_yaz(csv,
              "\xEF\xBB\xBFİsim;Numara;Şube;Tür;Etiketler\r\n"  // "İsim" matches no role
              "x;1;;;\r\n");
    s = p.calistir({"defter", "--csv", csv.string()});
    EXPECT_EQ(s.durum, 1);
    EXPECT_EQ(son_satir(s.hata),
              "Hata: CSV'de en az \"ad\" ve \"adres\" (ya da \"numara\") sütunları olmalı");

    dosya_yaz(csv,
              "\xEF\xBB\xBF"
              "Ad;Numara;Şube;Tür;Etiketler\r\n"
              "Kasa 2;123 456 789;Kadıköy;;Sunucu|Kritik\r\n"
              "\"Ofis; oda\";10.0.0.5;kadıköy;Uzak Masaüstü;\r\n"
              ";999;;;\r\n"
              "çay ocağı;h.lan;;ssh;Bakımda / Kritik\r\n");
    s = p.calistir({"defter", "--csv", csv.string(), "fazla"});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "3 kayıt eklendi\n");

    s = p.calistir({"defter"});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti,
              "[Kadıköy] 2 kayıt\n"
              "  QV Kasa 2 123 456 789 Kadıköy [\"Sunucu\", \"Kritik\"]\n"
              "  RDP Ofis; oda 10.0.0.5 Kadıköy []\n"
              "  SSH çay ocağı h.lan Şubesiz [\"Bakımda\", \"Kritik\"]\n");
    // Without a data key the store is plain JSON; it holds the default tags.
    const Depo depo = depo_oku(dosya_oku(p.defter_dosyasi()));
    EXPECT_EQ(depo.etiketler, varsayilan_etiketler());
    EXPECT_EQ(depo.kayitlar.size(), 3u);

    const std::string once = dosya_oku(p.defter_dosyasi());
    struct Hata {
        std::vector<std::string> argumanlar;
        std::string satir;
    };
    dosya_yaz(p.klasor() / "bozuk.csv", "ad,adres\n\xC3(,1\n");
    const Hata hatalar[] = {
        {{"defter", "--csv"}, "Hata: dosya gerekli"},
        {{"defter", "--csv", (p.klasor() / "yok.csv").string()},
         "Hata: " + (p.klasor() / "yok.csv").string() + ": böyle bir dosya ya da klasör yok"},
        {{"defter", "--csv", p.klasor().string()},
         "Hata: " + p.klasor().string() + ": bu bir klasör, dosya değil"},
        {{"defter", "--csv", (p.klasor() / "bozuk.csv").string()},
         "Hata: " + (p.klasor() / "bozuk.csv").string() + ": dosya geçerli UTF-8 değil"},
    };
    for (const auto& h : hatalar) {
        s = p.calistir(h.argumanlar);
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(son_satir(s.hata), h.satir);
    }
    EXPECT_EQ(dosya_oku(p.defter_dosyasi()), once);

    dosya_yaz(p.defter_dosyasi(), "{\"surum\":1}");
    s = p.calistir({"defter"});
    EXPECT_EQ(s.durum, 1);
    EXPECT_EQ(son_satir(s.hata), "Hata: Adres defteri açılamadı");
}

// Two imports at once on one data folder: each replaces the whole file by a
// rename, so the store is always one of the two complete results (or both
// rows, when they ran one after the other), never a torn or mixed file.
TEST(DefterProgrami, IkiEsZamanliIceAktarmaDepoyuBozmaz) {
    ASSERT_TRUE(fs::exists(Program::yol())) << "önce movra-connect derlenmeli";
    constexpr int satir_sayisi = 3000;
    constexpr int tur_sayisi = 6;
    Program p;
    for (const char* ad : {"a", "b"}) {
        std::string csv = "ad,adres,sube\n";
        for (int i = 0; i < satir_sayisi; ++i)
            csv += std::string(ad) + std::to_string(i) + "," + std::to_string(100000 + i) + ",Ş" +
                   ad + "\n";
        dosya_yaz(p.klasor() / (std::string(ad) + ".csv"), csv);
    }
    std::size_t onceki = 0;
    for (int tur = 0; tur < tur_sayisi; ++tur) {
        pid_t a = p.baslat({"defter", "--csv", (p.klasor() / "a.csv").string()}, "a");
        pid_t b = p.baslat({"defter", "--csv", (p.klasor() / "b.csv").string()}, "b");
        Sonuc sa = p.bekle(a, "a"), sb = p.bekle(b, "b");
        EXPECT_EQ(sa.durum, 0) << sa.hata;
        EXPECT_EQ(sb.durum, 0) << sb.hata;
        EXPECT_EQ(sa.cikti, "3000 kayıt eklendi\n");
        EXPECT_EQ(sb.cikti, "3000 kayıt eklendi\n");

        // The file parses whole, and each import's rows are there entirely
        // or not at all.
        const Depo depo = depo_oku(dosya_oku(p.defter_dosyasi()));
        std::map<char, int> sayilar;
        for (const auto& k : depo.kayitlar) ++sayilar[k.icerik.ad[0]];
        const std::size_t eklenen = depo.kayitlar.size() - onceki;
        EXPECT_TRUE(eklenen == satir_sayisi || eklenen == 2 * satir_sayisi) << eklenen;
        for (auto [harf, sayi] : sayilar) EXPECT_EQ(sayi % satir_sayisi, 0) << harf;
        onceki = depo.kayitlar.size();

        // No temporary file is left behind: only the store and the marker
        // of the one-time migration that every start runs.
        for (const auto& g : fs::directory_iterator(p.veri_klasoru())) {
            const auto ad = g.path().filename().string();
            EXPECT_TRUE(ad == "defter.bin" || ad == "quorvel-gecisi") << g.path();
        }
        Sonuc liste = p.calistir({"defter"});
        EXPECT_EQ(liste.durum, 0) << liste.hata;
    }
}

// With a keychain key the store is sealed; without the key it cannot be
// opened. The key lives in a Secret Service of the test's own: a session
// bus and a keyring daemon inside the private home, whose login keyring is
// made (and later unlocked) with a password given on its standard input.
// The program starts only once the daemon owns the Secret Service's name, or
// the bus would start a second, locked daemon on the first request.
TEST(DefterProgrami, AnahtarlaMuhurlenirAnahtarsizAcilamaz) {
    ASSERT_TRUE(fs::exists(Program::yol())) << "önce movra-connect derlenmeli";
    for (const char* arac :
         {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/dbus-send"})
        ASSERT_TRUE(fs::exists(arac)) << arac << " gerekli";
    Program p;
    const std::vector<std::string> anahtarlik = {
        "/usr/bin/dbus-run-session",
        "--",
        "sh",
        "-c",
        movra_connect::sinama::anahtarlik_betigi("sinama") + "exec \"$@\"",
        "sh"};
    dosya_yaz(p.klasor() / "a.csv", "ad,adres\nKasa,123456789\n");
    Sonuc s = p.calistir({"defter", "--csv", (p.klasor() / "a.csv").string()}, anahtarlik);
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "1 kayıt eklendi\n");
    const std::string ham = dosya_oku(p.defter_dosyasi());
    EXPECT_TRUE(ham.starts_with("QVM1"));
    EXPECT_EQ(ham.find("Kasa"), std::string::npos);

    s = p.calistir({"defter"}, anahtarlik);
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "  QV Kasa 123456789 Şubesiz []\n");

    s = p.calistir({"defter"});
    EXPECT_EQ(s.durum, 1);
    EXPECT_EQ(son_satir(s.hata), "Hata: Adres defteri açılamadı");
    EXPECT_EQ(dosya_oku(p.defter_dosyasi()), ham);
}

}  // namespace
