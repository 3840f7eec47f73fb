/*
 * Builds the inbox as JSON from a vault's open question cards. A request gathers an InboxFacts,
 * shown_inbox_cards picks the cards, and inbox_row turns each into display data while their effort
 * is summed into the remaining time. The number of shown cards can be had from the same gathering
 * and choice without building any rows. The books, period and status a request passes in reach
 * only the log line; which cards show depends on the selected money set in the facts.
 */
#include "desktop/inbox/inbox_view.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/debug_text.h"
#include "codec/json_members.h"
#include "decisions/agent_acceptance/suggested_actions.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/money_round/log_throttle.h"
#include "decisions/period_close/period_label.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/screen_locale.h"
#include "desktop/stage.h"
#include "money/money_sets.h"
#include "text/char_class.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "text/words.h"
#include "vault/books.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {

namespace {

using json = nlohmann::json;
using decisions::QuestionKind;

// A question this short is its own summary.
constexpr std::size_t kSummaryCharacters = 97;
// Where a sentence end may fall, in user-perceived characters from 0.
constexpr std::size_t kFirstSentenceEnd = 24;
// Both ends count as places to look. A text that gets as far as the search has at least 97
// characters, so index 96 exists.
constexpr std::size_t kLastSentenceEnd = 96;

constexpr std::array<std::string_view, 6> kTriagePhrases = {"from your accountant", "needs your PC",
                                                            "a judgement call",     "something to find",
                                                            "a few details",        "a bill to approve"};

// True only when every code point in the cluster is a letter or number. U8_NEXT moves `at` past
// what it reads and makes `c` negative on ill-formed bytes, so the loop ends and broken UTF-8 does
// not count as a letter.
bool is_alphanumeric_cluster(std::string_view cluster) {
  if (cluster.empty()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cluster.data());
  const auto length = static_cast<std::int32_t>(cluster.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 ||
        !(text::is_alphabetic(static_cast<char32_t>(c)) || text::is_numeric(static_cast<char32_t>(c))))
      return false;
  }
  return true;
}

// A "." after exactly one letter or digit marks an abbreviation ("e.g.") or an initial.
bool ends_a_lone_character(const std::vector<std::string_view>& clusters, std::size_t dot) {
  // Counts back from the dot until something other than a letter or digit. At the second dot of
  // "e.g." the run is just "g", so 1 and an abbreviation; after "12" it is 2, so that dot may end
  // a sentence. A dot at index 0 has a run of 0.
  std::size_t run = 0;
  for (std::size_t i = dot; i > 0 && is_alphanumeric_cluster(clusters[i - 1]); --i) ++run;
  return run == 1;
}

bool is_dash(std::string_view c) {
  return c == "-" || c == "\u2013" || c == "\u2014";
}

// `count` must not exceed clusters.size(); nothing here checks it.
std::string first_clusters(const std::vector<std::string_view>& clusters, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += clusters[i];
  return out;
}

std::string shell_word(std::string_view key, const decisions::UiLocale& locale) {
  return decisions::i18n_text_or_marker("shell", key, {}, locale);
}

std::string_view answer_placeholder_key(std::optional<QuestionKind> kind) {
  if (kind == QuestionKind::login) return "answer_placeholder_login";
  if (kind == QuestionKind::missing_doc) return "answer_placeholder_missing_doc";
  if (kind == QuestionKind::allocation) return "answer_placeholder_allocation";
  // The remaining kinds, and a kind that did not parse, share the neutral words.
  return "answer_placeholder_neutral";
}

std::string_view card_tone(const decisions::QuestionCard& card, std::optional<QuestionKind> kind) {
  // Status is looked at before kind, so an answered favour is "act"; kind decides only for cards
  // neither dismissed nor answered.
  const std::string_view status = text::trim(card.status);
  if (status == "dismissed") return "neutral";
  if (status == "answered") return "act";
  return kind == QuestionKind::favour ? "neutral" : "caution";
}

// Failed checks first, then passed, then plain ones, each group in the note's order.
json payment_checks(const std::string& note) {
  std::vector<decisions::CheckLine> lines;
  std::size_t start = 0;
  // With `<=`, an empty note or one ending in a newline still gives a last empty line to the
  // parser. `start` never passes note.size(), beyond which substr would throw: in "a\nb" the break
  // is at 1 and the next line starts at 2.
  while (start <= note.size()) {
    auto end = note.find('\n', start);
    std::string_view line =
        std::string_view(note).substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Notes with CRLF line ends would otherwise leave the "\r" in the line being parsed.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto check = decisions::parse_check_line(line)) lines.push_back(std::move(*check));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  json out = json::array();
  // One pass over the lines for each mark does the grouping, so a line whose mark is not in this
  // list would not be shown.
  for (auto mark : {decisions::CheckMark::failed, decisions::CheckMark::passed, decisions::CheckMark::plain})
    for (const auto& check : decisions::check_lines_with_mark(lines, mark))
      out.push_back({{"mark", decisions::check_mark_name(mark)}, {"text", check.text}});
  return out;
}

// Every key is set on every row, with null or an empty array where it does not apply, so the page
// finds the same shape for each card. The payment and allocation parts test the card's own kind
// text, the flags and tone the parsed kind.
json inbox_row(const decisions::QuestionCard& card, const std::vector<std::string>& allocation_names,
               const decisions::UiLocale& locale) {
  const auto kind = decisions::parse_question_kind(card.kind);
  json row;
  row["slug"] = card.slug;
  row["question"] = card.question;
  row["note"] = codec::text_or_null<json>(card.note);
  row["kind"] = codec::text_or_null<json>(card.kind);
  row["review"] = codec::text_or_null<json>(card.review);
  row["period"] = codec::text_or_null<json>(card.period);
  row["asked_at"] = codec::text_or_null<json>(card.asked_at);
  row["asked_by"] = codec::text_or_null<json>(card.asked_by);
  row["row_summary"] = row_summary(card.question);

  row["payment_bank_confirms"] = nullptr;
  row["payment_checks"] = nullptr;
  // The bank's words go on any payment card. The checks stay null without a note; with one they
  // are an array, empty when no line parses as a check.
  if (card.kind == "payment") {
    row["payment_bank_confirms"] = decisions::i18n_text("money", "payment_bank_confirms", {}, locale);
    if (card.note) row["payment_checks"] = payment_checks(*card.note);
  }

  const auto actions = decisions::parse_suggested_actions(card.suggested_actions);
  // The two arrays run in parallel: the answer at an index belongs to the label at that index, so
  // they must be filled together.
  json labels = json::array(), answers = json::array();
  for (const auto& action : actions) {
    labels.push_back(action.label);
    answers.push_back(action.action);
  }
  row["suggested_actions"] = std::move(labels);
  row["suggested_answers"] = std::move(answers);

  row["triage_label"] = nullptr;
  if (auto phrase = decisions::question_triage_label(card.kind, card.asked_by))
    row["triage_label"] =
        shell_word(decisions::question_triage_key(*phrase).value_or("triage_needs_mac"), locale);

  row["needs_machine"] = kind == QuestionKind::login || kind == QuestionKind::photos;
  row["is_favour"] = kind == QuestionKind::favour;
  row["tone"] = card_tone(card, kind);

  json choices = json::array();
  // The way out is offered only beside real names: two books give three choices with "Neither"
  // last, and no books give an empty array.
  if (card.kind == "allocation" && !allocation_names.empty()) {
    for (const auto& name : allocation_names) choices.push_back(name);
    choices.push_back("Neither — that's personal");
  }
  row["allocation_choices"] = std::move(choices);
  // A card without suggested actions gets the resting words whatever its kind; the kind matters
  // only when there are some.
  row["answer_placeholder"] =
      shell_word(actions.empty() ? "answer_placeholder_resting" : answer_placeholder_key(kind), locale);
  row["send_label"] = shell_word("card_send", locale);
  return row;
}

}  // namespace

std::string row_summary(std::string_view question) {
  // The clusters are views into this string, so it has to stay alive, unchanged, for as long as
  // they are used.
  const std::string collapsed = text::join_words(question, SIZE_MAX);
  const auto clusters = text::grapheme_clusters(collapsed);
  if (clusters.size() < kSummaryCharacters) return collapsed;
  // The earliest accepted end wins. With "? " at index 40 the summary is the first 41 characters,
  // while the same mark at index 10 is passed over as too early.
  for (std::size_t i = kFirstSentenceEnd; i <= kLastSentenceEnd && i < clusters.size(); ++i) {
    const std::string_view c = clusters[i];
    const bool last = i + 1 == clusters.size();
    std::optional<std::size_t> cut;
    if (c == "!" || c == "." || c == ";" || c == "?") {
      // The cut falls after the mark, so the summary keeps it. A mark inside a word or number, as
      // in "3.50", has no blank after it and is skipped.
      if ((last || clusters[i + 1] == " ") && !(c == "." && ends_a_lone_character(clusters, i))) cut = i + 1;
    } else if (c == " " && i + 2 < clusters.size() && is_dash(clusters[i + 1]) && clusters[i + 2] == " ") {
      // The cut falls before the blank, so the dash is left out. The two clusters after it must
      // exist, which the size test ensures before they are read.
      cut = i;
    }
    if (!cut) continue;
    std::string summary(text::trim(first_clusters(clusters, *cut)));
    if (!summary.empty()) return summary;
  }
  return collapsed;
}

std::uint64_t card_effort_seconds(std::optional<std::string_view> kind) {
  // A kind that does not parse is treated as a favour, which is how it comes to 0 seconds.
  switch (decisions::parse_question_kind(kind).value_or(QuestionKind::favour)) {
    case QuestionKind::login:
      return 60;
    case QuestionKind::judgment:
      return 30;
    case QuestionKind::setup:
      return 60;
    case QuestionKind::missing_doc:
      return 120;
    case QuestionKind::allocation:
      return 30;
    case QuestionKind::favour:
      return 0;
    case QuestionKind::payment:
      return 30;
    case QuestionKind::photos:
      return 30;
  }
  return 0;
}

std::optional<std::string> remaining_work_text(std::uint64_t seconds, std::size_t rows) {
  if (rows == 0 || seconds == 0) return std::nullopt;
  // Adding 30 before the whole division rounds to the nearest minute: 29 seconds give 0, 30 give
  // 1, 90 give 2. 3570 seconds already round to 60 and so read "over an hour".
  const std::uint64_t minutes = (seconds + 30) / 60;
  if (minutes == 0) return "under a minute";
  if (minutes < 60) return fmt::format("{} min", minutes);
  return "over an hour";
}

// With the phrases as they stand this is "from your accountant", at 20 characters.
std::string longest_triage_label() {
  std::string_view best;
  std::size_t best_length = 0;
  for (std::string_view phrase : kTriagePhrases) {
    const std::size_t length = text::grapheme_clusters(phrase).size();
    // `>=` rather than `>` lets a later phrase of equal length replace the earlier one.
    if (length >= best_length) {
      best = phrase;
      best_length = length;
    }
  }
  return std::string(best);
}

// Filters to slugs first, then lets cards_in_order turn them back into cards.
std::vector<decisions::QuestionCard> shown_inbox_cards(const InboxFacts& facts) {
  std::vector<std::string> slugs;
  for (const auto& card : facts.open_cards) {
    if (card.slug == "setup-business") continue;
    // Without money sets the books on a card are ignored. With them, " bakery " is trimmed and
    // matches the set "bakery", and a card with blank books shows under any set.
    if (facts.money_set_count > 0 && card.books) {
      const std::string_view books = text::trim(*card.books);
      if (!books.empty() && books != facts.selected_money_set) continue;
    }
    slugs.push_back(card.slug);
  }
  return cards_in_order(slugs, facts.open_cards);
}

json build_inbox_view(const InboxFacts& facts) {
  const auto shown = shown_inbox_cards(facts);
  std::vector<std::string> allocation_names;
  const bool any_allocation = std::any_of(
      shown.begin(), shown.end(), [](const decisions::QuestionCard& c) { return c.kind == "allocation"; });
  // An unset function must not be called, as std::function would throw; without it an allocation
  // card simply has no choices.
  if (any_allocation && facts.allocation_names) allocation_names = facts.allocation_names();

  json cards = json::array();
  std::uint64_t seconds = 0;
  for (const auto& card : shown) {
    json row = inbox_row(card, allocation_names, facts.locale);
    // The file of the card drawn: the first open card with the slug, as cards_in_order takes it.
    const auto drawn = std::ranges::find(facts.open_cards, card.slug, &decisions::QuestionCard::slug);
    // If no open card has the slug, `drawn` is the end and `at` equals the number of open cards.
    // The bounds test then gives null, as it does when the file names were left empty.
    const auto at = static_cast<std::size_t>(drawn - facts.open_cards.begin());
    row["file"] = at < facts.open_card_files.size() ? json(facts.open_card_files[at]) : json(nullptr);
    cards.push_back(std::move(row));
    // A login card at 60 seconds and a missing document at 120 add up to 180, shown as "3 min".
    seconds += card_effort_seconds(card.kind);
  }
  json view;
  // The count and the remaining work read cards.size(), so both have to come before `cards` is
  // moved into the view.
  view["count"] = cards.size();
  view["remaining_work"] = codec::text_or_null<json>(remaining_work_text(seconds, cards.size()));
  view["cards"] = std::move(cards);
  view["demo_note"] = facts.demo_household
                          ? json(decisions::i18n_text("money", "demo_asked", {}, facts.locale))
                          : json(nullptr);
  view["longest_label"] = longest_triage_label();
  return view;
}

std::string inbox_log_line(std::size_t shown, std::size_t open, std::string_view books,
                           std::string_view period, const std::optional<std::string>& status) {
  // The log has closed=true only when the status parses as sent or done.
  const auto close = decisions::parse_close_run_status(status);
  const bool closed = close == decisions::CloseRunStatus::sent || close == decisions::CloseRunStatus::done;
  return fmt::format("{} of {} cards for books={} period={} closed={}", shown, open,
                     codec::debug_quoted(books), period, closed);
}

namespace {

// What the inbox of `vault` is built from, its open cards read from `questions`; the set of
// books chosen in this window counts for this window's vault alone.
InboxFacts inbox_facts(const fs::path& vault, const fs::path& questions) {
  InboxFacts facts;
  facts.locale = resolve_ui_locale(std::nullopt);
  // Files and cards are appended in the same step, which keeps their indexes matched;
  // build_inbox_view finds a card's file by that index.
  for (OpenCardFile& open : list_open_question_card_files(questions)) {
    facts.open_card_files.push_back(std::move(open.file));
    facts.open_cards.push_back(std::move(open.card));
  }
  const auto sets = money::list_money_sets(vault, facts.locale);
  facts.money_set_count = sets.size();
  // The paths are compared as normalised text, so "/a/./b" equals "/a/b" without looking at the
  // disk.
  if (vault.lexically_normal() == current_vault_dir().lexically_normal())
    facts.selected_money_set = selected_money_set();
  // Before the page has chosen (or for another vault's window), the set it starts on.
  if (facts.selected_money_set.empty() && !sets.empty()) facts.selected_money_set = sets.front().slug;
  return facts;
}

}  // namespace

std::size_t shown_inbox_card_count(const fs::path& vault) {
  // No allocation_names function is needed here, as no row is built.
  return shown_inbox_cards(inbox_facts(vault, vault_questions_dir(vault))).size();
}

std::string inbox_view_json(std::string_view books, std::string_view period,
                            const std::optional<std::string>& status) {
  const fs::path vault = current_vault_dir();
  InboxFacts facts = inbox_facts(vault, current_questions_dir());
  // The function holds `vault` by reference, so these facts must not outlive this call. Books are
  // listed only if build_inbox_view finds an allocation card.
  facts.allocation_names = [&vault] {
    std::vector<std::string> names;
    for (auto& book : vault::list_bookkeeping_books(vault)) names.push_back(std::move(book.name));
    return names;
  };
  facts.demo_household = demo_household_vault().has_value();
  json view = build_inbox_view(facts);

  const std::string line =
      inbox_log_line(view["count"].get<std::size_t>(), facts.open_cards.size(), books, period, status);
  // The throttle is given the whole line, counts included, and the line is written only when it
  // allows that.
  if (decisions::log_throttle_allows("inbox", line)) append_app_log("inbox", line);
  // With the replace handler, bytes that are not UTF-8 come out as replacement characters; the
  // default one would throw and the page would get no inbox.
  return view.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

CommandResult inbox_command(const CommandArgs& args, Shell&) {
  // One statement each, so a refusal names the first missing key in the table's order.
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  const auto status = args.text_opt("status");
  return inbox_view_json(books, period, status);
}

CommandResult skip_setup_question_command(const CommandArgs&, Shell&) {
  // The skip comes before the stage is read, so the answer describes the state after it. If it
  // fails, the page gets the error and no stage.
  if (auto skipped = skip_setup_question(current_vault_dir(), utc_now_civil()); !skipped)
    return page_error(skipped.error());
  return stage_json(current_stage());
}

}  // namespace

CommandTable inbox_command_table() {
  return {
      {"inbox", {Runs::task, inbox_command}},
      {"skip_setup_question", {Runs::direct, skip_setup_question_command}},
  };
}

}  // namespace tavrin::desktop
