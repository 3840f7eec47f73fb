// A YAML value as the equivalent JSON value: mappings become objects (a key that is not a text
// is written as its scalar's text), sequences arrays, scalars JSON scalars, a tagged value its
// inner value.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "codec/yaml_value.h"

namespace tavrin::codec {

nlohmann::json yaml_value_to_json(const YamlValue& value);

}  // namespace tavrin::codec
