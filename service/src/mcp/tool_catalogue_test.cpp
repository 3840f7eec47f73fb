/*
 * Checks the tool table as a whole: how many tools it holds, which family each belongs to, and
 * whether the published schemas agree with the argument readers. Most tests fill a bare server and
 * call a tool's route directly, so a body that runs is expected to fail for want of an index,
 * configuration or host, and the kind of failure tells whether the arguments were read. The last
 * test builds the real server in a child process, because it depends on the environment. Adding,
 * removing or moving a tool means changing the counts here together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mcp/build_mcp_server.h"
#include "mcp/config_tool_params.h"
#include "mcp/desktop_tool_params.h"
#include "mcp/extract_tool_params.h"
#include "mcp/map_tool_params.h"
#include "mcp/parameter_schema.h"
#include "mcp/period_close_tool_params.h"
#include "mcp/question_tool_params.h"
#include "mcp/search_tool_params.h"
#include "mcp/tool_support/daemon_port.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

namespace tavrin::mcp {
namespace {

// The same seven names serve two tests: the one on withholding and the one on families.
const std::vector<std::string> kWithdrawnMapTools = {
    "naf_map", "create_map", "create_studio", "studio_brief", "archive_map", "naf_review", "naf_companies"};

// Sets nothing but the tool table; paths and host hooks keep their defaults, which the failure
// checks below rely on.
McpToolServer catalogue_only() {
  McpToolServer server;
  fill_tool_catalogue(server);
  return server;
}

// Calls the route from the table without a connection. `arguments` keeps nullopt apart from an
// empty object, as a caller may leave them out altogether. The call holds a pointer to `server`,
// which stays valid because block_on waits for the outcome.
ToolOutcome call_tool(utils::Runtime& rt, const McpToolServer& server, const std::string& name,
                      std::optional<nlohmann::json> arguments) {
  ToolCall call{&server, name, std::move(arguments), {}};
  return utils::block_on(rt, server.tools.at(name).route(std::move(call)));
}

TEST(ToolCatalogue, SeventySixRegisteredSixtyNineServedWithoutTheMapTools) {
  McpToolServer server = catalogue_only();
  EXPECT_EQ(server.tools.size(), 76u);
  // Presence is checked before the withholding, so the absence checked afterwards must come from
  // withhold_tool_group and not from tools that were never added.
  for (const auto& name : kWithdrawnMapTools) EXPECT_TRUE(server.tools.contains(name)) << name;
  withhold_tool_group(server.tools);
  // 76 less the seven names above is 69.
  EXPECT_EQ(server.tools.size(), 69u);
  for (const auto& name : kWithdrawnMapTools) EXPECT_FALSE(server.tools.contains(name)) << name;
  for (const auto& [name, entry] : server.tools) {
    // The table key and the name inside the tool are stored apart, so they could drift: calls here
    // look up the key while the tool carries its own name.
    EXPECT_EQ(entry.tool.name, name);
    EXPECT_FALSE(entry.tool.description.empty()) << name;
    // value() gives "" when the schema has no `type`, so a missing type fails as a mismatch.
    EXPECT_EQ(entry.tool.input_schema.value("type", ""), "object") << name;
  }
}

// Every row carries its family: seven map tools, and the entity tools in the family the round
// prompt asks about.
TEST(ToolCatalogue, EachRowCarriesItsFamily) {
  using G = decisions::ToolGroup;
  McpToolServer server = catalogue_only();
  std::map<G, int> per_family;
  // operator[] starts a new family at 0, so a tool in a family not listed below adds a key and
  // fails the comparison as well.
  for (const auto& [name, entry] : server.tools) ++per_family[entry.family];
  // The counts add up to the full table: 26 + 19 + 8 + 2 + 11 + 7 + 2 + 1 = 76. The map tools are
  // still included, since nothing is withheld here.
  EXPECT_EQ(per_family, (std::map<G, int>{{G::core, 26},
                                          {G::life, 19},
                                          {G::identities, 8},
                                          {G::transcription, 2},
                                          {G::books, 11},
                                          {G::maps, 7},
                                          {G::frontend, 2},
                                          {G::time_logs, 1}}));
  // With the count of seven above, this shows that the maps family holds these names and no
  // others.
  for (const auto& name : kWithdrawnMapTools) EXPECT_EQ(server.tools.at(name).family, G::maps) << name;
  const std::pair<const char*, G> samples[] = {{"query_assets", G::core},
                                               {"month_timeline", G::life},
                                               {"list_identities", G::identities},
                                               {"search_transcriptions", G::transcription},
                                               {"list_sets", G::books},
                                               {"eval_frontend", G::frontend},
                                               {"parse_tslog", G::time_logs},
                                               {"send_dreamer_message", G::core}};
  // The totals alone would not notice two tools that swapped families; these samples pin one or
  // two members of the other families by name.
  for (const auto& [name, family] : samples) EXPECT_EQ(server.tools.at(name).family, family) << name;
  for (const char* name : {"list_people_entities", "list_places_entities", "list_group_entities",
                           "get_entity", "update_entity", "update_entity_notes"})
    EXPECT_EQ(server.tools.at(name).family, decisions::kEntityToolGroup) << name;
}

// Each record-backed tool publishes its record's one schema document and reads its arguments
// with that record's reader: an empty object gives exactly what the record's reader gives.
class RecordTools : public ::testing::Test {
 protected:
  template <class R>
  void expect_reads(const std::string& tool) {
    SCOPED_TRACE(tool);
    // Counted before any assertion, so a failing tool still counts and the total at the end shows
    // only how many were listed.
    ++checked_;
    const auto& entry = server_.tools.at(tool);
    EXPECT_EQ(entry.tool.input_schema, tool_input_schema<R>());
    // The expected outcome is taken from the record's own reader rather than written out: if {}
    // reads, the body must run; if it fails, the tool must report that same error behind its
    // prefix.
    auto direct = codec::from_json_value<R>(nlohmann::json::object());
    // Absent arguments and an empty object must behave alike, so each tool is called twice.
    for (const auto& arguments : {std::optional<nlohmann::json>{}, std::optional(nlohmann::json::object())}) {
      ToolOutcome outcome = call_tool(rt_, server_, tool, arguments);
      if (direct) {
        expect_body_ran(outcome);
      } else {
        // ASSERT leaves only this helper, so the tools after it are still checked.
        ASSERT_TRUE(std::holds_alternative<ProtocolError>(outcome));
        EXPECT_EQ(std::get<ProtocolError>(outcome).code, kInvalidParams);
        EXPECT_EQ(std::get<ProtocolError>(outcome).message,
                  "failed to deserialize parameters: " + direct.error().to_string());
      }
    }
  }

  // The body ran: a stand-in's error result, or a built body failing on a server whose paths
  // name nothing (no index, no configuration), which is its -32603 and never the reader's -32602.
  static void expect_body_ran(const ToolOutcome& outcome) {
    // Success is not accepted in either branch: a protocol error must carry kInternalError, and a
    // tool result must be marked as an error. An invalid-params code would mean that the reader
    // refused the arguments.
    if (const auto* error = std::get_if<ProtocolError>(&outcome))
      EXPECT_EQ(error->code, kInternalError) << error->message;
    else
      EXPECT_EQ(std::get<CallToolResult>(outcome).is_error, true);
  }

  // With no display the screenshot tool's capture fails as a result, and never takes a picture
  // of the screen of whoever runs the tests.
  tavrin::testing::ScopedEnv no_display_{"DISPLAY", std::nullopt};
  // Members are built in the order of declaration, so DISPLAY is already unset when the runtime
  // and the server are made, and it is restored after both are gone.
  utils::Runtime rt_{1};
  McpToolServer server_ = catalogue_only();
  // Each test gets a fresh fixture, so this starts at 0 every time.
  std::size_t checked_ = 0;
};

// Pairs each tool name with its parameter type by hand, because the two do not always follow from
// each other: ListQuestionsParams belongs to list_open_questions, and RemoveSourceParams serves
// two tools.
TEST_F(RecordTools, EachToolReadsTheRecordItNames) {
  expect_reads<AddCloudSourceParams>("add_cloud_source");
  expect_reads<AddDeviceSourceParams>("add_device_source");
  expect_reads<AnswerQuestionParams>("answer_question");
  expect_reads<ArchiveMapParams>("archive_map");
  expect_reads<AskQuestionParams>("ask_question");
  expect_reads<AttachPhotoParams>("attach_photo");
  expect_reads<AttachPhotosParams>("attach_photos");
  expect_reads<CreateIdentityParams>("create_identity");
  expect_reads<CreateMapParams>("create_map");
  expect_reads<CreateSetParams>("create_set");
  expect_reads<CreateStudioParams>("create_studio");
  expect_reads<DismissQuestionParams>("dismiss_question");
  expect_reads<EvalFrontendParams>("eval_frontend");
  expect_reads<ExplorePathParams>("explore_path");
  expect_reads<ExportAssetParams>("export_asset");
  expect_reads<FindVaultFilesParams>("find_vault_files");
  expect_reads<GetAssetParams>("get_asset");
  expect_reads<GetEntityParams>("get_entity");
  expect_reads<ListQuestionsParams>("list_open_questions");
  expect_reads<ListRecentItemsParams>("list_recent_items");
  expect_reads<MonthTimelineParams>("month_timeline");
  expect_reads<NafCompaniesParams>("naf_companies");
  expect_reads<NafMapParams>("naf_map");
  expect_reads<NafReviewParams>("naf_review");
  expect_reads<OpenReviewParams>("open_review");
  expect_reads<OpenTranscriptionParams>("open_transcription");
  expect_reads<ParseTslogParams>("parse_tslog");
  expect_reads<PeriodCloseCreateBooksParams>("period_close_create_books");
  expect_reads<PeriodCloseMarkSentParams>("period_close_mark_sent");
  expect_reads<PeriodCloseRecordParams>("period_close_record");
  expect_reads<PeriodCloseRoundParams>("period_close_write_round");
  expect_reads<PeriodCloseSetPhaseParams>("period_close_set_phase");
  expect_reads<PeriodCloseUpsertDeliverableParams>("period_close_upsert_deliverable");
  expect_reads<PeriodCloseUpsertMaterialParams>("period_close_upsert_material");
  expect_reads<PreviewBugReportParams>("preview_bug_report");
  expect_reads<QueryAssetsParams>("query_assets");
  expect_reads<ReadAppLogsParams>("read_app_logs");
  expect_reads<RemoveSourceParams>("remove_cloud_source");
  expect_reads<RemoveSourceParams>("remove_device_source");
  expect_reads<RequestCaptionsParams>("request_captions");
  expect_reads<RevealInPhotosParams>("reveal_in_photos");
  expect_reads<RoundStatusParams>("round_status");
  expect_reads<ScheduleRoundParams>("schedule_round");
  expect_reads<SearchByLocationParams>("search_by_location");
  expect_reads<SearchByPersonParams>("search_by_person");
  expect_reads<SearchCaptionsParams>("search_captions");
  expect_reads<SearchOcrParams>("search_ocr");
  expect_reads<SearchTranscriptionsParams>("search_transcriptions");
  expect_reads<SendDreamerMessageParams>("send_dreamer_message");
  expect_reads<SendFavourParams>("send_favour");
  expect_reads<SetActiveIdentityParams>("set_active_identity");
  expect_reads<SetFavourAsksParams>("set_favour_asks");
  expect_reads<SetLanguageParams>("set_language");
  expect_reads<StudioBriefParams>("studio_brief");
  expect_reads<SubmitBugReportParams>("submit_bug_report");
  expect_reads<TriggerDreamerParams>("trigger_dreamer");
  expect_reads<UpdateConfigParams>("update_config");
  expect_reads<UpdateEntityFieldParams>("update_entity");
  expect_reads<UpdateEntityNotesParams>("update_entity_notes");
  expect_reads<VaultSyncParams>("vault_sync");
  // Guards the list itself: a new record-backed tool needs a line above and a higher count here.
  // With the sixteen plain tools below it makes up the 76.
  EXPECT_EQ(checked_, 60u);

  // The other sixteen take no record: the empty object schema, and any arguments are ignored.
  std::size_t plain = 0;
  for (const auto& [name, entry] : server_.tools) {
    // A `title` in the schema is what marks a record-backed tool here; those were checked above.
    if (entry.tool.input_schema.contains("title")) continue;
    ++plain;
    SCOPED_TRACE(name);
    EXPECT_EQ(entry.tool.input_schema,
              (nlohmann::json{{"type", "object"}, {"properties", nlohmann::json::object()}}));
    // The arguments are junk on purpose: a reader of typed fields could refuse the text given for
    // `limit`, so reaching the body shows that nothing looked at them.
    expect_body_ran(call_tool(rt_, server_, name, nlohmann::json{{"anything", {1, "two"}}, {"limit", "x"}}));
  }
  EXPECT_EQ(plain, 16u);
}

TEST_F(RecordTools, MissingFieldsAndEmptyRecordsAsTheCallerSeesThem) {
  // Left-out arguments are read like an empty object, so the reader complains about the first
  // thing it needs, `slug`.
  auto entity = call_tool(rt_, server_, "get_entity", std::nullopt);
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(entity));
  // Compares the whole error as JSON, so an extra member beside `code` and `message` would fail
  // too.
  EXPECT_EQ(protocol_error_json(std::get<ProtocolError>(entity)),
            (nlohmann::json{{"code", -32602},
                            {"message", "failed to deserialize parameters: missing field `slug`"}}));

  // The two source removals fail in the same words.
  auto wrong_type = nlohmann::json{{"source_id", 7}};
  auto cloud = call_tool(rt_, server_, "remove_cloud_source", wrong_type);
  auto device = call_tool(rt_, server_, "remove_device_source", wrong_type);
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(cloud));
  // Only the prefix is spelled out; the rest is the reader's wording, which the next line merely
  // requires to be the same for both tools.
  EXPECT_TRUE(std::get<ProtocolError>(cloud).message.starts_with("failed to deserialize parameters: "));
  EXPECT_EQ(std::get<ProtocolError>(cloud).message, std::get<ProtocolError>(device).message);

  // Records without fields read from any object: vault_sync's body runs and looks for the
  // service, which this server has no way to find.
  auto sync = call_tool(rt_, server_, "vault_sync", nlohmann::json{{"cadence", "daily"}, {"x", nullptr}});
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(sync));
  // This message comes from the tool's body, which proves that the unknown keys `cadence` and `x`
  // did not stop the reader.
  EXPECT_EQ(std::get<ProtocolError>(sync).message, kNoDaemonForVault);
  // So does round_status's, which needs the session hooks this server's host does not fill.
  auto status = call_tool(rt_, server_, "round_status", nlohmann::json{{"cadence", "daily"}, {"x", nullptr}});
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(status));
  // A prefix test, since the text after the colon gives the cause and is not pinned here.
  EXPECT_TRUE(std::get<ProtocolError>(status).message.starts_with("Could not list the app's rounds: "));
}

// The log file takes the application's name, which a process reads once: each case runs in a
// fresh copy of the program.
TEST(BuildMcpServer, LogFileIsNamedForTheApplication) {
  // The threadsafe style starts the test program anew for each child instead of only forking, so a
  // name already read by the parent is not carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty variable must act like one that is not set to a name: the log gets the default name,
  // not ".log".
  for (const auto& [env, expected] : {std::pair{"Demo", "Demo.log"}, std::pair{"", "Quobel.log"}}) {
    // The child sets the variable before it builds the server, because the name is read once, and
    // the parent's environment stays as it was. All checks fold into the exit code: 0 when the
    // paths lie where expected and 69 tools are served, so the map tools are already withheld in a
    // built server.
    EXPECT_EXIT(
        {
          ::setenv("TAVRIN_APP_NAME", env, 1);
          bool ok = false;
          {  // gone before the exit, which runs no destructors, so the scratch folder goes too
            ::tavrin::testing::TempDir scratch{"mcp-build"};
            utils::ScopedServiceFolders folders(
                utils::service_folders_under(scratch.path(), scratch.path() / "cfg"));
            auto server = build_mcp_server();
            ok = server && server->log_path.filename() == expected &&
                 server->index_path.filename() == "registry_index.sqlite" &&
                 server->config_path.parent_path() == scratch.path() / "cfg" && server->tools.size() == 69;
          }
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << env;
  }
}

}  // namespace
}  // namespace tavrin::mcp
