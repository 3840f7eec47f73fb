/*
 * Asks the configured engine one arithmetic question and turns whatever happens into a single step
 * record with a key, a message and the arguments for translation. `verify_engine` chooses the
 * Codex or the Claude path; each path looks for the program, settles the sign-in, builds the
 * launch and hands it to `run_turn`, which sends a finished turn to `classify_engine_output` and
 * an overlong one to `engine_timeout_outcome`. Refusals made before the launch return the same
 * kind of record, so callers handle one shape. Latency and account details are added after the
 * turn, and a good answer also sets the engine-verified mark.
 */
#include "daemon/engine_check/engine_check.h"

#include <chrono>
#include <string>
#include <utility>

#include "base/log.h"
#include "client/engine_homes.h"
#include "daemon/run/run_context.h"
#include "daemon/sidecars/ollama_on_demand.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/agent_harness.h"
#include "integrations/agents/claude_files.h"
#include "integrations/agents/codex_account.h"
#include "integrations/agents/session_tasks.h"
#include "integrations/ollama/port_discovery.h"
#include "integrations/ollama/sidecar.h"
#include "platform/child_process.h"
#include "services/agent_command/command_text.h"
#include "services/agent_command/session_launch.h"
#include "services/agent_command/session_settings.h"
#include "services/config_service.h"
#include "services/home_guard/engine_homes.h"
#include "services/model_tags.h"
#include "services/other_editions/naf_review/review_command.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::engine_check {
namespace {

namespace agents = integrations::agents;
using models::AgentHarnessKind;
using models::ClaudeBackend;
using Args = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLog = "tavrin::daemon::engine_check";
// Excerpt limits for standard output and standard error; the ellipsis of a cut text comes on top,
// so 100 characters of output become 80 plus "…".
constexpr std::size_t kOutputExcerpt = 80;
constexpr std::size_t kErrorExcerpt = 400;

// With the defaults this is a plain failure, neither ok nor skipped. Model, args, error and
// latency stay unset for the caller to fill in.
VerifyStepResult outcome(std::string_view key, std::string message, bool ok = false, bool skipped = false) {
  VerifyStepResult r;
  r.ok = ok;
  r.skipped = skipped;
  r.message = std::move(message);
  r.key = std::string(key);
  return r;
}

// Marked skipped as well as not ok, so a missing program can be told apart from an engine that ran
// and failed.
VerifyStepResult not_installed(AgentHarnessKind engine) {
  return outcome(
      "verify_engine_not_installed",
      engine == AgentHarnessKind::codex
          ? "Codex isn't installed yet — finish the install step first, then re-run this check."
          : "The engine isn't installed yet — finish the install step first, then re-run this check.",
      false, true);
}

// Shared by two paths: the sign-in state read before a Codex turn, and the output of a turn that
// was refused for lack of a sign-in.
VerifyStepResult codex_signed_out() {
  return outcome(
      "codex_verify_engine_signed_out",
      "Codex is installed but not signed in. Run `codex login` and sign in with your ChatGPT account, then "
      "re-run this check.");
}

// The message is fixed and the cause goes into `error`. It serves both a turn that could not be
// built and a program that could not be started.
VerifyStepResult could_not_run(std::string error) {
  auto r = outcome("verify_engine_could_not_run", "Could not run the engine");
  r.error = std::move(error);
  return r;
}

// Uses the steady clock, so a change of the system time during a long turn can't distort the
// result or make the difference negative before the unsigned cast.
std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// `ollama_cloud` is not local although it also goes through Ollama: it gets the short limit and
// the general timeout text.
bool is_local(ClaudeBackend backend) {
  return backend == ClaudeBackend::ollama_local || backend == ClaudeBackend::swiftlm_local;
}

// The usage-limit outcome when the combined output holds a notice of either engine.
std::optional<VerifyStepResult> usage_limit_outcome(std::string_view combined) {
  // Both engines' wordings are tried, Claude's first, whichever engine ran; only the sign-out test
  // in `classify_engine_output` depends on the engine.
  auto notice = agents::harness_for(AgentHarnessKind::claude).usage_limit(combined);
  if (!notice) notice = agents::harness_for(AgentHarnessKind::codex).usage_limit(combined);
  if (!notice) return std::nullopt;
  // A notice ending in "resets 3pm (Europe/Berlin)" yields "3pm (Europe/Berlin)", while "resets
  // soon" yields no phrase and falls through to the outcome without a time.
  if (auto reset = decisions::reset_phrase(notice->message)) {
    auto r = outcome("verify_engine_usage_limit",
                     "Your AI subscription has hit its usage limit. It resets " + *reset + ".");
    r.args = Args{{"reset", *reset}};
    return r;
  }
  return outcome("verify_engine_usage_limit_no_time", "Your AI subscription has hit its usage limit.");
}

// Runs the turn on the blocking pool and classifies how it ended.
boost::asio::awaitable<VerifyStepResult> run_turn(AgentHarnessKind engine, std::vector<std::string> argv,
                                                  agents::CommandEnv env, std::chrono::milliseconds limit,
                                                  std::uint32_t limit_seconds, bool local_backend,
                                                  std::optional<std::string> model) {
  // Outer error: the blocking task failed; inner: the engine's program could not be started.
  auto ran = co_await agents::run_agent_command(std::move(argv), agent_cwd_dir(), limit, std::move(env));
  VerifyStepResult result;
  if (!ran) {
    result = outcome("verify_engine_failed_to_start", "Engine check failed to start");
    result.error = ran.error().to_string();
  } else if (!*ran) {
    result = could_not_run(ran->error().to_string());
  } else if ((*ran)->timed_out) {
    // Tested before the output is looked at, so a "4" printed by an engine that then hung does not
    // count as an answer.
    result = engine_timeout_outcome(engine, local_backend, limit_seconds);
  } else {
    const platform::ChildResult& child = **ran;
    result = classify_engine_output(engine, {child.exit_code, child.out, child.err}, model);
  }
  // Set last for every branch: `classify_engine_output` above still reads `model`, so moving it
  // earlier would hand over an emptied value.
  result.model = std::move(model);
  co_return result;
}

void mark_claude_onboarding_done() {
  // Goes through each engine home kind and passes over those for which no user file is found.
  for (client::EngineHomeKind kind : client::kEngineHomeKinds)
    if (auto file = agents::claude_user_file(kind)) agents::complete_claude_onboarding_flag(*file);
}

// The reference parameters must stay alive across each suspension; `claude_check` ensures this by
// keeping them in its own frame while it awaits the turn.
boost::asio::awaitable<VerifyStepResult> claude_turn(const std::string& program,
                                                     const models::AppConfig& config,
                                                     const EngineCheckOptions& options) {
  const ClaudeBackend backend = config.claude_backend;
  // The model the backend runs: SwiftLM's own setting for SwiftLM, else the Ollama one.
  std::optional<std::string> model;
  // For the Anthropic backend `model` stays empty, so the record names no model; `ollama_cloud`
  // takes the same setting as `ollama_local`.
  if (backend == ClaudeBackend::swiftlm_local) {
    model = config.claude_swiftlm_model;
  } else if (backend != ClaudeBackend::anthropic) {
    model = config.claude_ollama_model;
  }
  if (backend == ClaudeBackend::ollama_local) {
    // Trimmed only for the two refusals below. The launch spec and the record's `model` keep the
    // configured text, so a setting of two blanks is reported as two blanks, with an empty "model"
    // argument.
    const std::string trimmed(text::trim(config.claude_ollama_model));
    VerifyStepResult refused;
    if (trimmed.empty()) {
      refused =
          outcome("verify_engine_no_local_model",
                  "No local model is set for this PC, so there is nothing here to run. This PC may not have "
                  "enough memory for one.");
    } else if (services::is_ollama_cloud_model_tag(trimmed)) {
      refused = outcome(
          "verify_engine_cloud_model",
          "'" + trimmed +
              "' runs on Ollama's cloud, not on this PC — refusing to run it under a choice that says "
              "nothing leaves the machine.");
    }
    // `refused` starts without a key, and only the two refusals set one; a missing key therefore
    // means the model may be tried.
    if (refused.key) {
      refused.model = model;
      refused.args = Args{{"model", trimmed}};
      co_return refused;
    }
  }

  services::ClaudeLaunchSpec spec;
  spec.program = program;
  spec.backend = backend;
  spec.ollama_model = config.claude_ollama_model;
  spec.swiftlm_model = config.claude_swiftlm_model;
  spec.permission_mode = services::checked_permission_mode(services::dreamer_permission_mode_or_auto(config));
  // The spec carries the question quoted for a shell, while `claude_review_turn` is also given the
  // plain text.
  spec.quoted_prompt = services::shell_single_quote(kEngineQuestion, false);
  auto [ollama_program, ollama_port, settings] = utils::run_blocking([] {
    auto found = integrations::ollama::ollama_bundled_binary_path();
    return std::tuple{found ? found->string() : std::string(), integrations::ollama::ollama_port_or_default(),
                      services::prepare_claude_session_settings("", false)};
  });
  spec.ollama_program = std::move(ollama_program);
  spec.ollama_port = ollama_port;
  // `settings` is used twice: its line becomes the extra arguments here, and the whole value goes
  // to `claude_review_turn`, so both must come from the same preparation.
  spec.extra_args = settings.line;
  // The configured model names are checked here, before anything runs.
  auto turn = services::claude_review_turn(spec, kEngineQuestion, settings);
  // A name such as `qwen3 4b; touch /tmp/x` ends here as could-not-run, with the reason in `error`
  // and no process started.
  if (!turn) {
    auto r = could_not_run(turn.error().to_string());
    r.model = model;
    co_return r;
  }
  // Kept apart from `limit`: `seconds` only feeds the timeout text, `limit` is what the turn
  // really waits.
  const std::uint32_t seconds = claude_time_limit_seconds(backend);
  const auto limit = options.wait_override.value_or(std::chrono::seconds(seconds));
  TV_INFO(kLog, "verify engine: asking Claude Code ({})", models::log_name(backend));
  auto result = co_await run_turn(AgentHarnessKind::claude, std::move(turn->argv), std::move(turn->env),
                                  limit, seconds, is_local(backend), model);
  // Only a right answer gets this far; timeouts, refusals and unclear output leave the onboarding
  // flag and the verified mark as they were.
  if (result.ok) {
    utils::run_blocking(mark_claude_onboarding_done);
    set_engine_verified();
  }
  co_return result;
}

// Settles the sign-in, finds the program, runs the turn and adds the account. A configuration that
// can't be loaded is replaced by the defaults rather than ending the check.
boost::asio::awaitable<VerifyStepResult> claude_check(const EngineCheckOptions& options) {
  const auto start = Clock::now();
  // The engine is checked with the sign-in the app holds, taken from the person's when first found.
  utils::run_blocking(services::settle_engine_sign_in);
  auto program = utils::run_blocking(agents::find_claude_cli);
  const auto loaded = utils::run_blocking(services::load_app_config);
  const models::AppConfig config = loaded ? *loaded : models::AppConfig{};
  VerifyStepResult result;
  if (!program) {
    result = not_installed(AgentHarnessKind::claude);
  } else {
    result = co_await claude_turn(*program, config, options);
  }
  // Taken before the account is read, so the latency covers sign-in, lookup and turn but not the
  // work that follows.
  result.latency_ms = elapsed_ms(start);
  // Loaded a second time because a local turn may last 20 minutes and the setting can change
  // meanwhile. The account is added only if the backend is Anthropic at this point.
  const auto fresh = utils::run_blocking(services::load_app_config);
  const ClaudeBackend backend = fresh ? fresh->claude_backend : models::AppConfig{}.claude_backend;
  if (backend == ClaudeBackend::anthropic)
    apply_claude_account(result, utils::run_blocking(agents::read_claude_json));
  co_return result;
}

// Rules out a missing program, then a signed-out account, before spending a turn. Only the
// definite `signed_out` state stops it; with any other plan state the turn runs and its output
// decides.
boost::asio::awaitable<VerifyStepResult> codex_check(const EngineCheckOptions& options) {
  const auto start = Clock::now();
  utils::run_blocking(services::settle_engine_sign_in);
  auto program = utils::run_blocking([] { return agents::resolve_agent_cli_executable("codex"); });
  VerifyStepResult result;
  if (!program) {
    result = not_installed(AgentHarnessKind::codex);
  } else if (utils::run_blocking(agents::codex_plan_state) == agents::CodexPlanState::signed_out) {
    result = codex_signed_out();
  } else {
    auto launch = services::codex_exec_launch(*program, kEngineQuestion, "read-only");
    TV_INFO(kLog, "verify engine: {}",
            services::codex_exec_command_line(*program, kEngineQuestion, "read-only", false));
    const auto limit = options.wait_override.value_or(std::chrono::seconds(kCodexTimeLimitSeconds));
    // Codex gets no model name, so the record's `model` stays empty, and it is never treated as a
    // local backend.
    result = co_await run_turn(AgentHarnessKind::codex, std::move(launch.argv), agents::CommandEnv(), limit,
                               kCodexTimeLimitSeconds, false, std::nullopt);
    if (result.ok) set_engine_verified();
  }
  result.latency_ms = elapsed_ms(start);
  // Read whatever the outcome was, so a failed check can still show which account is signed in.
  // The plan is left unset when the claims give no label.
  if (auto claims = utils::run_blocking(agents::read_codex_auth_claims)) {
    result.account_email = claims->email;
    if (auto plan = agents::codex_plan_label(*claims)) result.account_plan = std::string(*plan);
  }
  co_return result;
}

}  // namespace

// 1200 seconds is 20 minutes, the figure the local timeout text shows; cloud-backed turns get a
// minute and a half.
std::uint32_t claude_time_limit_seconds(ClaudeBackend backend) {
  return is_local(backend) ? 1200 : 90;
}

VerifyStepResult classify_engine_output(AgentHarnessKind engine, const EngineOutput& output,
                                        const std::optional<std::string>& model) {
  // Invalid bytes are replaced before trimming and searching, so the excerpts that end up in the
  // record are valid UTF-8.
  const std::string out(text::trim(text::utf8_lossy(output.out)));
  const std::string err(text::trim(text::utf8_lossy(output.err)));
  VerifyStepResult result;
  // Both conditions are needed: "4" with exit code 1 fails, and a turn killed by a signal has no
  // exit code, which never equals 0. The digit may stand anywhere in standard output, as in "The
  // answer: 4.", but one in standard error doesn't count.
  if (output.exit_code == 0 && out.find('4') != std::string::npos) {
    result = outcome("verify_engine_ok", "Asked it something trivial and got the right answer back.", true);
    result.text = one_line_excerpt(out, kOutputExcerpt);
    result.model = model;
    return result;
  }
  // Notices may arrive on either stream, so both are searched together; the newline keeps the last
  // line of one from merging with the first line of the other.
  const std::string combined = out + "\n" + err;
  // The usage limit is tested before the sign-out, so output matching both is reported as a limit.
  if (auto limited = usage_limit_outcome(combined)) {
    result = std::move(*limited);
  } else if (agents::harness_for(engine).is_signed_out(combined)) {
    result =
        engine == AgentHarnessKind::codex
            ? codex_signed_out()
            : outcome(
                  "verify_engine_signed_out",
                  "The engine is installed but not signed in. Run `claude` once in Terminal and log in, then "
                  "re-run this check.");
  } else {
    result = outcome("verify_engine_no_answer", "The engine didn't answer.");
  }
  // Filled in after the branches, because each of them replaces the whole record. An empty stream
  // leaves its field unset.
  result.text = one_line_excerpt(out, kOutputExcerpt);
  result.error = one_line_excerpt(err, kErrorExcerpt);
  result.model = model;
  return result;
}

VerifyStepResult engine_timeout_outcome(AgentHarnessKind engine, bool local_backend, std::uint32_t seconds) {
  // Whole minutes, rounded down: 90 seconds gives "1" and 1200 gives "20". Only the local text
  // shows minutes, but both figures go into `args`.
  const std::string minutes = std::to_string(seconds / 60);
  VerifyStepResult r;
  if (local_backend) {
    r = outcome(
        "verify_engine_local_timeout",
        "The model on this PC didn't finish an answer within " + minutes +
            " minutes. That is longer than any PC we have measured takes, so something is stuck rather than "
            "slow.",
        false, true);
  } else {
    std::string message = "The engine didn't answer within " + std::to_string(seconds) + " seconds.";
    if (engine != AgentHarnessKind::codex)
      message += " If it is waiting for a login, run `claude` once in Terminal first.";
    r = outcome("verify_engine_timeout", std::move(message), false, true);
  }
  r.args = Args{{"minutes", minutes}, {"seconds", std::to_string(seconds)}};
  return r;
}

// Works in two stages: e-mail and plan are recorded for any account, even after a success, and
// only then is a failure considered for rewriting.
void apply_claude_account(VerifyStepResult& result, const std::optional<agents::ClaudeAccount>& account) {
  if (!account) return;
  result.account_email = account->email;
  // The remaining plan kind, `none`, matches neither line and leaves `account_plan` unset, so an
  // unknown plan is not reported as "none".
  if (account->plan == agents::ClaudePlanKind::paid) result.account_plan = "paid";
  if (account->plan == agents::ClaudePlanKind::other) result.account_plan = "none";
  // These failures have a cause of their own that a plan wouldn't cure, so their key and message
  // survive.
  static constexpr std::string_view kKeptKeys[] = {"verify_engine_signed_out", "verify_engine_not_installed",
                                                   "codex_verify_engine_signed_out"};
  if (result.ok || !account->email || account->plan != agents::ClaudePlanKind::other) return;
  for (std::string_view kept : kKeptKeys)
    if (result.key == kept) return;
  // Key, message and args are replaced together, since the args belong to the new text. The
  // excerpts, `skipped`, model and latency stay, so a rewritten timeout is still marked skipped.
  result.key = "verify_engine_needs_plan";
  result.message =
      "Signed in to Claude as " + *account->email +
      ", but Claude doesn't see a Pro or Max plan on that account. If your plan is on a different Claude "
      "account, sign in with that one.";
  result.args = Args{{"email", *account->email}};
}

// `options` is taken by value so that a temporary, such as the default argument, lives on in the
// coroutine's frame; `state` is a reference and must outlive the check.
boost::asio::awaitable<VerifyStepResult> verify_engine(DaemonState& state, EngineCheckOptions options) {
  const auto config = utils::run_blocking(services::load_app_config);
  // Done for the cloud backend too, as its turns also go through Ollama. It is awaited before the
  // check starts its clock, so neither the time limit nor `latency_ms` includes it.
  if (config && (config->claude_backend == ClaudeBackend::ollama_local ||
                 config->claude_backend == ClaudeBackend::ollama_cloud)) {
    co_await ensure_ollama_on_demand(state);
  }
  const bool codex = utils::run_blocking(agents::configured_harness_driver) == AgentHarnessKind::codex;
  VerifyStepResult result;
  if (codex) {
    result = co_await codex_check(options);
  } else {
    result = co_await claude_check(options);
  }
  verify_log_outcome("engine", result);
  co_return result;
}

}  // namespace tavrin::daemon::engine_check
