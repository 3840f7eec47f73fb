/*
 * Turns the studio folders of a vault into summaries with a count per status and a queue of
 * unfinished briefs. list_studios walks the studios root and hands each charter's text to
 * read_studio_summary, which walks the queue folder and takes status, map and title from each
 * brief through the frontmatter and heading helpers. A name is checked as a slug before it is used
 * to read a studio's files. Entries that cannot be read are left out without an error, and nothing
 * is cached, so each call sees the disk as it is then.
 */
#include "services/other_editions/studios/studio_folder.h"

#include <algorithm>

#include "codec/json_write.h"
#include "text/frontmatter_split.h"
#include "text/lines.h"
#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/kebab_slug.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// symlink_status looks at the entry itself, so a link is refused even when its target is a regular
// file, and a missing path simply gives false. Only the last part of the path is examined this
// way, which is why the queue folder gets its own is_folder check before its files are read.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// The file's text when it is a regular file (a link is not followed out of the vault).
std::optional<std::string> read_regular(const fs::path& p) {
  if (!is_regular(p)) return std::nullopt;
  // Bytes that are not valid UTF-8 make this fail, and the callers then treat the file as absent.
  auto text = utils::file_io::read_utf8_text(p);
  if (!text) return std::nullopt;
  return std::move(*text);
}

fs::path studio_dir(const fs::path& vault, std::string_view name) {
  return vault / kStudiosRoot / name;
}

// The frontmatter block and where the closing fence line begins; none without both fences.
std::optional<std::pair<std::string_view, std::size_t>> frontmatter(std::string_view text) {
  // With crlf off, a "---\r\n" line is no fence and such a file counts as having no frontmatter.
  // With the prefix rule, a line such as "---tail" closes the block.
  auto span = text::find_frontmatter(
      text,
      {.byte_order_mark = false, .crlf = false, .close = text::FenceLine::prefix, .close_ends_text = true});
  if (!span) return std::nullopt;
  // The second value is an offset into the whole text, not into the block; text_after_frontmatter
  // relies on that.
  return std::pair(text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin),
                   span->close);
}

// Gives the first paragraph as one line. Blank lines and lines that begin with '#' are skipped
// before it and end it afterwards: "# T\n\nMakes the\n  words.\n\n## Own" gives "Makes the words."
std::string purpose_of(std::string_view body) {
  std::string out;
  bool started = false;
  for (std::string_view line : text::text_file_lines(body)) {
    line = text::trim(line);
    if (!started) {
      if (line.empty() || line.starts_with('#')) continue;
      started = true;
    } else if (line.empty() || line.starts_with('#')) {
      break;
    }
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

}  // namespace

bool is_studio_name(std::string_view name) {
  return utils::is_kebab_slug(name);
}

std::optional<std::string> studio_frontmatter_value(std::string_view text, std::string_view key) {
  auto block = frontmatter(text);
  if (!block) return std::nullopt;
  for (std::string_view line : text::text_file_lines(block->first)) {
    // Only the first colon splits the line, so "status: a: b" has the value "a: b". The key is
    // compared with its case, so "Status" does not answer for "status".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || text::trim(line.substr(0, colon)) != key) continue;
    std::string_view value = text::trim(line.substr(colon + 1));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    // An empty value does not end the search: `status: ""` followed by `status: open` gives
    // "open".
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::string_view text_after_frontmatter(std::string_view text) {
  auto block = frontmatter(text);
  if (!block) return text;
  // The 3 is the length of the "---" fence.
  return text.substr(block->second + 3);
}

std::optional<std::string> first_heading_title(std::string_view text) {
  for (std::string_view line : text::text_file_lines(text))
    if (line.starts_with("# ")) return std::string(text::trim(line.substr(2)));
  return std::nullopt;
}

std::optional<StudioSummary> read_studio_summary(const fs::path& vault, std::string_view name,
                                                 std::string_view charter) {
  if (!is_studio_name(name)) return std::nullopt;
  StudioSummary s;
  s.name = std::string(name);
  const std::string_view body = text_after_frontmatter(charter);
  s.title = first_heading_title(body).value_or(s.name);
  s.purpose = purpose_of(body);
  s.folder = std::string(kStudiosRoot) + "/" + s.name;

  const fs::path queue = studio_dir(vault, name) / "queue";
  std::vector<std::pair<std::string, std::string>> briefs;  // file name, text
  std::error_code ec;
  // The first error, on opening or on stepping, ends the walk and keeps the briefs gathered so
  // far.
  if (is_folder(queue))
    for (fs::directory_iterator it(queue, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.extension() != ".md") continue;
      if (auto text = read_regular(p)) briefs.emplace_back(p.filename().string(), std::move(*text));
    }
  // Descending names mean newest first because brief names begin with the date as year, month,
  // day.
  std::sort(briefs.begin(), briefs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [file, text] : briefs) {
    // A brief without a status is open. An unknown word such as "later" counts as open too, but
    // the queue entry keeps the word itself.
    std::string status = studio_frontmatter_value(text, "status").value_or("open");
    if (status == "working")
      ++s.working;
    else if (status == "blocked")
      ++s.blocked;
    else if (status == "done")
      ++s.done;
    else
      ++s.open;
    // The status is moved into the queue entry below, so the count and this check must come before
    // it.
    if (status == "done") continue;
    s.queue.push_back({"queue/" + file, first_heading_title(text).value_or(file), std::move(status),
                       studio_frontmatter_value(text, "map")});
  }
  return s;
}

std::vector<StudioSummary> list_studios(const fs::path& vault) {
  std::vector<StudioSummary> out;
  std::error_code ec;
  // A missing studios root sets the error code and gives an empty list.
  for (fs::directory_iterator it(vault / kStudiosRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_studio_name(name) || !is_folder(it->path())) continue;
    if (auto charter = read_regular(it->path() / "CHARTER.md"))
      if (auto summary = read_studio_summary(vault, name, *charter)) out.push_back(std::move(*summary));
  }
  // Directory order is unspecified; sorting keeps the answer the same from call to call.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

// The charter is not read here, only its type is checked, so unlike list_studios this does not
// depend on its text being valid UTF-8.
bool studio_exists(const fs::path& vault, std::string_view name) {
  return is_studio_name(name) && is_folder(studio_dir(vault, name)) &&
         is_regular(studio_dir(vault, name) / "CHARTER.md");
}

std::string serialize_studio_summary(const StudioSummary& summary) {
  return codec::to_json_text(summary);
}
std::string serialize_brief_summary(const BriefSummary& brief) {
  return codec::to_json_text(brief);
}

}  // namespace tavrin::services
