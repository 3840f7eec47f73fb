// One entry of a question's suggested actions: a bare string (the label) or an object with
// `label` and an optional `answer` (also accepted as a two-element array). Anything else fails
// with "data did not match any variant of untagged enum Either". The record's description
// below is what agents read in `ask_question`'s schema.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_sink.h"
#include "decisions/ask_question_repair/ask_question_repair.h"

namespace tavrin::decisions {

template <class V>
void describe(V& v, SuggestedActionParam& r) {
  using codec::field;
  v.record("SuggestedActionParam");
  v(field("label", r.label).doc("What the button says. Short — it sits in a row of up to three."));
  v(field("answer", r.answer)
        .doc("What pressing it submits, when that differs from the label. \"Show me the\n"
             "31\" can send \"show me the 31 candidates for June\". Defaults to the label."));
}

inline std::string_view record_doc(const SuggestedActionParam&) {
  return "One offered answer on a question card.\n\n"
         "An ARRAY of these rather than the pipe-delimited string that ends up in the\n"
         "frontmatter, deliberately: no model should ever have to type `|` or `=>`,\n"
         "and a label containing one would otherwise silently split into two buttons.\n\n"
         "A plain string is taken as `{label}` too: an agent that calls the tool\n"
         "through the command line (`quobeld tool ask_question @args.json`) sees no\n"
         "schema, and one such agent on Windows wrote the buttons as an array of\n"
         "plain strings, was refused, and asked again with no buttons at all (a\n"
         "Windows laptop, 2026-09-14).";
}

}  // namespace tavrin::decisions

namespace tavrin::mcp {

using decisions::SuggestedActionParam;

Result<SuggestedActionParam> read_suggested_action(const nlohmann::json& entry);

// The object form: `label`, then `answer` (null when there is none), in that order.
void write_suggested_action(codec::JsonSink& out, const SuggestedActionParam& action);

}  // namespace tavrin::mcp

namespace tavrin::codec {
// Lets a list of entries be read as a whole: the first failing entry fails the list.
template <>
struct JsonCodec<mcp::SuggestedActionParam> {
  static Result<mcp::SuggestedActionParam> from_json(const nlohmann::json& value) {
    return mcp::read_suggested_action(value);
  }
};
}  // namespace tavrin::codec
