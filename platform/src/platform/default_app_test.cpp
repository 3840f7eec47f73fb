/*
 * Checks which targets are accepted, then how the handler is really started. The second test puts
 * a shell script named `xdg-open` in a scratch folder, and the script reports back through a FIFO,
 * which both carries the answer and makes the test wait for the detached process.
 */
#include "platform/default_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/program_lookup.h"
#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

TEST(DefaultApp, AcceptsWebAndMailAddressesAndExistingThingsOnly) {
  const ScratchDir dir("default-app", std::filesystem::temp_directory_path());
  { std::ofstream(dir / "letter.pdf") << "%PDF"; }
  // A FIFO exists under an absolute path yet is neither a regular file nor a folder, so existence
  // alone does not get it accepted.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string target;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"https://example.org/help", true},
      {"HTTPS://Example.org", true},
      {"http://127.0.0.1:8080/x", true},
      {"mailto:books@example.org?subject=May%20books", true},
      {(dir / "letter.pdf").string(), true},
      {dir.path().string(), true},
      {"", false},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:x", false},
      {"ftp://example.org/", false},
      {"x-scheme-handler://run", false},
      {"letter.pdf", false},  // relative: depends on where we happen to be
      {"--help", false},
      {(dir / "missing.pdf").string(), false},
      {(dir / "pipe").string(), false},
      {"https://example.org/\nrm -rf ~", false},
      {"https://example.org/\x7f", false},
      {"https://example.org/\xc2\x85", false},  // NEL, a C1 control
      {"https://example.org/caf\xc3\xa9", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!default_app_refusal(c.target).has_value(), c.accepted) << ::testing::PrintToString(c.target);
  EXPECT_EQ(default_app_refusal("javascript:x"), "only web and mail addresses can be opened");
}

// A stand-in handler on PATH tells, through a FIFO, what it was given and how it was started.
TEST(DefaultApp, StartsTheHandlerWithOneArgumentInASessionOfItsOwn) {
  const ScratchDir dir("default-app-run", std::filesystem::temp_directory_path());
  const auto record = dir / "record";
  // Made before the script runs: its `>` would otherwise create a plain file, and the read below
  // would have no writer to wait for.
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\n"
              "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
              "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; echo \"$in\"; echo \"$out\";"
              " cut -d' ' -f6 /proc/$$/stat; } > '"
           << record.string() << "'\n";
  }
  ::chmod((dir / "xdg-open").c_str(), 0755);
  // Stood in where the app takes its programs from (never PATH).
  ::setenv("QUOBEL_PROGRAM_DIRS", dir.path().c_str(), 1);

  // The space, `$(id)`, `;` and backticks would be split or expanded if a shell saw this text; it
  // has to come back unchanged as one argument.
  const std::string address = "mailto:books@example.org?subject=May books&body=$(id); `id`";
  auto opened = open_with_default_app(address);
  // Stops here on a failed start, as opening the FIFO with no writer coming would block for good.
  ASSERT_TRUE(opened) << opened.error().to_string();
  // Blocks until the script opens its end; the loop below then ends when the script closes it.
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ::unsetenv("QUOBEL_PROGRAM_DIRS");
  // Argument count, the one argument, standard input, standard output and session id, in the order
  // the script echoes them.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], address);
  EXPECT_EQ(lines[2], "/dev/null");
  EXPECT_EQ(lines[3], "/dev/null");
  // Field 6 of /proc/PID/stat is the session id; it differs from this test's when the handler has
  // its own session.
  EXPECT_NE(lines[4], std::to_string(::getsid(0)));

  // A refused target starts nothing; a missing handler is a failure with its reason.
  EXPECT_EQ(open_with_default_app("file:///etc/passwd").error().to_string(),
            "only web and mail addresses can be opened");
  // Run where no handler is found; elsewhere this call would open a real browser.
  if (!find_trusted_program("xdg-open")) {
    EXPECT_EQ(open_with_default_app("https://example.org").error().to_string(), "xdg-open was not found");
  }
}

}  // namespace
}  // namespace tavrin::platform
