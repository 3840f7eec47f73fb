// Test helper for readers checked against a stored result: a text read under
// decisions/testdata (found through QUOBEL_SOURCE_DIR) must equal the file stored beside it.
// With QUOBEL_REWRITE_FIXTURES set the stored file is written anew, to be checked by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tavrin::decisions::testing {

inline std::string read_fixture_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// decisions/testdata/<folder>, or none when QUOBEL_SOURCE_DIR is not set.
inline std::optional<std::filesystem::path> fixture_folder(const std::filesystem::path& folder) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) return std::nullopt;
  return std::filesystem::path(source) / "decisions/testdata" / folder;
}

inline void expect_stored_fixture(const std::filesystem::path& stored, const std::string& actual) {
  if (std::getenv("QUOBEL_REWRITE_FIXTURES")) {
    std::ofstream(stored, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_fixture_text(stored), actual) << stored << " should read:\n" << actual;
}

}  // namespace tavrin::decisions::testing
