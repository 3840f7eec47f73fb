/*
 * Changes a run's header in run.md and carries the change to what hangs on it: the step tracker,
 * the correspondence log and the question cards under Registry. A status change or a close
 * resolves the path through owned_run_md_path, locks that note, fills a RunHeaderFields and merges
 * it; fields left unset keep their value in the file. Recording an interruption finds its run by
 * listing the vault instead, since it is given a period but no books.
 */
#include "services/period_close/run_transitions.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <system_error>
#include <vector>

#include "base/log.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "services/period_close/correspondence.h"
#include "services/period_close/period_close_files.h"
#include "text/trim.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::services::period_close {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::services::period_close::run_transitions";
constexpr std::size_t kKeptInterruptions = 5;

// The step tracker with `finish` applied to each object step, as compact JSON with sorted keys;
// none when `steps` is not JSON text, or `finish` touched nothing and `only_when_touched`.
template <class Finish>
std::optional<std::string> rewrite_steps(const codec::YamlMapping& run, Finish finish,
                                         bool only_when_touched) {
  const std::string* text = frontmatter_string(run, "steps");
  if (!text) return std::nullopt;
  auto steps = codec::parse_json(*text);
  if (!steps) return std::nullopt;
  bool touched = false;
  // Valid JSON that is not an array passes through unchanged: it has no steps to finish, but a
  // caller that does not ask for a touched step still gets it back as text.
  if (steps->is_array())
    for (auto& step : *steps)
      if (step.is_object() && finish(step)) {
        step["state"] = "done";
        step.erase("detail");
        touched = true;
      }
  if (only_when_touched && !touched) return std::nullopt;
  // The replace handler makes dump substitute invalid UTF-8 in a label, where the default handler
  // would throw.
  return steps->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_draft_step(const nlohmann::json& step) {
  auto key = step.find("key");
  return key != step.end() && key->is_string() && key->get_ref<const std::string&>() == "draft";
}

// Whether a question card belongs to the run being closed: open, of its period, not a favour
// card, and of its books (a card naming books never belongs to a run without).
bool card_of_run(const codec::YamlMapping& card, std::string_view books, std::string_view period) {
  if (!frontmatter_string_is(card, "entity_type", "question") ||
      !frontmatter_string_is(card, "status", "open") || !frontmatter_string_is(card, "period", period))
    return false;
  // A favour card stays open even when its period and books match the run.
  if (frontmatter_string_is(card, "kind", "favour")) return false;
  const std::string* card_books = frontmatter_string(card, "books");
  // Missing and blank books both end as an empty view, and such a card belongs to any run of its
  // period. With " acme " the trimmed "acme" matches only a run of acme, because a run without
  // books is compared as "".
  const std::string_view trimmed = card_books ? text::trim(*card_books) : std::string_view{};
  return trimmed.empty() || trimmed == books;
}

// Dismisses one card when it belongs to the run; a failed write is logged and skipped.
void dismiss_card(const fs::path& path, std::string_view books, std::string_view period,
                  std::string_view note) {
  // The lock spans the read, the check and the write, so the card that is judged is the card that
  // is rewritten.
  utils::NoteWriteLock lock(path);
  auto card = read_frontmatter_note(path);
  if (!card || !card_of_run(card->mapping, books, period)) return;
  card->mapping.set("status", "dismissed");
  // Trailing blank lines go first, so a body "Which receipt?\n\n\n" continues with exactly one
  // empty line before the new heading.
  std::string body(text::trim_end(card->body));
  body += "\n\n## Dismissed (" + period_close_now() + ")\n\n";
  body += note;
  if (auto written = write_frontmatter_file(path, card->mapping, body); !written)
    TV_WARN(kLog, "period-close: could not dismiss {}: {}", path.string(), written.error().to_string());
}

void dismiss_open_cards(const fs::path& vault, const std::optional<std::string>& books,
                        std::string_view period, std::string_view note) {
  // The run's books are trimmed like a card's, since card_of_run compares the two byte for byte.
  const std::string_view run_books = books ? text::trim(*books) : std::string_view{};
  std::error_code ec;
  fs::directory_iterator owners(vault / "Registry", ec);
  for (; !ec && owners != fs::directory_iterator(); owners.increment(ec)) {
    // Each owner has its own error code: a loose file in Registry, or an owner without a questions
    // folder, ends only the inner loop. Sharing ec would stop the walk over the remaining owners.
    std::error_code card_ec;
    fs::directory_iterator cards(owners->path() / "questions", card_ec);
    for (; !card_ec && cards != fs::directory_iterator(); cards.increment(card_ec))
      if (cards->path().extension() == ".md") dismiss_card(cards->path(), run_books, period, note);
  }
}

std::string books_list(const std::vector<ListedRun>& runs) {
  std::string out;
  for (const auto& run : runs) {
    if (!out.empty()) out += ", ";
    out += run.summary.books.value_or("(unnamed)");
  }
  return out;
}

}  // namespace

Result<fs::path> set_period_close_run_status(const fs::path& vault, const std::optional<std::string>& books,
                                             std::string_view period, std::string_view status,
                                             const std::optional<std::string>& activity,
                                             std::string_view note) {
  auto path = owned_run_md_path(vault, books, period);
  if (!path) return path;
  // Declared outside the block because the log entry is decided after the lock is released.
  bool was_sent = false;
  {
    utils::NoteWriteLock lock(*path);
    RunHeaderFields fields;
    fields.status = std::string(status);
    fields.current_activity = activity;
    if (status == "sent") {
      // Read under the lock and before the merge, which overwrites the old status that was_sent
      // depends on.
      const codec::YamlMapping run = read_period_close_run_file(*path);
      // Gives none when there is no draft step, so the merge leaves the tracker's text as it was.
      fields.steps = rewrite_steps(run, is_draft_step, true);
      was_sent = frontmatter_string_is(run, "status", "sent");
      fields.phase = "sent";
      if (!activity) fields.current_activity = "Sent \xE2\x80\x94 waiting for your accountant";
    } else if (status == "done") {
      fields.closed_via = "user";
    } else if (status == "review") {
      if (!activity) fields.current_activity = "Ready for you to read and send";
    }
    if (auto written = merge_run_header(*path, period, fields); !written)
      return fail(std::move(written.error()));
  }
  // Reached only after the header was written, so a failed merge leaves no log entry. Marking a
  // sent run as sent again refreshes the header but adds no second entry.
  if (status == "sent" && !was_sent)
    if (auto logged = append_accountant_correspondence(vault, books, period, "Sent to accountant", note);
        !logged)
      return fail(std::move(logged.error()));
  return path;
}

Result<fs::path> set_run_status_by_user(const fs::path& vault, const std::optional<std::string>& books,
                                        std::string_view period, std::string_view status,
                                        const std::optional<std::string>& activity) {
  return set_period_close_run_status(vault, books, period, status, activity, kMarkedAsSentNote);
}

Result<fs::path> close_period_close_run(const fs::path& vault, const std::optional<std::string>& books,
                                        std::string_view period, std::string_view note) {
  // Ownership first: a refused close must leave the cards as they are.
  auto path = owned_run_md_path(vault, books, period);
  if (!path) return path;
  // Held until the return, so the run stays locked while dismiss_card takes each card's lock
  // inside it: run first, then card.
  utils::NoteWriteLock lock(*path);
  RunHeaderFields fields;
  // Accepting every step finishes all object steps, while other entries such as a bare string stay
  // as they are. Steps that cannot be parsed give none and are left alone.
  fields.steps = rewrite_steps(
      read_period_close_run_file(*path), [](const nlohmann::json&) { return true; }, false);
  dismiss_open_cards(vault, books, period, note);
  fields.phase = "done";
  fields.current_activity = std::string(note);
  fields.status = "done";
  fields.closed_via = "outside";
  if (auto written = merge_run_header(*path, period, fields); !written)
    return fail(std::move(written.error()));
  return path;
}

Result<std::optional<fs::path>> write_period_close_run_state(const fs::path& vault, std::string_view period,
                                                             std::string_view started,
                                                             std::string_view stopped) {
  std::vector<ListedRun> running;
  // The period alone can match one run for each set of books, so all running matches are collected
  // before deciding.
  for (auto& run : list_period_close_run_files(vault))
    if (run.summary.period == period && run.summary.status == "running") running.push_back(std::move(run));
  if (running.empty()) return std::optional<fs::path>();
  if (running.size() > 1) {
    TV_WARN(kLog,
            "interruption for {} matches {} sets of books still running ({}) \xE2\x80\x94 the session name "
            "carries no "
            "books, so recording it on any of them would be a guess; dropped",
            period, running.size(), books_list(running));
    return std::optional<fs::path>();
  }
  const fs::path& path = running.front().path;
  utils::NoteWriteLock lock(path);
  // The run may have vanished between the listing and the lock; checking here reports that instead
  // of writing a fresh header for it.
  std::error_code ec;
  if (!fs::exists(fs::status(path, ec)) || ec)
    return fail(ErrorKind::not_found,
                fmt::format("no run header at {} to record an interruption on", path.string()));
  // Read again under the lock, so keys changed since the listing are kept.
  codec::YamlMapping run = read_period_close_run_file(path);
  std::vector<Interruption> list = read_interruptions(run);
  // Newest first, then cut at the end: with s5 to s1 stored, adding s6 leaves s6 to s2.
  list.insert(list.begin(), Interruption{std::string(started), std::string(stopped)});
  if (list.size() > kKeptInterruptions) list.resize(kKeptInterruptions);
  run.set("interruptions", codec::to_json_text(list));
  run.set("updated_at", period_close_now());
  // The note's body is replaced by the fixed kRunBody, so text added below the frontmatter does
  // not survive.
  if (auto written = write_frontmatter_file(path, run, kRunBody); !written)
    return fail(std::move(written.error()));
  return std::optional<fs::path>(path);
}

}  // namespace tavrin::services::period_close
