#include "desktop/setup_facts.h"

#include "codec/json_read.h"

namespace tavrin::desktop {
namespace {

// The arguments of `setup_screen` as far as the facts go; its other keys are read by the dispatcher.
struct FactsArgument {
  Facts facts;
};

template <class V>
void describe(V& v, FactsArgument& r) {
  v.record("FactsArgument");
  v(codec::field("facts", r.facts));
}

}  // namespace

Result<Facts> read_facts_argument(std::string_view args_json) {
  auto read = codec::from_json_text<FactsArgument>(args_json);
  if (!read) return fail(std::move(read.error()));
  return std::move(read->facts);
}

}  // namespace tavrin::desktop
