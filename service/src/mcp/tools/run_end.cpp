#include "mcp/tools/run_end.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/chart_blocks.h"
#include "decisions/money_round/holdings_check.h"
#include "decisions/question_cards/question_cards.h"
#include "decisions/yaml/savings_ledger.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/question_cards.h"
#include "mcp/tool_support/tool_config.h"
#include "services/path_guard.h"
#include "services/round_paths.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "texts/embedded_texts.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/question_note.h"
#include "utils/web/loopback_http.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

// An answer picked up this long ago or less may have arrived after the agent last looked.
constexpr std::int64_t kLateAnswerSeconds = 120;
constexpr std::chrono::milliseconds kCompletionNoticeLimit{5'000};
// Money files are pages of tables; a file past this is not one the app reads either.
constexpr std::size_t kMoneyFileReadLimit = std::size_t{32} << 20;

constexpr std::string_view kNoSentinel =
    "No TV_COMPLETION_SENTINEL in this session's environment, so there is nothing to signal. This tool only "
    "works inside an app-spawned background session. If your prompt gave you a `touch <path>` fallback, use "
    "that instead.";

struct LateAnswer {
  fs::path card;
  std::string slug;
  std::string question;
  std::string answer;
};

// Whole seconds from `then` to `now`, rounded toward zero.
std::int64_t whole_seconds_between(timefmt::Instant then, timefmt::Instant now) {
  std::int64_t seconds = now.seconds - then.seconds;
  const std::int64_t nanos = static_cast<std::int64_t>(now.nanos) - static_cast<std::int64_t>(then.nanos);
  if (seconds > 0 && nanos < 0) --seconds;
  if (seconds < 0 && nanos > 0) ++seconds;
  return seconds;
}

// The entries directly inside `folder` whose extension is exactly "md", by path; none when it
// cannot be listed, and the listing stops at an entry that cannot be read.
std::vector<fs::path> markdown_entries(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".md") paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<std::string> readable_card(const fs::path& card) {
  auto text = utils::file_io::read_text(card, kQuestionCardReadLimit);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// The answered cards this session picked up within the last two minutes and has not been shown
// at an ending yet, ordered by slug.
std::vector<LateAnswer> collect_late_answers(const fs::path& folder, const std::string& session,
                                             timefmt::Instant now) {
  std::vector<LateAnswer> late;
  for (const fs::path& card : markdown_entries(folder)) {
    const auto text = readable_card(card);
    if (!text) continue;
    const auto value = [&](std::string_view key) { return decisions::question_card_value(*text, key); };
    if (value("status") != "answered" || value("picked_up_by") != session) continue;
    if (const auto seen = value("seen_at_completion"); seen && !seen->empty()) continue;
    const auto picked_up_at = value("picked_up_at");
    if (!picked_up_at) continue;
    const auto picked = timefmt::parse_rfc3339(*picked_up_at);
    if (!picked) continue;
    const std::int64_t ago = whole_seconds_between(picked->instant(), now);
    if (ago < 0 || ago > kLateAnswerSeconds) continue;
    late.push_back(
        {card, value("slug").value_or(""), value("question").value_or(""), value("answer").value_or("")});
  }
  std::stable_sort(late.begin(), late.end(),
                   [](const LateAnswer& a, const LateAnswer& b) { return a.slug < b.slug; });
  return late;
}

// Marks the card as shown, so the next ending does not stop on it again. A card that cannot be
// read, has no frontmatter or cannot be written keeps no stamp, and stops the next call too; so
// does one linked to a file outside the Registry, which is never written through the link.
void stamp_seen_at_completion(const McpToolServer& server, const fs::path& card,
                              const std::string& quoted_now) {
  const fs::path& registry = server.registry_dir;
  if (!services::path_beneath_roots(card, {registry}, "the Registry") ||
      !services::path_stays_within(card.string(), registry.string()))
    return;
  utils::NoteWriteLock held(card);
  const auto text = readable_card(card);
  if (!text) return;
  const auto stamped = decisions::card_rewrite_fields(*text, {{"seen_at_completion", quoted_now}});
  if (!stamped || *stamped == *text) return;
  (void)file_card(server, card, *stamped, services::CardFiling::replace, *text);
}

std::optional<std::string> late_answer_refusal(const McpToolServer& server, const std::string& session) {
  auto folder = tool_questions_folder(server);
  if (std::holds_alternative<ProtocolError>(folder)) return std::nullopt;
  const timefmt::Instant now = timefmt::now();
  const auto late = collect_late_answers(std::get<fs::path>(folder), session, now);
  if (late.empty()) return std::nullopt;

  const std::string quoted_now = decisions::card_quote_string(timefmt::utc_z_seconds_text(now));
  std::vector<utils::AnsweredQuestion> answered;
  for (const LateAnswer& card : late) {
    stamp_seen_at_completion(server, card.card, quoted_now);
    answered.push_back({card.question, card.answer});
  }
  return fmt::format(
      "Not ended: an answer arrived in this session while you were finishing, and it may not have reached "
      "you. Act on it now, then end the run again. If you already acted on it, just end the run again.\n\n{}",
      fmt::join(utils::answer_received_texts(answered), "\n\n"));
}

// --- Money round -----------------------------------------------------------------------------

// The money files, read beneath the vault without passing through a link: the problems quote
// what they read, and a link must not hand the agent a file it may not open.
struct MoneyFiles {
  fs::path vault;

  // Missing, unreadable, linked or oversized files read as empty, and so does one that is not
  // UTF-8 text: it does not read as text at all.
  std::string text(const fs::path& file) const {
    const fs::path relative = file.lexically_relative(vault);
    if (relative.empty() || *relative.begin() == "..") return {};
    auto read = utils::file_io::read_text_beneath(vault, relative, kMoneyFileReadLimit);
    if (!read || !text::is_valid_utf8(*read)) return {};
    return std::move(*read);
  }

  // The "*.md" entries directly inside `folder`, by path: their stems (file names when
  // `with_extension`) and texts.
  std::vector<decisions::NamedText> notes(const fs::path& folder, bool with_extension) const {
    const auto paths = markdown_entries(folder);
    std::vector<decisions::NamedText> named;
    named.reserve(paths.size());
    for (const fs::path& path : paths)
      named.push_back(
          {text::utf8_lossy((with_extension ? path.filename() : path.stem()).string()), text(path)});
    return named;
  }
};

// The lines of `round.md`, trimmed.
std::vector<std::string_view> round_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(text::trim(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool says_status(const std::vector<std::string_view>& lines, std::string_view status) {
  const std::string plain = fmt::format("status: {}", status);
  const std::string quoted = fmt::format("status: \"{}\"", status);
  return std::any_of(lines.begin(), lines.end(),
                     [&](std::string_view l) { return l == plain || l == quoted; });
}

std::string problems_refusal(std::string_view lead, const std::vector<std::string>& problems) {
  return fmt::format("{}:\n- {}", lead, fmt::join(problems, "\n- "));
}

std::optional<std::string> money_round_refusal(const McpToolServer& server) {
  auto vault_or = tool_vault_root(server);
  auto questions = tool_questions_folder(server);
  if (std::holds_alternative<ProtocolError>(vault_or) || std::holds_alternative<ProtocolError>(questions))
    return std::nullopt;
  const fs::path& vault = std::get<fs::path>(vault_or);
  const auto entry = [&](decisions::BooksEntry e) {
    return decisions::money_books_entry_path(vault, std::nullopt, e);
  };
  const MoneyFiles money{vault};
  using decisions::BooksEntry;

  const auto cards = list_recent_question_cards(std::get<fs::path>(questions));
  const bool card_open = std::any_of(cards.begin(), cards.end(),
                                     [](const QuestionCardSummary& c) { return c.status == "open"; });
  const std::string round = money.text(entry(BooksEntry::Round));
  const auto lines = round_lines(round);
  if (says_status(lines, "running")) return std::string(texts::not_ended_while_running());
  if (says_status(lines, "waiting-on-you") && !card_open)
    return std::string(texts::not_ended_waiting_on_nothing());

  if (auto problems = decisions::lint_savings_ledger(money.text(entry(BooksEntry::Ledger)));
      !problems.empty())
    return problems_refusal(
        "Not ended: `Notes/money/ledger.md` does not keep the contract the app reads, so the person's list "
        "of regular payments would not appear at all. Fix these, then end the run",
        problems);

  std::vector<decisions::BillFile> bills;
  for (auto& note : money.notes(entry(BooksEntry::Bills), false))
    bills.push_back({std::move(note.name), std::move(note.text)});
  if (auto problems = decisions::lint_bills(money.text(entry(BooksEntry::BillsFile)), bills);
      !problems.empty())
    return problems_refusal(
        "Not ended: the bills in `Notes/money/` do not keep the contract the app reads (see *The bills pass* "
        "in the money-act skill). Fix these, then end the run",
        problems);

  if (auto problems = decisions::lint_holdings_debts_costs(money.notes(entry(BooksEntry::Holdings), false),
                                                           money.text(entry(BooksEntry::Debts)),
                                                           money.notes(entry(BooksEntry::Costs), false));
      !problems.empty())
    return problems_refusal(
        "Not ended: what the person owns, in `Notes/money/`, does not keep the contract the app reads (see "
        "*What you own* in the money-act skill). Fix these, then end the run",
        problems);

  std::vector<std::string> pictures;
  for (const auto& view : money.notes(entry(BooksEntry::Views), true))
    for (const std::string& problem : decisions::check_chart_blocks(view.text))
      pictures.push_back(fmt::format("`views/{}`, {}", view.name, problem));
  if (!pictures.empty())
    return problems_refusal(
        "Not ended: a picture in `Notes/money/views/` does not keep the contract the app checks it by (see "
        "the `money-pictures` skill). Fix these, then end the run",
        pictures);
  return std::nullopt;
}

// --- The ending ------------------------------------------------------------------------------

// Created empty (an existing file truncated). Opened without blocking, so a FIFO standing at
// the path fails instead of hanging the call.
Result<void> write_empty_sentinel(const fs::path& sentinel) {
  auto opened = utils::open_guarded(sentinel, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
  if (!opened) return fail(std::move(opened.error()));
  return {};
}

// Whether the service of this vault took the notice; every failure only means the sweeper
// notices the sentinel later.
bool told_the_service(const McpToolServer& server, const std::string& session) {
  if (session.empty()) return false;
  const auto port = find_daemon_port_for_tool(server);
  if (!port) return false;
  const std::optional<std::string> body = nlohmann::json{{"session", session}}.dump();
  const auto reply =
      utils::loopback_request(*port, "POST", "/dreamer/complete", body, kCompletionNoticeLimit);
  return reply && reply->status >= 200 && reply->status <= 299;
}

// The session a sentinel path names. The service gives each session "<session files>/<session>/done"
// in a folder of its own, an older one "<session>.done": read as the file's stem, the session
// would be "done", which no round is, and the service would leave its ending to the next sweep.
std::string session_of_sentinel(const fs::path& sentinel) {
  if (sentinel.filename() == "done") return text::utf8_lossy(sentinel.parent_path().filename().string());
  return text::utf8_lossy(sentinel.stem().string());
}

}  // namespace

ToolOutcome run_signal_run_complete(const McpToolServer& server) {
  const char* variable = std::getenv("TV_COMPLETION_SENTINEL");
  if (!variable || !text::is_valid_utf8(variable)) return error_result(std::string(kNoSentinel));
  const fs::path sentinel(variable);
  const std::string session = session_of_sentinel(sentinel);

  if (auto refusal = late_answer_refusal(server, session)) return error_result(std::move(*refusal));
  if (session.find("money-round") != std::string::npos)
    if (auto refusal = money_round_refusal(server)) return error_result(std::move(*refusal));

  if (const fs::path parent = sentinel.parent_path(); !parent.empty())
    if (auto made = utils::file_io::make_dirs(parent); !made)
      return error_result(fmt::format("Could not create sentinel directory {}: {}", parent.string(),
                                      made.error().to_string()));
  if (auto written = write_empty_sentinel(sentinel); !written)
    return error_result(fmt::format("Could not write completion sentinel {}: {}", sentinel.string(),
                                    written.error().to_string()));

  const bool told = told_the_service(server, session);
  return text_result(
      fmt::format("Run marked complete{}.\n(sentinel: {})",
                  told ? ", and the app has been told directly" : "; the app will notice on its next sweep",
                  sentinel.string()));
}

}  // namespace tavrin::mcp
