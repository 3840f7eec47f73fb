// Helpers the parameter-record tests share: the golden schema documents under testdata/ and the
// reading of a record from a call's arguments text. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "codec/json_read.h"
#include "mcp/parameter_schema.h"

namespace tavrin::mcp::schema_testing {

inline std::filesystem::path schema_golden_path(std::string_view name) {
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "service/src/mcp/testdata" /
         (std::string(name) + ".schema.json");
}

// The stored document must hold `document`; QUOBEL_REWRITE_FIXTURES=1 writes it instead, to be
// read over by hand before it is committed.
inline void expect_golden_schema(std::string_view name, const nlohmann::json& document) {
  const std::string text = document.dump(2) + "\n";
  const auto path = schema_golden_path(name);
  if (std::getenv("QUOBEL_REWRITE_FIXTURES")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(stored.str(), text) << path;
}

template <class... R>
void expect_golden_schemas() {
  (expect_golden_schema(codec::probe_record<R>().name, tool_input_schema<R>()), ...);
}

// The reader's error text for `arguments`, or "" when the record reads.
template <class R>
std::string read_failure(std::string_view arguments) {
  auto value = codec::parse_json(arguments);
  if (!value) return "not JSON: " + value.error().to_string();
  auto record = codec::from_json_value<R>(*value);
  return record ? "" : record.error().to_string();
}

// The record read from `arguments`, which must read.
template <class R>
R read_params(std::string_view arguments) {
  auto record = codec::from_json_value<R>(*codec::parse_json(arguments));
  EXPECT_TRUE(record) << arguments << ": " << record.error().to_string();
  return record ? std::move(*record) : R{};
}

}  // namespace tavrin::mcp::schema_testing
