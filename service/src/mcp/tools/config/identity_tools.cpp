// list_identities, create_identity and set_active_identity.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "codec/debug_text.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "mcp/tools/config/config_edit.h"
#include "mcp/tools/config/config_tools.h"
#include "time/rfc3339.h"
#include "utils/kebab_slug.h"

namespace tavrin::mcp {

namespace {

// Ids are compared byte for byte, so "ANA" does not match "ana". Creation refuses when this is
// true and activation refuses when it is false.
bool has_identity(const models::AppConfig& config, std::string_view id) {
  return std::any_of(config.identities.begin(), config.identities.end(),
                     [&](const models::Identity& identity) { return identity.id == id; });
}

// Partitions keep their stored order and are joined with commas, as "main (/media/bo/Disk), spare
// (not mounted)". A source without partitions gives an empty text.
std::string partitions_text(const models::DeviceSource& source) {
  std::string out;
  for (const auto& partition : source.partitions) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} ({})", partition.name, partition.mount_point.value_or("not mounted"));
  }
  return out;
}

std::string identities_text(const models::AppConfig& config) {
  std::string out = "## Identities\n\n";
  if (config.identities.empty())
    return out + "No identities configured. Use `create_identity` to create one.\n";
  for (const auto& identity : config.identities) {
    // The mark is worked out from the configuration's single active id, so no identity carries a
    // flag of its own that could disagree with it.
    const bool active = config.active_identity_id == identity.id;
    out += fmt::format("### {} ({}){}\n", identity.display_name, identity.id, active ? " \u2726 ACTIVE" : "");
    out += fmt::format("Created: {}\n\n", identity.created_at);
    std::string cloud;
    // Both source lists are scanned again for each identity. A source whose identity_id matches no
    // configured identity therefore appears nowhere in the answer.
    for (const auto& source : config.cloud_sources)
      if (source.identity_id == identity.id)
        cloud += fmt::format("- {} ({}) \u2014 {} | tokens: {} historical\n", source.label, source.id,
                             source.provider, source.known_tokens.size());
    // The heading is added only once there are lines for it, so an identity without cloud sources
    // shows no empty section. Devices follow the same rule.
    if (!cloud.empty()) out += "**Cloud Sources:**\n" + cloud + "\n";
    std::string devices;
    for (const auto& source : config.device_sources)
      if (source.identity_id == identity.id)
        devices += fmt::format("- {} ({}) \u2014 partitions: {}\n", source.label, source.id,
                               partitions_text(source));
    if (!devices.empty()) out += "**Device Sources:**\n" + devices + "\n";
  }
  return out;
}

}  // namespace

ToolOutcome list_identities_tool(const McpToolServer& server) {
  auto read = read_config_for_tool(server.config_path);
  // A configuration that cannot be read goes back as the protocol error itself, not as a text
  // result.
  if (auto* error = std::get_if<ProtocolError>(&read)) return std::move(*error);
  return text_result(identities_text(std::get<models::AppConfig>(read)));
}

ToolOutcome create_identity_tool(const McpToolServer& server, const CreateIdentityParams& params) {
  // The callback answers in one of two ways: a ToolOutcome refuses the edit and leaves the file as
  // it was, a plain string is the answer to a finished change. Refusals must therefore come before
  // config is touched.
  return edit_config_for_tool(server, [&](models::AppConfig& config) -> ConfigEdit {
    // The id names the identity's folders under the Registry.
    if (auto refusal = folder_name_refusal("identity id", params.id))
      return ToolOutcome(error_result(*refusal));
    // A line break or an outer space would make a folder no one can tell from its neighbour.
    if (!utils::is_kebab_slug(params.id))
      return ToolOutcome(error_result(fmt::format(
          "The identity id {} is not a slug: use 1 to 64 lower-case letters and digits, in words joined "
          "by single hyphens, as \"anna-personal\".",
          codec::debug_quoted(params.id))));
    if (has_identity(config, params.id))
      return ToolOutcome(error_result(fmt::format("Identity '{}' already exists", params.id)));
    // This has to be read before the push_back below, after which the list is no longer empty.
    const bool first = config.identities.empty();
    models::Identity identity;
    identity.id = params.id;
    identity.display_name = params.display_name;
    identity.created_at = timefmt::config_timestamp_text(timefmt::now());
    identity.is_default = first;
    identity.demo_dataset_root = params.demo_dataset_root;
    config.identities.push_back(std::move(identity));
    // The first identity becomes active even when set_active is false, so a configuration with
    // identities created here starts with an active one. Later ones take over unless they pass
    // false; leaving set_active out counts as true.
    if (first || params.set_active.value_or(true)) config.active_identity_id = params.id;
    return fmt::format("Created identity '{}' ({}){}", params.display_name, params.id,
                       first ? " \u2014 set as active" : "");
  });
}

ToolOutcome set_active_identity_tool(const McpToolServer& server, const SetActiveIdentityParams& params) {
  return edit_config_for_tool(server, [&](models::AppConfig& config) -> ConfigEdit {
    // Without this check the active id could name nobody, and the listing would mark no identity
    // as active.
    if (!has_identity(config, params.id))
      return ToolOutcome(error_result(fmt::format("Identity '{}' not found", params.id)));
    config.active_identity_id = params.id;
    return fmt::format("Active identity set to '{}'", params.id);
  });
}

}  // namespace tavrin::mcp
