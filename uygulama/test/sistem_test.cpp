// etiket: sistem
#include "sistem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "anahtarlik_destek.h"
#include "cekirdek/hata.h"
#include "cekirdek/mesaj.h"
#include "dosya_icerigi.h"
#include "gecis.h"
#include "platform/anahtarlik.h"

namespace {

namespace fs = std::filesystem;
using movra_connect::sinama::dosya_kipi;
using movra_connect::sinama::klasoruyle_yaz;
using movra_connect::sistem::Baytlar;
using movra_connect::sistem::VeriAnahtari;
namespace sistem = movra_connect::sistem;

// Expected when a key was at hand but the seal did not open, whether through a wrong key or
// altered bytes.
constexpr const char* kopya_metni = "çözülemedi (başka bilgisayardan kopyalanmış olabilir)";
// Expected when data carries the seal mark and there is no key to try. Warnings on stderr contain
// it too, so some tests search for it as a substring.
constexpr const char* anahtarsiz_metni = "Anahtar Zinciri'ne ulaşılamadı";

Baytlar baytlar(std::string_view s) {
    return {s.begin(), s.end()};
}

std::string metin(const Baytlar& b) {
    return {b.begin(), b.end()};
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here. Tests that care about the difference also check existence, size or contents.
Baytlar oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// sodium_bin2hex also writes a terminating NUL, so the buffer has one byte more than the digits
// and the last one is dropped. A 32-byte key fills 65 bytes and comes back as 64 lower-case
// digits.
std::string hex(std::span<const uint8_t> b) {
    std::string h(b.size() * 2 + 1, '\0');
    sodium_bin2hex(h.data(), h.size(), b.data(), b.size());
    h.pop_back();
    return h;
}

VeriAnahtari rastgele_anahtar() {
    VeriAnahtari a{};
    randombytes_buf(a.data(), a.size());
    return a;
}

// Opens a blob with libsodium directly, from the documented layout, as an
// independent check of what koru wrote.
std::optional<Baytlar> bagimsiz_ac(const Baytlar& blob, const VeriAnahtari& anahtar) {
    // The layout is 4 bytes of mark, 12 of nonce, the ciphertext, then a 16-byte tag, so even
    // empty content takes 32 bytes. For 1000 bytes of content the blob has 1032: the nonce starts
    // at offset 4 and the 1016 bytes from offset 16 go to the decryption.
    if (blob.size() < 32 || metin(Baytlar(blob.begin(), blob.begin() + 4)) != "QVM1") return {};
    Baytlar acik(blob.size() - 32);
    unsigned long long n = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(acik.data(), &n, nullptr, blob.data() + 16,
                                                  blob.size() - 16, nullptr, 0, blob.data() + 4,
                                                  anahtar.data()) != 0)
        return {};
    return acik;
}

// The public key of a seed, computed by libsodium alone.
std::string bagimsiz_acik(const Baytlar& tohum) {
    // libsodium reads exactly 32 bytes from the seed pointer without knowing the vector's length,
    // so the caller must pass a full seed.
    uint8_t acik[crypto_sign_PUBLICKEYBYTES], gizli[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(acik, gizli, tohum.data());
    return hex(acik);
}

// ---- Child processes ----

struct Cikti {
    // The exit code, or 128 plus the signal number if the child was killed. It stays -1 only until
    // calistir has waited for the child.
    int durum = -1;
    std::string cikti, hata;
};

// Runs a program with exactly the given environment; its outputs go to files
// so that a chatty child can never block on a full pipe.
Cikti calistir(const std::vector<std::string>& arg, const std::vector<std::string>& ortam,
               const fs::path& klasor) {
    // Both names are fixed and truncated on each run, so two runs in the same folder must not
    // overlap. The texts are copied into the result before returning, which keeps earlier results
    // valid.
    const fs::path cikti = klasor / "cikti.txt", hata = klasor / "hata.txt";
    // The child leaves through exec or _exit, never by returning, so it cannot go on running the
    // remaining tests or flush output buffers copied from the parent. A program that cannot be
    // started shows up as exit code 127.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(cikti.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(hata.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The pointers refer to the strings of the caller's vectors, which the forked child has
        // its own copy of until exec replaces it. Both arrays need the closing null pointer. The
        // program is looked up in this process's PATH, not in the one given in the new
        // environment.
        std::vector<char*> a, o2;
        for (const auto& s : arg) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : ortam) o2.push_back(const_cast<char*>(s.c_str()));
        o2.push_back(nullptr);
        ::execvpe(a[0], a.data(), o2.data());
        ::_exit(127);
    }
    Cikti c;
    int durum = 0;
    ::waitpid(pid, &durum, 0);
    // A child that exits with 92 gives 92, and one killed by signal 9 gives 137.
    c.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
    c.cikti = metin(oku(cikti));
    c.hata = metin(oku(hata));
    return c;
}

// The tests start this same binary again with --cocuk, which main hands to cocuk. The link is
// resolved here because /proc/self/exe would mean another program once a shell or dbus-run-session
// reads it.
fs::path kendi_yolum() {
    return fs::read_symlink("/proc/self/exe");
}

// The search resumes one character after each hit, so overlapping matches count separately.
std::size_t say(const std::string& s, std::string_view parca) {
    std::size_t n = 0;
    for (auto i = s.find(parca); i != std::string::npos; i = s.find(parca, i + 1)) ++n;
    return n;
}

// The newline at the end of the output does not produce an extra empty line: "a\nb\n" gives two
// entries, which the size checks below rely on.
std::vector<std::string> satirlar(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream g(s);
    for (std::string l; std::getline(g, l);) v.push_back(l);
    return v;
}

// Every test gets a fresh home and no session bus, so nothing reaches a
// keychain unless a test starts its own.
class Sistem : public ::testing::Test {
  protected:
    // Tests change HOME and the name variables freely and do not put them back, because this runs
    // before each of them and sets the starting state anew.
    void SetUp() override {
        char sablon[] = "/tmp/sistem-test-XXXXXX";
        // A fatal failure here makes the framework skip the test body, so no test runs with the
        // real home folder.
        ASSERT_NE(::mkdtemp(sablon), nullptr);
        kok_ = sablon;
        ev_ = kok_ / "ev";
        fs::create_directories(ev_);
        ::setenv("HOME", ev_.c_str(), 1);
        // These variables would override or replace what HOME gives for folders and names, so a
        // value from the developer's own session would change the expected results.
        for (const char* ad :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "COMPUTERNAME", "HOSTNAME", "USERPROFILE"})
            ::unsetenv(ad);
    }
    void TearDown() override {
        // The error code overload keeps a failed clean-up from throwing out of the fixture.
        std::error_code yok_say;
        fs::remove_all(kok_, yok_say);
    }
    // Only computes the path expected when HOME alone is set. Unlike sistem::veri_klasoru it
    // creates nothing, so a test can check what the program itself made.
    fs::path veri() const { return ev_ / ".local/share/Movra/Zoredez"; }

    // A child's environment: a fresh home and nothing that leads to a bus.
    std::vector<std::string> cocuk_ortami(const fs::path& ev) const {
        // The whole environment of the child, since calistir adds nothing of its own. A test that
        // wants a bus or a display wraps the command in a program that provides one.
        return {"HOME=" + ev.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    }

    // kok_ is the temporary root removed after the test and ev_ the home of this process inside
    // it. Tests that start children give them other homes under kok_, so they are cleaned up too.
    fs::path kok_, ev_;
};

// ---- Folders ----

TEST_F(Sistem, VeriKokuXdgSonraEvSonraGecerliKlasor) {
    EXPECT_EQ(sistem::veri_koku(), ev_ / ".local/share");
    ::setenv("XDG_DATA_HOME", "goreli/yol", 1);  // relative: ignored
    EXPECT_EQ(sistem::veri_koku(), ev_ / ".local/share");
    ::setenv("XDG_DATA_HOME", (kok_ / "xdg").c_str(), 1);
    EXPECT_EQ(sistem::veri_klasoru(), kok_ / "xdg/Movra/Zoredez");
    EXPECT_EQ(sistem::onceki_klasor(), kok_ / "xdg/Quorvel");
    ::unsetenv("XDG_DATA_HOME");

    ::unsetenv("HOME");
    // With neither variable set the folders are relative to the working directory, and
    // veri_klasoru creates its own there. The test therefore moves into its temporary root first
    // and goes back afterwards.
    const fs::path eski = fs::current_path();
    fs::current_path(kok_);
    EXPECT_EQ(sistem::veri_klasoru(), fs::path("./Movra/Zoredez"));
    EXPECT_TRUE(fs::is_directory(kok_ / "Movra/Zoredez"));
    EXPECT_EQ(sistem::onceki_klasor(), fs::path("./Quorvel"));
    fs::current_path(eski);
}

TEST_F(Sistem, VeriKlasoruSahibineOzel) {
    const fs::path k = sistem::veri_klasoru();
    // The folder above is checked as well: both levels are created by the program and both have to
    // be closed to other users.
    EXPECT_EQ(dosya_kipi(k), 0700u);
    EXPECT_EQ(dosya_kipi(k.parent_path()), 0700u);
}

// ---- Atomic writes ----

TEST_F(Sistem, AtomikYazmaEskisininYerineGecerGeciciBirakmaz) {
    const fs::path k = sistem::veri_klasoru(), d = k / "dosya";
    sistem::atomik_yaz(d, std::string_view("birinci"));
    sistem::atomik_yaz(d, std::string_view("ikinci"), 0640);
    EXPECT_EQ(metin(oku(d)), "ikinci");
    // The process umask can only be read by setting it, so the lambda sets 0 and puts the old
    // value straight back. The requested mode is still subject to it: 0640 stays 0640 under 022
    // but becomes 0600 under 077.
    EXPECT_EQ(
        dosya_kipi(d), 0640u & ~[] {
            const mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());
    // atomik_olustur only creates. If the target exists it reports false and leaves the content
    // alone, whereas atomik_yaz replaces it.
    EXPECT_FALSE(sistem::atomik_olustur(d, baytlar("ucuncu")));
    EXPECT_EQ(metin(oku(d)), "ikinci");
    EXPECT_TRUE(sistem::atomik_olustur(k / "yeni", baytlar("x")));
    // The two entries are "dosya" and "yeni". The iterator lists dot files too, so a leftover
    // temporary would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(k), {}), 2);  // no temporary left over

    // A missing parent folder is an error and is not created on the way.
    EXPECT_THROW(sistem::atomik_yaz(k / "yok/dosya", std::string_view("x")), cekirdek::Hata);
    // Absence is an ordinary answer, an empty optional, while other read failures throw. Callers
    // can thus tell "nothing stored yet" from "stored but unreadable".
    EXPECT_FALSE(sistem::dosya_oku(k / "olmayan").has_value());
    EXPECT_THROW(sistem::dosya_oku(k), cekirdek::Hata);  // a folder is no file
}

// ---- Sealing ----

TEST_F(Sistem, KoruCozDuzeniVeBagimsizAcilis) {
    const VeriAnahtari a = rastgele_anahtar();
    // Covers empty content, a single byte, an odd length and a longer one. The seal adds 32 bytes
    // to each, so 31 becomes 63.
    for (std::size_t n : {0u, 1u, 31u, 1000u}) {
        Baytlar veri(n);
        if (n > 0) randombytes_buf(veri.data(), veri.size());  // no buffer for 0
        const Baytlar blob = sistem::koru(veri, a);
        ASSERT_EQ(blob.size(), n + 32);
        // Opening with libsodium directly as well as with coz matters: koru and coz could share a
        // wrong layout and still agree with each other.
        EXPECT_EQ(bagimsiz_ac(blob, a), veri) << n;
        EXPECT_EQ(sistem::coz(blob, a), veri);
        EXPECT_NE(sistem::koru(veri, a), blob);  // a new nonce every time
    }
    // Without a key koru hands the content back unchanged and unmarked, which is why coz has to
    // let unmarked data through.
    EXPECT_EQ(sistem::koru(baytlar("acik"), std::nullopt), baytlar("acik"));
}

TEST_F(Sistem, CozHatalariUzunlugaGore) {
    const VeriAnahtari a = rastgele_anahtar();
    struct Durum {
        std::string girdi;
        bool anahtar;
        std::string beklenen;  // output, or "!" + the error text
    };
    const std::string im = "QVM1";
    // Three rules, in this order. Data without the exact mark is returned as it is, key or no key.
    // Marked data without a key gives the keychain text whatever its length. Marked data with a
    // key is malformed below 16 bytes, mark and nonce together, so 4 + 11 is "bozuk veri" while 4
    // + 12 already counts as a seal that does not open.
    const Durum durumlar[] = {
        {"", true, ""},
        {"QVM", true, "QVM"},
        {"duz metin", true, "duz metin"},
        {"QVm1" + std::string(40, 'x'), true, "QVm1" + std::string(40, 'x')},
        {"duz metin", false, "duz metin"},
        {im, true, "!bozuk veri"},
        {im + "12345", true, "!bozuk veri"},
        {im + std::string(11, 'x'), true, "!bozuk veri"},
        {im + std::string(12, 'x'), true, std::string("!") + kopya_metni},
        {im + std::string(16, 'x'), true, std::string("!") + kopya_metni},
        {im + std::string(27, 'x'), true, std::string("!") + kopya_metni},
        {im + std::string(28, 'x'), true, std::string("!") + kopya_metni},
        {im + "12345", false, std::string("!") + anahtarsiz_metni},
        {im + std::string(60, 'x'), false, std::string("!") + anahtarsiz_metni},
    };
    for (const auto& d : durumlar) {
        const auto anahtar = d.anahtar ? std::optional(a) : std::nullopt;
        try {
            // Results and errors are compared with the same field. The "!" put before an error
            // text makes a case fail if it returns when it should throw, or the other way round.
            EXPECT_EQ(metin(sistem::coz(baytlar(d.girdi), anahtar)), d.beklenen) << d.girdi;
        } catch (const cekirdek::Hata& e) {
            EXPECT_EQ("!" + e.mesaj(), d.beklenen) << d.girdi.size();
        }
    }
}

TEST_F(Sistem, BozulanYaDaBaskaAnahtarlaMuhurAcilmaz) {
    const VeriAnahtari a = rastgele_anahtar();
    const Baytlar blob = sistem::koru(baytlar("gizli veri"), a);
    // Starts behind the mark, because a changed mark would turn the blob into plain data that coz
    // returns instead of refusing. The lowest and highest bit of each remaining byte are flipped,
    // covering nonce, ciphertext and tag: 42 bytes in total, so 38 positions and 76 variants.
    for (std::size_t i = 4; i < blob.size(); ++i)
        for (int bit = 0; bit < 8; bit += 7) {
            Baytlar b = blob;
            b[i] ^= static_cast<uint8_t>(1u << bit);
            try {
                sistem::coz(b, a);
                ADD_FAILURE() << "bayt " << i << " değişti, açıldı";
            } catch (const cekirdek::Hata& e) {
                EXPECT_EQ(e.mesaj(), kopya_metni);
            }
        }
    try {
        // A wrong key gives the same text as a damaged blob, since authentication fails in the
        // same way for both.
        sistem::coz(blob, rastgele_anahtar());
        ADD_FAILURE();
    } catch (const cekirdek::Hata& e) {
        EXPECT_EQ(e.mesaj(), kopya_metni);
    }
}

// ---- Protected files and the permanent password (no key in this process) ----

TEST_F(Sistem, GizliOkuBicimleri) {
    const fs::path k = sistem::veri_klasoru();
    struct Durum {
        std::string icerik;
        // Empty means gizli_oku returns nothing at all, which is different from returning empty
        // content.
        std::optional<std::string> beklenen;
        // Tells the caller that the file should be written again in the current form. It is about
        // the outer mark, not about the content being unsealed.
        bool yeniden_yaz;
    };
    // There are two layers: "QVK1" marks the protected form and is stripped, and what follows may
    // in turn be a "QVM1" seal. "QVK1acik" therefore yields "acik" with nothing to rewrite,
    // although its content is plain.
    const Durum durumlar[] = {
        {"eski duz", "eski duz", true},  // before the protected form
        {"QVK", "QVK", true},            // too short to carry the mark
        {"QVK1acik", "acik", false},     // unsealed, and no key to seal it now
        {"QVK1", "", false},             // empty content
        {"QVK1QVM1" + std::string(40, 'x'), std::nullopt, false},  // sealed, no key
    };
    for (const auto& d : durumlar) {
        klasoruyle_yaz(k / "g.bin", d.icerik);
        const auto g = sistem::gizli_oku(k / "g.bin");
        ASSERT_EQ(g.has_value(), d.beklenen.has_value()) << d.icerik;
        // With nothing returned there is no content to look at. The assertion above has already
        // confirmed that this was expected.
        if (!g) continue;
        EXPECT_EQ(metin(g->icerik), *d.beklenen);
        EXPECT_EQ(g->yeniden_yaz, d.yeniden_yaz) << d.icerik;
    }
    // A missing file gives the same empty result as a sealed one without a key, so an empty result
    // alone does not prove that there is nothing to lose.
    EXPECT_FALSE(sistem::gizli_oku(k / "olmayan").has_value());
    // With no key in this process the content stays readable behind the mark, but the file is
    // still private to its owner.
    sistem::gizli_yaz(k / "y.bin", baytlar("tohum"));
    EXPECT_EQ(metin(oku(k / "y.bin")), "QVK1tohum");
    EXPECT_EQ(dosya_kipi(k / "y.bin"), 0600u);
}

TEST_F(Sistem, KaliciSifre) {
    const fs::path d = veri() / "kalici-sifre.bin";
    // An empty optional means "remove the stored password", and removing one that is not there is
    // no error.
    EXPECT_NO_THROW(sistem::kalici_sifre_kaydet(std::nullopt));  // nothing stored: fine
    try {
        sistem::kalici_sifre_kaydet("1234567");
        ADD_FAILURE();
    } catch (const cekirdek::Hata& e) {
        EXPECT_EQ(e.mesaj(), "Kalıcı şifre en az 8 karakter olmalı");
    }
    EXPECT_THROW(sistem::kalici_sifre_kaydet("ğğğğğğğ"), cekirdek::Hata);  // 14 bytes, 7 chars
    const std::string sifre = " ğğğğğğğğ ";                                // not trimmed
    sistem::kalici_sifre_kaydet(sifre);
    EXPECT_EQ(sistem::kalici_sifre_oku(), sifre);
    // This file has no "QVK1" in front, unlike the identity file. It holds the output of the
    // sealing step from the first byte, which is the bare password when there is no key.
    EXPECT_EQ(metin(oku(d)), sifre);  // no key here: unsealed, but private
    EXPECT_EQ(dosya_kipi(d), 0600u);
    // These bytes are not valid UTF-8. A stored password that is not text reads as none instead of
    // raising an error.
    klasoruyle_yaz(d, "\xff\xfe gecersiz");
    EXPECT_FALSE(sistem::kalici_sifre_oku().has_value());
    sistem::kalici_sifre_kaydet(std::nullopt);
    EXPECT_FALSE(fs::exists(d));
    EXPECT_FALSE(sistem::kalici_sifre_oku().has_value());
}

TEST_F(Sistem, YoneticiHakkiBuradaYok) {
    try {
        // On this platform the call has to throw. A normal return would look to the caller as if
        // the elevated run had taken place.
        sistem::yonetici_olarak_calistir_bekle();
        ADD_FAILURE();
    } catch (const cekirdek::Hata& e) {
        EXPECT_EQ(e.mesaj(), "Yalnız Windows'ta");
    }
}

// ---- Identity (no key in this process) ----

TEST_F(Sistem, KimlikOlusturulurVeKalir) {
    const fs::path d = veri() / "kimlik.bin";
    // Called for its side effect of creating the folder, since an atomic write does not make
    // missing parents.
    sistem::veri_klasoru();
    // The first call finds no file, creates an identity and stores it; the second has to read that
    // one back.
    const auto k1 = movra_connect::kimlik_yukle(d);
    const auto k2 = movra_connect::kimlik_yukle(d);
    EXPECT_EQ(k1->acik(), k2->acik());
    const Baytlar dosya = oku(d);
    // 4 bytes of mark and 32 of seed. Without a key the seed is not sealed, so the next check can
    // derive the public key straight from the file.
    ASSERT_EQ(dosya.size(), 36u);
    EXPECT_EQ(metin(Baytlar(dosya.begin(), dosya.begin() + 4)), "QVK1");
    EXPECT_EQ(bagimsiz_acik(Baytlar(dosya.begin() + 4, dosya.end())), hex(k1->acik()));
    EXPECT_EQ(dosya_kipi(d), 0600u);
}

TEST_F(Sistem, EskiDuzTohumYuklenirVeKorumaliBicimeGecer) {
    const fs::path d = veri() / "kimlik.bin";
    Baytlar tohum(32);
    randombytes_buf(tohum.data(), tohum.size());
    klasoruyle_yaz(d, metin(tohum));
    // Loading also rewrites the file as a side effect: the same seed goes in behind the mark, so
    // the public key that others know does not change.
    EXPECT_EQ(hex(movra_connect::kimlik_yukle(d)->acik()), bagimsiz_acik(tohum));
    Baytlar beklenen = baytlar("QVK1");
    beklenen.insert(beklenen.end(), tohum.begin(), tohum.end());
    EXPECT_EQ(oku(d), beklenen);
}

TEST_F(Sistem, KullanilamayanKimlikKenaraAlinir) {
    const fs::path d = veri() / "kimlik.bin";
    // One byte short of a seed, one byte too long behind the mark, and empty: contents that were
    // read in full but can never give an identity.
    for (const std::string& icerik :
         {std::string(31, 'a'), "QVK1" + std::string(33, 'b'), std::string()}) {
        // Each case starts without the files of the one before, so exactly one set-aside file can
        // be expected.
        fs::remove_all(veri());
        klasoruyle_yaz(d, icerik);
        ::testing::internal::CaptureStderr();
        // The load succeeds with a fresh identity instead of failing. It is stored too, as the
        // second load at the end of the loop gets the same key.
        const auto k = movra_connect::kimlik_yukle(d);
        const std::string hata = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(hata.find("kenara alındı"), std::string::npos) << hata;
        std::vector<fs::path> eskiler;
        for (const auto& g : fs::directory_iterator(veri()))
            if (g.path().filename().string().starts_with("kimlik.bin.eski-"))
                eskiler.push_back(g.path());
        ASSERT_EQ(eskiler.size(), 1u) << icerik.size();
        EXPECT_EQ(metin(oku(eskiler[0])), icerik);  // the old file is kept whole
        EXPECT_EQ(movra_connect::kimlik_yukle(d)->acik(), k->acik());
    }
}

TEST_F(Sistem, OkunamayanYaDaAnahtarsizMuhurluKimlikDegistirilmez) {
    const fs::path d = veri() / "kimlik.bin";
    // A folder at the file's path makes reading fail for a reason other than absence. Here the
    // load must throw: replacing something it could not read might destroy an identity that is
    // still good.
    fs::create_directories(d);  // exists, but cannot be read as a file
    EXPECT_THROW(movra_connect::kimlik_yukle(d), cekirdek::Hata);
    EXPECT_TRUE(fs::is_directory(d));
    fs::remove(d);

    // Sealed content with no key may become readable again once the keychain is back, so it is
    // neither replaced nor set aside, in contrast to the unusable contents above.
    const std::string muhurlu = "QVK1QVM1" + std::string(44, 'z');
    klasoruyle_yaz(d, muhurlu);
    try {
        movra_connect::kimlik_yukle(d);
        ADD_FAILURE();
    } catch (const cekirdek::Hata& e) {
        EXPECT_EQ(e.mesaj(), anahtarsiz_metni);
    }
    EXPECT_EQ(metin(oku(d)), muhurlu);
    // Only the identity file itself is there: no set-aside copy and no temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(veri()), {}), 1);
}

// ---- Names and folders ----

TEST_F(Sistem, GorunenAd) {
    ::setenv("COMPUTERNAME", "MASA", 1);
    std::string uzun_tr;
    // Each of these letters takes two bytes in UTF-8, so the name has 60 characters in 120 bytes.
    // The limit counts characters: this name passes whole, and one more letter is cut off.
    for (int i = 0; i < 60; ++i) uzun_tr += "ş";
    struct Durum {
        // Empty means no file at all, in which case the computer's name is used. A blank name or
        // one that is not valid UTF-8 leads to the same fallback.
        std::optional<std::string> dosya;
        std::string beklenen;
    } durumlar[] = {
        {std::nullopt, "MASA"},
        {"  \n", "MASA"},
        {"\u3000Ayşe\t\n", "Ayşe"},  // Unicode white space too
        {std::string(70, 'a'), std::string(60, 'a')},
        {uzun_tr, uzun_tr},
        {uzun_tr + "ğ", uzun_tr},
        {"\xff\xfe", "MASA"},
    };
    for (const auto& d : durumlar) {
        std::error_code y;
        // Removes what the previous case wrote. The error is ignored because there may be no file
        // yet.
        fs::remove(movra_connect::gorunen_ad_dosyasi(), y);
        if (d.dosya) klasoruyle_yaz(movra_connect::gorunen_ad_dosyasi(), *d.dosya);
        EXPECT_EQ(movra_connect::gorunen_ad(), d.beklenen);
    }
    EXPECT_EQ(movra_connect::gorunen_ad_dosyasi(), veri() / "gorunen-ad.txt");
}

TEST_F(Sistem, BilgisayarAdi) {
    ::setenv("COMPUTERNAME", "", 1);
    ::setenv("HOSTNAME", "ikinci", 1);
    // A variable that is set but empty still wins over the next source: what counts is whether it
    // exists, not whether it has content.
    EXPECT_EQ(movra_connect::bilgisayar_adi(), "");
    ::unsetenv("COMPUTERNAME");
    EXPECT_EQ(movra_connect::bilgisayar_adi(), "ikinci");
    ::unsetenv("HOSTNAME");
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    std::string beklenen = u.nodename;
    // Only the part before the first dot is kept, so "masa.ev" becomes "masa". Without a dot, find
    // returns npos and substr keeps the whole name.
    beklenen = beklenen.substr(0, beklenen.find('.'));
    if (beklenen.empty()) beklenen = "bilgisayar";
    EXPECT_EQ(movra_connect::bilgisayar_adi(), beklenen);
}

TEST_F(Sistem, Indirilenler) {
    EXPECT_EQ(movra_connect::indirilenler(), ev_ / "Downloads/Movra Zoredez");
    ::setenv("USERPROFILE", "/profil", 1);
    // HOME is still set at this point, so this shows that USERPROFILE comes first.
    EXPECT_EQ(movra_connect::indirilenler(), fs::path("/profil/Downloads/Movra Zoredez"));
    ::unsetenv("USERPROFILE");
    ::unsetenv("HOME");
    // With neither variable the folder falls under the system's temporary directory, so there is
    // still a path to save to.
    EXPECT_EQ(movra_connect::indirilenler(), fs::temp_directory_path() / "Downloads/Movra Zoredez");
}

// The outgoing interface is checked inside a network namespace of its own:
// first with no route at all, then with a default route through a veth pair.
TEST_F(Sistem, YerelIpAgAdAlanindaYolaGore) {
    // Leaving the network namespace affects the calling process for good, so it happens in a child
    // and later tests keep the normal network. The exit code carries the result: 77 no permission,
    // 1 an address without any route, 2 the setup commands failed, 3 a wrong address.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        if (movra_connect::yerel_ip().has_value()) ::_exit(1);
        // No interface here holds the gateway address, so nothing would answer there. The address
        // has to come from the routing table alone, without any reply from the network.
        if (std::system("ip link set lo up && ip link add v0 type veth peer name v1 && "
                        "ip addr add 10.231.0.5/24 dev v0 && ip link set v0 up && "
                        "ip link set v1 up && ip route add default via 10.231.0.1") != 0)
            ::_exit(2);
        ::_exit(movra_connect::yerel_ip() == "10.231.0.5" ? 0 : 3);
    }
    int durum = 0;
    ::waitpid(pid, &durum, 0);
    ASSERT_TRUE(WIFEXITED(durum));
    // Only the lack of permission skips the test; the other codes go on to the check below and
    // fail it.
    if (WEXITSTATUS(durum) == 77) GTEST_SKIP() << "ağ ad alanı açılamadı (yetki yok)";
    EXPECT_EQ(WEXITSTATUS(durum), 0);
}

// ---- The printing input applier ----

TEST_F(Sistem, GunlukGirdiYazarFareKonumunuAtlar) {
    namespace m = cekirdek::mesaj;
    movra_connect::GunlukGirdi g;
    ::testing::internal::CaptureStdout();
    g.uygula(m::Tus{30, false, true});
    // A hundred pointer moves leave no line in the output, while the button, wheel, key and
    // character events around them are printed.
    for (uint16_t i = 0; i < 100; ++i) g.uygula(m::FareKonum{i, i});
    g.uygula(m::FareTus{1, true});
    g.uygula(m::Teker{0, -3});
    g.uygula(m::Karakter{U'a'});
    // These two calls must be accepted without printing, so the expected text ends with the
    // character event.
    g.ekran(std::nullopt);
    g.ctrl_alt_del();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[sınama] girdi: Tus { scancode: 30, genis: false, basili: true }\n"
              "[sınama] girdi: FareTus { tus: 1, basili: true }\n"
              "[sınama] girdi: Teker { dx: 0, dy: -3 }\n"
              "[sınama] girdi: Karakter('a')\n");
}

// ---- Whole processes: the keychain, and running without one ----

// What one start of the program does with the data folder, in a child.
int cocuk(const std::string& komut, char** argv) {
    // The command is argv[2] and its own arguments start at argv[3]. Their number is not checked
    // here, so the caller has to supply them. The result is 0 on success, 1 after an exception and
    // 64 for an unknown command.
    try {
        // Commands that stand for a start of the program run its start-up
        // steps first; the keychain helpers only touch the keychain.
        if (!komut.starts_with("oge")) {
            movra_connect::gecis::calistir();
            sistem::mac_gocu();
        }
        if (komut == "baslangic") {
            // The start-up steps alone, as `surum` runs them.
        } else if (komut == "kimlik") {
            const auto k = movra_connect::kimlik_yukle(sistem::veri_klasoru() / "kimlik.bin");
            std::cout << hex(k->acik()) << '\n';
        } else if (komut == "anahtar") {
            // Prints the key itself, so that the parent test can open the stored files without the
            // program's own code.
            const auto& a = sistem::mac_anahtar();
            std::cout << (a ? hex(*a) : "yok") << '\n';
        } else if (komut == "kalici-yaz") {
            sistem::kalici_sifre_kaydet(std::string(argv[3]));
        } else if (komut == "kalici-oku") {
            std::cout << sistem::kalici_sifre_oku().value_or("(yok)") << '\n';
        } else if (komut == "oge-yaz") {
            platform::anahtarlik::yaz(argv[3], "veri-anahtari", argv[4]);
        } else if (komut == "oge") {
            // Prints the status as a number and then the raw value, white space included. The
            // tests expect 0 together with an item that was found.
            const auto o = platform::anahtarlik::oku(argv[3], "veri-anahtari");
            std::cout << static_cast<int>(o.durum) << ' ' << o.deger << '\n';
        } else {
            return 64;
        }
        return 0;
    } catch (const std::exception& e) {
        // The prefix differs from "Uyarı:", which the tests count, so an error is not taken for a
        // warning.
        std::cerr << "Hata: " << e.what() << '\n';
        return 1;
    }
}

// Runs the given child commands one after another in one session bus with a
// fresh, unlocked keyring, as a user's login session would have.
Cikti anahtarlikla(const std::vector<std::vector<std::string>>& komutlar,
                   const std::vector<std::string>& ortam, const fs::path& klasor) {
    // The helper's script prepares the keyring and comes first; the commands follow in the same
    // shell and so share one bus.
    std::string betik = movra_connect::sinama::anahtarlik_betigi("sinama-parolasi");
    for (const auto& k : komutlar) {
        // "$0" is this test binary and "$1" the output file, both passed after the script text in
        // the call below.
        betik += "\"$0\" --cocuk";
        // Single quotes carry spaces, tabs and newlines through the shell unchanged. An argument
        // must not contain a single quote itself.
        for (const auto& a : k) betik += " '" + a + "'";
        // Outputs are appended in command order. The first failing command ends the script with
        // its own code, which then becomes durum.
        betik += " >>\"$1\" || exit $?\n";
    }
    const fs::path cikti = klasor / "cocuk-cikti.txt";
    // The commands append, so a file left by an earlier call in the same folder would mix into
    // this result.
    fs::remove(cikti);
    Cikti c = calistir(
        {"dbus-run-session", "--", "sh", "-c", betik, kendi_yolum().string(), cikti.string()},
        ortam, klasor);
    // Replaces the session's overall standard output with what the commands alone wrote. The error
    // text still comes from the whole session.
    c.cikti = metin(oku(cikti));
    return c;
}

TEST_F(Sistem, AnahtarBirKezOlusturulurIkinciSureclerAyniAnahtari) {
    const fs::path ev = kok_ / "anahtarli";
    fs::create_directories(ev);
    const fs::path v = ev / ".local/share/Movra/Zoredez";
    // A plain secret that exists before the first start, to show that starting with a keychain
    // seals it without being asked.
    klasoruyle_yaz(v / "defter-anahtarlari.bin", "duz defter anahtarlari");
    for (const auto& k : {v, v.parent_path()}) fs::permissions(k, fs::perms::owner_all);
    const Cikti c = anahtarlikla({{"kimlik"},
                                  {"kimlik"},
                                  {"anahtar"},
                                  {"kalici-yaz", "sifre-ğüşiöç"},
                                  {"anahtar"},
                                  {"kalici-oku"}},
                                 cocuk_ortami(ev), kok_);
    ASSERT_EQ(c.durum, 0) << c.hata;
    EXPECT_EQ(c.hata.find("Uyarı"), std::string::npos) << c.hata;
    const auto s = satirlar(c.cikti);
    // Six commands but five lines, because storing the password prints nothing.
    ASSERT_EQ(s.size(), 5u) << c.cikti;
    EXPECT_EQ(s[0], s[1]);  // the same identity in the second process
    EXPECT_EQ(s[2], s[3]);  // and the same key, from the keychain
    EXPECT_EQ(s[4], "sifre-ğüşiöç");
    VeriAnahtari a{};
    // 64 digits are 32 bytes. Checking first ensures that the decoding below fills the whole key.
    ASSERT_EQ(s[2].size(), 64u);
    sodium_hex2bin(a.data(), a.size(), s[2].data(), s[2].size(), nullptr, nullptr, nullptr);

    // Every secret file is sealed under that key, checked with libsodium alone.
    const Baytlar kimlik = oku(v / "kimlik.bin");
    ASSERT_GT(kimlik.size(), 4u);
    EXPECT_EQ(metin(Baytlar(kimlik.begin(), kimlik.begin() + 4)), "QVK1");
    // The seal starts after the outer mark in the identity file. The other two files have no such
    // mark and are opened from their first byte.
    const auto tohum = bagimsiz_ac(Baytlar(kimlik.begin() + 4, kimlik.end()), a);
    ASSERT_TRUE(tohum.has_value());
    EXPECT_EQ(bagimsiz_acik(*tohum), s[0]);
    EXPECT_EQ(bagimsiz_ac(oku(v / "kalici-sifre.bin"), a), baytlar("sifre-ğüşiöç"));
    EXPECT_EQ(bagimsiz_ac(oku(v / "defter-anahtarlari.bin"), a), baytlar("duz defter anahtarlari"));
    for (auto ad : {"kimlik.bin", "kalici-sifre.bin", "defter-anahtarlari.bin"})
        EXPECT_EQ(dosya_kipi(v / ad), 0600u) << ad;
    EXPECT_EQ(dosya_kipi(v), 0700u);

    // The same data folder under another keychain: the identity is sealed
    // under a key that is not there; it is kept aside, not lost.
    fs::remove_all(ev / ".local/share/keyrings");
    const Cikti baska = anahtarlikla({{"kimlik"}}, cocuk_ortami(ev), kok_);
    ASSERT_EQ(baska.durum, 0) << baska.hata;
    // With a different key the old identity cannot be opened, so a new one is expected. at()
    // throws if the child printed nothing, where plain indexing would be undefined.
    EXPECT_NE(satirlar(baska.cikti).at(0), s[0]);
    EXPECT_NE(baska.hata.find("kenara alındı"), std::string::npos) << baska.hata;
    // Set only if the set-aside file equals, byte for byte, the sealed identity read before the
    // keyring was removed.
    bool kenarda = false;
    for (const auto& g : fs::directory_iterator(v))
        if (g.path().filename().string().starts_with("kimlik.bin.eski-"))
            kenarda = oku(g.path()) == kimlik;
    EXPECT_TRUE(kenarda);
}

TEST_F(Sistem, BozukAnahtarOgesiDegistirilmezVeAnahtarsizCalisilir) {
    const fs::path ev = kok_ / "bozuk";
    fs::create_directories(ev);
    // Two digits too few, the right length but not hexadecimal, and two digits too many.
    for (const std::string& bozuk :
         {std::string(62, 'a'), std::string(64, 'g'), std::string(66, 'b')}) {
        const Cikti c = anahtarlikla(
            {{"oge-yaz", "Movra Zoredez", bozuk}, {"anahtar"}, {"oge", "Movra Zoredez"}},
            cocuk_ortami(ev), kok_);
        ASSERT_EQ(c.durum, 0) << c.hata;
        // The first line is the answer to "anahtar". The second shows the item read back with the
        // value it was given, so it was not replaced by a new key.
        EXPECT_EQ(c.cikti, "yok\n0 " + bozuk + "\n");  // no key; the item is left as it was
        // Asking for the key touches no secret: nothing to warn about.
        EXPECT_EQ(say(c.hata, "Uyarı:"), 0u) << c.hata;
    }
    // The item as it should be: taken over as written, in either case.
    const Cikti c =
        anahtarlikla({{"oge-yaz", "Movra Zoredez", " " + std::string(64, 'A') + "\n"}, {"anahtar"}},
                     cocuk_ortami(ev), kok_);
    ASSERT_EQ(c.durum, 0) << c.hata;
    // The item was written in capitals with white space around it. The key is decoded to bytes and
    // hex prints those in lower case.
    EXPECT_EQ(c.cikti, std::string(64, 'a') + "\n");
}

TEST_F(Sistem, OncekininAnahtariVeDosyalariDevralinir) {
    const fs::path ev = kok_ / "devir";
    const VeriAnahtari a = rastgele_anahtar();
    const fs::path onceki = ev / ".local/share/Quorvel";
    // Sealed under the predecessor's key, so it can only be read if that key is taken over
    // together with the file.
    const Baytlar sifre = sistem::koru(baytlar("eski kalici sifre"), a);
    klasoruyle_yaz(onceki / "kalici-sifre.bin", metin(sifre));
    klasoruyle_yaz(onceki / "kayitli-sifreler.bin", "duz kayitli");
    const std::string h = "  " + hex(a) + "\t";  // white space around is accepted
    const Cikti c =
        anahtarlikla({{"oge-yaz", "Quorvel", h}, {"kalici-oku"}, {"anahtar"}, {"oge", "Quorvel"}},
                     cocuk_ortami(ev), kok_);
    ASSERT_EQ(c.durum, 0) << c.hata;
    const auto s = satirlar(c.cikti);
    // Writing the item prints nothing, so the other three commands give one line each.
    ASSERT_EQ(s.size(), 3u) << c.cikti;
    EXPECT_EQ(s[0], "eski kalici sifre");
    EXPECT_EQ(s[1], hex(a));
    EXPECT_EQ(s[2], "0 " + h);  // the predecessor's item is never changed
    const fs::path v = ev / ".local/share/Movra/Zoredez";
    // Sealing again would draw a new nonce and change the bytes, so equality proves that the file
    // was carried over as it was.
    EXPECT_EQ(oku(v / "kalici-sifre.bin"), sifre);  // already sealed: untouched
    // This one was plain in the old folder and now opens under the key that was taken over.
    EXPECT_EQ(bagimsiz_ac(oku(v / "kayitli-sifreler.bin"), a), baytlar("duz kayitli"));
    EXPECT_NE(c.hata.find("Quorvel'ten alındı: kalici-sifre.bin, kayitli-sifreler.bin"),
              std::string::npos)
        << c.hata;
}

TEST_F(Sistem, OturumYoluYoksaBirUyariVeOzelDosyalar) {
    const fs::path ev = kok_ / "yolsuz";
    fs::create_directories(ev);
    const fs::path v = ev / ".local/share/Movra/Zoredez";
    const fs::path ben = kendi_yolum();
    const Cikti c1 = calistir({ben, "--cocuk", "kimlik"}, cocuk_ortami(ev), kok_);
    // Written after the first run, so that the two following starts meet a plain secret they have
    // no key for.
    klasoruyle_yaz(v / "kayitli-sifreler.bin", "duz");  // left plain by the next starts
    fs::permissions(v / "kayitli-sifreler.bin", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(c1.durum, 0) << c1.hata;
    // Creating the identity stores a secret, which is what brings up the warning, and it must
    // appear only once in the run.
    EXPECT_EQ(say(c1.hata, "Uyarı:"), 1u) << c1.hata;
    EXPECT_NE(c1.hata.find(anahtarsiz_metni), std::string::npos);
    const Cikti c2 =
        calistir({ben, "--cocuk", "kalici-yaz", "kalici sifre"}, cocuk_ortami(ev), kok_);
    ASSERT_EQ(c2.durum, 0) << c2.hata;
    EXPECT_EQ(say(c2.hata, "Uyarı:"), 1u) << c2.hata;
    const Cikti c3 = calistir({ben, "--cocuk", "kimlik"}, cocuk_ortami(ev), kok_);
    EXPECT_EQ(c3.cikti, c1.cikti);  // the same identity without any key

    EXPECT_EQ(metin(oku(v / "kalici-sifre.bin")), "kalici sifre");
    EXPECT_EQ(metin(oku(v / "kayitli-sifreler.bin")), "duz");
    // 36 bytes is the mark plus a bare seed. A sealed one would take 32 more, 68 in all.
    EXPECT_EQ(oku(v / "kimlik.bin").size(), 36u);
    EXPECT_EQ(dosya_kipi(v), 0700u);
    EXPECT_EQ(dosya_kipi(v.parent_path()), 0700u);
    for (const auto& g : fs::directory_iterator(v))
        EXPECT_EQ(dosya_kipi(g.path()), 0600u) << g.path();
}

// A start with a plain secret file and no keychain (every command, `surum`
// included, runs the re-sealing) says nothing; the first command that
// writes a secret says once why it is stored unsealed.
TEST_F(Sistem, AnahtarsizlikUyarisiYalnizGizliBilgideVeBirKez) {
    const fs::path ev = kok_ / "uyari";
    const fs::path v = ev / ".local/share/Movra/Zoredez";
    klasoruyle_yaz(v / "kayitli-sifreler.bin", "duz");
    const fs::path ben = kendi_yolum();
    const Cikti bas = calistir({ben, "--cocuk", "baslangic"}, cocuk_ortami(ev), kok_);
    ASSERT_EQ(bas.durum, 0) << bas.hata;
    // Nothing at all may be printed, not merely no warning: the plain file is left alone in
    // silence.
    EXPECT_EQ(bas.hata, "");
    const Cikti yazan =
        calistir({ben, "--cocuk", "kalici-yaz", "kalici sifre"}, cocuk_ortami(ev), kok_);
    ASSERT_EQ(yazan.durum, 0) << yazan.hata;
    EXPECT_EQ(say(yazan.hata, "Uyarı:"), 1u) << yazan.hata;
    EXPECT_NE(yazan.hata.find("oturum veri yolu (D-Bus) bulunamadı"), std::string::npos)
        << yazan.hata;
}

// A locked login collection on a desktop: the keyring puts up its unlock
// prompt and waits for a person who is not there. The program says it is
// waiting, gives up after its limit, goes on without a key (the secret is
// stored plain, with the warning and the reason) and never hangs.
TEST_F(Sistem, KilitliAnahtarlikBeklemesiSinirliVeSoylenir) {
    const fs::path ev = kok_ / "kilitli";
    fs::create_directories(ev);
    std::string betik = movra_connect::sinama::anahtarlik_betigi("sinama-parolasi");
    // The item is stored first so that there is a key behind the lock. Codes 92 and 93 tell which
    // preparation failed. The last command's status is that of the script, and timeout would turn
    // a hang into 124.
    betik += "\"$0\" --cocuk oge-yaz 'Movra Zoredez' " + std::string(64, 'a') +
             " || exit 92\n"
             "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
             "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
             "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null || exit 93\n"
             // Only guards against a hang: the limit under test is a few seconds.
             "timeout 120 \"$0\" --cocuk kalici-yaz 'kalici sifre' >\"$1\"\n";
    const fs::path cikti = kok_ / "kilitli-cikti.txt";
    // xvfb-run supplies the display on which the keyring can put up its prompt.
    const Cikti c = calistir({"xvfb-run", "-a", "dbus-run-session", "--", "sh", "-c", betik,
                              kendi_yolum().string(), cikti.string()},
                             cocuk_ortami(ev), kok_);
    // An unreachable keychain must not make the command fail: the password is stored and the exit
    // code is 0.
    ASSERT_EQ(c.durum, 0) << c.hata;
    EXPECT_NE(c.hata.find("Anahtar Zinciri bekleniyor (en çok 5 saniye)…"), std::string::npos)
        << c.hata;
    EXPECT_NE(c.hata.find("Uyarı: Anahtar Zinciri'ne ulaşılamadı (Anahtar Zinciri 5 saniye "
                          "içinde yanıt vermedi)"),
              std::string::npos)
        << c.hata;
    EXPECT_EQ(metin(oku(ev / ".local/share/Movra/Zoredez/kalici-sifre.bin")), "kalici sifre");
}

// What killed writes left behind goes at the next start: only our own
// temporaries by their exact name, only old ones, only real files of ours.
TEST_F(Sistem, OldurulenYazmalarinEskiGecicileriSilinir) {
    const fs::path v = sistem::veri_klasoru();
    // Moves the modification time two minutes back and leaves the access time as it is. Not
    // following links makes it age the link itself and not its target. The assertion leaves only
    // the lambda, not the test.
    auto eskit = [](const fs::path& p) {
        const timespec zaman[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 120, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), zaman, AT_SYMLINK_NOFOLLOW), 0) << p;
    };
    // The one file that must go. The pattern is a dot, the target's name, a dot, 16 lower-case hex
    // digits and ".gecici".
    const fs::path bayat = v / ".defter.bin.0123456789abcdef.gecici";
    // Has a matching name but is not aged below, as it could belong to a write still in progress.
    const fs::path taze = v / ".kimlik.bin.fedcba9876543210.gecici";
    const fs::path baskasinin = v / ".ayarlar.json.00112233445566ff.gecici";
    const fs::path baglanti = v / ".numara.txt.aaaaaaaaaaaaaaaa.gecici";
    const fs::path klasor = v / ".x.bbbbbbbbbbbbbbbb.gecici";
    // Each misses the pattern in one way: capital digits, no leading dot, 15 digits, no target
    // name, something after the ending, and an ordinary file.
    const std::vector<fs::path> benzemezler = {
        v / ".defter.bin.0123456789ABCDEF.gecici",       v / "defter.bin.0123456789abcdef.gecici",
        v / ".defter.bin.0123456789abcde.gecici",        v / ".0123456789abcdef.gecici",
        v / ".defter.bin.0123456789abcdef.gecici.yedek", v / "defter.bin"};
    for (const auto& p : benzemezler) klasoruyle_yaz(p, "kalır");
    for (const auto& p : {bayat, taze, baskasinin}) klasoruyle_yaz(p, "yarım");
    const fs::path hedef = kok_ / "baglantinin-hedefi";
    klasoruyle_yaz(hedef, "dokunulmaz");
    fs::create_symlink(hedef, baglanti);
    fs::create_directory(klasor);
    // Giving a file to another user needs root rights, so this test has to run with them.
    ASSERT_EQ(::chown(baskasinin.c_str(), 4242, 4242), 0);
    // The lookalikes are aged too, so that only their names can be what saves them. Ageing comes
    // after all writing, because a write would renew the time.
    for (const auto& p : benzemezler) eskit(p);
    for (const auto& p : {bayat, baskasinin, baglanti, klasor}) eskit(p);

    sistem::artik_gecicileri_sil(v);
    EXPECT_FALSE(fs::exists(bayat));
    // The link's target is checked as well: removing through the link would have deleted a file
    // outside the folder.
    for (const auto& p : {taze, baskasinin, klasor, hedef}) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(baglanti));
    for (const auto& p : benzemezler) EXPECT_TRUE(fs::exists(p)) << p;
}

// Which file and why, in Turkish, for the common failures.
TEST_F(Sistem, DosyaHatalariYoluVeTurkceNedeniSoyler) {
    const fs::path v = sistem::veri_klasoru();
    try {
        (void)sistem::dosya_oku(v);
        ADD_FAILURE() << "klasör okundu";
    } catch (const cekirdek::Hata& h) {
        // The message is the path, a colon and the reason, so the user can see which file is
        // meant.
        EXPECT_EQ(h.mesaj(), v.string() + ": bu bir klasör, dosya değil");
    }
    const fs::path yolsuz = v / "yok" / "dosya";
    try {
        sistem::atomik_yaz(yolsuz, std::string_view("x"));
        ADD_FAILURE() << "yazıldı";
    } catch (const cekirdek::Hata& h) {
        // The path named is the one the caller asked for, not that of a temporary used for
        // writing.
        EXPECT_EQ(h.mesaj(), yolsuz.string() + ": böyle bir dosya ya da klasör yok");
    }
    // An ordinary file used as if it were a folder. This has to throw and not count as "no such
    // file", which would return an empty optional.
    klasoruyle_yaz(v / "duz", "x");
    try {
        (void)sistem::dosya_oku(v / "duz" / "alt");
        ADD_FAILURE() << "okundu";
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(h.mesaj(), (v / "duz" / "alt").string() + ": yolun bir parçası klasör değil");
    }
}

}  // namespace

// The child branch comes before the variables are cleared, because a child needs the bus and
// display its session gave it. It also comes before the test framework starts, so a child runs one
// command and no tests.
int main(int argc, char** argv) {
    // A child started by the tests above.
    if (argc >= 3 && std::string_view(argv[1]) == "--cocuk") return cocuk(argv[2], argv);
    // The tests' own process never reaches a keychain: no bus to find.
    for (const char* ad : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR"})
        ::unsetenv(ad);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
