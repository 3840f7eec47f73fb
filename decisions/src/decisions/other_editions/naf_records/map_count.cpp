/*
 * Gives a Count its word and its JSON form, in which an unknown count keeps the key `n` with null.
 */
#include "decisions/other_editions/naf_records/map_count.h"

namespace tavrin::decisions {

std::string_view count_state_word(Count::State state) {
  switch (state) {
    case Count::State::exact:
      return "exact";
    case Count::State::at_least:
      return "at_least";
    case Count::State::unknown:
      break;
  }
  return "unknown";
}

}  // namespace tavrin::decisions

namespace tavrin::codec {

void JsonCodec<decisions::Count>::to_json(JsonSink& out, const decisions::Count& value) {
  out.begin_object();
  out.key("state");
  out.string(decisions::count_state_word(value.state()));
  out.key("n");
  // Tests for presence, not for zero: an exact 0 is written as 0, and null stays reserved for
  // unknown.
  if (auto n = value.n()) {
    out.u64(*n);
  } else {
    out.null();
  }
  out.end_object();
}

}  // namespace tavrin::codec
