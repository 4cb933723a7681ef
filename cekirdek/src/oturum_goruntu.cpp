#include "cekirdek/oturum_goruntu.h"

#include <algorithm>
#include <variant>

#include "cekirdek/hata.h"

namespace cekirdek::oturum {

void ResimHavuzu::birak(std::vector<uint32_t> tampon) {
    if (tampon.capacity() == 0) return;
    std::lock_guard k(kilit_);
    if (tamponlar_.size() < en_cok) {
        tamponlar_.push_back(std::move(tampon));
        return;
    }
    // Full: keep the roomier of the smallest kept one and this one, so a
    // screen that grew stops reallocating.
    auto en_kucuk =
        std::min_element(tamponlar_.begin(), tamponlar_.end(),
                         [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    if (en_kucuk->capacity() < tampon.capacity()) std::swap(*en_kucuk, tampon);
}

std::vector<uint32_t> ResimHavuzu::al() {
    std::vector<uint32_t> tampon;
    std::lock_guard k(kilit_);
    if (tamponlar_.empty()) return tampon;
    auto en_buyuk =
        std::max_element(tamponlar_.begin(), tamponlar_.end(),
                         [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    tampon = std::move(*en_buyuk);
    tamponlar_.erase(en_buyuk);
    return tampon;
}

void IlkTampon::hazirla(uint32_t genislik, uint32_t yukseklik) {
    if (genislik < 1 || genislik > karo::azami_genislik || yukseklik < 1 ||
        yukseklik > karo::azami_yukseklik)
        return;
    {
        std::lock_guard k(kilit_);
        if (kapali_ || tampon_) return;
    }
    // Zeroing writes every page: they are faulted in here, not later.
    Tampon t{std::vector<uint32_t>(std::size_t{genislik} * yukseklik, 0), genislik, yukseklik};
    std::lock_guard k(kilit_);
    if (!kapali_ && !tampon_) tampon_ = std::move(t);
}

std::optional<IlkTampon::Tampon> IlkTampon::al() {
    std::lock_guard k(kilit_);
    kapali_ = true;
    return std::exchange(tampon_, std::nullopt);
}

const uint32_t* IlkTampon::veri() {
    std::lock_guard k(kilit_);
    return tampon_ ? tampon_->pikseller.data() : nullptr;
}

OrtakTuval::Okuma OrtakTuval::oku() {
    Okuma o{std::unique_lock(kilit_)};
    o.pikseller = tuval_.pikseller();
    o.genislik = tuval_.genislik();
    o.yukseklik = tuval_.yukseklik();
    o.degisen = std::exchange(okunmamis_, yakalama::Alan{});
    return o;
}

GoruntuDurumu::GoruntuDurumu(uint16_t seviye, bool iz, std::shared_ptr<ResimHavuzu> havuz,
                             bool ortak, std::shared_ptr<IlkTampon> ilk)
    : seviye_(seviye),
      havuz_(havuz ? std::move(havuz) : std::make_shared<ResimHavuzu>()),
      ilk_(std::move(ilk)),
      tuval_(std::make_shared<OrtakTuval>()),
      ortak_(ortak),
      iz_(iz) {}

void GoruntuDurumu::ekle(GelenKare kare, Saat::time_point simdi) {
    if (iz_ && gorulen_.insert(kare.baslik.numara).second)
        ++(kare.datagram ? ilk_datagram_ : ilk_akis_);
    if (kare.karo)
        karo_sira_.ekle(kare.baslik, std::move(kare.yuk), simdi);
    else
        h264_sira_.ekle(kare.baslik, std::move(kare.yuk), simdi);
}

std::vector<mesaj::Kontrol> GoruntuDurumu::isle(Saat::duration bekleme,
                                                const kanal::Gonderen<GoruntuOlayi>& goruntu,
                                                Saat::time_point simdi) {
    std::vector<mesaj::Kontrol> geri;
    for (SiraOgesi& oge : h264_sira_.al(bekleme, simdi)) {
        if (auto* kare = std::get_if<Kare>(&oge))
            h264_isle(std::move(*kare), geri);
        else
            geri.emplace_back(mesaj::AnahtarKareIste{});
    }
    for (KaroSiraOgesi& oge : karo_sira_.al(bekleme, simdi)) {
        if (auto* kare = std::get_if<Kare>(&oge))
            karo_isle(std::move(*kare), geri);
        else
            geri.emplace_back(mesaj::KareKayip{std::get<KayipIsareti>(oge).numara});
    }
    h264_resmi_ver(goruntu);
    karo_resmi_ver(goruntu);
    return geri;
}

void GoruntuDurumu::h264_isle(Kare kare, std::vector<mesaj::Kontrol>& geri) {
    std::optional<kodlama::CozulmusKare> resim;
    // Decoded into a buffer the window handed back (or the one readied for
    // the first picture): a fresh 8 MB picture a frame would be faulted in
    // page by page.
    if (ilk_) {
        if (auto t = ilk_->al(); t && h264_tamponu_.capacity() == 0)
            h264_tamponu_ = std::move(t->pikseller);
    }
    if (h264_tamponu_.capacity() == 0) h264_tamponu_ = havuz_->al();
    // A decoder that cannot be made ends the session with the codec's text.
    if (!cozucu_) cozucu_ = kodlama::Cozucu::yeni();
    try {
        resim = cozucu_->coz(kare.yuk, h264_tamponu_);
    } catch (const Hata&) {
        geri.emplace_back(mesaj::AnahtarKareIste{});
        geri.emplace_back(mesaj::KareAlindi{kare.baslik.numara});
        return;
    }
    // An older picture than the one on show is only acknowledged.
    if (resim && kare.baslik.zaman >= son_zaman_) {
        son_zaman_ = kare.baslik.zaman;
        if (seviye_ >= tohum_seviyesi) {
            saklanan_ = *resim;
            tohum_ = true;
        }
        // Replaces an older picture still waiting for room, whose buffer
        // takes a later one.
        if (bekleyen_h264_) havuz_->birak(std::move(bekleyen_h264_->pikseller));
        bekleyen_h264_ = GoruntuOlayi{std::move(resim->pikseller), kare.baslik.zaman,
                                      kare.baslik.numara, resim->genislik, resim->yukseklik};
    }
    if (resim) havuz_->birak(std::move(resim->pikseller));  // a late picture's buffer
    geri.emplace_back(mesaj::KareAlindi{kare.baslik.numara});
}

namespace {

// Where applying `g` to a canvas of its size writes: its tiles and the
// destinations of its copies.
yakalama::Alan guncelleme_alani(const karo::KaroGuncelleme& g) {
    yakalama::Alan a;
    for (const karo::Karo& k : g.karolar) {
        const uint32_t x0 = uint32_t{k.sutun} * karo::karo_kenari;
        const uint32_t y0 = uint32_t{k.satir} * karo::karo_kenari;
        a = yakalama::birlestir(a, {x0, y0, std::min(g.genislik, x0 + karo::karo_kenari),
                                    std::min(g.yukseklik, y0 + karo::karo_kenari)});
    }
    for (const karo::Kopya& k : g.kopyalar)
        a = yakalama::birlestir(
            a, {k.hedef_x, k.hedef_y, k.hedef_x + k.genislik, k.hedef_y + k.yukseklik});
    return a;
}

}  // namespace

void GoruntuDurumu::karo_isle(Kare kare, std::vector<mesaj::Kontrol>& geri) {
    const uint32_t numara = kare.baslik.numara;
    karo::Tuval& tuval = tuval_->tuval_;
    if (tohum_) {
        tohum_ = false;
        try {
            std::lock_guard k(tuval_->kilit_);
            tuval.yukle(std::move(saklanan_->pikseller), saklanan_->genislik, saklanan_->yukseklik);
            tuval_->okunmamis_.reset();
        } catch (const Hata&) {
            // A picture the canvas cannot hold: the update starts from the
            // canvas as it is, and the host resends what is wrong.
        }
        saklanan_.reset();
        karo_degisen_.reset();  // a new picture in the canvas
    }
    std::optional<IlkTampon::Tampon> hazir = ilk_ ? ilk_->al() : std::nullopt;
    std::unique_lock kilit(tuval_->kilit_, std::defer_lock);
    try {
        const auto g = mesaj::coz<karo::KaroGuncelleme>(kare.yuk);
        // The first picture starts on the readied zeroed buffer, which is
        // what a canvas of that size starts from anyway.
        if (hazir && tuval.genislik() == 0 && g.genislik == hazir->genislik &&
            g.yukseklik == hazir->yukseklik) {
            std::lock_guard k(tuval_->kilit_);
            tuval.yukle(std::move(hazir->pikseller), g.genislik, g.yukseklik);
            tuval_->okunmamis_.reset();
            karo_degisen_.reset();
        }
        const bool ayni_boyut = g.genislik == tuval.genislik() && g.yukseklik == tuval.yukseklik();
        // Unknown until it has applied whole: a failure may leave a part
        // of it on the canvas.
        const std::optional<yakalama::Alan> onceki = std::exchange(karo_degisen_, std::nullopt);
        tuval.uygula(g, kilit);
        const yakalama::Alan alan = guncelleme_alani(g);
        if (onceki && ayni_boyut) karo_degisen_ = yakalama::birlestir(*onceki, alan);
        // Noted before the lock goes, so a reader never sees the new
        // pixels without knowing where they are.
        auto& okunmamis = tuval_->okunmamis_;
        if (okunmamis && ayni_boyut)
            okunmamis = yakalama::birlestir(*okunmamis, alan);
        else
            okunmamis.reset();
    } catch (const Hata&) {
        if (!kilit.owns_lock()) kilit.lock();
        tuval_->okunmamis_.reset();
        geri.emplace_back(mesaj::KareKayip{numara});
        return;
    }
    bekleyen_karo_ = std::pair{numara, kare.baslik.zaman};
    geri.emplace_back(mesaj::KareAlindi{numara});
}

void GoruntuDurumu::h264_resmi_ver(const kanal::Gonderen<GoruntuOlayi>& goruntu) {
    if (!bekleyen_h264_) return;
    // A full channel keeps the picture for the next wake.
    std::optional<GoruntuOlayi> geri = goruntu.dene_gonder_geri(std::move(*bekleyen_h264_));
    // Shown instead of the canvas: the next tile picture is compared whole.
    if (!geri) karo_degisen_.reset();
    bekleyen_h264_ = std::move(geri);
}

void GoruntuDurumu::karo_resmi_ver(const kanal::Gonderen<GoruntuOlayi>& goruntu) {
    if (!bekleyen_karo_) return;
    const auto [numara, zaman] = *bekleyen_karo_;
    if (zaman < son_zaman_) {
        bekleyen_karo_.reset();  // a newer H.264 picture is already on show
        return;
    }
    if (!goruntu.alici_var_mi()) return;  // nobody shows it any more
    const karo::Tuval& tuval = tuval_->tuval_;
    GoruntuOlayi olay{{}, zaman, numara, tuval.genislik(), tuval.yukseklik()};
    if (ortak_) {
        olay.tuval = tuval_;
    } else {
        const auto p = tuval.pikseller();
        olay.pikseller = havuz_->al();
        olay.pikseller.assign(p.begin(), p.end());
        olay.degisen = karo_degisen_;
    }
    std::optional<GoruntuOlayi> geri = goruntu.dene_gonder_geri(std::move(olay));
    if (geri) {  // full: the canvas keeps absorbing
        havuz_->birak(std::move(geri->pikseller));
        return;
    }
    karo_degisen_ = yakalama::Alan{};  // the canvas is on show as it is
    son_zaman_ = zaman;
    bekleyen_karo_.reset();
}

std::pair<uint64_t, uint64_t> GoruntuDurumu::ilk_gelenler() {
    return {std::exchange(ilk_datagram_, 0), std::exchange(ilk_akis_, 0)};
}

}  // namespace cekirdek::oturum
