#include "daemon/routes/dreamer_message_routes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "daemon/dreamer_trigger/trigger_texts.h"
#include "daemon/routes/agent_session_bodies.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/person_routes.h"
#include "daemon/server/round_caller.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/note_delivery_lock.h"
#include "integrations/agents/round_bookkeeping.h"
#include "integrations/agents/session_host.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/session_tasks.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/consent_gate/consent_gate.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/rw_lock.h"

namespace tavrin::daemon::server {
namespace {

namespace agents = integrations::agents;
using nlohmann::json;

constexpr std::string_view kNoSession = "No active session to message — start a run first.";

// What a note may go to: the consent gate's refusal, or the live rounds that could take it.
struct NoteTargets {
  std::optional<json> refusal;
  std::vector<std::string> candidates;  // in listing order
};

// Blocking: reads the configuration, the acceptance file, the multiplexer and the completion
// sentinels.
NoteTargets find_note_targets(const std::optional<std::string>& cadence) {
  NoteTargets out;
  // An unreadable configuration must not keep a note from a round that is already running.
  if (auto config = services::load_app_config())
    if (auto refusal = services::consent_refusal_json(models::app_config_vault_dir(*config))) {
      out.refusal = std::move(*refusal);
      return out;
    }
  const std::vector<std::string> prefixes =
      cadence && !cadence->empty()
          ? agents::cadence_session_prefixes(*cadence)
          : std::vector<std::string>(std::begin(agents::kRoundPrefixes), std::end(agents::kRoundPrefixes));
  auto live = agents::new_session_host()->list_round_sessions();
  if (!live) return out;
  for (std::string& name : *live) {
    const bool matches =
        std::ranges::any_of(prefixes, [&](const std::string& prefix) { return name.starts_with(prefix); });
    // A round that said it is done only waits out its last two seconds.
    if (matches && !agents::session_finished_check(name)) out.candidates.push_back(std::move(name));
  }
  return out;
}

boost::asio::awaitable<HttpResponse> handle_dreamer_message(std::shared_ptr<DaemonState>,
                                                            HttpRequest request) {
  auto body = read_json_body<DreamerMessageBody>(request);
  if (!body) co_return std::move(body.error());
  const std::string text(text::trim(body->text));
  if (text.empty()) co_return api_error("empty message");

  const auto look = [&]() -> Result<NoteTargets> { return find_note_targets(body->cadence); };
  auto targets = co_await utils::spawn_blocking_and_wait(look);
  if (!targets) co_return api_error(targets.error().outermost());
  if (targets->refusal) co_return json_reply(*targets->refusal);

  // Held until the reply is built, so two notes never interleave in one pane. The target is
  // chosen under it.
  auto held = co_await agents::note_delivery_lock().write();
  auto target = agents::newest_round_session(targets->candidates);
  if (!target) co_return json_reply(json{{"ok", false}, {"no_session", true}, {"error", kNoSession}});
  const std::string session = *target;
  // Rounds' own tools send notes here too: only the person's call says the words are the person's.
  const auto author = carries_person_token(request) ? dreamer_trigger::NoteAuthor::person
                                                    : dreamer_trigger::NoteAuthor::round;
  const std::string note = dreamer_trigger::note_for_agent(text, author);
  auto sent = co_await agents::send_answer_task(session, note);
  if (!sent) co_return api_error(sent.error().outermost());
  co_return api_ok({{"session", session}});
}

boost::asio::awaitable<HttpResponse> handle_dreamer_complete(std::shared_ptr<DaemonState>,
                                                             HttpRequest request) {
  auto body = read_json_body<json>(request);
  if (!body) co_return std::move(body.error());
  const json* session = body->is_object() && body->contains("session") ? &(*body)["session"] : nullptr;
  if (!session || !session->is_string() || session->get_ref<const std::string&>().empty())
    co_return api_error("missing 'session'");
  const std::string name = session->get<std::string>();
  // A session says its own run has ended, through its own door; the person and the person's own
  // programs, which come through no door, may end any.
  if (const auto caller = door_session(request); caller && *caller != name) {
    HttpResponse refused = api_error(fmt::format(
        "A session ends its own run alone: {} is not the calling session, and nothing was ended.", name));
    refused.status = 403;
    co_return refused;
  }
  // Records it at once (no more notes go to it) and ends only this vault's session, two seconds
  // later on a thread of its own; another name is recorded and left running.
  utils::run_blocking([&] { agents::reap_signalled_round(name); });
  co_return api_ok({{"session", name}, {"recorded", true}, {"reap", "scheduled"}});
}

}  // namespace

void register_dreamer_message_routes(Router& router) {
  router.post("/dreamer/message",
              open_to_rounds("hands a running round a note marked as a round's: never a session the person "
                             "watches; changes none of the person's files, settings or identities"),
              handle_dreamer_message);
  router.post(
      "/dreamer/complete",
      open_to_rounds("ends the calling session alone; the person's own programs, through no door, any"),
      handle_dreamer_complete);
}

}  // namespace tavrin::daemon::server
