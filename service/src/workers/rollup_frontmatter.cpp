/*
 * Turns rollup frontmatter text into a record and back through the YAML codec, handing the codec's
 * result straight to the caller.
 */
#include "workers/rollup_frontmatter.h"

#include "codec/yaml_codec.h"

namespace tavrin::workers::rollup_processor {

Result<RollupFrontmatter> parse_rollup_frontmatter_yaml(std::string_view yaml) {
  return codec::from_yaml<RollupFrontmatter>(yaml);
}

Result<std::string> rollup_frontmatter_to_yaml(const RollupFrontmatter& record) {
  return codec::to_yaml(record);
}

}  // namespace tavrin::workers::rollup_processor
