// The questions, favours, problem reports and the books' period close.
#include <string>
#include <utility>

#include "mcp/catalogue/catalogue_entries.h"
#include "mcp/period_close_tool_params.h"
#include "mcp/question_tool_params.h"
#include "mcp/tool_support/blocking_body.h"
#include "mcp/tools/books_sets.h"
#include "mcp/tools/entities.h"
#include "mcp/tools/favours/favour_tools.h"
#include "mcp/tools/period_close.h"
#include "mcp/tools/questions.h"
#include "mcp/tools/reports/bug_report_tools.h"
#include "texts/embedded_texts.h"

namespace tavrin::mcp::catalogue {

// Each row ties a tool's public name to its group, its description and its body. Rows with a
// parameter record go through with_body, which derives the input schema from that record; rows
// without one go through plain. The order of the rows is the order in which tools/list shows them,
// so moving a row changes what clients see.
void add_books_tools(ToolTable& t) {
  // Passed without an adapter, so ask_question itself has to fit the handler type for
  // AskQuestionParams.
  with_body<AskQuestionParams>(t, G::core, "ask_question", texts::ask_question_description(), ask_question);
  // The adapter takes the function as a template argument, so the record is named twice, and both
  // must be the same type: one shapes the schema, the other is what the body receives.
  with_body<AnswerQuestionParams>(t, G::core, "answer_question", texts::answer_question_description(),
                                  blocking_body<AnswerQuestionParams, run_answer_question>);
  with_body<SetFavourAsksParams>(t, G::core, "set_favour_asks", texts::set_favour_asks_description(),
                                 blocking_body<SetFavourAsksParams, set_favour_asks_tool>);
  with_body<SendFavourParams>(t, G::core, "send_favour", texts::send_favour_description(), send_favour);
  with_body<DismissQuestionParams>(t, G::core, "dismiss_question", texts::dismiss_question_description(),
                                   blocking_body<DismissQuestionParams, run_dismiss_question>);
  // Unlike its neighbours this goes through at_once, which runs the body straight through inside
  // the call's coroutine. It suits only a body that has nothing to wait for.
  with_body<ListQuestionsParams>(t, G::core, "list_open_questions", texts::list_open_questions_description(),
                                 at_once<ListQuestionsParams, list_open_questions_tool>);
  with_body<PreviewBugReportParams>(t, G::core, "preview_bug_report", texts::preview_bug_report_description(),
                                    blocking_body<PreviewBugReportParams, preview_bug_report_tool>);
  with_body<SubmitBugReportParams>(t, G::core, "submit_bug_report", texts::submit_bug_report_description(),
                                   submit_bug_report);
  // The group changes from core to books here. withhold_tool_group goes by this value and not by
  // the "period_close_" prefix, so a new row needs the right group whatever its name.
  with_body<PeriodCloseSetPhaseParams>(t, G::books, "period_close_set_phase",
                                       texts::period_close_set_phase_description(),
                                       blocking_body<PeriodCloseSetPhaseParams, run_period_close_set_phase>);
  with_body<PeriodCloseMarkSentParams>(t, G::books, "period_close_mark_sent",
                                       texts::period_close_mark_sent_description(),
                                       blocking_body<PeriodCloseMarkSentParams, run_period_close_mark_sent>);
  // There is no record, so the client sees an object schema without properties, and arguments sent
  // anyway are not read. The description is wrapped in std::string because plain takes one, and a
  // string_view does not convert to it implicitly.
  plain(t, G::books, "period_close_round_scope", std::string(texts::period_close_round_scope_description()),
        blocking_body<run_period_close_round_scope>);
  with_body<PeriodCloseRoundParams>(t, G::books, "period_close_write_round",
                                    texts::period_close_write_round_description(),
                                    blocking_body<PeriodCloseRoundParams, run_period_close_write_round>);
  plain(t, G::books, "period_close_list_books", std::string(texts::period_close_list_books_description()),
        blocking_body<run_period_close_list_books>);
  // Adding a field to this record also changes the schema that clients are shown, since
  // tool_input_schema is instantiated from the same type.
  with_body<PeriodCloseCreateBooksParams>(
      t, G::books, "period_close_create_books", texts::period_close_create_books_description(),
      blocking_body<PeriodCloseCreateBooksParams, run_period_close_create_books>);
  // Belongs to the books group although its name lacks the prefix of the rows around it.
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
}

}  // namespace tavrin::mcp::catalogue
