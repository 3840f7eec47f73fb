// Making a project ready for the Codex CLI without its interactive questions: the folder is
// trusted in Codex's "config.toml" (the one edit of Codex's own configuration), and the Claude
// Code skills are copied to where Codex reads skills, kept out of git. Blocking file work.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {
enum class EngineHomeKind;
}

namespace tavrin::integrations::agents {

// The TOML key of a project path: the path text without the Windows extended-length prefix
// ("\\?\UNC\srv\x" is "\\srv\x", "\\?\C:\x" is "C:\x"), as a TOML basic string.
std::string codex_project_key(std::string_view path_text);

// `config` with the project's trust section appended: a line feed when it lacks a final one
// and a blank line before "[projects.<key>]" and `trust_level = "trusted"`. The same text when
// a line of it, trimmed, already is that header.
std::string codex_config_with_trust(std::string_view config, std::string_view header);

// Trusts `project` (resolved) in config.toml of the Codex home of `kind`: written through a temporary sibling
// with the old file's permission bits, then renamed over it (utils/files/atomic_write). Nothing is written
// when the section is there. Errors: "no home directory to find Codex's config in", "reading Codex config"
// (an existing file that cannot be read is never replaced), "writing Codex config", "replacing Codex config".
Result<void> pretrust_codex_project(const std::filesystem::path& project, client::EngineHomeKind kind);

// Copies the folder `source` into `destination` (created with its parents): folders by
// recursion, regular files over the same names (their permission bits kept). Links and other
// special entries are skipped with a warning, so nothing from outside `source` is ever copied;
// a link standing in the destination is replaced, never written through. The first failure
// ends the copy and is returned; what was copied stays.
Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                const std::filesystem::path& destination);

// Copies <project>/.claude/skills to <project>/.agents/skills and lists "/.agents/" in the
// project's git exclude file once. Failures are logged; a project without skills is left alone.
void mirror_skills_for_codex(const std::filesystem::path& project);

}  // namespace tavrin::integrations::agents
