// Test helper for the map drawings: a drawing must read as XML and equal, byte for byte, its
// stored picture under decisions/testdata/<folder>/<name>.svg (found through QUOBEL_SOURCE_DIR).
// Set QUOBEL_WRITE_PICTURES=1 to write the pictures anew after a deliberate change, then read
// the difference before committing it.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tavrin::decisions::testing {

inline std::string read_picture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void expect_stored_picture(std::string_view folder, const std::string& name, const std::string& svg) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(svg.data(), svg.size())) << name;
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) {
    ADD_FAILURE() << "QUOBEL_SOURCE_DIR is not set";
    return;
  }
  const auto path = std::filesystem::path(source) / "decisions/testdata" / folder / (name + ".svg");
  if (std::getenv("QUOBEL_WRITE_PICTURES")) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << svg;
  }
  EXPECT_EQ(svg, read_picture(path)) << name;
}

inline bool has(const std::string& svg, std::string_view part) {
  return svg.find(part) != std::string::npos;
}

inline std::size_t count_of(const std::string& svg, std::string_view part) {
  std::size_t n = 0;
  for (auto i = svg.find(part); i != std::string::npos; i = svg.find(part, i + 1)) ++n;
  return n;
}

}  // namespace tavrin::decisions::testing
