// The fixed JSON records read back from agents, the company database and the service's own
// reports: a review pass's answer (`PassOutput` with `Checked` and `Doubt`), a company-database
// `Workspace`, and one `Message` of an agent session. Each is described once; all are read by
// the same strict rules: an object with members in any order, unknown members ignored, a
// repeated member "duplicate field `x`", a missing required one "missing field `x`"; or an
// array of the fields in declaration order. Errors carry no position, so callers can wrap
// them in their own sentences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::decisions {

// One thing a review pass verified, with the source that backs it.
struct Checked {
  std::string what;
  std::string source;
  friend bool operator==(const Checked&, const Checked&) = default;
};
template <class V>
void describe(V& v, Checked& r) {
  v.record("Checked");
  v(codec::field("what", r.what));
  v(codec::field("source", r.source));
}

// One doubt of a review pass: the line it is `about`, `why`, and the citation.
struct Doubt {
  std::string about;
  std::string why;
  std::string source;
  friend bool operator==(const Doubt&, const Doubt&) = default;
};
template <class V>
void describe(V& v, Doubt& r) {
  v.record("Doubt");
  v(codec::field("about", r.about));
  v(codec::field("why", r.why));
  v(codec::field("source", r.source));
}

struct PassOutput {
  std::vector<Checked> checked;
  std::vector<Doubt> doubts;
  friend bool operator==(const PassOutput&, const PassOutput&) = default;
};
template <class V>
void describe(V& v, PassOutput& r) {
  v.record("PassOutput");
  v(codec::field("checked", r.checked).or_default());
  v(codec::field("doubts", r.doubts).or_default());
}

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

// One thing an agent said ("said") or did ("tool"), at Unix seconds when known (written only
// then).
struct Message {
  std::optional<std::int64_t> at;
  std::string kind;
  std::string text;
  friend bool operator==(const Message&, const Message&) = default;
};
template <class V>
void describe(V& v, Message& r) {
  v.record("Message");
  v(codec::field("at", r.at).skip_if_none());
  v(codec::field("kind", r.kind));
  v(codec::field("text", r.text));
}

// Reads T (one of the five records, or a list of Checked, Doubt, Workspace or Message, which
// stops at the first bad element) from a parsed JSON value.
template <class T>
Result<T> read_tool_answer(const nlohmann::json& value);

// The same from JSON text. Text after the value is an error unless `rest_may_follow`.
// A repeated member is only seen here: a parsed value keeps one of them.
template <class T>
Result<T> read_tool_answer_text(std::string_view text, bool rest_may_follow = false);

// The types the two readers are built for, for the explicit instantiations.
#define QUOBEL_TOOL_ANSWER_TYPES(X) \
  X(PassOutput)                     \
  X(Checked)                        \
  X(Doubt)                          \
  X(Workspace)                      \
  X(Message) X(std::vector<Checked>) X(std::vector<Doubt>) X(std::vector<Workspace>) X(std::vector<Message>)
#define QUOBEL_TOOL_ANSWER_EXTERN(T)                                    \
  extern template Result<T> read_tool_answer<T>(const nlohmann::json&); \
  extern template Result<T> read_tool_answer_text<T>(std::string_view, bool);
QUOBEL_TOOL_ANSWER_TYPES(QUOBEL_TOOL_ANSWER_EXTERN)
#undef QUOBEL_TOOL_ANSWER_EXTERN

}  // namespace tavrin::decisions
