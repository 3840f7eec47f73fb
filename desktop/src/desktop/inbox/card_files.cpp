/*
 * Finds the question card and the bill an answer concerns, and rewrites both so that a failed
 * write can be undone. The lookups turn a slug, a file name or a bill into a path below the vault
 * and the text read there; the writers take that text as the copy to put back. write_card_and_bill
 * relies on write_withdrawn_bill for the bill's side but does not record the person's word, so
 * record_persons_word is a separate call for whoever answers. Nothing is kept in memory between
 * calls: the shared state is the vault's files, the spent stamps and the app's record of the
 * person's words.
 */
#include "desktop/inbox/card_files.h"

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/person_answers.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "desktop/app_log.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/session_commands.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/spent_person_oks.h"

namespace fs = std::filesystem;

namespace tavrin::desktop::card_files {
namespace {

// Records the stamp of the OK a bill's text carries as spent; answers the stamps it spent. A
// record that cannot be written is logged and the withdrawal goes on: the person's "no" is
// written in any case, and the service acts on no OK while its record cannot be read.
std::vector<std::string> spend_withdrawn_stamp(std::string_view bill_text) {
  const auto stamp = decisions::bill_file_field(bill_text, "approved_stamp");
  if (!stamp || stamp->empty()) return {};
  auto spent = utils::spend_person_oks({std::string(text::trim(*stamp))});
  if (!spent) {
    append_app_log("bills", "could not record the OK taken back as used: " + spent.error().to_string());
    // The empty list also means there is no stamp to give back if the bill's write fails
    // afterwards.
    return {};
  }
  return std::move(*spent);
}

// Undoes spend_withdrawn_stamp when the bill keeps its OK after all. A failure is only logged,
// because the caller is already returning the error of the write that failed.
void give_back_stamps(const std::vector<std::string>& stamps) {
  if (auto back = utils::return_person_oks(stamps); !back)
    append_app_log("bills", "could not give back the OK kept in place: " + back.error().to_string());
}

}  // namespace

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Read as unsigned char so that UTF-8 names pass: where char is signed, the first byte of "ü"
  // (0xC3) would be -61, below 0x20, and the name would be refused.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

Result<FoundCard> find_card(const fs::path& vault, const fs::path& questions, std::string_view slug) {
  const auto unreadable = [&](const std::error_code& ec) {
    return fail(ErrorKind::io, questions.string() + ": " + utils::io_error(ec).root_cause());
  };
  std::error_code ec;
  fs::directory_iterator it(questions, ec);
  if (ec) return unreadable(ec);
  // Worked out from the path text alone, without resolving links: /v and /v/Registry/ana/questions
  // give Registry/ana/questions. `questions` has to lie below `vault` as written.
  const fs::path folder = questions.lexically_relative(vault);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return unreadable(ec);
    const fs::path name = it->path().filename();
    // The match is case-sensitive, so "a.MD" is passed over.
    if (name.extension() != ".md") continue;
    auto text = utils::file_io::read_text_beneath(vault, folder / name, kCardReadLimit);
    if (!text) continue;
    auto card = decisions::parse_question_card(*text);
    // Only the slug is compared; the card's status is not looked at here.
    if (!card || card->slug != slug) continue;
    return FoundCard{folder / name, std::move(*text), std::move(*card)};
  }
  // A failed increment makes the iterator equal to the end, which leaves the loop before the check
  // inside it runs. Without this check a listing cut short would be reported as a missing card.
  if (ec) return unreadable(ec);
  return fail(ErrorKind::not_found, fmt::format("no open card with slug {}", slug));
}

Result<FoundCard> card_by_file(const fs::path& vault, const fs::path& questions, std::string_view file) {
  // Checked before any path is built: "../x.md" holds a separator and is refused as invalid input,
  // not looked up.
  if (!plain_name(file) || !file.ends_with(".md"))
    return fail(ErrorKind::invalid_input, fmt::format("{} is not the name of a card file", file));
  const fs::path relative = questions.lexically_relative(vault) / std::string(file);
  auto text = utils::file_io::read_text_beneath(vault, relative, kCardReadLimit);
  if (!text)
    return fail(ErrorKind::not_found, fmt::format("no card file {}: {}", file, text.error().to_string()));
  auto card = decisions::parse_question_card(*text);
  if (!card) return fail(ErrorKind::not_found, fmt::format("{} is not a question card", file));
  return FoundCard{relative, std::move(*text), std::move(*card)};
}

bool is_payment_card(const decisions::QuestionCard& card) {
  return decisions::parse_question_kind(card.kind) == decisions::QuestionKind::payment;
}

std::variant<NamedBill, std::string> bill_named_by(const fs::path& vault, const FoundCard& found) {
  const std::string about(text::trim(decisions::question_card_value(found.text, "about").value_or("")));
  if (about.empty()) return std::string("the card does not say which bill it is `about`");
  std::optional<std::string> books;
  if (found.card.books && !text::trim(*found.card.books).empty())
    books = std::string(text::trim(*found.card.books));
  // Both values come from the card's text and become parts of a path, so each must be a single
  // plain name first. A blank `books` has already become none and skips its checks.
  if (!plain_name(about) || (books && (!plain_name(*books) || decisions::books_name_is_reserved(*books))))
    return std::string("the card's `about` or `books` is not the name of a bill file");
  const fs::path relative =
      decisions::money_books_entry_file(vault, books, decisions::BooksEntry::Bills, about)
          .lexically_relative(vault);
  auto text = utils::file_io::read_text_beneath(vault, relative, kCardReadLimit);
  if (!text) return fmt::format("{}: {}", relative.generic_string(), text.error().to_string());
  if (!text::is_valid_utf8(*text)) return relative.generic_string() + " is not UTF-8 text";
  return NamedBill{about, relative, std::move(*text)};
}

std::optional<std::string> payment_card_about(const fs::path& vault, const fs::path& questions,
                                              std::string_view bill) {
  // A card dated after now was never put before the person: a round's plant, whatever it says.
  const std::string now = utc_civil_text(static_cast<std::int64_t>(unix_now_secs()));
  const fs::path folder = questions.lexically_relative(vault);
  // The test both passes below share: answers the card's text when it is a payment card about
  // `bill`, names no books and is not dated after now. A card without `asked_at` passes the date
  // test.
  const auto about_bill = [&](const fs::path& name) -> std::optional<std::string> {
    auto text = utils::file_io::read_text_beneath(vault, folder / name, kCardReadLimit);
    if (!text) return std::nullopt;
    auto card = decisions::parse_question_card(*text);
    if (!card || !is_payment_card(*card)) return std::nullopt;
    if (card->books && !text::trim(*card->books).empty()) return std::nullopt;
    if (text::trim(decisions::question_card_value(*text, "about").value_or("")) != bill) return std::nullopt;
    if (card->asked_at && text::trim(*card->asked_at) > now) return std::nullopt;
    return std::move(*text);
  };

  // The card the person last answered about the bill, by the app's record of their word.
  std::optional<std::string> answered;
  std::string answered_at;
  std::error_code ec;
  for (fs::directory_iterator it(questions, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.extension() != ".md") continue;
    const auto text = about_bill(name);
    if (!text) continue;
    const auto card = decisions::parse_question_card(*text);
    if (card->status != "answered") continue;
    const std::string at(text::trim(decisions::question_card_value(*text, "answered_at").value_or("")));
    // Dates are compared as text, and a tie keeps the card listed first. With 09:00 held, a card
    // of 10:00 the same day replaces it and another of 09:00 does not. A missing `answered_at`
    // reads as "", so it is taken only while nothing is held and gives way to any dated card.
    if (at > now || (answered && at <= answered_at)) continue;
    // Checked before the card is held, so a later answer without a matching record does not
    // displace an earlier one that has it.
    if (client::card_word(questions / name, client::PersonAct::answered,
                          decisions::question_card_value(*text, "answered_by"), card->answer.value_or(""),
                          answered_card_of(*text)) != client::CardWord::persons)
      continue;
    answered = name.string();
    answered_at = at;
  }
  if (answered) return answered;

  // Else the newest open card about it that the inbox draws (the first card of its slug).
  std::set<std::string, std::less<>> slugs;
  for (const OpenCardFile& open : list_open_question_card_files(questions)) {
    // The slug is marked as seen before the bill is checked. If the newest card of slug "rent" is
    // about another bill, an older "rent" card about this one is still skipped, since the inbox
    // does not draw it.
    if (!slugs.insert(open.card.slug).second) continue;
    if (about_bill(open.file)) return open.file;
  }
  return std::nullopt;
}

Result<void> record_persons_word(const fs::path& vault, const FoundCard& card, client::PersonAct act,
                                 std::string_view words) {
  if (auto recorded =
          client::record_person_answer(vault / card.relative, act, words, answered_card_of(card.text));
      !recorded)
    return std::unexpected(std::move(recorded.error()).context("your word could not be recorded as yours"));
  return {};
}

Result<std::vector<std::string>> write_withdrawn_bill(const fs::path& vault, const BillChange& withdrawal,
                                                      const VaultRename& rename) {
  std::vector<std::string> stamps = spend_withdrawn_stamp(withdrawal.before);
  if (auto written = rewrite_vault_file(vault, withdrawal.relative, withdrawal.after, rename); !written) {
    // The bill still has its old text, so its stamp must count again; otherwise the file would
    // show an OK that is already used up.
    give_back_stamps(stamps);
    return fail(std::move(written.error()));
  }
  return stamps;
}

// Runs up to three writes in a fixed order: the bill losing its OK, the card, the bill gaining
// one. Either change may be absent, and the log lines come only after every write has gone
// through.
Result<void> write_card_and_bill(const fs::path& vault, const FoundCard& card, std::string_view card_text,
                                 const std::optional<BillChange>& withdrawal,
                                 const std::optional<BillChange>& ok, const VaultRename& rename) {
  // An OK taken back is spent first, so that the bill's old text restored from git (or put back
  // by an agent) cannot make it valid again.
  std::vector<std::string> withdrawn_stamps;
  if (withdrawal) {
    auto spent = write_withdrawn_bill(vault, *withdrawal, rename);
    if (!spent) return fail(std::move(spent.error()));
    withdrawn_stamps = std::move(*spent);
  }
  if (auto written = rewrite_vault_file(vault, card.relative, card_text, rename); !written) {
    if (withdrawal) {
      // The stamps are given back only once the old bill text is in place again. If that fails
      // they stay spent, and the OK remains withdrawn.
      if (auto restored = rewrite_vault_file(vault, withdrawal->relative, withdrawal->before, rename);
          !restored)
        append_app_log("bills", "could not put back the OK to pay: " + restored.error().to_string());
      else
        give_back_stamps(withdrawn_stamps);
    }
    return fail(std::move(written.error()));
  }
  if (ok)
    if (auto written = rewrite_vault_file(vault, ok->relative, ok->after, rename); !written) {
      // Without its OK on the bill, the card must not go on saying the new answer, so the text it
      // was read with is written back.
      if (auto restored = rewrite_vault_file(vault, card.relative, card.text, rename); !restored)
        append_app_log("bills", "could not put back the card " + card.relative.generic_string() + ": " +
                                    restored.error().to_string());
      return fail(std::move(written.error()));
    }
  if (withdrawal)
    append_app_log("bills", fmt::format("the person's OK to pay {} is taken back ({})",
                                        withdrawal->relative.generic_string(), card.card.slug));
  if (ok)
    append_app_log("bills", fmt::format("the person's OK to pay {} is written ({})",
                                        ok->relative.generic_string(), card.card.slug));
  return {};
}

// Cards that share a slug count separately, and a folder that cannot be listed counts as 0.
std::uint64_t open_card_count(const fs::path& questions) {
  return list_open_question_cards(questions).size();
}

}  // namespace tavrin::desktop::card_files
