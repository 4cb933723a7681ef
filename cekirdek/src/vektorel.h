// MOVRA_VEKTOREL marks a hot loop to be compiled for the wider vector units
// too, the best one picked at load time. Such loops are written so that the
// compiler vectorises them, which needs the full vectoriser rather than the
// cheap one of -O2. The thread sanitizer cannot run the load-time selectors,
// so its builds take the plain loops. Private to the core's sources.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MOVRA_VEKTOREL \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("O3")))
#else
#define MOVRA_VEKTOREL
#endif
