/*
 * Turns text options into checked values: frame sizes, durations, start times, bit rates and scale
 * filters. Each parser accepts the whole text or throws a HostError quoting it, so callers get
 * neither a partial result nor a silent default. The numeric forms, apart from calendar dates, go
 * through parseDigits and parseDecimal, which refuse signs, spaces and exponents; the parsers then
 * apply their own ranges. closestWord stands apart: it picks the candidate nearest to a mistyped
 * word and returns an empty string when none is near.
 */
#include "host/parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "host/error.h"

namespace vexfx::host {

namespace {

// The character test comes first because from_chars would accept a minus sign. A number too big
// for int64_t makes from_chars report an error, so it is refused and not wrapped.
bool parseDigits(std::string_view text, int64_t& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && stop == text.data() + text.size();
}

// A decimal number without sign or exponent: "12", "12.5", ".5". Hundreds of digits are a number too:
// too large is refused (strtod gives infinity), too small is the zero or denormal strtod rounds it to.
bool parseDecimal(std::string_view text, double& out) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      text.find('.') != text.rfind('.') || text == ".") {
    return false;
  }
  // strtod needs a terminating zero, which a view into a longer text does not have, hence the
  // copy.
  const std::string digits(text);
  out = std::strtod(digits.c_str(), nullptr);
  return std::isfinite(out);
}

}  // namespace

OutputSize parseSize(const std::string& text) {
  if (text == "input") return OutputSize{true, FrameSize{}};
  const size_t x = text.find('x');
  int64_t width = 0, height = 0;
  // The npos test must come first, since x + 1 would wrap to 0. Splitting at the first 'x' leaves
  // "480x2" as the height of "640x480x2", which parseDigits refuses.
  if (x == std::string::npos || !parseDigits(std::string_view(text).substr(0, x), width) ||
      !parseDigits(std::string_view(text).substr(x + 1), height)) {
    throw HostError("'" + text + "' is not a size (WIDTHxHEIGHT, e.g. 640x480, or input)");
  }
  // The range is checked on the 64-bit values, before the casts to int32_t below could cut them.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw HostError("'" + text + "': each side must be 1 to " + std::to_string(kMaxSide) + " pixels");
  }
  return OutputSize{false, FrameSize{static_cast<int32_t>(width), static_cast<int32_t>(height)}};
}

double parseSeconds(const std::string& text) {
  const auto bad = [&] {
    return HostError("'" + text + "' is not a time of 0 or more seconds (e.g. 12.5, 1:02.5 or 1:02:03)");
  };
  // [[HOURS:]MINUTES:]SECONDS, each part after the first below 60.
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  for (size_t colon; (colon = rest.find(':')) != std::string_view::npos;) {
    // The parts are views into `text`, so nothing is copied. Leading, doubled or final colons
    // produce empty parts, which the digit checks refuse.
    parts.push_back(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  parts.push_back(rest);
  if (parts.size() > 3) throw bad();
  double total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    double value = 0;
    // Only the last part may have a fraction. The limit on the whole parts still lets the first
    // one exceed 59, so "90:00" is 5400 seconds.
    if (i + 1 < parts.size()) {
      int64_t whole = 0;
      if (!parseDigits(parts[i], whole) || whole > 1000000) throw bad();
      value = static_cast<double>(whole);
    } else if (!parseDecimal(parts[i], value)) {
      throw bad();
    }
    if (i > 0 && value >= 60) throw bad();
    // Each step moves the sum up one unit: "1:02:03" runs 1, 62, 3723, and "1:02.5" gives 62.5.
    total = total * 60 + value;
  }
  if (total > 1e9) throw bad();
  return total;
}

int64_t parseClockStart(const std::string& text) {
  const auto bad = [&] {
    return HostError("'" + text +
                     "' is not a date and time (e.g. \"2024-05-01 12:30:00\", 2024-05-01T12:30Z or @1714566600)");
  };
  if (!text.empty() && text[0] == '@') {
    int64_t seconds = 0;
    if (!parseDigits(std::string_view(text).substr(1), seconds) || seconds > 253402300799) throw bad();  // 9999
    return seconds;
  }
  std::string body = text;
  // A final Z selects UTC; without it the time is read in the process's local time zone.
  const bool utc = !body.empty() && (body.back() == 'Z' || body.back() == 'z');
  if (utc) body.pop_back();
  std::tm parts{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = ' ';
  int used = 0;
  // %n stores how many characters were consumed and does not count in the result. Requiring 10
  // refuses short forms: "2024-5-1" stops at 8.
  const int got = std::sscanf(body.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used);
  if (got != 3 || used != 10) throw bad();
  // A date alone leaves hour, minute and second at 0, which is midnight.
  if (body.size() > 10) {
    separator = body[10];
    if (separator != ' ' && separator != 'T' && separator != 't') throw bad();
    int more = 0;
    const std::string time = body.substr(11);
    // Comparing both the consumed count and the length refuses trailing text: "12:30:5" consumes 7
    // characters here, and its length of 7 also fails the HH:MM form.
    if (std::sscanf(time.c_str(), "%2d:%2d:%2d%n", &hour, &minute, &second, &more) == 3 && more == 8 &&
        time.size() == 8) {
    } else if (std::sscanf(time.c_str(), "%2d:%2d%n", &hour, &minute, &more) == 2 && more == 5 && time.size() == 5) {
      second = 0;
    } else {
      throw bad();
    }
  }
  // February has 29 days here for every year. 2023-02-29 therefore passes this table, and is
  // caught after the conversion, which normalizes it to 1 March. The month is tested before it is
  // used as an index.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 ||
      minute > 59 || second > 59) {
    throw bad();
  }
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // -1 makes mktime work out for itself whether daylight saving time applies on that date.
  parts.tm_isdst = -1;
  const time_t seconds = utc ? timegm(&parts) : mktime(&parts);
  // 30 February comes back as 1 or 2 March.
  if (seconds == static_cast<time_t>(-1) || parts.tm_mday != day || parts.tm_mon != month - 1) throw bad();
  return static_cast<int64_t>(seconds);
}

int64_t parseBitrate(const std::string& text) {
  std::string_view digits = text;
  int64_t factor = 1;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) factor = 1000;
  if (!digits.empty() && (digits.back() == 'm' || digits.back() == 'M')) factor = 1000000;
  if (factor != 1) digits.remove_suffix(1);
  double value = 0;
  // The limits apply after scaling, so "0.5k" is 500 and refused, while "1.5M" is 1500000. A
  // suffix alone leaves empty digits, which parseDecimal refuses.
  if (!parseDecimal(digits, value) || value * static_cast<double>(factor) < 1000 ||
      value * static_cast<double>(factor) > 2e9) {
    throw HostError("'" + text + "' is not a bit rate of 1k to 2000M (e.g. 2M, 800k or 1500000)");
  }
  return static_cast<int64_t>(std::llround(value * static_cast<double>(factor)));
}

ScaleFilter parseScaleFilter(const std::string& text) {
  if (text == "nearest") return ScaleFilter::Nearest;
  if (text == "bilinear") return ScaleFilter::Bilinear;
  if (text == "bicubic") return ScaleFilter::Bicubic;
  if (text == "lanczos") return ScaleFilter::Lanczos;
  throw HostError("'" + text + "' is not nearest, bilinear, bicubic or lanczos");
}

// Candidates are compared in order and a later one must be strictly closer, so the first wins a
// tie.
std::string closestWord(const std::string& word, const std::vector<std::string>& candidates) {
  // Levenshtein distance; a near miss is at most 2 edits away (and less than half the word).
  auto distance = [](const std::string& a, const std::string& b) {
    // One row of the distance table is enough: after round i, row[j] is the number of edits
    // between the first i letters of a and the first j of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= b.size(); ++j) {
        // row[j] still holds the previous round's value, which the next column needs as its
        // diagonal, so it is saved before being overwritten.
        const size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    return row[b.size()];
  };
  std::string best;
  size_t bestDistance = 3;
  for (const std::string& candidate : candidates) {
    const size_t d = distance(word, candidate);
    // The allowance grows with the word: three letters permit 1 edit (2 < 4), four permit 2 (4 <
    // 5). The starting bestDistance of 3 caps it at 2 for longer words.
    if (d < bestDistance && d * 2 < std::max<size_t>(word.size(), 2) + 1) {
      best = candidate;
      bestDistance = d;
    }
    // An abbreviation may be many edits away: "lan" is 4 from "lanczos" but is its beginning.
    // bestDistance stays unchanged, so a later near miss still replaces this choice.
    if (candidate.rfind(word, 0) == 0 && word.size() >= 2 && best.empty()) best = candidate;
  }
  return best;
}

}  // namespace vexfx::host
