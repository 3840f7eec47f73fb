#include "integrations/agents/codex_account.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

#include "codec/json_read.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/base64.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"

namespace tavrin::integrations::agents {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Codex's auth.json holds a few tokens; anything near this is not its file.
constexpr std::size_t kAuthFileLimit = std::size_t{4} << 20;

std::optional<json> read_auth_json(const fs::path& file) {
  auto text = utils::file_io::read_text(file, kAuthFileLimit);
  if (!text) return std::nullopt;
  auto parsed = codec::parse_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool non_empty_string(const json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

std::optional<std::string> string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
}  // namespace

std::optional<fs::path> codex_home_dir() {
  if (const char* env = std::getenv("CODEX_HOME");
      env && text::is_valid_utf8(env) && !text::trim(env).empty())
    return fs::path(env);
  auto home = utils::daemon_home_dir();
  if (!home) return std::nullopt;
  return *home / ".codex";
}

CodexPlanState codex_plan_state() {
  auto home = codex_home_dir();
  if (!home) return CodexPlanState::unknown;
  return codex_auth_signed_in(*home / "auth.json") ? CodexPlanState::signed_in : CodexPlanState::signed_out;
}

bool codex_auth_signed_in(const fs::path& auth_json) {
  auto auth = read_auth_json(auth_json);
  return auth && auth_json_has_credentials(*auth);
}

bool auth_json_has_credentials(const json& auth) {
  if (!auth.is_object()) return false;
  auto tokens = auth.find("tokens");
  return (tokens != auth.end() && non_empty_string(*tokens, "access_token")) ||
         non_empty_string(auth, "OPENAI_API_KEY");
}

std::optional<json> read_codex_id_token_claims(const fs::path& auth_json) {
  auto auth = read_auth_json(auth_json);
  if (!auth || !auth->is_object()) return std::nullopt;
  auto tokens = auth->find("tokens");
  if (tokens == auth->end()) return std::nullopt;
  auto token = string_member(*tokens, "id_token");
  if (!token) return std::nullopt;
  const auto dot = token->find('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string_view payload = std::string_view(*token).substr(dot + 1);
  payload = payload.substr(0, payload.find('.'));
  while (payload.ends_with('=')) payload.remove_suffix(1);
  auto bytes = utils::base64url_decode(payload);
  if (!bytes) return std::nullopt;
  auto claims = codec::parse_json(*bytes);
  if (!claims) return std::nullopt;
  return std::move(*claims);
}

std::optional<CodexAuthClaims> read_codex_auth_claims() {
  auto home = codex_home_dir();
  if (!home) return std::nullopt;
  const fs::path file = *home / "auth.json";
  if (!codex_auth_signed_in(file)) return std::nullopt;
  auto claims = read_codex_id_token_claims(file);
  if (!claims) return std::nullopt;
  CodexAuthClaims out;
  out.email = string_member(*claims, "email");
  if (claims->is_object()) {
    for (auto it = claims->begin(); it != claims->end(); ++it) {
      if (!it.key().ends_with("/auth") || !it->is_object()) continue;
      out.plan_type = string_member(*it, "chatgpt_plan_type");
      break;
    }
  }
  return out;
}

std::optional<std::string_view> codex_plan_label(const CodexAuthClaims& claims) {
  if (!claims.plan_type) return std::nullopt;
  static constexpr std::string_view kPaid[] = {"pro", "edu", "plus", "team", "business", "enterprise"};
  if (std::find(std::begin(kPaid), std::end(kPaid), *claims.plan_type) != std::end(kPaid)) return "paid";
  if (*claims.plan_type == "free") return "none";
  return std::nullopt;
}

}  // namespace tavrin::integrations::agents
