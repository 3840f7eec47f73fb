/*
 * Walks the map folders in the vault, builds a drafts view from the text of each map that has a
 * batch and, for each batch the view calls settled, closes the open question cards that review it
 * and rewrites the batch file as done. The view works on text gathered beforehand under
 * vault-relative names, and the batch paths it gives back are looked up under those same names.
 * Files that cannot be read are passed over, so one bad file does not end the scan.
 */
#include "workers/questions_watcher/draft_batches.h"

#include <cctype>
#include <string>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_drafts/drafts_view.h"
#include "decisions/question_cards/question_cards.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "time/strftime.h"
#include "time/time_zone.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/same_file_path.h"
#include "workers/questions_watcher/watched_files.h"

namespace tavrin::workers {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::workers::questions_watcher";
// Serves both as the folder scanned under the vault and as the prefix of the snapshot's keys, so
// the two cannot drift apart.
constexpr std::string_view kMapsFolder = "Notes/brimlo/maps";

// Drops the reason of a failed read: callers skip the file and nothing is logged.
std::optional<std::string> read_text(const fs::path& path) {
  auto text = utils::file_io::read_utf8_text(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The map's draft and campaign cards, then its map.md; none when the map has no batch or no
// map.md (the view needs it).
std::optional<decisions::NotesSnapshot> map_files(const fs::path& map_dir, const std::string& map) {
  decisions::NotesSnapshot notes;
  bool has_batch = false;
  for (std::string_view sub : {"drafts", "campaigns"}) {
    std::error_code ec;
    fs::directory_iterator it(map_dir / sub, ec);
    // A map may lack one of the two folders; the other still counts.
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (!name.ends_with(".md")) continue;
      auto text = read_text(it->path());
      if (!text) continue;
      if (decisions::card_frontmatter_value(*text, "record") == "draft_batch") has_batch = true;
      // Keys are vault-relative with forward slashes, as in
      // "Notes/brimlo/maps/acme/drafts/batch.md". settle_draft_batches finds a batch's text by its
      // `file`, so another key shape would leave the batch file unmarked.
      notes.files.emplace(fmt::format("{}/{}/{}/{}", kMapsFolder, map, sub, name), std::move(*text));
    }
  }
  if (!has_batch) return std::nullopt;
  auto map_md = read_text(map_dir / "map.md");
  if (!map_md) return std::nullopt;
  notes.files.emplace(fmt::format("{}/{}/map.md", kMapsFolder, map), std::move(*map_md));
  return notes;
}

// Whether the card is an open one whose `review` names `batch_file`.
bool reviews_batch(std::string_view card, const fs::path& vault_dir, const fs::path& batch_file) {
  // Cards already answered or dismissed are never rewritten, whatever they review.
  if (decisions::question_card_value(card, "status") != "open") return false;
  auto review = decisions::question_card_value(card, "review");
  if (!review) return false;
  while (!review->empty() && std::isspace(static_cast<unsigned char>(review->back()))) review->pop_back();
  // A review of blanks only is already empty here: the search gives npos, the erase removes
  // nothing, and the next check turns the card away.
  review->erase(0, review->find_first_not_of(" \t\r\n"));
  // An empty reference joined to the vault path would name the vault folder itself.
  if (review->empty()) return false;
  // Relative references are written from the vault folder, not from wherever the service runs.
  const fs::path named = fs::path(*review).is_absolute() ? fs::path(*review) : vault_dir / *review;
  return utils::same_file_path(named, batch_file);
}

std::string closing_note() {
  const auto now = timefmt::now();
  const auto local = timefmt::TimeZone::local().to_local(now);
  // UTC stands in when the local conversion gives nothing, so the heading always has a time.
  const std::string when =
      local ? timefmt::format(local->wall, "%Y-%m-%d %H:%M") : timefmt::format_utc(now, "%Y-%m-%d %H:%M");
  // Starts with two line breaks because the caller trims the card's end first; together they leave
  // exactly one empty line before the heading.
  return fmt::format("\n\n## Closed ({})\n\nEvery draft this batch listed was decided on its own card.\n",
                     when);
}

boost::asio::awaitable<std::size_t> close_review_cards(const fs::path& vault_dir,
                                                       const fs::path& registry_dir,
                                                       const fs::path& batch_file) {
  std::size_t closed = 0;
  // More than one card may review the same batch, so the loop goes on after a match.
  for (const auto& [card_path, time] : snapshot_question_cards(registry_dir).files) {
    auto card = read_text(card_path);
    if (!card || !reviews_batch(*card, vault_dir, batch_file)) continue;
    // The quotes belong to the value, so the card holds a quoted text and not a bare YAML
    // timestamp.
    const std::string at = fmt::format("\"{}\"", timefmt::format_rfc3339(timefmt::now()));
    auto updated = decisions::card_rewrite_fields(
        *card, {{"status", "dismissed"}, {"dismissed_by", "app"}, {"dismissed_at", at}});
    if (!updated) continue;
    auto written = co_await utils::atomic_write_file(
        card_path, std::string(text::trim_ascii_end(*updated)) + closing_note());
    if (!written)
      TV_WARN(kLog, "Could not close the batch card {}: {}", card_path, written.error().to_string());
    else
      ++closed;
  }
  co_return closed;
}

}  // namespace

boost::asio::awaitable<std::size_t> settle_draft_batches(fs::path vault_dir, fs::path registry_dir) {
  std::size_t closed = 0;
  std::error_code ec;
  fs::directory_iterator it(vault_dir / kMapsFolder, ec);
  if (ec) co_return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string map = it->path().filename().string();
    // The folder name becomes part of the snapshot's text keys, so a name that is not UTF-8 is
    // skipped.
    if (!text::is_valid_utf8(map)) continue;
    const auto notes = map_files(it->path(), map);
    if (!notes) continue;
    const auto view = decisions::build_drafts_view(*notes, map);
    if (!view) continue;
    for (const auto& batch : view->batches) {
      if (!decisions::batch_is_settled(batch)) continue;
      const fs::path batch_file = vault_dir / batch.file;
      closed += co_await close_review_cards(vault_dir, registry_dir, batch_file);
      const auto text = notes->files.find(batch.file);
      if (text == notes->files.end()) continue;
      auto done = decisions::card_rewrite_keys(text->second, {{"status", "done"}}, {},
                                               decisions::kCardFrontmatter, decisions::KeyLineRule::note);
      if (!done) continue;
      auto written = co_await utils::atomic_write_file(batch_file, std::move(*done));
      if (!written)
        TV_WARN(kLog, "Could not set the settled batch {} done: {}", batch_file.string(),
                written.error().to_string());
    }
  }
  co_return closed;
}

}  // namespace tavrin::workers
