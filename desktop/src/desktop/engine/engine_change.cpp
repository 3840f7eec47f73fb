/*
 * Describes, carries out and checks a change of the vault's AI engine. The first helpers map an
 * engine to catalogue texts, and engine_change_sheet gathers them for the page without changing
 * anything. engine_change_apply does the change: it asks the service to switch the agent program
 * when the harness differs, writes claude_backend unless Codex is wanted, logs, and ends in
 * engine_check_outcome, which has the service try the engine. Reading a reply is kept apart from
 * sending the request, in engine_outcome and engine_choose_reply, so both can be run on a plain
 * result.
 */
#include "desktop/engine/engine_change.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/i18n/screen_text.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/first_run_files.h"
#include "desktop/screen_locale.h"
#include "utils/files/atomic_write.h"
#include "utils/files/config_file_lock.h"
#include "utils/files/file_io.h"

namespace tavrin::desktop {

namespace {

using decisions::UiLocale;
using json = nlohmann::json;

// The service's try starts a real agent session and waits for its answer.
constexpr std::chrono::seconds kEngineTryLimit{120};

// The title for Ollama Cloud is a fixed string and reads the same in any locale. With no default
// in the switch, a compiler that warns about unhandled enumerators points here when an engine is
// added; the empty return serves values outside the enumeration.
std::string engine_title(AgentEngine engine, const UiLocale& locale) {
  switch (engine) {
    case AgentEngine::anthropic:
      return decisions::sessions_text("engine_option_anthropic_title", locale);
    case AgentEngine::ollama_local:
      return decisions::sessions_text("engine_option_local_title", locale);
    case AgentEngine::ollama_cloud:
      return "Ollama Cloud";
    case AgentEngine::codex:
      return decisions::sessions_text("engine_option_codex_title", locale);
  }
  return {};
}

// The views returned here and by the other key helpers refer to string literals, so they stay
// valid after the call.
std::string_view blurb_key(AgentEngine engine) {
  switch (engine) {
    case AgentEngine::anthropic:
      return "engine_option_anthropic_blurb";
    case AgentEngine::ollama_local:
      return "engine_option_local_blurb";
    case AgentEngine::ollama_cloud:
      return "engine_option_cloud_blurb";
    case AgentEngine::codex:
      return "engine_option_codex_blurb";
  }
  return {};
}

// Takes the engine to return to, that is the one in use before the change, not the one that
// failed.
std::string_view put_back_key(AgentEngine engine) {
  switch (engine) {
    case AgentEngine::anthropic:
      return "engine_put_back_anthropic";
    case AgentEngine::ollama_local:
      return "engine_put_back_local";
    case AgentEngine::ollama_cloud:
      return "engine_put_back_cloud";
    case AgentEngine::codex:
      return "engine_put_back_codex";
  }
  return {};
}

// What picking an engine costs, shown on the picked alternative only; null without a text.
json cost_of(AgentEngine current, AgentEngine picked, const UiLocale& locale) {
  // Staying on Anthropic costs nothing, so its sign-in text needs a different current engine. From
  // Codex to Anthropic gives that text; from Anthropic to Codex no branch matches and the cost is
  // null.
  std::optional<std::string> text;
  if (picked == AgentEngine::ollama_local)
    text = decisions::i18n_text_for_pc("sessions", "engine_cost_download", locale);
  else if (picked == AgentEngine::anthropic && current != AgentEngine::anthropic)
    text = decisions::i18n_text_for_pc("sessions", "engine_cost_sign_in", locale);
  return text ? json(*text) : json();
}

std::string_view reassurance_key(AgentEngine current, std::optional<AgentEngine> picked) {
  // Has to come first, since the Anthropic case below dereferences the pick.
  if (!picked) return "engine_reassure_unpicked";
  switch (current) {
    case AgentEngine::anthropic:
      // Picking Anthropic while on it leaves nothing behind, so the text about leaving would be
      // wrong there.
      return *picked == AgentEngine::anthropic ? "engine_reassure_default"
                                               : "engine_reassure_leaving_anthropic";
    case AgentEngine::ollama_local:
      return "engine_reassure_local_kept";
    case AgentEngine::ollama_cloud:
    case AgentEngine::codex:
      return "engine_reassure_default";
  }
  return "engine_reassure_default";
}

json floor_of(AgentEngine current, const UiLocale& locale) {
  switch (current) {
    case AgentEngine::anthropic:
      return nullptr;
    case AgentEngine::ollama_local:
      return decisions::sessions_text("engine_wishlist_floor_local", locale);
    case AgentEngine::ollama_cloud:
      return decisions::sessions_text("engine_wishlist_floor_cloud", locale);
    case AgentEngine::codex:
      return decisions::sessions_text("engine_wishlist_floor_codex", locale);
  }
  return nullptr;
}

std::string json_reader_message(const Error& error) {
  return error.to_string();
}

}  // namespace

json engine_change_sheet(AgentEngine current, std::optional<AgentEngine> picked, const UiLocale& locale) {
  json alternatives = json::array();
  for (AgentEngine e : kSwitchableEngines) {
    // The engine in use is not offered again. When it is also the one picked, no alternative ends
    // up marked.
    if (e == current) continue;
    // An empty pick equals no engine, so without one the mark is false throughout.
    const bool is_picked = picked == e;
    alternatives.push_back({{"backend", agent_engine_word(e)},
                            {"title", engine_title(e, locale)},
                            {"blurb", decisions::sessions_text(blurb_key(e), locale)},
                            {"cost", is_picked ? cost_of(current, e, locale) : json()},
                            {"picked", is_picked}});
  }
  const bool can_change = has_other_engine_choice(current);
  json sheet;
  sheet["current"] = agent_engine_word(current);
  sheet["current_title"] = engine_title(current, locale);
  sheet["can_change"] = can_change;
  sheet["alternatives"] = std::move(alternatives);
  sheet["reassurance"] = decisions::sessions_text(reassurance_key(current, picked), locale);
  sheet["confirm"] = decisions::sessions_text(
      picked == AgentEngine::ollama_local ? "engine_confirm_with_download" : "engine_confirm", locale);
  // Depends on there being a pick at all, not on it differing from the current engine.
  sheet["confirm_enabled"] = picked.has_value();
  sheet["floor"] = floor_of(current, locale);
  sheet["row_action"] = decisions::sessions_text(
      can_change ? "engine_row_action_use_else" : "engine_row_action_see_options", locale);
  return sheet;
}

Result<json> engine_outcome(const Result<std::string>& reply, AgentEngine now, AgentEngine previous,
                            const UiLocale& locale) {
  if (!reply) return fail(reply.error());
  auto parsed = codec::parse_json(*reply);
  if (!parsed) return fail(ErrorKind::malformed, json_reader_message(parsed.error()));
  // Stands unless the reply is an object with a boolean "ok". The text "yes" or an array says
  // nothing about the engine, so it counts neither as success nor as failure.
  std::string_view outcome = "checking";
  if (parsed->is_object())
    if (auto ok = parsed->find("ok"); ok != parsed->end() && ok->is_boolean())
      outcome = ok->get<bool>() ? "changed" : "failed";
  const std::string title = engine_title(now, locale);
  json out;
  out["outcome"] = outcome;
  // The outcome word is part of the catalogue key: "failed" looks up engine_row_failed. A new
  // outcome therefore needs a text under the matching key.
  out["detail"] = decisions::sessions_text(fmt::format("engine_row_{}", outcome), locale);
  out["title"] = title;
  out["failure_title"] =
      decisions::i18n_text_or_marker("sessions", "engine_failure_title", {{"engine", title}}, locale);
  // The failure texts and the put-back label are filled in for any outcome, not just a failed one.
  // They describe the previous engine, while the title names the one configured now.
  out["failure_body"] = decisions::sessions_text(
      previous == AgentEngine::anthropic ? "engine_failure_body_anthropic" : "engine_failure_body_other",
      locale);
  out["put_back"] = decisions::sessions_text(put_back_key(previous), locale);
  out["previous"] = agent_engine_word(previous);
  return out;
}

namespace {
// Used twice: as the fallback handed to the post, and as the answer to a reply that neither
// succeeds nor gives a reason.
constexpr std::string_view kEngineNotChanged = "Could not change the AI engine";
}  // namespace

Result<nlohmann::ordered_json> engine_choose_reply(const Result<std::string>& reply) {
  if (!reply) return fail(reply.error());
  auto parsed = codec::parse_ordered_json(*reply);
  if (!parsed) return fail(ErrorKind::malformed, json_reader_message(parsed.error()));
  if (parsed->is_object()) {
    // Success takes a boolean true. The string "true" falls through to the error text, or to the
    // general one when there is none.
    if (auto ok = parsed->find("ok"); ok != parsed->end() && ok->is_boolean() && ok->get<bool>())
      return std::move(*parsed);
    if (auto error = parsed->find("error"); error != parsed->end() && error->is_string())
      return fail(error->get<std::string>());
  }
  return fail(std::string(kEngineNotChanged));
}

Result<nlohmann::ordered_json> agent_engine_choose(std::string_view word) {
  auto harness = parse_agent_harness(word);
  if (!harness) return fail(ErrorKind::invalid_input, "Unknown AI engine");
  // The body is a JSON string, so the quotes belong to it. It is chosen from the parsed harness,
  // not pasted together from the caller's word, which leaves two possible bodies.
  const char* body = *harness == AgentHarness::codex ? "\"codex\"" : "\"claude\"";
  // A refusal without a reason of the service's is the command's own.
  return engine_choose_reply(daemon_post_json("/agent/engine", body, kEngineNotChanged));
}

Result<void> set_claude_backend(const std::filesystem::path& path, std::string_view word) {
  // One text for each way the file can fail to be read or understood; the error kind still tells
  // reading from parsing.
  const std::string unreadable = "config.json could not be read";
  // Held from the read to the rename, so a change the service makes meanwhile is not lost.
  const utils::ConfigFileLock lock(path);
  // The limit bounds what is taken into memory, and a file beyond it is refused like an unreadable
  // one.
  auto text = utils::file_io::read_text(path, kConfigFileReadLimit);
  if (!text) return fail(ErrorKind::io, unreadable);
  // The ordered parser keeps the members in the file's order, so the rewrite does not shuffle a
  // file the user may edit by hand.
  auto document = codec::parse_ordered_json(*text);
  if (!document) return fail(ErrorKind::malformed, unreadable);
  if (document->is_null()) *document = nlohmann::ordered_json::object();
  if (!document->is_object()) return fail(ErrorKind::malformed, unreadable);
  (*document)["claude_backend"] = word;
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw. The false leaves non-ASCII letters as they are instead of
  // escaping them.
  const std::string pretty = document->dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto written = utils::atomic_rewrite_file_blocking(path, pretty); !written)
    return fail(std::move(written.error()).context("config.json"));
  return {};
}

Result<json> engine_check_outcome(AgentEngine previous, const UiLocale& locale) {
  auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return fail(ErrorKind::unavailable, "no daemon port file");
  auto reply = daemon_http_post_bytes(*port, "/verify/engine", "{}", "application/json", kEngineTryLimit);
  // The configured engine is read after the try has returned, so the title names what the
  // configuration says by then. A failed request goes through engine_outcome too and comes back as
  // its error.
  return engine_outcome(reply, configured_agent_engine(), previous, locale);
}

Result<json> engine_change_apply(std::string_view backend, const std::optional<std::string>& page_locale) {
  const UiLocale locale = resolve_ui_locale(page_locale);
  auto wanted = agent_engine_from_str(backend);
  if (!wanted) return fail(ErrorKind::invalid_input, fmt::format("not an engine: {}", backend));
  // Must be read before the switch and the write below, or the log and the put-back label would
  // name the new engine as the previous one.
  const AgentEngine previous = configured_agent_engine();
  const bool codex_now = agent_harness_is_codex();
  const bool codex_wanted = *wanted == AgentEngine::codex;
  // The service is asked first, because its refusal has to leave claude_backend untouched. Codex
  // to Anthropic posts "claude" and then writes "anthropic"; Ollama to Anthropic writes without
  // posting; Codex to Codex does neither.
  if (codex_wanted != codex_now)
    if (auto switched = agent_engine_choose(codex_wanted ? "codex" : "claude"); !switched)
      return fail(std::move(switched.error()));
  // The service switched `agent_harness` itself; only Claude's back end is the application's.
  if (!codex_wanted)
    if (auto written = set_claude_backend(vault_config_json_path(), agent_engine_word(*wanted)); !written)
      return fail(std::move(written.error()));
  // Logged once the change is made and before the try, so a change whose try fails is still on
  // record, and one refused above is not.
  append_app_log("engine",
                 fmt::format("changed {} -> {}", agent_engine_word(previous), agent_engine_word(*wanted)));
  return engine_check_outcome(previous, locale);
}

}  // namespace tavrin::desktop
