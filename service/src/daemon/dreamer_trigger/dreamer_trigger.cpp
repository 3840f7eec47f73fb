#include "daemon/dreamer_trigger/dreamer_trigger.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "daemon/dreamer_trigger/note_delivery.h"
#include "daemon/dreamer_trigger/trigger_texts.h"
#include "daemon/state.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/session_tasks.h"
#include "services/config_service.h"
#include "services/consent_gate/consent_gate.h"
#include "services/period_close/period_close_files.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "workers/dreamer/favour_asks.h"

namespace tavrin::daemon::dreamer_trigger {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace pc = services::period_close;
using nlohmann::json;

constexpr std::string_view kLog = "tavrin::daemon::dreamer_trigger";

bool is_cadence(std::string_view cadence, std::string_view hyphened, std::string_view underscored) {
  return cadence == hyphened || cadence == underscored;
}

// A period close asked for again (or for the first time) shows as starting at once. The period
// and books become folder names, so they are checked first; a run in progress is left alone.
void mark_period_close_starting(const fs::path& vault, const DreamerTriggerBody& request) {
  const std::string& period = *request.period;
  const std::optional<std::string> books =
      request.books && !request.books->empty() ? request.books : std::optional<std::string>();
  if (auto checked = pc::check_period_and_books(books, period); !checked) {
    TV_WARN(kLog, "Not marking the period-close run as starting: {}", checked.error().to_string());
    return;
  }
  const auto text = workers::read_vault_text(vault, pc::run_md_path(vault, books, period));
  const auto status = text ? run_status_line(*text) : std::nullopt;
  if (status && !status->empty() && *status != "done") return;
  pc::RunHeaderFields fields;
  fields.phase = "confirm";
  fields.current_activity = "Starting…";
  fields.status = "running";
  if (auto written = pc::upsert_period_close_run(vault, books, period, fields); !written)
    TV_DEBUG(kLog, "The period-close run header of {} was not written: {}", period,
             written.error().to_string());
}

// What the trigger found before anything is typed or started.
struct Prepared {
  std::optional<json> reply;  // the whole answer: a refusal or a running round without a note
  std::string cadence;
  fs::path vault;
  std::optional<std::string> brief;
  std::optional<std::string> period;  // trimmed
  std::optional<std::string> note;    // trimmed
  std::optional<std::string> map;
  std::optional<std::string> running;  // the live round, when one runs and a note came
  std::string agent_program;
};

Prepared prepare_trigger(const DreamerTriggerBody& request, const std::optional<std::string>& map,
                         const TriggerEnv& env) {
  Prepared p;
  p.cadence = request.cadence.value_or("narrative");
  auto config = services::load_app_config();
  if (!config) {
    p.reply = json{{"ok", false}, {"error", config.error().outermost()}};
    return p;
  }
  p.vault = fs::path(config->tavrin_path);
  if (auto refusal = workers::demo_household_refusal_text(p.vault)) {
    p.reply = json{{"ok", false}, {"refused", "demo-household"}, {"error", refusal->to_string()}};
    return p;
  }
  if (auto refusal = services::consent_refusal_json(p.vault)) {
    p.reply = std::move(*refusal);
    return p;
  }
  const bool period_given = request.period && !request.period->empty();
  if (period_given && is_cadence(p.cadence, "period-close", "period_close"))
    mark_period_close_starting(p.vault, request);
  if (period_given && is_cadence(p.cadence, "after-close", "after_close"))
    p.brief = workers::after_close_brief(p.vault, *request.period);
  p.map = map;
  p.period = text::non_empty_trimmed(request.period.value_or(""));
  p.note = text::non_empty_trimmed(request.note.value_or(""));

  if (auto running = env.find_running(p.cadence, p.period, p.map)) {
    if (!p.note)
      p.reply = already_running_reply({p.cadence, p.map}, *running);
    else
      p.running = std::move(running);
    return p;
  }
  auto program = env.find_agent_program();
  if (!program) {
    p.reply = json{{"ok", false}, {"error", integrations::agents::agent_cli_missing_message()}};
    return p;
  }
  p.agent_program = std::move(*program);
  return p;
}

workers::SelectedEra selected_era_of(const EraRef& era) {
  return {era.slug, era.name, era.date_start, era.date_end, era.top_places, era.top_people};
}

workers::RoundStartRequest round_start_request(const TriggerJob& job) {
  workers::RoundStartRequest start;
  start.vault = job.vault;
  start.agent_program = job.agent_program;
  if (job.selected_era) start.era = selected_era_of(*job.selected_era);
  start.brief = job.instruction;
  start.period = job.period;
  start.map = job.map;
  start.cadence = job.cadence;
  return start;
}

std::optional<std::string> adopted_session(std::string_view started) {
  if (!started.starts_with(workers::kAlreadyRunningPrefix)) return std::nullopt;
  return std::string(started.substr(workers::kAlreadyRunningPrefix.size()));
}

void publish(const DaemonState& state, std::string_view event, json payload) {
  if (state.emitter) state.emitter->emit(event, std::move(payload));
}

}  // namespace

TriggerEnv service_trigger_env() {
  TriggerEnv env;
  env.find_running = workers::find_running_round_session;
  env.signalled_complete = integrations::agents::session_finished_check;
  env.find_agent_program = integrations::agents::find_agent_cli_binary;
  env.start_round = workers::trigger_dreamer_round;
  // The session host's answer: typed as one bracketed paste without terminal controls, and
  // recorded so the activity watch judges whether the agent reacted.
  env.type_note = integrations::agents::send_answer_task;
  return env;
}

asio::awaitable<json> run_dreamer_trigger(std::shared_ptr<DaemonState> state, DreamerTriggerBody request,
                                          TriggerEnv env, NoteAuthor author, std::optional<std::string> map) {
  auto look = [&request, &map, &env]() -> Result<Prepared> { return prepare_trigger(request, map, env); };
  auto prepared = co_await utils::spawn_blocking_and_wait(std::move(look));
  if (!prepared) co_return json{{"ok", false}, {"error", prepared.error().outermost()}};
  Prepared& p = *prepared;
  if (p.reply) co_return std::move(*p.reply);
  const TriggerScope scope{p.cadence, p.map};

  if (p.running) {
    const DeliveryContext context{state,    env,   request, p.cadence, *p.running, *p.note,
                                  p.period, p.map, {},      0,         author};
    co_return co_await deliver_note_into_round(context);
  }

  auto slot = std::make_shared<StartReportSlot>();
  TriggerJob job{
      p.cadence,
      p.vault,
      p.agent_program,
      request.selected_era,
      p.note ? std::optional<std::string>(compose_note_instruction(p.brief, *p.note, author)) : p.brief,
      p.period ? request.period : std::nullopt,
      p.map,
      p.note,
      author,
      state,
      StartReportSender(slot)};
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, dreamer_trigger_job(std::move(job), env), asio::detached);

  const std::optional<StartReport> report = co_await await_start_report(*slot, env.start_wait);
  if (!report) co_return starting_reply(scope, p.note.has_value());
  if (!report->started) co_return not_started_reply(scope, report->text);
  const auto adopted = adopted_session(report->text);
  if (!adopted) co_return started_reply(scope, p.note.has_value());
  if (!p.note) co_return already_running_reply(scope, *adopted);
  if (!report->typing_failure) co_return raced_delivery_reply(scope, *adopted);
  const DeliveryContext context{state,    env,   request, p.cadence, *adopted, *p.note,
                                p.period, p.map, {},      0,         author};
  co_return co_await answer_failed_typing(context, *report->typing_failure);
}

asio::awaitable<void> dreamer_trigger_job(TriggerJob job, TriggerEnv env) {
  publish(*job.state, "dreamer-trigger-started", json{{"cadence", job.cadence}});
  const workers::RoundStartRequest start = round_start_request(job);
  auto begin = [&env, &start]() { return env.start_round(start); };
  Result<std::string> started = co_await utils::spawn_blocking_and_wait(std::move(begin));
  if (!started) {
    const std::string chain = started.error().to_string();
    TV_ERROR(kLog, "Dreamer trigger failed (cadence={}): {}", job.cadence, chain);
    publish(*job.state, "dreamer-trigger-error",
            json{{"cadence", job.cadence}, {"error", started.error().outermost()}});
    job.report.send(StartReport{false, chain, std::nullopt});
    co_return;
  }

  std::optional<Error> typing_failure;
  if (const auto session = adopted_session(*started); session && job.note) {
    const std::string text = note_for_agent(*job.note, job.author);
    Result<void> typed = co_await type_under_delivery_lock(env, *session, text);
    if (typed) {
      TV_INFO(kLog, "Delivered {} into live session {} ({})", note_owner(job.author), *session, kTypedInto);
    } else {
      TV_ERROR(kLog, "Could not deliver {} into {}: {}", note_owner(job.author), *session,
               typed.error().to_string());
      typing_failure = std::move(typed.error());
    }
  }
  publish(*job.state, "dreamer-trigger-complete", json{{"cadence", job.cadence}, {"message", *started}});
  job.report.send(StartReport{true, std::move(*started), std::move(typing_failure)});
}

}  // namespace tavrin::daemon::dreamer_trigger
