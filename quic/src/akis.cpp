// One stream's buffers and waiting operations, on its connection's strand.
#include <algorithm>
#include <cstring>

#include "baglanti_ic.h"

namespace quic {

// Connects the movable stream halves to the stream state they share, and carries bytes both ways
// between user buffers and ngtcp2. User operations are posted to the connection's strand, where a
// write, a read or collection, and an acknowledgement wait each have one slot. Written bytes are
// copied into parcalar_, offered by gonderilecekler, advanced by gonderildi and freed by
// onaylandi. Received bytes enter gelen_ through veri_geldi, and okumayi_dene later hands them to
// the waiting reader. Buffer use and read progress are reported to the connection, which is held
// weakly and may already be gone.
GonderYarisi::GonderYarisi(std::shared_ptr<ayrinti::AkisArayuzu> akis,
                           std::shared_ptr<ayrinti::BaglantiSahibi> sahip)
    : akis_(std::move(akis)), sahip_(std::move(sahip)) {}

GonderYarisi& GonderYarisi::operator=(GonderYarisi&& o) noexcept {
    if (this != &o) {
        // The stream being replaced must be released here, because the destructor will see just
        // the new one. Moving leaves o.akis_ null, so the source half reports nothing when it is
        // destroyed.
        if (akis_) akis_->gonderen_birakildi();
        akis_ = std::move(o.akis_);
        sahip_ = std::move(o.sahip_);
    }
    return *this;
}

GonderYarisi::~GonderYarisi() {
    if (akis_) akis_->gonderen_birakildi();
}

AlYarisi::AlYarisi(std::shared_ptr<ayrinti::AkisArayuzu> akis,
                   std::shared_ptr<ayrinti::BaglantiSahibi> sahip)
    : akis_(std::move(akis)), sahip_(std::move(sahip)) {}

AlYarisi& AlYarisi::operator=(AlYarisi&& o) noexcept {
    if (this != &o) {
        // Overwriting a receive half counts as dropping it: alan_birakildi asks the peer to stop
        // unless the FIN has already arrived.
        if (akis_) akis_->alan_birakildi();
        akis_ = std::move(o.akis_);
        sahip_ = std::move(o.sahip_);
    }
    return *this;
}

AlYarisi::~AlYarisi() {
    if (akis_) akis_->alan_birakildi();
}

namespace ayrinti {
namespace {
// Received bytes are gathered into chunks of this size, so a stream costs
// one allocation per chunk rather than per packet.
constexpr std::size_t alim_parcasi = 64 * 1024;
// Upper bound of one send chunk. A write of 150000 bytes with enough room becomes chunks of 65536,
// 65536 and 18928 bytes.
constexpr std::size_t gonderim_parcasi = 64 * 1024;

// Copies n bytes of a buffer sequence, starting `atla` bytes in.
void sirayla_kopyala(std::uint8_t* hedef, std::size_t n, const std::vector<asio::const_buffer>& b,
                     std::size_t atla) {
    for (const auto& parca : b) {
        if (n == 0) return;
        // Buffers that lie wholly before the start are skipped and shorten the remaining offset.
        // With buffers of 10 and 20 bytes, atla 15 and n 8, the first leaves atla at 5 and bytes 5
        // to 12 of the second are copied.
        if (atla >= parca.size()) {
            atla -= parca.size();
            continue;
        }
        const auto k = std::min(n, parca.size() - atla);
        std::memcpy(hedef, static_cast<const std::uint8_t*>(parca.data()) + atla, k);
        hedef += k;
        n -= k;
        atla = 0;
    }
}
}  // namespace

AkisIc::AkisIc(const std::shared_ptr<BaglantiIc>& b, std::int64_t kimlik, bool gonderir, bool alir)
    : b_(b),
      strand_(b->strand()),
      genel_(b->genel()),
      kimlik_(kimlik),
      gonderir_(gonderir),
      alir_(alir) {
    // A direction the stream lacks starts out failed, so the ordinary error checks in yaz, bitir
    // and okumayi_dene refuse it without a separate test.
    if (!gonderir_) gonderim_hatasi_ = HataKodu::AkisBitirildi;
    if (!alir_) okuma_hatasi_ = HataKodu::AkisOkumaDurduruldu;
}

// Runs f on the strand, never inline, with the stream kept alive until then. Calls posted one
// after another from the same thread keep their order, so a yaz followed by bitir is seen that way
// round.
template <class F>
void AkisIc::strandda(F f) {
    asio::post(strand_, [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
}

// ---- send side

void AkisIc::yaz(std::vector<asio::const_buffer> b, BoyutTamam t, std::uint64_t islem) {
    strandda([b = std::move(b), t = std::move(t), islem](AkisIc& a) mutable {
        if (a.gonderim_hatasi_) return t(a.gonderim_hatasi_, 0);
        if (a.fin_istendi_) return t(HataKodu::AkisBitirildi, 0);
        // There is a single slot for a write, so a second one is refused rather than queued.
        if (a.yazma_) return t(asio::error::in_progress, 0);
        // An empty write has to finish here: yazmayi_dene would compute zero bytes of room for it
        // and take that for a full buffer.
        if (asio::buffer_size(b) == 0) return t({}, 0);
        // The const_buffers are views, so the caller's memory must stay valid until the write
        // completes.
        a.yazma_ = BekleyenYazma{std::move(b), std::move(t), islem};
        a.yazmayi_dene();
    });
}

// Accepts as much of the waiting write as there is room for and completes it with that count, so
// short writes are normal: 100000 bytes asked with room for 30000 completes with 30000, and the
// caller must write the rest.
void AkisIc::yazmayi_dene() {
    if (!yazma_) return;
    auto b = b_.lock();
    if (!b) {
        auto t = std::move(yazma_->t);
        yazma_.reset();
        return t(HataKodu::BaglantiKapatildi, 0);
    }
    const auto istenen = asio::buffer_size(yazma_->b);
    const auto yer = std::min<std::uint64_t>(b->yer(tampon_), istenen);
    // No room at all: the operation stays in yazma_ and alan_acildi tries it again.
    if (yer == 0) return b->alan_bekle(shared_from_this());
    // Chunks of a size the allocator serves from its heap, not fresh pages.
    std::size_t kopyalanan = 0;
    while (kopyalanan < yer) {
        const auto n = std::min<std::size_t>(yer - kopyalanan, gonderim_parcasi);
        // Each chunk records its offset in the stream, which keeps parcalar_ sorted for
        // gonderilecekler. Plain new[] leaves the bytes uninitialised, as they are overwritten at
        // once.
        Parca p{yazilan_ + kopyalanan, std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n]), n};
        sirayla_kopyala(p.veri.get(), n, yazma_->b, kopyalanan);
        kopyalanan += n;
        parcalar_.push_back(std::move(p));
    }
    yazilan_ += yer;
    tampon_ += yer;
    b->tampon_degisti(static_cast<std::int64_t>(yer));
    b->hazira_al(*this);
    b->yazmayi_planla();
    auto t = std::move(yazma_->t);
    yazma_.reset();
    // Success means the bytes are buffered, not sent or acknowledged. The caller may reuse its
    // memory from here on.
    t({}, static_cast<std::size_t>(yer));
}

void AkisIc::alan_acildi() {
    // Cleared before the retry, since yazmayi_dene may register for room again.
    alan_bekliyor = false;
    yazmayi_dene();
}

// Fills up to azami vectors with the unsent bytes and returns how many were used. They point
// straight into parcalar_, so a chunk must not be freed while ngtcp2 may still send from it.
std::size_t AkisIc::gonderilecekler(ngtcp2_vec* v, std::size_t azami) const {
    std::size_t n = 0;
    // Chunks are in offset order; skip those sent already.
    auto it = std::upper_bound(parcalar_.begin(), parcalar_.end(), gonderilen_,
                               [](std::uint64_t o, const Parca& p) { return o < p.baslangic; });
    // upper_bound finds the first chunk starting after gonderilen_; the one before it may hold
    // that offset. With chunks at 0 and 65536 ending at 100000, and 70000 bytes sent, the step
    // back reaches the second chunk, which yields its last 30000 bytes.
    if (it != parcalar_.begin()) --it;
    for (; it != parcalar_.end() && n < azami; ++it) {
        const auto son = it->baslangic + it->boy;
        if (son <= gonderilen_) continue;
        const auto bas = gonderilen_ > it->baslangic ? gonderilen_ - it->baslangic : 0;
        v[n].base = it->veri.get() + bas;
        v[n].len = it->boy - bas;
        ++n;
    }
    return n;
}

bool AkisIc::gonderilecek_var_mi() const {
    return !gonderim_hatasi_ && gonderilen_ < yazilan_;
}

bool AkisIc::fin_gonderilecek_mi() const {
    return !gonderim_hatasi_ && fin_istendi_ && !fin_gonderildi_;
}

void AkisIc::gonderildi(std::size_t bayt, bool fin) {
    gonderilen_ += bayt;
    if (fin) {
        fin_gonderildi_ = true;
        // Remembers that the FIN went out without data. Acknowledging every byte then does not
        // prove that the FIN arrived.
        fin_ayri_ = bayt == 0;
    }
    if (!gonderilecek_var_mi() && !fin_gonderilecek_mi()) {
        if (auto b = b_.lock()) b->hazirdan_cikar(*this);
    }
}

void AkisIc::onaylandi(std::uint64_t ofset, std::uint64_t boy) {
    onaylanan_ = std::max(onaylanan_, ofset + boy);
    std::int64_t birakilan = 0;
    // Memory is released by whole chunks: with 50000 bytes of a 65536-byte chunk acknowledged,
    // nothing is freed yet.
    while (!parcalar_.empty() &&
           parcalar_.front().baslangic + parcalar_.front().boy <= onaylanan_) {
        birakilan += static_cast<std::int64_t>(parcalar_.front().boy);
        parcalar_.pop_front();
    }
    // A FIN sent along with the last bytes is confirmed when those bytes are. One sent alone needs
    // a zero-length acknowledgement: after 1000 bytes and a separate FIN, offset 0 with length
    // 1000 is not enough, but offset 1000 with length 0 is.
    if (fin_gonderildi_ && onaylanan_ == yazilan_ && (boy == 0 || !fin_ayri_)) {
        fin_onaylandi_ = true;
    }
    if (birakilan > 0) {
        tampon_ -= static_cast<std::uint64_t>(birakilan);
        if (auto b = b_.lock()) b->tampon_degisti(-birakilan);
    }
    onayi_dene();
}

void AkisIc::akis_verisi_acildi() {
    if (!engelli) return;
    engelli = false;
    if (auto b = b_.lock()) {
        b->hazira_al(*this);
        b->yazmayi_planla();
    }
}

void AkisIc::bitir(Tamam t) {
    strandda([t = std::move(t)](AkisIc& a) mutable {
        if (a.gonderim_hatasi_) return t(a.gonderim_hatasi_);
        // Finishing twice succeeds. Completion says that the FIN has been requested; onay_bekle is
        // the call that waits for the peer to acknowledge it.
        if (a.fin_istendi_) return t({});
        if (a.yazma_) {
            // A write still waiting for room would land after the FIN.
            auto y = std::move(a.yazma_->t);
            a.yazma_.reset();
            y(HataKodu::AkisBitirildi, 0);
        }
        a.fin_istendi_ = true;
        if (auto b = a.b_.lock()) {
            b->hazira_al(a);
            b->yazmayi_planla();
        }
        t({});
    });
}

void AkisIc::onay_bekle(Tamam t, std::uint64_t islem) {
    strandda([t = std::move(t), islem](AkisIc& a) mutable {
        // Tested before the error, so a stream that was fully acknowledged still reports success
        // after its connection has ended.
        if (a.fin_onaylandi_) return t({});
        if (a.gonderim_hatasi_) return t(a.gonderim_hatasi_);
        if (a.onay_) return t(asio::error::in_progress);
        if (!a.fin_istendi_) {
            // Waiting for the acknowledgement of a stream that was never
            // finished would never end: finish it.
            a.fin_istendi_ = true;
            if (auto b = a.b_.lock()) {
                b->hazira_al(a);
                b->yazmayi_planla();
            }
        }
        // Completed by onayi_dene, which runs after acknowledgements, a send failure and the
        // stream's close.
        a.onay_.emplace(std::move(t), islem);
    });
}

void AkisIc::onayi_dene() {
    if (!onay_) return;
    if (fin_onaylandi_) {
        auto t = std::move(onay_->first);
        onay_.reset();
        t({});
    } else if (gonderim_hatasi_) {
        auto t = std::move(onay_->first);
        onay_.reset();
        t(gonderim_hatasi_);
    }
}

// Ends the send side with the first error it is given; later ones do not replace it, so a stream
// reset locally keeps AkisBitirildi when the connection fails afterwards. The chunks stay in
// parcalar_, because ngtcp2 may still refer to them until the stream closes.
void AkisIc::gonderim_bitti(std::error_code hata) {
    if (!gonderim_hatasi_) gonderim_hatasi_ = hata;
    if (auto b = b_.lock()) {
        b->hazirdan_cikar(*this);
        if (tampon_ > 0) b->tampon_degisti(-static_cast<std::int64_t>(tampon_));
    }
    tampon_ = 0;
    if (yazma_) {
        auto t = std::move(yazma_->t);
        yazma_.reset();
        t(gonderim_hatasi_, 0);
    }
    onayi_dene();
}

// Frees the chunks themselves, so it may run only once ngtcp2 has let go of them: at the stream's
// close or the connection's end.
void AkisIc::tamponu_birak() {
    parcalar_.clear();
    if (tampon_ > 0) {
        if (auto b = b_.lock()) b->tampon_degisti(-static_cast<std::int64_t>(tampon_));
        tampon_ = 0;
    }
}

void AkisIc::sifirla(std::uint64_t kod) {
    strandda([kod](AkisIc& a) {
        // A reset still takes effect after bitir, as long as the FIN is not yet acknowledged.
        if (!a.gonderir_ || a.fin_onaylandi_ || a.gonderim_hatasi_) return;
        if (auto b = a.b_.lock()) {
            if (b->conn()) ngtcp2_conn_shutdown_stream_write(b->conn(), 0, a.kimlik_, kod);
            b->yazmayi_planla();
        }
        a.gonderim_bitti(HataKodu::AkisBitirildi);
    });
}

// The peer's code is not passed in here; kapandi takes it from the stream's close.
void AkisIc::karsi_durdurdu() {
    if (fin_onaylandi_ || gonderim_hatasi_) return;
    gonderim_bitti(HataKodu::AkisDurduruldu);
}

void AkisIc::oncelik_ayarla(int oncelik) {
    strandda([oncelik](AkisIc& a) {
        if (a.oncelik_ == oncelik) return;
        auto b = a.b_.lock();
        const bool hazirdaydi = a.hazirda;
        // A stream on the ready list is removed under its old priority and added again under the
        // new one, so its priority never changes while it is listed.
        if (b && hazirdaydi) b->hazirdan_cikar(a);
        a.oncelik_ = oncelik;
        if (b && hazirdaydi) b->hazira_al(a);
    });
}

void AkisIc::gonderen_birakildi() {
    strandda([](AkisIc& a) {
        // Dropping an unfinished send half asks for a FIN, not a reset, so bytes already buffered
        // can still be sent.
        if (!a.gonderir_ || a.fin_istendi_ || a.gonderim_hatasi_) return;
        a.fin_istendi_ = true;
        if (auto b = a.b_.lock()) {
            b->hazira_al(a);
            b->yazmayi_planla();
        }
    });
}

std::optional<std::uint64_t> AkisIc::durdurma_kodu() const {
    const auto k = durdurma_kodu_.load();
    if (k == kod_yok) return std::nullopt;
    // QUIC error codes are below 2^62, so the signed storage holds each of them without loss.
    return static_cast<std::uint64_t>(k);
}

// ---- receive side

void AkisIc::veri_geldi(const std::uint8_t* v, std::size_t boy, bool fin) {
    if (okuma_hatasi_) {
        // Nobody will read it: the connection's window gets it back.
        if (auto b = b_.lock()) b->kredi_iade(boy);
        return;
    }
    while (boy > 0) {
        if (gelen_.empty() || gelen_.back().size() == gelen_.back().capacity()) {
            gelen_.emplace_back();
            // Chunks grow with the delivery, between 64 KiB and 1 MiB: 1200 bytes reserve 65536,
            // 200000 reserve 200000, and 5 MiB is split into chunks of 1 MiB.
            gelen_.back().reserve(std::max(alim_parcasi, std::min(boy, alim_parcasi * 16)));
        }
        auto& son = gelen_.back();
        // Limited to the spare capacity, so the insert below never reallocates the chunk.
        const auto n = std::min(boy, son.capacity() - son.size());
        son.insert(son.end(), v, v + n);
        v += n;
        boy -= n;
    }
    // A FIN may come with no data. The reader is still scheduled below, as it may be waiting for
    // just that.
    if (fin) fin_alindi_ = true;
    // Readers are served once the whole received batch is in, so a read
    // returns many packets' worth rather than one.
    if (auto b = b_.lock(); b && !okunacak) {
        okunacak = true;
        b->okunacak(shared_from_this());
    }
}

void AkisIc::tamponu_at() {
    std::size_t n = 0;
    for (const auto& parca : gelen_) n += parca.size();
    // The consumed part of the front chunk was already reported as read. With chunks of 65536 and
    // 1000 bytes and on_ofset_ at 500, 66036 bytes are credited.
    n -= on_ofset_;
    gelen_.clear();
    on_ofset_ = 0;
    // Bytes dropped unread still count against the connection's window
    // until they are credited back.
    if (auto b = b_.lock()) b->kredi_iade(n);
}

std::size_t AkisIc::tampondan_kopyala(std::span<std::uint8_t> hedef) {
    std::size_t n = 0;
    while (n < hedef.size() && !gelen_.empty()) {
        auto& on = gelen_.front();
        const auto k = std::min(hedef.size() - n, on.size() - on_ofset_);
        std::memcpy(hedef.data() + n, on.data() + on_ofset_, k);
        n += k;
        on_ofset_ += k;
        if (on_ofset_ == on.size()) {
            gelen_.pop_front();
            on_ofset_ = 0;
        }
    }
    return n;
}

// What a reader gets once no buffered bytes are left for it. An error outranks the end of the
// stream, and an empty code means keep waiting.
std::error_code AkisIc::okuma_durumu() const {
    if (okuma_hatasi_) return okuma_hatasi_;
    if (fin_alindi_) return asio::error::eof;
    return {};
}

void AkisIc::okumayi_dene() {
    auto b = b_.lock();
    if (okuma_) {
        std::size_t n = 0;
        // After a real error, bytes still buffered are withheld and the read fails with that
        // error.
        if (!okuma_hatasi_ || okuma_hatasi_ == asio::error::eof) {
            for (const auto& parca : okuma_->b) {
                if (gelen_.empty()) break;
                n += tampondan_kopyala({static_cast<std::uint8_t*>(parca.data()), parca.size()});
            }
        }
        // Any bytes at all complete the read with success; an end of stream behind them is
        // reported by the next read.
        if (n > 0) {
            if (b) b->okundu(kimlik_, n);
            auto t = std::move(okuma_->t);
            okuma_.reset();
            t({}, n);
        } else if (auto e = okuma_durumu()) {
            auto t = std::move(okuma_->t);
            okuma_.reset();
            t(e, 0);
        }
    }
    if (toplama_) {
        std::size_t n = 0;
        while (!gelen_.empty()) {
            auto& on = gelen_.front();
            const auto k = on.size() - on_ofset_;
            // Checked before appending, and reaching the limit exactly is allowed. With a limit of
            // 100000, 65536 bytes gathered and another 65536 waiting, the sum of 131072 ends the
            // collection.
            if (toplama_->birikim.size() + k > toplama_->sinir) {
                auto t = std::move(toplama_->t);
                // Must be emptied before durdur, which calls okumayi_dene again on this same
                // strand.
                toplama_.reset();
                if (b) b->okundu(kimlik_, n);
                durdur(0);
                return t(HataKodu::SinirAsildi, {});
            }
            toplama_->birikim.insert(toplama_->birikim.end(), on.begin() + on_ofset_, on.end());
            n += k;
            gelen_.pop_front();
            on_ofset_ = 0;
        }
        if (b) b->okundu(kimlik_, n);
        if (auto e = okuma_durumu()) {
            auto t = std::move(toplama_->t);
            auto veri = std::move(toplama_->birikim);
            toplama_.reset();
            // Gathered bytes are delivered only at a proper end of stream; after any other error
            // they are discarded.
            if (e == asio::error::eof)
                t({}, std::move(veri));
            else
                t(e, {});
        }
    }
}

void AkisIc::oku(std::vector<asio::mutable_buffer> b, BoyutTamam t, std::uint64_t islem) {
    strandda([b = std::move(b), t = std::move(t), islem](AkisIc& a) mutable {
        // A read and a collection take from the same buffer, so either one excludes the other.
        if (a.okuma_ || a.toplama_) return t(asio::error::in_progress, 0);
        if (asio::buffer_size(b) == 0) return t({}, 0);
        a.okuma_ = BekleyenOkuma{std::move(b), std::move(t), islem};
        a.okumayi_dene();
    });
}

void AkisIc::sonuna_kadar_oku(std::size_t sinir, VeriTamam t, std::uint64_t islem) {
    strandda([sinir, t = std::move(t), islem](AkisIc& a) mutable {
        if (a.okuma_ || a.toplama_) return t(asio::error::in_progress, {});
        a.toplama_ = BekleyenToplama{sinir, {}, std::move(t), islem};
        a.okumayi_dene();
    });
}

void AkisIc::karsi_sifirladi(std::uint64_t kod) {
    // Stored even if reading has already failed or was stopped, so sifirlama_kodu can still report
    // the peer's code.
    sifirlama_kodu_ = static_cast<std::int64_t>(kod);
    if (okuma_hatasi_) return;
    okuma_hatasi_ = HataKodu::AkisSifirlandi;
    tamponu_at();
    okumayi_dene();
}

void AkisIc::durdur(std::uint64_t kod) {
    // Runs on the strand already when called from okumayi_dene.
    auto uygula = [kod](AkisIc& a) {
        // With the FIN received and everything read there is nothing left to stop, and later reads
        // keep seeing the end of stream.
        if (!a.alir_ || a.okuma_hatasi_ || (a.fin_alindi_ && a.gelen_.empty())) return;
        a.okuma_hatasi_ = HataKodu::AkisOkumaDurduruldu;
        a.tamponu_at();
        if (auto b = a.b_.lock()) {
            if (b->conn()) ngtcp2_conn_shutdown_stream_read(b->conn(), 0, a.kimlik_, kod);
            b->yazmayi_planla();
        }
        a.okumayi_dene();
    };
    if (strand_.running_in_this_thread())
        uygula(*this);
    else
        strandda(uygula);
}

void AkisIc::alan_birakildi() {
    strandda([](AkisIc& a) {
        if (!a.alir_ || a.okuma_hatasi_) return;
        // The peer has sent everything, so it need not be told to stop; the unread bytes are just
        // credited back.
        if (a.fin_alindi_) {
            a.tamponu_at();
            return;
        }
        a.durdur(0);
    });
}

std::optional<std::uint64_t> AkisIc::sifirlama_kodu() const {
    const auto k = sifirlama_kodu_.load();
    if (k == kod_yok) return std::nullopt;
    return static_cast<std::uint64_t>(k);
}

// ---- both

void AkisIc::kapandi(bool hatasiz, std::optional<std::uint64_t> kod) {
    kapandi_ = true;
    // A close without error after our FIN was sent counts as its acknowledgement, even if
    // onaylandi did not report it.
    if (gonderir_ && fin_gonderildi_ && hatasiz && !gonderim_hatasi_) fin_onaylandi_ = true;
    if (gonderir_ && !fin_onaylandi_) {
        // Closed with a code while our side was neither finished nor reset
        // by us: the peer stopped it (the close may beat our noticing).
        const bool durduruldu =
            !gonderim_hatasi_ || gonderim_hatasi_ == make_error_code(HataKodu::AkisDurduruldu);
        // The close code counts as the peer's stop code unless the send side ended for another
        // reason, such as our own reset. It is stored before gonderim_bitti completes the waiting
        // write, so the handler can already read it.
        if (kod && durduruldu && durdurma_kodu_ == kod_yok) {
            durdurma_kodu_ = static_cast<std::int64_t>(*kod);
        }
        if (!gonderim_hatasi_) {
            gonderim_bitti(kod ? HataKodu::AkisDurduruldu : HataKodu::AkisBitirildi);
        }
    }
    onayi_dene();
    // The engine no longer points into our send buffer.
    tamponu_birak();
}

void AkisIc::baglanti_bitti(std::error_code hata) {
    if (gonderir_ && !fin_onaylandi_) gonderim_bitti(hata);
    // If the FIN has arrived, the data is complete and stays readable up to the end of stream
    // despite the lost connection.
    if (!okuma_hatasi_ && !fin_alindi_) okuma_hatasi_ = hata;
    okumayi_dene();
    tamponu_birak();
}

// Destroys the waiting handlers without calling them, which also releases the outstanding work
// they hold on their executors.
void AkisIc::calisma_bitti() {
    yazma_.reset();
    okuma_.reset();
    toplama_.reset();
    onay_.reset();
}

// Finds the waiting operation by its id. One that has already completed has left its slot, so a
// late request does nothing.
void AkisIc::iptal_et(std::uint64_t islem) {
    strandda([islem](AkisIc& a) {
        const auto iptal = asio::error::operation_aborted;
        // A write that is still waiting has had none of its bytes copied, so zero is exact.
        if (a.yazma_ && a.yazma_->islem == islem) {
            auto t = std::move(a.yazma_->t);
            a.yazma_.reset();
            return t(iptal, 0);
        }
        if (a.okuma_ && a.okuma_->islem == islem) {
            auto t = std::move(a.okuma_->t);
            a.okuma_.reset();
            return t(iptal, 0);
        }
        // Bytes already gathered were taken out of gelen_ and are lost with the operation; a later
        // read starts after them.
        if (a.toplama_ && a.toplama_->islem == islem) {
            auto t = std::move(a.toplama_->t);
            a.toplama_.reset();
            return t(iptal, {});
        }
        // Only the wait ends; a FIN that onay_bekle requested stays requested.
        if (a.onay_ && a.onay_->second == islem) {
            auto t = std::move(a.onay_->first);
            a.onay_.reset();
            return t(iptal);
        }
    });
}

}  // namespace ayrinti
}  // namespace quic
