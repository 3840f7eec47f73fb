/*
 * Computes a keyed digest of a text and checks one by computing it afresh. Both paths fetch the
 * key from the private folder on each call, so a replaced key file takes effect at once and ends
 * every earlier stamp.
 */
#include "client/person_stamp.h"

#include <string>

#include "base/crypto.h"
#include "client/private_file.h"
#include "platform/host.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kKeySize = 32;
constexpr const char* kKeyName = "person-stamp.key";

std::string raw_key(std::string_view random_bytes) {
  return std::string(random_bytes);
}

}  // namespace

Result<std::filesystem::path> private_folder() {
  auto folder = PrivateFolder::open();
  if (!folder) return fail(std::move(folder.error()));
  return person_stamp_key_path().parent_path();
}

fs::path person_stamp_key_path() {
  return platform::data_home() / "Quobel" / "private" / kKeyName;
}

Result<std::string> person_stamp(std::string_view text) {
  auto key = private_secret(kKeyName, "the stamp key", kKeySize, raw_key);
  if (!key) return fail(std::move(key.error()));
  const std::string mac = crypto::hmac_sha256(*key, text);
  // The key is wiped as soon as the digest exists, before the hex text is made.
  crypto::wipe(key->data(), key->size());
  return crypto::to_hex(mac);
}

bool person_stamp_matches(std::string_view text, std::string_view stamp) {
  auto want = person_stamp(text);
  // Lengths are compared first, so a cut stamp is turned down before the constant-time comparison.
  if (!want || want->size() != stamp.size()) return false;
  return crypto::equal_in_constant_time(*want, stamp);
}

}  // namespace tavrin::client
