// One finding of a map record reader: the file it is about, the 1-based file line (none for a
// fault of the record as a whole, such as a missing key) and the sentence for whoever writes
// the file. Readers append to a list the caller owns, in the order they meet the faults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"

namespace tavrin::decisions {

struct Problem {
  std::string file;
  std::optional<std::uint64_t> line;  // null when the problem has no line
  std::string message;
  friend bool operator==(const Problem&, const Problem&) = default;
};
template <class V>
void describe(V& v, Problem& r) {
  using codec::field;
  v.record("Problem");
  v(field("file", r.file));
  v(field("line", r.line));
  v(field("message", r.message));
}

using Problems = std::vector<Problem>;

Problem make_problem(std::string_view file, std::optional<std::uint64_t> line, std::string_view message);

}  // namespace tavrin::decisions
