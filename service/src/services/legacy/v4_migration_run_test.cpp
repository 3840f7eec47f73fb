/*
 * Checks the migration against real files: the vault, data and configuration folders lie below one
 * temporary folder, and the fixture's tests lay out old folders, run the migration or its merge
 * step and look at what is then on disk. The stamping and id rules need no files and come first,
 * as tables of cases. A run works from the saved configuration, so a change to config_ counts only
 * after save(), and what a run records is seen through saved(), not in config_. Events pile up
 * over the runs of a test, in the order they were sent.
 */
#include "services/legacy/v4_migration_run.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <functional>
#include <mutex>

#include "base/log_capture.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/legacy/v4_migration_preview.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/swapped_folder.h"
#include "testing/temp_dir.h"
#include "utils/app_names.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;
using ::tavrin::testing::read_file;
using ::tavrin::testing::write_file;

// The key must be followed by optional blanks and a colon, so a longer key that merely begins with
// it ("identity_x", "identityx") does not match. A list item is refused even when indented,
// because "- identity: a" belongs to the list above it and must survive the stamp.
TEST(V4Stamp, FrontmatterKeysMatchWholeKeysOutsideListItems) {
  struct Case {
    const char* line;
    const char* key;
    bool want;
  } cases[] = {
      {"identity: a", "identity", true},      {"  identity : a", "identity", true},
      {"\tidentity:", "identity", true},      {"- identity: a", "identity", false},
      {"  - identity: a", "identity", false}, {"identity_x: a", "identity", false},
      {"identityx: a", "identity", false},    {"# identity: a", "identity", false},
      {"account_id: 7", "account_id", true},  {"", "identity", false},
  };
  for (const auto& c : cases) EXPECT_EQ(frontmatter_key_matches(c.line, c.key), c.want) << c.line;
}

// The first line that sets a key is replaced where it stands, later ones are dropped, and missing
// keys go in ahead of the closing fence in the order identity, registry_source, registry_provider.
// Both fences are rewritten as "---" and the frontmatter's line ends as LF, while the body keeps
// its bytes, CRLF included. Without an opening and a closing fence the text comes back as it was.
TEST(V4Stamp, StampCases) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"replaced and added",
       "---\naccount_id: 9\nidentity: bob\ntitle: x\nregistry_source: device\n---\nbody\n",
       "---\nidentity: ana\ntitle: x\nregistry_source: cloud\nregistry_provider: icloud\n---\nbody\n"},
      {"later duplicates dropped, list item kept",
       "---\nidentity: a\ntags:\n  - identity: b\nidentity: c\nregistry_provider : x\n---\n",
       "---\nidentity: ana\ntags:\n  - identity: b\nregistry_provider: icloud\nregistry_source: "
       "cloud\n---\n"},
      {"no frontmatter", "just text\n", "just text\n"},
      {"never closed", "---\nidentity: a\nbody\n", "---\nidentity: a\nbody\n"},
      {"empty frontmatter", "---\n---\nbody",
       "---\nidentity: ana\nregistry_source: cloud\nregistry_provider: icloud\n---\nbody"},
      {"CRLF and the blank line after the fence kept", "---\r\ntitle: t\r\n----\r\n\r\nbody\r\n",
       "---\ntitle: t\nidentity: ana\nregistry_source: cloud\nregistry_provider: icloud\n---\n\r\nbody\r\n"},
      {"a longer fence, blank lines ahead of the keys", "---- \n\n\ntitle: t\n-----\nb",
       "---\ntitle: t\nidentity: ana\nregistry_source: cloud\nregistry_provider: icloud\n---\nb"},
      {"a first line that is no fence", "---title: t\n---\nbody\n", "---title: t\n---\nbody\n"},
      {"closing line at the end", "---\ntitle: t\n---",
       "---\ntitle: t\nidentity: ana\nregistry_source: cloud\nregistry_provider: icloud\n---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string once = stamp_identity_frontmatter(c.in, "ana");
    EXPECT_EQ(once, c.want);
    // Stamping a second time must change nothing: a run that was stopped and started again meets
    // notes it has already stamped.
    EXPECT_EQ(stamp_identity_frontmatter(once, "ana"), once);
  }
}

TEST(V4Identity, IdsThatCannotNameARegistryFolderAreRefused) {
  for (const char* ok : {"personal", "ana-personal", "A_1"}) EXPECT_TRUE(check_v4_identity_id(ok)) << ok;
  // The last four pass the character rule and are refused as names the registry uses itself. The
  // others fail on their characters or on being empty; "é" shows that letters outside ASCII do not
  // count.
  for (const char* bad : {"", "a/b", "..", "a b", "é", "photos", "_unmapped", "time", "voice"})
    EXPECT_FALSE(check_v4_identity_id(bad)) << bad;
}

// Gives each test its own vault and sends the service's data and configuration folders into the
// same temporary folder. The constructor saves a default configuration that points at the vault,
// so a run can load it from disk.
class V4RunTest : public ::testing::Test {
 protected:
  V4RunTest() {
    // The configuration cache outlives a single test, so it is dropped here and again in the
    // destructor; otherwise a test could be served the configuration of the one before it.
    invalidate_app_config_cache();
    config_.tavrin_path = (dir_.path() / "vault").string();
    fs::create_directories(registry());
    save();
  }
  ~V4RunTest() override { invalidate_app_config_cache(); }

  fs::path registry() const { return dir_.path() / "vault/Registry"; }
  // "personal" is the identity a run falls back to when the configuration has no active one, as is
  // the case here unless a test sets it.
  fs::path dest() const { return registry() / "personal/cloud/icloud"; }
  fs::path stale_index() const { return dir_.path() / "data" / utils::bundle_id() / "registry_index.sqlite"; }
  // ASSERT_TRUE needs a function that returns nothing, which a constructor does not count as,
  // hence this wrapper. A failure leaves save() alone, not the test that called it.
  void save() { ASSERT_TRUE(config_save_and_cache(config_)); }
  models::AppConfig saved() {
    // Without this the answer could come from memory, and a run that failed to write its record
    // would look as if it had.
    invalidate_app_config_cache();
    return *load_app_config();
  }
  // Names run from `first` on, so notes(f, 3, 10) writes n0010.md to n0012.md; separate ranges
  // keep two folders from clashing by accident. The account_id line is there to be dropped by the
  // stamp, and the numbered body shows which note arrived.
  void notes(const fs::path& folder, int count, int first = 0) {
    for (int i = first; i < first + count; ++i)
      write_file(folder / fmt::format("n{:04}.md", i), fmt::format("---\naccount_id: 1\n---\nbody {}\n", i));
  }
  // A missing folder counts as 0, so a test may ask about a folder that was never made. Entries
  // are judged by extension alone, which means a link or pipe named *.md is counted too; linked
  // folders are not entered.
  static std::size_t md_count(const fs::path& dir) {
    std::size_t n = 0;
    if (!fs::exists(dir)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().extension() == ".md") ++n;
    return n;
  }
  // Hands the run a fresh copy of the saved configuration and lets that copy go, so config_ never
  // learns of the recorded migration. Saving config_ again therefore takes the record off the
  // disk.
  Result<std::string> run(std::string_view primary) {
    auto c = saved();
    return run_v4_migration(c, primary, recorder());
  }
  // Stores an event as its name, one space and the payload. nlohmann::json writes object keys in
  // alphabetical order, which is why the tests can compare whole strings beginning with "done".
  MigrationEventFn recorder() {
    return [this](std::string_view name, const nlohmann::json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back(std::string(name) + " " + payload.dump());
    };
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::string phases() {
    std::string out;
    for (const auto& e : events()) {
      // Event names hold no space, so the first one ends the name and everything after it is the
      // JSON payload.
      auto payload = nlohmann::json::parse(e.substr(e.find(' ') + 1));
      out += payload["phase"].get<std::string>() + ":" + payload["message"].get<std::string>() + "\n";
    }
    return out;
  }

  ::tavrin::testing::TempDir dir_;
  // Must stay below dir_: members are built in the order they are declared, and this one needs the
  // temporary path. It is also undone before the temporary folder is removed.
  utils::ScopedServiceFolders folders_{
      ::tavrin::testing::test_folders(dir_.path(), dir_.path() / "data", dir_.path() / "config")};
  models::AppConfig config_ = models::app_config_default();
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST_F(V4RunTest, LegacyFoldersMergeIntoTheIdentityAndTheIdIsRecorded) {
  notes(registry() / "photos/2024", 3);
  write_file(registry() / "voice/v.md", "---\ntitle: v\n---\nsaid\n");
  // No folder is called "gone", so the primary step has nothing to move and the two top-level
  // folders are merged on their own. The completion message still carries the name that was
  // passed.
  auto done = run("gone");
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(*done, "Migration complete: gone moved to personal/cloud/icloud/");
  // merge_folder_tree leaves its emptied source folders standing, so their absence here shows that
  // the run clears them away afterwards.
  EXPECT_FALSE(fs::exists(registry() / "photos"));
  EXPECT_FALSE(fs::exists(registry() / "voice"));
  EXPECT_EQ(read_file(dest() / "photos/2024/n0001.md"),
            "---\nidentity: personal\nregistry_source: cloud\nregistry_provider: icloud\n---\nbody 1\n");
  EXPECT_EQ(
      read_file(dest() / "voice/v.md"),
      "---\ntitle: v\nidentity: personal\nregistry_source: cloud\nregistry_provider: icloud\n---\nsaid\n");
  EXPECT_TRUE(models::app_config_has_migration(saved(), kV4MigrationId));

  // Again after completion: nothing moves, the id is not added twice.
  auto again = run("gone");
  ASSERT_TRUE(again);
  EXPECT_EQ(saved().completed_migrations, std::vector<std::string>{std::string(kV4MigrationId)});
  // Three photo notes and one voice note, the same four as after the first run.
  EXPECT_EQ(md_count(dest()), 4u);
}

TEST_F(V4RunTest, PrimaryMergesOldFoldersAreSetAsideAndNothingIsLost) {
  // The destination holds 22 notes before the run, 20 here and two written below, too few for the
  // guard that the next test sets off, so the 150 notes are merged.
  notes(registry() / "0A1B2C3D/photos", 150);
  notes(dest() / "photos", 20, 1000);
  write_file(registry() / "0A1B2C3D/voice/a.md", "---\n---\nvoice a\n");
  write_file(registry() / "0A1B2C3D/stray.txt", "keep me\n");
  // The same name on both sides: the same note (stamp aside) goes, a different one is kept.
  write_file(registry() / "0A1B2C3D/photos/same.md", "---\ntitle: s\n---\nsame\n");
  write_file(dest() / "photos/same.md", "---\ntitle: s\n---\nsame\n");
  write_file(registry() / "0A1B2C3D/photos/clash.md", "---\n---\nmine\n");
  write_file(dest() / "photos/clash.md", "---\n---\ntheirs\n");
  fs::create_directories(registry() / "0B1B2C3D");           // old by its name only
  write_file(registry() / "old-account/voice/x.md", "x\n");  // old by its voice folder
  // G is no hexadecimal digit, so unlike 0B1B2C3D this name does not look like an old account
  // folder, and it has no photos or voice folder to mark it as one.
  fs::create_directories(registry() / "0A1B2C3G");           // not old
  fs::create_directories(registry() / "time");

  log::LogCapture logs;
  auto done = run("0A1B2C3D");
  ASSERT_TRUE(done) << done.error().to_string();
  const std::string a =
      "Migration complete: 0A1B2C3D moved to personal/cloud/icloud/; 2 folder(s) moved to "
      "Registry/_unmapped/: ";
  // The order in which a directory lists its entries is not specified, so either order of the two
  // folders is right.
  EXPECT_TRUE(*done == a + "0B1B2C3D, old-account" || *done == a + "old-account, 0B1B2C3D") << *done;
  EXPECT_FALSE(fs::exists(registry() / "0A1B2C3D"));
  // 150 moved in, 20 already there, and one kept copy each of same.md and clash.md make 172. The
  // second same.md was dropped and the second clash.md went to the conflict folder.
  EXPECT_EQ(md_count(dest() / "photos"), 172u);
  EXPECT_EQ(read_file(dest() / "photos/n0007.md"),
            "---\nidentity: personal\nregistry_source: cloud\nregistry_provider: icloud\n---\nbody 7\n");
  // The kept copy was in the destination before the run without a stamp, so notes already there
  // are stamped too. The copy set aside in merge-conflicts keeps its old frontmatter.
  EXPECT_EQ(read_file(dest() / "photos/clash.md"),
            "---\nidentity: personal\nregistry_source: cloud\nregistry_provider: icloud\n---\ntheirs\n");
  EXPECT_EQ(read_file(registry() / "_unmapped/merge-conflicts/0A1B2C3D/photos/clash.md"), "---\n---\nmine\n");
  EXPECT_FALSE(fs::exists(registry() / "_unmapped/merge-conflicts/0A1B2C3D/photos/same.md"));
  // Files of the primary that lie outside its photos and voice folders have no place in the iCloud
  // source and are kept under "<name>-rest".
  EXPECT_EQ(read_file(registry() / "_unmapped/0A1B2C3D-rest/stray.txt"), "keep me\n");
  EXPECT_EQ(read_file(registry() / "_unmapped/old-account/voice/x.md"), "x\n");
  EXPECT_TRUE(fs::is_directory(registry() / "_unmapped/0B1B2C3D"));
  EXPECT_TRUE(fs::is_directory(registry() / "0A1B2C3G"));
  EXPECT_TRUE(fs::is_directory(registry() / "time"));
  EXPECT_FALSE(logs.contains("Migration guard"));
  const std::string p = phases();
  // Position 0 demands that these two are the first events and follow each other directly; the old
  // folders are announced after them.
  EXPECT_EQ(
      p.find("migrating:Moving 0A1B2C3D → personal/cloud/icloud/...\nmigrating:Updating frontmatter...\n"),
      0u)
      << p;
  EXPECT_THAT(p, HasSubstr("migrating:Moving old-account → _unmapped/...\n"));
}

TEST_F(V4RunTest, BothSidesFullSendThePrimaryToTheConflictFolder) {
  notes(registry() / "0A1B2C3D/photos", 150);
  notes(dest() / "photos", 100, 1000);
  log::LogCapture logs;
  auto done = run("0A1B2C3D");
  ASSERT_TRUE(done);
  EXPECT_EQ(*done,
            "Migration complete: 0A1B2C3D moved to personal/cloud/icloud/; 1 folder(s) moved to "
            "Registry/_unmapped/: 0A1B2C3D-photos-conflicted");
  EXPECT_EQ(md_count(registry() / "_unmapped/0A1B2C3D-photos-conflicted"), 150u);
  EXPECT_EQ(md_count(dest() / "photos"), 100u);
  // Counting stops at 100, so the 150 source notes are reported as 100. Reaching the cap on both
  // sides is enough to send the primary's photos aside instead of mixing two large sets.
  EXPECT_TRUE(
      logs.contains("Migration guard: both src (100) and dst (100) have substantial content for photos. "
                    "Redirecting src to _unmapped/0A1B2C3D-photos-conflicted."));
  EXPECT_THAT(phases(), HasSubstr("migrating:Warning: photos already populated — moving 0A1B2C3D → "
                                  "_unmapped/0A1B2C3D-photos-conflicted/\n"));
}

TEST_F(V4RunTest, AnUnusablePrimaryIsSkippedAndTheDestinationSurvives) {
  notes(dest() / "photos", 5);
  write_file(registry() / "0A1B2C3D/photos/a.md", "a\n");
  // In turn: no name, the identity's own folder, a way out of the registry, a path instead of a
  // single name, two folders the registry uses itself, and a folder that exists but does not look
  // old. A refused primary skips its step and does not fail the run.
  for (const char* primary : {"", "personal", "..", "0A1B2C3D/photos", "time", "_unmapped", "not-listed"}) {
    SCOPED_TRACE(primary);
    log::LogCapture logs;
    config_.completed_migrations.clear();
    // The round before recorded the migration in the file; saving config_ writes a configuration
    // without that record.
    save();
    fs::create_directories(registry() / "not-listed/other");
    auto done = run(primary);
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_TRUE(logs.contains("V4 migration: primary folder step skipped: ")) << primary;
    EXPECT_EQ(md_count(dest() / "photos"), 5u);
    EXPECT_TRUE(fs::exists(registry() / "not-listed/other"));
  }
  // Not the primary, so the old folder was set aside whole.
  EXPECT_EQ(read_file(registry() / "_unmapped/0A1B2C3D/photos/a.md"), "a\n");
}

TEST_F(V4RunTest, ARefusedIdentityMovesNothing) {
  notes(registry() / "photos", 2);
  // "photos" would put the identity's source at photos/cloud/icloud, inside the very folder that
  // is being merged. The id is checked ahead of any move, and nothing is recorded, so the
  // migration stays pending.
  for (const char* id : {"photos", "../x", "a b"}) {
    config_.active_identity_id = id;
    save();
    auto done = run("photos");
    ASSERT_FALSE(done) << id;
    EXPECT_EQ(md_count(registry() / "photos"), 2u);
    EXPECT_FALSE(models::app_config_has_migration(saved(), kV4MigrationId));
  }
}

TEST_F(V4RunTest, LinksAreMovedAsLinksAndNeverFollowed) {
  ::tavrin::testing::TempDir outside;
  // The closed, empty frontmatter makes this a note the stamp would change, so following either
  // link would show up as different text here.
  write_file(outside.path() / "secret.md", "---\n---\nsecret\n");
  write_file(registry() / "photos/a.md", "---\n---\na\n");
  fs::create_symlink(outside.path() / "secret.md", registry() / "photos/linked.md");
  fs::create_directory_symlink(outside.path(), registry() / "photos/away");
  ASSERT_EQ(::mkfifo((registry() / "photos/pipe.md").c_str(), 0600), 0);  // never opened, so never waited on
  auto done = run("none");
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_TRUE(fs::is_fifo(dest() / "photos/pipe.md"));
  EXPECT_TRUE(fs::is_symlink(dest() / "photos/linked.md"));
  EXPECT_TRUE(fs::is_symlink(dest() / "photos/away"));
  EXPECT_EQ(read_file(outside.path() / "secret.md"), "---\n---\nsecret\n");
  EXPECT_EQ(md_count(outside.path()), 1u);

  // A destination reached through a link is refused before anything moves.
  config_.completed_migrations.clear();
  config_.active_identity_id = "bob";
  save();
  fs::create_directory_symlink(outside.path(), registry() / "bob");
  write_file(registry() / "voice/v.md", "v\n");
  auto refused = run("none");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().to_string(), HasSubstr("is a link or not a folder"));
  EXPECT_TRUE(fs::exists(registry() / "voice/v.md"));
}

TEST_F(V4RunTest, ARestartKeepsTheNotedPrimary) {
  notes(registry() / "0A1B2C3D/photos", 3);
  notes(registry() / "0FFFFFFF/photos", 3, 10);
  write_file(dir_.path() / "vault" / kV4PrimaryNote, "0A1B2C3D\n");
  // The note wins over the name passed in: a stopped run may have moved part of 0A1B2C3D already,
  // and taking 0FFFFFFF instead would put two accounts' notes into one identity. 0FFFFFFF is set
  // aside like any other old folder.
  auto done = run("0FFFFFFF");
  ASSERT_TRUE(done);
  EXPECT_EQ(*done,
            "Migration complete: 0A1B2C3D moved to personal/cloud/icloud/; 1 folder(s) moved to "
            "Registry/_unmapped/: 0FFFFFFF");
  EXPECT_EQ(md_count(dest() / "photos"), 3u);
  EXPECT_FALSE(fs::exists(dir_.path() / "vault" / kV4PrimaryNote));
}

// A run stopped after its last move but before its record leaves no old folder behind; the
// note it wrote before moving keeps the migration pending, so the next run records it.
TEST_F(V4RunTest, ARunStoppedBeforeItsRecordStaysPendingUntilARunRecordsIt) {
  config_.identities.push_back({"personal", "Personal", "", true, std::nullopt});
  config_.active_identity_id = "personal";
  save();
  notes(registry() / "photos", 3);
  const fs::path note = dir_.path() / "vault" / kV4PrimaryNote;
  const fs::path config_file = dir_.path() / "config/config.json";

  // The record cannot be saved: a folder stands where the configuration is renamed in.
  auto c = saved();
  fs::rename(config_file, dir_.path() / "config.json.kept");
  fs::create_directories(config_file / "in-the-way");
  ASSERT_FALSE(run_v4_migration(c, "personal", recorder()));
  fs::remove_all(config_file);
  fs::rename(dir_.path() / "config.json.kept", config_file);
  // The moves come before the record, so a failed save leaves the files in their new place and the
  // migration not yet recorded.
  EXPECT_FALSE(fs::exists(registry() / "photos"));
  EXPECT_EQ(md_count(dest() / "photos"), 3u);
  ASSERT_TRUE(fs::is_regular_file(note));
  EXPECT_EQ(read_file(note), "");  // the primary step was skipped: no primary to continue with

  // No old folder is left to find, so the note alone keeps the migration pending; once the record
  // is saved and the note gone, the answer turns to false.
  EXPECT_TRUE(preview_v4_migration(saved()).needs_migration);
  auto done = run("personal");
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_TRUE(models::app_config_has_migration(saved(), kV4MigrationId));
  EXPECT_FALSE(fs::exists(note));
  EXPECT_FALSE(preview_v4_migration(saved()).needs_migration);
  EXPECT_EQ(md_count(dest() / "photos"), 3u);
}

// The note is read at every start; whatever stands there, the run neither waits nor writes
// through it, and it is gone once the run is recorded.
TEST_F(V4RunTest, AnOddNoteNeitherStopsTheRunNorIsFollowed) {
  ::tavrin::testing::TempDir outside;
  const fs::path note = dir_.path() / "vault" / kV4PrimaryNote;
  // A pipe would block a plain open, and the link leads to a file that names another folder,
  // 0FFFFFFF. In all four cases the run must end up with the primary that was passed, which the
  // completion message shows.
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0); }},
      {"link out of the vault", [&] { fs::create_symlink(outside.path() / "kept", note); }},
      {"huge", [&] { write_file(note, std::string(1 << 20, 'x')); }},
      {"empty", [&] { write_file(note, ""); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    config_.completed_migrations.clear();
    save();
    write_file(outside.path() / "kept", "0FFFFFFF");
    fs::create_directories(note.parent_path());
    make();
    // The run before moved these notes away, so they are written again. From the second round on
    // they meet their stamped twins and are dropped as equal, which is why two notes remain after
    // four rounds.
    notes(registry() / "0A1B2C3D/photos", 2);
    EXPECT_TRUE(preview_v4_migration(saved()).needs_migration);
    auto done = run("0A1B2C3D");
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_EQ(*done, "Migration complete: 0A1B2C3D moved to personal/cloud/icloud/");
    EXPECT_FALSE(fs::exists(registry() / "0A1B2C3D"));
    EXPECT_FALSE(utils::file_io::entry_exists(note));
    EXPECT_EQ(read_file(outside.path() / "kept"), "0FFFFFFF");
  }
  EXPECT_EQ(md_count(dest() / "photos"), 2u);
}

// A folder of the old layout swapped for a link to the person's own folder while the merge
// moves its files (with an identity: written stamped, then removed; without: renamed): no move
// or removal ever reaches the person's file, and the folder's own file still arrives.
TEST_F(V4RunTest, ASwappedFolderNeverCarriesAMoveOrRemovalOut) {
  ::tavrin::testing::TempDir outside;
  write_file(outside.path() / "rec.md", "the person's\n");
  const fs::path legacy = registry() / "photos";
  const fs::path into = dest() / "photos";
  const fs::path conflicts = registry() / "_unmapped" / "merge-conflicts";
  fs::create_directories(into);
  const ::tavrin::testing::SwappedFolder swapped(legacy, outside.path(), "rec.md");
  utils::set_guarded_folders({registry()});
  // Odd rounds merge without an identity and even rounds with "ana", so both ways of moving a
  // file, the rename and the stamped write with removal, meet the swap.
  int round = 0;
  const bool settled = swapped.race(10000, 200, [&] {
    std::error_code ec;
    // Frees the name, so that the next merge moves the file in again instead of comparing it with
    // a kept copy.
    fs::remove(into / "rec.md", ec);
    (void)merge_folder_tree(legacy / "sw", into, ++round % 2 ? "" : "ana", conflicts);
  });
  // Reset ahead of the assertion, which leaves the test on failure and would carry the setting
  // over into later tests.
  utils::set_guarded_folders({});
  ASSERT_TRUE(settled);
  EXPECT_EQ(read_file(outside.path() / "rec.md"), "the person's\n");
  EXPECT_EQ(md_count(conflicts), 0u);

  fs::remove(into / "rec.md");
  // One merge without the race: it shows that the folder's own file is still there and can be
  // moved, so the checks above did not pass just because nothing ever moved.
  auto moved = merge_folder_tree(legacy / "sw", into, "", conflicts);
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(*moved, 1u);
  EXPECT_TRUE(fs::is_regular_file(into / "rec.md"));
  EXPECT_FALSE(fs::exists(legacy / "sw" / "rec.md"));
}

TEST_F(V4RunTest, MergeCountsMovedFilesAndKeepsDifferingTwins) {
  write_file(dir_.path() / "src/a.md", "---\n---\na\n");
  write_file(dir_.path() / "src/sub/b.md", "b\n");
  write_file(dir_.path() / "src/twin.md", "mine\n");
  write_file(dir_.path() / "dst/twin.md", "theirs\n");
  write_file(dir_.path() / "conflicts/twin.md", "earlier\n");
  auto moved = merge_folder_tree(dir_.path() / "src", dir_.path() / "dst", "", dir_.path() / "conflicts");
  ASSERT_TRUE(moved);
  // a.md and sub/b.md count as moved in. twin.md does not: its name was taken by a different file,
  // so it went to the conflict folder, where an earlier twin.md made it twin-2.md.
  EXPECT_EQ(*moved, 2u);
  EXPECT_EQ(read_file(dir_.path() / "dst/a.md"), "---\n---\na\n");  // no identity: moved unchanged
  EXPECT_EQ(read_file(dir_.path() / "dst/sub/b.md"), "b\n");
  EXPECT_EQ(read_file(dir_.path() / "conflicts/twin-2.md"), "mine\n");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "src/sub"));
  EXPECT_EQ(count_notes_capped(dir_.path() / "dst", 100), 3u);
  EXPECT_EQ(count_notes_capped(dir_.path() / "dst", 2), 2u);
}

TEST_F(V4RunTest, TheWholeMigrationPreparesRunsAndReports) {
  // With no current account token set, the first known token, A, becomes the source's token and B
  // is listed as a known one.
  config_.known_accounts.resize(2);
  config_.known_accounts[0].token = "A";
  config_.known_accounts[1].token = "B";
  models::BreadcrumbSource crumbs;
  crumbs.id = "git";
  config_.breadcrumb_sources.push_back(crumbs);
  save();
  notes(registry() / "photos", 1);
  write_file(stale_index(), "old");
  log::LogCapture logs;
  auto done = migrate_vault_to_v4("ana", "Ana", "0A1B2C3D", recorder());
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(*done, "Migration complete: 0A1B2C3D moved to ana/cloud/icloud/");
  const auto c = saved();
  ASSERT_EQ(c.identities.size(), 1u);
  EXPECT_EQ(c.identities[0].display_name, "Ana");
  EXPECT_TRUE(c.identities[0].is_default);
  EXPECT_EQ(c.active_identity_id, "ana");
  ASSERT_EQ(c.cloud_sources.size(), 1u);
  EXPECT_EQ(c.cloud_sources[0].id, "icloud");
  EXPECT_EQ(c.cloud_sources[0].auth_token, "A");
  EXPECT_EQ(c.cloud_sources[0].known_tokens, std::vector<std::string>{"B"});
  EXPECT_EQ(c.cloud_sources[0].created_at, c.cloud_sources[0].last_seen);
  // The breadcrumb source was saved without an identity and is given the new one.
  EXPECT_EQ(c.breadcrumb_sources[0].identity_id, "ana");
  EXPECT_EQ(c.completed_migrations, std::vector<std::string>{std::string(kV4MigrationId)});
  EXPECT_FALSE(fs::exists(stale_index()));
  EXPECT_TRUE(logs.contains("V4 migration: deleted stale registry index"));
  EXPECT_EQ(md_count(registry() / "ana/cloud/icloud/photos"), 1u);
  const auto all = events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(
      all.front(),
      R"(migration-progress {"done":false,"message":"Preparing migration...","migration":"v4","phase":"preparing"})");
  EXPECT_EQ(all.back(), R"(migration-progress {"done":true,"message":"Migration complete: 0A1B2C3D moved to )"
                        R"(ana/cloud/icloud/","migration":"v4","phase":"complete"})");
}

TEST_F(V4RunTest, ACurrentTokenWinsAndAnExistingSetupIsKept) {
  config_.identities.push_back({"ana", "Ana", "then", false, std::nullopt});
  config_.active_identity_id = "bob";
  config_.current_account_token = "C";
  config_.known_accounts.resize(2);
  config_.known_accounts[0].token = "A";
  config_.known_accounts[1].token = "C";
  save();
  // "ana" exists already, so its display name stays "Ana" and the active identity stays "bob"; the
  // call adds what is missing and does not overwrite. The current token C becomes the source's
  // token and is left out of its known tokens.
  ASSERT_TRUE(migrate_vault_to_v4("ana", "Other", "x", recorder()));
  auto c = saved();
  EXPECT_EQ(c.identities.size(), 1u);
  EXPECT_EQ(c.identities[0].display_name, "Ana");
  EXPECT_EQ(c.active_identity_id, "bob");
  ASSERT_EQ(c.cloud_sources.size(), 1u);
  EXPECT_EQ(c.cloud_sources[0].auth_token, "C");
  EXPECT_EQ(c.cloud_sources[0].known_tokens, std::vector<std::string>{"A"});

  // Recorded as done, the run is refused and changes nothing: no identity is made, none made active.
  const std::string done = read_file(dir_.path() / "config/config.json");
  // "bo" is an acceptable id that is not configured yet, so the record is the one thing that stops
  // this call, and it must do so before the identity is added.
  auto refused = migrate_vault_to_v4("bo", "Bo", "x", recorder());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().to_string(), ::testing::HasSubstr("recorded as done"));
  EXPECT_EQ(read_file(dir_.path() / "config/config.json"), done);
  EXPECT_EQ(
      events().back(),
      R"(migration-progress {"done":true,"error":true,"message":"Migration failed: the vault is in the )"
      R"(current layout already (the migration is recorded as done); nothing was moved","migration":"v4",)"
      R"("phase":"complete"})");

  // Both already there and the record gone: saved unchanged apart from what the run records.
  config_ = saved();
  config_.completed_migrations.clear();
  save();
  const std::string before = read_file(dir_.path() / "config/config.json");
  ASSERT_TRUE(migrate_vault_to_v4("ana", "Other", "x", recorder()));
  config_ = saved();
  // The record is the one difference allowed, so it is taken out here as it was before the run.
  // After that the files must match byte for byte, times included.
  config_.completed_migrations.clear();
  save();
  EXPECT_EQ(read_file(dir_.path() / "config/config.json"), before);
}

TEST_F(V4RunTest, ARefusedIdentityEndsWithAnErrorEventAndAnUntouchedConfiguration) {
  write_file(stale_index(), "old");
  notes(registry() / "photos", 1);
  const std::string before = read_file(dir_.path() / "config/config.json");
  auto done = migrate_vault_to_v4("time", "T", "photos", recorder());
  ASSERT_FALSE(done);
  EXPECT_EQ(read_file(dir_.path() / "config/config.json"), before);
  // The stale index goes even when the id is refused, while the configuration and the notes stay
  // as they were.
  EXPECT_FALSE(fs::exists(stale_index()));
  // The id is refused ahead of "preparing", so the closing error event is the first and last one
  // sent.
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0],
            R"(migration-progress {"done":true,"error":true,"message":"Migration failed: identity id )"
            R"('time' is a reserved folder name of the registry","migration":"v4","phase":"complete"})");
  EXPECT_EQ(md_count(registry() / "photos"), 1u);
}

}  // namespace
}  // namespace tavrin::services
