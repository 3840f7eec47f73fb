// What a round may change, one rule for its sandbox, its commits and its layer: never a settings
// place, an instruction file or another name the take-back refuses (tree_names.h), never an
// entry in or at a closed folder (by the person's closed-folders list as it stands, whether the
// folder exists or git tracks it), never a question card (the cards reach the person's folders
// through the service alone), and never the folders on the way to those as anything but
// folders. The sandbox binds read-only or hides a part of what this refuses; the take-back
// refuses all of it, and a folder the round deletes or replaces keeps what lies in it that the
// round may not change. Paths are vault-relative, '/'-separated; names are compared as a file
// system that folds case would (folded_tree_name), and '\' counts as a separator, as NTFS reads
// it. Pure text rules but for round_change_rule_for, which reads the person's settings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::services::vault {

struct RoundChangeRule {
  // The closed folders inside the vault, vault-relative, from the closed-folders list.
  std::vector<std::string> closed;
  // The Registry's vault-relative path; empty: it lies outside the vault.
  std::string registry;

  // Whether a round may add, rewrite or remove the entry at `path`: false for a path
  // is_refused_round_path refuses, anything in or at a closed folder, anything in or at a
  // cards' folder "<registry>/<identity>/questions", and the registry and the folders on the
  // way to it or to a closed folder, which stay folders. A folder it may remove keeps what this
  // refuses in it (may_hold_unchangeable).
  bool may_change(std::string_view path) const;
  // Whether the folder at `path` holds, or may come to hold, an entry the round may not change
  // by its place (a closed folder or a cards' folder beneath it): the registry, each identity's
  // folder in it and the folders on the way to them or to a closed folder. Settings places and
  // instruction files are found by their names in the trees themselves.
  bool may_hold_unchangeable(std::string_view path) const;
  // Why the round may not change `path`, in the person's words ("a closed folder", "a cards'
  // folder", "a settings place or instruction file", ...); empty when it may.
  std::string why_refused(std::string_view path) const;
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
// at its end ask it alike.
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

}  // namespace tavrin::services::vault
