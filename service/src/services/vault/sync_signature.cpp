/*
 * Builds the signature from two fixed constants, so the user's git identity plays no part.
 */
#include "services/vault/sync_signature.h"

namespace tavrin::services::vault {

Result<SignaturePtr> sync_signature(const VaultRepo&) {
  git_signature* sig = nullptr;
  if (git_signature_now(&sig, kSyncAuthorName, kSyncAuthorEmail) != 0) return git_fail();
  return SignaturePtr(sig);
}

}  // namespace tavrin::services::vault
