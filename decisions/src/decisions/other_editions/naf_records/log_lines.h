// The `## Log` section of party, opportunity and asset records: one dated, cited line per
// thing that happened, "- <date> · <event> · <what> — source: <citation>". Log lines are the
// only source of a party's ring, so an event word nobody knows is reported, not kept.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

struct LogLine {
  std::string date;   // valid YYYY-MM-DD, as written (trimmed)
  std::string event;  // non-empty, case kept
  std::string what;   // the text after the event, less a trailing via piece
  Citation source;
  std::optional<std::string> via;
  std::string file;
  std::uint64_t line = 0;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};
template <class V>
void describe(V& v, LogLine& r) {
  using codec::field;
  v.record("LogLine");
  v(field("date", r.date));
  v(field("event", r.event));
  v(field("what", r.what));
  v(field("source", r.source));
  v(field("via", r.via).skip_if_none());
  v(field("file", r.file));
  v(field("line", r.line));
}

// One line read: date, event, the text after the event (further "·" kept) and the citation.
struct LogLineParts {
  std::string date;
  std::string event;
  std::string rest;
  Citation source;
};

// A "- " or "* " item citing with "— source:" (or "-- source:"), or the message of the first
// fault.
Result<LogLineParts> parse_log_line(std::string_view line);

// The accepted lines of the record's `## Log`; `is_known_event` tells the event words that
// count for this kind of record. Each refused line is reported once with its line number.
std::vector<LogLine> parse_log_section(const RecordText& file,
                                       const std::function<bool(std::string_view)>& is_known_event,
                                       Problems& problems);

}  // namespace tavrin::decisions
