/*
 * Gives QUIC error codes a std::error_category, so they travel as std::error_code beside system
 * errors and turn into Turkish text when printed. An error code holds a number and a reference to
 * the category object; message() maps the number back to its text. All of it rests on one
 * immutable object with no other state, so any thread may use it.
 */
#include "quic/hata.h"

namespace quic {
namespace {

// Kept in the unnamed namespace and reached only through kategori(), so no second instance can be
// made elsewhere.
class Kategori final : public std::error_category {
  public:
    const char* name() const noexcept override { return "quic"; }

    // Takes any int, since an error_code can carry a number that is no enumerator; such a value
    // matches no case and gets the general text after the switch. Without a default label,
    // compilers that warn about switches can point out a new code that has no text.
    std::string message(int k) const override {
        switch (static_cast<HataKodu>(k)) {
            case HataKodu::BaglantiKapatildi:
                return "bağlantı kapatıldı";
            case HataKodu::KarsiTarafKapatti:
                return "karşı taraf bağlantıyı kapattı";
            case HataKodu::ZamanAsimi:
                return "bağlantı zaman aşımına uğradı";
            case HataKodu::ElSikismaBasarisiz:
                return "QUIC el sıkışması başarısız";
            case HataKodu::AlpnUyusmadi:
                return "karşı taraf uygulama protokolünü (ALPN) desteklemiyor";
            case HataKodu::ProtokolHatasi:
                return "QUIC protokol hatası";
            case HataKodu::AkisSifirlandi:
                return "akış karşı tarafça sıfırlandı";
            case HataKodu::AkisDurduruldu:
                return "akış karşı tarafça durduruldu";
            case HataKodu::AkisBitirildi:
                return "akışa yazma bitmiş";
            case HataKodu::AkisOkumaDurduruldu:
                return "akıştan okuma durdurulmuş";
            case HataKodu::SinirAsildi:
                return "akış boyut sınırını aştı";
            case HataKodu::AkisSiniriDoldu:
                return "akış sınırı doldu";
            case HataKodu::DatagramDesteklenmiyor:
                return "karşı taraf datagram kabul etmiyor";
            case HataKodu::DatagramCokBuyuk:
                return "datagram çok büyük";
            case HataKodu::IstemciAyariYok:
                return "uç noktanın varsayılan istemci ayarı yok";
            case HataKodu::SunucuDegil:
                return "uç nokta bağlantı kabul etmiyor";
            case HataKodu::UcKapandi:
                return "uç nokta kapandı";
            case HataKodu::GecersizAdres:
                return "geçersiz adres";
            case HataKodu::TlsHatasi:
                return "TLS yapılandırması kurulamadı";
            case HataKodu::GecersizTutamac:
                return "geçersiz tutamaç";
        }
        return "bilinmeyen QUIC hatası";
    }
};

}  // namespace

// Error categories compare by address, so every caller must get this same object. The
// function-local static is built on first use, thread-safely.
const std::error_category& kategori() noexcept {
    static const Kategori k;
    return k;
}

}  // namespace quic
