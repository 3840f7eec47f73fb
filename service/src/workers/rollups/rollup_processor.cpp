/*
 * Takes rollup notes from pending through processing to done, with the note file itself holding
 * the state. A pass finds one pending note, writes a lock into its frontmatter, builds the body,
 * then reads the note again and writes the result only if the lock is still there and no person
 * has claimed the note. reopen_rollups_for_days feeds the same cycle from the other end by turning
 * done notes back to pending. The frontmatter is read afresh before each write, so keys the record
 * does not know survive.
 */
#include "workers/rollups/rollup_processor.h"

#include <array>
#include <utility>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"
#include "workers/rollups/daily_rollup.h"
#include "workers/rollups/period_rollups.h"
#include "workers/rollups/rollup_notes.h"

namespace tavrin::workers::rollup_processor {
namespace {

constexpr std::string_view kLog = "tavrin::workers::rollup_processor";

// The order is the processing order: weeks are built from day notes, months from weeks and years
// from months, so the lower period has to be finished first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kKinds{{
    {"daily-rollup", "life/days"},
    {"weekly-rollup", "life/weeks"},
    {"monthly-rollup", "life/months"},
    {"yearly-rollup", "life/years"},
}};

// Picks the builder by kind and checks that the frontmatter has the fields it needs. A missing
// field is an error here, before a builder is called; whether the period exists is left to the
// date parser and the builders.
Result<std::string> generate_body(const RollupFrontmatter& r, std::string_view kind, const RollupContext& c) {
  if (kind == "daily-rollup") {
    if (!r.date) return fail("Missing date");
    auto day = parse_ymd(*r.date);
    if (!day) return fail(std::move(day.error()));
    // A builder set in the context takes the place of the registry index.
    if (c.build_day) return c.build_day(*day);
    return build_daily_rollup(c.registry_dir, c.notes_dir, *day);
  }
  if (kind == "weekly-rollup") {
    if (!r.year) return fail("Missing year");
    if (!r.week) return fail("Missing week");
    return build_weekly_rollup(c.notes_dir, *r.year, *r.week);
  }
  if (kind == "monthly-rollup") {
    if (!r.year) return fail("Missing year");
    if (!r.month) return fail("Missing month");
    return build_monthly_rollup(c.notes_dir, *r.year, *r.month);
  }
  if (kind == "yearly-rollup") {
    if (!r.year) return fail("Missing year");
    return build_yearly_rollup(c.notes_dir, *r.year);
  }
  return fail("Unknown rollup type: " + std::string(kind));
}

// The key is not part of the record, so it is looked up among the unknown keys. Only a YAML
// boolean true counts: a missing key, false or a value of another type gives false.
bool marked_edited(const codec::YamlMapping& extra) {
  const auto* v = extra.find("entry_edited");
  const auto* b = v ? v->get<bool>() : nullptr;
  return b && *b;
}

// A done note back to pending, its body kept until the processor replaces it; true when it was.
bool reopen_note(const std::filesystem::path& path) {
  auto text = utils::file_io::read_utf8_text(path);
  if (!text) return false;
  auto split = utils::split_markdown_frontmatter(*text);
  if (!split) return false;
  auto record = parse_rollup_frontmatter_yaml(split->frontmatter);
  const auto extra = unknown_rollup_keys(split->frontmatter);
  // Only a note that is exactly "done" is reopened. One in work keeps its lock, and one edited by
  // a person keeps its text.
  if (!record || record->rollup_status != "done" || marked_edited(extra)) return false;
  record->rollup_status = "pending";
  auto yaml = rollup_note_yaml(*record, extra);
  if (!yaml) return false;
  // The old body follows the new frontmatter unchanged, so a reader still has the earlier text
  // while the note waits.
  if (auto ok = utils::atomic_rewrite_file_blocking(path, "---\n" + *yaml + "---\n" + split->body); !ok) {
    TV_WARN(kLog, "Could not reopen rollup {}: {}", path.string(), ok.error().to_string());
    return false;
  }
  TV_INFO(kLog, "Sources changed since rollup was written, regenerating: {}", path.string());
  return true;
}

}  // namespace

Result<std::optional<PendingRollup>> find_pending_rollup(const std::filesystem::path& notes_dir) {
  for (const auto& [kind, folder] : kKinds) {
    const auto dir = notes_dir / folder;
    std::error_code ec;
    // A folder that does not exist yet just means there are no notes of that kind.
    if (!std::filesystem::exists(dir, ec) || ec) continue;
    auto files = services::list_markdown_files(dir);
    if (!files) return fail(std::move(files.error()));
    for (const auto& file : *files) {
      auto text = utils::file_io::read_utf8_text(file);
      if (!text) return fail(std::move(text.error()));
      auto split = utils::split_markdown_frontmatter(*text);
      if (!split) continue;
      auto record = parse_rollup_frontmatter_yaml(split->frontmatter);
      if (!record) continue;
      // The type must match the folder too: a weekly note lying in life/days is passed over. The
      // comparison is exact, so "Pending" does not match.
      if (record->type == kind && record->rollup_status == "pending")
        return std::optional<PendingRollup>(PendingRollup{file, std::string(kind), std::move(*record)});
    }
  }
  return std::optional<PendingRollup>();
}

Result<> process_rollup(const PendingRollup& rollup, const RollupContext& context) {
  const auto path_text = rollup.path.string();
  TV_INFO(kLog, "Processing rollup: {}", path_text);
  const std::string lock = rollup_lock_id();
  // The known fields come from the record found by the search; the body and the unknown keys come
  // from the file as it reads now.
  RollupFrontmatter record = rollup.frontmatter;
  record.rollup_status = "processing";
  record.lock = lock;
  record.lock_acquired_at = utc_now_text();

  auto text = utils::file_io::read_utf8_text(rollup.path);
  if (!text) return fail(std::move(text.error()));
  auto split = utils::split_markdown_frontmatter(*text);
  if (!split) return fail(std::move(split.error()));
  auto locked = replace_rollup_frontmatter(*text, record, unknown_rollup_keys(split->frontmatter));
  if (!locked) return fail(std::move(locked.error()));
  // The lock must be on disk before the body is built, because the check afterwards compares the
  // file's lock with this one.
  if (auto ok = utils::atomic_rewrite_file_blocking(rollup.path, *locked); !ok)
    return fail(std::move(ok.error()));

  auto body = generate_body(record, rollup.kind, context);
  // A failure from here on leaves the note in processing with its lock. The search looks for
  // "pending" only, so it will not pick this note up again until something resets it.
  if (!body) return fail(std::move(body.error()));

  // Someone may have written the note while its body was made (a month entry saved by hand, a
  // reconciler that took the lock back): their text wins.
  auto now_text = utils::file_io::read_utf8_text(rollup.path);
  if (!now_text) return fail(std::move(now_text.error()));
  auto now_split = utils::split_markdown_frontmatter(*now_text);
  if (!now_split) return fail(std::move(now_split.error()));
  auto now_record = parse_rollup_frontmatter_yaml(now_split->frontmatter);
  const auto extra = unknown_rollup_keys(now_split->frontmatter);
  // Any one of the three stops the write: frontmatter that no longer parses, a lock that is gone
  // or different, or the mark of a person's edit. The call still succeeds, but no event is sent.
  if (!now_record || now_record->lock != lock || marked_edited(extra)) {
    TV_INFO(kLog, "Rollup {} changed while it was generated; leaving it as it is", path_text);
    return {};
  }

  record.rollup_status = "done";
  record.lock.reset();
  record.lock_acquired_at.reset();
  record.updated_at = utc_now_text();
  // These unknown keys are from the second read, so a tag added while the body was being built is
  // kept.
  auto yaml = rollup_note_yaml(record, extra);
  if (!yaml) return fail(std::move(yaml.error()));
  if (auto ok = utils::atomic_rewrite_file_blocking(rollup.path, done_rollup_text(*yaml, *body)); !ok)
    return fail(std::move(ok.error()));
  TV_INFO(kLog, "Completed rollup: {}", path_text);
  // Sent only after the done text has been written, so a listener that opens the path finds the
  // finished note.
  if (context.rollup_updated) context.rollup_updated(path_text);
  return {};
}

std::vector<std::filesystem::path> reopen_rollups_for_days(const std::filesystem::path& notes_dir,
                                                           const std::set<Date>& days) {
  std::set<std::string> notes;  // each week once, however many of its days changed
  for (const Date& day : days) {
    // The stub is built only for its relative path, so the creation time can be empty. A day that
    // gives no stub is left out.
    if (auto stub = day_stub(day, "")) notes.insert(stub->relative_path);
    if (auto stub = week_stub(iso_week_of(day), "")) notes.insert(stub->relative_path);
  }
  std::vector<std::filesystem::path> reopened;
  // The set is sorted by path, which puts life/days before life/weeks in the returned list.
  for (const auto& rel : notes)
    if (reopen_note(notes_dir / rel)) reopened.push_back(notes_dir / rel);
  return reopened;
}

// Handles one note at most. An error from the search or the processing ends the pass, and the next
// pass searches again from the first folder.
Result<std::optional<std::string>> rollup_processor_pass(const RollupContext& context) {
  TV_DEBUG(kLog, "Rollup Processor: Scanning for pending rollups...");
  auto pending = find_pending_rollup(context.notes_dir);
  if (!pending) return fail(std::move(pending.error()));
  if (!*pending) return std::optional<std::string>();
  if (auto ok = process_rollup(**pending, context); !ok) return fail(std::move(ok.error()));
  return std::optional<std::string>((*pending)->kind);
}

}  // namespace tavrin::workers::rollup_processor
