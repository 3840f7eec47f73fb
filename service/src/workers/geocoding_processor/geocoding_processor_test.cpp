/*
 * Runs whole geocoding rounds against a real index, real note files and small shell scripts in the
 * helper's place. Each script gives a chosen kind of answer or failure, and the tests then read
 * the counters, the notes, the cache file and the back-off. State carries over between rounds of
 * one test, which is how the growth of the back-off and the emptying of the queue are seen. The
 * last two tests call the helper function and the filing of answers directly, without an index.
 */
#include "workers/geocoding_processor/geocoding_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>

#include "platform/host.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

constexpr const char* kStockholm =
    R"({"locality":"Stockholm","country":"Sweden","adminArea":"Stockholm","subLocality":null,"error":null})";

// A stand-in helper that reads the request and gives `answer` once for every coordinate in it.
std::string answer_each(const std::string& answer) {
  // grep -c counts lines, not matches, so the commas are first turned into line breaks to put each
  // "latitude" on a line of its own. The loop then prints that many copies with commas between
  // them. The answer stands in single quotes and must not contain one.
  return "n=$(tr ',' '\\n' | grep -c latitude); printf '['; i=0; while [ $i -lt $n ]; do "
         "[ $i -gt 0 ] && printf ','; printf '%s' '" +
         answer + "'; i=$((i+1)); done; printf ']\\n'";
}

// Degrees of latitude for a distance in metres, on the same sphere radius that the place search
// uses: 120 m is about 0.00108 degrees.
double metres_north(double m) {
  return m / 6371000.0 * 180 / 3.14159265358979323846;
}

// Gives each test its own index, notes folder, cache file and worker. Tests queue photos with
// add_photo, choose a script with helper and run one round at a time; worker_ keeps the cache and
// back-off from round to round.
class GeocodingRoundTest : public ::testing::Test {
 protected:
  GeocodingRoundTest() {
    auto index = std::make_shared<services::RegistryIndex>(
        services::testing::open_test_index(tmp_.path(), tmp_.path() / "registry_index.sqlite"));
    index_ = index;
    worker_.registry_index = std::make_shared<RegistryIndexSlotHandle::element_type>();
    utils::block_on(rt_, worker_.registry_index->set(index));
    worker_.notes_dir = tmp_.path() / "Notes";
    worker_.cache_file = tmp_.path() / "scratch" / "photokit" / "geocode-cache.json";
    worker_.transcription_active = std::make_shared<std::atomic<bool>>(false);
    worker_.emit = [this](std::string_view name, const nlohmann::json&) {
      // Rounds run on the runtime's threads, so events are guarded against the test's own reading.
      std::lock_guard lock(mu_);
      events_.emplace_back(name);
    };
  }

  // A photo note taken `minute` minutes past ten (later ones come first in the queue).
  fs::path add_photo(const std::string& name, double lat, double lon, int minute = 0,
                     const std::string& extra = "") {
    fs::path path = tmp_.path() / "Registry" / "me" / "photos" / (name + ".md");
    write_file(path, "---\nstatus: done\nmedia_type: photo\ncaptured_at: 2024-05-01T10:" +
                         (minute < 10 ? "0" : std::string()) + std::to_string(minute) +
                         ":00Z\nlatitude: " + std::to_string(lat) + "\nlongitude: " + std::to_string(lon) +
                         "\n" + extra + "---\n\nA photo.\n");
    // The note is put into the index directly; without this the round would not find it.
    EXPECT_TRUE(services::registry_upsert_item(*index_, path));
    return path;
  }
  void add_place(const std::string& name, double lat, double lon, double radius) {
    write_file(worker_.notes_dir / "life" / "places" / (name + ".md"),
               "---\nname: " + name + "\nlatitude: " + std::to_string(lat) + "\nlongitude: " +
                   std::to_string(lon) + "\nradius_meters: " + std::to_string(radius) + "\n---\n");
  }
  void helper(const std::string& script, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // An explicit limit replaces the one computed from the batch size, so a hanging script fails
    // soon.
    worker_.helper = {{"/bin/sh", "-c", script}, limit};
  }
  GeocodingRound round() { return utils::block_on(rt_, run_geocoding_round(worker_)); }

  tavrin::testing::TempDir tmp_;
  // Has to stand after tmp_, whose path it uses, and before worker_, whose default cache path is
  // worked out from the service folders on construction.
  utils::ScopedServiceFolders folders_{utils::service_folders_under(tmp_.path())};
  utils::Runtime rt_{2};
  std::shared_ptr<services::RegistryIndex> index_;
  GeocodingWorker worker_;
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST_F(GeocodingRoundTest, NamesNotesOncePerCellAndKeepsTheAnswers) {
  const fs::path a = add_photo("a", 59.3, 18.0, 3);
  const fs::path b = add_photo("b", 59.3000004, 18.0000004, 2);  // same cell, a few centimetres away
  const fs::path far = add_photo("far", 59.5, 18.5, 1);
  // Shop is nearer, but at 120 m its radius of 100 m falls short. Home is 150 m away and reaches
  // 200 m, so Home is the expected name.
  add_place("Shop", 59.3 - metres_north(120), 18.0, 100);
  add_place("Home", 59.3 + metres_north(150), 18.0, 200);
  helper(answer_each(kStockholm));

  auto r = round();
  ASSERT_TRUE(r.planned);
  // Three notes but two questions, since a and b share the cell 59300,18000. The counters not
  // listed must be 0; cache_hits is one of them, as the cache was empty when the round was
  // planned.
  EXPECT_EQ(r.counters, (GeocodingCounters{.pending = 3, .written = 3, .asked = 2, .resolved = 2}));
  for (const fs::path& note : {a, b, far}) {
    const std::string text = read_file(note);
    EXPECT_THAT(text, HasSubstr("locality: Stockholm\n")) << text;
    EXPECT_THAT(text, HasSubstr("country: Sweden\n")) << text;
    EXPECT_TRUE(text.ends_with("---\n\nA photo.\n")) << text;
  }
  EXPECT_THAT(read_file(a), HasSubstr("location_name: Home\n"));
  // Far lies over 20 km from both places.
  EXPECT_THAT(read_file(far), Not(HasSubstr("location_name")));
  EXPECT_EQ(load_geocode_cache(worker_.cache_file).entries.size(), 2u);
  {
    std::lock_guard lock(mu_);
    // One event for each note written.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "timeline-updated"), 3);
  }
  // Named notes leave the queue: the next round finds nothing and asks nothing.
  helper("touch '" + (tmp_.path() / "asked").string() + "'; exit 1");
  EXPECT_FALSE(round().planned);
  EXPECT_FALSE(fs::exists(tmp_.path() / "asked"));
}

TEST_F(GeocodingRoundTest, CachedCellsAreWrittenWithoutAskingAndUnchangedNotesAreNotRewritten) {
  const fs::path a = add_photo("a", 59.3, 18.0);
  worker_.cache.entries["59300,18000"] = {"Stockholm", "Sweden"};
  // A helper that fails if called: the note can only get its names from the cache.
  helper("exit 1");
  auto first = round();
  EXPECT_EQ(first.counters, (GeocodingCounters{.pending = 1, .written = 1, .cache_hits = 1}));
  // A note that already reads as the writer would write it is left as it is.
  const std::string written = read_file(a);
  const fs::path twin = add_photo("twin", 59.3, 18.0);
  // Gives the twin the finished text of the first note, so the round finds nothing to change in
  // it.
  write_file(twin, written);
  ASSERT_TRUE(services::registry_upsert_item(*index_, twin));
  // The index row keeps its names, so re-open the queue by clearing them in the index only.
  ASSERT_TRUE(index_->lock().db().exec("UPDATE registry_items SET locality = NULL, country = NULL"));
  auto second = round();
  // Both notes are back in the queue, and both already hold the names.
  EXPECT_EQ(second.counters.unchanged, 2u);
  EXPECT_EQ(second.counters.written, 0u);
}

// The caption contains "---", the mark that also closes the front matter. A rewrite that took it
// for the end would cut the caption or repeat part of the note.
TEST_F(GeocodingRoundTest, CaptionHoldingFenceSurvivesRepeatedRewrites) {
  const fs::path a = add_photo("a", 59.3, 18.0, 0, "caption: Ridge --- summit view\n");
  worker_.cache.entries["59300,18000"] = {"Stockholm", "Sweden"};
  helper("exit 1");
  ASSERT_EQ(round().counters.written, 1u);
  const std::string first = read_file(a);
  // The first "caption:" must be the start of the whole, unbroken line.
  EXPECT_EQ(first.find("caption: Ridge --- summit view\n"), first.find("caption:")) << first;
  EXPECT_TRUE(first.ends_with("---\n\nA photo.\n")) << first;
  // First and last occurrence are the same, so the body was not duplicated.
  EXPECT_EQ(first.find("A photo."), first.rfind("A photo.")) << first;

  // A second naming writes the note again; only the new names may differ.
  worker_.cache.entries["59300,18000"] = {"Uppsala", "Sverige"};
  ASSERT_TRUE(index_->lock().db().exec("UPDATE registry_items SET locality = NULL, country = NULL"));
  ASSERT_EQ(round().counters.written, 1u);
  std::string second = read_file(a);
  // Puts the old names back in place of the new ones; if the texts are then equal, the second
  // rewrite changed nothing else.
  for (auto [now, before] : {std::pair{"Uppsala", "Stockholm"}, std::pair{"Sverige", "Sweden"}}) {
    const auto at = second.find(now);
    ASSERT_NE(at, std::string::npos) << second;
    second.replace(at, std::string_view(now).size(), before);
  }
  EXPECT_EQ(second, first);
}

TEST_F(GeocodingRoundTest, FailingHelpersBackOffFrom60To1800AndAnsweringResets) {
  add_photo("a", 59.3, 18.0, 2);
  add_photo("b", 48.85, 2.35, 1);
  struct Case {
    const char* name;
    std::string script;
  };
  // Four ways to fail: a bad exit status, one answer for two questions, output that is not JSON,
  // and no answer in time. The scripts first read their input to the end, so the request is taken
  // in before they fail.
  const Case failures[] = {
      {"exit code", "cat >/dev/null; echo '  down  ' >&2; exit 3"},
      {"one answer short", "cat >/dev/null; printf '[%s]' '" + std::string(kStockholm) + "'"},
      {"unreadable", "cat >/dev/null; printf 'not json'"},
      {"too slow", "cat >/dev/null; exec sleep 30"},
  };
  // Seven rounds go through the four failures in turn. The value doubles up to 960, then 1920 is
  // cut to 1800, and the last round shows that it stays there.
  const std::uint64_t expected[] = {60, 120, 240, 480, 960, 1800, 1800};
  int turn = 0;
  for (std::uint64_t backoff : expected) {
    const Case& c = failures[turn++ % std::size(failures)];
    // Only the sleeping script gets the short limit of 1 s, well under its 30 s of sleep.
    helper(c.script, std::chrono::milliseconds(c.name == std::string("too slow") ? 1000 : 30000));
    auto r = round();
    // The kind of failure makes no difference to the counters: both cells count as unavailable.
    EXPECT_EQ(r.counters, (GeocodingCounters{.pending = 2, .asked = 2, .unavailable = 2})) << c.name;
    EXPECT_EQ(worker_.backoff_secs, backoff) << c.name;
    EXPECT_FALSE(r.throttle_pause);
  }
  // Saving follows only a usable list of answers, so no failed round has created the file.
  EXPECT_FALSE(fs::exists(worker_.cache_file));
  helper(answer_each(kStockholm));
  auto r = round();
  EXPECT_EQ(r.counters.resolved, 2u);
  EXPECT_EQ(worker_.backoff_secs, 0u);
}

TEST_F(GeocodingRoundTest, ThrottledAnswersPauseUnnameableOnesAreKeptOthersAreAskedAgain) {
  add_photo("throttled", 10, 10, 3);
  add_photo("nameless", 20, 20, 2);
  add_photo("broken", 30, 30, 1);
  // Answers go by position, and the queue puts later photos first: minute 3 is throttled, minute 2
  // has no result and minute 1 meets another error.
  helper(
      R"(cat >/dev/null; printf '[{"error":"Too many requests: RATE exceeded"},{"error":"No Result here"},)"
      R"({"error":"network down"}]')");
  auto r = round();
  // The cell without a result shows in none of the outcome counters; only its cache entry below
  // tells of it.
  EXPECT_EQ(r.counters, (GeocodingCounters{.pending = 3, .asked = 3, .throttled = 1, .unavailable = 1}));
  EXPECT_EQ(worker_.backoff_secs, 60u);  // unavailable and nothing resolved: back off, no pause
  EXPECT_FALSE(r.throttle_pause);
  auto cache = load_geocode_cache(worker_.cache_file);
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_TRUE(place_is_unnameable(cache.entries.at("20000,20000")));

  // The unnameable cell stays out of the queue; a throttled-only round pauses.
  helper(R"(cat >/dev/null; printf '[{"error":"throttled"},{"error":"Throttled"}]')");
  // Two answers suffice because the nameless photo is no longer pending. With nothing unavailable,
  // the back-off of 60 from the round before falls to 0, which lets the pause take effect.
  auto next = round();
  EXPECT_EQ(next.counters, (GeocodingCounters{.pending = 2, .asked = 2, .throttled = 2}));
  EXPECT_EQ(worker_.backoff_secs, 0u);
  EXPECT_TRUE(next.throttle_pause);
}

TEST_F(GeocodingRoundTest, StandsAsideForTranscriptionsAndLiveNoteLocks) {
  // The lock line names this host and this test's own process, which is running, so the note
  // counts as in use.
  const fs::path busy = add_photo(
      "busy", 59.3, 18.0, 1,
      "lock: " + platform::host_name().value_or("unknown") + ":" + std::to_string(::getpid()) + ":1\n");
  const std::string before = read_file(busy);
  const fs::path marker = tmp_.path() / "asked";
  // Leaves a mark and also answers properly, because the second round does get as far as asking.
  helper("touch '" + marker.string() + "'; " + answer_each(kStockholm));
  worker_.transcription_active->store(true);
  EXPECT_FALSE(round().planned);
  EXPECT_FALSE(fs::exists(marker));

  worker_.transcription_active->store(false);
  auto r = round();
  EXPECT_TRUE(r.planned);
  // A note in use is neither written nor counted as unchanged; it stays pending.
  EXPECT_EQ(r.counters.written + r.counters.unchanged, 0u);
  EXPECT_EQ(read_file(busy), before);
}

TEST(GeocodeHelperCall, TimeLimitGrowsWithTheBatchAndCountsMustMatch) {
  EXPECT_EQ(helper_time_limit(1), std::chrono::seconds(60));
  EXPECT_EQ(helper_time_limit(200), std::chrono::seconds(108));
  std::vector<CoordKey> keys;
  for (int i = 1; i <= 200; ++i) keys.push_back({i, i});
  // sed removes the first object and its comma from the list, so 200 questions get 199 answers.
  // The match ends at the first closing brace, which works because the answer holds no nested
  // object.
  GeocodeHelper short_one{{"/bin/sh", "-c", "{ " + answer_each(kStockholm) + "; } | sed 's/^\\[[^}]*},/[/'"},
                          std::nullopt};
  auto r = ask_geocode_helper(short_one, keys);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().to_string(),
      "geocode-batch answered about 199 coordinates, 200 were asked — refusing to align them by position");
  GeocodeHelper failing{{"/bin/sh", "-c", "cat >/dev/null; echo ' no table ' >&2; exit 2"}, std::nullopt};
  // The blanks and the line break around the script's message are trimmed. The doubled "exited
  // exit code" comes from joining the fixed text with the status text.
  EXPECT_EQ(ask_geocode_helper(failing, keys).error().to_string(),
            "geocode-batch exited exit code: 2: no table");
  GeocodeHelper slow{{"/bin/sh", "-c", "exec sleep 30"}, std::chrono::milliseconds(300)};
  // The limit of 300 ms is reported in whole seconds, hence 0.
  EXPECT_EQ(ask_geocode_helper(slow, {{1, 1}}).error().to_string(), "geocode-batch did not answer within 0s");
}

TEST(GeocodeAnswers, ErrorTextsAreReadInAnyCase) {
  GeocodeCache cache;
  GeocodingCounters counters;
  std::vector<CoordKey> keys{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
  std::vector<utils::GeocodeResult> answers(6);
  answers[0].error = "Generated too fast";  // "rate" inside a word is no rate limit
  answers[1].error = "THROTTLED";
  answers[2].error = "no RESULT";
  answers[2].country = "Land";
  answers[3].country = "  ";  // blank: kept, not resolved
  answers[4].locality = "Town";
  answers[5].error = "Rate limit exceeded";
  apply_geocode_answers(keys, answers, cache, counters);
  // The third to fifth answers are cached, but only "Town" counts as resolved: the third carries
  // an error and the fourth a blank name.
  EXPECT_EQ(counters, (GeocodingCounters{.resolved = 1, .throttled = 2, .unavailable = 1}));
  EXPECT_EQ(cache.entries.size(), 3u);
  // A name that comes with a no-result error is kept as it was given.
  EXPECT_EQ(cache.entries.at("3,3"), (Place{std::nullopt, "Land"}));
  EXPECT_TRUE(place_is_unnameable(cache.entries.at("4,4")));
}

}  // namespace
}  // namespace tavrin::workers
