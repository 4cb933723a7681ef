// etiket: dosya
// Offer groups built from local paths: walk order, skipped entries, folder
// entries, identifiers and the entry cap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cekirdek/dosya.h"
#include "dosya_ortak.h"

namespace {

using cekirdek::dosya::teklifler_amacli;
using cekirdek::dosya::YerelTeklif;
namespace fs = std::filesystem;

// Keeps the order of the offers and drops the local path, so comparing the result checks the walk
// order as well as the names.
std::vector<std::string> yollar(const std::vector<YerelTeklif>& t) {
    std::vector<std::string> s;
    for (const auto& [teklif, yerel] : t) s.push_back(teklif.yol);
    return s;
}

class Teklifler : public ::testing::Test {
  protected:
    // Fixes the group to 0xabc with no flag and no target folder; `ilk` is the identifier of the
    // first offer, and later ones count up from it.
    std::vector<YerelTeklif> gez(std::vector<fs::path> p, uint64_t ilk = 1000) {
        return teklifler_amacli(p, 0xabc, ilk, false, std::nullopt);
    }
    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // folder that is removed when the fixture is destroyed.
    dosya_test::GeciciKlasor k;
};

TEST_F(Teklifler, BosVeOkunamayanlarBosVerir) {
    EXPECT_TRUE(gez({}).empty());
    EXPECT_TRUE(gez({k / "yok", k / "o da yok"}).empty());
}

TEST_F(Teklifler, KokVeUstKlasorAtlanir) {
    dosya_test::yaz(k / "a" / "x.txt", "12");
    // None of these ends in a real name that could head the relative paths. If "." were accepted,
    // the walk would cover whatever directory the test runs in.
    EXPECT_TRUE(gez({"/", k / "a" / "..", "."}).empty());
    // A trailing slash or "/." keeps the last name.
    EXPECT_EQ(yollar(gez({(k / "a").string() + "/"})), std::vector<std::string>{"a/x.txt"});
    EXPECT_EQ(yollar(gez({(k / "a").string() + "/."})), std::vector<std::string>{"a/x.txt"});
}

TEST_F(Teklifler, KlasorIcindekilerAdBaytSirasiyla) {
    dosya_test::yaz(k / "Fotolar" / "b.jpg", "bb");
    dosya_test::yaz(k / "Fotolar" / "a.jpg", "a");
    dosya_test::yaz(k / "Fotolar" / "B.txt", "");
    dosya_test::yaz(k / "Fotolar" / "alt" / "z", "zzz");
    dosya_test::yaz(k / "tek.txt", "1234");
    auto t = gez({k / "tek.txt", k / "Fotolar"}, 7000);
    // Selected paths keep the order they were given in; only a folder's entries are sorted. By
    // bytes 'B' (0x42) precedes 'a' (0x61), and "a.jpg" precedes "alt" because '.' (0x2E) is below
    // 'l' (0x6C). The subfolder is walked at its own place among the files.
    EXPECT_EQ(yollar(t), (std::vector<std::string>{"tek.txt", "Fotolar/B.txt", "Fotolar/a.jpg",
                                                   "Fotolar/alt/z", "Fotolar/b.jpg"}));
    ASSERT_EQ(t.size(), 5u);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto& o = t[i].first;
        EXPECT_EQ(o.id, 7000 + i);
        EXPECT_EQ(o.grup, 0xabcu);
        EXPECT_EQ(o.adet, 5u);
        // Each offer carries the count and byte total of the whole group, here 10, not of its own
        // top folder.
        EXPECT_EQ(o.toplam, 4u + 0 + 1 + 3 + 2);
        EXPECT_FALSE(o.dizin);
        EXPECT_FALSE(o.amacli);
        EXPECT_FALSE(o.hedef);
    }
    EXPECT_EQ(t[2].first.boyut, 1u);
    EXPECT_EQ(t[2].second, k / "Fotolar" / "a.jpg");
}

TEST_F(Teklifler, BosKlasorTekKlasorOgesiVerir) {
    fs::create_directories(k / "Bos");
    fs::create_directories(k / "Dolu" / "IcBos");
    // Called directly because `gez` fixes the flag and the target. Dolu has an entry, so only the
    // empty folder inside it is offered.
    auto t = teklifler_amacli({k / "Bos", k / "Dolu"}, 5, 1, true, std::string("/uzak/yer"));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].first.yol, "Bos");
    EXPECT_TRUE(t[0].first.dizin);
    EXPECT_EQ(t[0].first.boyut, 0u);
    EXPECT_EQ(t[0].first.zaman, 0u);
    EXPECT_TRUE(t[0].first.amacli);
    EXPECT_EQ(t[0].first.hedef, "/uzak/yer");
    EXPECT_EQ(t[1].first.yol, "Dolu/IcBos");
    EXPECT_TRUE(t[1].first.dizin);
}

TEST_F(Teklifler, SembolikBaglarIzlenmez) {
    dosya_test::yaz(k / "gercek.txt", "abc");
    fs::create_directories(k / "baglar");
    fs::create_symlink(k / "gercek.txt", k / "baglar" / "dosyaya");
    // This link points back to an ancestor, so a walk that followed it would meet the same tree
    // again.
    fs::create_directory_symlink(k.yol(), k / "baglar" / "klasore");
    fs::create_symlink(k / "gercek.txt", k / "ustteki");
    // A folder whose entries are all links gives nothing: it has entries.
    EXPECT_TRUE(gez({k / "baglar", k / "ustteki"}).empty());
    ::mkfifo((k / "boru").c_str(), 0600);
    EXPECT_TRUE(gez({k / "boru"}).empty());
}

TEST_F(Teklifler, ZamanSaniyeVe1970Oncesi) {
    dosya_test::yaz(k / "yeni", "x");
    dosya_test::yaz(k / "eski", "x");
    dosya_test::zaman_ver(k / "yeni", 1'700'000'000);
    // One day before 1970. The offer's time must come out as 0, not as a negative number wrapped
    // to a huge one.
    dosya_test::zaman_ver(k / "eski", -86'400);
    auto t = gez({k / "yeni", k / "eski"});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].first.zaman, 1'700'000'000u);
    EXPECT_EQ(t[1].first.zaman, 0u);
}

TEST_F(Teklifler, OkunamayanKlasorKlasorOgesiOlur) {
    // Permission bits do not stop root, so the folder would be readable and its file offered
    // instead.
    if (::geteuid() == 0) GTEST_SKIP() << "root her klasörü okur";
    dosya_test::yaz(k / "kapali" / "gizli.txt", "x");
    fs::permissions(k / "kapali", fs::perms::none);
    auto t = gez({k / "kapali"});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0].first.dizin);
    EXPECT_EQ(t[0].first.yol, "kapali");
}

TEST_F(Teklifler, YuzBinOgedeDurur) {
    // 60,000 empty files, then 50,000 files of one byte: the cap keeps the
    // first 40,000 of the second folder.
    auto doldur = [&](const fs::path& klasor, int adet, bool bir_bayt) {
        fs::create_directories(klasor);
        for (int i = 0; i < adet; ++i) {
            char ad[16];
            // Zero padding makes byte order equal numeric order, which is why the last kept name
            // can be predicted.
            std::snprintf(ad, sizeof ad, "%06d", i);
            int fd = ::open((klasor / ad).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            if (bir_bayt) {
                ASSERT_EQ(::write(fd, "x", 1), 1);
            }
            ::close(fd);
        }
    };
    doldur(k / "kok" / "a", 60'000, false);
    doldur(k / "kok" / "b", 50'000, true);
    auto t = gez({k / "kok", k / "sonra-gelen"});
    ASSERT_EQ(t.size(), cekirdek::dosya::azami_teklif);
    EXPECT_EQ(t.front().first.adet, 100'000u);
    // Only kept entries count: 60,000 × 0 + 40,000 × 1 bytes, without the 10,000 files cut off.
    EXPECT_EQ(t.front().first.toplam, 40'000u);
    EXPECT_EQ(t.back().first.yol, "kok/b/039999");
}

}  // namespace
