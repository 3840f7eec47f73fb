// Merges two machines' versions of a vault note that git's line merge could not combine: the
// YAML frontmatter key by key, by fixed rules that know which keys are derived facts, per-machine
// values, diagnostics or timestamps, and the body by which side changed it. Every decision gets a
// short label that the sync shows. Pure logic: no files, no state.
//
// "Ours" is this machine's version, "theirs" the other machine's; the base is their common
// ancestor's version, none when the file was added on both sides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::services::vault {

// A decision about a frontmatter key, "file" (the whole file) or "body" (the text below it).
struct RuleDecision {
  std::string key;
  std::string label;
  friend bool operator==(const RuleDecision&, const RuleDecision&) = default;
};

struct RuleMergeOutcome {
  bool merged = false;
  std::string text;  // merged: the merged note; conflict: the reason, naming the path
  std::vector<RuleDecision> decisions;
};

// Merges one file; never fails: what it cannot merge comes back as a conflict.
RuleMergeOutcome merge_file_by_rules(std::string_view path, std::optional<std::string_view> base,
                                     std::string_view ours, std::string_view theirs);

// The decisions as the plan shows them: "key: label" joined by "; ".
std::string describe_decisions(const std::vector<RuleDecision>& decisions);

// True when `value` reads like a name the app gives a group ("Ann, Bob + 3 others (family)").
bool is_generated_group_name(std::string_view value);

}  // namespace tavrin::services::vault
