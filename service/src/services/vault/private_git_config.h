// The git configuration the service's own git runs with, in place of the person's files. A round
// can write (or could, before the sandbox closed them) ~/.gitconfig, $XDG_CONFIG_HOME/git/config
// and the system's file when it is not root's, and git takes programs, hooks and remote rewrites
// from all of them, so neither the git command line nor libgit2 reads them here. The service
// reads from the person's own files only values that run nothing and send nothing elsewhere
// (the identity and the first branch's name) and keeps them in a copy in the app's private
// folder, beside the stamp key, where no round writes; everything else of the files is left
// unused and named once in the log.
// Blocking: files only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::services::vault {

// What the copy keeps of the person's files, and the names of what it leaves out.
struct PersonGitSettings {
  std::optional<std::string> user_name;       // user.name
  std::optional<std::string> user_email;      // user.email
  std::optional<std::string> default_branch;  // init.defaultBranch
  // The other keys, lower case, each once in the order met; a subsection reads "*" (it can be
  // an address holding a password): "url.*.insteadof", "core.sshcommand".
  std::vector<std::string> not_used;
};

// Reads git configuration text (sections, quoted values, escapes, continued lines and comments
// as git reads them) into `settings`, later values winning. A value with a control character, or
// longer than 256 bytes, is left out as not used. Includes are not followed.
void read_person_git_settings(std::string_view text, PersonGitSettings& settings);

// The copy's text for `settings`: a comment and the kept values, quoted.
std::string private_git_config_text(const PersonGitSettings& settings);

// "<private folder>/git/.gitconfig" (the folder is libgit2's search path for the global level).
std::filesystem::path private_git_config_path();

// Brings the copy up to date with the person's files when they changed since the last call
// (read without following an include, a FIFO or a huge file hanging it), points libgit2's
// global, XDG and system levels at the copy, nothing and nothing (or the system file when it is
// root's), and answers the copy's path; "/dev/null" when the private folder cannot be had, so
// that nothing of the person's files is read either way.
std::filesystem::path private_git_config();

// Whether git may read the system's configuration ("/etc/gitconfig"): a plain file of root's
// that nobody else can write.
bool system_git_config_is_roots();

}  // namespace tavrin::services::vault
