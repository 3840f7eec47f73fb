/*
 * Runs the take records against a real temporary folder: what the writer puts down must read back
 * equal, and whatever else lies under a record's name must read as none. The cases build a sound
 * record, break one thing in it and look at the answer, so a refusal can be traced to that change.
 * Writing does not judge a record; the reader and the setting aside do, which is why the tests can
 * put unsound ones on disk through the ordinary writer. Sweeping and setting aside take a
 * predicate over session names, and the tests check that files of sessions it turns down stay.
 */
#include "services/round_take/take_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <functional>

#include "services/vault/vault_test_support.h"

namespace tavrin::services::round_take {
namespace {

using namespace vault::testing;

TEST(TakeRecords, WrittenWholeAndReadBackOnlyAsTheyWereWritten) {
  TempDir tmp;
  // Only names the path; the folder comes with the first record written below, so its mode is the
  // writer's doing and can be checked.
  const fs::path takes = takes_folder(tmp.path());
  // With what its sandbox showed it of the vault.
  const TakeRecord watched = [] {
    TakeRecord r{"qbl-dreamer-daily-v00000000-1",
                 "/vault",
                 "qbl-dreamer-daily-v00000000-1.git",
                 1,
                 "watched",
                 "",
                 "refs/heads/main",
                 std::nullopt,
                 std::nullopt};
    // Set by name because it stands far behind `take`, the last field the braces above fill.
    r.sandbox = RoundSight{true, {{"bin", false}, {".local/share/Quobel/private", false}}};
    return r;
  }();
  // Fills both optional heads and two locks, so the nested fields make the round trip too. The
  // first written time, 1700000000123456789, shows why it is kept as text: doubles of that size
  // lie 256 apart, and an odd number is none of them.
  const TakeRecord taking{
      "qbl-dreamer-daily-v00000000-2",
      "/vault",
      "qbl-dreamer-daily-v00000000-2.git",
      2,
      "taking",
      "",
      "refs/heads/main",
      std::string(40, 'a'),
      TakeStep{"locking",
               std::string(40, 'a'),
               std::string(40, 'b'),
               "refs/heads/main",
               {TakeLock{"index", "index.1f.app-tmp", 2049, 77, 1024, {1700000000123456789}},
                TakeLock{"refs/heads/main", "refs/heads/main.2e.app-tmp", 2049, 78, 41, {1}}}}};
  ASSERT_TRUE(write_take_record(takes, watched));
  ASSERT_TRUE(write_take_record(takes, taking));
  // The defaulted operator== compares every field, so one that the describe functions lose fails
  // here.
  EXPECT_EQ(read_take_record(takes, watched.session), watched);
  EXPECT_THAT(read_take_records(takes), ::testing::ElementsAre(watched, taking));
  // Masking with perms::all leaves the nine permission bits; owner_all is 0700, so group and
  // others must have none.
  EXPECT_EQ(fs::status(takes).permissions() & fs::perms::all, fs::perms::owner_all);

  // What else may lie there is no record: a FIFO, a link out of the folder, a NUL, a truncated
  // record, a huge one, one naming another session or a repository elsewhere.
  const std::string whole = read_file(takes / (watched.session + ".json"));
  // Stands outside the takes folder: the target of the link below, and also what "../elsewhere"
  // would resolve to as a session further down.
  write_file(tmp / "elsewhere.json", whole);
  const auto named = [&](const std::string& n) { return takes / ("qbl-x-" + n + ".json"); };
  // Nobody opens the FIFO for writing, so a reader that opened it in the ordinary blocking way
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo(named("fifo").c_str(), 0600), 0);
  fs::create_symlink(tmp / "elsewhere.json", named("link"));
  write_file(named("nul"), whole.substr(0, 10) + std::string(1, '\0') + whole.substr(10));
  write_file(named("truncated"), whole.substr(0, whole.size() / 2));
  // Adds 1048576 spaces. JSON allows whitespace after the value, so parsing alone would not turn
  // this file away.
  write_file(named("huge"), whole + std::string(1 << 20, ' '));
  // Sound text under another session's file name: the session inside must be the one the file is
  // named for.
  write_file(named("other"), whole);
  TakeRecord astray = watched;
  astray.session = "qbl-x-repository";
  astray.repository = "../../x.git";
  // The write succeeds although the repository is neither of the two forms allowed; the refusal
  // comes when it is read.
  ASSERT_TRUE(write_take_record(takes, astray));
  // A lock named out of the repository's folder.
  TakeRecord outward = taking;
  outward.session = "qbl-x-lock";
  // Follows the new session, since "<session>.git" must match it; left as it was, the repository
  // would be refused and the lock never put to the test.
  outward.repository = "qbl-x-lock.git";
  outward.take->locks[1].file = "../../.bashrc";
  ASSERT_TRUE(write_take_record(takes, outward));
  for (const char* n : {"fifo", "link", "nul", "truncated", "huge", "other", "repository", "lock"})
    EXPECT_EQ(read_take_record(takes, std::string("qbl-x-") + n), std::nullopt) << n;
  // Unreadable neighbours are passed over and do not cost the sound records their place in the
  // list.
  EXPECT_THAT(read_take_records(takes), ::testing::ElementsAre(watched, taking));
  // The name climbs out of the folder to a file that exists, so none here is not for want of a
  // file.
  EXPECT_EQ(read_take_record(takes, "../elsewhere"), std::nullopt);
  // Nor is a takes folder that is a link to one.
  fs::create_directory_symlink(takes, tmp / "linked.takes");
  EXPECT_THAT(read_take_records(tmp / "linked.takes"), ::testing::IsEmpty());
  EXPECT_EQ(read_take_record(tmp / "linked.takes", watched.session), std::nullopt);

  // What killed writes of this vault's records left is swept; another vault's service's stays.
  write_file(takes / (watched.session + ".json.5a5a.app-tmp"), "{\"sess");
  write_file(takes / "qbl-dreamer-daily-v11111111-1.json.6b6b.app-tmp", "{");
  // One of the two temporaries belongs to a session the predicate accepts, hence 1. The session is
  // told from the file name, as the cut-off text holds none.
  EXPECT_EQ(sweep_take_record_temporaries(
                takes, [](std::string_view session) { return session.find("-v00000000-") != session.npos; }),
            1u);
  EXPECT_FALSE(fs::exists(takes / (watched.session + ".json.5a5a.app-tmp")));
  EXPECT_TRUE(fs::exists(takes / "qbl-dreamer-daily-v11111111-1.json.6b6b.app-tmp"));
  EXPECT_THAT(read_take_records(takes), ::testing::ElementsAre(watched, taking));

  // A folder within the staging folder, so that removing it has to go below the top level.
  fs::create_directories(take_staging_folder(takes, taking.session) / "pack");
  remove_take_record(takes, taking.session);
  EXPECT_FALSE(has_take_record(takes, taking.session));
  EXPECT_FALSE(fs::exists(take_staging_folder(takes, taking.session)));
  EXPECT_TRUE(has_take_record(takes, watched.session));
}

// Records as the service wrote them before: keys in byte order, a missing text as null, a step
// without locks leaving "locks" out.
constexpr std::string_view kEarlierTaking = R"({
  "base": null,
  "branch": "refs/heads/main",
  "reason": "",
  "repository": "qbl-dreamer-daily-v00000000-7.git",
  "session": "qbl-dreamer-daily-v00000000-7",
  "started_at": 7,
  "state": "taking",
  "take": {
    "branch": "refs/heads/main",
    "locks": [
      {
        "device": 2049,
        "file": "index",
        "inode": 77,
        "size": 1024,
        "temporary": "index.1f.app-tmp",
        "written_ns": "1700000000123456789"
      }
    ],
    "new_head": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "old_head": null,
    "step": "branch-moved"
  },
  "vault": "/vault"
}
)";

// An untaken record that still carries its take, at a step without locks. Like the one above it
// lacks the keys for identity, engine, cards, sandbox and pane, which must read as their defaults.
constexpr std::string_view kEarlierMerged = R"({
  "base": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "branch": "refs/heads/main",
  "reason": "The vault's branch moved meanwhile",
  "repository": "qbl-dreamer-daily-v00000000-8.git",
  "session": "qbl-dreamer-daily-v00000000-8",
  "started_at": 8,
  "state": "untaken",
  "take": {
    "branch": "refs/heads/main",
    "new_head": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "old_head": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "step": "merged"
  },
  "vault": "/vault"
}
)";

// Replaces the first match only. A fragment that is not there is reported by name, through
// ADD_FAILURE because the fatal forms cannot be used in a function that returns a value; the text
// then goes back unchanged.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "no " << from;
  return at == std::string::npos ? out : out.replace(at, from.size(), to);
}

TEST(TakeRecords, EarlierRecordsAreReadAndWhatIsNotOneIsRefused) {
  TempDir tmp;
  const fs::path takes = takes_folder(tmp.path());
  // Made by hand, as the first files here are written directly and not by write_take_record.
  fs::create_directory(takes);
  const std::string a(40, 'a'), b(40, 'b');
  // `born_ns` is left at 0, which is what the missing key must give.
  const TakeRecord taking{
      "qbl-dreamer-daily-v00000000-7",
      "/vault",
      "qbl-dreamer-daily-v00000000-7.git",
      7,
      "taking",
      "",
      "refs/heads/main",
      std::nullopt,
      TakeStep{"branch-moved",
               std::nullopt,
               b,
               "refs/heads/main",
               {TakeLock{"index", "index.1f.app-tmp", 2049, 77, 1024, {1700000000123456789}}}}};
  const TakeRecord merged{"qbl-dreamer-daily-v00000000-8",
                          "/vault",
                          "qbl-dreamer-daily-v00000000-8.git",
                          8,
                          "untaken",
                          "The vault's branch moved meanwhile",
                          "refs/heads/main",
                          a,
                          TakeStep{"merged", a, b, "refs/heads/main", {}}};
  write_file(takes / (taking.session + ".json"), std::string(kEarlierTaking));
  write_file(takes / (merged.session + ".json"), std::string(kEarlierMerged));
  EXPECT_EQ(read_take_record(takes, taking.session), taking);
  EXPECT_EQ(read_take_record(takes, merged.session), merged);
  // Written again, each reads back the same.
  for (const TakeRecord* r : {&taking, &merged}) {
    // Replaces the earlier text under the same name, so the second read is of the present writer's
    // form.
    ASSERT_TRUE(write_take_record(takes, *r));
    EXPECT_EQ(read_take_record(takes, r->session), *r);
  }

  // A file that is not wholly a record the service wrote is none, whatever a lenient reader
  // would make of it: a time that is no whole number, a count below zero, a key twice.
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"fractional time", replaced(kEarlierTaking, R"("started_at": 7)", R"("started_at": 7.5)")},
      {"negative device", replaced(kEarlierTaking, R"("device": 2049)", R"("device": -1)")},
      {"key twice",
       replaced(kEarlierTaking, R"("state": "taking")", R"("state": "watched", "state": "taking")")},
      {"written time as a number", replaced(kEarlierTaking, R"("written_ns": "1700000000123456789")",
                                            R"("written_ns": 1700000000123456789)")},
      {"written time not digits", replaced(kEarlierTaking, R"("1700000000123456789")", R"("17000x")")},
      {"no session", replaced(kEarlierTaking, R"("session": "qbl-dreamer-daily-v00000000-7",)", "")},
      {"unknown state", replaced(kEarlierTaking, R"("state": "taking")", R"("state": "done")")},
      {"relative vault", replaced(kEarlierTaking, R"("vault": "/vault")", R"("vault": "vault")")},
      {"text after it", std::string(kEarlierTaking) + "{}\n"},
  };
  for (const auto& row : refused) {
    // Every row goes to the file name that read back soundly above, so neither name nor folder can
    // be the reason for a refusal.
    write_file(takes / (taking.session + ".json"), row.text);
    EXPECT_EQ(read_take_record(takes, taking.session), std::nullopt) << row.what;
  }
}

// A record is read as data from a run that may have been cut off anywhere: one naming what is no
// branch of the vault (git's own files, a note, a name git refuses), or a lock of any other file,
// is set aside with why, never read as a record again; sound ones and another vault's stay.
TEST(TakeRecords, ARecordNamingWhatIsNoBranchOfTheVaultIsSetAside) {
  TempDir tmp;
  const fs::path takes = takes_folder(tmp.path());
  const std::string a(40, 'a'), b(40, 'b');
  // A sound record for any session, its repository named to match; each row below then spoils it.
  const auto record = [&](const std::string& session) {
    return TakeRecord{
        session,
        "/vault",
        session + ".git",
        7,
        "taking",
        "",
        "refs/heads/main",
        a,
        TakeStep{"branch-moved",
                 a,
                 b,
                 "refs/heads/main",
                 {TakeLock{"index", "index.1f.app-tmp", 2049, 77, 0, {1}, {2}},
                  TakeLock{"refs/heads/main", "refs/heads/main.2e.app-tmp", 2049, 78, 0, {1}, {2}}}}};
  };
  const struct {
    const char* what;
    std::function<void(TakeRecord&)> change;
  } rows[] = {
      {"config", [](TakeRecord& r) { r.take->branch = "config"; }},
      {"packed-refs", [](TakeRecord& r) { r.take->branch = "packed-refs"; }},
      {"index", [](TakeRecord& r) { r.take->branch = "index"; }},
      {"HEAD", [](TakeRecord& r) { r.take->branch = "HEAD"; }},
      {"a note", [](TakeRecord& r) { r.take->branch = "../Notes/x.md"; }},
      {"out of the branches", [](TakeRecord& r) { r.take->branch = "refs/heads/../../config"; }},
      {"a lock's name", [](TakeRecord& r) { r.take->branch = "refs/heads/main.lock"; }},
      {"a tag", [](TakeRecord& r) { r.take->branch = "refs/tags/v1"; }},
      // git refuses every control byte in a name, DEL as well.
      {"a branch with DEL",
       [](TakeRecord& r) {
         // Branch, take and lock are renamed together, and the temporary below with them, so that
         // they agree and only the DEL is at fault. The escape ends at 7f because 'i' is no hex
         // digit.
         r.branch = r.take->branch = r.take->locks[1].file = "refs/heads/ma\x7fin";
         r.take->locks[1].temporary = "refs/heads/ma\x7fin.2e.app-tmp";
       }},
      {"the round's branch as config",
       [](TakeRecord& r) {
         // Changed in both places so the two agree, unlike the first row, where the take's branch
         // also differs from the round's.
         r.branch = "config";
         r.take->branch = "config";
       }},
      {"another branch than the round's", [](TakeRecord& r) { r.take->branch = "refs/heads/other"; }},
      {"a lock of config", [](TakeRecord& r) { r.take->locks[1].file = "config"; }},
      {"a temporary out of the folder",
       [](TakeRecord& r) { r.take->locks[0].temporary = "index./../../config.app-tmp"; }},
      {"a temporary of no writer's", [](TakeRecord& r) { r.take->locks[0].temporary = "index.1f"; }},
      {"one lock twice", [](TakeRecord& r) { r.take->locks[1] = r.take->locks[0]; }},
      {"a commit by no id", [](TakeRecord& r) { r.take->new_head = "main"; }},
      {"locks at a step without", [](TakeRecord& r) { r.take->step = "merged"; }},
      {"a step of no take's", [](TakeRecord& r) { r.take->step = "done"; }},
      {"a vault with ..", [](TakeRecord& r) { r.vault = "/vault/../etc"; }},
      {"checked work with locks", [](TakeRecord& r) { r.checked = r.take; }},
      {"a sandbox place out of the vault",
       [](TakeRecord& r) {
         // Starts below the vault, but "a/.." is the vault itself and the next ".." its parent.
         r.sandbox = RoundSight{true, {{"a/../..", false}}};
       }},
      {"a sandbox place at the root",
       [](TakeRecord& r) {
         r.sandbox = RoundSight{true, {{"/etc", false}}};
       }},
  };
  std::vector<std::string> set_aside;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // The row's index ends the session name, so each record has a file of its own.
    TakeRecord r = record(fmt::format("qbl-dreamer-daily-v00000000-{}", i));
    rows[i].change(r);
    EXPECT_NE(take_record_fault(r), "") << rows[i].what;
    ASSERT_TRUE(write_take_record(takes, r));
    set_aside.push_back(r.session);
  }
  TakeRecord sound = record("qbl-dreamer-daily-v00000000-sound");
  // A "checked" step is sound with paths left out and no locks; the same field holding a step with
  // locks is refused above.
  sound.checked = TakeStep{"checked", a, b, "refs/heads/main", {}, {"Notes/x.md"}, 1};
  EXPECT_EQ(take_record_fault(sound), "");
  ASSERT_TRUE(write_take_record(takes, sound));
  TakeRecord foreign = record("qbl-dreamer-daily-v11111111-1");
  // As unsound as the first row, but of a session the predicate turns down: it must be neither set
  // aside nor read.
  foreign.take->branch = "config";
  ASSERT_TRUE(write_take_record(takes, foreign));
  // Cannot be parsed at all, so its session can only come from the file name.
  write_file(takes / "qbl-dreamer-daily-v00000000-torn.json", "{\"sess");
  set_aside.push_back("qbl-dreamer-daily-v00000000-torn");

  const auto aside = set_aside_unsound_take_records(
      takes, [](std::string_view session) { return session.find("-v00000000-") != session.npos; });
  std::vector<std::string> sessions;
  for (const SetAsideRecord& r : aside) {
    sessions.push_back(r.session);
    EXPECT_FALSE(r.why.empty()) << r.session;
    // `file` is checked as it stands, so it must be a path that leads to the file, not a bare
    // name.
    EXPECT_TRUE(fs::exists(r.file)) << r.file;
    EXPECT_TRUE(r.file.ends_with(".json.set-aside")) << r.file;
  }
  // Compared without order: by name "-10" comes before "-2", while the list here follows the rows.
  EXPECT_THAT(sessions, ::testing::UnorderedElementsAreArray(set_aside));
  EXPECT_THAT(read_take_records(takes), ::testing::ElementsAre(sound));
  EXPECT_TRUE(fs::exists(takes / (foreign.session + ".json"))) << "another vault's service's to judge";
  for (const std::string& session : set_aside) EXPECT_FALSE(has_take_record(takes, session)) << session;
  // One set aside later under the same name keeps the first.
  ASSERT_TRUE(write_take_record(takes, sound));
  // Sets aside a sound record as well: this call acts on the caller's reason and does not judge.
  const auto again = set_aside_take_record(takes, sound.session, "why");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->file.ends_with(".json.set-aside")) << again->file;
  // The rename took the ".json" away, so the record is written again before it can be set aside a
  // second time, now as "-2".
  ASSERT_TRUE(write_take_record(takes, sound));
  const auto second = set_aside_take_record(takes, sound.session, "why");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->file.ends_with(".json.set-aside-2")) << second->file;
}

}  // namespace
}  // namespace tavrin::services::round_take
