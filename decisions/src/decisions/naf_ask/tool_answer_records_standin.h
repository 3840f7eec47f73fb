// Stand-in for the shared answer records until their own module lands: only the two records
// the company error answer and the agent session view read (`Workspace`, `Message`), described
// once and read with the strict record rules (members in any order, unknown ones ignored,
// "missing field `x`", "duplicate field `x`", or the array form in declaration order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::decisions {

// A firm the person belongs to in the company database.
struct Workspace {
  std::string workspace_id;
  std::string name;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};
template <class V>
void describe(V& v, Workspace& r) {
  v.record("Workspace");
  v(codec::field("workspace_id", r.workspace_id));
  v(codec::field("name", r.name));
}

// One thing an agent said ("said") or did ("tool"), at Unix seconds when known.
struct Message {
  std::optional<std::int64_t> at;
  std::string kind;
  std::string text;
  friend bool operator==(const Message&, const Message&) = default;
};
template <class V>
void describe(V& v, Message& r) {
  v.record("Message");
  v(codec::field("at", r.at));
  v(codec::field("kind", r.kind));
  v(codec::field("text", r.text));
}

// Reads T (a list of Workspace or of Message, which stops at the first bad element) from a
// parsed JSON value; errors carry no position.
template <class T>
Result<T> read_tool_answer(const nlohmann::json& value);

extern template Result<std::vector<Workspace>> read_tool_answer<std::vector<Workspace>>(
    const nlohmann::json&);
extern template Result<std::vector<Message>> read_tool_answer<std::vector<Message>>(const nlohmann::json&);

}  // namespace tavrin::decisions
