// The program search over scratch folders, the login-shell lookup with stand-in shells, the
// Windows output parsers and the install hints.
#include "services/prerequisites/program_lookup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "services/prerequisites/prerequisite_hints.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using State = ProgramLookup::State;

// Writes the file first and then replaces its whole mode: 0700 when runnable, 0600 otherwise. The
// file is thus there either way, and only the missing run bit can make a search pass it by.
void put_program(const fs::path& path, bool runnable = true,
                 std::string_view script = "#!/bin/sh\nexit 0\n") {
  tavrin::testing::write_file(path, script);
  fs::permissions(path, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Each case plants the same name, "tool", in one or more scratch places and checks which copy is
// returned. Reordering the search breaks the cases that plant it twice.
TEST(ProgramSearch, FirstPlaceThatHasItWins) {
  struct Case {
    const char* name;
    std::vector<std::string> programs;  // relative to the scratch folder; a trailing "!" is not runnable
    std::string want;                   // relative; "" for absent
  } cases[] = {
      {"own folder first", {"own/tool", "apps/claude/tool", "home/.local/bin/tool", "path/tool"}, "own/tool"},
      {"the app's own installs before the person's",
       {"apps/codex/tool", "home/.local/bin/tool", "path/tool"},
       "apps/codex/tool"},
      {"the app's installs in order", {"apps/codex/tool", "apps/claude/tool"}, "apps/claude/tool"},
      {"own folder: no run bit, skipped", {"own/tool!", "home/.local/bin/tool"}, "home/.local/bin/tool"},
      {".local/bin before PATH", {"home/.local/bin/tool", "path/tool"}, "home/.local/bin/tool"},
      {"per-user folders in order",
       {"home/.volta/bin/tool", "home/.npm-global/bin/tool"},
       "home/.npm-global/bin/tool"},
      {"nvm: the version sorting highest",
       {"home/.nvm/versions/node/v20.18.0/bin/tool", "home/.nvm/versions/node/v22.11.0/bin/tool"},
       "home/.nvm/versions/node/v22.11.0/bin/tool"},
      {"nvm: path order puts v9 above v22",
       {"home/.nvm/versions/node/v9.0.0/bin/tool", "home/.nvm/versions/node/v22.11.0/bin/tool"},
       "home/.nvm/versions/node/v9.0.0/bin/tool"},
      {"fnm after nvm",
       {"home/.fnm/node-versions/v1/bin/tool", "runtime/bin/tool"},
       "home/.fnm/node-versions/v1/bin/tool"},
      {"app runtime before PATH", {"runtime/bin/tool", "path/tool"}, "runtime/bin/tool"},
      {"PATH last", {"path/tool"}, "path/tool"},
      {"nowhere", {"home/.local/bin/other"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavrin::testing::TempDir dir;
    // Copied rather than referenced, since the trailing "!" is cut off before the rest is used as
    // a path: "own/tool!" becomes a non-runnable "own/tool".
    for (std::string rel : c.programs) {
      const bool runnable = !rel.ends_with("!");
      if (!runnable) rel.pop_back();
      put_program(dir / rel, runnable);
    }
    // PATH points at this folder in every case, so it must exist even when the case puts no
    // program there.
    fs::create_directories(dir / "path");
    // Replaces the PATH of the test process for this case, so a "tool" installed on the machine
    // cannot turn up as a hit. The search still reads PATH with `defaults` false, as the "PATH
    // last" case shows.
    tavrin::testing::ScopedEnv path("PATH", (dir / "path").string());
    // In field order: service folder, home, Node.js runtime, `defaults` off, engine folders. The
    // engine folders are searched in the order of the vector, so "apps/claude" beats "apps/codex".
    const ProgramSearchPlaces places{dir / "own", dir / "home", dir / "runtime", false,
                                     std::vector<fs::path>{dir / "apps/claude", dir / "apps/codex"}};
    const ProgramLookup got = find_program_executable("tool", places);
    // Compares the whole value, so an absent result must also carry an empty path.
    if (c.want.empty())
      EXPECT_EQ(got, ProgramLookup::absent());
    else
      EXPECT_EQ(got, ProgramLookup::found((dir / c.want).string()));
  }
}

// Names holding ";", "$(...)" and backquotes would each create the marker file if they were pasted
// into the script text. Passed as "$1" they are just odd names that no command has, hence Absent.
TEST(LoginShellLookup, NameIsAnArgumentNeverScript) {
  tavrin::testing::TempDir dir;
  put_program(dir / "bin/tool");
  // A login shell sets its own PATH from the profile, so the found case names the file.
  const fs::path marker = dir / "ran";
  struct Case {
    std::string name;
    State want;
  } cases[] = {
      {(dir / "bin/tool").string(), State::found},        {"nosuch", State::absent},
      {"x; touch " + marker.string(), State::absent},     {"$(touch " + marker.string() + ")", State::absent},
      {"`touch " + marker.string() + "`", State::absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The generous limit keeps a busy machine from turning a slow but working shell into Unknown.
    const ProgramLookup got = login_shell_command_lookup(c.name, "/bin/sh", std::chrono::seconds(20));
    EXPECT_EQ(got.state, c.want);
    if (c.want == State::found) {
      EXPECT_EQ(got.path, (dir / "bin/tool").string());
    }
  }
  // Absent alone would not prove the point: a name run as script could touch the marker and still
  // yield no path. One check after the loop covers all the cases, as they share the marker.
  EXPECT_FALSE(fs::exists(marker));
  // A shell that cannot be started has said nothing about the tool, so the result is Unknown and
  // not Absent.
  EXPECT_EQ(login_shell_command_lookup("tool", (dir / "no-shell").string(), std::chrono::seconds(1)).state,
            State::unknown);
}

TEST(LoginShellLookup, SlowShellIsUnknownAndEnded) {
  tavrin::testing::TempDir dir;
  const fs::path pid_file = dir / "pid";
  // The shell starts a child of its own and waits: the limit must end both.
  put_program(dir / "slow-shell", true,
              "#!/bin/sh\nsleep 300 &\necho $! > '" + pid_file.string() + ".tmp'\nmv '" + pid_file.string() +
                  ".tmp' '" + pid_file.string() + "'\nwait\n");
  // Set up before the lookup, which logs its warning while it runs.
  tavrin::testing::LogLines log("tavrin::services::prerequisites", log::Level::warn);
  const ProgramLookup got =
      login_shell_command_lookup("claude", (dir / "slow-shell").string(), std::chrono::seconds(2));
  EXPECT_EQ(got, ProgramLookup::unknown());
  EXPECT_TRUE(
      log.has("login-shell lookup for 'claude' timed out after 2s — reporting UNKNOWN, not absent "
              "(a slow profile is not a missing tool)"));
  // The script must get this far within the two-second limit; without the pid there is no child to
  // check.
  ASSERT_TRUE(fs::exists(pid_file));
  std::ifstream in(pid_file);
  pid_t pid = 0;
  in >> pid;
  // Must stop the test here: there is no /proc/0, so a pid left at 0 would pass for a process that
  // is gone.
  ASSERT_GT(pid, 0);
  // Killed with its group; once dead it is at most a zombie until init reaps it.
  auto gone = [pid] {
    // The state letter stands two characters after the ")" that closes the command name: in "1234
    // (sleep) Z 1" the ")" is at index 11 and "Z" at 13. The last ")" is searched for because the
    // name itself may hold one.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  };
  // A killed process can take a moment to disappear, so this polls. Ten seconds is far below the
  // child's 300, so it cannot pass by simply running out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gone() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(gone());
}

TEST(WindowsForms, CandidatesAndOutputParsers) {
  // `psmux_first` changes nothing for a name other than "tmux".
  EXPECT_EQ(windows_program_candidates("claude", true),
            (std::vector<std::string>{"claude.exe", "claude.cmd", "claude.bat", "claude.ps1", "claude"}));
  EXPECT_EQ(windows_program_candidates("tmux", true),
            (std::vector<std::string>{"psmux.exe", "psmux.cmd", "psmux.bat", "psmux.ps1", "psmux", "tmux.exe",
                                      "tmux.cmd", "tmux.bat", "tmux.ps1", "tmux"}));
  EXPECT_EQ(windows_program_candidates("tmux", false).front(), "tmux.exe");
  // The endings are added even to a name that already has one.
  EXPECT_EQ(windows_program_candidates("git.exe", false).front(), "git.exe.exe");

  // The first row skips its blank line and takes the first of two paths. A bare "claude.exe" is
  // not absolute, so it gives Unknown despite exit code 0.
  struct Where {
    int exit;
    std::string out;
    ProgramLookup want;
  } wheres[] = {
      {0, "\r\nC:\\a\\claude.exe\r\nC:\\b\\claude.cmd\r\n", ProgramLookup::found("C:\\a\\claude.exe")},
      {0, "claude.exe\r\n", ProgramLookup::unknown()},
      {0, "  \r\n", ProgramLookup::unknown()},
      {1, "INFO: Could not find files\r\n", ProgramLookup::absent()},
  };
  for (const auto& w : wheres) EXPECT_EQ(parse_where_output(w.exit, w.out), w.want) << w.out;

  // The value name matches in any case but only as a whole, so "PathExt" is passed over. Trailing
  // blanks are dropped, %SystemRoot% stays unexpanded, and a REG_DWORD does not count as a path.
  struct Reg {
    std::string out;
    std::optional<std::string> want;
  } regs[] = {
      {"\r\nHKEY_LOCAL_MACHINE\\...\\Environment\r\n    Path    REG_EXPAND_SZ    "
       "%SystemRoot%\\system32;C:\\x  \r\n",
       "%SystemRoot%\\system32;C:\\x"},
      {"HKEY_CURRENT_USER\\Environment\r\n    PATH    REG_SZ    C:\\u\\bin\r\n", "C:\\u\\bin"},
      {"    PathExt    REG_SZ    .EXE\r\n    Path    REG_SZ    C:\\p\r\n", "C:\\p"},
      {"    Path    REG_DWORD    0x1\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : regs) EXPECT_EQ(parse_reg_query_path(r.out), r.want) << r.out;

  // A fixed lookup with one variable keeps the results independent of the machine's environment.
  auto env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "SET") return "C:\\set";
    return std::nullopt;
  };
  EXPECT_EQ(expand_percent_env_refs("%SET%;%UNSET%", env), "C:\\set;%UNSET%");
  EXPECT_EQ(expand_percent_env_refs("a%%b", env), "a%%b");
  EXPECT_EQ(expand_percent_env_refs("100% sure", env), "100% sure");
  // The second "%" closes the first reference and the third opens the next, so the "%%" in the
  // middle is not taken as a pair to copy.
  EXPECT_EQ(expand_percent_env_refs("%SET%%SET%", env), "C:\\setC:\\set");
}

TEST(WindowsForms, GitShellAndOwnProgramName) {
  const std::string bash = "C:\\Program Files\\Git\\bin\\bash.exe";
  // Approves one exact spelling with backslashes, so the forward-slash input below must also come
  // out with backslashes.
  auto only_bash = [&](const std::string& p) { return p == bash; };
  EXPECT_EQ(
      find_in_install_root("C:\\Program Files\\Git\\cmd\\git.exe", git_install_root_spec(), true, only_bash),
      bash);
  EXPECT_EQ(
      find_in_install_root("C:/Program Files/Git/cmd/git.exe", git_install_root_spec(), true, only_bash),
      bash);
  EXPECT_EQ(find_in_install_root("C:\\git.exe", git_install_root_spec(), true, only_bash), std::nullopt);
  EXPECT_EQ(find_in_install_root("", git_install_root_spec(), true, only_bash), std::nullopt);
  // Dropping the file name leaves /opt/git/cmd, one level up is /opt/git, and the candidate is
  // joined to that.
  EXPECT_EQ(find_in_install_root("/opt/git/cmd/git", {{"bin/bash"}, 1}, false,
                                 [](const std::string& p) { return p == "/opt/git/bin/bash"; }),
            "/opt/git/bin/bash");

  EXPECT_EQ(tool_name_strip_exe("quobel", "quobeld.exe", true), "quobeld");
  // The ending is matched by exact case, so ".EXE" stays.
  EXPECT_EQ(tool_name_strip_exe("quobel", "quobeld.EXE", true), "quobeld.EXE");
  EXPECT_EQ(tool_name_strip_exe("quobel", ".exe", true), "");
  EXPECT_EQ(tool_name_strip_exe("quobel", "quobeld.exe", false), "quobel");
}

// `own` is the program path quoted into the codex command: a POSIX shell needs '\'' for an
// apostrophe, PowerShell a doubled one. Without it the hint falls back to npm. Ids match by exact
// case, so "Tmux" gets an empty hint.
TEST(InstallHints, PerProgramAndPlatform) {
  const std::string codex_note =
      "Installs Codex for this app, with its own copy of Node.js if this computer has none. Then sign in "
      "with "
      "`codex login`.";
  struct Case {
    const char* id;
    bool windows, admin;
    std::optional<std::string> own;
    InstallHint want;
  } cases[] = {
      {"codex",
       false,
       true,
       "/opt/it's here/quobeld",
       {"'/opt/it'\\''s here/quobeld' install-engine codex", codex_note}},
      {"codex",
       true,
       true,
       "C:\\Bob's\\quobeld.exe",
       {"& 'C:\\Bob''s\\quobeld.exe' install-engine codex", codex_note}},
      {"codex",
       false,
       true,
       std::nullopt,
       {"npm i -g @openai/codex", "This needs Node.js. Then sign in with `codex login`."}},
      {"claude", false, false, "/q", {"curl -fsSL https://claude.ai/install.sh | bash", ""}},
      {"tmux", false, true, "/q", {"sudo apt install tmux", ""}},
      {"tmux",
       false,
       false,
       "/q",
       {"",
        "Installing tmux needs an administrator. Ask whoever administers this computer to run: sudo apt "
        "install tmux"}},
      {"tmux",
       true,
       true,
       "/q",
       {"",
        "This ships with the app. If it is missing, the installation is damaged — reinstall rather than "
        "trying "
        "to install it yourself."}},
      {"git-bash", false, true, "/q", {}},
      {"Tmux", false, true, "/q", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prerequisite_install_hint(c.id, c.windows, false, c.admin, c.own), c.want)
        << c.id << " " << c.windows;
}

}  // namespace
}  // namespace tavrin::services
