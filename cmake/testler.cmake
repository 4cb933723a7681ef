# movra_testleri(DIZIN <dir> KUTUPHANELER <libs...>)
# Every <dir>/*_test.cpp becomes one test executable. Its CTest label is the
# module name (the file name without "_test"), unless the file has a line
# "// etiket: <label>" among its first lines. A line "// maliyet: <seconds>"
# there gives its tests that cost, so that a parallel run starts them first:
# a fresh build has no timings of its own, and a long test started last
# keeps the whole run waiting for it. A line "// islemci: <n>" makes each of
# its tests count as n processors in a parallel run.
# MOVRA_TEST_PROGRAMLARI, when set, names the only test programs to build
# (e.g. "ayar_sayfasi_x11_test"): a build that is there for something else
# can still carry the few tests it must run.
# Without this CTest finds no tests at all; it must run in the top directory,
# which is where this file is included.
if(MOVRA_TESTLER)
  enable_testing()
endif()
set(MOVRA_TEST_PROGRAMLARI "" CACHE STRING "Yalnız bu test programlarını derle (boş: hepsi)")

function(movra_testleri)
  cmake_parse_arguments(A "" "DIZIN" "KUTUPHANELER" ${ARGN})
  if(NOT MOVRA_TESTLER)
    return()
  endif()
  file(GLOB dosyalar CONFIGURE_DEPENDS ${A_DIZIN}/*_test.cpp)
  foreach(dosya ${dosyalar})
    get_filename_component(ad ${dosya} NAME_WE)
    if(MOVRA_TEST_PROGRAMLARI AND NOT ad IN_LIST MOVRA_TEST_PROGRAMLARI)
      continue()
    endif()
    string(REGEX REPLACE "_test$" "" etiket ${ad})
    file(STRINGS ${dosya} satir LIMIT_COUNT 1 REGEX "^// etiket: ")
    if(satir)
      string(REGEX REPLACE "^// etiket: *([a-z0-9_]+).*$" "\\1" etiket "${satir}")
    endif()
    file(STRINGS ${dosya} maliyet_satiri LIMIT_COUNT 1 REGEX "^// maliyet: ")
    set(maliyet 0)
    if(maliyet_satiri)
      string(REGEX REPLACE "^// maliyet: *([0-9]+).*$" "\\1" maliyet "${maliyet_satiri}")
    endif()
    add_executable(${ad} ${dosya})
    target_link_libraries(${ad} PRIVATE ${A_KUTUPHANELER} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${ad} PRIVATE MOVRA_KAYNAK_DIZINI="${CMAKE_SOURCE_DIR}"
                                             MOVRA_DERLEME_DIZINI="${CMAKE_BINARY_DIR}")
    # The code under test keeps the build's optimisation (it lives in the
    # libraries); the test files themselves, heavy with coroutines and
    # GoogleTest macros, compile at -Og in about 65 % of the -O2 time.
    target_compile_options(${ad} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
    # Under the sanitizers the test files leave out UBSan's pointer checks
    # (null, alignment, object size): together they cost about 40 % of a
    # test file's compile time, and the code under test, in the libraries,
    # keeps them; ASan still checks every access of the test files, null
    # dereferences and object bounds included.
    if(MOVRA_SANITIZE)
      target_compile_options(${ad} PRIVATE -fno-sanitize=null,alignment,object-size)
    endif()
    # A pipeline test runs a host's encoder and a viewer's decoder at once
    # and adapts its rate to how fast they keep up: it counts as two
    # processors, so a parallel run does not starve it into another mode.
    set(islemci 1)
    if(etiket STREQUAL "dongu")
      set(islemci 2)
    endif()
    # A file that runs several programs at once (a window, its viewer, a
    # host, an X server) says so with "// islemci: <n>".
    file(STRINGS ${dosya} islemci_satiri LIMIT_COUNT 1 REGEX "^// islemci: ")
    if(islemci_satiri)
      string(REGEX REPLACE "^// islemci: *([0-9]+).*$" "\\1" islemci "${islemci_satiri}")
    endif()
    gtest_discover_tests(${ad}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${etiket} TIMEOUT 300 PROCESSORS ${islemci} COST ${maliyet})
  endforeach()
endfunction()
