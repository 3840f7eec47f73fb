/*
 * Tests the first-run commands, mostly through `call_app_command` with JSON arguments, as a page
 * would reach them, and the plain functions directly where many cases are cheaper that way.
 * `FirstRunVault` points the process's environment at a scratch folder, so files land there. The
 * period close talks to a fake service run as a child process, found through the port file as the
 * real one is. The typed line goes to a shell script standing in for tmux, whose output `PaneText`
 * gathers from another thread.
 */
#include "desktop/first_run/first_run_commands.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/first_run_files.h"
#include "desktop/pty/pty_session.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// A vault of ours as this process's vault, with the application's data beside it.
struct FirstRunVault {
  // Must stay the first member: members are initialised in the order declared, and the paths and
  // variables below are built from this folder. They are also destroyed in reverse, so the folder
  // goes last.
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};
  // Makes the vault with an empty `.quobel`, so a test can tell that nothing was written there.
  // The data and home folders are named but not made.
  FirstRunVault() { fs::create_directories(vault / ".quobel"); }
};

TEST(FirstRunCommands, RelativeAges) {
  // Pairs on either side of each limit: the last second of one unit, then the first of the next.
  // The two extremes check that a negative age is clamped before the division and that the largest
  // one does not overflow.
  const std::pair<std::int64_t, RelativeAge> cases[] = {
      {-5, {0, "second"}},         {0, {0, "second"}},
      {59, {59, "second"}},        {60, {1, "minute"}},
      {3'599, {59, "minute"}},     {3'600, {1, "hour"}},
      {86'399, {23, "hour"}},      {86'400, {1, "day"}},
      {604'799, {6, "day"}},       {604'800, {1, "week"}},
      {2'629'745, {4, "week"}},    {2'629'746, {1, "month"}},
      {31'556'951, {11, "month"}}, {31'556'952, {1, "year"}},
      {INT64_MIN, {0, "second"}},  {INT64_MAX, {static_cast<std::uint64_t>(INT64_MAX / 31'556'952), "year"}},
  };
  for (const auto& [secs, want] : cases) EXPECT_EQ(relative_age(secs), want) << secs;
  // The same through the command, which pins the answer's text: `n` first, then `unit`.
  EXPECT_EQ(testing::call_app_command("relative_age", R"({"secs":-5})"),
            (Answer{true, R"({"n":0,"unit":"second"})"}));
  EXPECT_EQ(testing::call_app_command("relative_age", R"({"secs":2629746})"),
            (Answer{true, R"({"n":1,"unit":"month"})"}));
}

TEST(FirstRunCommands, ReportLineOfEachPhaseNamedExactly) {
  // A null trailer is part of the answer, so the page finds the key even where there is nothing to
  // show.
  const json question = {{"lead", "Is the app itself misbehaving?"},
                         {"link", "Report a problem"},
                         {"trailer", nullptr},
                         {"context", "Reported from first run, screen A."}};
  const json setup = {{"lead", "Stuck here?"},
                      {"link", "Tell me what happened"},
                      {"trailer", "I'll send it on with which step failed."},
                      {"context", "Reported from first run, screen B."}};
  const json read_back = {{"lead", "Is the app itself misbehaving?"},
                          {"link", "Report a problem"},
                          {"trailer", "use the box above to correct what I heard."},
                          {"context", "Reported from first run, screen C."}};
  const json working = {{"lead", "Something wrong here?"},
                        {"link", "Tell us"},
                        {"trailer", "a bug or an idea, either is welcome."},
                        {"context", "Reported from \u2014."}};
  // The second row holds names that must not match: two differ from a real phase in case alone,
  // one is empty and one is a milestone. They get the question phase's texts, not an error.
  const std::pair<const char*, const json*> cases[] = {
      {"question", &question}, {"setup", &setup},       {"readBack", &read_back}, {"working", &working},
      {"Working", &question},  {"readback", &question}, {"", &question},          {"opened", &question},
  };
  for (const auto& [phase, want] : cases) {
    const Answer got =
        testing::call_app_command("first_run_report_line", json({{"phase", phase}, {"locale", "en"}}).dump());
    ASSERT_TRUE(got.ok) << phase << ": " << got.text;
    // Plain `json` sorts its keys, so this compares the texts and not their order.
    EXPECT_EQ(json::parse(got.text), *want) << phase;
  }
}

TEST(FirstRunCommands, MilestonesAreAcceptedAndKeptNowhere) {
  FirstRunVault v;
  for (const char* args :
       {"{}", R"({"step":"opened","phase":"question"})", R"({"step":"no such step","phase":null})"})
    EXPECT_EQ(testing::call_app_command("first_run_reached", args), (Answer{true, "null"})) << args;
  // The arguments go unused, yet their types are checked: a number for `step` is refused with the
  // command's and the argument's name.
  EXPECT_EQ(testing::call_app_command("first_run_reached", R"({"step":3})"),
            (Answer{false,
                    "invalid args `step` for command `first_run_reached`: invalid type: integer `3`, "
                    "expected a string"}));
  // Checked after the accepted and the refused calls alike: there is no log file, and `.quobel` is
  // as empty as the fixture made it.
  EXPECT_FALSE(fs::exists(app_log_path()));
  EXPECT_TRUE(fs::is_empty(v.vault / ".quobel"));
}

TEST(FirstRunCommands, TheHandOverMarker) {
  FirstRunVault v;
  const fs::path marker = v.vault / ".quobel" / "first-run-done";
  ASSERT_TRUE(write_first_run_done(v.vault, 1'700'000'000));
  EXPECT_EQ(testing::read_all(marker), "finished at unix 1700000000\n");
  // Again, later: rewritten, never refused because it is there.
  ASSERT_TRUE(write_first_run_done(v.vault, 1'700'000'100));
  EXPECT_EQ(testing::read_all(marker), "finished at unix 1700000100\n");

  // Taken before the command runs and cut to whole seconds as the marker is, so the written time
  // cannot be smaller.
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  ASSERT_EQ(testing::call_app_command("first_run_finished_now"), (Answer{true, "null"}));
  const std::string text = testing::read_all(marker);
  ASSERT_TRUE(text.starts_with("finished at unix ") && text.ends_with("\n")) << text;
  // "finished at unix " is 17 characters long, so the number starts at index 17; `stoll` stops at
  // the line feed.
  const long long secs = std::stoll(text.substr(17));
  EXPECT_GE(secs, before);
  // A minute's room for a slow machine.
  EXPECT_LE(secs, before + 60);

  // Its folders are made on a vault that has none yet.
  fs::remove_all(v.vault);
  ASSERT_TRUE(write_first_run_done(v.vault, 5));
  EXPECT_EQ(testing::read_all(marker), "finished at unix 5\n");

  // A folder in the marker's place, and a file in its folder's place.
  fs::remove(marker);
  // The parent folder is fine here, so making folders succeeds and it is the open that fails, with
  // the marker's own path in the message.
  fs::create_directories(marker);
  EXPECT_EQ(write_first_run_done(v.vault, 5).error().to_string(), marker.string() + ": Is a directory");
  fs::remove_all(v.vault / ".quobel");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next call meets it.
  std::ofstream(v.vault / ".quobel") << "x";
  auto refused = write_first_run_done(v.vault, 5);
  ASSERT_FALSE(refused);
  // Only the folder's path at the front is compared; the system's wording after it is left open.
  EXPECT_TRUE(refused.error().to_string().starts_with((v.vault / ".quobel").string() + ": "))
      << refused.error().to_string();
}

TEST(FirstRunCommands, StartCloseBodies) {
  // Books that are absent, empty or blank must give the same body. Blank covers the ideographic
  // space U+3000 as well as ASCII white space, while the spaces round " 2026-Q1 " have to survive.
  const std::tuple<const char*, std::optional<std::string>, json> cases[] = {
      {"2026-03", std::nullopt, {{"cadence", "period-close"}, {"period", "2026-03"}}},
      {"2026-03", "", {{"cadence", "period-close"}, {"period", "2026-03"}}},
      {"2026-03", " \t\u3000", {{"cadence", "period-close"}, {"period", "2026-03"}}},
      {"2026-03", "  bakery \n", {{"books", "bakery"}, {"cadence", "period-close"}, {"period", "2026-03"}}},
      // The period goes as given.
      {" 2026-Q1 ", "flats", {{"books", "flats"}, {"cadence", "period-close"}, {"period", " 2026-Q1 "}}},
  };
  for (const auto& [period, books, want] : cases)
    EXPECT_EQ(json::parse(start_close_body(period, books)), want) << period;
}

TEST(FirstRunCommands, StartCloseAsksTheServiceAndAnswersItsReplyAsWritten) {
  FirstRunVault v;
  // Runs before any service has started, so no port file exists and the command must fail without
  // sending a request.
  EXPECT_EQ(testing::call_app_command("start_close", R"({"period":"2026-03"})"),
            (Answer{false, "no daemon port file — is the daemon running?"}));

  const fs::path port_file = *gui_vault_cache_dir(v.vault) / "daemon.port";
  // The folder has to exist before the service starts, as the port file is to appear in it.
  fs::create_directories(port_file.parent_path());
  const fs::path record = v.scratch.path() / "requests.jsonl";
  // The two spaces after `true,` are deliberate: they would be lost if the reply were parsed and
  // written out again.
  const std::string reply =
      R"({"ok": true,  "outcome": "starting", "session": "qbl-dreamer-period-close-1"})";
  std::ofstream(v.scratch.path() / "service.json")
      << json({{"port_file", port_file.string()},
               {"vault_path", v.vault.string()},
               {"record", record.string()},
               {"replies", {{"POST /dreamer/trigger", {{"status", 200}, {"text", reply}}}}}})
             .dump();
  // Set before the child is started, since a child gets a copy of the environment as it is at that
  // moment.
  ScopedEnv script("FAKE_SERVICE_SCRIPT", (v.scratch.path() / "service.json").string());
  testing::TestChild service(
      {"/usr/bin/python3", std::string(QUOBEL_SOURCE_DIR) + "/tests/common/fakes/fake_quobel_service.py"},
      false);
  // The port file shows that the service is up, so the test polls for it every 20 ms and gives up
  // after 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!read_vault_daemon_port(v.vault) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(read_vault_daemon_port(v.vault));

  // `json(reply).dump()` is the reply as one quoted JSON string, which is how the command hands it
  // on.
  EXPECT_EQ(testing::call_app_command("start_close", R"({"period":"2026-03","books":"  bakery "})"),
            (Answer{true, json(reply).dump()}));
  // The record holds one JSON object per line. The call made before the service ran sent nothing,
  // so the first line is this request.
  std::ifstream in(record);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const json request = json::parse(line);
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/dreamer/trigger");
  EXPECT_EQ(request["headers"]["content-type"], "application/json");
  // The recorded body is itself JSON inside a string, hence the second parse. The books arrive
  // trimmed.
  EXPECT_EQ(json::parse(request["body"].get<std::string>()),
            json({{"books", "bakery"}, {"cadence", "period-close"}, {"period", "2026-03"}}));

  // An error status is the service's reason, without the address or the status.
  std::ofstream(v.scratch.path() / "service.json", std::ios::trunc)
      << json({{"port_file", port_file.string()}, {"vault_path", v.vault.string()}}).dump();
  service.stop();
  // The old port file must go, or the wait below would end at once on the stopped service's port.
  fs::remove(port_file);
  testing::TestChild refusing(
      {"/usr/bin/python3", std::string(QUOBEL_SOURCE_DIR) + "/tests/common/fakes/fake_quobel_service.py"},
      false);
  // Counts from the first deadline, so both starts together have a minute.
  while (!read_vault_daemon_port(v.vault) &&
         std::chrono::steady_clock::now() < deadline + std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto port = read_vault_daemon_port(v.vault);
  ASSERT_TRUE(port);
  // The script now holds no replies, so the request is turned down, and the page sees the bare
  // reason.
  EXPECT_EQ(testing::call_app_command("start_close", R"({"period":"2026-03"})"),
            (Answer{false, "not found"}));
}

// What the pane's program prints, from the pump's thread.
class PaneText : public testing::RecordingShell {
 public:
  void emit(std::string_view event, std::string_view payload, std::function<void(bool)> done) override {
    {
      // The pump's thread writes the text while the test's thread waits on it, so both take this
      // lock.
      std::lock_guard hold(lock_);
      if (event == "session:data") text_ += json::parse(payload).get<std::string>();
      if (event == "session:exit") ended_ = true;
    }
    // Notified after the lock is released, so the woken thread can take it at once; `done` is
    // likewise called without it.
    changed_.notify_all();
    done(true);
  }
  // Waits until the text holds `part` (or the session ended); the text then.
  std::string wait_for(std::string_view part) {
    std::unique_lock hold(lock_);
    // Ends at the text, at the session's end or after 60 seconds. A time-out is not reported as
    // such: the caller gets what came so far and its own check fails on it.
    changed_.wait_for(hold, std::chrono::seconds(60),
                      [&] { return text_.find(part) != std::string::npos || ended_; });
    return text_;
  }
  std::string wait_for_end() {
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(60), [&] { return ended_; });
    return text_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
};

TEST(FirstRunCommands, ALineTypedIntoTheOpenPane) {
  // The pane belongs to the process and not to a test, so one left open earlier would make the
  // first check fail.
  pty_session_shutdown();
  EXPECT_EQ(testing::call_app_command("session_send_line", R"({"line":"hello"})"),
            (Answer{false, "no session is open"}));

  FirstRunVault v;
  ScopedEnv socket("QUOBEL_TMUX_SOCKET", "qbl-first-run-test");
  PaneText shell;
  shell.resources = v.scratch.path() / "res";
  // A stand-in client that reads its terminal raw, so each byte typed shows as it came.
  const fs::path tmux = *shell.resources / "tmux";
  fs::create_directories(tmux.parent_path());
  // "ready" is printed after the terminal is raw, so it marks when typing may begin. `head` takes
  // 7 bytes: one carriage return for the empty line, then "hello" and its carriage return. The
  // script then ends, which ends the session.
  std::ofstream(tmux) << "#!/bin/sh\nstty raw -echo\necho ready\nhead -c 7 | od -An -c\n";
  ::chmod(tmux.c_str(), 0755);
  const json open = {
      {"program", tmux.string()}, {"args", {"attach-session", "-t", "qbl-x"}}, {"cols", 80}, {"rows", 24}};
  ASSERT_TRUE(testing::call_app_command(shell, "session_open", open.dump()).ok);
  // Typing sooner could meet a terminal not yet raw, which may turn a carriage return into a line
  // feed.
  ASSERT_THAT(shell.wait_for("ready"), HasSubstr("ready"));
  // An empty line is the carriage return alone; no line feed follows either.
  EXPECT_EQ(testing::call_app_command(shell, "session_send_line", R"({"line":""})"), (Answer{true, "null"}));
  EXPECT_EQ(testing::call_app_command(shell, "session_send_line", R"({"line":"hello"})"),
            (Answer{true, "null"}));
  const std::string text = shell.wait_for_end();
  // `od -c` sets each byte in four columns, so this one string proves both the bytes and their
  // order.
  EXPECT_THAT(text, HasSubstr("\\r   h   e   l   l   o  \\r")) << text;
  // Looks for a backslash and an "n", the way `od` prints a line feed; the real line ends in the
  // output do not count.
  EXPECT_THAT(text, Not(HasSubstr("\\n"))) << text;
  pty_session_shutdown();
  // After the shutdown the command must refuse again, just as it did before a pane was opened.
  EXPECT_EQ(testing::call_app_command("session_send_line", R"({"line":"hello"})"),
            (Answer{false, "no session is open"}));
}

}  // namespace
}  // namespace tavrin::desktop
