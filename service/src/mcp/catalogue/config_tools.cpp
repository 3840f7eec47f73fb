// The second part of the catalogue: identities and sources, the configuration, the app's views,
// photos, the vault's files and the run's end.
#include <string>
#include <utility>

#include "mcp/catalogue/catalogue_entries.h"
#include "mcp/config_tool_params.h"
#include "mcp/desktop_tool_params.h"
#include "mcp/extract_tool_params.h"
#include "mcp/map_tool_params.h"
#include "mcp/other_editions/maps/map_tools.h"
#include "mcp/period_close_tool_params.h"
#include "mcp/question_tool_params.h"
#include "mcp/search_tool_params.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/blocking_body.h"
#include "mcp/tools/app_view/app_view_tools.h"
#include "mcp/tools/books_sets.h"
#include "mcp/tools/config/config_tools.h"
#include "mcp/tools/entities.h"
#include "mcp/tools/favours/favour_tools.h"
#include "mcp/tools/file_tools.h"
#include "mcp/tools/period_close.h"
#include "mcp/tools/photos/photo_tools.h"
#include "mcp/tools/query_assets.h"
#include "mcp/tools/questions.h"
#include "mcp/tools/registry_search.h"
#include "mcp/tools/reports/bug_report_tools.h"
#include "mcp/tools/rounds/round_tools.h"
#include "mcp/tools/run_end.h"
#include "mcp/tools/service_views/service_view_tools.h"
#include "mcp/tools/time/time_tools.h"
#include "texts/embedded_texts.h"

namespace tavrin::mcp::catalogue {

// Runs after add_vault_tools and before add_questions_tools, and that order shows in tools/list.
// Nearly all the identity and configuration rows use at_once, whereas the photo rows pass their
// handlers directly.
void add_config_tools(ToolTable& t) {
  // This is the at_once form with a single template argument, for a body that takes nothing but
  // the server.
  plain(t, G::identities, "list_identities", std::string(texts::list_identities_description()),
        at_once<list_identities_tool>);
  // With a record, at_once takes the parameters by value, so they live in the coroutine's frame
  // for the whole call. The server is held by reference and has to outlive the task.
  with_body<CreateIdentityParams>(t, G::identities, "create_identity", texts::create_identity_description(),
                                  at_once<CreateIdentityParams, create_identity_tool>);
  with_body<AddCloudSourceParams>(t, G::identities, "add_cloud_source", texts::add_cloud_source_description(),
                                  at_once<AddCloudSourceParams, add_cloud_source_tool>);
  with_body<AddDeviceSourceParams>(t, G::identities, "add_device_source",
                                   texts::add_device_source_description(),
                                   at_once<AddDeviceSourceParams, add_device_source_tool>);
  // at_once contains no suspension point, so the thread that resumes the task is occupied until
  // detect_volumes_tool returns.
  plain(t, G::identities, "detect_volumes", std::string(texts::detect_volumes_description()),
        at_once<detect_volumes_tool>);
  // This tool and the next share RemoveSourceParams and so offer clients the same input schema;
  // only the body differs. A field added for one of them appears in both.
  with_body<RemoveSourceParams>(t, G::identities, "remove_cloud_source",
                                texts::remove_cloud_source_description(),
                                at_once<RemoveSourceParams, remove_cloud_source_tool>);
  with_body<RemoveSourceParams>(t, G::identities, "remove_device_source",
                                texts::remove_device_source_description(),
                                at_once<RemoveSourceParams, remove_device_source_tool>);
  with_body<SetActiveIdentityParams>(t, G::identities, "set_active_identity",
                                     texts::set_active_identity_description(),
                                     at_once<SetActiveIdentityParams, set_active_identity_tool>);
  // From here the group varies from row to row, so a row copied from above needs its group checked
  // as well as its name.
  with_body<UpdateConfigParams>(t, G::core, "update_config", texts::update_config_description(),
                                at_once<UpdateConfigParams, update_config_tool>);
  // explore_path goes in bare because it is a handler already. at_once would not accept one, as it
  // requires a function that returns a plain ToolOutcome.
  with_body<ExplorePathParams>(t, G::core, "explore_path", texts::explore_path_description(), explore_path);
  with_body<EvalFrontendParams>(t, G::frontend, "eval_frontend", texts::eval_frontend_description(),
                                at_once<EvalFrontendParams, eval_frontend_tool>);
  // Here plain receives a bare handler, which shows that the two choices are separate: plain or
  // with_body depends on the parameters, the adapter on how the body runs.
  plain(t, G::frontend, "screenshot_frontend", std::string(texts::screenshot_frontend_description()),
        screenshot_frontend);
  with_body<AttachPhotoParams>(t, G::life, "attach_photo", texts::attach_photo_description(), attach_photo);
  // The single and the plural tool have a record each, so a change to the parameters of one leaves
  // the schema of the other as it was.
  with_body<AttachPhotosParams>(t, G::life, "attach_photos", texts::attach_photos_description(),
                                attach_photos);
  with_body<RevealInPhotosParams>(t, G::life, "reveal_in_photos", texts::reveal_in_photos_description(),
                                  reveal_in_photos);
  with_body<ExportAssetParams>(t, G::life, "export_asset", texts::export_asset_description(), export_asset);
  with_body<FindVaultFilesParams>(t, G::core, "find_vault_files", texts::find_vault_files_description(),
                                  find_vault_files);
  // Takes no parameters, so a caller cannot pass a result or a reason along with the signal:
  // anything it sends is ignored.
  plain(t, G::core, "signal_run_complete", std::string(texts::signal_run_complete_description()),
        blocking_body<run_signal_run_complete>);
}

}  // namespace tavrin::mcp::catalogue
