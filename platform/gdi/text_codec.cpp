// Character decoding through iconv: CP932 (Shift-JIS with the Windows extensions) and Windows-1252.
#include <iconv.h>

#include <cstring>

#include "gdi/font.h"
#include "gdi/utf8.h"

namespace vex::gdi {

namespace {

// One converter per source character set, opened on first use and kept; (iconv_t)-1 if unavailable.
iconv_t converter(bool cp932) {
  static iconv_t fromCp932 = iconv_open("UTF-32LE", "CP932");
  static iconv_t fromCp1252 = iconv_open("UTF-32LE", "CP1252");
  return cp932 ? fromCp932 : fromCp1252;
}

bool usable(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Converts what it can; returns the number of UTF-32 units written. `in` and `inLeft` move past what
// was read.
size_t convert(iconv_t cd, const char*& in, size_t& inLeft, uint32_t* out, size_t outUnits) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* input = const_cast<char*>(in);
  char* output = reinterpret_cast<char*>(out);
  size_t outLeft = outUnits * sizeof(uint32_t);
  iconv(cd, &input, &inLeft, &output, &outLeft);
  in = input;
  return outUnits - outLeft / sizeof(uint32_t);
}

uint32_t fromLittleEndian(uint32_t unit) {
  uint8_t b[4];
  std::memcpy(b, &unit, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

uint32_t decodeCharacter(const uint8_t* bytes, size_t length, bool cp932) {
  if (length == 1 && bytes[0] < 0x80) return bytes[0];
  const iconv_t cd = converter(cp932);
  if (!usable(cd) || length == 0 || length > 2) return 0;
  const char* in = reinterpret_cast<const char*>(bytes);
  size_t inLeft = length;
  uint32_t unit = 0;
  if (convert(cd, in, inLeft, &unit, 1) != 1 || inLeft != 0) return 0;
  return fromLittleEndian(unit);
}

std::string decodeToUtf8(const char* bytes, size_t length, bool cp932) {
  std::string out;
  const iconv_t cd = converter(cp932);
  const char* in = bytes;
  size_t inLeft = length;
  while (inLeft > 0) {
    if (!usable(cd)) {
      // Without a converter only ASCII is known.
      if (static_cast<uint8_t>(*in) < 0x80) out += *in;
      ++in, --inLeft;
      continue;
    }
    uint32_t units[64];
    const size_t made = convert(cd, in, inLeft, units, 64);
    for (size_t i = 0; i < made; ++i) appendUtf8(out, fromLittleEndian(units[i]));
    if (made == 0 && inLeft > 0) ++in, --inLeft;  // a byte that begins no character
  }
  return out;
}

}  // namespace vex::gdi
