// The vault, configuration and app tools: the registry's searches, the vault's files, the
// configuration and its identities and sources, the app's logs and views, the run's end.
#include <string>
#include <utility>

#include "mcp/catalogue/catalogue_entries.h"
#include "mcp/config_tool_params.h"
#include "mcp/desktop_tool_params.h"
#include "mcp/search_tool_params.h"
#include "mcp/tool_support/blocking_body.h"
#include "mcp/tools/app_view/app_view_tools.h"
#include "mcp/tools/config/config_tools.h"
#include "mcp/tools/file_tools.h"
#include "mcp/tools/query_assets.h"
#include "mcp/tools/registry_search.h"
#include "mcp/tools/run_end.h"
#include "mcp/tools/service_views/service_view_tools.h"
#include "mcp/tools/time/time_tools.h"
#include "texts/embedded_texts.h"

namespace tavrin::mcp::catalogue {

void add_vault_tools(ToolTable& t) {
  with_body<QueryAssetsParams>(t, G::core, "query_assets", texts::query_assets_description(), query_assets);
  with_body<GetAssetParams>(t, G::core, "get_asset", texts::get_asset_description(),
                            at_once<GetAssetParams, get_asset_tool>);
  plain(t, G::core, "get_stats", std::string(texts::get_stats_description()), at_once<get_stats_tool>);
  with_body<ListRecentItemsParams>(t, G::core, "list_recent_items", texts::list_recent_items_description(),
                                   list_recent_items_tool);
  plain(t, G::core, "get_pending_items", std::string(texts::get_pending_items_description()),
        get_pending_items_tool);
  with_body<VaultSyncParams>(t, G::core, "vault_sync", texts::vault_sync_description(), vault_sync);
  with_body<ReadAppLogsParams>(t, G::core, "read_app_logs", texts::read_app_logs_description(),
                               at_once<ReadAppLogsParams, read_app_logs_tool>);
  plain(t, G::identities, "list_identities", std::string(texts::list_identities_description()),
        at_once<list_identities_tool>);
  with_body<CreateIdentityParams>(t, G::identities, "create_identity", texts::create_identity_description(),
                                  at_once<CreateIdentityParams, create_identity_tool>);
  with_body<AddCloudSourceParams>(t, G::identities, "add_cloud_source", texts::add_cloud_source_description(),
                                  at_once<AddCloudSourceParams, add_cloud_source_tool>);
  with_body<AddDeviceSourceParams>(t, G::identities, "add_device_source",
                                   texts::add_device_source_description(),
                                   at_once<AddDeviceSourceParams, add_device_source_tool>);
  plain(t, G::identities, "detect_volumes", std::string(texts::detect_volumes_description()),
        at_once<detect_volumes_tool>);
  with_body<RemoveSourceParams>(t, G::identities, "remove_cloud_source",
                                texts::remove_cloud_source_description(),
                                at_once<RemoveSourceParams, remove_cloud_source_tool>);
  with_body<RemoveSourceParams>(t, G::identities, "remove_device_source",
                                texts::remove_device_source_description(),
                                at_once<RemoveSourceParams, remove_device_source_tool>);
  with_body<SetActiveIdentityParams>(t, G::identities, "set_active_identity",
                                     texts::set_active_identity_description(),
                                     at_once<SetActiveIdentityParams, set_active_identity_tool>);
  with_body<UpdateConfigParams>(t, G::core, "update_config", texts::update_config_description(),
                                at_once<UpdateConfigParams, update_config_tool>);
  with_body<ExplorePathParams>(t, G::core, "explore_path", texts::explore_path_description(), explore_path);
  with_body<EvalFrontendParams>(t, G::frontend, "eval_frontend", texts::eval_frontend_description(),
                                at_once<EvalFrontendParams, eval_frontend_tool>);
  plain(t, G::frontend, "screenshot_frontend", std::string(texts::screenshot_frontend_description()),
        screenshot_frontend);
  with_body<FindVaultFilesParams>(t, G::core, "find_vault_files", texts::find_vault_files_description(),
                                  find_vault_files);
  plain(t, G::core, "signal_run_complete", std::string(texts::signal_run_complete_description()),
        blocking_body<run_signal_run_complete>);
  with_body<ParseTslogParams>(t, G::time_logs, "parse_tslog", texts::parse_tslog_description(), parse_tslog);
  plain(t, G::core, "get_config", std::string(texts::get_config_description()), at_once<get_config_tool>);
  with_body<SetLanguageParams>(t, G::core, "set_language", texts::set_language_description(),
                               at_once<SetLanguageParams, set_language_tool>);
}

}  // namespace tavrin::mcp::catalogue
