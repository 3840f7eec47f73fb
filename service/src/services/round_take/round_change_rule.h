// What a round may change, one rule for its commits and its layer, made from the round's own
// sandbox plan: never a place of the vault its sandbox kept read-only or out of its sight
// (whatever put it there: a closed folder, the app's private folder, a folder of the person's
// PATH, the configuration, the settings places, the cards' folders), never a settings place, an
// instruction file or another name the take-back refuses at any depth (tree_names.h), never an
// entry in or at a closed folder (by the person's closed-folders list as it stands, whether the
// folder exists or git tracks it), never a question card (the cards reach the person's folders
// through the service alone), and never the folders on the way to those as anything but
// folders. A folder the round deletes or replaces keeps what lies in it that the round may not
// change. Paths are vault-relative, '/'-separated; names are compared as git's fsck and a file
// system that folds case would (folded_tree_name), and '\' counts as a separator, as NTFS
// reads it. Pure text rules but for round_change_rule_for, which reads the person's settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {
struct SandboxPlan;
}

namespace tavrin::services::round_take {

// A place of the vault its sandbox mounted or kept (round_sight), vault-relative: writable
// (through the round's layer, or bound writable) or kept from the round.
struct SightPlace {
  std::string path;
  bool writable = false;
  friend bool operator==(const SightPlace&, const SightPlace&) = default;
};

// What a round's sandbox showed it of the vault: whether it could write the vault's top, then
// each place in it the plan mounted, in the order mounted (a mount hides those it lies over),
// and each it kept with no mount (SandboxPlan::kept_unmounted). A path is as the last place that
// holds it shows it, else as the top.
struct RoundSight {
  bool top_writable = false;
  std::vector<SightPlace> places;
  friend bool operator==(const RoundSight&, const RoundSight&) = default;
};

// What `plan` shows of the vault at `vault` (its link-free path, as the plan's are): bubblewrap's
// read-only root, and over it the plan's mounts (its layer, writable binds and pins writable;
// read-only binds, covers, closed files, private and kept folders kept), then the places it keeps
// with no mount. Only places in the vault are named.
RoundSight round_sight(const platform::SandboxPlan& plan, const std::filesystem::path& vault);

struct RoundChangeRule {
  // The closed folders inside the vault, vault-relative, from the closed-folders list.
  std::vector<std::string> closed;
  // The Registry's vault-relative path; empty: it lies outside the vault.
  std::string registry;
  // What the round's sandbox showed it of the vault: none where no sandbox held it (a session
  // of the person's where none can run here, a round started before the service kept the sight).
  std::optional<RoundSight> sandbox = {};

  // Whether a round may add, rewrite or remove the entry at `path`: false for a path
  // is_refused_round_path refuses, anything in or at a closed folder, anything in or at a
  // cards' folder "<registry>/<identity>/questions", anything its sandbox did not show it
  // writable, and the registry and the folders on the way to it, to a closed folder or to a
  // place the sandbox mounted, which stay folders. A folder it may remove keeps what this
  // refuses in it (may_hold_unchangeable).
  bool may_change(std::string_view path) const;
  // Whether the folder at `path` holds, or may come to hold, an entry the round may not change
  // by its place (a closed folder, a cards' folder or a place its sandbox kept beneath it): the
  // registry, each identity's folder in it and the folders on the way to them, to a closed folder
  // or to a place the sandbox mounted. Settings places and instruction files are found by their
  // names in the trees themselves.
  bool may_hold_unchangeable(std::string_view path) const;
  // Why the round may not change `path`, in the person's words ("a closed folder", "a cards'
  // folder", "a place its sandbox kept read-only or out of its sight", ...); empty when it may.
  std::string why_refused(std::string_view path) const;
};

// A rule with its places folded once (folded_tree_name), for the walks of a take, which ask it
// of every entry a round changed: the same answers as the rule's own. Holds what it needs of
// the rule, which may go.
class FoldedChangeRule {
 public:
  explicit FoldedChangeRule(const RoundChangeRule& rule);
  bool may_change(std::string_view path) const;
  bool may_hold_unchangeable(std::string_view path) const;
  std::string why_refused(std::string_view path) const;
  // Whether the folded `parts` of a path lie in or at one of the rule's closed folders.
  bool in_closed(const std::vector<std::string>& parts) const;

 private:
  struct SightedPlace {
    std::vector<std::string> parts;
    bool writable = false;
  };
  enum class Place : unsigned char;
  Place place_of(std::string_view path) const;
  std::vector<std::vector<std::string>> closed_;
  std::vector<std::string> registry_;
  bool sighted_ = false;
  bool top_writable_ = true;
  std::vector<SightedPlace> places_;
};

// The rule for the vault at `vault`: the folders of `closed_folders` (absolute paths, from the
// closed-folders list) that lie inside it, under the vault's path as given or its link-free one,
// and `registry` where it lies inside the vault (else "Registry", the folder the sandbox binds
// the cards' folders of).
RoundChangeRule round_change_rule(const std::filesystem::path& vault,
                                  const std::vector<std::filesystem::path>& closed_folders,
                                  const std::filesystem::path& registry);

// The same from the person's settings as they stand now: the closed-folders list and the
// configured Registry. Read anew at each call: the sandbox plan at a round's start and the take
// at its end ask it alike (the take adds what the round's sandbox showed it).
RoundChangeRule round_change_rule_for(const std::filesystem::path& vault);

// The folders of `closed_folders` inside `vault`, vault-relative, each once.
std::vector<std::string> closed_folders_inside(const std::filesystem::path& vault,
                                               const std::vector<std::filesystem::path>& closed_folders);

// The cards' folders the sandbox binds read-only as the person's over a round's layer: each
// existing identity's "questions" folder of the rule's Registry in `vault` (and `identity`'s,
// made when missing, so the person's answer to its first card reaches the round), none that
// lies in or at a closed folder (closed wins), never through a link.
std::vector<std::filesystem::path> round_card_folders(const std::filesystem::path& vault,
                                                      const RoundChangeRule& rule, std::string_view identity);

}  // namespace tavrin::services::round_take
