/*
 * Enables click-through on focus before starting SDL's video and events, and turns a failed start
 * into an exception.
 */
#include "goruntuleyici/sdl_kurulumu.h"

#include <SDL.h>

#include "cekirdek/hata.h"

namespace movra_connect::goruntuleyici {

void sdl_kur() {
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return;
    const char* h = SDL_GetError();
    throw cekirdek::Hata(h && *h ? h : "bilinmeyen SDL hatası");
}

}  // namespace movra_connect::goruntuleyici
