// etiket: dosya
// Folder listings, the file-access provider wrapper, fitting a listing into
// one frame, and pruning of old incoming groups.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cekirdek/dosya.h"
#include "cekirdek/mesaj_temel.h"
#include "dosya_ortak.h"

namespace {

using namespace cekirdek::dosya;
namespace fs = std::filesystem;

// Keeps the listing's own order, so comparing the result checks the sort as well as the names.
std::vector<std::string> adlar(const Listeleme& l) {
    std::vector<std::string> s;
    for (const auto& o : l.ogeler) s.push_back(o.ad);
    return s;
}

// The names of a folder in the order the system lists them.
std::vector<std::string> sistem_sirasi(const fs::path& klasor) {
    std::vector<std::string> s;
    DIR* d = ::opendir(klasor.c_str());
    // The entries for the folder itself and its parent are skipped so the result can be searched
    // beside a listing.
    while (dirent* g = ::readdir(d))
        if (std::string_view(g->d_name) != "." && std::string_view(g->d_name) != "..")
            s.push_back(g->d_name);
    ::closedir(d);
    return s;
}

// Remembers an environment variable at construction and puts it back at destruction, also when an
// assertion leaves the test early. Only the name's pointer is kept, so the name must outlive the
// object; a string literal does.
class OrtamDegiskeni {
  public:
    explicit OrtamDegiskeni(const char* ad) : ad_(ad) {
        // The value is copied because a later setenv may invalidate the pointer getenv returned. A
        // variable that was not set leaves eski_ empty, which the destructor answers with unsetenv
        // rather than an empty value.
        if (const char* d = std::getenv(ad)) eski_ = d;
    }
    ~OrtamDegiskeni() {
        if (eski_)
            ::setenv(ad_, eski_->c_str(), 1);
        else
            ::unsetenv(ad_);
    }

  private:
    const char* ad_;
    std::optional<std::string> eski_;
};

TEST(Listele, BosYolYerleriVerir) {
    // Must come before the setenv below, or the test's own value would be the one restored.
    OrtamDegiskeni ev("HOME");
    ::setenv("HOME", "/ev/kullanici", 1);
    Listeleme l = listele("");
    EXPECT_EQ(l.yol, "");
    ASSERT_EQ(l.ogeler.size(), 2u);
    // Starting places carry their full path as the name, with size and time left at zero.
    EXPECT_EQ(l.ogeler[0], (DizinOgesi{"/", true, 0, 0}));
    EXPECT_EQ(l.ogeler[1], (DizinOgesi{"/ev/kullanici", true, 0, 0}));
    ::unsetenv("HOME");
    EXPECT_EQ(adlar(listele("")), std::vector<std::string>{"/"});
}

TEST(Listele, SistemHatasiniAktarir) {
    dosya_test::GeciciKlasor k;
    dosya_test::yaz(k / "dosya.txt", "x");
    auto hata_metni = [](const std::string& yol) {
        try {
            listele(yol);
        } catch (const cekirdek::Hata& h) {
            return h.mesaj();
        }
        // Reached only when listele did not throw; the text matches no system message, so the
        // comparison fails readably.
        return std::string("hata yok");
    };
    // The expected text is taken from the system category, so it is not tied to one platform's
    // wording.
    EXPECT_EQ(hata_metni((k / "dosya.txt").string()), std::system_category().message(ENOTDIR));
    EXPECT_EQ(hata_metni((k / "yok").string()), std::system_category().message(ENOENT));
}

TEST(Listele, KlasorlerOnceSonraKucukHarfAdla) {
    dosya_test::GeciciKlasor k;
    for (const char* ad : {"b.txt", "A.txt", "a.txt", "İz.txt", "ıa.txt", "ab", ".gizli"})
        dosya_test::yaz(k / ad, "12345");
    fs::create_directory(k / "Z");
    fs::create_directory(k / "y");
    fs::create_directory_symlink(k / "Z", k / "bag");
    // A fixed time lets the whole entry be compared for equality further down.
    dosya_test::zaman_ver(k / "b.txt", 1'600'000'000);
    Listeleme l = listele(k.yol().string());

    // A.txt and a.txt have one lower-case form: they keep the system's order.
    auto sira = sistem_sirasi(k.yol());
    // Compares positions in the system's order: the smaller iterator is the name met first.
    bool buyuk_once =
        std::find(sira.begin(), sira.end(), "A.txt") < std::find(sira.begin(), sira.end(), "a.txt");
    std::vector<std::string> aa = buyuk_once ? std::vector<std::string>{"A.txt", "a.txt"}
                                             : std::vector<std::string>{"a.txt", "A.txt"};
    // "İ" lowers to "i̇" (i + U+0307) and "ı" stays "ı" (U+0131): byte order.
    std::vector<std::string> beklenen = {"y",  "Z",     ".gizli", aa[0],    aa[1],
                                         "ab", "b.txt", "bag",    "İz.txt", "ıa.txt"};
    // Folders come first, then everything else by lower-case bytes. "b.txt" precedes "bag" because
    // '.' is 0x2E and 'a' is 0x61. The link "bag" sorts among the files although it points at a
    // folder.
    EXPECT_EQ(adlar(l), beklenen);
    auto bul = [&](const std::string& ad) {
        return *std::find_if(l.ogeler.begin(), l.ogeler.end(),
                             [&](const DizinOgesi& o) { return o.ad == ad; });
    };
    EXPECT_EQ(bul("b.txt"), (DizinOgesi{"b.txt", false, 5, 1'600'000'000}));
    EXPECT_EQ(bul("Z").boyut, 0u);
    DizinOgesi bag = bul("bag");
    EXPECT_FALSE(bag.dizin);
    // A symbolic link's size is the length of the target path stored in it, here the full path of
    // Z.
    EXPECT_EQ(bag.boyut, (k / "Z").string().size());  // the link's own size
}

TEST(Listele, CozulmusYolVerir) {
    dosya_test::GeciciKlasor k;
    fs::create_directories(k / "gercek" / "alt");
    fs::create_directory_symlink(k / "gercek", k / "kisayol");
    Listeleme l = listele((k / "kisayol" / "alt" / "..").string());
    // The expected side is made canonical too, since the temporary folder may itself lie behind a
    // link.
    EXPECT_EQ(l.yol, fs::canonical(k / "gercek").string());
    EXPECT_EQ(adlar(l), std::vector<std::string>{"alt"});
}

TEST(Listele, BesBinOgedeDurur) {
    dosya_test::GeciciKlasor k;
    // Makes 6000 entries, half folders and half files, to go past the limit.
    for (int i = 0; i < 3000; ++i) {
        fs::create_directory(k / ("k" + std::to_string(i)));
        dosya_test::yaz(k / ("d" + std::to_string(i)), "");
    }
    Listeleme l = listele(k.yol().string());
    ASSERT_EQ(l.ogeler.size(), azami_liste);
    auto ilk_dosya = std::find_if(l.ogeler.begin(), l.ogeler.end(),
                                  [](const DizinOgesi& o) { return !o.dizin; });
    // Which entries survive the limit is left open; only the grouping is checked, with no folder
    // after the first file. With no file at all the range is empty and this holds.
    EXPECT_TRUE(
        std::all_of(ilk_dosya, l.ogeler.end(), [](const DizinOgesi& o) { return !o.dizin; }));
}

// ---- Fitting a listing into one frame ----

std::size_t kodlu_boy(const Listeleme& l, const std::optional<std::string>& hata) {
    // Adds up the three fields as encoded one after another. The variant index byte is not
    // included, so callers working from the frame limit subtract it themselves.
    cekirdek::mesaj::Baytlar b;
    cekirdek::mesaj::kodla_ekle(b, l.yol);
    cekirdek::mesaj::kodla_ekle(b, l.ogeler);
    cekirdek::mesaj::kodla_ekle(b, hata);
    return b.size();
}

TEST(ListeyiSigdir, SigmayaniKeserVeSoyler) {
    Listeleme l{"/uzun", {}};
    // Names are 251 to 254 bytes long, so the names alone come to 1,268,890 bytes.
    for (int i = 0; i < 5000; ++i)
        l.ogeler.push_back({std::to_string(i) + std::string(250, 'x'), false, 1u << 30, 1u << 31});
    ASSERT_GT(kodlu_boy(l, std::nullopt), cekirdek::mesaj::azami_cerceve);
    const std::size_t sinir = cekirdek::mesaj::azami_cerceve - 1;  // the variant index byte
    auto hata = listeyi_sigdir(l, sinir);
    ASSERT_TRUE(hata);
    EXPECT_LT(l.ogeler.size(), 5000u);
    // Guards against cutting far more than needed: halving the list to 2500 would fail here.
    EXPECT_GT(l.ogeler.size(), 3500u);
    EXPECT_NE(hata->find(std::to_string(l.ogeler.size())), std::string::npos) << *hata;
    // The error text travels in the same frame, so the size is measured again with it included.
    EXPECT_LE(kodlu_boy(l, hata), sinir);
}

TEST(ListeyiSigdir, SiganaDokunmaz) {
    Listeleme l{"/kisa", {{"a", false, 1, 2}, {"b", true, 0, 0}}};
    EXPECT_FALSE(listeyi_sigdir(l, 1000));
    EXPECT_EQ(l.ogeler.size(), 2u);
    // An exact fit is still a fit.
    Listeleme tam = l;
    EXPECT_FALSE(listeyi_sigdir(tam, kodlu_boy(l, std::nullopt)));
    // One byte less than the exact size forces a cut. The list is still whole here because the
    // call before left it untouched.
    EXPECT_TRUE(listeyi_sigdir(tam, kodlu_boy(l, std::nullopt) - 1));
}

// ---- erisimle ----

Erisim saglayici(std::function<std::optional<std::string>(const std::function<void()>&)> f) {
    // A provider receives a callback that runs the work; it returns nothing to accept, or a text
    // to refuse.
    return std::make_shared<const ErisimIslevi>(std::move(f));
}

TEST(Erisimle, SaglayicininSozlesmesi) {
    int calisma = 0;
    // Returns the running count, so the text from metin also shows which run produced the value.
    auto islem = [&] { return ++calisma; };
    auto metin = [&](const Erisim& e) {
        try {
            return std::to_string(erisimle(e, islem));
        } catch (const cekirdek::Hata& h) {
            return h.mesaj();
        }
    };
    // Without a provider the work runs directly.
    EXPECT_EQ(metin(nullptr), "1");
    EXPECT_EQ(metin(saglayici([](const auto& f) {
                  f();
                  return std::nullopt;
              })),
              "2");
    EXPECT_EQ(metin(saglayici([](const auto&) { return std::string("Erişim reddedildi"); })),
              "Erişim reddedildi");
    // Accepting without having run the callback is an error, since there is no value to hand back.
    EXPECT_EQ(metin(saglayici([](const auto&) { return std::nullopt; })), "işlem yapılamadı");
    EXPECT_EQ(metin(saglayici([](const auto& f) {
                  f();
                  f();
                  return std::nullopt;
              })),
              "işlem yapılamadı");
    // Ran, but declined afterwards: the value is dropped.
    EXPECT_EQ(metin(saglayici([](const auto& f) {
                  f();
                  return std::string("sonradan hayır");
              })),
              "sonradan hayır");
    // One run each for the null provider, the plain one, the double call and the late refusal; the
    // other two cases add none.
    EXPECT_EQ(calisma, 4);  // the second run of the double call never reached islem
}

TEST(Erisimle, IslemHatasiAynenGecer) {
    auto e = saglayici([](const auto& f) {
        f();
        return std::nullopt;
    });
    try {
        erisimle(e, [] { return listele("/yok/boyle/bir/yer"); });
        FAIL();
    } catch (const cekirdek::Hata& h) {
        // The work's own error comes through, not the general text used when a provider breaks the
        // contract.
        EXPECT_EQ(h.mesaj(), std::system_category().message(ENOENT));
    }
}

// ---- Pruning ----

TEST(EskiGelenler, UcYeniGrupVeResimKalir) {
    dosya_test::GeciciKlasor k;
    auto klasor = [&](const std::string& ad, int64_t zaman) {
        dosya_test::yaz(k / ad / "ic.txt", "x");
        // Set after the file is written, because adding an entry changes the folder's own time.
        dosya_test::zaman_ver(k / ad, zaman);
    };
    // Of the five groups the newest three are B2 (5000), d4 (4000) and e5 (3000), so a1 and c3 go.
    klasor("a1", 1000);
    klasor("B2", 5000);
    klasor("c3", 2000);
    klasor("d4", 4000);
    klasor("e5", 3000);
    klasor("0123456789abcdef0", 10);  // 17 digits: not a group
    // This and the next two are older than every group, so only their names keep them from
    // removal.
    klasor("xyz", 10);
    klasor("istenen-ab", 10);
    klasor(".parcalar", 10);
    fs::create_directory_symlink(k / "xyz", k / "a1" / "bag");  // removed as a link
    // Creating the link changed the time of a1, which would have made it the newest group.
    dosya_test::zaman_ver(k / "a1", 1000);
    for (int i = 0; i < 5; ++i) {
        auto ad = "MovraConnect-pano-" + std::to_string(i) + ".png";
        dosya_test::yaz(k / ad, "png");
        // Times run from 0 to 400, so images 2, 3 and 4 stay. They are counted apart from the
        // folders: three of each survive.
        dosya_test::zaman_ver(k / ad, 100 * i);
    }
    dosya_test::yaz(k / "MovraConnect-pano-x.jpg", "jpg");
    dosya_test::zaman_ver(k / "MovraConnect-pano-x.jpg", 1);

    eski_gelenleri_temizle(k.yol(), 3);

    std::vector<std::string> kalan;
    for (const auto& g : fs::directory_iterator(k.yol())) kalan.push_back(g.path().filename());
    // Directory iteration has no defined order, so the names are sorted before comparing.
    std::sort(kalan.begin(), kalan.end());
    EXPECT_EQ(kalan, (std::vector<std::string>{".parcalar", "0123456789abcdef0", "B2",
                                               "MovraConnect-pano-2.png", "MovraConnect-pano-3.png",
                                               "MovraConnect-pano-4.png", "MovraConnect-pano-x.jpg",
                                               "d4", "e5", "istenen-ab", "xyz"}));
    // Removing a1 must not follow its link and empty the folder it points at.
    EXPECT_TRUE(fs::exists(k / "xyz" / "ic.txt"));
}

TEST(EskiGelenler, ListelenemeyenKlasorHatadir) {
    EXPECT_THROW(eski_gelenleri_temizle("/yok/boyle/bir/yer", 3), cekirdek::Hata);
}

}  // namespace
