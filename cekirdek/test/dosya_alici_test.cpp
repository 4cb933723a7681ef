// etiket: dosya
// The file receiver over real stream sockets in temporary folders: fresh,
// resumed and empty files, digest failures, groups and the places of their
// entries when names clash, the download folder, target folders through a
// provider, and the sender's data phase.
#include "cekirdek/dosya_alici.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "cekirdek/dosya_gonderim.h"
#include "dosya_ortak.h"

namespace {

using namespace cekirdek::dosya;
namespace fs = std::filesystem;
using Soket = asio::local::stream_protocol::socket;

Ozet ozet(const std::string& s) {
    Sha256 h;
    h.ekle(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    return h.bitir();
}

struct Sonuc {
    std::optional<VeriSonucu> tamam;
    std::string hata;
};

class Alici : public ::testing::Test {
  protected:
    Alici()
        : alici(std::make_shared<AsenkronMutex<DosyaAlici>>(DosyaAlici::yeni(k / "gelen"))),
          durum(std::make_shared<AktarimDurumu>()) {}

    template <class T>
    T calistir(asio::awaitable<T> is) {
        auto f = asio::co_spawn(io, std::move(is), asio::use_future);
        // Runs until this task is done, not until all work is: other
        // streams of a test may still be waiting for their data.
        io.restart();
        while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
        return f.get();
    }

    template <class F>
    auto kilitli(F f) {
        using T = decltype(f(std::declval<DosyaAlici&>()));
        return calistir([](auto a, F f) -> asio::awaitable<T> {
            auto k = co_await a->kilitle();
            co_return f(*k);
        }(alici, std::move(f)));
    }

    TeklifSonucu teklif(const DosyaTeklifi& t) {
        return kilitli([t](DosyaAlici& a) { return a.teklif(t); });
    }

    static DosyaTeklifi dosya(uint64_t id, std::string yol, uint64_t boyut, uint64_t grup = 0x1f,
                              uint32_t adet = 1) {
        return DosyaTeklifi{.id = id,
                            .grup = grup,
                            .adet = adet,
                            .toplam = boyut,
                            .yol = std::move(yol),
                            .boyut = boyut,
                            .zaman = 1234};
    }

    // Sends `govde` on one end of a socket pair (then ends it, unless
    // `acik_kalsin`), and stores it with `veri` from the other end.
    Sonuc akit(uint64_t id, uint64_t konum, std::string govde) {
        Soket gonderen(io), alan(io);
        asio::local::connect_pair(gonderen, alan);
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                co_await asio::async_write(gonderen, asio::buffer(govde), asio::use_awaitable);
                gonderen.shutdown(Soket::shutdown_send);
            },
            asio::detached);
        return al(alan, DosyaVeri{id, konum});
    }

    Sonuc al(Soket& alan, DosyaVeri baslik) {
        return calistir([&]() -> asio::awaitable<Sonuc> {
            try {
                // Not inside the braces: GCC 12 mishandles co_await in an
                // aggregate initialiser.
                auto v =
                    co_await DosyaAlici::veri(alici, alan, baslik, durum, havuz.get_executor());
                co_return Sonuc{std::move(v), {}};
            } catch (const cekirdek::Hata& h) {
                co_return Sonuc{std::nullopt, h.mesaj()};
            }
        }());
    }

    static std::string ozetli(const std::string& veri, const std::string& tum) {
        Ozet o = ozet(tum);
        return veri + std::string(o.begin(), o.end());
    }

    fs::path parca(const DosyaTeklifi& t) { return k / "gelen" / parca_klasoru / parca_adi(t); }

    dosya_test::GeciciKlasor k;
    asio::io_context io;
    asio::thread_pool havuz{2};
    std::shared_ptr<AsenkronMutex<DosyaAlici>> alici;
    std::shared_ptr<AktarimDurumu> durum;
};

TEST_F(Alici, YeniDosyaGrupKlasorunePiner) {
    auto t = dosya(7, "alt/rapor.txt", 10);
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 0u);
    Sonuc s = akit(7, 0, ozetli("0123456789", "0123456789"));
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(s.tamam->yer, k / "gelen" / "1f" / "alt" / "rapor.txt");
    EXPECT_EQ(dosya_test::oku(s.tamam->yer), "0123456789");
    ASSERT_TRUE(s.tamam->grup);
    EXPECT_EQ(*s.tamam->grup, std::vector<fs::path>{k / "gelen" / "1f" / "alt"});
    EXPECT_FALSE(fs::exists(parca(t)));
    EXPECT_EQ(durum->alinan, 10u);
    EXPECT_EQ(durum->gelen_ad.oku(), "alt/rapor.txt");
}

TEST_F(Alici, YarimKalanKaldigiYerdenSurer) {
    const std::string tum = "0123456789";
    auto t = dosya(1, "r.bin", 10);
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 0u);
    Sonuc ilk = akit(1, 0, "0123");
    EXPECT_EQ(ilk.hata,
              "aktarım yarıda kaldı (6 bayt eksik); yeniden denenince kaldığı yerden sürer");
    EXPECT_EQ(dosya_test::oku(parca(t)), "0123");

    // Offered again (in a new group, as a new session would): resumes at 4.
    auto t2 = dosya(2, "r.bin", 10, 0x2f);
    ASSERT_EQ(std::get<Kabul>(teklif(t2)).konum, 4u);
    durum->alinan = 0;
    Sonuc ikinci = akit(2, 4, ozetli("456789", tum));
    ASSERT_TRUE(ikinci.tamam) << ikinci.hata;
    EXPECT_EQ(dosya_test::oku(ikinci.tamam->yer), tum);
    EXPECT_EQ(durum->alinan, 10u);  // the resumed prefix counts too
}

TEST_F(Alici, TamamiInmisParcaYalnizOzetBekler) {
    auto t = dosya(3, "tam.txt", 5);
    dosya_test::yaz(parca(t), "abcde");
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 5u);
    Sonuc s = akit(3, 5, ozetli("", "abcde"));
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(dosya_test::oku(s.tamam->yer), "abcde");
}

TEST_F(Alici, BosDosya) {
    auto t = dosya(4, "bos", 0);
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 0u);
    Sonuc s = akit(4, 0, ozetli("", ""));
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(fs::file_size(s.tamam->yer), 0u);
}

TEST_F(Alici, BozukOzetParcayiSiler) {
    auto t = dosya(5, "a/../b.txt", 4);
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 0u);
    std::string govde = ozetli("abcd", "abcd");
    govde.back() ^= 1;
    EXPECT_EQ(akit(5, 0, govde).hata, "a/../b.txt bozuk geldi (SHA-256 tutmadı)");
    EXPECT_FALSE(fs::exists(parca(t)));
    EXPECT_EQ(std::get<Kabul>(teklif(dosya(6, "a/../b.txt", 4))).konum, 0u);
    // The climbing path lands inside the group folder.
    Sonuc s = akit(6, 0, ozetli("abcd", "abcd"));
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(s.tamam->yer, k / "gelen" / "1f" / "a" / "dosya_" / "b.txt");
}

TEST_F(Alici, OzetGelmezseVeriSaklanir) {
    auto t = dosya(8, "x", 3);
    teklif(t);
    EXPECT_EQ(akit(8, 0, "xyz" + std::string(10, '\0')).hata,
              "aktarım yarıda kaldı (özet gelmedi)");
    EXPECT_EQ(dosya_test::oku(parca(t)), "xyz");
}

TEST_F(Alici, TeklifsizAkisDurumuDegistirmez) {
    EXPECT_EQ(akit(99, 0, ozetli("", "")).hata, "teklifsiz dosya");
    EXPECT_TRUE(kilitli([](DosyaAlici& a) { return a.gelen_dosyalar.empty(); }));
}

TEST_F(Alici, VarOlanHedefinUstuneYazilmaz) {
    dosya_test::yaz(k / "gelen" / "1f" / "rapor.pdf", "eski");
    teklif(dosya(9, "rapor.pdf", 4));
    Sonuc s = akit(9, 0, ozetli("yeni", "yeni"));
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(s.tamam->yer, k / "gelen" / "1f" / "rapor (2).pdf");
    EXPECT_EQ(dosya_test::oku(k / "gelen" / "1f" / "rapor.pdf"), "eski");
}

TEST_F(Alici, UcDosyalikGrupSondaTamamlanir) {
    for (uint64_t i = 0; i < 3; ++i) teklif(dosya(10 + i, "K/" + std::to_string(i), 1, 0x33, 3));
    EXPECT_FALSE(akit(10, 0, ozetli("a", "a")).tamam->grup);
    EXPECT_FALSE(akit(11, 0, ozetli("b", "b")).tamam->grup);
    auto son = akit(12, 0, ozetli("c", "c")).tamam->grup;
    ASSERT_TRUE(son);
    EXPECT_EQ(*son, std::vector<fs::path>{k / "gelen" / "33" / "K"});
}

TEST_F(Alici, KlasorOgesiHazirDoner) {
    auto t = dosya(20, "Bos", 0, 0x44);
    t.dizin = true;
    auto h = std::get<Hazir>(teklif(t));
    ASSERT_TRUE(h.grup);
    EXPECT_EQ(*h.grup, std::vector<fs::path>{k / "gelen" / "44" / "Bos"});
    EXPECT_TRUE(fs::is_directory(k / "gelen" / "44" / "Bos"));
}

TEST_F(Alici, IstenenGrupIndirmeKlasorunePiner) {
    kilitli([&](DosyaAlici& a) { return a.indirme_klasoru = k / "indirilenler"; });
    dosya_test::yaz(k / "indirilenler" / "Belge.txt", "var olan");
    auto t = dosya(30, "Belge.txt", 2, 0x55);
    t.amacli = true;
    kilitli([&](DosyaAlici& a) {
        a.istendi({"/uzak/Belge.txt"});
        return true;
    });
    teklif(t);
    Sonuc s = akit(30, 0, ozetli("ok", "ok"));
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(*s.tamam->grup, std::vector<fs::path>{k / "indirilenler" / "Belge (2).txt"});
    EXPECT_EQ(dosya_test::oku(k / "indirilenler" / "Belge (2).txt"), "ok");
    EXPECT_EQ(dosya_test::oku(k / "indirilenler" / "Belge.txt"), "var olan");
}

// The download folder takes only what this side asked for: a file-manager
// offer must answer a request (by its top entry's name), a request is
// answered by one group only, and a completed group takes nothing more.
TEST_F(Alici, YoneticiTeklifiYalnizIstekleVeBirKez) {
    kilitli([&](DosyaAlici& a) { return a.indirme_klasoru = k / "indirilenler"; });
    auto amacli = [&](uint64_t id, const char* yol, uint64_t grup) {
        auto t = dosya(id, yol, 1, grup);
        t.amacli = true;
        return t;
    };
    const Red istenmedi{std::string(istenmeyen_dosya_metni)};
    auto red_mi = [&](const TeklifSonucu& s) {
        const auto* r = std::get_if<Red>(&s);
        return r && r->metin == istenmedi.metin;
    };
    EXPECT_TRUE(red_mi(teklif(amacli(1, "evil.desktop", 0x10))));
    kilitli([&](DosyaAlici& a) {
        a.istendi({"/ev/biri/Proje/", "/ev/biri/not.txt"});
        return true;
    });
    // Not among the names asked for, whatever it claims to be under.
    EXPECT_TRUE(red_mi(teklif(amacli(2, "evil.desktop", 0x20))));
    // The group answering the request: entries below its names only.
    auto t3 = amacli(3, "Proje/a.txt", 0x30);
    t3.adet = 2;
    EXPECT_TRUE(std::holds_alternative<Kabul>(teklif(t3)));
    auto t4 = amacli(4, "evil.desktop", 0x30);
    t4.adet = 2;
    EXPECT_TRUE(red_mi(teklif(t4)));
    auto t5 = amacli(5, "not.txt", 0x30);
    t5.adet = 2;
    EXPECT_TRUE(std::holds_alternative<Kabul>(teklif(t5)));
    // The request is used: another group for the same names is refused.
    EXPECT_TRUE(red_mi(teklif(amacli(6, "not.txt", 0x60))));
    // Once complete, the group takes no more.
    ASSERT_TRUE(akit(3, 0, ozetli("a", "a")).tamam);
    ASSERT_TRUE(akit(5, 0, ozetli("a", "a")).tamam);
    EXPECT_TRUE(red_mi(teklif(amacli(7, "Proje/b.txt", 0x30))));
    EXPECT_TRUE(fs::exists(k / "indirilenler" / "Proje" / "a.txt"));
    EXPECT_FALSE(fs::exists(k / "indirilenler" / "evil.desktop"));
}

// A peer that offers and never sends holds this side's memory only within
// bounds: so many groups still arriving, so many bytes of their paths.
// Completing a group frees its share.
TEST_F(Alici, BitmemisTekliflerSinirli) {
    auto cok_mu = [](const TeklifSonucu& s) {
        const auto* r = std::get_if<Red>(&s);
        return r && r->metin == cok_teklif_metni;
    };
    for (uint64_t g = 1; g <= azami_suren_grup; ++g)
        ASSERT_TRUE(std::holds_alternative<Kabul>(teklif(dosya(g, "a", 1, g, 2)))) << g;
    EXPECT_TRUE(cok_mu(teklif(dosya(1000, "a", 1, 1000))));
    // A group already arriving still takes its entries; once complete, it
    // makes room for the next group.
    auto klasor = dosya(2000, "K", 0, 1, 2);
    klasor.dizin = true;
    ASSERT_TRUE(std::holds_alternative<Hazir>(teklif(klasor)));
    ASSERT_TRUE(akit(1, 0, ozetli("a", "a")).tamam);
    EXPECT_TRUE(std::holds_alternative<Kabul>(teklif(dosya(1001, "a", 1, 1000, 100'000))));

    // Long paths within one group meet the byte bound well before the
    // session's memory would notice them.
    std::string uzun;
    for (int i = 0; i < 30; ++i) uzun += std::string(170, static_cast<char>('a' + i % 26)) + "/";
    std::size_t kabul = 0;
    TeklifSonucu son;
    for (uint64_t i = 0; i < 10'000; ++i) {
        son = teklif(dosya(5000 + i, uzun + std::to_string(i), 1, 1000, 100'000));
        if (!std::holds_alternative<Kabul>(son)) break;
        ++kabul;
    }
    EXPECT_TRUE(cok_mu(son));
    EXPECT_GT(kabul, 1000u);
    EXPECT_LE(kabul * uzun.size(), azami_yol_bayti);
}

TEST_F(Alici, HedefKlasorSaglayiciIster) {
    auto t = dosya(40, "yuklenen.txt", 2);
    t.hedef = (k / "uzak-secilen").string();
    EXPECT_EQ(std::get<Red>(teklif(t)).metin, "Bu tarafta dosya yöneticisiyle yükleme kapalı");

    int cagri = 0;
    kilitli([&](DosyaAlici& a) {
        a.erisim = std::make_shared<const ErisimIslevi>([&cagri](const std::function<void()>& f) {
            ++cagri;
            f();
            return std::optional<std::string>();
        });
        return 0;
    });
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 0u);
    Sonuc s = akit(40, 0, ozetli("hi", "hi"));
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(s.tamam->yer, k / "uzak-secilen" / "yuklenen.txt");
    EXPECT_EQ(cagri, 1);  // the move ran through the provider
}

TEST_F(Alici, CalistirmayanSaglayiciHataVerir) {
    kilitli([&](DosyaAlici& a) {
        a.erisim = std::make_shared<const ErisimIslevi>(
            [](const std::function<void()>&) { return std::optional<std::string>(); });
        return 0;
    });
    auto klasor = dosya(50, "K", 0);
    klasor.dizin = true;
    EXPECT_EQ(std::get<Red>(teklif(klasor)).metin, "klasör açılamadı: işlem yapılamadı");
    teklif(dosya(51, "f.txt", 1));
    EXPECT_EQ(akit(51, 0, ozetli("f", "f")).hata, "f.txt kaydedilemedi: işlem yapılamadı");
}

// ---- Mended faults ----

// Where each entry of one group lands, in offer order: the safe path, unless
// two different paths would share a place or a file would have to be a
// folder (or the reverse); then the clashing component takes the next
// numbered name of its folder.
TEST_F(Alici, GrubunYollariAyriYerlereIner) {
    struct Oge {
        std::string yol;
        bool dizin;
        fs::path yer;
    };
    const std::string derin = [] {
        std::string y;
        for (int i = 0; i < 32; ++i) y += "d/";
        return y;
    }();
    fs::path derin_yer;
    for (int i = 0; i < 31; ++i) derin_yer /= "d";
    struct Vaka {
        const char* ad;
        std::vector<Oge> ogeler;
    };
    const std::vector<Vaka> vakalar{
        {"olağan adlar olduğu gibi",
         {{"Fotolar/a.jpg", false, "Fotolar/a.jpg"},
          {"Fotolar/b.jpg", false, "Fotolar/b.jpg"},
          {"a/../b.txt", false, "a/dosya_/b.txt"},
          {"Bos", true, "Bos"},
          {"Bos/ic.txt", false, "Bos/ic.txt"}}},
        {"'..' dosyası, sonra onun altı",
         {{"..", false, "dosya_"}, {"../../x", false, "dosya_ (2)/dosya_/x"}}},
        {"önce altı, sonra '..' dosyası",
         {{"../../x", false, "dosya_/dosya_/x"}, {"..", false, "dosya_ (2)"}}},
        {"güvenli adı aynı iki klasör birleşmez",
         {{"a:b/1.txt", false, "a_b/1.txt"},
          {"a?b/1.txt", false, "a_b (2)/1.txt"},
          {"a:b/2.txt", false, "a_b/2.txt"},
          {"a?b", true, "a_b (2)"}}},
        {"güvenli adı aynı dosyalar",
         {{"r:1.txt", false, "r_1.txt"},
          {"r?1.txt", false, "r_1 (2).txt"},
          {"r|1.txt", false, "r_1 (3).txt"},
          {"r_1 (2).txt", false, "r_1 (2) (2).txt"}}},
        {"dosyanın adıyla klasör", {{"a", false, "a"}, {"a/x", false, "a (2)/x"}}},
        {"klasör öğesinin adıyla dosya", {{"K", true, "K"}, {"K", false, "K (2)"}}},
        {"aynı yol aynı yere", {{"c/d.txt", false, "c/d.txt"}, {"c//d.txt", false, "c/d.txt"}}},
        {"32 parçadan sonrası ayrı adlar alır",
         {{derin + "a", false, derin_yer / "d"}, {derin + "b", false, derin_yer / "d (2)"}}},
    };
    // Each case in a group of its own: 0x1 is folder "1", and so on.
    uint64_t grup = 0;
    for (const Vaka& v : vakalar) {
        SCOPED_TRACE(v.ad);
        ++grup;
        const fs::path klasor = k / "gelen" / std::to_string(grup);
        uint64_t id = 0;
        for (const Oge& o : v.ogeler) {
            auto t = dosya(++id, o.yol, 1, grup, 100);
            t.dizin = o.dizin;
            const fs::path yer = kilitli([t](DosyaAlici& a) { return a.son_yer(t); });
            EXPECT_EQ(yer.lexically_relative(klasor), o.yer) << o.yol;
        }
    }
}

// A group with a file named ".." and a file below "..": both land, each
// where the places above say, with the sender's bytes.
TEST_F(Alici, IkiNoktaDosyasiAltindakiDosyayiEngellemez) {
    teklif(dosya(1, "..", 3, 0x1f, 2));
    teklif(dosya(2, "../../x", 4, 0x1f, 2));
    Sonuc nokta = akit(1, 0, ozetli("abc", "abc"));
    ASSERT_TRUE(nokta.tamam) << nokta.hata;
    Sonuc x = akit(2, 0, ozetli("wxyz", "wxyz"));
    ASSERT_TRUE(x.tamam) << x.hata;
    const fs::path g = k / "gelen" / "1f";
    EXPECT_EQ(nokta.tamam->yer, g / "dosya_");
    EXPECT_EQ(x.tamam->yer, g / "dosya_ (2)" / "dosya_" / "x");
    EXPECT_EQ(dosya_test::oku(g / "dosya_"), "abc");
    EXPECT_EQ(dosya_test::oku(g / "dosya_ (2)" / "dosya_" / "x"), "wxyz");
    ASSERT_TRUE(x.tamam->grup);
    EXPECT_EQ(*x.tamam->grup, (std::vector<fs::path>{g / "dosya_", g / "dosya_ (2)"}));
}

// An interrupted file whose place was numbered: offered again in its group
// it resumes from its staged bytes and lands in that same place; the same
// offers in a new group (a new session) give the same places.
TEST_F(Alici, NumaraliYerdekiDosyaKaldigiYerdenAyniYereSurer) {
    const std::string tum = "0123456789";
    auto nokta = dosya(1, "..", 3, 0x1f, 2);
    auto x = dosya(2, "../../x", 10, 0x1f, 2);
    teklif(nokta);
    ASSERT_EQ(std::get<Kabul>(teklif(x)).konum, 0u);
    const fs::path yer = kilitli([x](DosyaAlici& a) { return a.son_yer(x); });
    EXPECT_EQ(akit(2, 0, "0123").hata,
              "aktarım yarıda kaldı (6 bayt eksik); yeniden denenince kaldığı yerden sürer");
    ASSERT_TRUE(akit(1, 0, ozetli("abc", "abc")).tamam);

    ASSERT_EQ(std::get<Kabul>(teklif(x)).konum, 4u);
    Sonuc s = akit(2, 4, ozetli("456789", tum));
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(s.tamam->yer, yer);
    EXPECT_EQ(yer, k / "gelen" / "1f" / "dosya_ (2)" / "dosya_" / "x");
    EXPECT_EQ(dosya_test::oku(yer), tum);
    EXPECT_EQ(dosya_test::oku(k / "gelen" / "1f" / "dosya_"), "abc");

    auto yeni_nokta = dosya(3, "..", 3, 0x2f, 2);
    auto yeni_x = dosya(4, "../../x", 10, 0x2f, 2);
    teklif(yeni_nokta);
    teklif(yeni_x);
    EXPECT_EQ(kilitli([yeni_x](DosyaAlici& a) { return a.son_yer(yeni_x); }),
              k / "gelen" / "2f" / "dosya_ (2)" / "dosya_" / "x");
}

TEST_F(Alici, BaslikKonumuKabulEdilenKonumOlmali) {
    auto t = dosya(60, "buyut.bin", 10);
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 0u);
    // The header claims the whole file is staged already: a receiver that
    // trusted it would grow the staging file with zeros and hash them.
    Sonuc s = akit(60, 10, ozetli("", std::string(10, '\0')));
    EXPECT_EQ(s.hata, "akış başlığındaki konum (10) kabul edilen konum değil (0)");
    EXPECT_FALSE(fs::exists(parca(t)));
    // The offer stays accepted: an honest stream still succeeds.
    Sonuc iyi = akit(60, 0, ozetli("0123456789", "0123456789"));
    EXPECT_TRUE(iyi.tamam) << iyi.hata;
}

TEST_F(Alici, AyniParcaIkiAkisaBolunmez) {
    // Two offers of one file (same yol, boyut, zaman) share a staging file.
    const std::string tum = dosya_test::icerik(1000);
    teklif(dosya(70, "ortak.bin", 1000, 0x70));
    teklif(dosya(71, "ortak.bin", 1000, 0x71));

    Soket g1(io), a1(io);
    asio::local::connect_pair(g1, a1);
    std::promise<void> ilk_yari;
    auto ilk_yari_geldi = ilk_yari.get_future();
    // The first stream sends half and waits; the second arrives meanwhile.
    auto birinci = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<Sonuc> {
            try {
                auto v = co_await DosyaAlici::veri(alici, a1, DosyaVeri{70, 0}, durum,
                                                   havuz.get_executor());
                co_return Sonuc{std::move(v), {}};
            } catch (const cekirdek::Hata& h) {
                co_return Sonuc{std::nullopt, h.mesaj()};
            }
        },
        asio::use_future);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await asio::async_write(g1, asio::buffer(tum.data(), 500), asio::use_awaitable);
            ilk_yari.set_value();
        },
        asio::detached);
    io.restart();
    while (ilk_yari_geldi.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        io.run_one();

    Sonuc ikinci = akit(71, 0, ozetli(dosya_test::icerik(1000, 2), dosya_test::icerik(1000, 2)));
    EXPECT_EQ(ikinci.hata, "bu dosya şu an başka bir aktarımla alınıyor; bitince yeniden deneyin");

    std::string kalan = ozetli(tum.substr(500), tum);
    asio::write(g1, asio::buffer(kalan));
    g1.shutdown(Soket::shutdown_send);
    io.restart();
    io.run();
    Sonuc ilk = birinci.get();
    ASSERT_TRUE(ilk.tamam) << ilk.hata;
    EXPECT_EQ(dosya_test::oku(ilk.tamam->yer), tum);
}

TEST_F(Alici, BudamaIstenenGruplaraDokunmaz) {
    // A requested group with no download folder stays where it landed, even
    // when it is older than the clipboard groups that are kept.
    auto istenen = dosya(80, "onemli.txt", 1, 0x80);
    istenen.amacli = true;
    kilitli([&](DosyaAlici& a) {
        a.istendi({"onemli.txt"});
        return true;
    });
    teklif(istenen);
    Sonuc s = akit(80, 0, ozetli("!", "!"));
    ASSERT_TRUE(s.tamam) << s.hata;
    const fs::path korunan = s.tamam->yer;
    fs::last_write_time(korunan.parent_path(),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    for (uint64_t g = 1; g <= tutulan_gelen + 2; ++g) {
        teklif(dosya(100 + g, "pano" + std::to_string(g), 1, 0x100 + g));
        ASSERT_TRUE(akit(100 + g, 0, ozetli("p", "p")).tamam);
    }
    EXPECT_EQ(dosya_test::oku(korunan), "!");
    int pano_gruplari = 0;
    for (const auto& g : fs::directory_iterator(k / "gelen"))
        pano_gruplari += g.path().filename().string().starts_with("10");
    EXPECT_EQ(pano_gruplari, static_cast<int>(tutulan_gelen));
}

TEST_F(Alici, SurenGrupBaskaGrupBitinceBudanmaz) {
    // A clipboard group of two files: the first is in, and its folder is
    // older than everything else.
    teklif(dosya(90, "ilk.txt", 1, 0x90, 2));
    teklif(dosya(91, "ikinci.txt", 1, 0x90, 2));
    Sonuc ilk = akit(90, 0, ozetli("1", "1"));
    ASSERT_TRUE(ilk.tamam) << ilk.hata;
    EXPECT_FALSE(ilk.tamam->grup);
    fs::last_write_time(k / "gelen" / "90",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    // More complete groups than are kept arrive meanwhile.
    for (uint64_t g = 1; g <= tutulan_gelen + 1; ++g) {
        teklif(dosya(200 + g, "p" + std::to_string(g), 1, 0x200 + g));
        ASSERT_TRUE(akit(200 + g, 0, ozetli("p", "p")).tamam);
    }
    EXPECT_EQ(dosya_test::oku(k / "gelen" / "90" / "ilk.txt"), "1");
    Sonuc ikinci = akit(91, 0, ozetli("2", "2"));
    ASSERT_TRUE(ikinci.tamam) << ikinci.hata;
    ASSERT_TRUE(ikinci.tamam->grup);
    EXPECT_EQ(*ikinci.tamam->grup, (std::vector<fs::path>{k / "gelen" / "90" / "ikinci.txt",
                                                          k / "gelen" / "90" / "ilk.txt"}));
    EXPECT_EQ(dosya_test::oku(k / "gelen" / "90" / "ilk.txt"), "1");
    // Once complete it is an ordinary group: the oldest ones went.
    int gruplar = 0;
    for (const auto& g : fs::directory_iterator(k / "gelen"))
        gruplar += g.path().filename() != parca_klasoru;
    EXPECT_EQ(gruplar, static_cast<int>(tutulan_gelen));
}

TEST_F(Alici, AkisSonuBeklemesiSinirli) {
    // The sender writes data and digest but never finishes its stream.
    auto t = dosya(95, "bitmeyen.txt", 3);
    teklif(t);
    Soket gonderen(io), alan(io);
    asio::local::connect_pair(gonderen, alan);
    asio::write(gonderen, asio::buffer(ozetli("abc", "abc")));
    auto f = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<Sonuc> {
            try {
                auto v =
                    co_await DosyaAlici::veri(alici, alan, DosyaVeri{95, 0}, durum,
                                              havuz.get_executor(), std::chrono::milliseconds(200));
                co_return Sonuc{std::move(v), {}};
            } catch (const cekirdek::Hata& h) {
                co_return Sonuc{std::nullopt, h.mesaj()};
            }
        },
        asio::use_future);
    // Bounded, so an endless wait fails here instead of hanging the run.
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    io.restart();
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < son)
        io.run_one_for(std::chrono::milliseconds(50));
    ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "akış sonu beklemesi bitmedi";
    Sonuc s = f.get();
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(dosya_test::oku(s.tamam->yer), "abc");
    // The staging claim went with the stream's task.
    EXPECT_FALSE(kilitli([p = parca(t)](DosyaAlici& a) { return a.aktif->var_mi(p); }));
}

// The process's file-creation mask, set for one test.
class Maske {
  public:
    explicit Maske(mode_t m) : eski_(::umask(m)) {}
    ~Maske() { ::umask(eski_); }

  private:
    mode_t eski_;
};

mode_t izin(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

TEST_F(Alici, KlasorlerVeDosyalarOzeldir) {
    // Even with an empty creation mask nothing is readable by others.
    Maske maske(0);
    teklif(dosya(1, "alt/ic/rapor.txt", 2));
    auto klasor = dosya(2, "Bos/Klasor", 0);
    klasor.dizin = true;
    ASSERT_TRUE(std::holds_alternative<Hazir>(teklif(klasor)));
    Sonuc s = akit(1, 0, ozetli("ok", "ok"));
    ASSERT_TRUE(s.tamam) << s.hata;
    for (const fs::path& p :
         {k / "gelen", k / "gelen" / parca_klasoru, k / "gelen" / "1f", k / "gelen" / "1f" / "alt",
          k / "gelen" / "1f" / "alt" / "ic", k / "gelen" / "1f" / "Bos" / "Klasor"})
        EXPECT_EQ(izin(p), 0700u) << p;
    EXPECT_EQ(izin(s.tamam->yer), 0600u);

    // The download folder too.
    kilitli([&](DosyaAlici& a) { return a.indirme_klasoru = k / "indir" / "buraya"; });
    auto istenen = dosya(3, "x.txt", 1, 0x3);
    istenen.amacli = true;
    kilitli([&](DosyaAlici& a) {
        a.istendi({"/x.txt"});
        return true;
    });
    teklif(istenen);
    Sonuc i = akit(3, 0, ozetli("x", "x"));
    ASSERT_TRUE(i.tamam) << i.hata;
    EXPECT_EQ(izin(k / "indir" / "buraya"), 0700u);
    EXPECT_EQ(izin(k / "indir" / "buraya" / "x.txt"), 0600u);
}

TEST_F(Alici, ParcaYolundakiBaglantiIzlenmez) {
    // A link planted at the staging path: neither its length nor its target
    // is used.
    dosya_test::yaz(k / "kurban", "dokunma");
    auto t = dosya(4, "r.bin", 10);
    fs::create_directories(parca(t).parent_path());
    fs::create_symlink(k / "kurban", parca(t));
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 0u);
    Sonuc s = akit(4, 0, ozetli("0123456789", "0123456789"));
    EXPECT_FALSE(s.tamam);
    EXPECT_FALSE(s.hata.empty());
    EXPECT_EQ(dosya_test::oku(k / "kurban"), "dokunma");
    EXPECT_TRUE(fs::is_symlink(parca(t)));
}

TEST_F(Alici, SonAddakiKopukBaglantiSonrakiAdiAlir) {
    // A dangling link where a received file would land: the file takes the
    // next free name and nothing appears where the link points. Both ways
    // of moving: a rename on the same volume, a copy onto another one.
    std::optional<dosya_test::GeciciKlasor> baska_birim;
    std::string sablon = "/dev/shm/movra-alici-XXXXXX";
    struct stat a {
    }, b{};
    const bool baska_var = ::mkdtemp(sablon.data()) != nullptr;
    if (baska_var) ::stat(sablon.c_str(), &b);
    ::stat(k.yol().c_str(), &a);
    struct Vaka {
        const char* ad;
        fs::path klasor;
    };
    std::vector<Vaka> vakalar{{"aynı birim", k / "hedef"}};
    if (baska_var && a.st_dev != b.st_dev)
        vakalar.push_back({"başka birim", fs::path(sablon) / "hedef"});
    else
        ADD_FAILURE() << "başka bir birimde geçici klasör yok; kopyalama yolu denenmedi";
    kilitli([](DosyaAlici& d) {
        d.erisim = std::make_shared<const ErisimIslevi>([](const std::function<void()>& f) {
            f();
            return std::optional<std::string>();
        });
        return 0;
    });
    uint64_t id = 10;
    for (const auto& v : vakalar) {
        SCOPED_TRACE(v.ad);
        fs::create_directories(v.klasor);
        const fs::path disari = k / ("disari-" + std::to_string(id) + ".txt");
        fs::create_symlink(disari, v.klasor / "rapor.txt");
        auto t = dosya(id, "rapor.txt", 4);
        t.hedef = v.klasor.string();
        ASSERT_TRUE(std::holds_alternative<Kabul>(teklif(t)));
        Sonuc s = akit(id, 0, ozetli("veri", "veri"));
        ++id;
        ASSERT_TRUE(s.tamam) << s.hata;
        EXPECT_EQ(s.tamam->yer, v.klasor / "rapor (2).txt");
        EXPECT_EQ(dosya_test::oku(s.tamam->yer), "veri");
        EXPECT_EQ(izin(s.tamam->yer), 0600u);
        EXPECT_FALSE(fs::exists(disari));
        EXPECT_TRUE(fs::is_symlink(v.klasor / "rapor.txt"));
    }
    if (baska_var) fs::remove_all(sablon);
}

// ---- The sender's data phase against the receiver ----

class Gonderim : public Alici {
  protected:
    // Sends `yerel` with gonder() while veri() stores it.
    std::pair<std::string, Sonuc> aktar(const fs::path& yerel, uint64_t id, uint64_t konum,
                                        uint64_t boyut) {
        Soket gonderen(io), alan(io);
        asio::local::connect_pair(gonderen, alan);
        auto gonderim = asio::co_spawn(
            io,
            [&]() -> asio::awaitable<std::string> {
                std::string hata;
                try {
                    auto d = co_await engelli(havuz.get_executor(),
                                              [&] { return OkunanDosya::ac(yerel); });
                    co_await gonder(d, gonderen, konum, boyut, durum, havuz.get_executor());
                } catch (const cekirdek::Hata& h) {
                    hata = h.mesaj();
                }
                gonderen.shutdown(Soket::shutdown_send);
                co_return hata;
            },
            asio::use_future);
        Sonuc s = al(alan, DosyaVeri{id, konum});
        while (gonderim.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            io.run_one();
        return {gonderim.get(), s};
    }
};

TEST_F(Gonderim, BuyukDosyaGidipGelir) {
    // More chunks than the line has buffers, so each buffer goes round.
    const std::string tum = dosya_test::icerik(9 * parca_boyutu + 12345);
    dosya_test::yaz(k / "kaynak.bin", tum);
    teklif(dosya(1, "kaynak.bin", tum.size()));
    auto [hata, s] = aktar(k / "kaynak.bin", 1, 0, tum.size());
    EXPECT_EQ(hata, "");
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(dosya_test::oku(s.tamam->yer), tum);
    EXPECT_EQ(durum->gonderilen, tum.size());
    EXPECT_EQ(durum->alinan, tum.size());
}

TEST_F(Gonderim, AkisKapanincaGonderimDurur) {
    const std::string tum = dosya_test::icerik(12 * parca_boyutu);
    dosya_test::yaz(k / "kaynak.bin", tum);
    Soket gonderen(io), alan(io);
    asio::local::connect_pair(gonderen, alan);
    auto gonderim = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<std::string> {
            try {
                auto d = co_await engelli(havuz.get_executor(),
                                          [&] { return OkunanDosya::ac(k / "kaynak.bin"); });
                co_await gonder(d, gonderen, 0, tum.size(), durum, havuz.get_executor());
            } catch (const cekirdek::Hata& h) {
                co_return h.mesaj();
            }
            co_return std::string();
        },
        asio::use_future);
    // The reader takes a little more than one chunk and goes away.
    std::string alinan = calistir([&]() -> asio::awaitable<std::string> {
        std::string b(parca_boyutu + 1000, '\0');
        co_await asio::async_read(alan, asio::buffer(b), asio::use_awaitable);
        alan.close();
        co_return b;
    }());
    while (gonderim.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
    EXPECT_EQ(alinan, tum.substr(0, alinan.size()));
    EXPECT_EQ(gonderim.get(), std::system_category().message(EPIPE));
    EXPECT_LT(durum->gonderilen, tum.size());
}

TEST_F(Gonderim, SurdurmedeOnekIkiTaraftaOzetlenir) {
    const std::string tum = dosya_test::icerik(3000);
    dosya_test::yaz(k / "kaynak.bin", tum);
    auto t = dosya(1, "kaynak.bin", 3000);
    dosya_test::yaz(parca(t), tum.substr(0, 1000));
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 1000u);
    auto [hata, s] = aktar(k / "kaynak.bin", 1, 1000, 3000);
    EXPECT_EQ(hata, "");
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(dosya_test::oku(s.tamam->yer), tum);
    EXPECT_EQ(durum->gonderilen, 3000u);
    EXPECT_EQ(durum->alinan, 3000u);
}

TEST_F(Gonderim, BuyuyenDosyadanBoyutKadariGider) {
    const std::string tum = dosya_test::icerik(5000);
    dosya_test::yaz(k / "kaynak.bin", tum + "sonradan eklenen");
    teklif(dosya(1, "kaynak.bin", 5000));
    auto [hata, s] = aktar(k / "kaynak.bin", 1, 0, 5000);
    EXPECT_EQ(hata, "");
    ASSERT_TRUE(s.tamam) << s.hata;
    EXPECT_EQ(dosya_test::oku(s.tamam->yer), tum);
}

TEST_F(Gonderim, KuculenDosya) {
    dosya_test::yaz(k / "kaynak.bin", dosya_test::icerik(700));
    // Offered at 1,000 bytes, 700 remain: the stream ends early.
    teklif(dosya(1, "kaynak.bin", 1000));
    auto [hata, s] = aktar(k / "kaynak.bin", 1, 0, 1000);
    EXPECT_EQ(hata, "dosya aktarım sırasında küçüldü");
    EXPECT_EQ(s.hata,
              "aktarım yarıda kaldı (300 bayt eksik); yeniden denenince kaldığı yerden sürer");
    EXPECT_EQ(fs::file_size(parca(dosya(1, "kaynak.bin", 1000))), 700u);

    // Resumed at 800 from a file that now has only 700 bytes.
    auto t = dosya(2, "kisa.bin", 1000);
    dosya_test::yaz(parca(t), dosya_test::icerik(800));
    ASSERT_EQ(std::get<Kabul>(teklif(t)).konum, 800u);
    auto [hata2, s2] = aktar(k / "kaynak.bin", 2, 800, 1000);
    EXPECT_EQ(hata2, "dosya küçülmüş");
    EXPECT_FALSE(s2.tamam);
}

}  // namespace
