#include "services/round_take/tree_names.h"

#include <git2.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "services/vault/vault_test_support.h"

namespace tavrin::services::round_take {
namespace {

using namespace vault::testing;

TEST(TreeNames, RefusesWhatGitOrAFileSystemTakesForItsOwn) {
  const std::string zwnj = "\u200c", bom = "\ufeff";
  for (const std::string& name :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("a\0b", 3),
        std::string(".git"), std::string(".GIT"), std::string(".Git"), ".g" + zwnj + "it", bom + ".git",
        std::string(".git."), std::string(".git .."), std::string(".git::$INDEX_ALLOCATION"),
        std::string("GIT~1"), std::string(".gitmodules"), std::string(".GitModules "),
        std::string("gitmod~1"), std::string("gi7eba~1"), std::string("a\\.git"), std::string("a\\..\\b"),
        std::string(256, 'n'),
        // As git's HFS+ check reads a name: what follows bytes that
        // are no UTF-8 is not read.
        std::string(".git\xbd"), std::string(".git\xffignore"), std::string(".GIT\xe2\x80"),
        std::string(".git\xef\xbf\xbe"), std::string(".git\xc0\xae"), ".git" + zwnj + "\xbd",
        std::string(".gitmodules\xed\xa0\x80"),
        // As NTFS's upper-case table and APFS's case folding read it.
        std::string(".g\u0131t"), std::string(".G\u0131T."), std::string("G\u0131T~1"),
        std::string(".gitmodule\u017f")})
    EXPECT_TRUE(is_refused_tree_name(name)) << name;
  for (const std::string& name :
       {std::string("notes.md"), std::string(".gitignore"), std::string(".gitattributes"), std::string("git"),
        std::string(".github"), std::string(".git-notes"), std::string("..."), std::string("a.git"),
        std::string(255, 'n'), std::string("caf\u00e9.md"), std::string(".git\xef\xbf\xbd"),
        std::string("\xbd.git"), std::string(".g\xbdit"), std::string(".g\u0130t")})
    EXPECT_FALSE(is_refused_tree_name(name)) << name;
}

TEST(TreeNames, KnowsTheSettingsPlacesInAnySpelling) {
  for (const char* name : {".obsidian", ".OBSIDIAN", ".obsidian.", ".ob\u200dsidian", ".claude", ".mcp.json",
                           ".MCP.json ", ".codex", ".vscode", ".quobel", ".git", "OBSIDI~1", "obsidi~3",
                           "CLAUDE~1", "VSCODE~9", "MCPJSO~1", "MCP~1.JSO", "QUOBEL~2"})
    EXPECT_TRUE(is_settings_place_name(name)) << name;
  for (const char* name : {"obsidian", ".obsidian-notes", "Notes", ".mcp.json.bak", "mcp.json", "OBSIDI~0",
                           "OBSIDI~", "OBS~1", "OBSIDI~1X"})
    EXPECT_FALSE(is_settings_place_name(name)) << name;
}

// Where in the vault each name is refused: everywhere, or at the top only.
TEST(TreeNames, ARoundsNamesFollowOneRuleAtEveryDepth) {
  struct Case {
    std::string name;
    bool at_top, below;
  };
  const std::vector<Case> cases{
      {".gitignore", true, true},
      {".GITATTRIBUTES", true, true},
      {"GITATT~1", true, true},
      {"gitign~2", true, true},
      {"gi250a~1", true, true},
      {"gi7d29~4", true, true},
      {".gitmodules:x", true, true},
      {".claude", true, true},
      {"OBSIDI~1", true, true},
      {"Notes\\.vscode", true, true},
      {"CLAUDE.md", true, true},
      {"claude.MD. ", true, true},
      {"AGENTS.md", true, true},
      {"AGENTS~1.MD", true, true},
      // In every spelling NTFS or APFS takes for them, and in bytes git's HFS+ check stops at.
      {".g\u0131tignore", true, true},
      {".gitmodule\u017f", true, true},
      {".ob\u017fidian", true, true},
      {".v\u017fcode", true, true},
      {".mcp.j\u017fon", true, true},
      {"AGENT\u017f.md", true, true},
      {"\uff21GENTS.md", false, false},  // a fullwidth letter is no other letter to either
      {".gitignore\xbd", true, true},
      {".obsidian\xff", true, true},
      {".quobel-reference.md", true, false},
      {".Tavrin-Reference.md", true, false},
      {"notes.md", false, false},
      {"CLAUDE.md.bak", false, false},
      {"claude", false, false},
      {".github", false, false},
      {"Gitattributes.md", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_refused_round_name(c.name, true), c.at_top) << c.name;
    EXPECT_EQ(is_refused_round_name(c.name, false), c.below) << c.name;
  }
}

TEST(TreeNames, ARoundsPathsStayWithinWhatACloneChecksOut) {
  const std::string folder(250, 'f');
  std::string long_path;
  for (int i = 0; i < 20; ++i) long_path += folder + "/";
  long_path += "note.md";  // 5,027 bytes
  std::string deep;
  for (std::size_t i = 1; i < kTreeDepthLimit; ++i) deep += "d/";
  std::string longest;  // 4,095 bytes: 16 names as long as a file system holds
  for (int i = 0; i < 15; ++i) longest += std::string(kTreeNameLimit, 'l') + "/";
  longest += std::string(kTreeNameLimit, 'l');
  for (const std::string& path :
       {long_path, std::string(kTreePathLimit + 1, 'n'), deep + "d/n.md", std::string("Notes//a.md"),
        std::string("/Notes/a.md"), std::string("Notes/"), std::string(),
        std::string("Projects/app/.claude/settings.json"), std::string("Notes/OBSIDI~1/plugins/evil/main.js"),
        std::string("Notes/tools/.git/config"), std::string("a/.gitattributes"),
        std::string("Notes/CLAUDE.md"), std::string(".quobel-reference.md"),
        std::string("Notes/.git\xe2\x80")})
    EXPECT_TRUE(is_refused_round_path(path)) << path.substr(0, 80);
  for (const std::string& path :
       {std::string("Notes/march.md"), deep + "n.md", std::string("Notes/.quobel-reference.md"), longest})
    EXPECT_FALSE(is_refused_round_path(path)) << path.substr(0, 80);
}

// Every character that NTFS's upper-case table or Unicode's case folding takes for a letter
// of a refused name, in that letter's place: the name is refused still. The data is ICU's.
TEST(TreeNames, EveryCharacterAFileSystemTakesForALetterOfARefusedName) {
  std::map<char, std::vector<std::string>> twins;  // 'a'..'z' → the other characters taken for it
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    // A fold to one ASCII letter is a simple one: the full fold of such a character is the same.
    const UChar32 upper = u_toupper(c), folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    const UChar32 letter = upper >= 'A' && upper <= 'Z' ? upper - 'A' + 'a' : folded;
    if (letter < 'a' || letter > 'z') continue;
    std::string one;
    icu::UnicodeString(c).toUTF8String(one);
    twins[static_cast<char>(letter)].push_back(one);
  }
  EXPECT_FALSE(twins['i'].empty());  // ı
  EXPECT_FALSE(twins['s'].empty());  // ſ
  EXPECT_FALSE(twins['k'].empty());  // the Kelvin sign
  std::size_t tried = 0;
  for (const char* name : {".git", ".gitmodules", ".gitignore", ".gitattributes", ".obsidian", ".claude",
                           ".mcp.json", ".codex", ".vscode", ".quobel", "claude.md", "agents.md"}) {
    const std::string plain = name;
    for (std::size_t at = 0; at < plain.size(); ++at)
      for (const std::string& twin : twins[plain[at]]) {
        const std::string spelt = plain.substr(0, at) + twin + plain.substr(at + 1);
        EXPECT_TRUE(is_refused_round_name(spelt, false)) << spelt;
        ++tried;
      }
  }
  EXPECT_GT(tried, 0u);
}

// The rule held to git itself: each generated name in a tree of its own, as a file and as a
// folder, one `git fsck --strict` over them all; every name git refuses the rule refuses.
TEST(TreeNames, RefusesEveryNameGitsFsckRefuses) {
  TempDir tmp;
  git(tmp.path(), {"init", "-q", "--bare", "scratch.git"});
  git_libgit2_init();
  const std::vector<std::string> words{".git", ".gitmodules", ".gitattributes", ".gitignore", ".mailmap"};
  std::vector<std::string> names{"", ".", "..", "a/b", "a\\.git", "a\\..\\b", "notes.md", "git~1", "GIT~1"};
  const std::vector<std::string> hfs{"\u200c", "\u200d", "\u200e", "\u200f", "\u202a",
                                     "\u202e", "\u206a", "\u206f", "\ufeff"};
  for (const std::string& word : words) {
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* tail : {"", ".", " ", ". .", "::$DATA", ":x", " x", "x"}) {
      names.push_back(word + tail);
      names.push_back(upper + tail);
    }
    for (const std::string& mark : hfs) {
      names.push_back(mark + word);
      names.push_back(word.substr(0, 2) + mark + word.substr(2));
      names.push_back(word + mark);
    }
    names.push_back("a\\" + word);
    // Bytes that are no UTF-8, which git's HFS+ check reads no further than.
    for (const char* tail : {"\xbd", "\xffx", "\xe2\x80", "\xef\xbf\xbe", "\xc0\xae", "\xf4\x90\x80\x80"}) {
      names.push_back(word + tail);
      names.push_back(upper + hfs[0] + tail);
      names.push_back(word.substr(0, 2) + tail + word.substr(2));
    }
    const std::string stem = word.substr(1, 6);
    for (char digit = '0'; digit <= '9'; ++digit) {
      names.push_back(stem + "~" + digit);
      names.push_back(upper.substr(1, 6) + "~" + digit + " ");
    }
  }
  for (const std::string_view hashed : {"gi7eba", "gi7d29", "gi250a", "maba30"})
    for (const char* tail : {"~1", "~4", "~9", "~0", "~12", "~1.", "~1x"}) {
      names.push_back(std::string(hashed) + tail);
      names.push_back(std::string(hashed.substr(0, 5)) + tail + "3");
    }

  git_odb* raw = nullptr;
  ASSERT_EQ(git_odb_open(&raw, (tmp.path() / "scratch.git/objects").c_str()), 0);
  // A file's bytes git refuses in its own dot files: a line too long for attributes, a
  // submodule that would run a command; one blob for each name, so git's words on it tell whose.
  const std::string bad =
      std::string(3000, 'x') + "\n[submodule \"x\"]\n\tpath = -p\n\turl = --upload-pack=x\n";
  const auto id_of = [](const git_oid& id) { return std::string(reinterpret_cast<const char*>(id.id), 20); };
  const auto hex_of = [](const git_oid& id) {
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof hex, &id);
    return std::string(hex);
  };
  git_oid note, folder;
  ASSERT_EQ(git_odb_write(&note, raw, "a\n", 2, GIT_OBJECT_BLOB), 0);
  const std::string inner = std::string("100644 a.md") + '\0' + id_of(note);
  ASSERT_EQ(git_odb_write(&folder, raw, inner.data(), inner.size(), GIT_OBJECT_TREE), 0);
  std::map<std::string, std::string> named;  // tree or blob → the name it is under
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string bytes = bad + "# " + std::to_string(i) + "\n";
    git_oid blob;
    ASSERT_EQ(git_odb_write(&blob, raw, bytes.data(), bytes.size(), GIT_OBJECT_BLOB), 0);
    named[hex_of(blob)] = name;
    for (const auto& [mode, id] : {std::pair{"100644", &blob}, std::pair{"40000", &folder}}) {
      const std::string entry = std::string(mode) + " " + name + '\0' + id_of(*id);
      git_oid tree;
      ASSERT_EQ(git_odb_write(&tree, raw, entry.data(), entry.size(), GIT_OBJECT_TREE), 0);
      named[hex_of(tree)] = name;
    }
  }
  git_odb_free(raw);
  git_libgit2_shutdown();

  platform::ChildSpec spec;
  spec.argv = {"git", "-C", (tmp.path() / "scratch.git").string(), "fsck", "--strict", "--no-dangling"};
  auto r = platform::run_child(spec);
  ASSERT_TRUE(r) << r.error().to_string();
  const std::string said = r->out + r->err;
  std::set<std::string> refused;
  const std::regex tree_line("(?:tree|blob) ([0-9a-f]{40})");
  for (auto it = std::sregex_iterator(said.begin(), said.end(), tree_line); it != std::sregex_iterator();
       ++it) {
    const auto found = named.find((*it)[1].str());
    if (found == named.end()) continue;
    refused.insert(found->second);
    EXPECT_TRUE(is_refused_round_name(found->second, false)) << "git refuses " << found->second;
  }
  // git did read them: its own names and the long attributes line among what it refused.
  for (const char* name : {".git", "GIT~1", ".gitattributes", ".gitmodules"})
    EXPECT_TRUE(refused.contains(name)) << name << "\n" << said.substr(0, 2000);
}

}  // namespace
}  // namespace tavrin::services::round_take
