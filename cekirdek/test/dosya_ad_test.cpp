// etiket: dosya
// Safe names, safe relative paths and free sibling paths for received files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cekirdek/dosya.h"
#include "dosya_ortak.h"

namespace {

using cekirdek::dosya::benzersiz;
using cekirdek::dosya::guvenli_ad;
using cekirdek::dosya::guvenli_yol;
namespace fs = std::filesystem;

// One table row: the raw name and the exact bytes expected back, so a changed space or dot fails
// too.
struct AdDurumu {
    std::string girdi;
    std::string beklenen;
};

class GuvenliAd : public ::testing::TestWithParam<AdDurumu> {};

TEST_P(GuvenliAd, BeklenenAdiVerir) {
    EXPECT_EQ(guvenli_ad(GetParam().girdi), GetParam().beklenen);
}

// The rows also pin the order of steps. Control characters become "_" before white space is
// trimmed, so "\trapor.pdf\n" keeps an underscore at each end. Outer full stops go after outer
// white space, which is not trimmed again: ". x ." gives " x ". Device names match in any case on
// the part before the first full stop, so "aux.tar.gz" is prefixed and "auxiliary" is not. The
// literals are split after hex escapes because a following "b" or "a" would be read as another hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Tablo, GuvenliAd,
    ::testing::Values(AdDurumu{"", "dosya_"}, AdDurumu{"..", "dosya_"},
                      AdDurumu{"con.txt", "dosya_con.txt"}, AdDurumu{"Com1.log", "dosya_Com1.log"},
                      AdDurumu{"com5", "com5"}, AdDurumu{"LPT4", "LPT4"},
                      AdDurumu{"LPT3", "dosya_LPT3"}, AdDurumu{"auxiliary", "auxiliary"},
                      AdDurumu{"console", "console"}, AdDurumu{"aux.tar.gz", "dosya_aux.tar.gz"},
                      AdDurumu{"nul.", "dosya_nul"}, AdDurumu{"a:b?c", "a_b_c"},
                      AdDurumu{"\"*/<>\\|x", "_______x"}, AdDurumu{"\trapor.pdf\n", "_rapor.pdf_"},
                      AdDurumu{"a\x7f"
                               "b\xc2\x85"
                               "c",
                               "a_b_c"},  // DEL and U+0085 (NEL)
                      AdDurumu{"  rapor.pdf  ", "rapor.pdf"}, AdDurumu{"...gizli...", "gizli"},
                      AdDurumu{".bashrc", "bashrc"}, AdDurumu{". x .", " x "},
                      AdDurumu{"\xe2\x80\x83"
                               "ad\xe3\x80\x80",
                               "ad"},  // Unicode white space trimmed
                      AdDurumu{"şöğüçı Ünlü 😀.txt", "şöğüçı Ünlü 😀.txt"},
                      AdDurumu{"a\xff"
                               "b",
                               "a\xef\xbf\xbd"
                               "b"}));  // invalid UTF-8 becomes U+FFFD

TEST(GuvenliAdUzunluk, IlkYuzSeksenKarakteriTutar) {
    std::string uzun(200, 'a');
    EXPECT_EQ(guvenli_ad(uzun), std::string(180, 'a'));
    // Characters, not bytes: 180 three-byte characters stay whole.
    std::string uc_bayt;
    // "€" takes three bytes in UTF-8, so a cut at 180 bytes would keep only 60 of them.
    for (int i = 0; i < 200; ++i) uc_bayt += "€";
    std::string beklenen;
    for (int i = 0; i < 180; ++i) beklenen += "€";
    EXPECT_EQ(guvenli_ad(uc_bayt), beklenen);
    // The cut comes after trimming, so the result may end in a full stop.
    std::string noktali = std::string(179, 'b') + ".txt";
    // The input has 183 characters and the 180th is the full stop, so only "txt" is lost.
    EXPECT_EQ(guvenli_ad(noktali), std::string(179, 'b') + ".");
}

struct YolDurumu {
    std::string girdi;
    std::vector<std::string> parcalar;
};

class GuvenliYol : public ::testing::TestWithParam<YolDurumu> {};

TEST_P(GuvenliYol, BilesenleriVerir) {
    fs::path p = guvenli_yol(GetParam().girdi);
    EXPECT_TRUE(p.is_relative());
    std::vector<std::string> parcalar;
    // Iterating an absolute path would yield its root as a component, so a kept leading slash
    // fails here as well.
    for (const auto& b : p) parcalar.push_back(b.string());
    EXPECT_EQ(parcalar, GetParam().parcalar);
}

// Both slash kinds separate, and empty or "." components vanish. ".." turns into "dosya_" instead
// of removing its parent, so "a/../b" keeps three components. When nothing is left, a single
// "dosya_" stands in, so the result names something below the folder.
INSTANTIATE_TEST_SUITE_P(
    Tablo, GuvenliYol,
    ::testing::Values(YolDurumu{"a/b/c.txt", {"a", "b", "c.txt"}},
                      YolDurumu{"../../etc/passwd", {"dosya_", "dosya_", "etc", "passwd"}},
                      YolDurumu{"a/../b", {"a", "dosya_", "b"}},
                      YolDurumu{"\\\\server\\share\\f", {"server", "share", "f"}},
                      YolDurumu{"/etc/passwd", {"etc", "passwd"}}, YolDurumu{"./a/./b", {"a", "b"}},
                      YolDurumu{"", {"dosya_"}}, YolDurumu{"///", {"dosya_"}},
                      YolDurumu{"C:\\Windows\\x", {"C_", "Windows", "x"}},
                      YolDurumu{"a/con/nul.txt", {"a", "dosya_con", "dosya_nul.txt"}}));

// Components p0 to p39 go in; p0 to p31 stay and the rest are dropped, so a folder name can end up
// as the file name.
TEST(GuvenliYolSiniri, IlkOtuzIkiParcayiTutar) {
    std::string yol;
    for (int i = 0; i < 40; ++i) yol += "p" + std::to_string(i) + "/";
    fs::path p = guvenli_yol(yol);
    EXPECT_EQ(std::distance(p.begin(), p.end()), 32);
    EXPECT_EQ(p.filename(), "p31");
}

TEST(GuvenliYolSiniri, HicbirGirdiKlasordenCikamaz) {
    dosya_test::GeciciKlasor k;
    // Resolved first because the temporary folder may itself be reached through a link; both sides
    // must be in the same form to compare.
    const fs::path kok = fs::weakly_canonical(k.yol());
    for (std::string kotu : {"../../etc/passwd", "..\\..\\x", "/../../../..", "a/../../..",
                             "....//....//x", ". ./. ./y"}) {
        fs::path tam = fs::weakly_canonical(kok / guvenli_yol(kotu));
        auto goreli = tam.lexically_relative(kok);
        // Must stop the test on failure: an empty path has no first component to dereference
        // below.
        ASSERT_FALSE(goreli.empty()) << kotu;
        EXPECT_NE(*goreli.begin(), "..") << kotu;
    }
}

TEST(Benzersiz, BosYolDegismez) {
    dosya_test::GeciciKlasor k;
    EXPECT_EQ(benzersiz(k / "yok.txt"), k / "yok.txt");
}

// The number goes before the last extension, starts at 2 and skips names already taken. A name
// whose only full stop leads it has no extension.
TEST(Benzersiz, NumaraliKardesler) {
    dosya_test::GeciciKlasor k;
    struct Durum {
        std::vector<std::string> var;  // created first
        std::string sorulan;
        std::string beklenen;
    };
    // The rows share one folder and their files stay, so each row needs names that no other row
    // uses.
    const std::vector<Durum> durumlar = {
        {{"rapor.pdf"}, "rapor.pdf", "rapor (2).pdf"},
        {{"iki.pdf", "iki (2).pdf"}, "iki.pdf", "iki (3).pdf"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (2).gz"},
        {{".profile"}, ".profile", ".profile (2)"},
        {{"uzantisiz"}, "uzantisiz", "uzantisiz (2)"},
    };
    for (const auto& d : durumlar) {
        for (const auto& v : d.var) dosya_test::yaz(k / v, "x");
        EXPECT_EQ(benzersiz(k / d.sorulan), k / d.beklenen) << d.sorulan;
    }
    fs::create_directory(k / "Photos");
    EXPECT_EQ(benzersiz(k / "Photos"), k / "Photos (2)");
}

// The link's target is never created, so a check that follows links finds nothing there. The
// receiver's tests expect a numbered name beside such a link, so its choice of place cannot rest
// on this result alone.
TEST(Benzersiz, AsiliBagBosSayilir) {
    dosya_test::GeciciKlasor k;
    fs::create_symlink(k / "hedef-yok", k / "bag");
    EXPECT_EQ(benzersiz(k / "bag"), k / "bag");
}

}  // namespace
