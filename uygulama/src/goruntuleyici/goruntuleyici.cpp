#include "goruntuleyici/goruntuleyici.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

#include "cekirdek/hata.h"
#include "cekirdek/kimlik.h"
#include "cekirdek/mesaj_temel.h"
#include "cekirdek/olcekleme.h"
#include "cekirdek/oturum_goruntu.h"
#include "goruntuleyici/dosya_secici.h"
#include "goruntuleyici/sdl_kurulumu.h"
#include "goruntuleyici/tuslar.h"

namespace movra_connect::goruntuleyici {

namespace {

using namespace std::chrono_literals;
namespace m = cekirdek::mesaj;
using arac_cubugu::Dikdortgen;
using arac_cubugu::Dugme;

constexpr uint32_t arka_plan = 0x14171F;
// Points kept free below the host's usable height for its own bars.
constexpr double ekran_payi = 110;
// The window's first inner size, in points.
constexpr int ilk_genislik = 1280;
constexpr int ilk_yukseklik = 760;
// Wheel units of the host per line and per pixel of the local wheel.
constexpr double satir_birimi = 120;
constexpr double piksel_birimi = 2;
// The file panel scrolls three rows per step of 40 pixels (a line is 40).
constexpr double panel_adimi = 40;
constexpr std::size_t panel_adim_satiri = 3;
// Transfer box: speed samples at least this far apart, and a finished
// transfer stays on screen this long.
constexpr auto hiz_araligi = 500ms;
constexpr auto bitmis_kalma = 4s;
// Pictures before the test screenshot, unless MOVRA_EKRAN_KAYDET_KARE says.
constexpr uint32_t varsayilan_kayit_karesi = 3;
// The loop also looks at its event queue this often, so a lost wake-up
// (a full SDL queue) delays events at most this long.
constexpr int en_uzun_bekleme_ms = 100;

constexpr std::string_view bekleniyor_metni = "Karşı tarafın onayı bekleniyor";
constexpr std::string_view yetki_bekleniyor_metni =
    "Karşı bilgisayarda yönetici izni (UAC) bekleniyor";
constexpr std::string_view yetki_verildi_metni =
    "İzin verildi; yönetici yetkisiyle yeniden bağlanılıyor…";
constexpr std::string_view yetki_verilmedi_metni = "Yönetici izni verilmedi";
constexpr std::string_view secici_basligi = "Karşıya yüklenecek dosyalar";
constexpr std::string_view klasor_yok_metni =
    "Dosya bırakmak için önce Dosyalar panelinde bir klasör açın";

// An environment value that is valid UTF-8 text; nothing otherwise.
std::optional<std::string> ortam_metni(const char* ad) {
    const char* deger = std::getenv(ad);
    if (!deger) return std::nullopt;
    std::string metin(deger);
    if (!cekirdek::mesaj::utf8_gecerli_mi(
            {reinterpret_cast<const uint8_t*>(metin.data()), metin.size()}))
        return std::nullopt;
    return metin;
}

template <class... F>
struct Hepsi : F... {
    using F::operator()...;
};
template <class... F>
Hepsi(F...) -> Hepsi<F...>;

}  // namespace

// ---- Pure rules ----

std::optional<uint64_t> ekran_degeri(double w, double h, double olcek) {
    if (!(olcek > 0)) return std::nullopt;
    const double gen = std::round(w / olcek);
    const double yuk = std::round(std::max(h / olcek - ekran_payi, 0.0));
    if (!(gen >= 1 && yuk >= 1) || gen > UINT32_MAX || yuk > UINT32_MAX) return std::nullopt;
    return static_cast<uint64_t>(gen) << 32 | static_cast<uint64_t>(yuk);
}

Yerlesim yerlesim(uint32_t W, uint32_t H, double s, bool panel_acik,
                  std::optional<std::pair<uint32_t, uint32_t>> resim) {
    Yerlesim y;
    y.th = std::round(arac_cubugu::arac_cubugu_yuksekligi * s);
    y.pw = panel_acik ? std::min(dosya_paneli::panel_genisligi * s, 0.6 * W) : 0.0;
    if (!resim || resim->first == 0 || resim->second == 0) return y;
    const double aw = std::max(W - y.pw, 1.0);
    const double ah = std::max(H - y.th, 1.0);
    const double iw = resim->first, ih = resim->second;
    const double f = std::min(aw / iw, ah / ih);
    const double dw = iw * f, dh = ih * f;
    y.resim_alani = Dikdortgen{(aw - dw) / 2, (ah - dh) / 2 + y.th, dw, dh};
    y.olcekli_genislik = static_cast<uint32_t>(std::max(std::round(dw), 1.0));
    y.olcekli_yukseklik = static_cast<uint32_t>(std::max(std::round(dh), 1.0));
    return y;
}

std::optional<m::FareKonum> fare_konumu(double px, double py, const Dikdortgen& alan) {
    if (!alan.icinde_mi(px, py) || !(alan.w > 0) || !(alan.h > 0)) return std::nullopt;
    auto eksen = [](double v, double bas, double uzunluk) {
        return static_cast<uint16_t>(std::clamp((v - bas) / uzunluk * 65535.0, 0.0, 65535.0));
    };
    return m::FareKonum{eksen(px, alan.x, alan.w), eksen(py, alan.y, alan.h)};
}

m::Teker teker_girdisi(double x, double y, bool satir) {
    const double birim = satir ? satir_birimi : piksel_birimi;
    auto kirp = [](double v) {
        if (std::isnan(v)) return int16_t{0};
        return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    };
    return m::Teker{kirp(x * birim), kirp(y * birim)};
}

uint32_t kare_sayisi(const char* metin) {
    if (!metin) return varsayilan_kayit_karesi;
    std::string_view v(metin);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return varsayilan_kayit_karesi;
    uint32_t n = 0;
    const auto [son, hata] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (hata != std::errc() || son != v.data() + v.size()) return varsayilan_kayit_karesi;
    return n;
}

// ---- The window's state ----

Goruntuleyici Goruntuleyici::yeni(std::string_view hedef, cekirdek::kanal::Gonderen<m::Girdi> girdi,
                                  cekirdek::kanal::Gonderen<Komut> komut,
                                  std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim,
                                  std::string yerel_duzen, EkranHucresi ekran) {
    arac_cubugu::AracCubugu cubuk(std::string(hedef), arac_cubugu::yazi_yukle_onbellek());
    cubuk.durum = "Bağlanıyor…";
    return Goruntuleyici("Movra Zoredez — " + std::string(hedef) + " bağlanıyor…", std::move(cubuk),
                         std::move(girdi), std::move(komut), std::move(aktarim),
                         std::move(yerel_duzen), std::move(ekran));
}

Goruntuleyici::Goruntuleyici(std::string baslik, arac_cubugu::AracCubugu arac_cubugu,
                             cekirdek::kanal::Gonderen<m::Girdi> girdi,
                             cekirdek::kanal::Gonderen<Komut> komut,
                             std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim,
                             std::string yerel_duzen, EkranHucresi ekran)
    : baslik_(std::move(baslik)),
      arac_cubugu_(std::move(arac_cubugu)),
      girdi_(std::move(girdi)),
      komut_(std::move(komut)),
      aktarim_(std::move(aktarim)),
      yerel_duzen_(std::move(yerel_duzen)),
      ekran_(std::move(ekran)),
      saniye_baslangici_(Saat::now()) {}

void Goruntuleyici::girdi_gonder(m::Girdi g) {
    // A full or closed channel drops the event: input never blocks the window.
    (void)girdi_.dene_gonder(std::move(g));
}

void Goruntuleyici::komut_gonder(Komut k) {
    // The command bridge may have ended; nothing to do then.
    (void)komut_.gonder(std::move(k));
}

void Goruntuleyici::olay_isle(Olay olay, Kabuk& kabuk, Saat::time_point simdi) {
    std::visit([&](auto& o) { uygula(o, kabuk, simdi); }, olay);
}

void Goruntuleyici::uygula(olay::Goster&, Kabuk& kabuk, Saat::time_point) {
    kabuk.goster();
}

void Goruntuleyici::uygula(olay::Baglandi& o, Kabuk& kabuk, Saat::time_point) {
    kabuk.goster();
    onay_baslangici_.reset();
    const std::string numara = cekirdek::kimlik::numara_metni(o.numara);
    baslik_ = "Movra Zoredez — " + o.ad + " · " + numara;
    karsi_duzen_ = std::move(o.duzen_kimligi);
    arac_cubugu_.ad = std::move(o.ad);
    arac_cubugu_.numara = numara;
    arac_cubugu_.yonetici = o.yonetici;
    arac_cubugu_.yetki_bekliyor = false;
    arac_cubugu_.durum.reset();
    kabuk.baslik_koy(baslik_);
    cizim_iste();
}

void Goruntuleyici::uygula(olay::Goruntu& o, Kabuk& kabuk, Saat::time_point simdi) {
    // A picture of the same size usually differs in a small part: only that
    // part is scaled again. The session says where when it knows (a tile
    // picture); comparing both pictures whole would cost every change the
    // time of reading two screens.
    // A shared canvas says what changed when it is read; come from another
    // picture, it is scaled whole.
    if (o.goruntu.tuval) {
        if (!goruntu_ || goruntu_->tuval != o.goruntu.tuval) degisen_.reset();
    } else if (goruntu_ && !goruntu_->tuval && degisen_ &&
               goruntu_->genislik == o.goruntu.genislik &&
               goruntu_->yukseklik == o.goruntu.yukseklik) {
        degisen_ = cekirdek::yakalama::birlestir(
            *degisen_, o.goruntu.degisen ? *o.goruntu.degisen
                                         : fark_alani(goruntu_->pikseller, o.goruntu.pikseller,
                                                      o.goruntu.genislik, o.goruntu.yukseklik));
    } else {
        degisen_.reset();
    }
    // The replaced picture's buffer takes the next one.
    if (goruntu_ && resim_havuzu_) resim_havuzu_->birak(std::move(goruntu_->pikseller));
    goruntu_ = std::move(o.goruntu);
    ++saniyedeki_kare_;
    ++goruntu_sayaci_;
    if (simdi - saniye_baslangici_ >= 1s) {
        kare_hizi_ = saniyedeki_kare_;
        saniye_baslangici_ = simdi;
        saniyedeki_kare_ = 0;
        kabuk.baslik_koy(baslik_ + " · " + std::to_string(kare_hizi_) + " kare/sn");
    }
    cizim_iste();
}

void Goruntuleyici::uygula(olay::DurumMetni& o, Kabuk& kabuk, Saat::time_point) {
    kabuk.goster();
    onay_baslangici_.reset();
    arac_cubugu_.durum = std::move(o.metin);
    arac_cubugu_.durum_hata = o.hata;
    cizim_iste();
}

void Goruntuleyici::uygula(olay::YetkiYaniti& o, Kabuk& kabuk, Saat::time_point) {
    kabuk.goster();
    arac_cubugu_.yetki_bekliyor = o.verildi;
    if (o.verildi) {
        arac_cubugu_.durum = std::string(yetki_verildi_metni);
        arac_cubugu_.durum_hata = false;
    } else {
        arac_cubugu_.durum = o.metin.value_or(std::string(yetki_verilmedi_metni));
        arac_cubugu_.durum_hata = true;
    }
    cizim_iste();
}

void Goruntuleyici::uygula(olay::Ekranlar& o, Kabuk&, Saat::time_point) {
    arac_cubugu_.ekran_sayisi = o.sayi;
    arac_cubugu_.secili_ekran = o.secili;
    cizim_iste();
}

void Goruntuleyici::uygula(olay::CtrlAltDelVar& o, Kabuk&, Saat::time_point) {
    arac_cubugu_.ctrl_alt_del = o.var;
    cizim_iste();
}

void Goruntuleyici::uygula(olay::Tik&, Kabuk&, Saat::time_point) {
    if (!aktarim_) {
        if (onay_baslangici_ || kutu_gorunur_) cizim_iste();
        return;
    }
    if (auto kaydedilen = aktarim_->son_klasor.al())
        panel_.bildirim = "Kaydedildi: " + kaydedilen->string();
    if (aktarim_->alinacak.load() != 0 || aktarim_->gonderilecek.load() != 0 ||
        aktarim_->istek.oku().has_value() || kutu_gorunur_ || onay_baslangici_)
        cizim_iste();
}

void Goruntuleyici::uygula(olay::DosyaVar& o, Kabuk&, Saat::time_point) {
    arac_cubugu_.dosyalar = o.var;
    if (auto yol = ortam_metni("MOVRA_DOSYALAR")) {
        panel_.yol = *yol;
        arac_cubugu_.panel_acik = true;
        panel_.acik = true;
        panel_.bekliyor = true;
        komut_gonder(komut::DizinIste{std::move(*yol)});
    }
    cizim_iste();
}

void Goruntuleyici::uygula(olay::Dizin& o, Kabuk&, Saat::time_point) {
    panel_.dizin_geldi(std::move(o.yol), std::move(o.ogeler), std::move(o.hata));
    cizim_iste();
}

void Goruntuleyici::uygula(olay::OnayBekleniyor& o, Kabuk& kabuk, Saat::time_point simdi) {
    kabuk.goster();
    onay_baslangici_ = simdi;
    onay_saniye_ = o.saniye;
    arac_cubugu_.durum = std::string(bekleniyor_metni);
    arac_cubugu_.durum_hata = false;
    cizim_iste();
}

void Goruntuleyici::uygula(olay::Yol& o, Kabuk&, Saat::time_point) {
    arac_cubugu_.yol = o.etiket;
    cizim_iste();
}

void Goruntuleyici::uygula(olay::Gecikme& o, Kabuk&, Saat::time_point) {
    if (o.ms == arac_cubugu_.gecikme) return;
    arac_cubugu_.gecikme = o.ms;
    cizim_iste();
}

void Goruntuleyici::uygula(olay::Bitti& o, Kabuk& kabuk, Saat::time_point) {
    std::fprintf(stderr, "Bağlantı bitti: %s\n", o.metin.c_str());
    std::fflush(stderr);
    kabuk.bitir();
}

// ---- Input ----

void Goruntuleyici::kipler(uint16_t sdl_kipleri) {
    tuslar_ = sdl_kipleri;
}

void Goruntuleyici::tus(const TusOlayi& t) {
    tuslar_ = t.kipler;
    if (!t.basili && karakter_tuslari_.erase(t.kod) != 0) return;  // its press went out as text
    if (t.basili &&
        tuslar::karakter_olarak_mi(t.kipler, karsi_duzen_.value_or(""), yerel_duzen_, t.metin)) {
        for (char32_t c : tuslar::kod_noktalari(t.metin)) girdi_gonder(m::Karakter{c});
        karakter_tuslari_.insert(t.kod);
        return;
    }
    if (auto kod = tuslar::tarama_kodu(t.kod)) girdi_gonder(m::Tus{kod->kod, kod->genis, t.basili});
}

void Goruntuleyici::fare_hareket(double x, double y) {
    imlec_x_ = x;
    imlec_y_ = y;
    if (auto konum = fare_konumu(x, y, resim_alani_)) girdi_gonder(*konum);
}

void Goruntuleyici::teker(double x, double y, bool satir) {
    if (panel_.acik && panel_.alan.icinde_mi(imlec_x_, imlec_y_)) {
        const double dy = satir ? y * panel_adimi : y;
        const auto n =
            static_cast<std::size_t>(std::max(std::ceil(std::abs(dy) / panel_adimi), 1.0));
        const std::size_t adim = panel_adim_satiri * n;
        if (dy > 0) {
            panel_.kaydirma = panel_.kaydirma > adim ? panel_.kaydirma - adim : 0;
        } else if (dy < 0) {
            const std::size_t gorunen = std::max<std::size_t>(panel_.gorunen, 1);
            const std::size_t en_cok =
                panel_.ogeler.size() > gorunen ? panel_.ogeler.size() - gorunen : 0;
            panel_.kaydirma = std::min(panel_.kaydirma + adim, en_cok);
        }
        cizim_iste();
        return;
    }
    girdi_gonder(teker_girdisi(x, y, satir));
}

void Goruntuleyici::fare_tusu(uint8_t dugme, bool basili, double s, Kabuk& kabuk,
                              Saat::time_point simdi) {
    const double x = imlec_x_, y = imlec_y_;
    const bool sol_basis = dugme == 0 && basili;
    // A release follows its press: one that went to the host goes there
    // wherever the pointer is now (or the host's button stays down), one
    // that the window took stays here.
    if (!basili && dugme <= 2) {
        if (hosttaki_tuslar_ & (1u << dugme)) {
            hosttaki_tuslar_ &= ~(1u << dugme);
            girdi_gonder(m::FareTus{dugme, false});
        }
        return;
    }
    if (panel_.acik && panel_.alan.icinde_mi(x, y)) {
        if (!sol_basis) return;
        const bool ekle = tuslar::kontrol_mu(tuslar_) || tuslar::komut_mu(tuslar_);
        if (auto istek = panel_.tikla(x, y, s, ekle, simdi)) istek_uygula(std::move(*istek), kabuk);
        cizim_iste();
        return;
    }
    auto dugme_altinda = [&](Dugme::Tur tur) {
        const auto& d = arac_cubugu_.dugmeler();
        return std::any_of(d.begin(), d.end(), [&](const auto& p) {
            return p.first.tur == tur && p.second.icinde_mi(x, y);
        });
    };
    if (onay_baslangici_) {
        if (sol_basis && dugme_altinda(Dugme::OnayIptal)) kabuk.bitir();
        return;
    }
    if (kutu_gorunur_ && kutu_alani_.icinde_mi(x, y)) {
        if (!sol_basis) return;
        if (dugme_altinda(Dugme::Aktar)) {
            komut_gonder(komut::AktarimOnayla{});
        } else if (dugme_altinda(Dugme::KutuKapat)) {
            if (aktarim_) {
                kapatilan_toplam_ = aktarim_->alinacak.load() + aktarim_->gonderilecek.load();
                aktarim_->istek.yaz(std::nullopt);
            }
            kutu_gorunur_ = false;
        }
        cizim_iste();
        return;
    }
    if (y >= arac_cubugu::arac_cubugu_yuksekligi * s) {
        if (dugme <= 2) {
            hosttaki_tuslar_ |= 1u << dugme;
            girdi_gonder(m::FareTus{dugme, true});
        }
        return;
    }
    if (!sol_basis) return;
    if (auto d = arac_cubugu_.tiklanan(x, y)) arac_dugmesi(*d, kabuk);
    cizim_iste();
}

void Goruntuleyici::arac_dugmesi(Dugme d, Kabuk& kabuk) {
    switch (d.tur) {
        case Dugme::Yetki:
            if (arac_cubugu_.yetki_bekliyor) return;
            arac_cubugu_.yetki_bekliyor = true;
            arac_cubugu_.durum = std::string(yetki_bekleniyor_metni);
            arac_cubugu_.durum_hata = false;
            komut_gonder(komut::YetkiIste{});
            return;
        case Dugme::Bitir:
            kabuk.bitir();
            return;
        case Dugme::Ekran:
            if (d.ekran == arac_cubugu_.secili_ekran) return;
            arac_cubugu_.secili_ekran = d.ekran;
            komut_gonder(komut::EkranSec{d.ekran});
            return;
        case Dugme::CtrlAltDel:
            komut_gonder(komut::CtrlAltDel{});
            return;
        case Dugme::Dosyalar:
            if (panel_.acik) {
                panel_.acik = false;
                arac_cubugu_.panel_acik = false;
            } else {
                arac_cubugu_.panel_acik = true;
                istek_uygula(panel_.ac(), kabuk);
            }
            return;
        case Dugme::Aktar:
        case Dugme::KutuKapat:
        case Dugme::OnayIptal:
            return;  // overlay buttons are handled before the toolbar
    }
}

void Goruntuleyici::istek_uygula(dosya_paneli::Istek istek, Kabuk& kabuk) {
    std::visit(
        Hepsi{
            [&](dosya_paneli::Listele& l) { komut_gonder(komut::DizinIste{std::move(l.yol)}); },
            [&](dosya_paneli::Indir& i) { komut_gonder(komut::Indir{std::move(i.yollar)}); },
            [&](dosya_paneli::Yukle& y) {
                kabuk.dosya_sec(std::string(secici_basligi), std::move(y.klasor));
            },
            [&](dosya_paneli::Kapat&) { arac_cubugu_.panel_acik = false; },
        },
        istek);
    cizim_iste();
}

void Goruntuleyici::secim_geldi(std::string klasor, std::vector<std::filesystem::path> dosyalar) {
    if (dosyalar.empty()) return;  // cancelled
    panel_.bildirim = std::to_string(dosyalar.size()) + " dosya yükleniyor…";
    komut_gonder(komut::Yukle{std::move(dosyalar), std::move(klasor)});
    cizim_iste();
}

void Goruntuleyici::secici_yok(std::string neden) {
    panel_.bildirim = std::move(neden);
    cizim_iste();
}

void Goruntuleyici::dosyalar_birakildi(std::vector<std::filesystem::path> dosyalar) {
    if (dosyalar.empty()) return;
    if (panel_.yol.empty()) {
        // Without a folder there is no place to name on the host.
        arac_cubugu_.durum = std::string(klasor_yok_metni);
        arac_cubugu_.durum_hata = true;
    } else {
        panel_.bildirim = std::to_string(dosyalar.size()) + " dosya yükleniyor…";
        komut_gonder(komut::Yukle{std::move(dosyalar), panel_.yol});
    }
    cizim_iste();
}

void Goruntuleyici::ekran_bildir(double w, double h, double olcek) {
    if (!ekran_) return;
    if (auto deger = ekran_degeri(w, h, olcek)) ekran_->store(*deger);
}

// ---- Redraw ----

std::optional<arac_cubugu::KutuBilgisi> Goruntuleyici::kutu_hesapla(Saat::time_point simdi) {
    if (!aktarim_) return std::nullopt;
    auto& a = *aktarim_;
    const uint64_t alinan = a.alinan.load(), alinacak = a.alinacak.load();
    const uint64_t gonderilen = a.gonderilen.load(), gonderilecek = a.gonderilecek.load();
    if (const auto istek = a.istek.oku()) {
        arac_cubugu::KutuBilgisi b;
        b.durum = istek->karsidan ? arac_cubugu::KutuBilgisi::karsi_bilgisayarda
                                  : arac_cubugu::KutuBilgisi::bu_bilgisayarda;
        b.boyut = istek->toplam;
        b.adet = istek->adet;
        return b;
    }
    const uint64_t toplam = alinacak + gonderilecek;
    if (toplam == 0 || kapatilan_toplam_ == toplam) {
        kutu_gorunur_ = false;
        return std::nullopt;
    }
    const uint64_t yapilan = std::min(alinan, alinacak) + std::min(gonderilen, gonderilecek);
    if (!hiz_ornegi_) {
        hiz_ornegi_ = HizOrnegi{simdi, yapilan};
    } else if (simdi - hiz_ornegi_->an >= hiz_araligi) {
        const double saniye = std::chrono::duration<double>(simdi - hiz_ornegi_->an).count();
        const double fark = yapilan > hiz_ornegi_->yapilan
                                ? static_cast<double>(yapilan - hiz_ornegi_->yapilan)
                                : 0;
        const double oran = fark / saniye;
        hiz_ = hiz_ == 0 ? oran : 0.4 * oran + 0.6 * hiz_;
        hiz_ornegi_ = HizOrnegi{simdi, yapilan};
    }
    if (yapilan < toplam) {
        bitis_ani_.reset();
    } else if (!bitis_ani_) {
        bitis_ani_ = simdi;
    }
    if (bitis_ani_ && simdi - *bitis_ani_ >= bitmis_kalma) {
        a.sifirla();
        a.bildirim.yaz(std::nullopt);
        kutu_gorunur_ = false;
        kapatilan_toplam_.reset();
        hiz_ornegi_.reset();
        bitis_ani_.reset();
        hiz_ = 0;
        return std::nullopt;
    }
    arac_cubugu::KutuBilgisi b;
    b.gelen = alinan < alinacak || gonderilen >= gonderilecek;
    b.ad = b.gelen ? a.gelen_ad.oku() : a.giden_ad.oku();
    b.hata = a.bildirim.oku();
    b.yapilan = yapilan;
    b.toplam = toplam;
    b.hiz = hiz_;
    return b;
}

namespace {

// `a` ∩ `b`; empty when they do not meet.
Alan kesisim(const Alan& a, const Alan& b) {
    const Alan k{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                 std::min(a.y1, b.y1)};
    return k.bos_mu() ? Alan{} : k;
}

// A drawing's touched box in whole pixels of a buffer smaller than 2^32.
Alan alan_olarak(const arac_cubugu::Tuval::Kutu& k) {
    if (k.x0 >= k.x1 || k.y0 >= k.y1) return {};
    return {static_cast<uint32_t>(k.x0), static_cast<uint32_t>(k.y0), static_cast<uint32_t>(k.x1),
            static_cast<uint32_t>(k.y1)};
}

}  // namespace

std::span<const uint32_t> Goruntuleyici::ciz(uint32_t W, uint32_t H, double s,
                                             Saat::time_point simdi) {
    if (W == 0 || H == 0) {
        (void)ciz_icine({}, W, H, s, false, simdi);
        return {};
    }
    tampon_.resize(static_cast<std::size_t>(W) * H);
    (void)ciz_icine(tampon_, W, H, s, false, simdi);
    return tampon_;
}

std::vector<Alan> Goruntuleyici::ciz_icine(std::span<uint32_t> hedef, uint32_t W, uint32_t H,
                                           double s, bool bos, Saat::time_point simdi) {
    cizim_istendi_ = false;
    const auto kutu = kutu_hesapla(simdi);
    if (W == 0 || H == 0 || hedef.size() < std::size_t{W} * H) return {};
    olcek_ = s;
    // Another buffer holds nothing this window drew.
    if (bos || hedef.data() != son_hedef_) {
        olcekli_.reset();
        cizilenler_.clear();
    }
    son_hedef_ = hedef.data();

    // The picture to show: a shared canvas is held (its session waits to
    // write) only until it is scaled, and says itself what changed.
    std::optional<cekirdek::oturum::OrtakTuval::Okuma> okuma;
    std::span<const uint32_t> kaynak;
    uint32_t kg = 0, ky = 0;
    if (goruntu_ && goruntu_->tuval) {
        okuma.emplace(goruntu_->tuval->oku());
        kaynak = okuma->pikseller;
        kg = okuma->genislik;
        ky = okuma->yukseklik;
        if (okuma->degisen && degisen_)
            degisen_ = cekirdek::yakalama::birlestir(*degisen_, *okuma->degisen);
        else
            degisen_.reset();
    } else if (goruntu_) {
        kaynak = goruntu_->pikseller;
        kg = goruntu_->genislik;
        ky = goruntu_->yukseklik;
    }
    std::optional<std::pair<uint32_t, uint32_t>> boyut;
    if (goruntu_) boyut = std::pair{kg, ky};
    const Yerlesim y = yerlesim(W, H, s, panel_.acik, boyut);
    const Alan tum{0, 0, W, H};

    // Where the picture lies in the buffer, clipped to it (empty without
    // one). The layout never puts it left of or above the buffer.
    std::optional<Olcekli> yeni;
    Alan resim;
    if (y.resim_alani) {
        resim_alani_ = *y.resim_alani;
        yeni = Olcekli{kg,
                       ky,
                       y.olcekli_genislik,
                       y.olcekli_yukseklik,
                       std::max<int64_t>(0, static_cast<int64_t>(std::floor(resim_alani_.x))),
                       std::max<int64_t>(0, static_cast<int64_t>(std::floor(resim_alani_.y))),
                       W,
                       H};
        const auto gg = static_cast<uint32_t>(
            std::clamp<int64_t>(int64_t{W} - yeni->x, 0, int64_t{y.olcekli_genislik}));
        const auto gy = static_cast<uint32_t>(
            std::clamp<int64_t>(int64_t{H} - yeni->y, 0, int64_t{y.olcekli_yukseklik}));
        const auto x0 = static_cast<uint32_t>(yeni->x), y0 = static_cast<uint32_t>(yeni->y);
        if (gg > 0 && gy > 0) resim = {x0, y0, x0 + gg, y0 + gy};
    }
    // The same layout as last time: only what changed is drawn again.
    const bool ayni_yer = olcekli_ && yeni && *olcekli_ == *yeni;
    std::vector<Alan> degisenler;
    const auto arka_plan_doldur = [&](const Alan& a) {
        for (uint32_t r = a.y0; r < a.y1; ++r) {
            uint32_t* satir = hedef.data() + std::size_t{r} * W;
            if (resim.bos_mu() || r < resim.y0 || r >= resim.y1) {
                std::fill(satir + a.x0, satir + a.x1, arka_plan);
                continue;
            }
            std::fill(satir + a.x0, satir + std::max(a.x0, std::min(a.x1, resim.x0)), arka_plan);
            std::fill(satir + std::min(a.x1, std::max(a.x0, resim.x1)), satir + a.x1, arka_plan);
        }
    };
    if (!ayni_yer) {
        arka_plan_doldur(tum);
        degisenler.push_back(tum);
    } else {
        for (const Alan& a : cizilenler_) {
            arka_plan_doldur(a);
            degisenler.push_back(a);
        }
    }

    if (yeni) {
        if (!kismi_ || !kismi_->uyar_mi(kg, ky, yeni->genislik, yeni->yukseklik))
            kismi_.emplace(kg, ky, yeni->genislik, yeni->yukseklik);
        // Scaled again: what changed and what the last redraw drew over,
        // or all of it when the buffer holds another picture, size or place.
        std::optional<Alan> alan = ayni_yer ? degisen_ : std::nullopt;
        for (const Alan& a : cizilenler_) {
            if (!alan) break;
            const Alan ortu = kesisim(a, resim);
            if (ortu.bos_mu()) continue;
            alan = cekirdek::yakalama::birlestir(
                *alan, kismi_->kaynak_alani({ortu.x0 - resim.x0, ortu.y0 - resim.y0,
                                             ortu.x1 - resim.x0, ortu.y1 - resim.y0}));
        }
        if (!resim.bos_mu()) {
            const std::size_t bas = std::size_t{resim.y0} * W + resim.x0;
            const Alan yazilan =
                kismi_->guncelle(kaynak, alan.value_or(Alan{0, 0, kg, ky}), hedef.subspan(bas), W,
                                 resim.x1 - resim.x0, resim.y1 - resim.y0);
            if (!yazilan.bos_mu())
                degisenler.push_back({yazilan.x0 + resim.x0, yazilan.y0 + resim.y0,
                                      yazilan.x1 + resim.x0, yazilan.y1 + resim.y0});
        }
        degisen_ = Alan{};
    }
    olcekli_ = yeni;
    okuma.reset();

    // Each part on its own canvas, so that what it drew is known by its
    // box: the toolbar and the panel lie beside the picture, the overlays
    // on it.
    cizilenler_.clear();
    const auto kaydet = [&](const arac_cubugu::Tuval& tv) {
        const Alan a = alan_olarak(tv.dokunulan());
        if (a.bos_mu()) return;
        cizilenler_.push_back(a);
        degisenler.push_back(a);
    };
    if (panel_.acik) {
        arac_cubugu::Tuval tv(hedef, W, H);
        panel_.ciz(y.th, s, tv, arac_cubugu_.yazi());
        kaydet(tv);
    }
    {
        arac_cubugu::Tuval tv(hedef, W, H);
        arac_cubugu_.ciz(s, tv);
        kaydet(tv);
    }
    if (kutu) {
        arac_cubugu::Tuval tv(hedef, W, H);
        kutu_alani_ = arac_cubugu_.kutu_ciz(s, tv, *kutu);
        kutu_gorunur_ = true;
        kaydet(tv);
    }
    if (onay_baslangici_) {
        const auto gecen =
            std::chrono::duration_cast<std::chrono::seconds>(simdi - *onay_baslangici_);
        const int64_t kalan = int64_t{onay_saniye_} - std::max<int64_t>(gecen.count(), 0);
        arac_cubugu::Tuval tv(hedef, W, H);
        arac_cubugu_.onay_ciz(s, tv, static_cast<uint64_t>(std::max<int64_t>(kalan, 0)));
        kaydet(tv);
    }
    ekran_kaydet(hedef, W, H);
    return degisenler;
}

void Goruntuleyici::ekran_kaydet(std::span<const uint32_t> hedef, uint32_t W, uint32_t H) {
    if (ekran_kaydedildi_) return;
    const auto kare = ortam_metni("MOVRA_EKRAN_KAYDET_KARE");
    const auto n = kare_sayisi(kare ? kare->c_str() : nullptr);
    if (goruntu_sayaci_ < n) return;
    ekran_kaydedildi_ = true;
    const auto yol = ortam_metni("MOVRA_EKRAN_KAYDET");
    if (!yol) return;
    std::string veri = "P6 " + std::to_string(W) + " " + std::to_string(H) + " 255\n";
    const std::size_t bas = veri.size();
    veri.resize(bas + std::size_t{W} * H * 3);
    char* p = veri.data() + bas;
    for (uint32_t px : hedef.first(std::size_t{W} * H)) {
        *p++ = static_cast<char>(px >> 16);
        *p++ = static_cast<char>(px >> 8);
        *p++ = static_cast<char>(px);
    }
    // A test aid: a failed write is not the user's concern.
    std::ofstream(*yol, std::ios::binary)
        .write(veri.data(), static_cast<std::streamsize>(veri.size()));
}

// ---- The event loop ----

namespace ic {
struct DonguOrtak {
    std::mutex kilit;  // guards the members below and every SDL_PushEvent
    std::deque<Olay> kuyruk;
    bool bitti = false;
    Uint32 uyandirma = 0;  // SDL event type: Olay values wait in `kuyruk`
    Uint32 secim = 0;      // SDL event type: the file picker has a result
};
}  // namespace ic

bool OlayVekili::gonder(Olay olay) const {
    std::lock_guard k(ortak_->kilit);
    if (ortak_->bitti) return false;
    const bool bostu = ortak_->kuyruk.empty();
    ortak_->kuyruk.push_back(std::move(olay));
    if (bostu) {
        // One wake-up per batch; the loop drains the whole queue. A full SDL
        // queue loses the wake-up only, the loop's time-out finds the events.
        SDL_Event e{};
        e.type = ortak_->uyandirma;
        SDL_PushEvent(&e);
    }
    return true;
}

OlayDongusu::OlayDongusu() : ortak_(std::make_shared<ic::DonguOrtak>()) {
    sdl_kur();
    const Uint32 ilk = SDL_RegisterEvents(2);
    if (ilk == static_cast<Uint32>(-1)) {
        SDL_Quit();
        throw cekirdek::Hata("SDL olay türü kaydedilemedi");
    }
    ortak_->uyandirma = ilk;
    ortak_->secim = ilk + 1;
}

OlayDongusu::~OlayDongusu() {
    {
        std::lock_guard k(ortak_->kilit);
        ortak_->bitti = true;
        ortak_->kuyruk.clear();
    }
    SDL_Quit();
}

namespace {

struct PencereSil {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

// The loop's side of Kabuk: the SDL window and the file picker.
class SdlKabuk : public Kabuk {
  public:
    SdlKabuk(SDL_Window* pencere, Uint32 secim_olayi)
        : pencere_(pencere), secici_([secim_olayi] {
              SDL_Event e{};
              e.type = secim_olayi;
              SDL_PushEvent(&e);
          }) {}

    void goster() override {
        if ((SDL_GetWindowFlags(pencere_) & SDL_WINDOW_HIDDEN) == 0) return;
        SDL_ShowWindow(pencere_);
        SDL_RaiseWindow(pencere_);
    }
    void baslik_koy(const std::string& baslik) override {
        SDL_SetWindowTitle(pencere_, baslik.c_str());
    }
    void dosya_sec(const std::string& baslik, std::string klasor) override {
        secici_.ac(baslik, std::move(klasor));
    }
    void bitir() override { bitsin = true; }

    DosyaSecici& secici() { return secici_; }
    bool bitsin = false;

  private:
    SDL_Window* pencere_;
    DosyaSecici secici_;
};

// Shows the window through its frame buffer (shared memory on X11), without
// a renderer or GL context: the picture is composed on the CPU anyway. The
// window is drawn straight into the frame buffer when its format allows,
// and only what the window says changed is sent; otherwise it is drawn into
// a buffer of its own and only the rows that differ from what the frame
// buffer holds are converted and sent. Either way a small change on the
// remote screen costs a small update and not a whole-window transfer.
class Cizici {
  public:
    explicit Cizici(SDL_Window* pencere) : pencere_(pencere) {
        // The display server's own frame buffer: a texture-backed one would
        // bring a GL context (a software one on a virtual display) for a
        // plain copy.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!SDL_GetWindowSurface(pencere)) throw cekirdek::Hata("yüzey");
    }

    // Physical pixels of the window and pixels per point.
    std::pair<std::pair<int, int>, double> boyut() const {
        int w = 0, h = 0, nw = 0, nh = 0;
        SDL_GetWindowSizeInPixels(pencere_, &w, &h);
        SDL_GetWindowSize(pencere_, &nw, &nh);
        return {{w, h}, nw > 0 ? static_cast<double>(w) / nw : 1.0};
    }

    // The window lost what it showed (exposed, shown, resized): the next
    // goster sends all of it.
    void hepsini_yenile() { hepsi_ = true; }

    // Draws the window straight into the frame buffer, where it stays
    // between redraws, and sends what changed: no buffer of the window's
    // own beside it. False when the frame buffer cannot take that (another
    // pixel format, rows with gaps, another size); then draw into a buffer
    // and call goster.
    bool dogrudan_ciz(Goruntuleyici& gv, int w, int h, double s) {
        if (w <= 0 || h <= 0) return false;
        SDL_Surface* yuzey = yuzey_al();
        if (yuzey->format->format != SDL_PIXELFORMAT_RGB888 || yuzey->pitch != w * 4 ||
            yuzey->w != w || yuzey->h != h)
            return false;
        if (SDL_MUSTLOCK(yuzey) && SDL_LockSurface(yuzey) != 0) throw cekirdek::Hata("yüzey");
        const auto W = static_cast<uint32_t>(w), H = static_cast<uint32_t>(h);
        std::vector<Alan> degisenler = gv.ciz_icine(
            {static_cast<uint32_t*>(yuzey->pixels), std::size_t{W} * H}, W, H, s, yeni_yuzey_);
        if (SDL_MUSTLOCK(yuzey)) SDL_UnlockSurface(yuzey);
        yeni_yuzey_ = false;
        if (hepsi_) degisenler.assign(1, Alan{0, 0, W, H});
        hepsi_ = false;
        alanlar_.clear();
        for (const Alan& a : degisenler) {
            if (a.bos_mu()) continue;
            alanlar_.push_back(SDL_Rect{static_cast<int>(a.x0), static_cast<int>(a.y0),
                                        static_cast<int>(a.x1 - a.x0),
                                        static_cast<int>(a.y1 - a.y0)});
        }
        gonder();
        return true;
    }

    void goster(std::span<const uint32_t> tampon, int w, int h) {
        SDL_Surface* yuzey = yuzey_al();
        w = std::min(w, yuzey->w);
        h = std::min(h, yuzey->h);
        if (w <= 0 || h <= 0) return;
        const std::size_t satir_boyu = static_cast<std::size_t>(tampon.size()) / h;
        if (satir_boyu < static_cast<std::size_t>(w)) return;
        const bool ayni_bicim = yuzey->format->format == SDL_PIXELFORMAT_RGB888;
        if (SDL_MUSTLOCK(yuzey) && SDL_LockSurface(yuzey) != 0) throw cekirdek::Hata("yüzey");
        alanlar_.clear();
        auto* hedef = static_cast<uint8_t*>(yuzey->pixels);
        // Bands of consecutive changed rows, each with the columns that
        // changed in it. A surface of another pixel format cannot be
        // compared: it is converted and sent whole.
        std::optional<SDL_Rect> bant;
        auto bandi_kapat = [&] {
            if (!bant) return;
            alanlar_.push_back(*bant);
            bant.reset();
        };
        for (int y = 0; y < h; ++y) {
            const uint32_t* kaynak = tampon.data() + static_cast<std::size_t>(y) * satir_boyu;
            auto* satir =
                reinterpret_cast<uint32_t*>(hedef + static_cast<std::size_t>(y) * yuzey->pitch);
            int sol = 0, sag = w;
            // A row equal to the one shown (the usual case) is skipped at
            // the speed of memcmp; one that differs is scanned for where.
            if (!hepsi_ && ayni_bicim &&
                std::memcmp(kaynak, satir, static_cast<std::size_t>(w) * sizeof(uint32_t)) == 0) {
                bandi_kapat();
                continue;
            }
            if (!hepsi_ && ayni_bicim) {
                while (sol < w && ((kaynak[sol] ^ satir[sol]) & 0xFFFFFF) == 0) ++sol;
                if (sol == w) {
                    bandi_kapat();
                    continue;
                }
                while (sag > sol && ((kaynak[sag - 1] ^ satir[sag - 1]) & 0xFFFFFF) == 0) --sag;
            }
            if (ayni_bicim) {
                std::copy(kaynak + sol, kaynak + sag, satir + sol);
            } else {
                SDL_ConvertPixels(w, 1, SDL_PIXELFORMAT_RGB888, kaynak, w * 4,
                                  yuzey->format->format, satir, yuzey->pitch);
            }
            if (!bant) {
                bant = SDL_Rect{sol, y, sag - sol, 1};
            } else {
                const int x0 = std::min(bant->x, sol), x1 = std::max(bant->x + bant->w, sag);
                bant->x = x0;
                bant->w = x1 - x0;
                ++bant->h;
            }
        }
        bandi_kapat();
        if (SDL_MUSTLOCK(yuzey)) SDL_UnlockSurface(yuzey);
        hepsi_ = false;
        // The buffer drawn into was not the frame buffer: whatever a direct
        // redraw left there is now overwritten where it differed.
        yeni_yuzey_ = true;
        gonder();
    }

  private:
    // The frame buffer; a new one (after a resize) holds nothing shown yet.
    SDL_Surface* yuzey_al() {
        SDL_Surface* yuzey = SDL_GetWindowSurface(pencere_);
        if (!yuzey) throw cekirdek::Hata("yüzey");
        if (yuzey != yuzey_ || yuzey->w != yuzey_w_ || yuzey->h != yuzey_h_) {
            yuzey_ = yuzey;
            yuzey_w_ = yuzey->w;
            yuzey_h_ = yuzey->h;
            hepsi_ = true;
            yeni_yuzey_ = true;
        }
        return yuzey;
    }

    // Sends alanlar_ to the display server.
    void gonder() {
        if (alanlar_.empty()) return;
        // Many small bands cost more in requests than their bounding box.
        if (alanlar_.size() > azami_alan) {
            SDL_Rect kutu = alanlar_.front();
            for (const SDL_Rect& a : alanlar_) SDL_UnionRect(&kutu, &a, &kutu);
            alanlar_.assign(1, kutu);
        }
        if (SDL_UpdateWindowSurfaceRects(pencere_, alanlar_.data(),
                                         static_cast<int>(alanlar_.size())) != 0)
            throw cekirdek::Hata("yüzey");
    }

    static constexpr std::size_t azami_alan = 16;
    SDL_Window* pencere_;
    SDL_Surface* yuzey_ = nullptr;
    int yuzey_w_ = 0, yuzey_h_ = 0;
    bool hepsi_ = true;
    // Whether the frame buffer holds something other than the last direct
    // redraw: a new one, or one written by goster.
    bool yeni_yuzey_ = true;
    std::vector<SDL_Rect> alanlar_;
};

uint8_t dugme_numarasi(Uint8 sdl) {
    switch (sdl) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return static_cast<uint8_t>(std::min<int>(sdl + 1, 255));  // X1, X2 and beyond
    }
}

}  // namespace

void OlayDongusu::calistir(Goruntuleyici& gv) {
    // The session waits for the display size before it reads pictures:
    // told before the window is made.
    SDL_Rect ekran{};
    if (SDL_GetDisplayBounds(0, &ekran) == 0) gv.ekran_bildir(ekran.w, ekran.h, 1.0);
    std::unique_ptr<SDL_Window, PencereSil> pencere(SDL_CreateWindow(
        gv.baslik().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ilk_genislik,
        ilk_yukseklik, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!pencere) throw cekirdek::Hata("pencere");
    Cizici cizici(pencere.get());
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    SdlKabuk kabuk(pencere.get(), ortak_->secim);
    std::vector<std::filesystem::path> birakilan;
    double s = cizici.boyut().second;

    auto isle = [&](SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                kabuk.bitir();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) kabuk.bitir();
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SHOWN) {
                    cizici.hepsini_yenile();
                    gv.cizim_iste();
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                TusOlayi t{e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.keysym.mod, {}};
                // SDL queues the text a key typed right after the key itself.
                SDL_Event metin;
                if (t.basili &&
                    SDL_PeepEvents(&metin, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
                    t.metin = metin.text.text;
                gv.tus(t);
                break;
            }
            case SDL_MOUSEMOTION:
                gv.kipler(static_cast<uint16_t>(SDL_GetModState()));
                gv.fare_hareket(e.motion.x * s, e.motion.y * s);
                break;
            case SDL_MOUSEWHEEL: {
                const double yon = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                gv.teker(e.wheel.preciseX * yon, e.wheel.preciseY * yon, true);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                gv.kipler(static_cast<uint16_t>(SDL_GetModState()));
                gv.fare_tusu(dugme_numarasi(e.button.button), e.type == SDL_MOUSEBUTTONDOWN, s,
                             kabuk);
                break;
            case SDL_DROPFILE:
                if (e.drop.file) birakilan.emplace_back(e.drop.file);
                SDL_free(e.drop.file);
                break;
            case SDL_DROPCOMPLETE:
                gv.dosyalar_birakildi(std::exchange(birakilan, {}));
                break;
            default:
                if (e.type == ortak_->secim) {
                    if (auto secim = kabuk.secici().al()) {
                        if (auto* dosyalar =
                                std::get_if<std::vector<std::filesystem::path>>(&secim->sonuc)) {
                            gv.secim_geldi(std::move(secim->klasor), std::move(*dosyalar));
                        } else {
                            gv.secici_yok(std::get<std::string>(std::move(secim->sonuc)));
                        }
                    }
                }
                break;  // the wake-up event and everything else
        }
    };

    auto bitir = [&] {
        std::lock_guard k(ortak_->kilit);
        ortak_->bitti = true;
        ortak_->kuyruk.clear();
    };
    try {
        while (!kabuk.bitsin) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, en_uzun_bekleme_ms)) {
                isle(e);
                while (!kabuk.bitsin && SDL_PollEvent(&e)) isle(e);
            }
            std::deque<Olay> gelen;
            {
                std::lock_guard k(ortak_->kilit);
                gelen.swap(ortak_->kuyruk);
            }
            for (auto& o : gelen) {
                if (kabuk.bitsin) break;
                gv.olay_isle(std::move(o), kabuk);
            }
            if (kabuk.bitsin || !gv.cizim_gerekli()) continue;
            const auto [boyut, olcek] = cizici.boyut();
            s = olcek;
            if (cizici.dogrudan_ciz(gv, boyut.first, boyut.second, s)) continue;
            const auto tampon = gv.ciz(static_cast<uint32_t>(std::max(boyut.first, 0)),
                                       static_cast<uint32_t>(std::max(boyut.second, 0)), s);
            if (!tampon.empty()) cizici.goster(tampon, boyut.first, boyut.second);
        }
    } catch (...) {
        bitir();
        throw;
    }
    bitir();
}

}  // namespace movra_connect::goruntuleyici
