# Script mode: writes HEADER and SOURCE holding the bytes of INPUT as a string_view.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${HEADER}" "#pragma once\n#include <string_view>\nextern const std::string_view embedded_${SYMBOL};\n")
file(WRITE "${SOURCE}" "#include \"embedded/${SYMBOL}.h\"\nstatic const char ${SYMBOL}_bytes[] = {${bytes} '\\0'};\nconst std::string_view embedded_${SYMBOL}(${SYMBOL}_bytes, ${byte_count});\n")
