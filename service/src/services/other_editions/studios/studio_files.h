// The files of a studio as the service writes them: a new studio's CHARTER.md, lessons.md and
// log.md, a brief in its queue, the brief's file name, and the text that opens the studio's
// agent session. Everything else in a studio's folder belongs to its sessions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

struct NewStudio {
  std::string name;   // a kebab slug
  std::string makes;  // "words" or "software"
  std::string title;
  std::string purpose;  // one paragraph
  std::string started;  // YYYY-MM-DD
};

std::string studio_charter_text(const NewStudio& studio);
std::string studio_lessons_text(std::string_view title);
std::string studio_log_text(std::string_view title, std::string_view started);

struct NewBrief {
  std::string studio;
  std::optional<std::string> map;  // a map slug; the caller checks that the map exists
  std::optional<std::string> sector;
  std::optional<std::string> bet;
  std::string title;
  std::string text;
  std::string created;  // YYYY-MM-DD
};

std::string studio_brief_text(const NewBrief& brief);

// "<date>-<slug of the title, at most 60 characters, "brief" when empty>.md".
std::string studio_brief_filename(std::string_view date, std::string_view title);

// The file name of the `n`th brief of one title on one day: the plain name for 1, then the title
// with " <n>" appended ("<date>-<slug>-<n>.md"); where the 60-character cut would drop the
// number, the slug is shortened so the number stays.
std::string numbered_brief_filename(std::string_view date, std::string_view title, unsigned n);

// The opening paragraph of the studio's agent session.
std::string studio_prompt_preamble(std::string_view name);

// "Could not write the brief: <error>".
std::string brief_write_error_text(std::string_view error);

// Creates the studio's folder with an empty queue, then writes its charter, lessons and log
// (replacing files of those names), then makes its media folder when it can. Refuses a name
// that is not a kebab slug and a studio that exists already; "Could not create <folder>: <error>"
// or "Could not write <file name>: <error>" otherwise, leaving what was written.
Result<void> create_studio_files(const std::filesystem::path& vault, const NewStudio& studio);

// Writes the brief into the studio's queue under the first free numbered_brief_filename and
// returns its vault-relative path. Refuses a studio name that is not a kebab slug or names no
// studio, and never replaces an existing brief; "Could not create <queue>: <error>", or
// brief_write_error_text for a failed write.
Result<std::string> write_studio_brief(const std::filesystem::path& vault, const NewBrief& brief);

}  // namespace tavrin::services
