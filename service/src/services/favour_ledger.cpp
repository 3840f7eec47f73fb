#include "services/favour_ledger.h"

#include "codec/json_read.h"
#include "codec/yaml_codec.h"

namespace tavrin::services {

Result<Ledger> parse_favour_ledger(std::string_view yaml) {
  return codec::from_yaml<Ledger>(yaml);
}

Result<std::string> favour_ledger_yaml(const Ledger& ledger) {
  return codec::to_yaml(ledger);
}

Result<Facts> facts_from_json(const nlohmann::json& value) {
  return codec::from_json_value<Facts>(value);
}

}  // namespace tavrin::services
