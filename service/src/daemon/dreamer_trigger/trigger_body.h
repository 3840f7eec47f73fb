// The request to start an agent round (POST /dreamer/trigger, and the maps route's scans) and the
// era a person picked for it. Both records read as an object or as an array of their values in
// the order below; every key of the request may be left out, an era needs its four texts.
// Records check shapes only: the texts go on as the sender gave them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::daemon::dreamer_trigger {

struct EraRef {
  std::string slug;
  std::string name;
  std::string date_start;
  std::string date_end;
  std::vector<std::string> top_places;
  std::vector<std::string> top_people;
  friend bool operator==(const EraRef&, const EraRef&) = default;
};

template <class V>
void describe(V& v, EraRef& r) {
  using codec::field;
  v.record("EraRef");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("date_start", r.date_start));
  v(field("date_end", r.date_end));
  v(field("top_places", r.top_places).or_default());
  v(field("top_people", r.top_people).or_default());
}

struct DreamerTriggerBody {
  std::optional<std::string> cadence{};  // "narrative" when left out
  std::optional<EraRef> selected_era{};
  std::optional<std::string> period{};
  std::optional<std::string> books{};
  std::optional<std::string> note{};
  std::optional<std::string> map{};
  std::optional<std::string> about{};
  friend bool operator==(const DreamerTriggerBody&, const DreamerTriggerBody&) = default;
};

template <class V>
void describe(V& v, DreamerTriggerBody& r) {
  using codec::field;
  v.record("DreamerTriggerBody");
  v(field("cadence", r.cadence).or_default());
  v(field("selected_era", r.selected_era).or_default());
  v(field("period", r.period).or_default());
  v(field("books", r.books).or_default());
  v(field("note", r.note).or_default());
  v(field("map", r.map).or_default());
  v(field("about", r.about).or_default());
}

// The request from a parsed value (an object or an array); the reader's text on failure, such
// as "invalid type: string \"x\", expected struct DreamerTriggerBody". The route reads its body
// text with the same description (server/json_body.h).
Result<DreamerTriggerBody> read_dreamer_trigger_body_value(const nlohmann::json& value);

}  // namespace tavrin::daemon::dreamer_trigger
