/*
 * Copies the viewed text into strings the problem owns, so a caller may pass a temporary message.
 */
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

Problem make_problem(std::string_view file, std::optional<std::uint64_t> line, std::string_view message) {
  return Problem{std::string(file), line, std::string(message)};
}

}  // namespace tavrin::decisions
