/*
 * Turns a key script into a list sorted by frame. Each comma-separated item is cut out as a view
 * into the script, split at its first colon, and read as a parameter setting, a named key or a
 * numeric code. The first bad item throws, so a caller gets the whole list or none.
 */
#include "host/keys.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "host/error.h"
#include "vexfx/vexfx.h"

namespace vexfx::host {

namespace {

// from_chars skips no blanks and takes no plus sign, and stopping short of the end fails: "30"
// passes, "30x", "+30" and an out-of-range number do not.
template <typename Number>
bool parseWhole(std::string_view text, Number& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && stop == end;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<ScriptedKey> parseKeys(const std::string& script) {
  std::vector<ScriptedKey> keys;
  std::string_view rest = script;
  while (!trim(rest).empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    // A trailing comma leaves nothing and ends the loop, but an empty item between two commas
    // throws for want of a colon.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto bad = [&](const std::string& why) {
      return HostError("--keys: bad item '" + std::string(item) + "': " + why +
                       " (expected FRAME:up, FRAME:down, FRAME:CODE or FRAME:PARAMETER=VALUE, e.g. 30:up,90:level=3)");
    };
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) throw bad("no ':'");
    ScriptedKey key{};
    if (!parseWhole(trim(item.substr(0, colon)), key.frame) || key.frame < 0) throw bad("frame is not a number >= 0");
    const std::string_view name = trim(item.substr(colon + 1));
    // Tested before the key names, so "90:level=up" sets a parameter and leaves code at 0.
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      key.parameter = std::string(trim(name.substr(0, equals)));
      key.value = std::string(trim(name.substr(equals + 1)));
      if (key.parameter.empty() ||
          key.parameter.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") != std::string::npos) {
        throw bad("'" + key.parameter + "' is not a parameter name");
      }
      if (key.value.empty()) throw bad("no value after '='");
    } else if (name == "up") {
      key.code = VEXFX_KEY_UP;
    } else if (name == "down") {
      key.code = VEXFX_KEY_DOWN;
    } else if (!parseWhole(name, key.code)) {
      throw bad("key is not up, down or a 32-bit number");
    }
    keys.push_back(key);
  }
  // Reached with no keys when the script is nothing but spaces; an empty script gives an empty
  // list.
  if (keys.empty() && !script.empty()) throw HostError("--keys: no key in '" + script + "'");
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
  return keys;
}

}  // namespace vexfx::host
