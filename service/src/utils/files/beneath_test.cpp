/*
 * Checks that reads and writes of paths below a guarded folder refuse links on the way, and that a
 * path is split from the right guarded folder. LinkedOutVault builds the tree, registers the vault
 * as guarded and picks one of two ways of opening; the parameterised test runs the same paths
 * through both. The registered folders outlive a single call, so each test sets them before its
 * calls and clears them again.
 */
#include "utils/files/beneath.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace tavrin::utils {
namespace {

// A vault holding links that lead out of it, as a pulled commit can bring them, and a folder
// outside it that must stay untouched.
struct LinkedOutVault {
  // Declared first because vault and outside are initialised from it; it is also destroyed last,
  // after the destructor body has cleared the guard.
  testing::TempDir top;
  fs::path vault = top / "vault";
  fs::path outside = top / "outside";
  explicit LinkedOutVault(bool componentwise) {
    fs::create_directories(vault / "Notes" / "life" / "months");
    fs::create_directories(outside);
    testing::write_file(outside / "05.md", "outside note");
    testing::write_file(outside / "secret.txt", "outside secret");
    testing::write_file(vault / "Notes" / "plain.md", "inside");
    // Three links lead out: one to a folder, one to an existing file, and one to a name that does
    // not exist, through which a plain create would make fresh.md outside.
    fs::create_directory_symlink(outside, vault / "Notes" / "life" / "months" / "2031");
    fs::create_symlink(outside / "secret.txt", vault / "Notes" / "linked.md");
    fs::create_symlink(outside / "fresh.md", vault / "Notes" / "dangling.md");
    // A link that stays inside is refused as well: no link is followed at all.
    fs::create_symlink(vault / "Notes" / "plain.md", vault / "Notes" / "inner-link.md");
    set_guarded_folders({vault});
    detail::force_componentwise_beneath(componentwise);
  }
  ~LinkedOutVault() {
    set_guarded_folders({});
    detail::force_componentwise_beneath(false);
  }
  void expect_outside_untouched() const {
    EXPECT_EQ(testing::read_file(outside / "05.md"), "outside note");
    EXPECT_EQ(testing::read_file(outside / "secret.txt"), "outside secret");
    EXPECT_FALSE(fs::exists(outside / "fresh.md"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"05.md", "secret.txt"}));
  }
};

class BeneathVault : public ::testing::TestWithParam<bool> {};

TEST_P(BeneathVault, NoReadOrWritePassesThroughALink) {
  LinkedOutVault v(GetParam());
  const fs::path notes = v.vault / "Notes";
  const std::vector<fs::path> linked = {
      notes / "life" / "months" / "2031" / "05.md",  // through a linked folder
      notes / "life" / "months" / "2031" / "new" / "01.md",
      notes / "linked.md",    // a linked file
      notes / "dangling.md",  // a link to a file not yet there
      notes / "inner-link.md",
  };
  for (const auto& path : linked) {
    SCOPED_TRACE(path.string());
    auto read = file_io::read_text(path);
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error().to_string(), HasSubstr(kLeavesFolder)) << read.error().to_string();
    // write_text opens with O_TRUNC, so following linked.md would empty secret.txt before a byte
    // is written.
    EXPECT_FALSE(file_io::write_text(path, "x"));
    auto written = atomic_write_file_blocking(path, "x");
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().to_string(), HasSubstr(kLeavesFolder)) << written.error().to_string();
    EXPECT_FALSE(atomic_rewrite_file_blocking(path, "x"));
    EXPECT_FALSE(write_if_changed_blocking(path, "x"));
  }
  // One look after all the writers have run: a write let through shows as changed text, as
  // fresh.md behind the dangling link, or as a folder "new" in the listing.
  v.expect_outside_untouched();
  // A writer that renamed its own file over the name would leave everything outside untouched and
  // still destroy the link, so the link is checked too.
  EXPECT_TRUE(fs::is_symlink(notes / "linked.md"));

  // Ordinary files, new folders and the folder's own name keep working.
  EXPECT_EQ(*file_io::read_text(notes / "plain.md"), "inside");
  ASSERT_TRUE(atomic_write_file_blocking(notes / "life" / "months" / "2030" / "04.md", "april"));
  EXPECT_EQ(*file_io::read_text(v.vault / "Notes/./life/months/2030/04.md"), "april");
  ASSERT_TRUE(atomic_rewrite_file_blocking(notes / "plain.md", "rewritten"));
  EXPECT_EQ(testing::read_file(notes / "plain.md"), "rewritten");
  ASSERT_TRUE(file_io::write_text(v.vault / "top.md", "t"));
  EXPECT_EQ(*file_io::read_text(v.vault / "top.md"), "t");
}

// false and true become the test name endings openat2 and componentwise, so a failure tells which
// way of opening broke.
INSTANTIATE_TEST_SUITE_P(Kernel, BeneathVault, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "componentwise" : "openat2"; });

TEST(BeneathGuard, SplitsByTheInnermostFolderAndLeavesOthersAlone) {
  testing::TempDir top;
  // The second folder lies inside the first, so a path under Notes matches both and the inner one
  // has to win.
  set_guarded_folders({top / "v", top / "v" / "Notes"});
  struct Case {
    fs::path path;
    std::optional<std::pair<fs::path, fs::path>> want;
  };
  // The ".." case is resolved before matching: v/Notes/../b.md is v/b.md, so its folder is v and
  // not Notes. The guarded folder itself splits into an empty relative path, a case make_dirs
  // tests for.
  const std::vector<Case> cases = {
      {top / "v" / "Registry" / "a.md", std::pair{top / "v", fs::path("Registry/a.md")}},
      {top / "v" / "Notes" / "a.md", std::pair{top / "v" / "Notes", fs::path("a.md")}},
      {top / "v" / "Notes" / ".." / "b.md", std::pair{top / "v", fs::path("b.md")}},
      {top / "v", std::pair{top / "v", fs::path()}},
      {top / "v2" / "a.md", std::nullopt},  // a sibling sharing the prefix
      {top / "elsewhere.md", std::nullopt},
      {fs::path("v/Notes/a.md"), std::nullopt},  // relative paths are not the service's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto split = guarded_split(c.path);
    ASSERT_EQ(split.has_value(), c.want.has_value());
    if (!split) continue;
    EXPECT_EQ(split->folder, c.want->first);
    EXPECT_EQ(split->relative, c.want->second);
  }
  set_guarded_folders({});
  EXPECT_FALSE(guarded_split(top / "v" / "a.md"));
}

TEST(BeneathGuard, ALinkedVaultFolderItselfIsFollowed) {
  // Users may keep the whole vault behind a link; only links below it are refused.
  testing::TempDir top;
  fs::create_directories(top / "real" / "Notes");
  testing::write_file(top / "real" / "Notes" / "a.md", "a");
  fs::create_directory_symlink(top / "real", top / "vault");
  set_guarded_folders({top / "vault"});
  EXPECT_EQ(*file_io::read_text(top / "vault" / "Notes" / "a.md"), "a");
  EXPECT_TRUE(atomic_write_file_blocking(top / "vault" / "Notes" / "b.md", "b"));
  set_guarded_folders({});
  // Read by the real name, which shows that the write landed behind the link.
  EXPECT_EQ(testing::read_file(top / "real" / "Notes" / "b.md"), "b");
}

}  // namespace
}  // namespace tavrin::utils
