#include "services/round_take/round_change_rule.h"

#include <algorithm>
#include <system_error>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/home_guard/scope.h"
#include "services/round_take/tree_names.h"
#include "utils/files/beneath.h"

namespace tavrin::services::vault {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kQuestions = "questions";

// The parts of `path` as a folding file system compares them; '\' separates too.
std::vector<std::string> folded_parts(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    if (i > start) out.push_back(folded_tree_name(path.substr(start, i - start)));
    start = i + 1;
  }
  return out;
}

bool starts_with(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
  return parts.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
}

// Whether `parts` lie in or at one of the rule's closed folders.
bool in_closed(const RoundChangeRule& rule, const std::vector<std::string>& parts) {
  return std::any_of(rule.closed.begin(), rule.closed.end(), [&](const std::string& closed) {
    const std::vector<std::string> folder = folded_parts(closed);
    return !folder.empty() && starts_with(parts, folder);
  });
}

// free: the round may change it; on_the_way: it stays a folder (a file there is refused);
// identity: an identity's place in the Registry, free, but a folder there holds cards.
enum class Place { free, refused_name, closed, cards, on_the_way, identity };

Place place_of(const RoundChangeRule& rule, std::string_view path) {
  if (is_refused_round_path(path)) return Place::refused_name;
  const std::vector<std::string> parts = folded_parts(path);
  if (in_closed(rule, parts)) return Place::closed;
  bool way = false;
  for (const std::string& closed : rule.closed)
    if (starts_with(folded_parts(closed), parts)) way = true;
  if (!rule.registry.empty()) {
    const std::vector<std::string> registry = folded_parts(rule.registry);
    if (starts_with(parts, registry)) {
      // "<registry>/<identity>/questions/..." is a cards' folder; the registry lies on the way
      // to them, and each identity's folder holds its own.
      if (parts.size() >= registry.size() + 2 && parts[registry.size() + 1] == kQuestions)
        return Place::cards;
      if (parts.size() == registry.size()) way = true;
      if (parts.size() == registry.size() + 1 && !way) return Place::identity;
    } else if (starts_with(registry, parts)) {
      way = true;
    }
  }
  return way ? Place::on_the_way : Place::free;
}

}  // namespace

bool RoundChangeRule::may_change(std::string_view path) const {
  const Place place = place_of(*this, path);
  return place == Place::free || place == Place::identity;
}

bool RoundChangeRule::may_hold_unchangeable(std::string_view path) const {
  const Place place = place_of(*this, path);
  return path.empty() || place == Place::on_the_way || place == Place::identity;
}

std::string RoundChangeRule::why_refused(std::string_view path) const {
  switch (place_of(*this, path)) {
    case Place::free:
    case Place::identity:
      return {};
    case Place::refused_name:
      return "a settings place, an instruction file or a name no round may hand back";
    case Place::closed:
      return "a closed folder";
    case Place::cards:
      return "a cards' folder";
    case Place::on_the_way:
      return "a folder that holds closed folders or cards";
  }
  return {};
}

std::vector<std::string> closed_folders_inside(const fs::path& vault,
                                               const std::vector<fs::path>& closed_folders) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(vault, ec);
  for (const fs::path& closed : closed_folders)
    for (const fs::path& top : {vault.lexically_normal(), real})
      if (!top.empty()) {
        const fs::path inside = closed.lexically_normal().lexically_relative(top);
        const std::string text = inside.generic_string();
        if (inside.empty() || text == "." || *inside.begin() == "..") continue;
        std::string path = text;
        while (path.ends_with('/')) path.pop_back();
        if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
      }
  return out;
}

RoundChangeRule round_change_rule(const fs::path& vault, const std::vector<fs::path>& closed_folders,
                                  const fs::path& registry) {
  RoundChangeRule rule;
  rule.closed = closed_folders_inside(vault, closed_folders);
  const std::vector<std::string> inside = closed_folders_inside(vault, {registry});
  rule.registry = inside.empty() ? std::string("Registry") : inside.front();
  return rule;
}

RoundChangeRule round_change_rule_for(const fs::path& vault) {
  std::vector<fs::path> closed;
  for (const auto& folder : load_closed_folders(closed_folders_file(), home_folder_text()))
    closed.emplace_back(folder.path);
  fs::path registry = vault / "Registry";
  if (auto config = load_app_config()) registry = models::app_config_registry_dir(*config);
  return round_change_rule(vault, closed, registry);
}

std::vector<fs::path> round_card_folders(const fs::path& vault, const RoundChangeRule& rule,
                                         std::string_view identity) {
  std::vector<fs::path> out;
  if (rule.registry.empty()) return out;
  const fs::path registry = vault / rule.registry;
  // The folder of a card the round may be answered on: its own identity's, made where missing.
  const bool plain = !identity.empty() && identity.front() != '.' &&
                     identity.find('/') == std::string_view::npos &&
                     identity.find('\0') == std::string_view::npos;
  const auto closed = [&](const fs::path& folder) {
    return in_closed(rule, folded_parts(folder.lexically_relative(vault).generic_string()));
  };
  if (plain && !closed(registry / std::string(identity) / kQuestions))
    (void)utils::open_folder_guarded(registry / std::string(identity) / kQuestions, true);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(registry, ec))) return out;
  for (fs::directory_iterator it(registry, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code st_ec;
    if (!fs::is_directory(it->symlink_status(st_ec))) continue;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    const fs::path questions = it->path() / kQuestions;
    if (closed(questions)) continue;  // closed wins: never bound back into sight
    if (utils::open_folder_guarded(questions, true)) out.push_back(questions);
  }
  return out;
}

}  // namespace tavrin::services::vault
