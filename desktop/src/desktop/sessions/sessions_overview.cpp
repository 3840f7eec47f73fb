/*
 * Reduces tool list, set-up reply, service rows, tmux steps and period-close runs to one JSON
 * view. The engine state is decided first, because it settles which service rows are listed and
 * whether stalled runs are asked for at all. Rows are gathered next, then the stalled runs, which
 * need those rows to be empty, and last the verdict in `what` and the texts. The builder reaches
 * the daemon, tmux and the vault through the functions in OverviewSources; sessions_overview binds
 * them to the real ones, so the merging can run against plain data.
 */
#include "desktop/sessions/sessions_overview.h"

#include "desktop/sessions/step_outcome.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/period_close/period_label.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/engine/engine_account.h"
#include "desktop/pty/tmux_runner.h"
#include "desktop/running_sessions.h"
#include "desktop/screen_locale.h"
#include "desktop/sessions/session_readers.h"
#include "desktop/sessions/step_outcome.h"

namespace tavrin::desktop::sessions {

namespace {

using decisions::UiLocale;
using json = nlohmann::json;

// Whether the engine has finished its own set-up and holds a sign-in; none when the reply cannot
// tell. With onboarding unfinished the sign-in flag is not looked at.
std::optional<bool> signed_in_from(const Result<std::string>& setup_state) {
  auto object = daemon_reply_object(setup_state);
  if (!object) return std::nullopt;
  auto onboarded = object->find("onboarding_complete");
  // A flag that is absent or of another type means "cannot tell", not "no":
  // `"onboarding_complete":"yes"` gives none, and decide_engine_state makes that unknown. Testing
  // the type first also keeps `get<bool>()` from throwing.
  if (onboarded == object->end() || !onboarded->is_boolean()) return std::nullopt;
  if (!onboarded->get<bool>()) return false;
  auto oauth = object->find("oauth_present");
  if (oauth == object->end() || !oauth->is_boolean()) return std::nullopt;
  return oauth->get<bool>();
}

// These words go out as `engine.state`, so changing one changes the reply. The switch has no
// default, which lets a compiler warn here when a kind is added; the return after it covers a
// value outside the enumerators.
std::string_view state_word(EngineStateKind kind) {
  switch (kind) {
    case EngineStateKind::missing:
      return "missing";
    case EngineStateKind::unknown:
      return "unknown";
    case EngineStateKind::not_signed_in:
      return "not_signed_in";
    case EngineStateKind::ready:
      return "ready";
  }
  return "unknown";
}

json engine_summary(const EngineState& engine, const std::optional<std::vector<Tool>>& tools, bool codex,
                    const UiLocale& locale) {
  // The six keys are present in each state, with null where there is nothing to say. For unknown
  // only `state` and `can_run` are filled: no title claims a cause that was not established.
  json summary{{"state", state_word(engine.kind)},
               {"can_run", engine.kind == EngineStateKind::ready},
               {"title", nullptr},
               {"line", nullptr},
               {"run_line", nullptr},
               {"step", nullptr}};
  if (engine.kind == EngineStateKind::missing)
    summary["title"] = decisions::sessions_text("engine_blocked_missing", locale, {{"tool", engine.tool}});
  else if (engine.kind == EngineStateKind::not_signed_in)
    summary["title"] = decisions::sessions_text("engine_blocked_not_signed_in", locale);
  decisions::adapt_view_to_agent_harness(summary, std::nullopt, codex);
  // Command lines and names are set after the rewording: they are typed, not read, and a step
  // only starts with the line byte for byte as the application builds it.
  if (engine.kind == EngineStateKind::missing) {
    // A plan other than PlanInstall leaves both lines null, as when the missing tool has no
    // install hint. `step` is set all the same, so the reply still names the session an install
    // would run in.
    const InstallPlan plan = install_plan(tools, std::nullopt);
    if (const auto* install = std::get_if<PlanInstall>(&plan))
      summary["line"] = summary["run_line"] = install->command;
    summary["step"] = step_session_name(StepSessionKind::install);
  } else if (engine.kind == EngineStateKind::not_signed_in) {
    summary["line"] = codex ? "codex login" : "claude auth login";
    summary["run_line"] = agent_signin_line(codex);
    summary["step"] = step_session_name(StepSessionKind::signin);
  }
  return summary;
}

// Describes one run that says it is working while nothing is. Period 2026-09 with books
// "household" gives the title part "September 2026 · The Household", while `open_label` uses the
// period alone.
json stalled_run(const PeriodCloseRunRow& run, const std::vector<vault::BookListing>& books,
                 const UiLocale& locale) {
  const std::string label = decisions::period_display_label(run.period, false);
  std::string title = label;
  if (run.books) {
    // A key that is not among the listed books leaves the period alone in the title; `books` in
    // the reply still carries the key. A run without books gets null there.
    auto known = std::find_if(books.begin(), books.end(),
                              [&](const vault::BookListing& b) { return b.key == *run.books; });
    if (known != books.end()) title += " \u00b7 " + known->name;
  }
  json attempts = json::array();
  for (const RunInterruption& i : run.interruptions) attempts.push_back(json::array({i.started, i.stopped}));
  return json{{"period", run.period},
              {"books", run.books ? json(*run.books) : json()},
              {"title", decisions::sessions_text("stalled_title", locale, {{"title", title}})},
              {"open_label", decisions::sessions_text("stalled_open", locale, {{"period", label}})},
              {"attempts", std::move(attempts)}};
}

// What the service tells of rounds' takes, in the person's words: each with the paths it names.
json take_rows(const Result<std::string>& reply, const UiLocale& locale) {
  // An unreadable reply, or one without a `takes` array, ends as an empty array, so one failed
  // call does not cost the rest of the overview.
  json rows = json::array();
  const auto object = daemon_reply_object(reply);
  if (!object) return rows;
  const auto takes = object->find("takes");
  if (takes == object->end() || !takes->is_array()) return rows;
  for (const json& t : *takes) {
    if (!t.is_object()) continue;
    // The kind picks the catalog text below, and an unknown one skips the notice, since there are
    // no words for it. An absent `count` is taken as 0.
    const std::string kind = t.value("kind", std::string());
    const auto count = t.value("count", std::int64_t{0});
    std::string text;
    // For these three the kind is also the tail of the catalog key, as in "take_waiting", so kind
    // and key have to change together.
    if (kind == "untaken" || kind == "waiting" || kind == "set_aside")
      text = decisions::sessions_text("take_" + kind, locale, {{"reason", t.value("reason", std::string())}});
    else if (kind == "left_out")
      text = decisions::plural_count_text("sessions", "take_left_out", count, {}, locale);
    else if (kind == "kept_aside")
      text = decisions::plural_count_text("sessions", "take_kept_aside", count, {}, locale);
    else if (kind == "put_back")
      text = decisions::plural_count_text("sessions", "take_put_back", count, {}, locale);
    else if (kind == "layer_full")
      text =
          decisions::sessions_text("take_layer_full", locale, {{"size", t.value("reason", std::string())}});
    else if (kind == "over_budget")
      text = decisions::plural_count_text("sessions", "take_over_budget", count, {}, locale);
    else if (kind == "sparse")
      text = decisions::plural_count_text("sessions", "take_sparse", count, {}, locale);
    else if (kind == "ignored")
      text = decisions::plural_count_text("sessions", "take_ignored", count, {}, locale);
    else if (kind == "lost")
      // Its reason is the service's fixed English, said here in the person's language.
      text = decisions::sessions_text("take_lost", locale);
    else if (kind == "card_refused")
      text = decisions::plural_count_text("sessions", "take_card_refused", count,
                                          {{"reason", t.value("reason", std::string())}}, locale);
    else
      continue;
    // Entries that are not strings are dropped here and so fall under `more` below, as long as
    // `count` includes them.
    json paths = json::array();
    if (auto p = t.find("paths"); p != t.end() && p->is_array())
      for (const json& path : *p)
        if (path.is_string()) paths.push_back(path);
    // How many changes have no path in the row: count 3 with two paths gives 1. The size is cast
    // to a signed type before subtracting, so count 0 with one path gives -1, which the max lifts
    // to 0, and not a huge unsigned number.
    const auto more = std::max<std::int64_t>(0, count - static_cast<std::int64_t>(paths.size()));
    rows.push_back({{"kind", kind},
                    {"session", t.value("session", std::string())},
                    {"at", t.value("at", std::int64_t{0})},
                    {"text", std::move(text)},
                    {"paths", std::move(paths)},
                    {"more", more}});
  }
  return rows;
}

}  // namespace

EngineState decide_engine_state(const std::optional<std::vector<Tool>>& tools,
                                const Result<std::string>& setup_state) {
  if (!tools) return {EngineStateKind::unknown, {}};
  // The whole list is searched for a missing tool before an unknown one counts, so A unknown, B
  // missing, C missing gives missing with B's label. An empty list passes both loops and leaves
  // the decision to the set-up state.
  for (const Tool& tool : *tools)
    if (tool.status == "missing") return {EngineStateKind::missing, tool.label};
  for (const Tool& tool : *tools)
    if (tool.status == "unknown") return {EngineStateKind::unknown, {}};
  const std::optional<bool> signed_in = signed_in_from(setup_state);
  if (!signed_in) return {EngineStateKind::unknown, {}};
  return {*signed_in ? EngineStateKind::ready : EngineStateKind::not_signed_in, {}};
}

json build_sessions_overview(const OverviewSources& sources, const UiLocale& locale) {
  // The base view itself becomes the reply, so its other fields, such as `ok` and `empty`, pass
  // through. Anything but an object is replaced, because setting named keys on an array or a
  // string would throw.
  json view = sources.base_view();
  if (!view.is_object()) view = json::object();
  const std::optional<std::vector<Tool>> tools = read_tool_list(sources.get("/prerequisites"));
  const EngineState engine = decide_engine_state(tools, sources.get("/agent/setup-state"));
  const bool ready = engine.kind == EngineStateKind::ready;

  json step_rows = json::array();
  for (StepSessionKind kind : {StepSessionKind::install, StepSessionKind::signin}) {
    const std::string name = step_session_name(kind);
    const auto key = step_setup_title_key(name);
    if (!key || !sources.step_alive(name)) continue;
    json row{{"name", name},
             {"title", decisions::sessions_text(*key, locale)},
             {"detail", ""},
             {"kind", "step"},
             {"state", "setup"}};
    // An install under Codex installs Codex: the title says so.
    decisions::adapt_view_to_agent_harness(row, std::nullopt, sources.codex);
    // The rewording works on the whole row. The name is put back because it identifies the tmux
    // session and must not follow the wording.
    row["name"] = name;
    step_rows.push_back(std::move(row));
  }

  // While the engine cannot run, only a service session that works on its set-up is news. A
  // round the service runs although the sign-in looks missing says more than the flags do: it
  // is listed, and nothing claims that nothing can run.
  json rows = json::array();
  bool rounds_live = false;
  if (auto base = view.find("rows"); base != view.end() && base->is_array()) {
    // True when the base view holds at least one row that step_session_rows does not pick out. One
    // round gives 1 > 0; a lone install session gives 1 > 1, so no round is live.
    rounds_live = base->size() > step_session_rows(*base).size();
    if (ready || (rounds_live && engine.kind == EngineStateKind::not_signed_in))
      rows = *base;
    else
      for (json& row : step_session_rows(*base)) rows.push_back(std::move(row));
  }

  json stopped = json::array();
  // This must come before the step rows are moved into `rows`. Outside this case neither the runs
  // nor the books are asked for, and `stopped` stays an empty array.
  if (ready && rows.empty() && step_rows.empty()) {
    std::vector<PeriodCloseRunRow> runs;
    if (auto reply = daemon_reply_object(sources.get("/period-close/runs")))
      if (auto listed = reply->find("runs"); listed != reply->end())
        runs = running_period_close_runs(period_close_run_rows(*listed));
    // Periods such as "2026-10" and "2026-09" sort by date when compared as text, so the newest
    // comes first. The stable sort keeps the service's order for runs of the same period.
    std::stable_sort(runs.begin(), runs.end(), [](const PeriodCloseRunRow& a, const PeriodCloseRunRow& b) {
      return a.period > b.period;
    });
    if (!runs.empty()) {
      const std::vector<vault::BookListing> books =
          sources.books ? sources.books() : std::vector<vault::BookListing>();
      for (const PeriodCloseRunRow& run : runs) stopped.push_back(stalled_run(run, books, locale));
    }
  }

  // "running" wins even over a blocked engine, since a live set-up step is something running.
  // "cannot" is left when there are no rows and the engine is not ready.
  std::string_view what = "cannot";
  if (!rows.empty() || !step_rows.empty())
    what = "running";
  else if (ready)
    what = stopped.empty() ? "nothing" : "stopped";

  for (json& row : step_rows) rows.push_back(std::move(row));
  view["rows"] = std::move(rows);
  view["what"] = what;
  view["engine"] = engine_summary(engine, tools, sources.codex, locale);
  // Replaces the title engine_summary has just set, so it has to follow that call. The sentence is
  // new text and needs its own rewording for the harness; the sign-in lines and the step stay.
  if (rounds_live && engine.kind == EngineStateKind::not_signed_in)
    view["engine"]["title"] = decisions::text_for_agent_harness(
        sources.codex, decisions::sessions_text("engine_rounds_run_unsigned", locale));
  view["stopped"] = std::move(stopped);
  view["takes"] = take_rows(sources.get("/dreamer/takes"), locale);
  view["takes_heading"] = decisions::sessions_text("takes_heading", locale);
  view["take_seen"] = decisions::sessions_text("take_seen", locale);
  return view;
}

// The lambdas hold `shell` by reference, which is sound because `sources` is used up within this
// call.
json sessions_overview(Shell& shell, const std::optional<std::string>& page_locale) {
  const UiLocale locale = resolve_ui_locale(page_locale);
  OverviewSources sources;
  sources.base_view = running_sessions_view;
  sources.get = [](std::string_view path) { return daemon_get_json(path); };
  sources.step_alive = [&shell](const std::string& name) {
    auto alive =
        step_running(name, [&shell](const std::vector<std::string>& a) { return run_tmux(shell, a); });
    return alive && *alive;
  };
  sources.books = [] { return vault::list_bookkeeping_books(current_vault_dir()); };
  // Read once per overview, so the titles and command lines of one reply agree on the harness.
  sources.codex = agent_harness_is_codex();
  return build_sessions_overview(sources, locale);
}

}  // namespace tavrin::desktop::sessions
