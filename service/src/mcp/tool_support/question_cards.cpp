/*
 * Finds the folder of the active identity's question cards, edits and files card text, and reads
 * recent cards back to compare a new question with them. The folder comes first, as finding it
 * brings out set-up errors and creates it when missing. Listing hands its summaries over newest
 * first, and find_question_overlap relies on that order for ties. The insert helpers only edit
 * strings, so they belong before file_card, which files the text directly or posts it to the
 * service, depending on the agent session. Nothing is cached here: each listing reads the folder
 * again.
 */
#include "mcp/tool_support/question_cards.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "decisions/question_cards/question_cards.h"
#include "mcp/question_tool_params.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/service_request.h"
#include "services/agent_session_scope.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/question_note.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecentCardLimit = 200;
constexpr double kDuplicateScore = 0.75;
constexpr double kSimilarScore = 0.6;

// The time is kept beside the path so that sorting compares fixed values; asking the file system
// during the sort could give a different time for the same file and break the ordering.
struct ListedCard {
  fs::path path;
  fs::file_time_type modified;
};

}  // namespace

bool is_plain_path_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below 0x20,
    // so names with accents would be refused without this cast.
    const auto b = static_cast<unsigned char>(c);
    return c == '/' || b < 0x20 || b == 0x7F;
  });
}

ConfigOr<fs::path> tool_questions_folder(const McpToolServer& server) {
  // Without a vault the Registry folder would be a relative path: a card written under
  // whatever folder the server started in, and reported as asked.
  if (auto vault = tool_vault_root(server); std::holds_alternative<ProtocolError>(vault))
    return std::move(std::get<ProtocolError>(vault));
  auto read = read_config_for_tool(server.config_path);
  if (auto* error = std::get_if<ProtocolError>(&read)) return std::move(*error);
  // Refers into `read`, which has to stay alive until the folder path is built.
  const auto& identity = std::get<models::AppConfig>(read).active_identity_id;
  // The identity id is joined to the Registry path, so it must name one folder inside it.
  if (!identity || !is_plain_path_name(*identity))
    return internal_error("No active identity configured \u2014 cannot locate questions folder");
  fs::path folder = server.registry_dir / *identity / "questions";
  std::error_code ec;
  if (const auto st = fs::status(folder, ec); ec || st.type() == fs::file_type::not_found) {
    if (auto made = utils::open_folder_guarded(folder, true); !made)
      return internal_error(
          fmt::format("Failed to create questions dir {}: {}", folder.string(), made.error().to_string()));
  }
  return folder;
}

Result<bool> file_card(const McpToolServer& server, const fs::path& card, std::string_view text,
                       services::CardFiling how, std::optional<std::string_view> read) {
  if (!services::agent_session_scope().in_round)
    return services::file_question_card(server.registry_dir, card, text, how);
  nlohmann::json body{
      {"card", card.string()}, {"text", text}, {"new", how == services::CardFiling::new_card}};
  // A digest of the earlier text is sent, not the text itself, and nothing when the caller gave
  // none. Outside a round `read` plays no part.
  if (read) body["read_digest"] = services::question_card_digest(*read);
  auto reply = post_to_service_blocking(server, "/questions/card", codec::dump_json(body));
  if (!reply) return fail(std::move(reply.error().message));
  if (auto refusal = service_refusal(*reply)) return fail(std::move(*refusal));
  // A reply that is not JSON becomes null and fails the object test below, so it ends in the same
  // error as an object without a boolean "filed". `contains` has to come before the index, because
  // indexing a const object by a missing key is undefined.
  const nlohmann::json answer = codec::parse_json(*reply).value_or(nlohmann::json());
  if (!answer.is_object() || !answer.contains("filed") || !answer["filed"].is_boolean())
    return fail(fmt::format("the service's answer to a card is no answer: {}", *reply));
  return answer["filed"].get<bool>();
}

std::string card_insert_after_asked_at(std::string_view card, std::string_view key,
                                       const std::optional<std::string>& value) {
  if (!value) return std::string(card);
  // The leading newline ties the match to the start of a line, so a longer key that ends in
  // "asked_at" is not taken for it.
  const auto found = card.find("\nasked_at: ");
  if (found == std::string_view::npos) return std::string(card);
  // Searching from found + 1 steps over the newline that was just matched. In "---\nasked_at:
  // 5\nstatus: open\n" the match is at 3, the line ends at 15 and the new line goes in at 16,
  // ahead of status.
  const auto line_end = card.find('\n', found + 1);
  const auto at = line_end == std::string_view::npos ? card.size() : line_end + 1;
  std::string out;
  // The 3 covers the colon, the space and the newline added around key and value.
  out.reserve(card.size() + key.size() + value->size() + 3);
  out.append(card.substr(0, at)).append(key).append(": ").append(*value).append("\n").append(card.substr(at));
  return out;
}

// The value goes in as it stands, without quotes, so it has to fit on a single line; the same
// holds for card_insert_talk.
std::string card_insert_about(std::string_view card, const std::optional<std::string>& about) {
  return card_insert_after_asked_at(card, "about", about);
}

std::string card_insert_review(std::string_view card, const std::optional<std::string>& review) {
  // The value is quoted before the shared insert can test for absence, so an absent one has to
  // leave here.
  if (!review) return std::string(card);
  return card_insert_after_asked_at(card, "review", utils::escape_double_quoted(*review));
}

std::string card_insert_talk(std::string_view card, const std::optional<std::string>& talk) {
  return card_insert_after_asked_at(card, "talk", talk);
}

std::optional<QuestionCardSummary> read_question_card_summary(const fs::path& path) {
  auto text = utils::file_io::read_text(path, kQuestionCardReadLimit);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  // Read as the app reads a card, so the agent is told the text the person sees.
  const auto value = [&](std::string_view key) -> std::optional<std::string> {
    auto found = decisions::question_card_value(*text, key);
    // Folding empty into none here lets the fallbacks below treat both alike: an empty status
    // becomes "open", and an empty question means there is no summary.
    if (!found || found->empty()) return std::nullopt;
    return found;
  };
  if (!text::find_frontmatter(*text, decisions::kQuestionCardFrontmatter)) return std::nullopt;
  auto question = value("question");
  if (!question) return std::nullopt;
  QuestionCardSummary card;
  if (auto slug = value("slug")) {
    card.slug = std::string(text::trim(*slug));
  } else {
    card.slug = path.stem().string();
    if (card.slug.empty()) return std::nullopt;
  }
  card.question = std::move(*question);
  card.status = value("status").value_or("open");
  card.period = value("period");
  card.answer = value("answer");
  return card;
}

std::vector<QuestionCardSummary> list_recent_question_cards(const fs::path& folder) {
  std::vector<ListedCard> listed;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  // Incrementing with an error code does not throw, so a folder that fails midway gives the cards
  // listed up to then.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".md") continue;
    // Only regular files: a link may lead out of the vault, and a FIFO would hang the read.
    std::error_code status_ec;
    // is_regular_file follows links, so the separate is_symlink test is what drops a link to a
    // regular file.
    if (!it->is_regular_file(status_ec) || status_ec || it->is_symlink(status_ec)) continue;
    auto modified = it->last_write_time(status_ec);
    // A code of its own keeps one bad entry, such as a file removed meanwhile, from ending the
    // loop, which stops on `ec`.
    if (status_ec) continue;
    listed.push_back({path, modified});
  }
  std::sort(listed.begin(), listed.end(), [](const ListedCard& a, const ListedCard& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path.filename() < b.path.filename();
  });
  // The cut comes before any card is read, so at most 200 files are opened. Those that give no
  // summary are not replaced by older ones, and the result can be shorter.
  if (listed.size() > kRecentCardLimit) listed.resize(kRecentCardLimit);
  std::vector<QuestionCardSummary> cards;
  cards.reserve(listed.size());
  for (const auto& entry : listed)
    if (auto card = read_question_card_summary(entry.path)) cards.push_back(std::move(*card));
  return cards;
}

QuestionOverlap find_question_overlap(std::string_view question, const std::optional<std::string>& period,
                                      const std::vector<QuestionCardSummary>& cards) {
  const auto words = string_set_from_text(question);
  const QuestionCardSummary* candidate = nullptr;
  double candidate_score = 0;
  for (const auto& card : cards) {
    if (card.period != period) continue;
    const auto card_words = string_set_from_text(card.question);
    // Two empty sets would make the division below 0 / 0; a question without words matches
    // nothing.
    if (words.empty() || card_words.empty()) continue;
    std::size_t shared = 0;
    for (const auto& w : card_words) shared += words.count(w);
    // Two questions of 7 distinct words sharing 6 score 6 / (7 + 7 - 6) = 0.75 and reach the
    // duplicate mark; sharing 5 gives 5 / 9, about 0.56, which is not even similar.
    const double score =
        static_cast<double>(shared) / static_cast<double>(words.size() + card_words.size() - shared);
    // An open duplicate ends the scan at once, even when a similar card was noted before it. A
    // card with another status never counts as a duplicate: at a score of 1.0 it is still only
    // similar.
    if (score >= kDuplicateScore && card.status == "open") return {QuestionOverlap::Kind::duplicate, card};
    // The strict comparison keeps the first of two equal scores, which is the newer card only
    // while `cards` is ordered newest first.
    if (score >= kSimilarScore && (!candidate || score > candidate_score)) {
      candidate = &card;
      candidate_score = score;
    }
  }
  if (!candidate) return {};
  return {QuestionOverlap::Kind::similar, *candidate};
}

}  // namespace tavrin::mcp
