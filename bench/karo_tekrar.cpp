// karo-tekrar: replays a folder of recorded BGRA frames through the tile
// planner and a viewer canvas (mode karo), or through the H.264 encoder and
// decoder (mode h264), and prints per-frame and summary figures as
// tab-separated lines.
//
//   karo-tekrar KLASOR --genislik W --yukseklik H [--kip karo|h264|zstd]
//               [--butce BAYT] [--is-parcacigi N] [--kbit K] [--fps F] [--alan]
//               [--on-hazirla]
//
// The folder holds 000.bgra, 001.bgra, ... (taken in name order), each exactly
// W x H x 4 bytes, rows top to bottom without gaps (karo-kayit records real
// desktops in this form).
//
// Mode zstd is a yardstick: every whole frame compressed with zstd level 1
// into a new buffer, timed like a planner frame (the first one in a fresh
// process, as the planner's first is).
//
// With --on-hazirla the planner is readied for the frames' size before the
// first frame (as the host does while it captures it), outside the timing;
// a comment line gives what that took.
//
// With --alan each frame of mode karo carries the area where it differs
// from the frame before (the smallest rectangle around the changed pixels,
// found outside the timing), as an exact screen capturer gives it.
//
// Mode karo also counts, per frame, the viewer's tiles that differ from the
// recorded frame beyond JPEG error (`farkli`: neither the frame's tile nor
// what a quality-70 or quality-90 JPEG of it decodes to); the summary line gives the
// lowest whole-frame PSNR and the total and largest per-frame counts.
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cekirdek/hata.h"
#include "cekirdek/karo_plan.h"
#include "cekirdek/kodlama.h"
#include "cekirdek/mesaj_temel.h"

namespace {

using namespace cekirdek;
namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

constexpr uint32_t varsayilan_kbit = 4000;
constexpr uint32_t varsayilan_fps = 30;

struct Secenekler {
    fs::path klasor;
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    std::string kip = "karo";
    std::size_t butce = std::size_t(-1);
    unsigned is_parcacigi = kaydirma::is_parcacigi_sayisi();
    uint32_t kbit = varsayilan_kbit;
    uint32_t fps = varsayilan_fps;
    bool alan = false;
    bool on_hazirla = false;
};

uint64_t sayi(const std::string& bayrak, const std::string& metin) {
    std::size_t son = 0;
    uint64_t v = 0;
    try {
        v = std::stoull(metin, &son);
    } catch (const std::exception&) {
        son = 0;
    }
    if (son != metin.size() || metin.empty() || metin[0] == '-') {
        throw Hata(bayrak + " için geçersiz sayı: " + metin);
    }
    return v;
}

Secenekler secenekleri_oku(int argc, char** argv) {
    Secenekler s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto deger = [&]() -> std::string {
            if (i + 1 >= argc) throw Hata(a + " bir değer bekliyor");
            return argv[++i];
        };
        if (a == "--genislik") {
            s.genislik = static_cast<uint32_t>(sayi(a, deger()));
        } else if (a == "--yukseklik") {
            s.yukseklik = static_cast<uint32_t>(sayi(a, deger()));
        } else if (a == "--kip") {
            s.kip = deger();
            if (s.kip != "karo" && s.kip != "h264" && s.kip != "zstd")
                throw Hata("bilinmeyen kip: " + s.kip);
        } else if (a == "--butce") {
            s.butce = static_cast<std::size_t>(sayi(a, deger()));
        } else if (a == "--is-parcacigi") {
            s.is_parcacigi = static_cast<unsigned>(std::max<uint64_t>(1, sayi(a, deger())));
        } else if (a == "--kbit") {
            s.kbit = static_cast<uint32_t>(sayi(a, deger()));
        } else if (a == "--alan") {
            s.alan = true;
        } else if (a == "--on-hazirla") {
            s.on_hazirla = true;
        } else if (a == "--fps") {
            s.fps = static_cast<uint32_t>(std::clamp<uint64_t>(sayi(a, deger()), 1, 255));
        } else if (!a.empty() && a[0] == '-') {
            throw Hata("bilinmeyen seçenek: " + a);
        } else if (s.klasor.empty()) {
            s.klasor = a;
        } else {
            throw Hata("fazla argüman: " + a);
        }
    }
    if (s.klasor.empty() || s.genislik == 0 || s.yukseklik == 0) {
        throw Hata(
            "kullanım: karo-tekrar KLASOR --genislik W --yukseklik H [--kip karo|h264] "
            "[--butce BAYT] [--is-parcacigi N] [--kbit K] [--fps F] [--alan] [--on-hazirla]");
    }
    return s;
}

std::vector<fs::path> kareleri_bul(const fs::path& klasor) {
    std::vector<fs::path> dosyalar;
    for (const auto& g : fs::directory_iterator(klasor)) {
        if (g.is_regular_file() && g.path().extension() == ".bgra") dosyalar.push_back(g.path());
    }
    std::sort(dosyalar.begin(), dosyalar.end());
    if (dosyalar.empty()) throw Hata(klasor.string() + ": .bgra karesi yok");
    return dosyalar;
}

yakalama::Ekran kareyi_oku(const fs::path& yol, uint32_t w, uint32_t h) {
    const uint64_t beklenen = uint64_t{w} * h * 4;
    const uint64_t boyut = fs::file_size(yol);
    if (boyut != beklenen) {
        throw Hata(yol.string() + ": " + std::to_string(boyut) + " bayt, beklenen " +
                   std::to_string(beklenen));
    }
    yakalama::Ekran e;
    e.genislik = w;
    e.yukseklik = h;
    e.pikseller.resize(beklenen);
    std::ifstream f(yol, std::ios::binary);
    if (!f.read(reinterpret_cast<char*>(e.pikseller.data()),
                static_cast<std::streamsize>(beklenen))) {
        throw Hata(yol.string() + ": okunamadı");
    }
    return e;
}

double ms(Saat::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// PSNR over R, G and B of 0x00RRGGBB pixels against a BGRA frame.
double psnr(std::span<const uint32_t> p, const yakalama::Ekran& e) {
    if (p.size() * 4 != e.pikseller.size()) return 0;
    double toplam = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const double f = double((p[i] >> (8 * k)) & 0xFF) - e.pikseller[4 * i + k];
            toplam += f * f;
        }
    }
    if (toplam == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * 3.0 * double(p.size()) / toplam);
}

std::string psnr_metni(double d) {
    if (std::isinf(d)) return "inf";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", d);
    return b;
}

std::string ms_metni(double d) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", d);
    return b;
}

// One tile of the viewer's pixels and of the frame, as 0x00RRGGBB.
struct KaroCifti {
    std::vector<uint32_t> goruntuleyici;
    std::vector<uint32_t> kaynak;
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
};

KaroCifti karo_al(std::span<const uint32_t> p, const yakalama::Ekran& e, uint32_t x0, uint32_t y0) {
    KaroCifti k;
    k.genislik = std::min(e.genislik - x0, karo::karo_kenari);
    k.yukseklik = std::min(e.yukseklik - y0, karo::karo_kenari);
    for (uint32_t y = y0; y < y0 + k.yukseklik; ++y) {
        for (uint32_t x = x0; x < x0 + k.genislik; ++x) {
            const std::size_t i = std::size_t{y} * e.genislik + x;
            k.goruntuleyici.push_back(p[i]);
            k.kaynak.push_back(uint32_t{e.pikseller[4 * i]} |
                               uint32_t{e.pikseller[4 * i + 1]} << 8 |
                               uint32_t{e.pikseller[4 * i + 2]} << 16);
        }
    }
    return k;
}

// The tile as a viewer shows it after a JPEG of it at `kalite`: the cell
// padded by edge replication as the writer does, encoded alone, decoded and
// cut back to the tile (a strip decodes each cell as if it were alone).
std::vector<uint32_t> jpeg_gibi(const KaroCifti& k, int kalite) {
    std::vector<uint32_t> hucre(karo::karo_piksel);
    for (uint32_t y = 0; y < karo::karo_kenari; ++y) {
        for (uint32_t x = 0; x < karo::karo_kenari; ++x) {
            hucre[y * karo::karo_kenari + x] =
                k.kaynak[std::min(y, k.yukseklik - 1) * k.genislik + std::min(x, k.genislik - 1)];
        }
    }
    const auto resim =
        karo::jpeg_coz(karo::jpeg_kodla(hucre, karo::karo_kenari, karo::karo_kenari, kalite));
    std::vector<uint32_t> kirpik;
    for (uint32_t y = 0; y < k.yukseklik; ++y) {
        for (uint32_t x = 0; x < k.genislik; ++x) {
            kirpik.push_back(resim.pikseller[y * karo::karo_kenari + x]);
        }
    }
    return kirpik;
}

// Tiles of the viewer that differ from the source beyond JPEG error: equal
// neither to the recorded frame's tile nor to what a quality-70 or
// quality-90 JPEG of it decodes to. The ground truth is the recorded frame,
// not the planner's mirror.
std::size_t farkli_karolar(std::span<const uint32_t> p, const yakalama::Ekran& e) {
    if (p.size() * 4 != e.pikseller.size()) return p.size();
    const uint32_t sutunlar = karo::karo_sayisi(e.genislik);
    const std::size_t adet = std::size_t{sutunlar} * karo::karo_sayisi(e.yukseklik);
    std::size_t farkli = 0;
    for (std::size_t i = 0; i < adet; ++i) {
        const auto x0 = static_cast<uint32_t>(i % sutunlar) * karo::karo_kenari;
        const auto y0 = static_cast<uint32_t>(i / sutunlar) * karo::karo_kenari;
        const KaroCifti k = karo_al(p, e, x0, y0);
        if (k.goruntuleyici == k.kaynak ||
            k.goruntuleyici == jpeg_gibi(k, karo::jpeg_kalite_dusuk) ||
            k.goruntuleyici == jpeg_gibi(k, karo::jpeg_kalite_yuksek)) {
            continue;
        }
        ++farkli;
    }
    return farkli;
}

struct Ozet {
    std::vector<uint64_t> bayt;
    std::vector<double> sure;
    double asgari_psnr = INFINITY;
    std::size_t farkli_toplam = 0;
    std::size_t farkli_azami = 0;
    bool karo = false;  // the tile counts apply (mode karo)
};

template <class T>
T yuzdelik(std::vector<T> v, double oran) {
    if (v.empty()) return T{};
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(oran * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

void ozeti_yaz(const Ozet& o) {
    uint64_t toplam = 0;
    for (uint64_t b : o.bayt) toplam += b;
    const std::vector<uint64_t> bayt(o.bayt.begin() + 1, o.bayt.end());
    const std::vector<double> sure(o.sure.begin() + 1, o.sure.end());
    std::cout << "# toplam_bayt\tilk_bayt\tilk_ms\tmedyan_bayt\tp90_bayt\tmedyan_ms\tp90_ms"
                 "\tasgari_psnr\tfarkli_toplam\tfarkli_azami\n"
              << "toplam\t" << toplam << '\t' << o.bayt[0] << '\t' << ms_metni(o.sure[0]) << '\t'
              << yuzdelik(bayt, 0.5) << '\t' << yuzdelik(bayt, 0.9) << '\t'
              << ms_metni(yuzdelik(sure, 0.5)) << '\t' << ms_metni(yuzdelik(sure, 0.9)) << '\t'
              << psnr_metni(o.asgari_psnr) << '\t'
              << (o.karo ? std::to_string(o.farkli_toplam) : "-") << '\t'
              << (o.karo ? std::to_string(o.farkli_azami) : "-") << '\n';
}

// The smallest rectangle around the pixels where `yeni` differs from `eski`
// (same size); empty when none does.
yakalama::Alan fark_alani(const yakalama::Ekran& eski, const yakalama::Ekran& yeni) {
    const uint32_t w = yeni.genislik;
    yakalama::Alan a{w, yeni.yukseklik, 0, 0};
    for (uint32_t y = 0; y < yeni.yukseklik; ++y) {
        const uint8_t* e = eski.pikseller.data() + std::size_t{y} * w * 4;
        const uint8_t* n = yeni.pikseller.data() + std::size_t{y} * w * 4;
        if (std::memcmp(e, n, std::size_t{w} * 4) == 0) continue;
        uint32_t x0 = 0, x1 = w;
        while (std::memcmp(e + 4 * x0, n + 4 * x0, 4) == 0) ++x0;
        while (std::memcmp(e + 4 * (x1 - 1), n + 4 * (x1 - 1), 4) == 0) --x1;
        a = {std::min(a.x0, x0), std::min(a.y0, y), std::max(a.x1, x1), y + 1};
    }
    return a.bos_mu() ? yakalama::Alan{} : a;
}

void zstd_kipi(const Secenekler& s, const std::vector<fs::path>& dosyalar) {
    Ozet ozet;
    std::cout << "# kare\tbayt\tzstd_ms\n";
    for (std::size_t i = 0; i < dosyalar.size(); ++i) {
        const auto ekran = kareyi_oku(dosyalar[i], s.genislik, s.yukseklik);
        const auto bas = Saat::now();
        std::vector<uint8_t> cikti(ZSTD_compressBound(ekran.pikseller.size()));
        const std::size_t n = ZSTD_compress(cikti.data(), cikti.size(), ekran.pikseller.data(),
                                            ekran.pikseller.size(), 1);
        const double sure = ms(Saat::now() - bas);
        if (ZSTD_isError(n)) throw Hata("zstd: " + std::string(ZSTD_getErrorName(n)));
        ozet.bayt.push_back(n);
        ozet.sure.push_back(sure);
        std::cout << i << '\t' << n << '\t' << ms_metni(sure) << '\n';
    }
    ozeti_yaz(ozet);
}

void karo_kipi(const Secenekler& s, const std::vector<fs::path>& dosyalar) {
    karo_plan::KaroKodlayici plan(s.is_parcacigi);
    if (s.on_hazirla) {
        const auto bas = Saat::now();
        plan.on_hazirla(s.genislik, s.yukseklik);
        std::cout << "# on_hazirla_ms " << ms_metni(ms(Saat::now() - bas)) << '\n';
    }
    karo::Tuval tuval;
    const auto aralik = std::chrono::milliseconds(1000 / s.fps);
    const karo_plan::Zaman t0{};
    uint32_t numara = 0x80000000;
    Ozet ozet;
    ozet.karo = true;
    std::cout << "# kare\tbayt\tplan_ms\tuygula_ms\tduz\tpalet\tkayipsiz\tjpeg\tkopya\tpsnr"
                 "\tfarkli\n";
    std::optional<yakalama::Ekran> onceki;
    for (std::size_t i = 0; i < dosyalar.size(); ++i) {
        auto ekran = kareyi_oku(dosyalar[i], s.genislik, s.yukseklik);
        if (s.alan && onceki) ekran.degisen = fark_alani(*onceki, ekran);
        const auto simdi = t0 + aralik * static_cast<int64_t>(i);
        const auto bas = Saat::now();
        plan.ekran(ekran, simdi);
        const auto g = plan.guncelleme(++numara, s.butce, simdi);
        const double plan_ms = ms(Saat::now() - bas);
        uint64_t bayt = 0;
        double uygula_ms = 0;
        std::size_t sayac[4] = {};
        std::size_t kopya = 0;
        if (g) {
            const auto baytlar = mesaj::kodla(*g);
            bayt = baytlar.size();
            const auto ubas = Saat::now();
            tuval.uygula(mesaj::coz<karo::KaroGuncelleme>(baytlar));
            uygula_ms = ms(Saat::now() - ubas);
            for (const auto& k : g->karolar) ++sayac[k.tur.index()];
            kopya = g->kopyalar.size();
            plan.onaylandi(numara);
        }
        const double d = psnr(tuval.pikseller(), ekran);
        const std::size_t farkli = farkli_karolar(tuval.pikseller(), ekran);
        ozet.bayt.push_back(bayt);
        ozet.sure.push_back(plan_ms);
        ozet.asgari_psnr = std::min(ozet.asgari_psnr, d);
        ozet.farkli_toplam += farkli;
        ozet.farkli_azami = std::max(ozet.farkli_azami, farkli);
        if (s.alan) onceki = ekran;
        std::cout << i << '\t' << bayt << '\t' << ms_metni(plan_ms) << '\t' << ms_metni(uygula_ms)
                  << '\t' << sayac[0] << '\t' << sayac[1] << '\t' << sayac[2] << '\t' << sayac[3]
                  << '\t' << kopya << '\t' << psnr_metni(d) << '\t' << farkli << '\n';
    }
    ozeti_yaz(ozet);
}

void h264_kipi(const Secenekler& s, const std::vector<fs::path>& dosyalar) {
    auto kodlayici = kodlama::Kodlayici::yeni();
    auto cozucu = kodlama::Cozucu::yeni();
    std::vector<uint32_t> son_resim;
    Ozet ozet;
    std::cout << "# kare\tbayt\tkodla_ms\tcoz_ms\tpsnr\n";
    for (std::size_t i = 0; i < dosyalar.size(); ++i) {
        const auto ekran = kareyi_oku(dosyalar[i], s.genislik, s.yukseklik);
        const auto bas = Saat::now();
        const auto kare = kodlayici.kodla(ekran, s.kbit, static_cast<uint8_t>(s.fps), i == 0);
        const double kodla_ms = ms(Saat::now() - bas);
        double coz_ms = 0;
        if (!kare.veri.empty()) {
            const auto cbas = Saat::now();
            auto resim = cozucu.coz(kare.veri);
            coz_ms = ms(Saat::now() - cbas);
            if (resim) son_resim = std::move(resim->pikseller);
        }
        const double d = psnr(son_resim, ekran);
        ozet.bayt.push_back(kare.veri.size());
        ozet.sure.push_back(kodla_ms);
        ozet.asgari_psnr = std::min(ozet.asgari_psnr, d);
        std::cout << i << '\t' << kare.veri.size() << '\t' << ms_metni(kodla_ms) << '\t'
                  << ms_metni(coz_ms) << '\t' << psnr_metni(d) << '\n';
    }
    ozeti_yaz(ozet);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Secenekler s = secenekleri_oku(argc, argv);
        const auto dosyalar = kareleri_bul(s.klasor);
        if (s.kip == "karo") {
            karo_kipi(s, dosyalar);
        } else if (s.kip == "zstd") {
            zstd_kipi(s, dosyalar);
        } else {
            h264_kipi(s, dosyalar);
        }
    } catch (const std::exception& e) {
        std::cerr << "Hata: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
