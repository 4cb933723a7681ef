// The receiving half of file transfer: decides on offers, stages each file's
// data under ".parcalar" so an interrupted transfer resumes, checks the
// SHA-256, moves the file under a safe unique name, and follows each group
// until it is complete.
#pragma once

#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "cekirdek/bekleme.h"
#include "cekirdek/dosya.h"
#include "cekirdek/dosya_durum.h"
#include "cekirdek/dosya_esitleme.h"
#include "cekirdek/dosya_hatti.h"

namespace cekirdek::dosya {

// Folder below the base folder that holds the staging files.
inline constexpr std::string_view parca_klasoru = ".parcalar";
// Prefix of the folder of a group the receiving user asked for. Pruning only
// touches clipboard groups, whose folders are named by the bare id.
inline constexpr std::string_view istenen_oneki = "istenen-";
// How many of this side's file-manager requests wait for their files at
// most; an older one is forgotten.
inline constexpr std::size_t azami_bekleyen_istek = 64;
// The refusal of a file-manager offer that answers no request of this side.
inline constexpr std::string_view istenmeyen_dosya_metni =
    "Bu dosya istenmedi; dosya yöneticisinden yalnız istenen dosyalar alınır";
// What a peer's offers may hold on this side until their groups complete:
// groups still arriving, and the bytes of their entries' paths (each path is
// kept a few times over: in the offer, its place, the group's map), each
// entry counted with `oge_payi` more for its records. An honest peer sends
// one group at a time of at most azami_teklif entries; one that offers and
// never sends would otherwise grow them for the whole session.
inline constexpr std::size_t azami_suren_grup = 64;
inline constexpr std::size_t azami_yol_bayti = 24 * 1024 * 1024;
inline constexpr std::size_t oge_payi = 64;
// The refusal of an offer beyond those bounds.
inline constexpr std::string_view cok_teklif_metni =
    "Bitmemiş dosya teklifleri çok fazla; önce gelenlerin bitmesini bekleyin";
// How many clipboard groups and images the base folder keeps.
inline constexpr std::size_t tutulan_gelen = 3;
// How long a stream's end is awaited after its digest arrived. The end
// follows the digest at once from an honest sender; one that never finishes
// must not hold its staging file's claim for ever. The file is stored
// either way: its digest matched.
inline constexpr std::chrono::milliseconds akis_sonu_siniri = std::chrono::seconds(15);

// One accepted file whose data has not been stored yet.
struct Gelen {
    DosyaTeklifi teklif;
    std::filesystem::path parca;   // its staging file
    uint64_t konum = 0;            // the offset granted in the acceptance
    std::filesystem::path goreli;  // its place in its group's folder
};

// Progress of a group that is not complete yet.
struct GrupIlerleme {
    uint32_t adet = 0;
    uint32_t biten = 0;
    std::set<std::filesystem::path> ogeler;  // top-level paths, in name order
    YolHaritasi yerler;                      // where each entry lands
    std::size_t yol_bayti = 0;               // what its accepted offers count
};

// The answer to one offer.
struct Kabul {
    uint64_t konum = 0;  // the peer sends from this byte on
};
struct Red {
    std::string metin;
};
struct Hazir {
    // Present when this folder entry completed its group.
    std::optional<std::vector<std::filesystem::path>> grup;
};
using TeklifSonucu = std::variant<Kabul, Red, Hazir>;

// What one stored file gives: its final place, and the group's top-level
// paths when it completed the group.
struct VeriSonucu {
    std::filesystem::path yer;
    std::optional<std::vector<std::filesystem::path>> grup;
};

// Staging files being written right now. Shared with the stream tasks, so a
// task can give its file back from a destructor without the async lock.
class AktifParcalar {
  public:
    // Claims a staging file; false when another stream is writing it.
    bool al(const std::filesystem::path& p) {
        std::lock_guard k(m_);
        return yollar_.insert(p.native()).second;
    }
    void birak(const std::filesystem::path& p) {
        std::lock_guard k(m_);
        yollar_.erase(p.native());
    }
    bool var_mi(const std::filesystem::path& p) const {
        std::lock_guard k(m_);
        return yollar_.contains(p.native());
    }

  private:
    mutable std::mutex m_;
    std::unordered_set<std::string> yollar_;
};

// The receiver. One per session side that accepts files, shared by the
// endpoint's control task and the stream tasks behind one AsenkronMutex.
// Its methods block on the file system: call them on a blocking worker while
// holding that lock.
class DosyaAlici {
  public:
    // A receiver for `taban` with no download folder and no provider.
    // Nothing is created on disk.
    static DosyaAlici yeni(std::filesystem::path taban);

    // Records that this side asked the peer's file manager for `yollar`
    // (the peer's paths): one group answering it may come, once, carrying
    // entries below those paths' names.
    void istendi(const std::vector<std::string>& yollar);

    // Decides on one offer: Red, Kabul with the offset to resume from (the
    // staged length), or Hazir for a folder entry (created at once). A
    // file-manager offer (`amacli`) is refused with istenmeyen_dosya_metni
    // unless its group answers a recorded request: the first offer of a
    // group takes the oldest request naming its top entry, and the group's
    // later offers must name entries of that request; a completed group
    // takes no more offers. An offer that would go beyond azami_suren_grup
    // groups or azami_yol_bayti is refused with cok_teklif_metni.
    TeklifSonucu teklif(DosyaTeklifi t);

    // Where the offer's entry lands: `hedef`, or the group's folder below
    // `taban`, joined with the entry's place in its group (YolHaritasi: the
    // safe form of `yol`, numbered where it would clash with another entry
    // of the group). The first call for an entry fixes its place while the
    // group is incomplete (it creates the group's record).
    std::filesystem::path son_yer(const DosyaTeklifi& t);

    // Records one finished entry, now at `goreli` in its group's folder.
    // When the group is complete, returns its top-level paths (moved into
    // the download folder for a requested group when one is set) and prunes
    // old clipboard groups, never this one nor one still arriving.
    std::optional<std::vector<std::filesystem::path>> bitti(const DosyaTeklifi& t,
                                                            const std::filesystem::path& goreli);

    // Stores one file from its data stream (positioned after its header):
    // `boyut` - `konum` data bytes, then the 32-byte SHA-256 of the whole
    // file. The lock is held only for bookkeeping; file work runs on
    // `havuz`. After the digest it waits at most `son_siniri` for the
    // stream's end. Throws Hata with one Turkish message on every failure;
    // the staged data stays for a resume unless the digest did not match.
    template <class Akis, class Havuz>
    static asio::awaitable<VeriSonucu> veri(
        std::shared_ptr<AsenkronMutex<DosyaAlici>> alici, Akis& akis, DosyaVeri baslik,
        std::shared_ptr<AktarimDurumu> durum, Havuz havuz,
        std::chrono::steady_clock::duration son_siniri = akis_sonu_siniri);

    std::filesystem::path taban;
    std::optional<std::filesystem::path> indirme_klasoru;
    std::unordered_map<uint64_t, Gelen> gelen_dosyalar;
    std::unordered_map<uint64_t, GrupIlerleme> gruplar;
    Erisim erisim;
    std::shared_ptr<AktifParcalar> aktif = std::make_shared<AktifParcalar>();

  private:
    std::filesystem::path grup_klasoru(const DosyaTeklifi& t) const;
    // The entry's place relative to its group's folder (see son_yer).
    std::filesystem::path goreli_yer(const DosyaTeklifi& t);
    bool istenmis_mi(const DosyaTeklifi& t);
    // Whether the offer fits the bounds on what incomplete groups hold, and
    // charging an accepted one to its group.
    bool sigar_mi(const DosyaTeklifi& t) const;
    void kaydet(const DosyaTeklifi& t);

    // The safe top-level names of each request not yet answered, oldest
    // first, and those of the request each requested group answers.
    std::deque<std::set<std::string>> istekler_;
    std::unordered_map<uint64_t, std::set<std::string>> istenen_gruplar_;
    std::size_t yol_bayti_ = 0;  // the sum over `gruplar`
};

// The staging file's name for an offer: SHA-256 of "yol|boyut|zaman" in hex
// with ".part", so the same file finds its partial data again later.
std::string parca_adi(const DosyaTeklifi& t);

// ---- The file work of one incoming stream (blocking; run on a pool) ----

// An open staging file being filled, with the digest of everything in it.
class ParcaDosyasi {
  public:
    // Opens (creating 0600, never through a symbolic link) the staging file,
    // cuts it to `konum` bytes and hashes that prefix. Throws "yarım dosya
    // okunamadı" when the file holds fewer than `konum` bytes, or the
    // system's text (a link at the path fails with it).
    static ParcaDosyasi ac(const std::filesystem::path& yol, uint64_t konum);

    ParcaDosyasi(ParcaDosyasi&& o) noexcept;
    ParcaDosyasi& operator=(ParcaDosyasi&&) = delete;
    ~ParcaDosyasi();

    // Appends the bytes to the file (not to the digest). May run on one
    // thread while `ozetle` runs on another.
    void yaz(std::span<const uint8_t> veri);
    // Adds the bytes to the digest; every byte written goes through here
    // exactly once, in file order.
    void ozetle(std::span<const uint8_t> veri) { ozet_.ekle(veri); }
    // Closes the file and returns the digest of its whole content.
    Ozet bitir();

  private:
    explicit ParcaDosyasi(int fd) : fd_(fd) {}
    int fd_ = -1;
    Sha256 ozet_;
};

// Moves a verified staging file to `hedef` (made free with bos_yer, so an
// entry there, a dangling link too, gives the next numbered name; missing
// parents created 0700): a rename that never replaces, or an exclusive copy
// when the rename fails. Returns the final path; throws the system's text.
std::filesystem::path yerine_tasi(const std::filesystem::path& parca,
                                  const std::filesystem::path& hedef);

namespace ic {

// The claim of one staging file, given back when the stream task ends.
class ParcaSahipligi {
  public:
    ParcaSahipligi(std::shared_ptr<AktifParcalar> a, std::filesystem::path p)
        : aktif_(std::move(a)), yol_(std::move(p)) {}
    ParcaSahipligi(const ParcaSahipligi&) = delete;
    ParcaSahipligi& operator=(const ParcaSahipligi&) = delete;
    ~ParcaSahipligi() { aktif_->birak(yol_); }

  private:
    std::shared_ptr<AktifParcalar> aktif_;
    std::filesystem::path yol_;
};

std::string eksik_metni(uint64_t kalan);

// Waits until the stream ends (or fails, or brings a byte more).
template <class Akis>
asio::awaitable<void> sonu_bekle(Akis& akis) {
    std::array<uint8_t, 1> fazla{};
    co_await akis.async_read_some(asio::buffer(fazla),
                                  asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace ic

// GCC 12 reports a mismatched delete of a coroutine frame here (with some
// stream types, after inlining) that the frames do not have: Asio
// allocates and frees them through the same operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
template <class Akis, class Havuz>
asio::awaitable<VeriSonucu> DosyaAlici::veri(std::shared_ptr<AsenkronMutex<DosyaAlici>> alici,
                                             Akis& akis, DosyaVeri baslik,
                                             std::shared_ptr<AktarimDurumu> durum, Havuz havuz,
                                             std::chrono::steady_clock::duration son_siniri) {
    DosyaTeklifi teklif;
    std::filesystem::path parca, son, goreli;
    Erisim erisim;
    std::optional<ic::ParcaSahipligi> sahiplik;
    {
        auto a = co_await alici->kilitle();
        auto it = a->gelen_dosyalar.find(baslik.id);
        if (it == a->gelen_dosyalar.end()) throw Hata("teklifsiz dosya");
        // The offset is the one this side granted; a stream that names
        // another could make us grow or hash the staging file at will.
        if (baslik.konum != it->second.konum)
            throw Hata("akış başlığındaki konum (" + std::to_string(baslik.konum) +
                       ") kabul edilen konum değil (" + std::to_string(it->second.konum) + ")");
        // Two streams writing one staging file would interleave their bytes.
        if (!a->aktif->al(it->second.parca))
            throw Hata("bu dosya şu an başka bir aktarımla alınıyor; bitince yeniden deneyin");
        sahiplik.emplace(a->aktif, it->second.parca);
        teklif = it->second.teklif;
        parca = it->second.parca;
        goreli = it->second.goreli;
        son = a->grup_klasoru(teklif) / goreli;
        erisim = a->erisim;
    }

    const uint64_t konum = baslik.konum;
    auto dosya = std::make_shared<std::optional<ParcaDosyasi>>();
    co_await engelli(havuz, [&] { dosya->emplace(ParcaDosyasi::ac(parca, konum)); });
    if (durum) {
        durum->alinan += konum;
        durum->gelen_ad.yaz(teklif.yol);
    }

    // Taking bytes off the stream is the source of one line; writing them to
    // disk and hashing them are its two consumers, each in file order and
    // at the same time over the same buffer. A digest is only ever used
    // when every write succeeded, so it covers exactly what is on disk; a
    // failed write ends the transfer and a resume hashes the staging file
    // again. A stream that ends early or fails still leaves what came
    // before in the staging file, for a resume.
    const uint64_t toplam = teklif.boyut > konum ? teklif.boyut - konum : 0;
    uint64_t kalan = toplam;
    std::optional<std::string> akis_hatasi;
    auto al = [&](std::span<uint8_t> b) -> asio::awaitable<std::size_t> {
        if (kalan == 0 || akis_hatasi) co_return 0;
        const std::size_t istenen = static_cast<std::size_t>(std::min<uint64_t>(kalan, b.size()));
        auto [hata, okunan] =
            co_await asio::async_read(akis, asio::buffer(b.data(), istenen),
                                      asio::experimental::as_tuple(asio::use_awaitable));
        kalan -= okunan;
        if (okunan < istenen)
            akis_hatasi =
                hata && hata != asio::error::eof ? hata.message() : ic::eksik_metni(kalan);
        co_return okunan;
    };
    auto diske_yaz = [&](std::span<const uint8_t> b) -> asio::awaitable<void> {
        co_await engelli(havuz, [&] { (*dosya)->yaz(b); });
        if (durum) durum->alinan += b.size();
    };
    auto ozetle = [&](std::span<const uint8_t> b) -> asio::awaitable<void> {
        co_await engelli(havuz, [&] { (*dosya)->ozetle(b); });
    };
    co_await hat(toplam, parca_boyutu, al, diske_yaz, ozetle);
    if (akis_hatasi) throw Hata(*akis_hatasi);
    Ozet yerel = co_await engelli(havuz, [&] { return (*dosya)->bitir(); });

    Ozet gelen{};
    {
        auto [hata, okunan] = co_await asio::async_read(
            akis, asio::buffer(gelen), asio::experimental::as_tuple(asio::use_awaitable));
        if (okunan < gelen.size()) {
            if (hata && hata != asio::error::eof) throw Hata(hata.message());
            throw Hata("aktarım yarıda kaldı (özet gelmedi)");
        }
    }
    // Wait for the stream's end before letting it go: a stream dropped while
    // its end is still on the way tells the sender to stop, and the sender
    // would then report a file that arrived whole as failed. The wait is
    // bounded (the read is cancelled when the time is up).
    {
        auto sinirli = bekleme::en_fazla(son_siniri, ic::sonu_bekle(akis));
        co_await std::move(sinirli);
    }
    if (gelen != yerel) {
        co_await engelli(havuz, [&] {
            std::error_code yoksay;
            std::filesystem::remove(parca, yoksay);
        });
        throw Hata(teklif.yol + " bozuk geldi (SHA-256 tutmadı)");
    }

    std::filesystem::path yer = co_await engelli(havuz, [&] {
        try {
            return erisimle(erisim, [&] { return yerine_tasi(parca, son); });
        } catch (const Hata& h) {
            throw Hata(teklif.yol + " kaydedilemedi: " + h.mesaj());
        }
    });

    auto a = co_await alici->kilitle();
    a->gelen_dosyalar.erase(baslik.id);
    // A clash with what was on disk before may have given it a numbered name.
    goreli.replace_filename(yer.filename());
    auto grup = co_await engelli(havuz, [&] { return a->bitti(teklif, goreli); });
    co_return VeriSonucu{std::move(yer), std::move(grup)};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace cekirdek::dosya
