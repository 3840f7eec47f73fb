// Cloud and device sources: their ids, folders and refusals, the removals, the device slug and
// the volume listing over folders of the test's own.
#include <fmt/format.h>

#include <gmock/gmock.h>
#include <unistd.h>

#include "mcp/tools/config/config_tools.h"
#include "mcp/tools/config/config_tools_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::mcp {
namespace {

using config_test_support::ConfigToolsTest;
namespace fs = std::filesystem;

// Starts each test with one identity, "ana", and no sources, so the first source of a provider or
// device gets number 1.
class SourceToolsTest : public ConfigToolsTest {
 protected:
  SourceToolsTest() {
    write_config(R"("identities": [{"id": "ana", "display_name": "Ana", "created_at": "t"}],)");
  }
  // The same parameters every time, so that sources added with them differ only in the number of
  // their id.
  AddCloudSourceParams icloud() const {
    return {"ana", "icloud", "iCloud Photos", std::vector<std::string>{"photos"}};
  }
};

// Adds two sources, frees the lower number and adds again. The id goes back to the freed number,
// while the folder stays the same throughout.
TEST_F(SourceToolsTest, CloudIdsTakeTheSmallestFreeNumberAndShareOneFolder) {
  const fs::path folder = server_.registry_dir / "ana" / "cloud" / "icloud";
  // The "{}" is left in place for with_id, which fills in the id expected from each call.
  const std::string answer =
      "Added cloud source 'iCloud Photos' ({}) to identity 'ana'\nRegistry path: " + folder.string();
  auto with_id = [&](const char* id) { return fmt::format(fmt::runtime(answer), id); };
  EXPECT_EQ(text_of(add_cloud_source_tool(server_, icloud())), with_id("icloud-1"));
  EXPECT_EQ(text_of(add_cloud_source_tool(server_, icloud())), with_id("icloud-2"));
  EXPECT_TRUE(fs::is_directory(folder));

  // Number 1 is free now while number 2 is taken, which separates "smallest free" from "count plus
  // one": the latter would give icloud-2 a second time.
  EXPECT_EQ(text_of(remove_cloud_source_tool(server_, {"icloud-1"})), "Removed cloud source 'icloud-1'");
  EXPECT_EQ(text_of(add_cloud_source_tool(server_, icloud())), with_id("icloud-1"));
  auto config = stored();
  ASSERT_EQ(config.cloud_sources.size(), 2u);
  // New sources go to the end of the list, so icloud-2 now stands before icloud-1: the order is
  // that of adding, not of the numbers.
  EXPECT_EQ(config.cloud_sources[0].id, "icloud-2");
  EXPECT_EQ(config.cloud_sources[1].id, "icloud-1");
  EXPECT_EQ(config.cloud_sources[1].content_types, std::vector<std::string>{"photos"});
  EXPECT_EQ(config.cloud_sources[1].created_at, config.cloud_sources[1].last_seen);
  // One removal takes one source.
  ASSERT_TRUE(succeeded(remove_cloud_source_tool(server_, {"icloud-2"})));
  EXPECT_EQ(stored().cloud_sources.size(), 1u);
  // Numbers are counted per provider, so the first dropbox source is number 1 although an icloud
  // source remains. The absent content types are accepted.
  EXPECT_EQ(text_of(add_cloud_source_tool(server_, {"ana", "dropbox", "Box", std::nullopt})),
            "Added cloud source 'Box' (dropbox-1) to identity 'ana'\nRegistry path: " +
                (server_.registry_dir / "ana" / "cloud" / "dropbox").string());
}

// Each refusal is checked for its text, and at the end the file and the folders are checked once
// for all of them.
TEST_F(SourceToolsTest, CloudRefusalsCreateAndWriteNothing) {
  const std::string before = file_text();
  struct Case {
    AddCloudSourceParams params;
    const char* starts;
  };
  // The first case fails on the identity and the others on the provider. Only the start of each
  // message is given, so its explanation may change without breaking the test.
  const Case cases[] = {
      {{"bo", "icloud", "L", std::nullopt}, "Identity 'bo' not found"},
      {{"ana", "../x", "L", std::nullopt}, "The provider '../x' cannot be used as a folder name"},
      {{"ana", "..", "L", std::nullopt}, "The provider '..' cannot be used as a folder name"},
      {{"ana", "a:b", "L", std::nullopt}, "The provider 'a:b' cannot be used as a folder name"},
  };
  for (const auto& c : cases) {
    auto outcome = add_cloud_source_tool(server_, c.params);
    ASSERT_TRUE(refused(outcome)) << c.params.provider;
    EXPECT_TRUE(text_of(outcome).starts_with(c.starts)) << text_of(outcome);
  }
  EXPECT_EQ(file_text(), before);
  // The registry folder itself must not exist, which rules out a folder made before the refusal.
  EXPECT_FALSE(fs::exists(server_.registry_dir));
  EXPECT_FALSE(fs::exists(dir_.path() / "vault" / "x"));
}

// Follows the names from the parameters through the stored source to the folders on disk, then
// adds a source without partitions and removes it again.
TEST_F(SourceToolsTest, DeviceNamesBecomeSlugsWithAFolderPerPartition) {
  // In the expected id "backup-disk-2-1" the 2 comes from the device's name and only the final 1
  // is the source's number.
  auto added =
      add_device_source_tool(server_, {"ana",
                                       "Backup Disk 2!",
                                       "Backup",
                                       {{"Main", "/media/ana/Backup", "UUID-1"}, {"Photos Backup", {}, {}}}});
  const fs::path device = server_.registry_dir / "ana" / "devices" / "backup-disk-2";
  ASSERT_TRUE(succeeded(added)) << text_of(added);
  EXPECT_EQ(text_of(added),
            "Added device source 'Backup' (backup-disk-2-1) to identity 'ana'\nRegistry paths:\n  - " +
                (device / "main").string() + "\n  - " + (device / "photos-backup").string());
  EXPECT_TRUE(fs::is_directory(device / "main"));
  EXPECT_TRUE(fs::is_directory(device / "photos-backup"));
  const auto source = stored().device_sources.at(0);
  EXPECT_EQ(source.device_name, "backup-disk-2");
  ASSERT_EQ(source.partitions.size(), 2u);
  // Only the partition's name is rewritten; its mount point and volume id must come back
  // unchanged.
  EXPECT_EQ(source.partitions[0], (models::Partition{"main", "/media/ana/Backup", "UUID-1"}));
  EXPECT_EQ(source.partitions[1].name, "photos-backup");

  // The two escaped bytes are the UTF-8 form of Ä. With no partitions the source is still added,
  // but no folder is made for the device.
  auto bare = add_device_source_tool(server_, {"ana", "\xc3\x84rlig Disk", "Plain", {}});
  EXPECT_EQ(text_of(bare), "Added device source 'Plain' (arlig-disk-1) to identity 'ana'\nRegistry paths:\n");
  EXPECT_FALSE(fs::exists(server_.registry_dir / "ana" / "devices" / "arlig-disk"));

  // An unknown id is refused and removes nothing; the count at the end shows that only the
  // arlig-disk source has gone.
  EXPECT_EQ(text_of(remove_device_source_tool(server_, {"nope"})), "Device source 'nope' not found");
  EXPECT_EQ(text_of(remove_device_source_tool(server_, {"arlig-disk-1"})),
            "Removed device source 'arlig-disk-1'");
  EXPECT_EQ(stored().device_sources.size(), 1u);
}

// The first refusal depends on the environment, the rest on the parameters. None of them may write
// the file or make a folder.
TEST_F(SourceToolsTest, DeviceRefusals) {
  const std::string before = file_text();
  {
    // Refused before anything else is looked at, the identity included.
    tavrin::testing::ScopedEnv unattended("TV_UNATTENDED_SESSION", "1");
    // The identity "nobody" does not exist, so an answer about the session instead of the identity
    // proves which check comes first.
    auto outcome = add_device_source_tool(server_, {"nobody", "Disk", "Disk", {{"main", {}, {}}}});
    ASSERT_TRUE(refused(outcome));
    EXPECT_EQ(
        text_of(outcome),
        "Refused: this session runs with nobody watching, and adding a source is the person's decision. Ask "
        "them with a question card instead.");
  }
  // The last case has a good partition before the bad one. With the check for the registry folder
  // below, it shows that "main" gets no folder when "--" is refused.
  const std::pair<AddDeviceSourceParams, const char*> cases[] = {
      {{"bo", "Disk", "L", {}}, "Identity 'bo' not found"},
      {{"ana", "!!!", "L", {}}, "The device name '!!!' has no letters or digits to name its folder."},
      {{"ana", "Disk", "L", {{"main", {}, {}}, {"--", {}, {}}}},
       "The partition name '--' has no letters or digits to name its folder."},
  };
  for (const auto& [params, text] : cases) {
    auto outcome = add_device_source_tool(server_, params);
    ASSERT_TRUE(refused(outcome)) << params.device_name;
    EXPECT_EQ(text_of(outcome), text);
  }
  EXPECT_EQ(file_text(), before);
  EXPECT_FALSE(fs::exists(server_.registry_dir));

  // Set but empty is an attended session.
  tavrin::testing::ScopedEnv empty("TV_UNATTENDED_SESSION", "");
  // The same device is accepted now, so the earlier refusals did not come from its name.
  EXPECT_TRUE(succeeded(add_device_source_tool(server_, {"ana", "Disk", "Disk", {}})));
}

// Covers the slug alone, without a configuration: letters outside ASCII, outer and repeated
// separators, a name with nothing usable and a broken byte.
TEST(DeviceSlug, TransliteratesAndFoldsRuns) {
  // Some literals are split because a hex escape takes in every hex digit after it: without the
  // break, the "e" after \x9f and the "b" after \xff would become part of the escape. The byte
  // \xff is not valid UTF-8 and acts as a separator, giving "a-b".
  const std::pair<const char*, const char*> cases[] = {
      {"Backup Disk 2!", "backup-disk-2"},
      {"\xc3\x84rlig Disk", "arlig-disk"},
      {"--Main--", "main"},
      {"stra\xc3\x9f"
       "e",
       "strasse"},
      {"\xe6\x9d\xb1\xe4\xba\xac", "dong-jing"},
      {"!!", ""},
      {"a\xff"
       "b",
       "a-b"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(device_slug(name), slug) << name;
}

using DetectVolumesTest = SourceToolsTest;

// Builds two roots of its own holding a configured folder, an unconfigured one, a link to a folder
// and a plain file, so the result does not depend on what the machine has mounted.
TEST_F(DetectVolumesTest, FoldersOfEachRootWithTheirStatus) {
  const fs::path media = dir_.path() / "media";
  const fs::path mnt = dir_.path() / "mnt";
  fs::create_directories(media / "Archive");
  fs::create_directories(mnt / "Spare");
  fs::create_directories(dir_.path() / "elsewhere");
  tavrin::testing::write_file(media / "not-a-folder", "x");
  // The link's target lies outside both roots, so it can only be listed through the link, under
  // the link's name and path.
  fs::create_directory_symlink(dir_.path() / "elsewhere", mnt / "Linked");
  // The doubled braces are fmt's way of writing a single one; the lone "{}" takes the path of the
  // Archive folder, which makes it the configured one.
  write_config(fmt::format(R"("device_sources": [{{"id": "a-1", "identity_id": "ana", "device_name": "a",
    "label": "A", "created_at": "t", "partitions": [{{"name": "main", "mount_point": "{}"}}]}}],)",
                           (media / "Archive").string()));

  // The missing root comes first on purpose of the check: the folders of the roots after it must
  // still be listed.
  auto listed = detect_volumes_in(server_, {dir_.path() / "no-such-root", media, mnt});
  ASSERT_TRUE(succeeded(listed));
  const std::string text = text_of(listed);
  // Roots are listed in the order given, so the only folder in media must come first. The two in
  // mnt are searched for one by one below, because a directory is read in no fixed order.
  EXPECT_TRUE(text.starts_with("## Detected Volumes\n\n- **Archive** \u2014 `" +
                               (media / "Archive").string() + "` [\u2713 configured]\n"))
      << text;
  for (const char* name : {"Spare", "Linked"})
    EXPECT_THAT(text, HasSubstr(fmt::format("- **{}** \u2014 `{}` [\u25cb not configured]\n", name,
                                            (mnt / name).string())))
        << text;
  EXPECT_THAT(text, Not(HasSubstr("not-a-folder")));

  EXPECT_EQ(text_of(detect_volumes_in(server_, {dir_.path() / "no-such-root"})),
            "## Detected Volumes\n\nNo external volumes detected.\n");
}

}  // namespace
}  // namespace tavrin::mcp
