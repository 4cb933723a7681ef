#include "cekirdek/oturum_dongu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

#include "cekirdek/hata.h"
#include "cekirdek/karo_plan.h"
#include "cekirdek/olcekleme.h"

namespace cekirdek::oturum {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using Zaman = DonguSaati::time_point;

DonguOrtami::DonguOrtami()
    : uyu([](nanoseconds s) { std::this_thread::sleep_for(s); }), duvar_us([]() -> uint64_t {
          auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
          return us < 0 ? 0 : static_cast<uint64_t>(us);
      }) {}

nanoseconds zaman_asimi(nanoseconds rtt) {
    return std::max<nanoseconds>(3 * rtt + 600ms, 1s);
}

uint64_t izin(nanoseconds rtt, uint32_t kbit) {
    double saniye = std::max(std::chrono::duration<double>(rtt).count(), 0.02);
    double bayt = saniye * static_cast<double>(kbit) * 125.0;
    if (bayt >= static_cast<double>(std::numeric_limits<uint64_t>::max()))
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(bayt);
}

std::size_t karo_butcesi(uint32_t kbit, uint8_t fps) {
    uint64_t aralik = 1000 / std::max<uint8_t>(fps, 1);
    uint64_t butce = uint64_t(kbit) * aralik * 125 / 1000;
    return std::max<std::size_t>(butce, en_az_karo_butcesi);
}

std::chrono::milliseconds kare_araligi(uint8_t fps) {
    return std::chrono::milliseconds(1000 / std::max<uint8_t>(fps, 1));
}

std::string sure_metni(nanoseconds sure) {
    char tampon[48];
    double ms = std::chrono::duration<double, std::milli>(sure).count();
    if (sure >= 1s) {
        std::snprintf(tampon, sizeof tampon, "%.3gs", ms / 1000.0);
    } else {
        std::snprintf(tampon, sizeof tampon, "%.3gms", ms);
    }
    return tampon;
}

Muhasebe muhasebe(Gonderim& g, Zaman simdi, bool h264) {
    Muhasebe m;
    if (g.dur) {
        m.bitir = true;
        return m;
    }
    m.zaman_asimi = zaman_asimi(g.rtt);
    // Frames answered neither way expire after their transmission time at
    // the current rate plus the time-out, oldest first.
    while (!g.yolda.empty()) {
        const YoldakiKare& on = g.yolda.front();
        nanoseconds yas = std::max<nanoseconds>(simdi - on.gonderildi, 0ns);
        double iletim_s = static_cast<double>(on.bayt) * 8.0 /
                          (static_cast<double>(std::max<uint32_t>(g.hiz.kbit(), 1)) * 1000.0);
        auto iletim =
            std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(iletim_s));
        if (yas <= iletim + m.zaman_asimi) break;
        uint32_t numara = on.numara;
        g.yolda.pop_front();
        g.iptaller.push_back(numara);
        if (h264) {
            g.anahtar_iste = true;
        } else {
            g.karo_olaylari.push_back({numara, false});
        }
        ++m.iptal;
        g.hiz.kare_gonderildi(0, m.zaman_asimi, g.rtt);
    }
    uint64_t yoldaki = 0;
    for (const auto& k : g.yolda) yoldaki += k.bayt;
    m.bosta = yoldaki == 0;
    m.dolu = !m.bosta && yoldaki >= izin(g.rtt, g.hiz.kbit());
    m.hedef = g.hiz.hedef();
    return m;
}

namespace {

// A mode-switch timer: runs while its condition holds, restarts from zero.
struct Zamanlayici {
    bool calisiyor = false;
    Zaman baslangic{};

    // Starts or keeps running; true once it has run for `sure`.
    bool doldu_mu(Zaman simdi, nanoseconds sure) {
        if (!calisiyor) {
            calisiyor = true;
            baslangic = simdi;
            return false;
        }
        return simdi - baslangic >= sure;
    }
    void durdur() { calisiyor = false; }
};

// Counters of one trace period.
struct Iz {
    std::function<void(const std::string&)> yaz;
    Zaman son;
    uint32_t kare = 0;
    uint64_t bayt = 0;
    std::vector<std::size_t> anahtarlar;
    uint32_t kayip = 0;

    bool acik() const { return static_cast<bool>(yaz); }
    bool zamani_mi(Zaman simdi) const { return acik() && simdi - son >= 1s; }
    void sifirla(Zaman simdi) {
        son = simdi;
        kare = 0, bayt = 0, kayip = 0;
        anahtarlar.clear();
    }
};

Iz iz_hazirla(const DonguOrtami& ortam, Zaman simdi) {
    Iz iz;
    if (ortam.iz) {
        iz.yaz = ortam.iz;
    } else if (std::getenv("MOVRA_IZ") != nullptr) {
        iz.yaz = [](const std::string& satir) { std::fputs(satir.c_str(), stderr); };
    }
    iz.son = simdi;
    return iz;
}

std::string anahtar_listesi(const std::vector<std::size_t>& boyutlar) {
    std::string r = "[";
    for (std::size_t i = 0; i < boyutlar.size(); ++i) {
        if (i) r += ", ";
        r += std::to_string(boyutlar[i]);
    }
    return r + "]";
}

void iz_yaz(Iz& iz, const PaylasilanGonderim& gonderim, Zaman simdi, bool h264) {
    if (!iz.zamani_mi(simdi)) return;
    std::ostringstream s;
    {
        std::lock_guard k(gonderim->kilit);
        const Gonderim& g = gonderim->deger;
        s << (h264 ? "[iz] hedef " : "[iz-karo] hedef ") << hiz::metin(g.hiz.hedef()) << " rtt "
          << sure_metni(g.rtt) << " yolda " << g.yolda.size() << " | " << iz.kare;
    }
    if (h264) {
        s << " kare " << iz.bayt / 125 << " kbit anahtar " << anahtar_listesi(iz.anahtarlar)
          << " iptal " << iz.kayip << '\n';
    } else {
        s << " güncelleme " << iz.bayt / 125 << " kbit kayıp " << iz.kayip << '\n';
    }
    iz.yaz(s.str());
    iz.sifirla(simdi);
}

// Notes a changed display layout (a new version from the capturer) in the
// send state.
void surumu_izle(const PaylasilanGonderim& gonderim, uint32_t yeni_surum, uint32_t& surum) {
    if (yeni_surum == surum) return;
    surum = yeni_surum;
    std::lock_guard k(gonderim->kilit);
    gonderim->deger.ekran_degisti = true;
}

// Captures within the frame interval, with the capturer locked only for that
// call; notes a changed display layout in the send state afterwards.
std::optional<yakalama::Ekran> yakala(const PaylasilanGonderim& gonderim,
                                      const PaylasilanYakalayici& yakalayici,
                                      std::chrono::milliseconds aralik, uint32_t& surum) {
    std::optional<yakalama::Ekran> ekran;
    uint32_t yeni_surum;
    {
        std::lock_guard k(yakalayici->kilit);
        ekran = yakalayici->deger->yakala(aralik);
        yeni_surum = yakalayici->deger->ekran_surumu();
    }
    surumu_izle(gonderim, yeni_surum, surum);
    return ekran;
}

// As yakala, with the frame handed to `kullan` where the capturer keeps it;
// the capturer stays locked meanwhile. False when no frame came.
bool yakala_bak(const PaylasilanGonderim& gonderim, const PaylasilanYakalayici& yakalayici,
                std::chrono::milliseconds aralik, uint32_t& surum,
                const std::function<void(const yakalama::EkranGorunumu&)>& kullan) {
    bool geldi;
    uint32_t yeni_surum;
    {
        std::lock_guard k(yakalayici->kilit);
        geldi = yakalayici->deger->yakala_bak(aralik, kullan);
        yeni_surum = yakalayici->deger->ekran_surumu();
    }
    surumu_izle(gonderim, yeni_surum, surum);
    return geldi;
}

// An opaque copy of a frame seen elsewhere, into `tampon`'s memory.
yakalama::Ekran opak_kopya(const yakalama::EkranGorunumu& g, std::vector<uint8_t> tampon) {
    yakalama::Ekran e;
    e.genislik = g.genislik;
    e.yukseklik = g.yukseklik;
    e.degisen = g.degisen;
    e.pikseller = std::move(tampon);
    e.pikseller.assign(g.pikseller.begin(), g.pikseller.end());
    for (std::size_t i = 3; i < e.pikseller.size(); i += 4) e.pikseller[i] = 0xFF;
    return e;
}

// Gives the buffer of a frame the loop is done with back to the capturer,
// which copies a later frame into it instead of into fresh memory.
void tampon_birak(const PaylasilanYakalayici& yakalayici, std::vector<uint8_t> tampon) {
    if (tampon.capacity() == 0) return;
    std::lock_guard k(yakalayici->kilit);
    yakalayici->deger->tampon_birak(std::move(tampon));
}

// The size of the frames to come as far as is known before capturing one:
// the kept frame's, else the selected screen's.
std::optional<std::pair<uint32_t, uint32_t>> beklenen_boyut(const PaylasilanYakalayici& yakalayici,
                                                            const std::optional<SonYakalama>& son) {
    if (son) return std::pair{son->ekran.genislik, son->ekran.yukseklik};
    std::lock_guard k(yakalayici->kilit);
    const std::vector<yakalama::EkranBilgisi> ekranlar = yakalayici->deger->ekranlar();
    const std::size_t secili = yakalayici->deger->secili();
    if (secili >= ekranlar.size()) return std::nullopt;
    return std::pair{ekranlar[secili].genislik, ekranlar[secili].yukseklik};
}

// A new encoder set up on a thread of its own for full-size frames at the
// current target, while the loop captures the first frame; empty when
// frames go out scaled or their size is not known yet.
std::future<kodlama::Kodlayici> kodlayici_hazirla(const DonguOrtami& ortam,
                                                  const PaylasilanYakalayici& yakalayici,
                                                  const std::optional<SonYakalama>& son,
                                                  const hiz::Hedef& h) {
    const auto boyut = h.olcek < 1.0F ? std::nullopt : beklenen_boyut(yakalayici, son);
    if (!boyut) return {};
    return std::async(std::launch::async, [uret = ortam.kodlayici, boyut, h] {
        kodlama::Kodlayici k = uret();
        k.hazirla(boyut->first, boyut->second, h.kbit, h.fps);
        return k;
    });
}

uint32_t ekran_surumu(const PaylasilanYakalayici& yakalayici) {
    std::lock_guard k(yakalayici->kilit);
    return yakalayici->deger->ekran_surumu();
}

// Sleeps for what remains of the frame interval that began at t0.
void tempo(DonguOrtami& ortam, Zaman t0, std::chrono::milliseconds aralik) {
    nanoseconds gecen = std::max<nanoseconds>(ortam.simdi() - t0, 0ns);
    if (gecen < aralik) ortam.uyu(aralik - gecen);
}

// Records the frame as on the way and hands it to the sender. False when the
// sender has gone.
bool gonder(const PaylasilanGonderim& gonderim, KareGonderen& kanal, DonguOrtami& ortam,
            KareOgesi oge, bool anahtar_temizle) {
    {
        std::lock_guard k(gonderim->kilit);
        gonderim->deger.yolda.push_back({oge.baslik.numara, ortam.simdi(), oge.veri.size()});
        if (anahtar_temizle) gonderim->deger.anahtar_iste = false;
    }
    return kanal.gonder(std::move(oge));
}

}  // namespace

DonguSonucu h264_dongusu(const PaylasilanGonderim& gonderim, const PaylasilanYakalayici& yakalayici,
                         KareGonderen& kanal, uint32_t azami_kbit, uint32_t& sayac,
                         std::optional<SonYakalama>& son_kare, bool karo_izinli,
                         DonguOrtami& ortam) {
    uint32_t surum = ekran_surumu(yakalayici);
    Iz iz = iz_hazirla(ortam, ortam.simdi());
    std::optional<kodlama::Kodlayici> kodlayici;
    std::future<kodlama::Kodlayici> hazirlanan;
    // A frame kept from an earlier loop run counts as captured now: the
    // viewer's decoder needs a key frame of it (anahtar_iste is set on entry).
    bool yakalandi = son_kare.has_value();  // a frame was captured at some time
    Zaman son_yakalama = ortam.simdi();
    bool inceltildi = false;
    // The newest capture was skipped by the encoder's rate control: on a
    // still screen no later capture would carry it to the viewer.
    bool atlandi = false;
    std::size_t son_anahtar_boyutu = 0;
    Zamanlayici yuksek;

    while (true) {
        iz_yaz(iz, gonderim, ortam.simdi(), true);
        Muhasebe m;
        bool anahtar_iste;
        {
            std::lock_guard k(gonderim->kilit);
            m = muhasebe(gonderim->deger, ortam.simdi(), true);
            anahtar_iste = gonderim->deger.anahtar_iste;
        }
        if (m.bitir) return DonguSonucu::Bitir;
        iz.kayip += m.iptal;
        if (m.dolu) {
            ortam.uyu(dolu_bekleme);
            continue;
        }
        const hiz::Hedef& h = m.hedef;
        if (karo_izinli) {
            if (h.kbit < h264_ust_kbit) {
                yuksek.durdur();
            } else if (yuksek.doldu_mu(ortam.simdi(), h264_ust_sure)) {
                return DonguSonucu::KaroyaGec;
            }
        }

        auto aralik = kare_araligi(h.fps);
        Zaman t0 = ortam.simdi();
        if (!kodlayici && !hazirlanan.valid())
            hazirlanan = kodlayici_hazirla(ortam, yakalayici, son_kare, h);
        auto ekran = yakala(gonderim, yakalayici, aralik, surum);
        if (!kodlayici)
            kodlayici.emplace(hazirlanan.valid() ? hazirlanan.get() : ortam.kodlayici());

        kodlama::KodlanmisKare kodlanmis;
        const bool yeni_kare = ekran.has_value();
        if (ekran) {
            // Stamped before encoding, so the viewer's capture-to-picture
            // time includes the encoder's.
            const uint64_t yakalama_us = ortam.duvar_us();
            son_yakalama = ortam.simdi();
            yakalandi = true;
            inceltildi = false;
            if (h.olcek < 1.0F) {
                kodlanmis = kodlayici->kodla(yakalama::kucult(*ekran, h.olcek), h.kbit, h.fps,
                                             anahtar_iste);
            } else {
                kodlanmis = kodlayici->kodla(*ekran, h.kbit, h.fps, anahtar_iste);
            }
            std::vector<uint8_t> onceki =
                son_kare ? std::move(son_kare->ekran.pikseller) : std::vector<uint8_t>{};
            son_kare = SonYakalama{std::move(*ekran), yakalama_us};  // full size, for refinement
            tampon_birak(yakalayici, std::move(onceki));
        } else {
            // A still screen after a loss, an expiry or the viewer's request
            // needs a repair: the viewer's decoder waits for a key frame that
            // no new capture will bring, so the kept frame goes again as a
            // key frame, at any rate. Only with nothing on the way, so a lossy
            // link carries one repair at a time. A skipped last capture is
            // repaired the same way.
            bool onar = (anahtar_iste || atlandi) && son_kare && m.bosta;
            // A still screen is sent once more as a sharp key frame, once the
            // last key frame has had time to arrive; a repair from 400 kbit/s
            // on is that sharp frame at once.
            double anahtar_iletim = static_cast<double>(son_anahtar_boyutu) * 8.0 /
                                    (static_cast<double>(std::max<uint32_t>(h.kbit, 1)) * 1000.0);
            auto bekleme =
                std::max<nanoseconds>(std::chrono::duration_cast<nanoseconds>(
                                          std::chrono::duration<double>(3 * anahtar_iletim)),
                                      300ms);
            bool incelt = m.bosta && h.kbit >= 400 && (!inceltildi || onar) && yakalandi &&
                          son_kare && (onar || ortam.simdi() - son_yakalama >= bekleme);
            if (!incelt && !onar) continue;
            auto kodla = [&] {
                if (incelt) {
                    uint32_t ust = 2 * std::max(azami_kbit, h.kbit);
                    uint32_t incelt_kbit = std::clamp<uint32_t>(4 * h.kbit, h.kbit, ust);
                    return kodlayici->kodla(son_kare->ekran, incelt_kbit, 10, true);
                }
                const yakalama::Ekran& kare = son_kare->ekran;
                return h.olcek < 1.0F
                           ? kodlayici->kodla(yakalama::kucult(kare, h.olcek), h.kbit, h.fps, true)
                           : kodlayici->kodla(kare, h.kbit, h.fps, true);
            };
            kodlanmis = kodla();
            if (incelt) inceltildi = true;
        }
        if (kodlanmis.veri.empty()) {  // the encoder skipped this frame
            if (yeni_kare) atlandi = true;
            continue;
        }
        atlandi = false;

        uint32_t numara = (sayac + 1) & 0x7FFFFFFFu;
        sayac = numara;
        ++iz.kare;
        if (kodlanmis.anahtar) {
            iz.anahtarlar.push_back(kodlanmis.veri.size());
            son_anahtar_boyutu = kodlanmis.veri.size();
        }
        std::size_t boyut = kodlanmis.veri.size();
        bool anahtar = kodlanmis.anahtar;
        KareOgesi oge{{numara, son_kare->zaman_us, static_cast<uint16_t>(kodlanmis.genislik),
                       static_cast<uint16_t>(kodlanmis.yukseklik), anahtar},
                      std::move(kodlanmis.veri),
                      false};
        if (!gonder(gonderim, kanal, ortam, std::move(oge), anahtar)) return DonguSonucu::Bitir;
        tempo(ortam, t0, aralik);
        iz.bayt += boyut;
    }
}

std::pair<uint32_t, uint32_t> karo_boyutu(uint32_t genislik, uint32_t yukseklik) {
    const uint64_t w = genislik, h = yukseklik;
    if (w <= azami_karo_genisligi && h <= azami_karo_yuksekligi) return {genislik, yukseklik};
    // Whichever side limits more sets the factor; integer arithmetic keeps
    // that side exact.
    if (w * azami_karo_yuksekligi >= h * azami_karo_genisligi)
        return {azami_karo_genisligi,
                static_cast<uint32_t>(std::max<uint64_t>(h * azami_karo_genisligi / w, 1))};
    return {static_cast<uint32_t>(std::max<uint64_t>(w * azami_karo_yuksekligi / h, 1)),
            azami_karo_yuksekligi};
}

yakalama::Ekran karo_icin_sigdir(yakalama::Ekran ekran) {
    auto [w, h] = karo_boyutu(ekran.genislik, ekran.yukseklik);
    if (w == ekran.genislik && h == ekran.yukseklik) return ekran;
    const std::size_t piksel = std::size_t(ekran.genislik) * ekran.yukseklik;
    if (ekran.pikseller.size() != piksel * 4) throw Hata("ekran boyutu piksellerle tutmuyor");
    std::vector<uint32_t> kelimeler(piksel);
    std::memcpy(kelimeler.data(), ekran.pikseller.data(), ekran.pikseller.size());
    auto kucuk = olcekleme::olcekle(kelimeler, ekran.genislik, ekran.yukseklik, w, h);
    yakalama::Ekran sonuc;
    sonuc.genislik = w;
    sonuc.yukseklik = h;
    sonuc.pikseller.resize(kucuk.size() * 4);
    std::memcpy(sonuc.pikseller.data(), kucuk.data(), sonuc.pikseller.size());
    return sonuc;
}

namespace {

// The planner's latest frame as a captured one (opaque BGRA), for the
// H.264 loop that follows: the tile loop keeps no frame of its own.
SonYakalama planlayicinin_ekrani(const karo_plan::KaroKodlayici& planlayici, uint64_t zaman_us) {
    const std::span<const karo::Piksel> p = planlayici.son_ekran();
    SonYakalama son;
    son.zaman_us = zaman_us;
    son.ekran.genislik = planlayici.genislik();
    son.ekran.yukseklik = planlayici.yukseklik();
    son.ekran.pikseller.resize(p.size() * 4);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const uint32_t opak = p[i] | 0xFF000000u;
        std::memcpy(son.ekran.pikseller.data() + 4 * i, &opak, sizeof opak);
    }
    return son;
}

}  // namespace

DonguSonucu karo_dongusu(const PaylasilanGonderim& gonderim, const PaylasilanYakalayici& yakalayici,
                         KareGonderen& kanal, uint32_t& sayac, std::optional<SonYakalama>& son,
                         DonguOrtami& ortam) {
    karo_plan::KaroKodlayici planlayici;
    {
        std::lock_guard k(gonderim->kilit);
        gonderim->deger.karo_olaylari.clear();
    }
    uint32_t surum = ekran_surumu(yakalayici);
    Iz iz = iz_hazirla(ortam, ortam.simdi());
    Zamanlayici dusuk;
    // The run's first update, when the viewer holds no picture of this
    // screen yet: the whole of it. After a switch from H.264 the viewer
    // shows the last H.264 picture meanwhile, and the updates keep to the
    // budget.
    bool ilk_guncelleme = !son;
    // The planner starts from the frame kept from an earlier loop run, so a
    // still screen still reaches the viewer in full.
    uint64_t son_yakalama_us = 0;  // the newest capture given to the planner
    // A frame that the planner took whole (not shrunk) is not kept beside
    // the planner's own copy (the planner sees it where the capturer keeps
    // it), and a switch to H.264 rebuilds the kept frame from the planner's.
    // Holding it would cost a whole frame of memory for the rare switch.
    bool planlayicida = false;
    auto planla = [&](yakalama::Ekran& ekran) {
        const auto [kw, kh] = karo_boyutu(ekran.genislik, ekran.yukseklik);
        if (kw != ekran.genislik || kh != ekran.yukseklik) {
            planlayici.ekran(karo_icin_sigdir(ekran), ortam.simdi());
            return false;
        }
        planlayici.ekran(ekran, ortam.simdi());
        return true;
    };
    auto cikis = [&](DonguSonucu sonuc) {
        if (sonuc == DonguSonucu::H264eGec && planlayicida)
            son = planlayicinin_ekrani(planlayici, son_yakalama_us);
        return sonuc;
    };
    // Without such a frame the planner's buffers and encoders are readied
    // for the expected size while the first frame is captured.
    std::future<void> isinma;
    if (son) {
        son_yakalama_us = son->zaman_us;
        if (planla(son->ekran)) {
            planlayicida = true;
            son.reset();  // frames are seen in place from now on: its buffer has no use
        }
    } else if (const auto boyut = beklenen_boyut(yakalayici, son)) {
        const auto [kw, kh] = karo_boyutu(boyut->first, boyut->second);
        if (kw > 0 && kh > 0) {
            isinma = std::async(std::launch::async,
                                [&planlayici, w = kw, h = kh] { planlayici.on_hazirla(w, h); });
        }
    }

    while (true) {
        iz_yaz(iz, gonderim, ortam.simdi(), false);
        Muhasebe m;
        std::vector<KaroOlayi> olaylar;
        {
            std::lock_guard k(gonderim->kilit);
            m = muhasebe(gonderim->deger, ortam.simdi(), false);
            olaylar.swap(gonderim->deger.karo_olaylari);
        }
        if (m.bitir) return cikis(DonguSonucu::Bitir);
        const hiz::Hedef& h = m.hedef;
        Zaman simdi = ortam.simdi();
        if (h.kbit >= karo_alt_kbit) {
            dusuk.durdur();
        } else if (dusuk.doldu_mu(simdi, karo_alt_sure)) {
            return cikis(DonguSonucu::H264eGec);
        }
        for (const KaroOlayi& o : olaylar) {
            if (o.onaylandi) {
                planlayici.onaylandi(o.numara);
            } else {
                ++iz.kayip;
                planlayici.kayboldu(o.numara, simdi);
            }
        }
        if (m.dolu) {
            ortam.uyu(dolu_bekleme);
            continue;
        }

        auto aralik = kare_araligi(h.fps);
        Zaman t0 = ortam.simdi();
        // The planner converts the frame where the capturer keeps it: no
        // copy of the screen is made for it.
        yakala_bak(gonderim, yakalayici, aralik, surum, [&](const yakalama::EkranGorunumu& g) {
            if (isinma.valid()) isinma.get();  // the planner is this thread's again
            son_yakalama_us = ortam.duvar_us();
            const auto [kw, kh] = karo_boyutu(g.genislik, g.yukseklik);
            planlayicida = kw == g.genislik && kh == g.yukseklik;
            if (planlayicida) {
                planlayici.ekran(g, ortam.simdi());
                son.reset();
                return;
            }
            // A shrunk frame is kept whole for a later H.264 run.
            son = SonYakalama{
                opak_kopya(g, son ? std::move(son->ekran.pikseller) : std::vector<uint8_t>{}),
                son_yakalama_us};
            planlayici.ekran(karo_icin_sigdir(son->ekran), ortam.simdi());
        });
        if (isinma.valid()) isinma.get();
        uint32_t numara = (sayac + 1) | 0x80000000u;
        const std::size_t butce = ilk_guncelleme
                                      ? std::max(karo_butcesi(h.kbit, h.fps), ilk_karo_butcesi)
                                      : karo_butcesi(h.kbit, h.fps);
        // The mirror takes the update once it is on its way: decoding it
        // there (as large as the update) is no part of the viewer's wait.
        auto guncelleme = planlayici.guncelleme_ertele(numara, butce, ortam.simdi());
        if (!guncelleme) continue;
        ilk_guncelleme = false;

        sayac = numara;
        std::vector<uint8_t> veri = mesaj::kodla(*guncelleme);
        ++iz.kare;
        std::size_t boyut = veri.size();
        KareOgesi oge{{numara, son_yakalama_us, static_cast<uint16_t>(guncelleme->genislik),
                       static_cast<uint16_t>(guncelleme->yukseklik), false},
                      std::move(veri),
                      true};
        if (!gonder(gonderim, kanal, ortam, std::move(oge), false))
            return cikis(DonguSonucu::Bitir);
        planlayici.ayna_guncelle(*guncelleme, ortam.simdi());
        tempo(ortam, t0, aralik);
        iz.bayt += boyut;
    }
}

void yakalama_calistir(PaylasilanGonderim gonderim, PaylasilanYakalayici yakalayici,
                       KareGonderen kanal, uint32_t azami_kbit, bool karo_izinli,
                       DonguOrtami ortam) {
    uint32_t h264_sayac = 0;
    uint32_t karo_sayac = 0;
    std::optional<SonYakalama> son;
    DonguSonucu sonraki = karo_izinli ? DonguSonucu::KaroyaGec : DonguSonucu::H264eGec;
    while (true) {
        if (sonraki == DonguSonucu::KaroyaGec) {
            sonraki = karo_dongusu(gonderim, yakalayici, kanal, karo_sayac, son, ortam);
        } else if (sonraki == DonguSonucu::H264eGec) {
            {
                std::lock_guard k(gonderim->kilit);
                gonderim->deger.anahtar_iste = true;
            }
            sonraki = h264_dongusu(gonderim, yakalayici, kanal, azami_kbit, h264_sayac, son,
                                   karo_izinli, ortam);
        } else {
            return;
        }
    }
}

}  // namespace cekirdek::oturum
