/*
 * Turns the panels' records into JSON in two layers: the functions ending in _json build one
 * value, and the put_ functions store such a value or a list of them under a key of the caller's
 * object. Lists go through one shared template and optional texts through one helper, so both take
 * the same form everywhere. Putting a key that is already there replaces its value.
 */
#include "decisions/other_editions/naf_panels/view_records.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

using json = nlohmann::json;

// A default-constructed json is null, which is how a missing text differs from an empty one,
// written as "".
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json();
}

template <class T, class Write>
json list_json(std::span<const T> items, Write write) {
  // Starting from an explicit array makes an empty list come out as [], since a default json would
  // stay null.
  json list = json::array();
  // The json type has no reserve of its own, so the room is made in the array it holds.
  list.get_ref<json::array_t&>().reserve(items.size());
  for (const T& item : items) list.push_back(write(item));
  return list;
}

json future_item_json(const FutureItem& item) {
  return json{{"file", item.file},           {"slugs", item.slugs},
              {"owner_key", item.owner_key}, {"owner_label", item.owner_label},
              {"due_text", item.due_text},   {"title", item.title},
              {"next_step", item.next_step}, {"do_not_contact", optional_text(item.do_not_contact)}};
}

}  // namespace

json json_number(double value) {
  return std::isfinite(value) ? json(value) : json();
}

json toggle_json(const ViewToggle& toggle) {
  return json{{"key", optional_text(toggle.key)}, {"label", toggle.label}, {"on", toggle.on}};
}

json switch_json(const ViewSwitch& view_switch) {
  return json{{"label", view_switch.label}, {"on", view_switch.on}};
}

json title_tail_json(const TitleTail& title) {
  return json{{"title", title.title}, {"tail", title.tail}};
}

json ask_json(const AskPrompt& ask) {
  return json{{"label", ask.label}, {"subject", ask.subject}, {"prefix", ask.prefix}};
}

json row_tag_json(const Badge& tag) {
  return json{{"key", tag.key}, {"label", tag.text}, {"help", optional_text(tag.hint)}};
}

json party_row_json(const RingRow& row) {
  json out{{"slug", row.slug},           {"name", row.name},
           {"sub", row.subtitle},        {"next", optional_text(row.next)},
           {"needs_you", row.needs_you}, {"late", row.late}};
  // Three states fit one key: yes is true, no is false and unknown is null, so a reader must not
  // take null for false.
  out["talk"] = row.talk == TalkFlag::unknown ? json() : json(row.talk == TalkFlag::yes);
  put_row_tags(out, row.badges);
  return out;
}

void put_toggles(json& object, std::string_view key, std::span<const ViewToggle> toggles) {
  object[std::string(key)] = list_json(toggles, toggle_json);
}

void put_switch(json& object, std::string_view key, const ViewSwitch& view_switch) {
  object[std::string(key)] = switch_json(view_switch);
}

void put_title_tail(json& object, std::string_view key, const TitleTail& title) {
  object[std::string(key)] = title_tail_json(title);
}

void put_ask(json& object, const std::optional<AskPrompt>& ask) {
  object["ask"] = ask ? ask_json(*ask) : json();
}

void put_sources(json& object, const std::optional<SourcesBlock>& sources) {
  if (!sources) {
    object["sources"] = json();
    return;
  }
  json block{{"shared", sources->shared}, {"named", sources->named}, {"places", sources->places}};
  // The heading is nested inside the block under "head", not written beside it in the caller's
  // object.
  put_title_tail(block, "head", sources->head);
  object["sources"] = std::move(block);
}

void put_problems(json& object, const std::optional<ProblemsBlock>& problems) {
  // Both branches must be json for the conditional to have one type, hence the explicit json() for
  // null.
  object["problems"] =
      problems ? json{{"toggle", problems->toggle}, {"title", problems->title}, {"lines", problems->lines}}
               : json();
}

void put_party_rows(json& object, std::span<const RingRow> rows) {
  object["rows"] = list_json(rows, party_row_json);
}

void put_row_tags(json& object, std::span<const Badge> tags) {
  object["tags"] = list_json(tags, row_tag_json);
}

void put_future_items(json& object, std::span<const FutureItem> items) {
  object["future"] = list_json(items, future_item_json);
}

void put_path(json& object, std::span<const PartyRing> path) {
  object["path"] = list_json(path, [](const PartyRing& ring) {
    return json{{"name", ring.name}, {"here", ring.current}, {"passed", ring.passed}};
  });
}

void put_facts(json& object, std::span<const std::pair<std::string, std::string>> facts) {
  object["facts"] = list_json(facts, [](const std::pair<std::string, std::string>& fact) {
    return json{{"label", fact.first}, {"value", fact.second}};
  });
}

void put_log(json& object, const std::optional<std::vector<PartyLogLine>>& log) {
  // No log and an empty log stay apart: the first returns null here, the second reaches the list
  // below and gives [].
  if (!log) {
    object["log"] = json();
    return;
  }
  // The span is spelled out because template deduction does not convert a vector to a span by
  // itself.
  object["log"] = list_json(std::span<const PartyLogLine>(*log), [](const PartyLogLine& line) {
    return json{{"date", line.date},
                {"event", line.kind},
                {"text", line.text},
                {"source", optional_text(line.source_line)}};
  });
}

}  // namespace tavrin::decisions
