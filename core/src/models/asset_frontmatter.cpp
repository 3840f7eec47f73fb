#include "models/asset_frontmatter.h"

#include "codec/yaml_codec.h"
#include "codec/yaml_time.h"

namespace tavrin::models {

Result<std::string> asset_frontmatter_to_yaml(const AssetFrontmatter& record) {
  return codec::to_yaml(record);
}

Result<AssetFrontmatter> asset_frontmatter_from_yaml(std::string_view text) {
  return codec::from_yaml<AssetFrontmatter>(text);
}

}  // namespace tavrin::models
