/*
 * Checks that the agent's settings, server list and hook groups are rewritten without losing what
 * the person put there. Most fixture tests go through run(), which seeds .claude/settings.json in
 * a temporary vault, calls update_agent_settings and returns the file parsed back from disk, so
 * the saved result is what gets judged. Tests about exact bytes, log lines or errors look at the
 * vault or the captured log themselves. The plain tests at the end call the helpers on JSON values
 * or on vaults of their own.
 */
#include "services/agent_files/agent_settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/log_capture.h"
#include "services/vault_layout/vault_structure_test_util.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempVault;

// Fixed paths let the expected JSON be spelled out in full. The folder list holds the expanded
// home, while the matching Read rule keeps its "~".
const fs::path kHome = "/home/pat";
const fs::path kLogs = "/home/pat/.local/share/Quobel/Logs";

class AgentSettingsTest : public ::testing::Test {
 protected:
  // An empty `before` writes nothing, so the call works on whatever the vault already holds: no
  // settings at first, or the result of an earlier run. With home_known false the home is passed
  // as nullopt, but the logs folder is still given.
  json run(const std::string& before, bool home_known = true) {
    if (!before.empty()) vault_.write(".claude/settings.json", before);
    auto r = update_agent_settings(vault_.path(), home_known ? std::optional(kHome) : std::nullopt, kLogs);
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    return json::parse(vault_.read(".claude/settings.json"));
  }
  TempVault vault_;
};

TEST_F(AgentSettingsTest, FreshFileHoldsTheRulesAndFoldersInOrder) {
  // The capture has to exist before run(), or the line logged during the update would be missed.
  log::LogCapture capture;
  run("");
  const std::string handover = (vault_.path() / ".quobel/browser-handover.json").lexically_normal().string();
  // The raw string needs the js delimiter because rules such as "Bash(quobeld tool:*)" contain a
  // bracket followed by a quote, which would end a plain one. The comparison is byte for byte, so
  // it also fixes the sorted keys, the two-space indent and the final newline.
  const std::string expected = R"js({
  "permissions": {
    "additionalDirectories": [
      "/home/pat/.browser-automation/downloads",
      "/home/pat/.local/share/Quobel/Logs"
    ],
    "allow": [
      "Bash(quobeld tool:*)",
      "PowerShell(quobeld tool:*)",
      "Bash(browser-automation:*)",
      "Skill(browser-automation)",
      "PowerShell(browser-automation:*)",
      "Read(~/.browser-automation/downloads/**)"
    ],
    "deny": [
      "Edit(/)js" + handover + R"js()",
      "Write(/)js" + handover + R"js()"
    ]
  }
}
)js";
  EXPECT_EQ(vault_.read(".claude/settings.json"), expected);
  EXPECT_TRUE(capture.contains("Updated .claude/settings.json: `quobeld tool` allowed"));
}

TEST_F(AgentSettingsTest, KeepsThePersonsEntriesAndConverges) {
  const json first =
      run(R"js({"model": "x", "permissions": {"allow": ["Bash(ls:*)", "mcp__quobel", "mcp__quobel",
    "mcp__quobel__ask_question", "Read(~/Downloads/**)", 7], "deny": ["Read(./secret)"],
    "additionalDirectories": ["/home/pat/Downloads", "/srv/shared"]}, "enabledMcpjsonServers": ["quobel", "other"]})js");
  EXPECT_EQ(first["model"], "x");
  EXPECT_EQ(first["permissions"]["deny"],
            json::array({"Read(./secret)", handover_deny_rules(vault_.path())[0],
                         handover_deny_rules(vault_.path())[1]}));
  EXPECT_EQ(
      first["permissions"]["allow"],
      json::array({"Bash(ls:*)", "mcp__quobel__ask_question", 7, "Bash(quobeld tool:*)",
                   "PowerShell(quobeld tool:*)", "Bash(browser-automation:*)", "Skill(browser-automation)",
                   "PowerShell(browser-automation:*)", "Read(~/.browser-automation/downloads/**)"}));
  // The home's Downloads folder is dropped, as its Read rule was, while the unrelated /srv/shared
  // stays ahead of the two added folders.
  EXPECT_EQ(first["permissions"]["additionalDirectories"],
            json::array({"/srv/shared", "/home/pat/.browser-automation/downloads",
                         "/home/pat/.local/share/Quobel/Logs"}));
  EXPECT_EQ(first["enabledMcpjsonServers"], json::array({"other"}));
  const std::string text = vault_.read(".claude/settings.json");
  // A second run on its own output must give the same bytes; otherwise each update would add
  // duplicates or reorder the file.
  run("");
  EXPECT_EQ(vault_.read(".claude/settings.json"), text);
}

TEST_F(AgentSettingsTest, NullPermissionsBecomeAnObject) {
  // Null counts as absent here and is filled in, unlike a list in the same place, which
  // AFileOfTheWrongShapeIsKept expects to leave the file untouched.
  const json s = run(R"({"permissions": null})");
  EXPECT_EQ(s["permissions"]["allow"].size(), 6u);
  EXPECT_EQ(s["permissions"]["additionalDirectories"].size(), 2u);
}

TEST_F(AgentSettingsTest, AnAllowThatIsNotAListIsLeftAlone) {
  // One member of an unexpected type blocks only itself: the string stays, and the two folders are
  // still added beside it.
  const json s = run(R"({"permissions": {"allow": "everything"}})");
  EXPECT_EQ(s["permissions"]["allow"], "everything");
  EXPECT_EQ(s["permissions"]["additionalDirectories"].size(), 2u);
}

// The acceptance file lies in the vault the agent writes: it must not be able to accept for the
// person. Another edition's dot-folder, when it is the vault's, is the one closed.
TEST_F(AgentSettingsTest, DeniesWritingTheAcceptanceFile) {
  const fs::path own = (vault_.path() / ".quobel/browser-handover.json").lexically_normal();
  EXPECT_EQ(handover_deny_rules(vault_.path()),
            (std::vector<std::string>{"Edit(/" + own.string() + ")", "Write(/" + own.string() + ")"}));
  // The rule puts its own slash before an absolute path, hence two in a row: /tmp/v gives
  // "Edit(//tmp/v/.quobel/browser-handover.json)".
  EXPECT_TRUE(handover_deny_rules(vault_.path())[0].starts_with("Edit(//"));
  const json kept = run(R"({"permissions": {"deny": "all"}})");
  EXPECT_EQ(kept["permissions"]["deny"], "all");

  TempVault older;
  // The folder must exist before the rules are asked for, since the edition is told from what the
  // vault holds on disk.
  fs::create_directories(older.path() / ".tavrin");
  const fs::path theirs = (older.path() / ".tavrin/browser-handover.json").lexically_normal();
  EXPECT_EQ(handover_deny_rules(older.path())[1], "Write(/" + theirs.string() + ")");
}

TEST_F(AgentSettingsTest, UnknownHomeSkipsTheFolderGrants) {
  // Without a home neither folder is added, not even the logs folder that was passed, and the
  // Downloads entry that a known home would remove stays. The allow list has five rules instead of
  // six.
  const json s = run(R"({"permissions": {"additionalDirectories": ["/home/pat/Downloads"]}})", false);
  EXPECT_EQ(s["permissions"]["additionalDirectories"], json::array({"/home/pat/Downloads"}));
  EXPECT_EQ(s["permissions"]["allow"].size(), 5u);
}

TEST_F(AgentSettingsTest, EnabledServerListShapes) {
  struct Case {
    const char* value;
    const char* expected;  // null: the member is gone
  };
  // A list that ends up empty is removed along with its key, whether it held only "quobel" or was
  // empty from the start. Null goes too, but a bare string is not a list and stays, even when it
  // reads "quobel".
  for (const Case& c : {Case{R"(["quobel"])", nullptr}, Case{R"(["quobel", "x"])", R"(["x"])"},
                        Case{"[]", nullptr}, Case{"null", nullptr}, Case{R"("quobel")", R"("quobel")"}}) {
    const json s = run(std::string(R"({"enabledMcpjsonServers": )") + c.value + "}");
    if (c.expected) {
      EXPECT_EQ(s["enabledMcpjsonServers"], json::parse(c.expected)) << c.value;
    } else {
      EXPECT_FALSE(s.contains("enabledMcpjsonServers")) << c.value;
    }
  }
}

TEST_F(AgentSettingsTest, AFileOfTheWrongShapeIsKept) {
  // Broken syntax, a list at the top, a list for permissions and a byte that is not UTF-8 all end
  // alike: the call succeeds, the bytes stay and the same message is logged, though two of the
  // four are valid JSON.
  for (const std::string bad : {"{not json", "[1, 2]", R"({"permissions": []})", "\xff"}) {
    vault_.write(".claude/settings.json", bad);
    // Made anew in each pass, so a line logged for one case cannot satisfy the check of the next.
    log::LogCapture capture;
    ASSERT_TRUE(update_agent_settings(vault_.path(), kHome, kLogs));
    EXPECT_EQ(vault_.read(".claude/settings.json"), bad);
    EXPECT_TRUE(capture.contains((vault_ / ".claude/settings.json").string() +
                                 " is not readable JSON; leaving it as it is"));
  }
}

TEST_F(AgentSettingsTest, ReportsAClaudeFolderThatCannotBeMade) {
  // A plain file named .claude occupies the place of the folder, so creating the directory has to
  // fail.
  vault_.write(".claude", "file");
  auto r = update_agent_settings(vault_.path(), kHome, kLogs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Failed to create .claude/ directory");
}

TEST(McpServerList, RemovesOnlyOurEntry) {
  struct Case {
    const char* before;
    const char* after;  // null: the file is deleted
    const char* log;
  };
  // The file is deleted only when nothing but our entry was in it. With "x" beside it the file
  // stays, holding an empty mcpServers object. The "other" case keeps its compact one-line form,
  // which shows that a file without our entry is not written again.
  const Case cases[] = {
      {R"({"mcpServers": {"quobel": {"command": "q"}}})", nullptr,
       "Removed .mcp.json (it held only our quobel entry)"},
      {R"({"mcpServers": {"quobel": {}, "b": {"command": "b"}}})",
       "{\n  \"mcpServers\": {\n    \"b\": {\n      \"command\": \"b\"\n    }\n  }\n}\n",
       "Removed our quobel entry from .mcp.json; kept the rest"},
      {R"({"x": 1, "mcpServers": {"quobel": {}}})", "{\n  \"mcpServers\": {},\n  \"x\": 1\n}\n",
       "Removed our quobel entry from .mcp.json; kept the rest"},
      {R"({"mcpServers": {"other": {}}})", R"({"mcpServers": {"other": {}}})", nullptr},
      {"{broken", "{broken", "is not readable JSON; leaving it as it is"},
  };
  for (const Case& c : cases) {
    TempVault v;
    v.write(".mcp.json", c.before);
    log::LogCapture capture;
    ASSERT_TRUE(clean_mcp_server_list(v.path())) << c.before;
    if (c.after) {
      EXPECT_EQ(v.read(".mcp.json"), c.after);
    } else {
      EXPECT_FALSE(v.exists(".mcp.json"));
    }
    if (c.log) {
      EXPECT_TRUE(capture.contains(c.log)) << c.before;
    } else {
      // A null log means complete silence: no line of any kind may appear when there was nothing
      // to remove.
      EXPECT_TRUE(capture.lines().empty()) << c.before;
    }
  }
  TempVault none;
  EXPECT_TRUE(clean_mcp_server_list(none.path()));
  EXPECT_FALSE(none.exists(".mcp.json"));
}

TEST(RemoveOurMcpServers, AnswersWhatIsLeft) {
  struct Case {
    const char* doc;
    int result;
  };
  // The answers are 2 when our entry was all the document held, 1 when it was removed and
  // something else remains, and 0 when there was nothing of ours. A second server or a second
  // top-level member is enough to turn 2 into 1, and a wrong shape gives 0.
  for (const Case& c :
       {Case{R"({"mcpServers": {"quobel": {}}})", 2}, Case{R"({"mcpServers": {"quobel": {}, "a": {}}})", 1},
        Case{R"({"y": 0, "mcpServers": {"quobel": {}}})", 1}, Case{R"({"mcpServers": {"a": {}}})", 0},
        Case{R"({"mcpServers": []})", 0}, Case{"[]", 0}}) {
    json doc = json::parse(c.doc);
    EXPECT_EQ(remove_our_mcp_servers(doc, {"quobel"}), c.result) << c.doc;
  }
}

TEST(StripNeverReadHookGroups, DropsOnlyOurGroups) {
  // Bash and Read go, since their command is never-read-hook, alone or after a quoted program
  // path. Edit stays because "never-read-hooks" is a longer word. Write has no hooks and Glob has
  // a command that is a number; both must be passed over without an error.
  const json groups = json::parse(R"([
    {"matcher": "Bash", "hooks": [{"type": "command", "command": "'/opt/q/quobeld' never-read-hook"}]},
    {"matcher": "Read", "hooks": [{"type": "command", "command": "never-read-hook"}]},
    {"matcher": "Edit", "hooks": [{"type": "command", "command": "x never-read-hooks"}]},
    {"matcher": "Write"},
    {"matcher": "Glob", "hooks": [{"command": 5}, {"type": "command", "command": "lint"}]}
  ])");
  const json kept = strip_never_read_hook_groups(groups);
  // Stops the test on a wrong count, because the lines below index up to kept[2].
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0]["matcher"], "Edit");
  EXPECT_EQ(kept[1]["matcher"], "Write");
  EXPECT_EQ(kept[2]["matcher"], "Glob");
}

TEST(AgentSettingsHelpers, NameRulesAndFolders) {
  EXPECT_EQ(tool_permission_rules("quobeld"),
            (std::vector<std::string>{"Bash(quobeld tool:*)", "PowerShell(quobeld tool:*)"}));
  EXPECT_EQ(agent_extra_read_dirs(kHome, kLogs),
            (std::vector<std::string>{"/home/pat/.browser-automation/downloads", kLogs.string()}));
  // The number 1 in the list is skipped rather than rejected. The match is on the exact text, so a
  // single star in place of two does not count.
  EXPECT_TRUE(has_browser_downloads_read_rule(json::array({1, "Read(~/.browser-automation/downloads/**)"})));
  EXPECT_FALSE(has_browser_downloads_read_rule(json::array({"Read(~/.browser-automation/downloads/*)"})));
}

}  // namespace
}  // namespace tavrin::services
