// etiket: uygulama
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

// A private folder for the output files of one run, removed afterwards.
class GeciciKlasor {
  public:
    GeciciKlasor() {
        std::string sablon = (fs::temp_directory_path() / "movra-main-XXXXXX").string();
        if (!mkdtemp(sablon.data())) throw std::runtime_error("geçici klasör açılamadı");
        yol_ = sablon;
    }
    ~GeciciKlasor() {
        std::error_code e;
        fs::remove_all(yol_, e);
    }
    const fs::path& yol() const { return yol_; }

  private:
    fs::path yol_;
};

// Runs the program with exactly these arguments (no shell) and an empty
// standard input; standard output and error go to files read afterwards.
Sonuc calistir(const std::vector<std::string>& argumanlar) {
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

    pid_t pid;
    int hata = posix_spawn(&pid, ad.c_str(), &islemler, nullptr, argv.data(), environ);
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
    "  movra-connect --version\n"
    "  movra-connect surum\n"
    "  movra-connect defter [--csv <dosya>]\n"
    "  movra-connect pano-dosyalar\n"
    "  movra-connect guncelleme-denetle\n"
    "  movra-connect guncelleme-imzala <surum.json> <anahtar>\n"
    "  movra-connect guncelleme-anahtar <yol>\n";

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
        {"argumansiz", {}, "", kullanim, 0},
        {"bilinmeyen_komut", {"bilinmeyen"}, "", kullanim, 0},
        {"buyuk_harfli_komut", {"HOST"}, "", kullanim, 0},
        {"buyuk_harfli_surum", {"--Version"}, "", kullanim, 0},
        {"bos_ilk_arguman", {""}, "", kullanim, 0},
        {"kaldir", {"kaldir"}, "", "Hata: Kaldırma yalnız Windows'ta\n", 1},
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

TEST(MovraConnect, PencereIstekleriBuSurumdeKullanimiGosterir) {
    // Links and window flags mean the main window, which this build does not
    // have: they must end normally and say what the build can do.
    for (std::vector<std::string> a :
         {std::vector<std::string>{"movra://baglan/123456789/"},
          std::vector<std::string>{"--sinama"}, std::vector<std::string>{"--hedef", "123456789"}}) {
        SCOPED_TRACE(a.front());
        Sonuc s = calistir(a);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, kullanim);
        EXPECT_EQ(s.durum, 0);
    }
}

}  // namespace
