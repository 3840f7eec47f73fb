#include "decisions/naf_home_guard/naf_home_guard.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

const std::vector<ProtectedFolder> kDocs{{"/c/users/ann/documents", "~/documents"}};
constexpr std::string_view kHome = "/c/users/ann";

TEST(CommandTouchesProtected, Forms) {
  struct Case {
    std::string command;
    std::string cwd;
    bool touched;
  };
  const Case cases[] = {
      {"type ~/documents/x.txt", "/tmp", true},
      {"type $HOME/documents", "/tmp", true},
      {"type ${HOME}/documents/", "/tmp", true},
      {"type ~/documents2", "/tmp", false},
      {"echo x>~/documents/y", "/tmp", true},
      {"cat /c/users/ann/documents/a", "/tmp", true},
      {"cat /mnt/c/users/ann/documents", "/tmp", true},
      {"cat /c/users/ann/documentsX", "/tmp", false},
      {"type documents/a", "/c/users/ann", true},
      {"type ./documents/a", "/c/users/ann/", true},
      {"type mydocuments/a", "/c/users/ann", false},
      {"(cd documents)", "/c/users/ann", true},
      {"ls", "/c/users/ann/documents/sub", true},
      {"ls", "/c/users/ann/documents", true},
      {"ls", "/c/users/ann/documents2", false},
      {"type documents/a", "/tmp", false},
      {"", "/tmp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " in " + c.cwd);
    auto hit = command_touches_protected(c.command, c.cwd, kHome, kDocs);
    EXPECT_EQ(hit.has_value(), c.touched);
    if (hit) {
      EXPECT_EQ(hit->path, kDocs[0].path);
    }
  }
}

TEST(CommandTouchesProtected, AnswersFirstFolderAndNothingWithoutFolders) {
  const std::vector<ProtectedFolder> two{{"/h/.ssh", "a"}, {"/h/.aws", "b"}};
  EXPECT_EQ(command_touches_protected("cat /h/.aws/x /h/.ssh/y", "/", "/h", two)->label, "a");
  EXPECT_FALSE(command_touches_protected("cat /h/.ssh/y", "/h/.ssh", "/h", {}));
}

TEST(PathTouchesProtected, QuotesThePath) {
  EXPECT_TRUE(path_touches_protected("/c/users/ann/documents/a.pdf", "/tmp", kHome, kDocs));
  EXPECT_FALSE(path_touches_protected("", "/tmp", kHome, kDocs));
  EXPECT_FALSE(path_touches_protected("  \t", "/c/users/ann/documents", kHome, kDocs)) << "blank passes";
  EXPECT_TRUE(path_touches_protected("documents", "/c/users/ann", kHome, kDocs));
}

TEST(TrimTrailingSlashes, KeepsRoot) {
  EXPECT_EQ(trim_trailing_slashes("///"), "/");
  EXPECT_EQ(trim_trailing_slashes("/a/b/"), "/a/b");
  EXPECT_EQ(trim_trailing_slashes(""), "/");
}

TEST(HomeGuardDenyRules, TwoPerFolder) {
  EXPECT_EQ(home_guard_deny_rules(true, kDocs),
            (std::vector<std::string>{"Read(//c/users/ann/documents/**)", "Edit(//c/users/ann/documents/**)"}));
  EXPECT_TRUE(home_guard_deny_rules(false, kDocs).empty());
  EXPECT_TRUE(home_guard_deny_rules(true, {}).empty());
}

TEST(MapTextRoots, RepoLinesThenTokens) {
  const std::string text =
      "# Site map\n"
      "repo: `~/code/site/`\n"
      "see /srv/data. and https://example.org/x or //net/share\n"
      "again (/srv/data/) and ~/code/site\n"
      "repo: relative/path\n";
  EXPECT_EQ(map_text_roots(text, "/home/ann/"),
            (std::vector<std::string>{"/home/ann/code/site", "/srv/data"}));
  EXPECT_TRUE(map_text_roots("", "/home/ann").empty());
}

}  // namespace
}  // namespace tavrin::decisions
