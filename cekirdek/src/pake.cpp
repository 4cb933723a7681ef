#include "cekirdek/pake.h"

#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "cekirdek/etiketler.h"

namespace cekirdek::pake {

namespace {

using Nokta = std::array<uint8_t, crypto_core_ed25519_BYTES>;
using Skaler = std::array<uint8_t, crypto_core_ed25519_SCALARBYTES>;

// An unset slot's password: 16 random bytes, written as 32 hex digits.
constexpr std::size_t bos_yuva_rastgele_boyutu = 16;

static_assert(crypto_core_ed25519_BYTES == spake2_mesaj_boyutu);
static_assert(crypto_core_ed25519_NONREDUCEDSCALARBYTES == skaler_kaynagi_boyutu);
static_assert(crypto_hash_sha256_BYTES == anahtar_boyutu);

void sodyum_hazirla() {
    if (sodium_init() < 0) throw Hata("libsodium başlatılamadı");
}

const uint8_t* baytlari(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// S: the fixed text hashed with SHA-512 and mapped to the group by
// libsodium's hash-to-curve, which clears the cofactor. The mapping is
// deterministic, so both sides and every build get the same element.
Nokta s_ogesi_hesapla() {
    std::array<uint8_t, crypto_hash_sha512_BYTES> ozet;
    crypto_hash_sha512(ozet.data(), baytlari(etiket::spake2_s_ogesi),
                       etiket::spake2_s_ogesi.size());
    Nokta s;
    if (crypto_core_ed25519_from_hash(s.data(), ozet.data()) != 0)
        throw Hata("spake2: S öğesi üretilemedi");
    return s;
}

const Nokta& s_ogesi() {
    static const Nokta s = s_ogesi_hesapla();  // immutable once made
    return s;
}

// w = HKDF-SHA512(salt: identity text, key material: password,
//                 info: construction label) as 64 bytes, reduced mod ℓ.
Skaler sifre_skaleri(std::string_view sifre, std::string_view kimlik_metni) {
    hmac_sha512_ctx baglam;
    std::array<uint8_t, SHA512_DIGEST_SIZE> prk;
    hmac_sha512_set_key(&baglam, kimlik_metni.size(), baytlari(kimlik_metni));
    hkdf_extract(&baglam, reinterpret_cast<nettle_hash_update_func*>(&hmac_sha512_update),
                 reinterpret_cast<nettle_hash_digest_func*>(&hmac_sha512_digest),
                 SHA512_DIGEST_SIZE, sifre.size(), baytlari(sifre), prk.data());

    std::array<uint8_t, skaler_kaynagi_boyutu> genis;
    hmac_sha512_set_key(&baglam, prk.size(), prk.data());
    hkdf_expand(&baglam, reinterpret_cast<nettle_hash_update_func*>(&hmac_sha512_update),
                reinterpret_cast<nettle_hash_digest_func*>(&hmac_sha512_digest), SHA512_DIGEST_SIZE,
                etiket::spake2_sifre_skaleri.size(), baytlari(etiket::spake2_sifre_skaleri),
                genis.size(), genis.data());

    Skaler w;
    crypto_core_ed25519_scalar_reduce(w.data(), genis.data());
    sodium_memzero(prk.data(), prk.size());
    sodium_memzero(genis.data(), genis.size());
    sodium_memzero(&baglam, sizeof baglam);
    return w;
}

}  // namespace

Onay onay(std::span<const uint8_t> anahtar, std::string_view rol, const KanalBaglama& baglama) {
    crypto_hash_sha256_state durum;
    crypto_hash_sha256_init(&durum);
    crypto_hash_sha256_update(&durum, baytlari(etiket::sifre_onayi), etiket::sifre_onayi.size());
    crypto_hash_sha256_update(&durum, anahtar.data(), anahtar.size());
    crypto_hash_sha256_update(&durum, baytlari(rol), rol.size());
    crypto_hash_sha256_update(&durum, baglama.data(), baglama.size());
    Onay sonuc;
    crypto_hash_sha256_final(&durum, sonuc.data());
    return sonuc;
}

bool esit(const Onay& a, const Onay& b) {
    // libsodium's comparison ORs the XOR of every byte pair and tests the
    // result once, without an early exit, behind a barrier the optimiser
    // cannot see through.
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// ---- Spake2 ----

Spake2 Spake2::yeni(std::string_view sifre, std::string_view kimlik_metni) {
    sodyum_hazirla();
    std::array<uint8_t, skaler_kaynagi_boyutu> rastgele;
    randombytes_buf(rastgele.data(), rastgele.size());
    Spake2 ornek(sifre, kimlik_metni, rastgele);
    sodium_memzero(rastgele.data(), rastgele.size());
    return ornek;
}

Spake2 Spake2::tohumdan(std::string_view sifre, std::string_view kimlik_metni, const Tohum& tohum) {
    sodyum_hazirla();
    static_assert(tohum_boyutu == randombytes_SEEDBYTES);
    std::array<uint8_t, skaler_kaynagi_boyutu> rastgele;
    randombytes_buf_deterministic(rastgele.data(), rastgele.size(), tohum.data());
    Spake2 ornek(sifre, kimlik_metni, rastgele);
    sodium_memzero(rastgele.data(), rastgele.size());
    return ornek;
}

Spake2::Spake2(std::string_view sifre, std::string_view kimlik_metni,
               std::span<const uint8_t, skaler_kaynagi_boyutu> rastgele)
    : kimlik_metni_(kimlik_metni) {
    sodyum_hazirla();
    crypto_core_ed25519_scalar_reduce(x_.data(), rastgele.data());
    w_ = sifre_skaleri(sifre, kimlik_metni);

    Nokta xg;
    // Both fail only for a zero scalar: x is zero with probability 2^-252;
    // w·S is the identity only when w is zero, which the check below refuses
    // rather than send an unblinded message.
    if (crypto_scalarmult_ed25519_base_noclamp(xg.data(), x_.data()) != 0)
        throw Hata("spake2: gizli skaler sıfır");
    if (crypto_scalarmult_ed25519_noclamp(ws_.data(), w_.data(), s_ogesi().data()) != 0)
        throw Hata("spake2: şifre skaleri sıfır");
    if (crypto_core_ed25519_add(mesaj_.data(), xg.data(), ws_.data()) != 0)
        throw Hata("spake2: mesaj üretilemedi");
}

Spake2::~Spake2() {
    sodium_memzero(x_.data(), x_.size());
    sodium_memzero(w_.data(), w_.size());
    sodium_memzero(ws_.data(), ws_.size());
}

std::optional<Spake2::GecerliOge> Spake2::GecerliOge::dogrula(std::span<const uint8_t> mesaj) {
    if (mesaj.size() != spake2_mesaj_boyutu) return std::nullopt;
    // Refuses non-canonical encodings, points off the curve, small-order
    // points (the identity among them) and points with a torsion component,
    // so K below always lies in the prime-order subgroup.
    if (crypto_core_ed25519_is_valid_point(mesaj.data()) != 1) return std::nullopt;
    GecerliOge oge;
    std::copy(mesaj.begin(), mesaj.end(), oge.baytlar_.begin());
    return oge;
}

std::optional<Anahtar> Spake2::bitir(std::span<const uint8_t> karsi_mesaj) const {
    auto oge = GecerliOge::dogrula(karsi_mesaj);
    if (!oge) return std::nullopt;
    return bitir(*oge);
}

std::optional<Anahtar> Spake2::bitir(const GecerliOge& karsi) const {
    const auto& karsi_mesaj = karsi.baytlar();
    Nokta fark;
    if (crypto_core_ed25519_sub(fark.data(), karsi_mesaj.data(), ws_.data()) != 0)
        return std::nullopt;
    Nokta k;
    // Fails when Y − w·S is the identity, that is when the peer sent w·S
    // itself; K would then carry nothing secret.
    if (crypto_scalarmult_ed25519_noclamp(k.data(), x_.data(), fark.data()) != 0)
        return std::nullopt;

    // Both sides hash the two messages in the same (byte-wise sorted) order.
    const uint8_t* ilk = mesaj_.data();
    const uint8_t* ikinci = karsi_mesaj.data();
    if (std::memcmp(ilk, ikinci, spake2_mesaj_boyutu) > 0) std::swap(ilk, ikinci);

    crypto_hash_sha256_state durum;
    crypto_hash_sha256_init(&durum);
    crypto_hash_sha256_update(&durum, baytlari(kimlik_metni_), kimlik_metni_.size());
    crypto_hash_sha256_update(&durum, ilk, spake2_mesaj_boyutu);
    crypto_hash_sha256_update(&durum, ikinci, spake2_mesaj_boyutu);
    crypto_hash_sha256_update(&durum, k.data(), k.size());
    crypto_hash_sha256_update(&durum, w_.data(), w_.size());
    Anahtar anahtar;
    crypto_hash_sha256_final(&durum, anahtar.data());
    sodium_memzero(k.data(), k.size());
    return anahtar;
}

// ---- Host side ----

HostDurumu::HostDurumu(std::span<const std::optional<std::string>> yuvalar) {
    sodyum_hazirla();
    ornekler_.reserve(yuvalar.size());
    for (const auto& yuva : yuvalar) {
        if (yuva) {
            ornekler_.push_back(Spake2::yeni(*yuva, etiket::spake2_kimligi));
            continue;
        }
        std::array<uint8_t, bos_yuva_rastgele_boyutu> rastgele;
        randombytes_buf(rastgele.data(), rastgele.size());
        std::array<char, 2 * bos_yuva_rastgele_boyutu + 1> onaltilik;
        sodium_bin2hex(onaltilik.data(), onaltilik.size(), rastgele.data(), rastgele.size());
        ornekler_.push_back(Spake2::yeni(std::string_view(onaltilik.data(), 2 * rastgele.size()),
                                         etiket::spake2_kimligi));
        sodium_memzero(rastgele.data(), rastgele.size());
        sodium_memzero(onaltilik.data(), onaltilik.size());
    }
}

std::vector<mesaj::Baytlar> HostDurumu::mesajlar() const {
    std::vector<mesaj::Baytlar> sonuc;
    sonuc.reserve(ornekler_.size());
    for (const auto& ornek : ornekler_)
        sonuc.emplace_back(ornek.mesaj().begin(), ornek.mesaj().end());
    return sonuc;
}

void HostDurumu::bitir(std::span<const uint8_t> baglanan_mesaji) {
    anahtarlar_.assign(ornekler_.size(), std::nullopt);
    // Every slot finishes with the same peer message: check it once.
    const auto oge = Spake2::GecerliOge::dogrula(baglanan_mesaji);
    if (!oge) return;
    for (std::size_t i = 0; i < ornekler_.size(); ++i) anahtarlar_[i] = ornekler_[i].bitir(*oge);
}

std::optional<Eslesme> HostDurumu::eslestir(std::span<const Onay> onaylar,
                                            const KanalBaglama& baglama) const {
    const std::size_t adet = std::min(onaylar.size(), anahtarlar_.size());
    for (std::size_t i = 0; i < adet; ++i) {
        if (!anahtarlar_[i]) continue;
        if (esit(onaylar[i], onay(*anahtarlar_[i], baglanan_rolu, baglama)))
            return Eslesme{*anahtarlar_[i], i == 1};
    }
    return std::nullopt;
}

Onay HostDurumu::yanit(const std::optional<Eslesme>& eslesme, const KanalBaglama& baglama) {
    if (eslesme) return onay(eslesme->anahtar, host_rolu, baglama);
    sodyum_hazirla();
    Onay rastgele;
    randombytes_buf(rastgele.data(), rastgele.size());
    return rastgele;
}

// ---- Connecting side ----

namespace {

Spake2 tohumla_baslat(std::string_view sifre) {
    sodyum_hazirla();
    Tohum tohum;
    randombytes_buf(tohum.data(), tohum.size());
    Spake2 ornek = Spake2::tohumdan(sifre, etiket::spake2_kimligi, tohum);
    sodium_memzero(tohum.data(), tohum.size());
    return ornek;
}

}  // namespace

BaglananDurumu::BaglananDurumu(std::string_view sifre) : ornek_(tohumla_baslat(sifre)) {}

mesaj::Baytlar BaglananDurumu::mesaj() const {
    return mesaj::Baytlar(ornek_.mesaj().begin(), ornek_.mesaj().end());
}

std::vector<Onay> BaglananDurumu::onaylar(std::span<const mesaj::Baytlar> host_mesajlari,
                                          const KanalBaglama& baglama) {
    anahtarlar_.clear();
    std::vector<Onay> sonuc;
    for (const auto& host_mesaji : host_mesajlari) {
        // One scalar answers every slot: the single message sent earlier
        // must fit each host instance, so each finish reuses it.
        anahtarlar_.push_back(ornek_.bitir(host_mesaji));
        sonuc.push_back(anahtarlar_.back() ? onay(*anahtarlar_.back(), baglanan_rolu, baglama)
                                           : Onay{});
    }
    return sonuc;
}

std::optional<Eslesme> BaglananDurumu::eslestir(std::span<const Onay> yanit,
                                                const KanalBaglama& baglama) const {
    if (yanit.empty()) return std::nullopt;
    for (std::size_t i = 0; i < anahtarlar_.size(); ++i) {
        if (!anahtarlar_[i]) continue;
        if (esit(yanit.front(), onay(*anahtarlar_[i], host_rolu, baglama)))
            return Eslesme{*anahtarlar_[i], i == 1};
    }
    return std::nullopt;
}

}  // namespace cekirdek::pake
