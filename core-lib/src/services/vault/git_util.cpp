#include "services/vault/git_util.h"

#include <mutex>

namespace tavrin::services::vault {

void ensure_libgit2() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

Error git_last_error() {
  const git_error* e = git_error_last();
  return Error(e && e->message ? e->message : "unknown libgit2 error");
}

std::string oid_hex(const git_oid& id) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &id);
  return std::string(buf, GIT_OID_HEXSZ);
}

std::optional<std::string> attr_string(git_repository* repo, const std::string& path, const char* name) {
  const char* value = nullptr;
  if (git_attr_get(&value, repo, GIT_ATTR_CHECK_FILE_THEN_INDEX, path.c_str(), name) != 0)
    return std::nullopt;
  if (git_attr_value(value) != GIT_ATTR_VALUE_STRING) return std::nullopt;
  return std::string(value);
}

CommitPtr head_commit(git_repository* repo) {
  git_reference* head = nullptr;
  if (git_repository_head(&head, repo) != 0) return nullptr;
  ReferencePtr head_ref(head);
  git_object* peeled = nullptr;
  if (git_reference_peel(&peeled, head, GIT_OBJECT_COMMIT) != 0) return nullptr;
  return CommitPtr(reinterpret_cast<git_commit*>(peeled));
}

}  // namespace tavrin::services::vault
