// Small texts of the set-up screen and of first run's report line: the step clock, the gate
// titles, the Codex forms of the sign-in texts, the heading, the problem-report prompt and its
// context, and the settled row's items. Texts come from the catalogs in PC wording; a missing
// key shows as "⟦<catalog>.<key>⟧".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/locale.h"
#include "decisions/setup_checklist/checklist_names.h"
#include "decisions/setup_checklist/setup_facts.h"
#include "decisions/using_the_app/edition.h"

namespace tavrin::decisions {

// Seconds rounded to the nearest whole number (halves away from zero), negative and
// not-a-number as 0, huge values saturated.
std::uint64_t whole_seconds(double seconds);

// The whole seconds as "m:ss", the minutes unpadded ("62:05" for 3725).
std::string clock_text(double seconds);

// Present and not blank once trimmed of Unicode white space.
bool has_visible_text(const std::optional<std::string>& text);

// With Codex, the six sign-in keys that name Claude give their "codex_" keys; every other key,
// and every key without Codex, comes back as it is.
std::string_view codex_signin_gate_texts(bool codex, std::string_view key);

// The firstrun "gate_title_<gate>" text (its Codex form with Codex).
std::string gate_title_text(Gate gate, bool codex, const UiLocale& locale);

struct SetupHeading {
  std::string title;
  std::string sub;  // {app} filled with the edition's name
};
// Sorvel's heading follows readiness only; the other editions' follow whether there is an answer.
SetupHeading setup_heading_texts(bool answer_present, bool ready, Edition edition, const UiLocale& locale);

struct ReportPrompt {
  std::string lead;
  std::string link;
  std::optional<std::string> trailer;
};
ReportPrompt problem_report_prompt_texts(NextPhase phase, const UiLocale& locale);

// The line a problem report carries about where it came from ("Reported from first run, screen
// B."), then, when given, a line with what the screen was waiting on.
std::string problem_report_context_text(NextPhase phase, const std::optional<std::string>& waiting,
                                        const UiLocale& locale);

// {lead, link, trailer (null without one), context}.
nlohmann::json problem_report_json(const ReportPrompt& prompt, std::string_view context);

// For each settled gate in order (the microphone left out): {gate, title, detail}; detail is
// the signed-in line for funding when the facts carry an account e-mail, else null.
nlohmann::json settled_gate_items(const std::vector<Gate>& settled, bool codex, const Facts& facts,
                                  const UiLocale& locale);

// The items as a list in words with the firstrun catalog's "settled_list_separator",
// "settled_list_two" and "settled_list_end" texts (", ", " and ", " and " where `table` lacks
// them).
std::string settled_list_text(const TranslationTable& table, const std::vector<std::string>& items,
                              const UiLocale& locale);
std::string settled_list_text(const std::vector<std::string>& items, const UiLocale& locale);

}  // namespace tavrin::decisions
