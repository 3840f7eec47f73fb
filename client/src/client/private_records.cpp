#include "client/private_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "client/person_stamp.h"
#include "client/private_file.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

// The first line after a rewrite: how many bytes the records took then, so that the next
// rewrite waits until the appended lines have doubled them.
constexpr std::string_view kCompactedMark = "#compacted\t";

std::string_view line_key(std::string_view line) {
  return line.substr(0, line.find('\t'));
}

// Calls `each` with every record line of `text`: a line ended by its line feed, without a NUL.
// The rest after the last line feed is an append cut short, and holds nothing; a line with a NUL
// is damage, and is skipped without spoiling the others.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return;
    const std::string_view line = text.substr(at, end - at);
    if (line.find('\0') == std::string_view::npos) each(line);
    at = end + 1;
  }
}

// Whether `text` holds what for_each_line passes over: a torn end or a line with a NUL. Such a
// file is rewritten at the next put rather than appended to, so the damage goes.
bool damaged(std::string_view text) {
  return (!text.empty() && !text.ends_with('\n')) || text.find('\0') != std::string_view::npos;
}

// How every record file is read: a file of the user's own within its bound; a NUL in it spoils
// only its line.
PrivateFileRules record_rules(const std::string& what) {
  return {.what = what, .limit = static_cast<std::size_t>(kPrivateRecordLimit), .text = false};
}

// Whether a record's key names a path that is gone: a card deleted or moved takes its record with
// it, and a card put there later is never taken for the one the record was about.
bool key_path_gone(std::string_view key) {
  if (!key.starts_with('/')) return false;
  struct stat st {};
  return ::lstat(std::string(key).c_str(), &st) != 0 && errno == ENOENT;
}

// The records as they stand: the last line of each key, in the order of those lines, without
// the keys of paths that are gone; led by the mark of its size.
std::string compacted(std::string_view text, std::string_view key, std::string_view line) {
  std::unordered_map<std::string_view, std::string_view> last;
  std::vector<std::string_view> order;
  const auto take = [&](std::string_view kept) {
    if (kept.empty() || kept.starts_with('#')) return;
    const std::string_view k = line_key(kept);
    auto [at, added] = last.try_emplace(k, kept);
    if (!added) at->second = kept;
    order.push_back(kept);
  };
  for_each_line(text, take);
  take(line);
  std::string body;
  for (std::string_view kept : order) {
    const std::string_view k = line_key(kept);
    if (last[k].data() != kept.data() || (k != key && key_path_gone(k))) continue;
    body.append(kept).push_back('\n');
  }
  return std::string(kCompactedMark) + std::to_string(body.size()) + "\n" + body;
}

// The size the records had at the last rewrite, from the file's first line; 0 without one.
std::size_t compacted_size(std::string_view text) {
  if (!text.starts_with(kCompactedMark)) return 0;
  const std::string_view rest = text.substr(kCompactedMark.size());
  std::size_t size = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), size);
  return size;
}

}  // namespace

fs::path private_record_file(std::string_view name) {
  return person_stamp_key_path().parent_path() / std::string(name);
}

std::string private_record_path_key(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) full = fs::absolute(path, ec).lexically_normal();
  std::string key = full.lexically_normal().string();
  while (key.size() > 1 && key.ends_with('/')) key.pop_back();
  return key;
}

std::optional<std::string> private_record_line(std::string_view name, std::string_view key) {
  auto folder = PrivateFolder::open();
  if (!folder) return std::nullopt;
  // A record that is a link, no plain file or too large holds nothing.
  const auto text = folder->read(name, record_rules("the record " + std::string(name)));
  if (!text || !*text) return std::nullopt;
  // Lines are appended, so the last of a key is its record.
  std::optional<std::string_view> found;
  for_each_line(**text, [&](std::string_view line) {
    if (!line.starts_with('#') && line_key(line) == key) found = line;
  });
  if (!found) return std::nullopt;
  return std::string(*found);
}

Result<void> put_private_record_line(std::string_view name, std::string_view key, std::string_view line) {
  if (key.empty() || key.starts_with('#') || key.find('\t') != std::string_view::npos ||
      line.find('\n') != std::string_view::npos || line_key(line) != key)
    return fail(ErrorKind::invalid_input, "a record whose key is empty or holds a tab or line break");
  auto folder = PrivateFolder::open();
  if (!folder) return fail(std::move(folder.error()));
  if (auto locked = folder->lock(); !locked) return fail(std::move(locked.error()));
  const std::string what = "the record " + std::string(name);
  const PrivateFileRules rules = record_rules(what);
  auto read = folder->read(name, rules);
  if (!read) return fail(std::move(read.error()));
  const std::string_view text = *read ? std::string_view(**read) : std::string_view();

  // Appended while the lines added since the last rewrite are fewer than the records were then,
  // and never past what the reader reads; past that, or over a damaged file, the records are
  // rewritten, each key's last line alone.
  const std::size_t append_bound =
      std::min(rules.limit, std::max(kPrivateRecordAppendFloor, 2 * compacted_size(text)));
  if (!damaged(text) && text.size() + line.size() + 1 <= append_bound) {
    std::string added(line);
    added.push_back('\n');
    return folder->append(name, rules, added);
  }
  const std::string records = compacted(text, key, line);
  if (records.size() > rules.limit) return fail(ErrorKind::io, fmt::format("the record {} is full", name));
  auto written = folder->write(name, rules.what, records);
  if (!written) return fail(std::move(written.error()));
  return {};
}

}  // namespace tavrin::client
