// The task inbox `todos/inbox.md` under the notes folder, as triage writes it: one line
// "- [ ] <task><marker> (from voice memo <date>)" per accepted task, appended to the file and
// never changed afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "workers/triage_processor/triage_response.h"

namespace tavrin::workers {

// The line, ending in a line break. Line breaks inside the task become blanks, so a task can
// never add lines of its own. The marker is " 🔴" for "now", " 🟡" for "soon", else nothing;
// the date is the first ten bytes of `captured_at`, or "unknown date".
std::string inbox_task_line(std::string_view task, std::string_view urgency,
                            const std::optional<std::string>& captured_at);

// The task keys of every "- [" line of the inbox text (done items too).
KnownTasks known_inbox_tasks(std::string_view inbox);

// Appends `line` to the inbox in place: a missing file is created as "# Inbox\n\n" + line, and
// a file that does not end with a line break gets one first. Holds the file's write lock, so
// two appends of this process never interleave. Creates the folder. Blocking.
Result<> append_inbox_line(const std::filesystem::path& inbox, std::string_view line);

}  // namespace tavrin::workers
