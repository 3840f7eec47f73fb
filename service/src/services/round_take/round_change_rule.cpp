#include "services/round_take/round_change_rule.h"

#include <algorithm>
#include <system_error>

#include "models/derived_settings.h"
#include "platform/sandbox_plan.h"
#include "services/config_service.h"
#include "services/home_guard/scope.h"
#include "services/round_take/tree_names.h"
#include "utils/files/beneath.h"

namespace tavrin::services::round_take {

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

// `path` in its normal form, without a separator at its end.
fs::path whole_path(const fs::path& path) {
  fs::path out = path.lexically_normal();
  if (!out.has_filename() && out != out.root_path()) out = out.parent_path();
  return out;
}

// Whether `folder` is `path` or holds it, by whole names (both absolute, whole_path's).
bool holds_path(const fs::path& folder, const fs::path& path) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && (rel == "." || *rel.begin() != "..");
}

// The same for '/'-separated relative paths.
bool holds_text(std::string_view folder, std::string_view path) {
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

// free: the round may change it; on_the_way: it stays a folder (a file there is refused);
// identity: an identity's place in the Registry, free, but a folder there holds cards; kept:
// its sandbox kept it read-only or out of its sight.
enum class FoldedChangeRule::Place : unsigned char {
  free,
  refused_name,
  closed,
  cards,
  on_the_way,
  identity,
  kept
};

RoundSight round_sight(const platform::SandboxPlan& plan, const fs::path& vault) {
  RoundSight out;
  const fs::path top = whole_path(vault);
  for (const platform::SandboxMount& mount : plan.mounts) {
    using Kind = platform::SandboxMountKind;
    const bool writable =
        mount.kind == Kind::layer || mount.kind == Kind::writable || mount.kind == Kind::pinned;
    const fs::path at = whole_path(mount.at);
    if (holds_path(at, top)) {
      // A mount over the vault's top hides every one made in it before.
      out.top_writable = writable;
      out.places.clear();
    } else if (holds_path(top, at)) {
      const std::string path = at.lexically_relative(top).generic_string();
      std::erase_if(out.places, [&](const SightPlace& place) { return holds_text(path, place.path); });
      out.places.push_back({path, writable});
    }
  }
  for (const fs::path& kept : plan.kept_unmounted) {
    const fs::path at = whole_path(kept);
    if (at != top && holds_path(top, at))
      out.places.push_back({at.lexically_relative(top).generic_string(), false});
  }
  return out;
}

FoldedChangeRule::FoldedChangeRule(const RoundChangeRule& rule)
    : registry_(rule.registry.empty() ? std::vector<std::string>() : folded_parts(rule.registry)),
      sighted_(rule.sandbox.has_value()),
      top_writable_(!rule.sandbox || rule.sandbox->top_writable) {
  for (const std::string& folder : rule.closed)
    if (auto parts = folded_parts(folder); !parts.empty()) closed_.push_back(std::move(parts));
  if (rule.sandbox)
    for (const SightPlace& place : rule.sandbox->places)
      if (auto parts = folded_parts(place.path); !parts.empty())
        places_.push_back({std::move(parts), place.writable});
}

bool FoldedChangeRule::in_closed(const std::vector<std::string>& parts) const {
  return std::any_of(closed_.begin(), closed_.end(),
                     [&](const std::vector<std::string>& folder) { return starts_with(parts, folder); });
}

FoldedChangeRule::Place FoldedChangeRule::place_of(std::string_view path) const {
  if (is_refused_round_path(path)) return Place::refused_name;
  const std::vector<std::string> parts = folded_parts(path);
  if (in_closed(parts)) return Place::closed;
  bool way = std::any_of(closed_.begin(), closed_.end(),
                         [&](const std::vector<std::string>& folder) { return starts_with(folder, parts); });
  if (!registry_.empty()) {
    if (starts_with(parts, registry_)) {
      // "<registry>/<identity>/questions/..." is a cards' folder; the registry lies on the way
      // to them, and each identity's folder holds its own.
      if (parts.size() >= registry_.size() + 2 && parts[registry_.size() + 1] == kQuestions)
        return Place::cards;
      if (parts.size() == registry_.size()) way = true;
      if (parts.size() == registry_.size() + 1 && !way) return Place::identity;
    } else if (starts_with(registry_, parts)) {
      way = true;
    }
  }
  if (sighted_) {
    // As the last place of the sight that holds it shows it. A place mounted or kept below it
    // leaves it a folder: one on the way to a kept place cannot be replaced in the sandbox either,
    // and one on the way to a writable place is still walked.
    bool writable = top_writable_, kept_below = false, writable_below = false;
    for (const SightedPlace& place : places_) {
      if (starts_with(parts, place.parts))
        writable = place.writable;
      else if (starts_with(place.parts, parts))
        (place.writable ? writable_below : kept_below) = true;
    }
    if (kept_below || (writable_below && !writable)) way = true;
    if (!writable && !way) return Place::kept;
  }
  return way ? Place::on_the_way : Place::free;
}

bool FoldedChangeRule::may_change(std::string_view path) const {
  const Place place = place_of(path);
  return place == Place::free || place == Place::identity;
}

bool FoldedChangeRule::may_hold_unchangeable(std::string_view path) const {
  const Place place = place_of(path);
  return path.empty() || place == Place::on_the_way || place == Place::identity;
}

bool RoundChangeRule::may_change(std::string_view path) const {
  return FoldedChangeRule(*this).may_change(path);
}

bool RoundChangeRule::may_hold_unchangeable(std::string_view path) const {
  return FoldedChangeRule(*this).may_hold_unchangeable(path);
}

std::string RoundChangeRule::why_refused(std::string_view path) const {
  return FoldedChangeRule(*this).why_refused(path);
}

std::string FoldedChangeRule::why_refused(std::string_view path) const {
  switch (place_of(path)) {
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
      return "a folder that holds closed folders, cards or places its sandbox kept";
    case Place::kept:
      return "a place its sandbox kept read-only or out of its sight";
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
  const FoldedChangeRule folded(rule);
  const auto closed = [&](const fs::path& folder) {
    return folded.in_closed(folded_parts(folder.lexically_relative(vault).generic_string()));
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

}  // namespace tavrin::services::round_take
