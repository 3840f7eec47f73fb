#include "integrations/agents/transcripts.h"

#include <gtest/gtest.h>
#include <time.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "base/log_capture.h"
#include "integrations/agents/session_names.h"
#include "services/config_folder_test_fixture.h"
#include "services/round_take/round_layer.h"
#include "testing/scoped_env.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(TranscriptRecordText, IsCompactOrderedAndReadStrictly) {
  EXPECT_EQ(transcript_record_text({"claude", "ab", std::nullopt, std::nullopt}),
            R"({"engine":"claude","id":"ab"})");
  EXPECT_EQ(transcript_record_text({"codex", std::nullopt, 17, "/l/r.jsonl"}),
            R"({"engine":"codex","since":17,"path":"/l/r.jsonl"})");
  EXPECT_EQ(parse_transcript_record(R"({"path":"p","engine":"codex","since":-3,"extra":[1]})"),
            (TranscriptRecord{"codex", std::nullopt, -3, "p"}));
  for (const char* bad :
       {R"({"id":"x"})", R"({"engine":"claude","engine":"codex"})", R"({"engine":1})",
        R"({"engine":"claude","since":"5"})", R"({"engine":"claude","since":1.5})", "[]", "{", ""})
    EXPECT_EQ(parse_transcript_record(bad), std::nullopt) << bad;
}

std::string said_line(const std::string& text) {
  return json{{"type", "assistant"}, {"message", {{"content", {{{"type", "text"}, {"text", text}}}}}}}
             .dump() +
         "\n";
}

class TranscriptReadTest : public tavrin::testing::ConfigFolderTest {
 protected:
  TranscriptReadTest() : ConfigFolderTest("transcripts") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    runtime_.emplace("XDG_RUNTIME_DIR", root_.string());
    // The person's own folder is not where the rounds' Claude Code writes.
    config_.emplace("CLAUDE_CONFIG_DIR", (root_ / "person").string());
  }
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::vector<std::string> texts(const std::optional<std::vector<decisions::Message>>& entries) {
    std::vector<std::string> out;
    if (entries)
      for (const auto& e : *entries) out.push_back(e.text);
    return out;
  }
  std::optional<testing::ScopedEnv> runtime_, config_;
};

TEST_F(TranscriptReadTest, FindsClaudeCodesLogThenUsesTheRecordedPath) {
  const std::string id = "0b6f3a52-1c1d-4e5f-8a9b-0c1d2e3f4a5b";
  fs::create_directories(root_ / "data/Quobel/engines/claude/round" / "projects" / "-a");
  fs::create_directories(root_ / "data/Quobel/engines/claude/round" / "projects" / "-b");
  std::string log;
  for (int i = 1; i <= 7; ++i) log += said_line("step " + std::to_string(i));
  const fs::path file = root_ / "data/Quobel/engines/claude/round" / "projects" / "-c" / (id + ".jsonl");
  write(file, log);
  EXPECT_EQ(read_session_transcript("qbl-x-1"), std::nullopt) << "no record";
  save_transcript_record("qbl-x-1", {"claude", id, std::nullopt, std::nullopt});
  EXPECT_EQ(texts(read_session_transcript("qbl-x-1")),
            (std::vector<std::string>{"step 3", "step 4", "step 5", "step 6", "step 7"}));
  auto record = parse_transcript_record([&] {
    std::ifstream in(*session_transcript_path("qbl-x-1"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->path, file.string());
  // The recorded path wins over the search, so a moved log is still read.
  const fs::path moved = root_ / "elsewhere.jsonl";
  write(moved, said_line("moved"));
  save_transcript_record("qbl-x-1", {"claude", id, std::nullopt, moved.string()});
  EXPECT_EQ(texts(read_session_transcript("qbl-x-1")), std::vector<std::string>{"moved"});
  // A record with no log to be found gives nothing; a FIFO as the log gives no entries and no hang.
  save_transcript_record("qbl-x-2", {"claude", "missing", std::nullopt, std::nullopt});
  EXPECT_EQ(read_session_transcript("qbl-x-2"), std::nullopt);
  ASSERT_EQ(::mkfifo((root_ / "fifo.jsonl").c_str(), 0600), 0);
  save_transcript_record("qbl-x-3", {"claude", std::nullopt, std::nullopt, (root_ / "fifo.jsonl").string()});
  EXPECT_EQ(read_session_transcript("qbl-x-3"), std::nullopt);
}

TEST_F(TranscriptReadTest, ASparseLogIsReadInAWiderWindow) {
  std::string log = said_line("one") + said_line("two") + said_line("three");
  log += std::string(300 * 1024, 'x') + "\n";
  log += said_line("four") + said_line("five");
  write(root_ / "sparse.jsonl", log);
  save_transcript_record("qbl-sparse-1",
                         {"claude", std::nullopt, std::nullopt, (root_ / "sparse.jsonl").string()});
  EXPECT_EQ(texts(read_session_transcript("qbl-sparse-1")),
            (std::vector<std::string>{"one", "two", "three", "four", "five"}));
}

TEST_F(TranscriptReadTest, TheCacheIsEmptiedPastSixtyFiveLogs) {
  const fs::path a = root_ / "logs" / "a.jsonl";
  write(a, said_line("old"));
  save_transcript_record("qbl-cache-a", {"claude", std::nullopt, std::nullopt, a.string()});
  ASSERT_EQ(texts(read_session_transcript("qbl-cache-a")), std::vector<std::string>{"old"});
  // Same size and time: the cached entries stand.
  const auto when = fs::last_write_time(a);
  write(a, said_line("new"));
  fs::last_write_time(a, when);
  EXPECT_EQ(texts(read_session_transcript("qbl-cache-a")), std::vector<std::string>{"old"});
  for (int i = 0; i < 65; ++i) {
    const fs::path other = root_ / "logs" / (std::to_string(i) + ".jsonl");
    write(other, said_line("x"));
    const std::string session = "qbl-cache-" + std::to_string(i);
    save_transcript_record(session, {"claude", std::nullopt, std::nullopt, other.string()});
    ASSERT_TRUE(read_session_transcript(session));
  }
  EXPECT_EQ(texts(read_session_transcript("qbl-cache-a")), std::vector<std::string>{"new"});
}

// A round's agent writes its log in the round's own space: read there through its keeper and no
// link while the round runs (what it planted beside its log is passed over: a link out of the
// space, a FIFO), and its last part kept beside the rounds' layers as the space goes, so that a
// finished round's transcript still reads; a huge (sparse) log is kept by its last MiB, a line
// cut at its end or holding a NUL is passed over.
// 2026-03-10 12:00 UTC.
constexpr std::int64_t kSinceDay = 1773144000;

class RoundSpaceTranscriptTest : public TranscriptReadTest {
 protected:
  void SetUp() override {
    TranscriptReadTest::SetUp();
    data_.emplace("XDG_DATA_HOME", (root_ / "data").string());
    layers_ = session_layers_dir();
    ASSERT_TRUE(layers_);
  }
  void TearDown() override {
    for (const std::string& session : made_) services::round_take::remove_round_layer(*layers_, session);
    data_.reset();
    TranscriptReadTest::TearDown();
  }
  // The space of a round `session`, as the service makes it; empty where none can be made here.
  fs::path space_of(const std::string& session) {
    auto made = services::round_take::make_round_layer(*layers_, session, 8 << 20);
    if (!made) return {};
    made_.push_back(session);
    EXPECT_TRUE(
        services::round_take::make_round_space_places(*layers_, session, {}, {"home/claude", "home/codex"}));
    return services::round_take::round_space_place(*layers_, session);
  }
  std::optional<testing::ScopedEnv> data_;
  std::optional<fs::path> layers_;
  std::vector<std::string> made_;
};

TEST_F(RoundSpaceTranscriptTest, ReadInTheSpaceThenKeptAsItGoes) {
  const std::string session = "qbl-dreamer-weekly-v00000000-1772357400", id = "5c1e0f52-aa";
  const fs::path space = space_of(session);
  if (space.empty()) GTEST_SKIP() << "no round's space can be made here";
  const fs::path projects = space / "home/claude/projects";
  std::string log;
  for (int i = 1; i <= 7; ++i) log += said_line("step " + std::to_string(i));
  write(projects / "-vault" / (id + ".jsonl"), log);
  // Planted before it in name order: a link out of the space and a FIFO of the same name.
  write(root_ / "outside.jsonl", said_line("planted outside"));
  fs::create_directories(projects / "-a");
  fs::create_symlink(root_ / "outside.jsonl", projects / "-a" / (id + ".jsonl"));
  fs::create_directories(projects / "-b");
  ASSERT_EQ(::mkfifo((projects / "-b" / (id + ".jsonl")).c_str(), 0600), 0);
  // The rounds' home of the app's own is the template: no round's log is read there.
  write(root_ / "data/Quobel/engines/claude/round/projects/-vault" / (id + ".jsonl"), said_line("template"));
  save_transcript_record(session, {"claude", id, std::nullopt, std::nullopt});
  const std::vector<std::string> last{"step 3", "step 4", "step 5", "step 6", "step 7"};
  EXPECT_EQ(texts(read_session_transcript(session)), last);
  auto record = parse_transcript_record([&] {
    std::ifstream in(*session_transcript_path(session));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->path, std::nullopt) << "a place in the round's space is not recorded";

  keep_round_transcript(session);
  services::round_take::remove_round_layer(*layers_, session);
  ASSERT_TRUE(services::round_take::round_space_place(*layers_, session).empty());
  EXPECT_EQ(texts(read_session_transcript(session)), last) << "the finished round's transcript";
  const fs::path kept = *layers_ / (session + ".transcript");
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // What a later read gets is the kept file alone: the record's log goes with the space.
  fs::remove(*session_transcript_path(session));
  EXPECT_EQ(texts(read_session_transcript(session)), last);
  forget_kept_transcript(*layers_, session);
  EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
  EXPECT_EQ(read_session_transcript(session), std::nullopt);
}

TEST_F(RoundSpaceTranscriptTest, AHugeLogIsKeptByItsLastPartAndALinkNotAtAll) {
  const std::string huge = "qbl-dreamer-daily-v00000000-1772357401",
                    linked = "qbl-dreamer-daily-v00000000-1772357402";
  const fs::path space = space_of(huge);
  if (space.empty()) GTEST_SKIP() << "no round's space can be made here";
  // 64 MiB by its size, almost none of it written; a NUL line, and a last line cut short.
  const fs::path log = space / "home/codex/sessions/2026/03/10/rollout-a.jsonl";
  const auto codex_said = [](const std::string& text) {
    return json{{"type", "response_item"},
                {"payload",
                 {{"type", "message"},
                  {"role", "assistant"},
                  {"content", {{{"type", "output_text"}, {"text", text}}}}}}}
               .dump() +
           "\n";
  };
  write(log, "{\"instructions\":\"" + huge + "\"}\n");
  fs::resize_file(log, 64 << 20);
  std::string with_nul = "{\"type\":";
  with_nul += '\0';
  with_nul += "\"x\"}\n";
  std::ofstream(log, std::ios::app | std::ios::binary)
      << "\n"
      << codex_said("first") << with_nul << codex_said("last")
      << R"({"type":"response_item","payload":{"type":"mess)";
  fs::last_write_time(
      log, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kSinceDay + 5))));
  save_transcript_record(huge, {"codex", std::nullopt, kSinceDay, std::nullopt});
  // The rollout names the session in its first part only: found once it is searched from there.
  EXPECT_EQ(texts(read_session_transcript(huge)), (std::vector<std::string>{"first", "last"}));
  keep_round_transcript(huge);
  services::round_take::remove_round_layer(*layers_, huge);
  EXPECT_LE(fs::file_size(*layers_ / (huge + ".transcript")), (1u << 20) + 64);
  EXPECT_EQ(texts(read_session_transcript(huge)), (std::vector<std::string>{"first", "last"}));

  // A log that is a link out of the round's space is none: nothing read, nothing kept.
  const fs::path other = space_of(linked);
  ASSERT_FALSE(other.empty());
  write(root_ / "person.jsonl", said_line("the person's own"));
  fs::create_directories(other / "home/claude/projects/-vault");
  fs::create_symlink(root_ / "person.jsonl", other / "home/claude/projects/-vault/id.jsonl");
  save_transcript_record(linked, {"claude", "id", std::nullopt, std::nullopt});
  EXPECT_EQ(read_session_transcript(linked), std::nullopt);
  keep_round_transcript(linked);
  EXPECT_FALSE(fs::exists(fs::symlink_status(*layers_ / (linked + ".transcript"))));
}

class CodexRolloutTest : public TranscriptReadTest {
 protected:
  void SetUp() override {
    TranscriptReadTest::SetUp();
    tz_.emplace("TZ", "Asia/Tokyo");
    ::tzset();
  }
  void TearDown() override {
    tz_.reset();
    ::tzset();
    TranscriptReadTest::TearDown();
  }
  fs::path rollout(const std::string& day, const std::string& name, const std::string& text,
                   std::int64_t mtime) {
    const fs::path file = root_ / "codex" / "sessions" / day / ("rollout-" + name + ".jsonl");
    write(file, text);
    fs::last_write_time(
        file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(mtime))));
    return file;
  }
  std::optional<testing::ScopedEnv> tz_;
};

// 2026-03-10 00:30 in Tokyo is 2026-03-09 15:30 UTC.
constexpr std::int64_t kSince = 1773070200;

TEST_F(CodexRolloutTest, FindsTheRolloutUnderTheLocalOrTheUtcDate) {
  const fs::path home = root_ / "codex";
  const fs::path local = rollout("2026/03/10", "local", "{\"cwd\":\"qbl-r-1\"}\n", kSince + 5);
  EXPECT_EQ(find_codex_rollout(home, "qbl-r-1", kSince, kSince + 60), local);
  const fs::path utc = rollout("2026/03/09", "utc", "{\"cwd\":\"qbl-r-2\"}\n", kSince + 5);
  EXPECT_EQ(find_codex_rollout(home, "qbl-r-2", kSince, kSince + 60), utc);
  // Two rollouts name the session: nothing, and a warning.
  rollout("2026/03/10", "again", "{\"cwd\":\"qbl-r-2\"}\n", kSince + 5);
  log::LogCapture capture;
  EXPECT_EQ(find_codex_rollout(home, "qbl-r-2", kSince, kSince + 60), std::nullopt);
  EXPECT_TRUE(capture.contains("[progress] 2 Codex rollouts name qbl-r-2; its transcript is left unknown"));
  // Older than the cut-off: never read.
  rollout("2026/03/10", "old", "{\"cwd\":\"qbl-r-3\"}\n", kSince - 121);
  EXPECT_EQ(find_codex_rollout(home, "qbl-r-3", kSince, kSince + 60), std::nullopt);
}

TEST_F(CodexRolloutTest, ARolloutQuietFor121SecondsIsSettled) {
  const fs::path home = root_ / "codex";
  const std::int64_t now = kSince + 1000;
  const fs::path quiet = rollout("2026/03/10", "quiet", "{}\n", now - 121);
  const fs::path recent = rollout("2026/03/10", "recent", "{}\n", now - 120);
  EXPECT_EQ(find_codex_rollout(home, "qbl-s-1", kSince, now), std::nullopt);
  // Both now name the session, but the settled one is never read again.
  for (const fs::path& file : {quiet, recent}) {
    const auto when = fs::last_write_time(file);
    write(file, "{\"cwd\":\"qbl-s-1\"}\n");
    fs::last_write_time(file, when);
  }
  EXPECT_EQ(find_codex_rollout(home, "qbl-s-1", kSince, now), recent);
}

}  // namespace
}  // namespace tavrin::integrations::agents
