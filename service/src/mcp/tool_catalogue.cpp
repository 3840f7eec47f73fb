#include <string>
#include <utility>

#include "mcp/build_mcp_server.h"
#include "mcp/config_tool_params.h"
#include "mcp/desktop_tool_params.h"
#include "mcp/extract_tool_params.h"
#include "mcp/map_tool_params.h"
#include "mcp/parameter_schema.h"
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
#include "mcp/tools/maps/map_tools.h"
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

namespace tavrin::mcp {

namespace {

const nlohmann::json& no_parameters_schema() {
  static const nlohmann::json schema = {{"type", "object"}, {"properties", nlohmann::json::object()}};
  return schema;
}

using G = decisions::ToolGroup;

// Registers a tool of `family` without a parameter record: its arguments are never read.
void plain(ToolTable& tools, G family, std::string name, std::string description, PlainHandler body) {
  add_tool(tools, Tool{std::move(name), std::move(description), no_parameters_schema()}, std::move(body),
           family);
}

// Registers a tool of `family` whose arguments are read as R and whose body is built.
template <class R>
void with_body(ToolTable& tools, G family, std::string name, std::string_view description,
               RecordHandler<R> body) {
  add_record_tool<R>(tools, Tool{std::move(name), std::string(description), tool_input_schema<R>()},
                     std::move(body), family);
}

// A body that answers without waiting for anything, run as the call's task.
template <ToolOutcome (*Body)(const McpToolServer&)>
boost::asio::awaitable<ToolOutcome> at_once(const McpToolServer& server) {
  co_return Body(server);
}
template <class R, ToolOutcome (*Body)(const McpToolServer&, const R&)>
boost::asio::awaitable<ToolOutcome> at_once(const McpToolServer& server, R params) {
  co_return Body(server, params);
}

// The studio brief starts the studio's session through whatever body the table holds for the
// round tool.
boost::asio::awaitable<ToolOutcome> run_studio_brief(const McpToolServer& server, StudioBriefParams params) {
  return studio_brief(server, std::move(params));
}

}  // namespace

void fill_tool_catalogue(McpToolServer& server) {
  ToolTable& t = server.tools;
  with_body<QueryAssetsParams>(t, G::core, "query_assets", texts::query_assets_description(), query_assets);
  with_body<MonthTimelineParams>(t, G::life, "month_timeline", texts::month_timeline_description(),
                                 month_timeline);
  with_body<GetAssetParams>(t, G::core, "get_asset", texts::get_asset_description(),
                            at_once<GetAssetParams, get_asset_tool>);
  plain(t, G::core, "get_stats", std::string(texts::get_stats_description()), at_once<get_stats_tool>);
  with_body<SearchTranscriptionsParams>(t, G::transcription, "search_transcriptions",
                                        texts::search_transcriptions_description(),
                                        search_transcriptions_tool);
  with_body<ListRecentItemsParams>(t, G::core, "list_recent_items", texts::list_recent_items_description(),
                                   list_recent_items_tool);
  plain(t, G::core, "get_pending_items", std::string(texts::get_pending_items_description()),
        get_pending_items_tool);
  with_body<VaultSyncParams>(t, G::core, "vault_sync", texts::vault_sync_description(), vault_sync);
  with_body<ReadAppLogsParams>(t, G::core, "read_app_logs", texts::read_app_logs_description(),
                               at_once<ReadAppLogsParams, read_app_logs_tool>);
  with_body<SearchByPersonParams>(t, G::life, "search_by_person", texts::search_by_person_description(),
                                  at_once<SearchByPersonParams, search_by_person_tool>);
  with_body<SearchByLocationParams>(t, G::life, "search_by_location", texts::search_by_location_description(),
                                    at_once<SearchByLocationParams, search_by_location_tool>);
  plain(t, G::life, "get_people_stats", std::string(texts::get_people_stats_description()),
        at_once<get_people_stats_tool>);
  plain(t, G::life, "get_location_stats", std::string(texts::get_location_stats_description()),
        at_once<get_location_stats_tool>);
  with_body<SearchOcrParams>(t, G::life, "search_ocr", texts::search_ocr_description(),
                             at_once<SearchOcrParams, search_ocr_tool>);
  with_body<SearchCaptionsParams>(t, G::life, "search_captions", texts::search_captions_description(),
                                  at_once<SearchCaptionsParams, search_captions_tool>);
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
  with_body<AttachPhotoParams>(t, G::life, "attach_photo", texts::attach_photo_description(), attach_photo);
  with_body<AttachPhotosParams>(t, G::life, "attach_photos", texts::attach_photos_description(),
                                attach_photos);
  with_body<RevealInPhotosParams>(t, G::life, "reveal_in_photos", texts::reveal_in_photos_description(),
                                  reveal_in_photos);
  with_body<ExportAssetParams>(t, G::life, "export_asset", texts::export_asset_description(), export_asset);
  with_body<FindVaultFilesParams>(t, G::core, "find_vault_files", texts::find_vault_files_description(),
                                  find_vault_files);
  plain(t, G::core, "signal_run_complete", std::string(texts::signal_run_complete_description()),
        blocking_body<run_signal_run_complete>);
  plain(t, decisions::kEntityToolGroup, "list_people_entities",
        std::string(texts::list_people_entities_description()), at_once<list_people_entities_tool>);
  plain(t, decisions::kEntityToolGroup, "list_places_entities",
        std::string(texts::list_places_entities_description()), at_once<list_places_entities_tool>);
  plain(t, decisions::kEntityToolGroup, "list_group_entities",
        std::string(texts::list_group_entities_description()), at_once<list_group_entities_tool>);
  with_body<GetEntityParams>(t, decisions::kEntityToolGroup, "get_entity", texts::get_entity_description(),
                             at_once<GetEntityParams, get_entity_tool>);
  with_body<UpdateEntityFieldParams>(t, decisions::kEntityToolGroup, "update_entity",
                                     texts::update_entity_description(),
                                     at_once<UpdateEntityFieldParams, update_entity_tool>);
  with_body<UpdateEntityNotesParams>(t, decisions::kEntityToolGroup, "update_entity_notes",
                                     texts::update_entity_notes_description(),
                                     at_once<UpdateEntityNotesParams, update_entity_notes_tool>);
  with_body<ParseTslogParams>(t, G::time_logs, "parse_tslog", texts::parse_tslog_description(), parse_tslog);
  plain(t, G::core, "get_config", std::string(texts::get_config_description()), at_once<get_config_tool>);
  with_body<AskQuestionParams>(t, G::core, "ask_question", texts::ask_question_description(), ask_question);
  with_body<AnswerQuestionParams>(t, G::core, "answer_question", texts::answer_question_description(),
                                  blocking_body<AnswerQuestionParams, run_answer_question>);
  with_body<SetLanguageParams>(t, G::core, "set_language", texts::set_language_description(),
                               at_once<SetLanguageParams, set_language_tool>);
  with_body<SetFavourAsksParams>(t, G::core, "set_favour_asks", texts::set_favour_asks_description(),
                                 blocking_body<SetFavourAsksParams, set_favour_asks_tool>);
  with_body<SendFavourParams>(t, G::core, "send_favour", texts::send_favour_description(), send_favour);
  with_body<DismissQuestionParams>(t, G::core, "dismiss_question", texts::dismiss_question_description(),
                                   blocking_body<DismissQuestionParams, run_dismiss_question>);
  with_body<ListQuestionsParams>(t, G::core, "list_open_questions", texts::list_open_questions_description(),
                                 at_once<ListQuestionsParams, list_open_questions_tool>);
  with_body<PreviewBugReportParams>(t, G::core, "preview_bug_report", texts::preview_bug_report_description(),
                                    blocking_body<PreviewBugReportParams, preview_bug_report_tool>);
  with_body<SubmitBugReportParams>(t, G::core, "submit_bug_report", texts::submit_bug_report_description(),
                                   submit_bug_report);
  with_body<PeriodCloseSetPhaseParams>(t, G::books, "period_close_set_phase",
                                       texts::period_close_set_phase_description(),
                                       blocking_body<PeriodCloseSetPhaseParams, run_period_close_set_phase>);
  with_body<PeriodCloseMarkSentParams>(t, G::books, "period_close_mark_sent",
                                       texts::period_close_mark_sent_description(),
                                       blocking_body<PeriodCloseMarkSentParams, run_period_close_mark_sent>);
  plain(t, G::books, "period_close_round_scope", std::string(texts::period_close_round_scope_description()),
        blocking_body<run_period_close_round_scope>);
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
  with_body<PeriodCloseRoundParams>(t, G::books, "period_close_write_round",
                                    texts::period_close_write_round_description(),
                                    blocking_body<PeriodCloseRoundParams, run_period_close_write_round>);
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
  with_body<TriggerDreamerParams>(t, G::core, "trigger_dreamer", texts::trigger_dreamer_description(),
                                  trigger_dreamer);
  with_body<ScheduleRoundParams>(t, G::core, "schedule_round", texts::schedule_round_description(),
                                 blocking_body<ScheduleRoundParams, run_schedule_round>);
  with_body<RoundStatusParams>(t, G::core, "round_status", texts::round_status_description(),
                               blocking_body<RoundStatusParams, run_round_status>);
  with_body<OpenReviewParams>(t, G::core, "open_review", texts::open_review_description(), open_review);
  with_body<OpenTranscriptionParams>(t, G::transcription, "open_transcription",
                                     texts::open_transcription_description(), open_transcription);
  with_body<SendDreamerMessageParams>(t, G::core, "send_dreamer_message",
                                      texts::send_dreamer_message_description(), send_dreamer_message);
  with_body<RequestCaptionsParams>(t, G::life, "request_captions", texts::request_captions_description(),
                                   request_captions);
  plain(t, G::life, "rescan_photos", std::string(texts::rescan_photos_description()), rescan_photos);
}

}  // namespace tavrin::mcp
