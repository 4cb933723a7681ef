#include "platform/anahtarlik.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cekirdek/hata.h"
#include "platform/glib.h"
#include "platform/kitaplik.h"

namespace platform::anahtarlik {

namespace {

using Saat = std::chrono::steady_clock;

constexpr const char* ozellik = "Anahtar Zinciri";

// libsecret and GLib under it are loaded at the first keychain call: most
// runs (a viewer, a host with its password in its file) never make one.
struct SecretIslevleri {
    const GlibIslevleri& g = glib(ozellik);
    Kitaplik kitaplik{"libsecret-1.so.0", ozellik};
#define MOVRA_ISLEV(ad) \
    decltype(&::secret_##ad) ad = kitaplik.islev<decltype(::secret_##ad)>("secret_" #ad)
    MOVRA_ISLEV(attributes_build);
    MOVRA_ISLEV(item_get_locked);
    MOVRA_ISLEV(item_get_secret);
    MOVRA_ISLEV(service_get);
    MOVRA_ISLEV(service_get_finish);
    MOVRA_ISLEV(service_search);
    MOVRA_ISLEV(service_search_finish);
    MOVRA_ISLEV(service_store);
    MOVRA_ISLEV(service_store_finish);
    MOVRA_ISLEV(value_get_text);
    MOVRA_ISLEV(value_new);
    MOVRA_ISLEV(value_unref);
#undef MOVRA_ISLEV
};

// Throws cekirdek::Hata naming the library that could not be loaded; the
// next call tries again.
const SecretIslevleri& secret() {
    static const SecretIslevleri islevler;
    return islevler;
}

// GLib's functions, once `secret()` has loaded them.
const GlibIslevleri& g() {
    return secret().g;
}

// Items are matched by their two attributes alone, whatever schema name
// another program stored them under.
const SecretSchema* sema() {
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "tr.movra.Zoredez.GenelSifre";
        x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

struct HataSil {
    void operator()(GError* e) const { g().error_free(e); }
};
using HataPtr = std::unique_ptr<GError, HataSil>;

struct NesneSil {
    void operator()(gpointer n) const { g().object_unref(n); }
};
using ServisPtr = std::unique_ptr<SecretService, NesneSil>;
using IptalPtr = std::unique_ptr<GCancellable, NesneSil>;

struct TabloSil {
    void operator()(GHashTable* t) const { g().hash_table_unref(t); }
};
using TabloPtr = std::unique_ptr<GHashTable, TabloSil>;

// libsecret wipes a value's secret before it frees it.
struct DegerSil {
    void operator()(SecretValue* d) const { secret().value_unref(d); }
};
using DegerPtr = std::unique_ptr<SecretValue, DegerSil>;

struct ListeSil {
    void operator()(GList* l) const { g().list_free_full(l, g().object_unref); }
};
using ListePtr = std::unique_ptr<GList, ListeSil>;

// The session bus the keychain lives on: the address the session gave, or
// the per-user socket systemd makes. Without either, GIO would start a bus
// of its own for the X display (dbus-launch), whose keychain never answers
// and blocks the caller; no bus means no keychain instead.
bool oturum_yolu_var_mi() {
    const char* adres = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (adres && *adres) return true;
    const char* klasor = std::getenv("XDG_RUNTIME_DIR");
    if (!klasor || *klasor != '/') return false;
    struct stat st {};
    const std::string yuva = std::string(klasor) + "/bus";
    return ::stat(yuva.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

constexpr const char* yol_yok_metni = "oturum veri yolu (D-Bus) bulunamadı";

// Every keychain call of the process runs on this one context, one call at
// a time: libsecret ties its cached connection to the service to the
// context it was made on, and an operation given up at its time limit still
// completes on this context, during a later call. Never freed for that
// reason.
struct Baglam {
    std::mutex kilit;
    GMainContext* ctx = g().main_context_new();
};

Baglam& baglam() {
    static Baglam* b = new Baglam;
    return *b;
}

// The result of one asynchronous step. Its callback owns a share, so a
// step given up at the time limit can still complete safely later.
struct Adim {
    GAsyncResult* sonuc = nullptr;
    Adim() = default;
    Adim(const Adim&) = delete;
    Adim& operator=(const Adim&) = delete;
    ~Adim() {
        if (sonuc) g().object_unref(sonuc);
    }
};

void adim_bitti(GObject*, GAsyncResult* sonuc, gpointer veri) {
    std::unique_ptr<std::shared_ptr<Adim>> pay(static_cast<std::shared_ptr<Adim>*>(veri));
    (*pay)->sonuc = static_cast<GAsyncResult*>(g().object_ref(sonuc));
}

gboolean uyandir(gpointer) {
    return G_SOURCE_REMOVE;
}

// A timer on the context that only wakes its loop.
class Uyandirici {
  public:
    Uyandirici(GMainContext* ctx, Saat::duration sonra) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sonra).count();
        kaynak_ = g().timeout_source_new(static_cast<guint>(std::max<long long>(ms, 0) + 1));
        g().source_set_callback(kaynak_, uyandir, nullptr, nullptr);
        g().source_attach(kaynak_, ctx);
    }
    ~Uyandirici() {
        g().source_destroy(kaynak_);
        g().source_unref(kaynak_);
    }
    Uyandirici(const Uyandirici&) = delete;
    Uyandirici& operator=(const Uyandirici&) = delete;

  private:
    GSource* kaynak_;
};

// One call: the context pushed as this thread's default (libsecret's
// callbacks come back on it), one cancellable for every step, one deadline
// for all of them.
class Cagri {
  public:
    explicit Cagri(const Bekleme& bekleme)
        : bekleme_(bekleme),
          kilit_(baglam().kilit),
          ctx_(baglam().ctx),
          iptal_(g().cancellable_new()),
          bas_(Saat::now()),
          son_(bas_ + bekleme.sinir) {
        g().main_context_push_thread_default(ctx_);
    }
    ~Cagri() { g().main_context_pop_thread_default(ctx_); }
    Cagri(const Cagri&) = delete;
    Cagri& operator=(const Cagri&) = delete;

    GCancellable* iptal() const { return iptal_.get(); }

    // Starts a step with `baslat(callback, data)` and runs the context until
    // it completes. Nothing when the deadline passed first: the step is
    // cancelled and left to finish on its own.
    template <class Baslat>
    std::shared_ptr<Adim> bekle(Baslat&& baslat) {
        auto adim = std::make_shared<Adim>();
        baslat(adim_bitti, new std::shared_ptr<Adim>(adim));
        const Uyandirici son_uyarici(ctx_, son_ - Saat::now());
        std::optional<Uyandirici> haber_uyarici;
        if (haber_bekliyor_mu())
            haber_uyarici.emplace(ctx_, bas_ + bekleme_.haber_esigi - Saat::now());
        while (!adim->sonuc) {
            const auto simdi = Saat::now();
            if (simdi >= son_) {
                g().cancellable_cancel(iptal_.get());
                return nullptr;
            }
            if (haber_bekliyor_mu() && simdi >= bas_ + bekleme_.haber_esigi) {
                haber_verildi_ = true;
                bekleme_.haber();
            }
            g().main_context_iteration(ctx_, TRUE);
        }
        return adim;
    }

    std::string zaman_asimi() const {
        const auto saniye =
            std::chrono::duration_cast<std::chrono::seconds>(bekleme_.sinir).count();
        return "Anahtar Zinciri " + std::to_string(saniye) + " saniye içinde yanıt vermedi";
    }

  private:
    bool haber_bekliyor_mu() const { return !haber_verildi_ && bekleme_.haber; }

    const Bekleme& bekleme_;
    std::lock_guard<std::mutex> kilit_;
    GMainContext* ctx_;
    IptalPtr iptal_;
    Saat::time_point bas_, son_;
    bool haber_verildi_ = false;
};

// The service with a session open for secrets, or nothing and the reason.
ServisPtr servis_al(Cagri& cagri, std::string& neden) {
    auto adim = cagri.bekle([&](GAsyncReadyCallback cb, gpointer veri) {
        secret().service_get(SECRET_SERVICE_OPEN_SESSION, cagri.iptal(), cb, veri);
    });
    if (!adim) {
        neden = cagri.zaman_asimi();
        return nullptr;
    }
    GError* ham = nullptr;
    ServisPtr servis(secret().service_get_finish(adim->sonuc, &ham));
    HataPtr hata(ham);
    if (!servis) neden = hata ? hata->message : "Gizli Bilgi Hizmeti açılamadı";
    return servis;
}

TabloPtr ozellikler(const std::string& servis, const std::string& hesap) {
    return TabloPtr(secret().attributes_build(sema(), "service", servis.c_str(), "account",
                                              hesap.c_str(), nullptr));
}

Okuma hata_okumasi(std::string neden) {
    return {.durum = Okuma::Durum::hata, .hata = std::move(neden)};
}

}  // namespace

Okuma oku(std::string_view servis, std::string_view hesap, const Bekleme& bekleme) {
    if (!oturum_yolu_var_mi()) return hata_okumasi(yol_yok_metni);
    try {
        (void)secret();
    } catch (const cekirdek::Hata& e) {
        return hata_okumasi(e.what());
    }
    Cagri cagri(bekleme);
    std::string neden;
    const ServisPtr hizmet = servis_al(cagri, neden);
    if (!hizmet) return hata_okumasi(neden);
    const TabloPtr oz = ozellikler(std::string(servis), std::string(hesap));
    // Locked items are asked to be unlocked (a prompt) and listed either way,
    // so that one that stays locked is told apart from a missing one.
    const auto bayraklar = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                          SECRET_SEARCH_LOAD_SECRETS);
    auto adim = cagri.bekle([&](GAsyncReadyCallback cb, gpointer veri) {
        secret().service_search(hizmet.get(), sema(), oz.get(), bayraklar, cagri.iptal(), cb, veri);
    });
    if (!adim) return hata_okumasi(cagri.zaman_asimi());
    GError* ham = nullptr;
    const ListePtr ogeler(secret().service_search_finish(hizmet.get(), adim->sonuc, &ham));
    const HataPtr hata(ham);
    if (hata) return hata_okumasi(hata->message);
    if (!ogeler) return {.durum = Okuma::Durum::yok};
    auto* oge = static_cast<SecretItem*>(ogeler->data);
    if (secret().item_get_locked(oge)) return hata_okumasi("Anahtar Zinciri kilitli; açılmadı");
    const DegerPtr deger(secret().item_get_secret(oge));
    const gchar* metin = deger ? secret().value_get_text(deger.get()) : nullptr;
    if (!metin) return hata_okumasi("Anahtar Zinciri öğesi okunamadı");
    return {.durum = Okuma::Durum::bulundu, .deger = metin};
}

void yaz(std::string_view servis, std::string_view hesap, std::string_view deger,
         const Bekleme& bekleme) {
    if (!oturum_yolu_var_mi()) throw cekirdek::Hata(yol_yok_metni);
    (void)secret();
    Cagri cagri(bekleme);
    std::string neden;
    const ServisPtr hizmet = servis_al(cagri, neden);
    if (!hizmet) throw cekirdek::Hata(neden);
    const std::string s(servis), h(hesap);
    const TabloPtr oz = ozellikler(s, h);
    const std::string etiket = s + " (" + h + ")";
    // libsecret copies the secret; our own copy is wiped at once.
    std::string d(deger);
    const DegerPtr gizli(secret().value_new(d.c_str(), -1, "text/plain"));
    ::explicit_bzero(d.data(), d.size());
    auto adim = cagri.bekle([&](GAsyncReadyCallback cb, gpointer veri) {
        secret().service_store(hizmet.get(), sema(), oz.get(), SECRET_COLLECTION_DEFAULT,
                               etiket.c_str(), gizli.get(), cagri.iptal(), cb, veri);
    });
    if (!adim) throw cekirdek::Hata(cagri.zaman_asimi());
    GError* ham = nullptr;
    const gboolean tamam = secret().service_store_finish(hizmet.get(), adim->sonuc, &ham);
    const HataPtr hata(ham);
    if (hata) throw cekirdek::Hata(hata->message);
    if (!tamam) throw cekirdek::Hata("Anahtar Zinciri'ne yazılamadı");
}

}  // namespace platform::anahtarlik
