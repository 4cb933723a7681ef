// The QUIC layer in one include: endpoints (Uc), connections (Baglanti),
// stream halves (GonderYarisi, AlYarisi), configurations and errors.
#pragma once

#include "quic/akis.h"
#include "quic/ayarlar.h"
#include "quic/baglanti.h"
#include "quic/hata.h"
#include "quic/uc.h"
