#include "desktop/shell_commands.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

using testing::read_all;
using testing::RecordingShell;
using testing::ScopedEnv;
using testing::TempDir;

std::pair<bool, std::string> run(Shell& shell, const std::string& name, const std::string& payload) {
  std::pair<bool, std::string> answer{false, "unanswered"};
  Invocation inv{name, payload, false, Reply([&answer](bool ok, std::string text) { answer = {ok, text}; })};
  if (!dispatch_command(shell_command_table(), shell, std::move(inv)))
    return {false, command_not_found_text(name)};
  return answer;
}

TEST(WindowClose, KeepRunningHidesAndRemembersOnlyWhenAsked) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  auto marker = dir.path() / "Quobel" / "Cache" / "window-close-explained";
  EXPECT_EQ(window_close_marker_path(), marker);

  RecordingShell shell;
  EXPECT_EQ(run(shell, "window_close_keep_running", R"({"remember":false})"),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(shell.hides, 1);
  EXPECT_FALSE(std::filesystem::exists(marker));

  for (int i = 0; i < 2; ++i)  // a marker that exists is written again, the same
    EXPECT_EQ(run(shell, "window_close_keep_running", R"({"remember":true})"),
              std::make_pair(true, std::string("null")));
  EXPECT_EQ(read_all(marker), "explained\n");
  EXPECT_EQ(shell.hides, 3);

  EXPECT_FALSE(run(shell, "window_close_keep_running", R"({"remember":"yes"})").first);
  EXPECT_FALSE(run(shell, "window_close_keep_running", R"({})").first);
  EXPECT_EQ(shell.hides, 3);
}

TEST(WindowClose, WithoutADataFolderTheAnswerIsLoggedAndTheWindowStillHides) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  auto back = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RecordingShell shell;
  auto answer = run(shell, "window_close_keep_running", R"({"remember":true})");
  std::string log = read_all(dir.path() / "Quobel" / "Logs" / "Quobel.log");
  std::filesystem::current_path(back);
  EXPECT_TRUE(answer.first);
  EXPECT_EQ(shell.hides, 1);
  EXPECT_THAT(log,
              HasSubstr("[tray] could not remember that the close was explained — will explain again\n"));
}

TEST(WindowClose, ClosingTheWindowDependsOnTheProcessAndTheMarker) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  // The primary's tray, shown by a tray host.
  set_tray_check([] { return true; });
  {
    // First close: the page is asked to explain and the window stays.
    RecordingShell shell;
    on_window_close(shell);
    EXPECT_EQ(shell.events, std::vector<std::string>{"app:first-close"});
    EXPECT_EQ(shell.hides, 0);
  }
  {
    // No page listens: nobody would answer, so the window hides and the log says why.
    RecordingShell shell;
    shell.page_listens = false;
    on_window_close(shell);
    EXPECT_EQ(shell.hides, 1);
    EXPECT_THAT(read_all(app_log_path()),
                HasSubstr("[tray] could not ask the page to explain the close — hiding anyway"));
  }
  {
    // Explained once: later closes hide at once.
    std::filesystem::create_directories(window_close_marker_path()->parent_path());
    { std::ofstream(*window_close_marker_path()) << "explained\n"; }
    RecordingShell shell;
    on_window_close(shell);
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(shell.hides, 1);
    EXPECT_FALSE(shell.exit_code.has_value());
  }
  {
    // No tray host to bring a hidden window back: the application keeps running, and every close
    // asks the page again (explained or not), so quitting stays at hand; with no page listening
    // the window hides, to come back when the application is opened again.
    set_tray_check([] { return false; });
    RecordingShell shell;
    on_window_close(shell);
    on_window_close(shell);
    EXPECT_EQ(shell.events, (std::vector<std::string>{"app:first-close", "app:first-close"}));
    EXPECT_EQ(shell.hides, 0);
    RecordingShell unheard;
    unheard.page_listens = false;
    on_window_close(unheard);
    set_tray_check({});
    EXPECT_FALSE(tray_is_shown());  // no tray installed is no tray
    EXPECT_EQ(unheard.hides, 1);
    EXPECT_FALSE(shell.exit_code.has_value());
    EXPECT_FALSE(unheard.exit_code.has_value());
  }
  {
    // A vault window's close ends its process.
    set_startup_vault(std::string("/srv/Other"));
    RecordingShell shell;
    on_window_close(shell);
    set_startup_vault(std::nullopt);
    EXPECT_EQ(shell.exit_code, 0);
    EXPECT_EQ(shell.hides, 0);
  }
}

TEST(ShellCommands, HelperPathAndQuit) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  ScopedEnv path("PATH", dir.path().string());
  RecordingShell shell;
  auto missing = run(shell, "helper_path", R"({"name":"no-such-helper"})");
  EXPECT_FALSE(missing.first);
  EXPECT_TRUE(missing.second.starts_with("no-such-helper is missing.")) << missing.second;
  EXPECT_EQ(
      run(shell, "helper_path", R"({})"),
      std::make_pair(false, std::string("invalid args `name` for command `helper_path`: command helper_path "
                                        "missing required key name")));
  EXPECT_EQ(run(shell, "quit_app", "{}"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(shell.exit_code, 0);
}

}  // namespace
}  // namespace tavrin::desktop
