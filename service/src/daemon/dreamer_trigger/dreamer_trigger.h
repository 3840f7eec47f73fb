// The round trigger: the one operation behind POST /dreamer/trigger (and the maps route's scans,
// and a held note's second try). It refuses (configuration, demo household, consent, no agent
// program), types the person's note into the round of the cadence that already runs (or holds
// it for the next one, note_delivery.h), reports a running round, or starts a new one through a
// job of its own and waits at most 20 seconds for the job to say whether the round started. The
// job reports on the event bus: "dreamer-trigger-started", then "-complete" or "-error".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "daemon/dreamer_trigger/start_report.h"
#include "daemon/dreamer_trigger/trigger_body.h"
#include "daemon/dreamer_trigger/trigger_texts.h"
#include "workers/dreamer/round_trigger.h"

namespace tavrin::daemon {
struct DaemonState;
}

namespace tavrin::daemon::dreamer_trigger {

// What the trigger reaches outside itself, so its timing and its failures can be tried without
// agents; `service_trigger_env` gives the service's own.
struct TriggerEnv {
  // The live round session of a cadence, period and map; none when none runs. Blocking.
  std::function<std::optional<std::string>(std::string_view cadence, const std::optional<std::string>& period,
                                           const std::optional<std::string>& map)>
      find_running;
  // Whether the round said it is done (its completion marker, or the completed list). Blocking.
  std::function<bool(std::string_view session)> signalled_complete;
  // The configured engine's agent program; none when it is not installed. Blocking.
  std::function<std::optional<std::string>()> find_agent_program;
  // Starts the round (or adopts a live one: "Already running: <session>"). Blocking.
  std::function<Result<std::string>(const workers::RoundStartRequest&)> start_round;
  // Types a text into a live session's input.
  std::function<boost::asio::awaitable<Result<void>>(std::string session, std::string text)> type_note;

  std::chrono::milliseconds start_wait{std::chrono::seconds(20)};
  // How often a held note looks whether its round has ended, and for how long.
  std::chrono::milliseconds held_poll{std::chrono::seconds(5)};
  std::chrono::milliseconds held_limit{std::chrono::seconds(900)};
};

TriggerEnv service_trigger_env();

// The reply: `ok` and `error`, or the outcome with `cadence`, `map`, `outcome` and `message`
// (trigger_texts.h); keys in byte order. Never fails as a whole. `author` is who wrote the
// request's note: the person only when the call carried the person's token. `map` is the round's
// map, which only the maps route names (its scan of one map); the request's own `map` and `about`
// are read and not used, so POST /dreamer/trigger starts, finds and answers for no map.
boost::asio::awaitable<nlohmann::json> run_dreamer_trigger(std::shared_ptr<DaemonState> state,
                                                           DreamerTriggerBody request, TriggerEnv env,
                                                           NoteAuthor author,
                                                           std::optional<std::string> map = std::nullopt);

// What a job is given when it is spawned.
struct TriggerJob {
  std::string cadence;
  std::filesystem::path vault;
  std::string agent_program;
  std::optional<EraRef> selected_era;
  std::optional<std::string> instruction;
  std::optional<std::string> period;  // as the request gave it, when not blank
  std::optional<std::string> map;
  std::optional<std::string> note;  // trimmed, when not empty
  NoteAuthor author;
  std::shared_ptr<DaemonState> state;
  StartReportSender report;
};

// Starts the round and reports (see the top of this file). When the starter adopted a live round
// and the job has a note, the note is typed into that round before the report goes, so a reply
// that says the note went in is only given once it did. Spawned; ends by itself.
boost::asio::awaitable<void> dreamer_trigger_job(TriggerJob job, TriggerEnv env);

}  // namespace tavrin::daemon::dreamer_trigger
