// The money home's inbox: each open question card shown as one row of display data (summary,
// triage label, tone, answer choices, the answer box's and send button's words, and the extra
// parts of payment and allocation cards), with how long the shown cards take the person. The
// page polls it every five seconds; it never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/question_cards/question_cards.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The question in one line, cut after its first sentence when it runs to 97 user-perceived
// characters or more: white space collapsed; a sentence ends (between characters 24 and 96) at
// "!", ".", ";" or "?" before a blank or at the end (a "." after a lone letter or digit, as in
// "e.g.", does not), or before a spaced "-", "–" or "—". The whole line when no end is found.
std::string row_summary(std::string_view question);

// Seconds of the person's effort a card of this kind takes (none and unknown kinds: 0).
std::uint64_t card_effort_seconds(std::optional<std::string_view> kind);
// The effort in words: null without rows or effort; the minutes rounded half away from zero,
// then "under a minute", "{n} min" (1 to 59) or "over an hour".
std::optional<std::string> remaining_work_text(std::uint64_t seconds, std::size_t rows);
// The longest of the six triage phrases, by user-perceived characters, the later on a tie.
std::string longest_triage_label();

// What the inbox is built from; the command fills it from the vault.
struct InboxFacts {
  std::vector<decisions::QuestionCard> open_cards;
  // The file name of each of open_cards, in the same order; empty when not known.
  std::vector<std::string> open_card_files;
  std::size_t money_set_count = 0;
  std::string selected_money_set;  // the slug, "" when none is chosen
  // The names of the vault's books, asked at most once and only for an allocation card.
  std::function<std::vector<std::string>()> allocation_names;
  bool demo_household = false;
  decisions::UiLocale locale;
};

// The cards the inbox shows, in the open cards' order: never the set-up card ("setup-business"),
// and with money sets present, a card naming books only when they are the selected set.
std::vector<decisions::QuestionCard> shown_inbox_cards(const InboxFacts& facts);
// How many cards the inbox of `vault` shows (shown_inbox_cards over its open cards), which the
// tray's badge and menu count.
std::size_t shown_inbox_card_count(const std::filesystem::path& vault);
// The view: {cards, count, demo_note, longest_label, remaining_work}, keys in byte order; each
// card carries the `file` it was read from (null when not known), which its pay control names.
nlohmann::json build_inbox_view(const InboxFacts& facts);

// "{shown} of {open} cards for books={books} period={period} closed={closed}", the books quoted.
std::string inbox_log_line(std::size_t shown, std::size_t open, std::string_view books,
                           std::string_view period, const std::optional<std::string>& status);

// The inbox of this process's vault as the page reads it; writes the (throttled) "inbox" log line.
std::string inbox_view_json(std::string_view books, std::string_view period,
                            const std::optional<std::string>& status);

// `inbox` and `skip_setup_question`.
CommandTable inbox_command_table();

}  // namespace tavrin::desktop
