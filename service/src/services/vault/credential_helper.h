// Asking git's configured credential helpers ("credential.helper") for a user name and password,
// the way git does: each helper in configuration order is run with "get" and the request on its
// standard input, until one answers with a password. Used by libgit2's credential callback when
// no git program is installed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::services::vault {

struct HelperCredential {
  std::string username;
  std::string password;
};

// The argv that runs one "credential.helper" value with the action `action`: an absolute path
// runs as given, a bare name is "git-credential-{name}" from git's own folder of commands or the
// system's program folders. Words after the first are the helper's own arguments. Empty for an
// empty value, for "!cmd" (a shell snippet) and for a program from a place a round could write
// (platform::is_trusted_program_place): the helper runs outside the agents' sandbox.
std::vector<std::string> credential_helper_argv(const std::string& helper, const std::string& action);

// The request text for `url` ("protocol=…\nhost=…\npath=…\nusername=…\n\n"); none when the URL
// has no "scheme://host" form.
std::optional<std::string> credential_request(const std::string& url, const std::string& username);

// Runs the helpers in order; the first answer with a password wins. A helper that cannot be
// started, fails or takes longer than 30 seconds is skipped.
std::optional<HelperCredential> ask_credential_helpers(const std::vector<std::string>& helpers,
                                                       const std::string& url, const std::string& username);

}  // namespace tavrin::services::vault
