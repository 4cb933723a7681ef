// etiket: mesaj
// Framing, message and hello operations over a real connected socket pair.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "cekirdek/mesaj.h"

namespace cekirdek::mesaj {
namespace {

using Soket = asio::local::stream_protocol::socket;

// Two connected local stream sockets on one io_context: `a` writes, `b`
// reads. Coroutines are started with `baslat` and all run by `calistir`.
// A coroutine lambda's captures live in the lambda object, so each one is
// kept in a named variable until the coroutines have finished.
class Akis : public testing::Test {
  protected:
    // Both sockets exist by now, because members are initialised before the constructor body runs.
    // connect_pair opens them and joins them to each other without a path or a listener.
    Akis() { asio::local::connect_pair(a, b); }

    // Only queues the coroutine: nothing in it runs until `calistir`. An exception that leaves the
    // coroutine is stored in the future and thrown again by get(), so get() must come after
    // `calistir`. Called earlier on this single thread, it would block forever.
    template <class T>
    std::future<T> baslat(asio::awaitable<T> is) {
        return asio::co_spawn(io, std::move(is), asio::use_future);
    }

    // Returns once no coroutine has work left and leaves the context stopped, so a test that runs
    // a second round must call io.restart() first. A read that waits for bytes nobody sends would
    // keep it from returning.
    void calistir() { io.run(); }

    // The bytes are taken by value so that the coroutine frame owns them while the write is
    // suspended; the caller's temporary is gone by then.
    asio::awaitable<void> ham_yaz(Baytlar baytlar, bool sonra_kapat = false) {
        co_await asio::async_write(a, asio::buffer(baytlar), asio::use_awaitable);
        if (sonra_kapat) a.close();
    }

    // Completes only with exactly n bytes. If the stream ends sooner, the read throws instead of
    // giving back a short buffer.
    asio::awaitable<Baytlar> ham_oku(std::size_t n) {
        Baytlar baytlar(n);
        co_await asio::async_read(b, asio::buffer(baytlar), asio::use_awaitable);
        co_return baytlar;
    }

    // Declared before the sockets because they are built from it, and destroyed after them because
    // members go in reverse order.
    asio::io_context io;
    Soket a{io};
    Soket b{io};
};

// Puts n in front as four bytes, highest first. n is not checked against the body, so tests can
// announce a length that is untrue: (5, {1, 2}) gives 00 00 00 05 01 02.
Baytlar basligiyla(uint32_t n, const Baytlar& govde = {}) {
    Baytlar c;
    c.reserve(4 + govde.size());
    for (int kayma : {24, 16, 8, 0}) c.push_back(static_cast<uint8_t>(n >> kayma));
    c.insert(c.end(), govde.begin(), govde.end());
    return c;
}

// The i >> 8 term keeps the pattern from repeating every 256 bytes: index 0 gives 0 but index 256
// gives 1. A block that is lost or moved therefore shows up in the comparison.
Baytlar desenli(std::size_t n) {
    Baytlar b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    return b;
}

// A body of exactly n bytes: tag 2, a 3-byte count, then the signature bytes.
Kontrol govdesi_tam(std::size_t n) {
    // The 4 holds only while the count n - 4 takes three varint bytes, that is from 16384 to
    // 2097151. The sizes used below, 1048576 and 1048577, are within that.
    return HostKaniti{Baytlar(n - 4, 0x5A)};
}

Merhaba merhaba_ornegi() {
    Anahtar acik;
    acik.fill(0x42);
    return Merhaba{123456789, "Ayşe", acik, "bilinmiyor", false, true};
}

// Turns the outcome of a finished coroutine into text that can be compared; success gives "(hata
// yok)", which matches no expected message. Only Hata is caught, so another exception type still
// fails the test. get() empties the future, so call this once per future.
std::string hata_metni_al(auto&& gelecek) {
    try {
        gelecek.get();
    } catch (const Hata& h) {
        return h.what();
    }
    return "(hata yok)";
}

TEST_F(Akis, SinirdakiBoyuttaCerceveOkunur) {
    // A body this large may not fit in the socket buffer, so the writer can need the reader to
    // drain it. Both are started before `calistir` for that reason; running the write alone first
    // could hang.
    const Baytlar govde = desenli(azami_cerceve);
    auto yazma = baslat(ham_yaz(basligiyla(azami_cerceve, govde)));
    auto okuma = baslat(cerceve_oku(b));
    calistir();
    yazma.get();
    EXPECT_EQ(okuma.get(), std::optional<Baytlar>(govde));
}

TEST_F(Akis, SiniriAsanCerceveReddedilirVeGovdeOkunmaz) {
    struct Ornek {
        uint32_t uzunluk;
        const char* metin;
    };
    // The first length is one above the limit, the second the largest that four bytes can hold.
    // Only three body bytes follow, so a reader that waited for the announced body would never
    // finish.
    for (const auto& o : {Ornek{1'048'577, "çerçeve çok büyük (1048577 bayt)"},
                          Ornek{0xFFFFFFFF, "çerçeve çok büyük (4294967295 bayt)"}}) {
        SCOPED_TRACE(o.uzunluk);
        // The previous pass left the context stopped, and run() would return at once without this.
        // On the first pass it changes nothing.
        io.restart();
        auto yazma = baslat(ham_yaz(basligiyla(o.uzunluk, {'A', 'B', 'C'})));
        auto okuma = baslat(cerceve_oku(b));
        calistir();
        yazma.get();
        EXPECT_EQ(hata_metni_al(okuma), o.metin);
        // Nothing behind the length was consumed.
        io.restart();
        auto kalan = baslat(ham_oku(3));
        calistir();
        // Reading the three bytes back also leaves the socket empty for the next case.
        EXPECT_EQ(kalan.get(), (Baytlar{'A', 'B', 'C'}));
    }
}

TEST_F(Akis, BosCerceveBosGovdedirAmaKontrolOlmaz) {
    auto yazma = baslat(ham_yaz(basligiyla(0)));
    auto okuma = baslat(cerceve_oku(b));
    calistir();
    yazma.get();
    // The optional holds an empty body here. That differs from an empty optional, which stands for
    // a stream that ended between frames.
    EXPECT_EQ(okuma.get(), std::optional<Baytlar>(Baytlar{}));

    io.restart();
    auto yazma2 = baslat(ham_yaz(basligiyla(0)));
    // The same empty frame is an error as a message, because a Kontrol needs at least its tag
    // byte.
    auto kontrol = baslat(oku<Kontrol>(b));
    calistir();
    yazma2.get();
    EXPECT_EQ(hata_metni_al(kontrol), hata_metni(KodlamaHatasi::EksikVeri));
}

TEST_F(Akis, YarimKalanAkisAkisSonuHatasiVerir) {
    const std::string akis_sonu = asio::error::make_error_code(asio::error::eof).message();
    struct Ornek {
        const char* ad;
        Baytlar baytlar;
    };
    // The cuts fall in the two places where a frame can break: after two of the four length bytes,
    // and after two of five announced body bytes.
    const std::vector<Ornek> ornekler = {
        {"uzunlugun_iki_bayti", {0x00, 0x00}},
        {"govdenin_yarisi", basligiyla(5, {1, 2})},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        // Each case closes its writer, which ends that stream for good, so it gets its own context
        // and pair instead of the fixture's.
        asio::io_context io2;
        Soket yazan(io2), okuyan(io2);
        asio::local::connect_pair(yazan, okuyan);
        // A blocking write is enough because these few bytes fit in the socket buffer. Closing
        // afterwards does not discard them: the reader gets them first and the end of stream
        // after.
        asio::write(yazan, asio::buffer(o.baytlar));
        yazan.close();
        auto okuma = asio::co_spawn(io2, cerceve_oku(okuyan), asio::use_future);
        io2.run();
        EXPECT_EQ(hata_metni_al(okuma), akis_sonu);
    }
}

TEST_F(Akis, CerceveArasindaBitenAkisMesajsizdir) {
    // Between frames a clean end means the peer has nothing more: no frame,
    // no error. Reading a message there is still an error.
    asio::io_context io2;
    Soket yazan(io2), okuyan(io2);
    asio::local::connect_pair(yazan, okuyan);
    asio::write(yazan, asio::buffer(basligiyla(2, {7, 8})));
    yazan.close();
    // The lambda itself is passed here, not the awaitable it returns, so co_spawn keeps it alive
    // while it runs and no named variable is needed. The captured locals outlive io2.run().
    auto okuma = asio::co_spawn(
        io2,
        [&]() -> asio::awaitable<std::vector<std::optional<Baytlar>>> {
            std::vector<std::optional<Baytlar>> sonuc;
            sonuc.push_back(co_await cerceve_oku(okuyan));
            sonuc.push_back(co_await cerceve_oku(okuyan));
            co_return sonuc;
        },
        asio::use_future);
    io2.run();
    EXPECT_EQ(okuma.get(), (std::vector<std::optional<Baytlar>>{Baytlar{7, 8}, std::nullopt}));

    asio::io_context io3;
    Soket yazan3(io3), okuyan3(io3);
    asio::local::connect_pair(yazan3, okuyan3);
    yazan3.close();
    auto mesaj = asio::co_spawn(io3, oku<Kontrol>(okuyan3), asio::use_future);
    io3.run();
    EXPECT_EQ(hata_metni_al(mesaj), asio::error::make_error_code(asio::error::eof).message());
}

TEST_F(Akis, YazTekCerceveYazar) {
    auto yazma = baslat(yaz(a, Kontrol{Ayril{}}));
    auto okuma = baslat(ham_oku(5));
    calistir();
    yazma.get();
    // Length 1 in four bytes, then the tag 0x10 alone, since Ayril has no fields.
    EXPECT_EQ(okuma.get(), (Baytlar{0x00, 0x00, 0x00, 0x01, 0x10}));
}

TEST_F(Akis, ArdArdaMesajlarSinirlarindanAyrilir) {
    // Bodies of different sizes, two of them only a tag byte, so that a reader taking one byte too
    // many or too few would spoil the message after it.
    const std::vector<Kontrol> mesajlar = {
        merhaba_ornegi(),
        Sonuc{false, "Şifre yanlış", false, false, false},
        AnahtarKareIste{},
        Liste{"/ev", {dosya::DizinOgesi{"belge.txt", false, 12, 1700000000}}, std::nullopt},
        Ayril{},
    };
    auto yazma_isi = [&]() -> asio::awaitable<void> {
        // Each write is awaited before the next begins, so the frames cannot interleave on the
        // stream.
        for (const auto& m : mesajlar) co_await yaz(a, m);
    };
    auto yazma = baslat(yazma_isi());
    auto okuma_isi = [&]() -> asio::awaitable<std::vector<Kontrol>> {
        std::vector<Kontrol> gelen;
        // The count comes from the list because the writer stays open: one read more would wait
        // forever.
        for (std::size_t i = 0; i < mesajlar.size(); ++i) gelen.push_back(co_await oku<Kontrol>(b));
        co_return gelen;
    };
    auto okuma = baslat(okuma_isi());
    calistir();
    yazma.get();
    EXPECT_EQ(okuma.get(), mesajlar);
}

TEST_F(Akis, SinirdakiGovdeYazilirAsaniYazilmazVeAkisKullanilabilirKalir) {
    const Kontrol tam = govdesi_tam(azami_cerceve);
    const Kontrol fazla = govdesi_tam(azami_cerceve + 1);
    // These two checks guard the size arithmetic of `govdesi_tam`. If it were off by one, the rest
    // would pass or fail at the wrong boundary, so the test stops here.
    ASSERT_EQ(kodla(tam).size(), azami_cerceve);
    ASSERT_EQ(kodla(fazla).size(), azami_cerceve + 1);

    std::string yazma_hatasi;
    auto yazma_isi = [&]() -> asio::awaitable<void> {
        // The refusal is caught inside the coroutine so that the same socket can be written to
        // again. Had the refused message left even its length on the stream, the first read below
        // would not give KareAlindi.
        try {
            co_await yaz(a, fazla);
        } catch (const Hata& h) {
            yazma_hatasi = h.what();
        }
        co_await yaz(a, Kontrol{KareAlindi{7}});
        co_await yaz(a, tam);
    };
    auto yazma = baslat(yazma_isi());
    auto okuma_isi = [&]() -> asio::awaitable<std::vector<Kontrol>> {
        std::vector<Kontrol> gelen;
        gelen.push_back(co_await oku<Kontrol>(b));
        gelen.push_back(co_await oku<Kontrol>(b));
        co_return gelen;
    };
    auto okuma = baslat(okuma_isi());
    calistir();
    yazma.get();
    EXPECT_EQ(yazma_hatasi, "çerçeve çok büyük (1048577 bayt)");
    EXPECT_EQ(okuma.get(), (std::vector<Kontrol>{KareAlindi{7}, tam}));
}

TEST_F(Akis, KapaliKarsiTarafaYazmakAkisinHatasiniVerir) {
    // On a local socket the writer learns of the closed peer at once, so the very first write
    // already fails.
    b.close();
    auto yazma = baslat(yaz(a, Kontrol{Ayril{}}));
    calistir();
    EXPECT_EQ(hata_metni_al(yazma),
              asio::error::make_error_code(asio::error::broken_pipe).message());
}

// ---- The hello and its extension ----

TEST_F(Akis, MerhabaYazEkiAyniCerceveyeKoyar) {
    const Kontrol merhaba = merhaba_ornegi();
    Baytlar govde = kodla(merhaba);
    // The extension is one varint after the message and is counted in the frame length. The byte
    // is written out by hand, so it has to change together with protokol_seviyesi.
    govde.push_back(0x03);
    const Baytlar beklenen = basligiyla(static_cast<uint32_t>(govde.size()), govde);

    auto yazma = baslat(merhaba_yaz(a, merhaba, MerhabaEki{protokol_seviyesi}));
    auto okuma = baslat(ham_oku(beklenen.size()));
    calistir();
    yazma.get();
    EXPECT_EQ(okuma.get(), beklenen);
}

TEST_F(Akis, MerhabaOkuEkinSeviyesiniVerir) {
    struct Ornek {
        const char* ad;
        Baytlar ek;
        uint16_t seviye;
    };
    // 80 80 04 is 4 << 14 = 65536, one more than 16 bits hold, and falls back to level 1 just like
    // a missing extension. After a readable level, further bytes are ignored.
    const std::vector<Ornek> ornekler = {
        {"ek_yok", {}, 1},
        {"seviye_2", {0x02}, 2},
        {"16_biti_asan_varint", {0x80, 0x80, 0x04}, 1},
        {"seviye_3_sonrasi_yok_sayilir", {0x03, 0xFF, 0xFF}, 3},
    };
    const Kontrol merhaba = merhaba_ornegi();
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        Baytlar govde = kodla(merhaba);
        govde.insert(govde.end(), o.ek.begin(), o.ek.end());
        io.restart();
        auto yazma = baslat(ham_yaz(basligiyla(static_cast<uint32_t>(govde.size()), govde)));
        auto okuma = baslat(merhaba_oku(b));
        calistir();
        yazma.get();
        GelenMerhaba gelen = okuma.get();
        EXPECT_EQ(gelen.mesaj, merhaba);
        EXPECT_EQ(gelen.ek.seviye, o.seviye);
    }
}

TEST_F(Akis, MerhabaYazIleMerhabaOkuGidipDoner) {
    auto yazma = baslat(merhaba_yaz(a, Kontrol{merhaba_ornegi()}, MerhabaEki{2}));
    auto okuma = baslat(merhaba_oku(b));
    calistir();
    yazma.get();
    GelenMerhaba gelen = okuma.get();
    EXPECT_EQ(gelen.mesaj, Kontrol{merhaba_ornegi()});
    EXPECT_EQ(gelen.ek.seviye, 2);
}

TEST_F(Akis, OkuEkliMerhabadaYalnizMerhabayiGorur) {
    auto yazma_isi = [&]() -> asio::awaitable<void> {
        // The extension byte belongs to the first frame, so plain `oku` has to drop it with that
        // frame. Ayril arriving intact shows that it did not leak into the next one.
        co_await merhaba_yaz(a, Kontrol{merhaba_ornegi()}, MerhabaEki{3});
        co_await yaz(a, Kontrol{Ayril{}});
    };
    auto yazma = baslat(yazma_isi());
    auto okuma_isi = [&]() -> asio::awaitable<std::vector<Kontrol>> {
        std::vector<Kontrol> gelen;
        gelen.push_back(co_await oku<Kontrol>(b));
        gelen.push_back(co_await oku<Kontrol>(b));
        co_return gelen;
    };
    auto okuma = baslat(okuma_isi());
    calistir();
    yazma.get();
    EXPECT_EQ(okuma.get(), (std::vector<Kontrol>{merhaba_ornegi(), Ayril{}}));
}

TEST_F(Akis, MerhabaOkuBozukKontroluHataSayar) {
    // 0x21 is tag 33, one past the last message, while 03 alone would be a good extension. A bad
    // extension only lowers the level, but a bad message must fail.
    auto yazma = baslat(ham_yaz(basligiyla(2, {0x21, 0x03})));
    auto okuma = baslat(merhaba_oku(b));
    calistir();
    yazma.get();
    EXPECT_EQ(hata_metni_al(okuma), hata_metni(KodlamaHatasi::GecersizDeger));
}

}  // namespace
}  // namespace cekirdek::mesaj
