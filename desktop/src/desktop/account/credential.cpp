#include "desktop/account/credential.h"

#include <fmt/format.h>

#include <mutex>

#include "codec/describe.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "desktop/account/keyring.h"
#include "desktop/app_log.h"
#include "text/trim.h"

namespace tavrin::desktop::account {

// Found by the codec through argument-dependent lookup, so outside the unnamed namespace.
template <class V>
void describe(V& v, AccountCredential& r) {
  v.record("AccountCredential");
  v(codec::field("email", r.email));
  v(codec::field("refresh_token", r.refresh_token));
}

namespace {

// Why the keyring was last found silent; empty while it answers. The outage is logged once.
std::mutex silence_mu;
std::string silence_logged;

void note_keyring_answered() {
  std::lock_guard lock(silence_mu);
  silence_logged.clear();
}

void note_keyring_silent(const Error& error) {
  const std::string why = error.to_string();
  {
    std::lock_guard lock(silence_mu);
    if (silence_logged == why) return;
    silence_logged = why;
  }
  append_app_log("account", fmt::format("{}, so nobody counts as signed in", why));
}

}  // namespace

std::string credential_target() {
  return fmt::format("{}/account-refresh-token", kProductTitle);
}

std::string credential_blob(const AccountCredential& credential) {
  return codec::to_json_text(credential);
}

std::optional<AccountCredential> parse_credential_blob(std::string_view blob) {
  // The record reader also takes an array of the values; the stored form is an object only.
  if (!text::trim(blob).starts_with('{')) return std::nullopt;
  auto parsed = codec::from_json_text<AccountCredential>(blob);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<AccountCredential> read_account_credential() {
  auto secret = account_keyring().lookup(credential_target());
  if (!secret) {
    if (secret.error().is(ErrorKind::unavailable)) note_keyring_silent(secret.error());
    return std::nullopt;
  }
  note_keyring_answered();
  if (!*secret) return std::nullopt;
  return parse_credential_blob(**secret);
}

Result<void> store_account_credential(const AccountCredential& credential) {
  const std::string target = credential_target();
  return account_keyring().store(target, target, credential_blob(credential));
}

void delete_account_credential() {
  (void)account_keyring().remove(credential_target());
}

}  // namespace tavrin::desktop::account
