#include "models/asset_frontmatter.h"

#include "codec/yaml_codec.h"
#include "codec/yaml_time.h"

namespace tavrin::models {

Result<std::string> asset_frontmatter_to_yaml(const AssetFrontmatter& record) {
  return codec::to_yaml(record);
}

Result<AssetFrontmatter> asset_frontmatter_from_yaml(std::string_view text) {
  // Every note of the vault passes here when the index is built: the parser's events go straight
  // into the record. The document reader takes what they cannot settle, so the values and error
  // texts are its own.
  if (auto fast = codec::from_yaml_events<AssetFrontmatter>(text)) return std::move(*fast);
  return codec::from_yaml<AssetFrontmatter>(text);
}

}  // namespace tavrin::models
