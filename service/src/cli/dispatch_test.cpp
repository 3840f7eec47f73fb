/*
 * Checks the command dispatcher: which option counts as tied to in-process transcription, what a
 * transcription through the service refuses, how loudly a command logs, and what a call without a
 * command prints. The refusal cases go through the real grammar first, so they also cover the
 * record it hands over. The tests that run a command drive the run_cli coroutine to its end on a
 * runtime of their own.
 */
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include "cli/grammar.h"
#include "utils/async/block_on.h"

namespace tavrin::cli {
namespace {

Result<> run_cli_blocking(const Cli& cli) {
  utils::Runtime runtime(1);
  return utils::block_on(runtime, run_cli(cli));
}

// With both a translation and another model, "--translate" is the one named. The model alone
// counts as soon as it differs from "large-v3-turbo", even by a capital letter or a trailing
// blank.
TEST(DispatchTest, TextOnlyFlagInUseNamesTranslateFirst) {
  struct Case {
    bool translate;
    const char* model;
    std::optional<std::string_view> flag;
  } cases[] = {
      {false, "large-v3-turbo", std::nullopt}, {true, "large-v3-turbo", "--translate"},
      {true, "small", "--translate"},          {false, "small", "--model"},
      {false, "Large-v3-turbo", "--model"},  // compared byte for byte
      {false, "large-v3-turbo ", "--model"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_only_flag_in_use(c.translate, c.model), c.flag) << c.model;
}

TEST(DispatchTest, TranscribeThroughTheServiceRefusesInProcessOnlyOptions) {
  const std::string tail =
      " only works with --text-only (transcribed here, not kept in your library). A recording imported into "
      "the "
      "app is transcribed with the app's own model, untranslated.";
  struct Case {
    const char* line;
    std::string error;
  } cases[] = {
      {"transcribe a.m4a -t", "--translate" + tail},
      {"transcribe a.m4a -t -m small", "--translate" + tail},
      {"transcribe a.m4a -m small", "--model" + tail},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"quobeld"};
    // Splits at single blanks: "transcribe a.m4a -t" yields three words after the program name.
    // When no blank is left, substr takes the whole rest and the empty view ends the loop.
    for (std::string_view rest = c.line; !rest.empty();) {
      auto blank = rest.find(' ');
      args.emplace_back(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? "" : rest.substr(blank + 1);
    }
    auto outcome = parse_command_line(args, "v");
    ASSERT_TRUE(outcome.cli) << c.line;
    auto result = run_cli_blocking(*outcome.cli);
    ASSERT_FALSE(result) << c.line;
    EXPECT_EQ(result.error().to_string(), c.error) << c.line;
  }
}

TEST(DispatchTest, ToolAndAppLogQuietlyOthersAtInfo) {
  EXPECT_EQ(log_directives_for(Cli{Tool{}}), "warn");
  EXPECT_EQ(log_directives_for(Cli{App{}}), "warn");
  EXPECT_EQ(log_directives_for(Cli{Daemon{}}), "info");
  EXPECT_EQ(log_directives_for(Cli{Stats{}}), "info");
  EXPECT_EQ(log_directives_for(Cli{}), "info");
}

TEST(DispatchTest, NoCommandPrintsTheRootShortHelp) {
  ::testing::internal::CaptureStdout();
  auto result = run_cli_blocking(Cli{});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(result);
  // The expected text takes the program name from the running process, since the test binary is
  // not called quobeld.
  EXPECT_EQ(out, root_short_help(program_invocation_short_name));
  EXPECT_TRUE(out.starts_with("Quobel CLI\n"));
}

}  // namespace
}  // namespace tavrin::cli
