// The YAML codec: from_yaml<T>(text) and to_yaml(value) for described records, enums,
// texts, numbers, optionals, lists, text-keyed maps and YamlValue; YamlCodec<T> for the rest.
#pragma once

#include "codec/yaml_read.h"
#include "codec/yaml_write.h"
