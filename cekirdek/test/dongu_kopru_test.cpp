// etiket: dongu
// The whole screen pipeline between the real sessions over QUIC on
// loopback: the host server and host session (capture thread, encoder or
// tile planner, frame streams and datagrams) and the viewer's client
// session (reorder buffers, decoder or canvas, frame feedback). With frames
// lost on purpose on the host's side (the frame sender's test hook) the
// viewer reports them, the host repairs, and the picture converges.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "destek/oturum_cifti.h"
#include "masaustu.h"

namespace kopru {
namespace {

using namespace std::chrono_literals;
using namespace cekirdek;
using namespace oturum_cifti;
using cekirdek::oturum::KayipKarari;
using cekirdek::yakalama::Ekran;

constexpr uint32_t genislik = 640;
constexpr uint32_t yukseklik = 360;
// How long a converging picture may take: a few seconds normally, but the
// sanitizer build on a loaded machine paces the source far slower.
constexpr auto yakinsama_siniri = 90s;
// The H.264 picture after the still-screen refinement (a key frame at four
// times the rate) stays at least this close to the source; it measures
// about 40.6 dB here, a broken picture far below 30.
constexpr double h264_psnr_siniri = 35.0;
// The desktop in tile mode, JPEG photo and video included (about 47.5 dB).
constexpr double masaustu_psnr_siniri = 40.0;

// The viewer's latest picture, kept by the test.
struct SonGoruntu {
    std::mutex kilit;
    std::vector<Piksel> pikseller;
    uint32_t genislik = 0, yukseklik = 0, numara = 0;
    bool karo = false;
    uint64_t adet = 0;

    std::function<void(const oturum::GoruntuOlayi&)> geri_cagri() {
        return [this](const oturum::GoruntuOlayi& g) {
            std::lock_guard k(kilit);
            pikseller = g.pikseller;
            genislik = g.genislik, yukseklik = g.yukseklik, numara = g.numara;
            karo = (g.numara & oturum::karo_numara_tabani) != 0;
            ++adet;
        };
    }
};

// Polls `kosul` until it holds or `sinir` passes; true when it held.
template <class F>
bool bekle(F kosul, std::chrono::steady_clock::duration sinir = yakinsama_siniri) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (!kosul()) {
        if (std::chrono::steady_clock::now() > son) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The synthetic source's first `adet` frames, then a still screen.
std::unique_ptr<DiziKaynagi> sentetik_dizi(uint32_t adet) {
    auto kaynak =
        std::make_shared<cekirdek::yakalama::SentetikKaynak>(1, genislik, yukseklik, [](auto) {});
    return std::make_unique<DiziKaynagi>([kaynak, adet](uint32_t i) -> std::optional<Ekran> {
        if (i >= adet) return std::nullopt;
        return kaynak->yakala(0ns);
    });
}

// The desktop fixture typing one character per frame, then still.
std::unique_ptr<DiziKaynagi> yazma_kaynagi(uint32_t adet) {
    auto masaustu = std::make_shared<fikstur::Masaustu>(genislik, yukseklik);
    return std::make_unique<DiziKaynagi>([masaustu, adet](uint32_t i) -> std::optional<Ekran> {
        if (i >= adet) return std::nullopt;
        fikstur::Sahne s;
        s.yazilan = i;
        return masaustu->ekran(s);
    });
}

// Whether pixel (x, y) lies in a 64 x 64 tile that touches one of `haric`.
bool haric_mi(uint32_t x, uint32_t y, const std::vector<fikstur::Dikdortgen>& haric) {
    constexpr int32_t karo = 64;
    int32_t kx = int32_t(x) / karo * karo, ky = int32_t(y) / karo * karo;
    return std::any_of(haric.begin(), haric.end(), [&](const fikstur::Dikdortgen& d) {
        return kx < d.x + d.genislik && d.x < kx + karo && ky < d.y + d.yukseklik &&
               d.y < ky + karo;
    });
}

// Pixels of the viewer's picture that differ from the source's last frame,
// outside the tiles that touch `haric`; -1 while the source runs or the
// sizes differ.
int64_t farkli_piksel(SonGoruntu& g, DiziKaynagi::Son& son,
                      const std::vector<fikstur::Dikdortgen>& haric = {}) {
    std::vector<Piksel> beklenen;
    uint32_t w = 0;
    {
        std::lock_guard k(son.kilit);
        if (!son.bitti || !son.ekran) return -1;
        beklenen = piksellere(*son.ekran);
        w = son.ekran->genislik;
    }
    std::lock_guard k(g.kilit);
    if (g.pikseller.size() != beklenen.size() || w == 0) return -1;
    int64_t fark = 0;
    for (std::size_t i = 0; i < beklenen.size(); ++i) {
        if (g.pikseller[i] == beklenen[i]) continue;
        if (!haric_mi(uint32_t(i % w), uint32_t(i / w), haric)) ++fark;
    }
    return fark;
}

// Whether the viewer's picture is the source's last frame, pixel for pixel
// (outside the tiles that touch `haric`).
bool birebir_mi(SonGoruntu& g, DiziKaynagi::Son& son,
                const std::vector<fikstur::Dikdortgen>& haric = {}) {
    return farkli_piksel(g, son, haric) == 0;
}

// PSNR of the viewer's picture against the source's last frame, shrunk as
// the H.264 loop shrinks it when the rate controller chose a smaller scale
// (a loaded machine delays acknowledgements, and below 400 kbit/s a still
// screen is not re-sent at full size); 0 while the source runs or when the
// picture has none of the scales' sizes.
double son_psnr(SonGoruntu& g, DiziKaynagi::Son& son) {
    std::optional<Ekran> kaynak;
    {
        std::lock_guard k(son.kilit);
        if (!son.bitti || !son.ekran) return 0;
        kaynak = son.ekran;
    }
    uint32_t w = 0, h = 0;
    {
        std::lock_guard k(g.kilit);
        w = g.genislik, h = g.yukseklik;
    }
    for (float olcek : {1.0F, 0.75F, 0.5F}) {
        Ekran e = olcek < 1.0F ? cekirdek::yakalama::kucult(*kaynak, olcek) : *kaynak;
        if (e.genislik != w || e.yukseklik != h) continue;
        std::vector<Piksel> beklenen = piksellere(e);
        std::lock_guard k(g.kilit);
        if (g.pikseller.size() != beklenen.size()) return 0;
        return fikstur::psnr(g.pikseller, beklenen);
    }
    return 0;
}

// Loses chosen frames entirely (datagram and stream): each frame with
// probability `oran`, at least `aralik` frames apart, at most `azami` in all,
// among the first `pencere` frames. Other frames lose their datagram copy
// with probability `datagram_orani`, which costs nothing: the stream
// carries them. Seeded, so a failing run repeats.
std::function<KayipKarari(const cekirdek::oturum::KareOgesi&)> kayip_secici(
    uint32_t tohum, double oran, uint32_t aralik, uint32_t azami, uint32_t pencere,
    double datagram_orani) {
    struct Durum {
        std::mt19937 rng;
        uint32_t sira = 0, son_kayip = 0, kayip = 0;
    };
    auto d = std::make_shared<Durum>(Durum{std::mt19937(tohum)});
    return [=](const cekirdek::oturum::KareOgesi&) {
        std::uniform_real_distribution<double> u(0, 1);
        ++d->sira;
        KayipKarari k;
        k.datagram_dusur = u(d->rng) < datagram_orani;
        bool sec = u(d->rng) < oran;
        if (sec && d->sira <= pencere && d->kayip < azami &&
            (d->kayip == 0 || d->sira - d->son_kayip >= aralik) && d->sira > 3) {
            ++d->kayip;
            d->son_kayip = d->sira;
            k.datagram_dusur = k.akis_sifirla = true;
        }
        return k;
    };
}

KopruAyari karo_ayari() {
    KopruAyari a;
    a.karo_izinli = true;
    return a;
}

KopruAyari h264_ayari() {
    KopruAyari a;
    a.karo_izinli = false;
    return a;
}

// What the host did and heard, for a failure message.
std::string ozet(const Olaylar& o, SonGoruntu& g, DiziKaynagi::Son& son) {
    std::ostringstream m;
    auto liste = [&m](const char* ad, const std::vector<uint32_t>& v) {
        m << ad << ":";
        for (uint32_t n : v) m << ' ' << std::hex << n << std::dec;
        m << '\n';
    };
    liste("gönderilen", o.gonderilen);
    liste("anahtar", o.anahtar_kareler);
    liste("kaybedilen", o.kaybedilen);
    liste("bildirilen kayıp", o.host_kayip);
    m << "anahtar isteği " << o.host_anahtar_istegi << ", alındı " << o.alindi.size() << '\n';
    {
        std::lock_guard k(son.kilit);
        m << "kaynak " << son.adet << " kare, bitti " << son.bitti << '\n';
    }
    std::lock_guard k(g.kilit);
    m << "son görüntü " << std::hex << g.numara << std::dec << ' ' << g.genislik << 'x'
      << g.yukseklik << ", " << g.adet << " görüntü\n";
    return m.str();
}

bool hep_karo_mu(const Olaylar& o) {
    return std::all_of(o.gonderilen.begin(), o.gonderilen.end(),
                       [](uint32_t n) { return n >= 0x80000000u; });
}

// ---------------------------------------------------------------------------

TEST(DonguKoprusu, KaroKipiSentetikKaynagiBirebirYakinsar) {
    auto kaynak = sentetik_dizi(45);
    auto son = kaynak->son();
    SonGoruntu g;
    Kopru k(std::move(kaynak), karo_ayari(), g.geri_cagri());
    EXPECT_TRUE(bekle([&] { return birebir_mi(g, *son); }))
        << "tuval kaynağa yakınsamadı " << k.erken_son();
    Olaylar o = k.olaylar();
    EXPECT_EQ(k.erken_son(), "");
    EXPECT_FALSE(o.oturum_hatasi) << *o.oturum_hatasi;
    EXPECT_TRUE(hep_karo_mu(o));
    ASSERT_FALSE(o.gonderilen.empty());
    EXPECT_EQ(o.gonderilen.front(), 0x80000001u);
    EXPECT_TRUE(o.kaybedilen.empty());
    EXPECT_TRUE(o.host_kayip.empty()) << "kayıpsız bağlantıda kayıp bildirildi";
    EXPECT_FALSE(o.alindi.empty());
    // Small updates of the moving square fit a datagram; large ones do not.
    EXPECT_GT(o.datagram_gonderilen, 0u);
}

TEST(DonguKoprusu, KaroKipiMasaustuYazmasiniYakinsar) {
    auto kaynak = yazma_kaynagi(30);
    auto son = kaynak->son();
    fikstur::Masaustu m(genislik, yukseklik);
    // The photo and the video stay JPEG (refined at quality 90, never
    // lossless); every other tile ends exactly as on the host's screen.
    std::vector<fikstur::Dikdortgen> jpeg{m.foto_alani(), m.video_alani()};
    SonGoruntu g;
    Kopru k(std::move(kaynak), karo_ayari(), g.geri_cagri());
    EXPECT_TRUE(bekle([&] { return birebir_mi(g, *son, jpeg); }))
        << "tuval masaüstüne yakınsamadı: " << farkli_piksel(g, *son, jpeg) << " piksel farklı";
    EXPECT_GE(son_psnr(g, *son), masaustu_psnr_siniri);
    Olaylar o = k.olaylar();
    EXPECT_FALSE(o.oturum_hatasi);
    EXPECT_TRUE(o.host_kayip.empty());
}

TEST(DonguKoprusu, AkisiSifirlananKucukGuncellemelerDatagramlaGelir) {
    // The stream of every update near a datagram's size is reset before a
    // byte of it leaves. Those whose datagram copy fits still arrive, by
    // datagram alone (FF FF marker and all), and the viewer acknowledges
    // them; the others are lost, reported and repaired.
    constexpr std::size_t kucuk = 1400;  // bytes: about one datagram
    KopruAyari a = karo_ayari();
    a.kayip = [](const cekirdek::oturum::KareOgesi& oge) {
        KayipKarari k;
        k.akis_sifirla = oge.veri.size() <= kucuk;
        return k;
    };
    auto kaynak = yazma_kaynagi(120);
    auto son = kaynak->son();
    fikstur::Masaustu m(genislik, yukseklik);
    std::vector<fikstur::Dikdortgen> jpeg{m.foto_alani(), m.video_alani()};
    SonGoruntu g;
    Kopru k(std::move(kaynak), std::move(a), g.geri_cagri());
    EXPECT_TRUE(bekle([&] { return birebir_mi(g, *son, jpeg); }))
        << farkli_piksel(g, *son, jpeg) << " piksel farklı";
    Olaylar o = k.olaylar();
    EXPECT_GE(o.yalniz_datagram.size(), 5u)
        << "yazılan karakterlerin güncellemeleri datagrama sığmalı";
    // Each of them ends acknowledged or reported lost, never both: a
    // datagram is the one copy here, and the system may drop it (a starved
    // receiver's socket buffer overflows), so a report of one is sound. Most
    // arrive, though: the datagram path itself works.
    auto sonuclandi = [&](const Olaylar& s, uint32_t n) {
        return s.alindi.count(n) + std::count(s.host_kayip.begin(), s.host_kayip.end(), n) == 1;
    };
    EXPECT_TRUE(bekle([&] {
        Olaylar s = k.olaylar();
        return std::all_of(o.yalniz_datagram.begin(), o.yalniz_datagram.end(),
                           [&](uint32_t n) { return sonuclandi(s, n); });
    })) << ozet(k.olaylar(), g, *son);
    const Olaylar s = k.olaylar();
    const auto gelen = std::count_if(o.yalniz_datagram.begin(), o.yalniz_datagram.end(),
                                     [&](uint32_t n) { return s.alindi.count(n) == 1; });
    EXPECT_GE(static_cast<std::size_t>(gelen) * 2, o.yalniz_datagram.size()) << ozet(s, g, *son);
    // Anything else reported was lost by the test's own resets, or came
    // later than the viewer's reorder wait (a loaded machine can starve a
    // stream that long). A late one is skipped, never also acknowledged.
    std::set<uint32_t> kaybedilen(s.kaybedilen.begin(), s.kaybedilen.end());
    std::set<uint32_t> yalniz(o.yalniz_datagram.begin(), o.yalniz_datagram.end());
    for (uint32_t n : s.host_kayip) {
        if (kaybedilen.count(n) || yalniz.count(n)) continue;
        EXPECT_EQ(s.alindi.count(n), 0u) << std::hex << n << " hem alındı hem kayıp";
        EXPECT_EQ(std::count(s.host_kayip.begin(), s.host_kayip.end(), n), 1) << std::hex << n;
    }
}

TEST(DonguKoprusu, H264KipiSentetikKaynagiPsnrSinirindaGosterir) {
    auto kaynak = sentetik_dizi(45);
    auto son = kaynak->son();
    SonGoruntu g;
    Kopru k(std::move(kaynak), h264_ayari(), g.geri_cagri());
    EXPECT_TRUE(bekle([&] { return son_psnr(g, *son) >= h264_psnr_siniri; }))
        << "son PSNR " << son_psnr(g, *son) << " dB\n"
        << ozet(k.olaylar(), g, *son);
    Olaylar o = k.olaylar();
    EXPECT_FALSE(o.oturum_hatasi);
    ASSERT_FALSE(o.gonderilen.empty());
    EXPECT_EQ(o.gonderilen.front(), 1u);
    ASSERT_FALSE(o.anahtar_kareler.empty());
    EXPECT_EQ(o.anahtar_kareler.front(), 1u) << "ilk kare anahtar kare olmalı";
    // A frame that fails to decode would be answered with a key-frame
    // request; on a lossless link there is none.
    EXPECT_EQ(o.host_anahtar_istegi, 0u) << "kayıpsız bağlantıda anahtar kare istendi";
    EXPECT_TRUE(o.host_kayip.empty());
    std::lock_guard kl(g.kilit);
    EXPECT_FALSE(g.karo);
}

TEST(DonguKoprusu, KaroKayiplariBildirilirOnarilirVeYakinsar) {
    for (uint32_t tohum : {7u, 1234u}) {
        SCOPED_TRACE(tohum);
        auto kaynak = sentetik_dizi(60);
        auto son = kaynak->son();
        SonGoruntu g;
        KopruAyari a = karo_ayari();
        a.kayip = kayip_secici(tohum, 0.25, 10, 4, 50, 0.3);
        Kopru k(std::move(kaynak), std::move(a), g.geri_cagri());
        EXPECT_TRUE(bekle([&] { return birebir_mi(g, *son); })) << "kayıptan sonra yakınsamadı\n"
                                                                << ozet(k.olaylar(), g, *son);
        Olaylar o = k.olaylar();
        EXPECT_FALSE(o.oturum_hatasi);
        EXPECT_TRUE(hep_karo_mu(o)) << "kayıplar hızı karo sınırının altına düşürdü";
        ASSERT_FALSE(o.kaybedilen.empty()) << "tohum hiç kayıp seçmedi";
        // The viewer reports exactly frames that were lost, each once; a
        // lost last update is left to the host's expiry instead.
        std::set<uint32_t> kaybedilen(o.kaybedilen.begin(), o.kaybedilen.end());
        EXPECT_TRUE(bekle([&] {
            o = k.olaylar();
            std::set<uint32_t> b(o.host_kayip.begin(), o.host_kayip.end());
            return std::all_of(kaybedilen.begin(), kaybedilen.end(), [&](uint32_t n) {
                return n == o.gonderilen.back() || b.count(n) == 1;
            });
        })) << "her kayıp bildirilmedi\n"
            << ozet(o, g, *son);
        std::set<uint32_t> bildirilen(o.host_kayip.begin(), o.host_kayip.end());
        EXPECT_EQ(bildirilen.size(), o.host_kayip.size()) << "bir kayıp iki kez bildirildi";
        // Datagram copies dropped alone cost nothing. Anything else reported
        // came later than the viewer's reorder wait (a loaded machine can
        // starve a stream that long): such an update is skipped, so it is
        // never also acknowledged, as one that failed to apply would not be
        // either; the two are told apart by the viewer's own tests.
        for (uint32_t n : bildirilen) {
            if (kaybedilen.count(n)) continue;
            EXPECT_EQ(o.alindi.count(n), 0u) << std::hex << n << " hem alındı hem kayıp";
        }
    }
}

TEST(DonguKoprusu, H264KayiplariAnahtarKareIleOnarilir) {
    auto kaynak = sentetik_dizi(60);
    auto son = kaynak->son();
    SonGoruntu g;
    KopruAyari a = h264_ayari();
    a.kayip = kayip_secici(99, 0.25, 12, 3, 45, 0.3);
    Kopru k(std::move(kaynak), std::move(a), g.geri_cagri());
    EXPECT_TRUE(bekle([&] { return son_psnr(g, *son) >= h264_psnr_siniri; }))
        << "son PSNR " << son_psnr(g, *son) << " dB\n"
        << ozet(k.olaylar(), g, *son);
    Olaylar o = k.olaylar();
    EXPECT_FALSE(o.oturum_hatasi);
    ASSERT_FALSE(o.kaybedilen.empty());
    // At most one request per stall: the viewer asked, the host heard, and
    // a key frame followed the first loss.
    EXPECT_GE(o.host_anahtar_istegi, 1u);
    EXPECT_LE(o.host_anahtar_istegi, o.kaybedilen.size());
    uint32_t ilk_kayip = o.kaybedilen.front();
    EXPECT_TRUE(std::any_of(o.anahtar_kareler.begin(), o.anahtar_kareler.end(), [&](uint32_t n) {
        return n > ilk_kayip;
    })) << "kayıptan sonra anahtar kare gönderilmedi";
    EXPECT_TRUE(o.host_kayip.empty()) << "H.264 kayıpları KareKayip ile bildirilmez";
}

}  // namespace
}  // namespace kopru
