// What the service knows of the Codex CLI without starting it: where it keeps its files (the
// app's own Codex home, client/engine_homes.h), whether the sign-in the app holds is one, and
// which account and plan it is (from the id token of its "auth.json"). Only files are read;
// nothing is written or logged, and no token is ever returned.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::client {
enum class EngineHomeKind;
}

namespace tavrin::integrations::agents {

enum class CodexPlanState { signed_out = 0, signed_in = 1, unknown = 2 };

struct CodexAuthClaims {
  std::optional<std::string> email;
  std::optional<std::string> plan_type;  // the raw "chatgpt_plan_type" claim
  bool operator==(const CodexAuthClaims&) const = default;
};

// The app's own Codex home for runs of `kind`, which every Codex the service starts of that
// kind gets as CODEX_HOME; none without a local data folder.
std::optional<std::filesystem::path> codex_home_dir(client::EngineHomeKind kind);

// The auth.json of the sign-in the app holds (what the sign-in step wrote, or the person's own
// as the app first found it); none without a local data folder.
std::optional<std::filesystem::path> codex_held_auth_file();

// Unknown without a local data folder; else whether the held auth.json holds credentials.
CodexPlanState codex_plan_state();

// Whether the file reads as JSON that auth_json_has_credentials accepts.
bool codex_auth_signed_in(const std::filesystem::path& auth_json);

// A non-empty "tokens"."access_token" or a non-empty top-level "OPENAI_API_KEY".
bool auth_json_has_credentials(const nlohmann::json& auth);

// The claims object of the file's "tokens"."id_token": its second dot-separated segment,
// trailing "=" removed, decoded as base64url and parsed. None when any step fails.
std::optional<nlohmann::json> read_codex_id_token_claims(const std::filesystem::path& auth_json);

// The held sign-in's account: "email", and "chatgpt_plan_type" of the issuer's auth claim object
// (the member whose key ends in "/auth"). None when signed out or without an id token.
std::optional<CodexAuthClaims> read_codex_auth_claims();

// "paid" for pro, edu, plus, team, business and enterprise; "none" for free; none otherwise
// (compared exactly).
std::optional<std::string_view> codex_plan_label(const CodexAuthClaims& claims);

}  // namespace tavrin::integrations::agents
