/*
 * Answers three page commands about agent sessions and offers the session count and the start
 * reply's reading as separate functions. The reply readers take text or a finished result and do
 * no I/O, so they can be tested without a service; the command handlers make the calls and turn
 * the outcome into the JSON text a page receives.
 */
#include "desktop/session_commands.h"

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/run_liveness.h"
#include "desktop/running_sessions.h"
#include "time/rfc3339.h"
#include "vault/period_view.h"

namespace tavrin::desktop {

// Atomic: the steer and answer tasks write them while a liveness task reads them.
std::atomic<std::int64_t> last_steer_at{0};
std::atomic<std::int64_t> last_answer_at{0};

namespace {

using json = nlohmann::json;

constexpr std::string_view kSessionNotStarted = "Could not start a session";

// Gathers the facts and leaves the verdict to decide_run_liveness. A failed session count is
// passed on as none, not as 0, so "unknown" stays distinct from "nothing is running".
CommandResult run_liveness(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  const vault::PeriodView view = vault::load_period_view(current_vault_display(), books, period);
  LivenessFacts facts;
  facts.sessions = count_dreamer_sessions();
  facts.updated_at = timefmt::parse_rfc3339_secs(view.updated_at);
  facts.last_steer_at = last_steer_at.load();
  facts.last_answer_at = last_answer_at.load();
  facts.now = static_cast<std::int64_t>(unix_now_secs());
  facts.status = view.status;
  facts.activity = view.activity;
  return run_liveness_json(decide_run_liveness(facts));
}

CommandResult session_start(const CommandArgs&, Shell&) {
  auto name =
      started_session_name(daemon_post_json_reply("/dreamer/sessions/start", "{}", kSessionNotStarted));
  if (!name) return page_error(name.error());
  // Dumping the name as a JSON value adds the quotes and escapes, so the page gets a JSON string
  // and not bare text.
  return codec::dump_json(json(*name));
}

CommandResult sessions_screen(const CommandArgs&, Shell&) {
  return codec::dump_json(running_sessions_view());
}

}  // namespace

// An empty array gives 0, which is an answer, while a reply without a usable array gives none. The
// elements themselves are not looked at.
std::optional<std::uint64_t> dreamer_sessions_in_reply(std::string_view reply) {
  auto parsed = codec::parse_json(reply);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("sessions");
  if (it == parsed->end() || !it->is_array()) return std::nullopt;
  return it->size();
}

std::optional<std::uint64_t> count_dreamer_sessions() {
  auto reply = daemon_get_json("/dreamer/sessions");
  if (!reply) return std::nullopt;
  return dreamer_sessions_in_reply(*reply);
}

Result<std::string> started_session_name(const Result<std::string>& posted) {
  if (!posted) return fail(posted.error());
  auto reply = codec::parse_json(*posted);
  if (!reply) return fail(std::move(reply.error()));
  if (reply->is_object()) {
    auto ok = reply->find("ok");
    auto session = reply->find("session");
    // The type checks must come before get, which throws on a value of another type: an ok of
    // "yes" is thus a refusal, not an exception.
    if (ok != reply->end() && ok->is_boolean() && ok->get<bool>() && session != reply->end() &&
        session->is_string())
      return session->get<std::string>();
    // Reached also when ok is true but the session is no text, so
    // {"ok":true,"session":42,"error":"odd"} fails with "odd".
    if (auto error = daemon_reply_error(*reply)) return fail(std::move(*error));
  }
  return fail(std::string(kSessionNotStarted));
}

const CommandTable& session_command_table() {
  static const CommandTable table = {
      {"run_liveness", {Runs::task, run_liveness}},
      {"session_start", {Runs::task, session_start}},
      {"sessions_screen", {Runs::task, sessions_screen}},
  };
  return table;
}

}  // namespace tavrin::desktop
