// One company as the company answers carry it, from either source: a row of the online company
// database, or one of the person's own company notes under Notes/brimlo/companies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::services {

struct Company {
  std::string name;
  std::optional<std::string> market;
  std::optional<std::string> registry_id;
  std::optional<std::string> domain;
  std::optional<std::string> sector;
  std::optional<std::string> size_band;
  std::optional<std::string> revenue_band;
  std::optional<std::string> financials_period_end;
  std::optional<std::string> status;
  std::optional<bool> marketing_opt_out;
  std::string cite;
  std::string source;
  std::optional<std::string> source_date;
  std::optional<std::string> identity;
  std::optional<std::string> name_match;  // "exact" or "partial", set by a name search
  std::optional<std::string> lei;
  std::optional<std::string> parent_id;
  std::optional<std::string> ultimate_parent_id;
  friend bool operator==(const Company&, const Company&) = default;
};

// Keys in declared order; an absent value is null, except revenue_band, financials_period_end,
// name_match, lei, parent_id and ultimate_parent_id, which are left out.
nlohmann::ordered_json company_json(const Company& company);

// The key's value when it is a non-empty JSON string.
std::optional<std::string> json_nonempty_string(const nlohmann::json& object, std::string_view key);
// As json_nonempty_string, or a number in the JSON writer's form (50 gives "50").
std::optional<std::string> json_text_or_number(const nlohmann::json& object, std::string_view key);

// A database row as a company; nothing when the row has no usable "<market>:<id>" id.
std::optional<Company> company_from_db_row(const nlohmann::json& row);

// A company note's frontmatter value: trimmed, double quotes stripped at both ends; nothing when
// that leaves nothing.
std::optional<std::string> note_frontmatter_text(std::string_view note, std::string_view key);

// The person's own company notes (*.md directly in <vault>/Notes/brimlo/companies), in path
// order. Never fails: unreadable notes are skipped.
std::vector<Company> read_company_notes(const std::filesystem::path& vault);

}  // namespace tavrin::services
