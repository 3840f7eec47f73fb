#include "services/vault/tree_names.h"

#include <array>
#include <filesystem>

#include "client/agent_sandbox.h"
#include "text/case.h"

namespace tavrin::services::vault {

namespace {

// The length of the UTF-8 sequence at `at` when it is a code point HFS+ ignores in names
// (U+200C-U+200F, U+202A-U+202E, U+206A-U+206F, U+FEFF), else 0.
std::size_t hfs_ignored_at(std::string_view text, std::size_t at) {
  if (text.size() - at < 3) return 0;
  const auto b0 = static_cast<unsigned char>(text[at]);
  const auto b1 = static_cast<unsigned char>(text[at + 1]);
  const auto b2 = static_cast<unsigned char>(text[at + 2]);
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x8C && b2 <= 0x8F) || (b2 >= 0xAA && b2 <= 0xAE))) return 3;
  if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xAA && b2 <= 0xAF) return 3;
  if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return 3;
  return 0;
}

bool is_dotgit_spelling(std::string_view part) {
  const std::string folded = folded_tree_name(part);
  // ".git" and its NTFS short name; ".gitmodules" and its short names as git's checks know them.
  return folded == ".git" || folded == "git~1" || folded == ".gitmodules" || folded.starts_with("gitmod~") ||
         folded.starts_with("gi7eba~");
}

}  // namespace

std::string folded_tree_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    if (const std::size_t skip = hfs_ignored_at(name, i)) {
      i += skip;
      continue;
    }
    out.push_back(name[i++]);
  }
  out = text::ascii_lower(out);
  if (const auto stream = out.find(':'); stream != std::string::npos) out.resize(stream);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // A name of dots alone folds to nothing; it stays what it was, for "." and "..".
  if (out.empty()) return std::string(name);
  return out;
}

bool is_refused_tree_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kTreeNameLimit ||
      name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return true;
  for (std::size_t start = 0;;) {
    const auto end = name.find('\\', start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
    if (part == "." || part == ".." || is_dotgit_spelling(part)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool is_settings_place_name(std::string_view name) {
  const std::string folded = folded_tree_name(name);
  if (folded == ".quobel" || folded == ".git") return true;
  for (const std::filesystem::path& place : client::vault_settings_places("/"))
    if (folded == folded_tree_name(place.filename().string())) return true;
  return false;
}

}  // namespace tavrin::services::vault
