/*
 * Prepares libgit2's remote callbacks for a fetch or push and answers its requests for a
 * credential. vault_remote_callbacks reads the repository's configuration into a heap-allocated
 * state and hands that state over as the payload, which vault_git_credentials gets back with a
 * request. The configuration is used only for a user name and password, where the helpers it names
 * are asked. RemoteCallbacks owns the state, so it must outlive the network call.
 */
#include "services/vault/remote_credentials.h"

#include "services/vault/credential_helper.h"
#include "services/vault/git_util.h"
#include "services/vault/vault_repo.h"

namespace tavrin::services::vault {

struct CredentialState {
  ConfigPtr config;  // the repository's configuration, read once per fetch or push
};

RemoteCallbacks::RemoteCallbacks() {
  git_remote_init_callbacks(&callbacks, GIT_REMOTE_CALLBACKS_VERSION);
}
// Defaulted here and not in the header, because unique_ptr can only delete CredentialState where
// that type is complete.
RemoteCallbacks::~RemoteCallbacks() = default;
RemoteCallbacks::RemoteCallbacks(RemoteCallbacks&& other) noexcept
    : callbacks(other.callbacks), state(std::move(other.state)) {
  callbacks.payload = state.get();
}
RemoteCallbacks& RemoteCallbacks::operator=(RemoteCallbacks&& other) noexcept {
  callbacks = other.callbacks;
  state = std::move(other.state);
  callbacks.payload = state.get();
  return *this;
}

Result<RemoteCallbacks> vault_remote_callbacks(const VaultRepo& repo) {
  ensure_libgit2();
  git_config* cfg = nullptr;
  if (git_repository_config(&cfg, repo.repo()) != 0) return git_fail();
  RemoteCallbacks rc;
  rc.state = std::make_unique<CredentialState>();
  rc.state->config.reset(cfg);
  rc.callbacks.credentials = &vault_git_credentials;
  rc.callbacks.payload = rc.state.get();
  return rc;
}

namespace {

// A null configuration gives an empty list. An entry without a value is kept as empty text, since
// a std::string cannot be made from a null pointer.
std::vector<std::string> configured_helpers(git_config* config) {
  std::vector<std::string> helpers;
  if (config == nullptr) return helpers;
  git_config_get_multivar_foreach(
      config, "credential.helper", nullptr,
      [](const git_config_entry* entry, void* payload) {
        static_cast<std::vector<std::string>*>(payload)->push_back(entry->value ? entry->value : "");
        return 0;
      },
      &helpers);
  return helpers;
}

}  // namespace

int vault_git_credentials(git_credential** out, const char* url, const char* username_from_url,
                          unsigned int allowed_types, void* payload) {
  const char* user = (username_from_url != nullptr && *username_from_url != '\0') ? username_from_url : "git";
  if ((allowed_types & GIT_CREDENTIAL_SSH_KEY) != 0) return git_credential_ssh_key_from_agent(out, user);
  // When no helper has an answer, control falls through to the kinds below, so a remote that takes
  // nothing but a password ends with GIT_EAUTH.
  if ((allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) != 0 && url != nullptr) {
    auto* state = static_cast<CredentialState*>(payload);
    auto found = ask_credential_helpers(configured_helpers(state ? state->config.get() : nullptr), url, user);
    if (found)
      return git_credential_userpass_plaintext_new(out, found->username.c_str(), found->password.c_str());
  }
  if ((allowed_types & GIT_CREDENTIAL_USERNAME) != 0) return git_credential_username_new(out, user);
  if ((allowed_types & GIT_CREDENTIAL_DEFAULT) != 0) return git_credential_default_new(out);
  git_error_set_str(GIT_ERROR_NET, "no credential available for this remote");
  return GIT_EAUTH;
}

}  // namespace tavrin::services::vault
