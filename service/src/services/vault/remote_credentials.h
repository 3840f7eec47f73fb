// Credentials for fetch and push through libgit2 (used only when no git program is installed):
// the SSH agent's key, then a user name and password from git's configured credential helpers,
// then the user name alone, then the platform's default credential.
// Include only from .cpp files (libgit2 types).
#pragma once

#include <git2.h>

#include <memory>

#include "base/error.h"

namespace tavrin::services::vault {

struct VaultRepo;

// What the credential callback holds; kept alive by the caller for the fetch or push.
struct RemoteCallbacks {
  git_remote_callbacks callbacks{};
  std::unique_ptr<struct CredentialState> state;
  RemoteCallbacks();
  ~RemoteCallbacks();
  RemoteCallbacks(RemoteCallbacks&&) noexcept;
  RemoteCallbacks& operator=(RemoteCallbacks&&) noexcept;
};

// Fails with the error of reading the repository's configuration.
Result<RemoteCallbacks> vault_remote_callbacks(const VaultRepo& repo);

// The credential callback: picks the first kind the remote accepts.
int vault_git_credentials(git_credential** out, const char* url, const char* username_from_url,
                          unsigned int allowed_types, void* payload);

}  // namespace tavrin::services::vault
