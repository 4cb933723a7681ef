// The messages of a session: input events, frame headers, the hello
// extension and the control messages, all in the compact encoding of
// mesaj_temel.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "cekirdek/kayitlar.h"
#include "cekirdek/mesaj_temel.h"

namespace cekirdek::mesaj {

// ---- Input events (viewer to host, one frame each on the input stream) ----

// Pointer position on the host's selected display: 0 is the first and 65535
// the last point of each axis.
struct FareKonum {
    uint16_t x = 0;
    uint16_t y = 0;
    static constexpr auto alanlar = std::tuple{&FareKonum::x, &FareKonum::y};
    bool operator==(const FareKonum&) const = default;
};

// Mouse button: 0 left, 1 right, anything else another button.
struct FareTus {
    uint8_t tus = 0;
    bool basili = false;
    static constexpr auto alanlar = std::tuple{&FareTus::tus, &FareTus::basili};
    bool operator==(const FareTus&) const = default;
};

// Wheel movement, 120 per line step.
struct Teker {
    int16_t dx = 0;
    int16_t dy = 0;
    static constexpr auto alanlar = std::tuple{&Teker::dx, &Teker::dy};
    bool operator==(const Teker&) const = default;
};

// One key as a PC set-1 scan code; `genis` when the code carries E0.
struct Tus {
    uint16_t scancode = 0;
    bool genis = false;
    bool basili = false;
    static constexpr auto alanlar = std::tuple{&Tus::scancode, &Tus::genis, &Tus::basili};
    bool operator==(const Tus&) const = default;
};

// One character of typed text, entered as text rather than as a key.
struct Karakter {
    char32_t karakter = 0;
    static constexpr auto alanlar = std::tuple{&Karakter::karakter};
    bool operator==(const Karakter&) const = default;
};

using Girdi = std::variant<FareKonum, FareTus, Teker, Tus, Karakter>;

// The readable form of an input event, e.g. "Tus { scancode: 30, genis:
// false, basili: true }" or "Karakter('a')".
std::string metin(const Girdi& girdi);

// ---- Frame header ----

struct KareBasligi {
    uint32_t numara = 0;     // below 2^31 H.264, from 2^31 up tile updates
    uint64_t zaman = 0;      // host wall clock when queued, µs since 1970
    uint16_t genislik = 0;   // picture width, truncated to 16 bits
    uint16_t yukseklik = 0;  // picture height, truncated to 16 bits
    bool anahtar_kare = false;

    static constexpr auto alanlar =
        std::tuple{&KareBasligi::numara, &KareBasligi::zaman, &KareBasligi::genislik,
                   &KareBasligi::yukseklik, &KareBasligi::anahtar_kare};
    bool operator==(const KareBasligi&) const = default;
};

// ---- Hello extension ----

// The protocol level the sender speaks; encoded right behind the hello.
struct MerhabaEki {
    uint16_t seviye = 1;
    static constexpr auto alanlar = std::tuple{&MerhabaEki::seviye};
    bool operator==(const MerhabaEki&) const = default;
};

// Decodes a hello extension from the bytes behind a hello; level 1 when
// there are none or they do not decode.
MerhabaEki ek_coz(BaytDilimi kalan);

// The level this system announces.
inline constexpr uint16_t protokol_seviyesi = 3;

// ---- Control messages ----
//
// One message of a session's control stream. Each struct below is one
// variant of `Kontrol`; the order of the variants in the std::variant is the
// wire tag, and the order of the fields in `alanlar` is the wire order, so
// neither may change without changing the protocol.

using Anahtar = std::array<uint8_t, 32>;

// 0: the first message of each side.
struct Merhaba {
    uint32_t numara = 0;    // the sender's nine-digit computer number
    std::string ad;         // the sender's display name
    Anahtar acik{};         // the sender's Ed25519 public key
    std::string duzen;      // keyboard-layout identifier
    bool yonetici = false;  // runs with administrator rights
    bool hesap = false;     // client: asks for account login; host: accepts it
    static constexpr auto alanlar =
        std::tuple{&Merhaba::numara, &Merhaba::ad,       &Merhaba::acik,
                   &Merhaba::duzen,  &Merhaba::yonetici, &Merhaba::hesap};
    bool operator==(const Merhaba&) const = default;
};

// 1: the client's account proof.
struct HesapKaniti {
    std::string hesap;
    std::string hesap_bilgisi;
    Baytlar imza;  // 64-byte Ed25519 signature over label + channel binding
    static constexpr auto alanlar =
        std::tuple{&HesapKaniti::hesap, &HesapKaniti::hesap_bilgisi, &HesapKaniti::imza};
    bool operator==(const HesapKaniti&) const = default;
};

// 2: the host's proof after accepting an account.
struct HostKaniti {
    Baytlar imza;
    static constexpr auto alanlar = std::tuple{&HostKaniti::imza};
    bool operator==(const HostKaniti&) const = default;
};

// 3: the password exchange, one entry per password slot.
struct SifreMesajlari {
    std::vector<Baytlar> mesajlar;
    static constexpr auto alanlar = std::tuple{&SifreMesajlari::mesajlar};
    bool operator==(const SifreMesajlari&) const = default;
};

// 4: the password confirmations.
struct SifreOnaylari {
    std::vector<Anahtar> onaylar;
    static constexpr auto alanlar = std::tuple{&SifreOnaylari::onaylar};
    bool operator==(const SifreOnaylari&) const = default;
};

// 5: the host's verdict; the permissions are false on refusal.
struct Sonuc {
    bool kabul = false;
    std::optional<std::string> metin;  // the refusal text
    bool girdi = false;
    bool dosya = false;
    bool pano = false;
    static constexpr auto alanlar =
        std::tuple{&Sonuc::kabul, &Sonuc::metin, &Sonuc::girdi, &Sonuc::dosya, &Sonuc::pano};
    bool operator==(const Sonuc&) const = default;
};

// 6: the viewer wants a key frame.
struct AnahtarKareIste {
    static constexpr auto alanlar = std::tuple{};
    bool operator==(const AnahtarKareIste&) const = default;
};

// 7: a frame was taken and decoded (or a tile update applied).
struct KareAlindi {
    uint32_t numara = 0;
    static constexpr auto alanlar = std::tuple{&KareAlindi::numara};
    bool operator==(const KareAlindi&) const = default;
};

// 8: reserved; nobody sends it and both sides ignore it.
struct Yedek {
    uint32_t deger = 0;
    uint8_t kod = 0;
    static constexpr auto alanlar = std::tuple{&Yedek::deger, &Yedek::kod};
    bool operator==(const Yedek&) const = default;
};

// 9: the viewer asks the host for administrator rights.
struct YetkiIste {
    static constexpr auto alanlar = std::tuple{};
    bool operator==(const YetkiIste&) const = default;
};

// 10: the answer to YetkiIste.
struct YetkiYaniti {
    bool basarili = false;
    std::optional<std::string> metin;
    static constexpr auto alanlar = std::tuple{&YetkiYaniti::basarili, &YetkiYaniti::metin};
    bool operator==(const YetkiYaniti&) const = default;
};

// 11: the sender's clipboard changed.
struct Pano {
    pano::PanoIcerik icerik;
    static constexpr auto alanlar = std::tuple{&Pano::icerik};
    bool operator==(const Pano&) const = default;
};

// 12: a file or folder offer.
struct Teklif {
    dosya::DosyaTeklifi teklif;
    static constexpr auto alanlar = std::tuple{&Teklif::teklif};
    bool operator==(const Teklif&) const = default;
};

// 13: an offer accepted; data wanted from byte `konum`.
struct TeklifKabul {
    uint64_t id = 0;
    uint64_t konum = 0;
    static constexpr auto alanlar = std::tuple{&TeklifKabul::id, &TeklifKabul::konum};
    bool operator==(const TeklifKabul&) const = default;
};

// 14: an offer refused.
struct TeklifRed {
    uint64_t id = 0;
    std::string metin;
    static constexpr auto alanlar = std::tuple{&TeklifRed::id, &TeklifRed::metin};
    bool operator==(const TeklifRed&) const = default;
};

// 15: the final verdict on one received file.
struct DosyaSonucu {
    uint64_t id = 0;
    bool basarili = false;
    std::optional<std::string> hata;
    static constexpr auto alanlar =
        std::tuple{&DosyaSonucu::id, &DosyaSonucu::basarili, &DosyaSonucu::hata};
    bool operator==(const DosyaSonucu&) const = default;
};

// 16: the viewer leaves the session.
struct Ayril {
    static constexpr auto alanlar = std::tuple{};
    bool operator==(const Ayril&) const = default;
};

// 17: the host's displays and the index of the selected one.
struct EkranListesi {
    std::vector<yakalama::EkranBilgisi> ekranlar;
    uint8_t secili = 0;
    static constexpr auto alanlar = std::tuple{&EkranListesi::ekranlar, &EkranListesi::secili};
    bool operator==(const EkranListesi&) const = default;
};

// 18: select the display with this index.
struct EkranSec {
    uint8_t sira = 0;
    static constexpr auto alanlar = std::tuple{&EkranSec::sira};
    bool operator==(const EkranSec&) const = default;
};

// 19: the Ctrl+Alt+Del button.
struct CtrlAltDel {
    static constexpr auto alanlar = std::tuple{};
    bool operator==(const CtrlAltDel&) const = default;
};

// 20: whether the viewer should offer its Ctrl+Alt+Del button.
struct CtrlAltDelDestegi {
    bool destek = false;
    static constexpr auto alanlar = std::tuple{&CtrlAltDelDestegi::destek};
    bool operator==(const CtrlAltDelDestegi&) const = default;
};

// 21: a file group too large to send without the peer's consent.
struct GrupDuyurusu {
    uint64_t grup = 0;
    uint32_t adet = 0;
    uint64_t toplam = 0;
    static constexpr auto alanlar =
        std::tuple{&GrupDuyurusu::grup, &GrupDuyurusu::adet, &GrupDuyurusu::toplam};
    bool operator==(const GrupDuyurusu&) const = default;
};

// 22: consent for an announced group.
struct GrupOnayi {
    uint64_t grup = 0;
    static constexpr auto alanlar = std::tuple{&GrupOnayi::grup};
    bool operator==(const GrupOnayi&) const = default;
};

// 23: list a folder on the host (empty: the list of places).
struct Listele {
    std::string yol;
    static constexpr auto alanlar = std::tuple{&Listele::yol};
    bool operator==(const Listele&) const = default;
};

// 24: a folder listing, or the reason it failed.
struct Liste {
    std::string yol;
    std::vector<dosya::DizinOgesi> ogeler;
    std::optional<std::string> hata;
    static constexpr auto alanlar = std::tuple{&Liste::yol, &Liste::ogeler, &Liste::hata};
    bool operator==(const Liste&) const = default;
};

// 25: paths on the host that the viewer wants sent.
struct DosyaIste {
    std::vector<std::string> yollar;
    static constexpr auto alanlar = std::tuple{&DosyaIste::yollar};
    bool operator==(const DosyaIste&) const = default;
};

// 26: how long the viewer should wait for the host's local approval.
struct OnayBekleniyor {
    uint32_t saniye = 0;
    static constexpr auto alanlar = std::tuple{&OnayBekleniyor::saniye};
    bool operator==(const OnayBekleniyor&) const = default;
};

// 27: a text for the host to sign (account linking).
struct ImzaIste {
    std::string metin;
    static constexpr auto alanlar = std::tuple{&ImzaIste::metin};
    bool operator==(const ImzaIste&) const = default;
};

// 28: the signature or an error text, exactly one present.
struct ImzaYaniti {
    std::optional<Baytlar> imza;
    std::optional<std::string> hata;
    static constexpr auto alanlar = std::tuple{&ImzaYaniti::imza, &ImzaYaniti::hata};
    bool operator==(const ImzaYaniti&) const = default;
};

// 29: three texts for the host's account-link operation.
struct HesabaBagla {
    std::string birinci;
    std::string ikinci;
    std::string ucuncu;
    static constexpr auto alanlar =
        std::tuple{&HesabaBagla::birinci, &HesabaBagla::ikinci, &HesabaBagla::ucuncu};
    bool operator==(const HesabaBagla&) const = default;
};

// 30: the answer to HesabaBagla.
struct HesapYaniti {
    bool basarili = false;
    std::optional<std::string> hata;
    static constexpr auto alanlar = std::tuple{&HesapYaniti::basarili, &HesapYaniti::hata};
    bool operator==(const HesapYaniti&) const = default;
};

// 31: the viewer's screen size in pixels.
struct EkranBoyutu {
    uint32_t genislik = 0;
    uint32_t yukseklik = 0;
    static constexpr auto alanlar = std::tuple{&EkranBoyutu::genislik, &EkranBoyutu::yukseklik};
    bool operator==(const EkranBoyutu&) const = default;
};

// 32: a tile update the viewer gave up on or could not apply.
struct KareKayip {
    uint32_t numara = 0;
    static constexpr auto alanlar = std::tuple{&KareKayip::numara};
    bool operator==(const KareKayip&) const = default;
};

using Kontrol = std::variant<Merhaba, HesapKaniti, HostKaniti, SifreMesajlari, SifreOnaylari, Sonuc,
                             AnahtarKareIste, KareAlindi, Yedek, YetkiIste, YetkiYaniti, Pano,
                             Teklif, TeklifKabul, TeklifRed, DosyaSonucu, Ayril, EkranListesi,
                             EkranSec, CtrlAltDel, CtrlAltDelDestegi, GrupDuyurusu, GrupOnayi,
                             Listele, Liste, DosyaIste, OnayBekleniyor, ImzaIste, ImzaYaniti,
                             HesabaBagla, HesapYaniti, EkranBoyutu, KareKayip>;

static_assert(std::variant_size_v<Kontrol> == 33);

// ---- The hello and its extension ----

// A received hello: the peer's first control message and its level.
struct GelenMerhaba {
    Kontrol mesaj;
    MerhabaEki ek;  // seviye 1 when the peer sent none or a broken one
};

// Reads one frame and decodes a Kontrol from its front, then the hello
// extension from the bytes behind it. A missing or undecodable extension is
// not an error: the level is then 1. Fails like `oku` when the frame or the
// Kontrol cannot be read; the caller then ends the stream.
template <class Akis>
asio::awaitable<GelenMerhaba> merhaba_oku(Akis& akis) {
    Baytlar govde = co_await cerceve_gerekli(akis);
    auto [mesaj, kalan] = coz_kalanla<Kontrol>(govde);
    co_return GelenMerhaba{std::move(mesaj), ek_coz(kalan)};
}

// Writes the hello and its extension as one frame. Fails like `yaz`; like
// `yaz`, it encodes at the call, so the message may be a temporary.
template <class Akis>
asio::awaitable<void> merhaba_yaz(Akis& akis, const Kontrol& mesaj, MerhabaEki ek) {
    Baytlar govde = kodla(mesaj);
    kodla_ekle(govde, ek);
    return ic::sahipli_yaz(akis, std::move(govde));
}

}  // namespace cekirdek::mesaj
