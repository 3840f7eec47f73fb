/*
 * Turns dotted build versions into lists of numbers and compares them piece by piece, treating
 * whatever it cannot read as not older.
 */
#include "desktop/demo/build_stamp.h"

#include <algorithm>
#include <charconv>

#include "desktop/app_log.h"
#include "text/trim.h"

namespace tavrin::desktop {

std::optional<std::vector<std::uint64_t>> parse_dotted_version(std::string_view text) {
  text = text::trim(text);
  if (text.empty()) return std::nullopt;
  std::vector<std::uint64_t> out;
  // Takes one piece per turn. "1..2" and "1." both fail, since each leaves an empty piece.
  while (true) {
    const auto dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    // from_chars alone would take a sign or stop early; every byte must be a digit.
    if (piece.empty() ||
        !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // Digits alone can still overflow 64 bits; from_chars reports that through `ec`, and the whole
    // version is refused.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    out.push_back(n);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

bool is_older_than_this_build(std::optional<std::string_view> build) {
  if (!build) return false;
  auto theirs = parse_dotted_version(*build);
  auto ours = parse_dotted_version(kBuildStamp);
  if (!theirs || !ours) return false;
  const std::size_t n = std::max(theirs->size(), ours->size());
  // Vector comparison ranks a shorter prefix as less, so without the zeros 2026.11 would count as
  // older than 2026.11.0.
  theirs->resize(n, 0);
  ours->resize(n, 0);
  return *theirs < *ours;
}

}  // namespace tavrin::desktop
