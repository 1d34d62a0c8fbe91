# cmake -DINPUT=lpc_ramtest.bin -DOUTPUT=LpcRamTestImage.cpp -P WriteImageSource.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
set(lines "")
set(at 0)
while(at LESS digits)
  string(SUBSTRING "${hex}" ${at} 32 chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " chunk "${chunk}")
  string(STRIP "${chunk}" chunk)
  string(APPEND lines "    ${chunk}\n")
  math(EXPR at "${at} + 32")
endwhile()
file(WRITE ${OUTPUT}
"// Made from ramtest.s by the target update_lpc_ramtest_image; do not edit.
#include \"LpcRamTestImage.h\"

namespace brimvo {

const std::array<std::uint8_t, ${size}> LpcRamTestImage = {
${lines}};

}  // namespace brimvo
")
