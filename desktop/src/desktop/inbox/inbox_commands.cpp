#include "desktop/inbox/inbox_commands.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "codec/json_write.h"
#include "desktop/daemon_http.h"
#include "desktop/inbox/inbox_cards.h"
#include "money/round_client.h"
#include "text/trim.h"

namespace tavrin::desktop {

InboxLayout inbox_layout(std::vector<std::string> slugs, const std::optional<std::string>& focused,
                         bool expanded) {
  if (focused) {
    auto it = std::ranges::find(slugs, *focused);
    if (it != slugs.end()) std::rotate(slugs.begin(), it, std::next(it));
  }
  InboxLayout layout;
  const std::size_t cards = std::min(slugs.size(), kInboxCards);
  const std::size_t rest = slugs.size() - cards;
  const std::size_t rows = expanded ? rest : std::min(rest, kInboxRows);
  const auto first = std::make_move_iterator(slugs.begin());
  layout.cards.assign(first, first + static_cast<std::ptrdiff_t>(cards));
  layout.rows.assign(first + static_cast<std::ptrdiff_t>(cards),
                     first + static_cast<std::ptrdiff_t>(cards + rows));
  layout.hidden = rest - rows;
  return layout;
}

std::string allocation_fill(std::string_view draft, std::string_view choice) {
  if (text::trim(draft).empty()) return std::string(choice);
  std::string out;
  out.reserve(draft.size() + 1 + choice.size());
  out.append(draft).append(" ").append(choice);
  return out;
}

std::string question_cards_json(const std::vector<decisions::QuestionCard>& cards) {
  return codec::to_json_text(cards);
}

namespace {

using nlohmann::json;

// Arguments are read one statement each, in the table's order, so a refusal names the first
// one that is missing whatever order the compiler evaluates a call's arguments in.
CommandResult inbox_layout_command(const CommandArgs& args, Shell&) {
  auto slugs = args.texts("slugs");
  const auto focused = args.text_opt("focused");
  const bool expanded = args.boolean("expanded");
  return codec::to_json_text(inbox_layout(std::move(slugs), focused, expanded));
}

CommandResult allocation_fill_command(const CommandArgs& args, Shell&) {
  const std::string draft = args.text("draft");
  const std::string choice = args.text("choice");
  return codec::dump_json(json(allocation_fill(draft, choice)));
}

// Forced: the person pressed for the ask, so a month already asked about or not yet closed is
// asked about all the same; the service still refuses when asks are silenced or a round runs.
CommandResult favour_try_command(const CommandArgs& args, Shell&) {
  nlohmann::ordered_json body;
  body["period"] = args.text("period");
  body["force"] = true;
  // The page reads the service's `reason`, a refusal's too.
  auto posted = daemon_post_json_reply("/period-close/favour-ask", codec::dump_json(body));
  if (!posted) return page_error(posted.error());
  if (auto reply = codec::parse_json(*posted); !reply) return page_error(reply.error());
  return std::move(*posted);
}

// The page receives the list as one text holding JSON, which it parses itself. A card read
// with bytes that are not UTF-8 shows them replaced rather than hiding every card.
CommandResult open_questions_command(const CommandArgs&, Shell&) {
  return json(question_cards_json(list_open_question_cards()))
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

CommandResult start_first_work_command(const CommandArgs&, Shell&) {
  if (auto failure = money::start_round_from_screen(true)) return std::unexpected(std::move(*failure));
  return codec::dump_json(json(std::string(money::kMoneyRoundCadence)));
}

}  // namespace

CommandTable question_inbox_command_table() {
  return {
      {"allocation_fill", {Runs::direct, allocation_fill_command}},
      {"favour_try", {Runs::task, favour_try_command}},
      {"inbox_layout", {Runs::direct, inbox_layout_command}},
      {"open_questions", {Runs::task, open_questions_command}},
      {"start_first_work", {Runs::task, start_first_work_command}},
  };
}

}  // namespace tavrin::desktop
