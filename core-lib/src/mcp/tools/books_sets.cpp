/*
 * Lists and creates sets of books in the vault through two pairs of tools that share the same
 * period_close services. The bool handed to those services picks the layout: true for the money
 * tools, false for the period_close ones. Each run function first resolves the vault root and
 * returns that error as it is when there is none. A refused new set comes back as invalid
 * parameters, a failed promotion as an internal error.
 */
#include "mcp/tools/books_sets.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "decisions/money_round/books_folders.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "services/period_close/books_sets.h"
#include "text/trim.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;
namespace pc = services::period_close;

const std::string_view kListSetsDescription =
    "List the vault's sets of books \u2014 for Quobel, the other economies kept beside the household "
    "(typically the person's own company), each a file in Notes/money/sets/ with its work in "
    "Notes/money/{slug}/; for Kovrix the same list as period_close_list_books. An empty list is normal: it "
    "means one unnamed set, the household, in Notes/money/. Gives slug, name and recipient for each named "
    "set.";

// The rules in this text are addressed to the caller. run_create_set does not check them itself:
// it hands name and prose to the service and passes on a refusal.
const std::string_view kCreateSetDescription =
    "Create a named set of books from what the person said, e.g. \"Add my own company, Northwind Design Ltd, "
    "and its business bank account.\" Only when the person really has a second economy and asked for it. "
    "`name` is the only required input; everything else you understood goes into `prose`. Never ask field by "
    "field. It writes Notes/money/sets/{slug}.md and nothing else: the set's work goes in "
    "Notes/money/{slug}/, with the layout of Notes/money/, made as you first write there, and the household "
    "stays untouched. A name that is a layout folder (rows, reports, bills, sets \u2026) or looks like a "
    "period is refused; pick another with the person.";

const std::string_view kPeriodCloseListBooksDescription =
    "Kovrix: list the sets of books in this vault. An empty list is normal: it means one unnamed set, "
    "described by Notes/bookkeeping/accountant.md. period_close_create_books is only for a person who really "
    "has a second entity.";

const std::string_view kPeriodCloseCreateBooksDescription =
    "Kovrix: create a set of books from ONE SENTENCE the user said, e.g. \"Northwind Holdings Ltd is my "
    "holding company; Dana Berg at Berg & Co does its accounts too, once a year, for the year ending in "
    "April.\" Parse it, write what you understood as `prose`, and read that back to them. **Never ask field "
    "by field.** `name` is the only required input. The one structured extra is `recipient`: the word this "
    "entity uses for whoever receives the finished material, only when the user's own words gave it. "
    "Creating the second set promotes the existing accountant.md into the first one: give the name the user "
    "chose for the existing books as `promote_existing_as`.";

// Answers with an object rather than a bare list, so that a vault without named sets still tells
// the caller where the unnamed set has its work. unnamed_set_stays is a constant because creating
// a money set promotes nothing.
ToolOutcome run_list_sets(const McpToolServer& server) {
  auto vault = tool_vault_root(server);
  // A null pointer here means the variant holds the path, so the std::get further down cannot
  // throw.
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  // A value tree, so every object's keys come out in byte order, the set entries' too.
  const nlohmann::json listing = {
      {"file", "Notes/money/sets"},
      {"kind", "money"},
      {"sets", codec::to_json_value(pc::list_books_set_names(std::get<fs::path>(vault), true))},
      {"unnamed_set", decisions::books_set_root(true, std::nullopt)},
      {"unnamed_set_stays", true},
  };
  return text_result(codec::dump_json(listing, codec::JsonStyle::pretty));
}

ToolOutcome run_create_set(const McpToolServer& server, const CreateSetParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  // A reference into vault, so vault must not be moved from or reassigned while root is in use.
  const fs::path& root = std::get<fs::path>(vault);
  // The money layout keeps no recipient and promotes nothing: the household stays as it is.
  auto file = pc::create_books_set_folder(root, true, params.name, std::nullopt, params.prose);
  if (!file) return invalid_params(file.error().to_string());
  // The slug is read back from the file that was created, not derived from params.name a second
  // time, so the folder named in the answer matches the file: a file northwind.md gives the slug
  // northwind.
  const fs::path work = pc::join_vault_relative(root, decisions::books_set_root(true, file->stem().string()));
  return text_result(fmt::format("created {}; its work goes in {}", file->string(), work.string()));
}

// Unlike run_list_sets, this gives the list itself, with no object around it.
ToolOutcome run_period_close_list_books(const McpToolServer& server) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  return text_result(codec::to_json_text(pc::list_books_set_names(std::get<fs::path>(vault), false),
                                         codec::JsonStyle::pretty));
}

// Collects what was done in report and joins it with "; ": the promotion, the periods moved with
// it, then the new set. The promotion has to come first: once the new set existed, the vault would
// have named books and there would be nothing left to promote.
ToolOutcome run_period_close_create_books(const McpToolServer& server,
                                          const PeriodCloseCreateBooksParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  const fs::path& root = std::get<fs::path>(vault);
  std::vector<std::string> report;
  // A missing value and one of only whitespace are treated alike: both end up empty and skip the
  // promotion.
  const std::string_view promote_as =
      params.promote_existing_as ? text::trim(*params.promote_existing_as) : "";
  if (!promote_as.empty()) {
    // The answer has two layers: the outer one tells whether the promotion failed, the inner one
    // whether there was anything to promote.
    auto promoted = pc::promote_existing_books(root, promote_as);
    // Returning here means that no new set is created after a failed promotion.
    if (!promoted) return internal_error("promote: " + promoted.error().to_string());
    // Nothing to promote once the vault has named books.
    if (*promoted) {
      report.push_back(fmt::format("promoted the existing books to {}", (*promoted)->file.string()));
      if (const auto& moved = (*promoted)->moved; !moved.empty())
        report.push_back(
            fmt::format("moved {} existing period(s) under it: {}", moved.size(), fmt::join(moved, ", ")));
    }
  }
  // A promotion done above stays done when the new set is refused.
  auto file = pc::create_books_set_folder(root, false, params.name, params.recipient, params.prose);
  if (!file) return invalid_params(file.error().to_string());
  report.push_back(fmt::format("created {}", file->string()));
  return text_result(fmt::format("{}", fmt::join(report, "; ")));
}

}  // namespace tavrin::mcp
