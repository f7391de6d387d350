/*
 * Turns typed text into exact integer fractions and counts, and does the frame arithmetic on them
 * without floating point. Both parsers accept digits through parseDigits and throw HostError
 * otherwise. The clock divides by the numerator, so it relies on the positive, reduced terms
 * parseRate returns.
 */
#include "host/rate.h"

#include <charconv>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "host/error.h"

namespace vexfx::host {

namespace {

__extension__ using Int128 = __int128;
__extension__ using Uint128 = unsigned __int128;

// Digits only (no sign, no spaces), and the value fits.
bool parseDigits(std::string_view text, int64_t& out) {
  // The digit test comes first because from_chars would accept a leading minus sign.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && stop == end;
}

}  // namespace

Rational parseRate(const std::string& text) {
  const auto notARate = [&] { return HostError("'" + text + "' is not a frame rate (e.g. 30, 29.97, 30000/1001)"); };
  const std::string_view all = text;
  int64_t num = 0, den = 1;
  if (const size_t slash = all.find('/'); slash != std::string_view::npos) {
    if (!parseDigits(all.substr(0, slash), num) || !parseDigits(all.substr(slash + 1), den)) throw notARate();
  } else if (const size_t dot = all.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = all.substr(dot + 1);
    int64_t integral = 0, decimals = 0;
    // An empty whole part counts as 0, so ".5" is accepted, while "30." fails on its empty
    // fraction.
    if ((dot != 0 && !parseDigits(all.substr(0, dot), integral)) || fraction.size() > 6 ||
        !parseDigits(fraction, decimals)) {
      throw notARate();
    }
    // One factor of ten per written digit keeps leading zeros: "23.05" becomes 2305/100.
    for (size_t i = 0; i < fraction.size(); ++i) den *= 10;
    // integral * den + decimals: "99999999999999999.5" would not fit.
    if (__builtin_mul_overflow(integral, den, &num) || __builtin_add_overflow(num, decimals, &num)) {
      throw HostError("'" + text + "' is outside 1/1000 to 1000 frames a second");
    }
  } else if (!parseDigits(all, num)) {
    throw notARate();
  }
  if (den == 0) throw notARate();
  // Compared as products in 128 bits: num / den >= 1 / 1000 and num / den <= 1000.
  const Int128 wide = num, wideDen = den;
  // Either term may be near 2^63, so multiplying by 1000 needs the wider type; both limits
  // themselves are accepted.
  if (num == 0 || wide * kMinRateSeconds < wideDen * kMinRateFramesPer || wide > wideDen * kMaxRateFramesPerSecond) {
    throw HostError("'" + text + "' is outside 1/1000 to 1000 frames a second");
  }
  const int64_t common = std::gcd(num, den);
  const Rational rate{num / common, den / common};
  // Tested after reducing, so 4294967296/4294967296 passes as 1/1.
  if (rate.num > kMaxRateTerm || rate.den > kMaxRateTerm) {
    throw HostError("'" + text + "' has terms too large to store (at most " + std::to_string(kMaxRateTerm) +
                    " each after reducing)");
  }
  return rate;
}

int64_t parseFrameCount(const std::string& text) {
  int64_t count = 0;
  if (!parseDigits(text, count)) {
    // parseDigits fails alike for bad characters and overflow; non-empty text of digits alone can
    // only have overflowed.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    throw HostError("'" + text + "' " +
                    (digits ? "is too large (at most 9223372036854775807)" : "is not a whole number of frames"));
  }
  return count;
}

uint32_t frameClockMs(int64_t index, Rational rate) {
  // index < 2^63, den < 2^31 and 1000 < 2^10: the product stays below 2^104, well inside 128 bits.
  // At 30000/1001 frame 30 is at 30 * 1000 * 1001 / 30000 = 1001 ms.
  if (index < 0) index = 0;
  const Uint128 product = static_cast<Uint128>(index) * 1000u * static_cast<uint64_t>(rate.den);
  // The division rounds down and the cast keeps the low 32 bits: at 1/1, frame 4294968 starts at
  // 4294968000 ms and yields 704.
  return static_cast<uint32_t>(product / static_cast<uint64_t>(rate.num));
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both terms have the same sign, so the sign of b tells which end was
  // passed.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace vexfx::host
