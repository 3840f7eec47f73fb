#include "services/photo_server/photo_lookup.h"

#include <sys/stat.h>

#include "base/log.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_open.h"
#include "services/round_paths.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"
#include "utils/sqlite/connection.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::services::photo_server";

std::optional<utils::sqlite::Connection> open_read_only(const fs::path& db) {
  utils::sqlite::OpenOptions options;
  options.read_only = true;
  auto conn = utils::sqlite::Connection::open(db, options);
  if (!conn) return std::nullopt;
  return std::move(*conn);
}

}  // namespace

std::optional<std::string> indexed_fixture_photo_bytes(const std::string& uuid, const fs::path& index_db,
                                                       const std::vector<models::Identity>& identities) {
  auto db = open_read_only(index_db);
  if (!db) return std::nullopt;
  auto st = db->prepare(
      "SELECT file_path, COALESCE(identity_id, '') FROM registry_items WHERE photo_uuid = ?1 LIMIT 1");
  if (!st || !st->bind_text(1, uuid) || !st->step().value_or(false)) return std::nullopt;
  auto note_path = st->text(0);
  auto identity_id = st->text(1);
  if (!note_path || !identity_id || identity_id->empty()) return std::nullopt;
  const models::Identity* identity = nullptr;
  for (const auto& i : identities)
    if (i.id == *identity_id) identity = &i;
  if (!identity || !identity->demo_dataset_root) return std::nullopt;
  auto text = utils::file_io::read_utf8_text(*note_path);
  if (!text) return std::nullopt;
  auto note = utils::parse_asset_note(*text);
  if (!note || !note->original_filename) return std::nullopt;
  // The note is text a round can write: its `original_filename` is one file name of an era
  // folder, reached beneath the library through no link, never a path of its own.
  if (!is_single_file_name(*note->original_filename)) {
    TV_WARN(kLog, "fixture photo {}: original_filename {:?} is not a file name; nothing is served", uuid,
            *note->original_filename);
    return std::nullopt;
  }
  if (identity->id.empty() || !is_single_file_name(identity->id)) return std::nullopt;
  const fs::path library =
      fs::path(*identity->demo_dataset_root) / "generate" / "photos" / "library" / identity->id;
  std::error_code ec;
  fs::directory_iterator it(library, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path era = it->path().filename();
    struct stat st {};
    auto opened = utils::file_io::open_regular_file_beneath(library, era / *note->original_filename, st);
    if (!opened) {
      // A link on the way is refused, and no other candidate is tried.
      if (utils::leaves_folder(opened.error())) return std::nullopt;
      continue;
    }
    auto bytes = utils::file_io::read_opened_file(*opened, st);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  TV_WARN(kLog, "fixture photo {} ({}) not found under {}", uuid, *note->original_filename, library.string());
  return std::nullopt;
}

std::optional<std::string> indexed_fixture_photo_bytes(const std::string& uuid) {
  auto config = load_app_config();
  if (!config) return std::nullopt;
  return indexed_fixture_photo_bytes(uuid, registry_index_db_path(), config->identities);
}

std::optional<std::string> registry_cloud_identifier_for_photo(const std::string& uuid,
                                                               const fs::path& index_db) {
  auto db = open_read_only(index_db);
  if (!db) return std::nullopt;
  auto st = db->prepare(
      "SELECT cloud_identifier FROM registry_items WHERE photo_uuid = ?1 AND cloud_identifier IS NOT NULL "
      "LIMIT 1");
  if (!st || !st->bind_text(1, uuid) || !st->step().value_or(false)) return std::nullopt;
  auto id = st->optional_text(0);
  if (!id || !*id) return std::nullopt;
  return **id;
}

}  // namespace tavrin::services
