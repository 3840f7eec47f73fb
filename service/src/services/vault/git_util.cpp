/*
 * Wraps libgit2 calls so that callers get owning pointers, optionals or null instead of raw
 * handles and return codes. The tree helpers build on each other: tree_of goes through
 * commit_tree, and a tree found this way can be handed to safe_checkout. OriginRemoteCache keeps
 * one looked-up remote next to the configuration text it was found under, both guarded by its
 * mutex, and origin_remote hands out a duplicate. After a failure the cause stays in libgit2's
 * per-thread error, so git_last_error has to run on the same thread before another libgit2 call
 * replaces it.
 */
#include "services/vault/git_util.h"

#include <algorithm>
#include <mutex>

#include "services/vault/private_git_config.h"
#include "services/vault/remote.h"
#include "services/vault/vault_repo.h"

namespace tavrin::services::vault {

void init_libgit2() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

void ensure_libgit2() {
  (void)private_git_config();
}

Error git_last_error(int rc) {
  const git_error* e = git_error_last();
  // libgit2 reports a file it may not open as "locked" too, but in the system's error class;
  // its own lock files fail in the class of what they guard (the index, a reference).
  const bool os = e && e->klass == GIT_ERROR_OS;
  // With rc 0, the default, the kind is other, whatever the class of the last error.
  const ErrorKind kind = rc == GIT_ELOCKED     ? (os ? ErrorKind::io : ErrorKind::busy)
                         : rc == GIT_ENOTFOUND ? ErrorKind::not_found
                                               : ErrorKind::other;
  return Error(kind, e && e->message ? e->message : "unknown libgit2 error");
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
  // An attribute can also be plainly set or unset, as with "text" and "-text"; those values are
  // markers, not text, and must not be copied as a string.
  if (git_attr_value(value) != GIT_ATTR_VALUE_STRING) return std::nullopt;
  return std::string(value);
}

TreePtr commit_tree(git_repository* repo, const std::string& hex, git_oid& id) {
  git_commit* raw_commit = nullptr;
  // The id is filled as soon as the text parses, so it can hold a value even when the commit is
  // then not found and null comes back.
  if (git_oid_fromstr(&id, hex.c_str()) != 0 || git_commit_lookup(&raw_commit, repo, &id) != 0)
    return nullptr;
  CommitPtr commit(raw_commit);
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, commit.get()) != 0) return nullptr;
  return TreePtr(raw_tree);
}

TreePtr tree_of(git_repository* repo, const std::optional<std::string>& commit) {
  if (!commit) return TreePtr();
  git_oid id;
  return commit_tree(repo, *commit, id);
}

namespace {
int collect_in_the_way(git_checkout_notify_t, const char* path, const git_diff_file*, const git_diff_file*,
                       const git_diff_file*, void* payload) {
  auto& paths = *static_cast<std::vector<std::string>*>(payload);
  if (path && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.emplace_back(path);
  // A non-zero answer would cancel the checkout, and the paths still to come would be missing from
  // the list.
  return 0;
}
}  // namespace

int safe_checkout(git_repository* repo, git_tree* tree, std::vector<std::string>& in_the_way) {
  git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
  opts.checkout_strategy = GIT_CHECKOUT_SAFE;
  opts.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  opts.notify_cb = collect_in_the_way;
  opts.notify_payload = &in_the_way;
  return git_checkout_tree(repo, reinterpret_cast<git_object*>(tree), &opts);
}

CommitPtr head_commit(git_repository* repo) {
  git_reference* head = nullptr;
  if (git_repository_head(&head, repo) != 0) return nullptr;
  ReferencePtr head_ref(head);
  git_object* peeled = nullptr;
  if (git_reference_peel(&peeled, head, GIT_OBJECT_COMMIT) != 0) return nullptr;
  return CommitPtr(reinterpret_cast<git_commit*>(peeled));
}

namespace {

// Every entry of the configuration the repository reads, level, name and value: what a remote's
// lookup depends on. Walking the entries matches no regular expression. None when unreadable.
std::optional<std::string> configuration_read(git_repository* repo) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return std::nullopt;
  ConfigPtr config(raw);
  std::string all;
  int rc = git_config_foreach(
      config.get(),
      [](const git_config_entry* e, void* payload) {
        auto& out = *static_cast<std::string*>(payload);
        out += std::to_string(static_cast<int>(e->level));
        for (const char* part : {e->name, e->value}) {
          out += '\n';
          if (part) out += part;
          // A C string holds no zero byte, so this end mark keeps "ab", "c" apart from "a", "bc"
          // when two texts are compared.
          out += '\0';
        }
        return 0;
      },
      &all);
  if (rc != 0) return std::nullopt;
  return all;
}

}  // namespace

OriginRemoteCache::OriginRemoteCache() = default;
OriginRemoteCache::~OriginRemoteCache() = default;

void OriginRemoteCache::RemoteFree::operator()(git_remote* remote) const {
  git_remote_free(remote);
}

git_remote* OriginRemoteCache::copy(git_repository* repo) {
  std::optional<std::string> now = configuration_read(repo);
  std::lock_guard lock(mu_);
  // Two unreadable configurations would compare equal, hence the separate test for none: the
  // remote is then looked up anew on each call. A failed lookup is kept as null for as long as the
  // configuration text stays the same.
  if (!now || now != config_) {
    git_remote* raw = nullptr;
    origin_.reset(git_remote_lookup(&raw, repo, kOriginRemote) == 0 ? raw : nullptr);
    config_ = std::move(now);
  }
  if (!origin_) return nullptr;
  git_remote* out = nullptr;
  // The caller owns the duplicate, so it stays valid when a later call replaces origin_.
  return git_remote_dup(&out, origin_.get()) == 0 ? out : nullptr;
}

RemotePtr origin_remote(const VaultRepo& vault) {
  return RemotePtr(vault.origin->copy(vault.repo()));
}

}  // namespace tavrin::services::vault
