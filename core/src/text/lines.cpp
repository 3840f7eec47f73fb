/*
 * Cuts a text into views by finding the next line feed and dropping what was taken from the front.
 */
#include "text/lines.h"

namespace tavrin::text {

std::vector<std::string_view> split_at_line_feeds(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t feed = text.find('\n');
    out.push_back(text.substr(0, feed));
    // Tested after the push, so the rest is kept even when empty.
    if (feed == std::string_view::npos) return out;
    text.remove_prefix(feed + 1);
  }
}

std::vector<std::string_view> text_file_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    // Takes one carriage return only: "a\r\r\n" gives "a\r".
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return out;
}

}  // namespace tavrin::text
