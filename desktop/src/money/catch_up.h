// The catch-up offer after an update of the round's agent skill: the changes that the skill file
// (.claude/skills/money-act/SKILL.md of the vault) lists between its skill-changes markers, less
// those that round.md says are done or that an earlier catch-up ask of the selected set covers,
// offered for the newest release unless the person put that release off in this process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/locale.h"

namespace tavrin::desktop::money {

enum class SkillChangeKind {
  reshape,  // the reports can be rewritten from what was read already
  fetch,    // more must be read from the banks, which means signing in again
};

// One line of the skill-changes block: "- `<id>` · <kind> · <release> · <text>".
struct SkillChange {
  std::string id;
  SkillChangeKind kind = SkillChangeKind::reshape;
  std::string release;  // a dotted version, every part a whole number
  std::string text;
  friend bool operator==(const SkillChange&, const SkillChange&) = default;
};

// The offer: the newest release among the changes offered and the changes by kind, in the
// skill file's order.
struct CatchUp {
  std::string release;
  std::vector<SkillChange> reshape;
  std::vector<SkillChange> fetch;
  friend bool operator==(const CatchUp&, const CatchUp&) = default;
};

// The changes of the first block between "<!-- skill-changes: begin -->" and the first
// "<!-- skill-changes: end -->" after it; lines of any other shape are skipped. Empty without
// both markers.
std::vector<SkillChange> skill_changes_block(std::string_view skill_text);

// -1, 0 or 1 for two dotted versions compared part by part as whole numbers (of any length), a
// version that begins another being the lower; none when either is not a dotted version.
std::optional<int> compare_releases(std::string_view a, std::string_view b);

// What the offer is computed from: the skill file, round.md and the texts of the set's
// catch-up asks (ask files whose `verb` is "catch up"); absent files as none or no asks.
struct CatchUpSources {
  std::optional<std::string> skill;
  std::optional<std::string> round;
  std::vector<std::string> asks;
};

// The offer from those files, none when nothing is left or its release is in `put_off`.
std::optional<CatchUp> catch_up_from(const CatchUpSources& sources, const std::vector<std::string>& put_off);

// The offer for the current vault and the selected set; none when not `enabled` or `held`.
// `respect_put_off` false offers a release the person put off too.
std::optional<CatchUp> catch_up_offer(bool enabled, bool held, bool respect_put_off);

// The releases the person chose "later" for in this process (never stored, so an offer put off
// comes back at the next start).
std::vector<std::string> put_off_releases();
void put_off_release(std::string release);
void clear_put_off_releases();

// The screen text of a known change id in the locale (money texts `catch_up_what_…`); none for
// any other id.
std::optional<std::string> catch_up_item_text(const decisions::UiLocale& locale, std::string_view id);

}  // namespace tavrin::desktop::money
