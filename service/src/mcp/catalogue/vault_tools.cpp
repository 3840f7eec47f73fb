// The first part of the catalogue: the registry's searches, the vault's sync and the app's logs.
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

// Adds 15 entries to the caller's table: seven core, seven life and one transcription,
// interleaved, so the group tag and not the position tells where a tool belongs. As in
// add_round_tools, with_body is for tools with a parameter record and plain for those without. The
// bodies here are either passed bare or wrapped in at_once; none uses blocking_body.
void add_vault_tools(ToolTable& t) {
  // Passed bare, like the other entries here without at_once. When a body's signature changes,
  // check which of the two forms its entry needs.
  with_body<QueryAssetsParams>(t, G::core, "query_assets", texts::query_assets_description(), query_assets);
  with_body<MonthTimelineParams>(t, G::life, "month_timeline", texts::month_timeline_description(),
                                 month_timeline);
  // The record is named for the entry and again for at_once, and the two must agree with what
  // get_asset_tool takes.
  with_body<GetAssetParams>(t, G::core, "get_asset", texts::get_asset_description(),
                            at_once<GetAssetParams, get_asset_tool>);
  // Without a record at_once takes the function alone, and the description is made a std::string
  // for plain.
  plain(t, G::core, "get_stats", std::string(texts::get_stats_description()), at_once<get_stats_tool>);
  // The one entry here outside core and life.
  with_body<SearchTranscriptionsParams>(t, G::transcription, "search_transcriptions",
                                        texts::search_transcriptions_description(),
                                        search_transcriptions_tool);
  with_body<ListRecentItemsParams>(t, G::core, "list_recent_items", texts::list_recent_items_description(),
                                   list_recent_items_tool);
  plain(t, G::core, "get_pending_items", std::string(texts::get_pending_items_description()),
        get_pending_items_tool);
  // VaultSyncParams has no fields, yet the tool goes through with_body and not plain, so it still
  // has a record: an object with stray members such as {"dry":true} reads as one.
  with_body<VaultSyncParams>(t, G::core, "vault_sync", texts::vault_sync_description(), vault_sync);
  with_body<ReadAppLogsParams>(t, G::core, "read_app_logs", texts::read_app_logs_description(),
                               at_once<ReadAppLogsParams, read_app_logs_tool>);
  with_body<SearchByPersonParams>(t, G::life, "search_by_person", texts::search_by_person_description(),
                                  at_once<SearchByPersonParams, search_by_person_tool>);
  with_body<SearchByLocationParams>(t, G::life, "search_by_location", texts::search_by_location_description(),
                                    at_once<SearchByLocationParams, search_by_location_tool>);
  // Takes no arguments, unlike search_by_person above, hence plain and the single-argument
  // at_once.
  plain(t, G::life, "get_people_stats", std::string(texts::get_people_stats_description()),
        at_once<get_people_stats_tool>);
  plain(t, G::life, "get_location_stats", std::string(texts::get_location_stats_description()),
        at_once<get_location_stats_tool>);
  with_body<SearchOcrParams>(t, G::life, "search_ocr", texts::search_ocr_description(),
                             at_once<SearchOcrParams, search_ocr_tool>);
  with_body<SearchCaptionsParams>(t, G::life, "search_captions", texts::search_captions_description(),
                                  at_once<SearchCaptionsParams, search_captions_tool>);
}

}  // namespace tavrin::mcp::catalogue
