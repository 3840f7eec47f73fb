// A party: a person or organisation that a map follows, one file `parties/<slug>.md` with its
// keys, a `## Log` of dated events and an optional `## Business case`. Its ring is never
// read from the file; it is computed from the log. The field readers here serve the
// opportunity and asset readers too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/log_lines.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/problem.h"
#include "decisions/other_editions/naf_records/record_keys.h"

namespace tavrin::decisions {

// The money keys of a party or deal, as written: no unit or currency arithmetic.
struct Amounts {
  std::string value = "unknown";  // "free", "paying", "commercial" or "unknown"
  std::optional<double> amount;
  std::optional<std::string> plan;
  std::optional<std::string> currency;
  std::optional<std::string> per;
  friend bool operator==(const Amounts&, const Amounts&) = default;
};
template <class V>
void describe(V& v, Amounts& r) {
  using codec::field;
  v.record("Amounts");
  v(field("value", r.value));
  v(field("amount", r.amount));
  v(field("plan", r.plan));
  v(field("currency", r.currency));
  v(field("per", r.per));
}

// One claim of `## Business case`: cited, marked "(assumption)", or both.
struct BusinessCaseLine {
  std::string text;  // trimmed, without citation and marker
  bool assumption = false;
  std::optional<Citation> source;
  std::uint64_t line = 0;
  friend bool operator==(const BusinessCaseLine&, const BusinessCaseLine&) = default;
};
template <class V>
void describe(V& v, BusinessCaseLine& r) {
  using codec::field;
  v.record("BusinessCaseLine");
  v(field("text", r.text));
  v(field("assumption", r.assumption));
  v(field("source", r.source));
  v(field("line", r.line));
}

struct PartyRecord {
  Amounts amounts;
  std::string slug;
  std::string file;
  std::string who;       // the slug when absent
  std::string kind;      // a party kind of the scheme or "unknown"
  std::string sector;    // a sector of the scheme or "unknown"
  std::string identity;  // "anonymous", "ours", "self" or "unknown"
  std::vector<LogLine> log;
  std::vector<BusinessCaseLine> business_case;
  std::optional<std::string> owner;
  std::optional<std::string> next_step;
  std::optional<std::string> next_step_talk;  // "yes" or "no"
  std::optional<std::string> next_step_by;    // "person", "agent" or "them"
  std::optional<std::string> due;             // a valid date
  std::optional<std::string> not_now;         // a valid date
  friend bool operator==(const PartyRecord&, const PartyRecord&) = default;
};
template <class V>
void describe(V& v, PartyRecord& r) {
  using codec::field;
  v.record("PartyRecord");
  v(field("amounts", r.amounts));
  v(field("slug", r.slug));
  v(field("file", r.file));
  v(field("who", r.who));
  v(field("kind", r.kind));
  v(field("sector", r.sector));
  v(field("identity", r.identity));
  v(field("log", r.log));
  v(field("business_case", r.business_case));
  v(field("owner", r.owner));
  v(field("next_step", r.next_step));
  v(field("next_step_talk", r.next_step_talk));
  v(field("next_step_by", r.next_step_by));
  v(field("due", r.due));
  v(field("not_now", r.not_now));
}

// Reads one party file; every fault is appended to `problems` and reading goes on.
PartyRecord parse_party_record(const RecordText& file, const MapScheme& scheme, Problems& problems);

// A `ring` key, whatever its value, is reported: parties and deals are placed by their logs.
void report_ring_key(const RecordKeys& file, Problems& problems);

// `value`, `amount`, `plan`, `currency` and `per`.
Amounts read_amounts(const RecordKeys& file, Problems& problems);
// A sector of the scheme (a former word gives its new word, with a problem) or "unknown".
std::string read_sector(const RecordKeys& file, const MapScheme& scheme, Problems& problems);
// "yes" or "no"; none when absent or unreadable.
std::optional<std::string> read_next_step_talk(const RecordKeys& file, Problems& problems);
// "person" (also written "you"), "agent" or "them"; none when absent or unreadable.
std::optional<std::string> read_next_step_by(const RecordKeys& file, Problems& problems);

// One `## Business case` item ("- <claim> — source: <citation>" and/or "(assumption)"), or
// the sentence that says what is wrong. `line` is left for the caller.
Result<BusinessCaseLine> parse_business_case_line(std::string_view line);

// True when no log line is a contact: "met", "wrote", "asked", "called", "posted", "replied".
bool party_never_contacted(const PartyRecord& party);

}  // namespace tavrin::decisions
