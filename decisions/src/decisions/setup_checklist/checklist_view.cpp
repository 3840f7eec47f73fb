/*
 * Renders the whole set-up screen as one JSON value. The facts go once through
 * setup_checklist_model, and the blocks are then filled from that one model, so the rows, the
 * checks, the hand-over and the report agree on which gates are open and what the funding step
 * needs. Some blocks also read the facts directly, for details such as the account e-mail, the
 * checks' messages and the answer. Where a block has nothing to say under a key it sends null and
 * keeps the key. Nothing is kept between calls.
 */
#include "decisions/setup_checklist/checklist_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/setup_checklist/checklist_model.h"
#include "decisions/setup_checklist/checklist_texts.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::decisions {

namespace {

using json = nlohmann::json;

// The quiet time from which an install's phrase says how long it has been quiet.
constexpr double kQuietShownSeconds = 20;
// A blank, the middle dot and a blank.
constexpr std::string_view kDot = " \u00b7 ";

// The page's words: its buttons, notes and strips, with placeholders left for it to fill.
constexpr std::array<std::string_view, 46> kFirstrunWords = {
    "engine_install_here",
    "engine_installing",
    "engine_run_in_terminal",
    "engine_hide_command",
    "engine_copy",
    "engine_watch_suffix",
    "engine_install_silence_note",
    "engine_install_stalled",
    "engine_install_try_again",
    "funding_intro",
    "funding_waiting_on_engine",
    "funding_sign_in_prompt",
    "signin_pane_note",
    "signin_pane_live",
    "signin_pane_ended",
    "options_chip",
    "options_explanation",
    "options_next_step",
    "plans_link",
    "wishlist_lead",
    "wishlist_why",
    "wishlist_floor",
    "local_cost_note",
    "wish_chatgpt",
    "wish_ollama",
    "wish_local",
    "wish_buy",
    "wish_other",
    "check_try_again",
    "check_report_problem",
    "answer_it_again",
    "play_it_back",
    "answer_stop",
    "answer_from_phone",
    "could_not_read_ask_again",
    "win_signin_button",
    "win_engine_checking",
    "step_ended_nothing_printed",
    "signin_link_note",
    "signin_signed_in_as",
    "signin_other_account_hint",
    "signin_other_account_button",
    "signin_other_account_started",
    "signin_other_account_failed",
    "engine_choice_title",
    "engine_choice_checking",
};
// Looked up in the sessions catalog but sent in the same flat object as the words above, so a key
// here must not repeat one of theirs: the later text would replace the earlier.
constexpr std::array<std::string_view, 6> kSessionsWords = {
    "step_nothing_printed", "step_nothing_printed_started",
    "install_progress",     "open_in_terminal",
    "step_show_output",     "step_hide_output",
};

std::string firstrun(std::string_view key, const UiLocale& locale,
                     const std::vector<PlaceholderPair>& args = {}) {
  return i18n_text_or_marker("firstrun", key, args, locale);
}

// A counted text in PC wording.
std::string counted(std::string_view catalog, std::string_view key, std::int64_t count,
                    const UiLocale& locale) {
  return mac_to_pc_words(plural_count_text(catalog, key, count, {}, locale));
}

std::string ended_ago_text(double clock, const UiLocale& locale) {
  const std::uint64_t s = whole_seconds(clock);
  if (s < 60) return sessions_text("step_just_now", locale);
  if (s < 3600) return counted("sessions", "step_minutes_ago", static_cast<std::int64_t>(s / 60), locale);
  return counted("sessions", "step_hours_ago",
                 static_cast<std::int64_t>(std::min<std::uint64_t>(s / 3600, INT64_MAX)), locale);
}

// The engine's absence is asked first and hides any progress. After that, a remedy still needed
// shows what is done and what waits, so 1 of 2 checks gives done 1 and waiting 1; with no remedy
// the same numbers read as done 1 of total 2.
std::string checks_waiting_text(const SetupModel& m, const UiLocale& locale) {
  const std::string total = std::to_string(m.checks_total);
  const std::string done = std::to_string(m.checks_done);
  if (m.derived.engine != EnginePresence::present)
    return firstrun("checks_waiting_one_can_start", locale, {{"total", total}});
  if (m.remedy != Remedy::none)
    return firstrun("checks_waiting_done_waiting", locale,
                    {{"done", done}, {"waiting", std::to_string(m.checks_total - m.checks_done)}});
  return firstrun("checks_waiting_done_of", locale, {{"done", done}, {"total", total}});
}

// Puts a row's step into one phrase. The step's clock is a different span per state: how long it
// has run or waited for the person or, once ended, how long ago that was.
std::string row_phrase(Gate gate, const SetupModel& m, const UiLocale& locale) {
  const RowStep& step = gate == Gate::engine    ? m.engine_row
                        : gate == Gate::funding ? m.funding_row
                                                : m.checks_row;
  // Waiting on the engine outranks the step's own state, idle or ended alike; only a step already
  // done still says so.
  if (step.waits_on_engine && step.state != StepState::done)
    return firstrun("step_waiting_on_engine", locale);
  const std::string clock = clock_text(step.clock);
  switch (step.state) {
    case StepState::idle:
      if (gate == Gate::engine) return firstrun("step_idle_not_installed", locale);
      if (gate == Gate::checks) return checks_waiting_text(m, locale);
      return firstrun(
          m.remedy == Remedy::unanswered ? "step_idle_daemon_unanswered" : "step_idle_not_signed_in", locale);
    case StepState::running: {
      std::string phrase = firstrun(gate == Gate::engine    ? "step_verb_installing"
                                    : gate == Gate::funding ? "step_verb_checking_signin"
                                                            : "step_verb_checking",
                                    locale);
      phrase += kDot;
      phrase += clock;
      // The limit is tested on the unrounded seconds: 19.8 adds nothing though it would read
      // "0:20", while 20 adds the quiet clock.
      if (step.quiet_clock && *step.quiet_clock >= kQuietShownSeconds) {
        phrase += kDot;
        phrase += sessions_text("step_quiet_for", locale, {{"clock", clock_text(*step.quiet_clock)}});
      }
      return phrase;
    }
    case StepState::waiting_for_you:
      return sessions_text("step_waiting_for_you", locale, {{"clock", clock}});
    case StepState::ended:
      return sessions_text("step_stopped", locale, {{"ago", ended_ago_text(step.clock, locale)}});
    case StepState::done:
      return sessions_text("step_done", locale);
  }
  return {};
}

// "The engine — installed" for the engine alone; else the gates' nouns as a list, its first
// character in upper case, ": all set".
std::string settled_row_text(const std::vector<Gate>& settled, const UiLocale& locale) {
  if (settled == std::vector<Gate>{Gate::engine}) return firstrun("settled_engine_installed", locale);
  std::vector<std::string> nouns;
  for (Gate gate : settled)
    nouns.push_back(firstrun("gate_noun_" + std::string(gate_wire_name(gate)), locale));
  std::string list = settled_list_text(nouns, locale);
  // first.size() is a number of bytes, so the rest starts right after a first character of several
  // bytes. The upper-case form may differ in length, which is why the text is joined anew and not
  // changed in place.
  const std::string_view first = text::first_chars(list, 1);
  list = text::to_upper(first) + list.substr(first.size());
  return firstrun("settled_all_set", locale, {{"list", list}});
}

json rows_json(const SetupModel& m, const Facts& facts, bool codex, const UiLocale& locale) {
  json rows = json::array();
  if (!m.settled.empty()) {
    json settled;
    settled["kind"] = "settled";
    settled["text"] = settled_row_text(m.settled, locale);
    settled["gates"] = settled_gate_items(m.settled, codex, facts, locale);
    rows.push_back(std::move(settled));
  }
  for (Gate gate : m.open) {
    json row;
    row["kind"] = "gate";
    row["gate"] = gate_wire_name(gate);
    row["title"] = gate_title_text(gate, codex, locale);
    row["phrase"] = row_phrase(gate, m, locale);
    row["open"] = m.expanded == gate;
    row["active"] = m.active == gate;
    row["card"] = gate != Gate::checks;
    rows.push_back(std::move(row));
  }
  return rows;
}

json check_items_json(const SetupModel& m, const Facts& facts, const UiLocale& locale) {
  json items = json::array();
  const bool engine_here = m.derived.engine == EnginePresence::present;
  for (CheckKind kind : m.checks) {
    const bool engine = kind == CheckKind::engine;
    const std::optional<CheckFact>& fact = engine ? facts.engine_check : facts.browser_check;
    const CheckOutcome outcome = engine ? m.derived.engine_check : m.derived.browser_check;
    const bool running = engine ? facts.engine_check_running : facts.browser_check_running;
    // True only when there is a fact, which is what lets the skipped branch below read
    // fact->message. A passed outcome cancels the mark.
    const bool skipped = fact && fact->skipped && outcome != CheckOutcome::passed;
    json item;
    item["kind"] = check_kind_wire_name(kind);
    item["label"] = firstrun("check_label_" + std::string(check_kind_wire_name(kind)), locale);
    // Three values: null while unknown, true when passed, false for any other outcome. It keeps
    // telling the outcome while a run is under way, when the phrase speaks of the run.
    item["ok"] = outcome == CheckOutcome::unknown ? json() : json(outcome == CheckOutcome::passed);
    item["skipped"] = skipped;
    item["running"] = running;
    item["phrase"] = nullptr;
    item["note"] = nullptr;
    // The order decides: a run under way hides the last outcome, and a skipped check must be asked
    // about before the unknown and failed cases, or its note would be lost.
    if (running) {
      item["phrase"] = firstrun("check_phrase_running", locale);
    } else if (outcome == CheckOutcome::passed) {
      item["phrase"] = firstrun("check_phrase_done", locale);
    } else if (skipped) {
      item["phrase"] = firstrun("check_phrase_not_yet", locale);
      // A browser check skipped for want of the engine is worth running now that it is here.
      if (!engine && engine_here && facts.engine_when_browser_checked != true)
        item["note"] = firstrun("engine_arrived_recheck", locale);
      else if (fact->message)
        item["note"] = *fact->message;
    } else if (outcome == CheckOutcome::unknown) {
      if (!engine_here) item["phrase"] = firstrun("check_phrase_waiting_engine", locale);
    } else {
      item["phrase"] = firstrun("check_phrase_failed", locale);
    }
    items.push_back(std::move(item));
  }
  return items;
}

json answer_json(const Facts& facts, const UiLocale& locale) {
  if (!facts.answer) return nullptr;
  const AnswerFact& answer = *facts.answer;
  const bool has_text = has_visible_text(answer.text);
  const bool phone = answer.origin == "phone";
  std::optional<std::uint64_t> seconds;
  // An infinite or not-a-number length counts as no length. The cap at UINT32_MAX keeps the cast
  // to int64_t below from turning negative.
  if (answer.seconds && std::isfinite(*answer.seconds))
    seconds = std::min<std::uint64_t>(whole_seconds(*answer.seconds), UINT32_MAX);
  // The block needs at least one thing to show. A length of 0 is still a length, so it is enough.
  if (!seconds && !has_text && !answer.has_clip && !phone) return nullptr;

  json block;
  block["heading"] =
      seconds ? counted("firstrun", "answer_got_it_seconds", static_cast<std::int64_t>(*seconds), locale)
              : firstrun("answer_got_it", locale);
  block["quoted"] = has_text ? json(std::string(text::trim(*answer.text))) : json();
  block["length"] = !has_text && seconds ? json(clock_text(static_cast<double>(*seconds))) : json();
  block["note"] = nullptr;
  block["fraction"] = nullptr;
  // While there is no text, the note tells why: the clip couldn't be read, or it is still being
  // worked on, with the byte label when there is one. Only the second case can carry a fraction,
  // and only a finite one, as JSON has no number for infinity or not-a-number.
  if (!has_text) {
    if (facts.clip_read == "failed") {
      block["note"] = firstrun("could_not_read_line", locale);
    } else {
      block["note"] = facts.voice && facts.voice->bytes_label
                          ? i18n_text_or_marker("shell", "answer_learning_bytes",
                                                {{"bytes", *facts.voice->bytes_label}}, locale)
                          : i18n_text_or_marker("shell", "answer_learning", {}, locale);
      if (facts.voice && std::isfinite(facts.voice->fraction)) block["fraction"] = facts.voice->fraction;
    }
  }
  block["phone"] = phone;
  block["re_ask"] = !has_text;
  block["playback"] = !has_text && answer.has_clip;
  return block;
}

// Settles the hand-over's label and whether it is enabled. Obstacles are asked about in order and
// the first one found gives the label: an open gate, an answer still being transcribed, a gate not
// known yet, then the browser check. Only that last stage can enable the hand-over, so a new
// obstacle belongs before the switch.
json handover_json(const SetupModel& m, const Facts& facts, const UiLocale& locale) {
  std::string label;
  json caveat;
  bool enabled = false;
  // A failed read or an answer without a clip doesn't hold the hand-over back, as no transcript is
  // then awaited.
  const bool transcribing = facts.answer && !has_visible_text(facts.answer->text) &&
                            facts.clip_read != "failed" && facts.answer->has_clip;
  if (!m.open.empty()) {
    // The front gate names the obstacle. The unanswered text is used just when funding is that
    // gate: with the engine in front, the label is gate_waiting_engine whatever the remedy.
    label = m.remedy == Remedy::unanswered && m.open.front() == Gate::funding
                ? firstrun("handover_daemon_unanswered", locale)
                : firstrun("gate_waiting_" + std::string(gate_wire_name(m.open.front())), locale);
  } else if (transcribing) {
    label = firstrun("handover_transcribing", locale);
  } else if (!m.waiting.empty()) {
    label = firstrun("handover_checking_mac", locale);
  } else {
    switch (m.browser) {
      case BrowserVerdict::unknown:
        label = firstrun("handover_trying_browser", locale);
        break;
      case BrowserVerdict::passed:
      // A withheld verdict, or a browser check that isn't part of the set-up, doesn't stand in the
      // way, unlike one that failed or wasn't tried.
      case BrowserVerdict::withheld:
      case BrowserVerdict::not_part:
        label = firstrun("handover_all_set_start", locale);
        enabled = true;
        break;
      case BrowserVerdict::failed:
        label = firstrun("handover_browser_must_pass", locale);
        caveat = firstrun("handover_browser_failed_caveat", locale);
        break;
      case BrowserVerdict::not_tried:
        label = firstrun("handover_browser_must_pass", locale);
        caveat = firstrun("handover_browser_skipped_caveat", locale);
        break;
    }
  }
  json handover;
  handover["label"] = std::move(label);
  handover["enabled"] = enabled;
  handover["caveat"] = std::move(caveat);
  handover["note"] = firstrun(enabled ? "handover_note_ready_start" : "handover_note_waiting", locale);
  return handover;
}

json report_json(const SetupModel& m, bool codex, const UiLocale& locale) {
  // The active gate is named first or, failing that, the first one not known yet; with neither,
  // the report has no waiting line.
  std::optional<Gate> waited_on = m.active;
  if (!waited_on && !m.waiting.empty()) waited_on = m.waiting.front();
  const std::optional<std::string> waiting =
      waited_on ? std::optional(gate_title_text(*waited_on, codex, locale)) : std::nullopt;
  return problem_report_json(problem_report_prompt_texts(NextPhase::setup, locale),
                             problem_report_context_text(NextPhase::setup, waiting, locale));
}

json words_json(bool codex, const UiLocale& locale) {
  json words;
  for (std::string_view key : kFirstrunWords) {
    // The text may be the Codex one, but it is stored under the plain key, so the page asks for
    // the same names either way.
    std::string text = firstrun(codex_signin_gate_texts(codex, key), locale);
    if (key == "funding_intro") text = text_for_agent_harness(codex, text);
    words[std::string(key)] = std::move(text);
  }
  for (std::string_view key : kSessionsWords) words[std::string(key)] = sessions_text(key, locale);
  return words;
}

}  // namespace

json render_setup_checklist(const Facts& facts, const UiLocale& locale, std::string_view backend,
                            bool codex) {
  const SetupModel m = setup_checklist_model(facts, backend);
  const SetupHeading heading = setup_heading_texts(m.answer_present, m.ready, kThisEdition, locale);
  json view;
  // Each inner pair starts with a string, so nlohmann::json reads the braces as an object with two
  // members, not as an array of arrays.
  view["heading"] = {{"title", heading.title}, {"sub", heading.sub}};
  view["answer"] = answer_json(facts, locale);
  view["rows"] = rows_json(m, facts, codex, locale);
  view["engine_stalled"] = m.engine_stalled;
  view["checks"] = check_items_json(m, facts, locale);
  view["remedy"] = remedy_wire_name(m.remedy);
  view["browser"] = browser_verdict_wire_name(m.browser);
  view["handover"] = handover_json(m, facts, locale);
  view["next_phase"] = next_phase_wire_name(m.next_phase);
  view["report"] = report_json(m, codex, locale);
  view["escape_hatch"] = {{"lead", firstrun("escape_hatch_lead", locale)},
                          {"link", firstrun("look_at_sessions", locale)}};
  view["words"] = words_json(codex, locale);
  return view;
}

}  // namespace tavrin::decisions
