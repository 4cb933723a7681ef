// etiket: ayarlar
#include "ayarlar.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cekirdek/hata.h"

namespace {

namespace fs = std::filesystem;
namespace ayarlar = movra_connect::ayarlar;
using ayarlar::Ayarlar;

// Returns the raw bytes of a file. A missing or unreadable file gives an empty string instead of
// an error, so callers notice it only because the comparison that follows fails.
std::string oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Gives each test its own home folder and clears both XDG variables, so the settings and autostart
// paths derive from HOME alone. The environment belongs to the whole process, and a test that
// changes it relies on the next SetUp to put it back.
class AyarlarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char sablon[] = "/tmp/ayarlar-test-XXXXXX";
        ASSERT_NE(::mkdtemp(sablon), nullptr);
        kok_ = sablon;
        ::setenv("HOME", kok_.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code yok_say;
        fs::remove_all(kok_, yok_say);
    }
    // Spelled out by hand as the expected location. Some tests truncate or read this file
    // directly, so it must stay the same path that kaydet writes.
    fs::path dosya() const { return kok_ / ".local/share/Movra/Zoredez/ayarlar.json"; }
    fs::path kok_;
};

// ---- Reading ----

TEST_F(AyarlarTest, KatiOkuyucu) {
    const Ayarlar v;  // the defaults
    // Builds an expected value from the defaults plus the given changes, so a row states just the
    // fields its text should alter.
    auto ile = [](auto f) {
        Ayarlar a;
        f(a);
        return std::optional(a);
    };
    // The expected result for rejected text: an empty optional, which is distinct from a value
    // holding the defaults.
    const std::optional<Ayarlar> yok;
    struct Durum {
        std::string metin;
        std::optional<Ayarlar> beklenen;
    } durumlar[] = {
        {"{}", v},
        {" \n{\"onay\": true}\n\t", ile([](Ayarlar& a) { a.onay = true; })},
        {R"({"sifre_uzunlugu": 3, "sifre_omru_dk": 0})", ile([](Ayarlar& a) {
             a.sifre_uzunlugu = 3;  // not clamped on reading
             a.sifre_omru_dk = 0;
         })},
        {R"({"sifre_omru_dk": 4294967295})",
         ile([](Ayarlar& a) { a.sifre_omru_dk = 4294967295u; })},
        {R"({"sifre_uzunlugu": -0})", ile([](Ayarlar& a) { a.sifre_uzunlugu = 0; })},
        {R"({"baska": {"ic": [1, {"x": null}], "ic2": "y"}, "pano": false, "dizi": [true]})",
         ile([](Ayarlar& a) { a.pano = false; })},
        {R"({"Onay": true})", v},  // keys match exactly
        // A key of another version, however often it comes, costs nothing
        // of what is known.
        {R"({"x": 1, "x": 2, "sifre_uzunlugu": 10})",
         ile([](Ayarlar& a) { a.sifre_uzunlugu = 10; })},
        {R"({"x": {"a": 1}, "pano": false, "x": [2, {"b": null}]})",
         ile([](Ayarlar& a) { a.pano = false; })},
        {"[]", v},
        {"[3, false]", ile([](Ayarlar& a) {
             // The array form fills fields by position and leaves the rest at their defaults: "[3,
             // false]" sets the first two, and "[]" sets none.
             a.sifre_uzunlugu = 3;
             a.oturumdan_sonra_yenile = false;
         })},
        {"[12, true, 5, true, false, false, false, false]",
         ile([](Ayarlar& a) { a = {12, true, 5, true, false, false, false, false}; })},
        // Every failure gives nothing at all.
        {"", yok},
        {"{", yok},
        {R"({"onay": true)", yok},
        {R"({"onay": true}x)", yok},
        {R"({"onay": true} {})", yok},
        {R"({"onay": true, "onay": true})", yok},
        {R"({"onay": true, "onay": false})", yok},
        {R"({"onay": 1})", yok},
        {R"({"onay": "true"})", yok},
        {R"({"onay": null})", yok},
        {R"({"sifre_uzunlugu": -1})", yok},
        {R"({"sifre_uzunlugu": 6.0})", yok},
        {R"({"sifre_uzunlugu": 6.5})", yok},
        {R"({"sifre_uzunlugu": 1e1})", yok},
        {R"({"sifre_uzunlugu": 18446744073709551616})", yok},
        {R"({"sifre_uzunlugu": true})", yok},
        {R"({"sifre_omru_dk": 4294967296})", yok},
        {R"({"pano": [true]})", yok},
        {R"({"pano": {}})", yok},
        {"[6, true, 60, false, true, true, true, true, true]", yok},
        {"[[6]]", yok},
        {"[6, null]", yok},
        {"true", yok},
        {"6", yok},
        {"\"{}\"", yok},
        {"null", yok},
    };
    for (const auto& d : durumlar) EXPECT_EQ(ayarlar::coz(d.metin), d.beklenen) << d.metin;
}

// ---- Writing ----

TEST_F(AyarlarTest, YaziciBicimiVeSinirlar) {
    // The exact text matters, including the key order and the absence of a newline after the
    // closing brace.
    EXPECT_EQ(ayarlar::kodla({}),
              "{\n"
              "  \"sifre_uzunlugu\": 6,\n"
              "  \"oturumdan_sonra_yenile\": true,\n"
              "  \"sifre_omru_dk\": 60,\n"
              "  \"onay\": false,\n"
              "  \"pano\": true,\n"
              "  \"dosya\": true,\n"
              "  \"yetki_istenebilir\": true,\n"
              "  \"yerel_ag\": true\n"
              "}");
    // The writer clamps the length to 6 through 12: 3 is written as 6, 9 stays 9 and 20 becomes
    // 12. Since coz does not clamp, decoding the output shows what was really written.
    struct Durum {
        std::size_t girdi, yazilan;
    } sinirlar[] = {{0, 6}, {3, 6}, {6, 6}, {9, 9}, {12, 12}, {20, 12}, {SIZE_MAX, 12}};
    for (const auto& d : sinirlar) {
        Ayarlar a;
        a.sifre_uzunlugu = d.girdi;
        EXPECT_EQ(ayarlar::coz(ayarlar::kodla(a))->sifre_uzunlugu, d.yazilan) << d.girdi;
    }
}

TEST_F(AyarlarTest, DosyaTurBaytBaytAyni) {
    EXPECT_EQ(ayarlar::oku(), Ayarlar{});  // no file yet
    const Ayarlar ornekler[] = {
        {},
        {12, false, 0, true, false, false, false, false},
        {7, true, 4294967295u, true, true, false, true, false},
    };
    for (const auto& a : ornekler) {
        ayarlar::kaydet(a);
        const std::string metin = oku(dosya());
        EXPECT_EQ(metin, ayarlar::kodla(a));
        EXPECT_EQ(ayarlar::oku(), a);
        // Saving what was just read must reproduce the same bytes, so repeated load and save
        // cycles cannot drift.
        ayarlar::kaydet(ayarlar::oku());
        EXPECT_EQ(oku(dosya()), metin);
    }
}

TEST_F(AyarlarTest, YarimKalmisDosyaVarsayilanlariVerir) {
    // Every field differs from its default, so even one value taken from a truncated file would
    // break the comparison below.
    const Ayarlar a{12, false, 0, true, false, false, false, false};
    const std::string tam = ayarlar::kodla(a);
    ayarlar::kaydet(a);
    // Covers each proper prefix, from the empty file to the text lacking just its closing brace.
    // The full length is left out because that one is valid.
    for (std::size_t n = 0; n < tam.size(); ++n) {
        std::ofstream(dosya(), std::ios::binary | std::ios::trunc) << tam.substr(0, n);
        EXPECT_EQ(ayarlar::oku(), Ayarlar{}) << n;
    }
}

// A process killed at any moment of a save leaves the old settings or the
// new ones, never a torn file (which would read as the defaults).
TEST_F(AyarlarTest, KaydederkenOldurulenSurecEskiDosyayiBozmaz) {
    // Neither value equals the defaults, so a torn file that reads as defaults cannot pass for one
    // of them.
    const Ayarlar a{12, false, 0, true, false, false, false, false};
    const Ayarlar b{8, true, 5, true, false, true, false, true};
    ayarlar::kaydet(a);
    for (int tur = 0; tur < 20; ++tur) {
        int boru[2];
        ASSERT_EQ(::pipe(boru), 0);
        const pid_t pid = ::fork();
        // The child never returns to the test framework: it loops until it is killed, or exits if
        // the pipe write fails.
        if (pid == 0) {
            ::close(boru[0]);
            for (int i = 0;; ++i) {
                // The file starts out as a, so the first save writes b and they alternate from
                // there; each save really changes the contents.
                ayarlar::kaydet(i % 2 ? a : b);
                // One byte per finished save lets the parent count them.
                if (::write(boru[1], "k", 1) != 1) ::_exit(1);
            }
        }
        ::close(boru[1]);
        // Let it finish a varying number of saves, then kill it mid-stream.
        char c;
        // Waits for 1, 4, 7 and finally 58 saves. The child does not wait for the parent, so the
        // kill can land anywhere in a later save. If the child dies early, read returns 0 and the
        // assertion fails instead of hanging.
        for (int i = 0; i < 1 + tur * 3; ++i) ASSERT_EQ(::read(boru[0], &c, 1), 1);
        ::kill(pid, SIGKILL);
        // The child is reaped before the file is read, so nothing is still writing to it.
        int durum = 0;
        ::waitpid(pid, &durum, 0);
        ::close(boru[0]);
        const std::string metin = oku(dosya());
        EXPECT_TRUE(metin == ayarlar::kodla(a) || metin == ayarlar::kodla(b)) << metin;
        const Ayarlar okunan = ayarlar::oku();
        EXPECT_TRUE(okunan == a || okunan == b);
    }
}

// ---- Start at login ----

TEST_F(AyarlarTest, BaslangicKaydiYazilirVeSilinir) {
    const auto yol = ayarlar::mac_baslatici();
    ASSERT_TRUE(yol.has_value());
    EXPECT_EQ(*yol, kok_ / ".config/autostart/tr.net.quorvel.desktop");
    EXPECT_FALSE(ayarlar::baslangicta_mi());
    EXPECT_NO_THROW(ayarlar::baslangic_ayarla(false));  // nothing to remove
    ayarlar::baslangic_ayarla(true);
    EXPECT_TRUE(ayarlar::baslangicta_mi());
    // With no program given, the entry names the running executable, here the test binary itself.
    EXPECT_EQ(oku(*yol), ayarlar::baslatici_metni(fs::read_symlink("/proc/self/exe")));
    ayarlar::baslangic_ayarla(false);
    EXPECT_FALSE(ayarlar::baslangicta_mi());
    EXPECT_FALSE(fs::exists(*yol));

    ::setenv("XDG_CONFIG_HOME", (kok_ / "yapilandirma").c_str(), 1);
    // The path is worked out on each call, so a changed XDG_CONFIG_HOME takes effect at once.
    EXPECT_EQ(ayarlar::mac_baslatici(), kok_ / "yapilandirma/autostart/tr.net.quorvel.desktop");
}

TEST_F(AyarlarTest, EvKlasoruYoksaBaslangicKaydiYok) {
    ::unsetenv("HOME");
    EXPECT_FALSE(ayarlar::mac_baslatici().has_value());
    EXPECT_FALSE(ayarlar::baslangicta_mi());
    // Without a home folder even switching off throws, unlike switching off when there is simply
    // no entry.
    for (bool acik : {true, false}) {
        try {
            ayarlar::baslangic_ayarla(acik);
            ADD_FAILURE() << acik;
        } catch (const cekirdek::Hata& e) {
            EXPECT_EQ(e.mesaj(), "Ev klasörü bulunamadı");
        }
    }
}

// The entry is launched by GLib's own desktop-entry launcher: the program
// must start with exactly one argument, "--arka", whatever its path holds.
TEST_F(AyarlarTest, BaslangicKaydiZorYoluDogruTirnaklar) {
    // Mixes characters special to the shell or to desktop-entry quoting, so one missed escape
    // changes the path or splits it.
    const fs::path klasor = kok_ / "yol boşluklu & $HOME \"tırnak\" 'tek' `ters` \\ #sonu;|*?<>()~";
    fs::create_directories(klasor);
    const fs::path program = klasor / "program\tsekmeli";
    const fs::path cikti = kok_ / "cikti.txt";
    {
        std::ofstream f(program);
        // The script records its own path and then each argument on a line. It writes to a
        // temporary name and renames it, so the wait loop below never sees a half-written result.
        f << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << cikti.string() << ".gecici' && mv '"
          << cikti.string() << ".gecici' '" << cikti.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    ayarlar::baslangic_ayarla(true, program);

    GDesktopAppInfo* bilgi =
        g_desktop_app_info_new_from_filename(ayarlar::mac_baslatici()->c_str());
    ASSERT_NE(bilgi, nullptr) << oku(*ayarlar::mac_baslatici());
    GError* hata = nullptr;
    // GLib fills hata only on failure, hence the null check in the message below.
    const gboolean basladi = g_app_info_launch(G_APP_INFO(bilgi), nullptr, nullptr, &hata);
    g_object_unref(bilgi);
    ASSERT_TRUE(basladi) << (hata ? hata->message : "");

    // Generous: a loaded machine may take a while to start the shell.
    for (int i = 0; i < 1200 && !fs::exists(cikti); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Exactly two lines: the path unchanged, tab included, and the single argument.
    EXPECT_EQ(oku(cikti), program.string() + "\n--arka\n");

    // "%" starts a field code even inside quotes; GLib refuses such a path
    // before launching, so the doubled form is checked as text.
    EXPECT_NE(ayarlar::baslatici_metni("/a/100%/p").find("\nExec=\"/a/100%%/p\" --arka\n"),
              std::string::npos);
    // The path holds bytes that are not valid UTF-8, which must be refused with an error and not
    // put into the entry.
    EXPECT_THROW(ayarlar::baslatici_metni("/yol/\xff\xfe/program"), cekirdek::Hata);
}

}  // namespace
