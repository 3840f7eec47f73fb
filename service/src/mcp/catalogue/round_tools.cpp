// The map family (withheld from agents in this edition) and the rounds: starting, scheduling and
// messaging them, their status and their review.
#include <string>
#include <utility>

#include "mcp/catalogue/catalogue_entries.h"
#include "mcp/desktop_tool_params.h"
#include "mcp/map_tool_params.h"
#include "mcp/period_close_tool_params.h"
#include "mcp/tool_support/blocking_body.h"
#include "mcp/tools/favours/favour_tools.h"
#include "mcp/tools/maps/map_tools.h"
#include "mcp/tools/rounds/round_tools.h"
#include "mcp/tools/service_views/service_view_tools.h"
#include "texts/embedded_texts.h"

namespace tavrin::mcp::catalogue {

namespace {

// The studio brief starts the studio's session through whatever body the table holds for the
// round tool.
boost::asio::awaitable<ToolOutcome> run_studio_brief(const McpToolServer& server, StudioBriefParams params) {
  return studio_brief(server, std::move(params));
}

}  // namespace

void add_round_tools(ToolTable& t) {
  with_body<NafMapParams>(t, G::maps, "naf_map", texts::naf_map_description(),
                          blocking_body<NafMapParams, naf_map_tool>);
  with_body<CreateMapParams>(t, G::maps, "create_map", texts::create_map_description(),
                             blocking_body<CreateMapParams, create_map_tool>);
  with_body<CreateStudioParams>(t, G::maps, "create_studio", texts::create_studio_description(),
                                blocking_body<CreateStudioParams, create_studio_tool>);
  with_body<StudioBriefParams>(t, G::maps, "studio_brief", texts::studio_brief_description(),
                               RecordHandler<StudioBriefParams>(run_studio_brief));
  with_body<ArchiveMapParams>(t, G::maps, "archive_map", texts::archive_map_description(),
                              blocking_body<ArchiveMapParams, archive_map_tool>);
  with_body<NafReviewParams>(t, G::maps, "naf_review", texts::naf_review_description(),
                             blocking_body<NafReviewParams, naf_review_tool>);
  with_body<NafCompaniesParams>(t, G::maps, "naf_companies", texts::naf_companies_description(),
                                naf_companies);
  with_body<TriggerDreamerParams>(t, G::core, "trigger_dreamer", texts::trigger_dreamer_description(),
                                  trigger_dreamer);
  with_body<ScheduleRoundParams>(t, G::core, "schedule_round", texts::schedule_round_description(),
                                 blocking_body<ScheduleRoundParams, run_schedule_round>);
  with_body<RoundStatusParams>(t, G::core, "round_status", texts::round_status_description(),
                               blocking_body<RoundStatusParams, run_round_status>);
  with_body<OpenReviewParams>(t, G::core, "open_review", texts::open_review_description(), open_review);
  with_body<SendDreamerMessageParams>(t, G::core, "send_dreamer_message",
                                      texts::send_dreamer_message_description(), send_dreamer_message);
}

}  // namespace tavrin::mcp::catalogue
