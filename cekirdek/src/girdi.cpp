#include "cekirdek/girdi.h"

namespace cekirdek::girdi {

std::string duzen_kimligi() {
    // No peer acts on the layout text; naming an X keyboard map here would
    // only tell the viewer something it cannot use.
    return "bilinmiyor";
}

}  // namespace cekirdek::girdi
