/*
 * Builds the starting configurations of the household and of the demo person as JSON text, and
 * puts the person's on disk. Both start from one set of shared keys, then add their identity, the
 * active identity's id and the feature switches; the person's also gets a photo source. The two
 * text builders touch no file. The writing step makes the vault's folders first and then leaves a
 * configuration that is already there as it is, so it can be called again on the same vault.
 */
#include "services/demo_dataset/household_config.h"

#include <nlohmann/json.hpp>

#include <fmt/core.h>

#include "codec/json_text_sink.h"
#include "services/demo_dataset/demo_identity.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"

namespace tavrin::services::demo {
namespace fs = std::filesystem;
using nlohmann::json;
namespace {

// The keys both configurations share.
json base_config(const fs::path& vault) {
  return json{{"onboarding_complete", true},       {"onboarding_step", 0},
              {"selected_assets", json::array()},  {"photos_permission_granted", false},
              {"full_disk_access_granted", false}, {"tavrin_path", vault.string()}};
}

// The four switches are positional and of one type, so a swapped pair would compile unnoticed:
// photos, transcription, rollups, agent. The other six features are off in both configurations.
json features(bool photos, bool transcribe, bool rollups, bool agent) {
  return json{{"capture_voice_memos", false}, {"capture_photos", photos},
              {"capture_videos", false},      {"capture_time_logs", false},
              {"capture_breadcrumbs", false}, {"transcribe_audio", transcribe},
              {"caption_photos", false},      {"generate_rollups", rollups},
              {"time_reporting", false},      {"claude_code", agent}};
}

}  // namespace

std::string demo_household_config_json(const fs::path& vault, timefmt::Instant created_at) {
  json config = base_config(vault);
  // The array is spelled out so that the single identity is stored as a list of one. Its id must
  // equal `active_identity_id` below, which is why both use the same constant.
  config["identities"] = json::array({json{{"id", kDemoHouseholdSlug},
                                           {"display_name", fmt::format("{} (made up)", kDemoHouseholdName)},
                                           {"created_at", timefmt::config_timestamp_text(created_at)},
                                           {"is_default", true}}});
  config["active_identity_id"] = kDemoHouseholdSlug;
  config["features"] = features(false, false, false, false);
  return codec::dump_json(config, codec::JsonStyle::pretty);
}

std::string demo_person_config_json(const fs::path& vault, const fs::path& dataset_root,
                                    timefmt::Instant created_at) {
  // Formatted once, so the identity and the photo source carry the same time, and the source
  // starts with `last_seen` equal to its creation.
  const auto created = timefmt::config_timestamp_text(created_at);
  json config = base_config(vault);
  config["identities"] = json::array({json{{"id", kDemoPersonId},
                                           {"display_name", fmt::format("{} (Demo)", kDemoPersonName)},
                                           {"created_at", created},
                                           {"is_default", true},
                                           {"demo_dataset_root", dataset_root.string()}}});
  config["active_identity_id"] = kDemoPersonId;
  config["cloud_sources"] = json::array({json{{"id", "icloud"},
                                              {"identity_id", kDemoPersonId},
                                              {"provider", "icloud"},
                                              {"label", "iCloud (demo)"},
                                              {"known_tokens", json::array()},
                                              {"content_types", json::array({"photos"})},
                                              {"created_at", created},
                                              {"last_seen", created}}});
  config["features"] = features(true, true, true, true);
  return codec::dump_json(config, codec::JsonStyle::pretty);
}

Result<> ensure_demo_vault_config(const fs::path& vault, const fs::path& dataset_root,
                                  timefmt::Instant created_at) {
  const fs::path dot_dir = utils::vault_brand_dot_dir(vault);
  // The folders are made on each call, even when the configuration exists, so a missing one comes
  // back. The dot-folder has to be there before the file below can be written into it.
  for (const fs::path& dir : {dot_dir, vault / "Registry", vault / "Notes", vault / "Media"}) {
    if (auto made = utils::file_io::make_dirs(dir); !made)
      return fail(std::move(made.error()).context("could not create " + dir.string()));
  }
  const fs::path config = dot_dir / "config.json";
  // A second call with another `dataset_root` therefore changes nothing in the file: the first
  // root stays until the configuration is removed.
  if (utils::file_io::entry_exists(config)) return {};
  // The application may later keep sign-in tokens in this file.
  return with_context(utils::atomic_write_file_blocking(
                          config, demo_person_config_json(vault, dataset_root, created_at), 0600),
                      "could not write " + config.string());
}

}  // namespace tavrin::services::demo
