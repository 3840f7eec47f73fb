/*
 * Answers which family an MCP tool is of by looking its name up in a fixed table. The table is
 * built at compile time and is never changed, so lookups share it without locking. A tool's family
 * comes from its row alone and not from the form of its name.
 */
#include "decisions/mcp_tools/tool_groups.h"

#include <array>
#include <utility>

namespace tavrin::decisions {
namespace {

using G = ToolGroup;

// The size is written out and has to follow the rows. A row too many does not compile, but a row
// too few leaves a last entry with an empty name and the zero family, core, which an empty tool
// name would then match. Rows under maps compare equal to kWithheldToolGroup and the entity rows
// under life to kEntityToolGroup, so moving a row changes how it stands to those constants.
constexpr std::array<std::pair<std::string_view, ToolGroup>, 76> kToolGroups{{
    {"query_assets", G::core},
    {"get_asset", G::core},
    {"get_stats", G::core},
    {"list_recent_items", G::core},
    {"get_pending_items", G::core},
    {"vault_sync", G::core},
    {"read_app_logs", G::core},
    {"update_config", G::core},
    {"explore_path", G::core},
    {"find_vault_files", G::core},
    {"signal_run_complete", G::core},
    {"get_config", G::core},
    {"ask_question", G::core},
    {"answer_question", G::core},
    {"set_language", G::core},
    {"set_favour_asks", G::core},
    {"send_favour", G::core},
    {"dismiss_question", G::core},
    {"list_open_questions", G::core},
    {"preview_bug_report", G::core},
    {"submit_bug_report", G::core},
    {"trigger_dreamer", G::core},
    {"schedule_round", G::core},
    {"round_status", G::core},
    {"open_review", G::core},
    {"send_dreamer_message", G::core},
    {"month_timeline", G::life},
    {"search_by_person", G::life},
    {"search_by_location", G::life},
    {"get_people_stats", G::life},
    {"get_location_stats", G::life},
    {"search_ocr", G::life},
    {"search_captions", G::life},
    {"attach_photo", G::life},
    {"attach_photos", G::life},
    {"reveal_in_photos", G::life},
    {"export_asset", G::life},
    {"list_people_entities", G::life},
    {"list_places_entities", G::life},
    {"list_group_entities", G::life},
    {"get_entity", G::life},
    {"update_entity", G::life},
    {"update_entity_notes", G::life},
    {"request_captions", G::life},
    {"rescan_photos", G::life},
    {"list_identities", G::identities},
    {"create_identity", G::identities},
    {"add_cloud_source", G::identities},
    {"add_device_source", G::identities},
    {"detect_volumes", G::identities},
    {"remove_cloud_source", G::identities},
    {"remove_device_source", G::identities},
    {"set_active_identity", G::identities},
    {"search_transcriptions", G::transcription},
    {"open_transcription", G::transcription},
    {"period_close_set_phase", G::books},
    {"period_close_mark_sent", G::books},
    {"period_close_round_scope", G::books},
    {"period_close_write_round", G::books},
    {"period_close_list_books", G::books},
    {"period_close_create_books", G::books},
    {"list_sets", G::books},
    {"create_set", G::books},
    {"period_close_record", G::books},
    {"period_close_upsert_material", G::books},
    {"period_close_upsert_deliverable", G::books},
    {"naf_map", G::maps},
    {"create_map", G::maps},
    {"create_studio", G::maps},
    {"studio_brief", G::maps},
    {"archive_map", G::maps},
    {"naf_review", G::maps},
    {"naf_companies", G::maps},
    {"eval_frontend", G::frontend},
    {"screenshot_frontend", G::frontend},
    {"parse_tslog", G::time_logs},
}};

}  // namespace

// Names are compared whole and with case, so "Get_entity" does not find "get_entity".
ToolGroup mcp_tool_group(std::string_view tool_name) {
  // A plain scan from the top is enough for 76 short names; the order of rows matters only if a
  // name stood twice, when the first would win.
  for (const auto& [name, group] : kToolGroups)
    if (name == tool_name) return group;
  // Reached by a name without a row, which is thereby kept apart from the core tools.
  return ToolGroup::unknown;
}

}  // namespace tavrin::decisions
