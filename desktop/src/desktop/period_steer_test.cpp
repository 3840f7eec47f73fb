#include "desktop/period_steer.h"

#include <gtest/gtest.h>

#include "desktop/command_test_support.h"
#include "desktop/session_commands.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

using testing::Answer;

TEST(PeriodSteer, OnlyARunItsOwnerMovesKeepsItsStatus) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"review", std::nullopt},  {"Review", std::nullopt}, {"SENT", std::nullopt}, {"dOnE", std::nullopt},
      {"filed", std::nullopt},   {"running", "running"},   {"waiting", "running"}, {"", "running"},
      {std::nullopt, "running"}, {" done", "running"},     {"done\n", "running"},  {"reviewed", "running"},
  };
  for (const auto& [status, want] : cases)
    EXPECT_EQ(steer_run_status(status), want) << status.value_or("(none)");
  EXPECT_FALSE(period_steer::can_send(" \n\t\u3000"));
  EXPECT_TRUE(period_steer::can_send(" x "));
}

// Empty words are refused before the service is asked: with no service at all the answer is
// still the refusal, not the missing port file.
TEST(PeriodSteer, EmptyWordsSendNothing) {
  testing::TempDir scratch;
  testing::ScopedEnv vault("QUOBEL_VAULT", (scratch.path() / "vault").string());
  testing::ScopedEnv data("XDG_DATA_HOME", (scratch.path() / "data").string());
  last_steer_at.store(0);
  EXPECT_EQ(testing::call_app_command("steer_period",
                                      R"({"books":"household","period":"2026-05","text":" \n \n"})"),
            (Answer{false, "nothing to send \u2014 `period_steer::can_send` refused this draft"}));
  EXPECT_EQ(testing::call_app_command("steer_period",
                                      R"({"books":"household","period":"2026-05","text":"move it"})"),
            (Answer{false, "no daemon port file"}));
  EXPECT_EQ(last_steer_at.load(), 0);
  EXPECT_EQ(
      testing::call_app_command("steer_period", R"({"books":"household","period":"2026-05"})"),
      (Answer{
          false,
          "invalid args `text` for command `steer_period`: command steer_period missing required key text"}));
}

}  // namespace
}  // namespace tavrin::desktop
