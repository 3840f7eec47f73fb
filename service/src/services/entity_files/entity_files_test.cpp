// Entity notes and Notes documents over a scratch vault with an active identity: each refusal
// with its text, the edits byte for byte, and writes that must not leave the Notes folder.
#include "services/entity_files/entity_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Spelled out here rather than built from kEntityTypes, so a change to the order or the spelling
// in the header fails a test.
constexpr std::string_view kTypes =
    R"(["people", "places", "groups", "devices", "sources", "events", "eras", "narratives"])";

// Members are built in declaration order: scratch_ comes first because folders_ and vault_ are
// made from its path, and it is destroyed last. The folders are therefore already redirected when
// SetUp writes the configuration.
class EntityFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    invalidate_app_config_cache();
    ASSERT_TRUE(update_app_config([&](models::AppConfig& c) {
      c.tavrin_path = vault_.string();
      c.active_identity_id = "ana";
    }));
    invalidate_app_config_cache();
    write_file(person_, kPerson);
  }
  void TearDown() override { invalidate_app_config_cache(); }
  std::string error_of(const Result<void>& r) { return r ? "ok" : r.error().outermost(); }
  // Sorted because directory iteration has no fixed order. The iterator lists a link to a folder
  // but does not descend into it, and only paths are compared, so a changed file needs its own
  // content check.
  std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The comment line and the inline list `[B]` are there to tell the two kinds of edit apart: a
  // notes edit must keep both, while a field edit writes the frontmatter anew.
  static constexpr std::string_view kPerson =
      "---\n# kept\nname: Bo\nis_me: false\naliases: [B]\nage: 42\n---\n\nOld notes.\n";
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  // Must agree with SetUp: `ana` is the active identity and vault_ the configured root. A change
  // to one of them alone makes the lookups fail.
  fs::path person_ = vault_ / "Registry" / "ana" / "people" / "bo.md";
};

TEST_F(EntityFilesTest, LookupRefusals) {
  // The one success shows that the fixture's note can be found, so the refusals below come from
  // their arguments and not from the setup.
  EXPECT_EQ(*entity_file_path("people", "bo"), person_);
  // Types match by exact case and in the plural. The NUL case passes its length, since a plain
  // literal would end at the NUL and test the slug `a` instead. The last case has a valid type and
  // slug, but `bo` exists only under people.
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"People", "bo"}, "Invalid entity type 'People'. Must be one of: " + std::string(kTypes)},
      {{"person", "bo"}, "Invalid entity type 'person'. Must be one of: " + std::string(kTypes)},
      {{"people", "a..b"}, "Invalid slug"},
      {{"people", "x/y"}, "Invalid slug"},
      {{"people", "x\\y"}, "Invalid slug"},
      {{"people", ""}, "Invalid slug"},
      {{"people", ".x"}, "Invalid slug"},
      {{"people", std::string("a\0b", 3)}, "Invalid slug"},
      {{"people", "a\nb"}, "Invalid slug"},
      {{"places", "bo"}, "Entity file not found: places/bo.md"},
  };
  for (const auto& [args, text] : cases) {
    auto r = entity_file_path(args.first, args.second);
    ASSERT_FALSE(r) << args.first << "/" << args.second;
    EXPECT_EQ(r.error().outermost(), text);
  }
  // Comes after the table because its not-found case needs an active identity. The note is still
  // on disk, so the error comes from the configuration alone.
  ASSERT_TRUE(update_app_config([](models::AppConfig& c) { c.active_identity_id.reset(); }));
  invalidate_app_config_cache();
  EXPECT_EQ(entity_file_path("people", "bo").error().outermost(), "No active identity configured");
}

// The edits build on one another: each expected text includes what the earlier calls left in the
// note.
TEST_F(EntityFilesTest, FieldEdits) {
  // `True` is accepted without an error, yet the field reads false; the lowercase `true` is what
  // turns it on.
  ASSERT_TRUE(update_entity_field_file("people", "bo", "is_me", "True"));
  EXPECT_THAT(read_file(person_), HasSubstr("is_me: false\n"));
  ASSERT_TRUE(update_entity_field_file("people", "bo", "is_me", "true"));
  EXPECT_THAT(read_file(person_), HasSubstr("is_me: true\n"));
  // The value is split at commas, each part is trimmed and empty parts are dropped, so ` a ,, b `
  // becomes the two entries a and b.
  ASSERT_TRUE(update_entity_field_file("people", "bo", "aliases", " a ,, b "));
  ASSERT_TRUE(update_entity_field_file("people", "bo", "group_type", "family"));
  // A key the note lacked, group_type, goes to the end. The `# kept` line is gone and the list is
  // in block form because the frontmatter was written again; the body is unchanged.
  EXPECT_EQ(
      read_file(person_),
      "---\nname: Bo\nis_me: true\naliases:\n- a\n- b\nage: 42\ngroup_type: family\n---\n\nOld notes.\n");
  // The empty value removes the key; the last key takes its place.
  ASSERT_TRUE(update_entity_field_file("people", "bo", "is_me", ""));
  // The keys were name, is_me, aliases, age, group_type. Removing the second moves group_type into
  // its slot and leaves aliases and age where they were.
  EXPECT_EQ(read_file(person_),
            "---\nname: Bo\ngroup_type: family\naliases:\n- a\n- b\nage: 42\n---\n\nOld notes.\n");

  // The note does not exist either, so this also fixes the order of the checks: the field name is
  // refused before the file is looked up.
  EXPECT_EQ(
      error_of(update_entity_field_file("people", "nobody", "name", "x")),
      R"(Field 'name' is not editable. Allowed fields: ["relationship_to_user", "is_me", "aliases", "groups", "group_type", "primary_owner"])");
  EXPECT_EQ(error_of(update_entity_field_file("people", "nobody", "is_me", "true")),
            "Entity file not found: people/nobody.md");
  // A frontmatter that is not a mapping gets no key and is written back as it parsed.
  const fs::path empty = person_.parent_path() / "empty.md";
  write_file(empty, "---\n\n---\nBody\n");
  ASSERT_TRUE(update_entity_field_file("people", "empty", "is_me", "true"));
  EXPECT_THAT(read_file(empty), Not(HasSubstr("is_me"))) << read_file(empty);
  EXPECT_TRUE(read_file(empty).ends_with("---\nBody\n")) << read_file(empty);
  write_file(empty, "no frontmatter\n");
  EXPECT_EQ(error_of(update_entity_field_file("people", "empty", "is_me", "true")),
            "Failed to parse frontmatter: No frontmatter found in markdown");
}

// A field edit writes the whole frontmatter again: texts that YAML 1.1 readers would read as
// another value (or refuse) stay quoted, so the note means to every reader what it meant before;
// a date that reads as that date may stand plain.
TEST_F(EntityFilesTest, AFieldEditKeepsEveryTextAText) {
  // To a YAML 1.1 reader a plain NO is a boolean, 1_000 the integer 1000 and 7:30 the base-60
  // number 450, while 2026-02-31 has the shape of a date but names no real day. The unquoted count
  // is a number and must stay one.
  write_file(person_,
             "---\nname: Bo\nnickname: \"NO\"\nborn: \"2026-02-31\"\nseen: \"2026-11-01\"\ncode: \"1_000\"\n"
             "at: \"7:30\"\nmark: \"=\"\ncount: 3\n---\n\nNotes.\n");
  ASSERT_TRUE(update_entity_field_file("people", "bo", "group_type", "yes"));
  EXPECT_EQ(read_file(person_),
            "---\nname: Bo\nnickname: 'NO'\nborn: '2026-02-31'\nseen: 2026-11-01\ncode: '1_000'\nat: '7:30'\n"
            "mark: '='\ncount: 3\ngroup_type: 'yes'\n---\n\nNotes.\n");
}

TEST_F(EntityFilesTest, NotesKeepTheFrontmatterByteForByte) {
  // Notes are trimmed at both ends, then set after one blank line and closed with one newline. The
  // frontmatter is not written anew, so the comment line and `[B]` survive.
  ASSERT_TRUE(update_entity_notes_file("people", "bo", "\n\n  New line.  \n\n"));
  EXPECT_EQ(read_file(person_),
            "---\n# kept\nname: Bo\nis_me: false\naliases: [B]\nage: 42\n---\n\nNew line.\n");
  // A FIFO in a note's place is refused, never waited on.
  ASSERT_EQ(::mkfifo((person_.parent_path() / "pipe.md").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so a regression here would
  // show as a hanging test rather than a failed comparison.
  EXPECT_TRUE(
      error_of(update_entity_notes_file("people", "pipe", "x")).starts_with("Failed to read entity file: "));
}

TEST_F(EntityFilesTest, DocumentsStayInsideTheNotesFolder) {
  const fs::path notes = vault_ / "Notes";
  const fs::path outside = scratch_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(notes);
  // Two kinds of link are covered: `away` is a folder in the middle of a path, `link.md` is the
  // final name itself.
  fs::create_directory_symlink(outside, notes / "away");
  write_file(outside / "target.md", "untouched\n");
  fs::create_symlink(outside / "target.md", notes / "link.md");
  const auto before = listing(outside);

  // `away/deeper/x.md` names a folder that does not exist, so the link must be noticed before
  // missing folders are created, or `deeper` would appear outside. The NUL paths carry explicit
  // lengths, 10 and 9 bytes, to keep the text after the NUL.
  const std::pair<std::string, std::string> refused[] = {
      {"   ", "Path must not be empty"},
      {"/abs.md", "Path must be relative to the Notes folder, got absolute path: /abs.md"},
      {"C:\\x.md", "Path must be relative to the Notes folder, got absolute path: C:\\x.md"},
      {"../x.md", "Path must not contain '..' or other special components: ../x.md"},
      {"./x.md", "Path must not contain '..' or other special components: ./x.md"},
      {"a/../../x.md", "Path must not contain '..' or other special components: a/../../x.md"},
      {"away/x.md", "Path escapes the Notes folder: away/x.md"},
      {"away/deeper/x.md", "Path escapes the Notes folder: away/deeper/x.md"},
      {"link.md", "Path escapes the Notes folder: link.md"},
      {"sub/", "Path must name a file, not a folder: sub/"},
      {"sub\\", "Path must name a file, not a folder: sub\\"},
      {std::string("sub/a\0b.md", 10), "Path must not contain a NUL character: \"sub/a\\0b.md\""},
      {std::string("new\0/x.md", 9), "Path must not contain a NUL character: \"new\\0/x.md\""},
  };
  const auto notes_before = listing(notes);
  for (const auto& [path, text] : refused) EXPECT_EQ(error_of(write_notes_doc(path, "x")), text) << path;
  // A refused path must leave nothing behind, not even a parent folder such as `sub` or `new`.
  EXPECT_EQ(listing(notes), notes_before);
  EXPECT_EQ(listing(outside), before);
  EXPECT_EQ(read_file(outside / "target.md"), "untouched\n");

  ASSERT_TRUE(write_notes_doc("sub/new/doc.md", "hello\n"));
  EXPECT_EQ(read_file(notes / "sub/new/doc.md"), "hello\n");
  // A `.` inside the path is accepted although a leading one is refused above. Empty content is a
  // valid write and empties the existing document.
  ASSERT_TRUE(write_notes_doc("sub/./new/doc.md", ""));
  EXPECT_EQ(read_file(notes / "sub/new/doc.md"), "");
  // A regular file stands where a folder is needed, so creating the parents fails and the system's
  // reason ends the error text.
  write_file(notes / "file", "a file\n");
  EXPECT_EQ(error_of(write_notes_doc("file/doc.md", "x")),
            "Failed to create parent directories for 'file/doc.md': Not a directory");
}

}  // namespace
}  // namespace tavrin::services
