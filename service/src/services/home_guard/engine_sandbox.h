// The agents' sandbox as this service starts it (client/agent_sandbox.h builds it): the facts of
// this service, and the runs without a terminal (the troubleshooting summary, the review pass,
// the engine check, signing out, npm, the messaging programs), so that none of them ever runs
// outside it. The sessions in tmux start through integrations/agents/pane_io.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/agent_sandbox.h"

namespace tavrin::services {

// What this service knows for the sandbox: the login's facts over its home folder (and where the
// list of closed folders lay before it moved to the private folder), the vault of its
// configuration, the app's Node.js, the engines' homes below its data folder, the person's own
// engine folders, the folder the tools export originals into (made when missing: only what
// exists is bound) and the doors of `session`'s own network (client/sandbox_network.h), in a
// folder of its own, opened when they are not yet: `engine`'s proxies (none: the configured
// engine's), the API's relay once the API listens, Ollama's when the engine goes through the
// server the service found. Without a session (a run without a terminal), the doors the runs
// share: the proxies and Ollama's, and no way to the API.
client::SandboxFacts service_sandbox_facts(std::string_view session = {},
                                           std::optional<models::AgentHarnessKind> engine = std::nullopt);

// `session`'s doors opened now where they are not yet, as `service_sandbox_facts` opens them: for
// a session an earlier run of the service started, whose sandbox still binds its doors' folder.
void open_session_doors(std::string_view session, std::optional<models::AgentHarnessKind> engine);

// `session` has ended: its doors close and their folder goes.
void close_session_doors(std::string_view session);

// `argv` as it runs for `run` in the sandbox, starting in `folder` (the service's working folder
// when empty), with `own_places` writable besides what the run's rows give (what an install or a
// program's store writes into) and the engine in the homes of `engine_home` (none: what the run
// does; signing out changes the held sign-in). An engine run first brings the person's sign-in
// into the homes (settle_engine_sign_in). Nobody watches these runs: where the sandbox cannot
// run, the run is refused (unavailable) with the reason, "the agents' sandbox cannot run here,
// so <what> was not run: …"; a program named by its path that is not there fails as a start
// would (not_found).
Result<std::vector<std::string>> sandboxed_run_argv(
    client::SandboxedRun run, const std::vector<std::string>& argv, const std::filesystem::path& folder,
    std::string_view what, const std::vector<std::filesystem::path>& own_places = {},
    std::optional<client::EngineHomeUse> engine_home = std::nullopt);

}  // namespace tavrin::services
