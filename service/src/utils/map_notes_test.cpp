/*
 * Builds small vaults in a temporary folder, with links, a FIFO and an oversized file among them,
 * and checks which notes the snapshot keeps, when it reports being cut short and how it treats a
 * missing folder.
 */
#include "utils/map_notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

class MapNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_ = scratch_.path();
    fs::create_directories(vault_ / "Notes/brimlo");
  }
  void write(const std::string& relative, const std::string& text) {
    const fs::path file = vault_ / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // snapshot reads it.
    std::ofstream(file, std::ios::binary) << text;
  }
  // Directory order is unspecified, so the exact comparisons below rely on `files` iterating in
  // key order.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& [key, text] : naf_notes_snapshot(vault_).files) out.push_back(key);
    return out;
  }
  ::tavrin::testing::TempDir scratch_{"map-notes"};
  fs::path vault_;
};

TEST_F(MapNotesTest, KeepsLowerCaseMarkdownUnderTheNotesFolderOnly) {
  write("Notes/brimlo/maps/acme/map.md", "# Acme\n");
  write("Notes/brimlo/maps/acme/parties/bob.md", "bob");
  write("Notes/brimlo/a.markdown", "no");
  write("Notes/brimlo/a.md.bak", "no");
  write("Notes/brimlo/A.MD", "no");
  // The byte 0xFF cannot occur in UTF-8, so this file passes the name check and is dropped after
  // reading.
  write("Notes/brimlo/bad.md", std::string("\xff\xfe", 2));
  write("Notes/other/x.md", "no");
  // A readable .md file, so that only the links leading to it can be the reason it is left out.
  write("outside/linked.md", "outside");
  fs::create_directory_symlink(vault_ / "outside", vault_ / "Notes/brimlo/linked-dir");
  fs::create_symlink(vault_ / "outside/linked.md", vault_ / "Notes/brimlo/link.md");

  const auto notes = naf_notes_snapshot(vault_);
  EXPECT_FALSE(notes.cut_short);
  EXPECT_EQ(keys(), (std::vector<std::string>{"Notes/brimlo/maps/acme/map.md",
                                              "Notes/brimlo/maps/acme/parties/bob.md"}));
  EXPECT_EQ(notes.files.at("Notes/brimlo/maps/acme/map.md"), "# Acme\n");
}

// What a person or a peer leaves in the notes folder must neither hold the walk nor fill memory:
// a folder link back to its parent, a FIFO, a huge file.
TEST_F(MapNotesTest, LinkLoopsFifosAndHugeFilesDoNotHoldTheWalk) {
  write("Notes/brimlo/maps/acme/map.md", "# Acme\n");
  write("Notes/brimlo/maps/acme/asks/20260914-110233.md", "Who?\n");
  fs::create_directory_symlink(vault_ / "Notes/brimlo/maps", vault_ / "Notes/brimlo/maps/acme/loop");
  // Opening a FIFO for reading waits for a writer; with none here, a walk that opened it would
  // hang the test.
  ASSERT_EQ(::mkfifo((vault_ / "Notes/brimlo/maps/acme/pipe.md").c_str(), 0600), 0);
  { std::ofstream huge(vault_ / "Notes/brimlo/maps/acme/huge.md", std::ios::binary); }
  // One byte over the limit, set by resizing so that the test need not write 8 MiB.
  fs::resize_file(vault_ / "Notes/brimlo/maps/acme/huge.md", kMapNoteLimit + 1);

  EXPECT_EQ(keys(), (std::vector<std::string>{"Notes/brimlo/maps/acme/asks/20260914-110233.md",
                                              "Notes/brimlo/maps/acme/map.md"}));
}

TEST_F(MapNotesTest, StopsAtTheLimitAndSaysSo) {
  for (int i = 0; i < 4; ++i) write("Notes/brimlo/n" + std::to_string(i) + ".md", "x");
  const auto at_limit = naf_notes_snapshot(vault_, 4);
  EXPECT_EQ(at_limit.files.size(), 4u);
  EXPECT_FALSE(at_limit.cut_short);
  // Three notes are stored, and meeting the fourth sets the flag.
  const auto over = naf_notes_snapshot(vault_, 3);
  EXPECT_EQ(over.files.size(), 3u);
  EXPECT_TRUE(over.cut_short);
}

TEST_F(MapNotesTest, AMissingNotesFolderIsEmptyOrNone) {
  ASSERT_TRUE(read_map_notes_snapshot(vault_));
  EXPECT_TRUE(read_map_notes_snapshot(vault_)->files.empty());
  const fs::path none = vault_ / "no-such-vault";
  EXPECT_TRUE(naf_notes_snapshot(none).files.empty());
  EXPECT_FALSE(naf_notes_snapshot(none).cut_short);
  EXPECT_FALSE(read_map_notes_snapshot(none));
  // Makes `brimlo` a regular file, so the path exists but is not a folder.
  write("file-vault/Notes/brimlo", "not a folder");
  EXPECT_FALSE(read_map_notes_snapshot(vault_ / "file-vault"));
}

}  // namespace
}  // namespace tavrin::utils
