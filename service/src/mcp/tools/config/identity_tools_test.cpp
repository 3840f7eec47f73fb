// The identity list's text, creating identities (first, later, repeated, unusable ids) and
// moving the active mark.
#include "mcp/tools/config/config_tools.h"
#include "mcp/tools/config/config_tools_test_support.h"
#include "time/rfc3339.h"

namespace tavrin::mcp {
namespace {

using config_test_support::ConfigToolsTest;

using IdentityToolsTest = ConfigToolsTest;

// Compares the whole text, so the order of sections, the blank lines and the active mark are all
// fixed here. A change to the wording of identities_text must be made here too.
TEST_F(IdentityToolsTest, ListShowsEachIdentityWithItsOwnSources) {
  EXPECT_EQ(text_of(list_identities_tool(server_)),
            "## Identities\n\nNo identities configured. Use `create_identity` to create one.\n");
  // Bo is active though listed second, so the mark cannot come from position. The source labelled
  // Orphan belongs to an id no identity has, "then" shows that created_at is printed as stored,
  // and the spare partition has no mount point.
  write_config(R"("active_identity_id": "bo", "identities": [
      {"id": "ana", "display_name": "Ana", "created_at": "2026-01-01T00:00:00+00:00"},
      {"id": "bo", "display_name": "Bo", "created_at": "then"}],
    "cloud_sources": [
      {"id": "icloud-1", "identity_id": "ana", "provider": "icloud", "label": "iCloud", "known_tokens": ["a", "b"],
       "created_at": "t", "last_seen": "t"},
      {"id": "gone-1", "identity_id": "nobody", "provider": "x", "label": "Orphan", "created_at": "t",
       "last_seen": "t"}],
    "device_sources": [
      {"id": "disk-1", "identity_id": "bo", "device_name": "disk", "label": "Disk", "created_at": "t",
       "partitions": [{"name": "main", "mount_point": "/media/bo/Disk"}, {"name": "spare"}]}],)");
  // Since the match is exact, the test would also fail if the orphaned source turned up anywhere
  // in the list.
  EXPECT_EQ(text_of(list_identities_tool(server_)),
            "## Identities\n\n"
            "### Ana (ana)\nCreated: 2026-01-01T00:00:00+00:00\n\n"
            "**Cloud Sources:**\n- iCloud (icloud-1) \u2014 icloud | tokens: 2 historical\n\n"
            "### Bo (bo) \u2726 ACTIVE\nCreated: then\n\n"
            "**Device Sources:**\n- Disk (disk-1) \u2014 partitions: main (/media/bo/Disk), spare (not "
            "mounted)\n\n");
}

// Three creations cover the three values of set_active: false on the first, absent on the second,
// false on the third. A fourth call then repeats an id that is taken.
TEST_F(IdentityToolsTest, TheFirstIsActiveAndDefaultWhateverItAsks) {
  // Asks not to be made active and is made active all the same, because the list was empty.
  auto first = create_identity_tool(server_, {"ana", "Ana (personal)", false, "/data/demo"});
  ASSERT_TRUE(succeeded(first)) << text_of(first);
  EXPECT_EQ(text_of(first), "Created identity 'Ana (personal)' (ana) \u2014 set as active");
  // With set_active left out the new identity takes over the active mark, although the answer
  // mentions this only for the first.
  auto second = create_identity_tool(server_, {"family", "Family", std::nullopt, std::nullopt});
  EXPECT_EQ(text_of(second), "Created identity 'Family' (family)");
  auto third = create_identity_tool(server_, {"work", "Work", false, std::nullopt});
  EXPECT_EQ(text_of(third), "Created identity 'Work' (work)");

  // "family" is still active here: it took the mark from "ana", and "work" passed false and so
  // left it alone.
  const auto config = stored();
  EXPECT_EQ(config.active_identity_id, "family");
  ASSERT_EQ(config.identities.size(), 3u);
  EXPECT_TRUE(config.identities[0].is_default);
  EXPECT_FALSE(config.identities[1].is_default);
  EXPECT_EQ(config.identities[0].demo_dataset_root, "/data/demo");
  // The stored time must parse as RFC 3339 and must also write its offset as "+00:00"; a "Z"
  // ending would parse but fail the next check.
  EXPECT_TRUE(timefmt::parse_rfc3339(config.identities[0].created_at)) << config.identities[0].created_at;
  EXPECT_TRUE(config.identities[0].created_at.ends_with("+00:00")) << config.identities[0].created_at;

  // Comparing the raw text of the file, not the parsed configuration, shows that a refused edit
  // does not even rewrite it in another layout.
  const std::string before = file_text();
  auto again = create_identity_tool(server_, {"ana", "Other", true, std::nullopt});
  ASSERT_TRUE(refused(again));
  EXPECT_EQ(text_of(again), "Identity 'ana' already exists");
  EXPECT_EQ(file_text(), before);
}

// These ids fail the folder name check, which runs before the slug check. The expected message
// tells the two apart, since the ids would fail both.
TEST_F(IdentityToolsTest, IdsThatCannotBeFoldersAreRefused) {
  for (const char* id : {"", "  ", ".", "..", "a/b", "a\\b", "c:d", "../up"}) {
    auto outcome = create_identity_tool(server_, {id, "X", true, std::nullopt});
    ASSERT_TRUE(refused(outcome)) << id;
    // A find result of 0 means the message begins with this text; whatever follows it is left
    // open.
    EXPECT_EQ(
        text_of(outcome).find(std::string("The identity id '") + id + "' cannot be used as a folder name"),
        0u)
        << text_of(outcome);
  }
  // The fixture's configuration must still hold no identity after all the refusals, which also
  // means that none of them became the first, active one.
  EXPECT_TRUE(stored().identities.empty());
}

// These ids pass the folder name check and are stopped by the slug rule, so the message is the
// second one.
TEST_F(IdentityToolsTest, OnlyALowerCaseHyphenatedSlugIsAnId) {
  // Each pair holds the id and the way the message quotes it. A line break is shown as a backslash
  // and an n, keeping the message on one line, while the accented letter stays readable. The last
  // id has 65 letters, one more than the limit of 64.
  const std::pair<std::string, std::string> refused_ids[] = {
      {"ana\npersonal", R"("ana\npersonal")"},
      {"ana\r", R"("ana\r")"},
      {" ana", R"(" ana")"},
      {"ana ", R"("ana ")"},
      {"Ana", R"("Ana")"},
      {"a.b", R"("a.b")"},
      {"a_b", R"("a_b")"},
      {"-ana", R"("-ana")"},
      {"ana--bo", R"("ana--bo")"},
      {"\u00e5sa", "\"\u00e5sa\""},
      {std::string(65, 'a'), "\"" + std::string(65, 'a') + "\""},
  };
  for (const auto& [id, shown] : refused_ids) {
    auto outcome = create_identity_tool(server_, {id, "X", true, std::nullopt});
    ASSERT_TRUE(refused(outcome)) << id;
    EXPECT_EQ(text_of(outcome), "The identity id " + shown +
                                    " is not a slug: use 1 to 64 lower-case letters and digits, in words "
                                    "joined by single hyphens, as \"anna-personal\".");
  }
  EXPECT_TRUE(stored().identities.empty());
  // A refused creation must not leave a registry folder behind either.
  EXPECT_FALSE(std::filesystem::exists(server_.registry_dir));
  // The accepted forms include a word of digits alone, as "2026", and words joined by one hyphen.
  for (const char* id : {"ana", "anna-personal", "family-2", "2026"})
    EXPECT_TRUE(succeeded(create_identity_tool(server_, {id, "Fine", true, std::nullopt}))) << id;
}

// Activation does not fold case: the id must be the stored one, letter for letter.
TEST_F(IdentityToolsTest, SetActiveNeedsAnExactId) {
  ASSERT_TRUE(succeeded(create_identity_tool(server_, {"ana", "Ana", true, std::nullopt})));
  // Being created last with set_active true, "bo" is the active one before the failed call, so the
  // check after it can tell "unchanged" from "moved to ana".
  ASSERT_TRUE(succeeded(create_identity_tool(server_, {"bo", "Bo", true, std::nullopt})));
  auto unknown = set_active_identity_tool(server_, {"ANA"});
  ASSERT_TRUE(refused(unknown));
  EXPECT_EQ(text_of(unknown), "Identity 'ANA' not found");
  EXPECT_EQ(stored().active_identity_id, "bo");
  EXPECT_EQ(text_of(set_active_identity_tool(server_, {"ana"})), "Active identity set to 'ana'");
  EXPECT_EQ(stored().active_identity_id, "ana");
}

}  // namespace
}  // namespace tavrin::mcp
