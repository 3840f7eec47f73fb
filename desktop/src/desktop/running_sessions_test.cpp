/*
 * Feeds hand-built service replies, a fixed clock and a scratch vault to running_sessions_answer,
 * then compares the JSON that comes back and the lines that reach the app log. Most replies are
 * built as JSON and dumped to text, so they pass through the parser like a real one; failed calls
 * and malformed texts are handed over directly. The vault matters for one thing here, the round
 * note from which a money round's activity is read. The logging tests count lines exactly, so they
 * point the data directory into a fresh temporary folder before the first call.
 */
#include "desktop/running_sessions.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::read_all;
using testing::ScopedEnv;
using testing::TempDir;

// Ages in the tests are offsets from this fixed clock, so a wording such as "10 min ago" doesn't
// depend on when the test runs.
constexpr std::uint64_t kSessionsNow = 1'780'000'000;

// Each call replaces the whole note, because opening an ofstream this way truncates the file. The
// unnamed stream closes at the end of the statement, so the text is on disk before the next answer
// reads it. Binary mode keeps a carriage return exactly as given.
void write_round(const fs::path& vault, const std::string& text) {
  fs::create_directories(vault / "Notes" / "money");
  std::ofstream(vault / "Notes" / "money" / "round.md", std::ios::binary) << text;
}

// Counts occurrences of the needle, stepping one character past each hit. The result equals a
// number of lines only while the needle stands at most once in a line, which is why the callers
// pass the log's tag or a whole summary.
std::size_t count_lines_with(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

json answer_for(const json& reply, const fs::path& vault) {
  return running_sessions_answer(reply.dump(), kSessionsNow, vault);
}

TEST(RunningSessions, RowsCarryTitlesDetailsStatesAndBadges) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  const fs::path vault = dir.path() / "vault";
  // Three lines hold the key: the first is indented and must be passed over, the second carries
  // blanks and a carriage return around its quoted value, and the third must lose to the second.
  write_round(vault,
              "---\nrelease: r1\n  current_activity: indented is not the line\n"
              "current_activity:   \" Reading March \"  \r\ncurrent_activity: a later line\n---\n");
  // Nine parsed items give six rows: the item without a session, the one whose session is a number
  // and the bare string are dropped. The time of -4 must come out as an unknown start, and the
  // limit without a session must attach to no row.
  const json reply = {
      {"ok", true},
      {"sessions",
       {"own-1", "qbl-period-close-2026-05", "studio-1", "studio-2", "qbl-money-round", "parked-1"}},
      {"parsed",
       {{{"session", "own-1"},
         {"cadence", nullptr},
         {"period", nullptr},
         {"map", nullptr},
         {"spawned_at", kSessionsNow - 30}},
        {{"session", "qbl-period-close-2026-05"},
         {"cadence", "period-close"},
         {"period", "2026-05"},
         {"spawned_at", kSessionsNow - 600}},
        {{"session", "studio-1"},
         {"cadence", "studio"},
         {"map", "Kitchen"},
         {"spawned_at", kSessionsNow - 4000}},
        {{"session", "studio-2"}, {"cadence", "studio"}, {"map", nullptr}},
        {{"cadence", "daily"}, {"period", "no name"}},
        {{"session", 7}},
        "not an item",
        {{"session", "qbl-money-round"},
         {"cadence", "money-round"},
         {"period", "2026-03"},
         {"spawned_at", -4}},
        {{"session", "parked-1"}, {"period", "2026-04"}, {"spawned_at", kSessionsNow - 3 * 86400}}}},
      {"limits",
       {{{"session", "qbl-money-round"}, {"message", "You've hit your limit"}},
        {{"session", "parked-1"}},
        {{"message", "nameless"}}}},
      {"signed_out", {{{"session", "qbl-money-round"}, {"message", "Please run /login on this Mac"}}}},
  };
  const json got = answer_for(reply, vault);
  ASSERT_EQ(got["ok"], true);
  EXPECT_EQ(got["empty"], "Nothing is running right now.");
  EXPECT_EQ(got["now"], kSessionsNow);
  // The keys come sorted, as the page and the overview that embeds this read them.
  EXPECT_EQ(got.dump().substr(0, 9), R"({"empty":)");

  const json& rows = got["rows"];
  // The ASSERT ends the test on a wrong count, since indexing a const JSON array past its end is
  // undefined.
  ASSERT_EQ(rows.size(), 6u) << rows.dump(1);
  // Builds a complete expected row. Whole objects are compared, so a key whose value is null must
  // still be present and an unexpected extra key fails the test.
  auto row = [](std::string name, std::string title, std::string detail, json spawned, json activity,
                std::string state, json badge, json why) {
    return json{{"name", name},         {"title", title}, {"detail", detail},   {"spawned_at", spawned},
                {"activity", activity}, {"state", state}, {"badge_key", badge}, {"why", why}};
  };
  // With neither period nor cadence the row counts as the person's own session, and the detail is
  // the age alone.
  EXPECT_EQ(rows[0], row("own-1", "A session you started", "just started", kSessionsNow - 30, nullptr,
                         "working", nullptr, nullptr));
  // 600 seconds are 10 minutes; the period becomes the title and the cadence leads the detail.
  EXPECT_EQ(rows[1], row("qbl-period-close-2026-05", "2026-05", "period-close \u00b7 10 min ago",
                         kSessionsNow - 600, nullptr, "working", nullptr, nullptr));
  // 4000 seconds are a little under 67 minutes, worded as about an hour. The title comes from the
  // map, not from the session's name.
  EXPECT_EQ(rows[2], row("studio-1", "The Kitchen studio is working.", "studio \u00b7 about an hour ago",
                         kSessionsNow - 4000, nullptr, "working", nullptr, nullptr));
  // A null map counts like a missing one, so this studio falls back to the title for an unknown
  // period. Its missing time stays null and is worded in the detail.
  EXPECT_EQ(rows[3],
            row("studio-2", "It hasn't said which period yet", "studio \u00b7 started at an unknown time",
                nullptr, nullptr, "working", nullptr, nullptr));
  // Signed out wins over parked; the activity is the round file's first such line, trimmed and
  // then unquoted, so the blanks inside the quotes stay; the service's note speaks of this PC.
  EXPECT_EQ(rows[4],
            row("qbl-money-round", "2026-03", "money-round \u00b7 started at an unknown time", nullptr,
                " Reading March ", "signed_out", "badge_needs_sign_in", "Please run /login on this PC"));
  // No cadence means no separator before the age. The limit entry for this session has no message,
  // so the reason is an empty text, whereas a session that is working has null.
  EXPECT_EQ(rows[5], row("parked-1", "2026-04", "3 days ago", kSessionsNow - 3 * 86400, nullptr, "parked",
                         "badge_waiting_capacity", ""));
}

// Times are looked up by name, not by item. The third twin's "soon" is no time, so the second's
// 4000 seconds stand for all three rows, replacing even the first item's own 100 seconds.
TEST(RunningSessions, TheLastItemWithATimeSpeaksForItsName) {
  TempDir dir;
  const json reply = {{"ok", true},
                      {"parsed",
                       {{{"session", "twin"}, {"spawned_at", kSessionsNow - 100}},
                        {{"session", "twin"}, {"spawned_at", kSessionsNow - 4000}},
                        {{"session", "twin"}, {"spawned_at", "soon"}}}}};
  const json got = answer_for(reply, dir.path());
  ASSERT_EQ(got["rows"].size(), 3u);
  for (const json& r : got["rows"]) {
    EXPECT_EQ(r["spawned_at"], kSessionsNow - 4000);
    EXPECT_EQ(r["detail"], "about an hour ago");
  }
}

TEST(RunningSessions, TheMoneyRoundsActivityIsReadOnlyFromAPlainFileInTheVault) {
  TempDir dir;
  const fs::path vault = dir.path() / "vault";
  // Neither item has a cadence, so the name alone must mark the first as a money round and leave
  // the second without an activity.
  const json reply = {{"ok", true},
                      {"parsed", {{{"session", "vault-money-round-1"}}, {{"session", "other"}}}}};
  // Asks again on each call, so every expectation sees the note as it is at that moment. The plain
  // auto return type copies the value out of the temporary answer instead of referring into it.
  auto activity = [&] { return answer_for(reply, vault)["rows"][0]["activity"]; };
  EXPECT_EQ(activity(), nullptr) << "no round file";
  write_round(vault, "current_activity:  \"Matching the bank rows\"");
  EXPECT_EQ(activity(), "Matching the bank rows") << "a last line without a line break";
  EXPECT_EQ(answer_for(reply, vault)["rows"][1]["activity"], nullptr) << "only money rounds show it";
  write_round(vault, "release: r1\nno activity here\n");
  EXPECT_EQ(activity(), nullptr);

  fs::remove(vault / "Notes" / "money" / "round.md");
  // The old file has to go first, because mkfifo fails on an existing path. Opening a pipe for
  // reading normally blocks until a writer comes, so a reader that opened it that way would hang
  // here.
  ASSERT_EQ(::mkfifo((vault / "Notes" / "money" / "round.md").c_str(), 0600), 0);
  EXPECT_EQ(activity(), nullptr) << "a pipe is not waited on";
  fs::remove(vault / "Notes" / "money" / "round.md");
  std::ofstream(dir.path() / "outside.md") << "current_activity: from outside\n";
  // The target holds a valid activity line, so null shows that the link itself was refused, not
  // that nothing was found behind it.
  fs::create_symlink(dir.path() / "outside.md", vault / "Notes" / "money" / "round.md");
  EXPECT_EQ(activity(), nullptr) << "a link out of the vault is not followed";
  fs::remove(vault / "Notes" / "money" / "round.md");
  {
    // The inner block closes the stream before the answer is asked for. The activity stands on the
    // very first line, so null means the file's size ruled it out, not that a partial read missed
    // the line.
    std::ofstream huge(vault / "Notes" / "money" / "round.md", std::ios::binary);
    huge << "current_activity: huge\n" << std::string(5 << 20, 'x');
  }
  EXPECT_EQ(activity(), nullptr) << "a huge file is not read";
}

TEST(RunningSessions, OnlyAFailedCallIsLoggedAndEveryBadReplyIsNoAnswer) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  set_log_vault(std::nullopt);
  const json no_answer = {
      {"ok", false}, {"empty", "Couldn't ask the daemon what's running, so this list is not an answer."}};
  // Eight calls follow in this test, and this one, a failure given as plain text, is the one that
  // may write a log line.
  EXPECT_EQ(running_sessions_answer(fail(std::string("http://127.0.0.1:9/dreamer/sessions: refused")),
                                    kSessionsNow, dir.path()),
            no_answer);
  // The service's refusal, as the call gives it: the call's own line has it, not this log.
  EXPECT_EQ(running_sessions_answer(fail(ErrorKind::invalid_input, "Failed to list tmux sessions"),
                                    kSessionsNow, dir.path()),
            no_answer);
  // These replies arrived but cannot be used: a refusal, no ok at all, an ok that is text instead
  // of a boolean, a top-level array, text that isn't JSON, and nothing.
  for (const char* reply : {R"({"ok":false,"error":"Failed to list tmux sessions"})", R"({"parsed":[]})",
                            R"({"ok":"true"})", "[1]", "not json", ""})
    EXPECT_EQ(running_sessions_answer(std::string(reply), kSessionsNow, dir.path()), no_answer) << reply;
  const std::string log = read_all(app_log_path());
  EXPECT_EQ(count_lines_with(log, "[sessions]"), 1u) << log;
  EXPECT_THAT(
      log, HasSubstr("[sessions] could not ask the daemon: http://127.0.0.1:9/dreamer/sessions: refused\n"))
      << log;
}

TEST(RunningSessions, TheSummaryIsLoggedWhenItsCountsChange) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  set_log_vault(std::nullopt);
  const json two = {{"ok", true},
                    {"parsed", {{{"session", "a"}}, {{"session", "b"}}, {{"period", "skipped"}}}},
                    {"limits", {{{"session", "b"}, {"message", "limit"}}}}};
  const json three = {{"ok", true}, {"parsed", {{{"session", "a"}}, {{"session", "b"}}, {{"session", "c"}}}}};
  // The counts are compared with those of the call just before. The second reply repeats them and
  // is silent; the third changes them, and the fourth changes them back, so the same summary
  // appears twice and three lines are logged in all.
  for (const json* reply : {&two, &two, &three, &two}) answer_for(*reply, dir.path());
  const std::string log = read_all(app_log_path());
  // The item without a session is not counted, while the parked one still counts as running. The
  // line break in the needle pins the end of the line.
  EXPECT_EQ(count_lines_with(log, "[sessions] running=2 parked=1 signed_out=0\n"), 2u) << log;
  EXPECT_EQ(count_lines_with(log, "[sessions] running=3 parked=0 signed_out=0\n"), 1u) << log;
  EXPECT_EQ(count_lines_with(log, "[sessions]"), 3u) << log;
}

}  // namespace
}  // namespace tavrin::desktop
