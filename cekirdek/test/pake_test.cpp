// etiket: kimlik
#include "cekirdek/pake.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <asio.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "cekirdek/etiketler.h"

namespace cekirdek::pake {
namespace {

using mesaj::Baytlar;
using Nokta = std::array<uint8_t, 32>;

// Both ends must pass the same identity string to reach the same key, so the tests share this one
// wherever the identity is not what they vary.
constexpr std::string_view kimlik_metni = etiket::spake2_kimligi;

// Input longer than 32 bytes or with a non-hex character makes the decoder return −1. A shorter
// string would succeed and leave zeros at the end, so callers pass all 64 digits. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
Nokta onaltiliktan(std::string_view metin) {
    Nokta sonuc{};
    EXPECT_EQ(sodium_hex2bin(sonuc.data(), sonuc.size(), metin.data(), metin.size(), nullptr,
                             nullptr, nullptr),
              0);
    return sonuc;
}

// Each call gives a new value. A test whose two sides must agree calls this once and shares the
// result; calling it once per side is how FarkliKanalBaglamasiEslesmez gets bindings that differ.
KanalBaglama rastgele_baglama() {
    KanalBaglama b;
    randombytes_buf(b.data(), b.size());
    return b;
}

std::string rastgele_sifre() {
    std::array<uint8_t, 8> b;
    randombytes_buf(b.data(), b.size());
    // 8 bytes become 16 hex digits, and the 17th place holds the terminating zero that the
    // std::string constructor below stops at.
    std::array<char, 17> hex;
    sodium_bin2hex(hex.data(), hex.size(), b.data(), b.size());
    return std::string(hex.data());
}

// ---- onay and esit ----

TEST(Onay, RollerVeBaglamaAyirtEdilir) {
    const Anahtar anahtar{1, 2, 3};
    const KanalBaglama baglama = rastgele_baglama();
    const Onay baglanan = onay(anahtar, baglanan_rolu, baglama);
    EXPECT_TRUE(esit(baglanan, onay(anahtar, baglanan_rolu, baglama)));
    EXPECT_FALSE(esit(baglanan, onay(anahtar, host_rolu, baglama)));
    KanalBaglama baska = baglama;
    // One flipped bit in byte 31 must change the confirmation, which would go unnoticed if only
    // the front of the binding were hashed.
    baska[31] ^= 1;
    EXPECT_FALSE(esit(baglanan, onay(anahtar, baglanan_rolu, baska)));
}

TEST(Onay, EtiketAnahtarRolVeBaglamaninSha256si) {
    const Anahtar anahtar{9, 8, 7};
    const KanalBaglama baglama = rastgele_baglama();
    // Rebuilds the hash input by hand: label, key, role, binding, joined with no separators or
    // lengths. Both peers must hash exactly these bytes in this order, so a change here means that
    // the two sides stop confirming each other.
    Baytlar girdi(etiket::sifre_onayi.begin(), etiket::sifre_onayi.end());
    girdi.insert(girdi.end(), anahtar.begin(), anahtar.end());
    girdi.insert(girdi.end(), host_rolu.begin(), host_rolu.end());
    girdi.insert(girdi.end(), baglama.begin(), baglama.end());
    Onay beklenen;
    crypto_hash_sha256(beklenen.data(), girdi.data(), girdi.size());
    EXPECT_EQ(onay(anahtar, host_rolu, baglama), beklenen);
}

TEST(Esit, HerKonumdakiFarkiGorur) {
    Onay a;
    randombytes_buf(a.data(), a.size());
    EXPECT_TRUE(esit(a, a));
    for (std::size_t i = 0; i < a.size(); ++i) {
        Onay b = a;
        // Each round differs from a in one byte only, so a comparison that skips any position
        // fails at that i. The top bit is used, so a comparison that drops high bits would fail
        // too.
        b[i] ^= 0x80;
        EXPECT_FALSE(esit(a, b)) << i;
    }
}

// ---- SPAKE2 ----

TEST(Spake2, AyniSifreAyniAnahtar) {
    Spake2 a = Spake2::yeni("gizli", kimlik_metni);
    Spake2 b = Spake2::yeni("gizli", kimlik_metni);
    // Each side finishes with the other side's message, never its own; the two calls do not depend
    // on each other's order.
    auto ka = a.bitir(b.mesaj());
    auto kb = b.bitir(a.mesaj());
    ASSERT_TRUE(ka && kb);
    EXPECT_EQ(*ka, *kb);
    // Password and identity are equal here, so the messages can differ only through the fresh
    // random secret that each yeni call draws.
    EXPECT_NE(a.mesaj(), b.mesaj());
}

// Repeats the exchange with new secrets and passwords to catch arithmetic errors that show up only
// for some values. The ASSERTs stop at the first failing round, and they keep the next line from
// dereferencing an empty optional.
TEST(Spake2, BinRastgeleAlisverisUyusur) {
    for (int i = 0; i < 1000; ++i) {
        const std::string sifre = rastgele_sifre();
        Spake2 a = Spake2::yeni(sifre, kimlik_metni);
        Spake2 b = Spake2::yeni(sifre, kimlik_metni);
        auto ka = a.bitir(b.mesaj());
        auto kb = b.bitir(a.mesaj());
        ASSERT_TRUE(ka && kb) << i;
        ASSERT_EQ(*ka, *kb) << i;
    }
}

// One pair of peers that must not agree: side a and side b each have their own password and
// identity. The name ad also becomes the suffix of the test name, so it must be unique in the list
// and hold only letters, digits and underscores.
struct UyusmazlikDurumu {
    const char* ad;
    std::string sifre_a, kimlik_a, sifre_b, kimlik_b;
};

// Without this overload GoogleTest would print a failing parameter as raw bytes.
void PrintTo(const UyusmazlikDurumu& d, std::ostream* os) {
    *os << d.ad;
}

class Spake2Uyusmazlik : public ::testing::TestWithParam<UyusmazlikDurumu> {};

TEST_P(Spake2Uyusmazlik, AnahtarlarFarkli) {
    const auto& d = GetParam();
    Spake2 a = Spake2::yeni(d.sifre_a, d.kimlik_a);
    Spake2 b = Spake2::yeni(d.sifre_b, d.kimlik_b);
    auto ka = a.bitir(b.mesaj());
    auto kb = b.bitir(a.mesaj());
    ASSERT_TRUE(ka && kb);  // valid elements: each side gets a key, but not the same
    // A mismatch is not visible at this stage, since bitir succeeds on both sides. It comes to
    // light only when the confirmations derived from the two keys are compared.
    EXPECT_NE(*ka, *kb);
}

// The first case differs only in the last letter, dotted i against dotless ı, which are different
// UTF-8 bytes. The second shows that an empty password is accepted as input and still differs from
// "x". The third keeps the password and changes one letter of the identity.
INSTANTIATE_TEST_SUITE_P(
    Durumlar, Spake2Uyusmazlik,
    ::testing::Values(UyusmazlikDurumu{"farkli_sifre", "gizli", "movrapk:", "gizlı", "movrapk:"},
                      UyusmazlikDurumu{"bos_ve_dolu_sifre", "", "movrapk:", "x", "movrapk:"},
                      UyusmazlikDurumu{"farkli_kimlik", "gizli", "movrapk:", "gizli", "movrapq:"},
                      UyusmazlikDurumu{"sifre_kimlik_kaymasi", "ab", "movrapk:", "b", "movrapka"}),
    [](const auto& bilgi) { return std::string(bilgi.param.ad); });

// With a given seed the message is a pure function of its inputs, so two objects built alike send
// the same bytes. Changing one bit of the seed, or only the password, must change the message.
TEST(Spake2, TohumAyniMesajiVerir) {
    Tohum tohum;
    randombytes_buf(tohum.data(), tohum.size());
    Spake2 a = Spake2::tohumdan("gizli", kimlik_metni, tohum);
    Spake2 b = Spake2::tohumdan("gizli", kimlik_metni, tohum);
    EXPECT_EQ(a.mesaj(), b.mesaj());
    Tohum baska = tohum;
    baska[0] ^= 1;
    EXPECT_NE(Spake2::tohumdan("gizli", kimlik_metni, baska).mesaj(), a.mesaj());
    EXPECT_NE(Spake2::tohumdan("gizlı", kimlik_metni, tohum).mesaj(), a.mesaj());
}

TEST(Spake2, TekBitiBozukMesajAnahtarVermez) {
    Spake2 a = Spake2::yeni("gizli", kimlik_metni);
    Spake2 b = Spake2::yeni("gizli", kimlik_metni);
    const Anahtar dogru = *b.bitir(a.mesaj());
    // Walks through every bit of the message. For example, bit 13 is byte 1 with mask 1 << 5 =
    // 0x20. The same b finishes again on each round, so bitir must leave its state usable for
    // further calls.
    for (std::size_t bit = 0; bit < 8 * spake2_mesaj_boyutu; ++bit) {
        Nokta bozuk = a.mesaj();
        bozuk[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        auto k = b.bitir(bozuk);
        // Both outcomes are valid: a flipped bit may give bytes that are no acceptable point, so
        // there is no key, or another valid point, which gives a different key. Only the original
        // key would be an error.
        EXPECT_TRUE(!k || *k != dogru) << bit;
    }
}

// Encodings of the eight small-order points (and non-canonical aliases of
// some), a point off the curve, and non-canonical encodings of y.
class Spake2GecersizOge : public ::testing::TestWithParam<const char*> {};

// The comparison with nullopt demands a refusal, not just a different key. With a small-order
// element the shared point could take only a few values, whatever the password.
TEST_P(Spake2GecersizOge, AnahtarVermez) {
    Spake2 a = Spake2::yeni("gizli", kimlik_metni);
    EXPECT_EQ(a.bitir(onaltiliktan(GetParam())), std::nullopt);
}

// No name generator is given, so the cases are numbered from 0 in list order: a failure ending in
// /2 is the order 2 point. Encodings are little-endian with the sign of x in the top bit of the
// last byte, which is why pairs differ only in 7a against fa, or 05 against 85.
INSTANTIATE_TEST_SUITE_P(Noktalar, Spake2GecersizOge,
                         ::testing::Values(
                             // the identity (0, 1), and with the sign bit set
                             "0100000000000000000000000000000000000000000000000000000000000000",
                             "0100000000000000000000000000000000000000000000000000000000000080",
                             // order 2: (0, −1)
                             "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                             // order 4: (±√−1, 0)
                             "0000000000000000000000000000000000000000000000000000000000000000",
                             "0000000000000000000000000000000000000000000000000000000000000080",
                             // order 8
                             "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
                             "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
                             "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
                             "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
                             // y = p and y = p + 1 (non-canonical aliases of 0 and 1)
                             "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                             "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                             // y = 2: no x exists
                             "0200000000000000000000000000000000000000000000000000000000000000",
                             // all ones
                             "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));

TEST(Spake2, BurulmaBileseniOlanOgeAnahtarVermez) {
    // A valid message plus a point of order 8: on the curve, canonical, but
    // outside the prime-order subgroup.
    Spake2 a = Spake2::yeni("gizli", kimlik_metni);
    Spake2 b = Spake2::yeni("gizli", kimlik_metni);
    const Nokta sekizinci =
        onaltiliktan("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
    Nokta karisik;
    // The addition returns 0 only if both inputs decode to points on the curve. It does not
    // require them to lie in the prime-order subgroup, which is what lets the test build this sum.
    ASSERT_EQ(crypto_core_ed25519_add(karisik.data(), a.mesaj().data(), sekizinci.data()), 0);
    ASSERT_NE(karisik, a.mesaj());
    // The sum is not itself of small order, so a list of small-order encodings would not catch it.
    // Refusing it takes a check of the subgroup.
    EXPECT_EQ(b.bitir(karisik), std::nullopt);
}

TEST(Spake2, YanlisBoyluMesajAnahtarVermez) {
    Spake2 a = Spake2::yeni("gizli", kimlik_metni);
    Spake2 b = Spake2::yeni("gizli", kimlik_metni);
    // The iterators come from two separate mesaj() calls, so mesaj() has to return a reference to
    // the stored array and not a copy.
    Baytlar uzun(a.mesaj().begin(), a.mesaj().end());
    uzun.push_back(0);
    // The first 32 of these 33 bytes are a valid message, so code that read 32 bytes and ignored
    // the length would wrongly give a key. The next two lines try 31 bytes and an empty span.
    EXPECT_EQ(b.bitir(uzun), std::nullopt);
    EXPECT_EQ(b.bitir(std::span(uzun).first(31)), std::nullopt);
    EXPECT_EQ(b.bitir(std::span<const uint8_t>{}), std::nullopt);
}

// ---- the two sides' decisions, without a stream ----

TEST(Durumlar, AnahtarsizYuvaSifirlaOnaylanirDigerleriDenetlenir) {
    const KanalBaglama baglama = rastgele_baglama();
    // The position gives the meaning: slot 0 holds the temporary password and slot 1 the permanent
    // one. A match on slot 1 is what sets kalici.
    const std::vector<std::optional<std::string>> yuvalar{"gecici", "kalici"};
    HostDurumu host(yuvalar);
    BaglananDurumu baglanan("kalici");
    // The host needs the peer's message before it can check confirmations, so bitir comes before
    // eslestir.
    host.bitir(baglanan.mesaj());

    std::vector<Baytlar> mesajlar = host.mesajlar();
    ASSERT_EQ(mesajlar.size(), 2u);
    mesajlar[0] = Baytlar{0x01};  // slot 0's finish fails on the connecting side
    // Resizing appends zeros, giving 01 00 … 00, the encoding of the identity, which bitir
    // refuses.
    mesajlar[0].resize(32);

    const std::vector<Onay> onaylar = baglanan.onaylar(mesajlar, baglama);
    ASSERT_EQ(onaylar.size(), 2u);
    // A slot without a key still takes its place in the list, filled with zeros, so that index i
    // of the confirmations keeps matching slot i of the host.
    EXPECT_EQ(onaylar[0], Onay{});
    const auto eslesme = host.eslestir(onaylar, baglama);
    ASSERT_TRUE(eslesme);
    EXPECT_TRUE(eslesme->kalici);

    // The host answers with one confirmation for the slot that matched, not one for each slot. The
    // connecting side finds out from it which of its keys was accepted, so onaylar must have run
    // on baglanan before eslestir does.
    const Onay yanit = HostDurumu::yanit(eslesme, baglama);
    const auto baglanan_eslesme = baglanan.eslestir(std::span(&yanit, 1), baglama);
    ASSERT_TRUE(baglanan_eslesme);
    EXPECT_EQ(*baglanan_eslesme, *eslesme);
}

TEST(Durumlar, SifirOnayHicbirYuvayaUymaz) {
    const KanalBaglama baglama = rastgele_baglama();
    const std::vector<std::optional<std::string>> yuvalar{"gecici", std::nullopt};
    HostDurumu host(yuvalar);
    BaglananDurumu baglanan("gecici");
    host.bitir(baglanan.mesaj());
    // Slot 0 holds the right password and slot 1 is unset; two zero confirmations must open
    // neither. A zero value means that the peer has no key, so it must not match even a slot that
    // has no key itself. The next line checks that an empty list is handled as no match.
    EXPECT_EQ(host.eslestir(std::vector<Onay>(2), baglama), std::nullopt);
    EXPECT_EQ(host.eslestir({}, baglama), std::nullopt);
}

// ---- over a real stream pair ----

using Soket = asio::local::stream_protocol::socket;
constexpr auto azami_calisma = std::chrono::seconds(30);  // only guards against a hang

// What a coroutine started by baslat left behind. If bitti is still false after calistir, the
// coroutine did not end within the time limit; deger stays empty when it ended with an exception,
// whose text is then in hata.
template <class T>
struct Sonuc {
    bool bitti = false;
    std::optional<T> deger;
    std::string hata;  // empty on success
};

// Runs `is` on `io`; when it ends, its socket is closed so that a peer
// still waiting sees the end of the stream instead of hanging.
template <class T>
void baslat(asio::io_context& io, Soket& soket, asio::awaitable<T> is, Sonuc<T>& sonuc) {
    // The coroutine makes progress only once the io_context runs. The handler keeps references to
    // soket and sonuc, so both must still exist while calistir runs. Asio passes a
    // default-constructed T along with an exception, so T must be default constructible and cannot
    // be void here.
    asio::co_spawn(io, std::move(is), [&soket, &sonuc](std::exception_ptr e, T deger) {
        sonuc.bitti = true;
        if (e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& h) {
                // Only exceptions derived from std::exception are turned into text; anything else
                // would leave the handler and come out of run_for.
                sonuc.hata = h.what();
            }
        } else {
            sonuc.deger = std::move(deger);
        }
        soket.close();
    });
}

// A connected pair of local sockets, one for each role. io is declared first because the sockets
// are built on it and must be destroyed before it.
struct Cift {
    asio::io_context io;
    Soket host{io};
    Soket baglanan{io};
    Cift() { asio::local::connect_pair(host, baglanan); }
    // Runs both sides on the calling thread, so they take turns at their co_await points and the
    // results need no lock. It returns as soon as no work is left, or after the time limit.
    void calistir() { io.run_for(azami_calisma); }
};

// One full exchange: the host's slots, where nullopt is an unset one, the password typed on the
// other side, and the slot expected to match. In kalici, false stands for slot 0 and true for slot
// 1.
struct AkisDurumu {
    const char* ad;
    std::vector<std::optional<std::string>> yuvalar;
    std::string yazilan;
    std::optional<bool> kalici;  // absent: the password is wrong
};

void PrintTo(const AkisDurumu& d, std::ostream* os) {
    *os << d.ad;
}

class PakeAkis : public ::testing::TestWithParam<AkisDurumu> {};

TEST_P(PakeAkis, HerIkiTarafAyniSonuca) {
    const auto& d = GetParam();
    const KanalBaglama baglama = rastgele_baglama();
    Cift cift;
    Sonuc<std::optional<Eslesme>> host;
    Sonuc<Eslesme> baglanan;
    baslat(cift.io, cift.host, host_taraf(cift.host, d.yuvalar, baglama), host);
    baslat(cift.io, cift.baglanan, baglanan_taraf(cift.baglanan, d.yazilan, baglama), baglanan);
    cift.calistir();
    // Must come first: after a timeout the fields below would still hold their initial values, and
    // an empty hata would look like success.
    ASSERT_TRUE(host.bitti && baglanan.bitti);

    ASSERT_EQ(host.hata, "");
    ASSERT_TRUE(host.deger);
    // Tests whether a match is expected at all, not its value: a case with kalici = false also
    // takes this branch.
    if (d.kalici) {
        ASSERT_EQ(baglanan.hata, "");
        // host.deger is an optional inside an optional. The outer one is empty if host_taraf
        // threw, the inner one if it ended normally without a matching slot.
        ASSERT_TRUE(*host.deger);
        EXPECT_EQ((*host.deger)->kalici, *d.kalici);
        EXPECT_EQ(*baglanan.deger, **host.deger);
    } else {
        // The two sides report a wrong password differently: the connecting side throws, while for
        // the host it is an ordinary result without a match.
        EXPECT_EQ(baglanan.hata, "şifre yanlış");
        EXPECT_EQ(*host.deger, std::nullopt);
    }
}

// Passwords are compared exactly, so "kalıcı şifre" does not open "Kalıcı şifre". If both slots
// hold the same password, the lower index wins and kalici is false. An empty typed password must
// not open an unset slot, although both could be taken for "nothing".
INSTANTIATE_TEST_SUITE_P(
    Yuvalar, PakeAkis,
    ::testing::Values(
        AkisDurumu{"gecici_bos_gecici", {"k7mq2x", std::nullopt}, "k7mq2x", false},
        AkisDurumu{"gecici_bos_yanlis", {"k7mq2x", std::nullopt}, "k7mq2y", {}},
        AkisDurumu{"gecici_kalici_gecici", {"k7mq2x", "Kalıcı şifre"}, "k7mq2x", false},
        AkisDurumu{"gecici_kalici_kalici", {"k7mq2x", "Kalıcı şifre"}, "Kalıcı şifre", true},
        AkisDurumu{"gecici_kalici_yanlis", {"k7mq2x", "Kalıcı şifre"}, "kalıcı şifre", {}},
        AkisDurumu{"ayni_iki_yuva_ilki_kazanir", {"ayni", "ayni"}, "ayni", false},
        AkisDurumu{"bos_yuva_bos_sifreyle_acilmaz", {"k7mq2x", std::nullopt}, "", {}}),
    [](const auto& bilgi) { return std::string(bilgi.param.ad); });

TEST(PakeAkis, FarkliKanalBaglamasiEslesmez) {
    Cift cift;
    Sonuc<std::optional<Eslesme>> host;
    Sonuc<Eslesme> baglanan;
    const std::vector<std::optional<std::string>> yuvalar{"k7mq2x", std::nullopt};
    // Each side gets its own random binding while the password is correct. The keys agree but the
    // confirmations do not, and the outcome is the same as for a wrong password.
    baslat(cift.io, cift.host, host_taraf(cift.host, yuvalar, rastgele_baglama()), host);
    baslat(cift.io, cift.baglanan, baglanan_taraf(cift.baglanan, "k7mq2x", rastgele_baglama()),
           baglanan);
    cift.calistir();
    ASSERT_TRUE(host.bitti && baglanan.bitti);
    EXPECT_EQ(host.hata, "");
    ASSERT_TRUE(host.deger);
    EXPECT_EQ(*host.deger, std::nullopt);
    EXPECT_EQ(baglanan.hata, "şifre yanlış");
}

// The message is taken by value so that the coroutine frame owns it for as long as the write is
// suspended.
asio::awaitable<void> gonder(Soket& akis, mesaj::Kontrol m) {
    co_await mesaj::yaz(akis, m);
}

// GCC 12 mishandles braced temporaries inside co_await expressions, so the
// scenarios build their messages through these helpers.
mesaj::Kontrol spake2_mesajlari(std::vector<Baytlar> mesajlar) {
    mesaj::SifreMesajlari m;
    m.mesajlar = std::move(mesajlar);
    return m;
}

// A hand-written connecting side: checks what the host sends while it
// holds an unset slot, then answers with the given confirmations.
asio::awaitable<std::vector<Baytlar>> host_mesajlarini_al(Soket& akis) {
    BaglananDurumu durum("k7mq2x");
    const mesaj::Kontrol ilk = spake2_mesajlari({durum.mesaj()});
    co_await mesaj::yaz(akis, ilk);
    auto gelen = co_await mesaj::oku<mesaj::Kontrol>(akis);
    // If the host sent another kind of message, std::get throws, and baslat records that as this
    // side's error.
    auto mesajlar = std::get<mesaj::SifreMesajlari>(gelen).mesajlar;
    // An empty list is a well-formed message that matches no slot, so the host goes on to its last
    // answer instead of reporting an error.
    const mesaj::Kontrol bos_onaylar = mesaj::SifreOnaylari{};
    co_await mesaj::yaz(akis, bos_onaylar);
    auto yanit = co_await mesaj::oku<mesaj::Kontrol>(akis);
    // An ASSERT would expand to a plain return, which a coroutine does not allow. The host sends
    // one confirmation even though nothing matched.
    EXPECT_EQ(std::get<mesaj::SifreOnaylari>(yanit).onaylar.size(), 1u);
    co_return mesajlar;
}

TEST(PakeAkis, BosYuvaDaSpake2MesajiUretir) {
    Cift cift;
    Sonuc<std::optional<Eslesme>> host;
    Sonuc<std::vector<Baytlar>> baglanan;
    const std::vector<std::optional<std::string>> yuvalar{"k7mq2x", std::nullopt};
    baslat(cift.io, cift.host, host_taraf(cift.host, yuvalar, rastgele_baglama()), host);
    baslat(cift.io, cift.baglanan, host_mesajlarini_al(cift.baglanan), baglanan);
    cift.calistir();
    ASSERT_EQ(baglanan.hata, "");
    ASSERT_TRUE(baglanan.deger);
    // Two messages for one set password: the number and form of the messages do not tell the peer
    // that slot 1 is unset.
    ASSERT_EQ(baglanan.deger->size(), 2u);
    for (const auto& m : *baglanan.deger) {
        ASSERT_EQ(m.size(), spake2_mesaj_boyutu);
        // Returns 1 only for a canonical encoding of a point in the prime-order subgroup that is
        // not of small order, so filler bytes would fail here.
        EXPECT_EQ(crypto_core_ed25519_is_valid_point(m.data()), 1);
    }
    // The message for the unset slot must not be a copy of the one for slot 0, which would give it
    // away.
    EXPECT_NE((*baglanan.deger)[0], (*baglanan.deger)[1]);
    EXPECT_EQ(host.hata, "");
}

// ---- wrong messages from a misbehaving peer ----

using Senaryo = std::function<asio::awaitable<void>(Soket&)>;

// One misbehaving peer: karsi plays the role opposite to the side under test, and beklenen is the
// exact error text that this side must end with.
struct YanlisMesajDurumu {
    const char* ad;
    bool host_denetlenir;  // true: the host meets the bad peer; false: the connecting side
    Senaryo karsi;
    std::string beklenen;
};

// A peer that sends `m` as its first message, then waits for the end.
Senaryo ilk_mesaj(mesaj::Kontrol m) {
    // A coroutine lambda reads its captures through the lambda object, not from its own frame. The
    // object lives in the karsi field of the test parameter, which outlasts the run.
    return [m](Soket& akis) -> asio::awaitable<void> {
        co_await gonder(akis, m);
        co_await mesaj::oku<mesaj::Kontrol>(akis);  // ends with the host's close
    };
}

// A connecting side that plays correctly until the confirmations, then
// sends `m` instead of them.
Senaryo onay_yerine(mesaj::Kontrol m) {
    return [m](Soket& akis) -> asio::awaitable<void> {
        BaglananDurumu durum("k7mq2x");
        const mesaj::Kontrol ilk = spake2_mesajlari({durum.mesaj()});
        co_await gonder(akis, ilk);
        // The host's messages are read and dropped; this only brings the host to the point where
        // it waits for confirmations.
        co_await mesaj::oku<mesaj::Kontrol>(akis);
        co_await gonder(akis, m);
        co_await mesaj::oku<mesaj::Kontrol>(akis);
    };
}

// A host that reads the connecting side's message and answers with `m`.
Senaryo host_yaniti(mesaj::Kontrol m) {
    return [m](Soket& akis) -> asio::awaitable<void> {
        co_await mesaj::oku<mesaj::Kontrol>(akis);
        co_await gonder(akis, m);
        co_await mesaj::oku<mesaj::Kontrol>(akis);
    };
}

// A host that plays correctly until its last answer, then sends `m`.
Senaryo son_yanit_yerine(mesaj::Kontrol m) {
    return [m](Soket& akis) -> asio::awaitable<void> {
        co_await mesaj::oku<mesaj::Kontrol>(akis);
        const std::vector<std::optional<std::string>> yuvalar{"k7mq2x"};
        HostDurumu durum(yuvalar);
        // mesajlar works without a previous bitir, since a slot's message does not depend on what
        // the peer sent. This host never derives a key, as its last answer is replaced by m.
        const mesaj::Kontrol mesajlar = spake2_mesajlari(durum.mesajlar());
        co_await gonder(akis, mesajlar);
        co_await mesaj::oku<mesaj::Kontrol>(akis);
        co_await gonder(akis, m);
    };
}

// A host whose messages are the identity element and a point of order 2;
// it checks that both are confirmed with zeros and answers with zeros.
Senaryo kotu_ogeli_host() {
    return [](Soket& akis) -> asio::awaitable<void> {
        co_await mesaj::oku<mesaj::Kontrol>(akis);
        Baytlar kimlik_ogesi(32, 0);
        kimlik_ogesi[0] = 0x01;
        // Little-endian y = p − 1 with p = 2^255 − 19: the lowest byte is ED − 1 = EC, then 30
        // bytes of FF, and 7F on top.
        Baytlar ikinci_derece(32, 0xFF);
        ikinci_derece[0] = 0xEC;
        ikinci_derece[31] = 0x7F;
        const mesaj::Kontrol mesajlar = spake2_mesajlari({kimlik_ogesi, ikinci_derece});
        co_await gonder(akis, mesajlar);
        auto gelen = co_await mesaj::oku<mesaj::Kontrol>(akis);
        EXPECT_EQ(std::get<mesaj::SifreOnaylari>(gelen).onaylar, std::vector<Onay>(2));
        // A zero confirmation equals what the connecting side itself sent for its keyless slots,
        // yet it must not count as a match.
        const mesaj::Kontrol yanit = mesaj::SifreOnaylari{{Onay{}}};
        co_await gonder(akis, yanit);
    };
}

// The element itself is valid, so the cases that use it are refused for the kind or the number of
// messages and not for a bad point. The password plays no part in that.
Baytlar gecerli_mesaj() {
    const Spake2 ornek = Spake2::yeni("x", kimlik_metni);
    return Baytlar(ornek.mesaj().begin(), ornek.mesaj().end());
}

const std::string beklenmeyen(beklenmeyen_mesaj_metni);

void PrintTo(const YanlisMesajDurumu& d, std::ostream* os) {
    *os << d.ad;
}

class PakeYanlisMesaj : public ::testing::TestWithParam<YanlisMesajDurumu> {};

// Runs the real code on one side and the scripted peer on the other. The peer's own error is not
// checked, because its last read usually ends with an exception when the tested side closes its
// socket.
TEST_P(PakeYanlisMesaj, AcikHataVerir) {
    const auto& d = GetParam();
    const KanalBaglama baglama = rastgele_baglama();
    Cift cift;
    Sonuc<std::optional<Eslesme>> host;
    Sonuc<Eslesme> baglanan;
    Sonuc<std::monostate> karsi;
    // Wraps the scenario to return a value, since baslat cannot take awaitable<void>. The
    // coroutine uses the captured d through this lambda, so it must be a named local that lives
    // until calistir returns.
    auto karsi_is = [&](Soket& s) -> asio::awaitable<std::monostate> {
        co_await d.karsi(s);
        co_return std::monostate{};
    };
    const std::vector<std::optional<std::string>> yuvalar{"k7mq2x", std::nullopt};
    // Only one of host and baglanan is started; the other keeps bitti = false, so the checks after
    // the run have to branch in the same way.
    if (d.host_denetlenir) {
        baslat(cift.io, cift.host, host_taraf(cift.host, yuvalar, baglama), host);
        baslat(cift.io, cift.baglanan, karsi_is(cift.baglanan), karsi);
    } else {
        baslat(cift.io, cift.baglanan, baglanan_taraf(cift.baglanan, "k7mq2x", baglama), baglanan);
        baslat(cift.io, cift.host, karsi_is(cift.host), karsi);
    }
    cift.calistir();
    ASSERT_TRUE(karsi.bitti);
    if (d.host_denetlenir) {
        ASSERT_TRUE(host.bitti);
        EXPECT_EQ(host.hata, d.beklenen);
    } else {
        ASSERT_TRUE(baglanan.bitti);
        EXPECT_EQ(baglanan.hata, d.beklenen);
    }
}

// The host accepts exactly one SPAKE2 message, so both zero and two are refused. On the other side
// zero and five are refused. An empty list as the last answer has the right type, so it counts as
// an unconfirmed password and not as an unexpected message.
INSTANTIATE_TEST_SUITE_P(
    Durumlar, PakeYanlisMesaj,
    ::testing::Values(
        YanlisMesajDurumu{"host_ilk_mesaj_ayril", true, ilk_mesaj(mesaj::Ayril{}), beklenmeyen},
        YanlisMesajDurumu{"host_ilk_mesaj_onay", true, ilk_mesaj(mesaj::SifreOnaylari{{Onay{}}}),
                          beklenmeyen},
        YanlisMesajDurumu{"host_iki_spake2_mesaji", true,
                          ilk_mesaj(mesaj::SifreMesajlari{{gecerli_mesaj(), gecerli_mesaj()}}),
                          beklenmeyen},
        YanlisMesajDurumu{"host_sifir_spake2_mesaji", true, ilk_mesaj(mesaj::SifreMesajlari{}),
                          beklenmeyen},
        YanlisMesajDurumu{"host_onay_yerine_mesajlar", true,
                          onay_yerine(mesaj::SifreMesajlari{{gecerli_mesaj()}}), beklenmeyen},
        // A refusal in place of the host's messages reaches the caller with
        // the host's own text.
        YanlisMesajDurumu{"baglanan_host_yaniti_ret", false,
                          host_yaniti(mesaj::Sonuc{false, "Şifre yanlış", false, false, false}),
                          "Şifre yanlış"},
        YanlisMesajDurumu{"baglanan_host_yaniti_metinsiz_ret", false,
                          host_yaniti(mesaj::Sonuc{false, std::nullopt, false, false, false}),
                          "bağlantı reddedildi"},
        YanlisMesajDurumu{"baglanan_host_yaniti_ayril", false, host_yaniti(mesaj::Ayril{}),
                          beklenmeyen},
        YanlisMesajDurumu{"baglanan_host_yaniti_bos", false, host_yaniti(mesaj::SifreMesajlari{}),
                          beklenmeyen},
        YanlisMesajDurumu{
            "baglanan_host_yaniti_bes_mesaj", false,
            host_yaniti(mesaj::SifreMesajlari{std::vector<Baytlar>(5, gecerli_mesaj())}),
            beklenmeyen},
        YanlisMesajDurumu{"baglanan_son_yanit_mesajlar", false,
                          son_yanit_yerine(mesaj::SifreMesajlari{{gecerli_mesaj()}}), beklenmeyen},
        YanlisMesajDurumu{"baglanan_son_yanit_bos", false, son_yanit_yerine(mesaj::SifreOnaylari{}),
                          "şifre yanlış"},
        // Bad elements from the host are no protocol error: those slots get no
        // key and a zero confirmation, so the password cannot be confirmed.
        YanlisMesajDurumu{"baglanan_host_kotu_ogeler", false, kotu_ogeli_host(), "şifre yanlış"}),
    [](const auto& bilgi) { return std::string(bilgi.param.ad); });

}  // namespace
}  // namespace cekirdek::pake
