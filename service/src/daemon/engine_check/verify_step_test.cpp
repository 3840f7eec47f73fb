/*
 * Pins the exact JSON, log lines and excerpts of a verify step, comparing whole strings so that a
 * changed key order, wording or cut shows up. The cases are tables run through the public
 * functions; nothing is written to the log, because verify_log_line only returns its line.
 */
#include "daemon/engine_check/verify_step.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::daemon::engine_check {
namespace {

// The full record starts as a copy of the bare one, so both share message "m" and latency 7, and
// the difference in JSON comes from the optional fields and `ok`.
TEST(VerifyStepRecord, KeysComeInTheirOrderAndAbsentOnesAreLeftOut) {
  VerifyStepResult bare;
  bare.message = "m";
  bare.latency_ms = 7;
  VerifyStepResult full = bare;
  full.ok = true;
  full.text = "4";
  full.model = "qwen3:4b";
  full.error = "e";
  full.key = "verify_engine_ok";
  // Given with seconds first but expected with minutes first, since the map sorts by name.
  full.args = {{{"seconds", "90"}, {"minutes", "1"}}};
  full.account_email = "ana@example.com";
  full.account_plan = "paid";
  // Shows that the two account fields are left out independently: a plan is written even when
  // there is no e-mail.
  VerifyStepResult account_only = bare;
  account_only.account_plan = "none";
  struct Case {
    const char* name;
    VerifyStepResult record;
    std::string json;
  } cases[] = {
      {"bare", bare, R"({"ok":false,"skipped":false,"message":"m","latency_ms":7})"},
      {"full", full,
       R"({"ok":true,"skipped":false,"text":"4","message":"m","model":"qwen3:4b","latency_ms":7,"error":"e",)"
       R"("key":"verify_engine_ok","args":{"minutes":"1","seconds":"90"},"account_email":"ana@example.com",)"
       R"("account_plan":"paid"})"},
      {"plan without e-mail", account_only,
       R"({"ok":false,"skipped":false,"message":"m","latency_ms":7,"account_plan":"none"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_step_json(c.record), c.json) << c.name;
}

// Only a pass is logged at info and says "in"; skipped and failed steps are warnings and say
// "after". A missing model prints as "-".
TEST(VerifyStepLog, StatusDetailAndModelAsTheStepEnded) {
  auto record = [](bool ok, bool skipped, std::optional<std::string> error,
                   std::optional<std::string> model) {
    VerifyStepResult r;
    r.ok = ok;
    r.skipped = skipped;
    r.message = "The engine didn't answer.";
    r.error = std::move(error);
    r.model = std::move(model);
    r.latency_ms = 12;
    return r;
  };
  // Exactly at the detail limit: 300 characters pass uncut, while one more gives the same 300
  // followed by "…".
  const std::string m300(300, 'm');
  struct Case {
    VerifyStepResult result;
    VerifyLogLine line;
  } cases[] = {
      {record(true, false, std::nullopt, std::nullopt),
       {log::Level::info, "verify engine: passed in 12 ms (model -): The engine didn't answer."}},
      {record(false, true, std::nullopt, "qwen3:4b"),
       {log::Level::warn, "verify engine: skipped after 12 ms (model qwen3:4b): The engine didn't answer."}},
      // A blank error gives way to the message; a real one is folded onto one line.
      {record(false, false, " \n\t ", std::nullopt),
       {log::Level::warn, "verify engine: failed after 12 ms (model -): The engine didn't answer."}},
      {record(false, false, "  exit 1:\n  no\tnetwork \n", std::nullopt),
       {log::Level::warn, "verify engine: failed after 12 ms (model -): exit 1: no network"}},
      {record(false, false, m300, std::nullopt),
       {log::Level::warn, "verify engine: failed after 12 ms (model -): " + m300}},
      {record(false, false, m300 + "x", std::nullopt),
       {log::Level::warn, "verify engine: failed after 12 ms (model -): " + m300 + "…"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_log_line("engine", c.result), c.line) << c.line.text;
  }
}

TEST(VerifyStepLog, AnInstallStillRunningWritesOnlyItsOwnLine) {
  VerifyStepResult r;
  // Without the special key this record would be logged as a skipped step at warn level; the
  // expected line is info and leaves the message out. 12'999'999 bytes print as 12 MB because the
  // integer division drops the rest.
  r.skipped = true;
  r.key = "verify_browser_installing";
  r.message = "Still installing what the browser check needs — carrying on.";
  r.latency_ms = 40;
  EXPECT_EQ(
      verify_log_line("browser", r, 12'999'999),
      (VerifyLogLine{log::Level::info,
                     "verify browser: install still running (12 MB so far), the screen asks again (40 ms)"}));
}

TEST(VerifyStepExcerpt, OneLineCutByCharacters) {
  // "é" takes two bytes in UTF-8, so this text is 80 characters but 160 bytes. Counting bytes
  // would cut it at a limit of 80; counting characters leaves it whole, and the 81st "é" brings
  // the "…".
  const std::string e80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "é";
    return s;
  }();
  struct Case {
    std::string text;
    std::size_t limit;
    std::optional<std::string> excerpt;
  } cases[] = {
      {"", 80, std::nullopt},
      {"  \n 4 \r\n\tand\n\n more  ", 80, "4 and more"},
      {std::string(100, 'x'), 80, std::string(80, 'x') + "…"},
      {std::string(80, 'x'), 80, std::string(80, 'x')},
      {e80, 80, e80},
      {e80 + "é", 80, e80 + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line_excerpt(c.text, c.limit), c.excerpt) << c.text;
}

}  // namespace
}  // namespace tavrin::daemon::engine_check
