// What the build steps that carry data documents inside the programs share: reading a document
// whole, writing its bytes as a C++ array, and rewriting the generated source only when its
// content changes (so an unchanged document rebuilds nothing).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

namespace quobel_tools {

inline bool read_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A C++ string literal of a plain text (names and tags: no control characters).
inline std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// "constexpr unsigned char <name>[] = {...};" with the text's bytes and a final zero, which keeps
// an empty document a valid array and is not part of the text.
inline void write_byte_array(std::ostream& out, std::string_view name, std::string_view text) {
  out << "constexpr unsigned char " << name << "[] = {";
  for (std::size_t j = 0; j < text.size(); ++j) {
    if (j % 20 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(text[j])) << ',';
  }
  out << " 0};\n\n";
}

// Writes `source` to `output` unless it already holds exactly that; 0, or 1 after saying why.
inline int write_generated_source(const std::filesystem::path& output, const std::string& source) {
  std::string old;
  if (read_file(output, old) && old == source) return 0;
  std::filesystem::create_directories(output.parent_path());
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", output.c_str());
    return 1;
  }
  return 0;
}

}  // namespace quobel_tools
