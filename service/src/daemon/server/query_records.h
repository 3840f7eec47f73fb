// The query records of the GET routes that take their arguments from the query string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"

namespace tavrin::daemon::server {

// An absent lines leaves the optional empty, so it can be told from lines=0. lines=-1 is refused
// at the minus sign, as an invalid digit.
struct LogsQuery {  // GET /logs
  std::optional<std::uint64_t> lines;
};
// read_query runs such a function once for each decoded pair and once more at the end, and finds a
// field's seen flag by call order, so the calls must come in the same number and order on every
// run.
template <class V>
void describe(V& v, LogsQuery& r) {
  v.record("LogsQuery");
  v(codec::field("lines", r.lines));
}

struct LifeMapViewQuery {  // GET /life/map/view
  std::optional<std::string> view;
  std::optional<std::string> locale;
  std::optional<std::string> focus;
  std::optional<bool> screen;
};
template <class V>
void describe(V& v, LifeMapViewQuery& r) {
  v.record("LifeMapViewQuery");
  v(codec::field("view", r.view));
  v(codec::field("locale", r.locale));
  v(codec::field("focus", r.focus));
  v(codec::field("screen", r.screen));
}

struct MonthQuery {  // GET /life/month-timeline
  // Without a default, a query lacking the key is refused, but month= passes with an empty text,
  // and nothing here checks the form of the month.
  std::string month;
};
template <class V>
void describe(V& v, MonthQuery& r) {
  v.record("MonthQuery");
  v(codec::field("month", r.month));
}

struct SlugQuery {  // GET /life/map/person
  std::string slug;
};
template <class V>
void describe(V& v, SlugQuery& r) {
  v.record("SlugQuery");
  v(codec::field("slug", r.slug));
}

struct SetupNoteQuery {  // GET /breadcrumbs/trails/setup-note
  std::string kind;
};
template <class V>
void describe(V& v, SetupNoteQuery& r) {
  v.record("SetupNoteQuery");
  v(codec::field("kind", r.kind));
}

struct ExploreQuery {  // GET /fda/explore
  std::string path;
  std::optional<std::uint64_t> max_tokens;
  std::optional<std::uint64_t> depth;
  std::optional<bool> compute_sizes;
  std::optional<std::uint64_t> offset;
  // Required although it comes last: with both path and token left out the error names path, since
  // the first missing field in describe order is reported.
  std::string token;
};
template <class V>
void describe(V& v, ExploreQuery& r) {
  v.record("ExploreQuery");
  v(codec::field("path", r.path));
  v(codec::field("max_tokens", r.max_tokens));
  v(codec::field("depth", r.depth));
  v(codec::field("compute_sizes", r.compute_sizes));
  v(codec::field("offset", r.offset));
  v(codec::field("token", r.token));
}

struct RecordQuery {  // POST /transcriptions/record
  std::string ext;    // "m4a" when absent
  bool ephemeral = false;
  std::optional<std::string> clip;
  std::optional<std::string> captured_at;
  std::optional<std::string> answers;
  std::optional<std::string> language;
};
template <class V>
void describe(V& v, RecordQuery& r) {
  v.record("RecordQuery");
  // The default applies when the key is left out; ext= counts as given and yields an empty text,
  // not m4a.
  v(codec::field("ext", r.ext).or_default([] { return std::string("m4a"); }));
  v(codec::field("ephemeral", r.ephemeral).or_default());
  v(codec::field("clip", r.clip));
  v(codec::field("captured_at", r.captured_at));
  v(codec::field("answers", r.answers));
  v(codec::field("language", r.language));
}

struct PaneQuery {  // GET /dreamer/sessions/pane
  // name=a+b arrives as "a b"; a literal plus must be sent as %2B.
  std::string name;
};
template <class V>
void describe(V& v, PaneQuery& r) {
  v.record("PaneQuery");
  v(codec::field("name", r.name));
}

}  // namespace tavrin::daemon::server
