/*
 * Turns the buttons of the letter screen into posts to the service, or into a folder or mail link
 * opened on the person's machine. Commands that read the vault check the books and period first
 * and refuse before anything is read or posted. Requests made in the person's words meet in
 * hand_to_round, which files the words and then wakes the round. The marks judge replies
 * differently: received passes unless the post itself fails, while sent and filed need an explicit
 * ok, read by read_status_reply. Success is logged only after the posts it depends on.
 */
#include "letter_send/letter_commands.h"

#include <fcntl.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "decisions/letters/delivery_plan.h"
#include "decisions/period_close/period_label.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/demo/demo_household.h"
#include "desktop/shared_ops/shared_ops.h"
#include "platform/default_app.h"
#include "text/replace.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "utils/files/beneath.h"
#include "utils/web/percent_encode.h"
#include "vault/period_view.h"

namespace tavrin::desktop::letter_send {

namespace {

namespace fs = std::filesystem;
// Request bodies write their members in ascending order.
using Json = nlohmann::json;

// Caps how much of the favour ask's reply goes into the log line.
constexpr std::size_t kFavourOutcomeChars = 120;

struct Period {
  std::string books, period;
};

Period period_of(const CommandArgs& args) {
  return {args.text("books"), args.text("period")};
}

// The unchanged arguments as the log shows them.
std::string where(const Period& p) {
  return fmt::format("books={} period={}", p.books, p.period);
}

std::string body_text(const Json& body) {
  return codec::dump_json(body);
}

// A refusal in the reply fails the post, in the service's words.
Result<std::string> post(std::string_view path, const Json& body) {
  return daemon_post_json(path, body_text(body));
}

// The reply as delivered, for the status posts that read their verdict with read_status_reply.
Result<std::string> post_for_status(std::string_view path, const Json& body) {
  return daemon_post_json_reply(path, body_text(body));
}

// The person's words filed in the period's correspondence, then the period-close round woken
// with them; a round that will not wake leaves the words filed.
CommandResult hand_to_round(const Period& p, std::string_view command, const std::string& words,
                            const std::string& log_line) {
  // Comes before the first post: when there is a note for this command, the note is returned as
  // the failure and nothing is filed, triggered or logged.
  if (auto note = demo_nothing_sent_note(command)) return std::unexpected(std::move(*note));
  const Json filed = {{"books", p.books}, {"kind", "You said"}, {"period", p.period}, {"text", words}};
  // A failure here returns before the trigger, so the round is not woken for words that were not
  // filed.
  if (auto posted = post("/period-close/run/correspondence", filed); !posted)
    return page_error(posted.error());
  const Json trigger = {
      {"books", p.books}, {"cadence", "period-close"}, {"note", words}, {"period", p.period}};
  if (auto woken = post("/dreamer/trigger", trigger); !woken) return page_error(woken.error());
  // Reached only when both posts succeeded; a log line therefore means filed and woken.
  append_app_log("letter", log_line);
  return std::string("null");
}

// Success only says that the two values may be used to find the period's folder. Callers return
// this result when it is a refusal and otherwise go on, ignoring its "null".
CommandResult refused_arguments(const Period& p) {
  if (auto refused = vault::period_arguments_error(p.books, p.period))
    return std::unexpected(std::move(*refused));
  return std::string("null");
}

CommandResult letter_reveal_files(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  // Must come before the folder path is built, since books and period become parts of that path.
  if (auto refused = refused_arguments(p); !refused) return refused;
  const fs::path vault = current_vault_dir();
  const fs::path relative = vault::period_relative_folder(p.books, p.period) / "attachments-to-send";
  // Opened beneath the vault, following no link: a linked folder would show files elsewhere as
  // the accountant's attachments.
  if (!utils::open_beneath(vault, relative, O_RDONLY | O_DIRECTORY))
    return std::unexpected(std::string(kNoFilesFolder));
  if (auto opened = platform::open_with_default_app((vault / relative).string()); !opened)
    return std::unexpected("could not open Explorer: " + opened.error().to_string());
  return std::string("null");
}

// Builds the link from the period as the vault holds it now. Nothing is posted to the service and
// no log line is written.
CommandResult letter_open_in_mail(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  if (auto refused = refused_arguments(p); !refused) return refused;
  const vault::PeriodView view = vault::load_period_view(current_vault_display(), p.books, p.period);
  if (auto error = open_url_in_browser(mail_link(view.recipient_line, view.subject, view.letter_plain)))
    return std::unexpected(std::move(*error));
  return std::string("null");
}

CommandResult letter_set_up_in_mail(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  return hand_to_round(p, "letter_set_up_in_mail", std::string(vault::kSetUpRequest),
                       "set it up in my mail: " + where(p));
}

CommandResult letter_send_for_me(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  return hand_to_round(p, "letter_send_for_me", std::string(vault::kSendForMeRequest),
                       "send it for me: " + where(p));
}

CommandResult letter_ask_if_arrived(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  // Checked here because the view below is loaded with these values, before hand_to_round is
  // reached.
  if (auto refused = refused_arguments(p); !refused) return refused;
  const vault::PeriodView view = vault::load_period_view(current_vault_display(), p.books, p.period);
  // An empty recipient is passed on as it is; ask_if_arrived_words then writes "the accountant" in
  // its place.
  return hand_to_round(p, "letter_ask_if_arrived", ask_if_arrived_words(view.recipient, p.period),
                       "ask if it arrived: " + where(p));
}

CommandResult letter_go_ahead(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  const std::string request = args.text("request");
  if (auto refused = refused_arguments(p); !refused) return refused;
  // The plan is read afresh on each call, so a page drawn before the step changed state cannot
  // start it again. Without the check any text in "request" would be filed as the person's words.
  const std::string plan = vault::read_period_file(current_vault_dir(), p.books, p.period, "delivery.md");
  if (!go_ahead_is_waiting(plan, request)) return std::unexpected(std::string(kStepNoLongerWaiting));
  return hand_to_round(p, "letter_go_ahead", request, fmt::format("go ahead: {} {}", request, where(p)));
}

CommandResult letter_mark_received(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  // Recorded as an entry of the correspondence, not as a run status, so the round is not woken.
  const Json body = {{"books", p.books},
                     {"kind", "Received by accountant"},
                     {"period", p.period},
                     {"text", "> Marked as received in the app."}};
  // Any reply that is not a refusal counts as success here, even one that is not JSON.
  if (auto posted = post("/period-close/run/correspondence", body); !posted)
    return page_error(posted.error());
  append_app_log("letter", "marked received: " + where(p));
  return std::string("null");
}

CommandResult letter_mark_sent(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  const Json body = {{"books", p.books}, {"period", p.period}, {"status", "sent"}};
  // A delivered reply is not yet a yes: read_status_reply has to find ok set to true, or the
  // command fails with the service's error or the words given here.
  auto posted = post_for_status("/period-close/run/status", body);
  if (!posted) return page_error(posted.error());
  if (auto set = read_status_reply(*posted, "could not mark it sent"); !set) return page_error(set.error());
  append_app_log("letter", "marked sent: " + where(p));
  return std::string("null");
}

// Filed once the status is set; the favour ask after it only shows in the log.
CommandResult letter_mark_filed(const CommandArgs& args, Shell&) {
  const Period p = period_of(args);
  const std::string activity = args.text("activity");
  const Json body = {{"activity", activity}, {"books", p.books}, {"period", p.period}, {"status", "done"}};
  auto posted = post_for_status("/period-close/run/status", body);
  if (!posted) return page_error(posted.error());
  // Returns before the favour ask, so a period that was not filed leads to no ask.
  if (auto set = read_status_reply(*posted, "could not file it"); !set) return page_error(set.error());
  auto asked = post("/period-close/favour-ask", Json{{"force", false}, {"period", p.period}});
  // Either the start of the reply or the error text, both for the log only. The period is already
  // filed at this point, so a failed ask must not turn the command into a failure.
  const std::string outcome =
      asked ? std::string(text::first_chars(*asked, kFavourOutcomeChars)) : asked.error().to_string();
  append_app_log("letter", fmt::format("filed: {}; favour ask: {}", where(p), outcome));
  return std::string("null");
}

}  // namespace

std::string mail_address(const std::optional<std::string>& recipient_line) {
  if (!recipient_line) return {};
  const std::string_view line = text::trim(*recipient_line);
  const auto open = line.rfind('<');
  const auto close = line.rfind('>');
  // "a > b <c" has its last ">" before its last "<", so the whole line is used; without the order
  // test the length below would wrap around.
  if (open != std::string_view::npos && close != std::string_view::npos && open < close)
    return std::string(text::trim(line.substr(open + 1, close - open - 1)));
  return std::string(line);
}

std::string mail_link(const std::optional<std::string>& recipient_line, std::string_view subject,
                      std::string_view letter_plain) {
  std::string address = utils::percent_encode(mail_address(recipient_line));
  text::replace_all(address, "%40", "@");
  std::string link = "mailto:" + address + "?subject=" + utils::percent_encode(subject);
  // Trimming serves the test only; the body keeps its outer white space, and " x " is sent as
  // "%20x%20".
  if (!text::trim(letter_plain).empty()) link += "&body=" + utils::percent_encode(letter_plain);
  return link;
}

std::string ask_if_arrived_words(std::string_view recipient, std::string_view period) {
  return fmt::format(
      "Ask {} whether {} arrived: a short separate email asking just that. Stop before sending.",
      recipient.empty() ? std::string_view("the accountant") : recipient,
      decisions::period_display_label(period, true));
}

bool go_ahead_is_waiting(std::string_view plan_text, std::string_view request) {
  // The expected words are rebuilt from each ready step and compared whole, so another case, a
  // trailing blank or a step in another state does not match. An empty plan has no steps and gives
  // false.
  for (const decisions::DeliveryStep& step : decisions::parse_delivery_steps(plan_text))
    if (step.status == decisions::DeliveryStatus::ready &&
        fmt::format("Go ahead: {} \u00b7 {}", step.word, step.text) == request)
      return true;
  return false;
}

Result<void> read_status_reply(std::string_view reply, std::string_view fallback) {
  // Text that does not parse becomes a JSON null, which is no object and so falls through to the
  // fallback.
  const Json parsed = codec::parse_json(reply).value_or(Json());
  if (parsed.is_object()) {
    const auto ok = parsed.find("ok");
    // The type is tested before get<bool>(), which throws on a value such as the string "true".
    if (ok != parsed.end() && ok->is_boolean() && ok->get<bool>()) return {};
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_string())
      return fail(ErrorKind::invalid_input, error->get<std::string>());
  }
  return fail(ErrorKind::invalid_input, std::string(fallback));
}

const CommandTable& letter_command_table() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const CommandTable table = {
      {"letter_reveal_files", {Runs::task, letter_reveal_files}},
      {"letter_open_in_mail", {Runs::task, letter_open_in_mail}},
      {"letter_set_up_in_mail", {Runs::task, letter_set_up_in_mail}},
      {"letter_send_for_me", {Runs::task, letter_send_for_me}},
      {"letter_ask_if_arrived", {Runs::task, letter_ask_if_arrived}},
      {"letter_go_ahead", {Runs::task, letter_go_ahead}},
      {"letter_mark_received", {Runs::task, letter_mark_received}},
      {"letter_mark_sent", {Runs::task, letter_mark_sent}},
      {"letter_mark_filed", {Runs::task, letter_mark_filed}},
  };
  return table;
}

}  // namespace tavrin::desktop::letter_send
