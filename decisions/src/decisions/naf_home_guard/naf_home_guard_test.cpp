/*
 * Tests the folder guard with literal commands and paths, first in POSIX form and then with the
 * Windows flag set. Most cases are tables whose rows sit in pairs close to a boundary, such as
 * "documents" against "documents2", so a loosened or tightened boundary set fails on one side.
 * Nothing here touches the file system; the folders named need not exist.
 */
#include "decisions/naf_home_guard/naf_home_guard.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// Already in the normalised form, since the tests that use it pass `windows` as false.
const std::vector<ProtectedFolder> kDocs{{"/c/users/ann/documents", "~/documents"}};
constexpr std::string_view kHome = "/c/users/ann";

TEST(CommandTouchesProtected, Forms) {
  struct Case {
    std::string command;
    std::string cwd;
    bool touched;
  };
  // Rows to keep when editing: "/mnt/c/..." is touched because a path with a leading "/" needs no
  // left boundary, while "mydocuments/a" is not, because a bare relative part does need one. The
  // "./documents/a" row has a `cwd` with a trailing slash, which must be trimmed before the folder
  // can be found below it.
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
    auto hit = command_touches_protected(false, c.command, c.cwd, kHome, kDocs);
    EXPECT_EQ(hit.has_value(), c.touched);
    if (hit) {
      EXPECT_EQ(hit->path, kDocs[0].path);
    }
  }
}

TEST(CommandTouchesProtected, AnswersFirstFolderAndNothingWithoutFolders) {
  const std::vector<ProtectedFolder> two{{"/h/.ssh", "a"}, {"/h/.aws", "b"}};
  // The command names the second folder first, yet "a" is the answer: the order of the list
  // decides, not the order in the command.
  EXPECT_EQ(command_touches_protected(false, "cat /h/.aws/x /h/.ssh/y", "/", "/h", two)->label, "a");
  // Even a `cwd` that would be protected gives nothing when the list is empty.
  EXPECT_FALSE(command_touches_protected(false, "cat /h/.ssh/y", "/h/.ssh", "/h", {}));
}

TEST(PathTouchesProtected, QuotesThePath) {
  EXPECT_TRUE(path_touches_protected(false, "/c/users/ann/documents/a.pdf", "/tmp", kHome, kDocs));
  EXPECT_FALSE(path_touches_protected(false, "", "/tmp", kHome, kDocs));
  // The `cwd` is the protected folder itself, so only the early return for blank paths can give
  // this result.
  EXPECT_FALSE(path_touches_protected(false, "  \t", "/c/users/ann/documents", kHome, kDocs))
      << "blank passes";
  EXPECT_TRUE(path_touches_protected(false, "documents", "/c/users/ann", kHome, kDocs));
}

TEST(TrimTrailingSlashes, KeepsRoot) {
  EXPECT_EQ(trim_trailing_slashes("///"), "/");
  EXPECT_EQ(trim_trailing_slashes("/a/b/"), "/a/b");
  EXPECT_EQ(trim_trailing_slashes(""), "/");
}

TEST(HomeGuardDenyRules, TwoPerFolder) {
  EXPECT_EQ(
      home_guard_deny_rules(true, kDocs),
      (std::vector<std::string>{"Read(//c/users/ann/documents/**)", "Edit(//c/users/ann/documents/**)"}));
  EXPECT_TRUE(home_guard_deny_rules(false, kDocs).empty());
  EXPECT_TRUE(home_guard_deny_rules(true, {}).empty());
}

TEST(MapTextRoots, RepoLinesThenTokens) {
  // "/srv/data." loses its dot and "(/srv/data/)" its brackets and slash, so both give one root.
  // The web address begins with neither "/" nor "~/", "//net/share" has two slashes, and
  // "relative/path" is not absolute, so none of them is listed.
  const std::string text =
      "# Site map\n"
      "repo: `~/code/site/`\n"
      "see /srv/data. and https://example.org/x or //net/share\n"
      "again (/srv/data/) and ~/code/site\n"
      "repo: relative/path\n";
  // The trailing slash on the home must not show up as "/home/ann//code/site".
  EXPECT_EQ(map_text_roots(false, text, "/home/ann/"),
            (std::vector<std::string>{"/home/ann/code/site", "/srv/data"}));
  EXPECT_TRUE(map_text_roots(false, "", "/home/ann").empty());
}

TEST(NormalizeGuardCommand, WindowsForms) {
  // Each row mixes several rewrites, so it also checks that one step does not spoil the text for
  // the next. In the drive row "c:foo" stays because no boundary follows its colon, while "(e:)"
  // and the final "f:" are rewritten.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"CMD /C type %USERPROFILE%\\.ssh\\id", "cmd -c type ~/.ssh/id"},
      {"dir C:\\Users\\Ann", "dir /c/users/ann"},
      {"dir /s /d:x /users", "dir -s -d:x /users"},  // a longer word after "/" is a path
      {"a=/b x/c", "a=/b x/c"},                      // "/" inside a word stays
      {"Get-Content $env:USERPROFILE\\x ${env:UserProfile}\\y", "get-content ~/x ~/y"},
      {"type ${HOME}\\a $Home\\b", "type ~/a ~/b"},
      {"type \"D:\\x\" c:foo (e:) f:", "type \"/d/x\" c:foo (/e) /f"},
      {"ÄRGER C:\\Ü", "ärger /c/ü"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_guard_command(in), out) << in;
}

TEST(CommandTouchesProtected, WindowsComparesNormalisedForms) {
  // The entry as a Windows user writes it: capitals and backslashes.
  const std::vector<ProtectedFolder> docs{{"C:\\Users\\Ann\\Documents", "Documents"}};
  // Has both the "\\?\" prefix and a trailing backslash; it must come out as "/c/users/ann" for
  // the "%USERPROFILE%" and "$HOME" rows to work.
  constexpr std::string_view home = "\\\\?\\C:\\Users\\Ann\\";
  struct Case {
    std::string command;
    std::string cwd;
    bool touched;
  };
  // The last row names only the parent of the protected folder, which does not count as reaching
  // it.
  const Case cases[] = {
      {"TYPE C:\\USERS\\ANN\\DOCUMENTS\\a.txt", "C:\\", true},
      {"type %USERPROFILE%\\Documents\\x.txt", "C:\\", true},
      {"Get-Content $env:USERPROFILE\\documents", "D:\\work", true},
      {"type $HOME\\documents2", "C:\\", false},
      {"type Documents\\a", "C:\\Users\\Ann", true},
      {"dir", "\\\\?\\C:\\Users\\Ann\\Documents\\Sub", true},
      {"dir C:\\Users\\Ann", "C:\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " in " + c.cwd);
    auto hit = command_touches_protected(true, c.command, c.cwd, home, docs);
    EXPECT_EQ(hit.has_value(), c.touched);
    if (hit) {
      EXPECT_EQ(*hit, docs[0]) << "the entry comes back as given";
    }
  }
  EXPECT_TRUE(path_touches_protected(true, "c:\\users\\ann\\documents\\a.pdf", "C:\\", home, docs));
  // Without the flag nothing is normalised, so the same command misses.
  EXPECT_FALSE(command_touches_protected(false, "TYPE C:\\USERS\\ANN\\DOCUMENTS", "/", home, docs));
}

TEST(MapTextRoots, WindowsNormalisesTextAndHome) {
  // The roots come back in lower case and with "/d" for the drive, not as the map spells them.
  EXPECT_EQ(map_text_roots(true, "repo: `~\\Code\\Site\\`\nsee D:\\Data.", "\\\\?\\C:\\Users\\Ann"),
            (std::vector<std::string>{"/c/users/ann/code/site", "/d/data"}));
}

}  // namespace
}  // namespace tavrin::decisions
