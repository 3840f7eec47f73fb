#include "services/question_card_filing.h"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "base/crypto.h"
#include "client/question_card_lock.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "decisions/question_cards/question_cards.h"
#include "services/round_paths.h"
#include "services/round_take/tree_names.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> card_refused(std::string why) {
  return fail(ErrorKind::invalid_input, std::move(why));
}

Result<void> check_card_text(std::string_view text) {
  if (text.size() > kQuestionCardLimit)
    return card_refused(fmt::format("a card holds at most {} bytes", kQuestionCardLimit));
  if (text.find('\0') != std::string_view::npos) return card_refused("a card holds no NUL");
  if (!text::is_valid_utf8(text)) return card_refused("a card is UTF-8 text");
  if (!text::find_frontmatter(text, decisions::kQuestionCardFrontmatter))
    return card_refused("a card opens with its frontmatter");
  return {};
}

}  // namespace

Result<bool> file_question_card(const fs::path& registry, const fs::path& card, std::string_view text,
                                CardFiling how) {
  auto where = path_beneath_roots(card, {registry}, "the Registry");
  if (!where) return fail(std::move(where.error()));
  std::vector<std::string> parts;
  for (const fs::path& part : where->relative) parts.push_back(part.string());
  const auto plain = [](const std::string& name) { return !name.empty() && name.front() != '.'; };
  if (parts.size() != 3 || parts[1] != "questions" || !plain(parts[0]) || !plain(parts[2]) ||
      !parts[2].ends_with(".md") || parts[2].size() == 3)
    return card_refused(fmt::format("{} is not a card of an identity's questions folder", card.string()));
  // Named as the take-back would hand it back: this is a round's write that skips the take.
  const std::string from_top = fmt::format("Registry/{}/questions/{}", parts[0], parts[2]);
  if (vault::is_refused_round_path(from_top))
    return card_refused(fmt::format("{} is a name no card may have", parts[2]));
  if (auto checked = check_card_text(text); !checked) return fail(std::move(checked.error()));

  const fs::path folder = where->whole().parent_path();
  std::error_code ec;
  const fs::path identity = folder.parent_path();
  if (!fs::is_directory(fs::symlink_status(identity, ec)))
    return card_refused(fmt::format("{} is no identity's folder", identity.string()));
  if (how == CardFiling::new_card) {
    if (auto made = utils::open_folder_guarded(folder, true); !made) return fail(std::move(made.error()));
    return utils::publish_new_file(where->whole(), text);
  }
  const auto st = fs::symlink_status(where->whole(), ec);
  if (ec || !fs::is_regular_file(st))
    return fail(ErrorKind::not_regular, fmt::format("{} is no card to rewrite", card.string()));
  if (auto written = utils::atomic_rewrite_file_blocking(where->whole(), text); !written)
    return fail(std::move(written.error()));
  return true;
}

namespace {

// Whether the round may rewrite the card `old` as `text`: while it is open, or where the only
// change to an answered card is its `seen_at_completion` stamp.
bool round_may_rewrite(std::string_view old, std::string_view text) {
  const std::string status(text::trim(decisions::question_card_value(old, "status").value_or("")));
  if (status.empty() || status == "open") return true;
  if (status != "answered") return false;
  const auto seen = decisions::question_card_value(text, "seen_at_completion");
  if (!seen || seen->empty()) return false;
  const auto stamped =
      decisions::card_rewrite_fields(old, {{"seen_at_completion", decisions::card_quote_string(*seen)}});
  return stamped && *stamped == text;
}

}  // namespace

std::string question_card_digest(std::string_view text) {
  return crypto::digest_hex(crypto::Hash::sha256, text);
}

Result<bool> file_round_question_card(const fs::path& registry, const fs::path& card, std::string_view text,
                                      CardFiling how, std::string_view identity, RoundCards& so_far,
                                      const std::optional<std::string>& read_digest) {
  if (text.size() > kRoundCardBytes)
    return card_refused(fmt::format("a round's card holds at most {} KiB", kRoundCardBytes >> 10));
  if (so_far.filings >= kRoundCardFilings)
    return card_refused(
        fmt::format("this round has filed {} cards, the most one round may", kRoundCardFilings));
  if (how == CardFiling::new_card && so_far.new_cards >= kRoundNewCards)
    return card_refused(
        fmt::format("this round has asked {} new questions, the most one round may", kRoundNewCards));
  // Held from the read of the card to its write, as the person's answers hold it.
  std::optional<client::QuestionCardLock> held;
  if (how == CardFiling::replace) {
    auto where = path_beneath_roots(card, {registry}, "the Registry");
    if (!where) return fail(std::move(where.error()));
    const fs::path& relative = where->relative;
    if (identity.empty() || relative.begin() == relative.end() || *relative.begin() != identity)
      return card_refused(
          fmt::format("{} is another identity's card: a round rewrites only its own", card.string()));
    auto locked = client::QuestionCardLock::take();
    if (!locked) return fail(std::move(locked.error()));
    held.emplace(std::move(*locked));
    auto old = utils::file_io::read_text_beneath(registry, relative, kQuestionCardLimit);
    if (!old) return fail(ErrorKind::not_regular, fmt::format("{} is no card to rewrite", card.string()));
    if (!read_digest)
      return card_refused(fmt::format(
          "{}: a round's rewrite names the card as its tool read it (read_digest)", card.string()));
    if (*read_digest != question_card_digest(*old))
      return card_refused(fmt::format(
          "{} changed since the round's tool read it: read it again before rewriting it", card.string()));
    if (!round_may_rewrite(*old, text))
      return card_refused(fmt::format(
          "{} is answered or set aside: it is the person's now, and no round changes it", card.string()));
  }
  auto filed = file_question_card(registry, card, text, how);
  if (filed && *filed) {
    ++so_far.filings;
    if (how == CardFiling::new_card) ++so_far.new_cards;
  }
  return filed;
}

}  // namespace tavrin::services
