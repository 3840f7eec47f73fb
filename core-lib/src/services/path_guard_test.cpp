/*
 * Checks the normaliser against a table, whole-part containment on plain strings, and link-aware
 * containment on a real folder tree. The fixture builds that tree afresh for each test in a
 * temporary folder, with one link leading out of the vault and one staying inside it. Two of the
 * tests add a further link of their own.
 */
#include "services/path_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// An `expected` of nullopt means the path must be refused, not that the result is unchecked.
struct NormalizeCase {
  std::string input;
  bool windows;
  std::optional<std::string> expected;
};

TEST(NormalizePathLexically, Table) {
  const NormalizeCase cases[] = {
      {R"(C:\Users\Me\Vault\Notes\a.md)", true, "c:/users/me/vault/notes/a.md"},
      {"c:/Vault/./Notes//x/../y/", true, "c:/vault/notes/y"},
      {"C:/Vault/../../..", true, "c:/"},
      {"C:", true, "c:/"},
      {R"(C:notes\a.md)", true, std::nullopt},
      {R"(\\server\share\Vault)", true, "//server/share/vault"},
      {"//", true, "//"},
      {"/Vault/Notes", true, std::nullopt},
      {"Notes/a.md", true, std::nullopt},
      {"", true, std::nullopt},
      {"C", true, std::nullopt},
      {"1:/x", true, std::nullopt},
      {"", false, std::nullopt},
      {"/srv/Vault/./Notes/../a.md", false, "/srv/Vault/a.md"},
      {"/../x", false, "/x"},
      {"srv/Vault", false, std::nullopt},
      {"/", false, "/"},
      {"///a//b///", false, "/a/b"},
      {R"(/a\b)", false, R"(/a\b)"},
      {"/x/..a/a../b", false, "/x/..a/a../b"},
      {"C:/ÄRGER/Straße", true, "c:/ärger/straße"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + (c.windows ? " (windows)" : " (posix)"));
    auto got = normalize_path_lexically(c.input, c.windows);
    EXPECT_EQ(got, c.expected);
    if (got) {
      // A canonical text must come back unchanged; otherwise a comparison would depend on how
      // often each side had been normalised.
      EXPECT_EQ(normalize_path_lexically(*got, c.windows), got) << "not idempotent";
    }
  }
}

TEST(PathIsWithin, ComparesWholeParts) {
  EXPECT_TRUE(path_is_within("c:/vault", "c:/vault"));
  EXPECT_TRUE(path_is_within("c:/vault/a", "c:/vault/"));
  EXPECT_FALSE(path_is_within("c:/vault2", "c:/vault"));
  EXPECT_FALSE(path_is_within("c:/", "c:/vault"));
  // Stripping the trailing slash leaves "/" empty, and an empty root holds every path.
  EXPECT_TRUE(path_is_within("/anything", "/"));
}

class PathStaysWithin : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = scratch_.path();
    fs::create_directories(base_ / "vault" / "Notes");
    fs::create_directories(base_ / "outside");
    fs::create_symlink(base_ / "outside", base_ / "vault" / "Notes" / "escape");
    // The target is relative and read from the link's own folder, so "inside" leads to
    // vault/Notes.
    fs::create_directory_symlink("Notes", base_ / "vault" / "inside");
  }
  std::string at(const std::string& rel) const { return (base_ / rel).string(); }

  ::tavrin::testing::TempDir scratch_{"path-guard"};
  fs::path base_;
};

TEST_F(PathStaysWithin, FollowsLinksOutOfTheRoot) {
  const std::string vault = at("vault");
  EXPECT_TRUE(path_stays_within(at("vault/Notes/a.md"), vault));
  EXPECT_TRUE(path_stays_within(at("vault/Notes/new/deeper/b.md"), vault)) << "missing paths are judged too";
  EXPECT_TRUE(path_stays_within(at("vault/inside/a.md"), vault)) << "a link that stays inside is fine";
  EXPECT_FALSE(path_stays_within(at("vault/Notes/escape"), vault));
  EXPECT_FALSE(path_stays_within(at("vault/Notes/escape/secret.txt"), vault));
  // As text this shortens to vault/vault/x, which is inside. On disk "escape" leads to outside,
  // the two ".." climb to the parent of base_, and the path ends outside the vault.
  EXPECT_FALSE(path_stays_within(at("vault/Notes/escape/../../vault/x"), vault))
      << ".. after a link climbs from the link's target";
  EXPECT_FALSE(path_stays_within(at("vault/../outside/x"), vault));
  EXPECT_FALSE(path_stays_within("vault/Notes", vault)) << "relative paths are refused";
}

TEST_F(PathStaysWithin, RootGivenThroughALink) {
  fs::create_directory_symlink(base_ / "vault", base_ / "vault-link");
  // Path and root both resolve to the real vault folder, so the link in the root's own spelling
  // does no harm.
  EXPECT_TRUE(path_stays_within(at("vault-link/Notes/a.md"), at("vault-link")));
  EXPECT_FALSE(path_stays_within(at("vault-link/Notes/escape/x"), at("vault-link")));
}

TEST_F(PathStaysWithin, LinkLoopIsRefused) {
  // The link names itself as target, so following it never ends. The text check alone would accept
  // the path; the failed resolution is what refuses it.
  fs::create_symlink(base_ / "vault" / "loop", base_ / "vault" / "loop");
  EXPECT_EQ(resolve_path_links(at("vault/loop/x")), std::nullopt);
  EXPECT_FALSE(path_stays_within(at("vault/loop/x"), at("vault")));
}

}  // namespace
}  // namespace tavrin::services
