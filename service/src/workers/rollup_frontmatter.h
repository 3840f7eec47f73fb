// The frontmatter of a rollup note (day, week, month and year summaries), as the rollup
// processor writes and reads it. Keys outside the record are skipped on reading and are not
// kept, so a note rewritten through this record loses them; the reconciler, which must keep
// them, reads the same text with its own lock view (workers/reconciler_frontmatter.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::workers::rollup_processor {

struct RollupFrontmatter {
  std::string type;  // "daily-rollup", "weekly-rollup", "monthly-rollup" or "yearly-rollup"
  std::optional<std::string> date;
  std::optional<std::uint32_t> week;
  std::optional<std::int32_t> year;
  std::optional<std::uint32_t> month;
  std::optional<std::string> date_start;
  std::optional<std::string> date_end;
  std::string period;
  std::string rollup_status;  // "pending", "processing" or "done"
  std::string rollup_version;
  std::optional<std::string> lock;
  std::optional<std::string> lock_acquired_at;
  std::string created_at;
  std::optional<std::string> updated_at;
  friend bool operator==(const RollupFrontmatter&, const RollupFrontmatter&) = default;
};

// Empty values are left out, except `lock`, which is always written (null when empty).
template <class V>
void describe(V& v, RollupFrontmatter& r) {
  using codec::field;
  v.record("RollupFrontmatter");
  v(field("type", r.type));
  v(field("date", r.date).skip_if_none());
  v(field("week", r.week).skip_if_none());
  v(field("year", r.year).skip_if_none());
  v(field("month", r.month).skip_if_none());
  v(field("date_start", r.date_start).skip_if_none());
  v(field("date_end", r.date_end).skip_if_none());
  v(field("period", r.period));
  v(field("rollup_status", r.rollup_status));
  v(field("rollup_version", r.rollup_version));
  v(field("lock", r.lock));
  v(field("lock_acquired_at", r.lock_acquired_at).skip_if_none());
  v(field("created_at", r.created_at));
  v(field("updated_at", r.updated_at).skip_if_none());
}

// Reads the YAML between a note's fences; fails with the YAML reader's error.
Result<RollupFrontmatter> parse_rollup_frontmatter_yaml(std::string_view yaml);

// One "key: value" line per written key, ending with a line break.
Result<std::string> rollup_frontmatter_to_yaml(const RollupFrontmatter& record);

}  // namespace tavrin::workers::rollup_processor
