#include "desktop/daemon_supervisor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "client/demo_households.h"
#include "desktop/daemon_owned.h"
#include "desktop/daemon_start.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(DaemonSupervisor, StatusCodesFromProbes) {
  using A = DaemonProbe::Answer;
  struct Case {
    DaemonProbe probe;
    TrayStatusKind kind;
  } cases[] = {
      {{A::no_port_file}, TrayStatusKind::Checking},
      {{A::no_answer}, TrayStatusKind::Stopped},
      {probe_from_status(R"({"pending_items":0,"processing_active":false})"), TrayStatusKind::Idle},
      {probe_from_status(R"({"pending_items":3})"), TrayStatusKind::Working},
      {probe_from_status(R"({"processing_active":true})"), TrayStatusKind::Working},
      {probe_from_status(R"({"stalled":true,"pending_items":3})"), TrayStatusKind::Stalled},
      {probe_from_status(R"({"pending_items":-3,"processing_active":"yes"})"), TrayStatusKind::Idle},
      {probe_from_status("not json"), TrayStatusKind::Idle},
  };
  for (const auto& c : cases) EXPECT_EQ(status_kind(c.probe), c.kind);
  EXPECT_EQ(probe_from_status(R"({"pending_items":3})").pending_items, 3u);
}

TEST(DaemonSupervisor, WhenToRestart) {
  using S = SupervisorStep;
  struct Case {
    std::string name;
    bool user_stopped, ours, answered;
    std::optional<std::uint64_t> pause;
    std::size_t recent;
    S want;
  } cases[] = {
      {"answering", false, true, true, std::nullopt, 0, S::leave},
      {"stopped by the person", true, true, false, std::nullopt, 0, S::leave},
      {"not our vault", false, false, false, std::nullopt, 0, S::leave},
      {"silent", false, true, false, std::nullopt, 0, S::restart},
      {"four recent restarts", false, true, false, std::nullopt, 4, S::restart},
      {"five recent restarts", false, true, false, std::nullopt, 5, S::pause},
      {"paused 1199 s ago", false, true, false, 10000 - 1199, 9, S::leave},
      {"paused 1200 s ago", false, true, false, 10000 - 1200, 9, S::restart},
  };
  for (const auto& c : cases)
    EXPECT_EQ(supervisor_decision(c.user_stopped, c.ours, c.answered, c.pause, 10000, c.recent), c.want)
        << c.name;
}

// The badge counts what the inbox lists: the active identity's folder, the card reader's view
// of each card, and a card claimed as the person's without the app's record still open.
TEST(DaemonSupervisor, OpenQuestionCardsAreTheInboxsAndRowLabels) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const fs::path personal = dir / "personal";
  const fs::path questions = personal / "Registry" / "ana-personal" / "questions";
  fs::create_directories(questions);
  fs::create_directories(personal / ".quobel");
  std::ofstream(personal / ".quobel" / "config.json") << R"({"active_identity_id": "ana-personal"})";
  std::ofstream(questions / "a.md") << "---\nslug: a\nstatus: open\nquestion: \"A?\"\n---\nbody\n";
  std::ofstream(questions / "b.md") << "---\nslug: b\nkind: setup\nstatus: \"open\"\nquestion: B?\n---\n";
  // The quoted question holds a line that reads as a status to a line scanner.
  std::ofstream(questions / "c.md")
      << "---\nslug: c\nquestion: \"Which one?\nstatus: open\"\nstatus: answered\nanswer: A\n"
         "answered_by: ana\n---\n";
  // A round wrote it as the person's answer; the app holds no such word of theirs.
  std::ofstream(questions / "d.md")
      << "---\nslug: d\nquestion: D?\nstatus: answered\nanswer: yes\nanswered_by: user\n---\n";
  std::ofstream(questions / "e.txt") << "---\nslug: e\nstatus: open\nquestion: E?\n---\n";
  std::ofstream(questions / "f.md") << "no front matter\nstatus: open\n";
  // The folder of an identity that is not the active one is not the inbox's.
  fs::create_directories(personal / "Registry" / "me" / "questions");
  std::ofstream(personal / "Registry" / "me" / "questions" / "g.md")
      << "---\nslug: g\nstatus: open\nquestion: G?\n---\n";

  const fs::path fixtures = fs::path(QUOBEL_SOURCE_DIR) / "tests" / "common" / "testdata";
  struct Case {
    fs::path vault;
    std::uint32_t open;
  } cases[] = {
      {personal, 3},
      {fixtures / "question-cards-vault", 4},
      // The inbox shows neither the set-up card nor, on the household's own books it starts on,
      // the cards of the flat's and the bakery's books; nor the acme books' card.
      {fixtures / "inbox-vault", 6},
      {fixtures / "money-books", 0},
      {fixtures / "screens-vault", 0},
      {fixtures / "review-vault", 0},
      {dir / "missing", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_open_question_cards(c.vault), c.open) << c.vault;
  }

  // The badge is the person's: a window of the made-up household adds nothing to it, a window of
  // another vault of theirs does.
  const fs::path demo = dir / "demo";
  fs::create_directories(vault_questions_dir(demo));
  for (const char* slug : {"x", "y"})
    std::ofstream(vault_questions_dir(demo) / (std::string(slug) + ".md"))
        << "---\nslug: " << slug << "\nstatus: open\nquestion: X?\n---\n";
  ASSERT_EQ(count_open_question_cards(demo), 2u);
  ASSERT_TRUE(client::record_demo_household(demo));
  EXPECT_EQ(tray_badge_total(1, {demo}), 1u);
  EXPECT_EQ(tray_badge_total(1, {demo, personal}), 4u);

  EXPECT_EQ(menu_vault_label("Books", 0, true), "Books");
  EXPECT_EQ(menu_vault_label("Books", 1, true), "Books — 1 open question");
  EXPECT_EQ(menu_vault_label("Books", 4, true), "Books — 4 open questions");
  EXPECT_EQ(menu_vault_label("Books", 4, false), "Books — not running");
  EXPECT_EQ(menu_vault_label("Books", 0, true, "sv-SE"), "Books");
  EXPECT_EQ(menu_vault_label("Books", 4, false, "xx"), "Books — not running");  // falls back to English
}

TEST(DaemonStart, BuildsAndVaultsOfAnAnsweringService) {
  struct Case {
    std::string_view ours, theirs;
    bool same;
  } cases[] = {
      {"b36f343da", "B36F343DA7", true}, {"b36f343da", "c36f343da", false}, {"b36f343da", "unknown", true},
      {"b36f343da", "  ", true},         {"unknown", "c36f", true},         {" b36f ", "b36f343da", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_build(c.ours, c.theirs), c.same) << c.ours << " " << c.theirs;

  EXPECT_TRUE(status_names_vault(R"({"vault_path":"/home/ann/Quobel/"})", "/home/ann/Quobel"));
  EXPECT_FALSE(status_names_vault(R"({"vault_path":"/home/ann/Other"})", "/home/ann/Quobel"));
  EXPECT_FALSE(status_names_vault(R"({"pid":4})", "/home/ann/Quobel"));
  EXPECT_FALSE(status_names_vault("[]", "/home/ann/Quobel"));
}

TEST(DaemonStart, RollsOnlyALogOverTheLimit) {
  TempDir dir;
  std::ofstream(dir / "daemon.log") << std::string(100, 'x');
  roll_daemon_log(dir.path(), 100);
  EXPECT_TRUE(fs::exists(dir / "daemon.log"));
  std::ofstream(dir / "daemon.log", std::ios::app) << "y";
  roll_daemon_log(dir.path(), 100);
  EXPECT_FALSE(fs::exists(dir / "daemon.log"));
  EXPECT_EQ(fs::file_size(dir / "daemon.log.old"), 101u);
}

TEST(DaemonStart, RefusesAFolderThatIsNotOneOfOurs) {
  TempDir dir;
  testing::ScopedEnv home("HOME", dir.path().string());
  testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  fs::create_directories(dir / "Quobel" / "letters");
  Owned owned;
  auto started = start_or_adopt_daemon(owned);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().to_string(),
            (dir / "Quobel").string() + " exists and is not one of ours — I will not adopt it");
  EXPECT_FALSE(fs::exists(dir / "Quobel" / ".quobel"));
  EXPECT_FALSE(owned.is_held());
}

// A service that ends before it answers (a bad configuration, a crash) is reported as soon as it
// ended, with how it ended and the last line it wrote, not after the whole 30-s wait.
TEST(DaemonStart, AServiceThatEndsAtOnceIsReportedAtOnce) {
  TempDir dir;
  testing::ScopedEnv home("HOME", dir.path().string());
  testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  testing::ScopedEnv no_vault("QUOBEL_VAULT", std::nullopt);
  fs::create_directories(dir / "Quobel" / ".quobel");
  const fs::path logs = dir / "data" / "Quobel" / "Logs";
  fs::create_directories(logs);
  std::ofstream(logs / "daemon.log") << "an earlier run's last words\n";
  struct Case {
    std::string script;
    std::string ended;
  } cases[] = {
      {"echo starting\necho 'Error: config.json is not JSON (line 1 column 2)' >&2\necho >&2\nexit 3\n",
       "exit status 3): Error: config.json is not JSON (line 1 column 2)"},
      // Nothing new in the log: the line before the start is not this run's.
      {"kill -KILL $$\n", "killed by signal 9 (Killed))"},
  };
  for (const Case& c : cases) {
    const fs::path program = dir / "quobeld";
    std::ofstream(program) << "#!/bin/sh\n" << c.script;
    fs::permissions(program, fs::perms::owner_all);
    testing::ScopedEnv chosen("KOVRIX_DAEMON", program.string());
    Owned owned;
    const auto asked = std::chrono::steady_clock::now();
    auto started = start_or_adopt_daemon(owned);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().is(ErrorKind::server_error));
    EXPECT_EQ(started.error().to_string(),
              "the daemon stopped before it answered (" + c.ended + " — its log is in " + logs.string());
    // The wait ends with the child, far inside the 30 s it would give a service that runs.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_FALSE(owned.running_child());
  }
}

TEST(DaemonStart, FindsTheServiceProgram) {
  TempDir dir;
  testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  // Nothing named quobeld lies beside the test program.
  const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path();
  {
    testing::ScopedEnv chosen("KOVRIX_DAEMON", std::nullopt);
    EXPECT_EQ(locate_daemon_executable().error(),
              Error(ErrorKind::not_found,
                    "quobeld is missing. This installation is damaged — reinstalling fixes it. Looked in: " +
                        (beside / "quobeld").string()));
  }
  // A folder is not a program, even one that holds quobeld.
  fs::create_directories(dir / "tools");
  std::ofstream(dir / "tools" / "quobeld") << "#!/bin/sh\n";
  {
    testing::ScopedEnv chosen("KOVRIX_DAEMON", (dir / "tools").string());
    EXPECT_EQ(locate_daemon_executable().error().to_string(),
              "KOVRIX_DAEMON is not a file: " + (dir / "tools").string());
    testing::ScopedEnv missing("KOVRIX_DAEMON", (dir / "gone").string());
    EXPECT_EQ(locate_daemon_executable().error().to_string(),
              "KOVRIX_DAEMON is not a file: " + (dir / "gone").string());
  }
  // The file it names runs, and the log says so each time.
  testing::ScopedEnv chosen("KOVRIX_DAEMON", (dir / "tools" / "quobeld").string());
  EXPECT_EQ(locate_daemon_executable(), dir / "tools" / "quobeld");
  EXPECT_EQ(locate_daemon_executable(), dir / "tools" / "quobeld");
  const std::string log = testing::read_all(dir / "data" / "Quobel" / "Logs" / "Quobel.log");
  const std::string line =
      "[daemon] KOVRIX_DAEMON names the service program: " + (dir / "tools" / "quobeld").string();
  const auto first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(line, first + line.size()), std::string::npos) << log;
}

}  // namespace
}  // namespace tavrin::desktop
