# Every external library comes from Debian and is found through pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(movra_pkg ad)
  pkg_check_modules(${ad} REQUIRED IMPORTED_TARGET ${ARGN})
endfunction()

movra_pkg(SODIUM libsodium)
movra_pkg(ZSTD libzstd)
movra_pkg(OPENH264 openh264)
movra_pkg(TURBOJPEG libturbojpeg)
movra_pkg(SPNG spng)
movra_pkg(ICU icu-uc icu-i18n)
movra_pkg(GNUTLS gnutls)
movra_pkg(NETTLE nettle)
movra_pkg(LIBCRYPTO libcrypto)
movra_pkg(NGTCP2 libngtcp2 libngtcp2_crypto_gnutls)
movra_pkg(CURL libcurl)
movra_pkg(SDL2 sdl2)
movra_pkg(FREETYPE freetype2)
movra_pkg(X11 x11 xext xtst xrandr xfixes xdamage)
movra_pkg(SECRET libsecret-1)
movra_pkg(GIO gio-2.0)
movra_pkg(IMGUI imgui)
movra_pkg(GL gl)

# Standalone Asio, header-only, used with C++20 coroutines.
add_library(asio INTERFACE)
# Asio 1.22 picks aligned_alloc or operator new for its handler memory by
# what a file happened to include first; one allocator everywhere keeps
# allocation and release matched (ASan reports the mix otherwise).
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                          ASIO_DISABLE_STD_ALIGNED_ALLOC)
# Asio 1.22 detects C++20 coroutines for GCC only; clang (the fuzz build)
# has them as well, through libstdc++'s <coroutine>.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()
target_link_libraries(asio INTERFACE Threads::Threads)

find_package(nlohmann_json 3.10 REQUIRED)

if(MOVRA_TESTLER)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(MOVRA_OLCUMLER)
  find_package(benchmark REQUIRED)
endif()
