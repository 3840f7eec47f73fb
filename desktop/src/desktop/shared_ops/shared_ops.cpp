/*
 * Carries out the helpers that page commands share and registers the one command defined here.
 * Failures come back as values: an optional holding the reason, an empty optional, or a size of 0.
 * json_args_as_texts feeds shell_text_from_json, which hands its pairs to the i18n lookup.
 */
#include "desktop/shared_ops/shared_ops.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "decisions/i18n/screen_text.h"
#include "desktop/shared_ops/pane_link.h"
#include "platform/default_app.h"

namespace tavrin::desktop {

namespace fs = std::filesystem;

std::optional<std::string> open_url_in_browser(std::string_view url) {
  auto reason = [&]() -> std::optional<std::string> {
    // Paths are opened by the commands that name documents and folders, never from an address.
    if (auto refused = platform::default_app_refusal(url)) return refused;
    // Stops an absolute path that default_app_refusal let through, before the handler is started.
    if (url.starts_with('/')) return "only web and mail addresses can be opened";
    if (auto opened = platform::open_with_default_app(url); !opened) return opened.error().to_string();
    return std::nullopt;
  }();
  if (!reason) return std::nullopt;
  return fmt::format("could not open your mail app: {}", *reason);
}

std::vector<decisions::PlaceholderPair> json_args_as_texts(const nlohmann::ordered_json& args) {
  std::vector<decisions::PlaceholderPair> out;
  if (!args.is_object()) return out;
  // The replace handler turns invalid UTF-8 inside a dumped value into U+FFFD; the default one
  // would throw.
  for (const auto& [name, value] : args.items())
    out.emplace_back(name, value.is_string() ? value.get<std::string>()
                                             : value.dump(-1, ' ', false,
                                                          nlohmann::ordered_json::error_handler_t::replace));
  return out;
}

std::optional<std::string> shell_text_from_json(const nlohmann::ordered_json& object, std::string_view member,
                                                const decisions::UiLocale& locale) {
  if (!object.is_object()) return std::nullopt;
  const auto key = object.find(std::string(member));
  // The type is checked first because get<std::string>() throws on a number or null.
  if (key == object.end() || !key->is_string()) return std::nullopt;
  const auto args = object.find("args");
  return decisions::i18n_text_with_args(
      "shell", key->get<std::string>(),
      args == object.end() ? std::vector<decisions::PlaceholderPair>{} : json_args_as_texts(*args), locale);
}

std::uint64_t folder_files_size(const fs::path& folder) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder is no directory here.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return 0;
  std::uint64_t total = 0;
  fs::directory_iterator it(folder, ec);
  // An error while opening or advancing ends the loop, and the sum so far is returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // is_regular_file follows links, so links need their own test.
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const auto size = it->file_size(entry_ec);
    // On failure file_size gives the largest value, which would wrap the total.
    if (!entry_ec) total += size;
  }
  return total;
}

CommandTable shared_ops_command_table() {
  return {
      {"pane_link",
       {Runs::direct,
        [](const CommandArgs& args, Shell&) -> CommandResult {
          return pane_link_json(pane_link(args.text("tail")));
        }}},
  };
}

}  // namespace tavrin::desktop
