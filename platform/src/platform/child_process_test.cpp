/*
 * Runs real children, mostly short /bin/sh scripts, and checks what comes back: output bytes, exit
 * code, time-out flag and start errors. `sh` builds a spec, the test adjusts its streams,
 * environment or limit, and `run_ok` runs it and turns an unexpected start error into a test
 * failure.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process_liveness.h"
#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

ChildSpec sh(std::string script) {
  ChildSpec spec;
  spec.argv = {"/bin/sh", "-c", std::move(script)};
  return spec;
}

// On an error the test is marked failed but goes on with an empty result, so the checks that
// follow can still read its fields.
ChildResult run_ok(const ChildSpec& spec) {
  auto r = run_child(spec);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return r ? *r : ChildResult{};
}

TEST(ChildProcess, PassesEachArgumentWhole) {
  const std::string line = "echo 'a  b' \"c\" | grep -v x; $HOME";
  auto spec = sh("printf '%s\\n' \"$#\" \"$1\"");
  // After `sh -c script` the next argument becomes $0, so "sh" fills that place and `line` arrives
  // as $1; `$#` is therefore 1.
  spec.argv.insert(spec.argv.end(), {"sh", line});
  auto r = run_ok(spec);
  EXPECT_EQ(r.out, "1\n" + line + "\n");
  EXPECT_TRUE(r.success());
}

TEST(ChildProcess, HoldsOnlyItsStandardStreams) {
  // Opened without close-on-exec, as a library might.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  for (Stream mode : {Stream::pipe, Stream::null_device, Stream::inherit}) {
    // `$$` is the shell's own pid, so `ls` lists the shell's descriptors and not the one it opens
    // itself to read the folder. The closing `true` keeps a shell from replacing itself with `ls`
    // as its last command, which would add that descriptor to the list.
    auto spec = sh("ls /proc/$$/fd; true");
    spec.in = mode;
    spec.err = mode;
    EXPECT_EQ(run_ok(spec).out, "0\n1\n2\n");
  }
  ::close(stray);
}

TEST(ChildProcess, FeedsItsInputThroughAPipe) {
  // Larger than a pipe's buffer, so the input is written while the output is read.
  std::string big(300000, 'x');
  big += "\nend";
  struct Case {
    std::string script, input, out;
  } cases[] = {
      {"cat", big, big},
      {"cat", "", ""},
      // A child that never reads its input ends normally; the writer is not stopped by SIGPIPE.
      {"exec 0<&-; echo done", big, "done\n"},
      {"head -c 3", big, "xxx"},
  };
  for (const auto& c : cases) {
    auto spec = sh(c.script);
    spec.in = Stream::pipe;
    // With empty input our end of the pipe is closed before the first wait, so `cat` meets the end
    // of its input instead of hanging.
    spec.input = c.input;
    auto r = run_ok(spec);
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_TRUE(r.success()) << c.script;
  }
}

TEST(ChildProcess, KeepsExitCodeAndBothOutputsByteForByte) {
  // The octal escapes are the bytes 0xff 0xfe, which are not valid UTF-8, so any decoding on the
  // way would show.
  auto r = run_ok(sh("printf 'out\\377\\376'; printf ' err \\n' >&2; exit 1"));
  ASSERT_TRUE(r.exit_code);
  EXPECT_EQ(*r.exit_code, 1);
  EXPECT_EQ(r.out, "out\xff\xfe");
  EXPECT_EQ(r.err, " err \n");
  EXPECT_FALSE(r.success());
}

TEST(ChildProcess, StandardInputIsAtItsEnd) {
  auto r = run_ok(sh("cat; echo done"));
  EXPECT_EQ(r.out, "done\n");
}

TEST(ChildProcess, RunsInTheWorkingFolderWithExtraEnvironment) {
  const ScratchDir dir_scratch("child-wd", fs::temp_directory_path());
  const fs::path dir = dir_scratch.path();
  fs::create_directories(dir);
  ::setenv("CHILD_PROCESS_TEST_KEEP", "inherited", 1);
  auto spec = sh("pwd; echo \"$CHILD_PROCESS_TEST_KEEP $EXTRA_ONE $HOME\"");
  spec.working_dir = dir;
  spec.env = {{"EXTRA_ONE", "1"}, {"HOME", "/nowhere"}};
  auto r = run_ok(spec);
  // The temporary folder may be reached through a link while the shell prints the resolved path,
  // so the expected side is resolved too.
  EXPECT_EQ(r.out, fs::canonical(dir).string() + "\ninherited 1 /nowhere\n");
}

TEST(ChildProcess, StartFailuresAreErrors) {
  ChildSpec in_missing_dir;
  in_missing_dir.argv = {"/bin/true"};
  in_missing_dir.working_dir = fs::path("/no/such/folder");
  auto missing_dir = run_child(in_missing_dir);
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().to_string(), "No such file or directory");
  ChildSpec unknown;
  unknown.argv = {"no-such-program-anywhere"};
  auto missing_program = run_child(unknown);
  ASSERT_FALSE(missing_program);
  // An empty argv is refused before anything is spawned, as there is no argv[0] to name the
  // program.
  EXPECT_FALSE(run_child({}).has_value());
}

TEST(ChildProcess, TimeLimitEndsTheWholeGroup) {
  const ScratchDir pid_file_scratch("child-grand", fs::temp_directory_path());
  const fs::path pid_file = pid_file_scratch / "pid";
  // The background sleep inherits the output pipe and would hold it open for 30 seconds if only
  // the shell were killed; `wait` keeps the shell itself alive past the 300 ms limit.
  const std::string script = "sleep 30 & echo $! > '" + pid_file.string() + "'; echo started; wait";
  auto before = std::chrono::steady_clock::now();
  auto spec = sh(script);
  spec.time_limit = std::chrono::milliseconds(300);
  auto r = run_ok(spec);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.success());
  // Output read before the kill is kept. The pid is written before this echo, so the file can be
  // read below.
  EXPECT_EQ(r.out, "started\n");

  std::ifstream in(pid_file);
  pid_t grandchild = 0;
  in >> grandchild;
  ASSERT_GT(grandchild, 0);
  // The grandchild is gone, or a zombie waiting for its new parent to reap it: its pidfd turns
  // readable when it ends, and cannot be had once it is reaped.
  EXPECT_TRUE(wait_process_end(grandchild, std::chrono::seconds(10))) << "the grandchild still runs";
  fs::remove(pid_file);
}

TEST(ChildProcess, DiscardedStreamsCollectNothing) {
  auto spec = sh("echo a; echo b >&2");
  spec.out = Stream::null_device;
  spec.err = Stream::null_device;
  auto r = run_ok(spec);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.empty());
  EXPECT_TRUE(r.success());
}

}  // namespace
}  // namespace tavrin::platform
