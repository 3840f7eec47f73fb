// The third part of the catalogue: entities, time logs, questions, favours, problem reports and the
// start of the period close.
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

// The third part to be called, between add_config_tools and add_round_tools, so its tools are
// listed between theirs. Nothing is run here: the function only stores names, schemas and handlers
// in the table, and the bodies run when a client calls a tool.
void add_questions_tools(ToolTable& t) {
  // The group comes from kEntityToolGroup so that the entity tools cannot drift into different
  // groups. Writing G::life or another value in one of these rows would break that.
  plain(t, decisions::kEntityToolGroup, "list_people_entities",
        std::string(texts::list_people_entities_description()), at_once<list_people_entities_tool>);
  plain(t, decisions::kEntityToolGroup, "list_places_entities",
        std::string(texts::list_places_entities_description()), at_once<list_places_entities_tool>);
  plain(t, decisions::kEntityToolGroup, "list_group_entities",
        std::string(texts::list_group_entities_description()), at_once<list_group_entities_tool>);
  // The record given to with_body and the one given to at_once have to agree, because the
  // handler's type is built from the first.
  with_body<GetEntityParams>(t, decisions::kEntityToolGroup, "get_entity", texts::get_entity_description(),
                             at_once<GetEntityParams, get_entity_tool>);
  with_body<UpdateEntityFieldParams>(t, decisions::kEntityToolGroup, "update_entity",
                                     texts::update_entity_description(),
                                     at_once<UpdateEntityFieldParams, update_entity_tool>);
  with_body<UpdateEntityNotesParams>(t, decisions::kEntityToolGroup, "update_entity_notes",
                                     texts::update_entity_notes_description(),
                                     at_once<UpdateEntityNotesParams, update_entity_notes_tool>);
  // The only time_logs row of this function. Its handler is passed as it is, without at_once or
  // blocking_body.
  with_body<ParseTslogParams>(t, G::time_logs, "parse_tslog", texts::parse_tslog_description(), parse_tslog);
  // Reading the configuration takes no arguments, so this is a plain row between rows with
  // records, and its description needs the explicit std::string.
  plain(t, G::core, "get_config", std::string(texts::get_config_description()), at_once<get_config_tool>);
  with_body<AskQuestionParams>(t, G::core, "ask_question", texts::ask_question_description(), ask_question);
  // The adapters take the body as a template argument, so it must be a function known at compile
  // time; a lambda with captures could not stand here.
  with_body<AnswerQuestionParams>(t, G::core, "answer_question", texts::answer_question_description(),
                                  blocking_body<AnswerQuestionParams, run_answer_question>);
  // Answers within a single run of the coroutine, unlike the set_favour_asks row below, which goes
  // through blocking_body.
  with_body<SetLanguageParams>(t, G::core, "set_language", texts::set_language_description(),
                               at_once<SetLanguageParams, set_language_tool>);
  with_body<SetFavourAsksParams>(t, G::core, "set_favour_asks", texts::set_favour_asks_description(),
                                 blocking_body<SetFavourAsksParams, set_favour_asks_tool>);
  // send_favour is its own coroutine and receives the record directly, so it decides for itself
  // where to suspend.
  with_body<SendFavourParams>(t, G::core, "send_favour", texts::send_favour_description(), send_favour);
  with_body<DismissQuestionParams>(t, G::core, "dismiss_question", texts::dismiss_question_description(),
                                   blocking_body<DismissQuestionParams, run_dismiss_question>);
  // The tool is called "list_open_questions", but its record is ListQuestionsParams; the two names
  // are linked only by this row.
  with_body<ListQuestionsParams>(t, G::core, "list_open_questions", texts::list_open_questions_description(),
                                 at_once<ListQuestionsParams, list_open_questions_tool>);
  // Preview and submit are separate tools with separate records. Nothing in the registration makes
  // a client call the preview first, so any such order has to come from the descriptions or the
  // bodies.
  with_body<PreviewBugReportParams>(t, G::core, "preview_bug_report", texts::preview_bug_report_description(),
                                    blocking_body<PreviewBugReportParams, preview_bug_report_tool>);
  with_body<SubmitBugReportParams>(t, G::core, "submit_bug_report", texts::submit_bug_report_description(),
                                   submit_bug_report);
  // The rows from here on are in the books group, so they would be withheld or kept independently
  // of the core rows above.
  with_body<PeriodCloseSetPhaseParams>(t, G::books, "period_close_set_phase",
                                       texts::period_close_set_phase_description(),
                                       blocking_body<PeriodCloseSetPhaseParams, run_period_close_set_phase>);
  with_body<PeriodCloseMarkSentParams>(t, G::books, "period_close_mark_sent",
                                       texts::period_close_mark_sent_description(),
                                       blocking_body<PeriodCloseMarkSentParams, run_period_close_mark_sent>);
  // blocking_body with the function alone is the form for a body without parameters, matching the
  // one-argument at_once used for get_config.
  plain(t, G::books, "period_close_round_scope", std::string(texts::period_close_round_scope_description()),
        blocking_body<run_period_close_round_scope>);
}

}  // namespace tavrin::mcp::catalogue
