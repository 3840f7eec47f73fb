/*
 * Gathers facts about one vault into a single JSON object for the page that asks for them. The
 * command handler supplies the current vault and the result of looking up the service executable;
 * sessions_page then joins the helpers' answers. A fact that is not found becomes null or a
 * default, so the same keys are present in every reply. Nothing is kept here between calls.
 */
#include "desktop/sessions/sessions_page.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "desktop/daemon_start.h"
#include "desktop/shared_ops/walks.h"
#include "vault/books.h"

namespace tavrin::desktop::sessions {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<std::array<std::string, 2>> agent_plugin_lines(decisions::Edition edition) {
  // Sorvel runs no agent rounds, so there is no plug-in for it.
  if (edition == decisions::Edition::sorvel) return std::nullopt;
  const std::string_view id = decisions::edition_info(edition).command_name;
  return std::array<std::string, 2>{"/plugin marketplace add Ardwyn/plugins",
                                    fmt::format("/plugin install {}@Ardwyn", id)};
}

std::string mcp_snippet(const fs::path& service, const fs::path& vault) {
  // nlohmann::json keeps object keys sorted, which is the order the snippet is written in.
  json server = {{"command", service.string()},
                 {"args", json::array({"mcp-server"})},
                 {"env", {{"TV_CONFIG_DIR", (vault / ".quobel").string()}}}};
  const json config = {{"mcpServers", {{"quobel", std::move(server)}}}};
  // A path need not be valid UTF-8: with the replace handler a bad byte becomes U+FFFD, where the
  // default handler would throw.
  return config.dump(2, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> last_closed_period(const fs::path& vault) {
  const auto periods = next_done_period(vault, vault::list_period_close_books(vault));
  if (periods.empty()) return std::nullopt;
  // The empty case has to return first, as max_element would then give end(). Text order matches
  // date order while months are zero-padded: "2026-10" follows "2026-09".
  return *std::max_element(periods.begin(), periods.end());
}

json sessions_page(const fs::path& vault, const Result<fs::path>& service) {
  const std::string folder = vault.string();
  json reply;
  reply["vault"] = folder;
  reply["mcp_path"] = folder;
  reply["mcp"] = service ? json(mcp_snippet(*service, vault)) : json();
  if (auto lines = agent_plugin_lines(decisions::kThisEdition))
    reply["plugin"] = json::array({(*lines)[0], (*lines)[1]});
  else
    reply["plugin"] = nullptr;
  // One reading of the configuration for both of its keys.
  const auto config = config_file_object(vault / ".quobel" / "config.json");
  // Gives null for no configuration, an absent key or a value that is not a string, such as 7; a
  // string passes through untrimmed.
  const auto text_of = [&](const char* key) -> json {
    if (!config) return nullptr;
    auto it = config->find(key);
    return it != config->end() && it->is_string() ? *it : json();
  };
  reply["backend"] = text_of("claude_backend");
  // The match is exact, so "Codex", null or an unknown engine falls back to "claude".
  reply["agent_harness"] = text_of("agent_harness") == "codex" ? "codex" : "claude";
  const auto last = last_closed_period(vault);
  reply["last_close"] = last ? json(*last) : json();
  return reply;
}

namespace {

CommandResult page(const CommandArgs&, Shell&) {
  return sessions_page(current_vault_dir(), locate_daemon_executable())
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

CommandTable sessions_page_command_table() {
  return {{"sessions_page", {Runs::task, page}}};
}

}  // namespace tavrin::desktop::sessions
