/*
 * Tests the texts placed in a vault for agents and the rules for installing them. Most tests build
 * a temporary vault, run one installer over files already there, and read back what was written,
 * kept or removed. Ownership runs through all of it: the source line in a skill's frontmatter
 * decides whether an installed skill is refreshed or left to the person. The later tests hold the
 * carried texts to that same rule and pin their headings, so a changed heading has to be changed
 * here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "decisions/using_the_app/using_the_app.h"
#include "services/agent_files/instructions.h"
#include "services/agent_files/skill_install.h"
#include "services/agent_files/skill_texts.h"
#include "services/agent_files/skills.h"
#include "services/vault_layout/vault_structure_test_util.h"
#include "text/lines.h"
#include "utils/app_names.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;
using testing::TempVault;

// Title line and second-level headings, in order.
std::vector<std::string> outline(const std::string& text) {
  std::vector<std::string> out;
  // Lines inside a code fence are skipped, since a shell comment such as "# build" would otherwise
  // pass for a title. Each line starting with three backticks flips the state.
  bool fenced = false;
  for (std::string_view line : text::text_file_lines(text)) {
    if (line.starts_with("```")) fenced = !fenced;
    // The space after the marks matters: "### Detail" matches neither prefix, so deeper headings
    // stay out of the outline.
    if (!fenced && (line.starts_with("# ") || line.starts_with("## "))) out.emplace_back(line);
  }
  return out;
}

TEST(AgentInstructions, RendersTheTemplate) {
  const std::string text = render_agent_instructions();
  const auto lines = text::text_file_lines(text);
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_TRUE(text.ends_with("-->\n"));
  const std::string& name = utils::app_name();
  EXPECT_EQ(lines[0], "# Claude Code Instructions — " + name);
  EXPECT_EQ(lines[2], "**Before starting any task, read `.quobel-reference.md`.**");
  EXPECT_EQ(lines[4], "This file is for your custom instructions. Edit freely — it won't be overwritten by " +
                          name + " app updates.");
  EXPECT_EQ(lines[8], "## What lives in this folder");
  EXPECT_EQ(lines[10],
            "This is a " + name + " folder: one household's money, on this computer, and nothing else.");
  EXPECT_EQ(
      lines[18],
      "The method is the installed skill, `.claude/skills/money-act/SKILL.md`. It is the whole of how a");
  EXPECT_EQ(lines[21], "## About you (free-form)");
  EXPECT_EQ(lines[26], "<!-- For example:");
  EXPECT_EQ(lines[32], "## How I like to be asked");
  EXPECT_EQ(lines[40], "-->");
  // A leftover "{{" would mean a template mark was not filled in.
  EXPECT_THAT(text, Not(HasSubstr("{{")));
}

TEST(AgentInstructions, RepointsEveryLegacyReference) {
  TempVault v;
  // Two different old names, one of them twice, show that every occurrence is replaced and not
  // just the first.
  v.write("CLAUDE.md", "read .sorvel-reference.md and .sorvel-reference.md, then .tavrin-reference.md\n");
  log::LogCapture capture;
  repoint_agent_instructions(v.path());
  EXPECT_EQ(v.read("CLAUDE.md"),
            "read .claude/skills/quobel/SKILL.md and .claude/skills/quobel/SKILL.md, then "
            ".claude/skills/quobel/SKILL.md\n");
  EXPECT_TRUE(capture.contains("Repointed CLAUDE.md's reference link to .claude/skills/quobel/SKILL.md at "));
}

TEST(AgentInstructions, LeavesAFileWithoutLegacyNamesUnwritten) {
  TempVault v;
  v.write("CLAUDE.md", "nothing to repoint\n");
  log::LogCapture capture;
  repoint_agent_instructions(v.path());
  // A folder without a CLAUDE.md is passed over in silence; the log check below covers both calls.
  repoint_agent_instructions(v / "missing");
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(v.read("CLAUDE.md"), "nothing to repoint\n");
}

TEST(SkillSource, DecidesOwnership) {
  struct Case {
    const char* text;
    const char* expected;
    bool ours;
  };
  const Case cases[] = {
      {"---\nname: quobel\nsource: 'ardwyn/quobel@0.1.1'\n---\nbody", "ardwyn/quobel@", true},
      {"---\nsource:  \"ardwyn/quobel@0.1.1\" \n---\n", "ardwyn/quobel@", true},
      {"---\r\nname: x\r\nsource: ardwyn/quobel@0.1.1\r\n---\r\n", "ardwyn/quobel@", true},
      {"---\nsource: ardwyn/quobel-fork@1\n---\n", "ardwyn/quobel@", false},
      {"---\nsource: somebody/else\nsource: ardwyn/quobel@0.1.1\n---\n", "ardwyn/quobel@", false},
      {"---\nsource:\nsource: ardwyn/quobel@0.1.1\n---\n", "ardwyn/quobel@", true},
      {"---\nsource: ardwyn/tavrin@0.10.0\n---\n", "ardwyn/tavrin@0.11.0", false},
      {"---\nsource: ardwyn/tavrin@0.11.0\n---\n", "ardwyn/tavrin@0.11.0", true},
      {"\n---\nsource: ardwyn/quobel@0.1.1\n---\n", "ardwyn/quobel@", false},
      {"---\nname: x\n---\n", "ardwyn/quobel@", false},
      {"---\nsource: ardwyn/quobel@0.1.1\n", "ardwyn/quobel@", false},
      {"---\n  source: ardwyn/quobel@0.1.1\n---\n", "ardwyn/quobel@", false},
  };
  for (const Case& c : cases) EXPECT_EQ(skill_source_is_ours(c.text, c.expected), c.ours) << c.text;
}

// The smallest body that passes the ownership check for "a/b@1", so a second install over it
// counts as a refresh.
constexpr const char* kDemoBody = "---\nsource: a/b@1\n---\n";

// The texts come filled: a brace or mark of the person's own in them is written as it stands.
TEST(InstallSkill, WritesBodyAndReferencesAsGiven) {
  TempVault v;
  // The second reference lies outside references/, which shows that the installer makes whatever
  // folder a reference path names.
  ASSERT_TRUE(install_skill(v.path(), "demo", "---\nsource: a/b@1\n---\nrun quobeld tool {{APP_CLI}}\n",
                            "a/b@1", {{"references/one.md", "see {app_cli}"}, {"extra/two.md", "two"}}));
  EXPECT_EQ(v.read(".claude/skills/demo/SKILL.md"),
            "---\nsource: a/b@1\n---\nrun quobeld tool {{APP_CLI}}\n");
  EXPECT_EQ(v.read(".claude/skills/demo/references/one.md"), "see {app_cli}");
  EXPECT_EQ(v.read(".claude/skills/demo/extra/two.md"), "two");
}

TEST(InstallSkill, PrunesOnlyStaleMarkdownReferences) {
  TempVault v;
  // An owned SKILL.md has to be in place first, or the installer would treat the folder as edited
  // and prune nothing.
  v.write(".claude/skills/demo/SKILL.md", kDemoBody);
  v.write(".claude/skills/demo/references/old.md", "old");
  v.write(".claude/skills/demo/references/notes.txt", "mine");
  v.write(".claude/skills/demo/references/keep.md", "stale text");
  // With only keep.md in the new list, old.md is stale and goes, keep.md is overwritten, and
  // notes.txt stays because it is not Markdown.
  ASSERT_TRUE(install_skill(v.path(), "demo", kDemoBody, "a/b@1", {{"references/keep.md", "new"}}));
  EXPECT_FALSE(v.exists(".claude/skills/demo/references/old.md"));
  EXPECT_EQ(v.read(".claude/skills/demo/references/notes.txt"), "mine");
  EXPECT_EQ(v.read(".claude/skills/demo/references/keep.md"), "new");
}

TEST(InstallSkill, LeavesAnEditedSkillAlone) {
  // Three ways to count as edited: a foreign source, no frontmatter, and bytes that are not valid
  // UTF-8. In each case the install still reports success.
  for (const std::string edited :
       {"---\nsource: me/mine@1\n---\nmy text\n", "no frontmatter\n", "\xff\xfe bad"}) {
    TempVault v;
    v.write(".claude/skills/demo/SKILL.md", edited);
    v.write(".claude/skills/demo/references/old.md", "old");
    log::LogCapture capture;
    ASSERT_TRUE(install_skill(v.path(), "demo", kDemoBody, "a/b@1", {{"references/new.md", "x"}}));
    EXPECT_EQ(v.read(".claude/skills/demo/SKILL.md"), edited);
    // Ownership covers the whole folder: once SKILL.md is the person's, stale references are not
    // pruned and new ones are not added.
    EXPECT_TRUE(v.exists(".claude/skills/demo/references/old.md"));
    EXPECT_FALSE(v.exists(".claude/skills/demo/references/new.md"));
    EXPECT_TRUE(capture.contains("Preserving user-edited demo skill at " +
                                 (v / ".claude/skills/demo/SKILL.md").string() +
                                 " (source line missing or unrecognized)"));
  }
}

TEST(InstallSkill, ReportsWhatCouldNotBeWritten) {
  TempVault v;
  // A file where the skill's folder should be makes creating that folder fail.
  v.write(".claude/skills/demo", "file");
  auto r = install_skill(v.path(), "demo", kDemoBody, "a/b@1", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Failed to create .claude/skills/demo/");

  TempVault w;
  // A folder bearing the reference's own name makes writing that one file fail while the rest of
  // the skill can be written.
  fs::create_directories(w / ".claude/skills/demo/references/one.md");
  r = install_skill(w.path(), "demo", kDemoBody, "a/b@1",
                    {{"references/zero.md", "0"}, {"references/one.md", "1"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Failed to write demo references/one.md");
  // References are written in the order given and a failure does not undo earlier ones: zero.md,
  // listed before one.md, is still there.
  EXPECT_EQ(w.read(".claude/skills/demo/references/zero.md"), "0");
}

TEST(BrandSkill, ReplacesTheLegacyReferenceFiles) {
  TempVault v;
  v.write(".kovrix-reference.md", "old");
  v.write(".quobel-reference.md", "old");
  // This reference is not in the brand skill's current list, so it goes through the usual pruning,
  // unlike the two files in the vault's root, which are removed by name.
  v.write(".claude/skills/quobel/references/life-domains.md", "old");
  log::LogCapture capture;
  ASSERT_TRUE(install_brand_skill(v.path()));
  EXPECT_FALSE(v.exists(".kovrix-reference.md"));
  EXPECT_FALSE(v.exists(".quobel-reference.md"));
  EXPECT_FALSE(v.exists(".claude/skills/quobel/references/life-domains.md"));
  EXPECT_EQ(v.read(".claude/skills/quobel/SKILL.md"), brand_skill_body());
  EXPECT_EQ(v.read(".claude/skills/quobel/references/using-the-app.md"),
            decisions::using_the_app_text(decisions::Edition::quobel));
  EXPECT_TRUE(
      capture.contains("Removed " + (v / ".kovrix-reference.md").string() + ": the brand skill replaces it"));
}

TEST(BrandSkill, MissingVaultIsNotAnError) {
  TempVault v;
  // The installer must not create the vault: an absent folder gives success and stays absent.
  ASSERT_TRUE(install_brand_skill(v / "absent"));
  EXPECT_FALSE(v.exists("absent"));
}

TEST(BrandSkill, KeepsAForkedBrandSkill) {
  TempVault v;
  // "ardwyn/quobel-fork@1" shares its beginning with our source but differs before the "@", so the
  // fork is the person's and neither its body nor its references are touched.
  const std::string fork = "---\nname: quobel\nsource: ardwyn/quobel-fork@1\n---\nmine\n";
  v.write(".claude/skills/quobel/SKILL.md", fork);
  ASSERT_TRUE(install_brand_skill(v.path()));
  EXPECT_EQ(v.read(".claude/skills/quobel/SKILL.md"), fork);
  EXPECT_FALSE(v.exists(".claude/skills/quobel/references/using-the-app.md"));
}

// Every carried body must pass its own ownership test, or it would count as edited once installed.
TEST(SkillTexts, AreOwnedNamedAndOutlined) {
  // One row per carried skill. `body` points at the text its accessor returns by reference, so the
  // long texts are not copied. `source` is the prefix the ownership check is given, and the first
  // entry of `outline` doubles as the title that the calling paragraph must follow.
  struct Case {
    std::string name;
    const std::string* body;
    std::string source;
    bool calls_the_app;
    std::vector<std::string> outline;
  };
  const std::vector<Case> cases = {
      {"quobel",
       &brand_skill_body(),
       "ardwyn/quobel@",
       false,
       {"# Quobel", "## First run: what to help with", "## Reading what is already there",
        "## Handing the request to the app", "## The round's cards", "## Rules that hold from here too"}},
      {"bug-report",
       &skill_body_bug_report(),
       "ardwyn/tavrin@0.11.0",
       true,
       {"# Bug Report (Tavrin / Sorvel)", "## Data-leaving-device disclosure (read before invoking)",
        "## The two-step submission flow", "## Description hygiene", "## Dreamer-context rule",
        "## When NOT to use this tool", "## Common pitfalls", "## Result shape"}},
      {"browser-automation",
       &skill_body_browser_automation(),
       "ardwyn/browser-automation@",
       false,
       {"# Browser automation via `browser-automation`", "## The model — read this first",
        "## Setup (per machine)", "## Commands", "## Parallel sessions — one per Claude Code tab",
        "## Auth-persistence — log in once, reuse forever", "## Gotchas",
        "## Network insights — find the API behind a page",
        "## Escape hatch — raw per-page CDP for pure scraping",
        "## Hit a shortcoming or bug? Fix it — it's open source",
        "## The browser is yours to REPAIR, not to work around", "## Troubleshooting"}},
      {"money-act",
       &skill_body_money_act(),
       "ardwyn/quobel@0.1.0",
       true,
       {"# Money round (Quobel)", "## The laws, before anything else",
        "## What is on disk, and what the app reads", "## The person's answer is where you start",
        "## How you get in: the auth wall", "## Job 1: understand",
        "## Two people, one household: a joint report", "## Job 2: recover",
        "## Bills: seen before they are due",
        "## What you own: accounts, holdings, debts, fees, read and dated",
        "## After an update: what is new for a vault an earlier version wrote", "## Ending a round",
        "## Do not"}},
      {"after-close",
       &skill_body_after_close(),
       "ardwyn/quobel@0.1.0",
       true,
       {"# After a month is accounted for — the favour ask",
        "## Before anything else: read `Notes/money/favours.md`",
        "## 1. What you are given, and what you may not compute",
        "## 2. What went wrong is a REASON to ask, not a preamble", "## 3. Choose ONE favour",
        "## 4. How to ask", "## 5. When they answer", "## 6. If they bring it up themselves", "## The tone"}},
      {"money-pictures",
       &skill_body_money_pictures(),
       "ardwyn/quobel@0.1.0",
       true,
       {"# Pictures of the money (Quobel)", "## Where a picture goes", "## The block",
        "## Before you draw anything: three steps, every time, recipe or not", "## The rules",
        "## What to draw: start from their question", "## When it does not draw"}},
      {"money-data-request",
       &skill_body_money_data_request(),
       "ardwyn/quobel@0.1.0",
       false,
       {"# Asking a company for the person's own data (Quobel)", "## Kept is not the same as shown",
        "## Where to send it", "## What to write", "## Ask, then send",
        "## Keep the clock: `Notes/money/requests.md`", "## When the copy arrives", "## Do not"}},
      {"money-research",
       &skill_body_money_research(),
       "ardwyn/quobel@0.1.0",
       false,
       {"# Research into what you hold (Quobel)", "## The line, and it does not move",
        "## ⛔ Nothing about the person goes into a search",
        "## The method (the model is a look-through x-ray)", "## Writing the answer", "## Do not"}},
  };
  // Pinning the opening matters for the rows below: it contains the "`quobeld tool " text that
  // they search for.
  const std::string paragraph(calling_the_app_paragraph());
  ASSERT_TRUE(
      paragraph.starts_with("**Calling the app.** Each of the app's tools named below (`ask_question` and "
                            "the rest) is a command, not an "
                            "MCP tool: run `quobeld tool <name> key=value …`."));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& body = *c.body;
    // The frontmatter order is fixed here: name comes first and must equal the row's name, then
    // description.
    EXPECT_TRUE(body.starts_with("---\nname: " + c.name + "\ndescription: "));
    EXPECT_TRUE(skill_source_is_ours(body, c.source));
    EXPECT_EQ(outline(body), c.outline);
    // This works in both directions. A skill marked as calling the app must show the command,
    // which the shared paragraph already supplies; a skill marked otherwise must not mention it at
    // all, as it would then lack the paragraph that explains it.
    const bool has_cli = body.find("`quobeld tool ") != std::string::npos;
    EXPECT_EQ(has_cli, c.calls_the_app);
    // Filled once where the text is made: no mark is left for a later step.
    EXPECT_THAT(body, Not(HasSubstr("{app_cli}")));
    EXPECT_THAT(body, Not(HasSubstr("APP_CLI")));
    if (c.calls_the_app) {
      // The paragraph must come straight after the title, so the agent reads how tools are run
      // before the first section names one.
      EXPECT_THAT(body, HasSubstr(c.outline[0] + "\n\n" + paragraph + "\n\n"));
    }
  }
  EXPECT_THAT(skill_body_browser_automation(), HasSubstr("\nallowed-tools: "));
  // The table checks these two sources only up to the "@", so their exact versions are pinned here
  // and need changing with each new version of the text.
  EXPECT_THAT(brand_skill_body(), HasSubstr("\nsource: ardwyn/quobel@0.1.1\n"));
  EXPECT_THAT(skill_body_browser_automation(), HasSubstr("\nsource: ardwyn/browser-automation@0.7.1\n"));
}

TEST(SkillTexts, BrowserReferencesCarryTheirTitles) {
  const auto& skills = vault_skills();
  // Order is part of the check: the browser skill is expected at index 1, and the size is asserted
  // before that index is read.
  ASSERT_EQ(skills.size(), 7u);
  const AgentSkill& browser = skills[1];
  ASSERT_EQ(browser.name, "browser-automation");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"references/contributing.md", "# Hit a shortcoming or bug? Fix it — it's open source\n"},
      {"references/input-and-forms.md", "# Input, forms and uploads — the hard cases\n"},
      {"references/page-recipes.md", "# Page recipes — controls that need more than `click`\n"},
      {"references/renderer-health.md",
       "# Renderer health — slow tabs, wedged Chrome, tabs that never paint\n"},
      {"references/windows.md", "# Driving the CLI on Windows\n"},
  };
  // An assertion and not an expectation, because the loop indexes both lists by the length of
  // `expected`.
  ASSERT_EQ(browser.references.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(browser.references[i].path, expected[i].first);
    EXPECT_TRUE(browser.references[i].text.starts_with(expected[i].second)) << expected[i].first;
  }
}

TEST(VaultSkills, AnEditedSkillSurvivesWhileTheOthersRefresh) {
  TempVault v;
  // The first install puts every skill in place, so the two writes below stand for later changes
  // to an installed vault.
  ASSERT_TRUE(install_vault_skills(v.path()));
  const std::string edited = "---\nname: money-act\nsource: me/my-method\n---\nmy own method\n";
  v.write(".claude/skills/money-act/SKILL.md", edited);
  // The source line is the current one and only the body is old. The refresh therefore rests on
  // ownership, not on a newer version number: an owned body is rewritten even when its version
  // matches.
  v.write(".claude/skills/after-close/SKILL.md", "---\nsource: ardwyn/quobel@0.1.0\n---\nold version\n");
  ASSERT_TRUE(install_vault_skills(v.path()));
  EXPECT_EQ(v.read(".claude/skills/money-act/SKILL.md"), edited);
  EXPECT_EQ(v.read(".claude/skills/after-close/SKILL.md"), skill_body_after_close());
}

}  // namespace
}  // namespace tavrin::services
