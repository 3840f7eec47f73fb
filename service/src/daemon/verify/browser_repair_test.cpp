/*
 * Pins the wording and structure of the repair prompt for both engines, and runs the browser start
 * against a small script in place of Chrome. The prompt tests compare whole sentences, so an edit
 * to those parts of the embedded templates has to be made here as well. The start test takes its
 * evidence from a FIFO the script writes to, which also makes the test wait for the detached
 * process.
 */
#include "daemon/verify/browser_repair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "decisions/i18n/browser_check_page.h"
#include "services/node_runtime/node_install.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::daemon::verify {
namespace {

// Counts matches that do not overlap, going on behind the last one. `part` must not be empty, or
// the search would stay at the same place and not end.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

services::NodeRuntime managed_node(std::filesystem::path folder) {
  return {services::NodeRuntime::Form::Managed, std::move(folder), "22.11.0"};
}

TEST(BrowserRepairPrompt, EnginesDifferInStepsFourAndFive) {
  const services::NodeRuntime machine{services::NodeRuntime::Form::Machine, {}, "22.3.0"};
  const std::string url = decisions::browser_check_page_url("de-DE");
  // Filled in member order: result path, no language, locale, not Codex, browser program. Locale
  // and language are separate, so a German page can go with a prompt that has no language rule.
  BrowserRepairInputs in{"/tmp/q/result.json", std::nullopt, "de-DE", false, "chromium"};

  const std::string claude = browser_repair_prompt(in, machine);
  EXPECT_TRUE(claude.starts_with(
      "Browser automation is not working on this PC and you are here to REPAIR it, as part of app "
      "onboarding. Work "
      "autonomously and finish quickly.\n\nThe app has already tried to drive Chrome itself and failed."));
  EXPECT_THAT(
      claude,
      HasSubstr("4. Run `browser-automation launch` then `browser-automation doctor`, and fix whatever they "
                "complain about.\n"));
  EXPECT_THAT(claude, HasSubstr("`chromium \"" + url + "\"`"));
  // Two of these come from the shared text and the third from Claude's own end of step 5. The
  // Codex end takes no address, hence two below.
  EXPECT_EQ(occurrences(claude, url), 3u);
  EXPECT_THAT(
      claude,
      HasSubstr("Node.js 22.3.0 is installed on this machine and is new enough; use it. Never use sudo."));
  EXPECT_THAT(claude, HasSubstr("/tmp/q/result.json"));

  in.codex = true;
  const std::string codex = browser_repair_prompt(in, machine);
  EXPECT_THAT(
      codex,
      HasSubstr("4. The app has already started Chrome for this check. This session cannot inspect other "
                "processes, so do NOT run `browser-automation launch` or `browser-automation doctor`: their "
                "ownership warnings here are expected and are not a failure. Go straight to step 5.\n"));
  EXPECT_THAT(codex, Not(HasSubstr("fix whatever they complain about")));
  EXPECT_THAT(codex, Not(HasSubstr("chromium")));
  EXPECT_EQ(occurrences(codex, url), 2u);
  EXPECT_THAT(codex, HasSubstr("do not try to open or bring Chrome forward"));
}

TEST(BrowserRepairPrompt, LanguageRuleEndsThePromptOnlyWithATag) {
  const auto node = managed_node("/home/ana/My Data/Halvetic/node/runtime");
  BrowserRepairInputs in{"/tmp/r.json", std::nullopt, std::nullopt, true, "chromium"};
  const std::string english = browser_repair_prompt(in, node);
  EXPECT_TRUE(english.ends_with("a false claim only costs the person the real reason."));
  EXPECT_THAT(
      english,
      HasSubstr("The app has already put Node.js 22.11.0 on your PATH (`/home/ana/My "
                "Data/Halvetic/node/runtime/bin`), and `npm install -g` installs into that Node's own "
                "folder, which this account owns — so it needs no sudo. Never use sudo."));

  in.language = "de";
  const std::string german = browser_repair_prompt(in, node);
  // The rule is appended to an otherwise identical prompt, so whatever lies past the English
  // length is the rule itself.
  EXPECT_TRUE(german.starts_with(english));
  EXPECT_EQ(
      german.substr(english.size()),
      "\n- Write \"message\" in the language whose BCP 47 tag is \"de\" — the person reads that language — "
      "in "
      "the same register as the app's own screens (German \"du\", never \"Sie\"; Spanish \"tú\"; Italian "
      "\"tu\"; Dutch \"je\"; the Nordic \"du\"; the informal singular in Russian, Ukrainian, Czech, Polish "
      "and "
      "Turkish; French \"vous\"; Portuguese \"você\"; Japanese and Korean polite). Keep \"detail\" and "
      "\"error\" in English.");
}

// A stand-in browser on PATH tells, through a FIFO, what it was given.
TEST(OpenInChrome, StartsTheBrowserWithTheAddressAsOneArgument) {
  const testing::TempDir dir("open-in-chrome");
  const auto record = dir / "record";
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  {
    std::ofstream script(dir / "chromium");
    // The braces share one redirection, so the FIFO is opened once and the reader sees the end of
    // file only after the count and the arguments are written.
    script << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" << record.string()
           << "'\n";
  }
  ::chmod((dir / "chromium").c_str(), 0755);
  // The browser runs outside the sandbox, so it comes from the trusted program folders only.
  const testing::ScopedEnv folders("QUOBEL_PROGRAM_DIRS", dir.path().string());

  // A shell would split this at & and ; and run the two id commands. The unchanged text in the
  // record shows that none was in between.
  const std::string address = "https://example.org/check?a=1&b=$(id);`id`";
  auto opened = open_in_chrome(address);
  ASSERT_TRUE(opened) << opened.error().to_string();
  // Opening a FIFO for reading blocks until a writer opens it, so no sleep or retry is needed.
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"1", address}));

  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "chrome://settings", "https://",
                              "/tmp", "https://example.org/\nx"})
    EXPECT_FALSE(open_in_chrome(refused)) << refused;
}

}  // namespace
}  // namespace tavrin::daemon::verify
