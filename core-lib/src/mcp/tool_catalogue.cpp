/*
 * Fills a server's tool table with the catalogue: each entry joins a name, a description, an input
 * schema, a family and the body that answers the call. Tools with arguments go through with_body,
 * which ties them to a parameter record; tools without go through plain. Bodies come in three
 * shapes: at_once adapts an ordinary function that returns its outcome directly, blocking_body
 * adapts others, and a function that already returns an awaitable is passed as it is. The
 * registering helpers keep no state beyond one shared schema, so everything ends up in the table.
 */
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

namespace tavrin::mcp {

namespace {

// Built once, on first use, and then copied into each tool that takes no arguments. The inner
// object is explicit because empty braces would make `properties` null, which is not a valid
// schema value for it.
const nlohmann::json& no_parameters_schema() {
  static const nlohmann::json schema = {{"type", "object"}, {"properties", nlohmann::json::object()}};
  return schema;
}

using G = decisions::ToolGroup;

// Registers a tool of `family` without a parameter record: its arguments are never read.
void plain(ToolTable& tools, G family, std::string name, std::string description, PlainHandler body) {
  // The description is taken as a std::string, so callers convert the named description constants
  // themselves; with_body takes a string_view and does that conversion inside.
  add_tool(tools, Tool{std::move(name), std::move(description), no_parameters_schema()}, std::move(body),
           family);
}

// Registers a tool of `family` whose arguments are read as R and whose body is built.
template <class R>
void with_body(ToolTable& tools, G family, std::string name, std::string_view description,
               RecordHandler<R> body) {
  // The same R produces the published schema and reads the arguments, so what a client is told and
  // what the body receives cannot drift apart. R is named explicitly at each call because it
  // cannot be deduced from a plain function name. When the body is at_once or blocking_body, the
  // record named there must be this same R.
  add_record_tool<R>(tools, Tool{std::move(name), std::string(description), tool_input_schema<R>()},
                     std::move(body), family);
}

// A body that answers without waiting for anything, run as the call's task.
template <ToolOutcome (*Body)(const McpToolServer&)>
boost::asio::awaitable<ToolOutcome> at_once(const McpToolServer& server) {
  // The body runs only when the returned task is awaited, and then straight through without
  // suspending, so a slow body holds up its executor thread until it returns. The server is held
  // by reference and must outlive the task.
  co_return Body(server);
}
// This overload is chosen when a record type comes first in the template arguments, as in
// at_once<GetAssetParams, get_asset_tool>. The parameters are taken by value so that they live in
// the coroutine's own frame; a reference could dangle before the task starts.
template <class R, ToolOutcome (*Body)(const McpToolServer&, const R&)>
boost::asio::awaitable<ToolOutcome> at_once(const McpToolServer& server, R params) {
  co_return Body(server, params);
}

// The studio brief starts the studio's session through whatever body the table holds for the
// round tool.
boost::asio::awaitable<ToolOutcome> run_studio_brief(const McpToolServer& server, StudioBriefParams params) {
  // Not a coroutine itself: it moves the parameters on and returns the task that studio_brief
  // makes, so the caller awaits that task directly.
  return studio_brief(server, std::move(params));
}

}  // namespace

// Adds to the table the server already holds and does not clear it first. Each name is registered
// once here. To add a tool, choose plain or with_body by whether it reads arguments, then choose
// the body's shape by whether it returns an outcome or an awaitable.
void fill_tool_catalogue(McpToolServer& server) {
  ToolTable& t = server.tools;
  // Passed without an adapter because query_assets returns the awaitable itself. Wrapping such a
  // function in at_once would not compile, since that template expects a function returning a
  // ToolOutcome.
  with_body<QueryAssetsParams>(t, G::core, "query_assets", kQueryAssetsDescription, query_assets);
  with_body<MonthTimelineParams>(t, G::life, "month_timeline", kMonthTimelineDescription, month_timeline);
  // The adapter gives get_asset_tool, an ordinary function, the task form that the table needs.
  // Its description is written inline, while many other tools take theirs from a named constant;
  // both end up as the same string field.
  with_body<GetAssetParams>(t, G::core, "get_asset",
                            "Search for a specific asset by file path substring or transcription content. "
                            "Returns full row data as JSON.",
                            at_once<GetAssetParams, get_asset_tool>);
  // With no record, at_once takes the body alone as its template argument and picks the overload
  // that receives only the server.
  plain(t, G::core, "get_stats",
        "Get summary statistics of the registry index: counts by item type, processing status, and account.",
        at_once<get_stats_tool>);
  // The description warns that the call may open the app and that a recent memo may still be
  // transcribing, so a client does not take a missing result as final. Keep that text in step with
  // what the body does.
  with_body<SearchTranscriptionsParams>(
      t, G::transcription, "search_transcriptions",
      "Full-text search in voice memo transcriptions. Returns file_path, captured_at, and matching "
      "transcription "
      "text. First opens the app in the background if it is not running and checks Apple Voice Memos for new "
      "recordings; a memo recorded minutes ago may still be transcribing.",
      search_transcriptions_tool);
  with_body<ListRecentItemsParams>(t, G::core, "list_recent_items",
                                   "List items added or modified recently. Returns items sorted by file "
                                   "modification time. First makes the "
                                   "library current: opens the app in the background if it is not running, "
                                   "and checks Apple Voice Memos for new "
                                   "recordings (new ones arrive as pending transcriptions).",
                                   list_recent_items_tool);
  // A tool can lack parameters and still return its own awaitable, so plain does not imply
  // at_once; here the body is passed bare.
  plain(t, G::core, "get_pending_items",
        "List items with pending or incomplete processing. Shows items where status, visual_status, or "
        "audio_status "
        "indicates work remaining. First opens the app in the background if it is not running and checks "
        "Apple Voice "
        "Memos.",
        get_pending_items_tool);
  with_body<VaultSyncParams>(t, G::core, "vault_sync", kVaultSyncDescription, vault_sync);
  with_body<ReadAppLogsParams>(t, G::core, "read_app_logs", kReadAppLogsDescription,
                               at_once<ReadAppLogsParams, read_app_logs_tool>);
  with_body<SearchByPersonParams>(
      t, G::life, "search_by_person",
      "Search for photos containing a specific person. Searches the 'people' column (comma-separated names) "
      "in "
      "registry_items. Returns file_path, captured_at, people, location_name, locality, and caption.",
      at_once<SearchByPersonParams, search_by_person_tool>);
  // One search covers two columns with different meanings, a semantic place and a city, and the
  // description gives an example of each so that a client knows either kind of text will do.
  with_body<SearchByLocationParams>(t, G::life, "search_by_location",
                                    "Search for photos at a specific location. Searches both location_name "
                                    "(semantic places like 'Home') and "
                                    "locality (cities like 'Stockholm'). Returns file_path, captured_at, "
                                    "location_name, locality, country, people, "
                                    "and caption.",
                                    at_once<SearchByLocationParams, search_by_location_tool>);
  plain(t, G::life, "get_people_stats",
        "Get photo counts per person. Returns a list of all known people and how many photos they appear in, "
        "sorted "
        "by count.",
        at_once<get_people_stats_tool>);
  plain(
      t, G::life, "get_location_stats",
      "Get photo counts per location. Returns location_name and locality with photo counts, sorted by count. "
      "location_name is a semantic place (e.g. 'Home'), locality is a city (e.g. 'Stockholm').",
      at_once<get_location_stats_tool>);
  with_body<SearchOcrParams>(t, G::life, "search_ocr",
                             "Search for text found in photos via OCR (Apple Vision). Searches the ocr_text "
                             "column. Returns file_path, "
                             "captured_at, and matching OCR text.",
                             at_once<SearchOcrParams, search_ocr_tool>);
  // The query syntax is spelled out in the description because a client has no other guide to it
  // here: "foo*" is a prefix search and "caption:sunset" looks in one column. The tool belongs to
  // the life family although it also searches transcriptions, so a change to the transcription
  // family does not cover it.
  with_body<SearchCaptionsParams>(t, G::life, "search_captions",
                                  "Full-text search across caption + transcription + ocr_text using the FTS5 "
                                  "mirror (registry_fts). Faster than "
                                  "LIKE-based search_transcriptions / search_ocr for short tokens, and "
                                  "supports FTS5 query syntax: phrase search "
                                  "(\"foo bar\"), prefix (foo*), proximity (NEAR(a b, 5)), column scoping "
                                  "(caption:sunset), and boolean ops "
                                  "(AND/OR/NOT). Captions are English (VLM convention) regardless of source "
                                  "language; transcriptions are in the "
                                  "original spoken language. Returns the matched file_path, captured_date, "
                                  "item_type, and a snippet from each "
                                  "column with the match highlighted.",
                                  at_once<SearchCaptionsParams, search_captions_tool>);
  plain(t, G::identities, "list_identities", std::string(kListIdentitiesDescription),
        at_once<list_identities_tool>);
  with_body<CreateIdentityParams>(t, G::identities, "create_identity", kCreateIdentityDescription,
                                  at_once<CreateIdentityParams, create_identity_tool>);
  with_body<AddCloudSourceParams>(t, G::identities, "add_cloud_source", kAddCloudSourceDescription,
                                  at_once<AddCloudSourceParams, add_cloud_source_tool>);
  with_body<AddDeviceSourceParams>(t, G::identities, "add_device_source", kAddDeviceSourceDescription,
                                   at_once<AddDeviceSourceParams, add_device_source_tool>);
  plain(t, G::identities, "detect_volumes", std::string(kDetectVolumesDescription),
        at_once<detect_volumes_tool>);
  // Both removal tools read the same RemoveSourceParams, and only the name, description and body
  // tell a cloud source from a device source. A field added to that record therefore appears in
  // the schema of both.
  with_body<RemoveSourceParams>(t, G::identities, "remove_cloud_source", kRemoveCloudSourceDescription,
                                at_once<RemoveSourceParams, remove_cloud_source_tool>);
  with_body<RemoveSourceParams>(t, G::identities, "remove_device_source", kRemoveDeviceSourceDescription,
                                at_once<RemoveSourceParams, remove_device_source_tool>);
  with_body<SetActiveIdentityParams>(t, G::identities, "set_active_identity", kSetActiveIdentityDescription,
                                     at_once<SetActiveIdentityParams, set_active_identity_tool>);
  with_body<UpdateConfigParams>(t, G::core, "update_config", kUpdateConfigDescription,
                                at_once<UpdateConfigParams, update_config_tool>);
  with_body<ExplorePathParams>(t, G::core, "explore_path", kExplorePathDescription, explore_path);
  // The frontend family holds just this tool and screenshot_frontend. This one is a direct call
  // behind at_once, while the screenshot returns its own awaitable.
  with_body<EvalFrontendParams>(t, G::frontend, "eval_frontend", kEvalFrontendDescription,
                                at_once<EvalFrontendParams, eval_frontend_tool>);
  plain(t, G::frontend, "screenshot_frontend", std::string(kScreenshotFrontendDescription),
        screenshot_frontend);
  with_body<AttachPhotoParams>(t, G::life, "attach_photo", kAttachPhotoDescription, attach_photo);
  with_body<AttachPhotosParams>(t, G::life, "attach_photos", kAttachPhotosDescription, attach_photos);
  with_body<RevealInPhotosParams>(t, G::life, "reveal_in_photos", kRevealInPhotosDescription,
                                  reveal_in_photos);
  with_body<ExportAssetParams>(t, G::life, "export_asset", kExportAssetDescription, export_asset);
  with_body<FindVaultFilesParams>(t, G::core, "find_vault_files", kFindVaultFilesDescription,
                                  find_vault_files);
  // blocking_body follows the same pattern as at_once: the body alone when there are no arguments,
  // or the record followed by the body when there are.
  plain(t, G::core, "signal_run_complete", std::string(kSignalRunCompleteDescription),
        blocking_body<run_signal_run_complete>);
  // The six entity tools take their family from one shared constant instead of naming a member of
  // G, so they move together if that constant changes. A new entity tool should use it too.
  plain(t, decisions::kEntityToolGroup, "list_people_entities",
        "List all Person entities generated from Apple Photos face clusters. Returns name, photo count, date "
        "range, "
        "and confidence for each person. These are entity files in Registry/{identity}/people/. If the list "
        "is empty, "
        "run generate_entities from the app first.",
        at_once<list_people_entities_tool>);
  plain(t, decisions::kEntityToolGroup, "list_places_entities",
        "List all Place entities generated from GPS-tagged photos grouped by city/country. Returns name, "
        "photo count, "
        "visit count, date range, and confidence for each place. These are entity files in "
        "Registry/{identity}/places/.",
        at_once<list_places_entities_tool>);
  plain(t, decisions::kEntityToolGroup, "list_group_entities",
        "List all Group entities (recurring clusters of people). Groups are detected from co-occurrence "
        "patterns "
        "\u2014 sets of 3+ people who frequently appear together in photos. Shows name, members, group type, "
        "photo "
        "count, and date range.",
        at_once<list_group_entities_tool>);
  with_body<GetEntityParams>(t, decisions::kEntityToolGroup, "get_entity",
                             "Read a full entity file by slug. Returns the complete markdown content "
                             "including frontmatter and body. Works "
                             "for any entity type: person, place, group, source, era, narrative.",
                             at_once<GetEntityParams, get_entity_tool>);
  // The allowed fields and the relationship labels are repeated here as prose, so they have to be
  // changed together with the checks in the body. An empty value is a request to clear the field,
  // not a missing argument.
  with_body<UpdateEntityFieldParams>(t, decisions::kEntityToolGroup, "update_entity",
                                     "Update a frontmatter field on an entity file. Use this to correct "
                                     "relationship labels, set is_me flags, add "
                                     "aliases or groups. Allowed fields: relationship_to_user "
                                     "(Partner/Child/Parent/Family/Friend/Colleague), is_me "
                                     "(true/false), aliases (comma-separated), groups (comma-separated). "
                                     "Empty value clears the field. Changes "
                                     "persist across entity regeneration.",
                                     at_once<UpdateEntityFieldParams, update_entity_tool>);
  // Complements update_entity: that tool changes one frontmatter field, while this one replaces
  // the markdown body and keeps the frontmatter.
  with_body<UpdateEntityNotesParams>(t, decisions::kEntityToolGroup, "update_entity_notes",
                                     "Update the body text (notes) of an entity file. Preserves all "
                                     "frontmatter, replaces only the markdown body "
                                     "below the --- delimiter. Use this to add personal notes, relationship "
                                     "context, or narrative about a person or "
                                     "place.",
                                     at_once<UpdateEntityNotesParams, update_entity_notes_tool>);
  // The only tool in the time_logs family.
  with_body<ParseTslogParams>(t, G::time_logs, "parse_tslog", kParseTslogDescription, parse_tslog);
  plain(t, G::core, "get_config", std::string(kGetConfigDescription), at_once<get_config_tool>);
  with_body<AskQuestionParams>(t, G::core, "ask_question", kAskQuestionDescription, ask_question);
  // Answering and dismissing a question both go through blocking_body, whereas ask_question is
  // passed bare because it returns its own awaitable.
  with_body<AnswerQuestionParams>(t, G::core, "answer_question", kAnswerQuestionDescription,
                                  blocking_body<AnswerQuestionParams, run_answer_question>);
  with_body<SetLanguageParams>(t, G::core, "set_language", kSetLanguageDescription,
                               at_once<SetLanguageParams, set_language_tool>);
  with_body<SetFavourAsksParams>(t, G::core, "set_favour_asks", kSetFavourAsksDescription,
                                 blocking_body<SetFavourAsksParams, set_favour_asks_tool>);
  with_body<SendFavourParams>(t, G::core, "send_favour", kSendFavourDescription, send_favour);
  with_body<DismissQuestionParams>(t, G::core, "dismiss_question", kDismissQuestionDescription,
                                   blocking_body<DismissQuestionParams, run_dismiss_question>);
  // The tool's name says open, but the status is a parameter and open is just its default, so the
  // answer can contain questions in other states.
  with_body<ListQuestionsParams>(t, G::core, "list_open_questions",
                                 "List questions by status (default: open). Returns slug, question text, "
                                 "status, asked/answered timestamps, and "
                                 "file path. Use this at the start of a utility/dreamer run so you can apply "
                                 "user-answered questions before "
                                 "doing new work.",
                                 at_once<ListQuestionsParams, list_open_questions_tool>);
  // Preview and submit are separate tools with separate records, so neither call's arguments are
  // read as the other's. The preview goes through blocking_body; submit returns its own awaitable.
  with_body<PreviewBugReportParams>(t, G::core, "preview_bug_report", kPreviewBugReportDescription,
                                    blocking_body<PreviewBugReportParams, preview_bug_report_tool>);
  with_body<SubmitBugReportParams>(t, G::core, "submit_bug_report", kSubmitBugReportDescription,
                                   submit_bug_report);
  // The period-close tools belong to the books family and are registered in several places below,
  // with map tools in between. Look for G::books, not for one block, when changing the family as a
  // whole.
  with_body<PeriodCloseSetPhaseParams>(t, G::books, "period_close_set_phase", kPeriodCloseSetPhaseDescription,
                                       blocking_body<PeriodCloseSetPhaseParams, run_period_close_set_phase>);
  with_body<PeriodCloseMarkSentParams>(t, G::books, "period_close_mark_sent", kPeriodCloseMarkSentDescription,
                                       blocking_body<PeriodCloseMarkSentParams, run_period_close_mark_sent>);
  plain(t, G::books, "period_close_round_scope", std::string(kPeriodCloseRoundScopeDescription),
        blocking_body<run_period_close_round_scope>);
  with_body<NafMapParams>(t, G::maps, "naf_map",
                          "Brimlo: the map as the app draws it, computed from the records under "
                          "Notes/brimlo/ (spec: the records spec, "
                          "v0).",
                          blocking_body<NafMapParams, naf_map_tool>);
  // The description promises a file layout: a map record without last_scan, plus one open ask
  // carrying `site` and `about`. The next growth round is said to rely on both, so a change to
  // what the body writes must be reflected here.
  with_body<CreateMapParams>(
      t, G::maps, "create_map",
      "Brimlo / The Nestora: create a new, empty map for one product, brand or service: "
      "Notes/brimlo/maps/<slug>/map.md (`record: map` and its name; no last_scan, so the next growth round "
      "for it "
      "draws it for the first time) and one open ask in its asks/ carrying `site` and `about`, which that "
      "round "
      "answers first.",
      blocking_body<CreateMapParams, create_map_tool>);
  with_body<CreateStudioParams>(t, G::maps, "create_studio",
                                "Brimlo / The Nestora: the vault's studios, long-running sessions with a "
                                "remit (content, analytics, product) "
                                "that any map's round briefs.",
                                blocking_body<CreateStudioParams, create_studio_tool>);
  // The handler type is spelled out around the local forwarder, which has the two-argument form
  // that a record body needs.
  with_body<StudioBriefParams>(t, G::maps, "studio_brief", "Brimlo / The Nestora: hand work to a studio.",
                               RecordHandler<StudioBriefParams>(run_studio_brief));
  // The description states that the map is moved whole and nothing in it is deleted, which a
  // client may repeat to the person asking. It must stay true of the body.
  with_body<ArchiveMapParams>(
      t, G::maps, "archive_map",
      "Brimlo / The Nestora: stop tracking a brand or product, when the person asks for it: moves "
      "Notes/brimlo/maps/<map>/ whole to Notes/brimlo/archived-maps/<map>/, so no screen, round or card "
      "count reads "
      "it, and nothing in it is deleted.",
      blocking_body<ArchiveMapParams, archive_map_tool>);
  with_body<NafReviewParams>(t, G::maps, "naf_review",
                             "Brimlo: the pre-send review of a draft, booking or CRM write, BEFORE you card "
                             "it for approval and again after "
                             "any edit.",
                             blocking_body<NafReviewParams, naf_review_tool>);
  // The test for withheld tools expects this name, create_map and studio_brief to leave the table
  // even when added without a family. Renaming one of them therefore needs a look at
  // withhold_tool_group as well as at the G::maps given here.
  with_body<NafCompaniesParams>(t, G::maps, "naf_companies", kNafCompaniesDescription, naf_companies);
  // The record is called PeriodCloseRoundParams, without the "write" of the tool's name, and is
  // not used by period_close_round_scope, which takes no arguments.
  with_body<PeriodCloseRoundParams>(t, G::books, "period_close_write_round",
                                    kPeriodCloseWriteRoundDescription,
                                    blocking_body<PeriodCloseRoundParams, run_period_close_write_round>);
  plain(t, G::books, "period_close_list_books", std::string(kPeriodCloseListBooksDescription),
        blocking_body<run_period_close_list_books>);
  with_body<PeriodCloseCreateBooksParams>(
      t, G::books, "period_close_create_books", kPeriodCloseCreateBooksDescription,
      blocking_body<PeriodCloseCreateBooksParams, run_period_close_create_books>);
  // Belongs to books, not maps, and the test for withheld tools expects it to stay when the map
  // tools are removed.
  plain(t, G::books, "list_sets", std::string(kListSetsDescription), blocking_body<run_list_sets>);
  with_body<CreateSetParams>(t, G::books, "create_set", kCreateSetDescription,
                             blocking_body<CreateSetParams, run_create_set>);
  with_body<PeriodCloseRecordParams>(t, G::books, "period_close_record", kPeriodCloseRecordDescription,
                                     blocking_body<PeriodCloseRecordParams, run_period_close_record>);
  with_body<PeriodCloseUpsertMaterialParams>(
      t, G::books, "period_close_upsert_material", kPeriodCloseUpsertMaterialDescription,
      blocking_body<PeriodCloseUpsertMaterialParams, run_period_close_upsert_material>);
  with_body<PeriodCloseUpsertDeliverableParams>(
      t, G::books, "period_close_upsert_deliverable", kPeriodCloseUpsertDeliverableDescription,
      blocking_body<PeriodCloseUpsertDeliverableParams, run_period_close_upsert_deliverable>);
  with_body<TriggerDreamerParams>(t, G::core, "trigger_dreamer", kTriggerDreamerDescription, trigger_dreamer);
  with_body<ScheduleRoundParams>(t, G::core, "schedule_round", kScheduleRoundDescription,
                                 blocking_body<ScheduleRoundParams, run_schedule_round>);
  with_body<RoundStatusParams>(t, G::core, "round_status", kRoundStatusDescription,
                               blocking_body<RoundStatusParams, run_round_status>);
  with_body<OpenReviewParams>(t, G::core, "open_review", kOpenReviewDescription, open_review);
  // Shares the transcription family with search_transcriptions, and no other tool here is in it.
  with_body<OpenTranscriptionParams>(t, G::transcription, "open_transcription", kOpenTranscriptionDescription,
                                     open_transcription);
  with_body<SendDreamerMessageParams>(t, G::core, "send_dreamer_message", kSendDreamerMessageDescription,
                                      send_dreamer_message);
  with_body<RequestCaptionsParams>(t, G::life, "request_captions", kRequestCaptionsDescription,
                                   request_captions);
  // The named constant is converted explicitly because plain takes a std::string; the body is
  // passed bare, as it returns its own awaitable.
  plain(t, G::life, "rescan_photos", std::string(kRescanPhotosDescription), rescan_photos);
}

}  // namespace tavrin::mcp
