/*
 * Maps a vault, a books name and a period to file paths, and reads and writes the frontmatter
 * files found there. Path builders do not check names, so entry points that take them from a
 * caller run check_period_and_books first. Reads are lenient and turn a file without usable
 * frontmatter into an empty result, while writes report their errors. Header updates read, merge
 * and rewrite under a lock, and the listing finds runs by walking the folders.
 */
#include "services/period_close/period_close_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "codec/json_read.h"
#include "codec/yaml_codec.h"
#include "decisions/money_round/set_note.h"
#include "services/period_close/books_sets.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/files/path_context.h"
#include "utils/frontmatter.h"

namespace tavrin::services::period_close {

namespace fs = std::filesystem;

namespace {

// Frontmatter files of the close are a few kilobytes; anything near this is not one of them.
constexpr std::size_t kFrontmatterFileLimit = std::size_t{8} << 20;

// The allowed characters leave out "/" and ".", so a slug is one folder name and cannot climb out
// of the root. "books" is reserved: the listing skips a folder of that name.
bool is_books_slug(std::string_view books) {
  if (books.empty() || books == "books") return false;
  return std::ranges::all_of(
      books, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

// Absent and empty both mean the unnamed set; the path, the checks and the summaries all rely on
// this one test.
bool books_given(const std::optional<std::string>& books) {
  return books && !books->empty();
}

fs::path bookkeeping_root(const fs::path& vault) {
  return vault / "Notes" / "bookkeeping";
}

std::string join_slugs(const std::vector<decisions::SetSummary>& sets) {
  std::string out;
  for (const auto& s : sets) {
    if (!out.empty()) out += ", ";
    out += s.slug;
  }
  return out;
}

RunSummary summary_of(const codec::YamlMapping& m, const std::optional<std::string>& books,
                      std::string_view period) {
  RunSummary s;
  // The folder's period fills in when the file has none or an empty one.
  s.period = frontmatter_text(m, "period").value_or(std::string(period));
  // A books name given by the caller wins over the one written in the file, which is used only for
  // runs of the unnamed set.
  s.books = books_given(books) ? books : frontmatter_text(m, "books");
  s.status = frontmatter_text(m, "status");
  s.phase = frontmatter_text(m, "phase");
  s.current_activity = frontmatter_text(m, "current_activity");
  s.started_at = frontmatter_text(m, "started_at");
  s.updated_at = frontmatter_text(m, "updated_at");
  s.closed_via = frontmatter_text(m, "closed_via");
  s.interruptions = read_interruptions(m);
  return s;
}

// The run of (books, period) with its run.md; none when that does not exist. The names are
// taken as they are: the listing passes folder names it found.
std::optional<ListedRun> run_at(const fs::path& vault, const std::optional<std::string>& books,
                                std::string_view period) {
  fs::path path = run_md_path(vault, books, period);
  std::error_code ec;
  // A status that cannot be determined is treated as no run.
  if (!fs::exists(fs::status(path, ec)) || ec) return std::nullopt;
  RunSummary summary = summary_of(read_period_close_run_file(path), books, period);
  return ListedRun{std::move(summary), std::move(path)};
}

// Folder names below `dir`, links left out: a linked folder is not part of the vault's books.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    // is_directory follows links and would accept a link to a folder, so the link test is needed
    // as well. An entry whose kind cannot be read is skipped without ending the walk.
    if (it->is_symlink(kind_ec) || !it->is_directory(kind_ec) || kind_ec) continue;
    out.push_back(text::utf8_lossy(it->path().filename().string()));
  }
  return out;
}

}  // namespace

// The period is checked first, so when both names are bad the error is about the period. The
// unfiled label passes only for callers that ask for it.
Result<> check_period_and_books(const std::optional<std::string>& books, std::string_view period,
                                bool unfiled_allowed) {
  if (!decisions::looks_like_period(period) && !(unfiled_allowed && period == kUnfiledPeriod))
    return fail(ErrorKind::invalid_input, fmt::format("invalid period: {}", period));
  if (books_given(books) && !is_books_slug(*books))
    return fail(ErrorKind::invalid_input, fmt::format("invalid books: {}", *books));
  return {};
}

// In a path join an absolute right-hand side replaces everything before it, and ".." climbs, so
// names from outside must have passed check_period_and_books.
fs::path bookkeeping_dir(const fs::path& vault, const std::optional<std::string>& books,
                         std::string_view period) {
  fs::path dir = bookkeeping_root(vault);
  if (books_given(books)) dir /= *books;
  return dir / period;
}

fs::path run_md_path(const fs::path& vault, const std::optional<std::string>& books,
                     std::string_view period) {
  return bookkeeping_dir(vault, books, period) / "run.md";
}

// There is one per vault, beside the period folders and not tied to a period or a books set.
fs::path round_md_path(const fs::path& vault) {
  return bookkeeping_root(vault) / "round.md";
}

std::string period_close_now() {
  return timefmt::config_timestamp_text(timefmt::now());
}

// Gives none when the file cannot be read or exceeds the limit, has no frontmatter, is not valid
// YAML, or holds YAML that is not a mapping. Callers cannot tell these apart.
std::optional<FrontmatterNote> read_frontmatter_note(const fs::path& path) {
  auto text = utils::file_io::read_text(path, kFrontmatterFileLimit);
  if (!text) return std::nullopt;
  auto split = utils::split_markdown_frontmatter(*text);
  if (!split) return std::nullopt;
  auto value = codec::from_yaml<codec::YamlValue>(split->frontmatter);
  if (!value) return std::nullopt;
  auto* m = value->get<codec::YamlMapping>();
  if (!m) return std::nullopt;
  return FrontmatterNote{std::move(*m), std::move(split->body)};
}

// Lets callers merge into a missing file as if it were an empty one.
codec::YamlMapping read_period_close_run_file(const fs::path& path) {
  auto note = read_frontmatter_note(path);
  return note ? std::move(note->mapping) : codec::YamlMapping{};
}

Result<> write_frontmatter_file(const fs::path& path, const codec::YamlMapping& mapping,
                                std::string_view body) {
  const fs::path folder = path.parent_path();
  if (auto made = utils::with_create_context(utils::file_io::make_dirs(folder), folder); !made) return made;
  auto yaml = codec::to_yaml(codec::YamlValue(mapping));
  if (!yaml) return fail(std::move(yaml.error()).context("serialize frontmatter"));
  // The closing marker follows the YAML directly, so the serialized text has to end with a line
  // break. The file then reads "---", the keys, "---", a blank line, the body and a final line
  // break.
  std::string text = "---\n" + *yaml + "---\n\n";
  text += body;
  text += '\n';
  return utils::with_write_context(utils::atomic_rewrite_file_blocking(path, text), path);
}

// Looks through tags, nested ones too, so "amount: !n 99.996" is seen as the plain number. The
// pointer refers into the mapping and is valid only as long as that entry is.
const codec::YamlValue* frontmatter_value(const codec::YamlMapping& mapping, std::string_view key) {
  const codec::YamlValue* v = mapping.find(key);
  while (v && v->is_tagged()) v = v->get<codec::YamlTagged>()->value.get();
  return v;
}

// Null both for a missing key and for a value of another type: an unquoted 100 is a number and is
// not converted to text.
const std::string* frontmatter_string(const codec::YamlMapping& mapping, std::string_view key) {
  const codec::YamlValue* v = frontmatter_value(mapping, key);
  return v ? v->get<std::string>() : nullptr;
}

bool frontmatter_string_is(const codec::YamlMapping& mapping, std::string_view key, std::string_view want) {
  const std::string* v = frontmatter_string(mapping, key);
  return v && *v == want;
}

// Treats an empty string as absent and returns a copy, so the result may outlive the mapping.
std::optional<std::string> frontmatter_text(const codec::YamlMapping& mapping, std::string_view key) {
  const std::string* s = frontmatter_string(mapping, key);
  if (!s || s->empty()) return std::nullopt;
  return *s;
}

// The list is stored as JSON text inside one YAML string. Text that does not parse gives an empty
// list, so a summary can still be built.
std::vector<Interruption> read_interruptions(const codec::YamlMapping& mapping) {
  const std::string* text = frontmatter_string(mapping, "interruptions");
  if (!text) return {};
  auto list = codec::from_json_text<std::vector<Interruption>>(*text);
  return list ? std::move(*list) : std::vector<Interruption>{};
}

Result<fs::path> owned_run_md_path(const fs::path& vault, const std::optional<std::string>& books,
                                   std::string_view period) {
  if (auto ok = check_period_and_books(books, period); !ok) return fail(std::move(ok.error()));
  // Without a books name the run would belong to no set. That is allowed only while the vault has
  // no named sets; otherwise the error lists them, joined by commas.
  if (!books_given(books)) {
    const auto sets = list_books_set_names(vault, false);
    if (!sets.empty())
      return fail(
          ErrorKind::invalid_input,
          fmt::format("refusing to write an ownerless run for period {}: this vault has named books ({}), so "
                      "every close belongs to one of them. Pass `books`.",
                      period, join_slugs(sets)));
  }
  return run_md_path(vault, books, period);
}

// Reads and rewrites the file without taking a lock itself, so the caller must hold the file's
// lock, as upsert_period_close_run does.
Result<> merge_run_header(const fs::path& path, std::string_view period, const RunHeaderFields& fields) {
  codec::YamlMapping m = read_period_close_run_file(path);
  m.set("kind", "period_close_run");
  m.set("period", period);
  const std::pair<std::string_view, const std::optional<std::string>*> given[] = {
      {"phase", &fields.phase},
      {"steps", &fields.steps},
      {"current_activity", &fields.current_activity},
      {"status", &fields.status},
      {"accountant", &fields.accountant},
      {"closed_via", &fields.closed_via},
  };
  // An absent field leaves the stored key alone, whereas an empty string that was given is
  // written.
  for (const auto& [key, value] : given)
    if (*value) m.set(key, **value);
  // Set once and then kept, so later merges move only updated_at.
  if (!m.find("started_at")) m.set("started_at", period_close_now());
  m.set("updated_at", period_close_now());
  return write_frontmatter_file(path, m, kRunBody);
}

Result<fs::path> upsert_period_close_run(const fs::path& vault, const std::optional<std::string>& books,
                                         std::string_view period, const RunHeaderFields& fields) {
  auto path = owned_run_md_path(vault, books, period);
  if (!path) return path;
  // Taken only after the path has been accepted, and held through the whole merge.
  utils::NoteWriteLock lock(*path);
  if (auto written = merge_run_header(*path, period, fields); !written)
    return fail(std::move(written.error()));
  return path;
}

std::optional<RunSummary> read_run_summary(const fs::path& vault, const std::optional<std::string>& books,
                                           std::string_view period) {
  // Bad names give none, the same answer as a missing run.
  if (!check_period_and_books(books, period)) return std::nullopt;
  auto run = run_at(vault, books, period);
  if (!run) return std::nullopt;
  return std::move(run->summary);
}

std::vector<ListedRun> list_period_close_run_files(const fs::path& vault) {
  std::vector<ListedRun> runs;
  const fs::path root = bookkeeping_root(vault);
  for (const std::string& name : folder_names(root)) {
    if (name == "books") continue;
    // Directly under the root, a folder named like a period is a run of the unnamed set. Other
    // names are taken as books sets, with their period folders one level down.
    if (decisions::looks_like_period(name)) {
      if (auto run = run_at(vault, std::nullopt, name)) runs.push_back(std::move(*run));
      continue;
    }
    const std::optional<std::string> books = name;
    for (const std::string& period : folder_names(root / name)) {
      if (!decisions::looks_like_period(period)) continue;
      if (auto run = run_at(vault, books, period)) runs.push_back(std::move(*run));
    }
  }
  // Newest first, since year-month text sorts in time order. It compares the period of the
  // summary, which the file can set differently from its folder; runs of equal period keep the
  // order in which they were found.
  std::ranges::stable_sort(
      runs, [](const ListedRun& a, const ListedRun& b) { return a.summary.period > b.summary.period; });
  return runs;
}

std::vector<RunSummary> list_period_close_runs(const fs::path& vault) {
  std::vector<RunSummary> out;
  // Iterates over a temporary list that lives until the loop ends, so its summaries can be moved
  // out; order is kept and the paths are dropped.
  for (auto& run : list_period_close_run_files(vault)) out.push_back(std::move(run.summary));
  return out;
}

}  // namespace tavrin::services::period_close
