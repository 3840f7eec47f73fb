/*
 * Joins answer delivery and held-round retries into the hooks that the questions watcher calls.
 * One function takes its dependencies as arguments; the other fills them in for the running
 * service and hands them to the first.
 */
#include "workers/questions_watcher/agent_round_hooks.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "integrations/agents/agent_cli.h"
#include "integrations/agents/agent_sessions.h"
#include "integrations/agents/held_rounds.h"
#include "integrations/agents/round_starter.h"
#include "services/consent_gate/consent_gate.h"
#include "utils/async/runtime.h"
#include "workers/dreamer/round_trigger.h"

namespace tavrin::workers {

namespace fs = std::filesystem;
namespace agents = integrations::agents;

QuestionsWatcherHooks agent_round_hooks(const fs::path& registry_dir, WorkerEventFn emit,
                                        AnswerDeliveryDeps delivery, HeldRoundRetryDeps retry) {
  WatchedFolders folders = watched_folders(registry_dir);
  // Both delivery hooks share this one state: delivery_pending has to see the cards that
  // deliver_answers left waiting, and the state lives as long as either hook does.
  auto state = std::make_shared<AnswerDelivery>(std::move(folders.vault), std::move(folders.bookkeeping),
                                                std::move(emit), std::move(delivery));
  QuestionsWatcherHooks hooks;
  // The hook's own arguments are ignored; all that the retry needs is captured.
  hooks.retry_held_rounds = [retry = std::move(retry)](const fs::path&, const WorkerEventFn&) {
    retry_held_rounds(retry);
  };
  hooks.delivery_pending = [state] { return state->pending(); };
  hooks.deliver_answers = [state](const std::vector<fs::path>& changed) { state->run(changed); };
  return hooks;
}

QuestionsWatcherHooks service_agent_round_hooks(const fs::path& registry_dir, const fs::path& vault,
                                                WorkerEventFn emit) {
  auto spawn = [](std::function<void()> job) { boost::asio::post(utils::blocking_pool(), std::move(job)); };
  auto starter = dreamer_round_starter(vault);
  AnswerDeliveryDeps delivery;
  agents::TmuxOptions tmux;
  tmux.vault = vault;
  delivery.sessions = std::make_shared<agents::TmuxAgentSessions>(std::move(tmux));
  delivery.starter = starter;
  delivery.find_agent_cli = agents::find_agent_cli_binary;
  delivery.spawn = spawn;
  // Asked anew at each call, so consent given later is noticed. The vault is captured by value
  // because the hook outlives this call.
  delivery.consent_given = [vault] { return services::require_agent_consent(vault).has_value(); };
  HeldRoundRetryDeps retry;
  retry.list = &agents::held_rounds();
  retry.starter = starter;
  retry.engine_ready = [] {
    // With Codex configured, the Claude account is not looked at.
    return agents::configured_harness_is_codex() || agents::claude_account_readable();
  };
  retry.find_agent_cli = agents::find_agent_cli_binary;
  retry.spawn = spawn;
  return agent_round_hooks(registry_dir, std::move(emit), std::move(delivery), std::move(retry));
}

}  // namespace tavrin::workers
