/*
 * Refuses a call according to the edition fixed at build time, and cuts a display name from a path
 * by scanning backwards for separators.
 */
#include "other_editions/screens/screen_gate.h"

#include <fmt/format.h>

#include "decisions/using_the_app/edition.h"

namespace tavrin::desktop::screens {

Result<void> screen_edition_gate(std::string_view name) {
  using decisions::Edition;
  constexpr Edition edition = decisions::kThisEdition;
  if constexpr (edition == Edition::tavrin || edition == Edition::sorvel) {
    return {};
  } else {
    return fail(ErrorKind::unavailable, fmt::format("{} belongs to Tavrin and Sorvel, and this is a {} build",
                                                    name, decisions::edition_info(edition).display_name));
  }
}

std::string path_file_name(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0) {
    // `end` is one past the piece under test, and an empty piece moves it back to the separator:
    // "/a//" steps from 4 to 3 to 2, then yields "a".
    std::size_t sep = path.find_last_of("/\\", end - 1);
    std::size_t begin = sep == std::string_view::npos ? 0 : sep + 1;
    if (begin < end) return std::string(path.substr(begin, end - begin));
    if (sep == std::string_view::npos) break;
    end = sep;
  }
  return std::string(path);
}

}  // namespace tavrin::desktop::screens
