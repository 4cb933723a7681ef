// Starting SDL the way both of our windows (the main window and the
// viewer) need it. SDL on X11 drops a click that arrives within a few
// milliseconds of the window's focus being taken in, a guess at a
// "click to focus" that X itself never asked for: a first click soon after
// the window appears or gets the focus back was then lost, on a button or
// on the remote screen alike. Here every click counts, as in the desktop's
// other programs.
#pragma once

namespace movra_connect::goruntuleyici {

// Sets our hints, then initialises SDL's video and events; throws
// cekirdek::Hata with SDL's text when SDL cannot start. Each successful call
// is balanced by SDL_Quit.
void sdl_kur();

}  // namespace movra_connect::goruntuleyici
