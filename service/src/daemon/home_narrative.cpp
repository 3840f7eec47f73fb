/*
 * Reads the five narrative Markdown files of a life directory into one record. Each file is read
 * on its own, so a missing one leaves just its own field unset.
 */
#include "daemon/home_narrative.h"

#include <sys/stat.h>

#include <algorithm>

#include "text/trim.h"
#include "time/rfc3339.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;

namespace {

// Gives an empty text when stat fails, for instance if the file vanished after it was read; the
// body is still returned then. Times before 1970 are raised to the epoch, and fractions of a
// second are dropped.
std::string modified_at_text(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const std::int64_t seconds = std::max<std::int64_t>(0, st.st_mtim.tv_sec);
  return timefmt::format_rfc3339(timefmt::Instant{seconds, 0}, 0, {timefmt::FractionDigits::none});
}

}  // namespace

// A file that can't be read and one holding only white space both give none.
std::optional<NarrativeFile> read_narrative_file(const fs::path& path) {
  auto text = utils::file_io::read_utf8_text(path);
  if (!text) return std::nullopt;
  auto body = text::trim(*text);
  if (body.empty()) return std::nullopt;
  return NarrativeFile{std::string(body), modified_at_text(path), path.string()};
}

HomeNarrative read_home_narrative(const fs::path& life_dir) {
  HomeNarrative n;
  n.current_context = read_narrative_file(life_dir / "current-context.md");
  n.long_horizon = read_narrative_file(life_dir / "long-horizon-context.md");
  n.may_need_attention = read_narrative_file(life_dir / "may-need-attention.md");
  n.eras = read_narrative_file(life_dir / "eras.md");
  n.biography = read_narrative_file(life_dir / "biography.md");
  n.life_dir = life_dir.string();
  return n;
}

}  // namespace tavrin::daemon
