// etiket: arayuz
// maliyet: 27
// The window's self-update against a real HTTP server on 127.0.0.1: the
// signed manifest made with the publisher's own tools, the download's
// retryable and final failures, its size cap and digest check, the private
// folder it writes into, the installation step that changes nothing, and
// the window's update state driven through its messages and its strip.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "arayuz/gorunumler.h"
#include "arayuz/kosucu.h"
#include "arayuz/mod.h"
#include "dosya_icerigi.h"
#include "gecici_klasor.h"
#include "guncelleme.h"
#include "http_sunucusu.h"

namespace movra_connect::arayuz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sinama::dosya_oku;
using sinama::dosya_yaz;
using sinama::HttpSunucusu;

// SHA-256 as 64 lower-case hex digits, by libsodium's one-shot function
// (the download streams it piece by piece).
std::string sha256(std::string_view veri) {
    unsigned char ozet[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(ozet, reinterpret_cast<const unsigned char*>(veri.data()), veri.size());
    char hex[2 * sizeof ozet + 1];
    sodium_bin2hex(hex, sizeof hex, ozet, sizeof ozet);
    return hex;
}

std::string rastgele(std::size_t n, unsigned tohum) {
    std::mt19937 r(tohum);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(r());
    return s;
}

constexpr uint64_t bu_yapi = 1'795'691'885;
constexpr std::size_t boyut = 200'000;  // 0.19 MB

// The publisher: a fresh signing key, manifests signed with its tools.
struct Yayinci {
    GeciciKlasor klasor{"gd-yayinci"};
    std::string acik = guncelleme::anahtar_uret(klasor.yol() / "imza.anahtar");

    std::string bildirim(const std::string& surum, uint64_t yapi, std::string_view kalip) const {
        nlohmann::json belge = {{"surum", surum},
                                {"yapi", yapi},
                                {"boyut", kalip.size()},
                                {"sha256", sha256(kalip)},
                                {"notlar", ""}};
        const std::string metin = belge.dump();
        dosya_yaz(klasor.yol() / "surum.json", metin);
        const std::string imza =
            guncelleme::imzala(klasor.yol() / "surum.json", klasor.yol() / "imza.anahtar");
        return nlohmann::json{{"belge", metin}, {"imza", imza}}.dump();
    }
};

const std::string bildirim_yolu = "/surum/mac.json";
const std::string kalip_yolu = "/indir/Movra-Zoredez.dmg";

struct Kurulum {
    HttpSunucusu sunucu;
    Yayinci yayinci;
    GeciciKlasor indirme{"gd-indirme"};
    std::string kalip = rastgele(boyut, 1);

    GuncellemeAyari ayar() {
        GuncellemeAyari a;
        const std::string site = sunucu.adres("");
        const std::string anahtar = yayinci.acik;
        a.sunucudaki = [site, anahtar] { return guncelleme::sunucudaki(site, anahtar); };
        a.indirme_adresi = sunucu.adres(kalip_yolu);
        a.klasor = [yol = indirme.yol()] { return yol; };
        a.deneme_araligi = 10ms;
        a.denetim_araligi = 24h;
        a.bu_yapi = bu_yapi;
        return a;
    }
    guncelleme::Surum yayinla(const std::string& govde, uint64_t yapi = bu_yapi + 10) {
        sunucu.yanitla(bildirim_yolu, {{200, yayinci.bildirim("2.4.0", yapi, govde)}});
        return guncelleme::sunucudaki(sunucu.adres(""), yayinci.acik);
    }
    // Files left anywhere below the download folder.
    std::vector<fs::path> kalanlar() const {
        std::vector<fs::path> v;
        for (const auto& g : fs::recursive_directory_iterator(indirme.yol()))
            if (g.is_regular_file()) v.push_back(g.path());
        return v;
    }
};

using Sonuc = std::variant<Guncelleme::Indirilen, std::string>;

Sonuc indir(Kurulum& k, const guncelleme::Surum& s, std::atomic<uint64_t>& alinan) {
    return guncelleme_isi::indir(k.ayar(), s, alinan, std::stop_token{});
}

TEST(Indirme, DogrulanmisDosyaOzelKlasorde) {
    Kurulum k;
    auto s = k.yayinla(k.kalip);
    k.sunucu.yanitla(kalip_yolu, {{200, k.kalip}});
    std::atomic<uint64_t> alinan{0};
    auto sonuc = indir(k, s, alinan);
    ASSERT_TRUE(std::holds_alternative<Guncelleme::Indirilen>(sonuc)) << std::get<1>(sonuc);
    const auto& i = std::get<Guncelleme::Indirilen>(sonuc);
    // The bytes are the server's, byte for byte.
    EXPECT_EQ(dosya_oku(i.dosya), k.kalip);
    EXPECT_EQ(alinan.load(), boyut);
    EXPECT_EQ(i.dosya.filename(), "Movra Zoredez " + std::to_string(bu_yapi + 10) + ".dmg");
    // A folder made for this download, below the download folder, that
    // only this user may enter; the file only this user may read.
    const fs::path klasor = i.dosya.parent_path();
    EXPECT_EQ(klasor.parent_path(), k.indirme.yol());
    struct stat b {};
    ASSERT_EQ(::lstat(klasor.c_str(), &b), 0);
    EXPECT_TRUE(S_ISDIR(b.st_mode));
    EXPECT_EQ(b.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(i.dosya.c_str(), &b), 0);
    EXPECT_EQ(b.st_mode & 077, 0u);
    EXPECT_EQ(k.sunucu.sayi(kalip_yolu), 1);

    // A second download never reuses the first one's folder or name.
    std::atomic<uint64_t> ikinci{0};
    auto sonra = indir(k, s, ikinci);
    ASSERT_TRUE(std::holds_alternative<Guncelleme::Indirilen>(sonra));
    EXPECT_NE(std::get<Guncelleme::Indirilen>(sonra).dosya.parent_path(), klasor);
}

TEST(Indirme, YenidenDenenenVeKesinHatalar) {
    struct Ornek {
        const char* ad;
        HttpSunucusu::Yanit yanit;
        std::string metin;
        int indirme_istegi;  // attempts made
        uint64_t son_alinan;
        std::chrono::seconds dusuk_hiz_suresi = std::chrono::seconds(30);
    };
    const std::string kalip = rastgele(boyut, 1);
    std::string bozuk = kalip;
    bozuk[boyut / 2] ^= 1;
    const std::vector<Ornek> ornekler = {
        {"bir_bayt_eksik",
         {200, kalip.substr(0, boyut - 1)},
         "İndirme eksik kaldı (0.2 / 0.2 MB); kurulmadı",
         3,
         boyut - 1},
        // A longer body is read only up to the size and one byte more.
        {"fazla_uzun",
         {200, kalip + rastgele(300'000, 2)},
         "İndirme eksik kaldı (0.2 / 0.2 MB); kurulmadı",
         3,
         boyut + 1},
        {"yarida_kesildi",
         {200, kalip, std::nullopt, std::size_t{100'000}},
         "İndirme yarıda kesildi (0.1 / 0.2 MB): sunucu bağlantıyı erken kapattı",
         3,
         100'000},
        // Part of the body, then silence: the transfer is given up once
        // nothing moved for the set time.
        {"sunucu_sustu",
         {.govde = kalip, .kes = 100'000, .sus = true},
         "İndirme yarıda kesildi (0.1 / 0.2 MB): sunucu veri göndermeyi bıraktı",
         3,
         100'000,
         2s},
        {"sunucu_hatasi", {404, "yok"}, "sunucu 404 döndü", 3, 0},
        {"bos_govde", {200, ""}, "İndirme eksik kaldı (0.0 / 0.2 MB); kurulmadı", 3, 0},
        // Same size, one bit changed: refused at once while the manifest
        // stays the same.
        {"degistirilmis",
         {200, bozuk},
         "İndirilen dosya imzalı sürüm bilgisiyle tutmuyor (değiştirilmiş olabilir); kurulmadı",
         1,
         boyut},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        Kurulum k;
        auto s = k.yayinla(kalip);
        k.sunucu.yanitla(kalip_yolu, {o.yanit});
        auto ayar = k.ayar();
        ayar.dusuk_hiz_suresi = o.dusuk_hiz_suresi;
        std::atomic<uint64_t> alinan{0};
        auto sonuc = guncelleme_isi::indir(ayar, s, alinan, std::stop_token{});
        ASSERT_TRUE(std::holds_alternative<std::string>(sonuc));
        EXPECT_EQ(std::get<std::string>(sonuc), o.metin);
        EXPECT_EQ(k.sunucu.sayi(kalip_yolu), o.indirme_istegi);
        EXPECT_EQ(alinan.load(), o.son_alinan);
        // Every attempt asked for the manifest again (and a final failure
        // once more to see whether it changed).
        EXPECT_GE(k.sunucu.sayi(bildirim_yolu), o.indirme_istegi + 1);
        // Nothing of a failed download stays.
        EXPECT_TRUE(k.kalanlar().empty());
    }
}

TEST(Indirme, DurdurmaIstegiAktarimiKeser) {
    // The server sends part of the image and then nothing for longer than
    // the test waits: only the stop request can end the download in time.
    Kurulum k;
    auto s = k.yayinla(k.kalip);
    k.sunucu.yanitla(kalip_yolu, {{.govde = k.kalip, .kes = 100'000, .sus = true}});
    auto ayar = k.ayar();
    ayar.dusuk_hiz_suresi = 120s;
    std::atomic<uint64_t> alinan{0};
    std::stop_source kaynak;
    auto is = std::async(std::launch::async, [&] {
        return guncelleme_isi::indir(ayar, s, alinan, kaynak.get_token());
    });
    for (int i = 0; i < 6000 && alinan.load() < 100'000; ++i) std::this_thread::sleep_for(10ms);
    const uint64_t durmadan_once = alinan.load();
    kaynak.request_stop();
    EXPECT_EQ(durmadan_once, 100'000u);
    ASSERT_EQ(is.wait_for(60s), std::future_status::ready);
    auto sonuc = is.get();
    ASSERT_TRUE(std::holds_alternative<std::string>(sonuc));
    EXPECT_EQ(std::get<std::string>(sonuc), "İndirme durduruldu");
    EXPECT_EQ(k.sunucu.sayi(kalip_yolu), 1);
    EXPECT_TRUE(k.kalanlar().empty());
}

TEST(Indirme, UcuncuDenemedeBasari) {
    Kurulum k;
    auto s = k.yayinla(k.kalip);
    k.sunucu.yanitla(kalip_yolu, {{503, "meşgul"}, {200, k.kalip.substr(0, 10)}, {200, k.kalip}});
    std::atomic<uint64_t> alinan{0};
    auto sonuc = indir(k, s, alinan);
    ASSERT_TRUE(std::holds_alternative<Guncelleme::Indirilen>(sonuc)) << std::get<1>(sonuc);
    EXPECT_EQ(k.sunucu.sayi(kalip_yolu), 3);
    EXPECT_EQ(k.kalanlar().size(), 1u);
}

TEST(Indirme, DegisenBildirimleYeniHedef) {
    Kurulum k;
    const std::string eski = k.kalip, yeni = rastgele(boyut, 3);
    auto istenen = k.yayinla(eski);
    // The first download brings the newer image while the manifest still
    // names the old one: a digest failure. The manifest then names the
    // newer build, which the next attempt takes.
    k.sunucu.yanitla(bildirim_yolu, {{200, k.yayinci.bildirim("2.4.0", bu_yapi + 10, eski)},
                                     {200, k.yayinci.bildirim("2.5.0", bu_yapi + 20, yeni)}});
    k.sunucu.yanitla(kalip_yolu, {{200, yeni}});
    std::atomic<uint64_t> alinan{0};
    auto sonuc = indir(k, istenen, alinan);
    ASSERT_TRUE(std::holds_alternative<Guncelleme::Indirilen>(sonuc)) << std::get<1>(sonuc);
    const auto& i = std::get<Guncelleme::Indirilen>(sonuc);
    EXPECT_EQ(i.surum.surum, "2.5.0");
    EXPECT_EQ(dosya_oku(i.dosya), yeni);
    EXPECT_EQ(k.sunucu.sayi(kalip_yolu), 2);
}

TEST(Indirme, EskiBildirimHedefiDegistirmez) {
    Kurulum k;
    auto istenen = k.yayinla(k.kalip);
    // The manifest now offers an older build than the one asked for: the
    // version asked for stays the target.
    k.sunucu.yanitla(bildirim_yolu,
                     {{200, k.yayinci.bildirim("2.3.0", bu_yapi + 5, rastgele(10, 4))}});
    k.sunucu.yanitla(kalip_yolu, {{200, k.kalip}});
    std::atomic<uint64_t> alinan{0};
    auto sonuc = indir(k, istenen, alinan);
    ASSERT_TRUE(std::holds_alternative<Guncelleme::Indirilen>(sonuc)) << std::get<1>(sonuc);
    EXPECT_EQ(std::get<Guncelleme::Indirilen>(sonuc).surum.surum, "2.4.0");
}

TEST(Indirme, KlasorAcilamazsaKesinHata) {
    Kurulum k;
    auto s = k.yayinla(k.kalip);
    k.sunucu.yanitla(kalip_yolu, {{200, k.kalip}});
    auto ayar = k.ayar();
    ayar.klasor = [yol = k.indirme.yol() / "yok" / "hic"] { return yol; };
    std::atomic<uint64_t> alinan{0};
    auto sonuc = guncelleme_isi::indir(ayar, s, alinan, std::stop_token{});
    ASSERT_TRUE(std::holds_alternative<std::string>(sonuc));
    EXPECT_EQ(std::get<std::string>(sonuc), "No such file or directory");
    EXPECT_EQ(k.sunucu.sayi(kalip_yolu), 1);
}

TEST(Kurulum, PlatformHatasiVeHicbirSeyeDokunmaz) {
    Kurulum k;
    auto s = k.yayinla(k.kalip);
    k.sunucu.yanitla(kalip_yolu, {{200, k.kalip}});
    std::atomic<uint64_t> alinan{0};
    auto sonuc = indir(k, s, alinan);
    ASSERT_TRUE(std::holds_alternative<Guncelleme::Indirilen>(sonuc));
    const auto i = std::get<Guncelleme::Indirilen>(sonuc);
    const auto once = fs::last_write_time(i.dosya);
    EXPECT_EQ(guncelleme_isi::kur(i),
              "Güncelleme bu sistemde kurulamaz: 2.4.0 sürümü indirildi ve doğrulandı, ancak "
              "yalnız macOS disk kalıbı olarak yayımlanıyor. Bu sistemde güncellemeler paket "
              "yöneticisiyle kurulur.");
    EXPECT_EQ(dosya_oku(i.dosya), k.kalip);
    EXPECT_EQ(fs::last_write_time(i.dosya), once);
    EXPECT_EQ(k.kalanlar(), std::vector<fs::path>{i.dosya});

    // A file changed after the download is refused.
    std::string bozuk = k.kalip;
    bozuk[0] ^= 1;
    dosya_yaz(i.dosya, bozuk);
    EXPECT_EQ(guncelleme_isi::kur(i),
              "İndirilen dosya imzalı sürüm bilgisiyle tutmuyor (değiştirilmiş olabilir); "
              "kurulmadı");
    // A link put in its place is not followed.
    fs::remove(i.dosya);
    const fs::path hedef = k.indirme.yol() / "baska";
    dosya_yaz(hedef, k.kalip);
    fs::create_symlink(hedef, i.dosya);
    EXPECT_NE(guncelleme_isi::kur(i).find("symbolic"), std::string::npos);
}

// ---- The window ------------------------------------------------------------

struct Pencere {
    Kurulum k;
    GeciciKlasor veri{"gd-veri"};
    Kosucu kosucu{{1000, 700}};
    std::unique_ptr<Arayuz> a;
    std::vector<Eylem> eylemler;

    explicit Pencere(std::function<void(GuncellemeAyari&)> degistir = {}) {
        Ortam o{veri.yol(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        o.guncelleme = k.ayar();
        if (degistir) degistir(*o.guncelleme);
        a = Arayuz::yeni(kosucu.baglam(), std::move(o));
    }
    void ciz() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##deneme", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        a->mesajlari_al();
        gorunumler::serit_alani(*a, Palet::sec(false), eylemler);
        ImGui::End();
    }
    void kare() {
        kosucu.kare([this] { ciz(); });
    }
    // Frames until `kosul` holds: generous, for a loaded machine.
    template <class F>
    bool bekle(F kosul) {
        for (int i = 0; i < 6000; ++i) {
            kare();
            if (kosul()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Every text drawn in the last frame, in order.
    std::string yazilar() const {
        std::string s;
        for (const auto& y : kosucu.kayit().yazilar) s += y.metin;
        return s;
    }
};

template <class T>
bool durum_mu(const Guncelleme& g) {
    return std::holds_alternative<T>(g.deger);
}

TEST(PencereGuncelleme, ElleDenetimIndirmeVeKurulum) {
    Pencere p;
    p.k.yayinla(p.k.kalip);
    p.k.sunucu.yanitla(kalip_yolu, {{200, p.k.kalip}});
    p.a->guncellemeleri_denetle();
    EXPECT_TRUE(std::holds_alternative<ElleDenetim::Soruluyor>(p.a->elle_denetim.deger));
    // A second check while the first runs changes nothing.
    p.a->guncellemeleri_denetle();
    // The window's own periodic check may bring the version first: the
    // manual check's answer is waited for as well.
    ASSERT_TRUE(p.bekle(
        [&] { return !std::holds_alternative<ElleDenetim::Soruluyor>(p.a->elle_denetim.deger); }));
    EXPECT_TRUE(durum_mu<Guncelleme::Hazir>(p.a->guncelleme));
    EXPECT_TRUE(std::holds_alternative<ElleDenetim::Bos>(p.a->elle_denetim.deger));
    p.kare();
    EXPECT_NE(p.yazilar().find("Yeni sürüm hazır: 2.4.0"), std::string::npos);
    // 200,000 bytes: 0 MB.
    EXPECT_NE(p.yazilar().find("0 MB · imzalı; indirildikten sonra doğrulanıp kurulur."),
              std::string::npos);

    p.kosucu.tikla("İndir ve kur", [&] { p.ciz(); });
    // The download ends in the installation, whose error keeps no version.
    ASSERT_TRUE(p.bekle([&] { return durum_mu<Guncelleme::Hata>(p.a->guncelleme); }));
    const auto& h = std::get<Guncelleme::Hata>(p.a->guncelleme.deger);
    EXPECT_NE(h.metin.find("paket yöneticisiyle kurulur"), std::string::npos) << h.metin;
    EXPECT_FALSE(h.surum);
    EXPECT_EQ(p.k.sunucu.sayi(kalip_yolu), 1);
    p.kare();
    EXPECT_NE(p.yazilar().find("Güncelleme yapılamadı"), std::string::npos);
    EXPECT_EQ(p.kosucu.kayit().alan("Yeniden dene"), nullptr);
}

TEST(PencereGuncelleme, BasarisizIndirmeYenidenDenenir) {
    Pencere p;
    auto s = p.k.yayinla(p.k.kalip);
    p.k.sunucu.yanitla(kalip_yolu, {{404, "yok"}});
    p.a->guncelleme.deger = Guncelleme::Hazir{s};
    p.a->guncellemeyi_indir();
    ASSERT_TRUE(p.bekle([&] { return durum_mu<Guncelleme::Hata>(p.a->guncelleme); }));
    const auto& h = std::get<Guncelleme::Hata>(p.a->guncelleme.deger);
    EXPECT_EQ(h.metin, "sunucu 404 döndü");
    ASSERT_TRUE(h.surum);
    p.kare();
    EXPECT_NE(p.yazilar().find("sunucu 404 döndü"), std::string::npos);
    p.k.sunucu.yanitla(kalip_yolu, {{200, p.k.kalip}});
    p.kosucu.tikla("Yeniden dene", [&] { p.ciz(); });
    EXPECT_FALSE(durum_mu<Guncelleme::Hata>(p.a->guncelleme));
    ASSERT_TRUE(p.bekle([&] { return durum_mu<Guncelleme::Hata>(p.a->guncelleme); }));
    EXPECT_NE(std::get<Guncelleme::Hata>(p.a->guncelleme.deger).metin.find("paket yöneticisiyle"),
              std::string::npos);
}

TEST(PencereGuncelleme, PeriyodikDenetim) {
    struct Ornek {
        const char* ad;
        uint64_t yapi;
        bool hazir;
    };
    // The same build as this one is not newer.
    for (const auto& o : {Ornek{"ayni", bu_yapi, false}, Ornek{"yeni", bu_yapi + 1, true}}) {
        SCOPED_TRACE(o.ad);
        Pencere p([](GuncellemeAyari& a) { a.denetim_araligi = 50ms; });
        p.a->guncelleme.deger = Guncelleme::Hata{"önceki", std::nullopt};
        // The window started its periodic check; it finds the manifest at
        // one of its next rounds.
        p.k.yayinla(p.k.kalip, o.yapi);
        ASSERT_TRUE(p.bekle([&] { return !durum_mu<Guncelleme::Hata>(p.a->guncelleme); }));
        EXPECT_EQ(durum_mu<Guncelleme::Hazir>(p.a->guncelleme), o.hazir);
        EXPECT_EQ(durum_mu<Guncelleme::Yok>(p.a->guncelleme), !o.hazir);
        // It keeps checking.
        const int once = p.k.sunucu.sayi(bildirim_yolu);
        ASSERT_TRUE(p.bekle([&] { return p.k.sunucu.sayi(bildirim_yolu) > once; }));
    }
}

TEST(PencereGuncelleme, IndirmeSirasindaDenetimSonucuYokSayilir) {
    Pencere p;
    auto sayac = std::make_shared<std::atomic<uint64_t>>(5);
    guncelleme::Surum s{"2.4.0", bu_yapi + 1, 10, std::string(64, 'a'), ""};
    p.a->guncelleme.deger = Guncelleme::Indiriliyor{s, sayac};
    Mesaj::GuncellemeVar var{std::nullopt};
    p.a->guncelleme_mesaji(var);
    EXPECT_TRUE(durum_mu<Guncelleme::Indiriliyor>(p.a->guncelleme));
    // A manual check is refused while downloading.
    p.a->guncellemeleri_denetle();
    EXPECT_TRUE(std::holds_alternative<ElleDenetim::Bos>(p.a->elle_denetim.deger));
    Mesaj::DenetimSonucu hata{std::string("Movra Zoredez sunucusuna ulaşılamadı")};
    p.a->guncelleme_mesaji(hata);
    EXPECT_TRUE(std::holds_alternative<ElleDenetim::Hata>(p.a->elle_denetim.deger));
    EXPECT_TRUE(durum_mu<Guncelleme::Indiriliyor>(p.a->guncelleme));
}

TEST(PencereGuncelleme, AyarsizPencereDenetlemez) {
    GeciciKlasor veri;
    Kosucu kosucu{{800, 600}};
    auto a = Arayuz::yeni(kosucu.baglam(), Ortam{veri.yol(), std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt});
    a->guncellemeleri_denetle();
    ASSERT_TRUE(std::holds_alternative<ElleDenetim::Hata>(a->elle_denetim.deger));
    EXPECT_EQ(std::get<ElleDenetim::Hata>(a->elle_denetim.deger).metin,
              "Güncelleme denetimi bu pencerede kapalı");
}

}  // namespace
}  // namespace movra_connect::arayuz
