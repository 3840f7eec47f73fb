#include "client/codex_auth.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tavrin::client {

namespace {
bool non_empty_string(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}
}  // namespace

bool codex_auth_has_credentials(const nlohmann::json& auth) {
  if (!auth.is_object()) return false;
  auto tokens = auth.find("tokens");
  return (tokens != auth.end() && non_empty_string(*tokens, "access_token")) ||
         non_empty_string(auth, "OPENAI_API_KEY");
}

}  // namespace tavrin::client
