/*
 * Pulls people's names and UTC offsets out of raw text by searching for fixed markers, with no XML
 * or date parser. The name reader cuts out one packet, makes it valid UTF-8 and scans it once per
 * key into a shared list. The offset reader splits at the first colon and needs a whole number on
 * both sides. Unusable input gives an empty list or nullopt, never an error.
 */
#include "utils/file_photo_facts.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "text/trim.h"
#include "text/utf8.h"

namespace tavrin::utils {
namespace {

// Bounds the scan only when the closing tag is missing; a closed packet is read whole, however
// long.
constexpr std::size_t kPacketLimit = 512 * 1024;

// Built anew rather than replaced in place, which also keeps each pass linear.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  // The search resumes behind each hit in the source, so inserted text is not scanned again:
  // "&amp;amp;" becomes "&amp;" in one pass. `from` must not be empty, or `at` would never
  // advance.
  for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size())
    out.append(s, at, hit - at).append(to);
  s = std::move(out.append(s, at));
}

std::optional<std::int64_t> read_i64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);  // from_chars takes "-" only
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must fill the whole text: "30:00" stops at the colon and is refused, as is a value
  // too large for 64 bits.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string> xmp_people_names(std::string_view bytes) {
  const auto start = bytes.find("<x:xmpmeta");
  if (start == std::string_view::npos) return {};
  std::string_view rest = bytes.substr(start);
  const auto close = rest.find("</x:xmpmeta>");
  rest = close != std::string_view::npos ? rest.substr(0, close)
                                         : rest.substr(0, std::min(rest.size(), kPacketLimit));
  // `after` and `value` below are views into this string, so it must outlive the loops.
  const std::string packet = text::utf8_lossy(rest);

  std::vector<std::string> names;
  for (std::string_view key : std::array<std::string_view, 2>{"mwg-rs:Name", "MPReg:PersonDisplayName"}) {
    for (std::size_t at = packet.find(key); at != std::string::npos; at = packet.find(key, at + key.size())) {
      std::string_view after = std::string_view(packet).substr(at + key.size());
      std::string_view value;
      if (after.starts_with("=\"")) {
        after.remove_prefix(2);
        // Without a closing quote find gives npos, and the value runs to the end of the packet.
        value = after.substr(0, after.find('"'));
      } else if (after.starts_with('>')) {
        after.remove_prefix(1);
        value = after.substr(0, after.find('<'));
      } else {
        continue;
      }
      std::string name(text::trim(value));
      // A closing tag also holds the key followed by ">"; the blank text up to the next tag trims
      // to nothing and is dropped here.
      if (name.empty()) continue;
      // "&amp;" goes first, so "&amp;quot;" turns into "&quot;" and then into a quote mark.
      replace_all(name, "&amp;", "&");
      replace_all(name, "&apos;", "'");
      replace_all(name, "&quot;", "\"");
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
  }
  return names;
}

std::optional<std::int64_t> parse_utc_offset_seconds(std::string_view text) {
  text = text::trim(text);
  if (text.empty()) return std::nullopt;
  std::int64_t sign = 0;
  if (text.front() == '+')
    sign = 1;
  else if (text.front() == '-')
    sign = -1;
  else
    return std::nullopt;
  text.remove_prefix(1);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto hours = read_i64(text.substr(0, colon));
  auto minutes = read_i64(text.substr(colon + 1));
  if (!hours || !minutes) return std::nullopt;
  // The sign covers the minutes too: "-03:30" is -(10800 + 1800) = -12600.
  return (*hours * 3600 + *minutes * 60) * sign;
}

}  // namespace tavrin::utils
