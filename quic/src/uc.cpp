// The endpoint: one UDP socket, a receive loop that batches with recvmmsg and
// UDP GRO, routing by connection ID, accepting new connections, version
// negotiation and stateless resets; sending in GSO batches.
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "baglanti_ic.h"

#ifndef UDP_SEGMENT
// Linux's own option numbers, for C library headers too old to name them.
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace quic {
namespace ayrinti {
namespace {

// One receive call takes at most this many datagrams, each up to a full
// GRO batch.
constexpr std::size_t alim_mesaji = 16;
// Sixteen slots of this size make a block 1 MiB, so the eight blocks allowed in flight span at
// most 8 MiB. A slot exceeds the largest UDP payload, so a coalesced batch fits whole.
constexpr std::size_t alim_mesaj_boyu = 65'536;
// Receive blocks handed to connections and not yet processed; beyond this the
// loop waits, and the kernel's buffer absorbs (or drops) the rest.
constexpr std::size_t azami_yoldaki_blok = 8;
// Receive calls per wake-up before letting other work run.
constexpr int tur_basina_alim = 8;
// Connections handshaking or waiting in the accept queue at most.
constexpr std::size_t azami_baglanti = 4096;
// Finished handshakes that no kabul() call has picked up yet; one more than this is refused in
// kabul_edildi().
constexpr std::size_t azami_kabul_kuyrugu = 64;
// Kernel socket buffers asked for: bursts at gigabit rates need room.
constexpr int soket_tamponu = 8 * 1024 * 1024;
// A stateless reset we send: a little shorter than the smallest packet that
// may trigger one, so two endpoints can never trade resets forever.
constexpr std::size_t sifirlama_boyu = 41;
// QUIC makes clients pad datagrams that carry an Initial to at least this size. Anything smaller
// gets neither a connection nor a version negotiation answer.
constexpr std::size_t en_kucuk_ilk_paket = 1200;

// How long a Retry token stays good: the client answers at once.
constexpr auto retry_jetonu_omru = std::chrono::seconds(10);
// Freed memory goes back to the system once the connections have fallen to
// half of their peak, and the peak was at least this many: a flood of
// handshakes must not leave the process swollen after it ends.
constexpr std::size_t bellek_iade_zirvesi = 64;

// The length is passed explicitly because connection IDs are raw bytes and may contain zeros.
std::string cid_anahtari(const std::uint8_t* v, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(v), n);
}

// The source an address counts under: the IPv4 address (also when
// IPv4-mapped), or the /64 of an IPv6 one, which one subscriber usually
// holds whole.
std::string kaynak_anahtari(const asio::ip::udp::endpoint& e) {
    auto a = e.address();
    // A dual-stack socket reports IPv4 clients as mapped IPv6 addresses. Their first 8 bytes are
    // all the same, so without this step every IPv4 client would share one /64 key and one
    // handshake quota.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    if (a.is_v4()) {
        const auto b = a.to_v4().to_bytes();
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }
    const auto b = a.to_v6().to_bytes();
    // Two IPv6 addresses that differ only in their last 8 bytes give the same key. The suffix
    // makes it 11 bytes long, so it can never equal a 4-byte IPv4 key.
    return std::string(reinterpret_cast<const char*>(b.data()), 8) + "/64";
}

// The result points into `e` and owns nothing, so the endpoint must outlive every use of it.
ngtcp2_addr ngtcp2_adresi(const asio::ip::udp::endpoint& e) {
    return {const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(e.data())),
            static_cast<ngtcp2_socklen>(e.size())};
}

void tampon_ayarla(int fd) {
    const int b = soket_tamponu;
    // FORCE works with CAP_NET_ADMIN and ignores the system maximum; the
    // plain form is the fallback.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &b, sizeof b) != 0) {
        // Failure is ignored here: the endpoint still works with smaller buffers, it only drops
        // packets sooner in a burst.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &b, sizeof b);
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &b, sizeof b) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &b, sizeof b);
    }
    const int bir = 1;
    // Optional as well: without GRO each message is one packet, which the receive loop handles as
    // the case with no segment size.
    setsockopt(fd, SOL_UDP, UDP_GRO, &bir, sizeof bir);
}

// Knows every endpoint of one runtime. When the runtime is destroyed with
// work still pending, its shutdown breaks the endpoint-connection cycles.
class UcKaydi final : public asio::execution_context::service {
  public:
    using key_type = UcKaydi;
    // asio finds a service by this id and creates it on first use, which gives one registry per
    // execution context.
    static inline asio::execution_context::id id;

    explicit UcKaydi(asio::execution_context& c) : asio::execution_context::service(c) {}

    // Weak references, so being listed does not keep an endpoint alive. Expired entries are swept
    // on each addition, which stops the list growing with endpoints long gone.
    void ekle(const std::shared_ptr<UcIc>& u) {
        std::lock_guard kilit(m_);
        std::erase_if(uclar_, [](const std::weak_ptr<UcIc>& w) { return w.expired(); });
        uclar_.push_back(u);
    }

  private:
    // asio calls this while the context is being destroyed. The endpoints are pinned first and
    // told after the lock is released, so no endpoint code runs under this mutex.
    void shutdown() override {
        std::vector<std::shared_ptr<UcIc>> hepsi;
        {
            std::lock_guard kilit(m_);
            for (auto& w : uclar_) {
                if (auto u = w.lock()) hepsi.push_back(std::move(u));
            }
            uclar_.clear();
        }
        for (auto& u : hepsi) u->calisma_bitti();
    }

    std::mutex m_;
    std::vector<std::weak_ptr<UcIc>> uclar_;
};

}  // namespace

// Moves the tables into locals under the lock and lets them die after it is released: destroying
// connections and handlers can run code that needs m_, which is not recursive. Waiting accepts are
// dropped without being called, as nothing is left to run them.
void UcIc::calisma_bitti() {
    decltype(baglantilar_) baglantilar;
    decltype(cidler_) cidler;
    decltype(kabul_kuyrugu_) kuyruk;
    decltype(kabul_bekleyenler_) bekleyenler;
    {
        std::lock_guard kilit(m_);
        baglantilar.swap(baglantilar_);
        cidler.swap(cidler_);
        kuyruk.swap(kabul_kuyrugu_);
        bekleyenler.swap(kabul_bekleyenler_);
        kapali_ = true;
    }
    for (auto& [p, b] : baglantilar) b->calisma_bitti();
}

UcIc::UcIc(const asio::any_io_executor& ex, asio::ip::udp::socket soket,
           std::shared_ptr<const SunucuAyari> sunucu)
    : ex_(ex),
      strand_(asio::make_strand(ex)),
      soket_(std::move(soket)),
      fd_(soket_.native_handle()),
      yerel_(soket_.local_endpoint()),
      sunucu_(std::move(sunucu)),
      blok_bekle_(strand_) {
    // Points into this object's own yerel_, so a UcIc must never be copied or moved; it lives
    // behind a shared_ptr from its creation.
    yerel_ngtcp2_.addr = reinterpret_cast<ngtcp2_sockaddr*>(yerel_.data());
    yerel_ngtcp2_.addrlen = static_cast<ngtcp2_socklen>(yerel_.size());
    // Fresh secrets for each endpoint: a Retry token sealed by another endpoint does not verify
    // here.
    rastgele_doldur(sifirlama_sirri_.data(), sifirlama_sirri_.size());
    rastgele_doldur(jeton_sirri_.data(), jeton_sirri_.size());
    soket_.non_blocking(true);
    tampon_ayarla(fd_);
}

UcIc::~UcIc() = default;

// Separate from the constructor because shared_from_this() works only once a shared_ptr owns the
// object. The receive loop starts on the strand and then keeps the endpoint alive by itself.
void UcIc::baslat() {
    asio::use_service<UcKaydi>(asio::query(ex_, asio::execution::context)).ekle(shared_from_this());
    asio::co_spawn(strand_, alim_dongusu(), asio::detached);
}

// Takes a block from the pool, or allocates one if the pool is empty, and counts it as in flight.
// The count falls again in the deleter, when the last holder lets go, so a slow connection holds
// back the receive loop.
AlimBloguPtr UcIc::blok_al() {
    std::unique_ptr<AlimBlogu> b;
    {
        std::lock_guard kilit(m_);
        ++yoldaki_bloklar_;
        if (!bos_bloklar_.empty()) {
            b = std::move(bos_bloklar_.back());
            bos_bloklar_.pop_back();
        }
    }
    if (!b) {
        b = std::make_unique<AlimBlogu>();
        b->veri = std::make_unique_for_overwrite<std::uint8_t[]>(alim_mesaji * alim_mesaj_boyu);
    }
    // A weak reference, so unprocessed packets do not keep the endpoint alive. If it is already
    // gone, the block is simply freed.
    std::weak_ptr<UcIc> w = weak_from_this();
    // Runs on whichever thread drops the last reference, hence the lock here and the post below.
    return AlimBloguPtr(b.release(), [w](AlimBlogu* p) {
        auto u = w.lock();
        if (!u) {
            delete p;
            return;
        }
        {
            std::lock_guard kilit(u->m_);
            --u->yoldaki_bloklar_;
            u->bos_bloklar_.emplace_back(p);
        }
        // The timer belongs to the strand and must not be touched from another thread. The block
        // is back in the pool before this wakes the loop, so the loop sees the lower count.
        asio::post(u->strand_, [u] { u->blok_bekle_.cancel(); });
    });
}

// Waits until the socket is readable, then drains it in rounds: take a block, receive up to 16
// messages, cut coalesced ones into packets and pass them to dagit(). The loop ends when the
// socket is closed or the wait fails.
asio::awaitable<void> UcIc::alim_dongusu() {
    // Holds the endpoint until the loop returns; the socket close posted by kapanabilirse_kapat()
    // is what releases it.
    auto self = shared_from_this();
    std::array<mmsghdr, alim_mesaji> mesajlar{};
    std::array<iovec, alim_mesaji> iov{};
    std::array<sockaddr_storage, alim_mesaji> adresler{};
    constexpr std::size_t kontrol_boyu = CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(int));
    // The kernel writes cmsghdr records there, read back through CMSG_*.
    struct Kontrol {
        alignas(cmsghdr) std::array<char, kontrol_boyu> baytlar;
    };
    std::array<Kontrol, alim_mesaji> kontroller{};
    std::vector<GelenParca> parcalar;
    for (;;) {
        std::error_code e;
        co_await soket_.async_wait(asio::socket_base::wait_read,
                                   asio::redirect_error(asio::use_awaitable, e));
        if (e || !soket_.is_open()) co_return;
        // At most 8 calls of 16 messages, so 128 messages, before the coroutine goes back to
        // waiting and other strand work gets a turn.
        for (int tur = 0; tur < tur_basina_alim; ++tur) {
            for (;;) {
                {
                    std::lock_guard kilit(m_);
                    if (yoldaki_bloklar_ < azami_yoldaki_blok) break;
                }
                // A returned block or a socket close cancels this wait early; otherwise the count
                // is checked again after 5 ms. The error is ignored, since both outcomes mean the
                // same: look again.
                blok_bekle_.expires_after(std::chrono::milliseconds(5));
                co_await blok_bekle_.async_wait(asio::redirect_error(asio::use_awaitable, e));
            }
            if (!soket_.is_open()) co_return;
            auto blok = blok_al();
            for (std::size_t i = 0; i < alim_mesaji; ++i) {
                iov[i] = {blok->veri.get() + i * alim_mesaj_boyu, alim_mesaj_boyu};
                auto& h = mesajlar[i].msg_hdr;
                // recvmmsg overwrites the name length, control length and flags with what it
                // received. Unless they are reset each round, the next call would offer only the
                // shrunken sizes.
                h = {};
                h.msg_name = &adresler[i];
                h.msg_namelen = sizeof(sockaddr_storage);
                h.msg_iov = &iov[i];
                h.msg_iovlen = 1;
                h.msg_control = kontroller[i].baytlar.data();
                h.msg_controllen = kontrol_boyu;
                mesajlar[i].msg_len = 0;
            }
            const int n = recvmmsg(fd_, mesajlar.data(), alim_mesaji, MSG_DONTWAIT, nullptr);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                // Leaving the round destroys `blok`, which goes straight back to the pool.
                break;  // EAGAIN: drained; other errors: wait again
            }
            parcalar.clear();
            for (int i = 0; i < n; ++i) {
                auto& h = mesajlar[static_cast<std::size_t>(i)].msg_hdr;
                const std::size_t boy = mesajlar[static_cast<std::size_t>(i)].msg_len;
                // A cut-off packet could not be decrypted, so it is not passed on.
                if (h.msg_flags & MSG_TRUNC) continue;
                // Without a GRO record the message is one packet. With one, its value is the size
                // of every segment but the last, which may be shorter.
                std::size_t parca = boy;
                for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
                    if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
                        int g = 0;
                        std::memcpy(&g, CMSG_DATA(c), sizeof g);
                        if (g > 0) parca = static_cast<std::size_t>(g);
                    }
                }
                asio::ip::udp::endpoint uzak;
                if (h.msg_namelen > uzak.capacity()) continue;
                std::memcpy(uzak.data(), h.msg_name, h.msg_namelen);
                uzak.resize(h.msg_namelen);
                const auto* taban = static_cast<const std::uint8_t*>(h.msg_iov->iov_base);
                // A 3000-byte message with segment size 1200 yields packets of 1200, 1200 and 600
                // bytes. An empty datagram yields none, so every GelenParca has at least one byte
                // and dagit() may read the first.
                for (std::size_t o = 0; o < boy; o += parca) {
                    parcalar.push_back({taban + o, std::min(parca, boy - o), uzak});
                }
            }
            dagit(blok, parcalar);
        }
    }
}

// Returns a strong reference, so the connection stays alive after the lock is released even if its
// IDs are removed meanwhile.
std::shared_ptr<BaglantiIc> UcIc::bul(const std::uint8_t* cid, std::size_t boy) {
    std::lock_guard kilit(m_);
    auto it = cidler_.find(cid_anahtari(cid, boy));
    return it == cidler_.end() ? nullptr : it->second;
}

// Finds or creates the connection for each packet, collects packets into groups and posts each
// group to its connection's strand, so no connection code runs on packets here. Only neighbouring
// packets are joined: A A B A gives three groups, and both of A's are posted in arrival order.
void UcIc::dagit(const AlimBloguPtr& blok, std::vector<GelenParca>& parcalar) {
    std::vector<std::pair<std::shared_ptr<BaglantiIc>, std::vector<GelenParca>>> gruplar;
    for (const auto& p : parcalar) {
        ngtcp2_version_cid vc;
        // A short header does not state how long its connection ID is; the fixed length of the IDs
        // issued here must be supplied.
        const int rv = ngtcp2_pkt_decode_version_cid(&vc, p.veri, p.boy, cid_boyu);
        if (rv == NGTCP2_ERR_VERSION_NEGOTIATION) {
            if (sunucu_) surum_muzakeresi(p, vc);
            continue;
        }
        if (rv != 0) continue;  // not QUIC: dropped
        auto b = bul(vc.dcid, vc.dcidlen);
        if (!b) {
            // The top bit of the first byte marks a long header. Only a long header can open a
            // connection; a short one with an unknown ID belongs to a connection this endpoint no
            // longer knows, and is answered with a stateless reset.
            const bool uzun = p.veri[0] & 0x80;
            if (uzun && sunucu_) {
                ngtcp2_pkt_hd hd;
                if (ngtcp2_accept(&hd, p.veri, p.boy) != 0) continue;
                b = yeni_sunucu_baglantisi(p, hd);
            } else if (!uzun) {
                durumsuz_sifirla(p, vc);
            }
            if (!b) continue;
        }
        if (gruplar.empty() || gruplar.back().first != b)
            gruplar.emplace_back(b, std::vector<GelenParca>{});
        gruplar.back().second.push_back(p);
    }
    for (auto& [b, v] : gruplar) {
        // The lambda moves `b` away, and that may happen before the strand argument is evaluated,
        // so the strand is reached through this plain pointer. Capturing `blok` keeps the memory
        // alive that the packets point into.
        auto* bp = b.get();
        asio::post(bp->strand(),
                   [b = std::move(b), blok, v = std::move(v)] { b->paketleri_isle(v); });
    }
}

// Admits a client's first packet: checks its size and any Retry token, applies the limits, then
// either asks for address validation or sets the connection up. It runs only in the receive loop.
// No one else adds handshakes, so the source's count cannot rise while the lock is released
// between check and insertion.
std::shared_ptr<BaglantiIc> UcIc::yeni_sunucu_baglantisi(const GelenParca& p,
                                                         const ngtcp2_pkt_hd& hd) {
    if (p.boy < en_kucuk_ilk_paket) return nullptr;
    const auto& t = sunucu_->tasima();
    std::optional<ngtcp2_cid> ozgun_dcid;
    if (hd.type == NGTCP2_PKT_INITIAL && hd.tokenlen > 0 &&
        hd.token[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY2) {
        // The answer to our Retry: the token proves the address and names
        // the connection ID the client first chose.
        ngtcp2_cid odcid;
        const auto adres = ngtcp2_adresi(p.uzak);
        const auto omur = static_cast<ngtcp2_duration>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(retry_jetonu_omru).count());
        // The client must now address us by the ID chosen in yeniden_dene(), so hd.dcid is checked
        // as part of the token, along with version, address and age.
        if (ngtcp2_crypto_verify_retry_token2(&odcid, hd.token, hd.tokenlen, jeton_sirri_.data(),
                                              jeton_sirri_.size(), hd.version, adres.addr,
                                              adres.addrlen, &hd.dcid, omur, simdi()) != 0) {
            return nullptr;  // forged, stale or from elsewhere: no state, no answer
        }
        ozgun_dcid = odcid;
    }
    const std::string kaynak = kaynak_anahtari(p.uzak);
    bool retry = false;
    {
        std::lock_guard kilit(m_);
        if (kapali_ || sahipsiz_ || baglantilar_.size() >= azami_baglanti) return nullptr;
        auto it = kaynak_el_sikisan_.find(kaynak);
        // With a limit of 3, a source with three pending handshakes has its fourth attempt dropped
        // silently until one of them ends.
        if (it != kaynak_el_sikisan_.end() && it->second >= t.kaynak_basina_el_sikisma)
            return nullptr;
        // A client that already returned a valid token is never sent another Retry, which would
        // loop. A threshold of 0 makes every new client prove its address.
        retry = !ozgun_dcid && el_sikisanlar_.size() >= t.adres_dogrulama_esigi;
    }
    if (retry) {
        yeniden_dene(p, hd);
        return nullptr;
    }
    BaglantiIc::Kurulum k{shared_from_this(), ex_, true, sunucu_, nullptr, p.uzak, {}};
    if (ozgun_dcid) {
        k.ozgun_dcid = *ozgun_dcid;
        // Copied, because hd.token points into the receive block, which is reused once the packets
        // are processed.
        k.jeton.assign(hd.token, hd.token + hd.tokenlen);
    }
    auto b = std::make_shared<BaglantiIc>(std::move(k));
    // Called without m_ held, since cid_ekle() takes that mutex. The handshake is counted only
    // after success, so a failed set-up leaves no count behind.
    if (b->kur(&hd)) return nullptr;
    std::lock_guard kilit(m_);
    baglantilar_[b.get()] = b;
    baglanti_zirvesi_ = std::max(baglanti_zirvesi_, baglantilar_.size());
    el_sikisanlar_[b.get()] = kaynak;
    ++kaynak_el_sikisan_[kaynak];
    return b;
}

// Answers without storing anything: the token itself seals the client's address, its original
// destination ID and the new ID chosen here. yeni_sunucu_baglantisi() recovers the original ID
// from it when the client returns.
void UcIc::yeniden_dene(const GelenParca& p, const ngtcp2_pkt_hd& hd) {
    if (hd.type != NGTCP2_PKT_INITIAL) return;
    ngtcp2_cid scid;
    scid.datalen = cid_boyu;
    rastgele_doldur(scid.data, cid_boyu);
    const auto adres = ngtcp2_adresi(p.uzak);
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN2> jeton;
    const auto jeton_boyu = ngtcp2_crypto_generate_retry_token2(
        jeton.data(), jeton_sirri_.data(), jeton_sirri_.size(), hd.version, adres.addr,
        adres.addrlen, &scid, &hd.dcid, simdi());
    if (jeton_boyu < 0) return;
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> paket;
    const auto n =
        ngtcp2_crypto_write_retry(paket.data(), paket.size(), hd.version, &hd.scid, &scid, &hd.dcid,
                                  jeton.data(), static_cast<std::size_t>(jeton_boyu));
    if (n <= 0) return;
    // Smaller than the Initial that asked for it: no amplification.
    gonder(adres, paket.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
}

void UcIc::el_sikismasi_bitti(const BaglantiIc* b) {
    std::lock_guard kilit(m_);
    auto it = el_sikisanlar_.find(b);
    if (it == el_sikisanlar_.end()) return;
    auto k = kaynak_el_sikisan_.find(it->second);
    // A source whose count reaches zero loses its entry, so the table holds only sources with a
    // handshake in progress. A source with two pending goes 2, 1, then is erased.
    if (k != kaynak_el_sikisan_.end() && --k->second == 0) kaynak_el_sikisan_.erase(k);
    el_sikisanlar_.erase(it);
}

std::size_t UcIc::el_sikisan() const {
    std::lock_guard kilit(m_);
    return el_sikisanlar_.size();
}

// With a peak of 200, falling to 100 connections returns true and makes 100 the new peak; falling
// to 50 does so again. The peak is then 50, below the minimum of 64, so nothing more happens until
// the count grows.
bool UcIc::bellek_iade_zamani() {
    if (baglanti_zirvesi_ < bellek_iade_zirvesi || baglantilar_.size() > baglanti_zirvesi_ / 2)
        return false;
    baglanti_zirvesi_ = baglantilar_.size();
    return true;
}

void UcIc::surum_muzakeresi(const GelenParca& p, const ngtcp2_version_cid& vc) {
    if (p.boy < en_kucuk_ilk_paket) return;  // no amplification for tiny probes
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> paket;
    // Fills the bits of the first byte that version negotiation leaves unspecified.
    std::uint8_t rastgele;
    rastgele_doldur(&rastgele, 1);
    const std::uint32_t surumler[] = {NGTCP2_PROTO_VER_V1};
    const auto n =
        ngtcp2_pkt_write_version_negotiation(paket.data(), paket.size(), rastgele, vc.scid,
                                             vc.scidlen, vc.dcid, vc.dcidlen, surumler, 1);
    if (n <= 0) return;
    ngtcp2_addr hedef{
        const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(p.uzak.data())),
        static_cast<ngtcp2_socklen>(p.uzak.size())};
    gonder(hedef, paket.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
}

void UcIc::durumsuz_sifirla(const GelenParca& p, const ngtcp2_version_cid& vc) {
    // A 42-byte packet may trigger a reset, a 41-byte one may not. As a reset is at most 41 bytes
    // long, it can never trigger another.
    if (p.boy <= sifirlama_boyu || vc.dcidlen != cid_boyu) return;
    ngtcp2_cid cid;
    ngtcp2_cid_init(&cid, vc.dcid, vc.dcidlen);
    // Derived from the secret and the connection ID alone, so the token can be made again after
    // the connection's state is gone.
    std::array<std::uint8_t, NGTCP2_STATELESS_RESET_TOKENLEN> jeton;
    if (!sifirlama_jetonu(jeton.data(), cid)) return;
    // 41 bytes less 1 and the 16-byte token leave 24 random ones, which make the reset look like
    // an ordinary short-header packet.
    std::array<std::uint8_t, sifirlama_boyu - 1 - NGTCP2_STATELESS_RESET_TOKENLEN> rastgele;
    rastgele_doldur(rastgele.data(), rastgele.size());
    std::array<std::uint8_t, sifirlama_boyu> paket;
    const auto n = ngtcp2_pkt_write_stateless_reset(paket.data(), paket.size(), jeton.data(),
                                                    rastgele.data(), rastgele.size());
    if (n <= 0) return;
    ngtcp2_addr hedef{
        const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(p.uzak.data())),
        static_cast<ngtcp2_socklen>(p.uzak.size())};
    gonder(hedef, paket.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
}

// Takes no lock: the secret is written only in the constructor, so connections may call this from
// their own strands. False means that no token could be derived.
bool UcIc::sifirlama_jetonu(std::uint8_t* jeton, const ngtcp2_cid& cid) const {
    return ngtcp2_crypto_generate_stateless_reset_token(jeton, sifirlama_sirri_.data(),
                                                        sifirlama_sirri_.size(), &cid) == 0;
}

// Tries the whole batch as one segmented send and falls back to one call per packet. `parca` must
// not be zero when there is data, or the fallback loop would not advance.
int UcIc::gonder(const ngtcp2_addr& hedef, const std::uint8_t* veri, std::size_t boy,
                 std::size_t parca) {
    auto tek = [&](const std::uint8_t* v, std::size_t n, std::size_t gso) {
        msghdr m{};
        iovec iov{const_cast<std::uint8_t*>(v), n};
        m.msg_name = hedef.addr;
        m.msg_namelen = hedef.addrlen;
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> kontrol{};
        // A segment size is attached only when there is more than one packet to cut; 0 means a
        // plain send.
        if (gso > 0 && gso < n) {
            m.msg_control = kontrol.data();
            m.msg_controllen = kontrol.size();
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            // The kernel expects exactly 16 bits here.
            const auto g = static_cast<std::uint16_t>(gso);
            std::memcpy(CMSG_DATA(c), &g, sizeof g);
        }
        for (;;) {
            if (sendmsg(fd_, &m, MSG_DONTWAIT) >= 0) return 0;
            if (errno == EINTR) continue;
            return errno;
        }
    };
    if (boy > parca && gso_var_) {
        // With 3000 bytes and packets of 1200, the kernel sends 1200, 1200 and 600 from this one
        // call.
        const int e = tek(veri, boy, parca);
        if (e == 0) return 0;
        // Nothing has left yet, so the caller can keep the whole batch and try again. The
        // different full-buffer errors are reported as one.
        if (e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS) return EAGAIN;
        if (e != EIO && e != EINVAL && e != EOPNOTSUPP) return 0;  // lost, like on the wire
        // The refused call sent nothing, so the loop below sends this same batch packet by packet.
        // The flag is atomic because connections on different strands share it.
        gso_var_ = false;  // this path cannot segment: one packet per call from now on
    }
    for (std::size_t o = 0; o < boy; o += parca) {
        const int e = tek(veri + o, std::min(parca, boy - o), 0);
        if (e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS) {
            // The packets before this one left; the rest count as lost.
            return o == 0 ? EAGAIN : 0;
        }
    }
    return 0;
}

// A connection may be listed under several IDs, and each entry is a strong reference. They go one
// at a time through cid_sil(), or together in baglanti_bitti().
void UcIc::cid_ekle(const ngtcp2_cid& cid, const std::shared_ptr<BaglantiIc>& b) {
    std::lock_guard kilit(m_);
    cidler_[cid_anahtari(cid.data, cid.datalen)] = b;
}

void UcIc::cid_sil(const ngtcp2_cid& cid) {
    std::lock_guard kilit(m_);
    cidler_.erase(cid_anahtari(cid.data, cid.datalen));
}

void UcIc::baglanti_bitti(const std::shared_ptr<BaglantiIc>& b) {
    // Done before the lock below, because it takes the same non-recursive mutex.
    el_sikismasi_bitti(b.get());
    bool iade;
    {
        std::lock_guard kilit(m_);
        // The caller still holds `b`, so dropping the tables' references does not destroy the
        // connection under the lock. Both checks that follow need the reduced connection count, so
        // they come last.
        baglantilar_.erase(b.get());
        std::erase_if(cidler_, [&](const auto& kv) { return kv.second == b; });
        std::erase(kabul_kuyrugu_, b);
        iade = bellek_iade_zamani();
        kapanabilirse_kapat();
    }
    // The allocator keeps freed blocks for reuse; after a flood they are
    // many and scattered, so it is asked to give the unused pages back
    // (outside the lock: this takes a while).
    if (iade) malloc_trim(0);
}

// Closes the socket once the endpoint is closed or abandoned and its last connection is gone,
// since connections need the socket until then. The flag makes it happen once; the close itself is
// posted because the receive loop uses the socket on that strand.
void UcIc::kapanabilirse_kapat() {
    if (!(kapali_ || sahipsiz_) || !baglantilar_.empty() || soket_kapali_) return;
    soket_kapali_ = true;
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code e;
        self->soket_.close(e);
        self->blok_bekle_.cancel();
    });
}

// Hands the connection to a waiting accept, or queues it, or refuses it when the endpoint is
// ending or the queue is full. The lock is released before each call out, as the handler may well
// call kabul() again.
void UcIc::kabul_edildi(const std::shared_ptr<BaglantiIc>& b) {
    std::unique_lock kilit(m_);
    if (kapali_ || sahipsiz_) {
        kilit.unlock();
        return b->reddet();
    }
    if (!kabul_bekleyenler_.empty()) {
        // The map is ordered by operation number, so the waiting accept with the lowest number is
        // served first.
        auto it = kabul_bekleyenler_.begin();
        auto t = std::move(it->second);
        kabul_bekleyenler_.erase(it);
        kilit.unlock();
        return t({}, Baglanti(std::make_shared<BaglantiSahibi>(b)));
    }
    if (kabul_kuyrugu_.size() >= azami_kabul_kuyrugu) {
        kilit.unlock();
        return b->reddet();
    }
    kabul_kuyrugu_.push_back(b);
}

void UcIc::kabul(BaglantiTamam t, std::uint64_t islem) {
    std::unique_lock kilit(m_);
    if (!sunucu_) {
        kilit.unlock();
        return t(HataKodu::SunucuDegil, Baglanti{});
    }
    if (kapali_) {
        kilit.unlock();
        return t(HataKodu::UcKapandi, Baglanti{});
    }
    while (!kabul_kuyrugu_.empty()) {
        auto b = std::move(kabul_kuyrugu_.front());
        kabul_kuyrugu_.pop_front();
        if (b->kapanis()) continue;  // ended while it waited
        kilit.unlock();
        return t({}, Baglanti(std::make_shared<BaglantiSahibi>(b)));
    }
    // Parked until kabul_edildi(), iptal_et() or kapat() completes it.
    kabul_bekleyenler_.emplace(islem, std::move(t));
}

// Affects only later baglan() calls; a connection keeps the configuration it was created with.
void UcIc::istemci_ayari_ayarla(std::shared_ptr<const IstemciAyari> a) {
    std::lock_guard kilit(m_);
    istemci_ = std::move(a);
}

bool UcIc::istemci_ayari_var_mi() const {
    std::lock_guard kilit(m_);
    return istemci_ != nullptr;
}

void UcIc::baglan(asio::ip::udp::endpoint hedef, std::string sunucu_adi,
                  std::shared_ptr<const IstemciAyari> ayar, BaglantiTamam t, std::uint64_t islem) {
    {
        std::lock_guard kilit(m_);
        if (kapali_ || soket_kapali_) return t(HataKodu::UcKapandi, Baglanti{});
        // A configuration given with the call wins; the default is copied under the lock, so a
        // concurrent change cannot disturb this attempt.
        if (!ayar) ayar = istemci_;
    }
    if (!ayar) return t(HataKodu::IstemciAyariYok, Baglanti{});
    // A dual-stack socket reaches IPv4 peers through mapped addresses; an
    // IPv4 socket cannot reach IPv6 ones.
    auto adres = hedef.address();
    if (ipv6_mi() && adres.is_v4()) {
        adres = asio::ip::make_address_v6(asio::ip::v4_mapped, adres.to_v4());
    } else if (!ipv6_mi() && adres.is_v6()) {
        if (!adres.to_v6().is_v4_mapped()) return t(HataKodu::GecersizAdres, Baglanti{});
        adres = asio::ip::make_address_v4(asio::ip::v4_mapped, adres.to_v6());
    }
    if (adres.is_unspecified() || adres.is_multicast() || hedef.port() == 0) {
        return t(HataKodu::GecersizAdres, Baglanti{});
    }
    BaglantiIc::Kurulum k{
        shared_from_this(),   ex_, false, nullptr, std::move(ayar), {adres, hedef.port()},
        std::move(sunucu_adi)};
    auto b = std::make_shared<BaglantiIc>(std::move(k));
    if (auto e = b->kur(nullptr)) return t(e, Baglanti{});
    {
        std::lock_guard kilit(m_);
        baglantilar_[b.get()] = b;
    }
    // baglan() may be called from any thread, so the rest moves to the strand. The waiter is
    // registered before the first packet is written, so a failure during that write already finds
    // it.
    asio::post(b->strand(), [b, t = std::move(t), islem]() mutable {
        b->el_sikisma_bekle(std::move(t), islem);
        b->yaz();
    });
}

// The number may belong to a waiting accept or to a connection attempt. If no accept has it, every
// connection is asked to cancel, because the endpoint does not record which attempt uses which
// number.
void UcIc::iptal_et(std::uint64_t islem) {
    asio::post(strand_, [self = shared_from_this(), islem] {
        std::unique_lock kilit(self->m_);
        auto it = self->kabul_bekleyenler_.find(islem);
        if (it != self->kabul_bekleyenler_.end()) {
            auto t = std::move(it->second);
            self->kabul_bekleyenler_.erase(it);
            kilit.unlock();
            return t(asio::error::operation_aborted, Baglanti{});
        }
        for (auto& [p, b] : self->baglantilar_) {
            asio::post(b->strand(), [b = b, islem] { b->bekleyen_el_sikismasini_iptal(islem); });
        }
    });
}

// Ends everything: waiting accepts fail and all connections close with code 0. Both lists are
// taken under the lock but worked through outside it, as ending connections come back through
// baglanti_bitti(), which locks m_ and changes the table.
void UcIc::kapat() {
    std::vector<std::shared_ptr<BaglantiIc>> hepsi;
    std::map<std::uint64_t, BaglantiTamam> bekleyenler;
    {
        std::lock_guard kilit(m_);
        kapali_ = true;
        for (auto& [p, b] : baglantilar_) hepsi.push_back(b);
        bekleyenler = std::move(kabul_bekleyenler_);
        kabul_bekleyenler_.clear();
        kabul_kuyrugu_.clear();
        kapanabilirse_kapat();
    }
    for (auto& [islem, t] : bekleyenler) t(HataKodu::UcKapandi, Baglanti{});
    for (auto& b : hepsi) b->kapat(0, "");
}

// Milder than kapat(): connections already accepted carry on, and the last one to end closes the
// socket. Only those still in the accept queue are refused, since nobody can accept them any more.
void UcIc::birakildi() {
    std::vector<std::shared_ptr<BaglantiIc>> bekleyen;
    {
        std::lock_guard kilit(m_);
        sahipsiz_ = true;
        bekleyen.assign(kabul_kuyrugu_.begin(), kabul_kuyrugu_.end());
        kabul_kuyrugu_.clear();
        kapanabilirse_kapat();
    }
    for (auto& b : bekleyen) b->reddet();
}

}  // namespace ayrinti

// ---------------------------------------------------------------- Uc

namespace {

Uc uc_kur(const asio::any_io_executor& ex, asio::ip::udp::socket soket,
          std::shared_ptr<const SunucuAyari> sunucu) {
    auto ic = std::make_shared<ayrinti::UcIc>(ex, std::move(soket), std::move(sunucu));
    ic->baslat();
    return Uc(std::make_shared<ayrinti::UcSahibi>(ic));
}

}  // namespace

Uc Uc::bagla(const asio::any_io_executor& ex, const asio::ip::udp::endpoint& yerel,
             std::shared_ptr<const SunucuAyari> sunucu) {
    asio::ip::udp::socket soket(ex);
    soket.open(yerel.protocol());
    // Must come before bind; it lets one IPv6 socket serve IPv4 peers too, through mapped
    // addresses.
    if (yerel.address().is_v6()) soket.set_option(asio::ip::v6_only(false));
    soket.bind(yerel);
    return uc_kur(ex, std::move(soket), std::move(sunucu));
}

// Adopts an already open UDP socket and owns the descriptor from the moment of the call, even when
// it throws.
Uc Uc::soketten(const asio::any_io_executor& ex, int tanimlayici,
                std::shared_ptr<const SunucuAyari> sunucu) {
    // Until the socket object owns it, every failure closes the descriptor.
    struct Bekci {
        int fd;
        ~Bekci() {
            if (fd >= 0) ::close(fd);
        }
    } bekci{tanimlayici};
    if (tanimlayici < 0) throw std::system_error(EBADF, std::system_category());
    sockaddr_storage adres{};
    socklen_t boy = sizeof adres;
    // The address family found here decides the protocol passed to assign() below.
    if (getsockname(tanimlayici, reinterpret_cast<sockaddr*>(&adres), &boy) != 0) {
        throw std::system_error(errno, std::system_category());
    }
    int tur = 0;
    socklen_t tur_boyu = sizeof tur;
    if (getsockopt(tanimlayici, SOL_SOCKET, SO_TYPE, &tur, &tur_boyu) != 0) {
        throw std::system_error(errno, std::system_category());
    }
    // Only IPv4 or IPv6 datagram sockets are accepted; a TCP or Unix socket ends here.
    if (tur != SOCK_DGRAM || (adres.ss_family != AF_INET && adres.ss_family != AF_INET6)) {
        throw std::system_error(ENOTSOCK, std::system_category());
    }
    const auto protokol = adres.ss_family == AF_INET6 ? asio::ip::udp::v6() : asio::ip::udp::v4();
    asio::ip::udp::socket soket(ex);
    soket.assign(protokol, tanimlayici);
    // Disarmed only after assign() succeeded: earlier, a throw would leak the descriptor, and if
    // left armed, it would be closed twice.
    bekci.fd = -1;
    return uc_kur(ex, std::move(soket), std::move(sunucu));
}

}  // namespace quic
