#include "services/question_card_filing.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "base/crypto.h"
#include "client/question_card_lock.h"
#include "codec/yaml_alike.h"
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

// The keys a question card has: the ones the service, the app and the agents' tools write.
// Any other (a voice note's `source_file`, `audio_status` or `visual_status`, which other workers
// act on) makes the text something else than a card.
constexpr std::string_view kCardKeys[] = {"entity_type",
                                          "slug",
                                          "question",
                                          "status",
                                          "asked_by",
                                          "asked_at",
                                          "studio",
                                          "bet",
                                          "sector",
                                          "review",
                                          "about",
                                          "talk",
                                          "period",
                                          "books",
                                          "kind",
                                          "suggested_actions",
                                          "answered_by",
                                          "answered_at",
                                          "answer",
                                          "urgency",
                                          "context",
                                          "note",
                                          "related_entities",
                                          "related_assets",
                                          "dismissed_by",
                                          "dismissed_at",
                                          "dismiss_reason",
                                          "answer_clip",
                                          "answered_via",
                                          "picked_up_at",
                                          "picked_up_by",
                                          "seen_at_completion"};
// The status words a card has.
constexpr std::string_view kCardStatuses[] = {"open", "answer_pending", "answered", "dismissed"};

// Whether `name` is a card's file name: letters, digits, "-", "_" and "." of ASCII, as the
// service names cards, ending ".md": nothing that looks like another name or shows nothing.
bool card_file_name(std::string_view name) {
  if (!name.ends_with(".md") || name.size() == 3 || name.size() > 200) return false;
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  };
  return plain(name.front()) && name.front() != '.' && std::all_of(name.begin(), name.end(), plain);
}

// `round`: a round's card, which is more: its slug its file's name, a question asked.
Result<void> check_card_text(std::string_view text, std::string_view stem, bool round) {
  if (text.size() > kQuestionCardLimit)
    return card_refused(fmt::format("a card holds at most {} bytes", kQuestionCardLimit));
  if (text.find('\0') != std::string_view::npos) return card_refused("a card holds no NUL");
  if (!text::is_valid_utf8(text)) return card_refused("a card is UTF-8 text");
  const auto span = text::find_frontmatter(text, decisions::kQuestionCardFrontmatter);
  if (!span) return card_refused("a card opens with its frontmatter");
  if (auto problem = decisions::question_card_reading_problem(text))
    return card_refused(fmt::format("a card reads one way: {}", *problem));
  const std::string_view region =
      text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
  auto mapping = codec::read_yaml_mapping_alike(region);
  if (!mapping) return card_refused(fmt::format("a card reads one way: {}", mapping.error().outermost()));
  for (const auto& entry : mapping->entries())
    if (std::find(std::begin(kCardKeys), std::end(kCardKeys), entry.key) == std::end(kCardKeys))
      return card_refused(fmt::format("`{}` is no key of a card's", entry.key));
  const auto value = [&](std::string_view key) {
    return std::string(text::trim(decisions::question_card_value(text, key).value_or("")));
  };
  if (const std::string status = value("status");
      !status.empty() &&
      std::find(std::begin(kCardStatuses), std::end(kCardStatuses), status) == std::end(kCardStatuses))
    return card_refused(fmt::format("`{}` is no status a card has", status));
  if (!round) return {};
  // An empty card asks nothing: its slug names it (its file's name), its question is asked.
  if (value("slug") != stem) return card_refused(fmt::format("a card's slug is its file's name, {}", stem));
  if (value("question").empty()) return card_refused("a card asks a question");
  return {};
}

}  // namespace

Result<bool> file_question_card(const fs::path& registry, const fs::path& card, std::string_view text,
                                CardFiling how, bool round) {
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
  // A new card, and every card of a round's, is named as the service names cards.
  if (round_take::is_refused_round_path(from_top) ||
      ((round || how == CardFiling::new_card) && !card_file_name(parts[2])))
    return card_refused(fmt::format("{} is a name no card may have", parts[2]));
  if (auto checked = check_card_text(text, parts[2].substr(0, parts[2].size() - 3), round); !checked)
    return fail(std::move(checked.error()));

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

// Whether the round may rewrite the card `old` as `text`: one it filed while it is open; or
// where the only change to an answered card is its `seen_at_completion` stamp, on one it filed
// or the service handed to it (`picked_up_by`, which the service writes).
bool round_may_rewrite(std::string_view old, std::string_view text, bool filed, std::string_view session) {
  const std::string status(text::trim(decisions::question_card_value(old, "status").value_or("")));
  if (filed && (status.empty() || status == "open")) return true;
  if (status != "answered") return false;
  if (!filed && decisions::question_card_value(old, "picked_up_by") != session) return false;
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
                                      CardFiling how, const RoundCardFiler& round,
                                      round_take::RoundCards& so_far,
                                      const std::optional<std::string>& read_digest) {
  if (round.identity.empty())
    return card_refused("this round started for no identity of the person's, so it files no card");
  if (text.size() > kRoundCardBytes)
    return card_refused(fmt::format("a round's card holds at most {} KiB", kRoundCardBytes >> 10));
  if (so_far.filings >= kRoundCardFilings)
    return card_refused(
        fmt::format("this round has filed {} cards, the most one round may", kRoundCardFilings));
  if (how == CardFiling::new_card && so_far.new_cards >= kRoundNewCards)
    return card_refused(
        fmt::format("this round has asked {} new questions, the most one round may", kRoundNewCards));
  auto where = path_beneath_roots(card, {registry}, "the Registry");
  if (!where) return fail(std::move(where.error()));
  const fs::path& relative = where->relative;
  // Its identity's folder alone: a round asks and rewrites for the person it started for.
  if (relative.begin() == relative.end() || *relative.begin() != round.identity)
    return card_refused(
        fmt::format("{} is another identity's card: a round files only its own identity's", card.string()));
  const std::string own = relative.generic_string();
  const bool filed_here = std::find(so_far.filed.begin(), so_far.filed.end(), own) != so_far.filed.end();
  // Held from the read of the card to its write, as the person's answers hold it.
  std::optional<client::QuestionCardLock> held;
  if (how == CardFiling::replace) {
    auto locked = client::QuestionCardLock::take();
    if (!locked) return fail(std::move(locked.error()));
    held.emplace(std::move(*locked));
    auto old = utils::file_io::read_text_beneath(registry, relative, kQuestionCardLimit);
    if (!old) return fail(ErrorKind::not_regular, fmt::format("{} is no card to rewrite", card.string()));
    const bool may = round_may_rewrite(*old, text, filed_here, round.session);
    // Another's card is refused as that, whatever the round's tool read of it.
    if (!may && !filed_here)
      return card_refused(
          fmt::format("{} is a card this round did not file: a round rewrites only its own", card.string()));
    if (!read_digest)
      return card_refused(fmt::format(
          "{}: a round's rewrite names the card as its tool read it (read_digest)", card.string()));
    if (*read_digest != question_card_digest(*old))
      return card_refused(fmt::format(
          "{} changed since the round's tool read it: read it again before rewriting it", card.string()));
    if (!may)
      return card_refused(fmt::format(
          "{} is answered or set aside: it is the person's now, and no round changes it", card.string()));
  }
  auto filed = file_question_card(registry, card, text, how, true);
  if (filed && *filed) {
    ++so_far.filings;
    if (how == CardFiling::new_card) {
      ++so_far.new_cards;
      so_far.filed.push_back(own);
    }
  }
  return filed;
}

}  // namespace tavrin::services
