// The fourth part of the catalogue: the map family (withheld from agents in this edition), the
// books, the rounds and captions.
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

namespace {

// The studio brief starts the studio's session through whatever body the table holds for the
// round tool.
boost::asio::awaitable<ToolOutcome> run_studio_brief(const McpToolServer& server, StudioBriefParams params) {
  // This is a plain function and not a coroutine: without co_await or co_return it hands back the
  // awaitable that studio_brief gives. It pins the signature to a server and a record, the shape
  // that the table entry below wraps in a RecordHandler. The record is moved on, so params must
  // not be read after this call.
  return studio_brief(server, std::move(params));
}

}  // namespace

// Adds 23 entries to the caller's table from top to bottom: seven maps, eight books, then a mix of
// core, transcription and life. A tool with arguments goes through with_body and names its record
// type; a tool without goes through plain. The last argument is the code that runs, either a
// function wrapped in blocking_body or one passed bare. No condition guards the calls, so the map
// tools are added like the rest and G::maps is the one mark that sets them apart here.
void add_round_tools(ToolTable& t) {
  // The record type stands twice, for the entry and for the body, and both must be the type the
  // body function takes. The tool name is a string that the compiler does not compare with the
  // description function. The entries keep to one pattern, the tool name plus _description, so
  // rename the two together.
  with_body<NafMapParams>(t, G::maps, "naf_map", texts::naf_map_description(),
                          blocking_body<NafMapParams, naf_map_tool>);
  with_body<CreateMapParams>(t, G::maps, "create_map", texts::create_map_description(),
                             blocking_body<CreateMapParams, create_map_tool>);
  with_body<CreateStudioParams>(t, G::maps, "create_studio", texts::create_studio_description(),
                                blocking_body<CreateStudioParams, create_studio_tool>);
  // Wrapped in RecordHandler and not in blocking_body, since run_studio_brief already returns an
  // awaitable ToolOutcome.
  with_body<StudioBriefParams>(t, G::maps, "studio_brief", texts::studio_brief_description(),
                               RecordHandler<StudioBriefParams>(run_studio_brief));
  with_body<ArchiveMapParams>(t, G::maps, "archive_map", texts::archive_map_description(),
                              blocking_body<ArchiveMapParams, archive_map_tool>);
  with_body<NafReviewParams>(t, G::maps, "naf_review", texts::naf_review_description(),
                             blocking_body<NafReviewParams, naf_review_tool>);
  // Passed bare, without the blocking_body that the map entries ending in _tool have.
  with_body<NafCompaniesParams>(t, G::maps, "naf_companies", texts::naf_companies_description(),
                                naf_companies);
  // Callers know the tool by the string, while the function behind it carries a run_ prefix, so
  // the C++ name can change without changing the tool.
  with_body<PeriodCloseRoundParams>(t, G::books, "period_close_write_round",
                                    texts::period_close_write_round_description(),
                                    blocking_body<PeriodCloseRoundParams, run_period_close_write_round>);
  // With no record to name, blocking_body takes the function as its single template argument. The
  // text is turned into a std::string here, whereas the with_body calls pass on what the texts
  // function returns.
  plain(t, G::books, "period_close_list_books", std::string(texts::period_close_list_books_description()),
        blocking_body<run_period_close_list_books>);
  with_body<PeriodCloseCreateBooksParams>(
      t, G::books, "period_close_create_books", texts::period_close_create_books_description(),
      blocking_body<PeriodCloseCreateBooksParams, run_period_close_create_books>);
  plain(t, G::books, "list_sets", std::string(texts::list_sets_description()), blocking_body<run_list_sets>);
  with_body<CreateSetParams>(t, G::books, "create_set", texts::create_set_description(),
                             blocking_body<CreateSetParams, run_create_set>);
  with_body<PeriodCloseRecordParams>(t, G::books, "period_close_record",
                                     texts::period_close_record_description(),
                                     blocking_body<PeriodCloseRecordParams, run_period_close_record>);
  with_body<PeriodCloseUpsertMaterialParams>(
      t, G::books, "period_close_upsert_material", texts::period_close_upsert_material_description(),
      blocking_body<PeriodCloseUpsertMaterialParams, run_period_close_upsert_material>);
  with_body<PeriodCloseUpsertDeliverableParams>(
      t, G::books, "period_close_upsert_deliverable", texts::period_close_upsert_deliverable_description(),
      blocking_body<PeriodCloseUpsertDeliverableParams, run_period_close_upsert_deliverable>);
  // From here on the groups are mixed, so go by the tag and not by the position:
  // open_transcription, under G::transcription, stands between two core entries.
  with_body<TriggerDreamerParams>(t, G::core, "trigger_dreamer", texts::trigger_dreamer_description(),
                                  trigger_dreamer);
  with_body<ScheduleRoundParams>(t, G::core, "schedule_round", texts::schedule_round_description(),
                                 blocking_body<ScheduleRoundParams, run_schedule_round>);
  with_body<RoundStatusParams>(t, G::core, "round_status", texts::round_status_description(),
                               blocking_body<RoundStatusParams, run_round_status>);
  // The records of this tool, open_transcription and request_captions are declared in
  // desktop_tool_params.h.
  with_body<OpenReviewParams>(t, G::core, "open_review", texts::open_review_description(), open_review);
  with_body<OpenTranscriptionParams>(t, G::transcription, "open_transcription",
                                     texts::open_transcription_description(), open_transcription);
  with_body<SendDreamerMessageParams>(t, G::core, "send_dreamer_message",
                                      texts::send_dreamer_message_description(), send_dreamer_message);
  with_body<RequestCaptionsParams>(t, G::life, "request_captions", texts::request_captions_description(),
                                   request_captions);
  plain(t, G::life, "rescan_photos", std::string(texts::rescan_photos_description()), rescan_photos);
}

}  // namespace tavrin::mcp::catalogue
