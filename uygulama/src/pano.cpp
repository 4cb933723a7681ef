/*
 * Joins the X11 clipboard to the core's interface for text, images and file lists. A read first
 * compares the owner counter: while it stands still, `oku` and `dosyalar` answer from what they
 * kept; otherwise they fetch the target list, then the data, and keep the result only if no wait
 * timed out. Images are decoded to pixels, signed by `imza` and encoded again, with one signature
 * and one cached result standing for the last picture. Writes begin by dropping everything kept
 * about the previous owner.
 */
#include "pano.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cekirdek/hata.h"
#include "cekirdek/mesaj_temel.h"
#include "json_yazici.h"
#include "platform/x11_pano.h"

namespace movra_connect::pano {

namespace fs = std::filesystem;
using cekirdek::pano::PanoIcerik;

namespace {

// Name of the files that carry a clipboard image; compared byte for byte.
constexpr std::string_view pano_dosyasi_basi = "MovraConnect-pano-";
constexpr std::string_view pano_dosyasi_sonu = ".png";
constexpr std::string_view ortak_klasor_adi = "Movra Zoredez";

constexpr const char* tur_utf8 = "UTF8_STRING";
constexpr const char* tur_string = "STRING";
constexpr const char* tur_duz_metin = "text/plain;charset=utf-8";
constexpr const char* tur_png = "image/png";
constexpr const char* tur_uri = "text/uri-list";

// Frees the context on every return path of the PNG functions. Pass it around by reference only: a
// copy would free the same context twice.
struct SpngBaglam {
    spng_ctx* ctx;
    explicit SpngBaglam(int bayraklar) : ctx(spng_ctx_new(bayraklar)) {}
    ~SpngBaglam() { spng_ctx_free(ctx); }
};

// `b` must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
uint64_t rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

// One SipHash round. The steps must stay in this order, because later ones use values that earlier
// ones have just changed.
void sip_tur(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
}

// Low byte first, whatever the machine's byte order, so the signature does not depend on it.
void le64_ekle(std::vector<uint8_t>& b, uint64_t x) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

bool bulunur(const std::vector<std::string>& turler, const char* tur) {
    return std::find(turler.begin(), turler.end(), tur) != turler.end();
}

int onaltilik(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes percent-encoding: "%41" gives 4 * 16 + 1 = 65, the letter A. One malformed escape refuses
// the whole text instead of passing a wrong path on.
std::optional<std::string> yuzde_coz(std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            r.push_back(s[i]);
            continue;
        }
        // Two digits must follow the sign. In "a%4" the sign is at 1 and the size is 3, so 1 + 2
        // >= 3 refuses it.
        if (i + 2 >= s.size()) return std::nullopt;
        int a = onaltilik(s[i + 1]), b = onaltilik(s[i + 2]);
        if (a < 0 || b < 0) return std::nullopt;
        r.push_back(static_cast<char>(a * 16 + b));
        i += 2;
    }
    return r;
}

}  // namespace

// ---- image helpers ----

std::optional<RgbaResim> png_coz(std::span<const uint8_t> png) {
    SpngBaglam b(0);
    if (b.ctx == nullptr) return std::nullopt;
    // Limits the memory for the file's chunks; the pixels are checked separately below.
    spng_set_chunk_limits(b.ctx, png_bellek_siniri, png_bellek_siniri);
    if (spng_set_png_buffer(b.ctx, png.data(), png.size()) != 0) return std::nullopt;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(b.ctx, &ihdr) != 0) return std::nullopt;
    std::size_t boyut = 0;
    if (spng_decoded_image_size(b.ctx, SPNG_FMT_RGBA8, &boyut) != 0) return std::nullopt;
    // Checked before the buffer is allocated, because the header alone decides this size. 4096 x
    // 4096 pixels take exactly 64 MiB and pass; one more row is refused.
    if (boyut > png_bellek_siniri) return std::nullopt;
    RgbaResim r{ihdr.width, ihdr.height, std::vector<uint8_t>(boyut)};
    // RGBA8 output strips 16-bit samples, expands palettes and grey levels,
    // and with DECODE_TRNS turns transparency chunks into alpha.
    if (spng_decode_image(b.ctx, r.pikseller.data(), boyut, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
        return std::nullopt;
    // The image data can end before the file does; read on to IEND so that a
    // truncated or corrupted file is refused rather than half trusted.
    if (spng_decode_chunks(b.ctx) != 0) return std::nullopt;
    if (r.pikseller.size() != std::size_t(r.genislik) * r.yukseklik * 4) return std::nullopt;
    return r;
}

std::optional<std::vector<uint8_t>> png_kodla(uint32_t genislik, uint32_t yukseklik,
                                              std::span<const uint8_t> rgba) {
    // Widened to `std::size_t` before multiplying, as a product of two 32-bit sizes could wrap and
    // match a buffer that is too short.
    if (genislik == 0 || yukseklik == 0 || rgba.size() != std::size_t(genislik) * yukseklik * 4)
        return std::nullopt;
    SpngBaglam b(SPNG_CTX_ENCODER);
    if (b.ctx == nullptr) return std::nullopt;
    spng_set_option(b.ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = genislik;
    ihdr.height = yukseklik;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_ihdr(b.ctx, &ihdr) != 0) return std::nullopt;
    if (spng_encode_image(b.ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return std::nullopt;
    std::size_t uzunluk = 0;
    int hata = 0;
    void* veri = spng_get_png_buffer(b.ctx, &uzunluk, &hata);
    if (veri == nullptr || hata != 0) return std::nullopt;
    std::vector<uint8_t> sonuc(static_cast<uint8_t*>(veri), static_cast<uint8_t*>(veri) + uzunluk);
    // The encoder hands its buffer over to the caller, who must release it with `free`; the bytes
    // were copied out just above.
    std::free(veri);
    return sonuc;
}

uint64_t siphash13(uint64_t k0, uint64_t k1, std::span<const uint8_t> m) {
    uint64_t v0 = 0x736f6d6570736575ull ^ k0, v1 = 0x646f72616e646f6dull ^ k1;
    uint64_t v2 = 0x6c7967656e657261ull ^ k0, v3 = 0x7465646279746573ull ^ k1;
    std::size_t tam = m.size() / 8 * 8;
    for (std::size_t i = 0; i < tam; i += 8) {
        uint64_t blok = 0;
        for (int k = 0; k < 8; ++k) blok |= uint64_t(m[i + k]) << (8 * k);
        v3 ^= blok;
        sip_tur(v0, v1, v2, v3);
        v0 ^= blok;
    }
    // The last block holds the 0 to 7 leftover bytes at the bottom and the low byte of the length
    // at the top. For 11 bytes, `tam` is 8, three bytes fill the low 24 bits and 11 goes into bits
    // 56 to 63.
    uint64_t son = uint64_t(m.size() & 0xFF) << 56;
    for (std::size_t k = 0; k < m.size() - tam; ++k) son |= uint64_t(m[tam + k]) << (8 * k);
    v3 ^= son;
    sip_tur(v0, v1, v2, v3);
    v0 ^= son;
    v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) sip_tur(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

// Samples the pixels instead of hashing them all. A 1920 x 1080 image has 8,294,400 bytes, of
// which 2,024 are sampled; with the 24 bytes of sizes and the 4,096 of the tail, only 6,144 are
// hashed. The step is 3 more than a multiple of 4, so successive samples move through all four
// colour channels.
uint64_t imza(uint64_t genislik, uint64_t yukseklik, std::span<const uint8_t> b) {
    constexpr std::size_t adim = 4099;
    constexpr std::size_t kuyruk = 4096;
    std::vector<uint8_t> mesaj;
    mesaj.reserve(24 + b.size() / adim + 1 + kuyruk);
    le64_ekle(mesaj, genislik);
    le64_ekle(mesaj, yukseklik);
    le64_ekle(mesaj, b.size());
    for (std::size_t i = 0; i < b.size(); i += adim) mesaj.push_back(b[i]);
    // An image shorter than the tail goes in whole, and an empty one adds nothing.
    std::size_t n = std::min(b.size(), kuyruk);
    for (std::size_t k = 0; k < n; ++k) mesaj.push_back(b[b.size() - 1 - k]);
    return siphash13(0, 0, mesaj);
}

// ---- uri-list ----

std::string uri_listesi(const std::vector<fs::path>& yollar) {
    static constexpr char hane[] = "0123456789ABCDEF";
    std::string r;
    for (const auto& y : yollar) {
        r += "file://";
        // The bytes must be unsigned: `std::isalnum` is undefined for negative values, and the
        // shift below has to give an index from 0 to 15. A space (0x20) becomes "%20", and "ç" in
        // UTF-8 becomes "%C3%A7".
        for (unsigned char c : y.native()) {
            bool serbest =
                std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
            if (serbest) {
                r.push_back(static_cast<char>(c));
            } else {
                r.push_back('%');
                r.push_back(hane[c >> 4]);
                r.push_back(hane[c & 15]);
            }
        }
        r += "\r\n";
    }
    return r;
}

std::vector<fs::path> uri_listesi_coz(std::string_view metin) {
    std::vector<fs::path> yollar;
    std::size_t i = 0;
    while (i < metin.size()) {
        std::size_t son = metin.find('\n', i);
        if (son == std::string_view::npos) son = metin.size();
        std::string_view satir = metin.substr(i, son - i);
        // After a last line without a newline this passes the end of the text, which stops the
        // loop.
        i = son + 1;
        if (!satir.empty() && satir.back() == '\r') satir.remove_suffix(1);
        if (satir.empty() || satir.front() == '#') continue;
        constexpr std::string_view sema = "file://";
        if (satir.substr(0, sema.size()) != sema) continue;
        std::string_view geri = satir.substr(sema.size());
        std::size_t egik = geri.find('/');
        if (egik == std::string_view::npos) continue;
        std::string_view makine = geri.substr(0, egik);
        if (!makine.empty() && makine != "localhost") continue;  // another computer's file
        // A bad escape drops only this line; the other files are still returned.
        if (auto yol = yuzde_coz(geri.substr(egik))) yollar.emplace_back(*yol);
    }
    return yollar;
}

// ---- the adapter ----

SistemPanosu::SistemPanosu(std::unique_ptr<platform::X11Pano> pano)
    : genel_pano_(std::move(pano)) {}
SistemPanosu::~SistemPanosu() = default;

std::optional<std::string> SistemPanosu::metin_oku(const std::vector<std::string>& turler) {
    std::optional<platform::Baytlar> b;
    // STRING is tried only when UTF8_STRING is not offered, not when reading it fails.
    if (bulunur(turler, tur_utf8)) {
        b = genel_pano_->oku(tur_utf8);
    } else if (bulunur(turler, tur_string)) {
        b = genel_pano_->oku(tur_string);
    }
    if (!b || !cekirdek::mesaj::utf8_gecerli_mi(*b)) return std::nullopt;
    return std::string(b->begin(), b->end());
}

std::optional<PanoResmi> SistemPanosu::resim() {
    return resim(genel_pano_->turler());
}

std::optional<PanoResmi> SistemPanosu::resim(const std::vector<std::string>& turler) {
    if (!bulunur(turler, tur_png)) return std::nullopt;
    auto png = genel_pano_->oku(tur_png);
    if (!png) return std::nullopt;
    auto r = png_coz(*png);
    if (!r) return std::nullopt;
    uint64_t s = imza(r->genislik, r->yukseklik, r->pikseller);
    // The same picture again: no encoding, and the cached kind is kept. If `dosya_resmi_yaz`
    // stored a `Dosya`, the caller gets the path and not the pixels.
    if (son_imza_ == s) return onbellek_;
    auto kodlanmis = png_kodla(r->genislik, r->yukseklik, r->pikseller);
    ++png_kodlama_sayisi_;
    // A PNG beyond the limit is not cached, so it is tried again next time.
    if (!kodlanmis || kodlanmis->size() > azami_png) return std::nullopt;
    // Signature and cached result must change together, since a match on the first returns the
    // second unchecked.
    son_imza_ = s;
    onbellek_ = Png{*kodlanmis};
    return Png{std::move(*kodlanmis)};
}

bool SistemPanosu::sahipligi_denetle() {
    const auto sayac = genel_pano_->sahip_degisimi();
    // With 7 stored, another 7 keeps the cached reads and an 8 drops them. Without a counter
    // nothing could show that a cached read is stale, so they are dropped at each check.
    if (!sayac || sayac != sayac_) {
        okunanlari_unut();
        // The owner whose content was unknown has gone.
        if (sayac_) gizli_ = false;
        sayac_ = sayac;
    }
    return !gizli_;
}

void SistemPanosu::okunanlari_unut() {
    son_turler_.reset();
    son_icerik_.reset();
    son_dosyalar_.reset();
}

std::optional<std::vector<std::string>> SistemPanosu::turler_al() {
    // Shared by `oku` and `dosyalar`, so one owner is asked for its targets once. A failed attempt
    // leaves this empty and is repeated at the next call.
    if (!son_turler_) son_turler_ = genel_pano_->turleri_dene();
    return son_turler_;
}

// After a read: false when the owner failed to answer in time, so nothing
// read may be kept; on the very first read that also withholds the owner's
// content until it changes.
bool SistemPanosu::tamamlandi_mi() {
    if (genel_pano_->zaman_asimi_al()) {
        okunanlari_unut();
        if (ilk_ && sayac_) gizli_ = true;
        return false;
    }
    // A complete read that found nothing counts too. From here on a timeout only drops the cached
    // reads, and the next call tries the owner again.
    ilk_ = false;
    return true;
}

std::optional<PanoIcerik> SistemPanosu::oku() {
    if (!sahipligi_denetle()) return std::nullopt;
    // Two levels of optional: the outer one empty means not read yet, the inner one empty means
    // read with nothing to offer. That way an empty clipboard is cached as well.
    if (son_icerik_) return *son_icerik_;
    genel_pano_->zaman_asimi_al();  // only this read's waits count
    auto turler = turler_al();
    auto icerik = turler ? icerik_oku(*turler) : std::nullopt;
    if (!tamamlandi_mi()) return std::nullopt;
    if (sayac_) son_icerik_ = icerik;
    return icerik;
}

std::optional<PanoIcerik> SistemPanosu::icerik_oku(const std::vector<std::string>& turler) {
    // Text comes before an image, so a source offering both, such as copied table cells, is passed
    // on as text.
    if (auto m = metin_oku(turler)) return cekirdek::pano::Metin{std::move(*m)};
    auto r = resim(turler);
    if (r) {
        // `resim` returned a copy, so moving the bytes out leaves the cached picture whole.
        if (auto* p = std::get_if<Png>(&*r)) return cekirdek::pano::Resim{std::move(p->baytlar)};
    }
    return std::nullopt;  // an image that came in a file is not offered as content
}

void SistemPanosu::yaz(const PanoIcerik& icerik) {
    // What the clipboard holds from now on is what we put there.
    okunanlari_unut();
    // With no stored counter the next check always counts as a change, so our own content is read
    // afresh.
    sayac_.reset();
    gizli_ = false;
    if (const auto* m = std::get_if<cekirdek::pano::Metin>(&icerik)) {
        platform::Baytlar b(m->metin.begin(), m->metin.end());
        genel_pano_->yaz({{tur_utf8, b}, {tur_duz_metin, b}});
        return;
    }
    const auto& png = std::get<cekirdek::pano::Resim>(icerik).png;
    // Encoded anew instead of passed through: reading this picture back yields the same pixels and
    // hence the same bytes, which lets an echo be recognised.
    auto r = png_coz(png);
    if (!r) return;
    auto kodlanmis = png_kodla(r->genislik, r->yukseklik, r->pikseller);
    if (kodlanmis) genel_pano_->yaz({{tur_png, std::move(*kodlanmis)}});
}

std::vector<fs::path> SistemPanosu::dosyalar() {
    if (!sahipligi_denetle()) return {};
    if (son_dosyalar_) return *son_dosyalar_;
    genel_pano_->zaman_asimi_al();  // only this read's waits count
    auto turler = turler_al();
    auto yollar = turler ? dosyalari_oku(*turler) : std::vector<fs::path>{};
    if (!tamamlandi_mi()) return {};
    if (sayac_) son_dosyalar_ = yollar;
    return yollar;
}

std::vector<fs::path> SistemPanosu::dosyalari_oku(const std::vector<std::string>& turler) {
    if (bulunur(turler, tur_uri)) {
        if (auto b = genel_pano_->oku(tur_uri)) {
            auto yollar = uri_listesi_coz(
                std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
            // A list without a usable local file falls through to the checks below.
            if (!yollar.empty()) return yollar;
        }
    }
    // Follows the order of `icerik_oku`: when there is text, `oku` offers that, so no image file
    // is reported beside it.
    if (metin_oku(turler)) return {};
    auto r = resim(turler);
    if (r) {
        if (auto* d = std::get_if<Dosya>(&*r)) return {d->yol};
    }
    return {};
}

// Puts a clipboard image that arrived as a file back as a picture. On false nothing has been
// cached, and the caller offers the path as a plain file list.
bool SistemPanosu::dosya_resmi_yaz(const fs::path& yol) {
    std::string ad = yol.filename().native();
    if (!cekirdek::mesaj::utf8_gecerli_mi(
            std::span(reinterpret_cast<const uint8_t*>(ad.data()), ad.size())))
        return false;
    if (!ad.starts_with(pano_dosyasi_basi) || !ad.ends_with(pano_dosyasi_sonu)) return false;
    std::ifstream dosya(yol, std::ios::binary);
    if (!dosya) return false;
    std::vector<uint8_t> baytlar((std::istreambuf_iterator<char>(dosya)), {});
    auto r = png_coz(baytlar);
    if (!r) return false;
    uint64_t s = imza(r->genislik, r->yukseklik, r->pikseller);
    auto kodlanmis = png_kodla(r->genislik, r->yukseklik, r->pikseller);
    if (!kodlanmis || !genel_pano_->yaz({{tur_png, std::move(*kodlanmis)}})) return false;
    // Recorded only after the write succeeded. When this picture is read back its pixels give the
    // same signature, so `dosyalar` reports the file while `oku` offers no image.
    son_imza_ = s;
    onbellek_ = Dosya{yol};
    return true;
}

void SistemPanosu::dosyalari_yaz(const std::vector<fs::path>& yollar) {
    // What the clipboard holds from now on is what we put there.
    okunanlari_unut();
    sayac_.reset();
    gizli_ = false;
    // Only a single file can stand for a picture; several files always go out as a list.
    if (yollar.size() == 1 && dosya_resmi_yaz(yollar.front())) return;
    std::string liste = uri_listesi(yollar);
    genel_pano_->yaz({{tur_uri, platform::Baytlar(liste.begin(), liste.end())}});
}

cekirdek::pano::PanoKurucu kurucu() {
    return std::make_shared<std::function<std::unique_ptr<cekirdek::pano::PanoErisim>()>>(
        []() -> std::unique_ptr<cekirdek::pano::PanoErisim> {
            auto pano = platform::X11Pano::ac();
            if (!pano) return nullptr;
            return std::make_unique<SistemPanosu>(std::move(pano));
        });
}

void dosyalari_yazdir() {
    std::vector<fs::path> yollar;
    if (auto pano = platform::X11Pano::ac()) {
        if (auto b = pano->oku(tur_uri))
            yollar = uri_listesi_coz(
                std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
    }
    json::Yazici dizi;
    dizi.dizi_ac();
    for (const auto& y : yollar) dizi.metin(y.native());
    dizi.dizi_kapat();
    // Printed after the whole array is built, so a path that throws leaves no partial output.
    // Without a display or a file list the array is empty.
    std::cout << dizi.al() << '\n' << std::flush;
}

std::optional<fs::path> ortak_gelen_klasoru() {
    // A relative PUBLIC is ignored and HOME is tried next, so the result never depends on the
    // working directory.
    if (const char* ortak = std::getenv("PUBLIC");
        ortak != nullptr && fs::path(ortak).is_absolute())
        return fs::path(ortak) / ortak_klasor_adi;
    if (const char* ev = std::getenv("HOME"); ev != nullptr && fs::path(ev).is_absolute())
        return fs::path(ev) / "Public" / ortak_klasor_adi;
    return std::nullopt;
}

}  // namespace movra_connect::pano
