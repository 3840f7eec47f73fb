/*
 * Serves the tool calls that keep a vault's period-closing records. The handlers find the vault
 * root, refuse unusable period names where the call carries one, pass the fields to
 * services::period_close and answer with the written path, or with JSON for the round's scope.
 * Nothing is held here between calls. Bad arguments come back as invalid params and failed writes
 * as internal errors, except when marking a period sent, where a failure of either kind is
 * reported as invalid params. Two statuses are kept out of the general phase update: `sent` has
 * its own handler that takes evidence, and `done` is refused.
 */
#include "mcp/tools/period_close.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>

#include "codec/json_write.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/question_cards.h"
#include "mcp/tool_support/tool_config.h"
#include "services/period_close/correspondence.h"
#include "services/period_close/material_lines.h"
#include "services/period_close/period_close_files.h"
#include "services/period_close/round_record.h"
#include "services/period_close/round_summary.h"
#include "text/trim.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;
namespace pc = services::period_close;

namespace {

// Names the tool that does take this status, so the agent reading the refusal knows its next step.
constexpr std::string_view kSentRefusal =
    "status:'sent' is set with period_close_mark_sent, after you have checked the email is in the Sent "
    "folder (or the delivery shows in the system). It needs the evidence.";
// Has no other tool to point to, so it leads back to the statuses a session may use.
constexpr std::string_view kDoneRefusal =
    "status:'done' is not settable from a session \u2014 only the user closes a period, in the app, after "
    "their accountant confirms. Sending the email is not the same as closing the books. Use status:'review' "
    "(or 'sent') and let the user decide.";

// None when the names make folder names; else the -32602 that refuses them.
std::optional<ProtocolError> refuse_names(const std::optional<std::string>& books, std::string_view period,
                                          bool unfiled_allowed = false) {
  // Has to pass before the writers run, as they are given the same names. `unfiled_allowed` is
  // true only for materials, the one call here that falls back to kUnfiledPeriod.
  if (auto ok = pc::check_period_and_books(books, period, unfiled_allowed); !ok)
    return invalid_params(ok.error().to_string());
  return std::nullopt;
}

// Gives an empty text for no duplicates, so the caller can append the result without a test. It
// only warns: the row named by `line_key` is already written and stays, and the agent is told how
// to merge the two.
std::string duplicate_warning(const std::vector<std::string>& duplicates, std::string_view line_key) {
  if (duplicates.empty()) return {};
  return fmt::format(
      "\n\u26A0\uFE0F POSSIBLE DUPLICATE: {} already has the same date + amount ({}). One transaction = ONE "
      "row: if this is the same movement, keep whichever row is keyed on the bank transaction, move any "
      "receipt_path/photo_uuid onto it, and set the other to status:\"excluded\" with why \"consolidated "
      "into <line_key>\". Only leave both if they are genuinely two separate charges.",
      fmt::join(duplicates, ", "), line_key);
}

}  // namespace

// The status and the period are both checked before the write, so a refused call leaves the run's
// record as it was.
ToolOutcome run_period_close_set_phase(const McpToolServer& server, const PeriodCloseSetPhaseParams& params) {
  auto vault = tool_vault_root(server);
  // The result is either a path or an error. Past this line it holds the path, so std::get below
  // cannot throw; the other handlers open in the same way.
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  // Exact words only: these two need evidence or the person, other spellings are the agent's own.
  if (params.status == "sent") return invalid_params(std::string(kSentRefusal));
  // An equality test on the whole word: `done` is stopped here, while `review` goes on to the
  // writer.
  if (params.status == "done") return invalid_params(std::string(kDoneRefusal));
  if (auto refused = refuse_names(std::nullopt, params.period)) return std::move(*refused);
  pc::RunHeaderFields fields;
  fields.phase = params.phase;
  fields.steps = params.steps;
  fields.current_activity = params.current_activity;
  fields.status = params.status;
  fields.accountant = params.accountant;
  // The record carries no books, so a vault with named books meets the writer's ownerless refusal.
  auto written = pc::upsert_period_close_run(std::get<fs::path>(vault), std::nullopt, params.period, fields);
  if (!written) return internal_error("write run.md: " + written.error().to_string());
  return text_result(fmt::format("period_close run '{}' updated ({})", params.period, written->string()));
}

// The only handler here that passes the caller's books on; the others that write for a period give
// none.
ToolOutcome run_period_close_mark_sent(const McpToolServer& server, const PeriodCloseMarkSentParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  // Blank books are turned into none, so a value of spaces means the same as leaving the field
  // out, for the name check and the writer alike.
  const auto books = text::non_empty_trimmed(params.books.value_or(""));
  if (auto refused = refuse_names(books, params.period)) return std::move(*refused);
  auto marked = pc::mark_period_close_sent(std::get<fs::path>(vault), books, params.period, params.evidence,
                                           params.current_activity);
  // Reported as invalid params, where the other handlers answer a failed write with an internal
  // error.
  if (!marked) return invalid_params(marked.error().to_string());
  return text_result(fmt::format("period '{}' marked sent ({})", params.period, marked->string()));
}

ToolOutcome run_period_close_round_scope(const McpToolServer& server) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  // Worked out from the list of runs at each call, so it follows what that list holds now and
  // needs no record of its own here.
  const auto scope = pc::round_scope_from_runs(pc::list_period_close_runs(std::get<fs::path>(vault)));
  return text_result(codec::to_json_text(scope, codec::JsonStyle::pretty));
}

// Takes no period, so there are no names to check. The update is filled by position: the values
// must stay in the order of RoundUpdate's members, since swapping two of the same type would still
// compile.
ToolOutcome run_period_close_write_round(const McpToolServer& server, const PeriodCloseRoundParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  // The round's destinations are the service's to keep; the tool never writes them.
  const pc::RoundUpdate update{params.status,   params.current_activity, params.swept_from,
                               params.swept_to, params.scanned,          params.produced};
  auto written = pc::write_round_record(std::get<fs::path>(vault), update);
  if (!written) return internal_error("write round.md: " + written.error().to_string());
  return text_result(fmt::format("round updated ({})", written->string()));
}

// Adds one entry to a period's correspondence. The arguments are all checked before the append, so
// a refused call leaves no partial entry.
ToolOutcome run_period_close_record(const McpToolServer& server, const PeriodCloseRecordParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  if (auto refused = refuse_names(std::nullopt, params.period)) return std::move(*refused);
  // Copied because it becomes part of the heading, while `said` stays a view into `params`, which
  // outlives the call.
  const std::string kind(text::trim(params.kind));
  const std::string_view said = text::trim(params.text);
  // Tested after trimming, so a kind or text of nothing but spaces is refused too.
  if (kind.empty() || said.empty()) return invalid_params("kind and text must both be non-empty");
  auto question_kind = validate_question_kind(params.question_kind);
  if (!question_kind) return invalid_params(question_kind.error().to_string());
  // Two layers: an unknown question kind was refused above, and an empty inner value means none
  // was given. Kind A with question kind B gives `A · B`; without one the heading is just `A`.
  const std::string heading = *question_kind ? kind + " \u00B7 " + **question_kind : kind;
  auto appended = pc::append_accountant_correspondence(std::get<fs::path>(vault), std::nullopt, params.period,
                                                       heading, said);
  if (!appended) return internal_error("append entry: " + appended.error().to_string());
  return text_result(
      fmt::format("recorded '{}' in period '{}' ({})", heading, params.period, appended->string()));
}

ToolOutcome run_period_close_upsert_material(const McpToolServer& server,
                                             const PeriodCloseUpsertMaterialParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  // A line without a period goes under kUnfiledPeriod, and the `true` in the check below is what
  // lets that name pass.
  const std::string period = params.period.value_or(std::string(pc::kUnfiledPeriod));
  if (auto refused = refuse_names(std::nullopt, period, true)) return std::move(*refused);
  pc::MaterialLine line;
  // The period goes into the line as well as to the writer, and both must be this resolved value
  // and not the caller's optional one.
  line.period = period;
  line.kind = params.kind;
  line.sort_order = params.sort_order;
  line.date = params.date;
  line.vendor = params.vendor;
  line.amount = params.amount;
  line.currency = params.currency;
  line.category = params.category;
  line.receipt_path = params.receipt_path;
  line.staged_as = params.staged_as;
  line.confidence = params.confidence;
  line.status = params.status;
  line.question_slug = params.question_slug;
  line.why = params.why;
  line.photo_uuid = params.photo_uuid;
  line.source = params.source;
  line.instrument = params.instrument;
  line.allocation = params.allocation;
  const fs::path& root = std::get<fs::path>(vault);
  auto written = pc::upsert_period_close_materials(root, std::nullopt, period, params.line_key, line);
  if (!written) return internal_error("write item .md: " + written.error().to_string());
  // Looked up only after the write has succeeded, so a likely duplicate never blocks the row. What
  // is found merely lengthens the success text.
  const auto duplicates =
      pc::find_possible_duplicate_lines(root, period, params.line_key, params.date, params.amount);
  return text_result(fmt::format("period_close material '{}' written ({}){}", params.line_key,
                                 written->string(), duplicate_warning(duplicates, params.line_key)));
}

// Goes through the same writer as materials, filling only the fields a deliverable has. The period
// is required, so the exception for unfiled lines is not asked for.
ToolOutcome run_period_close_upsert_deliverable(const McpToolServer& server,
                                                const PeriodCloseUpsertDeliverableParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  if (auto refused = refuse_names(std::nullopt, params.period)) return std::move(*refused);
  pc::MaterialLine line;
  line.period = params.period;
  // Set here and not taken from the caller, so this call cannot write a row of another kind.
  line.kind = "deliverable";
  line.sort_order = params.sort_order;
  line.status = params.status;
  line.label = params.label;
  line.source = params.source;
  line.detail = params.detail;
  // The row is written under `params.key`; the label is one of its fields and is what the reply
  // names.
  auto written = pc::upsert_period_close_materials(std::get<fs::path>(vault), std::nullopt, params.period,
                                                   params.key, line);
  if (!written) return internal_error("write deliverable .md: " + written.error().to_string());
  return text_result(
      fmt::format("period_close deliverable '{}' written ({})", params.label, written->string()));
}

}  // namespace tavrin::mcp
