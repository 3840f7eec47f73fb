/*
 * Builds the small texts that the set-up view and the problem report are put together from. Gates
 * and phases become catalog keys, sign-in keys pass through the Codex swap, and the catalog lookup
 * gives the text in the asked locale. Clock texts go through one rounding function, so that places
 * showing the same seconds agree. The functions keep no state between calls.
 */
#include "decisions/setup_checklist/checklist_texts.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "decisions/i18n/screen_text.h"
#include "decisions/wording/small_texts.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

using json = nlohmann::json;

// Plain key first, Codex key second. A key that gains a Codex form must be entered here, since an
// unlisted one keeps its plain text with Codex too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCodexSigninKeys = {{
    {"funding_intro", "codex_funding_intro"},
    {"signin_pane_note", "codex_signin_pane_note"},
    {"signin_link_note", "codex_signin_link_note"},
    {"gate_title_engine", "codex_gate_title_engine"},
    {"signin_signed_in_as", "codex_signin_signed_in_as"},
    {"signin_other_account_hint", "codex_signin_other_account_hint"},
}};

std::string shell_text(std::string_view key, const UiLocale& locale,
                       const std::vector<PlaceholderPair>& args = {}) {
  return i18n_text_or_marker("shell", key, args, locale);
}

// Gives the fallback for a missing key, not the marker, which would otherwise stand between the
// words of a list.
std::string catalog_text_or(const TranslationTable& table, std::string_view key, const UiLocale& locale,
                            std::string_view fallback) {
  return find_text_or(table, "firstrun", key, locale, fallback);
}

}  // namespace

std::uint64_t whole_seconds(double seconds) {
  // Written so that not-a-number falls to 0 with the negatives.
  if (!(seconds > 0)) return 0;
  const double rounded = std::round(seconds);
  // The bound is 2^64 once held as a double. Anything from there up, infinity included, has no
  // uint64_t value and its cast would be undefined, so it is caught before the cast.
  return rounded >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(rounded);
}

std::string clock_text(double seconds) {
  // Rounding comes before the split into minutes and seconds: 59.5 becomes 60 and then "1:00",
  // where rounding the seconds part alone would give "0:60".
  const std::uint64_t s = whole_seconds(seconds);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

bool has_visible_text(const std::optional<std::string>& text) {
  return text && !text::trim(*text).empty();
}

// The view returned points either into the static table or at the caller's own key, so the key's
// characters must outlive its use.
std::string_view codex_signin_gate_texts(bool codex, std::string_view key) {
  if (codex)
    for (const auto& [plain, codex_key] : kCodexSigninKeys)
      if (plain == key) return codex_key;
  return key;
}

std::string gate_title_text(Gate gate, bool codex, const UiLocale& locale) {
  const std::string key = "gate_title_" + std::string(gate_wire_name(gate));
  // Of the gate titles just gate_title_engine has a Codex form; the rest pass through the swap
  // unchanged.
  return i18n_text_or_marker("firstrun", codex_signin_gate_texts(codex, key), {}, locale);
}

SetupHeading setup_heading_texts(bool answer_present, bool ready, Edition edition, const UiLocale& locale) {
  const std::vector<PlaceholderPair> app = {{"app", std::string(edition_info(edition).display_name)}};
  if (edition == Edition::sorvel)
    return {i18n_text_or_marker("firstrun", ready ? "setup_heading_ready_title" : "setup_heading_title", {},
                                locale),
            i18n_text_or_marker("firstrun", ready ? "setup_sub_permissions_ready" : "setup_sub_permissions",
                                app, locale)};
  return {i18n_text_or_marker(
              "firstrun", answer_present ? "setup_heading_pending_title" : "setup_heading_title", {}, locale),
          i18n_text_or_marker("firstrun", answer_present ? "setup_sub_agent_pending" : "setup_sub_agent", app,
                              locale)};
}

ReportPrompt problem_report_prompt_texts(NextPhase phase, const UiLocale& locale) {
  switch (phase) {
    case NextPhase::question:
      return {shell_text("report_lead_misbehaving", locale), shell_text("report_link_report", locale),
              std::nullopt};
    case NextPhase::setup:
      return {shell_text("report_lead_stuck", locale), shell_text("report_link_tell_me", locale),
              shell_text("report_tail_step", locale)};
    case NextPhase::read_back:
      return {shell_text("report_lead_misbehaving", locale), shell_text("report_link_report", locale),
              shell_text("report_tail_correct", locale)};
    case NextPhase::working:
      return {shell_text("report_lead_using", locale), shell_text("report_link_tell_us", locale),
              shell_text("report_tail_idea", locale)};
  }
  // Reached only by a value outside the enum, as each phase returns above; the prompt is then
  // empty.
  return {};
}

std::string problem_report_context_text(NextPhase phase, const std::optional<std::string>& waiting,
                                        const UiLocale& locale) {
  // The screens' names are the same English words in every language: they are read by us.
  std::string text;
  switch (phase) {
    case NextPhase::question:
      text = shell_text("report_context_first_run", locale, {{"screen", "screen A"}});
      break;
    case NextPhase::setup:
      text = shell_text("report_context_first_run", locale, {{"screen", "screen B"}});
      break;
    case NextPhase::read_back:
      text = shell_text("report_context_first_run", locale, {{"screen", "screen C"}});
      break;
    case NextPhase::working:
      text = shell_text("report_context_using", locale, {{"screen", "\u2014"}});
      break;
  }
  if (waiting) text += "\n" + shell_text("report_context_waiting", locale, {{"what", *waiting}});
  return text;
}

json problem_report_json(const ReportPrompt& prompt, std::string_view context) {
  json report;
  report["lead"] = prompt.lead;
  report["link"] = prompt.link;
  // An empty json value is null, so the key is there even without a trailer.
  report["trailer"] = prompt.trailer ? json(*prompt.trailer) : json();
  report["context"] = context;
  return report;
}

json settled_gate_items(const std::vector<Gate>& settled, bool codex, const Facts& facts,
                        const UiLocale& locale) {
  // Made an array up front, so that no settled gates give [] and not null.
  json items = json::array();
  for (Gate gate : settled) {
    if (gate == Gate::microphone) continue;
    json item;
    item["gate"] = gate_wire_name(gate);
    item["title"] = gate_title_text(gate, codex, locale);
    item["detail"] = nullptr;
    // An address of mere white space counts as none, and any other is shown trimmed, so stray
    // blanks don't reach the sentence.
    if (gate == Gate::funding && has_visible_text(facts.account_email))
      item["detail"] =
          i18n_text_or_marker("firstrun", codex_signin_gate_texts(codex, "signin_signed_in_as"),
                              {{"email", std::string(text::trim(*facts.account_email))}}, locale);
    items.push_back(std::move(item));
  }
  return items;
}

std::string settled_list_text(const TranslationTable& table, const std::vector<std::string>& items,
                              const UiLocale& locale) {
  // Two items have a joiner of their own, apart from the one before the last of three or more:
  // with the fallbacks, two items give "A and B" and three give "A, B and C".
  return list_in_words(items, catalog_text_or(table, "settled_list_separator", locale, ", "),
                       catalog_text_or(table, "settled_list_two", locale, " and "),
                       catalog_text_or(table, "settled_list_end", locale, " and "));
}

std::string settled_list_text(const std::vector<std::string>& items, const UiLocale& locale) {
  return settled_list_text(build_i18n_catalog_table(), items, locale);
}

}  // namespace tavrin::decisions
