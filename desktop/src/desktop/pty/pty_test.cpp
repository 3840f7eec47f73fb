#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/command_table.h"
#include "desktop/pty/output_pump.h"
#include "desktop/pty/pty_session.h"
#include "desktop/pty/tmux_runner.h"
#include "desktop/test_support.h"
#include "platform/thread_group.h"
#include "testing/stand_in.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop {
namespace {

using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// Events as a page would see them, from any thread; `ended` is kept when the session ends.
class EventLog : public testing::RecordingShell {
 public:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> seen;
  std::promise<void> ended;
  void emit(std::string_view event, std::string_view payload, std::function<void(bool)> done) override {
    {
      std::lock_guard hold(lock);
      seen.emplace_back(event, payload);
    }
    changed.notify_all();
    if (event == "session:exit") ended.set_value();
    done(true);
  }
  // Whether the session's text holds `needle` within a minute, woken by each event.
  bool shows(const std::string& needle) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, std::chrono::minutes(1),
                            [&] { return text_locked().find(needle) != std::string::npos; });
  }
  std::string text() {
    std::lock_guard hold(lock);
    return text_locked();
  }
  std::string text_locked() {
    std::string out;
    for (const auto& [event, payload] : seen)
      if (event == "session:data") out += nlohmann::json::parse(payload).get<std::string>();
    return out;
  }
  int exits() {
    std::lock_guard hold(lock);
    int n = 0;
    for (const auto& e : seen) n += e.first == "session:exit";
    return n;
  }
};

// The events of a pump over a pipe holding `bytes`, written in full before it reads.
std::vector<std::pair<std::string, std::string>> pumped(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  std::vector<std::pair<std::string, std::string>> out;
  pump_terminal_output(fds[0], [&](std::string_view event, const std::string& payload) {
    out.emplace_back(event,
                     event == "session:data" ? nlohmann::json::parse(payload).get<std::string>() : payload);
    return true;
  });
  return out;
}

Answer call(const std::string& name, const std::string& payload, Shell& shell) {
  std::promise<Answer> answer;
  auto got = answer.get_future();
  Invocation inv{name, payload, false, Reply([&answer](bool ok, std::string text) {
                   answer.set_value({ok, text});
                 })};
  if (!dispatch_command(app_command_table(), shell, std::move(inv))) return {false, "not found"};
  return got.get();
}

void make_program(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << body;
  ::chmod(path.c_str(), 0755);
}

// The pane's world: the startup vault (one of ours) with the app's data and home beside it, a
// named tmux socket, and a shell whose resources hold a stand-in tmux running `tmux_script`. The
// session and the startup vault are put back when it ends, even after a failed assertion.
struct PaneVault {
  explicit PaneVault(const std::string& tmux_script) {
    std::filesystem::create_directories(vault / ".quobel");
    set_startup_vault(vault.string());
    shell.resources = dir.path() / "res";
    make_program(tmux(), tmux_script);
  }
  ~PaneVault() {
    pty_session_shutdown();
    set_startup_vault(std::nullopt);
  }
  PaneVault(const PaneVault&) = delete;
  PaneVault& operator=(const PaneVault&) = delete;
  std::filesystem::path tmux() const { return *shell.resources / "tmux"; }

  TempDir dir;
  std::filesystem::path vault = dir.path() / "vault";
  ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
  ScopedEnv home{"HOME", (dir.path() / "home").string()};
  ScopedEnv socket{"QUOBEL_TMUX_SOCKET", "qbl-test"};
  EventLog shell;
};

TEST(TerminalSession, SessionNamesAreCheckedBeforeAnyProgramRuns) {
  const std::pair<std::string, const char*> cases[] = {
      {"qbl-dreamer-money-round-1", nullptr},
      {std::string(199, 'a'), nullptr},
      {"a.b_c-D9", nullptr},
      {"", R"(not a session name: "")"},
      {std::string(200, 'a'), nullptr},  // the text is checked below
      {"two words", R"(not a session name: "two words")"},
      {"caf\xc3\xa9", "not a session name: \"caf\xc3\xa9\""},
      {"x:0", R"(not a session name: "x:0")"},
      {"a\"b\\c\nd\te", R"(not a session name: "a\"b\\c\nd\te")"},
  };
  for (const auto& [name, error] : cases) {
    auto checked = check_session_name(name);
    if (name.size() == 200) {
      EXPECT_EQ(checked.error().to_string(), "not a session name: \"" + name + "\"");
    } else if (error == nullptr) {
      EXPECT_TRUE(checked.has_value()) << name;
    } else {
      EXPECT_EQ(checked.error().to_string(), error) << name;
    }
  }
}

TEST(TerminalSession, OnlyTheTmuxAttachToAnAgentSessionIsOpened) {
  const std::string tmux = "/opt/quobel/tmux";
  using Args = std::vector<std::string>;
  const std::tuple<std::string, Args, const char*> cases[] = {
      {tmux, {"attach-session", "-t", "qbl-dreamer-money-round-1"}, "qbl-dreamer-money-round-1"},
      {tmux, {"attach-session", "-t", "=tv-dreamer-daily"}, "tv-dreamer-daily"},
      {tmux, {"attach-session", "-t", "quobel-signin"}, "quobel-signin"},
      {"/bin/sh", {"attach-session", "-t", "qbl-x"}, nullptr},
      {tmux, {"kill-server"}, nullptr},
      {tmux, {"attach-session", "-t", "x:0"}, nullptr},
      {tmux, {"attach-session", "-t", "qbl-x:0"}, nullptr},
      {tmux, {"attach-session", "-t", "other-session"}, nullptr},
      {tmux, {"attach-session", "-t", "qbl-x", "-r"}, nullptr},
      {tmux, {"new-session", "-t", "qbl-x"}, nullptr},
      {tmux, {}, nullptr},
      {"tmux", {"attach-session", "-t", "qbl-x"}, nullptr},
  };
  for (const auto& [program, args, name] : cases) {
    auto target = attach_target(program, args, tmux);
    if (name != nullptr) {
      EXPECT_EQ(target, std::string(name));
    } else {
      ASSERT_FALSE(target.has_value()) << program;
      EXPECT_TRUE(target.error().to_string().starts_with(
          "A pane only attaches to an agent session through tmux; refusing " + program))
          << target.error().to_string();
    }
  }
  EXPECT_EQ(attach_target("/bin/sh", {}, tmux).error().to_string(),
            "A pane only attaches to an agent session through tmux; refusing /bin/sh . Nothing was spawned.");
}

TEST(TerminalSession, PumpCarriesCharactersSplitAcrossReadsAndEndsOnce) {
  // A three-byte character across the 8192-byte read boundary arrives whole.
  std::string split = std::string(8191, 'a') + "\xe2\x82\xac" + "b";
  auto events = pumped(split);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].second, std::string(8191, 'a'));
  EXPECT_EQ(events[1].second,
            "\xe2\x82\xac"
            "b");
  EXPECT_EQ(events[2], (std::pair<std::string, std::string>{"session:exit", "null"}));

  // 20,000 bytes arrive in order, as several chunks, then one end.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += static_cast<char>('a' + i % 26);
  events = pumped(many);
  ASSERT_GE(events.size(), 4u);
  std::string joined;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "session:data");
    EXPECT_LE(events[i].second.size(), 8192u + 3u);
    joined += events[i].second;
  }
  EXPECT_EQ(joined, many);
  EXPECT_EQ(events.back().first, "session:exit");

  // A silent program: one end, nothing else.
  EXPECT_EQ(pumped(""), (std::vector<std::pair<std::string, std::string>>{{"session:exit", "null"}}));
  // Bytes that are no character, and a character cut off by the end, show as U+FFFD.
  events = pumped(
      "a\xff"
      "b\xe2\x82");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].second,
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(events[1].second, "\xef\xbf\xbd");
}

// The application's end stops a pump whose program still runs: it sends what it read and no end,
// and closes its read end (the writer then finds no reader).
TEST(TerminalSession, AStoppedPumpSendsNothingMoreAndClosesItsEnd) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::promise<void> first_read;
  std::vector<std::string> events;
  {
    platform::ThreadGroup group;
    group.start([&](std::stop_token stop) {
      pump_terminal_output(
          fds[0],
          [&](std::string_view event, const std::string&) {
            events.emplace_back(event);
            if (events.size() == 1) first_read.set_value();
            return true;
          },
          stop);
    });
    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    first_read.get_future().wait();
  }
  EXPECT_EQ(events, std::vector<std::string>{"session:data"});
  EXPECT_EQ(::send(fds[1], "b", 1, MSG_NOSIGNAL), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
}

TEST(TerminalSession, UnfinishedSequencesAreHeldBackOnlyWhenTheyCanStillComplete) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"abc", 3},
      {"ab\xe2", 2},
      {"ab\xe2\x82", 2},
      {"ab\xe2\x82\xac", 5},
      {"a\xf0\x9f\x98", 1},
      {"a\xc3", 1},
      {"a\x82", 2},      // a stray continuation byte is invalid now and
                         // later
      {"a\xe0\x80", 3},  // an overlong form never completes
      {"a\xed\xa0", 3},  // nor a surrogate
      {"a\xf5", 2},
      {"", 0},
  };
  for (const auto& [bytes, whole] : cases) EXPECT_EQ(complete_utf8_length(bytes), whole) << bytes;
}

TEST(TerminalSession, FolderKeysAndTheFolderRule) {
  const std::pair<const char*, const char*> keys[] = {
      {" /home/Ann/ ", "/home/ann"},
      {"C:\\Users\\Ann\\", "c:/users/ann"},
      {"/home/ÅSA//", "/home/åsa"},
      {"/", ""},
      {"", ""},
  };
  for (const auto& [folder, key] : keys) EXPECT_EQ(folder_compare_key(folder), key) << folder;

  SessionFolderFacts facts{"/home/ann/Quobel", "/cache/agent-cwd", "/home/ann", true, true};
  EXPECT_EQ(choose_session_folder(false, facts), std::filesystem::path("/home/ann/Quobel"));
  EXPECT_EQ(choose_session_folder(true, facts), std::filesystem::path("/cache/agent-cwd"));
  auto vault_is = [&](std::string vault, bool exists, bool ours) {
    SessionFolderFacts f = facts;
    f.vault = std::move(vault);
    f.vault_exists = exists;
    f.vault_is_ours = ours;
    return choose_session_folder(false, f);
  };
  EXPECT_EQ(vault_is("/HOME/Ann\\", true, true).error().to_string(),
            "Refusing to start a session in /HOME/Ann\\: that is the home folder, not a folder of ours. "
            "Nothing was spawned.");
  EXPECT_EQ(vault_is(" /srv/books ", false, false).error().to_string(),
            "The vault folder is not there yet: /srv/books. Nothing was spawned — finish setting up your "
            "books first.");
  EXPECT_EQ(
      vault_is("/srv/books", true, false).error().to_string(),
      "/srv/books exists but is not one of ours, so I will not open a session in it. Nothing was spawned.");
  EXPECT_TRUE(vault_is(" ", true, true).error().to_string().starts_with("No folder resolved"));
  // The scratch folder is not checked for being there: a missing vault does not stop it.
  EXPECT_EQ(([&] {
              SessionFolderFacts f = facts;
              f.vault_exists = false;
              return choose_session_folder(true, f);
            }()),
            std::filesystem::path("/cache/agent-cwd"));
  // No home folder named: nothing to compare with.
  facts.home = "  ";
  EXPECT_EQ(choose_session_folder(false, facts), std::filesystem::path("/home/ann/Quobel"));
}

TEST(TerminalSession, SessionEnvironmentPutsTheUsersBinFirst) {
  std::string home = "HOME=/home/ann", path = "PATH=/usr/bin:/bin", term = "TERM=dumb",
              other = "LANG=C.UTF-8";
  char* base[] = {home.data(), path.data(), term.data(), other.data(), nullptr};
  EXPECT_EQ(session_environment(base),
            (std::vector<std::string>{"HOME=/home/ann", "LANG=C.UTF-8", "TERM=xterm-256color",
                                      "PATH=/home/ann/.local/bin:/usr/bin:/bin"}));
  std::string has = "PATH=/usr/bin:/home/ann/.local/bin";
  char* already[] = {home.data(), has.data(), nullptr};
  EXPECT_EQ(session_environment(already).back(), "PATH=/usr/bin:/home/ann/.local/bin");
}

TEST(TerminalSession, WriteResizeAndDetachWithoutASessionAnswerNull) {
  testing::RecordingShell shell;
  pty_session_shutdown();
  EXPECT_EQ(call("session_write", R"({"data":"ls\r"})", shell), (Answer{true, "null"}));
  EXPECT_EQ(call("session_resize", R"({"cols":100,"rows":30})", shell), (Answer{true, "null"}));
  EXPECT_EQ(call("session_detach", "{}", shell), (Answer{true, "null"}));
  EXPECT_EQ(call("session_detach", "{}", shell), (Answer{true, "null"}));
  EXPECT_EQ(
      call("session_resize", R"({"cols":100,"rows":-1})", shell),
      (Answer{
          false,
          "invalid args `rows` for command `session_resize`: invalid value: integer `-1`, expected u16"}));
}

// The client the pane starts, with a stand-in tmux that shows what it was given and where.
TEST(TerminalSession, OpensTheAttachOnATerminalOfTheGivenSize) {
  PaneVault pane(
      "#!/bin/sh\necho \"args: $*\"\necho \"size: $(stty size)\"\necho \"term: $TERM\"\necho \"in: "
      "$(pwd)\"\n");
  const auto& vault = pane.vault;
  EventLog& shell = pane.shell;
  auto ended = shell.ended.get_future();
  std::string tmux = pane.tmux().string();
  nlohmann::json open = {
      {"program", tmux}, {"args", {"attach-session", "-t", "qbl-x"}}, {"cols", 91}, {"rows", 17}};
  EXPECT_EQ(call("session_open", open.dump(), shell),
            (Answer{true, nlohmann::json(tmux + " attach-session -t qbl-x").dump()}));
  ended.wait();
  std::string text = shell.text();
  EXPECT_THAT(text, HasSubstr("args: -f /dev/null -L qbl-test attach-session -t =qbl-x")) << text;
  EXPECT_THAT(text, HasSubstr("size: 17 91")) << text;
  EXPECT_THAT(text, HasSubstr("term: xterm-256color")) << text;
  EXPECT_THAT(text, HasSubstr("in: " + vault.string())) << text;
  EXPECT_EQ(shell.exits(), 1);
  // The service is not running: the pane opened all the same, and the log says why the agent
  // may ask about trusting the folder.
  std::string log = testing::read_all(app_log_path());
  EXPECT_THAT(log, HasSubstr("opening a session in " + vault.string())) << log;
  EXPECT_THAT(log, HasSubstr("could not pre-answer Claude's prompts for " + vault.string() +
                             ": no daemon port file —" + std::string(23, ' ') +
                             "expect the trust dialog in the pane"))
      << log;

  // A refused program or folder leaves the state as it was and starts nothing.
  open["program"] = "/bin/sh";
  EXPECT_FALSE(call("session_open", open.dump(), shell).ok);
  open["program"] = tmux;
  std::filesystem::remove_all(vault / ".quobel");
  EXPECT_EQ(call("session_open", open.dump(), shell).text,
            vault.string() +
                " exists but is not one of ours, so I will not open a session in it. Nothing was spawned.");
  EXPECT_EQ(shell.exits(), 1);
}

// The page's terminal answers a question on its own; an answer nobody waits for (early, or a
// second one) never reaches the program as typed text nor is echoed by its terminal.
TEST(TerminalSession, OnlyTheAnswerAQuestionWaitsForReachesTheProgram) {
  // A stand-in client: a line read in line mode (echo on), then a question answered in raw
  // mode, then a line again.
  PaneVault pane(
      "#!/bin/sh\nprintf 'ready\\n'\nread first\necho \"first: [$first]\"\n"
      "stty raw -echo\nprintf 'asking\\033[>c'\nanswer=$(dd bs=1 count=11 2>/dev/null)\nstty sane\n"
      "[ \"$answer\" = \"$(printf '\\033[>0;276;0c')\" ] && echo ' answered'\n"
      "read line\necho \"line: [$line]\"\n");
  EventLog& shell = pane.shell;
  auto ended = shell.ended.get_future();
  const std::string answer = "\x1b[>0;276;0c";
  nlohmann::json open = {{"program", pane.tmux().string()},
                         {"args", {"attach-session", "-t", "qbl-x"}},
                         {"cols", 80},
                         {"rows", 24}};
  ASSERT_TRUE(call("session_open", open.dump(), shell).ok);
  auto write = [&](const std::string& data) {
    EXPECT_EQ(call("session_write", nlohmann::json{{"data", data}}.dump(), shell), (Answer{true, "null"}));
  };
  ASSERT_TRUE(shell.shows("ready\r\n")) << shell.text();
  write(answer + "go\r");
  ASSERT_TRUE(shell.shows("first: [go]")) << shell.text();
  ASSERT_TRUE(shell.shows("asking\x1b[>c")) << shell.text();
  write(answer);
  ASSERT_TRUE(shell.shows(" answered")) << shell.text();
  write(answer + "hi\r");
  ASSERT_TRUE(shell.shows("line: [hi]")) << shell.text();
  ended.wait();
  const std::string text = shell.text();
  EXPECT_THAT(text, Not(HasSubstr("276"))) << text;
  EXPECT_THAT(text, Not(HasSubstr("^["))) << text;
}

TEST(TerminalSession, OpensASessionInATerminalWindowOfItsOwn) {
  TempDir dir;
  auto bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  tavrin::testing::install_stand_in(
      std::filesystem::path(QUOBEL_SOURCE_DIR) / "tests/common/fakes/fake_x_terminal_emulator.py",
      bin / "x-terminal-emulator");
  ScopedEnv path("QUOBEL_PROGRAM_DIRS", bin.string() + ":/usr/bin:/bin");
  ScopedEnv socket("QUOBEL_TMUX_SOCKET", std::nullopt);
  auto record = dir.path() / "record";
  ScopedEnv record_env("FAKE_TERMINAL_RECORD", record.string());
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  testing::RecordingShell shell;
  // The helper's folder has a single quote in its name; argv carries it whole.
  shell.resources = dir.path() / "it's here";
  make_program(*shell.resources / "tmux", "#!/bin/sh\n");
  ASSERT_EQ(call("session_terminal", R"({"name":"qbl-x"})", shell), (Answer{true, "null"}));
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(nlohmann::json::parse(line), nlohmann::json({"-e", (*shell.resources / "tmux").string(), "-f",
                                                         "/dev/null", "attach-session", "-t", "=qbl-x"}));
  EXPECT_EQ(call("session_terminal", R"({"name":"qbl x"})", shell),
            (Answer{false, R"(not a session name: "qbl x")"}));
}

}  // namespace
}  // namespace tavrin::desktop
