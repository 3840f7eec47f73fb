/*
 * Connects the page's money commands to the functions that do the work. Each handler reads its
 * arguments, calls one function and turns the result into the reply text; no handler keeps state
 * between calls. Replies come in three shapes: a view dumped as JSON, the text "null" or a
 * failure's words for commands that act, and a Result whose error is turned into a page error. The
 * table at the end gives each handler the name it is called by.
 */
#include "money/money_commands.h"

#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/plural_text.h"
#include "desktop/screen_locale.h"
#include "money/ask_files.h"
#include "money/bills_view.h"
#include "money/money_demo.h"
#include "money/money_home.h"
#include "money/money_sets.h"
#include "money/research_pages.h"
#include "money/round_client.h"

namespace tavrin::desktop::money {
namespace {

using nlohmann::json;

// A command that acts answers null, or the words of its failure.
CommandResult acted(const std::optional<std::string>& failure) {
  // The optional holds the failure, so an empty one means success and a filled one becomes the
  // error.
  if (failure) return std::unexpected(*failure);
  // The JSON text for null and not an empty string, so the reply can be parsed like any other.
  return std::string("null");
}

CommandResult money_sets_command(const CommandArgs& args, Shell&) {
  return codec::dump_json(money_sets_view(args.text_opt("locale")));
}

CommandResult money_select_set_command(const CommandArgs& args, Shell&) {
  // Read in a statement of its own because C++ leaves the order of evaluating call arguments open;
  // this way the slug is always read before the locale, and a bad slug is the error reported
  // first.
  const std::string slug = args.text("slug");
  return codec::dump_json(money_select_set(slug, args.text_opt("locale")));
}

CommandResult money_start_command(const CommandArgs& args, Shell&) {
  // The money screen starts a round with no arguments; only the first run hands over.
  return acted(start_round_from_screen(args.boolean_opt("handover").value_or(false)));
}

CommandResult money_ask_command(const CommandArgs& args, Shell&) {
  // The verb and the rows must be given; the other members stay empty when the page leaves them
  // out. The page's name `catchUp` differs from the member it fills, so the two have to be changed
  // with care.
  AskRequest ask;
  ask.verb = args.text("verb");
  ask.rows = args.texts("rows");
  ask.group = args.text_opt("group");
  ask.words = args.text_opt("words");
  ask.period = args.text_opt("period");
  ask.stamp = args.text_opt("stamp");
  ask.catch_up = args.text_opt("catchUp");
  return acted(money_ask_body(ask));
}

CommandResult money_words_command(const CommandArgs& args, Shell&) {
  return codec::dump_json(money_words(args.text_opt("locale")));
}

// Joins the two outcomes of the functions that can fail: the error goes through page_error, the
// value is dumped. The functions called without it answer with a plain value.
CommandResult as_result(Result<json> value) {
  if (!value) return page_error(value.error());
  return codec::dump_json(*value);
}

CommandResult money_home_command(const CommandArgs& args, Shell&) {
  HomeRequest request;
  request.period = args.text_opt("period");
  request.axis = args.text_opt("axis");
  // A page that sends no `settling` means the same as one that sends an empty list, so money_home
  // need not tell the two apart.
  request.settling = args.texts_opt("settling").value_or(std::vector<std::string>{});
  request.locale = args.text_opt("locale");
  request.today = args.text_opt("today");
  return codec::dump_json(money_home(request));
}

CommandResult money_research_command(const CommandArgs& args, Shell&) {
  // Only the kind is required here. Which of the other members a kind needs is not checked at this
  // point.
  ResearchRequest ask;
  ask.kind = args.text("kind");
  ask.holding = args.text_opt("holding");
  ask.isin = args.text_opt("isin");
  ask.account = args.text_opt("account");
  ask.stamp = args.text_opt("stamp");
  ask.locale = args.text_opt("locale");
  return acted(money_research(ask));
}

CommandResult money_item_command(const CommandArgs& args, Shell&) {
  return as_result(money_item(args.text("slug")));
}

CommandResult money_view_command(const CommandArgs& args, Shell&) {
  return as_result(money_view(args.text("slug")));
}

CommandResult money_bill_command(const CommandArgs& args, Shell&) {
  const std::string name = args.text("name");
  return as_result(money_bill(name, args.text_opt("locale")));
}

CommandResult money_demo_offer_command(const CommandArgs& args, Shell&) {
  const std::string placement = args.text("placement");
  return as_result(money_demo_offer(placement, args.text_opt("locale"), demo_household_can_open));
}

CommandResult money_demo_open_command(const CommandArgs& args, Shell&) {
  // The locale is resolved here, while the other handlers pass the page's text on as it came.
  return as_result(money_demo_open(system_demo_open_steps(), resolve_ui_locale(args.text_opt("locale"))));
}

}  // namespace

json money_words(const std::optional<std::string>& page_locale) {
  const decisions::UiLocale locale = resolve_ui_locale(page_locale);
  json words = json::object();
  // The keys come from the catalog itself, so a text added to "money" reaches the page without a
  // change here.
  for (const std::string& key : decisions::i18n_catalog_keys("money"))
    words[key] = decisions::i18n_text("money", key, {}, locale);
  // Set after the loop, so a catalog key of the same name could not replace it. It tells the page
  // which language the words were resolved to, which may differ from the one it asked for.
  words["_language"] = locale.language;
  return words;
}

// All of these run as tasks, including those that only read. A handler missing from this table
// cannot be called by name, and the names must stay as the page sends them.
CommandTable money_command_table() {
  CommandTable table;
  table.emplace("money_sets", CommandEntry{Runs::task, money_sets_command});
  table.emplace("money_select_set", CommandEntry{Runs::task, money_select_set_command});
  table.emplace("money_start", CommandEntry{Runs::task, money_start_command});
  table.emplace("money_ask", CommandEntry{Runs::task, money_ask_command});
  table.emplace("money_words", CommandEntry{Runs::task, money_words_command});
  table.emplace("money_home", CommandEntry{Runs::task, money_home_command});
  table.emplace("money_research", CommandEntry{Runs::task, money_research_command});
  table.emplace("money_item", CommandEntry{Runs::task, money_item_command});
  table.emplace("money_view", CommandEntry{Runs::task, money_view_command});
  table.emplace("money_bill", CommandEntry{Runs::task, money_bill_command});
  table.emplace("money_demo_offer", CommandEntry{Runs::task, money_demo_offer_command});
  table.emplace("money_demo_open", CommandEntry{Runs::task, money_demo_open_command});
  return table;
}

}  // namespace tavrin::desktop::money
