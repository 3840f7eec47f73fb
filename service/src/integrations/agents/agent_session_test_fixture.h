// Test fixture (tests only): real tmux on a private server (QUOBEL_TMUX_SOCKET) and the stand-in
// agent tests/common/fakes/fake_session_agent.py copied as "claude" and "codex" into a scratch folder,
// over a scratch service folder whose configuration names the scratch vault. The session files
// folder is <root>/tavrin-sessions (XDG_RUNTIME_DIR is the scratch root).
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "platform/child_process.h"
#include "platform/program_lookup.h"
#include "services/config_folder_test_fixture.h"
#include "services/config_service.h"
#include "testing/scoped_env.h"
#include "testing/stand_in.h"
#include "testing/tmux_server.h"

namespace tavrin::testing {

class AgentSessionTest : public ConfigFolderTest {
 protected:
  using json = nlohmann::json;

  explicit AgentSessionTest(std::string_view name) : ConfigFolderTest(name) {}

  void SetUp() override {
    ConfigFolderTest::SetUp();
    socket_.emplace("QUOBEL_TMUX_SOCKET", server_.socket());
    // The panes' shells start in the test's home, as the service's folders do: the machine's own
    // profile (pyenv's rehash lock, left behind by a killed shell) would stall every pane.
    home_.emplace("HOME", (root_ / "home").string());
    runtime_.emplace("XDG_RUNTIME_DIR", root_.string());
    // The stand-in's log, hard-linked into each kind's engine cache: inside a session, where the
    // log's own folder is read-only, the stand-in writes the same name in its cache
    // (tests/common/engine_logs.sh); the person's own ~/.claude is read-only there.
    std::filesystem::create_directories(root_ / "home/.claude");
    std::filesystem::create_directories(claude_home());
    std::filesystem::create_directories(vault_);
    bin_ = root_ / "bin";
    std::filesystem::create_directories(root_ / "engine-logs");
    log_ = root_ / "engine-logs/agent.jsonl";
    std::ofstream(log_).close();
    for (const char* kind : {"round", "attended", "steps", "check"}) {
      const auto cache = root_ / "data/Quobel/engines/cache" / kind;
      std::filesystem::create_directories(cache);
      std::filesystem::create_hard_link(log_, cache / "agent.jsonl");
    }
    std::filesystem::create_directories(bin_);
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    fake_ = std::filesystem::absolute(std::filesystem::path(source ? source : ".") /
                                      "tests/common/fakes/fake_session_agent.py");
    link_fake("claude");
    link_fake("codex");
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.vault_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    tmux_ = platform::find_program_on_path("tmux").value().string();
    tag_ = integrations::agents::vault_path_fnv_tag(vault_);
  }

  // The app's own Claude Code home of the rounds below the scratch service folder
  // (client/engine_homes.h).
  std::filesystem::path claude_home() const { return root_ / "data/Quobel/engines/claude/round"; }

  // Lets the sessions of the private server inherit the stand-in's log and the scenario file
  // <root>/scenario.json: the server starts with the first session, so call it before that.
  void share_agent_files() {
    agent_log_.emplace("FAKE_AGENT_LOG", log_.string());
    scenario_.emplace("FAKE_AGENT_SCENARIO", (root_ / "scenario.json").string());
  }

  // The stand-in under another program name in the scratch folder.
  void link_fake(const std::string& name) const { install_stand_in(fake_, bin_ / name); }

  // The argv every multiplexer call of the test starts from.
  std::vector<std::string> head() const { return integrations::agents::tmux_program_command(tmux_); }

  // A tmux command's output on the private server; empty when it fails.
  std::string tmux_out(std::vector<std::string> args) const {
    platform::ChildSpec spec;
    spec.argv = head();
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    auto r = platform::run_child(spec);
    return r && r->success() ? r->out : std::string();
  }

  std::filesystem::path write_scenario(const json& scenario, const std::string& name = "scenario") const {
    const std::filesystem::path file = root_ / (name + ".json");
    std::ofstream(file) << scenario.dump();
    return file;
  }

  // The stand-in started straight in a session (no launch script), with the session's own
  // completion sentinel; returns once `shows` is on its pane.
  void start_fake(const std::string& session, const json& scenario = json::object(),
                  std::string_view shows = "❯") {
    const auto file = write_scenario(scenario, session + ".scenario");
    // The session's own folder, where its sentinel goes, as the service makes it for a round.
    ASSERT_TRUE(integrations::agents::session_own_dir(session));
    const std::vector<std::string> args{
        "new-session",
        "-d",
        "-s",
        session,
        "-x",
        "120",
        "-y",
        "40",
        "-e",
        "FAKE_AGENT_LOG=" + log_.string(),
        "-e",
        "FAKE_AGENT_SCENARIO=" + file.string(),
        "-e",
        "TV_COMPLETION_SENTINEL=" + integrations::agents::completion_sentinel_path(session).value().string(),
        (bin_ / "claude").string()};
    // A server whose last session has just gone is still shutting down for a moment and turns
    // the client away; once it has gone, the next try starts a new server.
    ASSERT_TRUE(wait_until([&] { return server_.tmux(args) || alive(session); }));
    ASSERT_TRUE(wait_until([&] { return pane(session).find(shows) != std::string::npos; })) << pane(session);
  }

  std::string pane(const std::string& session) const {
    return integrations::agents::capture_pane_plain(head(), session);
  }
  bool alive(const std::string& session) const {
    return server_.tmux({"has-session", "-t", integrations::agents::exact_tmux_target(session)});
  }

  // A round session name of the scratch vault, started now.
  std::string round_name(const std::string& cadence) const {
    static int n = 0;
    return "qbl-dreamer-" + cadence + "-" + tag_ + "-" + std::to_string(1'700'000'000 + ++n);
  }

  // Polls a condition the test cannot be told about (another process's screen or file).
  template <class F>
  static bool wait_until(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // The dreamer round sessions on the private server, in tmux's order.
  std::vector<std::string> round_sessions() const {
    std::vector<std::string> out;
    std::istringstream in(tmux_out({"list-sessions", "-F", "#{session_name}"}));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("qbl-dreamer-")) out.push_back(line);
    return out;
  }
  // The prompt the agent of `session` was started with; empty until it has started.
  std::string prompt_of(const std::string& session) const {
    const auto sentinel = integrations::agents::completion_sentinel_path(session)->string();
    for (const json& r : records())
      if (r.contains("argv") && r["env"].value("TV_COMPLETION_SENTINEL", "") == sentinel)
        return r["argv"].back();
    return {};
  }

  // The stand-in's log: its start records, answered screens and submitted inputs.
  std::vector<json> records() const {
    std::ifstream in(log_);
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  // The start records (argv, working folder, variables), in order.
  std::vector<json> start_records() const {
    std::vector<json> out;
    for (const json& r : records())
      if (r.contains("argv")) out.push_back(r);
    return out;
  }
  std::vector<std::string> submitted() const {
    std::vector<std::string> out;
    for (const json& r : records())
      if (r.contains("submitted")) out.push_back(r["submitted"]);
    return out;
  }
  // The keys that dismissed the screen `name`; none while it is still shown.
  std::optional<std::string> screen_keys(std::string_view name) const {
    for (const json& r : records())
      if (r.value("screen", "") == name) return r["keys"].get<std::string>();
    return std::nullopt;
  }

  TmuxServer server_;
  std::optional<ScopedEnv> socket_, runtime_, home_, agent_log_, scenario_;
  std::filesystem::path bin_, log_, fake_;
  std::string tmux_, tag_;
};

}  // namespace tavrin::testing
