// The files of the period close under <vault>/Notes/bookkeeping: where a period's folder lies,
// the frontmatter files the close keeps (run.md, round.md, question cards, line items), the
// merge-write of a run's header and the reading and listing of runs.
//
// The unnamed set of books keeps its periods in Notes/bookkeeping/<period>; a named set in
// Notes/bookkeeping/<books>/<period>. "Notes/bookkeeping/books" holds the sets' own files.
//
// Plain blocking functions. Every read-change-write of one file holds that file's note lock
// (utils/files/note_write_lock.h) and replaces the file atomically, so the service's own writers never
// lose each other's changes and readers never see half a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/yaml_value.h"
#include "services/registry_index/queries/period_close_records.h"

namespace tavrin::services::period_close {

// The body line of every run.md.
inline constexpr std::string_view kRunBody = "Period-close run state (managed by the period-close workflow).";
// The period label of material lines that name no period.
inline constexpr std::string_view kUnfiledPeriod = "unfiled";

// A period and a set of books become folder names: the period must be a period (2026, 2026-05,
// 2026-Q2; "unfiled" too where `unfiled_allowed`), the books, when given and not empty, a slug of
// lower-case ASCII letters, digits, "_" and "-" other than "books". Fails with "invalid period:
// <period>" or "invalid books: <books>".
Result<> check_period_and_books(const std::optional<std::string>& books, std::string_view period,
                                bool unfiled_allowed = false);

// <vault>/Notes/bookkeeping/<period>, or .../<books>/<period> when `books` is given and not empty.
// Builds the path only: callers check the names first.
std::filesystem::path bookkeeping_dir(const std::filesystem::path& vault,
                                      const std::optional<std::string>& books, std::string_view period);
std::filesystem::path run_md_path(const std::filesystem::path& vault, const std::optional<std::string>& books,
                                  std::string_view period);
// <vault>/Notes/bookkeeping/round.md, the vault's one money-round file.
std::filesystem::path round_md_path(const std::filesystem::path& vault);

// The current UTC time as the close writes it: RFC 3339, "+00:00", 0, 3, 6 or 9 fraction digits.
std::string period_close_now();

// A note's frontmatter mapping and its body.
struct FrontmatterNote {
  codec::YamlMapping mapping;
  std::string body;
};
// None when the file is missing, unreadable, not a regular file, too large, has no frontmatter
// or its YAML is not a mapping.
std::optional<FrontmatterNote> read_frontmatter_note(const std::filesystem::path& path);

// The frontmatter mapping of a Markdown file; an empty mapping when the file is missing,
// unreadable, not a regular file, too large, has no frontmatter or its YAML is not a mapping.
codec::YamlMapping read_period_close_run_file(const std::filesystem::path& path);

// "---\n" + the mapping's YAML + "---\n\n" + body + "\n", replacing the file atomically. Errors:
// "Failed to create <folder>", "serialize frontmatter", "write <path>", each over its cause.
// Takes no lock: callers hold the file's note lock around their read and this write.
Result<> write_frontmatter_file(const std::filesystem::path& path, const codec::YamlMapping& mapping,
                                std::string_view body);

// The value under `key` with any YAML tags looked through; null for a missing key.
const codec::YamlValue* frontmatter_value(const codec::YamlMapping& mapping, std::string_view key);
// The string under `key`, a YAML tag looked through; null for a missing key or any other value.
const std::string* frontmatter_string(const codec::YamlMapping& mapping, std::string_view key);
// Whether that string is exactly `want`.
bool frontmatter_string_is(const codec::YamlMapping& mapping, std::string_view key, std::string_view want);
// The same when it is not empty.
std::optional<std::string> frontmatter_text(const codec::YamlMapping& mapping, std::string_view key);

// The `interruptions` key read as JSON; empty when absent, not a text or not such a list.
std::vector<Interruption> read_interruptions(const codec::YamlMapping& mapping);

// The header keys a writer may give; an absent one leaves the stored key as it is.
struct RunHeaderFields {
  std::optional<std::string> phase;
  std::optional<std::string> steps;  // JSON text of the step tracker
  std::optional<std::string> current_activity;
  std::optional<std::string> status;
  std::optional<std::string> accountant;
  std::optional<std::string> closed_via;
};

// Merges a run's header into its run.md: `kind` and `period`, the given fields, `started_at` once
// and `updated_at` always; other keys stay where they are. Without books in a vault that has
// named sets of books it refuses ("refusing to write an ownerless run for period <p>: this vault
// has named books (<slugs>), so every close belongs to one of them. Pass `books`.") and writes
// nothing. Gives the path of run.md.
Result<std::filesystem::path> upsert_period_close_run(const std::filesystem::path& vault,
                                                      const std::optional<std::string>& books,
                                                      std::string_view period, const RunHeaderFields& fields);

// The run.md a writer of the run (books, period) uses, after the name check and the ownerless
// refusal of upsert_period_close_run.
Result<std::filesystem::path> owned_run_md_path(const std::filesystem::path& vault,
                                                const std::optional<std::string>& books,
                                                std::string_view period);

// Merges `fields` into the mapping of run.md at `path` and writes it. The caller holds the
// file's note lock.
Result<> merge_run_header(const std::filesystem::path& path, std::string_view period,
                          const RunHeaderFields& fields);

// The run's summary; none when its run.md does not exist or the names are not valid.
std::optional<RunSummary> read_run_summary(const std::filesystem::path& vault,
                                           const std::optional<std::string>& books, std::string_view period);

// Every run of the vault, newest period first (byte order, descending; stable).
std::vector<RunSummary> list_period_close_runs(const std::filesystem::path& vault);

// The same with each run's run.md.
struct ListedRun {
  RunSummary summary;
  std::filesystem::path path;
};
std::vector<ListedRun> list_period_close_run_files(const std::filesystem::path& vault);

}  // namespace tavrin::services::period_close
