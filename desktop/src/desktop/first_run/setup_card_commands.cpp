/*
 * Renders the set-up question into a Markdown card with front matter and moves that card from open
 * to answered on disk. Wording comes first: the catalogs and the market table fill a
 * SetupCardTexts, which the two card renderers turn into file text. Both operations start from
 * list_question_cards, so what already lies in the vault's question folder decides whether a card
 * is reused, refused or written. Answering also records the words outside the card, and that has
 * to happen before the card is rewritten. The command handlers at the end only unpack arguments
 * and turn results into JSON or a page error.
 */
#include "desktop/first_run/setup_card_commands.h"

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/person_answers.h"
#include "codec/json_write.h"
#include "decisions/card_frontmatter/field_values.h"
#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/markets/market_table.h"
#include "decisions/wording/small_texts.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/stage.h"
#include "desktop/vault_file_write.h"
#include "text/trim.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

constexpr std::string_view kAnsweredRefusal =
    "there is already an answered setup card in this vault. Rewriting it would destroy the answer, so "
    "nothing was written. If you meant to ask again, remove the card first.";

// Takes the table as a parameter so that the hint and its bank names come from the same catalogs.
// Each step that finds nothing falls through to the neutral phrase: no region, no market for it,
// no "bankExamples" array, or an array without strings.
std::string banks_text(const decisions::TranslationTable& table, const decisions::UiLocale& locale) {
  const auto app = [&](std::string_view key, std::string_view fallback) {
    return decisions::find_text_or(table, "app", key, locale, fallback);
  };
  // The region alone picks the market, never the language: "sv-FI" gets the Finnish examples,
  // while plain "fi" has no region and gets the neutral phrase.
  if (locale.region) {
    const auto& markets = decisions::market_table();
    if (auto it = markets.find(*locale.region); it != markets.end() && it->second.is_object()) {
      std::vector<std::string> banks;
      if (auto examples = it->second.find("bankExamples");
          examples != it->second.end() && examples->is_array())
        for (const auto& bank : *examples)
          if (bank.is_string()) banks.push_back(bank.get<std::string>());
      // The separators are catalog texts too, so the list reads naturally in the locale: two banks
      // come out as "Nordea and Revolut". An empty list must not get this far, or the hint would
      // open with no bank at all.
      if (!banks.empty())
        return decisions::list_in_words(banks, app("list_separator", ", "), app("list_two", " and "),
                                        app("list_end", ", and "));
    }
  }
  return app("setup_banks_neutral", "My bank and a credit card");
}

decisions::UiLocale card_locale(const std::optional<std::string>& tag) {
  return decisions::parse_locale(tag.value_or("en"));
}

// The set-up card's folder as a path below the vault.
fs::path questions_relative(const fs::path& vault) {
  // The folder is derived from the canonical card path, so the folder searched and the folder
  // written cannot drift apart. lexically_relative works on the text of the paths and resolves no
  // links; the writing helpers receive the vault and this relative part separately.
  const fs::path card = setup_business_card_path(vault);
  return card.parent_path().lexically_relative(vault);
}

}  // namespace

std::string app_text_or(std::string_view key, const decisions::UiLocale& locale, std::string_view fallback) {
  return decisions::find_text_or(decisions::build_i18n_catalog_table(), "app", key, locale, fallback);
}

std::string firstrun_text_or(std::string_view key, const decisions::UiLocale& locale,
                             std::string_view fallback) {
  return decisions::find_text_or(decisions::build_i18n_catalog_table(), "firstrun", key, locale, fallback);
}

std::string setup_banks_text(const decisions::UiLocale& locale) {
  return banks_text(decisions::build_i18n_catalog_table(), locale);
}

SetupCardTexts setup_card_texts(const decisions::UiLocale& locale) {
  return setup_card_texts(decisions::build_i18n_catalog_table(), locale);
}

SetupCardTexts setup_card_texts(const decisions::TranslationTable& table, const decisions::UiLocale& locale) {
  const auto app = [&](std::string_view key, std::string_view fallback) {
    return decisions::find_text_or(table, "app", key, locale, fallback);
  };
  const auto firstrun = [&](std::string_view key, std::string_view fallback) {
    return decisions::find_text_or(table, "firstrun", key, locale, fallback);
  };
  SetupCardTexts t;
  t.headline = app("qbl_setup_headline", "Let's have a look at your spending.");
  t.explainer =
      firstrun("qbl_brief_explainer",
               "Here is what happens. I open a browser window where you sign in to your bank, and I help you "
               "download your transactions. Then I go through them, and together we look for waste, and for "
               "chances to get more out of what you already spend.");
  t.interruption =
      firstrun("qbl_brief_interruption", "AI makes mistakes, and everything I do is your responsibility.");
  t.question =
      app("qbl_setup_question",
          "Tell me a bit about yourself. Which banks and cards do you use, what worries you about money, "
          "and what would be most interesting to look at? If you already keep a budget or an old "
          "spreadsheet somewhere, point me at it and I'll start from the way you already sort things.");
  // The banks are filled in after the lookup, so a translation can put {banks} wherever its
  // sentence needs it.
  t.answer_hint = decisions::fill_placeholders(
      app("qbl_setup_answer_hint",
          "{banks}. I think we spend too much on food, and I'd like to know what all the small "
          "subscriptions add up to. There's an old budget spreadsheet in my Documents you can "
          "start from."),
      {{"banks", banks_text(table, locale)}});
  t.answer_placeholder = "In your own words\u2026";
  return t;
}

// Line breaks become spaces so that the note stays a single front matter line: "Line one.\nLine
// two." gives "Line one. Line two." Quotes inside the hint are left alone here, since the card
// renderer escapes the whole note.
std::string setup_card_note(const SetupCardTexts& texts) {
  std::string explainer = texts.explainer;
  for (char& c : explainer)
    if (c == '\n') c = ' ';
  return explainer + " For example: \u201c" + texts.answer_hint + "\u201d";
}

// The question appears twice: quoted and escaped in the front matter, and as plain words in the
// body. asked_at goes in unquoted, so callers must pass a bare timestamp.
std::string open_setup_card_text(const SetupCardTexts& texts, std::string_view asked_at) {
  return fmt::format(
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: open\nquestion: {}\nnote: {}\n"
      "asked_by: first-run\nasked_at: {}\n---\n\n## Question\n\n{}\n",
      decisions::card_quote_string(texts.question), decisions::card_quote_string(setup_card_note(texts)),
      asked_at, texts.question);
}

// Unlike the open card, this one has no note line. The answer is passed as a format argument, so
// braces typed by the person are kept as they are and not read as placeholders.
std::string answered_setup_card_text(const SetupCardTexts& texts, std::string_view asked_at,
                                     std::string_view answered_at, std::string_view answer) {
  return fmt::format(
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\nquestion: {}\n"
      "asked_by: first-run\nasked_at: {}\nanswered_at: {}\nanswered_by: user\n---\n\n## Question\n\n{}\n\n"
      "## Answer\n\n{}\n",
      decisions::card_quote_string(texts.question), asked_at, answered_at, texts.question,
      text::trim(answer));
}

Result<std::string> ask_setup_question(const fs::path& vault, const std::optional<std::string>& locale) {
  const fs::path folder = questions_relative(vault);
  const SetupCardState state = list_question_cards(vault / folder);
  // The answered state is tested before anything is created or written, so a refusal leaves the
  // vault untouched.
  if (const auto* answered = std::get_if<SetupCardAnswered>(&state)) {
    append_app_log("setup",
                   fmt::format("REFUSING to rewrite an ANSWERED setup card ({})", answered->file_name));
    return fail(ErrorKind::invalid_input, std::string(kAnsweredRefusal));
  }
  if (const auto* open = std::get_if<SetupCardOpen>(&state)) {
    append_app_log("setup",
                   fmt::format("an open card is already there ({}) \u2014 reusing its stamp, writing nothing",
                               open->file_name));
    // The stamp already in the card is returned, so asking repeatedly gives one stable time. The
    // locale is ignored on this path, and the card keeps the language it was first written in.
    return open->asked_at;
  }
  if (auto made = make_vault_folder(vault, folder); !made) return fail(std::move(made.error()));
  // One stamp is both written into the card and returned; a second clock reading could make the
  // caller's value differ from the card's.
  const std::string asked_at = utc_now_civil();
  const std::string card = open_setup_card_text(setup_card_texts(card_locale(locale)), asked_at);
  if (auto written = rewrite_vault_file(vault, folder / "setup-business.md", card); !written)
    return fail(std::move(written.error()));
  return asked_at;
}

Result<void> answer_setup_question(const fs::path& vault, std::string_view text,
                                   const std::optional<std::string>& locale) {
  // Trimming comes first, so text made only of spaces, tabs or line breaks is turned away before
  // the folder, the log or the card is touched.
  const std::string_view answer = text::trim(text);
  if (answer.empty()) return fail(ErrorKind::invalid_input, "nothing was typed");
  const fs::path folder = questions_relative(vault);
  // These defaults hold when the vault has neither an open nor an answered card: the canonical
  // name is used and no earlier stamp is known.
  std::string file_name = "setup-business.md";
  std::optional<std::string> asked_at;
  // The answer goes back into the card that was found, whatever its name, so a question in
  // "intro.md" is answered there and no second card appears. Only an open card hands over its
  // asked_at.
  std::visit(
      [&](const auto& state) {
        using State = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<State, SetupCardOpen>) {
          file_name = state.file_name;
          asked_at = state.asked_at;
        } else if constexpr (std::is_same_v<State, SetupCardAnswered>) {
          file_name = state.file_name;
        }
      },
      list_question_cards(vault / folder));
  if (auto made = make_vault_folder(vault, folder); !made) return fail(std::move(made.error()));
  append_app_log("setup", "answering " + file_name);
  const std::string now = utc_now_civil();
  // Rendered before the recording step, because the record is made from this exact text and the
  // same text is then written. Without an earlier stamp, asked_at and answered_at are both `now`.
  const std::string card =
      answered_setup_card_text(setup_card_texts(card_locale(locale)), asked_at.value_or(now), now, answer);
  // Recorded where no round writes before the card says it, over the card as the app writes it:
  // the answer counts as the person's only while the two agree and the card reads that way.
  if (auto recorded = client::record_person_answer(vault / folder / file_name, client::PersonAct::answered,
                                                   answer, answered_card_of(card));
      !recorded)
    return std::unexpected(std::move(recorded.error()).context("your answer could not be recorded as yours"));
  // This write comes last, after the record has succeeded; if recording fails, the card on disk
  // keeps its previous text.
  return rewrite_vault_file(vault, folder / file_name, card);
}

namespace {

// A successful reply is the asked_at stamp as a JSON string.
CommandResult ask_setup_question_command(const CommandArgs& args, Shell&) {
  auto asked = ask_setup_question(current_vault_dir(), args.text_opt("locale"));
  if (!asked) return page_error(asked.error());
  return codec::dump_json(nlohmann::json(*asked));
}

// The stage is computed after the write, so the reply already shows setup_answered as true.
CommandResult answer_setup_question_command(const CommandArgs& args, Shell&) {
  const std::string text = args.text("text");
  const auto locale = args.text_opt("locale");
  if (auto answered = answer_setup_question(current_vault_dir(), text, locale); !answered)
    return page_error(answered.error());
  return stage_json(current_stage());
}

}  // namespace

// Both commands are registered as Runs::task; the names here are the ones callers dispatch by.
CommandTable setup_card_command_table() {
  return {
      {"answer_setup_question", {Runs::task, answer_setup_question_command}},
      {"ask_setup_question", {Runs::task, ask_setup_question_command}},
  };
}

}  // namespace tavrin::desktop
