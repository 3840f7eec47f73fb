// Test fixture (tests only): the round trigger on a scratch vault whose person gave consent, with
// stand-ins for what it reaches outside itself (the live rounds, the agent program, the round
// starter, the typing) that record what they were asked, and the event bus read as it goes.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/dreamer_trigger/dreamer_trigger.h"
#include "daemon/events/event_test_support.h"
#include "daemon/state.h"
#include "services/config_service.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

namespace tavrin::daemon::dreamer_trigger::test_support {

// What the trigger saw and what it is to find. Shared with the blocking pool: hold `mu`.
struct TriggerStandins {
  std::mutex mu;
  std::optional<std::string> running;
  bool signalled = false;
  std::optional<std::string> program = std::string("/opt/agents/claude");
  // The starter's answer; "Dreamer session spawned (cadence=Narrative)" when unset.
  std::function<Result<std::string>(TriggerStandins&, const workers::RoundStartRequest&)> start;
  std::optional<std::string> typing_error;
  // When set, each typing waits for it (on the blocking pool) before it answers.
  std::optional<std::shared_future<void>> typing_gate;

  std::vector<std::string> lookups;  // "cadence|period|map" of each look for a live round
  int program_lookups = 0;
  std::vector<workers::RoundStartRequest> starts;
  std::vector<std::pair<std::string, std::string>> typed;
  std::atomic<int> typing_now{0};
  std::atomic<int> typing_most{0};

  void set_running(std::optional<std::string> session) {
    std::lock_guard lock(mu);
    running = std::move(session);
  }
  std::vector<std::pair<std::string, std::string>> typed_so_far() {
    std::lock_guard lock(mu);
    return typed;
  }
};

inline boost::asio::awaitable<Result<void>> standin_typing(TriggerStandins* s, std::string session,
                                                           std::string text) {
  const int now = ++s->typing_now;
  for (int most = s->typing_most.load(); now > most && !s->typing_most.compare_exchange_weak(most, now);) {
  }
  std::optional<std::shared_future<void>> gate;
  std::optional<std::string> error;
  {
    std::lock_guard lock(s->mu);
    s->typed.emplace_back(session, text);
    gate = s->typing_gate;
    error = s->typing_error;
  }
  if (gate) {
    auto wait = [&gate]() -> Result<void> {
      gate->wait();
      return {};
    };
    (void)co_await utils::spawn_blocking_and_wait(std::move(wait));
  }
  --s->typing_now;
  if (error) co_return fail(Error(*error).context("Failed to send text to tmux session"));
  co_return Result<void>{};
}

inline TriggerEnv standin_env(TriggerStandins& s) {
  TriggerEnv env;
  env.find_running = [&s](std::string_view cadence, const std::optional<std::string>& period,
                          const std::optional<std::string>& map) {
    std::lock_guard lock(s.mu);
    s.lookups.push_back(std::string(cadence) + "|" + period.value_or("-") + "|" + map.value_or("-"));
    return s.running;
  };
  env.signalled_complete = [&s](std::string_view) {
    std::lock_guard lock(s.mu);
    return s.signalled;
  };
  env.find_agent_program = [&s] {
    std::lock_guard lock(s.mu);
    ++s.program_lookups;
    return s.program;
  };
  env.start_round = [&s](const workers::RoundStartRequest& request) -> Result<std::string> {
    decltype(s.start) start;
    {
      std::lock_guard lock(s.mu);
      s.starts.push_back(request);
      start = s.start;
    }
    if (start) return start(s, request);
    return std::string("Dreamer session spawned (cadence=Narrative)");
  };
  env.type_note = [&s](std::string session, std::string text) {
    return standin_typing(&s, std::move(session), std::move(text));
  };
  return env;
}

class TriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    std::filesystem::create_directories(vault_ / ".quobel");
    std::ofstream(vault_ / ".quobel" / "browser-handover.json")
        << R"({"acceptedAt": "2026-12-18T10:00:00Z"})";
    state_ = daemon_state_new();
    events_.emplace(subscribe_daemon_events(*state_));
  }
  void TearDown() override { services::invalidate_app_config_cache(); }

  nlohmann::json trigger(DreamerTriggerBody body, NoteAuthor author = NoteAuthor::person) {
    return trigger_with(std::move(body), standin_env(standins_), author);
  }
  nlohmann::json trigger_with(DreamerTriggerBody body, TriggerEnv env, NoteAuthor author = NoteAuthor::person,
                              std::optional<std::string> map = std::nullopt) {
    return boost::asio::co_spawn(
               rt_.io(), run_dreamer_trigger(state_, std::move(body), std::move(env), author, std::move(map)),
               boost::asio::use_future)
        .get();
  }
  // As the maps route asks for one map's round.
  nlohmann::json trigger_for_map(DreamerTriggerBody body, std::string map) {
    return trigger_with(std::move(body), standin_env(standins_), NoteAuthor::round, std::move(map));
  }
  // "name payload" of the events up to the first `last`.
  std::vector<std::string> events_until(std::string_view last) {
    return event_support::events_until(*events_, [&](const std::string& name) { return name == last; });
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  std::filesystem::path vault_ = scratch_ / "vault";
  TriggerStandins standins_;
  std::shared_ptr<DaemonState> state_;
  std::optional<EventReceiver> events_;
  // Last, so the tasks it still holds (a held note's) end before what they use goes.
  utils::Runtime rt_{2, 2};
};

}  // namespace tavrin::daemon::dreamer_trigger::test_support
