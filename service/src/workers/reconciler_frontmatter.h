// The reconciler's view of a rollup note's frontmatter: the four keys it acts on, and every
// other key kept with its value and in its order, so that clearing a stale lock rewrites the
// note without losing anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/yaml_hook.h"
#include "codec/yaml_value.h"

namespace tavrin::workers::reconciler {

struct RollupFrontmatter {
  std::string type;
  std::string rollup_status;
  std::optional<std::string> lock;  // none for a missing key or a plain null
  std::optional<std::string> lock_acquired_at;
  codec::YamlMapping other_keys;  // text keys, in document order
  friend bool operator==(const RollupFrontmatter&, const RollupFrontmatter&) = default;
};

// Reads the YAML between a note's fences. An empty frontmatter reads as a mapping without
// keys and so fails with "missing field `type`"; the error carries the YAML reader's path and
// place. A failed read gives no record: the caller leaves the note as it is.
Result<RollupFrontmatter> parse_rollup_lock_view(std::string_view yaml);

// `type`, `rollup_status`, `lock` (null when none), `lock_acquired_at` when present, then the
// other keys in their kept order.
Result<std::string> rollup_lock_view_yaml(const RollupFrontmatter& record);

// Puts a note whose lock went stale back in line: status "pending", no lock, no lock time.
void clear_stale_lock(RollupFrontmatter& record);

}  // namespace tavrin::workers::reconciler

namespace tavrin::codec {

template <>
struct YamlCodec<workers::reconciler::RollupFrontmatter> {
  static Result<workers::reconciler::RollupFrontmatter> read(YamlReader& r, std::uint32_t node);
  static Result<> write(YamlEmitter& out, const workers::reconciler::RollupFrontmatter& value);
};

}  // namespace tavrin::codec
