#include "integrations/agents/codex_account.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

#include "client/codex_auth.h"
#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "services/home_guard/engine_homes.h"
#include "utils/base64.h"

namespace tavrin::integrations::agents {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Codex's auth.json holds a few tokens; anything near this is not its file.
constexpr std::size_t kAuthFileLimit = std::size_t{4} << 20;

// Read through no link: the sign-in step writes the held one, and rounds the home's.
std::optional<json> read_auth_json(const fs::path& file) {
  auto text = client::read_engine_file(file.parent_path(), file.filename().string(), kAuthFileLimit);
  if (!text) return std::nullopt;
  auto parsed = codec::parse_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
}  // namespace

std::optional<fs::path> codex_home_dir(client::EngineHomeKind kind) {
  auto homes = services::app_engine_homes();
  if (!homes) return std::nullopt;
  return homes->home(client::Engine::codex, kind);
}

std::optional<fs::path> codex_held_auth_file() {
  auto homes = services::app_engine_homes();
  if (!homes) return std::nullopt;
  return homes->sign_in_home(client::Engine::codex) / client::kCodexAuthFile;
}

CodexPlanState codex_plan_state() {
  auto file = codex_held_auth_file();
  if (!file) return CodexPlanState::unknown;
  return codex_auth_signed_in(*file) ? CodexPlanState::signed_in : CodexPlanState::signed_out;
}

bool codex_auth_signed_in(const fs::path& auth_json) {
  auto auth = read_auth_json(auth_json);
  return auth && auth_json_has_credentials(*auth);
}

bool auth_json_has_credentials(const json& auth) {
  return client::codex_auth_has_credentials(auth);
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
  auto file = codex_held_auth_file();
  if (!file || !codex_auth_signed_in(*file)) return std::nullopt;
  auto claims = read_codex_id_token_claims(*file);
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
