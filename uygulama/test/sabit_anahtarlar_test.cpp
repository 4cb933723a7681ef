// etiket: sabit_anahtarlar
// The pinned peer keys in a fresh data folder: the store's form on disk, the
// lookup's trimming and case folding, and a store that cannot be read.
#include "sabit_anahtarlar.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cekirdek/hata.h"
#include "dosya_icerigi.h"
#include "gecici_klasor.h"
#include "ortam_degiskeni.h"

namespace {

namespace fs = std::filesystem;
using movra_connect::sinama::dosya_kipi;
using movra_connect::sinama::dosya_oku;
using movra_connect::sinama::klasoruyle_yaz;
using movra_connect::sinama::OrtamDegiskeni;

// sodium_bin2hex ends its output with a NUL, so the buffer holds two digits per byte plus one, and
// pop_back drops that last character. A 32-byte span needs 65 characters and returns 64.
std::string hex(std::span<const uint8_t> b) {
    std::string h(b.size() * 2 + 1, '\0');
    sodium_bin2hex(h.data(), h.size(), b.data(), b.size());
    h.pop_back();
    return h;
}

// Every test gets a fresh home, so the data folder is the test's own.
class SabitAnahtarlar : public ::testing::Test {
  protected:
    fs::path veri() const { return ev_ / ".local/share/Movra/Zoredez"; }

    // The order of these members matters: ev_ is built from kok_ and home_ from ev_. Destruction
    // runs in reverse, so the environment guards go before the folder does.
    GeciciKlasor kok_{"sabit-anahtarlar-test"};
    fs::path ev_ = kok_.yol() / "ev";
    OrtamDegiskeni home_{"HOME", ev_.string()};
    OrtamDegiskeni xdg_{"XDG_DATA_HOME", std::nullopt};
};

TEST_F(SabitAnahtarlar, HedefKirpilirKucukHarfeGecerAnahtarHexOlarakYazilir) {
    cekirdek::kimlik::AcikAnahtar a{};
    randombytes_buf(a.data(), a.size());
    movra_connect::sabitle("  ABC\t", a);
    EXPECT_EQ(movra_connect::sabit_anahtar("abc"), a);
    EXPECT_EQ(movra_connect::sabit_anahtar(" Abc "), a);
    // The whole file is compared, so the two-space indent and the missing final newline are part
    // of the expected form.
    EXPECT_EQ(dosya_oku(veri() / "bilinen-bilgisayarlar.json"),
              "{\n  \"abc\": \"" + hex(a) + "\"\n}");
    EXPECT_EQ(dosya_kipi(veri() / "bilinen-bilgisayarlar.json"), 0600u);
    movra_connect::sabitle("123456789", a);
    // The second pin must be added beside "abc", not replace the store.
    EXPECT_EQ(movra_connect::sabitler().size(), 2u);

    const std::string h = hex(a);
    // Overwriting the file behind the store's back shows that lookups follow what is on disk.
    // Upper-case digits are accepted. The others give no key: 63 digits, 62 digits (whole bytes,
    // but one too few), 64 characters that are not hex, and a name that is not there.
    klasoruyle_yaz(veri() / "bilinen-bilgisayarlar.json",
                   R"({"buyuk":")" + std::string(h.size(), 'A') + R"(","k63":")" + h.substr(1) +
                       R"(","k62":")" + h.substr(2) + R"(","harf":")" + std::string(64, 'g') +
                       R"("})");
    EXPECT_TRUE(movra_connect::sabit_anahtar("buyuk").has_value());
    for (auto hedef : {"k63", "k62", "harf", "yok"})
        EXPECT_FALSE(movra_connect::sabit_anahtar(hedef).has_value()) << hedef;
}

// Three kinds of damage are tried: JSON cut off midway, valid JSON that is not an object, and an
// object whose value is not a string. Reading gives an empty list, while pinning throws, and by
// then the damaged file has been moved aside with its bytes intact.
TEST_F(SabitAnahtarlar, OkunamayanDepoTekGirdiyleDegistirilmez) {
    const fs::path d = veri() / "bilinen-bilgisayarlar.json";
    cekirdek::kimlik::AcikAnahtar a{};
    for (const std::string& bozuk :
         {std::string(R"({"abc": "12)"), std::string("[1,2]"), std::string(R"({"abc": 5})")}) {
        // Clears the set-aside file and the new store of the previous round; otherwise the count
        // of one below would fail.
        fs::remove_all(veri());
        klasoruyle_yaz(d, bozuk);
        EXPECT_TRUE(movra_connect::sabitler().empty());
        EXPECT_THROW(movra_connect::sabitle("yeni", a), cekirdek::Hata);
        EXPECT_FALSE(fs::exists(d));
        std::vector<fs::path> kenar;
        for (const auto& g : fs::directory_iterator(veri())) kenar.push_back(g.path());
        // Must be an ASSERT, because the next lines index kenar[0].
        ASSERT_EQ(kenar.size(), 1u);
        EXPECT_TRUE(kenar[0].filename().string().starts_with("bilinen-bilgisayarlar.json.bozuk-"));
        EXPECT_EQ(dosya_oku(kenar[0]), bozuk);
        movra_connect::sabitle("yeni", a);  // the next pin starts a new store
        EXPECT_EQ(movra_connect::sabit_anahtar("yeni"), a);
    }
}

}  // namespace
