// Pane text against real tmux: a pane captured with its attribute sequences, once cleaned, reads
// exactly as tmux's own plain capture of the same pane; and agent screens drawn into a pane read
// the same from either capture as from their plain fixtures (wide glyphs, box characters, colours).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "decisions/terminal_text/agent_screens.h"
#include "decisions/terminal_text/dialog_options.h"
#include "decisions/terminal_text/strip_terminal_escapes.h"
#include "decisions/terminal_text/usage_limits.h"
#include "platform/scratch_dir.h"

using ::testing::HasSubstr;

extern char** environ;

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;  // exit code, or -1 when the program did not run or end normally
  std::string out;
};

// Runs argv with stdout captured. TMUX is left out of the environment so a test started from
// inside tmux does not talk to the developer's own server.
Output run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMUX=", 5) != 0) env.push_back(*e);
  env.push_back(nullptr);

  Output result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc == 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) {
        result.out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(fds[0]);
  if (rc != 0) return result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// A tmux server of our own on a private socket; the server and its socket file go when the
// test ends.
class PrivateTmux {
 public:
  PrivateTmux() {
    static std::atomic<int> counter{0};
    socket_ = "quobel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  ~PrivateTmux() {
    const Output path = tmux({"display-message", "-p", "#{socket_path}"});
    tmux({"kill-server"});
    if (path.status == 0 && !path.out.empty()) {
      std::error_code ignored;
      fs::remove(path.out.substr(0, path.out.find('\n')), ignored);
    }
  }
  PrivateTmux(const PrivateTmux&) = delete;
  PrivateTmux& operator=(const PrivateTmux&) = delete;

  Output tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
    return run(args);
  }

 private:
  std::string socket_;
};

TEST(StripTerminalEscapesTmuxTest, CleanedAttributeCaptureEqualsPlainCapture) {
  const platform::ScratchDir dir("quobel-decisions", fs::temp_directory_path());
  const fs::path script = dir / "pane.sh";
  {
    std::ofstream s(script);
    s << "printf '\\033[31mred\\033[0m plain \\033[1mbold\\033[0m\\n'\n"
         "printf '\\033[4munderlined\\033[24m and \\033[32;1mgreen bold\\033[0m words\\n'\n"
         "printf 'sm\\303\\245 \\033[33;4mgul\\303\\244\\033[0m ord \\033[7mreversed\\033[27m\\n'\n"
         "printf '  \\033[1;4;35mall three\\033[0m   \\033[44mon blue\\033[49m\\n'\n"
         "printf 'end-of-pane\\n'\n"
         "exec cat\n";
  }

  PrivateTmux server;
  const Output started = server.tmux({"new-session", "-d", "-x", "80", "-y", "12", "sh " + script.string()});
  ASSERT_EQ(started.status, 0) << "tmux did not start";

  // Bounded poll: the pane is complete once its last line is there.
  Output plain;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    plain = server.tmux({"capture-pane", "-p"});
    if (plain.out.find("end-of-pane") != std::string::npos) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "pane never finished: " << plain.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Output coloured = server.tmux({"capture-pane", "-e", "-p"});
  ASSERT_EQ(coloured.status, 0);

  ASSERT_THAT(coloured.out, HasSubstr("\x1b")) << "tmux wrote no attribute sequences";
  EXPECT_THAT(plain.out, HasSubstr("sm\xc3\xa5 gul\xc3\xa4 ord reversed")) << plain.out;
  EXPECT_EQ(strip_terminal_escapes(coloured.out), plain.out);
}

// Every answer the screen readers give for one screen, as one text to compare.
std::string screen_answers(const std::string& screen) {
  const auto zone = *timefmt::TimeZone::named("Europe/Stockholm");
  const auto now = zone.from_local({{2026, 6, 10}, 14, 0, 0, 0});
  std::string out;
  out +=
      fmt::format("busy={} ready={} blocking={} signed_out={}\n", claude_busy(screen),
                  ready_for_input(screen), claude_blocking_dialog_shown(screen), claude_signed_out(screen));
  out += "narration=" + last_narration_line(screen).value_or("-") + "\n";
  out += "settings=" + settings_error_file(screen).value_or("-") + "\n";
  if (const auto menu = parse_dialog_options(screen)) {
    out += fmt::format("menu={} selected={} numbered={}\n", fmt::join(menu->options, "|"), menu->selected,
                       menu->numbered);
  }
  if (const auto keys = answer_permission_dialog(screen))
    out += fmt::format("decline={}\n", fmt::join(*keys, " "));
  if (const auto notice = claude_usage_limit(screen, now, zone)) {
    out += "limit=" + notice->message;
    if (notice->resets_at)
      out += fmt::format(" at {}:{:02}", notice->resets_at->wall.hour, notice->resets_at->wall.minute);
    out += "\n";
  }
  return out;
}

TEST(AgentScreensTmuxTest, DrawnScreensReadAsTheirFixtures) {
  struct Screen {
    std::string plain;     // the fixture
    std::string coloured;  // what is drawn: the same text with attribute sequences
    std::string expected;  // a part of the answers that shows the screen was recognised
  };
  const std::string dim = "\033[2m", pink = "\033[38;5;174m", bold = "\033[1m", off = "\033[0m";
  const Screen screens[] = {
      {"⏺ 東京の家計を読みます. Then more.\n✻ Thinking… (12s · esc to interrupt)\n",
       "⏺ 東京の家計を読みます. Then more.\n" + pink + "✻" + off + " Thinking… (12s · " + bold +
           "esc" + off + " to interrupt)\n",
       "busy=true"},
      {"╭──────────────────╮\n│ ❯                │\n╰──────────────────╯\n  ? for shortcuts "
       "🙂\n",
       dim + "╭──────────────────╮" + off + "\n" + dim + "│" + off + " ❯                " + dim + "│" + off +
           "\n" + dim + "╰──────────────────╯" + off + "\n  ? for shortcuts 🙂\n",
       "ready=true"},
      {" Bash command\n   rm -rf build\n Do you want to proceed?\n ❯ 1. Yes\n   2. Yes, and don't ask again\n"
       "   3. No, and tell Claude what to do differently (esc)\n",
       " Bash command\n   rm -rf build\n Do you want to proceed?\n " + pink + "❯ 1. Yes" + off +
           "\n   2. Yes, and don't ask again\n   3. No, and tell Claude what to do differently (" + dim +
           "esc" + off + ")\n",
       "decline=3 Enter"},
      {" Settings Error\n\n /home/pat/.claude/settings.json\n  └ permissions: bad\n ❯ 1. Exit and fix "
       "manually\n"
       "   2. Continue without these settings\n",
       " " + bold + "Settings Error" + off + "\n\n " + dim + "/home/pat/.claude/settings.json" + off +
           "\n  └ permissions: bad\n " + pink + "❯" + off +
           " 1. Exit and fix manually\n   2. Continue without these settings\n",
       "settings=/home/pat/.claude/settings.json"},
      {"  ⎿  You've hit your limit · resets 3pm (Europe/Stockholm)\n",
       "  ⎿  " + pink + "You've hit your limit" + off + " · resets 3pm (Europe/Stockholm)\n", "at 15:00"},
  };
  const platform::ScratchDir dir("quobel-decisions", fs::temp_directory_path());
  PrivateTmux server;
  int n = 0;
  for (const Screen& screen : screens) {
    const std::string expected = screen_answers(screen.plain);
    ASSERT_THAT(expected, HasSubstr(screen.expected)) << expected;
    const fs::path drawn = dir / fmt::format("screen-{}.txt", n);
    std::ofstream(drawn, std::ios::binary) << screen.coloured;
    const std::string name = fmt::format("s{}", n++);
    const Output started = server.tmux({"new-session", "-d", "-s", name, "-x", "100", "-y", "20",
                                        "printf '%s' \"$(cat '" + drawn.string() + "')\"; exec cat"});
    ASSERT_EQ(started.status, 0) << "tmux did not start";

    // Bounded poll: the pane is complete once the screen's last line is there.
    const std::string last_line(screen_lines(screen.plain).back());
    Output plain;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      plain = server.tmux({"capture-pane", "-p", "-t", name});
      if (plain.out.find(last_line) != std::string::npos) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "pane never finished: " << plain.out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Output coloured = server.tmux({"capture-pane", "-p", "-e", "-t", name});
    ASSERT_THAT(coloured.out, HasSubstr("\x1b")) << "tmux wrote no attribute sequences";
    EXPECT_EQ(screen_answers(plain.out), expected) << plain.out;
    EXPECT_EQ(screen_answers(strip_terminal_escapes(coloured.out)), expected) << coloured.out;
    // The readers that clean the text themselves take the coloured capture as it is.
    EXPECT_EQ(claude_busy(coloured.out), claude_busy(screen.plain));
    EXPECT_EQ(ready_for_input(coloured.out), ready_for_input(screen.plain));
    EXPECT_EQ(settings_error_file(coloured.out), settings_error_file(screen.plain));
  }
}

}  // namespace
}  // namespace tavrin::decisions
