// The vault's agent instruction file, CLAUDE.md: the template a new one is made from, and the
// repointing of its reference link from the root reference files of earlier versions to the
// brand skill.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::services {

// Where the agent's reference now lives, relative to the vault.
inline constexpr std::string_view kBrandSkillLink = ".claude/skills/quobel/SKILL.md";

// The reference file names of earlier versions, kept at the vault root, in their fixed order.
inline constexpr std::string_view kLegacyReferenceNames[] = {
    ".tavrin-reference.md", ".sorvel-reference.md", ".kovrix-reference.md", ".pellix-reference.md",
    ".quobel-reference.md", ".brimlo-reference.md", ".nestora-reference.md"};

// The text of a new CLAUDE.md: the template with the app name, reference file, MCP server
// name and command-line name filled in.
std::string render_agent_instructions();

// Replaces every legacy reference name in <vault>/CLAUDE.md by the brand skill link and writes
// the file when that changed it. Never fails: an unreadable file is skipped, a failed write is
// logged.
void repoint_agent_instructions(const std::filesystem::path& vault);

}  // namespace tavrin::services
