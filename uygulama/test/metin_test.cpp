// etiket: metin
// The UTF-8 bridge to ICU and the trimming by Unicode white space that
// display names and pinned targets get.
#include "metin.h"

#include <gtest/gtest.h>

#include <string>

namespace movra_connect::metin {
namespace {

// Each row goes from UTF-8 to an ICU string and back. The count in between is of code points, not
// UTF-16 units: the emoji row must give 3, although its string holds 4 units.
TEST(Metin, Utf8GidipGelirBozukDiziDegisir) {
    struct Ornek {
        const char* ad;
        std::string girdi, beklenen;
        int32_t karakter;
    };
    // The lone lead byte C4 turns into one U+FFFD, so that row counts 2 characters. The FF literal
    // is split in two because a hex escape would swallow the following b as another digit.
    const Ornek ornekler[] = {
        {"bos", "", "", 0},
        {"turkce", "Işığı ĞÜŞÖÇ", "Işığı ĞÜŞÖÇ", 11},
        {"bmp_disi", "a\U0001F600b", "a\U0001F600b", 3},
        {"ic_sifir", std::string("a\0b", 3), std::string("a\0b", 3), 3},
        {"yarim_dizi", "a\xC4", "a\uFFFD", 2},
        {"gecersiz_bayt",
         "\xFF"
         "b",
         "\uFFFD"
         "b",
         2},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        const icu::UnicodeString u = unicode(o.girdi);
        EXPECT_EQ(u.countChar32(), o.karakter);
        EXPECT_EQ(utf8(u), o.beklenen);
    }
}

TEST(Metin, KirpYalnizUclardakiUnicodeBosluguAlir) {
    struct Ornek {
        const char* ad;
        std::string girdi, beklenen;
    };
    // U+0085 and U+2029 have the White_Space property and are cut; U+200B and U+FEFF lack it and
    // stay, although they are just as invisible.
    const Ornek ornekler[] = {
        {"bos", "", ""},
        {"hep_bosluk", " \t\n\r\v\f", ""},
        {"ascii", "  ad \t", "ad"},
        {"ic_bosluk_kalir", " Ayşe  Yılmaz ", "Ayşe  Yılmaz"},
        {"ideografik", "\u3000ad\u3000", "ad"},
        {"bolunmez_ve_em", "\u00A0\u2003ad\u0085\u2029", "ad"},
        {"bmp_disi_uclarda", " \U0001F600x\U0001F600\u3000", "\U0001F600x\U0001F600"},
        {"bosluk_olmayan_ozel", "\u200Bad\uFEFF", "\u200Bad\uFEFF"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        EXPECT_EQ(utf8(kirp(unicode(o.girdi))), o.beklenen);
    }
}

}  // namespace
}  // namespace movra_connect::metin
