/*
 * Deletes photo notes of a demo identity, and their index rows, when the fixture manifest no
 * longer lists them. The manifest's file names are turned into photo ids, the identity's indexed
 * photos are compared with that set, and those not in it are retired. Each retired path must then
 * lie inside the identity's own registry folder before anything is removed. The index lock is held
 * only while the rows are listed, not during the deletions.
 */
#include "daemon/startup/demo_photo_prune.h"

#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "integrations/photos/fixture_photos.h"
#include "models/source_folders.h"
#include "services/path_guard.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "text/utf8.h"

namespace tavrin::daemon {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "tavrin::cli::demo_photo_prune";
// Photos without an id are left out, because there is nothing to compare with the manifest.
constexpr std::string_view kRetiredQuery =
    "SELECT file_path, photo_uuid FROM registry_items\n"
    "         WHERE item_type = 'photo' AND photo_uuid IS NOT NULL AND identity_id = ?1";

// The identity's rows whose photo id the manifest no longer lists. Rows that are not both
// UTF-8 text are passed over; a failing step ends the listing with what was found so far.
Result<std::vector<std::string>> retired_paths(const services::RegistryIndex& index,
                                               std::string_view identity_id,
                                               const std::unordered_set<std::string>& current) {
  // Held until the function returns, so the statement reads under the lock while the caller
  // deletes without it.
  auto lock = index.lock();
  auto stmt = lock.db().prepare(kRetiredQuery);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind_text(1, identity_id); !b) return fail(std::move(b.error()));
  std::vector<std::string> out;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    auto path = stmt->text(0);
    auto uuid = stmt->text(1);
    if (!path || !uuid || !text::is_valid_utf8(*path) || !text::is_valid_utf8(*uuid)) continue;
    if (!current.contains(*uuid)) out.push_back(std::move(*path));
  }
  return out;
}

}  // namespace

Result<std::uint64_t> prune_retired_demo_photos(const fs::path& demo_root, std::string_view identity_id,
                                                const services::RegistryIndex& index) {
  auto manifest = integrations::photos::load_photos_fixture_manifest(demo_root, identity_id);
  // With an empty set of current ids every photo of the identity would look retired, so an
  // unreadable or empty manifest ends the work here.
  if (!manifest || manifest->empty()) return 0;
  std::unordered_set<std::string> current;
  // Rows store the id derived from the file name, not the name itself, so the manifest's names go
  // through the same derivation.
  for (const auto& entry : *manifest) current.insert(integrations::photos::photo_fixture_uuid(entry.file));

  auto retired = retired_paths(index, identity_id, current);
  if (!retired) return fail(std::move(retired.error()));

  // A row's path comes from the index, which any note can reach; deleting must stay inside the
  // demo identity's folder.
  std::optional<std::string> own_folder;
  // An identity id that is not a plain folder name leaves own_folder unset, and then every retired
  // row counts as outside and nothing is deleted.
  if (models::is_plain_folder_name(identity_id))
    own_folder =
        services::normalize_path_lexically((index.registry_dir / std::string(identity_id)).string(), false);

  std::uint64_t removed = 0;
  std::uint64_t outside = 0;
  for (const auto& path : *retired) {
    // For identity demo, <registry>/demo/../../diary.md begins with the right folder but resolves
    // above the registry, so it is left alone.
    if (!own_folder || !services::path_stays_within(path, *own_folder)) {
      ++outside;
      continue;
    }
    std::error_code ec;
    // The error_code form does not throw. A note already gone from disk is no error, and its index
    // row is still handed on for deletion.
    fs::remove(path, ec);
    (void)services::registry_delete_item(index, path);
    ++removed;
  }
  // One warning with the count, however many rows were passed over.
  if (outside > 0)
    TV_WARN(kLog, "Demo photo prune: left {} retired rows alone because their notes lie outside {}", outside,
            (index.registry_dir / std::string(identity_id)).string());
  if (removed > 0)
    TV_INFO(kLog, "Demo photo prune: removed {} assets retired from the {} manifest", removed, identity_id);
  return removed;
}

}  // namespace tavrin::daemon
