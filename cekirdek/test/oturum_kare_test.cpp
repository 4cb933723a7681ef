// etiket: dongu
#include "cekirdek/oturum_kare.h"

#include <gtest/gtest.h>

namespace cekirdek::oturum {
namespace {

using namespace std::chrono_literals;
using mesaj::KareBasligi;

const Saat::time_point t0{};

KareBasligi baslik(uint32_t n, bool anahtar = false) {
    return {n, 0, 1920, 1080, anahtar};
}

TEST(Datagram, BicimVeBozukGirdiler) {
    Baytlar d = datagram_karesi(baslik(1), {});
    Baytlar b = mesaj::kodla(baslik(1));
    ASSERT_EQ(d.size(), 2 + b.size());
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], b.size());
    EXPECT_TRUE(std::equal(b.begin(), b.end(), d.begin() + 2));

    Baytlar yuk = {0, 0, 0, 1, 0x65, 9};
    auto geri = datagram_coz(datagram_karesi(baslik(0x80000001), yuk));
    ASSERT_TRUE(geri);
    EXPECT_EQ(geri->first, baslik(0x80000001));
    EXPECT_EQ(geri->second, yuk);

    const Baytlar bozuklar[] = {
        {0x00},                    // one byte
        {0x00, 0x05, 1, 2, 3, 4},  // header shorter than announced
        {0x00, 0x00, 0xAA},        // empty header cannot hold a number
        {0x00, 0x02, 0xFF, 0xFF},  // header bytes do not decode
        {0x00, 0x07, 0x01, 0x00, 0x80, 0x0F, 0xB8, 0x08, 0x02},  // bad boolean
    };
    for (const auto& bozuk : bozuklar) EXPECT_FALSE(datagram_coz(bozuk)) << bozuk.size();
}

std::vector<uint32_t> numaralar(const std::vector<SiraOgesi>& ogeler) {
    std::vector<uint32_t> r;
    for (const auto& o : ogeler)
        r.push_back(std::holds_alternative<Kare>(o) ? std::get<Kare>(o).baslik.numara : 0);
    return r;
}

TEST(Siralayici, IlkAnahtarKareyeKadarBekler) {
    Siralayici s;
    for (uint32_t n : {1u, 2u}) s.ekle(baslik(n), {}, t0);
    EXPECT_TRUE(s.al(1s, t0).empty());
    s.ekle(baslik(3, true), {}, t0);
    s.ekle(baslik(4), {}, t0);
    EXPECT_EQ(numaralar(s.al(1s, t0)), (std::vector<uint32_t>{3, 4}));
    s.ekle(baslik(2), {}, t0);  // late
    EXPECT_TRUE(s.al(1s, t0).empty());
}

// Brings a buffer to `son` = 10 in the delivering state.
Siralayici onuna_kadar_teslim() {
    Siralayici s;
    for (uint32_t n = 1; n <= 10; ++n) s.ekle(baslik(n, n == 1), {}, t0);
    EXPECT_EQ(s.al(1s, t0).size(), 10u);
    EXPECT_EQ(s.son(), 10u);
    return s;
}

TEST(Siralayici, BosluktanSonrakiAnahtarKareyeAtlar) {
    Siralayici s = onuna_kadar_teslim();
    s.ekle(baslik(12, true), {}, t0);
    s.ekle(baslik(13), {}, t0);
    EXPECT_EQ(numaralar(s.al(1s, t0)), (std::vector<uint32_t>{12, 13}));
}

TEST(Siralayici, TakilincaTekIsaretVeAnahtarKareBekler) {
    Siralayici s = onuna_kadar_teslim();
    s.ekle(baslik(12), {}, t0);
    s.ekle(baslik(13), {}, t0);
    EXPECT_TRUE(s.al(100ms, t0 + 100ms).empty()) << "tam bekleme süresi henüz takılma değil";
    auto ogeler = s.al(100ms, t0 + 101ms);
    ASSERT_EQ(ogeler.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AnahtarKareIsareti>(ogeler[0]));
    EXPECT_TRUE(s.al(100ms, t0 + 5s).empty()) << "beklerken ikinci işaret yok";
    s.ekle(baslik(20, true), {}, t0 + 5s);
    s.ekle(baslik(21), {}, t0 + 5s);
    EXPECT_EQ(numaralar(s.al(100ms, t0 + 5s)), (std::vector<uint32_t>{20, 21}));
}

TEST(Siralayici, GeriGidenSaatBeklemeSayilmaz) {
    Siralayici s = onuna_kadar_teslim();
    s.ekle(baslik(12), {}, t0 + 10s);
    EXPECT_TRUE(s.al(0ms, t0).empty());
}

TEST(Siralayici, KopyalarVeGecikenlerDusurulur) {
    Siralayici s = onuna_kadar_teslim();
    s.ekle(baslik(10), {1}, t0);  // equal to son
    s.ekle(baslik(11), {1}, t0);
    s.ekle(baslik(11), {2}, t0);  // the datagram copy of a frame that came by stream
    auto ogeler = s.al(1s, t0);
    ASSERT_EQ(ogeler.size(), 1u);
    EXPECT_EQ(std::get<Kare>(ogeler[0]).yuk, Baytlar{1}) << "ilk kopya kazanır";
}

TEST(KaroSiralayici, KayiplariBildirirSonraDevamEder) {
    KaroSiralayici s;
    EXPECT_EQ(s.son(), 0x80000000u);
    for (uint32_t n = 0x80000001; n <= 0x80000004; ++n) s.ekle(baslik(n), {}, t0);
    EXPECT_EQ(s.al(1s, t0).size(), 4u);
    s.ekle(baslik(0x80000007), {}, t0);
    EXPECT_TRUE(s.al(1s, t0 + 1s).empty());
    auto ogeler = s.al(1s, t0 + 1001ms);
    ASSERT_EQ(ogeler.size(), 3u);
    EXPECT_EQ(std::get<KayipIsareti>(ogeler[0]).numara, 0x80000005u);
    EXPECT_EQ(std::get<KayipIsareti>(ogeler[1]).numara, 0x80000006u);
    EXPECT_EQ(std::get<Kare>(ogeler[2]).baslik.numara, 0x80000007u);
    s.ekle(baslik(0x80000006), {}, t0 + 2s);  // too late now
    EXPECT_TRUE(s.al(1s, t0 + 2s).empty());
    EXPECT_EQ(s.son(), 0x80000007u);
}

TEST(KaroSiralayici, SirasizGelenlerSiraylaCikar) {
    KaroSiralayici s;
    for (uint32_t n : {0x80000003u, 0x80000001u, 0x80000002u, 0x80000002u})
        s.ekle(baslik(n), {}, t0);
    auto ogeler = s.al(1s, t0);
    ASSERT_EQ(ogeler.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::get<Kare>(ogeler[i]).baslik.numara, 0x80000001u + i);
}

TEST(KaroSiralayici, UzunBoslukEnYeniSayilarlaSinirlanir) {
    // A peer jumping from the first tile number to the last one.
    KaroSiralayici s;
    s.ekle(baslik(0x80000001), {}, t0);
    ASSERT_EQ(s.al(1s, t0).size(), 1u);
    s.ekle(baslik(0xFFFFFFFF), {}, t0);
    auto ogeler = s.al(1s, t0 + 2s);
    ASSERT_EQ(ogeler.size(), azami_kayip_boslugu + 1);
    EXPECT_EQ(std::get<KayipIsareti>(ogeler.front()).numara, 0xFFFFFFFFu - azami_kayip_boslugu);
    EXPECT_EQ(std::get<KayipIsareti>(ogeler[azami_kayip_boslugu - 1]).numara, 0xFFFFFFFEu);
    EXPECT_EQ(std::get<Kare>(ogeler.back()).baslik.numara, 0xFFFFFFFFu);
    EXPECT_EQ(s.son(), 0xFFFFFFFFu);
    // The host's numbering goes on from where it was: far below the last
    // number, so no late copy. The buffer follows it again.
    s.ekle(baslik(0x80000002), {}, t0 + 3s);
    s.ekle(baslik(0x80000003), {}, t0 + 3s);
    auto sonra = s.al(1s, t0 + 3s);
    ASSERT_EQ(sonra.size(), 2u);
    EXPECT_EQ(std::get<Kare>(sonra[1]).baslik.numara, 0x80000003u);
    // A late copy just below the last number is still dropped.
    s.ekle(baslik(0x80000002), {}, t0 + 3s);
    EXPECT_TRUE(s.al(1s, t0 + 5s).empty());

    // A gap of exactly the limit is reported whole.
    KaroSiralayici tam;
    tam.ekle(baslik(0x80000001 + azami_kayip_boslugu), {}, t0);
    auto hepsi = tam.al(1s, t0 + 2s);
    ASSERT_EQ(hepsi.size(), azami_kayip_boslugu + 1);
    EXPECT_EQ(std::get<KayipIsareti>(hepsi.front()).numara, 0x80000001u);
}

TEST(Siralayici, UzunBoslukTekIsaretVerir) {
    Siralayici s;
    s.ekle(baslik(1, true), {}, t0);
    ASSERT_EQ(s.al(1s, t0).size(), 1u);
    s.ekle(baslik(0x7FFFFFFF), {}, t0);
    auto ogeler = s.al(1s, t0 + 2s);
    ASSERT_EQ(ogeler.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AnahtarKareIsareti>(ogeler[0]));
    s.ekle(baslik(0x7FFFFFFF - 1, true), {}, t0 + 2s);
    EXPECT_EQ(numaralar(s.al(1s, t0 + 2s)), (std::vector<uint32_t>{0x7FFFFFFE, 0x7FFFFFFF}));
}

// Frames that can never be shown (no key frame comes) stay within the
// bounds: beyond them everything waiting is dropped and a key frame asked
// for again, in frames and in bytes.
TEST(Siralayici, AnahtarsizKarelerSinirdaBirakilirAnahtarIstenir) {
    struct Durum {
        const char* ad;
        std::size_t boy;  // payload bytes per frame
        uint32_t adet;    // frames sent
    };
    for (const Durum d : {Durum{"kare_sayisi", 16, azami_bekleyen_kare + 1},
                          Durum{"bayt", 1024 * 1024, azami_bekleyen_bayt / (1024 * 1024) + 1}}) {
        SCOPED_TRACE(d.ad);
        Siralayici s;
        std::size_t isaret = 0;
        for (uint32_t n = 2; n < 2 + d.adet; ++n) {
            s.ekle(baslik(n), Baytlar(d.boy), t0);
            for (const auto& o : s.al(1s, t0)) {
                ASSERT_TRUE(std::holds_alternative<AnahtarKareIsareti>(o));
                ++isaret;
            }
        }
        EXPECT_EQ(isaret, 1u);
        EXPECT_EQ(s.son(), d.adet + 1);  // what was dropped never comes back
        EXPECT_TRUE(s.anahtar_bekliyor_mu());
        // The key frame that follows is shown.
        s.ekle(baslik(d.adet + 3, true), {}, t0);
        EXPECT_EQ(numaralar(s.al(1s, t0)), std::vector<uint32_t>{d.adet + 3});
    }
}

// Tile updates behind a gap beyond the bounds give the gap up at once, as
// its wait running out would.
TEST(KaroSiralayici, SinirAsilincaBoslukHemenBirakilir) {
    KaroSiralayici s;
    const uint32_t ilk = karo_numara_tabani + 2;  // number 1 never comes
    for (uint32_t i = 0; i < azami_bekleyen_kare; ++i) s.ekle(baslik(ilk + i), {}, t0);
    EXPECT_TRUE(s.al(10s, t0).empty());
    s.ekle(baslik(ilk + azami_bekleyen_kare), {}, t0);
    auto ogeler = s.al(10s, t0);
    ASSERT_EQ(ogeler.size(), azami_bekleyen_kare + 2);
    EXPECT_EQ(std::get<KayipIsareti>(ogeler.front()).numara, karo_numara_tabani + 1);
    EXPECT_EQ(std::get<Kare>(ogeler.back()).baslik.numara, ilk + azami_bekleyen_kare);
}

}  // namespace
}  // namespace cekirdek::oturum
