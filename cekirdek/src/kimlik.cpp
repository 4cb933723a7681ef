/*
 * Creates signing identities from a seed with libsodium and derives from a public key the two
 * forms people can read: a nine-digit number and a short fingerprint. A fresh random seed and a
 * stored one both end in the same constructor, which expands the seed into the key pair used for
 * signing. Number and fingerprint depend on the public key alone, so they can be computed for a
 * peer's key as well. The text form of a number reads back to the same value.
 */
#include "cekirdek/kimlik.h"

#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "cekirdek/etiketler.h"
#include "cekirdek/hata.h"

namespace cekirdek::kimlik {

namespace {

constexpr uint32_t numara_araligi = en_buyuk_numara - en_kucuk_numara + 1;  // 900,000,000
constexpr std::size_t numara_hane_sayisi = 9;
constexpr std::size_t parmak_izi_hane_sayisi = 12;
constexpr std::size_t parmak_izi_grup_boyu = 4;
constexpr std::string_view orta_nokta = "\u00B7";

void sodyum_hazirla() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls do no harm.
    if (sodium_init() < 0) throw Hata("libsodium başlatılamadı");
}

// Code point starting at `i`, or a negative value for a broken sequence.
UChar32 ileri_karakter(std::string_view s, int32_t& i) {
    UChar32 c;
    // The ICU macro moves `i` past the character it read, which is how `kirp` advances.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    return c;
}

UChar32 geri_karakter(std::string_view s, int32_t& i) {
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
    return c;
}

bool bosluk_mu(UChar32 c) {
    // Broken sequences come in as negative values and must be ruled out before the property
    // lookup.
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// Drops Unicode white space from both ends. Broken UTF-8 counts as a
// non-space character, so it stays and the digit check refuses it.
std::string_view kirp(std::string_view s) {
    int32_t bas = 0;
    while (bas < static_cast<int32_t>(s.size())) {
        int32_t sonraki = bas;
        if (!bosluk_mu(ileri_karakter(s, sonraki))) break;
        bas = sonraki;
    }
    int32_t son = static_cast<int32_t>(s.size());
    // Stopping at `bas` keeps the ends from crossing: text made only of white space becomes an
    // empty view.
    while (son > bas) {
        int32_t onceki = son;
        if (!bosluk_mu(geri_karakter(s, onceki))) break;
        son = onceki;
    }
    return s.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(son - bas));
}

}  // namespace

// The same seed gives the same key pair each time, so keeping the seed is enough to restore an
// identity.
Kimlik::Kimlik(Anahtar, const Tohum& tohum) : tohum_(tohum) {
    sodyum_hazirla();
    crypto_sign_seed_keypair(acik_.data(), gizli_.data(), tohum_.data());
}

Kimlik::~Kimlik() {
    // sodium_memzero is not optimised away, as a plain memset on an object about to die could be.
    sodium_memzero(tohum_.data(), tohum_.size());
    sodium_memzero(gizli_.data(), gizli_.size());
}

std::shared_ptr<const Kimlik> Kimlik::yeni() {
    sodyum_hazirla();
    Tohum tohum;
    randombytes_buf(tohum.data(), tohum.size());
    auto kimlik = std::make_shared<const Kimlik>(Anahtar{}, tohum);
    // The identity holds its own copy by now, so the local one is wiped.
    sodium_memzero(tohum.data(), tohum.size());
    return kimlik;
}

std::shared_ptr<const Kimlik> Kimlik::baytlardan(const Tohum& tohum) {
    return std::make_shared<const Kimlik>(Anahtar{}, tohum);
}

Imza Kimlik::imzala(std::span<const uint8_t> veri) const {
    Imza imza;
    crypto_sign_detached(imza.data(), nullptr, veri.data(), veri.size(), gizli_.data());
    return imza;
}

// Hashes a fixed label followed by the key, reads the first eight bytes of the digest as a
// big-endian integer and folds it into the number range: a remainder of 5 gives `en_kucuk_numara`
// + 5. Different keys can share a number, so it does not prove which key is meant.
uint32_t yerel_numara(const AcikAnahtar& acik) {
    crypto_hash_sha256_state durum;
    crypto_hash_sha256_init(&durum);
    crypto_hash_sha256_update(&durum,
                              reinterpret_cast<const uint8_t*>(etiket::numara_turetme.data()),
                              etiket::numara_turetme.size());
    crypto_hash_sha256_update(&durum, acik.data(), acik.size());
    std::array<uint8_t, crypto_hash_sha256_BYTES> ozet;
    crypto_hash_sha256_final(&durum, ozet.data());

    uint64_t x = 0;
    for (std::size_t i = 0; i < 8; ++i) x = (x << 8) | ozet[i];
    return static_cast<uint32_t>(x % numara_araligi) + en_kucuk_numara;
}

std::string numara_metni(uint32_t numara) {
    std::string rakamlar = std::to_string(numara);
    // 123456789 becomes "123 456 789". Values outside the range are left ungrouped, since the
    // fixed cuts below need nine digits.
    if (numara < en_kucuk_numara || numara > en_buyuk_numara) return rakamlar;
    return rakamlar.substr(0, 3) + ' ' + rakamlar.substr(3, 3) + ' ' + rakamlar.substr(6, 3);
}

std::optional<uint32_t> numara_coz(std::string_view metin) {
    std::string_view kirpilmis = kirp(metin);
    if (kirpilmis.empty()) return std::nullopt;

    std::string rakamlar;
    for (char c : kirpilmis) {
        // Between digits only the ASCII space and hyphen are skipped, so "123-456 789" is
        // accepted.
        if (c == ' ' || c == '-') continue;
        if (c < '0' || c > '9') return std::nullopt;
        if (rakamlar.size() == numara_hane_sayisi) return std::nullopt;
        rakamlar.push_back(c);
    }
    if (rakamlar.size() != numara_hane_sayisi || rakamlar.front() == '0') return std::nullopt;

    uint32_t numara = 0;
    // Nine digits reach at most 999,999,999, which fits in 32 bits, so this cannot overflow.
    for (char c : rakamlar) numara = numara * 10 + static_cast<uint32_t>(c - '0');
    return numara;
}

// Shows the first six bytes of the key's SHA-256 as twelve hex digits in groups of four, such as
// 1A2B·3C4D·5E6F.
std::string parmak_izi(const AcikAnahtar& anahtar) {
    std::array<uint8_t, crypto_hash_sha256_BYTES> ozet;
    crypto_hash_sha256(ozet.data(), anahtar.data(), anahtar.size());

    constexpr char haneler[] = "0123456789ABCDEF";
    std::string sonuc;
    for (std::size_t i = 0; i < parmak_izi_hane_sayisi; ++i) {
        if (i > 0 && i % parmak_izi_grup_boyu == 0) sonuc += orta_nokta;
        uint8_t b = ozet[i / 2];
        // Each byte gives two digits, the high half at even `i` and the low half at odd.
        sonuc.push_back(haneler[i % 2 == 0 ? b >> 4 : b & 0x0F]);
    }
    return sonuc;
}

}  // namespace cekirdek::kimlik
