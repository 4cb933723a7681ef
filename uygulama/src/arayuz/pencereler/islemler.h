// The window's own services for its dialogs: sessions, address-book jobs,
// the data key, number renewal, the service, approvals and the permanent
// password, each carried out on the window state or its host handle.
#pragma once

#include <memory>

#include "arayuz/pencereler/pencereler.h"

namespace movra_connect::arayuz {
struct Arayuz;
}

namespace movra_connect::arayuz::pencereler {

// The services of window `a`, which must outlive them (the window owns them).
std::unique_ptr<Islemler> arayuz_islemleri(Arayuz& a);

}  // namespace movra_connect::arayuz::pencereler
