// etiket: dosya
// The file transfer's SHA-256: the FIPS 180-4 example vectors, and agreement
// with an independent implementation (Nettle) on random inputs fed in random
// pieces, copies and restarts included; the same again with libcrypto held
// to its code for processors without the SHA extensions (and without AVX2,
// and without AVX and SSSE3), which this machine might otherwise never run.
#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/dosya.h"

namespace {

using cekirdek::dosya::onaltilik;
using cekirdek::dosya::Ozet;
using cekirdek::dosya::Sha256;

std::span<const uint8_t> baytlar(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Ozet nettle_ozeti(std::span<const uint8_t> veri) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, veri.size(), veri.data());
    Ozet o{};
    sha256_digest(&ctx, o.size(), o.data());
    return o;
}

TEST(Sha256, Fips180Ornekleri) {
    struct Ornek {
        std::string girdi;
        const char* ozet;
    };
    const std::vector<Ornek> ornekler = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.girdi.substr(0, 16));
        Sha256 h;
        h.ekle(baytlar(o.girdi));
        EXPECT_EQ(onaltilik(h.bitir()), o.ozet);
        // The object starts over after bitir.
        h.ekle(baytlar(o.girdi));
        EXPECT_EQ(onaltilik(h.bitir()), o.ozet);
    }
}

TEST(Sha256, RastgeleParcalarNettleIleAyni) {
    std::mt19937_64 rastgele(20261216);
    for (int tur = 0; tur < 200; ++tur) {
        const std::size_t boy = rastgele() % (tur < 150 ? 300 : 3'000'000);
        std::vector<uint8_t> veri(boy);
        for (auto& b : veri) b = static_cast<uint8_t>(rastgele());
        SCOPED_TRACE(boy);

        Sha256 h;
        std::size_t verilen = 0;
        while (verilen < boy) {
            std::size_t n = std::min<std::size_t>(boy - verilen, rastgele() % 70'000);
            h.ekle(std::span(veri).subspan(verilen, n));
            verilen += n;
        }
        EXPECT_EQ(h.bitir(), nettle_ozeti(veri));
    }
}

TEST(Sha256, KopyaVeTasima) {
    const std::string on = "ilk yarı ", son = "ikinci yarı";
    Sha256 a;
    a.ekle(baytlar(on));
    Sha256 kopya(a);  // carries the state so far, then goes its own way
    a.ekle(baytlar(son));
    kopya.ekle(baytlar("başka"));
    EXPECT_EQ(a.bitir(), nettle_ozeti(baytlar(on + son)));
    EXPECT_EQ(kopya.bitir(), nettle_ozeti(baytlar(on + "başka")));

    Sha256 b;
    b.ekle(baytlar(on));
    Sha256 tasinan(std::move(b));
    tasinan.ekle(baytlar(son));
    Sha256 atanan;
    atanan = tasinan;
    EXPECT_EQ(tasinan.bitir(), nettle_ozeti(baytlar(on + son)));
    EXPECT_EQ(atanan.bitir(), nettle_ozeti(baytlar(on + son)));
}

// libcrypto reads OPENSSL_ia32cap once, when it is loaded, so each mask
// needs a process of its own: this test program again, running only the
// cases above. The masks clear processor capability bits in libcrypto's
// view: after the colon CPUID leaf 7 (EBX bit 29 SHA, bit 5 AVX2), before
// it leaf 1 with ECX in the upper half (bit 28 AVX, bit 9 SSSE3).
TEST(Sha256, SHAUzantisizIslemciYollari) {
    const std::vector<std::string> maskeler = {
        ":~0x20000000",
        ":~0x20000020",
        "~0x1000020000000000:~0x20000020",
    };
    for (const auto& maske : maskeler) {
        SCOPED_TRACE(maske);
        std::string program = "/proc/self/exe";
        std::string suzgec =
            "--gtest_filter=Sha256.Fips180Ornekleri:Sha256.RastgeleParcalarNettleIleAyni";
        std::string ortam_maske = "OPENSSL_ia32cap=" + maske;
        std::vector<char*> argv{program.data(), suzgec.data(), nullptr};
        std::vector<char*> envp{ortam_maske.data()};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("OPENSSL_ia32cap=", 0) != 0) envp.push_back(*e);
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()),
                  0);
        int durum = 0;
        ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
        EXPECT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << "durum " << durum;
    }
}

}  // namespace
