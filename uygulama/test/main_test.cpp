// etiket: uygulama
// maliyet: 63
// The built movra-connect run as a real process: what it prints on each
// stream and the status it ends with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gecici_klasor.h"

namespace {

namespace fs = std::filesystem;

struct Sonuc {
    std::string cikti;
    std::string hata;
    int durum = -1;
};

std::string dosya_oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the program with exactly these arguments (no shell) and an empty
// standard input; standard output and error go to files read afterwards.
// HOME and XDG_DATA_HOME point into `ev` (a fresh folder when not given),
// so the start-up steps never touch the user's own data.
Sonuc calistir(const std::vector<std::string>& argumanlar, const fs::path& ev = {}) {
    const fs::path program = fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "movra-connect";
    if (!fs::exists(program)) throw std::runtime_error("önce movra-connect derlenmeli");
    GeciciKlasor klasor;
    const auto cikti_yolu = klasor.yol() / "cikti", hata_yolu = klasor.yol() / "hata";

    posix_spawn_file_actions_t islemler;
    posix_spawn_file_actions_init(&islemler);
    posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&islemler, 1, cikti_yolu.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&islemler, 2, hata_yolu.c_str(), O_WRONLY | O_CREAT, 0600);

    std::vector<char*> argv;
    std::string ad = program.string();
    argv.push_back(ad.data());
    std::vector<std::string> kopya = argumanlar;
    for (auto& a : kopya) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path ev_yolu = ev.empty() ? klasor.yol() / "ev" : ev;
    std::vector<std::string> ortam = {"HOME=" + ev_yolu.string(),
                                      "XDG_DATA_HOME=" + (ev_yolu / ".local/share").string()};
    for (char** e = environ; *e; ++e) {
        std::string_view d(*e);
        // No display either: with no argument the program opens the main
        // window, which must fail here rather than appear.
        if (!d.starts_with("HOME=") && !d.starts_with("XDG_DATA_HOME=") &&
            !d.starts_with("DISPLAY=") && !d.starts_with("WAYLAND_DISPLAY=") &&
            !d.starts_with("SDL_VIDEODRIVER="))
            ortam.emplace_back(d);
    }
    std::vector<char*> envp;
    for (auto& d : ortam) envp.push_back(d.data());
    envp.push_back(nullptr);

    pid_t pid;
    int hata = posix_spawn(&pid, ad.c_str(), &islemler, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&islemler);
    if (hata != 0) throw std::runtime_error("movra-connect başlatılamadı");
    int durum = 0;
    waitpid(pid, &durum, 0);

    Sonuc s;
    s.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
    s.cikti = dosya_oku(cikti_yolu);
    s.hata = dosya_oku(hata_yolu);
    return s;
}

const std::string surum_satiri = "movra-connect 0.1.0 (1795691885)\n";
const std::string kullanim =
    "kullanım:\n"
    "  movra-connect host [--sinama] [--sentetik] [--port 7070]\n"
    "  movra-connect baglan <numara|ip[:port]> --sifre-stdin\n";

// The main window's start without a display: its own line, then the
// dispatcher's report of the failed command.
const std::string pencere_acilamadi =
    "Movra Zoredez açılamadı: kullanılabilir ekran yok (DISPLAY ayarlı değil)\n"
    "Hata: kullanılabilir ekran yok (DISPLAY ayarlı değil)\n";

struct Ornek {
    const char* ad;
    std::vector<std::string> argumanlar;
    std::string cikti;
    std::string hata;
    int durum;
};

TEST(MovraConnect, KomutlarCiktiVeDurum) {
    const std::vector<Ornek> ornekler = {
        {"surum_bayragi", {"--version"}, surum_satiri, "", 0},
        {"surum_kelimesi", {"version"}, surum_satiri, "", 0},
        {"surum_sonraki_argumanlar", {"version", "--sinama"}, surum_satiri, "", 0},
        {"derleme_numarasi", {"surum"}, "1795691885\n", "", 0},
        {"argumansiz", {}, "", pencere_acilamadi, 1},
        {"yeniden", {"--yeniden"}, "", pencere_acilamadi, 1},
        {"bilinmeyen_komut", {"bilinmeyen"}, "", kullanim, 0},
        {"buyuk_harfli_komut", {"HOST"}, "", kullanim, 0},
        {"buyuk_harfli_surum", {"--Version"}, "", kullanim, 0},
        {"bos_ilk_arguman", {""}, "", kullanim, 0},
        {"kaldir", {"kaldir"}, "", "Hata: Kaldırma yalnız Windows'ta\n", 1},
        {"hizmet_yalin", {"hizmet"}, "", "Hata: Hizmet yalnız Windows'ta\n", 1},
        {"hizmet_kur",
         {"hizmet", "kur", "--veri", "/tmp/x"},
         "",
         "Hata: Hizmet yalnız Windows'ta\n",
         1},
        {"hizmet_kaldir", {"hizmet", "kaldir"}, "", "Hata: Hizmet yalnız Windows'ta\n", 1},
        {"hizmet_bilinmeyen", {"hizmet", "DURUM"}, "", "Hata: Hizmet yalnız Windows'ta\n", 1},
        {"hizmet_durum",
         {"hizmet", "durum"},
         "",
         "Hata: Bu oturumda hizmete bağlanılamadı (kurulu: false)\n",
         1},
        {"hizmet_yenile", {"hizmet", "yenile"}, "", "Hata: Bu oturumda hizmete bağlanılamadı\n", 1},
        {"sina_hedefsiz", {"sina"}, "", "Hata: hedef gerekli\n", 1},
        {"sina_sifresiz", {"sina", "123456789"}, "", "Hata: --sifre gerekli\n", 1},
        {"sina_sifre_degersiz", {"sina", "123456789", "--sifre"}, "", "Hata: --sifre gerekli\n", 1},
        {"kodlayici_sure_sifir",
         {"kodlayici-sina", "--sure", "0"},
         "Kodlayıcı: OpenH264 · \n"
         "0 kare (0.0/sn) · kodlama ort. 0.0 ms · ort. 0.0 KB/kare · 0 kbit/sn · anahtar 0 · "
         "çözülen 0\n",
         "Hata: OpenH264 kareleri çözemedi (0/0)\n",
         1},
        {"kodlayici_ekran_yok",
         {"kodlayici-sina", "--ekran", "2", "--sure", "0"},
         "",
         "Hata: böyle bir ekran yok\n",
         1},
        {"kodlayici_kbit_sifir",
         {"kodlayici-sina", "--kbit", "0", "--sure", "1"},
         "",
         "Hata: --kbit en az 1 olmalı (kbit/sn)\n",
         1},
        // Standard input is at its end here: an empty password is refused
        // before anything connects.
        {"sina_bos_stdin",
         {"sina", "127.0.0.1:9", "--sifre-stdin", "--sunucu-yok"},
         "",
         "Hata: standart girdiden şifre okunamadı: satır boş ya da girdi bitti\n",
         1},
        {"baglan_bos_stdin",
         {"baglan", "127.0.0.1:9", "--sifre-stdin", "--sunucu-yok"},
         "",
         "Hata: standart girdiden şifre okunamadı: satır boş ya da girdi bitti\n",
         1},
        // A flag a command does not know starts nothing.
        {"host_bilinmeyen_bayrak",
         {"host", "--sentetik", "--yardim"},
         "",
         "Hata: bilinmeyen seçenek: --yardim (yardım: movra-connect host --help)\n",
         1},
        {"sina_bilinmeyen_bayrak",
         {"sina", "127.0.0.1:9", "--sifre", "x", "--cikis", "a.ppm"},
         "",
         "Hata: bilinmeyen seçenek: --cikis (yardım: movra-connect sina --help)\n",
         1},
        {"kodlayici_bilinmeyen_bayrak",
         {"kodlayici-sina", "--saniye", "1"},
         "",
         "Hata: bilinmeyen seçenek: --saniye (yardım: movra-connect kodlayici-sina --help)\n",
         1},
        {"host_kalici_sifre_degersiz",
         {"host", "--kalici-sifre-belirle"},
         "",
         "Hata: --kalici-sifre-belirle bir şifre ister (ya da şifreyi standart girdiden okuyan "
         "--kalici-sifre-stdin)\n",
         1},
        {"utf8_olmayan_arguman",
         {"surum", "\xff\xfe"},
         "",
         "Hata: 2. argüman geçerli UTF-8 değil\n",
         1},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        Sonuc s = calistir(o.argumanlar);
        EXPECT_EQ(s.cikti, o.cikti);
        EXPECT_EQ(s.hata, o.hata);
        EXPECT_EQ(s.durum, o.durum);
    }
}

// "--help" or "-h" anywhere on any command prints that command's usage on
// standard output and starts nothing (no host, no session, no key file);
// the value of a flag that takes one is not a request for help.
TEST(MovraConnect, YardimKomutunKullaniminiYazarVeHicbirSeyBaslatmaz) {
    struct Yardim {
        std::vector<std::string> argumanlar;
        std::string bas;  // the usage's first line
    };
    const Yardim ornekler[] = {
        {{"host", "--help"}, "kullanım: movra-connect host"},
        {{"host", "--port", "0", "-h"}, "kullanım: movra-connect host"},
        {{"sina", "--help"}, "kullanım: movra-connect sina"},
        {{"sina", "127.0.0.1:9", "--sifre", "x", "-h"}, "kullanım: movra-connect sina"},
        {{"baglan", "-h"}, "kullanım: movra-connect baglan"},
        {{"defter", "--help"}, "kullanım: movra-connect defter"},
        {{"kodlayici-sina", "--help"}, "kullanım: movra-connect kodlayici-sina"},
        {{"guncelleme-anahtar", "--help"}, "kullanım: movra-connect guncelleme-anahtar"},
        {{"surum", "--help"}, "kullanım: movra-connect surum"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.argumanlar[0] + " " + o.argumanlar.back());
        GeciciKlasor calisma;
        const Sonuc s = calistir(o.argumanlar, calisma.yol());
        EXPECT_EQ(s.durum, 0);
        EXPECT_TRUE(s.cikti.starts_with(o.bas)) << s.cikti;
        EXPECT_EQ(s.hata, "");
        EXPECT_FALSE(fs::exists(calisma.yol() / ".local/share/Movra/Zoredez/kimlik.bin"));
    }
    // The host's usage names the flag that keeps it off the internet server.
    EXPECT_NE(calistir({"host", "--help"}).cikti.find("--sunucu-yok"), std::string::npos);
    // As a flag's value "--help" is just a value: here a password too short.
    const Sonuc deger = calistir({"host", "--kalici-sifre-belirle", "--help"});
    EXPECT_EQ(deger.durum, 1);
    EXPECT_EQ(deger.hata, "Hata: Kalıcı şifre en az 8 karakter olmalı\n");
}

// Sums up the second report line: "<n> kare ... anahtar <k> · çözülen <d>".
struct KodlayiciRaporu {
    unsigned long kare = 0, anahtar = 0, cozulen = 0;
};

KodlayiciRaporu rapor_oku(const std::string& cikti) {
    KodlayiciRaporu r;
    auto satir = cikti.substr(cikti.find('\n') + 1);
    r.kare = std::stoul(satir);
    r.anahtar = std::stoul(satir.substr(satir.find("anahtar ") + 8));
    r.cozulen = std::stoul(satir.substr(satir.find("çözülen ") + std::string("çözülen ").size()));
    return r;
}

TEST(MovraConnect, KodlayiciSinamasiGercekKareleriKodlayipCozer) {
    // Screen 0 and 1 both mean the only screen; a screen number that is no
    // number is ignored; a negative rate falls back to the default.
    for (std::vector<std::string> ek :
         {std::vector<std::string>{}, std::vector<std::string>{"--ekran", "0"},
          std::vector<std::string>{"--ekran", "1"}, std::vector<std::string>{"--ekran", "bir"},
          std::vector<std::string>{"--kbit", "-5"}}) {
        std::vector<std::string> a = {"kodlayici-sina", "--sure", "1"};
        a.insert(a.end(), ek.begin(), ek.end());
        SCOPED_TRACE(ek.empty() ? "varsayilan" : ek.back());
        Sonuc s = calistir(a);
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.hata, "");
        ASSERT_TRUE(s.cikti.starts_with("Kodlayıcı: OpenH264 · 1920x1080\n")) << s.cikti;
        auto r = rapor_oku(s.cikti);
        EXPECT_GT(r.kare, 0u);
        EXPECT_GE(r.anahtar, 1u);  // the first output is forced to be a key frame
        EXPECT_GE(r.cozulen + 2, r.kare);
        EXPECT_GE(r.cozulen, 1u);
    }
}

TEST(MovraConnect, GecisSurumSorusundanOnceCalisir) {
    // Even the version question first brings the data folder up to date.
    GeciciKlasor ev;
    const fs::path onceki = ev.yol() / ".local/share/Quorvel";
    fs::create_directories(onceki);
    std::ofstream(onceki / "gorunen-ad.txt") << "eski ad";
    Sonuc s = calistir({"--version"}, ev.yol());
    EXPECT_EQ(s.cikti, surum_satiri);
    EXPECT_EQ(s.hata, "Quorvel'ten alındı: gorunen-ad.txt\n");
    const fs::path veri = ev.yol() / ".local/share/Movra/Zoredez";
    EXPECT_EQ(dosya_oku(veri / "gorunen-ad.txt"), "eski ad");
    EXPECT_TRUE(fs::exists(veri / "quorvel-gecisi"));
}

TEST(MovraConnect, PencereIstekleriPencereyiAcar) {
    // Links and window flags mean the main window: with no display it says
    // so and fails, like a start with no argument.
    for (std::vector<std::string> a :
         {std::vector<std::string>{"movra://baglan/123456789/"},
          std::vector<std::string>{"--sinama"}, std::vector<std::string>{"--hedef", "123456789"}}) {
        SCOPED_TRACE(a.front());
        Sonuc s = calistir(a);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, pencere_acilamadi);
        EXPECT_EQ(s.durum, 1);
    }
}

}  // namespace
