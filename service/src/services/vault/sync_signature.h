// The identity every commit of the vault sync is made under: the service itself, not the user.
// Include only from .cpp files (libgit2 types).
#pragma once

#include "services/vault/git_util.h"

namespace tavrin::services::vault {

struct VaultRepo;

// The service's name and local-only e-mail address for its commits.
inline constexpr const char* kSyncAuthorName = "quobel daemon";
inline constexpr const char* kSyncAuthorEmail = "quobeld@localhost";

// A signature stamped with the current time, or libgit2's error.
Result<SignaturePtr> sync_signature(const VaultRepo& repo);

}  // namespace tavrin::services::vault
