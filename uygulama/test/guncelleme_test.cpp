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
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ag.h"
#include "cekirdek/hata.h"
#include "dosya_icerigi.h"
#include "gecici_klasor.h"
#include "http_sunucusu.h"
#include "ortam_degiskeni.h"
#include "surec_calistir.h"
#include "surum.h"

namespace {

namespace fs = std::filesystem;
using namespace movra_connect;
using namespace std::chrono_literals;
using sinama::dosya_oku;
using sinama::dosya_yaz;
using sinama::HttpSunucusu;
using sinama::OrtamDegiskeni;

// Path that sunucudaki puts after the site address. The tests compare the server's recorded
// requests with the same text, so a change of path shows up there too.
const std::string bildirim_yolu = "/surum/mac.json";

// Expected for a bad signature and also for correctly signed documents whose content is refused,
// such as size 0 or a 63-digit digest. The text alone does not tell which check failed.
const std::string imza_gecersiz = "Sürüm bilgisinin imzası geçersiz; güncelleme yapılmadı";
// Shared by several causes: a refused connection, an unusable address, a timeout, a manifest over
// the size limit and a client that cannot be set up.
const std::string ulasilamadi = "Movra Zoredez sunucusuna ulaşılamadı";

// Turns the outcome of a call into text, so that a table row can hold either result as a string.
// Just cekirdek::Hata is caught; an exception of another type passes through and fails the test.
std::string hata_metni(const std::function<void()>& islem) {
    try {
        islem();
    } catch (const cekirdek::Hata& h) {
        return h.what();
    }
    // Stands for success. The parentheses keep it apart from the error texts the tables expect.
    return "(hata yok)";
}

// Two digits make one byte: "9d61" gives 0x9d and 0x61. The condition i + 1 < size drops an odd
// last digit, and empty text gives an empty string.
std::string hex_coz(std::string_view hex) {
    std::string baytlar;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        baytlar.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return baytlar;
}

std::string base64(std::string_view baytlar) {
    // EVP_EncodeBlock writes four characters for every three bytes begun and then a terminating
    // NUL, hence the extra 1. For a 64-byte signature that is 4 * 22 + 1 = 89.
    std::string metin(4 * ((baytlar.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(metin.data()),
                            reinterpret_cast<const unsigned char*>(baytlar.data()),
                            static_cast<int>(baytlar.size()));
    // The returned count leaves out the NUL, so this cuts it off: 89 becomes 88.
    metin.resize(static_cast<std::size_t>(n));
    return metin;
}

// Base64 with padding to bytes (the padding's zero bytes removed).
std::string base64_coz(std::string_view metin) {
    // Room for three bytes per four characters: 88 characters give 66.
    std::string baytlar(metin.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(baytlar.data()),
                            reinterpret_cast<const unsigned char*>(metin.data()),
                            static_cast<int>(metin.size()));
    // Malformed text becomes an empty string, which the length check in libcrypto_dogrular then
    // turns down.
    if (n < 0) return {};
    // EVP_DecodeBlock counts padding as decoded zero bytes. An 88-character signature ending in
    // "==" reports 66, and taking off 2 leaves the real 64.
    baytlar.resize(static_cast<std::size_t>(n) - (metin.ends_with("==")  ? 2
                                                  : metin.ends_with("=") ? 1
                                                                         : 0));
    return baytlar;
}

// A publisher with a fresh signing key in a private folder.
class Yayinci {
  public:
    // anahtar_uret writes the private key file and returns the public key as hex, which is what
    // sunucudaki is given to verify with.
    Yayinci() : acik_(guncelleme::anahtar_uret(anahtar_yolu())) {}

    fs::path anahtar_yolu() const { return klasor_.yol() / "imza.anahtar"; }
    const std::string& acik() const { return acik_; }

    // Goes through the publisher's tool, which reads the document from a file. Each call
    // overwrites surum.json, so one Yayinci can sign several documents in turn. The tool parses
    // the text first and throws on an invalid one; ham_imzala is for those.
    std::string imzala(std::string_view belge) const {
        const fs::path yol = klasor_.yol() / "surum.json";
        dosya_yaz(yol, belge);
        return guncelleme::imzala(yol, anahtar_yolu());
    }

    // A signature over any bytes, also those imzala refuses to sign.
    std::string ham_imzala(std::string_view belge) const {
        // The key file holds the bare 32-byte Ed25519 seed, and the key pair is derived from it
        // again here. crypto_sign_seed_keypair takes no length, so it relies on the file having
        // all 32 bytes.
        const std::string tohum = dosya_oku(anahtar_yolu());
        unsigned char acik[crypto_sign_PUBLICKEYBYTES], gizli[crypto_sign_SECRETKEYBYTES];
        unsigned char imza[crypto_sign_BYTES];
        crypto_sign_seed_keypair(acik, gizli, reinterpret_cast<const unsigned char*>(tohum.data()));
        // The length output may be null because a detached Ed25519 signature has a fixed size of
        // 64 bytes.
        crypto_sign_detached(imza, nullptr, reinterpret_cast<const unsigned char*>(belge.data()),
                             belge.size(), gizli);
        return base64(std::string_view(reinterpret_cast<const char*>(imza), sizeof imza));
    }

    // The manifest as the site serves it.
    static std::string bildirim(std::string_view belge, std::string_view imza) {
        // The document travels as a JSON string, not as a nested object. Escaping and unescaping
        // give back exactly the signed bytes, whereas a nested object could be written out in
        // another layout and no longer match its signature.
        return nlohmann::json{{"belge", belge}, {"imza", imza}}.dump();
    }
    std::string imzali_bildirim(std::string_view belge) const {
        return bildirim(belge, imzala(belge));
    }

  private:
    // Must stay declared before acik_: members are initialised in declaration order, and the
    // initialiser of acik_ writes the key into this folder.
    GeciciKlasor klasor_;
    std::string acik_;
};

// Has the form of a SHA-256 digest, 64 lower-case hex digits, without belonging to a file. Tests
// that need a malformed digest shorten it.
const std::string ozet64(64, 'a');

// Joined by hand so that key order and bytes are fixed; nlohmann::json would sort the keys.
// BildirimDenetimleri searches this text for "boyut":10 without a space. The digest is inserted
// unescaped, so pass plain characters.
std::string belge_metni(uint64_t boyut, const std::string& sha256) {
    return R"({"surum":"2.4.0","yapi":1795700000,"boyut":)" + std::to_string(boyut) +
           R"(,"sha256":")" + sha256 + R"(","notlar":"Yenilikler"})";
}

// A variable that is set but empty is not treated as unset: it gives an empty site, and so does
// one made of slashes alone. The built-in address is the answer when the variable is absent or not
// valid UTF-8.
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
        // Lives for one round of the loop, so a row's value does not reach the next row.
        OrtamDegiskeni site(ag::site_degiskeni, o.deger);
        EXPECT_EQ(ag::site(), o.beklenen);
    }
}

TEST(Site, HataMetinleri) {
    EXPECT_EQ(ag::hata_metni({404}), "sunucu 404 döndü");
    EXPECT_EQ(ag::hata_metni({500}), "sunucu 500 döndü");
    // Status 0 stands for no HTTP answer at all and so gets the general text instead of a number.
    EXPECT_EQ(ag::hata_metni({0}), ulasilamadi);
}

// A port on loopback that was free a moment ago: connecting is refused.
std::string kapali_adres() {
    // Binding with port 0, left so by the zeroed sockaddr_in, lets the kernel choose a free port,
    // and getsockname reads which one it was. The socket never listens and is closed before the
    // address is returned.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adres{};
    adres.sin_family = AF_INET;
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t boy = sizeof adres;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&adres), boy) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&adres), &boy) != 0)
        throw std::runtime_error("boş kapı bulunamadı");
    ::close(s);
    // sin_port is in network byte order, so it has to be converted before it is printed.
    return "http://127.0.0.1:" + std::to_string(ntohs(adres.sin_port));
}

// What a GET in pieces handed over and how it ended.
struct Alinan {
    // Holds the way the transfer ended (son), the HTTP status of a failure (hata.durum) and, for a
    // transfer that broke off, the reason (kopma).
    ag::ParcaSonucu sonuc;
    std::string govde;
    // Kept so that a test can check that no piece was larger than the requested parca_boyutu.
    std::size_t en_buyuk_parca = 0;
};

// `kabul`: how many bytes the receiver takes before it refuses the next
// piece.
Alinan parcalarla(const std::string& adres, const ag::IstekSiniri& sinir,
                  std::size_t kabul = SIZE_MAX) {
    // Collects the pieces in memory. With the default kabul of SIZE_MAX the receiver does not
    // refuse any piece in these tests.
    Alinan a;
    a.sonuc = ag::parcalarla_al(adres, sinir, [&a, kabul](std::span<const uint8_t> parca) {
        // Looks at what was taken before this piece, so the piece that crosses the limit is still
        // kept whole. With kabul = 1 and pieces of up to 4096 bytes, the first is taken and the
        // second refused, leaving 1 to 4096 bytes.
        if (a.govde.size() >= kabul) return false;
        a.govde.append(reinterpret_cast<const char*>(parca.data()), parca.size());
        a.en_buyuk_parca = std::max(a.en_buyuk_parca, parca.size());
        return true;
    });
    return a;
}

// 300,000 bytes in a pattern that repeats after 251: 0, 138, 25 and so on. As 4096 is not a
// multiple of 251, a lost, doubled or swapped piece of that size shifts the pattern and shows up
// in the comparison.
const std::string uzun_govde = [] {
    std::string s(300'000, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7919) % 251);
    return s;
}();

TEST(ParcalarlaAl, SonuclarVeKopmaNedenleri) {
    using Son = ag::ParcaSonucu::Son;
    constexpr std::size_t parca = 4096;  // below libcurl's own 16 KiB
    const std::size_t hepsi = uzun_govde.size();
    // How the GET ended and how many bytes it handed over (a range where the
    // pieces' cut decides).
    struct Beklenen {
        Son son;
        // Stays 0 for success, a broken transfer and a stop by the receiver; just an error status
        // from the server fills it.
        long durum = 0;
        // Set for a transfer that broke off or went over the limit. An error status or a stop by
        // the receiver expects none.
        std::optional<std::string> kopma;
        // Both default to 0, so a row that leaves them out demands that nothing was handed over.
        std::size_t en_az = 0, en_cok = 0;
    };
    struct Ornek {
        const char* ad;
        HttpSunucusu::Yanit yanit;
        ag::IstekSiniri sinir;
        std::size_t kabul;  // bytes the receiver takes before it refuses
        Beklenen beklenen;
    };
    const std::string erken = "sunucu bağlantıyı erken kapattı";
    const std::string durdu = "sunucu veri göndermeyi bıraktı";
    const std::string buyuk = "yanıt izin verilen boyutu aşıyor";
    // A piece that would pass azami_boyut is refused whole. With a limit of 100,000 and pieces of
    // up to 4096 bytes, between 100,000 - 4096 + 1 = 95,905 and 100,000 bytes arrive first. The
    // limit itself is allowed: tam_sinirda sets it to the body's exact size and succeeds.
    const std::vector<Ornek> ornekler = {
        {"tamam",
         {.govde = uzun_govde},
         {.parca_boyutu = parca},
         SIZE_MAX,
         {Son::Tamam, 0, {}, hepsi, hepsi}},
        {"uzunluksuz",
         {.govde = uzun_govde, .uzunluksuz = true},
         {.parca_boyutu = parca},
         SIZE_MAX,
         {Son::Tamam, 0, {}, hepsi, hepsi}},
        {"bos", {.govde = ""}, {}, SIZE_MAX, {Son::Tamam}},
        // An error status hands nothing of its body over.
        {"hata_durumu", {.durum = 404, .govde = "yok"}, {}, SIZE_MAX, {Son::Basarisiz, 404}},
        {"erken_kapandi",
         {.govde = uzun_govde, .kes = 100'000},
         {},
         SIZE_MAX,
         {Son::Basarisiz, 0, erken, 100'000, 100'000}},
        {"durdu",
         {.govde = uzun_govde, .kes = 100'000, .sus = true},
         {.durgunluk = std::chrono::seconds(2)},
         SIZE_MAX,
         {Son::Basarisiz, 0, durdu, 100'000, 100'000}},
        // A body announced too long is refused before any of it is taken;
        // one without an announced length once it would pass the limit.
        {"beyan_sinirin_ustunde",
         {.govde = uzun_govde},
         {.azami_boyut = 1000},
         SIZE_MAX,
         {Son::Basarisiz, 0, buyuk}},
        {"uzunluksuz_sinirin_ustunde",
         {.govde = uzun_govde, .uzunluksuz = true},
         {.azami_boyut = 100'000, .parca_boyutu = parca},
         SIZE_MAX,
         {Son::Basarisiz, 0, buyuk, 100'000 - parca + 1, 100'000}},
        {"tam_sinirda",
         {.govde = uzun_govde},
         {.azami_boyut = hepsi},
         SIZE_MAX,
         {Son::Tamam, 0, {}, hepsi, hepsi}},
        {"alici_durdurdu",
         {.govde = uzun_govde},
         {.parca_boyutu = parca},
         1,
         {Son::Durduruldu, 0, {}, 1, parca}},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        // A new server for each row, so the request count at the end belongs to that row alone.
        HttpSunucusu sunucu;
        sunucu.yanitla("/dosya", {o.yanit});
        const Alinan a = parcalarla(sunucu.adres("/dosya"), o.sinir, o.kabul);
        EXPECT_EQ(a.sonuc.son, o.beklenen.son);
        EXPECT_EQ(a.sonuc.hata.durum, o.beklenen.durum);
        EXPECT_EQ(a.sonuc.kopma, o.beklenen.kopma);
        // What was handed over is the start of the body, byte for byte.
        EXPECT_GE(a.govde.size(), o.beklenen.en_az);
        EXPECT_LE(a.govde.size(), o.beklenen.en_cok);
        // Also holds for the rows with other bodies: they hand over nothing, and two empty strings
        // are compared.
        EXPECT_EQ(a.govde, uzun_govde.substr(0, a.govde.size()));
        // A row with parca_boyutu 0 asks for no particular piece size, so there is no bound to
        // check.
        if (o.sinir.parca_boyutu > 0) {
            EXPECT_LE(a.en_buyuk_parca, o.sinir.parca_boyutu);
        }
        // One request even after a failure: parcalarla_al does not try again by itself. Repeating
        // is left to its caller.
        EXPECT_EQ(sunucu.sayi("/dosya"), 1);
    }
}

TEST(ParcalarlaAl, UlasilamayanSunucu) {
    const Alinan a = parcalarla(kapali_adres() + "/dosya", {});
    EXPECT_EQ(a.sonuc.son, ag::ParcaSonucu::Son::Basarisiz);
    EXPECT_EQ(a.sonuc.hata.durum, 0);
    // A transfer that broke off has status 0 as well. The missing kopma is what marks a connection
    // that never came about.
    EXPECT_EQ(a.sonuc.kopma, std::nullopt);
    EXPECT_EQ(a.govde, "");
}

TEST(ParcalarlaAl, DurdurmaIstegiAktarimiBitirir) {
    // The server sends part of the body and then nothing: only the stop
    // request can end the transfer before the overall limit.
    HttpSunucusu sunucu;
    // The connection stays open after 1000 bytes, so the end of the transfer cannot come from the
    // server closing it.
    sunucu.yanitla("/dosya", {{.govde = uzun_govde, .kes = 1000, .sus = true}});
    std::stop_source kaynak;
    std::string govde;
    const auto sonuc = ag::parcalarla_al(
        sunucu.adres("/dosya"), {.sure = std::chrono::seconds(120)},
        [&](std::span<const uint8_t> parca) {
            govde.append(reinterpret_cast<const char*>(parca.data()), parca.size());
            // The stop is requested from inside the receiver, which still returns true. Durduruldu
            // must therefore come from the stop token and not from a refused piece, the case that
            // alici_durdurdu covers.
            kaynak.request_stop();
            return true;
        },
        kaynak.get_token());
    EXPECT_EQ(sonuc.son, ag::ParcaSonucu::Son::Durduruldu);
    EXPECT_EQ(govde, uzun_govde.substr(0, 1000));
}

TEST(ParcalarlaAl, KurulamayanIstemciHataVerir) {
    // libcurl refuses an option text over its input limit (8 MiB): the
    // client cannot be set up, which is reported, and nothing is sent.
    HttpSunucusu sunucu;
    // 9 MiB is 9,437,184 characters, above the limit of 8,388,608.
    const std::string adres = sunucu.adres("/") + std::string(9 * 1024 * 1024, 'a');
    bool cagrildi = false;
    // This failure is thrown, unlike a server that cannot be reached, which parcalarla_al reports
    // through its returned ParcaSonucu.
    EXPECT_EQ(hata_metni([&] {
                  ag::parcalarla_al(adres, {}, [&](std::span<const uint8_t>) {
                      cagrildi = true;
                      return true;
                  });
              }),
              ulasilamadi);
    // ag::al builds its request from the same kind of address and has to fail in the same way.
    EXPECT_EQ(hata_metni([&] { ag::al(adres, {.sure = std::chrono::seconds(10)}); }), ulasilamadi);
    EXPECT_FALSE(cagrildi);
    EXPECT_TRUE(sunucu.istekler().empty());
}

TEST(SurumBelgesi, OkunurYaDaReddedilir) {
    struct Ornek {
        const char* ad;
        std::string metin;
        bool gecerli;
    };
    // yapi must be a JSON integer from 0 up to the 64-bit maximum: "2", -2 and 2.0 are refused,
    // and so is 18446744073709551616, which is 2^64 and one too many. Unknown keys are accepted,
    // but a key given twice is refused at any depth, even inside an unknown one. notlar may be
    // missing but not null. The digest's form is not checked here, so "x" passes; sunucudaki is
    // stricter.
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
    // The fields are checked once on a complete document, since the table above looks just at
    // acceptance.
    auto s = guncelleme::surum_coz(belge_metni(10, ozet64));
    EXPECT_EQ(s.surum, "2.4.0");
    EXPECT_EQ(s.yapi, 1795700000u);
    EXPECT_EQ(s.boyut, 10u);
    EXPECT_EQ(s.sha256, ozet64);
    EXPECT_EQ(s.notlar, "Yenilikler");
}

TEST(Sunucudaki, ImzaliBildirimDogrulanir) {
    HttpSunucusu sunucu;
    Yayinci yayinci;
    const std::string belge = belge_metni(123456789, ozet64);
    // Answers are set per path, so a request for any other path would not get this manifest.
    sunucu.yanitla(bildirim_yolu, {{.govde = yayinci.imzali_bildirim(belge)}});

    auto surum = guncelleme::sunucudaki(sunucu.adres(), yayinci.acik());
    EXPECT_EQ(surum.surum, "2.4.0");
    EXPECT_EQ(surum.yapi, 1795700000u);
    EXPECT_EQ(surum.boyut, 123456789u);
    EXPECT_EQ(surum.sha256, ozet64);
    EXPECT_EQ(surum.notlar, "Yenilikler");
    // The second argument is the running program's own build number; ozet puts it next to the
    // server's so that the two can be compared by eye.
    EXPECT_EQ(guncelleme::ozet(surum, 1795691885),
              "imza geçerli · sunucuda 2.4.0 yapı 1795700000 · 123456789 bayt · bu program "
              "yapı 1795691885");
    // One check makes one request: the signature arrives inside the manifest and needs no second
    // fetch.
    EXPECT_EQ(sunucu.istekler(), std::vector<std::string>{"/surum/mac.json"});
}

TEST(Sunucudaki, BildirimDenetimleri) {
    HttpSunucusu sunucu;
    // yabanci has a proper key and makes valid signatures, but its public key is not the one
    // handed to sunucudaki.
    Yayinci yayinci, yabanci;
    const std::string belge = belge_metni(10, ozet64);
    // Signed once over the unchanged document and reused in the rows where the document or the
    // envelope is altered.
    const std::string imza = yayinci.imzala(belge);
    const std::string notlarsiz = R"({"surum":"3","yapi":4,"boyut":5,"sha256":")" + ozet64 + "\"}";
    const std::string yapisiz = R"({"surum":"3","boyut":5,"sha256":")" + ozet64 + "\"}";
    // The same data with indentation and sorted keys. It must fail because the signature covers
    // the bytes, not the parsed values.
    const std::string yeniden_dizilmis = nlohmann::json::parse(belge).dump(2);
    std::string degistirilmis = belge;
    // Replaces the ten characters "boyut":10 by the same number of characters, so the document
    // stays valid JSON of the same length and differs in one digit.
    degistirilmis.replace(degistirilmis.find("\"boyut\":10"), 10, "\"boyut\":11");
    // The 64 raw bytes, from which the rows with 63 and 65 bytes are made. Those are encoded
    // again, so their base64 is well formed and just the length is wrong.
    const std::string imza_baytlari = base64_coz(imza);

    struct Ornek {
        const char* ad;
        HttpSunucusu::Yanit yanit;
        std::string beklenen;  // empty: accepted
    };
    // White space around the signature is accepted, but missing padding is not. Rows signed with
    // ham_imzala carry a valid signature over an unusable document, so the content check has to
    // refuse them. In zarfta_yinelenen, substr(9) cuts off {"belge": and the new prefix supplies
    // that key twice. An envelope that is not JSON or repeats a key gets a different text from one
    // that lacks a field.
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
        {"zarfta_yinelenen",
         {.govde = R"({"belge":"x","belge":)" + Yayinci::bildirim(belge, imza).substr(9)},
         "sunucunun yanıtı okunamadı: geçerli JSON değil"},
        {"bulunamadi", {.durum = 404, .govde = "yok"}, "sunucu 404 döndü"},
        {"sunucu_hatasi", {.durum = 503}, "sunucu 503 döndü"},
        {"cok_buyuk", {.govde = std::string(guncelleme::azami_bildirim + 1, ' ')}, ulasilamadi},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        // Replaces the previous row's answer on the same server, so the rows do not affect each
        // other.
        sunucu.yanitla(bildirim_yolu, {o.yanit});
        EXPECT_EQ(hata_metni([&] { guncelleme::sunucudaki(sunucu.adres(), yayinci.acik()); }),
                  o.beklenen.empty() ? "(hata yok)" : o.beklenen);
    }
}

TEST(Sunucudaki, KullanilamayanAnahtar) {
    HttpSunucusu sunucu;
    Yayinci yayinci;
    // The manifest is signed correctly, so the key passed in is the one thing left that can make
    // the call fail.
    sunucu.yanitla(bildirim_yolu, {{.govde = yayinci.imzali_bildirim(belge_metni(10, ozet64))}});
    std::string noktasiz(64, '0');
    noktasiz[0] = '2';  // y = 2 has no x on the curve
    // Covers the wrong length in both directions, with 62 and 66 digits instead of 64, an empty
    // key, and a key of the right length that starts with characters that are not hex.
    for (const std::string& anahtar :
         {std::string{}, yayinci.acik().substr(2), yayinci.acik() + "00",
          "zz" + yayinci.acik().substr(2), noktasiz, std::string(64, '0')}) {
        SCOPED_TRACE(anahtar);
        EXPECT_EQ(hata_metni([&] { guncelleme::sunucudaki(sunucu.adres(), anahtar); }),
                  "güncelleme anahtarı yok");
    }
}

TEST(Sunucudaki, UlasilamayanSunucu) {
    const std::string site = kapali_adres();

    // Three ways to fail before a manifest arrives: a port where nothing listens, an IPv6 address
    // without its closing bracket, and an empty site.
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
    HttpSunucusu sunucu;
    // The request gets no answer, so the time limit is what ends the call.
    sunucu.yanitla(bildirim_yolu, {{.sessiz = true}});
    // A steady clock, because a change of the system time during the wait would distort the
    // measured duration.
    const auto bas = std::chrono::steady_clock::now();
    EXPECT_EQ(hata_metni([&] { guncelleme::sunucudaki(sunucu.adres(), std::string(64, '0')); }),
              ulasilamadi);
    const auto gecen = std::chrono::steady_clock::now() - bas;
    // It waits for the whole limit (not less) and then ends; the upper bound
    // only catches a request that would hang.
    EXPECT_GE(gecen, guncelleme::istek_suresi - 100ms);
    EXPECT_LT(gecen, guncelleme::istek_suresi + 50s);
}

// The RFC 8032 test 1 key pair.
const std::string rfc_gizli = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The public half of rfc_gizli. It is compared as text with what anahtar_uret returns, while
// rfc_gizli goes through hex_coz to become the contents of a key file.
const std::string rfc_acik = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Takes the key as hex and the signature as base64, the forms in which the tools print them, and
// verifies without using libsodium.
bool libcrypto_dogrular(std::string_view acik_hex, std::string_view mesaj,
                        std::string_view imza_b64) {
    const std::string acik = hex_coz(acik_hex);
    const std::string imza = base64_coz(imza_b64);
    // Must come first: the calls below are told to read 32 and 64 bytes whatever the strings hold.
    // Text that base64_coz could not decode is empty and ends here too.
    if (imza.size() != 64 || acik.size() != 32) return false;
    EVP_PKEY* anahtar = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(acik.data()), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The chain stops at the first failure, so a null key or context is not used further. The
    // digest argument is null because Ed25519 does its own hashing and takes the message in one
    // call.
    bool dogru =
        anahtar && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, anahtar) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(imza.data()), 64,
                         reinterpret_cast<const unsigned char*>(mesaj.data()), mesaj.size()) == 1;
    // Both free functions accept null, so this clean-up also serves the case where creating the
    // key or the context failed.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(anahtar);
    return dogru;
}

mode_t kip(const fs::path& yol) {
    struct stat b {};
    // lstat looks at a link itself and not at its target. A missing path gives 0, which matches
    // none of the modes the tests expect.
    if (::lstat(yol.c_str(), &b) != 0) return 0;
    // The mask keeps the set-id and sticky bits as well, so a file with one of them set does not
    // compare equal to 0600.
    return b.st_mode & 07777;
}

TEST(AnahtarUret, YeniAnahtarBastan0600) {
    GeciciKlasor klasor;
    // Neither of the two folders exists yet, so anahtar_uret has to create them.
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
    // With a key already in place, the call derives the same public key from it. Making a new key
    // would leave manifests signed with the old one unverifiable.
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
    // A file of exactly 32 bytes is taken as a key, whoever wrote it. Any other size is an error,
    // and an empty file is not filled in.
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
        // Differs from the 0600 that a new key gets, so the check at the end also notices if the
        // mode of an existing file were changed.
        fs::permissions(yol, fs::perms(0644));
        // Receives either the public key or the error text, so one column of the table covers both
        // outcomes.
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
    // The link exists but its target does not. Writing through it would create baska-yer, which
    // the last check of this case looks for.
    fs::create_symlink(hedef, yol);
    EXPECT_EQ(hata_metni([&] { guncelleme::anahtar_uret(yol); }),
              yol.string() + ": böyle bir dosya ya da klasör yok");
    EXPECT_FALSE(fs::exists(hedef));
    // A folder in the key's place: which path, and why.
    EXPECT_EQ(hata_metni([&] { guncelleme::anahtar_uret(klasor.yol()); }),
              klasor.yol().string() + ": bu bir klasör, dosya değil");
}

TEST(AnahtarUret, YazilamayanAnahtarGeriyeDosyaBirakmaz) {
    // A file-size limit of zero makes the write fail after the file was
    // created; run in a child so the limit stays there.
    GeciciKlasor klasor;
    const fs::path yol = klasor.yol() / "imza.anahtar";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills a process that writes past its file-size limit. Ignored, it
        // lets the write fail with an error that anahtar_uret can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit sinir{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &sinir);
        try {
            guncelleme::anahtar_uret(yol);
        } catch (const cekirdek::Hata& h) {
            // The exit code carries the result to the parent: 0 for the expected text, 2 for
            // another text, 3 below for no error at all. _exit skips destructors and exit
            // handlers, so the child does not remove the parent's temporary folder or finish its
            // test run.
            _exit(std::string(h.what()) == yol.string() + ": dosya çok büyük" ? 0 : 2);
        }
        _exit(3);
    }
    int durum = 0;
    ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
    // False if a signal ended the child, in which case the exit code would mean nothing.
    ASSERT_TRUE(WIFEXITED(durum));
    EXPECT_EQ(WEXITSTATUS(durum), 0);
    // symlink_status does not follow links, so a dangling link left at the path would be noticed
    // as well.
    EXPECT_FALSE(fs::exists(fs::symlink_status(yol)));
}

TEST(Imzala, TazeAnahtarlaGidisDonus) {
    Yayinci yayinci;
    const std::string belge = belge_metni(77, ozet64);
    const std::string imza = yayinci.imzala(belge);
    // 64 bytes are 21 groups of three and one byte over: 22 * 4 = 88 characters, with the last
    // group padded by "==".
    EXPECT_EQ(imza.size(), 88u);
    EXPECT_EQ(imza.substr(86), "==");
    // An independent Ed25519 implementation accepts it, over exactly these
    // bytes only.
    EXPECT_TRUE(libcrypto_dogrular(yayinci.acik(), belge, imza));
    // One added space is enough to make the signature invalid.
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
    // One valid file of each kind and several faulty ones, so that a row can pair a single fault
    // with a good counterpart.
    const fs::path anahtar = klasor.yol() / "anahtar", kisa = klasor.yol() / "kisa",
                   belge = klasor.yol() / "surum.json", gecersiz = klasor.yol() / "gecersiz.json",
                   utf8siz = klasor.yol() / "utf8siz.json";
    dosya_yaz(anahtar, hex_coz(rfc_gizli));
    dosya_yaz(kisa, std::string(31, 'k'));
    dosya_yaz(belge, belge_metni(1, ozet64));
    // Lacks yapi, so surum_coz refuses it and imzala makes no signature.
    dosya_yaz(gecersiz, R"({"surum":"1","boyut":3,"sha256":"x"})");
    // The byte 0xff does not occur in valid UTF-8. This gets a text of its own, different from
    // that for a document with a missing field.
    dosya_yaz(utf8siz, "{\"surum\":\"\xff\",\"yapi\":1,\"boyut\":1,\"sha256\":\"x\"}");
    struct Ornek {
        fs::path belge, anahtar;
        std::string beklenen;
    };
    // For a missing file the message starts with its path, which tells whether the document or the
    // key was not found.
    const std::vector<Ornek> ornekler = {
        {belge, kisa, "anahtar 32 bayt olmalı"},
        {belge, klasor.yol() / "yok",
         (klasor.yol() / "yok").string() + ": böyle bir dosya ya da klasör yok"},
        {klasor.yol() / "yok.json", anahtar,
         (klasor.yol() / "yok.json").string() + ": böyle bir dosya ya da klasör yok"},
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
    // Points the runtime folder at a temporary one, so the test does not touch the user's own
    // download folder.
    OrtamDegiskeni calisma("XDG_RUNTIME_DIR", klasor.yol().string());
    const fs::path beklenen = klasor.yol() / "MovraConnect-guncelleme";
    EXPECT_EQ(guncelleme::indirme_klasoru(), beklenen);
    EXPECT_EQ(kip(beklenen), 0700u);
    // The folder from the first call is accepted again, as it is a real directory with mode 0700.
    EXPECT_EQ(guncelleme::indirme_klasoru(), beklenen);

    // A folder others can reach, or a link put in its place, is refused.
    fs::permissions(beklenen, fs::perms(0755));
    EXPECT_EQ(hata_metni([] { guncelleme::indirme_klasoru(); }),
              "indirme klasörü güvenli değil: " + beklenen.string());
    fs::remove(beklenen);
    fs::create_directory(klasor.yol() / "baska");
    // The target gets the mode that would be accepted, so the link itself is the one reason left
    // to refuse it.
    fs::permissions(klasor.yol() / "baska", fs::perms(0700));
    fs::create_directory_symlink(klasor.yol() / "baska", beklenen);
    EXPECT_EQ(hata_metni([] { guncelleme::indirme_klasoru(); }),
              "indirme klasörü güvenli değil: " + beklenen.string());
}

TEST(ArtiklariTemizle, EskiProgramVeIndirmeKlasoruSilinir) {
    GeciciKlasor klasor;
    OrtamDegiskeni calisma("XDG_RUNTIME_DIR", klasor.yol().string());
    // The test program's own path with its extension set to "eski", for example deneme becomes
    // deneme.eski. artiklari_temizle must work out the same name from the running program.
    fs::path eski = fs::read_symlink("/proc/self/exe");
    eski.replace_extension("eski");
    dosya_yaz(eski, "eski program");
    const fs::path indirme = guncelleme::indirme_klasoru();
    // A subfolder with a file in it, so that removing just an empty folder would not be enough.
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
    // Parsed locally, with no server set up: kur has to refuse before it needs one.
    auto surum = guncelleme::surum_coz(belge_metni(10, ozet64));
    EXPECT_EQ(hata_metni([&] { guncelleme::kur(surum); }),
              "Güncelleme bu sistemde kurulamaz: 2.4.0 sürümü yalnız macOS disk kalıbı olarak "
              "yayımlanıyor; hiçbir şey indirilmedi, yeni sürümü sistemin paket yöneticisiyle "
              "kurun");
    // The folder is not even created, so the refusal comes before any preparation for a download.
    EXPECT_FALSE(fs::exists(klasor.yol() / "MovraConnect-guncelleme"));
}

// The three commands as the publisher and the user run them: the built
// executable, real processes, the manifest from the loopback server.
struct Cikis {
    std::string cikti, hata;
    // Stays -1 until a process has run, so an unset result does not look like exit status 0.
    int durum = -1;
};

// Runs the built program once and returns its two output streams and its exit status. Throws if
// the program is not built or cannot be started, so that neither is mistaken for a failing
// command.
Cikis calistir(const std::vector<std::string>& argumanlar) {
    const fs::path program = fs::path(MOVRA_DERLEME_DIZINI) / "uygulama" / "movra-connect";
    if (!fs::exists(program)) throw std::runtime_error("önce movra-connect derlenmeli");
    GeciciKlasor klasor;
    // The output goes to files instead of pipes, so the child cannot block on a full pipe while
    // the parent just waits for it.
    const auto cikti_yolu = klasor.yol() / "cikti", hata_yolu = klasor.yol() / "hata";
    posix_spawn_file_actions_t islemler;
    posix_spawn_file_actions_init(&islemler);
    // Standard input ends at once, so a command that tried to read it would not hang the test.
    posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&islemler, 1, cikti_yolu.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&islemler, 2, hata_yolu.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), argumanlar.begin(), argumanlar.end());
    const pid_t pid = sinama::baslat(argv, {}, &islemler);
    posix_spawn_file_actions_destroy(&islemler);
    if (pid < 0) throw std::runtime_error("movra-connect başlatılamadı");
    // Wait first and read afterwards: before the child has ended, the files may be incomplete.
    // They are read into the result before klasor goes out of scope.
    const int durum = sinama::bekle(pid);
    return {dosya_oku(cikti_yolu), dosya_oku(hata_yolu), durum};
}

TEST(Komutlar, AnahtarImzaVeDenetim) {
    GeciciKlasor klasor;
    // The folder yayinci does not exist yet, so the command has to create it along with the key.
    const fs::path anahtar = klasor.yol() / "yayinci" / "imza.anahtar";
    const fs::path belge = klasor.yol() / "surum.json";
    const std::string belge_icerigi = belge_metni(4096, ozet64);
    dosya_yaz(belge, belge_icerigi);

    Cikis a = calistir({"guncelleme-anahtar", anahtar.string()});
    ASSERT_EQ(a.durum, 0) << a.hata;
    // 64 hex digits and a newline.
    ASSERT_EQ(a.cikti.size(), 65u);
    const std::string acik = a.cikti.substr(0, 64);
    EXPECT_EQ(kip(anahtar), 0600u);

    // The extra argument at the end is ignored.
    Cikis i = calistir({"guncelleme-imzala", belge.string(), anahtar.string(), "fazla"});
    ASSERT_EQ(i.durum, 0) << i.hata;
    // Drops the newline that the command prints after the signature.
    const std::string imza = i.cikti.substr(0, i.cikti.size() - 1);
    EXPECT_TRUE(libcrypto_dogrular(acik, belge_icerigi, imza));

    HttpSunucusu sunucu;
    sunucu.yanitla(bildirim_yolu, {{.govde = Yayinci::bildirim(belge_icerigi, imza)}});
    // The slashes at the end must be removed by the program; otherwise the request paths checked
    // at the end would not be /surum/mac.json. The child process sees the variables set here.
    OrtamDegiskeni site(ag::site_degiskeni, sunucu.adres() + "///");
    {
        // Confined to this block, so that the second run below does not get the test's key.
        OrtamDegiskeni anahtar_degiskeni(guncelleme::anahtar_degiskeni, acik);
        Cikis d = calistir({"guncelleme-denetle"});
        // The last number is the build of the executable itself, so this text has to change
        // together with it.
        EXPECT_EQ(d.cikti,
                  "imza geçerli · sunucuda 2.4.0 yapı 1795700000 · 4096 bayt · bu program yapı "
                  "1795691885\n");
        EXPECT_EQ(d.hata, "");
        EXPECT_EQ(d.durum, 0);
    }
    // The built-in key did not sign this manifest.
    OrtamDegiskeni anahtar_degiskeni(guncelleme::anahtar_degiskeni, std::nullopt);
    Cikis d = calistir({"guncelleme-denetle"});
    // Errors go to standard error with the prefix "Hata: " and give exit status 1.
    EXPECT_EQ(d.hata, "Hata: " + imza_gecersiz + "\n");
    EXPECT_EQ(d.durum, 1);
    // One request per run: the second run fetches the manifest too and fails at the signature, not
    // before.
    EXPECT_EQ(sunucu.istekler(), (std::vector<std::string>{"/surum/mac.json", "/surum/mac.json"}));
}

TEST(Komutlar, EksikArgumanlar) {
    struct Ornek {
        std::vector<std::string> argumanlar;
        std::string hata;
    };
    // surum.json is not created for the second row, yet the usage text is expected: the arguments
    // are counted before a file is opened.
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
