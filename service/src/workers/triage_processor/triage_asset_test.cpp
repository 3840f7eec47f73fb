// Triage of whole notes against the stand-in Ollama server.
#include "workers/triage_processor/triage_asset.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integrations/ollama/client.h"
#include "integrations/ollama/ollama_test_fake.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/frontmatter.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using integrations::ollama::FakeOllamaServer;
using nlohmann::json;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Ends with a line break, so an appended line follows directly with no extra break. The plumber
// item is there to be matched by a task in the model's answer.
constexpr std::string_view kSeededInbox =
    "# Inbox\n\n## Tasks\n\n- [ ] Call the plumber about the leak 🔴 (from voice "
    "memo 2024-04-01)\n\n_Last processed: never_\n";

// Scripts one reply to a generate call. The verdict is dumped to a string because the model's
// answer travels as JSON text inside the "response" field of the server's JSON.
json answering(const json& verdict) {
  return {{"generate", json::array({{{"response", verdict.dump()}}})}};
}

// Gives each test its own temporary folder, with the note under Registry and the inbox under
// Notes, a runtime to drive the coroutine, and a record of the published events. Neither the inbox
// nor its folder exists until a test or the job makes it.
class TriageAssetTest : public ::testing::Test {
 protected:
  // Each line in `keys` must end with a line break, because the closing "---" follows it directly.
  // Repeated calls in one test overwrite the same memo.md, so each case starts from a fresh note.
  fs::path note(std::string_view keys, std::string_view body = "\n# Voice Memo\n") {
    const fs::path path = tmp_.path() / "Registry" / "memo.md";
    write_file(path, fmt::format("---\nstatus: done\n{}---\n{}", keys, body));
    return path;
  }
  // Runs a whole job and returns once it has finished, so `events_` can be read right after.
  // `auto_reminders` keeps its default of false.
  Result<> triage(const FakeOllamaServer& ollama, const fs::path& path, std::string model = "qwen3:4b") {
    TriageJob job;
    job.note_path = path;
    job.model = std::move(model);
    job.life_domains = {"Health", "Home"};
    job.client = integrations::ollama::ollama_client_new(ollama.base_url());
    job.notes_dir = tmp_.path() / "Notes";
    job.events = [this](std::string_view name, const json& payload) {
      events_.emplace_back(std::string(name), payload);
    };
    return utils::block_on(rt_, triage_asset_note(std::move(job)));
  }
  static models::AssetFrontmatter frontmatter(const fs::path& path) {
    auto fm = utils::parse_asset_frontmatter(read_file(path));
    EXPECT_TRUE(fm);
    // A failed parse is recorded by the expectation above, and the empty default lets the test go
    // on to its other checks instead of reading a missing value.
    return fm.value_or(models::AssetFrontmatter{});
  }
  fs::path inbox() const { return tmp_.path() / "Notes" / "todos" / "inbox.md"; }

  tavrin::testing::TempDir tmp_;
  utils::Runtime rt_{2};
  std::vector<std::pair<std::string, json>> events_;
};

TEST_F(TriageAssetTest, TaskLandsInTheInboxWithTheNotesDate) {
  write_file(inbox(), kSeededInbox);
  // Only the third task ends up as a new inbox line. The first merely adds a word to the seeded
  // plumber item, and "Call mom" does not reach the file either, yet all three stay in the
  // frontmatter and the event.
  const json tasks = json::array({{{"task", "Call the plumber about the leak today"}, {"urgency", "now"}},
                                  {{"task", "Call mom"}, {"urgency", "soon"}},
                                  {{"task", "Send biography to Ellund"}, {"urgency", "soon"}}});
  FakeOllamaServer ollama(answering({{"is_task", true},
                                     {"needs_claude", false},
                                     {"life_domains", {"Home", "Work", "Home"}},
                                     {"extracted_tasks", tasks}}));
  // There is no transcription key here; the text sent to the model comes from the body's
  // Transcription section, as the prompt check at the end shows.
  const fs::path path =
      note("captured_at: 2024-05-01T08:30:00Z\nlife_domains:\n- Work\n",
           "\n# Voice Memo\n\n## Transcription\n\nI need to send the biography to Ellund.\n");

  ASSERT_TRUE(triage(ollama, path));

  auto fm = frontmatter(path);
  EXPECT_EQ(fm.triage_status, models::TriageStatus::Done);
  EXPECT_EQ(fm.triage_is_task, true);
  // The overall urgency is taken from the response before filtering: it is "now" although the one
  // line appended is "soon".
  EXPECT_EQ(fm.triage_urgency, "now");
  EXPECT_EQ(fm.triage_needs_claude, false);
  EXPECT_EQ(fm.triage_extracted_task, tasks.dump());
  EXPECT_EQ(fm.triage_life_domains, (std::vector<std::string>{"Home", "Work", "Home"}));
  EXPECT_EQ(fm.life_domains, (std::vector<std::string>{"Work", "Home"}));
  EXPECT_TRUE(fm.triaged_at);
  EXPECT_TRUE(read_file(path).ends_with("## Transcription\n\nI need to send the biography to Ellund.\n"));

  EXPECT_EQ(read_file(inbox()),
            std::string(kSeededInbox) + "- [ ] Send biography to Ellund 🟡 (from voice memo 2024-05-01)\n");

  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, "triage-completed");
  EXPECT_EQ(events_[0].second, (json{{"file_path", path.string()},
                                     {"is_task", true},
                                     {"urgency", "now"},
                                     {"extracted_tasks", tasks},
                                     {"task_count", 3}}));

  const auto request = json::parse(ollama.requests().back()["body"].get<std::string>());
  EXPECT_EQ(request["model"], "qwen3:4b");
  EXPECT_FALSE(request["stream"].get<bool>());
  // The suffix follows from the default model name, which starts with "qwen3"; the next test uses
  // "llama3.2" and expects none.
  EXPECT_TRUE(request["prompt"].get<std::string>().ends_with("Respond with JSON only. /no_think"));
  EXPECT_THAT(request["prompt"].get<std::string>(), HasSubstr("\"I need to send the biography to Ellund.\""));
  EXPECT_EQ(request["format"]["required"][0], "is_task");
}

TEST_F(TriageAssetTest, NonTaskAnswersStillMarkTheNoteDone) {
  struct Case {
    const char* name;
    json verdict;  // dumped as the model's answer
    const char* urgency;
    bool needs_claude;
  } cases[] = {
      {"unreadable", {{"is_task", "false"}}, "someday", true},
      {"plain no",
       {{"is_task", false},
        {"needs_claude", false},
        {"life_domains", json::array()},
        {"extracted_tasks", json::array()}},
       "someday",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by both cases, so events of the first would otherwise be counted in
    // the second.
    events_.clear();
    FakeOllamaServer ollama(answering(c.verdict));
    const fs::path path = note("caption: A kitchen.\ntriage_extracted_task: kept\n");
    ASSERT_TRUE(triage(ollama, path, "llama3.2"));
    auto fm = frontmatter(path);
    EXPECT_EQ(fm.triage_status, models::TriageStatus::Done);
    EXPECT_EQ(fm.triage_is_task, false);
    EXPECT_EQ(fm.triage_urgency, c.urgency);
    EXPECT_EQ(fm.triage_needs_claude, c.needs_claude);
    // With no task found, the value already in the note survives the rewrite.
    EXPECT_EQ(fm.triage_extracted_task, "kept");
    EXPECT_FALSE(fm.triage_life_domains);
    // No tasks means no append, so the inbox is not even created.
    EXPECT_FALSE(fs::exists(inbox()));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].second["task_count"], 0);
    const auto request = json::parse(ollama.requests().back()["body"].get<std::string>());
    EXPECT_THAT(request["prompt"].get<std::string>(), HasSubstr("\"A kitchen.\""));
    EXPECT_TRUE(request["prompt"].get<std::string>().ends_with("Respond with JSON only."));
  }
}

TEST_F(TriageAssetTest, EmptyTranscriptionIsDoneWithoutAsking) {
  FakeOllamaServer ollama;
  // The caption reads like a task, but the empty transcription takes precedence, so the model is
  // not asked.
  const fs::path path = note("transcription: ''\ncaption: Buy new shop supplies today\n");
  ASSERT_TRUE(triage(ollama, path));
  auto fm = frontmatter(path);
  EXPECT_EQ(fm.triage_status, models::TriageStatus::Done);
  EXPECT_EQ(fm.triage_is_task, false);
  EXPECT_FALSE(fm.triage_urgency);
  EXPECT_EQ(ollama.count("/api/generate"), 0u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(TriageAssetTest, FailedModelCallWritesNothing) {
  FakeOllamaServer ollama(json::object({{"generate", json::array({{{"status", 500}, {"body", "boom"}}})}}));
  const fs::path path = note("transcription: Call the bank about the loan\n");
  const std::string before = read_file(path);
  auto got = triage(ollama, path);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(),
            "Ollama generate_structured failed: Ollama API error (HTTP 500 Internal Server Error): boom");
  // Compares the whole file, so even a rewrite that only reordered keys would fail here.
  EXPECT_EQ(read_file(path), before);
  EXPECT_TRUE(events_.empty());

  // Fails at the first read, before any model call. Only the outermost message is compared, as the
  // cause beneath it depends on the system.
  auto missing = triage(ollama, tmp_.path() / "nope.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "Failed to read asset file");
}

}  // namespace
}  // namespace tavrin::workers
