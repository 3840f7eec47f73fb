// The .gitignore a new vault gets: media stays on the machine that made it, per-machine files and
// the phone's regenerated documents stay out of git.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::workers::vault_sync {

std::string default_gitignore_text();

// Writes the default file when the vault has no .gitignore; an existing one is never touched.
// Failures are logged only.
void write_default_gitignore(const std::filesystem::path& root);

// Writers' temporary files stay out of commits also in a vault whose .gitignore is the user's:
// the pattern goes into the repository's own .git/info/exclude, which is never pushed.
void exclude_temporary_files(const std::filesystem::path& root);

}  // namespace tavrin::workers::vault_sync
