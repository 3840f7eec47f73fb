/*
 * Runs the wake-up store against a scratch vault on the real file system and checks both what its
 * calls return and what they leave in the folder. Requests go through create_wakeup with one fixed
 * clock, while records that need a chosen id or time are saved directly or written as raw JSON.
 * Results are then read back through load_wakeups or as exact file bytes, and warnings are
 * captured from the log. Later steps in a test often build on files left by earlier ones, so their
 * order matters. The brief's wording is checked on records in memory alone.
 */
#include "services/wakeups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <set>
#include <thread>

#include "services/wakeup_files.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using ::tavrin::testing::read_file;
using ::tavrin::testing::write_file;

// Ids keep the seconds and created_at does not: this moment gives "w-20261030-081542-<n>" and
// "2026-10-30T08:15".
const timefmt::DateTime kCreatedNow{{2026, 10, 30}, 8, 15, 42};

timefmt::DateTime wall(int y, int mo, int d, int h, int mi, int s = 0) {
  return {{y, mo, d}, h, mi, s};
}

// A scratch vault with its edition dot-folder.
class WakeupStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return wakeups_folder(vault_); }
  fs::path file_of(const std::string& id) const { return folder() / (id + ".json"); }

  // The clock is the same for each call, so wake-ups made in one test share their id stem and
  // differ in the last number alone. With the default empty `maps`, a request that names a map is
  // refused.
  Result<Wakeup> create(WakeupRequest r, const std::vector<std::string>& maps = {}) const {
    return create_wakeup(vault_, kOwnRound, r, kCreatedNow, maps);
  }
  // The smallest request that passes every check. Its fields are views, so a text put in by a test
  // must outlive the create call; the literals here live as long as the program.
  static WakeupRequest asked(std::string_view at = "2026-11-02T09:00") {
    WakeupRequest r;
    r.at = at;
    r.instruction = "Check the bills";
    return r;
  }
  // A wake-up as a hand or another program left it in the folder.
  Wakeup stored(std::string id, timefmt::DateTime at, WakeupRepeat repeat) const {
    Wakeup w;
    w.id = std::move(id);
    w.at = WakeupTime{at};
    w.repeat = repeat;
    w.cadence = "money-round";
    w.instruction = "Look";
    w.created_at = "2026-02-01T10:00";
    // Saving directly skips the checks and the id choice of create_wakeup, so a test can pick the
    // id and a time long past. A failed save marks the test as failed but still returns the
    // record.
    EXPECT_TRUE(save_wakeup(vault_, w));
    return w;
  }
  // Keeps the order load_wakeups gives, so a comparison with a list checks the sorting as well as
  // the contents.
  std::vector<std::string> loaded_ids() const {
    std::vector<std::string> ids;
    for (const auto& w : load_wakeups(vault_)) ids.push_back(w.id);
    return ids;
  }

  ::tavrin::testing::TempDir dir_;
  // Must stay declared after dir_, since members are initialised in that order and this path is
  // built from it. Only the path is made here, not the folder.
  fs::path vault_ = dir_.path() / "vault";
};

// One request with its outcome. `check` looks at the returned record and may be left empty when
// being accepted is all that matters; it is not called for a refusal.
struct CreateCase {
  WakeupRequest request;
  std::string error;  // empty: created
  std::function<void(const Wakeup&)> check = {};
};

TEST_F(WakeupStoreTest, CreateChecksEachFieldInOrderAndStoresItTrimmed) {
  // These texts are declared before the table because the requests hold views of them: a temporary
  // string would be gone by the time the loop runs.
  const std::string at_most(2000, 'x');
  std::string accented;
  // "é" takes two bytes in UTF-8, so this text is 2000 characters in 4000 bytes; a limit counted
  // in bytes would refuse it.
  for (int i = 0; i < 2000; ++i) accented += "é";  // counted as characters, not bytes
  // One character past the limit, at 2001, so together with the two texts above it pins the exact
  // boundary.
  const std::string over = accented + "e";
  // Takes the request by value and returns the edited copy, which lets a table row change a single
  // field of asked() in place.
  auto with = [](WakeupRequest r, auto edit) {
    edit(r);
    return r;
  };
  // Refusals quote `at` and `repeat` as they were given, spaces included, but the cadence after
  // trimming: " sometimes " comes back as `sometimes`. Inner spaces are not folded, so "every
  // day" with two spaces is refused while " Every WEEK " is read as weekly.
  const CreateCase cases[] = {
      {asked(" 2026-11-02 "), "", [](const Wakeup& w) { EXPECT_EQ(w.at.wall, wall(2026, 11, 2, 9, 0)); }},
      {asked("\t2026-11-02T17:45\n"), "",
       [](const Wakeup& w) { EXPECT_EQ(w.at.wall, wall(2026, 11, 2, 17, 45)); }},
      {asked("2026-11-02T09:00:00"),
       "`at: 2026-11-02T09:00:00` is not a local time like 2026-11-02T09:00 (or a date, "
       "which wakes at 09:00)"},
      {asked(" tomorrow "),
       "`at:  tomorrow ` is not a local time like 2026-11-02T09:00 (or a date, which wakes at 09:00)"},
      {with(asked(), [](auto& r) { r.repeat = " Every WEEK "; }), "",
       [](const Wakeup& w) { EXPECT_EQ(w.repeat, WakeupRepeat::weekly); }},
      {with(asked(), [](auto& r) { r.repeat = "month"; }), "",
       [](const Wakeup& w) { EXPECT_EQ(w.repeat, WakeupRepeat::monthly); }},
      {with(asked(), [](auto& r) { r.repeat = "NONE"; }), "",
       [](const Wakeup& w) { EXPECT_EQ(w.repeat, WakeupRepeat::once); }},
      {asked(), "", [](const Wakeup& w) { EXPECT_EQ(w.repeat, WakeupRepeat::once); }},
      {with(asked(), [](auto& r) { r.repeat = " fortnightly"; }),
       "`repeat:  fortnightly` is once, daily, weekly or monthly"},
      {with(asked(), [](auto& r) { r.repeat = "every  day"; }),
       "`repeat: every  day` is once, daily, weekly or monthly"},
      {with(asked(), [](auto& r) { r.cadence = " Daily "; }), "",
       [](const Wakeup& w) { EXPECT_EQ(w.cadence, "daily"); }},
      {with(asked(), [](auto& r) { r.cadence = "Money_Round"; }), "",
       [](const Wakeup& w) { EXPECT_EQ(w.cadence, "money_round"); }},
      {with(asked(), [](auto& r) { r.cadence = " sometimes "; }),
       "`cadence: sometimes` is not a round this app runs"},
      {asked(), "", [](const Wakeup& w) { EXPECT_EQ(w.cadence, "money-round"); }},
      {with(asked(), [](auto& r) { r.map = " acme "; }), "",
       [](const Wakeup& w) { EXPECT_EQ(w.map, "acme"); }},
      {with(asked(), [](auto& r) { r.map = "  "; }), "",
       [](const Wakeup& w) { EXPECT_EQ(w.map, std::nullopt); }},
      {with(asked(), [](auto& r) { r.map = "other"; }), "no map `other` in this vault"},
      {with(asked(), [](auto& r) { r.map = "../acme"; }), "no map `../acme` in this vault"},
      {with(asked(), [](auto& r) { r.map = ".hidden"; }), "no map `.hidden` in this vault"},
      {with(asked(), [&](auto& r) { r.instruction = at_most; }), ""},
      {with(asked(), [&](auto& r) { r.instruction = accented; }), ""},
      {with(asked(), [&](auto& r) { r.instruction = over; }),
       "the instruction is over 2000 characters: write the detail into the vault and say where"},
      {with(asked(), [](auto& r) { r.instruction = " \n\u3000 "; }),
       "a wake-up needs the words the round wakes up to: what to do, and why"},
      {with(asked(),
            [](auto& r) {
              r.instruction = "  Pay the rent \n";
              r.created_by = " dreamer:money-round ";
            }),
       "",
       [](const Wakeup& w) {
         EXPECT_EQ(w.instruction, "Pay the rent");
         EXPECT_EQ(w.created_by, "dreamer:money-round");
         EXPECT_EQ(w.created_at, "2026-10-30T08:15");
         EXPECT_EQ(w.last_fired, std::nullopt);
       }},
      {with(asked(), [](auto& r) { r.created_by = " "; }), "",
       [](const Wakeup& w) { EXPECT_EQ(w.created_by, std::nullopt); }},
      // The first failing check wins: a bad time before a bad repeat, cadence or instruction.
      {with(asked("x"),
            [](auto& r) {
              r.repeat = "x";
              r.cadence = "x";
              r.instruction = "";
            }),
       "`at: x` is not a local time like 2026-11-02T09:00 (or a date, which wakes at 09:00)"},
      {with(asked(),
            [](auto& r) {
              r.cadence = "x";
              r.map = "x";
              r.instruction = "";
            }),
       "`cadence: x` is not a round this app runs"},
  };
  // ".hidden" and "../acme" are listed as known on purpose: their refusal then has to come from
  // the form of the name, not from a missing entry as with "other".
  const std::vector<std::string> maps{"acme", ".hidden", "../acme"};
  for (const auto& c : cases) {
    // Accepted rows stay in the vault for the rest of the loop, so a refusal is checked against
    // the count just before it and not against zero.
    const auto before = loaded_ids().size();
    auto made = create(c.request, maps);
    const std::string label = std::string(c.request.at) + " / " + std::string(c.request.repeat) + " / " +
                              std::string(c.request.cadence) + " / " +
                              std::string(c.request.map.value_or("-"));
    if (!c.error.empty()) {
      ASSERT_FALSE(made) << label;
      EXPECT_EQ(made.error().to_string(), c.error) << label;
      EXPECT_EQ(loaded_ids().size(), before) << label;
      continue;
    }
    // The message is built only when the assertion fails, so error() is not asked of a successful
    // result.
    ASSERT_TRUE(made) << label << ": " << made.error().to_string();
    if (c.check) c.check(*made);
    // What was returned is what a later load reads.
    const auto all = load_wakeups(vault_);
    // Looked up by id because the folder also holds the wake-ups of the earlier accepted rows.
    const auto it = std::find_if(all.begin(), all.end(), [&](const Wakeup& w) { return w.id == made->id; });
    ASSERT_NE(it, all.end()) << label;
    EXPECT_EQ(*it, *made) << label;
  }
}

TEST_F(WakeupStoreTest, IdsCountUpWithinOneSecondAndTheFileFormIsExact) {
  EXPECT_FALSE(fs::exists(vault_ / ".quobel"));  // a refusal or a load makes no folder
  load_wakeups(vault_);
  EXPECT_FALSE(fs::exists(vault_ / ".quobel"));

  // A bare date with spaces and a full time both lead to 09:00 on 2 November; the two ids differ
  // only because number 1 is taken by the time of the second call.
  auto one = create(asked(" 2026-11-02 "));
  auto two = create(asked());
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->id, "w-20261030-081542-1");
  EXPECT_EQ(two->id, "w-20261030-081542-2");
  // A free number below a taken one is used first.
  ASSERT_TRUE(delete_wakeup(vault_, one->id));
  // With 1 deleted and 2 still present, the search starts from 1 again and does not continue from
  // the highest number.
  auto three = create(asked());
  ASSERT_TRUE(three);
  EXPECT_EQ(three->id, "w-20261030-081542-1");

  // The whole text is compared, so this fixes the key order, the two-space indent and the missing
  // final newline. Fields without a value (map, created_by, last_fired) are left out and not
  // written as null.
  EXPECT_EQ(read_file(file_of(two->id)),
            "{\n"
            "  \"id\": \"w-20261030-081542-2\",\n"
            "  \"at\": \"2026-11-02T09:00\",\n"
            "  \"repeat\": \"once\",\n"
            "  \"cadence\": \"money-round\",\n"
            "  \"instruction\": \"Check the bills\",\n"
            "  \"created_at\": \"2026-10-30T08:15\"\n"
            "}");
  auto full = asked();
  full.map = "acme";
  full.created_by = "the person \"Ann\"";
  // The line break and the quotes must come out escaped in the JSON, while the dash and the
  // accented letters stay as plain UTF-8.
  full.instruction = "Line one\nline two — ünïcode";
  auto made = create(full, {"acme"});
  ASSERT_TRUE(made);
  EXPECT_EQ(read_file(file_of(made->id)),
            "{\n"
            "  \"id\": \"w-20261030-081542-3\",\n"
            "  \"at\": \"2026-11-02T09:00\",\n"
            "  \"repeat\": \"once\",\n"
            "  \"cadence\": \"money-round\",\n"
            "  \"map\": \"acme\",\n"
            "  \"instruction\": \"Line one\\nline two — ünïcode\",\n"
            "  \"created_at\": \"2026-10-30T08:15\",\n"
            "  \"created_by\": \"the person \\\"Ann\\\"\"\n"
            "}");
  EXPECT_EQ(wakeup_file_path(vault_, made->id), file_of(made->id));
  EXPECT_EQ(wakeup_file_path(vault_, "../../Notes/x"), std::nullopt);
}

// Two callers in the same second (the service and an agent's tool are two processes) each get a
// wake-up of their own, and neither is told of one that was not kept.
TEST_F(WakeupStoreTest, CallersInTheSameSecondEachGetTheirOwnWakeup) {
  constexpr int kPairs = 100;
  // Both threads wait here before each round, so their create calls start together and compete for
  // the same next number; without it one thread could finish long before the other.
  std::barrier pair(2);
  std::vector<Result<Wakeup>> made[2];
  auto caller = [&](int side) {
    for (int round = 0; round < kPairs; ++round) {
      pair.arrive_and_wait();
      auto request = asked();
      // Held in a named string because the request only views it, and it must live until create
      // returns. The words differ per side and round, so a file overwritten by the other caller
      // would show.
      const std::string words = "Caller " + std::to_string(side) + " round " + std::to_string(round);
      request.instruction = words;
      // Each thread appends to its own vector, so the results need no lock; they are read after
      // the join.
      made[side].push_back(create(request));
    }
  };
  std::thread other(caller, 1);
  // This thread plays side 0 itself. The barrier expects two arrivals per round, so both sides
  // must run the same number of rounds or one would wait forever.
  caller(0);
  other.join();

  std::set<std::string> ids;
  for (const auto& side : made)
    for (const auto& wakeup : side) {
      ASSERT_TRUE(wakeup) << wakeup.error().to_string();
      ids.insert(wakeup->id);
      // What the caller was told is what the file holds.
      EXPECT_EQ(read_file(file_of(wakeup->id)), wakeup_json_text(*wakeup)) << wakeup->id;
    }
  // The set drops duplicates, so 2 * 100 = 200 entries prove that no id was handed out twice.
  EXPECT_EQ(ids.size(), 2u * kPairs);
  std::set<std::string> files;
  // The folder is listed directly because load_wakeups passes over names that are not wake-ups,
  // which would hide a leftover temporary file.
  for (const auto& entry : fs::directory_iterator(folder())) files.insert(entry.path().filename().string());
  std::set<std::string> expected;
  for (const auto& id : ids) expected.insert(id + ".json");
  EXPECT_EQ(files, expected);  // no temporary file stays either
}

TEST_F(WakeupStoreTest, LoadReadsOnlyWakeupFilesSortedAndWarnsOfEachBadOneEveryTime) {
  // The first two share their `at`, so the id decides: "-10" comes before "-2" because bytes are
  // compared and '1' is below '2'. The third has the earliest id but the latest `at`, so it must
  // come last.
  stored("w-20260301-090000-2", wall(2026, 3, 1, 9, 0), WakeupRepeat::once);
  stored("w-20260301-090000-10", wall(2026, 3, 1, 9, 0), WakeupRepeat::once);
  stored("w-20260101-090000-1", wall(2026, 4, 1, 7, 0), WakeupRepeat::daily);
  stored("w-20260201-090000-1", wall(2026, 2, 1, 7, 0), WakeupRepeat::weekly);
  const std::string copy = read_file(file_of("w-20260201-090000-1"));
  // The content is that of a readable wake-up, so these four files can be passed over for their
  // names alone, and they must not cause a warning either.
  write_file(folder() / "notes.txt", copy);
  write_file(folder() / "x.JSON", copy);
  write_file(folder() / "promised-steps.json", copy);
  write_file(folder() / ".w-1.json.tmp", copy);
  // This name does have the form of a wake-up file, but the JSON breaks off, so it is the one file
  // that earns a warning.
  write_file(folder() / "w-20260101-000000-9.json", "{\"id\": ");

  ::tavrin::testing::LogLines log("tavrin::services::wakeup_files", log::Level::warn);
  const std::vector<std::string> order{"w-20260201-090000-1", "w-20260301-090000-10", "w-20260301-090000-2",
                                       "w-20260101-090000-1"};
  EXPECT_EQ(loaded_ids(), order);
  // The second load is there for the log: a warning remembered from the first load and not
  // repeated would leave one line instead of two.
  EXPECT_EQ(loaded_ids(), order);
  const std::string bad = "Wake-up " + (folder() / "w-20260101-000000-9.json").string() + " does not read: ";
  const auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with(bad) && lines[1] == lines[0]) << lines[0];

  // An unreadable file counts as no wake-up: the deletion is refused and the broken file stays
  // where it is for a person to look at.
  auto gone = delete_wakeup(vault_, "w-20260101-000000-9");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().to_string(), "no wake-up `w-20260101-000000-9` on this PC");
  EXPECT_TRUE(fs::exists(folder() / "w-20260101-000000-9.json"));
  // The id is not trimmed, unlike the texts of a create request, so a leading space makes it a
  // different id.
  EXPECT_EQ(delete_wakeup(vault_, " w-20260301-090000-2").error().to_string(),
            "no wake-up ` w-20260301-090000-2` on this PC");

  auto removed = delete_wakeup(vault_, "w-20260301-090000-2");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->at.wall, wall(2026, 3, 1, 9, 0));
  EXPECT_FALSE(fs::exists(file_of("w-20260301-090000-2")));
  EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
}

// `at` is the stored time and `now` the moment the round started; `next` is the `at` expected in
// the file afterwards.
struct FiringCase {
  std::string name;
  WakeupRepeat repeat;
  timefmt::DateTime at, now;
  std::optional<timefmt::DateTime> next;  // none: the file is gone
};

TEST_F(WakeupStoreTest, AFiringMovesARepeatingWakeupPastNowAndRemovesTheRest) {
  // The next time must be strictly after `now`: daily from 1 March 09:00, fired on 4 March at
  // 10:00:12, skips the 2nd, 3rd and 4th and lands on the 5th, and a firing at exactly 09:00 moves
  // to the next day. Monthly steps clamp to the month's end and then continue from the stored day:
  // 31 January gives 28 February, and a record stored at 28 February gives 28 March, not the 31st.
  const FiringCase cases[] = {
      {"missed days are not made up", WakeupRepeat::daily, wall(2026, 3, 1, 9, 0),
       wall(2026, 3, 4, 10, 0, 12), wall(2026, 3, 5, 9, 0)},
      {"fired on the minute", WakeupRepeat::daily, wall(2026, 3, 1, 9, 0), wall(2026, 3, 1, 9, 0),
       wall(2026, 3, 2, 9, 0)},
      {"seven days on", WakeupRepeat::weekly, wall(2026, 3, 25, 9, 30), wall(2026, 3, 25, 9, 31),
       wall(2026, 4, 1, 9, 30)},
      {"a shorter month takes its last day", WakeupRepeat::monthly, wall(2026, 1, 31, 8, 0),
       wall(2026, 1, 31, 8, 0), wall(2026, 2, 28, 8, 0)},
      {"the clamped day is kept", WakeupRepeat::monthly, wall(2026, 2, 28, 8, 0), wall(2026, 2, 28, 8, 0, 1),
       wall(2026, 3, 28, 8, 0)},
      {"a leap year's February", WakeupRepeat::monthly, wall(2027, 12, 31, 8, 0), wall(2028, 1, 31, 8, 0),
       wall(2028, 2, 29, 8, 0)},
      {"once", WakeupRepeat::once, wall(2026, 3, 1, 9, 0), wall(2026, 3, 1, 9, 5), std::nullopt},
      {"a month past the calendar", WakeupRepeat::monthly, wall(timefmt::kMaxYear, 12, 1, 8, 0),
       wall(timefmt::kMaxYear, 12, 1, 8, 0), std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every row gets an id of its own, so files of earlier rows stay beside the current one and
    // the first can still be read after the loop.
    const std::string id = "w-20260101-000000-" + std::to_string(++n);
    Wakeup w = stored(id, c.at, c.repeat);
    // Set and saved again so that the comparison below also shows that an optional field survives
    // the rewrite.
    w.created_by = "agent";
    ASSERT_TRUE(save_wakeup(vault_, w));
    ASSERT_TRUE(record_wakeup_fired(vault_, w, c.now)) << c.name;
    if (!c.next) {
      EXPECT_FALSE(fs::exists(file_of(id))) << c.name;
      continue;
    }
    const auto all = load_wakeups(vault_);
    const auto it = std::find_if(all.begin(), all.end(), [&](const Wakeup& x) { return x.id == id; });
    ASSERT_NE(it, all.end()) << c.name;
    // Starts from the record before the firing, so any field other than `at` and last_fired that
    // changed would fail the comparison.
    Wakeup expected = w;
    expected.at = WakeupTime{*c.next};
    // The seconds are left at zero: a round started at 10:00:12 is recorded as 10:00.
    expected.last_fired = WakeupTime{{c.now.date, c.now.hour, c.now.minute}};  // kept to the minute
    EXPECT_EQ(*it, expected) << c.name;
  }
  EXPECT_THAT(read_file(file_of("w-20260101-000000-1")),
              HasSubstr("\"last_fired\": \"2026-03-04T10:00\"\n}"));
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

TEST_F(WakeupStoreTest, AFiringRewritesOnlyTheKnownKeysAndNeverBringsBackACancelledWakeup) {
  const std::string id = "w-20260301-090000-1";
  // Valid although made by hand: null stands for an absent optional field, created_at may be any
  // text, and the unknown key does not stop the file from reading.
  write_file(file_of(id), R"({"id": "w-20260301-090000-1", "at": "2026-03-01T09:00", "repeat": "daily",
    "cadence": "money-round", "map": null, "instruction": "Look", "created_at": "made by hand",
    "colour": "blue", "last_fired": null})");
  auto loaded = load_wakeups(vault_);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].map, std::nullopt);
  ASSERT_TRUE(record_wakeup_fired(vault_, loaded[0], wall(2026, 3, 1, 9, 0, 30)));
  const std::string rewritten = read_file(file_of(id));
  // The rewrite is built from the record and not from the old text, so the unknown key is lost and
  // the null map is left out.
  EXPECT_THAT(rewritten, Not(HasSubstr("colour")));
  EXPECT_THAT(rewritten, Not(HasSubstr("map")));
  EXPECT_THAT(rewritten, HasSubstr("\"at\": \"2026-03-02T09:00\""));

  // Cancelled between the pass's load and its record: it stays cancelled, and no temporary
  // file is left behind.
  loaded = load_wakeups(vault_);
  ASSERT_TRUE(delete_wakeup(vault_, id));
  // The call gets the record loaded before the deletion. It reports success, since a cancelled
  // wake-up is no error, and the empty folder below shows that nothing was written back.
  EXPECT_TRUE(record_wakeup_fired(vault_, loaded[0], wall(2026, 3, 2, 9, 0)));
  EXPECT_TRUE(fs::is_empty(folder()));
  // The same for a one-off: there is nothing left to remove.
  Wakeup once = stored("w-20260301-090000-2", wall(2026, 3, 1, 9, 0), WakeupRepeat::once);
  ASSERT_TRUE(delete_wakeup(vault_, once.id));
  EXPECT_TRUE(record_wakeup_fired(vault_, once, wall(2026, 3, 2, 9, 0)));
}

TEST_F(WakeupStoreTest, AnIdThatIsNotItsFileNameNeverNamesAPath) {
  // From the wakeups folder, "../../Notes/x" climbs out of both folders into the vault's Notes.
  // Both spellings exist, with and without ".json", so a path made from the id either way would
  // hit a file whose text is checked at the end.
  write_file(vault_ / "Notes" / "x.json", "the person's note");
  write_file(vault_ / "Notes" / "x", "another note");
  // The ids a hand or a peer could write: a way out of the folder, and another wake-up's name.
  write_file(file_of("w-20260301-090000-1"),
             R"({"id": "../../Notes/x", "at": "2026-03-01T09:00", "repeat": "daily", "cadence": "money-round",
                 "instruction": "Look", "created_at": "t"})");
  write_file(
      file_of("w-20260301-090000-2"),
      R"({"id": "w-20260301-090000-3", "at": "2026-03-01T09:00", "repeat": "once", "cadence": "money-round",
                 "instruction": "Look", "created_at": "t"})");
  ::tavrin::testing::LogLines log("tavrin::services::wakeup_files", log::Level::warn);
  EXPECT_TRUE(load_wakeups(vault_).empty());
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                "Wake-up " + file_of("w-20260301-090000-1").string() +
                    " does not read: the id \"../../Notes/x\" is not a wake-up id matching the file's name",
                "Wake-up " + file_of("w-20260301-090000-2").string() +
                    " does not read: the id \"w-20260301-090000-3\" is not a wake-up id matching the "
                    "file's name",
            }));
  EXPECT_FALSE(delete_wakeup(vault_, "../../Notes/x"));

  // The operations given such a record refuse it before they touch a file.
  Wakeup escaping;
  // Built in memory, this record never passed the id check made on loading, so the save and the
  // firing have to check the id themselves.
  escaping.id = "../../Notes/x";
  escaping.at = WakeupTime{wall(2026, 3, 1, 9, 0)};
  escaping.repeat = WakeupRepeat::daily;
  EXPECT_EQ(save_wakeup(vault_, escaping).error().to_string(), "`../../Notes/x` is not a wake-up id");
  EXPECT_FALSE(record_wakeup_fired(vault_, escaping, wall(2026, 3, 4, 9, 0)));
  // Tried as well as daily because the two take different ways: a repeating wake-up is rewritten,
  // a one-off is removed.
  escaping.repeat = WakeupRepeat::once;
  EXPECT_FALSE(record_wakeup_fired(vault_, escaping, wall(2026, 3, 4, 9, 0)));
  // Each breaks the form in one way: a date of seven digits, no number at the end, a path after
  // the number, a capital W, a time of seven digits, and a full-width 2 that is a digit in Unicode
  // but not in ASCII.
  for (const char* id : {"w-2026030-090000-1", "w-20260301-090000-", "w-20260301-090000-1/../x",
                         "W-20260301-090000-1", "w-20260301-0900001-1", "w-２0260301-090000-1"})
    EXPECT_FALSE(is_wakeup_id(id)) << id;
  EXPECT_TRUE(is_wakeup_id("w-20260301-090000-123"));

  EXPECT_EQ(read_file(vault_ / "Notes" / "x.json"), "the person's note");
  EXPECT_EQ(read_file(vault_ / "Notes" / "x"), "another note");
  // Refusing a record leaves its file in place, and the id written inside the second file does not
  // bring a file of that name into being.
  EXPECT_TRUE(fs::exists(file_of("w-20260301-090000-1")));
  EXPECT_FALSE(fs::exists(file_of("w-20260301-090000-3")));
}

TEST_F(WakeupStoreTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  Wakeup w = stored("w-20260301-090000-1", wall(2026, 3, 1, 9, 0), WakeupRepeat::daily);
  // A folder in the file's place: the move cannot happen.
  const std::string id = "w-20260301-090000-2";
  // A rename cannot put a file over a directory, so the save fails at its last step, after the
  // temporary file was made; that is the moment when cleaning up matters.
  fs::create_directories(file_of(id) / "inside");
  w.id = id;
  auto failed = save_wakeup(vault_, w);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().to_string(), HasSubstr("(os error")) << failed.error().to_string();
  EXPECT_TRUE(fs::is_directory(file_of(id) / "inside"));
  const std::vector<fs::path> entries{fs::directory_iterator(folder()), fs::directory_iterator()};
  EXPECT_EQ(entries.size(), 2u) << ::testing::PrintToString(entries);  // the first file and the folder
  // A leftover temporary file of an earlier crash is replaced, even a link planted there.
  write_file(dir_.path() / "outside", "keep");
  // The link has the name of a temporary file for this id. Opening it for writing would follow the
  // link and overwrite "outside", so the unchanged text there proves that the link was not written
  // through.
  fs::create_symlink(dir_.path() / "outside", folder() / ".w-20260301-090000-1.json.tmp");
  w.id = "w-20260301-090000-1";
  w.instruction = "Look again";
  ASSERT_TRUE(save_wakeup(vault_, w));
  EXPECT_EQ(read_file(dir_.path() / "outside"), "keep");
  // Index 0 is the saved record: the directory named like a second wake-up does not read, so it
  // gives no entry.
  EXPECT_EQ(load_wakeups(vault_)[0].instruction, "Look again");

  // A dot-folder that is a file: the folder cannot be made.
  const fs::path other = dir_.path() / "other";
  // With a plain file where the dot-folder belongs, no wakeups folder can be made below it, and
  // the error names the folder that was wanted.
  write_file(other / ".quobel", "");
  auto unmade = save_wakeup(other, w);
  ASSERT_FALSE(unmade);
  EXPECT_TRUE(unmade.error().to_string().starts_with("could not make " +
                                                     (other / ".quobel" / "wakeups").string() + ": "))
      << unmade.error().to_string();
}

TEST_F(WakeupStoreTest, FilesThatAreNotPlainWakeupsAreSkippedWithoutHanging) {
  stored("w-20260301-090000-1", wall(2026, 3, 1, 9, 0), WakeupRepeat::daily);
  const std::string good = read_file(file_of("w-20260301-090000-1"));
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // loader that opened it like a plain file would hang the test.
  ASSERT_EQ(::mkfifo(file_of("w-20260301-090000-2").c_str(), 0600), 0);
  write_file(file_of("w-20260301-090000-3"), good.substr(0, good.size() / 2));
  // The same wake-up outside the vault, reached through a link.
  std::string outside = good;
  // The first `-1"` in the text is the end of the id, so this turns it into the id of file 4. With
  // the id and name in agreement, the link itself is the only reason left to skip the file.
  outside.replace(outside.find("-1\""), 3, "-4\"");
  write_file(dir_.path() / "elsewhere.json", outside);
  fs::create_symlink(dir_.path() / "elsewhere.json", file_of("w-20260301-090000-4"));
  // A huge instruction still reads: a file is checked, not cut.
  std::string huge = good;
  huge.replace(huge.find("-1\""), 3, "-5\"");
  // 4 << 20 is 4194304 characters, far over the 2000 that create_wakeup accepts: that limit holds
  // for new requests and not for files already in the folder.
  huge.replace(huge.find("\"Look\""), 6, "\"" + std::string(4 << 20, 'y') + "\"");
  write_file(file_of("w-20260301-090000-5"), huge);

  // The guarded folders are state outside the fixture, so the old value is kept and put back right
  // after the load, before an assertion could end the test early and leave this vault set for
  // later tests.
  const auto guarded_before = utils::guarded_folders();
  utils::set_guarded_folders({vault_});
  ::tavrin::testing::LogLines log("tavrin::services::wakeup_files", log::Level::warn);
  const auto ids = loaded_ids();
  utils::set_guarded_folders(guarded_before);
  EXPECT_EQ(ids, (std::vector<std::string>{"w-20260301-090000-1", "w-20260301-090000-5"}));
  const auto lines = log.take();
  // One line each for the FIFO, the half file and the link; the huge file gives none.
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("Wake-up " + folder().string())) << line;
}

TEST(WakeupBrief, SaysWhereTheWakeupCameFromAndHowToStopIt) {
  // The brief needs no vault: its text comes from the record's fields alone.
  Wakeup w;
  w.id = "w-20261030-081542-1";
  w.at = WakeupTime{wall(2026, 11, 2, 9, 0)};
  w.repeat = WakeupRepeat::monthly;
  w.cadence = "money-round";
  w.instruction = "Check the rent came in.";
  w.created_at = "2026-10-30T08:15";
  EXPECT_EQ(wakeup_brief(w),
            "**You were woken by a scheduled wake-up** (`w-20261030-081542-1`, set 2026-10-30T08:15, for "
            "2026-11-02T09:00). It repeats monthly; `tool schedule_round action=cancel "
            "id=w-20261030-081542-1` stops "
            "it. Do this first:\n\nCheck the rent came in.");
  // The same record as a one-off: the sentence on repeating and cancelling goes away, since its
  // file is removed once it has fired, and created_by adds "by ..." after the time it was set.
  w.repeat = WakeupRepeat::once;
  w.created_by = "dreamer:money-round";
  EXPECT_EQ(wakeup_brief(w),
            "**You were woken by a scheduled wake-up** (`w-20261030-081542-1`, set 2026-10-30T08:15 by "
            "dreamer:money-round, for 2026-11-02T09:00). Do this first:\n\nCheck the rent came in.");
}

}  // namespace
}  // namespace tavrin::services
