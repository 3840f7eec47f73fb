// The records the map screens' panels are made of, and one writer per record kind that puts it
// (or a list of it) under one key of the JSON object being built: a filter's toggles, a switch,
// a heading in two parts, the blocks of sources and problems, a date column's next steps. The
// rows of people with their tags, an ask prompt and a party's path, facts and log are the map
// pages' own records (naf_ask/map_party_page.h), written here in the panels' form. An absent
// record is written as null under its key, never left out; a list keeps its order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/other_editions/naf_ask/map_party_page.h"

namespace tavrin::decisions {

// One entry of a filter; `key` is none for the entry that clears it.
struct ViewToggle {
  std::optional<std::string> key;
  std::string label;
  bool on = false;
  friend bool operator==(const ViewToggle&, const ViewToggle&) = default;
};

struct ViewSwitch {
  std::string label;
  bool on = false;
  friend bool operator==(const ViewSwitch&, const ViewSwitch&) = default;
};

struct TitleTail {
  std::string title;
  std::string tail;
  friend bool operator==(const TitleTail&, const TitleTail&) = default;
};

// A prompt that asks the assistant about something: the button's label, its subject and what the
// question box starts with.
using AskPrompt = AskButton;

struct SourcesBlock {
  TitleTail head;
  std::string shared;
  bool named = false;
  std::vector<std::string> places;
  friend bool operator==(const SourcesBlock&, const SourcesBlock&) = default;
};

struct ProblemsBlock {
  std::string toggle;
  std::string title;
  std::vector<std::string> lines;
  friend bool operator==(const ProblemsBlock&, const ProblemsBlock&) = default;
};

// A next step in a date column of the board.
struct FutureItem {
  std::string file;
  std::vector<std::string> slugs;
  std::string owner_key;  // "on_it_caps", "waiting_caps", "late_caps" or "you_owe_caps"
  std::string owner_label;
  std::string due_text;
  std::string title;
  std::string next_step;
  std::optional<std::string> do_not_contact;
  friend bool operator==(const FutureItem&, const FutureItem&) = default;
};

// A number JSON can hold; null for one it cannot (a fraction of nothing).
nlohmann::json json_number(double value);

nlohmann::json toggle_json(const ViewToggle& toggle);
nlohmann::json switch_json(const ViewSwitch& view_switch);
nlohmann::json title_tail_json(const TitleTail& title);
nlohmann::json ask_json(const AskPrompt& ask);
nlohmann::json party_row_json(const RingRow& row);  // `talk` null when unknown
nlohmann::json row_tag_json(const Badge& tag);      // `help` null without one

void put_toggles(nlohmann::json& object, std::string_view key, std::span<const ViewToggle> toggles);
void put_switch(nlohmann::json& object, std::string_view key, const ViewSwitch& view_switch);
void put_title_tail(nlohmann::json& object, std::string_view key, const TitleTail& title);
// Under "ask".
void put_ask(nlohmann::json& object, const std::optional<AskPrompt>& ask);
// Under "sources".
void put_sources(nlohmann::json& object, const std::optional<SourcesBlock>& sources);
// Under "problems".
void put_problems(nlohmann::json& object, const std::optional<ProblemsBlock>& problems);
// Under "rows".
void put_party_rows(nlohmann::json& object, std::span<const RingRow> rows);
// Under "tags".
void put_row_tags(nlohmann::json& object, std::span<const Badge> tags);
// Under "future".
void put_future_items(nlohmann::json& object, std::span<const FutureItem> items);

// A party's view. Under "path": each ring's `name`, `here` and `passed`.
void put_path(nlohmann::json& object, std::span<const PartyRing> path);
// Under "facts": each `label` and `value`.
void put_facts(nlohmann::json& object, std::span<const std::pair<std::string, std::string>> facts);
// Under "log": each `date`, `event`, `text` and `source`; null for a party without a log, an
// empty list for an empty one.
void put_log(nlohmann::json& object, const std::optional<std::vector<PartyLogLine>>& log);

}  // namespace tavrin::decisions
