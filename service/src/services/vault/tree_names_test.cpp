/*
 * Checks the tree name rules with one list of names that must match and one of near misses that
 * must not, for refused names and for settings places. The near misses keep the folding from
 * catching ordinary files.
 */
#include "services/vault/tree_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::services::vault {
namespace {

TEST(TreeNames, RefusesWhatGitOrAFileSystemTakesForItsOwn) {
  const std::string zwnj = "\u200c", bom = "\ufeff";
  // The explicit length 3 keeps the NUL inside the string. ".git .." loses its trailing dots and
  // space and folds to ".git", the "::" name is cut at its first colon, and "a\.git" is caught by
  // its second part. 256 is one over kTreeNameLimit.
  for (const std::string& name : {std::string(),
                                  std::string("."),
                                  std::string(".."),
                                  std::string("a/b"),
                                  std::string("a\0b", 3),
                                  std::string(".git"),
                                  std::string(".GIT"),
                                  std::string(".Git"),
                                  ".g" + zwnj + "it",
                                  bom + ".git",
                                  std::string(".git."),
                                  std::string(".git .."),
                                  std::string(".git::$INDEX_ALLOCATION"),
                                  std::string("GIT~1"),
                                  std::string(".gitmodules"),
                                  std::string(".GitModules "),
                                  std::string("gitmod~1"),
                                  std::string("gi7eba~1"),
                                  std::string("a\\.git"),
                                  std::string("a\\..\\b"),
                                  std::string(256, 'n')})
    EXPECT_TRUE(is_refused_tree_name(name)) << name;
  // "..." folds to nothing and so is kept as it was, which is neither "." nor "..". The 255-byte
  // name sits exactly on the limit.
  for (const std::string& name :
       {std::string("notes.md"), std::string(".gitignore"), std::string(".gitattributes"), std::string("git"),
        std::string(".github"), std::string(".git-notes"), std::string("..."), std::string("a.git"),
        std::string(255, 'n'), std::string("caf\u00e9.md")})
    EXPECT_FALSE(is_refused_tree_name(name)) << name;
}

TEST(TreeNames, KnowsTheSettingsPlacesInAnySpelling) {
  // Only ".quobel" and ".git" are named in the function itself; the others must come from
  // client::vault_settings_places, so dropping one there fails here.
  for (const char* name : {".obsidian", ".OBSIDIAN", ".obsidian.", ".ob\u200dsidian", ".claude", ".mcp.json",
                           ".MCP.json ", ".codex", ".vscode", ".quobel", ".git"})
    EXPECT_TRUE(is_settings_place_name(name)) << name;
  // Folded names are compared whole, so a longer name that starts with a settings place does not
  // match.
  for (const char* name : {"obsidian", ".obsidian-notes", "Notes", ".mcp.json.bak", "mcp.json"})
    EXPECT_FALSE(is_settings_place_name(name)) << name;
}

}  // namespace
}  // namespace tavrin::services::vault
