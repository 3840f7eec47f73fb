// add_cloud_source, add_device_source, the two removals, and detect_volumes.
#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "decisions/other_editions/naf_records/map_view.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "mcp/tools/config/config_edit.h"
#include "mcp/tools/config/config_tools.h"
#include "models/source_folders.h"
#include "services/agent_session_scope.h"
#include "text/ascii_transliterate.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/files/file_io.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

// Given by add_device_source when the session scope says nobody is attending. The tests compare
// this text word for word.
constexpr std::string_view kUnattendedSourceRefusal =
    "Refused: this session runs with nobody watching, and adding a source is the person's decision. Ask them "
    "with a question card instead.";

// The pointer leads into config's own list and stops being valid once that list grows or shrinks.
// It is null for an unknown id, and the callers here only test for that.
const models::Identity* identity_named(const models::AppConfig& config, std::string_view id) {
  for (const auto& identity : config.identities)
    if (identity.id == id) return &identity;
  return nullptr;
}

// Gathers the ids in use, for next_source_id to choose one that is free. As a template it serves
// the cloud and the device list alike.
template <class Source>
std::vector<std::string> source_ids(const std::vector<Source>& sources) {
  std::vector<std::string> ids;
  ids.reserve(sources.size());
  for (const auto& source : sources) ids.push_back(source.id);
  return ids;
}

// The folder is made before the configuration names it; one that cannot be made is no reason to
// refuse the source, which works without it.
void make_source_folder(const fs::path& folder) {
  (void)utils::file_io::make_dirs(folder);
}

// These texts reach fmt through fmt::runtime, so the compiler does not check them. Only the id is
// passed along: a text with a second placeholder would compile and then throw when used.
struct RemovalTexts {
  std::string_view not_found;  // "{}" the id
  std::string_view removed;
};
constexpr RemovalTexts kCloudRemoval = {"Cloud source '{}' not found", "Removed cloud source '{}'"};
constexpr RemovalTexts kDeviceRemoval = {"Device source '{}' not found", "Removed device source '{}'"};

// Removes every source of the id; a source's folders and notes stay.
template <class Source>
ToolOutcome remove_source(const McpToolServer& server, std::vector<Source> models::AppConfig::*list,
                          const RemovalTexts& texts, const std::string& id) {
  // The pointer to member picks the list, so one body serves both kinds of source and deduces
  // Source from it.
  return edit_config_for_tool(server, [&](models::AppConfig& config) -> ConfigEdit {
    // std::erase_if gives the number of entries removed. Zero means the id is unknown, and the
    // edit is refused without a change.
    if (std::erase_if(config.*list, [&](const Source& source) { return source.id == id; }) == 0)
      return ToolOutcome(error_result(fmt::format(fmt::runtime(texts.not_found), id)));
    return fmt::format(fmt::runtime(texts.removed), id);
  });
}

// The environment is asked first, then the password database for the real user id. A USER that is
// set but empty counts as missing, and when both sources fail the result is empty, which
// volume_roots checks for.
std::string user_name() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) return entry->pw_name;
  return {};
}

}  // namespace

// Transliteration comes before the slug so that accented letters survive as plain ones: "Ärlig
// Disk" gives "arlig-disk". A name with no letters or digits, as "!!", gives an empty slug, and
// callers that build a folder from it must check for that.
std::string device_slug(std::string_view name) {
  return decisions::slugify(text::to_ascii_transliteration(name));
}

ToolOutcome add_cloud_source_tool(const McpToolServer& server, const AddCloudSourceParams& params) {
  return edit_config_for_tool(server, [&](models::AppConfig& config) -> ConfigEdit {
    // An identity must exist before a source can point to it, since the listing shows sources only
    // under their identity.
    if (!identity_named(config, params.identity_id))
      return ToolOutcome(error_result(fmt::format("Identity '{}' not found", params.identity_id)));
    // Both values become parts of a path. The identity id is checked even though it was found in
    // the configuration, because that does not prove it went through create_identity_tool. When
    // both are unusable, the identity's refusal is the one returned.
    for (auto refusal : {folder_name_refusal("identity id", params.identity_id),
                         folder_name_refusal("provider", params.provider)})
      if (refusal) return ToolOutcome(error_result(std::move(*refusal)));

    // The clock is read once, so created_at and last_seen of a new source are exactly equal.
    const std::string now = timefmt::config_timestamp_text(timefmt::now());
    models::CloudSource source;
    // Takes the smallest free number for the provider: with icloud-1 removed and icloud-2 still
    // there, the next source is icloud-1 again.
    source.id = next_source_id(params.provider, source_ids(config.cloud_sources));
    source.identity_id = params.identity_id;
    source.provider = params.provider;
    source.label = params.label;
    source.content_types = params.content_types.value_or(std::vector<std::string>{});
    source.created_at = now;
    source.last_seen = now;
    // The folder follows the identity and the provider, not the numbered id, so icloud-1 and
    // icloud-2 of one identity share a single folder.
    const fs::path folder = server.registry_dir / *models::cloud_source_folder(source);
    make_source_folder(folder);
    // The answer must be built before the push_back below, which moves the source away and leaves
    // its texts unspecified.
    std::string answer = fmt::format("Added cloud source '{}' ({}) to identity '{}'\nRegistry path: {}",
                                     source.label, source.id, source.identity_id, folder.string());
    config.cloud_sources.push_back(std::move(source));
    return answer;
  });
}

ToolOutcome add_device_source_tool(const McpToolServer& server, const AddDeviceSourceParams& params) {
  return edit_config_for_tool(server, [&](models::AppConfig& config) -> ConfigEdit {
    // Comes before every other check, so an unattended session gets the same refusal whether or
    // not its parameters make sense.
    if (services::agent_session_scope().unattended)
      return ToolOutcome(error_result(std::string(kUnattendedSourceRefusal)));
    if (!identity_named(config, params.identity_id))
      return ToolOutcome(error_result(fmt::format("Identity '{}' not found", params.identity_id)));
    if (auto refusal = folder_name_refusal("identity id", params.identity_id))
      return ToolOutcome(error_result(std::move(*refusal)));

    const std::string now = timefmt::config_timestamp_text(timefmt::now());
    models::DeviceSource source;
    // The slug serves as the folder name and as the stem of the id. "Backup Disk 2!" becomes
    // "backup-disk-2", and its first source id is "backup-disk-2-1".
    source.device_name = device_slug(params.device_name);
    // A name of separators only would put the partitions straight into devices/.
    if (source.device_name.empty())
      return ToolOutcome(error_result(fmt::format(
          "The device name '{}' has no letters or digits to name its folder.", params.device_name)));
    source.id = next_source_id(source.device_name, source_ids(config.device_sources));
    source.identity_id = params.identity_id;
    source.label = params.label;
    // All partitions are checked and renamed before any folder is made. A bad second name thus
    // refuses the source without leaving a folder for the first. Only the name is turned into a
    // slug; mount point and volume id are kept as given.
    for (const auto& given : params.partitions) {
      models::Partition partition{device_slug(given.name), given.mount_point, given.volume_uuid};
      if (partition.name.empty())
        return ToolOutcome(error_result(
            fmt::format("The partition name '{}' has no letters or digits to name its folder.", given.name)));
      source.partitions.push_back(std::move(partition));
    }
    source.created_at = now;
    source.last_seen = now;

    // A source without partitions is accepted: the loop makes no folder and the answer ends right
    // after "Registry paths:".
    std::string paths;
    for (const auto& partition : source.partitions) {
      const fs::path folder = server.registry_dir / *models::device_partition_folder(source, partition);
      make_source_folder(folder);
      if (!paths.empty()) paths += '\n';
      paths += "  - " + folder.string();
    }
    std::string answer = fmt::format("Added device source '{}' ({}) to identity '{}'\nRegistry paths:\n{}",
                                     source.label, source.id, source.identity_id, paths);
    config.device_sources.push_back(std::move(source));
    return answer;
  });
}

ToolOutcome remove_cloud_source_tool(const McpToolServer& server, const RemoveSourceParams& params) {
  return remove_source(server, &models::AppConfig::cloud_sources, kCloudRemoval, params.source_id);
}

ToolOutcome remove_device_source_tool(const McpToolServer& server, const RemoveSourceParams& params) {
  return remove_source(server, &models::AppConfig::device_sources, kDeviceRemoval, params.source_id);
}

// Lists the usual mount places on Linux: the two folders per user that desktop sessions use, then
// /mnt for mounts made by hand. Nothing here checks that they exist; detect_volumes_in copes with
// those that do not.
std::vector<fs::path> volume_roots() {
  std::vector<fs::path> roots;
  // The name becomes one path component. An empty one would point at /media itself and one with a
  // slash at some deeper folder, so in both cases only /mnt is searched.
  if (const std::string user = user_name(); !user.empty() && user.find('/') == std::string::npos) {
    roots.push_back(fs::path("/media") / user);
    roots.push_back(fs::path("/run/media") / user);
  }
  roots.emplace_back("/mnt");
  return roots;
}

ToolOutcome detect_volumes_tool(const McpToolServer& server) {
  return detect_volumes_in(server, volume_roots());
}

// Takes the roots as a parameter, which lets the tests list folders of their own instead of the
// machine's. It reads the configuration and does not change it.
ToolOutcome detect_volumes_in(const McpToolServer& server, const std::vector<fs::path>& roots) {
  auto read = read_config_for_tool(server.config_path);
  if (auto* error = std::get_if<ProtocolError>(&read)) return std::move(*error);
  const auto& config = std::get<models::AppConfig>(read);
  // The mount point is compared as text: a stored "/mnt/Disk/" does not match "/mnt/Disk". A
  // partition without a mount point matches nothing.
  auto configured = [&](const std::string& mount) {
    for (const auto& source : config.device_sources)
      for (const auto& partition : source.partitions)
        if (partition.mount_point == mount) return true;
    return false;
  };

  std::string lines;
  for (const auto& root : roots) {
    // The error code forms keep a missing or failing folder from throwing. An error while stepping
    // ends the list for this root only, and the next root is still read.
    std::error_code ec;
    fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // A root this system does not have lists nothing.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code kind_ec;
      // The check follows symbolic links, so a link to a folder is listed like a folder. An entry
      // whose kind cannot be found out gives false and is skipped.
      if (!it->is_directory(kind_ec)) continue;
      const std::string raw_name = it->path().filename().string();
      const std::string name = text::is_valid_utf8(raw_name) ? raw_name : std::string();
      // These are the usual names of the macOS startup disk and its data volume, which are not
      // external volumes.
      if (name == "Macintosh HD" || name == "Macintosh HD - Data") continue;
      const std::string full = it->path().string();
      lines += fmt::format("- **{}** \u2014 `{}` [{}]\n", name, full,
                           configured(full) ? "\u2713 configured" : "\u25cb not configured");
    }
  }
  // The heading is always sent; this line stands in for the list when no root had a folder to
  // show.
  if (lines.empty()) lines = "No external volumes detected.\n";
  return text_result("## Detected Volumes\n\n" + lines);
}

}  // namespace tavrin::mcp
