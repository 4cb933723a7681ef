// etiket: oturum
// maliyet: 22
// The switch from H.264 back to tiles between the real sessions: the
// viewer's canvas starts from its last H.264 picture, so the tiles the
// first updates do not carry yet show that picture, not an empty canvas.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cekirdek/karo.h"
#include "destek/oturum_cifti.h"
#include "masaustu.h"

namespace oturum_cifti {
namespace {

constexpr uint32_t genislik = 640;
constexpr uint32_t yukseklik = 360;
// The losses, the fall below 800 kbit/s for a second, the climb back to
// 1500 and five seconds there: about 12 s here, far more under a sanitizer.
constexpr auto gecis_siniri = 240s;

// What the viewer showed around the switch.
struct Gecis {
    std::mutex kilit;
    std::optional<oturum::GoruntuOlayi> son_h264;  // the latest H.264 picture
    std::optional<oturum::GoruntuOlayi> h264;      // the last one before the first tile picture
    std::optional<oturum::GoruntuOlayi> karo;      // the first tile picture after H.264
    uint64_t son_zaman = 0;
    bool geri_gitti = false;

    void al(const oturum::GoruntuOlayi& g) {
        std::lock_guard k(kilit);
        geri_gitti |= g.zaman < son_zaman;
        son_zaman = g.zaman;
        if ((g.numara & oturum::karo_numara_tabani) == 0) {
            son_h264 = g;
        } else if (son_h264 && !karo) {
            karo = g;
            h264 = son_h264;
        }
    }
};

TEST(KipGecisi, H264tenKaroyaGecisteTuvalSonH264ResmindenBaslar) {
    // A desktop whose typed line keeps changing, so frames flow and are
    // acknowledged in both modes.
    auto masaustu = std::make_shared<fikstur::Masaustu>(genislik, yukseklik);
    auto kaynak = std::make_unique<DiziKaynagi>([masaustu](uint32_t i) -> std::optional<Ekran> {
        fikstur::Sahne s;
        s.yazilan = i % 16;
        return masaustu->ekran(s);
    });
    // Every other tile update is lost until the host has given way to
    // H.264; from then on nothing is lost. The maximum rate of 1500 kbit/s
    // is the start rate on loopback and the level where H.264 gives way
    // back to tiles.
    KopruAyari ayar;
    ayar.azami_kbit = 1500;
    auto sira = std::make_shared<uint32_t>(0);
    auto h264_goruldu = std::make_shared<bool>(false);
    ayar.kayip = [sira, h264_goruldu](const oturum::KareOgesi& oge) {
        KayipKarari k;
        if (!oge.karo) *h264_goruldu = true;
        if (oge.karo && !*h264_goruldu && ++*sira > 3 && *sira % 2 == 0)
            k.akis_sifirla = k.datagram_dusur = true;
        return k;
    };
    Gecis gecis;
    Kopru kopru(std::move(kaynak), std::move(ayar),
                [&gecis](const oturum::GoruntuOlayi& g) { gecis.al(g); });
    const auto son = std::chrono::steady_clock::now() + gecis_siniri;
    while (std::chrono::steady_clock::now() < son) {
        {
            std::lock_guard k(gecis.kilit);
            if (gecis.karo) break;
        }
        ASSERT_EQ(kopru.erken_son(), "") << "oturum bitti";
        std::this_thread::sleep_for(20ms);
    }
    std::lock_guard k(gecis.kilit);
    ASSERT_TRUE(gecis.karo) << "host H.264'ten karoya geçmedi";
    EXPECT_FALSE(gecis.geri_gitti) << "yakalama zamanı geri gitti";
    const oturum::GoruntuOlayi& h264 = *gecis.h264;
    const oturum::GoruntuOlayi& karo = *gecis.karo;
    ASSERT_EQ(karo.genislik, genislik);
    ASSERT_EQ(karo.yukseklik, yukseklik);
    ASSERT_EQ(h264.genislik, genislik) << "son H.264 resmi küçültülmüş";
    ASSERT_EQ(h264.yukseklik, yukseklik);

    // The tiles the updates up to the picture carried; every other tile
    // must still show the seeded H.264 picture exactly.
    const Olaylar o = kopru.olaylar();
    std::set<std::pair<uint16_t, uint16_t>> tasinan;
    bool resim_bulundu = false;
    for (const oturum::KareOgesi& oge : o.gecis_karolari) {
        const auto g = mesaj::coz<karo::KaroGuncelleme>(oge.veri);
        ASSERT_TRUE(g.kopyalar.empty()) << "boş aynadan ilk güncellemede kopya olmaz";
        for (const karo::Karo& kr : g.karolar) tasinan.insert({kr.sutun, kr.satir});
        if (oge.baslik.numara == karo.numara) {
            resim_bulundu = true;
            break;
        }
    }
    ASSERT_TRUE(resim_bulundu) << "ilk karo resmi host'un ilk güncellemeleri arasında değil";
    const uint32_t sutunlar = karo::karo_sayisi(genislik);
    const uint32_t satirlar = karo::karo_sayisi(yukseklik);
    ASSERT_LT(tasinan.size(), std::size_t{sutunlar} * satirlar)
        << "ilk güncellemeler bütün ekranı taşıdı; tohum görünmez";
    uint64_t farkli = 0;
    for (uint32_t y = 0; y < yukseklik; ++y) {
        for (uint32_t x = 0; x < genislik; ++x) {
            if (tasinan.count({uint16_t(x / 64), uint16_t(y / 64)})) continue;
            const std::size_t i = std::size_t{y} * genislik + x;
            farkli += karo.pikseller[i] != h264.pikseller[i];
        }
    }
    EXPECT_EQ(farkli, 0u) << "taşınmayan karolar son H.264 resmini göstermiyor (" << tasinan.size()
                          << "/" << sutunlar * satirlar << " karo taşındı)";
}

}  // namespace
}  // namespace oturum_cifti
