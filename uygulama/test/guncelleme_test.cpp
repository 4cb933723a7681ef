// etiket: guncelleme
// The update check against a real HTTP server on loopback, the publisher's
// signing tools checked against RFC 8032 and an independent Ed25519
// implementation (libcrypto), and the files the tools and the clean-up leave.
#include "guncelleme.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ag.h"
#include "cekirdek/hata.h"
#include "gecici_klasor.h"
#include "surum.h"

namespace {

namespace fs = std::filesystem;
using namespace movra_connect;
using namespace std::chrono_literals;

const std::string imza_gecersiz = "Sürüm bilgisinin imzası geçersiz; güncelleme yapılmadı";
const std::string ulasilamadi = "Movra Zoredez sunucusuna ulaşılamadı";

std::string hata_metni(const std::function<void()>& islem) {
    try {
        islem();
    } catch (const cekirdek::Hata& h) {
        return h.what();
    }
    return "(hata yok)";
}

std::string dosya_oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void dosya_yaz(const fs::path& yol, std::string_view icerik) {
    std::ofstream f(yol, std::ios::binary);
    f << icerik;
    if (!f.flush()) throw std::runtime_error("dosya yazılamadı");
}

std::string hex_coz(std::string_view hex) {
    std::string baytlar;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        baytlar.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return baytlar;
}

std::string base64(std::string_view baytlar) {
    std::string metin(4 * ((baytlar.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(metin.data()),
                            reinterpret_cast<const unsigned char*>(baytlar.data()),
                            static_cast<int>(baytlar.size()));
    metin.resize(static_cast<std::size_t>(n));
    return metin;
}

// Base64 with padding to bytes (the padding's zero bytes removed).
std::string base64_coz(std::string_view metin) {
    std::string baytlar(metin.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(baytlar.data()),
                            reinterpret_cast<const unsigned char*>(metin.data()),
                            static_cast<int>(metin.size()));
    if (n < 0) return {};
    baytlar.resize(static_cast<std::size_t>(n) - (metin.ends_with("==")  ? 2
                                                  : metin.ends_with("=") ? 1
                                                                         : 0));
    return baytlar;
}

// Sets (or, with nothing, removes) an environment variable for one scope.
class OrtamDegiskeni {
  public:
    OrtamDegiskeni(const char* ad, std::optional<std::string> deger) : ad_(ad) {
        if (const char* eski = std::getenv(ad)) eski_ = eski;
        if (deger)
            setenv(ad, deger->c_str(), 1);
        else
            unsetenv(ad);
    }
    ~OrtamDegiskeni() {
        if (eski_)
            setenv(ad_, eski_->c_str(), 1);
        else
            unsetenv(ad_);
    }

  private:
    const char* ad_;
    std::optional<std::string> eski_;
};

// A proxy from the machine's environment must not stand between the client
// and the loopback server.
class VekilsizOrtam : public ::testing::Environment {
    void SetUp() override {
        for (const char* ad :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(ad);
    }
};
const auto* vekilsiz = ::testing::AddGlobalTestEnvironment(new VekilsizOrtam);

// A small HTTP/1.1 server on 127.0.0.1, one connection at a time, on its own
// thread. Every request gets the current answer; a silent answer reads the
// request and then says nothing until the client gives up.
class SinamaSunucusu {
  public:
    struct Yanit {
        int durum = 200;
        std::string govde;
        bool sessiz = false;
    };

    SinamaSunucusu() {
        dinleyici_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in adres{};
        adres.sin_family = AF_INET;
        adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t boy = sizeof adres;
        if (dinleyici_ < 0 || ::bind(dinleyici_, reinterpret_cast<sockaddr*>(&adres), boy) != 0 ||
            ::listen(dinleyici_, 8) != 0 ||
            ::getsockname(dinleyici_, reinterpret_cast<sockaddr*>(&adres), &boy) != 0 ||
            ::pipe2(durdur_, O_CLOEXEC) != 0)
            throw std::runtime_error("sınama sunucusu açılamadı");
        port_ = ntohs(adres.sin_port);
        is_ = std::thread([this] { calis(); });
    }
    ~SinamaSunucusu() {
        (void)!::write(durdur_[1], "x", 1);
        is_.join();
        ::close(dinleyici_);
        ::close(durdur_[0]);
        ::close(durdur_[1]);
    }

    std::string site() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void yanitla(Yanit yanit) {
        std::lock_guard kilit(mutex_);
        yanit_ = std::move(yanit);
    }
    std::vector<std::string> istekler() const {
        std::lock_guard kilit(mutex_);
        return istekler_;
    }

  private:
    // Waits for `fd` to become readable; false when the server is stopping.
    bool bekle(int fd) const {
        pollfd p[2] = {{fd, POLLIN, 0}, {durdur_[0], POLLIN, 0}};
        while (::poll(p, 2, -1) < 0)
            if (errno != EINTR) return false;
        return (p[1].revents & POLLIN) == 0;
    }

    void calis() {
        while (bekle(dinleyici_)) {
            int baglanti = ::accept4(dinleyici_, nullptr, nullptr, SOCK_CLOEXEC);
            if (baglanti < 0) continue;
            hizmet_et(baglanti);
            ::close(baglanti);
        }
    }

    void hizmet_et(int baglanti) {
        std::string istek;
        char tampon[4096];
        while (istek.find("\r\n\r\n") == std::string::npos) {
            if (!bekle(baglanti)) return;
            ssize_t n = ::read(baglanti, tampon, sizeof tampon);
            if (n <= 0) return;
            istek.append(tampon, static_cast<std::size_t>(n));
        }
        Yanit yanit;
        {
            std::lock_guard kilit(mutex_);
            auto bas = istek.find(' ') + 1;
            istekler_.push_back(istek.substr(bas, istek.find(' ', bas) - bas));
            yanit = yanit_;
        }
        if (yanit.sessiz) {
            // Until the client closes or the server stops.
            while (bekle(baglanti) && ::read(baglanti, tampon, sizeof tampon) > 0) {
            }
            return;
        }
        std::string metin = "HTTP/1.1 " + std::to_string(yanit.durum) +
                            " Yanit\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(yanit.govde.size()) + "\r\nConnection: close\r\n\r\n" +
                            yanit.govde;
        for (std::size_t gonderilen = 0; gonderilen < metin.size();) {
            ssize_t n = ::send(baglanti, metin.data() + gonderilen, metin.size() - gonderilen,
                               MSG_NOSIGNAL);
            if (n <= 0) return;
            gonderilen += static_cast<std::size_t>(n);
        }
    }

    int dinleyici_ = -1;
    int durdur_[2] = {-1, -1};
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    Yanit yanit_;
    std::vector<std::string> istekler_;
    std::thread is_;
};

// A publisher with a fresh signing key in a private folder.
class Yayinci {
  public:
    Yayinci() : acik_(guncelleme::anahtar_uret(anahtar_yolu())) {}

    fs::path anahtar_yolu() const { return klasor_.yol() / "imza.anahtar"; }
    const std::string& acik() const { return acik_; }

    std::string imzala(std::string_view belge) const {
        const fs::path yol = klasor_.yol() / "surum.json";
        dosya_yaz(yol, belge);
        return guncelleme::imzala(yol, anahtar_yolu());
    }

    // A signature over any bytes, also those imzala refuses to sign.
    std::string ham_imzala(std::string_view belge) const {
        const std::string tohum = dosya_oku(anahtar_yolu());
        unsigned char acik[crypto_sign_PUBLICKEYBYTES], gizli[crypto_sign_SECRETKEYBYTES];
        unsigned char imza[crypto_sign_BYTES];
        crypto_sign_seed_keypair(acik, gizli, reinterpret_cast<const unsigned char*>(tohum.data()));
        crypto_sign_detached(imza, nullptr, reinterpret_cast<const unsigned char*>(belge.data()),
                             belge.size(), gizli);
        return base64(std::string_view(reinterpret_cast<const char*>(imza), sizeof imza));
    }

    // The manifest as the site serves it.
    static std::string bildirim(std::string_view belge, std::string_view imza) {
        return nlohmann::json{{"belge", belge}, {"imza", imza}}.dump();
    }
    std::string imzali_bildirim(std::string_view belge) const {
        return bildirim(belge, imzala(belge));
    }

  private:
    GeciciKlasor klasor_;
    std::string acik_;
};

const std::string ozet64(64, 'a');

std::string belge_metni(uint64_t boyut, const std::string& sha256) {
    return R"({"surum":"2.4.0","yapi":1795700000,"boyut":)" + std::to_string(boyut) +
           R"(,"sha256":")" + sha256 + R"(","notlar":"Yenilikler"})";
}

TEST(Site, OrtamDegiskenindenYaDaYerlesik) {
    struct Ornek {
        const char* ad;
        std::optional<std::string> deger;
        std::string beklenen;
    };
    const std::string yerlesik(ag::yerlesik_site);
    const std::vector<Ornek> ornekler = {
        {"yok", std::nullopt, yerlesik},
        {"uc_egik_cizgi", "http://127.0.0.1:8080///", "http://127.0.0.1:8080"},
        {"egik_cizgisiz", "https://ornek.test/alt", "https://ornek.test/alt"},
        {"yalniz_egik_cizgi", "///", ""},
        {"bos", "", ""},
        {"utf8_degil", "http://\xff\xfe/", yerlesik},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        OrtamDegiskeni site(ag::site_degiskeni, o.deger);
        EXPECT_EQ(ag::site(), o.beklenen);
    }
}

TEST(Site, HataMetinleri) {
    EXPECT_EQ(ag::hata_metni({404}), "sunucu 404 döndü");
    EXPECT_EQ(ag::hata_metni({500}), "sunucu 500 döndü");
    EXPECT_EQ(ag::hata_metni({0}), ulasilamadi);
}

TEST(SurumBelgesi, OkunurYaDaReddedilir) {
    struct Ornek {
        const char* ad;
        std::string metin;
        bool gecerli;
    };
    const std::vector<Ornek> ornekler = {
        {"tam", belge_metni(10, ozet64), true},
        {"notlarsiz", R"({"surum":"1","yapi":2,"boyut":3,"sha256":"x"})", true},
        {"fazla_anahtar", R"({"surum":"1","yapi":2,"boyut":3,"sha256":"x","yeni":[1,{"a":2}]})",
         true},
        {"yapisiz", R"({"surum":"1","boyut":3,"sha256":"x"})", false},
        {"yinelenen_anahtar", R"({"surum":"1","yapi":2,"yapi":3,"boyut":3,"sha256":"x"})", false},
        {"icte_yinelenen", R"({"surum":"1","yapi":2,"boyut":3,"sha256":"x","e":{"a":1,"a":2}})",
         false},
        {"yapi_metin", R"({"surum":"1","yapi":"2","boyut":3,"sha256":"x"})", false},
        {"yapi_eksi", R"({"surum":"1","yapi":-2,"boyut":3,"sha256":"x"})", false},
        {"yapi_kesirli", R"({"surum":"1","yapi":2.0,"boyut":3,"sha256":"x"})", false},
        {"yapi_cok_buyuk", R"({"surum":"1","yapi":18446744073709551616,"boyut":3,"sha256":"x"})",
         false},
        {"notlar_null", R"({"surum":"1","yapi":2,"boyut":3,"sha256":"x","notlar":null})", false},
        {"dizi", R"([{"surum":"1","yapi":2,"boyut":3,"sha256":"x"}])", false},
        {"arkasinda_fazlasi", R"({"surum":"1","yapi":2,"boyut":3,"sha256":"x"} {})", false},
        {"bos", "", false},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        if (o.gecerli)
            EXPECT_NO_THROW(guncelleme::surum_coz(o.metin));
        else
            EXPECT_EQ(hata_metni([&] { guncelleme::surum_coz(o.metin); }),
                      "sürüm bilgisi geçersiz");
    }
    auto s = guncelleme::surum_coz(belge_metni(10, ozet64));
    EXPECT_EQ(s.surum, "2.4.0");
    EXPECT_EQ(s.yapi, 1795700000u);
    EXPECT_EQ(s.boyut, 10u);
    EXPECT_EQ(s.sha256, ozet64);
    EXPECT_EQ(s.notlar, "Yenilikler");
}

TEST(Sunucudaki, ImzaliBildirimDogrulanir) {
    SinamaSunucusu sunucu;
    Yayinci yayinci;
    const std::string belge = belge_metni(123456789, ozet64);
    sunucu.yanitla({.govde = yayinci.imzali_bildirim(belge)});

    auto surum = guncelleme::sunucudaki(sunucu.site(), yayinci.acik());
    EXPECT_EQ(surum.surum, "2.4.0");
    EXPECT_EQ(surum.yapi, 1795700000u);
    EXPECT_EQ(surum.boyut, 123456789u);
    EXPECT_EQ(surum.sha256, ozet64);
    EXPECT_EQ(surum.notlar, "Yenilikler");
    EXPECT_EQ(guncelleme::ozet(surum, 1795691885),
              "imza geçerli · sunucuda 2.4.0 yapı 1795700000 · 123456789 bayt · bu program "
              "yapı 1795691885");
    EXPECT_EQ(sunucu.istekler(), std::vector<std::string>{"/surum/mac.json"});
}

TEST(Sunucudaki, BildirimDenetimleri) {
    SinamaSunucusu sunucu;
    Yayinci yayinci, yabanci;
    const std::string belge = belge_metni(10, ozet64);
    const std::string imza = yayinci.imzala(belge);
    const std::string notlarsiz = R"({"surum":"3","yapi":4,"boyut":5,"sha256":")" + ozet64 + "\"}";
    const std::string yapisiz = R"({"surum":"3","boyut":5,"sha256":")" + ozet64 + "\"}";
    const std::string yeniden_dizilmis = nlohmann::json::parse(belge).dump(2);
    std::string degistirilmis = belge;
    degistirilmis.replace(degistirilmis.find("\"boyut\":10"), 10, "\"boyut\":11");
    const std::string imza_baytlari = base64_coz(imza);

    struct Ornek {
        const char* ad;
        SinamaSunucusu::Yanit yanit;
        std::string beklenen;  // empty: accepted
    };
    const std::vector<Ornek> ornekler = {
        {"gecerli", {.govde = Yayinci::bildirim(belge, imza)}, ""},
        {"imza_sonunda_satir_sonu", {.govde = Yayinci::bildirim(belge, " " + imza + "\r\n")}, ""},
        {"notlarsiz", {.govde = yayinci.imzali_bildirim(notlarsiz)}, ""},
        {"degistirilmis_belge", {.govde = Yayinci::bildirim(degistirilmis, imza)}, imza_gecersiz},
        {"yeniden_dizilmis_belge",
         {.govde = Yayinci::bildirim(yeniden_dizilmis, imza)},
         imza_gecersiz},
        {"yabanci_anahtar", {.govde = yabanci.imzali_bildirim(belge)}, imza_gecersiz},
        {"imza_base64_degil", {.govde = Yayinci::bildirim(belge, "imza!")}, imza_gecersiz},
        {"imza_63_bayt",
         {.govde = Yayinci::bildirim(belge, base64(imza_baytlari.substr(0, 63)))},
         imza_gecersiz},
        {"imza_65_bayt",
         {.govde = Yayinci::bildirim(belge, base64(imza_baytlari + "x"))},
         imza_gecersiz},
        {"imza_dolgusuz",
         {.govde = Yayinci::bildirim(belge, imza.substr(0, imza.size() - 2))},
         imza_gecersiz},
        {"sha256_63",
         {.govde = yayinci.imzali_bildirim(belge_metni(10, ozet64.substr(1)))},
         imza_gecersiz},
        {"boyut_sifir", {.govde = yayinci.imzali_bildirim(belge_metni(0, ozet64))}, imza_gecersiz},
        {"yapisiz",
         {.govde = Yayinci::bildirim(yapisiz, yayinci.ham_imzala(yapisiz))},
         imza_gecersiz},
        {"json_olmayan_belge",
         {.govde = Yayinci::bildirim("x", yayinci.ham_imzala("x"))},
         imza_gecersiz},
        {"belgesiz", {.govde = R"({"imza":")" + imza + "\"}"}, imza_gecersiz},
        {"nesne_degil", {.govde = "[1,2]"}, imza_gecersiz},
        {"json_degil", {.govde = "<html>"}, "sunucunun yanıtı okunamadı: geçerli JSON değil"},
        {"bulunamadi", {.durum = 404, .govde = "yok"}, "sunucu 404 döndü"},
        {"sunucu_hatasi", {.durum = 503}, "sunucu 503 döndü"},
        {"cok_buyuk", {.govde = std::string(guncelleme::azami_bildirim + 1, ' ')}, ulasilamadi},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        sunucu.yanitla(o.yanit);
        EXPECT_EQ(hata_metni([&] { guncelleme::sunucudaki(sunucu.site(), yayinci.acik()); }),
                  o.beklenen.empty() ? "(hata yok)" : o.beklenen);
    }
}

TEST(Sunucudaki, KullanilamayanAnahtar) {
    SinamaSunucusu sunucu;
    Yayinci yayinci;
    sunucu.yanitla({.govde = yayinci.imzali_bildirim(belge_metni(10, ozet64))});
    std::string noktasiz(64, '0');
    noktasiz[0] = '2';  // y = 2 has no x on the curve
    for (const std::string& anahtar :
         {std::string{}, yayinci.acik().substr(2), yayinci.acik() + "00",
          "zz" + yayinci.acik().substr(2), noktasiz, std::string(64, '0')}) {
        SCOPED_TRACE(anahtar);
        EXPECT_EQ(hata_metni([&] { guncelleme::sunucudaki(sunucu.site(), anahtar); }),
                  "güncelleme anahtarı yok");
    }
}

TEST(Sunucudaki, UlasilamayanSunucu) {
    // A port that was just free on loopback: the connection is refused.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adres{};
    adres.sin_family = AF_INET;
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t boy = sizeof adres;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&adres), boy), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&adres), &boy), 0);
    ::close(s);
    const std::string site = "http://127.0.0.1:" + std::to_string(ntohs(adres.sin_port));

    for (const std::string& adres_metni : {site, std::string("http://[::1"), std::string("")}) {
        SCOPED_TRACE(adres_metni);
        EXPECT_EQ(hata_metni([&] { guncelleme::sunucudaki(adres_metni, std::string(64, '0')); }),
                  ulasilamadi);
    }
    // Only http and https are fetched.
    EXPECT_EQ(hata_metni([&] { guncelleme::sunucudaki("file:///etc", std::string(64, '0')); }),
              ulasilamadi);
}

TEST(Sunucudaki, YanitlamayanSunucuSureSonundaBiter) {
    SinamaSunucusu sunucu;
    sunucu.yanitla({.sessiz = true});
    const auto bas = std::chrono::steady_clock::now();
    EXPECT_EQ(hata_metni([&] { guncelleme::sunucudaki(sunucu.site(), std::string(64, '0')); }),
              ulasilamadi);
    const auto gecen = std::chrono::steady_clock::now() - bas;
    // It waits for the whole limit (not less) and then ends; the upper bound
    // only catches a request that would hang.
    EXPECT_GE(gecen, guncelleme::istek_suresi - 100ms);
    EXPECT_LT(gecen, guncelleme::istek_suresi + 50s);
}

// The RFC 8032 test 1 key pair.
const std::string rfc_gizli = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const std::string rfc_acik = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

bool libcrypto_dogrular(std::string_view acik_hex, std::string_view mesaj,
                        std::string_view imza_b64) {
    const std::string acik = hex_coz(acik_hex);
    const std::string imza = base64_coz(imza_b64);
    if (imza.size() != 64 || acik.size() != 32) return false;
    EVP_PKEY* anahtar = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(acik.data()), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool dogru =
        anahtar && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, anahtar) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(imza.data()), 64,
                         reinterpret_cast<const unsigned char*>(mesaj.data()), mesaj.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(anahtar);
    return dogru;
}

mode_t kip(const fs::path& yol) {
    struct stat b {};
    if (::lstat(yol.c_str(), &b) != 0) return 0;
    return b.st_mode & 07777;
}

TEST(AnahtarUret, YeniAnahtarBastan0600) {
    GeciciKlasor klasor;
    const fs::path yol = klasor.yol() / "alt" / "klasor" / "imza.anahtar";
    // With no umask to narrow it, the mode comes from the creation alone.
    const mode_t eski = ::umask(0);
    std::string acik;
    EXPECT_NO_THROW(acik = guncelleme::anahtar_uret(yol));
    ::umask(eski);
    EXPECT_EQ(kip(yol), 0600u);
    EXPECT_EQ(fs::file_size(yol), 32u);
    EXPECT_EQ(acik.size(), 64u);
    EXPECT_EQ(acik.find_first_not_of("0123456789abcdef"), std::string::npos);

    const std::string icerik = dosya_oku(yol);
    EXPECT_EQ(guncelleme::anahtar_uret(yol), acik);
    EXPECT_EQ(guncelleme::anahtar_uret(yol), acik);
    EXPECT_EQ(dosya_oku(yol), icerik);
}

TEST(AnahtarUret, VarOlanDosyaHicDegismez) {
    GeciciKlasor klasor;
    struct Ornek {
        const char* ad;
        std::string icerik;
        std::string beklenen;
    };
    const std::vector<Ornek> ornekler = {
        {"rfc8032", hex_coz(rfc_gizli), rfc_acik},
        {"31_bayt", std::string(31, 'k'), "anahtar 32 bayt olmalı"},
        {"33_bayt", std::string(33, 'k'), "anahtar 32 bayt olmalı"},
        {"bos", "", "anahtar 32 bayt olmalı"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        const fs::path yol = klasor.yol() / o.ad;
        dosya_yaz(yol, o.icerik);
        fs::permissions(yol, fs::perms(0644));
        std::string sonuc;
        try {
            sonuc = guncelleme::anahtar_uret(yol);
        } catch (const cekirdek::Hata& h) {
            sonuc = h.what();
        }
        EXPECT_EQ(sonuc, o.beklenen);
        EXPECT_EQ(dosya_oku(yol), o.icerik);
        EXPECT_EQ(kip(yol), 0644u);
    }
}

TEST(AnahtarUret, BaglantininHedefineYazmaz) {
    GeciciKlasor klasor;
    const fs::path hedef = klasor.yol() / "baska-yer";
    const fs::path yol = klasor.yol() / "imza.anahtar";
    fs::create_symlink(hedef, yol);
    EXPECT_EQ(hata_metni([&] { guncelleme::anahtar_uret(yol); }), "No such file or directory");
    EXPECT_FALSE(fs::exists(hedef));
}

TEST(AnahtarUret, YazilamayanAnahtarGeriyeDosyaBirakmaz) {
    // A file-size limit of zero makes the write fail after the file was
    // created; run in a child so the limit stays there.
    GeciciKlasor klasor;
    const fs::path yol = klasor.yol() / "imza.anahtar";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit sinir{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &sinir);
        try {
            guncelleme::anahtar_uret(yol);
        } catch (const cekirdek::Hata& h) {
            _exit(std::string(h.what()) == "File too large" ? 0 : 2);
        }
        _exit(3);
    }
    int durum = 0;
    ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
    ASSERT_TRUE(WIFEXITED(durum));
    EXPECT_EQ(WEXITSTATUS(durum), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(yol)));
}

TEST(Imzala, TazeAnahtarlaGidisDonus) {
    Yayinci yayinci;
    const std::string belge = belge_metni(77, ozet64);
    const std::string imza = yayinci.imzala(belge);
    EXPECT_EQ(imza.size(), 88u);
    EXPECT_EQ(imza.substr(86), "==");
    // An independent Ed25519 implementation accepts it, over exactly these
    // bytes only.
    EXPECT_TRUE(libcrypto_dogrular(yayinci.acik(), belge, imza));
    EXPECT_FALSE(libcrypto_dogrular(yayinci.acik(), belge + " ", imza));
    // Ed25519 is deterministic: the same document gives the same signature.
    EXPECT_EQ(yayinci.imzala(belge), imza);
}

TEST(Imzala, BilinenAnahtarlaBagimsizDogrulama) {
    GeciciKlasor klasor;
    dosya_yaz(klasor.yol() / "anahtar", hex_coz(rfc_gizli));
    // boyut 0 is signed: only the update check refuses it.
    const std::string belge = belge_metni(0, "kisa");
    dosya_yaz(klasor.yol() / "surum.json", belge);
    const std::string imza =
        guncelleme::imzala(klasor.yol() / "surum.json", klasor.yol() / "anahtar");
    EXPECT_TRUE(libcrypto_dogrular(rfc_acik, belge, imza));
}

TEST(Imzala, Hatalar) {
    GeciciKlasor klasor;
    const fs::path anahtar = klasor.yol() / "anahtar", kisa = klasor.yol() / "kisa",
                   belge = klasor.yol() / "surum.json", gecersiz = klasor.yol() / "gecersiz.json",
                   utf8siz = klasor.yol() / "utf8siz.json";
    dosya_yaz(anahtar, hex_coz(rfc_gizli));
    dosya_yaz(kisa, std::string(31, 'k'));
    dosya_yaz(belge, belge_metni(1, ozet64));
    dosya_yaz(gecersiz, R"({"surum":"1","boyut":3,"sha256":"x"})");
    dosya_yaz(utf8siz, "{\"surum\":\"\xff\",\"yapi\":1,\"boyut\":1,\"sha256\":\"x\"}");
    struct Ornek {
        fs::path belge, anahtar;
        std::string beklenen;
    };
    const std::vector<Ornek> ornekler = {
        {belge, kisa, "anahtar 32 bayt olmalı"},
        {belge, klasor.yol() / "yok", "No such file or directory"},
        {klasor.yol() / "yok.json", anahtar, "No such file or directory"},
        {gecersiz, anahtar, "sürüm bilgisi geçersiz"},
        {utf8siz, anahtar, "dosya geçerli UTF-8 değil"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.belge.string() + " " + o.anahtar.string());
        EXPECT_EQ(hata_metni([&] { guncelleme::imzala(o.belge, o.anahtar); }), o.beklenen);
    }
}

TEST(IndirmeKlasoru, OzelKlasor) {
    GeciciKlasor klasor;
    OrtamDegiskeni calisma("XDG_RUNTIME_DIR", klasor.yol().string());
    const fs::path beklenen = klasor.yol() / "MovraConnect-guncelleme";
    EXPECT_EQ(guncelleme::indirme_klasoru(), beklenen);
    EXPECT_EQ(kip(beklenen), 0700u);
    EXPECT_EQ(guncelleme::indirme_klasoru(), beklenen);

    // A folder others can reach, or a link put in its place, is refused.
    fs::permissions(beklenen, fs::perms(0755));
    EXPECT_EQ(hata_metni([] { guncelleme::indirme_klasoru(); }),
              "indirme klasörü güvenli değil: " + beklenen.string());
    fs::remove(beklenen);
    fs::create_directory(klasor.yol() / "baska");
    fs::permissions(klasor.yol() / "baska", fs::perms(0700));
    fs::create_directory_symlink(klasor.yol() / "baska", beklenen);
    EXPECT_EQ(hata_metni([] { guncelleme::indirme_klasoru(); }),
              "indirme klasörü güvenli değil: " + beklenen.string());
}

TEST(ArtiklariTemizle, EskiProgramVeIndirmeKlasoruSilinir) {
    GeciciKlasor klasor;
    OrtamDegiskeni calisma("XDG_RUNTIME_DIR", klasor.yol().string());
    fs::path eski = fs::read_symlink("/proc/self/exe");
    eski.replace_extension("eski");
    dosya_yaz(eski, "eski program");
    const fs::path indirme = guncelleme::indirme_klasoru();
    fs::create_directory(indirme / "ic");
    dosya_yaz(indirme / "ic" / "Movra-Zoredez.dmg", "kalıp");

    guncelleme::artiklari_temizle();
    EXPECT_FALSE(fs::exists(eski));
    EXPECT_FALSE(fs::exists(indirme));
    // Nothing left: nothing happens and nothing is reported.
    EXPECT_NO_THROW(guncelleme::artiklari_temizle());
}

TEST(Kur, BuSistemdeIndirmedenReddedilir) {
    GeciciKlasor klasor;
    OrtamDegiskeni calisma("XDG_RUNTIME_DIR", klasor.yol().string());
    auto surum = guncelleme::surum_coz(belge_metni(10, ozet64));
    EXPECT_EQ(hata_metni([&] { guncelleme::kur(surum); }),
              "Güncelleme bu sistemde kurulamaz: 2.4.0 sürümü yalnız macOS disk kalıbı olarak "
              "yayımlanıyor; hiçbir şey indirilmedi, yeni sürümü sistemin paket yöneticisiyle "
              "kurun");
    EXPECT_FALSE(fs::exists(klasor.yol() / "MovraConnect-guncelleme"));
}

// The three commands as the publisher and the user run them: the built
// executable, real processes, the manifest from the loopback server.
struct Cikis {
    std::string cikti, hata;
    int durum = -1;
};

Cikis calistir(const std::vector<std::string>& argumanlar) {
    const fs::path program = fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "movra-connect";
    if (!fs::exists(program)) throw std::runtime_error("önce movra-connect derlenmeli");
    GeciciKlasor klasor;
    const auto cikti_yolu = klasor.yol() / "cikti", hata_yolu = klasor.yol() / "hata";
    posix_spawn_file_actions_t islemler;
    posix_spawn_file_actions_init(&islemler);
    posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&islemler, 1, cikti_yolu.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&islemler, 2, hata_yolu.c_str(), O_WRONLY | O_CREAT, 0600);
    std::string ad = program.string();
    std::vector<std::string> kopya = argumanlar;
    std::vector<char*> argv{ad.data()};
    for (auto& a : kopya) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int hata = posix_spawn(&pid, ad.c_str(), &islemler, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&islemler);
    if (hata != 0) throw std::runtime_error("movra-connect başlatılamadı");
    int durum = 0;
    waitpid(pid, &durum, 0);
    return {dosya_oku(cikti_yolu), dosya_oku(hata_yolu),
            WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum)};
}

TEST(Komutlar, AnahtarImzaVeDenetim) {
    GeciciKlasor klasor;
    const fs::path anahtar = klasor.yol() / "yayinci" / "imza.anahtar";
    const fs::path belge = klasor.yol() / "surum.json";
    const std::string belge_icerigi = belge_metni(4096, ozet64);
    dosya_yaz(belge, belge_icerigi);

    Cikis a = calistir({"guncelleme-anahtar", anahtar.string()});
    ASSERT_EQ(a.durum, 0) << a.hata;
    ASSERT_EQ(a.cikti.size(), 65u);
    const std::string acik = a.cikti.substr(0, 64);
    EXPECT_EQ(kip(anahtar), 0600u);

    Cikis i = calistir({"guncelleme-imzala", belge.string(), anahtar.string(), "fazla"});
    ASSERT_EQ(i.durum, 0) << i.hata;
    const std::string imza = i.cikti.substr(0, i.cikti.size() - 1);
    EXPECT_TRUE(libcrypto_dogrular(acik, belge_icerigi, imza));

    SinamaSunucusu sunucu;
    sunucu.yanitla({.govde = Yayinci::bildirim(belge_icerigi, imza)});
    OrtamDegiskeni site(ag::site_degiskeni, sunucu.site() + "///");
    {
        OrtamDegiskeni anahtar_degiskeni(guncelleme::anahtar_degiskeni, acik);
        Cikis d = calistir({"guncelleme-denetle"});
        EXPECT_EQ(d.cikti,
                  "imza geçerli · sunucuda 2.4.0 yapı 1795700000 · 4096 bayt · bu program yapı "
                  "1795691885\n");
        EXPECT_EQ(d.hata, "");
        EXPECT_EQ(d.durum, 0);
    }
    // The built-in key did not sign this manifest.
    OrtamDegiskeni anahtar_degiskeni(guncelleme::anahtar_degiskeni, std::nullopt);
    Cikis d = calistir({"guncelleme-denetle"});
    EXPECT_EQ(d.hata, "Hata: " + imza_gecersiz + "\n");
    EXPECT_EQ(d.durum, 1);
    EXPECT_EQ(sunucu.istekler(), (std::vector<std::string>{"/surum/mac.json", "/surum/mac.json"}));
}

TEST(Komutlar, EksikArgumanlar) {
    struct Ornek {
        std::vector<std::string> argumanlar;
        std::string hata;
    };
    const std::vector<Ornek> ornekler = {
        {{"guncelleme-imzala"}, "Hata: kullanım: guncelleme-imzala <surum.json> <anahtar>\n"},
        {{"guncelleme-imzala", "surum.json"},
         "Hata: kullanım: guncelleme-imzala <surum.json> <anahtar>\n"},
        {{"guncelleme-anahtar"}, "Hata: anahtar yolu gerekli\n"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.argumanlar.size());
        Cikis c = calistir(o.argumanlar);
        EXPECT_EQ(c.cikti, "");
        EXPECT_EQ(c.hata, o.hata);
        EXPECT_EQ(c.durum, 1);
    }
}

}  // namespace
