/*
 * Turns names and paths between the local disk and the form exchanged with a peer: cleans received
 * names, gives them unique places, builds offers from local files, lists folders, prunes old
 * arrivals and hashes data with SHA-256. A received path is split by yol_parcalari, each part is
 * cleaned by guvenli_ad, and YolHaritasi remembers which raw path got which place, so that
 * different raw paths cannot share one. Going out, gez walks a local tree and teklifler_amacli
 * turns what it found into numbered offers. Throughout, text for the peer is made valid UTF-8 with
 * metne, while disk access keeps the raw bytes of the name.
 */
#include "cekirdek/dosya.h"

#include <dirent.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "cekirdek/mesaj_temel.h"

namespace cekirdek::dosya {

namespace fs = std::filesystem;

namespace {

// Stem of a received name that some systems treat as a device.
constexpr std::string_view ayrilmis_govdeler[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                                  "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
// Goes before a cleaned name that came out empty or reserved, so "..." becomes "dosya_" and
// "con.txt" becomes "dosya_con.txt".
constexpr std::string_view guvenli_onek = "dosya_";
// Windows long-path prefix, removed from the front of a listed path.
constexpr std::string_view uzun_yol_oneki = "\\\\?\\";
// Names of the clipboard images that the incoming folder collects.
constexpr std::string_view pano_resmi_oneki = "MovraConnect-pano-";
constexpr std::string_view pano_resmi_soneki = ".png";
// A clipboard group folder is named by its id: 1 to 16 hexadecimal digits.
constexpr std::size_t azami_grup_adi = 16;

// Decodes to whole code points so that trimming and cutting a name cannot split a multi-byte
// character. Ill-formed bytes come out as U+FFFD.
std::u32string kod_noktalari(std::string_view baytlar) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(baytlar.data(), static_cast<int32_t>(baytlar.size())));
    // Sized by code points, not UTF-16 units: toUTF32 fills the buffer exactly and needs no room
    // for a terminator.
    std::u32string sonuc(static_cast<std::size_t>(u.countChar32()), U'\0');
    UErrorCode durum = U_ZERO_ERROR;
    u.toUTF32(reinterpret_cast<UChar32*>(sonuc.data()), static_cast<int32_t>(sonuc.size()), durum);
    return sonuc;
}

std::string utf8(const std::u32string& metin) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF32(
        reinterpret_cast<const UChar32*>(metin.data()), static_cast<int32_t>(metin.size()));
    std::string sonuc;
    u.toUTF8String(sonuc);
    return sonuc;
}

// Control characters (C0, DEL and C1) and the punctuation that Windows refuses in file names. Both
// separators are among them, so a cleaned name is a single path component.
bool yasak_mi(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case U'"':
        case U'*':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'\\':
        case U'|':
            return true;
        default:
            return false;
    }
}

// Uses the Unicode property, so a no-break space (U+00A0) or an ideographic space (U+3000) is
// trimmed like an ordinary one.
bool bosluk_mu(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Compares only what stands before the first full stop, ignoring ASCII case: "con.tar.gz" gives
// "con" and is reserved, while "CONSOLE" differs in length from the listed stems and is not.
bool ayrilmis_mi(const std::u32string& ad) {
    std::size_t nokta = ad.find(U'.');
    std::u32string_view govde(ad.data(), nokta == std::u32string::npos ? ad.size() : nokta);
    for (std::string_view ayrilmis : ayrilmis_govdeler) {
        if (govde.size() != ayrilmis.size()) continue;
        bool ayni = true;
        for (std::size_t i = 0; i < govde.size() && ayni; ++i) {
            char32_t c = govde[i];
            if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
            ayni = c == static_cast<char32_t>(ayrilmis[i]);
        }
        if (ayni) return true;
    }
    return false;
}

std::string sistem_metni(int hata_no) {
    return std::system_category().message(hata_no);
}

// Names of a folder's entries; nothing when it cannot be opened.
std::optional<std::vector<std::string>> girdiler(const fs::path& klasor) {
    DIR* d = ::opendir(klasor.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> adlar;
    while (dirent* g = ::readdir(d)) {
        std::string_view ad = g->d_name;
        if (ad == "." || ad == "..") continue;
        // Copied at once, because the next readdir may overwrite the entry that `ad` points into.
        adlar.emplace_back(ad);
    }
    ::closedir(d);
    return adlar;
}

}  // namespace

// Times before 1970 become 0, since the time fields are unsigned and a negative value would wrap
// to a huge one.
uint64_t saniye(int64_t unix_saniye) {
    return unix_saniye < 0 ? 0 : static_cast<uint64_t>(unix_saniye);
}

// The last real name in a path, judged by its text alone without touching the disk. "/a/b/./"
// shrinks to "/a/b/.", then "/a/b", and gives "b". The root, "." and a path ending in ".." name
// nothing and give no value.
std::optional<std::string> son_ad(const fs::path& yol) {
    std::string s = yol.native();
    // Repeats because cutting "/." can uncover another slash or another "/.". A bare "/." would
    // leave nothing, so it is put back to "/".
    for (;;) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        if (s.size() >= 2 && s.ends_with("/.")) {
            s.resize(s.size() - 2);
            if (s.empty()) s = "/";
            continue;
        }
        break;
    }
    if (s.empty() || s == "/" || s == ".") return std::nullopt;
    std::size_t bolu = s.rfind('/');
    std::string ad = bolu == std::string::npos ? s : s.substr(bolu + 1);
    if (ad.empty() || ad == "." || ad == "..") return std::nullopt;
    return ad;
}

// Valid UTF-8 comes back byte for byte; otherwise ill-formed sequences are replaced with U+FFFD. A
// replaced name no longer matches the one on disk, so open files by their original path and not by
// this text.
std::string metne(std::string_view baytlar) {
    if (mesaj::utf8_gecerli_mi(
            mesaj::BaytDilimi(reinterpret_cast<const uint8_t*>(baytlar.data()), baytlar.size())))
        return std::string(baytlar);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(baytlar.data(), static_cast<int32_t>(baytlar.size())));
    std::string sonuc;
    u.toUTF8String(sonuc);
    return sonuc;
}

std::string onaltilik(std::span<const uint8_t> baytlar) {
    static constexpr char rakamlar[] = "0123456789abcdef";
    std::string s;
    s.reserve(baytlar.size() * 2);
    for (uint8_t b : baytlar) {
        // High half first: 0xA3 gives "a3".
        s.push_back(rakamlar[b >> 4]);
        s.push_back(rakamlar[b & 0x0F]);
    }
    return s;
}

// ---- SHA-256 ----

namespace {

// Fetched once for the process: an explicit fetch saves the implicit lookup
// that every EVP_DigestInit_ex would otherwise make, which shows with many
// small files. Never freed, so it outlives libcrypto's own clean-up order.
const EVP_MD* sha256_algoritmasi() {
    // A failed fetch is kept as well: the static is set once, so later calls throw again without
    // another try.
    static const EVP_MD* algoritma = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!algoritma) throw Hata("SHA-256 libcrypto'da bulunamadı");
    return algoritma;
}

// libcrypto initialises itself on first use and gives the initialising
// thread error state that nothing frees once that thread ends (a clipboard
// or file worker, say). Initialising while the program loads puts that
// first use on the main thread. The system's OpenSSL configuration is not
// read: a digest needs nothing from it, and reading it cost every process
// about 1 MB and a millisecond at start.
[[maybe_unused]] const int libcrypto_hazir =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);

[[noreturn]] void ozet_hatasi() {
    throw Hata("SHA-256 hesaplanamadı");
}

EVP_MD_CTX* yeni_baglam() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) ozet_hatasi();
    return ctx;
}

}  // namespace

// A constructor that throws gets no destructor call, so the context has to be freed here before
// the error leaves.
Sha256::Sha256() : ctx_(yeni_baglam()) {
    if (EVP_DigestInit_ex(ctx_, sha256_algoritmasi(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        ozet_hatasi();
    }
}

// Copies the running state, so both objects can go on from the same data independently.
Sha256::Sha256(const Sha256& o) : ctx_(yeni_baglam()) {
    if (EVP_MD_CTX_copy_ex(ctx_, o.ctx_) != 1) {
        EVP_MD_CTX_free(ctx_);
        ozet_hatasi();
    }
}

Sha256& Sha256::operator=(const Sha256& o) {
    // Copies into a temporary, then takes it over through the move assignment below. If the copy
    // throws, this object is unchanged; otherwise the temporary's destructor frees the old
    // context.
    if (this != &o) *this = Sha256(o);
    return *this;
}

// Leaves the source with a null context, which the destructor accepts because EVP_MD_CTX_free
// ignores null. Assign to a moved-from object before hashing with it again.
Sha256::Sha256(Sha256&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& o) noexcept {
    // The old context passes to `o` and is freed when `o` is destroyed.
    std::swap(ctx_, o.ctx_);
    return *this;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_);
}

void Sha256::ekle(std::span<const uint8_t> veri) {
    if (EVP_DigestUpdate(ctx_, veri.data(), veri.size()) != 1) ozet_hatasi();
}

Ozet Sha256::bitir() {
    Ozet o{};
    unsigned int uzunluk = 0;
    // The order matters: the digest is taken and its length checked before the context is started
    // afresh. After a successful call the object is ready for a new message.
    if (EVP_DigestFinal_ex(ctx_, o.data(), &uzunluk) != 1 || uzunluk != o.size() ||
        EVP_DigestInit_ex(ctx_, sha256_algoritmasi(), nullptr) != 1)
        ozet_hatasi();
    return o;
}

// ---- Safe names ----

std::string guvenli_ad(std::string_view ad) {
    // Works in stages: replace forbidden characters, trim, cut, then check for reserved names. "
    // a?.txt " becomes "a_.txt"; "a ." loses its full stop but keeps the space before it.
    std::u32string k = kod_noktalari(ad);
    for (char32_t& c : k)
        if (yasak_mi(c)) c = U'_';
    // White space first, then full stops; what the second trim uncovers stays.
    std::size_t bas = 0, son = k.size();
    while (bas < son && bosluk_mu(k[bas])) ++bas;
    while (son > bas && bosluk_mu(k[son - 1])) --son;
    while (bas < son && k[bas] == U'.') ++bas;
    while (son > bas && k[son - 1] == U'.') --son;
    // The limit counts code points, not bytes, and applies before any prefix, so a prefixed name
    // can be longer by the length of guvenli_onek.
    std::u32string sonuc = k.substr(bas, std::min(son - bas, azami_ad_uzunlugu));
    // Checked after trimming and cutting, because either step can produce an empty or reserved
    // name that was not there before.
    if (sonuc.empty() || ayrilmis_mi(sonuc)) return std::string(guvenli_onek) + utf8(sonuc);
    return utf8(sonuc);
}

namespace {

// One part of a received path that names something. The last part kept
// stands for everything after it too when more parts follow (which the
// safe path leaves out): `anahtar` then runs to the path's end.
struct YolParcasi {
    // Both views point into the received path, so its text must outlive the parts.
    std::string_view ad;
    std::string_view anahtar;
};

// Splits a received path at "/" and "\", drops empty and "." parts and keeps
// at most azami_yol_parcasi of them.
std::vector<YolParcasi> yol_parcalari(std::string_view yol) {
    std::vector<YolParcasi> parcalar;
    std::size_t bas = 0;
    // After the last part `bas` is one past the path's length, which ends the loop. An empty path
    // or a trailing separator yields one empty part, dropped below.
    while (bas <= yol.size()) {
        std::size_t son = yol.find_first_of("/\\", bas);
        if (son == std::string_view::npos) son = yol.size();
        std::string_view parca = yol.substr(bas, son - bas);
        if (!parca.empty() && parca != ".") {
            // Tested only when one more real part turns up, so a path of exactly azami_yol_parcasi
            // parts keeps its last key equal to its name, even with a trailing separator.
            if (parcalar.size() == azami_yol_parcasi) {
                YolParcasi& sonuncu = parcalar.back();
                // Widening the key keeps deep paths apart: two that differ only beyond the limit
                // share a kept name but not a key, so YolHaritasi gives them separate places.
                sonuncu.anahtar =
                    yol.substr(static_cast<std::size_t>(sonuncu.ad.data() - yol.data()));
                break;
            }
            parcalar.push_back({parca, parca});
        }
        bas = son + 1;
    }
    return parcalar;
}

// A name split for numbering: "stem (n).ext", the extension being what
// follows the last full stop unless that stop is the name's first character.
struct NumaraliAd {
    std::string govde;
    // Includes the full stop; empty when the name has no extension.
    std::string uzanti;

    // "a.tar.gz" splits into "a.tar" and ".gz" and is numbered "a.tar (2).gz"; ".profile" stays
    // whole and becomes ".profile (2)".
    explicit NumaraliAd(std::string ad) : govde(std::move(ad)) {
        std::size_t nokta = govde.rfind('.');
        if (nokta != std::string::npos && nokta != 0) {
            uzanti = govde.substr(nokta);
            govde.resize(nokta);
        }
    }
    std::string operator()(uint64_t n) const {
        return govde + " (" + std::to_string(n) + ")" + uzanti;
    }
};

}  // namespace

fs::path guvenli_yol(std::string_view yol) {
    fs::path sonuc;
    // A ".." part loses its full stops in guvenli_ad and becomes "dosya_", and no part can contain
    // a slash, so the result stays relative and cannot climb out of the folder it is joined to.
    for (const YolParcasi& p : yol_parcalari(yol)) sonuc /= guvenli_ad(p.ad);
    if (sonuc.empty()) sonuc = std::string(guvenli_onek);
    return sonuc;
}

// ---- Places of a received group ----

fs::path YolHaritasi::yer(std::string_view yol, bool dizin) {
    // Finds or assigns the place of a received path, relative to the group's folder. Asking again
    // for the same path gives the same place until indi forgets it. Nothing is created on disk
    // here.
    std::vector<YolParcasi> parcalar = yol_parcalari(yol);
    // A path that names nothing is one entry with an empty name (dosya_).
    if (parcalar.empty()) parcalar.push_back({});
    // Index 0 stands for the group's own folder; klasor_yolu stops there and adds no name for it.
    Sira k = 0;
    for (std::size_t i = 0; i + 1 < parcalar.size(); ++i)
        k = klasor(k, parcalar[i].anahtar, parcalar[i].ad);
    const YolParcasi& son = parcalar.back();
    if (dizin) return klasor_yolu(klasor(k, son.anahtar, son.ad));
    // Looked up by the raw key rather than the cleaned name, so "a?" and "a*" are two files
    // although both clean to "a_"; the second becomes "a_ (2)".
    auto it = dosyalar_.find(std::tuple(k, std::string(son.anahtar)));
    if (it == dosyalar_.end())
        it = dosyalar_
                 .emplace(std::tuple(k, std::string(son.anahtar)), yeni_ad(k, guvenli_ad(son.ad)))
                 .first;
    return klasor_yolu(k) / it->second;
}

void YolHaritasi::indi(std::string_view yol) {
    // Forgets a file that has landed, so the same path sent again gets a new place: after "a.txt"
    // has arrived, the next "a.txt" goes to "a (2).txt".
    std::vector<YolParcasi> parcalar = yol_parcalari(yol);
    if (parcalar.empty()) parcalar.push_back({});
    Sira k = 0;
    for (std::size_t i = 0; i + 1 < parcalar.size(); ++i) {
        // Only looks folders up. An unknown one means that no place was given out below it, so
        // there is nothing to forget.
        auto it = alt_klasorler_.find(std::tuple(k, std::string(parcalar[i].anahtar)));
        if (it == alt_klasorler_.end()) return;
        k = it->second;
    }
    // Its name stays given out: the file is there.
    if (auto it = dosyalar_.find(std::tuple(k, std::string(parcalar.back().anahtar)));
        it != dosyalar_.end())
        dosyalar_.erase(it);
}

// Finds the subfolder for a raw key under `ust`, or registers it under a name still free there.
// Folder offers and the parents of files both come through here, so they agree on the name
// whichever arrives first.
YolHaritasi::Sira YolHaritasi::klasor(Sira ust, std::string_view anahtar, std::string_view ad) {
    if (auto it = alt_klasorler_.find(std::tuple(ust, std::string(anahtar)));
        it != alt_klasorler_.end())
        return it->second;
    // The index the new entry is about to get, so it must be read before push_back.
    const Sira k = klasorler_.size();
    klasorler_.push_back({ust, yeni_ad(ust, guvenli_ad(ad))});
    alt_klasorler_.emplace(std::tuple(ust, std::string(anahtar)), k);
    return k;
}

std::string YolHaritasi::yeni_ad(Sira klasor, std::string ad) {
    // Files and folders draw from the same set of taken names, so a file cannot get the name of a
    // folder beside it.
    if (alinan_.emplace(klasor, ad).second) return ad;
    // Each clash goes on from where the last one of this name stopped: a
    // peer sending thousands of names that all become one must not make
    // every new one count past all the others.
    uint64_t& n = sonraki_.try_emplace(std::tuple(klasor, ad), 2).first->second;
    // `ad` may be moved only now: the lines above have copied it into their keys.
    const NumaraliAd numarali(std::move(ad));
    // Three files cleaned to "a.txt" get "a.txt", "a (2).txt" and "a (3).txt", leaving the counter
    // at 4. A numbered name that the peer itself sent earlier is already taken, so the loop steps
    // past it.
    for (;; ++n) {
        std::string aday = numarali(n);
        if (alinan_.emplace(klasor, aday).second) {
            ++n;
            return aday;
        }
    }
}

fs::path YolHaritasi::klasor_yolu(Sira k) const {
    std::vector<const std::string*> adlar;
    // Climbs from the folder to the root, collecting names innermost first; the loop below joins
    // them in reverse. For index 0 the path stays empty.
    for (; k != 0; k = klasorler_[k].ust) adlar.push_back(&klasorler_[k].ad);
    fs::path yol;
    for (auto it = adlar.rbegin(); it != adlar.rend(); ++it) yol /= **it;
    return yol;
}

namespace {

// The first of `yol`, "stem (2).ext", "stem (3).ext", ... that `dolu_mu`
// calls free.
template <class DoluMu>
fs::path ilk_bos(const fs::path& yol, DoluMu dolu_mu) {
    // A free path is returned with its original bytes; only numbered candidates go through metne.
    if (!dolu_mu(yol)) return yol;
    const NumaraliAd numarali(metne(yol.filename().native()));
    for (int32_t n = 2;; ++n) {
        fs::path aday = yol;
        aday.replace_filename(numarali(static_cast<uint64_t>(n)));
        // The last number is returned unchecked, which ends the loop before `n` could overflow.
        if (!dolu_mu(aday) || n == INT32_MAX) return aday;
    }
}

}  // namespace

// Follows links, so a link whose target is missing counts as free. bos_yer is the stricter form.
fs::path benzersiz(const fs::path& yol) {
    return ilk_bos(yol, [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0;
    });
}

// Looks at the entry itself, so a dangling link counts as taken, and so does a path that fails
// with anything but ENOENT. The answer holds only for that moment: callers must still create or
// rename without replacing.
fs::path bos_yer(const fs::path& yol) {
    return ilk_bos(yol, [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
    });
}

// ---- Offers ----

void gez(const std::string& goreli, const fs::path& yerel, std::vector<GezilenOge>& liste) {
    // Tested on entry, and one call adds at most one entry of its own, so the list stops exactly
    // at azami_teklif however deep the tree is.
    if (liste.size() >= azami_teklif) return;
    struct stat st {};
    if (::lstat(yerel.c_str(), &st) != 0) return;
    // lstat does not follow links, so links are left out of the offers and cannot lead the walk in
    // a circle. Sockets, devices and the like are left out too.
    if (S_ISDIR(st.st_mode)) {
        auto adlar = girdiler(yerel);
        // Only an empty or unreadable folder gets its own entry; others are implied by the paths
        // of the files inside them.
        if (!adlar || adlar->empty()) {
            liste.push_back({goreli, yerel, 0, 0, true});
            return;
        }
        // readdir gives no fixed order; sorting by bytes makes the offers come out the same for
        // the same tree.
        std::stable_sort(adlar->begin(), adlar->end());
        // The peer's path gets the repaired name, the local path the raw one, so a file whose name
        // is not valid UTF-8 can still be opened.
        for (const std::string& ad : *adlar) gez(goreli + "/" + metne(ad), yerel / ad, liste);
    } else if (S_ISREG(st.st_mode)) {
        liste.push_back(
            {goreli, yerel, static_cast<uint64_t>(st.st_size), saniye(st.st_mtim.tv_sec), false});
    }
}

std::vector<YerelTeklif> teklifler_amacli(const std::vector<fs::path>& yollar, uint64_t grup,
                                          uint64_t ilk_id, bool amacli,
                                          const std::optional<std::string>& hedef) {
    std::vector<GezilenOge> ogeler;
    for (const fs::path& yol : yollar) {
        auto ad = son_ad(yol);
        // A path without a last name, such as "/", is skipped and contributes nothing.
        if (!ad) continue;
        gez(metne(*ad), yol, ogeler);
    }
    // Summed before any offer is built, because each one carries the totals of the whole group.
    // The receiver counts finished entries against `adet` to know when the group is complete.
    uint64_t toplam = 0;
    for (const auto& o : ogeler) toplam += o.boyut;
    std::vector<YerelTeklif> sonuc;
    sonuc.reserve(ogeler.size());
    for (std::size_t i = 0; i < ogeler.size(); ++i) {
        GezilenOge& o = ogeler[i];
        // Ids run on without gaps: with ilk_id 10 and three entries they are 10, 11 and 12.
        DosyaTeklifi t{.id = ilk_id + i,
                       .grup = grup,
                       .adet = static_cast<uint32_t>(ogeler.size()),
                       .toplam = toplam,
                       .yol = std::move(o.yol),
                       .boyut = o.boyut,
                       .zaman = o.zaman,
                       .dizin = o.dizin,
                       .amacli = amacli,
                       .hedef = hedef};
        sonuc.emplace_back(std::move(t), std::move(o.yerel));
    }
    return sonuc;
}

// ---- Listing ----

namespace {

std::string kucuk_harf(const std::string& ad) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(ad);
    // The root locale keeps the order the same for all users; under Turkish rules "I" would become
    // a dotless "ı" and sort elsewhere.
    u.toLower(icu::Locale::getRoot());
    std::string sonuc;
    u.toUTF8String(sonuc);
    return sonuc;
}

// Resolves links and dots for display. When realpath fails, the path is kept as it was given.
std::string cozulmus_yol(const std::string& yol) {
    std::string sonuc = yol;
    if (char* tam = ::realpath(yol.c_str(), nullptr)) {
        sonuc = metne(tam);
        std::free(tam);
    }
    while (sonuc.starts_with(uzun_yol_oneki)) sonuc.erase(0, uzun_yol_oneki.size());
    return sonuc;
}

// Seven bits go into each byte, so 127 takes one byte, 128 two and 16384 three. Zero still takes
// one.
std::size_t varint_boyu(uint64_t n) {
    std::size_t b = 1;
    while (n >= 0x80) n >>= 7, ++b;
    return b;
}

std::size_t metin_boyu(const std::string& s) {
    return varint_boyu(s.size()) + s.size();
}

// The single byte is for `dizin`. These sizes have to follow the encoded form, or listeyi_sigdir
// would misjudge what fits.
std::size_t oge_boyu(const DizinOgesi& o) {
    return metin_boyu(o.ad) + 1 + varint_boyu(o.boyut) + varint_boyu(o.zaman);
}

}  // namespace

Listeleme listele(const std::string& yol) {
    // An empty path asks for starting points: the root, and the home folder when HOME is set.
    if (yol.empty()) {
        Listeleme yerler;
        yerler.ogeler.push_back({"/", true, 0, 0});
        if (const char* ev = std::getenv("HOME")) yerler.ogeler.push_back({metne(ev), true, 0, 0});
        return yerler;
    }
    DIR* d = ::opendir(yol.c_str());
    if (!d) throw Hata(sistem_metni(errno));
    struct Aday {
        DizinOgesi oge;
        std::string anahtar;
    };
    std::vector<Aday> adaylar;
    int kok = ::dirfd(d);
    // Counts accepted entries in the order readdir gives them, before sorting. In a folder above
    // the limit, the file system decides which entries are shown.
    while (adaylar.size() < azami_liste) {
        dirent* g = ::readdir(d);
        if (!g) break;
        std::string_view ad = g->d_name;
        if (ad == "." || ad == "..") continue;
        struct stat st {};
        // Resolved against the open folder, so renaming that folder meanwhile does no harm. An
        // entry that vanished since readdir is skipped, and a link is described as itself.
        if (::fstatat(kok, g->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool dizin = S_ISDIR(st.st_mode);
        DizinOgesi oge{metne(ad), dizin, dizin ? 0 : static_cast<uint64_t>(st.st_size),
                       saniye(st.st_mtim.tv_sec)};
        // Computed once per entry, since the sort would otherwise convert the same names again for
        // each comparison.
        std::string anahtar = kucuk_harf(oge.ad);
        adaylar.push_back({std::move(oge), std::move(anahtar)});
    }
    ::closedir(d);
    std::stable_sort(adaylar.begin(), adaylar.end(), [](const Aday& a, const Aday& b) {
        // Folders come before files; within each kind the lower-case key decides.
        if (a.oge.dizin != b.oge.dizin) return a.oge.dizin;
        return a.anahtar < b.anahtar;  // std::string compares as unsigned bytes
    });
    Listeleme sonuc{cozulmus_yol(yol), {}};
    sonuc.ogeler.reserve(adaylar.size());
    for (Aday& a : adaylar) sonuc.ogeler.push_back(std::move(a.oge));
    return sonuc;
}

std::optional<std::string> listeyi_sigdir(Listeleme& liste, std::size_t azami_govde) {
    // Captures the list by reference, so the total in the text is the list's size at the moment of
    // the call.
    auto not_metni = [&](std::size_t kalan) {
        return "Liste çok büyük; " + std::to_string(liste.ogeler.size()) + " öğenin ilk " +
               std::to_string(kalan) + " tanesi gösteriliyor";
    };
    std::size_t sabit = metin_boyu(liste.yol);
    std::size_t ogeler = 0;
    for (const auto& o : liste.ogeler) ogeler += oge_boyu(o);
    // Absent text: one tag byte.
    if (sabit + varint_boyu(liste.ogeler.size()) + ogeler + 1 <= azami_govde) return std::nullopt;

    // Room for the longest note this listing could need.
    std::size_t not_boyu = 1 + metin_boyu(not_metni(liste.ogeler.size()));
    // Counts the full list's length prefix and the longest note. Both can only shrink when entries
    // are dropped, so the estimate stays on the high side.
    std::size_t kullanilan = sabit + varint_boyu(liste.ogeler.size()) + not_boyu;
    std::size_t kalan = 0;
    // Keeps the longest run from the front that fits, preserving the order. If the fixed part
    // leaves no room, `kalan` stays 0 and the list ends up empty.
    while (kalan < liste.ogeler.size()) {
        std::size_t b = oge_boyu(liste.ogeler[kalan]);
        if (kullanilan + b > azami_govde) break;
        kullanilan += b;
        ++kalan;
    }
    // Must come before the resize, or the note would give the shortened count as the total.
    std::string not_ = not_metni(kalan);
    liste.ogeler.resize(kalan);
    return not_;
}

// ---- Pruning ----

void eski_gelenleri_temizle(const fs::path& taban, std::size_t tut,
                            const std::unordered_set<std::string>& suren) {
    DIR* d = ::opendir(taban.c_str());
    if (!d) throw Hata(sistem_metni(errno));
    struct Aday {
        fs::path yol;
        int64_t zaman;
    };
    // Images and group folders are pruned separately, so many images cannot push out a group.
    std::vector<Aday> resimler, gruplar;
    std::size_t korunan = 0;  // folders named in `suren` that are here
    int kok = ::dirfd(d);
    while (dirent* g = ::readdir(d)) {
        std::string_view ham = g->d_name;
        if (ham == "." || ham == "..") continue;
        struct stat st {};
        if (::fstatat(kok, g->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string ad = metne(ham);
        // Built from the raw name, so the removal below finds the entry even if metne changed its
        // text.
        Aday a{taban / std::string(ham), static_cast<int64_t>(st.st_mtim.tv_sec)};
        if (S_ISREG(st.st_mode) && ad.starts_with(pano_resmi_oneki) &&
            ad.ends_with(pano_resmi_soneki)) {
            resimler.push_back(std::move(a));
        } else if (S_ISDIR(st.st_mode) && suren.contains(ad)) {
            // Only counted, not listed, so a protected folder cannot be removed below.
            ++korunan;
        } else if (S_ISDIR(st.st_mode) && !ad.empty() && ad.size() <= azami_grup_adi &&
                   std::all_of(ad.begin(), ad.end(), [](char c) {
                       // The cast is needed because isxdigit is undefined for negative values,
                       // which a plain char above 0x7F can be.
                       return std::isxdigit(static_cast<unsigned char>(c));
                   })) {
            gruplar.push_back(std::move(a));
        }
    }
    ::closedir(d);
    auto yeniden_eskiye = [](const Aday& a, const Aday& b) { return a.zaman > b.zaman; };
    // Protected folders take their places among the kept first.
    const std::size_t grup_tut = tut > korunan ? tut - korunan : 0;
    for (auto* liste : {&resimler, &gruplar}) {
        std::stable_sort(liste->begin(), liste->end(), yeniden_eskiye);
        // Entries sorted newest first survive up to the limit. With `tut` 10 and three protected
        // folders, seven other groups stay, while images still get all 10 places.
        for (std::size_t i = liste == &gruplar ? grup_tut : tut; i < liste->size(); ++i) {
            std::error_code yoksay;
            // A failed removal is ignored, so one stubborn entry does not stop the rest from being
            // pruned.
            fs::remove_all((*liste)[i].yol, yoksay);
        }
    }
}

}  // namespace cekirdek::dosya
