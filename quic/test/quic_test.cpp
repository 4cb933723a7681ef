// etiket: tasima
// The QUIC layer over real UDP on loopback: handshake, streams, flow
// control, reset/stop, datagrams, priorities, close codes, time-outs,
// garbage on the port, and a path that drops packets (a seeded relay).
#include <gnutls/crypto.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <random>

#include "ortak.h"
#include "udp_kaybi.h"

namespace quic {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using sinama::Calistirici;

// A client and a server endpoint on loopback, with their configurations.
class QuicTest : public ::testing::Test {
  protected:
    void SetUp() override { kur(std::make_shared<TasimaAyari>()); }

    // Both endpoints share one settings object, and it is kept in `tasima` so tests can size their
    // data from the same windows the connection uses. Port 0 lets the system choose a free port,
    // so a test has to ask `sunucu.yerel_adres()` for the real one. The client endpoint is bound
    // without a server configuration and gets its client configuration in a separate call.
    void kur(std::shared_ptr<const TasimaAyari> t) {
        tasima = std::move(t);
        sunucu = Uc::bagla(c.ex(), sinama::geri_donus(0), sinama::sunucu_ayari("deneme/1", tasima));
        istemci = Uc::bagla(c.ex(), sinama::geri_donus(0));
        istemci.istemci_ayari_ayarla(sinama::istemci_ayari("deneme/1", tasima));
    }

    // Connects the client to the server; returns (client side, server side).
    asio::awaitable<std::pair<Baglanti, Baglanti>> bagla() {
        // The connect finishes before `kabul` is called, so the server endpoint has to hold the
        // new connection until someone takes it. The two handles belong together only while no
        // other attempt is under way against `sunucu`.
        auto ic = co_await istemci.baglan(sunucu.yerel_adres(), "deneme");
        auto dis = co_await sunucu.kabul();
        co_return std::pair{ic, dis};
    }

    // Members are destroyed in reverse order, so the runtime declared first goes last, after both
    // endpoints that were bound to its executor.
    Calistirici c;
    std::shared_ptr<const TasimaAyari> tasima;
    Uc sunucu;
    Uc istemci;
};

// The same length and seed give the same bytes, so a test can rebuild the expected data instead of
// carrying it along. Each byte is the low eight bits of one generator output.
std::vector<std::uint8_t> rastgele_veri(std::size_t n, unsigned tohum) {
    std::vector<std::uint8_t> v(n);
    std::mt19937 g(tohum);
    for (auto& b : v) b = static_cast<std::uint8_t>(g());
    return v;
}

// One-shot digest of a whole buffer, to compare with a digest that a receiver built up piece by
// piece.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> v) {
    std::array<std::uint8_t, 32> h{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, v.data(), v.size(), h.data());
    return h;
}

// Waits for `a` at most `sure`; true when it finished.
template <class T>
asio::awaitable<bool> sure_icinde(asio::awaitable<T> a, std::chrono::milliseconds sure) {
    // `||` cancels the loser and waits for it to end, so `a` must react to cancellation or this
    // takes longer than `sure`. Index 0 is `a`, index 1 the timer. The operator waits for one side
    // to succeed: if `a` fails with an exception, the timer still runs out and the answer is
    // false. The value `a` produces is dropped.
    asio::steady_timer t(co_await asio::this_coro::executor, sure);
    auto r = co_await (std::move(a) || t.async_wait(asio::use_awaitable));
    co_return r.index() == 0;
}

// Echo with length-prefixed messages: four bytes of big-endian length, then the body. It shows
// that asio's composed read and write operations work directly on the stream halves.
TEST_F(QuicTest, CiftYonluAkisAsioCerceveleriyleYankilanir) {
    // The lambda is called at once and its coroutine refers back to the closure for its captures.
    // The closure is a temporary that lives to the end of this full expression, so the coroutine
    // must be finished when `calistir` returns.
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        EXPECT_EQ(ic.alpn(), "deneme/1");
        EXPECT_EQ(dis.alpn(), "deneme/1");
        EXPECT_EQ(ic.uzak_adres(), sunucu.yerel_adres());
        // Captures nothing and takes the connection by value: the coroutine is spawned detached,
        // so it needs its own handle in its frame rather than references into the test's scope.
        auto yankici = [](Baglanti b) -> asio::awaitable<void> {
            auto [g, a] = co_await b.cift_yonlu_kabul();
            std::array<std::uint8_t, 4> uzunluk;
            for (;;) {
                // `as_tuple` turns the error into a value, because end of stream is the normal way
                // out of this loop; other errors are thrown.
                auto [e, n] = co_await asio::async_read(
                    a, asio::buffer(uzunluk), asio::experimental::as_tuple(asio::use_awaitable));
                if (e == asio::error::eof) break;
                if (e) throw std::system_error(e);
                // Rebuilds the length from its bytes: 70'000 arrives as 0x00 0x01 0x11 0x70,
                // giving 65'536 + 4'352 + 112.
                std::vector<std::uint8_t> govde((uzunluk[0] << 24) | (uzunluk[1] << 16) |
                                                (uzunluk[2] << 8) | uzunluk[3]);
                co_await asio::async_read(a, asio::buffer(govde), asio::use_awaitable);
                // Length and body go out as one gathered write, without copying them into a joint
                // buffer.
                std::array<asio::const_buffer, 2> parcalar{asio::buffer(uzunluk),
                                                           asio::buffer(govde)};
                co_await asio::async_write(g, parcalar, asio::use_awaitable);
            }
            co_await g.bitir();
        };
        asio::co_spawn(c.ex(), yankici(dis), asio::detached);
        auto [g, a] = co_await ic.cift_yonlu_ac();
        // The sizes run from an empty body to a million bytes, with the size doubling as the seed.
        // Writing a whole message before reading the reply works because the echo side collects
        // the full body before it answers, so neither side waits on data the other has left
        // unread.
        for (std::size_t boy : {0u, 1u, 1000u, 70'000u, 1'000'000u}) {
            auto govde = rastgele_veri(boy, static_cast<unsigned>(boy));
            std::array<std::uint8_t, 4> u{std::uint8_t(boy >> 24), std::uint8_t(boy >> 16),
                                          std::uint8_t(boy >> 8), std::uint8_t(boy)};
            std::array<asio::const_buffer, 2> parcalar{asio::buffer(u), asio::buffer(govde)};
            co_await asio::async_write(g, parcalar, asio::use_awaitable);
            std::array<std::uint8_t, 4> u2;
            co_await a.tam_oku(asio::buffer(u2));
            EXPECT_EQ(u, u2);
            std::vector<std::uint8_t> geri(boy);
            co_await a.tam_oku(asio::buffer(geri));
            EXPECT_EQ(geri, govde) << boy;
        }
        // Finishing this half makes the echo's next header read end with eof, after which it
        // finishes its own half. An empty remainder shows that no stray bytes followed the last
        // reply.
        co_await g.bitir();
        auto kalan = co_await a.sonuna_kadar_oku(10);
        EXPECT_TRUE(kalan.empty());
    }());
}

// Sends 64 MiB and compares digests, so the receiver does not have to store the stream. It also
// checks how far the reader may lag behind when the acknowledgement arrives.
TEST_F(QuicTest, BuyukTekYonluAkisBozulmadanGelirVeOnayBitistenSonraGelir) {
    constexpr std::size_t boy = 64u << 20;
    const auto veri = rastgele_veri(boy, 7);
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        // Atomic because the receiver is spawned as a separate coroutine and may add to it on one
        // worker thread while the test reads it on another.
        std::atomic<std::size_t> alinan{0};
        auto alici = [&](Baglanti b) -> asio::awaitable<std::array<std::uint8_t, 32>> {
            auto a = co_await b.tek_yonlu_kabul();
            gnutls_hash_hd_t h;
            gnutls_hash_init(&h, GNUTLS_DIG_SHA256);
            std::vector<std::uint8_t> tampon(256 * 1024);
            for (;;) {
                auto [e, n] = co_await a.async_read_some(
                    asio::buffer(tampon), asio::experimental::as_tuple(asio::use_awaitable));
                if (e == asio::error::eof) break;
                if (e) throw std::system_error(e);
                // A read may fill just part of the buffer, so the first `n` bytes are hashed, not
                // the whole of `tampon`.
                gnutls_hash(h, tampon.data(), n);
                alinan += n;
            }
            std::array<std::uint8_t, 32> ozet;
            // This call writes the final digest and frees the hash handle, so `h` must not be used
            // afterwards.
            gnutls_hash_deinit(h, ozet.data());
            co_return ozet;
        };
        auto alim = asio::co_spawn(c.ex(), alici(dis), asio::use_future);
        auto g = co_await ic.tek_yonlu_ac();
        // `boy` is an exact multiple of the 1 MiB step, giving 64 full writes. With another size
        // the last step would read past the end of `veri`.
        for (std::size_t o = 0; o < boy; o += 1u << 20) {
            co_await asio::async_write(g, asio::buffer(veri.data() + o, 1u << 20),
                                       asio::use_awaitable);
        }
        co_await g.bitir();
        co_await g.onay_bekle();
        // Acknowledged means the peer holds every byte; its reader can lag by
        // at most what flow control lets it buffer.
        EXPECT_GE(alinan.load() + tasima->akis_alim_penceresi_azami, boy);
        // The future is polled first, so the `get()` below returns without blocking a worker the
        // receiver may need.
        co_await sinama::hazir_olsun(alim);
        EXPECT_EQ(alim.get(), sha256(veri));
        EXPECT_EQ(alinan.load(), boy);
    }());
}

// Shows that `onay_bekle` waits for delivery to the peer, not merely for the data to be handed to
// the local send side.
TEST_F(QuicTest, OnayAliciVeriyiAlmadanTamamlanmaz) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        auto g = co_await ic.tek_yonlu_ac();
        // Twice the peer's stream window: the rest cannot reach it while
        // nobody reads there.
        const auto veri = rastgele_veri(2 * tasima->akis_alim_penceresi, 3);
        // This has to complete although nobody reads at the far end, so the sending side must hold
        // at least the part that exceeds the peer's window.
        co_await asio::async_write(g, asio::buffer(veri), asio::use_awaitable);
        co_await g.bitir();
        auto a = co_await dis.tek_yonlu_kabul();
        // The time-out cancels this first wait, and the same stream is waited on again below:
        // cancelling must leave the stream and its pending data untouched.
        const bool erken = co_await sure_icinde(g.onay_bekle(), 300ms);
        EXPECT_FALSE(erken);
        // The limit equals the exact size, so a read that reaches the limit without exceeding it
        // has to succeed. Draining the stream reopens the window and lets the rest through.
        auto gelen = co_await a.sonuna_kadar_oku(veri.size());
        EXPECT_EQ(gelen, veri);
        co_await g.onay_bekle();
    }());
}

TEST_F(QuicTest, AkisSiniriKabulEdilenAkislarKapandikcaYenilenir) {
    // Far more streams than the peer allows at once (100): each slot comes
    // back once the stream was taken and ended, so a session can keep
    // opening streams for ever.
    constexpr int sayi = 350;
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        auto alici = [&]() -> asio::awaitable<int> {
            int toplam = 0;
            // Each stream is read to its end before the next is taken, which is what gives its
            // slot back to the sender.
            for (int i = 0; i < sayi; ++i) {
                auto a = co_await dis.tek_yonlu_kabul();
                auto v = co_await a.sonuna_kadar_oku(16);
                // Counts streams that carried exactly four bytes, so the total reaches `sayi` only
                // if each one arrived complete.
                toplam += v.size() == 4 ? 1 : 0;
            }
            co_return toplam;
        };
        auto alim = asio::co_spawn(c.ex(), alici(), asio::use_future);
        for (int i = 0; i < sayi; ++i) {
            // Waits here when the slots are used up: the 101st open needs one that the reader has
            // released. The reader therefore has to run alongside; started after this loop, it
            // would leave both sides waiting.
            auto g = co_await ic.tek_yonlu_ac();
            const std::array<std::uint8_t, 4> v{1, 2, 3, 4};
            co_await asio::async_write(g, asio::buffer(v), asio::use_awaitable);
            // The handle goes out of scope right after this, without waiting for an
            // acknowledgement; the data must still reach the peer.
            co_await g.bitir();
        }
        co_await sinama::hazir_olsun(alim);
        EXPECT_EQ(alim.get(), sayi);
    }());
}

TEST_F(QuicTest, SifirlananAkisOkuyucuyaKoduylaHataVerir) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        auto g = co_await ic.tek_yonlu_ac();
        const auto veri = rastgele_veri(1000, 1);
        co_await asio::async_write(g, asio::buffer(veri), asio::use_awaitable);
        auto a = co_await dis.tek_yonlu_kabul();
        std::vector<std::uint8_t> ilk(1000);
        // All data is taken before the reset. QUIC lets a receiver discard unread data when a
        // reset arrives, so reading later would make the outcome depend on timing.
        co_await a.tam_oku(asio::buffer(ilk));
        g.sifirla(42);
        std::array<std::uint8_t, 10> t;
        auto [e, n] = co_await a.async_read_some(asio::buffer(t),
                                                 asio::experimental::as_tuple(asio::use_awaitable));
        EXPECT_EQ(e, make_error_code(HataKodu::AkisSifirlandi));
        EXPECT_EQ(a.sifirlama_kodu(), 42u);
        // Pins the text of the error as well; changing the message in the error category means
        // changing it here.
        EXPECT_EQ(e.message(), "akış karşı tarafça sıfırlandı");
        // The sender's own writes now fail too.
        auto [e2, n2] = co_await g.async_write_some(
            asio::buffer(t), asio::experimental::as_tuple(asio::use_awaitable));
        EXPECT_EQ(e2, make_error_code(HataKodu::AkisBitirildi));
    }());
}

TEST_F(QuicTest, DurdurulanAkisYazicayaKoduylaHataVerir) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        auto g = co_await ic.tek_yonlu_ac();
        const auto veri = rastgele_veri(100, 2);
        co_await asio::async_write(g, asio::buffer(veri), asio::use_awaitable);
        auto a = co_await dis.tek_yonlu_kabul();
        a.durdur(7);
        // Writes fail once the STOP_SENDING has arrived.
        std::error_code e;
        // Keeps the first error and stops on it. The limit of 500 rounds with 2 ms pauses turns a
        // missing stop into a failed expectation after a second or so, instead of an endless loop.
        for (int i = 0; i < 500 && !e; ++i) {
            auto [e1, n] = co_await asio::async_write(
                g, asio::buffer(veri), asio::experimental::as_tuple(asio::use_awaitable));
            e = e1;
            asio::steady_timer t(c.ex(), 2ms);
            co_await t.async_wait(asio::use_awaitable);
        }
        EXPECT_EQ(e, make_error_code(HataKodu::AkisDurduruldu));
        // Waiting for the acknowledgement must report the stop too, since a stopped stream will
        // not be delivered in full.
        auto [e2] = co_await g.onay_bekle(asio::experimental::as_tuple(asio::use_awaitable));
        EXPECT_EQ(e2, make_error_code(HataKodu::AkisDurduruldu));
        // The code comes with the stream's end, one round trip later.
        for (int i = 0; i < 500 && !g.durdurma_kodu(); ++i) {
            asio::steady_timer t(c.ex(), 2ms);
            co_await t.async_wait(asio::use_awaitable);
        }
        EXPECT_EQ(g.durdurma_kodu(), 7u);
        // Reading a stopped stream fails on this side too.
        std::array<std::uint8_t, 1> b;
        auto [e3, n3] = co_await a.async_read_some(
            asio::buffer(b), asio::experimental::as_tuple(asio::use_awaitable));
        EXPECT_EQ(e3, make_error_code(HataKodu::AkisOkumaDurduruldu));
    }());
}

TEST_F(QuicTest, DatagramlarIkiYondeYankilanirVeBuyuguYereldeReddedilir) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        EXPECT_TRUE(ic.azami_datagram().has_value());
        EXPECT_TRUE(dis.azami_datagram().has_value());
        // An EXPECT failure does not end the test, and gtest's ASSERT macros contain a plain
        // `return`, which a coroutine cannot have. This check keeps the dereference below from
        // touching an empty optional.
        if (!ic.azami_datagram() || !dis.azami_datagram()) co_return;
        const auto azami = *ic.azami_datagram();
        EXPECT_GE(azami, 1100u);
        EXPECT_LT(azami, 1452u);
        // `azami` was read on the client side but is used in both directions, so the server's own
        // limit must be at least as large.
        for (auto [gonderen, alan] : {std::pair{ic, dis}, std::pair{dis, ic}}) {
            for (std::size_t boy : {std::size_t{1}, std::size_t{500}, azami}) {
                const auto veri = rastgele_veri(boy, static_cast<unsigned>(boy));
                // Datagrams may be lost: resend until one arrives.
                std::vector<std::uint8_t> gelen;
                // `gelen` starts empty and the sizes are at least 1, so the first round always
                // runs. A late copy from an earlier size simply does not match and leads to
                // another round. Twenty rounds of 200 ms bound the wait to about four seconds per
                // size.
                for (int i = 0; i < 20 && gelen != veri; ++i) {
                    // A false error code means the datagram was accepted locally; it says nothing
                    // about arrival.
                    EXPECT_FALSE(gonderen.datagram_gonder(veri));
                    asio::steady_timer t(c.ex(), 200ms);
                    auto r = co_await (alan.datagram_al() || t.async_wait(asio::use_awaitable));
                    if (r.index() == 0) gelen = std::get<0>(r);
                }
                EXPECT_EQ(gelen, veri) << boy;
            }
            // The maximum grows while path-MTU discovery goes on, so one byte
            // over the figure read a moment ago may fit by now; no path
            // carries a datagram larger than a UDP payload can be.
            const auto fazla = rastgele_veri(65'536, 9);
            EXPECT_EQ(gonderen.datagram_gonder(fazla), make_error_code(HataKodu::DatagramCokBuyuk));
        }
    }());
}

// A datagram numbered `i`: its number, then bytes that follow from it.
std::vector<std::uint8_t> numarali_datagram(std::uint16_t i) {
    auto v = rastgele_veri(1000, i);
    // The number overwrites the first two bytes, high byte first: 300 would become 1, 44. The
    // receiver reads it back, builds the same datagram again and compares all 1000 bytes.
    v[0] = static_cast<std::uint8_t>(i >> 8);
    v[1] = static_cast<std::uint8_t>(i);
    return v;
}

// Over a path that drops packets both ways, what was lost is sent again:
// a stream each way (their packets share the send path with datagrams and
// acknowledgements) arrives whole and is acknowledged, and the datagrams
// sent meanwhile arrive intact or not at all.
TEST_F(QuicTest, KayipliYoldaAkislarBozulmadanGelirDatagramlarBozulmaz) {
    // Seeded so a failure can be rerun.
    udp_kaybi::KayipliRole role(sunucu.yerel_adres(), 0.03, 5ms, 20261218);
    // Different seeds and sizes for the two directions, so data delivered to the wrong side could
    // not pass as correct.
    const auto ileri = rastgele_veri(1u << 20, 11);
    const auto geri = rastgele_veri(256u << 10, 12);
    constexpr std::uint16_t dg_sayisi = 100;
    c.calistir([&]() -> asio::awaitable<void> {
        // The client connects to the relay's address instead of the server's, which is why
        // `bagla()` cannot be used here.
        auto ic = co_await istemci.baglan(role.adres(), "deneme");
        auto dis = co_await sunucu.kabul();
        auto al = [](Baglanti b) -> asio::awaitable<std::vector<std::uint8_t>> {
            auto a = co_await b.tek_yonlu_kabul();
            co_return co_await a.sonuna_kadar_oku(2u << 20);
        };
        // `v` is a reference, which is sound because the calls are awaited below while `ileri` and
        // `geri` are still alive.
        auto gonder = [](Baglanti b, const std::vector<std::uint8_t>& v) -> asio::awaitable<void> {
            auto g = co_await b.tek_yonlu_ac();
            co_await asio::async_write(g, asio::buffer(v), asio::use_awaitable);
            co_await g.bitir();
            co_await g.onay_bekle();
        };
        std::atomic<bool> bitti{false};
        // Needs no lock: `dg_topla` alone adds to it, and the test reads it after that coroutine's
        // future is ready.
        std::vector<std::vector<std::uint8_t>> gelen_dg;
        auto dg_topla = [&]() -> asio::awaitable<void> {
            while (!bitti) {
                // The timer makes the loop look at `bitti` again after at most 50 ms. Without it,
                // the wait for a datagram that does not come would keep the collector from ending.
                asio::steady_timer t(c.ex(), 50ms);
                auto r = co_await (dis.datagram_al() || t.async_wait(asio::use_awaitable));
                if (r.index() == 0) gelen_dg.push_back(std::get<0>(r));
            }
        };
        auto dg_gonder = [&]() -> asio::awaitable<void> {
            for (std::uint16_t i = 0; i < dg_sayisi; ++i) {
                EXPECT_FALSE(ic.datagram_gonder(numarali_datagram(i)));
                // Spacing 100 datagrams by 5 ms spreads them over at least half a second, so they
                // mix with the stream traffic instead of leaving in one burst.
                asio::steady_timer t(c.ex(), 5ms);
                co_await t.async_wait(asio::use_awaitable);
            }
        };
        auto ileri_alim = asio::co_spawn(c.ex(), al(dis), asio::use_future);
        auto geri_alim = asio::co_spawn(c.ex(), al(ic), asio::use_future);
        auto toplama = asio::co_spawn(c.ex(), dg_topla(), asio::use_future);
        // Runs the three senders at once and waits for all of them. The readers were spawned
        // before, because `gonder` ends only with the acknowledgement, which unread data could
        // hold back.
        co_await (gonder(ic, ileri) && gonder(dis, geri) && dg_gonder());
        co_await sinama::hazir_olsun(ileri_alim);
        co_await sinama::hazir_olsun(geri_alim);
        // Set after both streams have arrived, so datagrams are collected during the whole
        // transfer.
        bitti = true;
        co_await sinama::hazir_olsun(toplama);
        EXPECT_TRUE(ileri_alim.get() == ileri);
        EXPECT_TRUE(geri_alim.get() == geri);
        // Without this the loop below would pass even if no datagram had come through.
        EXPECT_FALSE(gelen_dg.empty());
        for (const auto& d : gelen_dg) {
            EXPECT_GE(d.size(), 2u);
            // The expectation above only records a failure; the skip keeps the reads of `d[0]` and
            // `d[1]` within bounds.
            if (d.size() < 2) continue;
            const auto i = static_cast<std::uint16_t>((d[0] << 8) | d[1]);
            EXPECT_LT(i, dg_sayisi);
            EXPECT_TRUE(d == numarali_datagram(i)) << i;
        }
        ic.kapat(0, "");
    }());
    // Otherwise the path was not lossy and nothing above was resent.
    EXPECT_GT(role.dusurulen(), 20u);
}

TEST_F(QuicTest, DatagramKabulEtmeyenKarsiTarafaDatagramGonderilmez) {
    auto t = std::make_shared<TasimaAyari>();
    t->datagram_alim_tamponu = 0;
    // Replaces the server endpoint from `SetUp`; the client keeps its default settings. What the
    // client may send depends on what the peer announces in the handshake, so the client is the
    // side that finds datagrams unavailable.
    sunucu = Uc::bagla(c.ex(), sinama::geri_donus(0), sinama::sunucu_ayari("deneme/1", t));
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        EXPECT_FALSE(ic.azami_datagram().has_value());
        const std::vector<std::uint8_t> v(10);
        EXPECT_EQ(ic.datagram_gonder(v), make_error_code(HataKodu::DatagramDesteklenmiyor));
    }());
}

// Measures how long small urgent messages take while a bulk stream keeps the connection busy.
// Larger priority numbers go first: the bulk stream gets -5, the message stream 10.
TEST_F(QuicTest, YuksekOncelikliMesajlarDoluHattaGecikmedenUlasir) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        auto toplu = co_await ic.tek_yonlu_ac();
        toplu.oncelik_ayarla(-5);
        std::atomic<bool> dur{false};
        // The receiver drains the bulk stream as fast as it can.
        auto bosalt = [&](Baglanti b) -> asio::awaitable<void> {
            auto a = co_await b.tek_yonlu_kabul();
            std::vector<std::uint8_t> t(1 << 20);
            // The bulk stream is not finished by its writer, so this loop ends through an error,
            // here the close at the end of the test.
            for (;;) {
                auto [e, n] = co_await a.async_read_some(
                    asio::buffer(t), asio::experimental::as_tuple(asio::use_awaitable));
                if (e) break;
            }
        };
        auto bosaltan = asio::co_spawn(c.ex(), bosalt(dis), asio::use_future);
        auto doldur = [&]() -> asio::awaitable<void> {
            // `dur` is checked between writes, so after it is set the filler still completes the 1
            // MiB it is working on.
            const std::vector<std::uint8_t> v(1 << 20, 0x55);
            while (!dur) co_await asio::async_write(toplu, asio::buffer(v), asio::use_awaitable);
        };
        auto dolduran = asio::co_spawn(c.ex(), doldur(), asio::use_future);
        {
            asio::steady_timer t(c.ex(), 300ms);  // let the bulk stream fill the path
            co_await t.async_wait(asio::use_awaitable);
        }
        auto [g, a0] = co_await ic.cift_yonlu_ac();
        g.oncelik_ayarla(10);
        std::array<std::uint8_t, 8> bayt{};
        // Opening a QUIC stream sends nothing by itself; this first message makes it visible to
        // the peer so it can be accepted. It also keeps the stream's setup out of the
        // measurements.
        co_await asio::async_write(g, asio::buffer(bayt), asio::use_awaitable);
        auto [g2, a] = co_await dis.cift_yonlu_kabul();
        co_await a.tam_oku(asio::buffer(bayt));
        std::chrono::nanoseconds en_kotu{0};
        for (int i = 0; i < 20; ++i) {
            // Both ends live in this process, so one steady clock times the way from the write to
            // the arrival. The worst of 20 messages counts, not the average.
            const auto bas = std::chrono::steady_clock::now();
            co_await asio::async_write(g, asio::buffer(bayt), asio::use_awaitable);
            co_await a.tam_oku(asio::buffer(bayt));
            en_kotu = std::max(en_kotu, std::chrono::steady_clock::now() - bas);
        }
        dur = true;
        // Loopback: a few round trips, far below this generous bound (a
        // message queued behind the bulk data would wait for megabytes).
        EXPECT_LT(en_kotu, 500ms);
        // The order matters: the filler ends by itself once `dur` is set, while the reader needs
        // the close that follows. Waiting for the reader before closing would not end.
        co_await sinama::hazir_olsun(dolduran);
        ic.kapat(0, "");
        co_await sinama::hazir_olsun(bosaltan);
    }());
}

// One application close: the code and the reason text that the other side must see unchanged.
struct KapanisOrnegi {
    std::uint64_t kod;
    const char* neden;
};

class KapanisTest : public QuicTest, public ::testing::WithParamInterface<KapanisOrnegi> {};

TEST_P(KapanisTest, KodVeNedenKarsiTarafaUlasir) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        // The server side closes, so the same event has two views: the client must report the peer
        // as its source, the server itself a local close.
        dis.kapat(GetParam().kod, GetParam().neden);
        auto k = co_await ic.kapanis_bekle();
        EXPECT_EQ(k.kaynak, Kapanis::Kaynak::KarsiTaraf);
        EXPECT_TRUE(k.uygulama);
        EXPECT_EQ(k.kod, GetParam().kod);
        EXPECT_EQ(k.neden, GetParam().neden);
        EXPECT_EQ(k.hata, make_error_code(HataKodu::KarsiTarafKapatti));
        // Waiting operations end with the close.
        auto [e, ak] =
            co_await ic.cift_yonlu_kabul(asio::experimental::as_tuple(asio::use_awaitable));
        EXPECT_EQ(e, make_error_code(HataKodu::KarsiTarafKapatti));
        auto yerel = co_await dis.kapanis_bekle();
        EXPECT_EQ(yerel.kaynak, Kapanis::Kaynak::Yerel);
    }());
}

// Code 0 is included because it must still count as an application close with its reason, and the
// last reason has non-ASCII letters, whose bytes must survive the trip.
INSTANTIATE_TEST_SUITE_P(Kodlar, KapanisTest,
                         ::testing::Values(KapanisOrnegi{0, "mesgul"}, KapanisOrnegi{1, "kesildi"},
                                           KapanisOrnegi{2, "oturum: çok uzun bir neden metni"}));

TEST_F(QuicTest, SonTutamacBirakilincaBaglantiKapanir) {
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        // The copies made inside `bagla()` are gone by now, so overwriting `ic` releases the last
        // client-side handle. The peer must then see an ordinary remote close with code 0, not a
        // time-out.
        ic = Baglanti{};
        auto k = co_await dis.kapanis_bekle();
        EXPECT_EQ(k.kaynak, Kapanis::Kaynak::KarsiTaraf);
        EXPECT_EQ(k.kod, 0u);
    }());
}

TEST_F(QuicTest, AlpnUyusmazligiElSikismayiBozar) {
    // Only the client's protocol name changes; the server still offers "deneme/1", so the two have
    // nothing in common.
    istemci.istemci_ayari_ayarla(sinama::istemci_ayari("baska/1", tasima));
    c.calistir([&]() -> asio::awaitable<void> {
        auto [e, b] = co_await istemci.baglan(sunucu.yerel_adres(), "deneme",
                                              asio::experimental::as_tuple(asio::use_awaitable));
        EXPECT_EQ(e, make_error_code(HataKodu::AlpnUyusmadi));
        // With `as_tuple` a failed connect still yields a handle, but an empty one; check the
        // error before using it.
        EXPECT_FALSE(b.gecerli_mi());
    }());
}

TEST_F(QuicTest, IstemciAyariOlmayanUcBaglanamazSunucuOlmayanKabulEtmez) {
    // Bound with neither a server nor a client configuration, so each role must fail with its own
    // error code.
    auto ciplak = Uc::bagla(c.ex(), sinama::geri_donus(0));
    c.calistir([&]() -> asio::awaitable<void> {
        auto [e, b] = co_await ciplak.baglan(sunucu.yerel_adres(), "deneme",
                                             asio::experimental::as_tuple(asio::use_awaitable));
        EXPECT_EQ(e, make_error_code(HataKodu::IstemciAyariYok));
        auto [e2, b2] = co_await ciplak.kabul(asio::experimental::as_tuple(asio::use_awaitable));
        EXPECT_EQ(e2, make_error_code(HataKodu::SunucuDegil));
    }());
}

TEST_F(QuicTest, BeklemelerIptalEdilebilir) {
    c.calistir([&]() -> asio::awaitable<void> {
        // Nobody answers on this port: the attempt is dropped by cancelling.
        asio::ip::udp::socket sessiz(c.ex(), sinama::geri_donus(0));
        EXPECT_FALSE(
            co_await sure_icinde(istemci.baglan(sessiz.local_endpoint(), "deneme"), 200ms));
        EXPECT_FALSE(co_await sure_icinde(sunucu.kabul(), 50ms));
        // Uses both endpoints right after a cancelled connect and a cancelled accept. If the
        // cancelled `kabul` still claimed the next connection, this call would wait in vain.
        auto [ic, dis] = co_await bagla();
        EXPECT_FALSE(co_await sure_icinde(ic.datagram_al(), 50ms));
        EXPECT_FALSE(co_await sure_icinde(ic.tek_yonlu_kabul(), 50ms));
        auto [g, a] = co_await ic.cift_yonlu_ac();
        std::array<std::uint8_t, 1> t;
        EXPECT_FALSE(
            co_await sure_icinde(a.async_read_some(asio::buffer(t), asio::use_awaitable), 50ms));
        // The stream still works after a cancelled read.
        co_await asio::async_write(g, asio::buffer(t), asio::use_awaitable);
        // The byte's arrival on the peer proves that the cancelled read did not damage the stream.
        auto [g2, a2] = co_await dis.cift_yonlu_kabul();
        co_await a2.tam_oku(asio::buffer(t));
    }());
}

TEST_F(QuicTest, BirUcAyniAndaBirdenCokBaglantiyaHizmetEder) {
    constexpr int sayi = 12;
    c.calistir([&]() -> asio::awaitable<void> {
        auto sunucu_isi = [&]() -> asio::awaitable<void> {
            for (int i = 0; i < sayi; ++i) {
                auto b = co_await sunucu.kabul();
                // The lambda itself is passed, not the result of calling it: `co_spawn` keeps the
                // function object alive while its coroutine runs, so the captured `b` stays valid
                // after this iteration.
                asio::co_spawn(
                    c.ex(),
                    [b]() -> asio::awaitable<void> {
                        auto [g, a] = co_await b.cift_yonlu_kabul();
                        auto v = co_await a.sonuna_kadar_oku(1 << 20);
                        co_await asio::async_write(g, asio::buffer(v), asio::use_awaitable);
                        co_await g.bitir();
                        // Keeps the server's handle until the client closes. Returning earlier
                        // would drop the last handle and close the connection, perhaps before the
                        // echo has arrived.
                        co_await b.kapanis_bekle();
                    },
                    asio::detached);
            }
        };
        auto sunucu_bitti = asio::co_spawn(c.ex(), sunucu_isi(), asio::use_future);
        std::vector<std::future<std::vector<std::uint8_t>>> sonuclar;
        for (int i = 0; i < sayi; ++i) {
            // `i` is captured by value because the loop goes on while these coroutines run. When
            // one returns, its `b` is released, which closes the connection and ends the matching
            // wait on the server.
            sonuclar.push_back(asio::co_spawn(
                c.ex(),
                [&, i]() -> asio::awaitable<std::vector<std::uint8_t>> {
                    auto b = co_await istemci.baglan(sunucu.yerel_adres(), "deneme");
                    auto [g, a] = co_await b.cift_yonlu_ac();
                    // Size and seed both depend on `i`; client 3, for example, sends 10'003 bytes.
                    // A reply routed to the wrong connection would therefore not match.
                    const auto v = rastgele_veri(10'000 + i, i);
                    co_await asio::async_write(g, asio::buffer(v), asio::use_awaitable);
                    co_await g.bitir();
                    co_return co_await a.sonuna_kadar_oku(1 << 20);
                },
                asio::use_future));
        }
        for (int i = 0; i < sayi; ++i) {
            co_await sinama::hazir_olsun(sonuclar[i]);
            EXPECT_EQ(sonuclar[i].get(), rastgele_veri(10'000 + i, i));
        }
        co_await sinama::hazir_olsun(sunucu_bitti);
    }());
}

TEST_F(QuicTest, PorttakiCopPaketlerBaglantiyaZararVermez) {
    std::atomic<bool> dur{false};
    std::thread puskurtucu([&] {
        // The noise has its own thread and context so that it takes no worker from the runtime.
        // The context is not run, since the sends are synchronous.
        asio::io_context io;
        asio::ip::udp::socket s(io, sinama::geri_donus(0));
        std::mt19937 g(12345);
        std::vector<std::uint8_t> p(1500);
        const auto hedef = sunucu.yerel_adres();
        while (!dur) {
            // Gives 1 to 1500 bytes, so an empty packet is not sent.
            const auto boy = 1 + g() % p.size();
            // After the random fill, a quarter of the packets get first byte 0xc0 and a quarter of
            // the rest, 3 in 16 overall, get 0x40. The other 9 in 16 keep a random first byte.
            for (std::size_t i = 0; i < boy; ++i) p[i] = static_cast<std::uint8_t>(g());
            // Some look like QUIC long and short headers, most are noise.
            if (g() % 4 == 0)
                p[0] = 0xc0;
            else if (g() % 4 == 0)
                p[0] = 0x40;
            std::error_code e;
            // Failed sends are ignored on purpose: the overload without `e` would throw, and an
            // exception leaving the thread function ends the process.
            s.send_to(asio::buffer(p.data(), boy), hedef, 0, e);
            std::this_thread::sleep_for(20us);
        }
    });
    // Stops and joins the thread however the test body is left, also by an exception; destroying a
    // joinable `std::thread` terminates the program. It is declared after the flag and the thread,
    // so it is destroyed before them.
    struct Durdur {
        std::atomic<bool>& d;
        std::thread& t;
        ~Durdur() {
            d = true;
            t.join();
        }
    } durdur{dur, puskurtucu};
    c.calistir([&]() -> asio::awaitable<void> {
        auto [ic, dis] = co_await bagla();
        const auto veri = rastgele_veri(4u << 20, 5);
        auto yazici = [&]() -> asio::awaitable<void> {
            auto g = co_await ic.tek_yonlu_ac();
            co_await asio::async_write(g, asio::buffer(veri), asio::use_awaitable);
            co_await g.bitir();
        };
        // The writer runs beside the reader, so 4 MiB can pass even if the send side and the
        // windows hold less than that.
        auto yazildi = asio::co_spawn(c.ex(), yazici(), asio::use_future);
        auto a = co_await dis.tek_yonlu_kabul();
        EXPECT_EQ(co_await a.sonuna_kadar_oku(veri.size()), veri);
        co_await sinama::hazir_olsun(yazildi);
        // A second handshake under the same noise. It also shows that no garbage packet was queued
        // as a connection, since `kabul` would hand that out instead of the client's.
        auto [ic2, dis2] = co_await bagla();
        EXPECT_FALSE(ic2.kapanis().has_value());
        EXPECT_FALSE(ic.kapanis().has_value());
    }());
}

TEST_F(QuicTest, CanliTutmaBostaBaglantiyiAyaktaTutarYoksaZamanAsimiOlur) {
    // Short time-outs keep the test brief; the rules are the same at 15 s.
    auto canli = std::make_shared<TasimaAyari>();
    // The keep-alive interval must stay below the idle time-out; 400 ms against 1500 ms leaves
    // room for several probes before the connection would expire.
    canli->bosta_zaman_asimi = 1500ms;
    canli->canli_tutma = 400ms;
    // A copy that differs in the keep-alive alone, with 0 turning it off, so any difference in
    // behaviour comes from that setting.
    auto sessiz = std::make_shared<TasimaAyari>(*canli);
    sessiz->canli_tutma = 0ms;
    c.calistir([&]() -> asio::awaitable<void> {
        // Server settings belong to an endpoint, so each variant needs its own server. One client
        // endpoint serves both, passing the configuration with each connect instead of using its
        // default.
        auto s1 = Uc::bagla(c.ex(), sinama::geri_donus(0), sinama::sunucu_ayari("deneme/1", canli));
        auto s2 =
            Uc::bagla(c.ex(), sinama::geri_donus(0), sinama::sunucu_ayari("deneme/1", sessiz));
        auto i1 = co_await istemci.baglan(s1.yerel_adres(), "deneme",
                                          sinama::istemci_ayari("deneme/1", canli));
        auto i2 = co_await istemci.baglan(s2.yerel_adres(), "deneme",
                                          sinama::istemci_ayari("deneme/1", sessiz));
        // Both server handles are held to the end: letting `d2` go would close its connection, and
        // `i2` would report a remote close instead of a time-out.
        auto d1 = co_await s1.kabul();
        auto d2 = co_await s2.kabul();
        auto k = co_await i2.kapanis_bekle();
        EXPECT_EQ(k.kaynak, Kapanis::Kaynak::ZamanAsimi);
        EXPECT_EQ(k.hata, make_error_code(HataKodu::ZamanAsimi));
        // By now the live pair has been idle for about the 1500 ms that `i2` took to expire.
        // Another 2500 ms brings it to roughly 4 s, well over twice the time-out, so it can only
        // still be open thanks to the keep-alive.
        asio::steady_timer t(c.ex(), 2500ms);
        co_await t.async_wait(asio::use_awaitable);
        EXPECT_FALSE(i1.kapanis().has_value());
        EXPECT_FALSE(d1.kapanis().has_value());
    }());
}

}  // namespace
}  // namespace quic
