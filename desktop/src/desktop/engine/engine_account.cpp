/*
 * Builds what the page shows about the engine's account from the service's replies, along with the
 * shell lines that sign an engine in or start it. claude_account_section reduces the account reply
 * to a sign-in flag, an address and a plan mark, lets account_line choose the sentence, and
 * rewords the finished section for the harness. agent_engine_choice keeps the reply's own members
 * in their order and sets two of its own. They treat failure differently: the first answers a
 * failed request with a section holding nulls, the second passes the error on.
 */
#include "desktop/engine/engine_account.h"

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/setup_checklist/checklist_texts.h"
#include "desktop/app_paths.h"
#include "text/trim.h"

namespace tavrin::desktop {

namespace {

using decisions::UiLocale;
using json = nlohmann::json;

std::string catalog_text(std::string_view section, std::string_view key, const UiLocale& locale,
                         const std::vector<decisions::PlaceholderPair>& args = {}) {
  return decisions::i18n_text_or_marker(section, key, args, locale);
}

// The account line: who is signed in, or that nobody is; null when the service could not tell.
json account_line(std::optional<bool> signed_in, const std::optional<std::string>& email, bool plan_none,
                  bool codex, const UiLocale& locale) {
  // The order of these tests matters. An unknown flag has to leave before it is dereferenced, and
  // the plan sentence needs an address to name, so a signed-in account without one gets the plain
  // text even when its plan is none.
  if (!signed_in) return nullptr;
  if (!*signed_in) return catalog_text("sessions", "claude_account_signed_out", locale);
  if (!email) return catalog_text("sessions", "claude_account_signed_in", locale);
  if (plan_none) return catalog_text("shell", "verify_engine_needs_plan", locale, {{"email", *email}});
  return catalog_text("firstrun", decisions::codex_signin_gate_texts(codex, "signin_signed_in_as"), locale,
                      {{"email", *email}});
}

}  // namespace

std::string agent_signin_line(bool codex) {
  // The PATH part ends in a semicolon and a space, so the command follows as a further shell
  // statement with the new PATH in force.
  return std::string(kAgentPathPart) + (codex ? "codex login" : "claude auth login");
}

std::string agent_firstrun_line(bool codex) {
  return std::string(kAgentPathPart) + (codex ? "codex" : "claude");
}

std::string agent_signin_line() {
  return agent_signin_line(agent_harness_is_codex());
}

json claude_account_section(const Result<std::string>& reply, bool codex, const UiLocale& locale) {
  std::optional<json> account;
  // A failed request, text that is not JSON and JSON that is not an object all leave the account
  // empty, and the page cannot tell them apart.
  if (reply)
    if (auto parsed = codec::parse_json(*reply); parsed && parsed->is_object()) account = std::move(*parsed);
  std::optional<bool> signed_in;
  std::optional<std::string> email;
  bool plan_none = false;
  json engine;
  if (account) {
    if (auto it = account->find("signed_in"); it != account->end() && it->is_boolean())
      signed_in = it->get<bool>();
    if (auto it = account->find("engine"); it != account->end()) engine = *it;
  }
  // Without a sign-in flag the reply says nothing about anyone.
  if (signed_in) {
    // Blanks around the address are cut, and an address of blanks alone counts as none.
    if (auto it = account->find("account_email"); it != account->end() && it->is_string())
      email = text::non_empty_trimmed(it->get_ref<const std::string&>());
    auto plan = account->find("account_plan");
    plan_none = plan != account->end() && plan->is_string() && plan->get_ref<const std::string&>() == "none";
  }
  json section;
  section["signed_in"] = signed_in ? json(*signed_in) : json();
  section["heading"] = catalog_text("sessions", "claude_account_heading", locale);
  section["line"] = account_line(signed_in, email, plan_none, codex, locale);
  section["hint"] = catalog_text(
      "firstrun", decisions::codex_signin_gate_texts(codex, "signin_other_account_hint"), locale);
  // An empty optional does not equal false, so an unknown state gets the other-account button; the
  // plain sign-in button needs a known false.
  section["action"] = signed_in == false ? catalog_text("sessions", "claude_account_sign_in", locale)
                                         : catalog_text("firstrun", "signin_other_account_button", locale);
  section["link_note"] =
      catalog_text("firstrun", decisions::codex_signin_gate_texts(codex, "signin_link_note"), locale);
  section["started"] = catalog_text("firstrun", "signin_other_account_started", locale);
  section["failed"] = catalog_text("firstrun", "signin_other_account_failed", locale);
  section["step"] = step_session_name(StepSessionKind::signin);
  decisions::adapt_view_to_agent_harness(section, email, codex);
  // Set after the rewording: neither is a text for the person to read.
  section["engine"] = std::move(engine);
  section["run_line"] = agent_signin_line(codex);
  return section;
}

Result<nlohmann::ordered_json> agent_engine_choice(const Result<std::string>& reply, bool codex) {
  if (!reply) return fail(reply.error());
  auto parsed = codec::parse_ordered_json(*reply);
  if (!parsed) return fail(std::move(parsed.error()));
  nlohmann::ordered_json out = parsed->is_object() ? std::move(*parsed) : nlohmann::ordered_json::object();
  auto flag = [&](const char* key) -> std::optional<bool> {
    auto it = out.find(key);
    if (it == out.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  const auto claude = flag("claude_signed_in");
  const auto codex_in = flag("codex_signed_in");
  std::string_view choice = "waiting";
  // Equal flags, both true or both false, leave the question to the person. With Claude true and
  // Codex false the choice is "claude".
  if (claude && codex_in) choice = *claude == *codex_in ? "ask" : (*claude ? "claude" : "codex");
  // Assigning replaces a member the reply already had, in its place, and appends a missing one at
  // the end.
  out["choice"] = choice;
  out["engine"] = codex ? "codex" : "claude";
  return out;
}

}  // namespace tavrin::desktop
