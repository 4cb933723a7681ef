/*
 * Holds an address book of groups, records and tags as one JSON store and turns it into the sorted
 * view that is shown. Loading goes from the file through the optional seal and the key tables into
 * a Depo; ac then copies the live entries into a separate Defter. Both saving methods change the
 * Depo in memory first and then have yaz write the whole store again. Entries marked silindi stay
 * in the store and are left out only when the view is built or groups are matched by name.
 */
#include "defter.h"

#include <sodium.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <numeric>
#include <unordered_map>

#include "cekirdek/hata.h"
#include "json_yazici.h"

namespace movra_connect::defter {

namespace {

using json::Okuyucu;

// Indexed by the numeric value of Tur, and tur_oku casts the matched position back, so the order
// must follow the enumeration. These strings also stand in stored files: renaming one makes
// existing stores unreadable.
constexpr std::string_view tur_adlari[] = {"Quorvel", "Rdp", "Ssh"};
// Same order as tur_adlari. The JSON code here does not use these labels, so their text can change
// without touching stored files.
constexpr std::string_view tur_etiketleri[] = {"QV", "RDP", "SSH"};
// Indexed by the value of Renk when writing and cast back in etiket_oku, so the same order rule
// holds as for tur_adlari.
constexpr std::string_view renk_adlari[] = {"Mavi", "Yesil", "Sari", "Kirmizi", "Mor", "Gri"};

// What the reader names as expected when a value has the wrong JSON type.
constexpr std::string_view bek_metin = "a string";
constexpr std::string_view bek_mantiksal = "a boolean";
constexpr std::string_view bek_dizi = "a sequence";
constexpr std::string_view bek_tur = "enum Tur";
constexpr std::string_view bek_renk = "enum Renk";

// The prefix by which muhurlu_mu tells sealed bytes from plain JSON. A store opens with an object,
// so plain JSON cannot begin with it.
constexpr std::string_view muhur_buyusu = "QVM1";

// ---- writing ----

void yaz(json::Yazici& y, const Etiket& e) {
    y.nesne_ac();
    y.metin_alani("ad", e.ad);
    y.metin_alani("renk", renk_adlari[static_cast<std::size_t>(e.renk)]);
    y.nesne_kapat();
}

void yaz(json::Yazici& y, const KayitIcerik& k) {
    y.nesne_ac();
    y.metin_alani("tur", tur_adi(k.tur));
    y.metin_alani("ad", k.ad);
    y.metin_alani("adres", k.adres);
    // The key is written even without a port, and icerik_oku accepts that empty value as well as a
    // missing key.
    y.anahtar("port");
    if (k.port)
        y.tamsayi(*k.port);
    else
        y.bos();
    y.secimli_metin_alani("kullanici", k.kullanici);
    y.anahtar("etiketler");
    y.dizi_ac();
    for (const auto& etiket : k.etiketler) y.metin(etiket);
    y.dizi_kapat();
    y.secimli_metin_alani("sifre", k.sifre);
    y.secimli_metin_alani("not", k.not_);
    y.nesne_kapat();
}

void yaz(json::Yazici& y, const DepoGrup& g) {
    y.nesne_ac();
    y.metin_alani("id", g.id);
    y.metin_alani("ad", g.ad);
    y.tamsayi_alani("degisti", g.degisti);
    y.mantiksal_alani("silindi", g.silindi);
    y.nesne_kapat();
}

void yaz(json::Yazici& y, const DepoKayit& k) {
    y.nesne_ac();
    y.metin_alani("id", k.id);
    y.secimli_metin_alani("grup", k.grup);
    y.anahtar("icerik");
    yaz(y, k.icerik);
    y.tamsayi_alani("degisti", k.degisti);
    y.mantiksal_alani("silindi", k.silindi);
    y.nesne_kapat();
}

// The element type selects the yaz overload. Those overloads sit in the unnamed namespace, so one
// for a new element type must be declared above this template to be found.
template <typename T>
void liste_yaz(json::Yazici& y, std::string_view ad, const std::vector<T>& liste) {
    y.anahtar(ad);
    y.dizi_ac();
    for (const auto& oge : liste) yaz(y, oge);
    y.dizi_kapat();
}

// ---- reading ----

// One key of a stored object: its name, whether the object needs it, and
// how its value is read into the object.
template <typename T>
struct Alan {
    std::string_view ad;
    bool gerekli;
    // A plain function pointer is enough because the table lambdas capture nothing, which also
    // lets the tables be constexpr.
    void (*oku)(Okuyucu&, T&);
};

// Reads one object by its key table: unknown keys are skipped, a repeated
// key is an error, and the first required key missing (in table order) is
// the fault reported.
template <typename T, std::size_t N>
T nesne_oku(Okuyucu& o, std::string_view tur_adi, const Alan<T> (&alanlar)[N]) {
    // gorulen has one bit per table entry, so a longer table would shift past its 32 bits.
    static_assert(N <= 32);
    o.nesne_ac(tur_adi);
    // An optional key that does not occur leaves its member at the default set here.
    T nesne{};
    uint32_t gorulen = 0;
    std::string k;
    while (o.anahtar(k)) {
        auto alan = std::find_if(std::begin(alanlar), std::end(alanlar),
                                 [&](const Alan<T>& a) { return a.ad == k; });
        if (alan == std::end(alanlar)) {
            o.atla();
            continue;
        }
        // The bit is the key's position in the table: in the Depo table "etiketler" is entry 3 and
        // gets the value 8.
        const uint32_t bit = 1u << (alan - std::begin(alanlar));
        if (gorulen & bit) o.yinelenen_alan(k);
        gorulen |= bit;
        alan->oku(o, nesne);
    }
    // Runs only after the whole object is read, since keys may come in any order. With both
    // "kayitlar" and "etiketler" absent, "kayitlar" is the one named.
    for (std::size_t i = 0; i < N; ++i)
        if (alanlar[i].gerekli && !(gorulen & (1u << i))) o.eksik_alan(alanlar[i].ad);
    return nesne;
}

std::optional<std::string> secimli_metin_oku(Okuyucu& o) {
    // Null and a missing key thus end the same way, as no value; an empty string stays a value of
    // its own.
    if (o.bos_ise_al()) return std::nullopt;
    return o.metin(bek_metin);
}

std::vector<std::string> metin_listesi_oku(Okuyucu& o) {
    std::vector<std::string> liste;
    o.dizi_ac(bek_dizi);
    while (o.dizi_devam()) liste.push_back(o.metin(bek_metin));
    return liste;
}

template <typename T>
std::vector<T> liste_oku(Okuyucu& o, T (*oge_oku)(Okuyucu&)) {
    std::vector<T> liste;
    o.dizi_ac(bek_dizi);
    while (o.dizi_devam()) liste.push_back(oge_oku(o));
    return liste;
}

uint64_t u64_oku(Okuyucu& o) {
    return o.tamsayi(UINT64_MAX, "u64");
}

Etiket etiket_oku(Okuyucu& o) {
    static constexpr Alan<Etiket> alanlar[] = {
        {"ad", true, [](Okuyucu& o, Etiket& e) { e.ad = o.metin(bek_metin); }},
        {"renk", true,
         [](Okuyucu& o, Etiket& e) {
             e.renk = static_cast<Renk>(o.varyant(renk_adlari, bek_renk));
         }},
    };
    return nesne_oku(o, "struct Etiket", alanlar);
}

KayitIcerik icerik_oku(Okuyucu& o) {
    using K = KayitIcerik;
    static constexpr Alan<K> alanlar[] = {
        {"tur", true, [](Okuyucu& o, K& c) { c.tur = tur_oku(o); }},
        {"ad", true, [](Okuyucu& o, K& c) { c.ad = o.metin(bek_metin); }},
        {"adres", true, [](Okuyucu& o, K& c) { c.adres = o.metin(bek_metin); }},
        {"port", false,
         [](Okuyucu& o, K& c) {
             // UINT16_MAX is the bound handed to tamsayi, and the narrowing cast relies on it:
             // 65536 would otherwise wrap to 0.
             if (o.bos_ise_al())
                 c.port.reset();
             else
                 c.port = static_cast<uint16_t>(o.tamsayi(UINT16_MAX, "u16"));
         }},
        {"kullanici", false, [](Okuyucu& o, K& c) { c.kullanici = secimli_metin_oku(o); }},
        {"etiketler", false, [](Okuyucu& o, K& c) { c.etiketler = metin_listesi_oku(o); }},
        {"sifre", false, [](Okuyucu& o, K& c) { c.sifre = secimli_metin_oku(o); }},
        {"not", false, [](Okuyucu& o, K& c) { c.not_ = secimli_metin_oku(o); }},
    };
    return nesne_oku(o, "struct KayitIcerik", alanlar);
}

DepoGrup grup_oku(Okuyucu& o) {
    using G = DepoGrup;
    static constexpr Alan<G> alanlar[] = {
        {"id", true, [](Okuyucu& o, G& d) { d.id = o.metin(bek_metin); }},
        {"ad", true, [](Okuyucu& o, G& d) { d.ad = o.metin(bek_metin); }},
        {"degisti", true, [](Okuyucu& o, G& d) { d.degisti = u64_oku(o); }},
        {"silindi", false, [](Okuyucu& o, G& d) { d.silindi = o.mantiksal(bek_mantiksal); }},
    };
    return nesne_oku(o, "struct DepoGrup", alanlar);
}

DepoKayit kayit_oku(Okuyucu& o) {
    using D = DepoKayit;
    static constexpr Alan<D> alanlar[] = {
        {"id", true, [](Okuyucu& o, D& d) { d.id = o.metin(bek_metin); }},
        {"grup", false, [](Okuyucu& o, D& d) { d.grup = secimli_metin_oku(o); }},
        {"icerik", true, [](Okuyucu& o, D& d) { d.icerik = icerik_oku(o); }},
        {"degisti", true, [](Okuyucu& o, D& d) { d.degisti = u64_oku(o); }},
        {"silindi", false, [](Okuyucu& o, D& d) { d.silindi = o.mantiksal(bek_mantiksal); }},
    };
    return nesne_oku(o, "struct DepoKayit", alanlar);
}

Depo depo_nesnesi_oku(Okuyucu& o) {
    static constexpr Alan<Depo> alanlar[] = {
        {"surum", true,
         [](Okuyucu& o, Depo& d) {
             d.surum = static_cast<uint32_t>(o.tamsayi(UINT32_MAX, "u32"));
         }},
        {"gruplar", true, [](Okuyucu& o, Depo& d) { d.gruplar = liste_oku(o, grup_oku); }},
        {"kayitlar", true, [](Okuyucu& o, Depo& d) { d.kayitlar = liste_oku(o, kayit_oku); }},
        {"etiketler", true, [](Okuyucu& o, Depo& d) { d.etiketler = liste_oku(o, etiket_oku); }},
        {"etiket_degisti", false, [](Okuyucu& o, Depo& d) { d.etiket_degisti = u64_oku(o); }},
    };
    return nesne_oku(o, "struct Depo", alanlar);
}

bool ascii_mi(std::string_view metin) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative and
    // pass for ASCII.
    return std::all_of(metin.begin(), metin.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <typename T, typename AdAl>
void sirala(std::vector<T>& liste, AdAl ad_al) {
    // The folded names are computed once per entry, not once per comparison, because kucuk_harf
    // may go through ICU.
    std::vector<std::string> anahtarlar;
    anahtarlar.reserve(liste.size());
    for (const auto& oge : liste) anahtarlar.push_back(kucuk_harf(ad_al(oge)));
    // Positions are sorted instead of entries, so keys and entries stay matched. For "beta",
    // "Alfa", "alfa" the order becomes 1, 2, 0, and the two equal keys keep their given order.
    std::vector<std::size_t> sira(liste.size());
    std::iota(sira.begin(), sira.end(), 0);
    // std::string compares as unsigned bytes, which is UTF-8 code point order.
    std::stable_sort(sira.begin(), sira.end(),
                     [&](std::size_t a, std::size_t b) { return anahtarlar[a] < anahtarlar[b]; });
    std::vector<T> sonuc;
    sonuc.reserve(liste.size());
    // Each position occurs exactly once in sira, so no entry is moved from twice.
    for (std::size_t i : sira) sonuc.push_back(std::move(liste[i]));
    liste = std::move(sonuc);
}

// Borrows the text without copying, so the text must outlive the span.
std::span<const uint8_t> baytlari(std::string_view metin) {
    return {reinterpret_cast<const uint8_t*>(metin.data()), metin.size()};
}

std::string_view metni(const sistem::Baytlar& baytlar) {
    return {reinterpret_cast<const char*>(baytlar.data()), baytlar.size()};
}

}  // namespace

// ---- names of the enumerations ----

std::string_view tur_adi(Tur tur) {
    return tur_adlari[static_cast<std::size_t>(tur)];
}

std::string_view tur_etiketi(Tur tur) {
    return tur_etiketleri[static_cast<std::size_t>(tur)];
}

Tur tur_oku(Okuyucu& okuyucu) {
    return static_cast<Tur>(okuyucu.varyant(tur_adlari, bek_tur));
}

// ---- JSON ----

std::string depo_yaz(const Depo& depo) {
    json::Yazici y;
    y.ayir(256 + depo.kayitlar.size() * 256);
    y.nesne_ac();
    y.tamsayi_alani("surum", depo.surum);
    liste_yaz(y, "gruplar", depo.gruplar);
    liste_yaz(y, "kayitlar", depo.kayitlar);
    liste_yaz(y, "etiketler", depo.etiketler);
    y.tamsayi_alani("etiket_degisti", depo.etiket_degisti);
    y.nesne_kapat();
    return y.al();
}

Depo depo_oku(std::string_view json) {
    Okuyucu o(json);
    Depo depo = depo_nesnesi_oku(o);
    o.bitir();
    return depo;
}

// ---- names ----

std::string kucuk_harf(std::string_view metin) {
    // For pure ASCII this gives the same result as the root-locale path below, without the trip
    // through UTF-16.
    if (ascii_mi(metin)) {
        std::string sonuc(metin);
        for (char& c : sonuc)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return sonuc;
    }
    auto u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(metin.data(), static_cast<int32_t>(metin.size())));
    u.toLower(icu::Locale::getRoot());
    std::string sonuc;
    u.toUTF8String(sonuc);
    return sonuc;
}

bool ascii_esit_mi(std::string_view a, std::string_view b) {
    auto kucuk = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // Folding A to Z never changes the byte count, so different lengths can never match. Bytes
    // outside ASCII must be identical: "Ş" and "ş" differ here.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (kucuk(a[i]) != kucuk(b[i])) return false;
    return true;
}

// The result is a view into metin and is valid only as long as that text. White space means the
// Unicode property, so a no-break space goes too: a no-break space, a space, "Kasa" and a space
// are 8 bytes, trimmed to bytes 3 up to 7.
std::string_view bosluk_kirp(std::string_view metin) {
    const auto* b = reinterpret_cast<const uint8_t*>(metin.data());
    const auto n = static_cast<int32_t>(metin.size());
    int32_t bas = 0;
    while (bas < n) {
        int32_t sonraki = bas;
        UChar32 c;
        U8_NEXT(b, sonraki, n, c);
        // A malformed sequence yields a negative c and ends the trimming, so damaged bytes are
        // kept.
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        bas = sonraki;
    }
    int32_t son = n;
    // Text that is all white space has already moved bas to n, so this loop does not run and the
    // result is empty. Using bas as the lower limit keeps U8_PREV from stepping into the trimmed
    // part.
    while (son > bas) {
        int32_t onceki = son;
        UChar32 c;
        U8_PREV(b, bas, onceki, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        son = onceki;
    }
    return metin.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(son - bas));
}

void ada_gore_sirala(std::vector<Grup>& gruplar) {
    sirala(gruplar, [](const Grup& g) -> const std::string& { return g.ad; });
}

void ada_gore_sirala(std::vector<Kayit>& kayitlar) {
    sirala(kayitlar, [](const Kayit& k) -> const std::string& { return k.icerik.ad; });
}

std::string yeni_id() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and calling it for every id is fine.
    if (sodium_init() < 0) throw cekirdek::Hata("libsodium başlatılamadı");
    uint8_t bayt[8];
    randombytes_buf(bayt, sizeof bayt);
    // Two digits per byte plus the terminating zero that sodium_bin2hex writes; the returned id is
    // the 16 digits without it.
    char onaltilik[2 * sizeof bayt + 1];
    sodium_bin2hex(onaltilik, sizeof onaltilik, bayt, sizeof bayt);
    return std::string(onaltilik, 2 * sizeof bayt);
}

std::vector<Etiket> varsayilan_etiketler() {
    return {{"Yazarkasa", Renk::Mavi},
            {"Sunucu", Renk::Gri},
            {"Kritik", Renk::Kirmizi},
            {"Bakımda", Renk::Sari}};
}

Depo yeni_depo() {
    Depo depo;
    depo.etiketler = varsayilan_etiketler();
    return depo;
}

std::string Defter::grup_adi(const std::optional<std::string>& grup) const {
    // No group and an id that is not in the list both fall through to the subesiz text.
    if (grup)
        for (const auto& g : gruplar)
            if (g.id == *grup) return g.ad;
    return std::string(subesiz);
}

GrupDizini::GrupDizini(const Defter& defter) {
    adlar_.reserve(defter.gruplar.size());
    for (const auto& g : defter.gruplar) adlar_.emplace(g.id, g.ad);  // the first one stays
    // Counts go by the record's group id, whether or not a group with that id exists; records
    // without a group are not counted.
    for (const auto& k : defter.kayitlar)
        if (k.grup) ++sayilar_[*k.grup];
}

std::string_view GrupDizini::ad(const std::optional<std::string>& grup) const {
    // Gives the same answer as Defter::grup_adi, but by lookup instead of walking the groups for
    // every record.
    if (grup)
        if (auto bulunan = adlar_.find(*grup); bulunan != adlar_.end()) return bulunan->second;
    return subesiz;
}

std::size_t GrupDizini::kayit_sayisi(std::string_view grup) const {
    const auto bulunan = sayilar_.find(grup);
    return bulunan == sayilar_.end() ? 0 : bulunan->second;
}

// ---- the store file ----

Muhur sistem_muhru() {
    return {[](std::span<const uint8_t> v) { return sistem::koru(v); },
            [](std::span<const uint8_t> v) { return sistem::coz(v); }};
}

Muhur anahtarli_muhur(std::optional<sistem::VeriAnahtari> anahtar) {
    // Each lambda holds its own copy of the key, so the seal does not depend on the caller's
    // variable.
    return {[anahtar](std::span<const uint8_t> v) { return sistem::koru(v, anahtar); },
            [anahtar](std::span<const uint8_t> v) { return sistem::coz(v, anahtar); }};
}

bool muhurlu_mu(std::span<const uint8_t> baytlar) {
    return std::string_view(reinterpret_cast<const char*>(baytlar.data()), baytlar.size())
        .starts_with(muhur_buyusu);
}

uint64_t simdi() {
    auto saniye = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // A clock set before 1970 gives 0; converting the negative count would give an enormous time
    // instead.
    return saniye < 0 ? 0 : static_cast<uint64_t>(saniye);
}

std::optional<Istemci> Istemci::yeni() {
    return yeni(sistem::veri_klasoru() / "defter.bin", sistem_muhru());
}

std::optional<Istemci> Istemci::yeni(std::filesystem::path yol, Muhur muhur) {
    // oku needs the path, the seal and the protection flag, so the object is built with a fresh
    // store first, which the loaded one then replaces.
    Istemci istemci{std::move(yol), yeni_depo(), true, std::move(muhur)};
    try {
        istemci.depo = istemci.oku();
    } catch (const cekirdek::Hata&) {
        return std::nullopt;
    }
    return istemci;
}

Depo Istemci::oku() const {
    auto icerik = sistem::dosya_oku(yol);
    // A first start without a file yields the default tags; nothing is written until the first
    // yaz.
    if (!icerik) return yeni_depo();
    // yaz may have stored plain JSON even in protected mode, so coz meets unsealed bytes here as
    // well as sealed ones.
    if (korumali) {
        try {
            *icerik = muhur.coz(*icerik);
        } catch (const cekirdek::Hata&) {
            // Whatever the cipher said, the person at the screen learns that
            // this computer cannot open the book.
            throw cekirdek::Hata(std::string(acilamadi_metni));
        }
    }
    try {
        return depo_oku(metni(*icerik));
    } catch (const json::JsonHatasi& h) {
        // Turned into cekirdek::Hata so that callers such as yeni need to catch only one type.
        throw cekirdek::Hata(std::string(okunamadi_oneki) + h.what());
    }
}

void Istemci::yaz() {
    const std::string json = depo_yaz(depo);
    if (!korumali) return sistem::atomik_yaz(yol, json);
    const sistem::Baytlar muhurlu = muhur.koru(baytlari(json));
    // The prefix shows whether koru really sealed the bytes; its returning normally is not taken
    // as proof.
    if (muhurlu_mu(muhurlu)) return sistem::atomik_yaz(yol, std::span<const uint8_t>(muhurlu));

    // No data key: passwords never reach the disk in the clear.
    bool sifre_vardi = std::any_of(depo.kayitlar.begin(), depo.kayitlar.end(),
                                   [](const DepoKayit& k) { return k.icerik.sifre.has_value(); });
    if (!sifre_vardi) return sistem::atomik_yaz(yol, json);
    // The passwords are removed from a copy, so a failing write leaves those in memory untouched.
    Depo sifresiz = depo;
    for (auto& k : sifresiz.kayitlar) k.icerik.sifre.reset();
    sistem::atomik_yaz(yol, depo_yaz(sifresiz));
    // What is in memory must match what was stored, or the view would show
    // passwords that are gone at the next start.
    depo = std::move(sifresiz);
    // Thrown after a successful write: everything except the passwords is on disk, so a caller
    // must not take this error to mean that nothing was saved.
    throw cekirdek::Hata(std::string(anahtarsiz_sifre_metni));
}

Defter Istemci::ac() const {
    Defter d;
    d.gruplar.reserve(depo.gruplar.size());
    d.kayitlar.reserve(depo.kayitlar.size());
    for (const auto& g : depo.gruplar)
        if (!g.silindi) d.gruplar.push_back({g.id, g.ad});
    ada_gore_sirala(d.gruplar);
    // The keys borrow the id strings inside d.gruplar, so the map is built after the sort has
    // moved them, and that list must not change while the map is in use.
    std::unordered_map<std::string_view, bool> canli;
    for (const auto& g : d.gruplar) canli.emplace(g.id, true);
    for (const auto& k : depo.kayitlar) {
        if (k.silindi) continue;
        std::optional<std::string> grup;
        // A record whose group is deleted or unknown appears without a group; the store itself
        // keeps the old id.
        if (k.grup && canli.contains(*k.grup)) grup = k.grup;
        d.kayitlar.push_back({k.id, k.icerik, std::move(grup)});
    }
    ada_gore_sirala(d.kayitlar);
    // Tags keep their stored order, unlike groups and records.
    d.etiketler = depo.etiketler;
    return d;
}

void Istemci::kayit_kaydet(const std::optional<std::string>& id,
                           const std::optional<std::string>& grup, const KayitIcerik& icerik) {
    const uint64_t an = saat();
    DepoKayit* mevcut = nullptr;
    // An id that is unknown or belongs to a deleted record finds nothing, and the content is then
    // added as a new record under a fresh id.
    if (id)
        for (auto& k : depo.kayitlar)
            if (k.id == *id && !k.silindi) {
                mevcut = &k;
                break;
            }
    if (mevcut) {
        mevcut->grup = grup;
        mevcut->icerik = icerik;
        mevcut->degisti = an;
    } else {
        depo.kayitlar.push_back({yeni_id(), grup, icerik, an, false});
    }
    // The change is already in depo at this point and stays there if the write throws.
    yaz();
}

std::size_t Istemci::toplu_ekle(std::vector<std::pair<std::string, KayitIcerik>> satirlar) {
    // One time for the whole batch, so its new groups and records carry the same degisti.
    const uint64_t an = saat();
    std::unordered_map<std::string, std::string> gruplar;
    // Maps the folded name to the id. If two live groups fold to the same name, the later one
    // receives the imported records.
    for (const auto& g : depo.gruplar)
        if (!g.silindi) gruplar[kucuk_harf(g.ad)] = g.id;
    for (auto& [grup_adi, icerik] : satirlar) {
        std::optional<std::string> grup;
        const std::string_view ad = bosluk_kirp(grup_adi);
        if (!ad.empty()) {
            // Inserts an empty id only when the name is new. Rows for " Kasa " and then "KASA"
            // share the key "kasa": the first creates the group "Kasa", the second reuses its id.
            auto [yer, yeni] = gruplar.try_emplace(kucuk_harf(ad));
            if (yeni) {
                yer->second = yeni_id();
                depo.gruplar.push_back({yer->second, std::string(ad), an, false});
            }
            grup = yer->second;
        }
        depo.kayitlar.push_back({yeni_id(), std::move(grup), std::move(icerik), an, false});
    }
    // A single write after the loop, so a large import does not rewrite the file for each row.
    yaz();
    // Moving the contents out left the elements in place, so the size is still the number of rows
    // added.
    return satirlar.size();
}

}  // namespace movra_connect::defter
