// Installs the agent skills under <vault>/.claude/skills/<name>/. The service owns a skill as
// long as the `source:` line of its SKILL.md frontmatter is the one the service wrote; a person
// who changes or removes that line keeps the whole skill folder as it is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services {

// A file beside SKILL.md: its path relative to the skill folder ("references/x.md") and its text.
struct SkillReference {
  std::string path;
  std::string text;
};

// Whether a SKILL.md text carries an accepted source line: the first non-empty `source:` value of
// its frontmatter equals `expected`, or starts with it when `expected` ends with "@" (any version).
bool skill_source_is_ours(std::string_view skill_md, std::string_view expected);

// Writes the skill (its body and references as given, their command line filled) and prunes
// stale "references/*.md" files, unless an existing SKILL.md is the person's. Errors:
// "Failed to create .claude/skills/{name}/", "Failed to write {name} SKILL.md",
// "Failed to write {name} {path}". A preserved skill is success.
Result<> install_skill(const std::filesystem::path& vault, std::string_view name, std::string_view body,
                       std::string_view source, const std::vector<SkillReference>& references);

// Installs the brand skill with its generated guide, then removes the root reference files of
// earlier versions. A missing vault folder is success with nothing done.
Result<> install_brand_skill(const std::filesystem::path& vault);

}  // namespace tavrin::services
