#include "desktop/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop/first_run_files.h"
#include "desktop/local_socket.h"
#include "desktop/test_support.h"
#include "testing/temporaries.h"

namespace tavrin::desktop {
namespace {

using testing::read_all;
using testing::ScopedEnv;
using testing::TempDir;

TEST(SingleInstance, RecognisesTheOldCopyMarker) {
  struct Case {
    const char* text;
    bool marked;
  };
  const Case cases[] = {{"quobel.old-123", true}, {"/opt/Apps/QUOBEL.OLD-42", true},
                        {"quobel.old-", false},   {"quobel.old-12a", false},
                        {".old-123", false},      {"quobel", false},
                        {"a.old-1.old-x", false}, {"a.old-x.old-7", true}};
  for (const auto& c : cases) EXPECT_EQ(path_has_old_copy_marker(c.text), c.marked) << c.text;
}

TEST(SingleInstance, ReadsTheRunningRecordOnlyForTheCopyFound) {
  struct Case {
    const char* text;
    std::optional<std::string> build;
  };
  const Case cases[] = {
      {R"({"build":"2026.11.06.1604","pid":4321})", "2026.11.06.1604"},
      {R"({"build":"2026.11.06.1605","pid":1234})", std::nullopt},
      {R"({"build":"2026.11.06.1605","pid":4294967296})", std::nullopt},
      {R"({"build":"2026.11.06.1605","pid":-4321})", std::nullopt},
      {R"({"build":1,"pid":4321})", std::nullopt},
      {R"({"pid":4321})", std::nullopt},
      {R"([4321])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recorded_build_for(c.text, 4321), c.build) << c.text;
}

TEST(SingleInstance, WritesACompactRecordForThisProcess) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  write_running_record();
  auto path = running_json_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(read_all(*path), R"({"build":"2026.11.06.1605","pid":)" + std::to_string(::getpid()) + "}");
  EXPECT_EQ(::tavrin::testing::left_over_temporaries(dir.path()), std::vector<std::string>{});
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(running_json_path(), std::nullopt);
}

TEST(SingleInstance, DecidesFromTheRecordTheMarkerThenTheTimes) {
  struct Case {
    OtherCopyFacts facts;
    LaunchDecision decision;
  };
  const Case cases[] = {
      {{"2026.11.06.1605", true, 0, 1000}, LaunchDecision::Defer},
      {{"2026.11.06.1604", false, std::nullopt, std::nullopt}, LaunchDecision::TakeOver},
      {{std::nullopt, true, std::nullopt, std::nullopt}, LaunchDecision::TakeOver},
      {{std::nullopt, false, 1000, 1061}, LaunchDecision::TakeOver},
      {{std::nullopt, false, 1000, 1060}, LaunchDecision::Defer},
      {{std::nullopt, false, 1000, std::nullopt}, LaunchDecision::Defer},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_launch(c.facts), c.decision) << decision_name(c.decision);
}

TEST(SingleInstance, ListsThisProcess) {
  auto processes = list_processes();
  auto self = std::find_if(processes.begin(), processes.end(),
                           [](const auto& p) { return p.pid == static_cast<std::uint32_t>(::getpid()); });
  ASSERT_NE(self, processes.end());
  EXPECT_EQ(self->ppid, static_cast<std::uint32_t>(::getppid()));
  EXPECT_EQ(self->exe_name, "quobel_desktop_tests");
}

// Reading a file can fail after it opened (a process under /proc ending meanwhile; a folder here,
// whose read fails the same way): no file, never an exception that ends the application.
TEST(SingleInstance, AFileThatFailsToReadIsNoFile) {
  TempDir dir;
  EXPECT_EQ(read_whole_file(dir.path()), std::nullopt);
  EXPECT_EQ(read_whole_file(dir / "absent"), std::nullopt);
  // A FIFO (a card a person or tool left in the vault) is no file, not a wait.
  ASSERT_EQ(::mkfifo((dir / "card.md").c_str(), 0600), 0);
  EXPECT_EQ(read_whole_file(dir / "card.md"), std::nullopt);
  EXPECT_NE(read_whole_file("/proc/self/stat"), std::nullopt);
}

// The copy stepped aside for is this program, by its file's name (also renamed aside for an
// update), answering "who" as this program does with its own process id; any other reply (none,
// another program's, another process's) is none of ours.
TEST(SingleInstance, StepsAsideOnlyForThisProgramAnsweringAsItself) {
  struct Row {
    const char* other;
    bool same;
  } images[] = {{"/opt/quobel/quobel", true},    {"/usr/bin/quobel.old-3", true},
                {"/usr/bin/python3.11", false},  {"/usr/bin/quobel-helper", false},
                {"/usr/bin/quobel.old-", false}, {"/usr/bin/quobeld", false}};
  for (const Row& row : images)
    EXPECT_EQ(same_program_image("/usr/bin/quobel", row.other), row.same) << row.other;
  EXPECT_FALSE(same_program_image("", "/usr/bin/quobel"));
  EXPECT_TRUE(answers_as_this_app("quobel-app 42", 42));
  EXPECT_TRUE(answers_as_this_app("unknown", 42)) << "an earlier build's answer";
  for (const std::optional<std::string>& reply :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("quobel-app 43"), std::optional<std::string>("ok"),
        std::optional<std::string>("quobel-app 42 ")})
    EXPECT_FALSE(answers_as_this_app(reply, 42)) << reply.value_or("(none)");
  EXPECT_FALSE(answers_as_this_app("quobel-app 0", 0));
}

// A quit socket another program holds is taken over: the name is this process's, listening.
TEST(SingleInstance, AQuitSocketAnotherProgramHoldsIsTakenOver) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  const auto quit = dir.path() / quit_event_name();
  const int squatter = claim_local_socket(quit);
  ASSERT_GE(squatter, 0);
  EXPECT_EQ(claim_local_socket(quit), -1);
  const int ours = take_over_local_socket(quit);
  ASSERT_GE(ours, 0);
  ASSERT_TRUE(serve_claimed_socket(ours, [](std::string_view) { return std::string("ours"); }));
  EXPECT_EQ(ask_local_socket(quit, "who"), "ours");
  ::close(squatter);
}

TEST(SingleInstance, QuitRequestNameAndSocketRoundTrip) {
  EXPECT_EQ(quit_event_name(), "Quobel-quit-on-request");
  TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  EXPECT_EQ(control_socket_path(42), dir.path() / "Quobel-42.control");
  auto path = dir.path() / quit_event_name();
  ASSERT_TRUE(serve_local_socket(
      path, [](std::string_view line) { return line == "quit" ? std::string("ok") : std::string("unknown"); },
      [](std::string_view line) { return line == "quit"; }));
  EXPECT_EQ(ask_local_socket(path, "ping"), "unknown");
  EXPECT_EQ(ask_local_socket(path, "quit"), "ok");
  EXPECT_EQ(ask_local_socket(dir.path() / "nobody", "quit"), std::nullopt);
}

// The copy of a login session is the one its runtime folder names: the quit socket is claimed
// once per folder, whoever else runs; a second claim finds the first by the kernel's word, and a
// socket file nobody listens on (a copy killed before its clean-up) is taken over.
TEST(SingleInstance, TheQuitSocketIsClaimedOncePerRuntimeFolder) {
  TempDir session, other_session;
  for (const TempDir* dir : {&session, &other_session}) ::chmod(dir->path().c_str(), 0700);
  const auto quit = session.path() / quit_event_name();
  EXPECT_EQ(local_socket_listener(quit), std::nullopt);
  const int first = claim_local_socket(quit);
  ASSERT_GE(first, 0);
  EXPECT_EQ(claim_local_socket(quit), -1);
  const auto listener = local_socket_listener(quit);
  ASSERT_TRUE(listener.has_value());
  EXPECT_EQ(listener->pid, ::getpid());
  EXPECT_EQ(listener->uid, ::getuid());
  // Served, it answers as the listener does.
  ASSERT_TRUE(serve_claimed_socket(
      first,
      [](std::string_view line) { return line == "quit" ? std::string("ok") : std::string("unknown"); },
      [](std::string_view line) { return line == "quit"; }));
  EXPECT_EQ(ask_local_socket(quit, "ping"), "unknown");
  // Another session's folder is claimed apart; closed as a killed copy leaves it, its file stays
  // and is claimed anew.
  const auto other_quit = other_session.path() / quit_event_name();
  const int other = claim_local_socket(other_quit);
  ASSERT_GE(other, 0);
  ::close(other);
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(other_quit)));
  EXPECT_EQ(local_socket_listener(other_quit), std::nullopt);
  const int again = claim_local_socket(other_quit);
  EXPECT_GE(again, 0);
  ::close(again);
  // A file that is no socket, left in the folder, is no copy either.
  ::unlink(other_quit.c_str());
  std::ofstream(other_quit) << "left";
  EXPECT_EQ(local_socket_listener(other_quit), std::nullopt);
  const int over_file = claim_local_socket(other_quit);
  EXPECT_GE(over_file, 0);
  ::close(over_file);
  EXPECT_EQ(ask_local_socket(quit, "quit"), "ok");
}

}  // namespace
}  // namespace tavrin::desktop
