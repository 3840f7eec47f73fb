/*
 * Picks the wake-up files out of a folder and reads them into records. `read_wakeup_files` filters
 * by name, sorts, and hands each path to `read_wakeup_file`, which parses the text and then holds
 * the record's id against the file name.
 */
#include "services/wakeup_files.h"

#include <algorithm>

#include "base/log.h"
#include "codec/debug_text.h"
#include "text/char_class.h"
#include "utils/files/file_io.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLog = "tavrin::services::wakeup_files";
}

bool is_wakeup_file_name(const fs::path& name) {
  return name.extension() == ".json" && name.stem() != "promised-steps";
}

bool is_wakeup_id(std::string_view id) {
  // Both helpers cut what they match off the front of `id`, so the order of the calls below is the
  // grammar itself.
  const auto digits = [&](std::size_t n) {
    if (id.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (!text::is_ascii_digit(id[i])) return false;
    id.remove_prefix(n);
    return true;
  };
  const auto literal = [&](std::string_view s) {
    if (!id.starts_with(s)) return false;
    id.remove_prefix(s.size());
    return true;
  };
  // The emptiness test is needed because `digits(0)` succeeds: without it "w-20250201-100000-"
  // would pass.
  if (!literal("w-") || !digits(8) || !literal("-") || !digits(6) || !literal("-") || id.empty())
    return false;
  return digits(id.size());
}

std::optional<Wakeup> read_wakeup_file(const fs::path& file) {
  auto text = utils::file_io::read_utf8_text(file);
  // A failed read is carried on as a failed parse, so all the refusals share the one warning
  // below.
  auto wakeup = text ? read_wakeup_json(*text) : Result<Wakeup>(std::unexpected(text.error()));
  if (wakeup && (!is_wakeup_id(wakeup->id) || wakeup->id != file.stem().string()))
    wakeup =
        fail("the id " + codec::debug_quoted(wakeup->id) + " is not a wake-up id matching the file's name");
  if (!wakeup) {
    TV_WARN(kLog, "Wake-up {} does not read: {}", file.string(), wakeup.error().to_string());
    return std::nullopt;
  }
  return std::move(*wakeup);
}

std::vector<Wakeup> read_wakeup_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With `ec`, a missing folder or a failed step ends the loop instead of throwing, and names
  // already gathered are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (is_wakeup_file_name(it->path().filename())) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::vector<Wakeup> out;
  for (const auto& f : files)
    if (auto w = read_wakeup_file(f)) out.push_back(std::move(*w));
  return out;
}

}  // namespace tavrin::services
