/*
 * Checks the two reply readers with tables of replies, then runs the three commands through the
 * app's command entry with no service to reach. Together they pin which failure text a person
 * sees, and that an unknown session count is kept apart from zero.
 */
#include "desktop/session_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

using testing::Answer;
using testing::call_app_command;
using testing::ScopedEnv;
using testing::TempDir;

TEST(SessionCommands, StartAnswersTheNameOrTheBestFailureText) {
  using Got = Result<std::string>;
  // Both sides are results, so one table covers names and failures alike.
  struct Case {
    Got posted;
    Got want;
  };
  const Case cases[] = {
      {R"({"ok":true,"session":"qbl-own-3f2a"})", "qbl-own-3f2a"},
      {R"({"ok":false,"error":"could not read the config"})", fail("could not read the config")},
      {R"({"ok":false,"refused":"consent-pending","error":"Accept the terms first"})",
       fail("Accept the terms first")},
      // The refusal's key word is the service's, not the person's.
      {R"({"ok":false,"refused":"consent-pending","error":"consent-pending: Accept the terms first"})",
       fail("Accept the terms first")},
      {R"({"ok":false})", fail("Could not start a session")},
      {R"({"ok":true})", fail("Could not start a session")},
      {R"({"ok":true,"session":42,"error":"odd"})", fail("odd")},
      {R"({"ok":"yes","session":"qbl-own"})", fail("Could not start a session")},
      {R"(["qbl-own"])", fail("Could not start a session")},
      {fail("no daemon port file"), fail("no daemon port file")},
      {fail("http://127.0.0.1:9/dreamer/sessions/start: status code 500"),
       fail("http://127.0.0.1:9/dreamer/sessions/start: status code 500")},
  };
  // The message shows the reply's text or the call's failure, whichever the case holds, so a
  // failing entry can be told from the others.
  for (const Case& c : cases)
    EXPECT_EQ(started_session_name(c.posted), c.want)
        << (c.posted ? *c.posted : c.posted.error().to_string());

  // A reply that is no JSON fails with the parser's own words.
  const Got broken = started_session_name(std::string("<html>"));
  // The ASSERT stops the test before the error is read from a result that holds a name.
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT(broken.error().to_string(), HasSubstr("line 1 column 1")) << broken.error().to_string();
}

TEST(SessionCommands, CountsTheSessionsArrayOnly) {
  struct Case {
    const char* reply;
    std::optional<std::uint64_t> count;
  };
  // The pair to keep apart is the empty array, which counts 0, and the replies that count nothing:
  // a refusal, sessions given as one text, a top-level array and an empty reply.
  const Case cases[] = {
      {R"({"ok":true,"sessions":["a","b"],"parsed":[]})", 2},
      {R"({"ok":true,"sessions":[]})", 0},
      {R"({"ok":false,"error":"Failed to list tmux sessions"})", std::nullopt},
      {R"({"sessions":"a,b"})", std::nullopt},
      {R"([["a"]])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dreamer_sessions_in_reply(c.reply), c.count) << c.reply;
}

// The home and data directories point into a scratch folder and the start-up vault is cleared, so
// a service on the machine that runs the test isn't picked up.
TEST(SessionCommands, WithoutAServiceTheCommandsSayWhyOrReadTheRunAlone) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  set_startup_vault(std::nullopt);
  EXPECT_EQ(count_dreamer_sessions(), std::nullopt);
  // The same missing service shows in two ways: starting a session fails with the reason, while
  // the screen command below succeeds and carries ok false in its answer.
  EXPECT_EQ(call_app_command("session_start"), (Answer{false, "no daemon port file"}));
  EXPECT_EQ(
      call_app_command("sessions_screen"),
      (Answer{
          true,
          R"({"empty":"Couldn't ask the daemon what's running, so this list is not an answer.","ok":false})"}));
  // No index and no service: nothing is known to run.
  EXPECT_EQ(
      call_app_command("run_liveness", R"({"books":"household","period":"2026-05"})"),
      (Answer{
          true,
          R"({"line":"Nothing running just now — nothing is waiting on one.","stopped":false,"working":false,"sessions_known":false})"}));
  // Both arguments are required: a missing period is refused by name before any liveness is worked
  // out.
  EXPECT_EQ(call_app_command("run_liveness", R"({"books":"household"})"),
            (Answer{false,
                    "invalid args `period` for command `run_liveness`: command run_liveness missing required "
                    "key period"}));
  // Books of the wrong type is refused too. The comparison stops after 50 characters, just past
  // the colon and the first letter of the detail, so the rest of that wording may change freely.
  EXPECT_EQ(call_app_command("run_liveness", R"({"books":3,"period":"2026-05"})").text.substr(0, 50),
            "invalid args `books` for command `run_liveness`: i");
}

}  // namespace
}  // namespace tavrin::desktop
