#include "desktop/first_run/shell_words.h"

#include <array>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/i18n/screen_text.h"
#include "desktop/app_paths.h"
#include "desktop/screen_locale.h"

namespace tavrin::desktop {
namespace {

using decisions::TranslationTable;
using decisions::UiLocale;

// The first-run texts the shell's panels show (the engine's wish list and its buttons).
constexpr std::array<std::string_view, 11> kFirstRunKeys = {
    "wishlist_lead",   "wishlist_why",       "wish_chatgpt",      "wish_ollama",
    "wish_local",      "wish_buy",           "wish_other",        "wishlist_floor",
    "local_cost_note", "win_install_button", "win_signin_button",
};

// The Sessions sheet's general keys and the ones this edition shows in their place (each looked
// up under "s.").
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kSessionsKeys = {{
    {"heading", "copy_money_heading"},
    {"folder", "copy_money_folder"},
    {"holdings", "copy_money_holdings"},
    {"subtitle", "subtitle_money"},
    {"open_folder_body", "open_folder_body_money"},
    {"mcp_ready", "mcp_ready_money"},
    {"start_body", "start_body_money"},
    {"nothing_body", "nothing_body_money"},
    {"favour_none_title", "favour_none_title_money"},
    {"favour_none_body", "favour_none_body_money"},
}};

}  // namespace

nlohmann::json shell_words(const TranslationTable& table, const UiLocale& locale, bool codex) {
  // This build runs on a PC: a text that speaks of "this Mac" is shown as "this PC".
  const auto text = [&](std::string_view catalog, std::string_view key) {
    if (auto found = decisions::find_text_for_pc(table, catalog, key, locale)) return std::move(*found);
    return decisions::missing_text_marker(catalog, key);
  };
  nlohmann::json words = nlohmann::json::object();
  for (const std::string& key : decisions::catalog_keys(table, "shell")) {
    std::string shown = text("shell", key);
    // Only the Sessions link names the engine; the shell's other texts keep their words.
    words[key] = key == "sessions_title" ? decisions::text_for_agent_harness(codex, shown) : std::move(shown);
  }
  for (std::string_view key : kFirstRunKeys) words["f." + std::string(key)] = text("firstrun", key);
  for (const std::string& key : decisions::catalog_keys(table, "sessions")) {
    std::string shown = text("sessions", key);
    // The plug-in texts are about Claude Code's own plug-in, whichever engine runs.
    words["s." + key] =
        key.starts_with("plugin_") ? std::move(shown) : decisions::text_for_agent_harness(codex, shown);
  }
  words["_cards_title"] = text("money", "cards_title");
  words["_back"] = text("money", "back_to_report_link");
  nlohmann::json swaps = nlohmann::json::object();
  for (const auto& [general, own] : kSessionsKeys) swaps[std::string(general)] = own;
  words["_sessions_keys"] = std::move(swaps);
  words["_language"] = locale.language;
  return words;
}

nlohmann::json shell_words(const std::optional<std::string>& page_locale) {
  return shell_words(decisions::build_i18n_catalog_table(), resolve_ui_locale(page_locale),
                     agent_harness_is_codex());
}

namespace {

CommandResult shell_words_command(const CommandArgs& args, Shell&) {
  return codec::dump_json(shell_words(args.text_opt("locale")));
}

}  // namespace

CommandTable shell_words_command_table() {
  return {{"shell_words", {Runs::task, shell_words_command}}};
}

}  // namespace tavrin::desktop
