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

template <class T>
std::expected<T, std::string> read_strictly(std::string_view json) {
  auto read = codec::from_json_text<T>(json);
  if (!read) return std::unexpected(read.error().to_string());
  return std::move(*read);
}

}  // namespace

std::expected<std::optional<VoiceFact>, std::string> read_voice_fact(std::string_view json) {
  return read_strictly<std::optional<VoiceFact>>(json);
}

std::expected<std::optional<AnswerFact>, std::string> read_answer_fact(std::string_view json) {
  return read_strictly<std::optional<AnswerFact>>(json);
}

std::expected<std::optional<CheckFact>, std::string> read_check_fact(std::string_view json) {
  return read_strictly<std::optional<CheckFact>>(json);
}

std::expected<Facts, std::string> read_facts_argument(std::string_view args_json) {
  auto read = read_strictly<FactsArgument>(args_json);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->facts);
}

}  // namespace tavrin::desktop
