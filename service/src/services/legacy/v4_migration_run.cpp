/*
 * Moves a vault from its old layout into one identity's cloud/icloud folder. migrate_vault_to_v4
 * first saves the identity and its source in the configuration; run_v4_migration then moves the
 * primary folder, the top-level photos and voice folders and the other old folders, which go under
 * _unmapped, and last records the run. A taken name is not overwritten: an equal copy is dropped
 * and a differing one set aside. A note on disk names the primary from before the first move until
 * the run is recorded, so a stopped run can be repeated and continues with the same folder.
 */
#include "services/legacy/v4_migration_run.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "models/derived_settings.h"
#include "models/source_folders.h"
#include "services/config_service.h"
#include "services/legacy/v4_migration_preview.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "utils/app_names.h"
#include "utils/files/atomic_write.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/files/remove_beneath.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "tavrin::services::v4_migration";
// Top-level folders of the registry that are never an old folder nor an identity's.
constexpr std::array<std::string_view, 8> kRegistryOwnNames = {
    "time",      "media",  "breadcrumbs", "parsed-time-logs", "time-tracking-rollups",
    "_unmapped", "photos", "voice"};
constexpr std::array<std::string_view, 2> kMediaFolders = {"photos", "voice"};
// Both sides need at least this many notes before a merge is refused; counts stop here, so larger
// folders are not walked to the end.
constexpr std::uint64_t kConflictGuard = 100;

// Looks at the entry itself and does not follow a link. An error gives a status that neither
// exists nor is a folder, so the checks built on it answer no.
fs::file_status entry_status(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec);
}
// A folder itself, not a link to one: the migration never moves anything through a link.
bool is_real_dir(const fs::path& p) {
  return fs::is_directory(entry_status(p));
}
bool is_own_name(std::string_view name) {
  return std::find(kRegistryOwnNames.begin(), kRegistryOwnNames.end(), name) != kRegistryOwnNames.end();
}

void send(const MigrationEventFn& emit, std::string_view phase, const std::string& message, bool done,
          bool error = false) {
  if (!emit) return;
  nlohmann::json payload = {{"done", done}, {"message", message}, {"migration", "v4"}, {"phase", phase}};
  if (error) payload["error"] = true;
  emit(kMigrationProgressEvent, payload);
}

// Collects the names before anything is done with them, because callers rename and remove the
// entries while they go through the list. A folder that cannot be listed looks empty.
std::vector<fs::path> children(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  return out;
}

// Removes `dir` and the folders below it as far as they are empty; files and links stay.
void remove_empty_tree(const fs::path& dir) {
  if (!is_real_dir(dir)) return;
  // Deepest folders go first, so a parent that held only empty folders is itself empty by the time
  // it is tried.
  for (const auto& child : children(dir))
    if (is_real_dir(child)) remove_empty_tree(child);
  (void)utils::remove_guarded(dir, utils::RemoveWhat::empty_folder);
}

// Whether every component of `path` below `root` that exists is a real folder.
Result<> check_no_link_between(const fs::path& root, const fs::path& path) {
  fs::path at = root;
  for (const auto& part : path.lexically_relative(root)) {
    at /= part;
    const auto st = entry_status(at);
    if (!fs::exists(st)) return {};
    if (!fs::is_directory(st))
      return fail(
          fmt::format("{} is a link or not a folder; the migration does not pass through it", at.string()));
  }
  return {};
}

// A file the merge would drop: kept only when the copy already in place holds the same (the
// stamp aside). Anything unreadable counts as different, so it is kept.
bool same_as_kept_copy(const fs::path& source, const fs::path& kept, std::string_view identity_id) {
  const auto s = entry_status(source), k = entry_status(kept);
  if (fs::is_symlink(s) && fs::is_symlink(k)) {
    std::error_code e1, e2;
    // The two reads set the error codes, so these are tested last; a link that cannot be read
    // counts as different.
    return fs::read_symlink(source, e1) == fs::read_symlink(kept, e2) && !e1 && !e2;
  }
  if (!fs::is_regular_file(s) || !fs::is_regular_file(k)) return false;
  auto a = utils::file_io::read_text(source);
  auto b = utils::file_io::read_text(kept);
  if (!a || !b) return false;
  if (*a == *b) return true;
  if (identity_id.empty() || !text::is_valid_utf8(*a) || !text::is_valid_utf8(*b)) return false;
  // One copy may carry the stamp already while the other still has its account_id. Stamping both
  // for the comparison makes these equal, and a difference elsewhere still shows.
  return stamp_identity_frontmatter(*a, identity_id) == stamp_identity_frontmatter(*b, identity_id);
}

// Moves `source` to `place`, or to "<stem>-2<ext>"... when that name is taken.
Result<> set_aside(const fs::path& source, const fs::path& place) {
  if (auto made = utils::file_io::make_dirs(place.parent_path()); !made) return fail(std::move(made.error()));
  const fs::path name = place.filename();
  // rename_new refuses a taken name by returning false, which sends create_with_free_name on to
  // the next one, so a file set aside earlier is not overwritten.
  auto moved =
      utils::create_with_free_name(place.parent_path(), name.stem().string(), name.extension().string(),
                                   [&](const fs::path& free) { return utils::rename_new(source, free); });
  if (!moved) return fail(std::move(moved.error()));
  TV_WARN(kLog, "V4 migration: {} differs from the copy already in place; kept as {}", source.string(),
          moved->string());
  return {};
}

// A file (or link) whose name is taken at `target`.
Result<> resolve_taken(const fs::path& source, const fs::path& target, std::string_view identity_id,
                       const fs::path& conflict_place) {
  // Dropping the source loses nothing here, since the kept copy has the same content. The result
  // of the removal is ignored: a source that stays behind is met again by a later run.
  if (same_as_kept_copy(source, target, identity_id)) {
    (void)utils::remove_guarded(source, utils::RemoveWhat::file_or_link);
    return {};
  }
  return set_aside(source, conflict_place);
}

// One file (or link) to a free name; true when it moved in, false when the name was taken.
Result<bool> move_file_in(const fs::path& source, const fs::path& target, std::string_view identity_id) {
  // Stamping applies to regular files that read as UTF-8 text. Links, other files and calls with
  // an empty identity id are renamed as they are.
  if (!identity_id.empty() && fs::is_regular_file(entry_status(source))) {
    if (auto text = utils::file_io::read_utf8_text(source)) {
      // The stamped copy is complete at its place before the source goes: a kill in between
      // leaves two copies, which the next run recognises as one.
      auto published = utils::publish_new_file(target, stamp_identity_frontmatter(*text, identity_id));
      if (!published) return fail(std::move(published.error()));
      if (!*published) return false;
      (void)utils::remove_guarded(source, utils::RemoveWhat::file_or_link);
      return true;
    }
  }
  return utils::rename_new(source, target);
}

// `from` (folder, file or link) to `to`: renamed when `to` is free, else merged into it.
Result<> move_or_merge(const fs::path& from, const fs::path& to, const fs::path& conflicts) {
  // The name can be taken between this check and the rename; rename_new then returns false and the
  // code goes on to the merge.
  if (!utils::file_io::entry_exists(to)) {
    auto renamed = utils::rename_new(from, to);
    if (!renamed) return fail(std::move(renamed.error()));
    if (*renamed) return {};
  }
  if (is_real_dir(from)) {
    if (!is_real_dir(to))
      return fail(
          fmt::format("{} is a link or not a folder; the migration does not pass through it", to.string()));
    // The empty identity id keeps the notes unstamped: what comes through here goes under
    // _unmapped and belongs to no identity.
    auto merged = merge_folder_tree(from, to, "", conflicts);
    if (!merged) return fail(std::move(merged.error()));
    // The merge moves files and leaves the folders standing, so the emptied ones are cleared here.
    remove_empty_tree(from);
    return {};
  }
  return resolve_taken(from, to, "", conflicts);
}

// Old folders at the registry's top level, in listing order. Links and names that are not
// UTF-8 are passed over: neither can be moved safely by name.
std::vector<std::string> list_old_folders(const fs::path& registry, std::string_view identity_id) {
  std::vector<std::string> out;
  for (const auto& child : children(registry)) {
    if (!is_real_dir(child)) continue;
    std::string name = child.filename().string();
    // An identity id may itself be eight hex digits, such as a1b2c3d4, so its own folder has to be
    // left out by name.
    if (!text::is_valid_utf8(name) || is_own_name(name) || name == identity_id) continue;
    if (has_old_folder_shape(child, name)) out.push_back(std::move(name));
  }
  return out;
}

// Why `primary` cannot be the primary folder, or nothing when it can.
std::optional<std::string> primary_refusal(const std::string& primary, std::string_view identity_id,
                                           const std::vector<std::string>& old_folders, bool noted) {
  if (primary.empty()) return std::string("no primary folder was named");
  if (!models::is_plain_folder_name(primary)) return fmt::format("'{}' is not a single folder name", primary);
  if (is_own_name(primary)) return fmt::format("'{}' is a reserved folder name", primary);
  if (primary == identity_id) return fmt::format("'{}' is the identity's own folder", primary);
  // A primary taken from the note need not be listed: the stopped run may have moved all of it
  // already.
  if (!noted && std::find(old_folders.begin(), old_folders.end(), primary) == old_folders.end())
    return fmt::format("'{}' is not an old folder of the registry", primary);
  return std::nullopt;
}

std::string completion_message(const std::string& primary, const std::string& identity_id,
                               const std::vector<std::string>& unmapped) {
  std::string suffix;
  if (!unmapped.empty())
    suffix = fmt::format("; {} folder(s) moved to Registry/_unmapped/: {}", unmapped.size(),
                         fmt::join(unmapped, ", "));
  return fmt::format("Migration complete: {} moved to {}/cloud/icloud/{}", primary, identity_id, suffix);
}

// The primary's photos or voice folder into the destination (step 4.2).
Result<> move_primary_media(const fs::path& src, const fs::path& dst, const std::string& primary,
                            std::string_view name, const std::string& identity_id, const fs::path& unmapped,
                            std::vector<std::string>& unmapped_names, const MigrationEventFn& emit) {
  if (auto made = utils::file_io::make_dirs(dst.parent_path()); !made) return fail(std::move(made.error()));
  const fs::path conflicts = unmapped / "merge-conflicts" / primary / name;
  if (!utils::file_io::entry_exists(dst)) {
    // Renames the whole folder at once with its notes unstamped; move_primary stamps them
    // afterwards with restamp_identity_tree.
    auto renamed = utils::rename_new(src, dst);
    if (!renamed) return fail(std::move(renamed.error()));
    if (*renamed) return {};
  }
  if (!is_real_dir(dst))
    return fail(
        fmt::format("{} is a link or not a folder; the migration does not pass through it", dst.string()));
  const std::uint64_t src_count = count_notes_capped(src, kConflictGuard);
  const std::uint64_t dst_count = count_notes_capped(dst, kConflictGuard);
  // Merging is allowed while one side is small: 99 notes into 5000 merge, 100 into 100 do not and
  // the source goes to _unmapped as a whole.
  if (src_count < kConflictGuard || dst_count < kConflictGuard) {
    auto merged = merge_folder_tree(src, dst, identity_id, conflicts);
    if (!merged) return fail(std::move(merged.error()));
    remove_empty_tree(src);
    return {};
  }
  const std::string conflict_name = fmt::format("{}-{}-conflicted", primary, name);
  if (auto made = utils::file_io::make_dirs(unmapped); !made) return fail(std::move(made.error()));
  TV_WARN(kLog,
          "Migration guard: both src ({}) and dst ({}) have substantial content for {}. Redirecting src to "
          "_unmapped/{}.",
          src_count, dst_count, name, conflict_name);
  send(emit, "migrating",
       fmt::format("Warning: {} already populated — moving {} → _unmapped/{}/", name, primary, conflict_name),
       false);
  // An interrupted run may have left this folder already, so it merges there instead of failing on
  // the name.
  if (auto moved = move_or_merge(src, unmapped / conflict_name, conflicts); !moved) return moved;
  unmapped_names.push_back(conflict_name);
  return {};
}

// Step 4 for a usable primary that exists: its media into the destination, stamped, then the
// rest of the folder under _unmapped/<primary>-rest, then the emptied folder removed.
Result<> move_primary(const fs::path& registry, const std::string& primary, const std::string& identity_id,
                      const fs::path& destination, const fs::path& unmapped,
                      std::vector<std::string>& unmapped_names, const MigrationEventFn& emit) {
  const fs::path primary_dir = registry / primary;
  send(emit, "migrating", fmt::format("Moving {} → {}/cloud/icloud/...", primary, identity_id), false);
  for (std::string_view name : kMediaFolders) {
    const fs::path src = primary_dir / name;
    if (!is_real_dir(src)) continue;  // missing, or a link: the rest step sets a link aside
    if (auto moved = move_primary_media(src, destination / name, primary, name, identity_id, unmapped,
                                        unmapped_names, emit);
        !moved)
      return moved;
  }
  send(emit, "migrating", "Updating frontmatter...", false);
  // Needed even after a merge that stamps as it goes, because a folder moved by rename keeps its
  // old frontmatter. Notes that were in the destination before are stamped too.
  restamp_identity_tree(destination, identity_id);

  const auto rest = children(primary_dir);
  if (!rest.empty()) {
    const fs::path rest_dir = unmapped / (primary + "-rest");
    if (auto made = utils::file_io::make_dirs(rest_dir); !made) return fail(std::move(made.error()));
    for (const auto& entry : rest)
      if (auto moved =
              move_or_merge(entry, rest_dir / entry.filename(), unmapped / "merge-conflicts" / primary);
          !moved)
        return moved;
    TV_WARN(kLog, "V4 migration: other content of {} kept under _unmapped/{}", primary,
            rest_dir.filename().string());
  }
  (void)utils::remove_guarded(primary_dir, utils::RemoveWhat::empty_folder);
  return {};
}

// Returns an empty string for no note, an empty note and an unreadable one alike; the caller tells
// a missing note apart by its own check.
std::string read_noted_primary(const fs::path& note) {
  // Only the run writes the note, as a plain file: anything else standing there names nothing.
  if (!fs::is_regular_file(entry_status(note))) return {};
  auto text = utils::file_io::read_text(note, 4096);
  if (!text || !text::is_valid_utf8(*text)) return {};
  return std::string(text::trim(*text));
}

void prepare_identity_and_source(models::AppConfig& c, std::string_view identity_id,
                                 std::string_view display_name, const std::string& now) {
  const std::string id(identity_id);
  const bool known = std::any_of(c.identities.begin(), c.identities.end(),
                                 [&](const models::Identity& i) { return i.id == id; });
  // Running this again adds nothing: a known identity is left as it is, and the active id changes
  // only for a new one.
  if (!known) {
    c.identities.push_back({id, std::string(display_name), now, true, std::nullopt});
    c.active_identity_id = id;
  }
  if (models::has_icloud_source(c.cloud_sources, id)) return;
  models::CloudSource icloud = models::new_icloud_source("icloud", id, now);
  // The current account's token is preferred, then the first known account's. With accounts t1, t2
  // and an empty token and t2 current, auth_token becomes t2 and known_tokens holds t1.
  if (c.current_account_token)
    icloud.auth_token = c.current_account_token;
  else if (!c.known_accounts.empty() && !c.known_accounts.front().token.empty())
    icloud.auth_token = c.known_accounts.front().token;
  for (const auto& account : c.known_accounts)
    if (!account.token.empty() && account.token != icloud.auth_token)
      icloud.known_tokens.push_back(account.token);
  c.cloud_sources.push_back(std::move(icloud));
}

// Older versions kept the index in the application's folder of the local data folder.
void delete_stale_app_folder_index() {
  const fs::path stale = utils::service_folders().data_home / utils::bundle_id() / "registry_index.sqlite";
  if (!utils::file_io::entry_exists(stale)) return;
  std::error_code ec;
  fs::remove(stale, ec);
  TV_INFO(kLog, "V4 migration: deleted stale registry index");
}

// Sends the one event with done set, for success and failure alike, and passes the outcome through
// unchanged. The stale index is deleted in both cases.
Result<std::string> finish(Result<std::string> outcome, const MigrationEventFn& emit) {
  delete_stale_app_folder_index();
  if (outcome)
    send(emit, "complete", *outcome, true);
  else
    send(emit, "complete", "Migration failed: " + outcome.error().to_string(), true, true);
  return outcome;
}

// Notes of the old layout: fences of dashes alone (three or more), a closing one at the very end
// too; a block that is never closed is no frontmatter.
constexpr text::FrontmatterRules kLegacyFences{.byte_order_mark = false,
                                               .open = text::FenceLine::dashes,
                                               .close = text::FenceLine::dashes,
                                               .close_ends_text = true,
                                               .adjacent_fences = true};

}  // namespace

// Accepts indented keys and one space before the colon. For the key identity, "  identity: x" and
// "identity : x" match, while "identity_id: x" and "- identity: x" do not.
bool frontmatter_key_matches(std::string_view line, std::string_view key) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  if (line.starts_with("- ") || !line.starts_with(key)) return false;
  line.remove_prefix(key.size());
  return line.starts_with(":") || line.starts_with(" :");
}

// Returns the text unchanged when it has no frontmatter. Otherwise account_id lines go and the
// three stamp keys are set: "account_id: 7" and "title: x" with identity ana become title,
// identity, registry_source and registry_provider, in that order. Stamping a stamped note gives
// the same text, which the callers rely on to tell equal copies and to skip needless writes.
std::string stamp_identity_frontmatter(std::string_view text, std::string_view identity_id) {
  const auto span = text.starts_with("---") ? text::find_frontmatter(text, kLegacyFences) : std::nullopt;
  if (!span) return std::string(text);

  struct Stamp {
    std::string_view key;
    std::string line;
    bool seen = false;
  };
  std::array<Stamp, 3> stamps = {Stamp{"identity", fmt::format("identity: {}", identity_id)},
                                 Stamp{"registry_source", "registry_source: cloud"},
                                 Stamp{"registry_provider", "registry_provider: icloud"}};
  std::vector<std::string> lines;
  std::string_view fm = text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
  fm.remove_prefix(std::min(fm.size(), fm.find_first_not_of(" \t\r\n")));  // blank lines ahead of the keys go
  while (!fm.empty()) {
    const std::size_t eol = fm.find('\n');
    std::string_view line = fm.substr(0, eol);
    fm.remove_prefix(eol == std::string_view::npos ? fm.size() : eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (frontmatter_key_matches(line, "account_id")) continue;
    auto stamp = std::find_if(stamps.begin(), stamps.end(),
                              [&](const Stamp& s) { return frontmatter_key_matches(line, s.key); });
    if (stamp == stamps.end()) {
      lines.emplace_back(line);
    } else if (!stamp->seen) {
      // The first line with the key is replaced where it stands; a repeated one is dropped, so
      // each key ends up there once.
      stamp->seen = true;
      lines.push_back(stamp->line);
    }
  }
  for (const auto& s : stamps)
    if (!s.seen) lines.push_back(s.line);

  std::string out = "---\n";
  for (const auto& line : lines) out += line + "\n";
  // No line feed here: it comes with the rest of the text, and a note that ended at its closing
  // fence gets none.
  out += "---";
  // Everything after the closing line stays byte for byte, its line feed included.
  if (span->body > span->close && text[span->body - 1] == '\n') out += text.substr(span->body - 1);
  return out;
}

// Counts files and links whose extension is .md, but no folder of such a name, and stops at `cap`.
// An error ends the count early with what was found, so the result is a lower bound.
std::uint64_t count_notes_capped(const fs::path& dir, std::uint64_t cap) {
  std::uint64_t count = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end && count < cap; it.increment(ec)) {
    std::error_code kind_ec;
    if (!it->is_symlink(kind_ec) && it->is_directory(kind_ec)) continue;
    if (it->path().extension() == ".md") ++count;
  }
  return count;
}

// Moves the files below `source` into the same relative places below `destination`, going through
// folders with a stack instead of recursion. A taken name is settled by resolve_taken, and a
// differing file keeps its path: 2024/a.md goes to conflicts/2024/a.md. The result counts files
// moved in, not those dropped or set aside. The caller clears the emptied folders. After a failure
// the files already moved stay moved, and another call goes on with the rest.
Result<std::uint64_t> merge_folder_tree(const fs::path& source, const fs::path& destination,
                                        std::string_view identity_id, const fs::path& conflicts) {
  struct Pair {
    fs::path from, to, relative;
  };
  std::vector<Pair> stack{{source, destination, {}}};
  std::uint64_t moved = 0;
  while (!stack.empty()) {
    const Pair pair = std::move(stack.back());
    stack.pop_back();
    if (!is_real_dir(pair.from)) continue;
    for (const auto& entry : children(pair.from)) {
      const fs::path target = pair.to / entry.filename();
      const fs::path relative = pair.relative / entry.filename();
      if (is_real_dir(entry)) {
        const auto st = entry_status(target);
        if (fs::exists(st) && !fs::is_directory(st))
          return fail(fmt::format("{} is a link or not a folder; the migration does not pass through it",
                                  target.string()));
        if (auto made = utils::file_io::make_dirs(target); !made) return fail(std::move(made.error()));
        stack.push_back({entry, target, relative});
        continue;
      }
      if (!utils::file_io::entry_exists(target)) {
        auto in = move_file_in(entry, target, identity_id);
        if (!in) return fail(std::move(in.error()));
        if (*in) {
          ++moved;
          continue;
        }
      }
      if (auto resolved = resolve_taken(entry, target, identity_id, conflicts / relative); !resolved)
        return fail(std::move(resolved.error()));
    }
  }
  return moved;
}

void restamp_identity_tree(const fs::path& root, std::string_view identity_id) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    if (it->is_symlink(kind_ec) || !it->is_regular_file(kind_ec) || it->path().extension() != ".md") continue;
    // Held from the read to the write, so a change to the note by another holder of the lock
    // cannot fall in between and be overwritten.
    utils::NoteWriteLock lock(it->path());
    auto text = utils::file_io::read_utf8_text(it->path());
    if (!text) continue;
    const std::string stamped = stamp_identity_frontmatter(*text, identity_id);
    // Notes stamped by the merge or an earlier run are not written again.
    if (stamped == *text) continue;
    if (auto w = utils::atomic_rewrite_file_blocking(it->path(), stamped); !w)
      TV_WARN(kLog, "V4 migration: could not stamp {}: {}", it->path().string(), w.error().to_string());
  }
}

// The id becomes a folder name and a frontmatter value. The allowed characters leave out
// separators, dots and line breaks, so ana_2 passes while an empty id, ../x and photos are
// refused.
Result<> check_v4_identity_id(std::string_view identity_id) {
  const bool plain = !identity_id.empty() && std::all_of(identity_id.begin(), identity_id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!plain)
    return fail(
        fmt::format("identity id '{}' must be letters, digits, '_' or '-'", text::utf8_lossy(identity_id)));
  if (is_own_name(identity_id))
    return fail(fmt::format("identity id '{}' is a reserved folder name of the registry", identity_id));
  return {};
}

// Works in an order that lets a stopped run be repeated: check the paths, note the primary, move,
// record, remove the note. Folders that were moved are no longer found by the next run, and copies
// left twice are recognised as one. A refused primary does not stop the run; its step is skipped
// and the other folders are still moved. `config` is changed only after the save succeeded.
Result<std::string> run_v4_migration(models::AppConfig& config, std::string_view primary_folder,
                                     const MigrationEventFn& emit) {
  const fs::path registry = models::app_config_registry_dir(config);
  const std::string identity_id = config.active_identity_id.value_or("personal");
  if (auto ok = check_v4_identity_id(identity_id); !ok) return fail(std::move(ok.error()));
  const fs::path destination = registry / identity_id / "cloud" / "icloud";
  const fs::path unmapped = registry / "_unmapped";
  // Checked before the first move, so that a link in the way stops the run while the registry is
  // untouched.
  for (const fs::path& p : {destination / "photos", destination / "voice", unmapped / "merge-conflicts"})
    if (auto ok = check_no_link_between(registry, p); !ok) return fail(std::move(ok.error()));

  const std::vector<std::string> old_folders = list_old_folders(registry, identity_id);
  const fs::path note = registry.parent_path() / kV4PrimaryNote;
  const std::string noted = read_noted_primary(note);
  std::string primary(primary_folder);
  // The noted primary wins over the one asked for: part of it may be in the destination already,
  // and a second primary would be mixed into it.
  if (!noted.empty() && noted != primary) {
    TV_WARN(kLog, "V4 migration: continuing the started run with primary folder '{}' (asked for '{}')", noted,
            primary);
    primary = noted;
  }
  std::vector<std::string> unmapped_names;
  const auto refusal = primary_refusal(primary, identity_id, old_folders, !noted.empty() && noted == primary);
  if (refusal) TV_WARN(kLog, "V4 migration: primary folder step skipped: {}", *refusal);
  // Noted before the first move, whatever the run moves: a run stopped after its last move but
  // before it is recorded may leave no old folder behind, and only the note keeps it pending.
  const std::string to_note = refusal ? std::string() : primary;
  // An empty note is written too when the primary was refused, because the preview looks only for
  // the note's existence to call the migration pending.
  if (!utils::file_io::entry_exists(note) || noted != to_note)
    if (auto w = utils::atomic_write_file_blocking(note, to_note); !w) return fail(std::move(w.error()));
  if (!refusal && is_real_dir(registry / primary)) {
    if (auto moved =
            move_primary(registry, primary, identity_id, destination, unmapped, unmapped_names, emit);
        !moved)
      return fail(std::move(moved.error()));
  }

  // Follows the primary, so on a clash the primary's copy keeps the name and a differing legacy
  // file goes to merge-conflicts.
  for (std::string_view name : kMediaFolders) {
    const fs::path legacy = registry / name;
    if (!is_real_dir(legacy)) continue;
    if (auto made = utils::file_io::make_dirs(destination / name); !made)
      return fail(std::move(made.error()));
    auto merged =
        merge_folder_tree(legacy, destination / name, identity_id, unmapped / "merge-conflicts" / name);
    if (!merged) return fail(std::move(merged.error()));
    remove_empty_tree(legacy);
  }

  for (const auto& name : old_folders) {
    if (!refusal && name == primary) continue;
    if (!is_real_dir(registry / name)) continue;
    if (auto made = utils::file_io::make_dirs(unmapped); !made) return fail(std::move(made.error()));
    send(emit, "migrating", fmt::format("Moving {} → _unmapped/...", name), false);
    if (auto moved = move_or_merge(registry / name, unmapped / name, unmapped / "merge-conflicts" / name);
        !moved)
      return fail(std::move(moved.error()));
    unmapped_names.push_back(name);
  }

  // Recorded on the configuration as it is now, so a change saved meanwhile is kept.
  auto record = [&](models::AppConfig& c) {
    for (auto& source : c.breadcrumb_sources)
      if (source.identity_id.empty()) source.identity_id = identity_id;
    models::app_config_mark_migration_done(c, kV4MigrationId);
  };
  auto saved = update_app_config(record);
  if (!saved) return fail(std::move(saved.error()));
  // Applied to the caller's copy after the save, so a failed save leaves it without the mark. The
  // note goes last: a kill before that leaves it behind, and remove_recorded_v4_note clears it.
  record(config);
  (void)utils::remove_guarded(note, utils::RemoveWhat::file_or_link);
  return completion_message(primary, identity_id, unmapped_names);
}

// Without the record the note must stay, because it is what a repeated run continues from.
void remove_recorded_v4_note(const models::AppConfig& config) {
  if (!models::app_config_has_migration(config, kV4MigrationId)) return;
  (void)utils::remove_guarded(models::app_config_registry_dir(config).parent_path() / kV4PrimaryNote,
                              utils::RemoveWhat::file_or_link);
}

// Errors in loading the configuration or in saving the identity are returned without an event; the
// other outcomes go through finish, which sends the closing one.
Result<std::string> migrate_vault_to_v4(std::string_view identity_id, std::string_view display_name,
                                        std::string_view primary_folder, const MigrationEventFn& emit) {
  auto loaded = load_app_config();
  if (!loaded) return fail(std::move(loaded.error()));
  // Done once: run again it would make an identity and move the person's notes anew.
  if (models::app_config_has_migration(*loaded, kV4MigrationId))
    return finish(fail(ErrorKind::invalid_input,
                       "the vault is in the current layout already (the migration is recorded as done); "
                       "nothing was moved"),
                  emit);
  // A refused id is never written into the configuration.
  if (auto ok = check_v4_identity_id(identity_id); !ok) return finish(fail(std::move(ok.error())), emit);
  const std::string now = timefmt::config_timestamp_text(timefmt::now());
  // Saved before the move, because run_v4_migration takes the identity from the active id in the
  // returned configuration.
  auto config = update_app_config(
      [&](models::AppConfig& c) { prepare_identity_and_source(c, identity_id, display_name, now); });
  if (!config) return fail(std::move(config.error()));
  send(emit, "preparing", "Preparing migration...", false);
  return finish(run_v4_migration(*config, primary_folder, emit), emit);
}

}  // namespace tavrin::services
