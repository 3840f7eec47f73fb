/*
 * Runs one triage job as a coroutine: it reads a note, asks the model about its text, merges the
 * verdict into the note's frontmatter, appends inbox lines and publishes an event, in that order.
 * File work is handed to spawn_blocking_and_wait, and the coroutine waits for each step before the
 * next. The helpers borrow the job, the response and the tasks by reference; these live in the
 * coroutine frame of triage_asset_note, which stays alive across each wait. Errors up to the note
 * write end the job, while inbox errors are logged.
 */
#include "workers/triage_processor/triage_asset.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "base/log.h"
#include "codec/json_write.h"
#include "integrations/ollama/client.h"
#include "models/asset_frontmatter.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"
#include "workers/triage_processor/task_inbox.h"
#include "workers/triage_processor/triage_prompt.h"
#include "workers/triage_processor/triage_response.h"
#include "workers/whisper_processor/note_files.h"

namespace tavrin::workers {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using models::AssetFrontmatter;

namespace {

constexpr std::string_view kLog = "tavrin::workers::triage_processor";

using FrontmatterChange = std::function<void(AssetFrontmatter&)>;

// Reads the note as it is now, applies `change` and writes it back, under the note's write lock
// from the read to the rename; the body is kept byte for byte.
Result<> change_note_frontmatter_blocking(const fs::path& note, const FrontmatterChange& change) {
  utils::NoteWriteLock lock(note);
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) return fail(std::move(text.error()));
  auto fm = utils::parse_asset_note(*text);
  if (!fm) return fail(std::move(fm.error()));
  // The change sees the frontmatter just read under the lock, not the copy the job read before
  // asking the model, so it must set only the keys it owns.
  change(*fm);
  auto yaml = models::asset_frontmatter_to_yaml(*fm);
  if (!yaml) return fail(std::move(yaml.error()));
  auto spliced = splice_note_frontmatter(*text, *yaml);
  if (!spliced) return fail(std::move(spliced.error()));
  return utils::atomic_rewrite_file_blocking(note, *spliced);
}

// `change` is taken by value and so lives in this coroutine's frame; `note` is a reference and has
// to outlive the wait. Capturing both by reference below works because the frame is suspended
// until the blocking call is done.
asio::awaitable<Result<>> change_note_frontmatter(const fs::path& note, FrontmatterChange change) {
  co_return co_await utils::spawn_blocking_and_wait(
      [&] { return change_note_frontmatter_blocking(note, change); });
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    // The separator goes in front of later names, so {"Health", "Home"} gives "Health, Home" and
    // an empty list gives an empty string.
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

nlohmann::json tasks_array(const std::vector<ExtractedTask>& tasks) {
  // Started as an array so that no tasks give [] in the event; a default json value would stay
  // null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& t : tasks) out.push_back({{"task", t.task}, {"urgency", t.urgency}});
  return out;
}

// The verdict's keys, applied to the note as it is at the time of the write.
FrontmatterChange verdict_change(const TriageResponse& response, const std::vector<ExtractedTask>& tasks,
                                 bool is_task) {
  // Holds references to the response and the tasks, so the returned function must not outlive
  // them. `is_task` is copied.
  return [&response, &tasks, is_task](AssetFrontmatter& fm) {
    fm.triage_is_task = is_task;
    fm.triage_status = models::TriageStatus::Done;
    fm.triage_urgency = triage_overall_urgency(response);
    fm.triage_needs_claude = response.needs_claude;
    fm.triaged_at = timefmt::now();
    // A verdict without a task leaves an earlier extracted task in the note as it was.
    if (is_task) fm.triage_extracted_task = tasks_json_text(tasks);
    if (!response.life_domains.empty()) {
      // The model's list is stored as answered, repeats included, while `life_domains` grows by
      // the names it lacks. With "Work" in the note and an answer of Home, Work, Home, the first
      // becomes Home, Work, Home and the second Work, Home. An empty answer touches neither.
      fm.triage_life_domains = response.life_domains;
      std::vector<std::string> merged = fm.life_domains.value_or(std::vector<std::string>{});
      for (const auto& name : response.life_domains)
        if (std::find(merged.begin(), merged.end(), name) == merged.end()) merged.push_back(name);
      fm.life_domains = std::move(merged);
    }
  };
}

// Returns nothing because the note is already marked done by the time this runs; a line that fails
// to append is logged and the loop goes on with the next task.
void write_inbox_tasks(const TriageJob& job, const std::vector<ExtractedTask>& tasks,
                       const std::optional<std::string>& captured_at) {
  std::vector<ExtractedTask> kept;
  std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(kept), passes_task_filter);
  if (kept.size() < tasks.size())
    TV_INFO(kLog, "Triage: filtered {} of {} extracted tasks (quality check)", tasks.size() - kept.size(),
            tasks.size());

  const fs::path inbox = job.notes_dir / "todos" / "inbox.md";
  auto current = utils::file_io::read_text(inbox);
  // An inbox that cannot be read, for instance because it does not exist yet, counts as having no
  // known tasks.
  const KnownTasks known = current ? known_inbox_tasks(*current) : KnownTasks{};
  for (const auto& task : kept) {
    if (is_duplicate_task(task.task, known)) {
      TV_INFO(kLog, "Triage: skipping duplicate task: {}", task.task);
      continue;
    }
    // This branch only logs. Whatever it finds, the task goes on to the inbox below.
    if (task.urgency == "now") {
      if (!job.auto_reminders)
        TV_DEBUG(kLog, "Triage: auto-reminders disabled, skipping reminder for: {}", task.task);
      else if (!reminders_access_status().granted)
        TV_DEBUG(kLog, "Triage: Reminders access not granted, skipping reminder creation");
    }
    if (auto appended = append_inbox_line(inbox, inbox_task_line(task.task, task.urgency, captured_at)))
      TV_INFO(kLog, "Triage: wrote task to inbox.md: {}", task.task);
    else
      TV_WARN(kLog, "Triage: failed to write task to inbox: {}", appended.error().to_string());
  }
}

}  // namespace

RemindersAccess reminders_access_status() {
  return {"not_supported", false};
}

asio::awaitable<Result<>> triage_asset_note(TriageJob job) {
  const std::string note_text = services::path_text(job.note_path);
  auto text =
      co_await utils::spawn_blocking_and_wait([&] { return utils::file_io::read_utf8_text(job.note_path); });
  if (!text) co_return fail(std::move(text.error()).context("Failed to read asset file"));
  auto parsed = utils::parse_asset_note(*text);
  if (!parsed) co_return fail(std::move(parsed.error()).context("Failed to parse frontmatter"));
  const AssetFrontmatter& fm = *parsed;

  // A transcription that is present but empty still wins over the caption; the caption is used
  // only when there is no transcription at all.
  const std::string content = fm.transcription ? *fm.transcription : fm.caption.value_or("");
  if (content.empty()) {
    TV_WARN(kLog, "Triage: no text content for {}, marking as done (no task)", note_text);
    // Marking the note done keeps it from being picked up again for want of a status. This path
    // asks no model, leaves the urgency unset and publishes no event.
    co_return co_await change_note_frontmatter(job.note_path, [](AssetFrontmatter& now) {
      now.triage_status = models::TriageStatus::Done;
      now.triage_is_task = false;
      now.triaged_at = timefmt::now();
    });
  }

  const std::string prompt = triage_prompt(content, joined(job.life_domains), job.model);
  const nlohmann::json schema = triage_schema();
  TV_INFO(kLog, "Triage: calling {} for {} ({} chars of text)", job.model,
          services::path_text(job.note_path.filename()), content.size());
  auto answer =
      co_await integrations::ollama::ollama_generate_with_format(*job.client, job.model, prompt, schema);
  if (!answer) {
    TV_ERROR(kLog, "Triage: Ollama generate_structured failed for model '{}': {}", job.model,
             answer.error().to_string());
    co_return fail(std::move(answer.error()).context("Ollama generate_structured failed"));
  }
  TV_DEBUG(kLog, "Triage LLM response: {}", *answer);

  // Parsing yields a response rather than an error, so an answer of the wrong shape still leads to
  // a verdict being written.
  const TriageResponse response = parse_triage_response(*answer);
  const std::vector<ExtractedTask> tasks = triage_response_tasks(response);
  const bool is_task = response.is_task && !tasks.empty();
  // Written before the inbox: if this fails, the job ends with no line appended, and a later run
  // of the same note does not meet lines left by this one.
  if (auto written =
          co_await change_note_frontmatter(job.note_path, verdict_change(response, tasks, is_task));
      !written)
    co_return fail(std::move(written.error()));

  // Awaited before the event, so a listener that opens the inbox finds the new lines. The date
  // comes from the first read of the note, made before the model was asked.
  co_await utils::spawn_blocking_and_wait([&]() -> Result<> {
    write_inbox_tasks(job, tasks, fm.captured_at);
    return {};
  });

  // Reports all extracted tasks, including those that were filtered out or already in the inbox,
  // so `task_count` can exceed the number of lines appended.
  if (job.events)
    job.events("triage-completed", {{"file_path", note_text},
                                    {"is_task", is_task},
                                    {"urgency", triage_overall_urgency(response)},
                                    {"extracted_tasks", tasks_array(tasks)},
                                    {"task_count", tasks.size()}});
  co_return Result<>{};
}

}  // namespace tavrin::workers
