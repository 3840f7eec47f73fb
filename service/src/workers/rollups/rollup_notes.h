// The text of rollup notes: where each kind lives, the pending note the watcher writes, the
// processing and done forms the processor writes, and the lock id that marks a note in work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/yaml_value.h"
#include "workers/rollup_frontmatter.h"
#include "workers/rollups/rollup_dates.h"

namespace tavrin::workers::rollup_processor {

inline constexpr std::string_view kRollupVersion = "static-v1";
inline constexpr std::string_view kRollupUpdated = "rollup-updated";

// "<host name>:<process id>:<unix seconds>"; the host part is empty when it cannot be read.
std::string rollup_lock_id();
std::string rollup_lock_id_for(std::string_view host, long pid, std::int64_t unix_seconds);

// A note the watcher writes when its period is over: its path relative to the notes folder and
// its whole text.
struct RollupStub {
  std::string relative_path;
  std::string text;
};
Result<RollupStub> day_stub(const Date& day, const std::string& created_at);
Result<RollupStub> week_stub(const IsoWeek& week, const std::string& created_at);
Result<RollupStub> month_stub(int year, unsigned month, const std::string& created_at);
Result<RollupStub> year_stub(int year, const std::string& created_at);

// The keys of a note's frontmatter that the record does not know, in their order; a text that
// does not read gives none.
codec::YamlMapping unknown_rollup_keys(std::string_view yaml);

// The record's YAML followed by `extra` keys (a person's tags, say), ending with a line break.
Result<std::string> rollup_note_yaml(const RollupFrontmatter& record, const codec::YamlMapping& extra);

// The processing form of a note: its frontmatter replaced, its body trimmed.
Result<std::string> replace_rollup_frontmatter(std::string_view note, const RollupFrontmatter& record,
                                               const codec::YamlMapping& extra = {});

// The done form: the YAML, then the generated body as built.
std::string done_rollup_text(std::string_view yaml, std::string_view body);

}  // namespace tavrin::workers::rollup_processor
