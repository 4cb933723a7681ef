// Included by one file of a test binary that opens windows in-process.
// SDL, Mesa and the X libraries (loaded and unloaded again at SDL_Quit, so
// that their frames have no names left) keep allocations for the life of
// the process: sanitizer builds of such a binary do not check for leaks.
// The suppressions hold where the environment turns leak checking on
// anyway (the test command does, for every binary).
#pragma once

extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\nleak:libSDL2\nleak:libGL\nleak:libGLX\nleak:libdbus\n"
           "leak:libasan.so\n";
}
