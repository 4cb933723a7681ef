// etiket: oturum
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

#include "cekirdek/kimlik.h"
#include "cekirdek/oturum.h"

using namespace cekirdek;

namespace {

// Two digits make one byte, so 64 digits give 32 bytes; the final resize keeps just the n bytes
// the decoder reports as written.
std::vector<uint8_t> hex(const char* h) {
    std::vector<uint8_t> b(std::strlen(h) / 2);
    size_t n = 0;
    sodium_hex2bin(b.data(), b.size(), h, std::strlen(h), nullptr, &n, nullptr);
    b.resize(n);
    return b;
}

}  // namespace

// RFC 8032 section 7.1, test 2 (one-byte message 0x72).
TEST(ImzaDogru, Rfc8032VektoruDogrulanir) {
    auto acik_b = hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    kimlik::AcikAnahtar acik;
    std::copy(acik_b.begin(), acik_b.end(), acik.begin());
    auto imza =
        hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    std::vector<uint8_t> mesaj{0x72};
    EXPECT_TRUE(oturum::imza_dogru(acik, mesaj, imza));

    auto bozuk = imza;
    // Turns byte 10 from 0x82 into 0x83; the length stays 64, so only the signature's content can
    // cause the rejection.
    bozuk[10] ^= 1;
    EXPECT_FALSE(oturum::imza_dogru(acik, mesaj, bozuk));
    std::vector<uint8_t> baska{0x73};
    EXPECT_FALSE(oturum::imza_dogru(acik, baska, imza));
    EXPECT_FALSE(oturum::imza_dogru(acik, mesaj, std::span(imza).first(63)));
    // The first 64 bytes remain a valid signature, so a verifier that ignored trailing bytes would
    // wrongly accept this.
    auto uzun = imza;
    uzun.push_back(0);
    EXPECT_FALSE(oturum::imza_dogru(acik, mesaj, uzun));
}

TEST(ImzaDogru, GecersizAnahtarlarReddedilir) {
    auto kimlik = kimlik::Kimlik::yeni();
    std::vector<uint8_t> mesaj{1, 2, 3};
    auto imza = kimlik->imzala(mesaj);
    // Control case: the signature holds under its own key, so the rejections below come from the
    // key alone.
    EXPECT_TRUE(oturum::imza_dogru(kimlik->acik(), mesaj, imza));

    kimlik::AcikAnahtar sifir{};  // small order (identity-like encoding)
    EXPECT_FALSE(oturum::imza_dogru(sifir, mesaj, imza));
    kimlik::AcikAnahtar birim{};
    birim[0] = 1;  // the neutral element
    EXPECT_FALSE(oturum::imza_dogru(birim, mesaj, imza));
    kimlik::AcikAnahtar egri_disi;
    // Read as little-endian without the sign bit, y is 2^255 - 1, above the field prime 2^255 -
    // 19.
    egri_disi.fill(0xFF);
    EXPECT_FALSE(oturum::imza_dogru(egri_disi, mesaj, imza));
}
