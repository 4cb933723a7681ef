# Script half of movra_gomulu_dosya: writes GIRDI's bytes as a C++ array
# named SEMBOL into CIKTI. Run with cmake -P at build time.
file(READ "${GIRDI}" onaltilik HEX)
string(LENGTH "${onaltilik}" uzunluk)
math(EXPR boyut "${uzunluk} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," baytlar "${onaltilik}")
file(WRITE "${CIKTI}.yeni"
  "// Generated from ${GIRDI}; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n"
  "extern \"C\" const std::uint8_t ${SEMBOL}[];\n"
  "extern \"C\" const std::size_t ${SEMBOL}_boyut;\n"
  "alignas(16) const std::uint8_t ${SEMBOL}[] = {\n${baytlar}\n};\n"
  "const std::size_t ${SEMBOL}_boyut = ${boyut};\n")
file(RENAME "${CIKTI}.yeni" "${CIKTI}")
