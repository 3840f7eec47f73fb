/*
 * Checks the frontmatter and payload helpers against tables, then runs the whole worker on a
 * runtime with short waits. A recorder stands in for the event bus: it keeps what is published and
 * fulfils futures by event name. A future, for an event or a log line, is taken before the file
 * change that causes it, since neither a sleep nor a later look would be reliable. The real source
 * pass produces the data files, so the path from a note's text to refreshed index entries is
 * covered as well.
 */
#include "workers/time_logs_watch/time_logs_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <mutex>

#include "codec/json_text_sink.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "services/timeline_service/reindex.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "workers/time_logs_watch/time_logs_source_watcher.h"
#include "workers/time_logs_watch/watch_test_support.h"

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::put_file;

TEST(ExtractFrontmatterYaml, EndsAtTheFirstLineThatIsExactlyThreeDashes) {
  struct Case {
    const char* text;
    std::optional<std::string> yaml;
  };
  // The expected YAML keeps the line break after the opening marker and the one before the closing
  // marker, which is why two adjacent markers give "\n" and not an empty text.
  const Case cases[] = {
      {"---\ntype: time-data\n---\nbody", "\ntype: time-data\n"},
      // A value holding dashes does not end it.
      {"---\ntitle: a---b\nnote: ---x\n---\n", "\ntitle: a---b\nnote: ---x\n"},
      {"---\r\na: 1\r\n---\r\nbody", "\r\na: 1\r\n"},
      {"---\na: 1\n---", "\na: 1\n"},
      {"---\n---\n", "\n"},
      {"---\na: 1\n----\n", std::nullopt},
      {"---\na: 1\n", std::nullopt},
      {"# A heading\n---\na: 1\n---\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_frontmatter_yaml(c.text), c.yaml) << c.text;
}

// The payload as published: every key, in the declared order, not sorted.
TEST(TimeLogsUpdatedPayload, EveryKeyInDeclaredOrderWithNullForWhatTheNoteDoesNotGive) {
  struct Case {
    const char* yaml;
    const char* payload;
  };
  // Payloads are compared as text, which fixes the key order and the number form as well: minutes
  // are doubles and print as 90.0, the hour is an integer and prints as 9.
  const Case cases[] = {
      {"\ntype: time-log-summary\ntracked_hours: 1.5\nclients: [A, B]\ndate_range: 2024-01-01 to "
       "2024-01-31\n",
       R"({"path":"p.md","file_type":"time-log-summary","date":"2024-01-01 to 2024-01-31","hour":null,)"
       R"("client":"A, B","project":null,"category":null,"tracked_mins":90.0,"reported_mins":null})"},
      {"\ntype: time-data\ndate: 2024-01-15\nhour: 9\nclient: Acme\ntracked_mins: 45\nreported_mins: 54\n",
       R"({"path":"p.md","file_type":"time-data","date":"2024-01-15","hour":9,"client":"Acme",)"
       R"("project":null,"category":null,"tracked_mins":45.0,"reported_mins":54.0})"},
      // An empty list joins to the empty text; a number that is not finite is null.
      {"\ntype: time-log-summary\nprojects: []\ntracked_hours: .inf\n",
       R"({"path":"p.md","file_type":"time-log-summary","date":null,"hour":null,"client":null,)"
       R"("project":"","category":null,"tracked_mins":null,"reported_mins":null})"},
      // Another type, or frontmatter that fits neither record: the path alone.
      {"\ntype: invoice\nhour: 9\n",
       R"({"path":"p.md","file_type":null,"date":null,"hour":null,"client":null,)"
       R"("project":null,"category":null,"tracked_mins":null,"reported_mins":null})"},
      {"\ntype: time-data\nhour: -1\n",
       R"({"path":"p.md","file_type":null,"date":null,"hour":null,"client":null,)"
       R"("project":null,"category":null,"tracked_mins":null,"reported_mins":null})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(codec::dump_json(time_logs_updated_payload(time_logs_updated_event("p.md", c.yaml))), c.payload)
        << c.yaml;
}

// Every event published, and a future for the first one named `name` after the call. Events
// published in key order are recorded as their JSON text too.
struct Events {
  // Guards the lists below: the worker publishes on the runtime's threads while the test thread
  // reads and adds waits.
  std::mutex mu;
  std::vector<std::pair<std::string, json>> seen;
  std::vector<std::string> ordered_texts;
  // A fulfilled wait stays in the list with an empty pointer.
  std::vector<std::pair<std::string, std::shared_ptr<std::promise<json>>>> waits;

  // Takes the lock itself, so it must not be called with the lock held. One event fulfils every
  // open wait for its name.
  void record(std::string_view name, const json& payload) {
    std::lock_guard lock(mu);
    seen.emplace_back(name, payload);
    for (auto& [wanted, promise] : waits)
      if (promise && wanted == name) {
        promise->set_value(payload);
        // A promise can be set once; without this the next event of that name would throw.
        promise.reset();
      }
  }
  WorkerEventFn fn() {
    // Keeps a bare pointer to this object, which must therefore outlive the runtime that
    // publishes.
    return [this](std::string_view name, const json& payload) { record(name, payload); };
  }
  WorkerOrderedEventFn ordered_fn() {
    return [this](std::string_view name, const nlohmann::ordered_json& payload) {
      {
        // The inner block releases the lock before the recording below takes it again; a plain
        // mutex locked twice by one thread would hang or worse.
        std::lock_guard lock(mu);
        ordered_texts.push_back(codec::dump_json(payload));
      }
      // Converting to plain JSON sorts the keys, so their published order survives only in the
      // text kept above.
      record(name, json(payload));
    };
  }
  // Sees events from now on and does not search those already recorded, so call it before the
  // change that publishes.
  std::future<json> next(std::string name) {
    std::lock_guard lock(mu);
    auto promise = std::make_shared<std::promise<json>>();
    waits.emplace_back(std::move(name), promise);
    return promise->get_future();
  }
  std::size_t count(std::string_view name) {
    std::lock_guard lock(mu);
    return std::count_if(seen.begin(), seen.end(), [&](const auto& e) { return e.first == name; });
  }
};

TEST(TimeLogsWatcher, PublishesNotesAndRefreshesSettledDataFilesOnceAndStopsWithItsRuntime) {
  tavrin::testing::TempDir notes;
  const auto parsed = notes / "parsed-time-logs";
  // Debug level is needed, as the lines about received events and modified notes are logged there.
  tavrin::testing::LogLines log("tavrin::", log::Level::debug);
  // Declared outside the runtime's block, so that the functions handed to the worker stay valid
  // until its threads are gone.
  Events events;
  const std::size_t threads_before = testing::thread_count();
  ParsedWatchTimes times;
  // A data file now settles after at least 600 ms, 200 on the watching thread and 400 in the
  // refresh loop, plus the ticks.
  times.folder_wait = 50ms;
  times.quiet = 200ms;
  times.tick = 20ms;
  times.data_json_quiet = 400ms;
  times.refresh_tick = 50ms;
  {
    utils::Runtime rt(2);
    auto slot = std::make_shared<services::RegistryIndexSlot>();
    // The index is in its slot before the worker starts, so the first refresh finds it there.
    utils::block_on(rt, slot->set(std::make_shared<services::RegistryIndex>(
                            services::testing::open_test_index(notes.path(), notes / "cache/index.sqlite"))));

    // The folder appears after the worker started: it is found at a later look.
    auto waiting = log.when("Time logs watcher waiting for directory to be created...");
    auto watching = log.when("Watching parsed time logs directory: " + parsed.string());
    auto done = asio::co_spawn(
        rt.io(), run_time_logs_watcher(notes.path(), events.fn(), events.ordered_fn(), slot, times),
        asio::use_future);
    waiting.get();
    // Made only after the waiting line, so the worker has surely found the folder missing once.
    fs::create_directories(parsed);
    // The files come after this line, when the folder is being watched; a change made earlier
    // might go unreported.
    watching.get();
    EXPECT_TRUE(log.has("Parsed time logs directory now exists, starting watcher"));

    auto summary_event = events.next("time-logs-updated");
    put_file(parsed / "2024" / "summary.md",
             "---\ntype: time-log-summary\ntracked_hours: 1.5\nclients:\n  - A\n  - B\n---\n# Summary\n");
    // Here the key order plays no part, since plain JSON sorts keys; 1.5 hours become 90 minutes.
    EXPECT_EQ(summary_event.get(), (json{{"path", (parsed / "2024" / "summary.md").string()},
                                         {"file_type", "time-log-summary"},
                                         {"date", nullptr},
                                         {"hour", nullptr},
                                         {"client", "A, B"},
                                         {"project", nullptr},
                                         {"category", nullptr},
                                         {"tracked_mins", 90.0},
                                         {"reported_mins", nullptr}}));
    // The handler logs before it publishes, so once the event is here its line is the newest one.
    EXPECT_EQ(log.take().back().rfind("New time log: " + (parsed / "2024" / "summary.md").string(), 0), 0u);
    {
      // The worker is still running, so even this short look needs the lock.
      std::lock_guard lock(events.mu);
      ASSERT_EQ(events.ordered_texts.size(), 1u);
      EXPECT_TRUE(events.ordered_texts[0].starts_with(R"({"path":)")) << events.ordered_texts[0];
    }

    // Saved again: logged as modified, published again.
    auto again = events.next("time-logs-updated");
    // The second save gives 2 hours, hence 120 minutes. The path is already known, which turns the
    // log line from new to modified.
    put_file(parsed / "2024" / "summary.md", "---\ntype: time-log-summary\ntracked_hours: 2\n---\n");
    EXPECT_EQ(again.get()["tracked_mins"], 120.0);
    EXPECT_TRUE(std::ranges::any_of(log.take(), [&](const std::string& l) {
      return l.starts_with("Time log modified: " + (parsed / "2024" / "summary.md").string());
    }));

    // A data file written five times, and a note in its "data" folder: one refresh, after the
    // file has settled. A hidden note and a note without frontmatter publish nothing.
    const auto log_dir = notes / "time-logs";
    put_file(log_dir / "week.md", "start 2024-01-15 09:00\n10:30, did X\n");
    auto refreshed = events.next("timeline-updated");
    // The end time runs from 10:00 to 14:00, so each round differs from the one before and the
    // pass writes the data file again instead of skipping it.
    for (int i = 0; i < 5; ++i) {
      put_file(log_dir / "week.md", "start 2024-01-15 09:00\n1" + std::to_string(i) + ":00, did X\n");
      time_logs_source_pass({log_dir / "week.md"}, log_dir, parsed, 1.0);
    }
    put_file(parsed / "week" / ".hidden.md", "---\ntype: time-data\n---\n");
    put_file(parsed / "week" / "plain.md", "# No frontmatter\n");
    auto data_note = events.next("time-logs-updated");
    // The passes above have made "week/data.json", so this note marks it for a refresh besides
    // publishing its own event.
    put_file(parsed / "week" / "data" / "entry.md", "---\ntype: time-data\nhour: 9\ntracked_mins: 45\n---\n");
    const json entry = data_note.get();
    EXPECT_EQ(entry["hour"], 9);
    EXPECT_EQ(entry["tracked_mins"], 45.0);
    // Waits out both quiet times, so the counts below are taken after the refresh.
    refreshed.get();

    const auto lines = log.lines();
    const std::string data_json = (parsed / "week" / "data.json").string();
    EXPECT_TRUE(
        log.has("Time log .md changed in data/ dir, scheduling debounced data.json update: " + data_json));
    // Five writes and the note in the "data" folder fold into this single update.
    EXPECT_EQ(std::ranges::count(lines, "Processing debounced data.json update: " + data_json), 1);
    EXPECT_TRUE(log.has("Updated 1 time entries from " + data_json));
    EXPECT_TRUE(log.has("Time logs watcher received file event: " +
                        (parsed / "week" / ".hidden.md").string() + " (filename: .hidden.md)"));
    EXPECT_TRUE(log.has("Could not parse time log file " + (parsed / "week" / "plain.md").string() +
                        ": No frontmatter found"));
    // Two saves of the summary and one of the entry; the hidden note and the one without
    // frontmatter add nothing.
    EXPECT_EQ(events.count("time-logs-updated"), 3u);
    EXPECT_EQ(events.count("timeline-updated"), 1u);

    // FIFOs where a note and a data file belong are skipped with a warning, without waiting for
    // a writer; the note saved after them is still published.
    const auto fifo_note = parsed / "pipe" / "index.md", fifo_data = parsed / "pipe" / "data.json";
    auto note_skipped = log.when("Skipping " + fifo_note.string() + ": not a regular file");
    auto data_skipped = log.when("Failed to update time entries from " + fifo_data.string());
    fs::create_directories(fifo_note.parent_path());
    // Opening a FIFO to read normally waits for a writer, and none comes here, so a plain read
    // would block for good.
    ASSERT_EQ(::mkfifo(fifo_note.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifo_data.c_str(), 0600), 0);
    auto after = events.next("time-logs-updated");
    put_file(parsed / "pipe" / "after.md", "---\ntype: time-data\nhour: 8\n---\n");
    // Paths are handled one after another, so a handler stuck on the FIFO note could keep this
    // event from arriving.
    EXPECT_EQ(after.get()["hour"], 8);
    note_skipped.get();
    data_skipped.get();
    // The refresh loop reports the data file's failure by itself, with the reason, after that
    // file's longer quiet time.
    EXPECT_TRUE(log.has("Failed to update time entries from " + fifo_data.string() + ": cannot read " +
                        fifo_data.string() + ": not a regular file"));
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);  // still watching
  }
  // The block's end has destroyed the runtime while the worker was still watching, so an equal
  // count shows that its watching thread was joined.
  EXPECT_EQ(testing::thread_count(), threads_before);
}

}  // namespace
}  // namespace tavrin::workers
