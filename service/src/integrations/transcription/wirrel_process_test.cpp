/*
 * Runs the sidecar functions against real child processes: mostly a fake driven by a JSON script,
 * once a shell script that leaves a grandchild behind, and once this test program itself in the
 * role of the service. Tests that compare the captured error output first kill the sidecar and
 * wait for the stream's end, because a background thread fills the capture. Checks that a process
 * is gone can follow a failed start directly, since spawn_wirrel waits for the killed child before
 * it returns. The code relies on Linux facilities such as /proc and pidfds.
 */
#include "integrations/transcription/wirrel_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>

#include "base/log_capture.h"
#include "integrations/transcription/wirrel_test_fake.h"
#include "platform/line_reader.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::integrations::transcription {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A process id that no longer names any process (ours reaped it, so it is not a zombie).
bool process_gone(int pid) {
  // Signal 0 delivers nothing and only checks that the process exists. Other errors, such as
  // EPERM, still mean that there is one, so only ESRCH counts.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Pins what the ready line may look like: any status word, unknown keys and surrounding white
// space pass, while a missing or too large port and text that is not JSON fail the start.
TEST(WirrelProcess, ReadyLineForms) {
  struct Case {
    const char* name;
    json ready;                // the line the fake prints; "{port}" is its real port
    std::string error_prefix;  // empty: the start succeeds
  };
  const Case cases[] = {
      {"status is not checked",
       R"({"status":"starting","port":{port}})"
       "\n",
       ""},
      {"extra keys",
       R"({"port":{port},"status":"ready","model":null,"gpu":[1]})"
       "\n",
       ""},
      {"carriage return", "  {\"status\":\"ready\",\"port\":{port}}\r\n", ""},
      {"no port",
       R"({"status":"ready"})"
       "\n",
       "Failed to parse wirrel ready signal: missing field `port`"},
      {"port above 65535",
       R"({"status":"ready","port":70000})"
       "\n",
       "Failed to parse wirrel ready signal: invalid value: integer `70000`, expected u16"},
      {"not an object", "ready on 1234\n", "Failed to parse wirrel ready signal: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWirrel fake(json{{"ready", c.ready}});
    // Declared after `fake`, so the sidecar is killed before the fake and its temporary directory
    // go.
    auto p = spawn_wirrel(fake.program(), std::nullopt, false);
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(p.has_value()) << p.error().to_string();
      EXPECT_EQ(wirrel_base_address(**p), "http://127.0.0.1:" + std::to_string((*p)->port));
      EXPECT_TRUE(wirrel_process_is_alive(**p));
    } else {
      ASSERT_FALSE(p.has_value());
      // Only the start is compared, since parser details and the sidecar's first error line may
      // follow.
      EXPECT_TRUE(p.error().to_string().starts_with(c.error_prefix)) << p.error().to_string();
      EXPECT_TRUE(process_gone(fake.pid()));  // a failed start leaves nothing running
    }
  }
}

// The port is a fixed number instead of the fake's real one, which shows that the start believes
// the line and does not try the port. The no_gpu flag is likewise just carried into the record.
TEST(WirrelProcess, StatusWordAndPortAreTakenAsWritten) {
  FakeWirrel fake(json{{"ready", R"({"status":"starting","port":51234})"
                                 "\n"}});
  auto p = spawn_wirrel(fake.program(), std::nullopt, true);
  ASSERT_TRUE(p.has_value()) << p.error().to_string();
  EXPECT_EQ(wirrel_base_address(**p), "http://127.0.0.1:51234");
  EXPECT_TRUE((*p)->no_gpu);
}

TEST(WirrelProcess, EarlyExitCarriesOnlyTheFirstErrorLine) {
  FakeWirrel fake(
      json{{"ready", nullptr}, {"exit_code", 3}, {"stderr_before", {"  boom: no model  ", "second line"}}});
  auto p = spawn_wirrel(fake.program(), std::nullopt, false);
  ASSERT_FALSE(p.has_value());
  const std::string text = p.error().to_string();
  // The sidecar ended without a ready line, so the empty line fails in the JSON parser and not as
  // a read error.
  EXPECT_TRUE(text.starts_with("Failed to parse wirrel ready signal: ")) << text;
  // Matching the very end shows both that the blanks around the first line are trimmed and that
  // "second line" is left out.
  EXPECT_TRUE(text.ends_with("\n\nwirrel stderr: boom: no model")) << text;

  // With no error output, the end of the stream records an empty first line, and the message gets
  // no "wirrel stderr" part.
  FakeWirrel quiet(json{{"ready", nullptr}, {"exit_code", 0}});
  auto q = spawn_wirrel(quiet.program(), std::nullopt, false);
  ASSERT_FALSE(q.has_value());
  EXPECT_THAT(q.error().to_string(), Not(HasSubstr("wirrel stderr"))) << q.error().to_string();
}

TEST(WirrelProcess, FirstErrorLineIsCutAtACharacterBoundary) {
  // 4095 bytes of 'a' then a two-byte character: the cut falls inside it and moves back.
  std::string line = std::string(4095, 'a') + "\xc3\xa9" + "tail";
  FakeWirrel fake(json{{"ready", nullptr}, {"exit_code", 1}, {"stderr_before", {line}}});
  auto p = spawn_wirrel(fake.program(), std::nullopt, false);
  ASSERT_FALSE(p.has_value());
  // The label stands directly before the 4095 letters and nothing follows them, so neither half of
  // the split character nor "tail" got through.
  EXPECT_TRUE(p.error().to_string().ends_with("wirrel stderr: " + std::string(4095, 'a')));
}

TEST(WirrelProcess, ChattyStartStillStarts) {
  // More than a pipe holds, before the ready line.
  FakeWirrel fake(json{{"stderr_bytes", 1 << 20}});
  auto p = spawn_wirrel(fake.program(), std::nullopt, false);
  ASSERT_TRUE(p.has_value()) << p.error().to_string();
  // The error stream ends only once the sidecar is gone, so the kill has to come before the wait.
  kill_wirrel(**p);
  ASSERT_TRUE(wait_for_wirrel_stderr_end(**p, 30s));
  // Whole lines are kept while the capture holds fewer than 8192 bytes.
  auto size = wirrel_stderr_text(**p).size() + 1;
  // The 1 added above stands for the final newline that trimming removed. The capture refuses
  // lines only once it holds 8192 bytes, so with this much output it cannot end up smaller.
  EXPECT_GE(size, kWirrelStderrCaptureBytes);
  // The line that crosses the limit is kept whole, so the size may exceed it by up to one line;
  // 1024 bytes allow for that.
  EXPECT_LE(size, kWirrelStderrCaptureBytes + 1024);
}

TEST(WirrelProcess, SilentSidecarIsStoppedAfterTheLimit) {
  FakeWirrel fake(json{{"silent", true}});
  WirrelSpawnOptions options;
  options.ready_limit = 1s;
  auto start = std::chrono::steady_clock::now();
  auto p = spawn_wirrel(fake.program(), std::nullopt, false, options);
  // Guards against a start that gives up early: the failure has to come from the limit running
  // out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_FALSE(p.has_value());
  // Full equality also shows that no error-output part is added when the sidecar wrote none.
  EXPECT_EQ(p.error().to_string(), "Failed to read wirrel ready signal: no ready line within 1s");
  EXPECT_TRUE(process_gone(fake.pid()));
}

TEST(WirrelProcess, ArgumentsAndFfmpegVariable) {
  FakeWirrel with;
  // The blank in the path checks that the value reaches the sidecar in one piece.
  auto a = spawn_wirrel(with.program(), std::filesystem::path("/opt/ff mpeg/ffmpeg"), false);
  ASSERT_TRUE(a.has_value()) << a.error().to_string();
  auto start = with.records().at(0);
  EXPECT_EQ(start["argv"], json({"serve", "--port", "0"}));
  EXPECT_EQ(start["ffmpeg"], "/opt/ff mpeg/ffmpeg");

  FakeWirrel without;
  auto b = spawn_wirrel(without.program(), std::nullopt, false);
  ASSERT_TRUE(b.has_value()) << b.error().to_string();
  EXPECT_TRUE(without.records().at(0)["ffmpeg"].is_null());
}

TEST(WirrelProcess, MissingProgramAndUntiedChild) {
  // Nothing is started here, so the message is the spawn error with the system's text after the
  // path.
  auto missing = spawn_wirrel("/no/such/wirrel", std::nullopt, false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(),
            "Failed to spawn wirrel binary at /no/such/wirrel: No such file or directory");

  log::LogCapture logs;
  FakeWirrel fake;
  WirrelSpawnOptions options;
  // Stands in for tie_to_kill_on_close_job and fails, to reach the path where the sidecar runs
  // untied. The record's destructor still stops it, because kill_wirrel works on the child and not
  // on the job.
  options.tie = [](platform::SidecarChild&) -> Result<platform::ProcessGroupKill> {
    return fail("no job here");
  };
  auto p = spawn_wirrel(fake.program(), std::nullopt, false, options);
  ASSERT_TRUE(p.has_value()) << p.error().to_string();
  EXPECT_FALSE((*p)->job.has_value());
  EXPECT_TRUE(logs.contains("wirrel (pid " + std::to_string((*p)->child.pid()) +
                            ") is not tied to this daemon and may outlive it: no job here"));
}

// Each case stops the sidecar before it looks for the language, so the capture is complete and the
// result does not depend on how fast the reader thread was.
TEST(WirrelProcess, DetectedLanguageAndCaptureBound) {
  struct Case {
    const char* name;
    json stderr_before;
    // With 9000 bytes ahead of it, the marker line arrives when the capture already holds its 8192
    // and is dropped, so no language is found.
    int filler;  // bytes of other error output written first
    std::optional<std::string> language;
  };
  const Case cases[] = {
      {"first word after the marker", {"whisper: auto-detected language:   de (p = 0.97)"}, 0, "de"},
      {"marker with nothing after it is passed over",
       {"auto-detected language:   ", "auto-detected language: fr"},
       0,
       "fr"},
      {"no marker", {"loading model"}, 0, std::nullopt},
      {"past a full capture", {"auto-detected language: it"}, 9000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::set_filter("debug");
    log::LogCapture logs;
    FakeWirrel fake(json{{"stderr_before", c.stderr_before}, {"stderr_bytes", c.filler}});
    auto p = spawn_wirrel(fake.program(), std::nullopt, false);
    ASSERT_TRUE(p.has_value()) << p.error().to_string();
    kill_wirrel(**p);
    ASSERT_TRUE(wait_for_wirrel_stderr_end(**p, 30s));
    EXPECT_EQ(take_detected_language(**p), c.language);
    EXPECT_EQ(wirrel_stderr_text(**p), "");  // emptied, found or not
    // A second call finds nothing, even where the first found a word: a language is reported once.
    EXPECT_EQ(take_detected_language(**p), std::nullopt);
  }
}

// Run by SidecarChildOutlivesNoService in a process of its own: starts a sidecar, tells its
// pid, then waits to be killed.
// A grandchild in a session of its own outlives the sidecar's group and keeps both streams open:
// the record still goes at once, its readers stopped rather than waiting for the streams' end.
TEST(WirrelProcess, GoingAwayReturnsThoughAnEscapedGrandchildHoldsTheStreams) {
  testing::TempDir dir;
  const std::string pid_file = (dir / "grandchild").string();
  const auto program = dir / "wirrel";
  // `setsid -f` moves the grandchild out of the sidecar's process group, so the group kill misses
  // it, and `exec` keeps the pid it wrote. The script prints its ready line only once the pid file
  // has content, so the file can be read as soon as the start succeeds.
  testing::write_file(program, "#!/bin/sh\nsetsid -f sh -c 'echo $$ > \"" + pid_file +
                                   "\"; exec sleep 600'\n"
                                   "until [ -s '" +
                                   pid_file +
                                   "' ]; do sleep 0.05; done\n"
                                   "echo '{\"status\":\"ready\",\"port\":1}'\nexec sleep 600\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  auto p = spawn_wirrel(program, std::nullopt, false);
  ASSERT_TRUE(p.has_value()) << p.error().to_string();
  const int grandchild = std::stoi(testing::read_file(pid_file));
  // Runs on another thread so that a hang shows up as a timeout. The future's destructor waits for
  // that thread, so the grandchild must be killed before the test ends or a stuck reset would
  // block it for good.
  auto gone = std::async(std::launch::async, [&] { p->reset(); });
  const bool returned = gone.wait_for(30s) == std::future_status::ready;
  ::kill(grandchild, SIGKILL);  // lets a reader that waits for the end go, should one wait
  EXPECT_TRUE(returned) << "the record waited for streams a grandchild holds";
}

TEST(WirrelProcessHelper, StartAndWaitToBeKilled) {
  const char* program = std::getenv("QUOBEL_WIRREL_HELPER_PROGRAM");
  // In an ordinary run the variable is unset and this test skips itself; otherwise it would wait
  // forever.
  if (program == nullptr) GTEST_SKIP() << "only run as a helper process";
  auto p = spawn_wirrel(program, std::nullopt, false);
  // Ends the process at once; KilledServiceLeavesNoSidecar then sees the output end without a pid
  // line and fails its check.
  if (!p) std::_Exit(2);
  std::printf("wirrel-pid %d\n", (*p)->child.pid());
  // Standard output is a pipe here and therefore buffered. This process never exits by itself, so
  // without the flush the pid would not reach the parent.
  std::fflush(stdout);
  for (;;) ::pause();
}

// The helper process plays the service and is ended with SIGKILL, which runs no destructor. The
// sidecar must therefore end without any help from WirrelProcess.
TEST(WirrelProcess, KilledServiceLeavesNoSidecar) {
  FakeWirrel fake;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  // Unsharded: this program may run as one of several shards, whose share need not hold the helper.
  auto helper = platform::SidecarChild::start({self,
                                               {"--gtest_filter=WirrelProcessHelper.StartAndWaitToBeKilled"},
                                               {{"QUOBEL_WIRREL_HELPER_PROGRAM", fake.program().string()},
                                                {"GTEST_TOTAL_SHARDS", "1"},
                                                {"GTEST_SHARD_INDEX", "0"}}});
  ASSERT_TRUE(helper.has_value()) << helper.error().to_string();
  platform::LineReader out(helper->take_stdout());
  int wirrel_pid = -1;
  std::string line;
  // Skips the lines the test framework prints before the pid. The 60 seconds apply to each line
  // anew.
  while (wirrel_pid < 0 &&
         out.read_line(line, std::chrono::steady_clock::now() + 60s) == platform::LineReader::Status::line) {
    // "wirrel-pid " is 11 characters long, so the number starts at index 11.
    if (line.starts_with("wirrel-pid ")) wirrel_pid = std::stoi(line.substr(11));
  }
  ASSERT_GT(wirrel_pid, 0);
  // Opened while the sidecar is still running, so it keeps referring to that process even if the
  // pid is used again. It also works for a process that is not our child, which waitpid would
  // refuse.
  int exited = static_cast<int>(::syscall(SYS_pidfd_open, wirrel_pid, 0));
  ASSERT_GE(exited, 0);

  ::kill(helper->pid(), SIGKILL);
  // A pidfd becomes readable when its process ends; poll returns 1 then, and 0 if 30 seconds pass
  // first.
  pollfd pfd{exited, POLLIN, 0};
  EXPECT_EQ(::poll(&pfd, 1, 30'000), 1) << "the sidecar outlived the process that started it";
  ::close(exited);
}

}  // namespace
}  // namespace tavrin::integrations::transcription
