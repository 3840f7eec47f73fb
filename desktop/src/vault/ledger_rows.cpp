/*
 * Turns one loaded period into the JSON text of the ledger panel. The command checks its
 * arguments, the builder gathers the view and the facts around it (vault and home folder, session
 * answer, separators), and the view function assembles the panel from those two inputs. It walks
 * the period's lines twice: first those in scope, which give the ledger rows and the running sums,
 * then the deliverables, which give the list of what goes to the accountant. Whether the period
 * still counts as open decides both how a line's backing is judged and whether a reconciliation
 * appears.
 */
#include "vault/ledger_rows.h"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_text_sink.h"
#include "decisions/letters/letter_draft.h"
#include "decisions/period_close/ledger_scope.h"
#include "decisions/period_close/ledger_summary.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/session_commands.h"
#include "text/case.h"
#include "text/trim.h"
#include "vault/line_document.h"
#include "vault/period_view.h"

namespace tavrin::desktop::vault {

namespace {

using json = nlohmann::json;
using decisions::LineBacking;

// Indexed by the numeric value of the backing state, so the order must follow that enum's values.
// A value added or moved there without the same change here gives a wrong name or reads past the
// end.
constexpr std::string_view kStateNames[] = {"found", "working", "settled", "blocked", "asking"};

// NaN and infinity count as no amount: the row shows null, and one such value cannot turn the
// whole total into NaN.
std::optional<double> finite_amount(const PeriodLine& l) {
  if (l.amount && std::isfinite(*l.amount)) return l.amount;
  return std::nullopt;
}

// A field of blanks only is no document; either field alone is enough.
bool has_document(const PeriodLine& l) {
  return !decisions::trimmed_field(l.receipt_path).empty() || !decisions::trimmed_field(l.photo_uuid).empty();
}

// What a deliverable's status says of it, as (state, tone).
std::pair<std::string_view, std::string_view> deliverable_state(const std::optional<std::string>& status) {
  // Trimmed, but compared with its case kept: " done " is in, while "Done" falls through to the
  // last return, as a missing status does.
  const std::string_view s = decisions::trimmed_field(status);
  if (s == "ask") return {"needs you", "asking"};
  for (std::string_view in : {"done", "matched", "included", "downloaded"})
    if (s == in) return {"in", "done"};
  for (std::string_view none : {"na", "n/a", "none", "empty"})
    if (s == none) return {"nothing to send", "settled-empty"};
  return {"still looking", "looking"};
}

}  // namespace

std::string ledger_rows_view(const PeriodView& view, const LedgerFacts& facts) {
  const std::string lowered = text::to_lower(view.status);
  // Any other status leaves the period open, the empty one included; letter case does not matter.
  const bool open = lowered != "done" && lowered != "sent";
  const auto year = decisions::period_year_prefix(view.period);
  const std::string notes = facts.vault_folder + "/Notes";
  const std::string period_folder =
      facts.vault_folder + "/" + period_relative_folder(view.books, view.period).generic_string();

  std::vector<decisions::MaterialLine> materials;
  materials.reserve(view.rows.size());
  // One material per line and none skipped, so an index found in `materials` names the same line
  // in `view.rows`. Both loops below depend on that.
  for (const PeriodLine& l : view.rows) materials.push_back(material_line_of(l));

  json rows = json::array();
  std::size_t accounted = 0;
  double total = 0;
  for (const std::size_t i : decisions::lines_in_scope(materials)) {
    const PeriodLine& l = view.rows[i];
    const auto amount = finite_amount(l);
    const bool documented = has_document(l);
    decisions::BackingFacts backing;
    backing.has_receipt = documented;
    backing.has_amount = amount.has_value();
    backing.agent_may_be_working = facts.session_may_run;
    backing.period_open = open;
    const LineBacking state =
        decisions::line_backing_state(l.kind, l.status, l.detail, l.receipt_path, backing);
    json row;
    row["key"] = l.line_key;
    row["date"] = l.date ? json(decisions::date_label_in_year(*l.date, year)) : json(nullptr);
    // A vendor that is set wins even when its text is empty; the label is read only when there is
    // no vendor at all.
    row["vendor"] = l.vendor ? json(*l.vendor) : codec::text_or_null<json>(l.label);
    // With the flag true a positive amount carries a plus: 60 gives "+60.00", while -1234.5 gives
    // "1,234.50" without a minus. The total below passes false.
    row["amount"] = amount ? json(decisions::format_line_amount(*amount, true, facts.group_separator,
                                                                facts.decimal_separator))
                           : json(nullptr);
    row["state"] = kStateNames[static_cast<std::size_t>(state.state)];
    row["state_text"] = state.text;
    row["origin"] = codec::text_or_null<json>(
        decisions::evidence_source_phrase(decisions::evidence_source(l.source, l.status)));
    // Only the receipt path is looked up. A line backed by a photo alone is still counted as
    // accounted for, though an empty path is passed here.
    row["doc_path"] = codec::text_or_null<json>(resolve_line_document(
        l.receipt_path.value_or(std::string()), facts.vault_folder, notes, period_folder, facts.home_folder));
    rows.push_back(std::move(row));
    if (documented) ++accounted;
    if (amount) total += *amount;
  }

  json reconciliation = nullptr;
  // Stays null for a closed period or an empty ledger; otherwise the first assignment by key turns
  // the null into an object.
  if (!rows.empty() && open) {
    reconciliation["lines"] = rows.size();
    reconciliation["lines_label"] = rows.size() == 1 ? "line so far" : "lines so far";
    reconciliation["total"] =
        decisions::format_line_amount(total, false, facts.group_separator, facts.decimal_separator);
    reconciliation["total_label"] = "total of the lines";
    reconciliation["accounted"] = accounted;
    reconciliation["accounted_label"] = "accounted for";
  }

  json going = json::array();
  for (std::size_t i = 0; i < materials.size(); ++i) {
    if (!decisions::is_deliverable_line(materials, i)) continue;
    const PeriodLine& l = view.rows[i];
    const std::string_view files = decisions::trimmed_field(l.detail);
    const auto [state, tone] = deliverable_state(l.status);
    json row;
    // The label comes first here and the vendor second, the reverse of the ledger rows.
    row["what"] = l.label ? json(*l.label) : codec::text_or_null<json>(l.vendor);
    row["files"] = files.empty() ? json(nullptr) : json(files);
    row["state"] = state;
    row["tone"] = tone;
    going.push_back(std::move(row));
  }
  // The firm by its name, without the address the recipient line carries.
  const std::string accountant = decisions::person_display_name(view.recipient).value_or("accountant");
  json what;
  what["title"] = fmt::format("What your {} is getting", accountant);
  what["col_what"] = "What to send";
  what["col_files"] = "Files";
  what["col_state"] = "State";
  what["rows"] = std::move(going);

  json out;
  out["title"] = view.window_title;
  // Has to be read before the next statement moves `rows` away.
  out["empty"] = rows.empty();
  out["rows"] = std::move(rows);
  out["reconciliation"] = std::move(reconciliation);
  out["every_line_label"] = "Every line, and what backs it";
  out["ledger_is_for_checking"] = "the letter is where you work — this is here to be checked";
  out["what_is_going"] = std::move(what);
  return codec::dump_json(out);
}

std::string build_ledger_rows(std::string_view books, std::string_view period,
                              std::string_view group_separator, std::string_view decimal_separator) {
  const PeriodView view = load_period_view(current_vault_display(), books, period);
  const auto sessions = count_dreamer_sessions();
  LedgerFacts facts;
  facts.vault_folder = current_vault_display();
  facts.home_folder = gui_home_dir().string();
  // Only a count that arrived and is zero clears the flag. When the count could not be had, a
  // session is assumed possible, so lines are not judged as if none were running.
  facts.session_may_run = !(sessions && *sessions == 0);
  facts.group_separator = std::string(group_separator);
  facts.decimal_separator = std::string(decimal_separator);
  return ledger_rows_view(view, facts);
}

CommandResult ledger_rows_command(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  const std::string group = args.text("groupSep");
  const std::string decimal = args.text("decimalSep");
  // Books and period become parts of a folder path further on, so they are checked before the
  // build starts.
  if (auto refused = period_arguments_error(books, period)) return std::unexpected(std::move(*refused));
  return build_ledger_rows(books, period, group, decimal);
}

}  // namespace tavrin::desktop::vault
