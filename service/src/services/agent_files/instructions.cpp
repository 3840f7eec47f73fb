/*
 * Produces the text of a new CLAUDE.md and later updates the reference link in one that already
 * exists. Rendering only fills placeholders in a fixed template and touches no file. Repointing
 * reads the vault's file, swaps old reference names for the brand skill's path and writes back
 * only if something changed, so the person's own words are carried over as they are.
 */
#include "services/agent_files/instructions.h"

#include "base/log.h"
#include "utils/app_names.h"
#include "utils/files/file_io.h"

namespace tavrin::services {
namespace fs = std::filesystem;
namespace {
// The same log target as in skill_install.cpp, so the lines of both appear under one name.
constexpr std::string_view kLog = "tavrin::services::vault_service";

// The person's own file once written: only the placeholders are ours.
constexpr std::string_view kTemplate =
    "# Claude Code Instructions — {{APP_NAME}}\n"
    "\n"
    "**Before starting any task, read `{{REFERENCE_FILE}}`.**\n"
    "\n"
    "This file is for your custom instructions. Edit freely — it won't be overwritten by {{APP_NAME}} app "
    "updates.\n"
    "\n"
    "---\n"
    "\n"
    "## What lives in this folder\n"
    "\n"
    "This is a {{APP_NAME}} folder: one household's money, on this computer, and nothing else.\n"
    "The bank exports, every transaction named and sorted, the monthly, quarterly and yearly\n"
    "reports, the recurring charges with the decisions taken on them and the log of approved\n"
    "actions are all plain Markdown under `Notes/money/`. The money round writes them; the app\n"
    "reads them. None of it is sent to Halvetic, the company that makes the app. What you read\n"
    "here goes only to the AI provider the person signed in to, to answer what they asked, and\n"
    "nowhere else.\n"
    "\n"
    "The method is the installed skill, `.claude/skills/money-act/SKILL.md`. It is the whole of how a\n"
    "round works; read it before touching anything in `Notes/money/`.\n"
    "\n"
    "## About you (free-form)\n"
    "\n"
    "_Describe your household in a few lines. The round reads this as background every time; it is not a\n"
    "form and nothing here is required._\n"
    "\n"
    "<!-- For example:\n"
    "Two adults and a child of eight. We both work; I look after the money, my partner checks it monthly.\n"
    "A joint current account, one personal account each, two credit cards and a mortgage.\n"
    "What I most want to know: where the money goes each month, and which subscriptions we forgot.\n"
    "-->\n"
    "\n"
    "## How I like to be asked\n"
    "\n"
    "_When the round needs you, it asks with a card in the app: to sign in to a bank, or whether to keep\n"
    "something. Say here if there is anything it should always ask about first, or never propose._\n"
    "\n"
    "<!-- For example:\n"
    "Never propose cancelling anything to do with the children without asking me first.\n"
    "No questions about charges under €5.\n"
    "-->\n";

}  // namespace

std::string render_agent_instructions() {
  std::string text(kTemplate);
  utils::file_io::replace_all(text, "{{APP_NAME}}", utils::app_name());
  // This name is also in kLegacyReferenceNames, so repoint_agent_instructions turns the link in a
  // rendered file into kBrandSkillLink when it runs on it.
  utils::file_io::replace_all(text, "{{REFERENCE_FILE}}", ".quobel-reference.md");
  utils::file_io::replace_all(text, "{{MCP_SERVER}}", "quobel");
  return text;
}

void repoint_agent_instructions(const fs::path& vault) {
  const fs::path file = vault / "CLAUDE.md";
  // A missing file ends here as well: nothing is created, and nothing is logged.
  auto read = utils::file_io::read_utf8_text(file);
  if (!read) return;
  std::string text = *read;
  // No legacy name is part of another or of the new link, so the order of the passes does not
  // matter and a second call finds nothing to replace. For example, "read `.tavrin-reference.md`"
  // becomes "read `.claude/skills/quobel/SKILL.md`". Every occurrence is replaced, also in text
  // the person added.
  for (std::string_view legacy : kLegacyReferenceNames)
    utils::file_io::replace_all(text, legacy, kBrandSkillLink);
  // Without a legacy name the file is not rewritten, which spares the person's file a needless
  // write and the log a false report.
  if (text == *read) return;
  if (auto written = utils::file_io::write_text(file, text); !written) {
    TV_WARN(kLog, "Could not repoint CLAUDE.md reference link: {}", written.error().to_string());
    return;
  }
  TV_INFO(kLog, "Repointed CLAUDE.md's reference link to {} at {}", kBrandSkillLink, file.string());
}

}  // namespace tavrin::services
