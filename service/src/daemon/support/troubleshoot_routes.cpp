// POST /troubleshoot/launch, /troubleshoot/summarise, /troubleshoot/follow-up and
// /troubleshoot/follow-up/approval: the agent called in to troubleshoot with the person watching,
// to summarise the logs in one read-only run, or to send the one follow-up report the person
// asked for, whose submission first takes a use of the consent granted here.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "base/log.h"
#include "client/person_stamp.h"
#include "daemon/routes/agent_session_bodies.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/round_caller.h"
#include "daemon/state.h"
#include "daemon/support/bug_report.h"
#include "daemon/support/follow_up_approvals.h"
#include "daemon/support/support_logs.h"
#include "daemon/support/support_routes.h"
#include "daemon/support/troubleshoot.h"
#include "decisions/problem_report/follow_up_stamp.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/session_tasks.h"
#include "services/config_service.h"
#include "services/prerequisites/program_lookup.h"
#include "text/trim.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "time/strftime.h"
#include "utils/app_names.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/paths.h"
#include "utils/spent_person_oks.h"

namespace tavrin::daemon::support {

namespace {

constexpr std::string_view kLog = "tavrin::daemon::support::troubleshoot_routes";

namespace asio = boost::asio;
namespace agents = integrations::agents;
using nlohmann::json;
using server::HttpRequest;
using server::HttpResponse;

// Every task below names its blocking job before the awaiting statement and captures by
// reference: g++ 12 destroys a lambda temporary of an awaiting statement twice.

std::string trimmed_or(const std::optional<std::string>& text, std::string_view fallback) {
  // A missing field and one holding only white space end the same way: "  \n" trims to nothing, so
  // the fallback is returned.
  const std::string_view t = text ? text::trim(*text) : std::string_view{};
  return std::string(t.empty() ? fallback : t);
}

// The routes' own refusals carry a fixed reason word beside the readable text, in the same {error,
// ok, reason} shape as a failed summary. Callers can branch on the word, so renaming one changes
// the reply's contract while rewording the error does not.
HttpResponse refusal_with_reason(std::string_view reason, std::string error) {
  return server::json_reply(json{{"error", std::move(error)}, {"ok", false}, {"reason", reason}});
}

// Owned text, so the launch can move both tails into its prompt facts instead of copying them.
struct TroubleshootTails {
  std::string app_log;
  std::string daemon_log;
};

// The two logs' last 200 lines, or the notice of a log that is missing or unreadable.
TroubleshootTails read_troubleshoot_tails() {
  // Reads files, so the handlers run it through run_blocking. Each path is used twice: to read the
  // tail, and to let the excerpt name the file when there is nothing to show.
  const auto app = utils::app_log_path();
  const auto daemon = utils::daemon_log_path();
  return {log_excerpt_text(log_tail(app, kTroubleshootLogLines), app),
          log_excerpt_text(log_tail(daemon, kTroubleshootLogLines), daemon)};
}

// The engine's program found by its bare name, or the refusal that it is missing or that the
// search could not tell.
std::variant<std::string, HttpResponse> find_engine_program(const EngineNames& engine) {
  // The job may hold engine by reference because run_blocking hands back the finished result
  // before this function goes on.
  const auto found =
      utils::run_blocking([&engine] { return services::find_program_executable(engine.program); });
  // A search that could not tell must not be reported as "not installed", so unknown leaves the
  // switch for a refusal of its own. With no default label the compiler can point out a state
  // added later.
  switch (found.state) {
    case services::ProgramLookup::State::found:
      return found.path;
    case services::ProgramLookup::State::absent:
      return refusal_with_reason("missing", fmt::format("{} is not installed.", engine.display));
    case services::ProgramLookup::State::unknown:
      break;
  }
  return refusal_with_reason("unknown",
                             fmt::format("Could not establish whether {} is available.", engine.display));
}

// The session's name, or the reply for a lost task or a refused start.
std::variant<std::string, HttpResponse> started_session(const Result<Result<std::string>>& started) {
  // The outer result has to be tested first, since the inner one exists only when the task
  // finished. A lost task is reported with the "join error: " prefix and its whole error text, a
  // refused start with its outermost message alone.
  if (!started) return server::api_error("join error: " + started.error().to_string());
  if (!*started) return server::api_error(started->error().outermost());
  return **started;
}

// Everything the prompt needs is gathered before the session is started. The body, the
// configuration and the agent's program are checked first, so a request that cannot lead to a
// session ends before any log or the index is read. The vault is used twice: the prompt names it
// and the start call receives it.
asio::awaitable<HttpResponse> handle_troubleshoot_launch(std::shared_ptr<DaemonState> state,
                                                         HttpRequest request) {
  auto body = server::read_json_body<server::TroubleshootBody>(request);
  if (!body) co_return std::move(body.error());
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) co_return server::api_error(config.error().outermost());
  const std::filesystem::path vault = config->tavrin_path;
  auto program = utils::run_blocking([] { return agents::find_agent_cli_binary(); });
  if (!program) co_return server::api_error(std::string(agents::agent_cli_missing_message()));
  TroubleshootTails tails = utils::run_blocking(read_troubleshoot_tails);

  auto stats_job = [] { return read_registry_stats(); };
  auto stats = co_await utils::spawn_blocking_and_wait(stats_job);

  // One reading of the clock feeds both texts, so the moment the prompt states and the report
  // file's name agree: 2026-03-01T09:30:00.500+00:00 goes with 20260301-093000.
  const timefmt::Instant now = timefmt::now();
  LaunchPromptFacts facts;
  facts.now = timefmt::config_timestamp_text(now);
  facts.stamp = timefmt::format_utc(now, "%Y%m%d-%H%M%S");
  facts.app = utils::app_name();
  facts.note = trimmed_or(body->prompt_preamble, kNoLaunchNote);
  facts.app_log = std::move(tails.app_log);
  facts.daemon_log = std::move(tails.daemon_log);
  // The snapshot is not essential. If it could not be had, the prompt carries the kStatsUnreadable
  // notice in its place and the launch goes on, unlike a failed configuration or a missing
  // program, which end it.
  facts.stats = stats ? std::move(*stats) : std::string(kStatsUnreadable);
  facts.vault = vault;
  std::string prompt = troubleshoot_launch_prompt(facts);

  auto started = co_await agents::start_support_round(agents::SupportRound::troubleshoot, *program,
                                                      std::move(prompt), vault);
  auto name = started_session(started);
  if (auto* refused = std::get_if<HttpResponse>(&name)) co_return std::move(*refused);
  const std::string& session = std::get<std::string>(name);
  // Emitted only once the session has started, and with the same name as the reply, so a listener
  // never hears of a refused launch.
  state->emitter->emit("troubleshoot-spawned", json{{"name", session}});
  co_return server::api_ok({{"session_name", session}});
}

// Starts no watched session and emits no event: one command runs to its end or its time limit, and
// its outcome is the reply. The daemon state is therefore left unnamed.
asio::awaitable<HttpResponse> handle_troubleshoot_summarise(std::shared_ptr<DaemonState>,
                                                            HttpRequest request) {
  auto body = server::read_json_body<server::TroubleshootBody>(request);
  if (!body) co_return std::move(body.error());
  // The engine is settled once and used for the program search, the command line, the working
  // folder and the name in the messages. Asking again in between could mix two engines if the
  // configuration changed during the request.
  const EngineNames engine = utils::run_blocking(agent_engine_names);
  auto program = find_engine_program(engine);
  if (auto* refused = std::get_if<HttpResponse>(&program)) co_return std::move(*refused);
  const TroubleshootTails tails = utils::run_blocking(read_troubleshoot_tails);
  const std::string description = trimmed_or(body->prompt_preamble, kNoSummaryDescription);
  std::vector<std::string> argv = summary_argv(
      engine, std::get<std::string>(program),
      troubleshoot_summary_prompt(utils::app_name(), description, tails.app_log, tails.daemon_log));
  std::filesystem::path folder = utils::run_blocking([&engine] { return summary_folder(engine); });

  // Started after the logs are read and the program is found, so took_ms measures the engine's run
  // alone. The steady clock keeps a change of the system time out of the figure.
  const auto start = std::chrono::steady_clock::now();
  auto ran = co_await agents::run_agent_command(std::move(argv), std::move(folder), kSummaryTimeLimit);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // A timeout, a failed run and an empty answer go out through this same reply; summary_outcome
  // picks the shape, so no branch is needed here.
  co_return server::json_reply(
      summary_outcome(engine.display, ran, static_cast<std::uint64_t>(took.count())));
}

// The order matters. The report id, the engine and the stamp are checked before the person's OK is
// spent, so a missing engine leaves the OK unused. Once it is spent, both ways of ending without a
// session hand it back, and a new early return below the spend has to do the same.
asio::awaitable<HttpResponse> handle_troubleshoot_follow_up(std::shared_ptr<DaemonState> state,
                                                            HttpRequest request) {
  auto body = server::read_json_body<server::FollowUpBody>(request);
  if (!body) co_return std::move(body.error());
  // The trimmed id is the one that goes into the stamp text, the prompt and the approval's key.
  // The approval route trims its id as well, so " r1 " here and "r1" there mean the same report.
  const std::string report = trimmed_or(body->follows_report, "");
  if (report.empty()) co_return refusal_with_reason("invalid", "No report to follow up.");
  const EngineNames engine = utils::run_blocking(agent_engine_names);
  auto program = find_engine_program(engine);
  if (auto* refused = std::get_if<HttpResponse>(&program)) co_return std::move(*refused);
  // The follow-up sends a report on the person's behalf: only their app's stamp asks for one, so
  // an agent calling this route cannot grant itself the OK its submission needs.
  const std::string stamp = body->stamp.value_or("");
  if (!utils::run_blocking(
          [&] { return client::person_stamp_matches(decisions::follow_up_ok_stamp_text(report), stamp); })) {
    TV_WARN(kLog, "report follow-up for {} refused: the person's stamp did not verify", report);
    co_return refusal_with_reason("unapproved", "The person's OK for this follow-up did not verify.");
  }
  // Spent as it is taken, like a bill's OK: one OK starts one follow-up and gives one approval.
  auto spent = utils::run_blocking([&] { return utils::spend_person_oks({stamp}); });
  // Without a record of its use the same OK could start another follow-up, so a failure to record
  // refuses the request instead of going on.
  if (!spent) {
    TV_WARN(kLog, "report follow-up for {} refused: {}", report, spent.error().to_string());
    co_return refusal_with_reason(
        "unrecorded", "The person's OK could not be recorded as used: " + spent.error().to_string());
  }
  // Success with an empty list means that the stamp was not newly spent: its use is on record from
  // an earlier request.
  if (spent->empty()) {
    TV_WARN(kLog, "report follow-up for {} refused: its OK was used already", report);
    co_return refusal_with_reason("spent",
                                  "This follow-up was started already: the person's OK for it is used.");
  }
  // A failure to return the OK is only logged, so the caller still receives the error that stopped
  // the follow-up and not one about the bookkeeping.
  const auto give_back = [&] {
    if (auto back = utils::run_blocking([&] { return utils::return_person_oks({stamp}); }); !back)
      TV_WARN(kLog, "report follow-up for {}: the OK of a follow-up that did not start stays used: {}",
              report, back.error().to_string());
  };
  // Loaded after the spend, which is why a configuration that fails to load has to give the OK
  // back first.
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) {
    give_back();
    co_return server::api_error(config.error().outermost());
  }
  const std::filesystem::path vault = config->tavrin_path;
  std::string prompt =
      follow_up_diagnosis_prompt(utils::app_name(), trimmed_or(body->screen, kNoScreen),
                                 trimmed_or(body->prompt_preamble, kNoFollowUpDescription), report);

  auto started = co_await agents::start_support_round(
      agents::SupportRound::report_follow_up, std::get<std::string>(program), std::move(prompt), vault);
  auto name = started_session(started);
  if (auto* refused = std::get_if<HttpResponse>(&name)) {
    give_back();
    co_return std::move(*refused);
  }
  // The approval is tied to this name, so it cannot be granted until the start has succeeded.
  const std::string& session = std::get<std::string>(name);
  // The person's tick on the report sheet, which the agent's submission must take a use of.
  state->follow_up_approvals->grant(report, FollowUpApprovals::Clock::now(), session);
  TV_INFO(kLog, "report follow-up for {} started: {}", report, session);
  // The same event as a launch's, with follows_report added so that a listener can tell the two
  // apart.
  state->emitter->emit("troubleshoot-spawned", json{{"follows_report", report}, {"name", session}});
  co_return server::api_ok({{"session_name", session}});
}

// Checks the report id, the time and the calling session against what the follow-up granted. One
// grant covers two takes within half an hour, and each approval given here uses one of them.
asio::awaitable<HttpResponse> handle_follow_up_approval(std::shared_ptr<DaemonState> state,
                                                        HttpRequest request) {
  auto body = server::read_json_body<server::FollowUpApprovalBody>(request);
  if (!body) co_return std::move(body.error());
  const std::string report = trimmed_or(body->follows_report, "");
  // An empty id is turned away before take is called, so it uses up nothing. An unknown report, a
  // lapsed or used-up grant and a call from another round all end in the same refusal, and the
  // caller is not told which it was.
  if (!report.empty() && state->follow_up_approvals->take(report, FollowUpApprovals::Clock::now(),
                                                          server::door_session(request))) {
    TV_INFO(kLog, "follow-up report for {} approved", report);
    co_return server::api_ok();
  }
  TV_WARN(kLog, "follow-up report for {} refused: no follow-up was asked for it", report);
  co_return server::api_error("no follow-up was asked for this report");
}

}  // namespace

// The first three routes are person_only. The approval is asked for by the follow-up's own round,
// so it is opened to rounds with the reason spelled out, and the session passed to take narrows it
// to the round that the grant names.
void register_troubleshoot_routes(server::Router& router) {
  router.post("/troubleshoot/launch", server::person_only, handle_troubleshoot_launch);
  router.post("/troubleshoot/summarise", server::person_only, handle_troubleshoot_summarise);
  router.post("/troubleshoot/follow-up", server::person_only, handle_troubleshoot_follow_up);
  router.post("/troubleshoot/follow-up/approval",
              server::open_to_rounds(
                  "spends a use of the person's OK for a follow-up report, the follow-up's own "
                  "round alone; changes none of the person's files, settings, identities or sessions"),
              handle_follow_up_approval);
}

}  // namespace tavrin::daemon::support
