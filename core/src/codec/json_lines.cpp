/*
 * Splits the text at newlines and parses each non-blank line by itself, so one bad line costs only
 * its own value.
 */
#include "codec/json_lines.h"

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "text/trim.h"

namespace tavrin::codec {

std::vector<nlohmann::json> json_lines_values(std::string_view text, std::size_t* unreadable) {
  std::vector<nlohmann::json> values;
  for (std::size_t start = 0; start < text.size();) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    start = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;
    if (auto value = parse_json(line)) {
      values.push_back(std::move(*value));
    } else if (unreadable) {
      // Adds to the caller's count without resetting it, so counts add up across calls.
      ++*unreadable;
    }
  }
  return values;
}

}  // namespace tavrin::codec
