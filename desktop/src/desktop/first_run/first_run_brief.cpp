/*
 * Gathers the words of the first-run screen into one JSON object and serves it as the
 * `first_run_brief` command. The command hands its locale to build_first_run_brief, which fetches
 * the setup card's texts, builds the journey steps, the controls and the rest of the question
 * screen, and puts the loose words beside them. Most catalog keys sit in the constant tables at
 * the top, so adding a text there is usually a matter of one row. A text the catalogs lack does
 * not fail the command: depending on its group it comes out empty, in built-in English or as a
 * marker.
 */
#include "desktop/first_run/first_run_brief.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/i18n/screen_text.h"
#include "desktop/first_run/setup_card_commands.h"

namespace tavrin::desktop {
namespace {

using Json = nlohmann::ordered_json;
using decisions::TranslationTable;
using decisions::UiLocale;

// Fills the {app} placeholder of the `settingUp` word.
constexpr std::string_view kProductName = "Quobel";

// For texts a page can do without: a missing one becomes an empty string, and nothing on the
// screen shows that it is missing.
std::string text_or_empty(const TranslationTable& table, std::string_view catalog, std::string_view key,
                          const UiLocale& locale) {
  return decisions::find_text_or(table, catalog, key, locale, "");
}

// The counterpart for texts whose absence should be noticed: the marker is made from the catalog
// and the key that were asked for.
std::string text_or_marker(const TranslationTable& table, std::string_view catalog, std::string_view key,
                           const UiLocale& locale) {
  if (auto text = decisions::find_text(table, catalog, key, locale)) return std::string(*text);
  return decisions::missing_text_marker(catalog, key);
}

// An object whose members a command assembles reaches the page with its keys in byte order.
Json sorted_object(std::vector<std::pair<std::string, Json>> members) {
  // Sorted by bytes, so a name comes before the longer names it begins: `submit`, `submitHint`,
  // `submitHintDisabled`. Member names must be distinct, as they are in both calls: out[key]
  // overwrites, and std::sort does not say which of two equal names comes last.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Json is the ordered kind, which keeps keys as they are inserted, so the sort above decides
  // what the page receives. Objects built directly, such as a step or `chrome`, keep their
  // building order instead.
  Json out = Json::object();
  for (auto& [key, value] : members) out[key] = std::move(value);
  return out;
}

// `title`, `detail` and `time` are catalog keys; `phase` is not looked up but sent as it stands.
struct StepKeys {
  std::string_view title, detail;
  std::optional<std::string_view> time;
  std::optional<std::string_view> phase;
};
// The order here is the order on the screen, and the first two rows also supply the compact line.
// A row added or removed changes the total shown there, as it is counted from the steps.
constexpr std::array<StepKeys, 5> kJourney = {{
    {"journey_qbl_1_title", "journey_qbl_1_detail", "journey_qbl_1_time", "question"},
    {"journey_qbl_2_title", "journey_qbl_2_detail", "journey_qbl_2_time", "setup"},
    {"journey_qbl_3_title", "journey_qbl_3_detail", std::nullopt, std::nullopt},
    {"journey_qbl_4_title", "journey_qbl_4_detail", std::nullopt, std::nullopt},
    {"journey_qbl_5_title", "journey_qbl_5_detail", std::nullopt, std::nullopt},
}};

// The chrome's controls: member, catalog, key.
constexpr std::array<std::array<std::string_view, 3>, 14> kChrome = {{
    {"talk", "firstrun", "screen_a_talk"},
    {"talk_hint", "firstrun", "screen_a_talk_hint"},
    {"listening", "firstrun", "screen_a_listening"},
    {"listening_hint", "firstrun", "screen_a_listening_hint"},
    {"type_placeholder", "firstrun", "screen_a_type_placeholder"},
    {"type_more", "firstrun", "screen_a_type_more"},
    {"clip_note", "firstrun", "screen_a_clip_note"},
    {"example_lead", "firstrun", "screen_a_example_lead"},
    {"say_something_first", "firstrun", "screen_a_say_something_first"},
    {"phone_link", "firstrun", "screen_a_phone_link"},
    {"add_more", "phone", "add_more"},
    {"record_again", "phone", "record_again"},
    {"play", "phone", "play_it_back"},
    {"stop", "phone", "stop"},
}};

// The loose words with their built-in English: member, key, fallback.
constexpr std::array<std::array<std::string_view, 3>, 10> kBriefWords = {{
    {"settingUp", "screen_a_setting_up", "Setting up {app}"},
    {"askLabel", "screen_a_ask_label", "I need"},
    {"placeholder", "screen_a_placeholder", "In your own words\u2026"},
    {"exampleEyebrow", "screen_a_example_eyebrow", "PEOPLE USUALLY SAY SOMETHING LIKE"},
    {"exampleQuoted", "screen_a_example_quoted", "\u201c{hint}\u201d"},
    {"noForm", "screen_a_no_form", "No form, no fields, nothing to look up."},
    {"submit", "screen_a_submit", "That's it \u2014 get started"},
    {"starting", "screen_a_starting", "Getting started\u2026"},
    {"oneMore", "screen_a_one_more", "One more thing\u2026"},
    {"done", "screen_a_done", "Done"},
}};

// The firstrun texts the page shows on this platform, their placeholders left for it to fill.
constexpr std::array<std::string_view, 29> kWindowsFirstRunWords = {
    "win_type_something_money",
    "win_type_something_books",
    "win_could_not_write_question",
    "win_vault",
    "win_starting_engine",
    "win_engine_answering",
    "win_answer_on_disk",
    "win_try_again",
    "win_engine_ready",
    "win_engine_install_one",
    "win_engine_install_many",
    "win_engine_damaged",
    "win_engine_signin",
    "win_install_button",
    "win_signin_button",
    "win_skip_button",
    "win_skipped",
    "win_panel_no_prompt",
    "win_running",
    "engine_choice_title",
    "engine_choice_checking",
    "signin_pane_note",
    "win_engine_checking",
    "win_watching_signin",
    "win_signed_in",
    "win_panel_not_yet",
    "win_panel_below",
    "win_demo_fetching",
    "win_demo_ready",
};

}  // namespace

// A key the catalog lacks gives an empty string. The text comes as the catalog words it, without
// the change from "Mac" to "PC" that the brief makes for the screen's own texts.
std::string firstrun_text(std::string_view key, const UiLocale& locale) {
  return text_or_empty(decisions::build_i18n_catalog_table(), "firstrun", key, locale);
}

std::string phone_text(std::string_view key, const UiLocale& locale) {
  return text_or_empty(decisions::build_i18n_catalog_table(), "phone", key, locale);
}

// Uses the application's own catalogs; the overload below takes the table from the caller and does
// the work.
Json build_first_run_brief(const std::optional<std::string>& locale_tag) {
  return build_first_run_brief(decisions::build_i18n_catalog_table(), locale_tag);
}

Json build_first_run_brief(const TranslationTable& table, const std::optional<std::string>& locale_tag) {
  // No tag means English. The locale is parsed once and used for each lookup below, the setup
  // card's included, so the brief does not mix languages by choice of locale.
  const UiLocale locale = decisions::parse_locale(locale_tag.value_or("en"));
  const SetupCardTexts setup = setup_card_texts(table, locale);
  // Every text of the screen itself is worded for a PC; only a whole word "Mac" is one.
  const auto screen = [&](std::string_view catalog, std::string_view key) {
    return decisions::mac_to_pc_words(text_or_empty(table, catalog, key, locale));
  };

  // Kept as a variable of its own because it is used twice: inside `journey` and for the compact
  // line.
  Json steps = Json::array();
  for (const StepKeys& k : kJourney) {
    Json step = Json::object();
    step["title"] = screen("firstrun", k.title);
    step["detail"] = screen("firstrun", k.detail);
    // A step without a time or phase carries null rather than lacking the member, so the five
    // steps have the same shape. Both branches are wrapped in Json because the conditional
    // operator needs a common type.
    step["time"] = k.time ? Json(screen("firstrun", *k.time)) : Json(nullptr);
    step["phase"] = k.phase ? Json(std::string(*k.phase)) : Json(nullptr);
    steps.push_back(std::move(step));
  }
  Json chrome = Json::object();
  for (const auto& [member, catalog, key] : kChrome) chrome[std::string(member)] = screen(catalog, key);

  Json screen_a = Json::object();
  screen_a["question_title"] = screen("firstrun", "qbl_setup_question_title");
  screen_a["question_sub"] = screen("firstrun", "qbl_setup_question_sub");
  // nlohmann reads a braced list of pairs that start with a string as an object, so this becomes
  // an object with `title` and `detail`, not an array of arrays.
  screen_a["start_from"] = {{"title", screen("firstrun", "qbl_start_title")},
                            {"detail", screen("firstrun", "qbl_start_detail")}};
  screen_a["demo_link"] = screen("firstrun", "money_demo_link");
  screen_a["responsibility"] = screen("firstrun", "screen_a_responsibility");
  screen_a["takes_typed_answer"] = true;
  screen_a["skip_link"] = nullptr;
  // `steps` is copied here, not moved: the compact line below still reads its titles.
  screen_a["journey"] = {{"steps", steps}, {"after", nullptr}};
  screen_a["chrome"] = std::move(chrome);

  // The journey in one line, from the steps as the screen shows them.
  Json compact = nullptr;
  if (!steps.empty()) {
    // With five steps, n is "1" and total is "5". The title is taken from the finished step and
    // not looked up again, so it already has the PC wording and cannot differ from the journey's.
    std::string line =
        decisions::fill_placeholders(text_or_empty(table, "firstrun", "screen_a_step_of", locale),
                                     {{"n", "1"},
                                      {"total", std::to_string(steps.size())},
                                      {"title", steps[0]["title"].get<std::string>()}});
    // The second half, after a middle dot, names step 2 and is left out when the journey has a
    // single step, where steps[1] would not exist.
    if (steps.size() > 1)
      line +=
          " \u00b7 " + decisions::fill_placeholders(text_or_empty(table, "firstrun", "screen_a_next", locale),
                                                    {{"title", steps[1]["title"].get<std::string>()}});
    compact = std::move(line);
  }

  std::vector<std::pair<std::string, Json>> words;
  for (const auto& [member, key, fallback] : kBriefWords) {
    // The built-in English stands in when the lookup finds nothing. The placeholders are filled
    // after this choice, so a translation and the fallback are treated alike: "Setting up {app}"
    // becomes "Setting up Quobel".
    std::string text(decisions::find_text(table, "firstrun", key, locale).value_or(fallback));
    if (member == "settingUp")
      text = decisions::fill_placeholders(text, {{"app", std::string(kProductName)}});
    // The hint is the setup card's own, the same text that goes out as `answerHint` and inside
    // `exampleLine`, so the three agree.
    if (member == "exampleQuoted") text = decisions::fill_placeholders(text, {{"hint", setup.answer_hint}});
    words.emplace_back(member, std::move(text));
  }
  // No catalog carries the two submit hints: they show as missing texts, and no page reads them.
  words.emplace_back("submitHint", text_or_marker(table, "firstrun", "screen_a_submit_hint", locale));
  words.emplace_back("submitHintDisabled",
                     text_or_marker(table, "firstrun", "screen_a_submit_hint_disabled", locale));
  words.emplace_back("restingPlaceholder",
                     text_or_marker(table, "shell", "answer_placeholder_resting", locale));
  // Member names are the catalog keys themselves. A text that is not found still gets its member,
  // as an empty string, so the page finds the full set of keys.
  Json win = Json::object();
  for (std::string_view key : kWindowsFirstRunWords)
    win[std::string(key)] = text_or_empty(table, "firstrun", key, locale);
  words.emplace_back("win", std::move(win));

  // The large parts are moved in, as nothing reads them afterwards. The setup texts are copied,
  // since `answer_hint` is needed for two members. `words` is sorted by its own call, because
  // sorting here reaches just the outermost members.
  return sorted_object({
      {"screenA", std::move(screen_a)},
      {"compact", std::move(compact)},
      {"demoAction", "household"},
      {"headline", setup.headline},
      {"explainer", setup.explainer},
      {"interruption", setup.interruption},
      {"question", setup.question},
      {"answerHint", setup.answer_hint},
      {"answerPlaceholder", setup.answer_placeholder},
      {"exampleLine", "For example: \u201c" + setup.answer_hint + "\u201d"},
      {"words", sorted_object(std::move(words))},
  });
}

namespace {

// Hands on the optional `locale` argument as it is; the fallback to English is made in
// build_first_run_brief, so callers in C++ get the same one.
CommandResult first_run_brief_command(const CommandArgs& args, Shell&) {
  return codec::dump_json(build_first_run_brief(args.text_opt("locale")));
}

}  // namespace

// The name in this table is the one the page calls the command by.
CommandTable first_run_brief_command_table() {
  return {{"first_run_brief", {Runs::task, first_run_brief_command}}};
}

}  // namespace tavrin::desktop
