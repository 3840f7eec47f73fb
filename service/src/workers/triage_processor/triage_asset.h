// One triage job: a small local language model reads the text of one asset note (its
// transcription, else its caption) and says whether it holds something the user means to do.
// The verdict goes into the note's frontmatter, the tasks that pass the quality filter and are
// not already there go into the inbox `todos/inbox.md`, and "triage-completed" is published.
//
// The note is read for its text, then read again under its write lock when the verdict is
// written, so a change another writer made meanwhile is kept. A failure before that write
// leaves the note without `triage_status`, and the triage scanner finds it again.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "workers/manager.h"

namespace tavrin::integrations::ollama {
class OllamaClient;
}

namespace tavrin::workers {

struct TriageJob {
  std::filesystem::path note_path;
  std::string model;                      // the configuration's `triage_model`
  std::vector<std::string> life_domains;  // the names of the configured life domains, in order
  bool auto_reminders = false;
  std::shared_ptr<integrations::ollama::OllamaClient> client;
  std::filesystem::path notes_dir;  // the inbox is todos/inbox.md below it
  WorkerEventFn events;
};

// Errors: "Failed to read asset file", "Failed to parse frontmatter" or "Ollama
// generate_structured failed" over the cause (nothing written), or the note write's error (no
// inbox lines, no event). An inbox line that cannot be written is only logged.
boost::asio::awaitable<Result<>> triage_asset_note(TriageJob job);

struct RemindersAccess {
  std::string status;
  bool granted = false;
};

// The platform's reminders service: none here ("not_supported", never granted).
RemindersAccess reminders_access_status();

}  // namespace tavrin::workers
