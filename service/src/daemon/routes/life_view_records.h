// Two records of the life pages, described once for their JSON form: `MonthPerson`, one person
// named in a month note (the month records write their `people` list with it), and
// `HomeNarrative`, the whole answer of GET /home/narrative. Absent values are written as null;
// no key is ever left out.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace tavrin::daemon::server {

struct MonthPerson {
  std::string name;  // trimmed, never empty
  std::optional<std::string> slug;
  std::optional<std::string> role;
  bool child = false;
  friend bool operator==(const MonthPerson&, const MonthPerson&) = default;
};

template <class V>
void describe(V& v, MonthPerson& r) {
  v.record("MonthPerson");
  v(codec::field("name", r.name));
  v(codec::field("slug", r.slug));
  v(codec::field("role", r.role));
  v(codec::field("child", r.child));
}

// One narrative note of the life folder.
struct NarrativeFile {
  std::string body;         // the whole text, trimmed
  std::string modified_at;  // UTC RFC 3339 in whole seconds; empty when unknown
  std::string path;
  friend bool operator==(const NarrativeFile&, const NarrativeFile&) = default;
};

template <class V>
void describe(V& v, NarrativeFile& r) {
  v.record("NarrativeFile");
  v(codec::field("body", r.body));
  v(codec::field("modified_at", r.modified_at));
  v(codec::field("path", r.path));
}

struct HomeNarrative {
  std::optional<NarrativeFile> current_context;
  std::optional<NarrativeFile> long_horizon;
  std::optional<NarrativeFile> may_need_attention;
  std::optional<NarrativeFile> eras;
  std::optional<NarrativeFile> biography;
  std::string life_dir;
};

template <class V>
void describe(V& v, HomeNarrative& r) {
  v.record("HomeNarrative");
  v(codec::field("current_context", r.current_context));
  v(codec::field("long_horizon", r.long_horizon));
  v(codec::field("may_need_attention", r.may_need_attention));
  v(codec::field("eras", r.eras));
  v(codec::field("biography", r.biography));
  v(codec::field("life_dir", r.life_dir));
}

// The JSON text of the answer, keys in the order above.
std::string serialize_home_narrative(const HomeNarrative& narrative);

}  // namespace tavrin::daemon::server
