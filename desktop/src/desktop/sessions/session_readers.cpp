/*
 * Turns loosely shaped JSON into typed rows by checking the type of each value before reading it
 * and passing over what doesn't fit. Period-close runs go through period_close_run_rows first,
 * which trims their texts and reads their interruptions; running_period_close_runs then filters
 * those rows. Set-up steps take a separate path, picked out by name alone.
 */
#include "desktop/sessions/session_readers.h"

#include <nlohmann/json.hpp>

#include "text/trim.h"

namespace tavrin::desktop::sessions {

namespace {

using json = nlohmann::json;

// The trimmed text of `key` when it is a text that trimming leaves non-empty.
std::optional<std::string> trimmed_text(const json& object, const char* key) {
  // The type check comes first because get_ref throws on any other type; the reference spares a
  // copy of the text before trimming.
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return text::non_empty_trimmed(it->get_ref<const std::string&>());
}

}  // namespace

// The order of the tests decides names that fit several: "quobel-signin-install" is an install,
// and "quobel-claude-firstrun-signin" a sign-in. The returned views point at string literals, so
// they outlive the name passed in.
std::optional<std::string_view> step_setup_title_key(std::string_view name) {
  if (name.find("engine-install") != std::string_view::npos ||
      (name.size() >= 8 && name.ends_with("-install")))
    return "setup_title_engine_install";
  if (name.find("browser-verify") != std::string_view::npos) return "setup_title_browser_verify";
  if (name.find("signin") != std::string_view::npos || name.find("sign-in") != std::string_view::npos)
    return "setup_title_signin";
  if (name.find("claude-firstrun") != std::string_view::npos) return "setup_title_claude_firstrun";
  return std::nullopt;
}

std::vector<json> step_session_rows(const json& rows) {
  std::vector<json> out;
  if (!rows.is_array()) return out;
  for (const json& row : rows) {
    if (!row.is_object()) continue;
    auto name = row.find("name");
    // A kept row is copied whole, with its other keys, since the name serves only to select it.
    if (name != row.end() && name->is_string() && step_setup_title_key(name->get_ref<const std::string&>()))
      out.push_back(row);
  }
  return out;
}

std::vector<RunInterruption> run_interruptions(const json& items) {
  std::vector<RunInterruption> out;
  if (!items.is_array()) return out;
  for (const json& item : items) {
    if (!item.is_object()) continue;
    auto started = item.find("started");
    auto stopped = item.find("stopped");
    // An attempt needs both ends, so one with a null or missing half is dropped without affecting
    // its neighbours.
    if (started == item.end() || stopped == item.end() || !started->is_string() || !stopped->is_string())
      continue;
    out.push_back({started->get<std::string>(), stopped->get<std::string>()});
  }
  return out;
}

std::vector<PeriodCloseRunRow> period_close_run_rows(const json& runs) {
  std::vector<PeriodCloseRunRow> out;
  if (!runs.is_array()) return out;
  for (const json& run : runs) {
    if (!run.is_object()) continue;
    // A period that is a number or only blanks drops the whole run, which keeps the row's period
    // non-empty; unusable books or status merely leave their field unset.
    auto period = trimmed_text(run, "period");
    if (!period) continue;
    PeriodCloseRunRow row;
    row.period = std::move(*period);
    row.books = trimmed_text(run, "books");
    row.status = trimmed_text(run, "status");
    // Any value may be passed on here, because run_interruptions itself answers an empty list for
    // what is no array.
    if (auto it = run.find("interruptions"); it != run.end()) row.interruptions = run_interruptions(*it);
    out.push_back(std::move(row));
  }
  return out;
}

// An unset status never equals the text, so such runs fall out. The comparison is exact, but rows
// from period_close_run_rows are already trimmed, so a service's " running " still counts.
std::vector<PeriodCloseRunRow> running_period_close_runs(const std::vector<PeriodCloseRunRow>& runs) {
  std::vector<PeriodCloseRunRow> out;
  for (const PeriodCloseRunRow& run : runs)
    if (run.status == "running") out.push_back(run);
  return out;
}

}  // namespace tavrin::desktop::sessions
