// etiket: pano
// The `pano-dosyalar` command, run as a process against a private Xvfb.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "xvfb.h"

namespace {

struct Sonuc {
    std::string cikti;
    int durum;
};

// Runs the command through the shell and gathers both output streams in one text. The status stays
// -1 if the pipe cannot be opened or the process did not exit normally, so it cannot be mistaken
// for an exit code.
Sonuc calistir(const std::string& komut) {
    Sonuc s{{}, -1};
    FILE* p = ::popen((komut + " 2>&1").c_str(), "r");
    if (p == nullptr) return s;
    char tampon[1024];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, p)) > 0) s.cikti.append(tampon, n);
    int d = ::pclose(p);
    s.durum = WIFEXITED(d) ? WEXITSTATUS(d) : -1;
    return s;
}

TEST(PanoDosyalarKomutu, ListeyiJsonOlarakYazar) {
    platform::sinama::XvfbSunucusu x(320, 240);
    const std::string ortam = "DISPLAY=" + x.ad() + " ";
    const std::string program = std::string(MOVRA_DERLEME_DIZINI) + "/uygulama/movra-connect";
    // The list is used as printf's format, hence the doubled percent signs: %%20 reaches the
    // clipboard as %20 and is read back as a space. The wait is needed because xclip serves the
    // selection from the background.
    auto koy = [&](const std::string& liste) {
        std::string komut = "printf '" + liste + "' | " + ortam +
                            "xclip -selection clipboard -t text/uri-list -i >/dev/null 2>&1";
        ASSERT_EQ(std::system(komut.c_str()), 0);
        ASSERT_TRUE(platform::sinama::kosulu_bekle([&] {
            return calistir(ortam + "xclip -selection clipboard -t TARGETS -o")
                       .cikti.find("text/uri-list") != std::string::npos;
        }));
    };

    Sonuc bos = calistir(ortam + program + " pano-dosyalar");
    EXPECT_EQ(bos.cikti, "[]\n");
    EXPECT_EQ(bos.durum, 0);

    koy("file:///tmp/a%%20b\\r\\nfile:///tmp/%%C3%%A7\\r\\n");
    Sonuc iki = calistir(ortam + program + " pano-dosyalar");
    EXPECT_EQ(iki.cikti, "[\"/tmp/a b\",\"/tmp/ç\"]\n");
    EXPECT_EQ(iki.durum, 0);

    // A path that is not UTF-8 cannot become a JSON string: an error, and
    // nothing on standard output.
    koy("file:///tmp/%%FF\\r\\n");
    Sonuc bozuk = calistir(ortam + program + " pano-dosyalar");
    // The text holds both streams, so finding the prefix at position 0 also shows that nothing was
    // printed ahead of the error.
    EXPECT_EQ(bozuk.cikti.rfind("Hata: ", 0), 0u) << bozuk.cikti;
    EXPECT_EQ(bozuk.durum, 1);
}

}  // namespace
