// The favour-ask ledger of a set of books: the YAML frontmatter of `favours.md`, with one
// entry per asked period and the facts the ask was made on. Absent counters read as 0 and
// the writer leaves the rarer ones out at 0; `days` and `used_the_phone` are always written,
// null when unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::services {

struct Facts {
  std::optional<std::int64_t> days;
  std::int64_t questions_asked = 0;
  std::int64_t transactions = 0;
  std::int64_t found_in_photos = 0;
  std::int64_t missing_evidence = 0;
  std::int64_t dropped_candidates = 0;
  std::optional<bool> used_the_phone{};
  friend bool operator==(const Facts&, const Facts&) = default;
};

template <class V>
void describe(V& v, Facts& r) {
  using codec::field;
  constexpr auto zero = [](std::int64_t n) { return n == 0; };
  v.record("Facts");
  // Every key has a default, so the array form may stop anywhere, even at [].
  v(field("days", r.days).or_default());
  v(field("questions_asked", r.questions_asked).or_default());
  v(field("transactions", r.transactions).or_default());
  v(field("found_in_photos", r.found_in_photos).or_default().skip_if(zero));
  v(field("missing_evidence", r.missing_evidence).or_default().skip_if(zero));
  v(field("dropped_candidates", r.dropped_candidates).or_default().skip_if(zero));
  v(field("used_the_phone", r.used_the_phone).or_default());
}

struct AskEntry {
  std::string period;
  std::string asked_at;
  std::optional<std::string> what;
  std::optional<std::string> outcome;
  std::optional<Facts> facts;
  friend bool operator==(const AskEntry&, const AskEntry&) = default;
};

template <class V>
void describe(V& v, AskEntry& r) {
  using codec::field;
  v.record("AskEntry");
  v(field("period", r.period));
  v(field("asked_at", r.asked_at));
  v(field("what", r.what).skip_if_none());
  v(field("outcome", r.outcome).skip_if_none());
  v(field("facts", r.facts).skip_if_none());
}

struct Ledger {
  bool silenced = false;
  std::optional<std::string> silenced_at;
  std::optional<std::string> silenced_reason;
  std::vector<AskEntry> asks;
  friend bool operator==(const Ledger&, const Ledger&) = default;
};

template <class V>
void describe(V& v, Ledger& r) {
  using codec::field;
  v.record("Ledger");
  v(field("silenced", r.silenced).or_default());
  v(field("silenced_at", r.silenced_at).skip_if_none());
  v(field("silenced_reason", r.silenced_reason).skip_if_none());
  v(field("asks", r.asks).or_default());
}

// Reads the ledger's frontmatter YAML; an empty one is a ledger that is on and has no asks.
// Errors carry the YAML reader's path of keys and list indexes, line and column.
Result<Ledger> parse_favour_ledger(std::string_view yaml);
// The frontmatter YAML, keys in declared order (an empty `asks` as []).
Result<std::string> favour_ledger_yaml(const Ledger& ledger);

// Facts as a tool or request hands them over, already parsed.
Result<Facts> facts_from_json(const nlohmann::json& value);

}  // namespace tavrin::services
