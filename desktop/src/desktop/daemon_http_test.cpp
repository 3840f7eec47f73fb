#include "desktop/daemon_http.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/first_run_files.h"
#include "desktop/test_support.h"
#include "platform/fs_watch.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestChild;

// The steps build on each other: no port file, then a server that fails each request, then the
// same port file with nobody listening.
TEST(DaemonHttp, PortFilePathsAndFailures) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  set_startup_vault(std::nullopt);
  EXPECT_EQ(daemon_get_json("/status").error(), Error(ErrorKind::unavailable, "no daemon port file"));
  // There is still no port file here, yet the error is about the path: port_for_path checks the
  // leading slash before it reads the file.
  EXPECT_EQ(daemon_post_json("status", "{}").error(),
            Error(ErrorKind::invalid_input,
                  R"(daemon path "status" has no leading slash; it would splice into the port)"));
  // The message quotes the path as JSON, so the quote and the line break come out as the visible
  // escapes \" and \n and the message stays on one line.
  EXPECT_EQ(daemon_get_json("a\"b\n").error().to_string(),
            R"(daemon path "a\"b\n" has no leading slash; it would splice into the port)");
  EXPECT_EQ(daemon_get_json("").error().to_string(),
            R"(daemon path "" has no leading slash; it would splice into the port)");

  TestChild server({"/usr/bin/python3",
                    std::string(QUOBEL_SOURCE_DIR) + "/tests/common/fakes/fake_sse_server.py", "error"},
                   true);
  std::string port = server.first_line;
  // This test writes the port file itself, where port_for_path looks for it. The folder has to
  // exist before the stream opens, and the unnamed stream closes at the end of its statement, so
  // the port is on disk before the next call.
  fs::path port_file = *gui_vault_cache_dir(current_vault_dir()) / "daemon.port";
  fs::create_directories(port_file.parent_path());
  std::ofstream(port_file) << port << "\n";
  // The person reads words; the address and the status go to the log.
  EXPECT_EQ(daemon_get_json("/review/requests?x=1").error(),
            Error(ErrorKind::server_error, "the service failed without saying why"));
  // The same 500 read twice: without words from the caller the status picks them, and with "Could
  // not do it" those win, since unsaid_status_words returns a non-empty `unsaid` first.
  EXPECT_EQ(daemon_post_json("/x", "{}").error().to_string(), "the service failed without saying why");
  EXPECT_EQ(daemon_post_json("/x", "{}", "Could not do it").error().to_string(), "Could not do it");
  const std::string log = testing::read_all(app_log_path());
  // The log line keeps the query `?x=1`; it is cut off just for the throttle's key, so that one
  // route counts as one whatever its query.
  EXPECT_NE(log.find(fmt::format("GET http://127.0.0.1:{}/review/requests?x=1: status code 500", port)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(fmt::format("POST http://127.0.0.1:{}/x: status code 500", port)), std::string::npos)
      << log;
  // The port file stays behind and names a port nobody serves, as after a service that ended
  // without clearing it.
  server.stop();
  auto refused = daemon_get_json("/status");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "the service is not answering");
  // The loopback client's kind reaches the caller, who retries a refused connection.
  EXPECT_TRUE(is_connection_failure(refused.error())) << error_kind_name(refused.error().kind());
  // Only the start of the line is checked, up to the colon, because the rest is the client's own
  // text.
  EXPECT_NE(testing::read_all(app_log_path()).find(fmt::format("GET http://127.0.0.1:{}/status: ", port)),
            std::string::npos);
}

// A refusal says why in its body: the person reads the service's words, not only the status.
TEST(DaemonHttp, AnErrorStatusCarriesTheServicesReason) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  TestChild server({"/usr/bin/python3",
                    std::string(QUOBEL_SOURCE_DIR) + "/tests/common/fakes/fake_sse_server.py", "refused"},
                   true);
  // The port goes straight to the calls, so this test needs no port file.
  const auto port = static_cast<std::uint16_t>(std::stoi(server.first_line));
  const std::string why = "This is the person's own to do, from the Quobel app.";
  // Both calls are made before the first check, as the list is built first. A POST through
  // daemon_http_post can fail on an error status but not on `ok` false, which `call` looks at for
  // GET alone, so this pair covers the status branch.
  for (const auto& refused : {daemon_http_post(port, "/media-folders", "{}"), daemon_http_get(port, "/x")}) {
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::invalid_input);
    EXPECT_EQ(refused.error().to_string(), why);
  }
}

// A stand-in service on the current vault's port, answering `replies` ("METHOD /path" to
// {status, text}) and recording each request it was sent.
struct RefusingService {
  // Members are built in this order and destroyed in reverse: the folder comes first because the
  // paths below use it, and it goes last, after the child and the variables.
  TempDir dir;
  ScopedEnv vault_env{"QUOBEL_VAULT", (dir / "vault").string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv home_env{"HOME", (dir / "home").string()};
  fs::path record = dir / "requests.jsonl";
  // Empty until `answer` fills it, since the script's path is set anew for each set of replies,
  // before the child that reads it starts.
  std::optional<ScopedEnv> script;
  std::optional<TestChild> child;

  RefusingService() { fs::create_directories(dir / "vault" / ".quobel"); }
  // Can be called again with other replies: it replaces the child and drops the old port file and
  // record. It returns void because ASSERT_TRUE needs that, and a failed assertion leaves this
  // function alone, so callers check the port file themselves.
  void answer(const nlohmann::json& replies) {
    child.reset();
    const fs::path port_file = *gui_vault_cache_dir(current_vault_dir()) / "daemon.port";
    fs::create_directories(port_file.parent_path());
    // A port file left from the last round would let a caller read the old port; an old record
    // would mix earlier requests into requests().
    fs::remove(port_file);
    fs::remove(record);
    std::ofstream(dir / "service.json") << nlohmann::json({{"port_file", port_file.string()},
                                                           {"vault_path", current_vault_dir().string()},
                                                           {"record", record.string()},
                                                           {"replies", replies}})
                                               .dump();
    // Set before the child starts, because a process takes its environment at its start. The
    // script file is already closed by then.
    script.emplace("FAKE_SERVICE_SCRIPT", (dir / "service.json").string());
    // The stand-in renames its port file into place once it listens: that rename is the latch.
    std::promise<void> listening;
    std::future<void> listens = listening.get_future();
    // A watcher may report one path more than once, and a second set_value on a promise throws.
    std::once_flag told;
    // Watching begins before the child exists, or a quick rename could be missed and the wait
    // would run to its end.
    auto watch = platform::FsWatch::start(port_file.parent_path(), [&](const fs::path& path) {
      if (path == port_file) std::call_once(told, [&] { listening.set_value(); });
    });
    ASSERT_TRUE(watch) << watch.error().to_string();
    child.emplace(
        std::vector<std::string>{"/usr/bin/python3", std::string(QUOBEL_SOURCE_DIR) +
                                                         "/tests/common/fakes/fake_quobel_service.py"},
        false);
    // The 60 s are a ceiling, not a delay. EXPECT rather than ASSERT lets the watch be stopped
    // even after a time-out; its callback refers to locals of this function.
    EXPECT_EQ(listens.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the stand-in never listened";
    (*watch)->stop();
  }
  // The record holds one JSON object per line, in the order written. Without a file the stream
  // fails at once and the result is empty.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

// Every command that shows the service's answer shows a refusal as a failure, in the service's
// words or the command's own: never an address, a status code or a key word, never an ordinary
// state. A GET refusal counts whatever its status, `ok` false in a reply of 200 included.
TEST(DaemonHttp, EveryCommandShowsARefusalInThePersonsWords) {
  RefusingService service;
  // Every route the commands below may ask gets the same reply, so one form of refusal is tried on
  // all of them in a single round.
  const std::vector<std::string> routes = {
      "GET /verify/browser/progress", "GET /agent/engines",     "GET /review/requests",
      "GET /agent/account",           "GET /agent/setup-state", "GET /prerequisites",
      "GET /models/whisper/status",   "GET /consent",           "GET /bug-report/preview",
      "POST /agent/engine",           "POST /dreamer/trigger"};
  // The payloads are ones the commands accept, such as the listed path for daemon_get, so that the
  // failure comes from the service and not from a check of the argument.
  struct Command {
    const char* name;
    const char* payload;
    // What it shows when the service says no without a reason, at 200 and at 500.
    const char* unsaid_200;
    const char* unsaid_500;
  } commands[] = {
      {"verify_browser_progress", "{}", "the service refused it without saying why",
       "the service failed without saying why"},
      {"agent_engine_choice", "{}", "the service refused it without saying why",
       "the service failed without saying why"},
      {"daemon_get", R"({"path":"/review/requests"})", "the service refused it without saying why",
       "the service failed without saying why"},
      {"claude_account", "{}", "the service refused it without saying why",
       "the service failed without saying why"},
      {"engine_gate", "{}", "the service refused it without saying why",
       "the service failed without saying why"},
      {"engine_step", "{}", "the service refused it without saying why",
       "the service failed without saying why"},
      {"voice_model_status", "{}", "the service refused it without saying why",
       "the service failed without saying why"},
      {"consent_banner", "{}", "the service refused it without saying why",
       "the service failed without saying why"},
      {"problem_report_preview", "{}", "no preview", "no preview"},
      {"agent_engine_choose", R"({"engine":"codex"})", "Could not change the AI engine",
       "Could not change the AI engine"},
      {"start_first_work", "{}", "the round did not start", "the round did not start"},
  };
  // The service's reason, which is also the app's own words for a consent refusal.
  const std::string why =
      "Not started: Quobel has not been allowed to work as you yet. Open Quobel and answer the card that "
      "says "
      "what that means (it appears during first run); then ask again.";
  // One shape of refusal. For "round-busy: " plus the reason, daemon_reply_error cuts the 10
  // characters of the kind and the colon, then trims the space, leaving the reason alone.
  struct Form {
    const char* what;
    int status;
    std::string text;
  } forms[] = {
      {"a refusal of 200 with a reason", 200, nlohmann::json({{"ok", false}, {"error", why}}).dump()},
      {"a 409 with a reason and a key word", 409,
       nlohmann::json({{"ok", false}, {"error", why}, {"refused", "consent-pending"}}).dump()},
      // The key word is never the person's to read: a known kind is said in the app's words,
      // an unknown one loses its key word before the reason.
      {"a 409 whose reason is another text after its key word", 409,
       nlohmann::json({{"ok", false},
                       {"error", "consent-pending: the person has not let the app work as them yet"},
                       {"refused", "consent-pending"}})
           .dump()},
      {"a 409 whose reason opens with the key word it does not name as its kind", 409,
       nlohmann::json(
           {{"ok", false}, {"error", "consent-pending: the person has not let the app work as them yet"}})
           .dump()},
      {"a refusal of 200 whose reason starts with an unknown key word", 200,
       nlohmann::json({{"ok", false}, {"error", "round-busy: " + why}, {"refused", "round-busy"}}).dump()},
      {"a refusal of 200 without a reason", 200, R"({"ok":false})"},
      {"a 500 without a body", 500, ""},
  };
  for (const Form& form : forms) {
    nlohmann::json replies = nlohmann::json::object();
    for (const std::string& route : routes) replies[route] = {{"status", form.status}, {"text", form.text}};
    service.answer(replies);
    // Stops here if `answer` gave up, instead of reporting a wrong answer for each command.
    ASSERT_TRUE(read_vault_daemon_port(current_vault_dir())) << form.what;
    for (const Command& c : commands) {
      const auto got = testing::call_app_command(c.name, c.payload);
      // A body that mentions "error" has a reason, so `why` is wanted whatever the status.
      // `{"ok":false}` at 200 falls to unsaid_200, and the empty body at 500 to unsaid_500.
      const std::string want = form.text.find("error") != std::string::npos ? why
                               : form.status == 200                         ? c.unsaid_200
                                                                            : c.unsaid_500;
      EXPECT_EQ(got, (testing::Answer{false, want})) << c.name << " with " << form.what;
    }
  }
  // The address and the status are the log's.
  const std::string log = testing::read_all(app_log_path());
  EXPECT_NE(log.find("/agent/engines: status code 409: " + why), std::string::npos) << log;
  EXPECT_NE(log.find("/agent/engines: status code 500"), std::string::npos) << log;
}

// No text of a page reaches a request line: `daemon_get` reads only its listed routes, and a
// command whose argument holds CR LF sends one request at most, that argument inside its body.
TEST(DaemonHttp, APageArgumentWithALineBreakNeverSplitsARequest) {
  RefusingService service;
  service.answer({{"POST /dreamer/trigger", {{"status", 200}, {"text", R"({"ok":true})"}}},
                  {"GET /review/requests", {{"status", 200}, {"text", R"({"ok":true,"requests":[]})"}}}});
  ASSERT_TRUE(read_vault_daemon_port(current_vault_dir()));
  // The text ends a request line and spells out a second request. Pasted unescaped into a request
  // line, it would reach the service as two requests.
  const std::string split = "\r\nPOST /claude/sign-out HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Dumping through JSON escapes the CR LF in the payload; the command gets the real characters
  // back once it parses it.
  const auto args = [](const char* key, const std::string& value) {
    return nlohmann::json({{key, value}}).dump();
  };
  EXPECT_EQ(testing::call_app_command("daemon_get", args("path", "/review/requests" + split)),
            (testing::Answer{false,
                             R"(a page does not read "/review/requests\r\nPOST /claude/sign-out HTTP/1.1\r\n)"
                             R"(Host: 127.0.0.1\r\n\r\n" from the service)"}));
  // Near misses of the one listed route: another route, an added query, no leading slash and a
  // trailing space. The match is exact, so each is refused.
  for (const char* path : {"/agent/account", "/review/requests?x=1", "review/requests", "/review/requests "})
    EXPECT_FALSE(testing::call_app_command("daemon_get", args("path", path)).ok) << path;
  EXPECT_EQ(testing::call_app_command("agent_engine_choose", args("engine", "codex" + split)),
            (testing::Answer{false, "Unknown AI engine"}));
  // Has to come before the accepted commands below, which add to the record.
  EXPECT_TRUE(service.requests().empty());

  // Unlike the engine, the period is not refused here, so its line break does travel to the
  // service.
  EXPECT_TRUE(testing::call_app_command("start_close", args("period", "2026-03" + split)).ok);
  EXPECT_TRUE(testing::call_app_command("daemon_get", R"({"path":"/review/requests"})").ok);
  const auto asked = service.requests();
  // Two commands, two requests: a split would show up as a third. ASSERT guards the indexing that
  // follows.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0]["method"], "POST");
  EXPECT_EQ(asked[0]["path"], "/dreamer/trigger");
  // Parsing the recorded body gives the period back with its CR LF whole, which shows it went as
  // an escaped JSON string.
  EXPECT_EQ(nlohmann::json::parse(asked[0]["body"].get<std::string>())["period"],
            "2026-03\r\nPOST /claude/sign-out HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(asked[1]["path"], "/review/requests");
}

}  // namespace
}  // namespace tavrin::desktop
