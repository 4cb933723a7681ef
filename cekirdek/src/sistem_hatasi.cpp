/*
 * Turns errno values and std::error_code objects into Turkish reasons, and joins a path with such
 * a reason into a Hata that is returned, not thrown. Numbers go through one fixed table first, and
 * a number outside it falls back to the system's own message. The error_code overloads take the
 * errno route only where the category allows it.
 */
#include "cekirdek/sistem_hatasi.h"

#include <cerrno>

namespace cekirdek {

namespace {

const char* bilinen_neden(int kod) {
    switch (kod) {
        case ENOENT:
            return "böyle bir dosya ya da klasör yok";
        case EACCES:
            return "erişim izni yok";
        case EPERM:
            return "bu işleme izin verilmiyor";
        case EISDIR:
            return "bu bir klasör, dosya değil";
        case ENOTDIR:
            return "yolun bir parçası klasör değil";
        case EROFS:
            return "dosya sistemi salt okunur";
        case ENOSPC:
            return "diskte yer kalmadı";
        case EDQUOT:
            return "disk kotası doldu";
        case EEXIST:
            return "bu adda bir dosya zaten var";
        case ENOTEMPTY:
            return "klasör boş değil";
        case ENAMETOOLONG:
            return "ad çok uzun";
        case ELOOP:
            return "çok fazla sembolik bağlantı";
        case EMFILE:
        case ENFILE:
            return "açık dosya sınırına ulaşıldı";
        case EFBIG:
            return "dosya çok büyük";
        case EIO:
            return "giriş/çıkış hatası";
        case EBUSY:
            return "kaynak meşgul";
        case ETXTBSY:
            return "dosya kullanımda";
        case EXDEV:
            return "dosyalar ayrı dosya sistemlerinde";
        case ENOMEM:
            return "bellek yetmedi";
        case EINVAL:
            return "geçersiz değer";
        default:
            // A null result is what sends sistem_nedeni to its numbered fallback text, so this
            // must not become a generic string.
            return nullptr;
    }
}

}  // namespace

std::string sistem_nedeni(int kod) {
    if (const char* neden = bilinen_neden(kod)) return neden;
    return "sistem hatası " + std::to_string(kod) + ": " + std::system_category().message(kod);
}

std::string sistem_nedeni(const std::error_code& kod) {
    // For these two categories the value is read as an errno number; in another library's category
    // the value 2 need not mean ENOENT, so its own message is used instead of the table.
    if (kod.category() == std::generic_category() || kod.category() == std::system_category())
        return sistem_nedeni(kod.value());
    return kod.message();
}

Hata dosya_hatasi(const std::filesystem::path& yol, int kod) {
    return Hata(yol.string() + ": " + sistem_nedeni(kod));
}

Hata dosya_hatasi(const std::filesystem::path& yol, const std::error_code& kod) {
    return Hata(yol.string() + ": " + sistem_nedeni(kod));
}

}  // namespace cekirdek
