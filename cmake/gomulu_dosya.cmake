# movra_gomulu_dosya(<target> <symbol> <file>)
# Builds <file> into <target> as two C symbols, generated at build time:
#   extern "C" const std::uint8_t <symbol>[];
#   extern "C" const std::size_t <symbol>_boyut;
# The file is read where it lies on the build machine (for example a font from
# a Debian package); the program then no longer needs that file at run time.
# Nothing generated is kept in the source tree.
set(MOVRA_GOMULU_BETIK ${CMAKE_CURRENT_LIST_DIR}/gomulu_dosya_yaz.cmake)

function(movra_gomulu_dosya hedef sembol dosya)
  if(NOT EXISTS "${dosya}")
    message(FATAL_ERROR "gömülecek dosya yok: ${dosya}")
  endif()
  set(cikti ${CMAKE_CURRENT_BINARY_DIR}/gomulu/${sembol}.cpp)
  add_custom_command(
    OUTPUT ${cikti}
    COMMAND ${CMAKE_COMMAND} -DGIRDI=${dosya} -DCIKTI=${cikti} -DSEMBOL=${sembol}
            -P ${MOVRA_GOMULU_BETIK}
    DEPENDS ${dosya} ${MOVRA_GOMULU_BETIK}
    COMMENT "gömülü dosya ${sembol}"
    VERBATIM)
  target_sources(${hedef} PRIVATE ${cikti})
endfunction()
