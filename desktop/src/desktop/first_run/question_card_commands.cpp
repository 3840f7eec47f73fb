#include "desktop/first_run/question_card_commands.h"

#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "client/person_stamp.h"
#include "codec/json_write.h"
#include "decisions/agent_acceptance/suggested_actions.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/question_cards/question_cards.h"
#include "decisions/wording/small_texts.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run/inbox_cards.h"
#include "desktop/first_run_files.h"
#include "desktop/session_commands.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/file_io.h"
#include "utils/io_error.h"
#include "utils/nul_text.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// A question card or a bill is a short note; anything far larger is not one.
constexpr std::size_t kCardReadLimit = std::size_t{1} << 20;

struct FoundCard {
  fs::path relative;  // below the vault
  std::string text;
  decisions::QuestionCard card;
};

// The first card of `questions` in listing order whose slug is `slug`: ".md" regular files read
// beneath the vault (a link, a FIFO or a huge file is passed over) that read as cards.
Result<FoundCard> find_card(const fs::path& vault, const fs::path& questions, std::string_view slug) {
  const auto unreadable = [&](const std::error_code& ec) {
    return fail(ErrorKind::io, questions.string() + ": " + utils::io_error(ec).root_cause());
  };
  std::error_code ec;
  fs::directory_iterator it(questions, ec);
  if (ec) return unreadable(ec);
  const fs::path folder = questions.lexically_relative(vault);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return unreadable(ec);
    const fs::path name = it->path().filename();
    if (name.extension() != ".md") continue;
    auto text = utils::file_io::read_text_beneath(vault, folder / name, kCardReadLimit);
    if (!text) continue;
    auto card = decisions::parse_question_card(*text);
    if (!card || card->slug != slug) continue;
    return FoundCard{folder / name, std::move(*text), std::move(*card)};
  }
  if (ec) return unreadable(ec);
  return fail(ErrorKind::not_found, fmt::format("no open card with slug {}", slug));
}

// One path part a card may name: not blank, not "." or "..", no separator, no control byte (a
// NUL would cut the path short).
bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

struct BillOk {
  fs::path relative;
  std::string before;
  std::string approved;
};

// The person's OK to pay the bill a payment card is about, when `answer` is the card's first
// suggested action; none (the reason logged) when the card names no usable bill. Fails only when
// the stamp cannot be made, so the person can press again once it can.
Result<std::optional<BillOk>> bill_ok_for_answer(const fs::path& vault, const FoundCard& found,
                                                 std::string_view answer, std::string_view now) {
  const decisions::QuestionCard& card = found.card;
  if (decisions::parse_question_kind(card.kind) != decisions::QuestionKind::payment) return std::nullopt;
  const auto actions = decisions::parse_suggested_actions(card.suggested_actions);
  if (actions.empty() || text::trim(answer) != actions.front().action) return std::nullopt;
  const auto no_ok = [&](std::string_view why) -> Result<std::optional<BillOk>> {
    append_app_log("bills", fmt::format("{} was answered \"{}\" but no OK to pay was written: {}", card.slug,
                                        actions.front().action, why));
    return std::nullopt;
  };

  const std::string about(text::trim(decisions::question_card_value(found.text, "about").value_or("")));
  if (about.empty()) return no_ok("the card does not say which bill it is `about`");
  std::optional<std::string> books;
  if (card.books && !text::trim(*card.books).empty()) books = std::string(text::trim(*card.books));
  if (!plain_name(about) || (books && (!plain_name(*books) || decisions::books_name_is_reserved(*books))))
    return no_ok("the card's `about` or `books` is not the name of a bill file");

  const fs::path relative =
      decisions::money_books_entry_file(vault, books, decisions::BooksEntry::Bills, about)
          .lexically_relative(vault);
  auto before = utils::file_io::read_text_beneath(vault, relative, kCardReadLimit);
  if (!before) return no_ok(fmt::format("{}: {}", relative.generic_string(), before.error().to_string()));
  if (!text::is_valid_utf8(*before)) return no_ok(relative.generic_string() + " is not UTF-8 text");
  if (auto problems = decisions::bill_file_reading_problems(*before); !problems.empty())
    return no_ok(fmt::format("{}: {}", relative.generic_string(), fmt::join(problems, "; ")));

  // The stamp covers what the OK writes (its `approved_` copies and time), not the stamp itself.
  const std::string draft = decisions::approve_bill_text(*before, now, "");
  if (draft == *before) return no_ok(relative.generic_string() + " has no frontmatter to hold an OK");
  const std::string vault_text = vault.lexically_normal().string();
  auto stamp = client::person_stamp(decisions::bill_ok_stamp_text(vault_text, about, draft));
  if (!stamp)
    return fail(std::move(stamp.error())
                    .set_kind(ErrorKind::io)
                    .context("could not stamp the OK to pay " + relative.generic_string()));
  std::string approved = decisions::approve_bill_text(*before, now, *stamp);
  // The OK is written only when it holds as the night's check reads it.
  if (auto problems = decisions::bill_approval_problems(approved))
    return no_ok(fmt::format("{}: {}", relative.generic_string(), fmt::join(*problems, "; ")));
  return BillOk{relative, std::move(*before), std::move(approved)};
}

std::uint64_t open_card_count(const fs::path& questions) {
  return list_open_question_cards(questions).size();
}

}  // namespace

std::optional<std::string> inbox_more_label(std::uint64_t hidden) {
  if (hidden == 0) return std::nullopt;
  if (hidden > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fmt::format("+ {} more", hidden);
  return decisions::more_count_text(static_cast<std::int64_t>(hidden));
}

Result<std::uint64_t> answer_question(std::string_view slug, std::string_view text,
                                      const VaultRename& rename) {
  if (text::trim(text).empty()) return fail(ErrorKind::invalid_input, "nothing was typed");
  // A NUL would make the card binary for git and no YAML for the agents: refused as the service
  // refuses it.
  if (auto nul = utils::refuse_nul(text, "text"); !nul) return fail(std::move(nul.error()));
  if (auto demo = demo_nothing_sent_note("answer_question")) return fail(ErrorKind::invalid_input, *demo);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  auto card = find_card(vault, questions, slug);
  if (!card) return fail(std::move(card.error()));
  const std::string now = utc_now_civil();

  auto ok = bill_ok_for_answer(vault, *card, text, now);
  if (!ok) return fail(std::move(ok.error()));
  // The OK goes in first: a card answered "pay" whose bill carries no OK would tell the round
  // the person agreed to a payment the night's check then refuses.
  if (*ok)
    if (auto written = rewrite_vault_file(vault, (*ok)->relative, (*ok)->approved, rename); !written)
      return fail(std::move(written.error()));
  if (auto written = rewrite_vault_file(vault, card->relative,
                                        decisions::answer_question_card(card->text, text, now), rename);
      !written) {
    if (*ok)
      if (auto restored = rewrite_vault_file(vault, (*ok)->relative, (*ok)->before, rename); !restored)
        append_app_log("bills", "could not take back the OK to pay: " + restored.error().to_string());
    return fail(std::move(written.error()));
  }
  if (*ok)
    append_app_log("bills", fmt::format("the person's OK to pay {} is written ({})",
                                        (*ok)->relative.generic_string(), card->card.slug));
  last_answer_at.store(static_cast<std::int64_t>(unix_now_secs()));
  return open_card_count(questions);
}

Result<std::uint64_t> dismiss_question(std::string_view slug, const std::optional<std::string>& reason,
                                       const VaultRename& rename) {
  if (reason)
    if (auto nul = utils::refuse_nul(*reason, "reason"); !nul) return fail(std::move(nul.error()));
  if (auto demo = demo_nothing_sent_note("dismiss_question")) return fail(ErrorKind::invalid_input, *demo);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  auto card = find_card(vault, questions, slug);
  if (!card) return fail(std::move(card.error()));
  const std::optional<std::string_view> why =
      reason ? std::optional<std::string_view>(*reason) : std::optional<std::string_view>();
  if (auto written = rewrite_vault_file(
          vault, card->relative, decisions::dismiss_question_card(card->text, why, utc_now_civil()), rename);
      !written)
    return fail(std::move(written.error()));
  return open_card_count(questions);
}

namespace {

CommandResult count_reply(const Result<std::uint64_t>& count) {
  if (!count) return page_error(count.error());
  return codec::dump_json(nlohmann::json(*count));
}

CommandResult answer_question_command(const CommandArgs& args, Shell&) {
  const std::string slug = args.text("slug");
  const std::string text = args.text("text");
  return count_reply(answer_question(slug, text));
}

CommandResult dismiss_question_command(const CommandArgs& args, Shell&) {
  const std::string slug = args.text("slug");
  const auto reason = args.text_opt("reason");
  return count_reply(dismiss_question(slug, reason));
}

CommandResult inbox_more_label_command(const CommandArgs& args, Shell&) {
  const auto label = inbox_more_label(args.unsigned_integer("hidden"));
  return codec::dump_json(label ? nlohmann::json(*label) : nlohmann::json(nullptr));
}

}  // namespace

CommandTable question_card_command_table() {
  return {
      {"answer_question", {Runs::task, answer_question_command}},
      {"dismiss_question", {Runs::task, dismiss_question_command}},
      {"inbox_more_label", {Runs::direct, inbox_more_label_command}},
  };
}

}  // namespace tavrin::desktop
