// Small records that the map tools place inside their answers: where a fact was read
// (Citation), a headline (Lede) and a problem found in a record (Problem). Written field by
// field; every key is always present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "decisions/naf_records/citation.h"

namespace tavrin::mcp {

// The map record readers' own record; the map tools write it as they read it.
using decisions::Citation;

struct Lede {
  std::string date;
  std::string text;
  friend bool operator==(const Lede&, const Lede&) = default;
};
template <class V>
void describe(V& v, Lede& r) {
  using codec::field;
  v.record("Lede");
  v(field("date", r.date));
  v(field("text", r.text));
}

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

}  // namespace tavrin::mcp
