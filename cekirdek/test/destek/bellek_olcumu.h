// The memory of the whole process, for the tests and benchmarks that bound
// what a piece of code keeps: the heap in use, the same in a plain and in a
// sanitizer build (freed memory counts as freed, whatever the allocator
// keeps mapped, as the C library does, or holds back in quarantine, as
// AddressSanitizer does), and the resident memory.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

// The sanitizer runtime's own count of the heap in use. GCC ships the
// runtime but not its interface headers; weak, so that a build without the
// runtime links too (the address is then null).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace sinama {

// Bytes of heap in use now.
inline std::size_t yigin_bayti() {
    if (&__sanitizer_get_current_allocated_bytes != nullptr)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Resident bytes now; 0 when they cannot be read.
inline std::size_t yerlesik_bayt() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long toplam = 0, yerlesik = 0;
    const int n = std::fscanf(f, "%lu %lu", &toplam, &yerlesik);
    std::fclose(f);
    return n == 2 ? yerlesik * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace sinama
