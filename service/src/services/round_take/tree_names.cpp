#include "services/round_take/tree_names.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "client/agent_sandbox.h"
#include "services/agent_files/instructions.h"
#include "text/case.h"
#include "text/normal_form.h"
#include "text/utf8.h"

namespace tavrin::services::round_take {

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

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string without_dots_and_spaces(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != '.' && c != ' ') out.push_back(c);
  return out;
}

// Whether `folded` (folded_tree_name) is an NTFS short name Windows may give `name` (lower
// case): up to six of its first letters without dots and spaces (or of the part before its
// extension), "~" and a number from 1, and any extension. Git's own check takes only "~1" to
// "~4"; Windows goes on counting.
bool is_short_name_of(std::string_view folded, std::string_view name) {
  const auto tilde = folded.find('~');
  if (tilde == std::string_view::npos || tilde == 0 || tilde + 1 >= folded.size() || folded[tilde + 1] == '0')
    return false;
  std::size_t end = tilde + 1;
  while (end < folded.size() && is_digit(folded[end])) ++end;
  if (end == tilde + 1 || (end < folded.size() && folded[end] != '.')) return false;
  const std::string_view stem = folded.substr(0, tilde);
  const std::size_t room = std::min<std::size_t>(6, 8 - std::min<std::size_t>(8, end - tilde));
  std::string_view core = name;
  while (core.starts_with('.')) core.remove_prefix(1);
  const auto dot = core.rfind('.');
  for (const std::string& whole :
       {without_dots_and_spaces(name),
        without_dots_and_spaces(core.substr(0, dot == core.npos ? core.size() : dot))}) {
    const std::string prefix = whole.substr(0, std::min<std::size_t>(6, whole.size()));
    if (stem == prefix || (stem.size() == room && prefix.starts_with(stem))) return true;
  }
  return false;
}

// Git's fallback NTFS short names for its own dot files: up to six letters of a fixed hash
// prefix, "~" and digits, eight letters in all.
bool is_hashed_short_name(std::string_view folded, std::string_view hash_prefix) {
  if (folded.size() != 8) return false;
  bool saw_tilde = false;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = folded[i];
    if (saw_tilde) {
      if (!is_digit(c)) return false;
    } else if (c == '~') {
      if (++i == 8 || folded[i] < '1' || folded[i] > '9') return false;
      saw_tilde = true;
    } else if (i >= 6 || c != hash_prefix[i]) {
      return false;
    }
  }
  return saw_tilde;
}

struct GitFile {
  std::string_view name, hash_prefix;
};
constexpr std::array<GitFile, 4> kGitFiles{
    {{".git", ""}, {".gitmodules", "gi7eba"}, {".gitignore", "gi250a"}, {".gitattributes", "gi7d29"}}};

// The engines' instruction files, read wherever they lie.
constexpr std::array<std::string_view, 2> kInstructionFiles{"claude.md", "agents.md"};

bool names(std::string_view folded, std::string_view name) {
  return folded == name || is_short_name_of(folded, name);
}

bool is_git_file_name(std::string_view folded) {
  for (const GitFile& file : kGitFiles)
    if (names(folded, file.name) ||
        (!file.hash_prefix.empty() && is_hashed_short_name(folded, file.hash_prefix)))
      return true;
  return false;
}

bool is_dotgit_spelling(std::string_view part) {
  const std::string folded = folded_tree_name(part);
  // ".git" and its NTFS short name; ".gitmodules" and its short names as git's checks know them.
  return folded == ".git" || folded == "git~1" || folded == ".gitmodules" || folded.starts_with("gitmod~") ||
         folded.starts_with("gi7eba~");
}

}  // namespace

std::string folded_tree_name(std::string_view name) {
  // As git's HFS+ check reads a name: no further than its first byte that is no UTF-8 (U+FFFE and
  // U+FFFF count as such), so that ".git\xbd" is ".git".
  std::string_view read = name.substr(0, std::min(name.size(), text::first_invalid_utf8(name)));
  for (const std::string_view never : {"\xef\xbf\xbe", "\xef\xbf\xbf"})
    read = read.substr(0, std::min(read.size(), read.find(never)));
  std::string out;
  out.reserve(read.size());
  bool ascii = true;
  for (std::size_t i = 0; i < read.size();) {
    if (const std::size_t skip = hfs_ignored_at(read, i)) {
      i += skip;
      continue;
    }
    ascii = ascii && static_cast<unsigned char>(read[i]) < 0x80;
    out.push_back(read[i++]);
  }
  // NTFS compares names upper-cased by its own table, one character for one ("ı" is "I"); APFS and
  // HFS+ fold case as Unicode does ("ſ" is "s") and compare in one normal form.
  out = ascii ? text::ascii_lower(out)
              : text::to_nfc(text::fold_case(text::to_upper_simple(text::to_nfd(out))));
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

namespace {

// The settings places' names, lower-cased: read once, as every name of a take is held to them.
const std::vector<std::string>& settings_place_names() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out = {".quobel", ".git"};
    for (const std::filesystem::path& place : client::vault_settings_places("/"))
      out.push_back(text::ascii_lower(place.filename().string()));
    return out;
  }();
  return all;
}

bool is_folded_settings_place(std::string_view folded) {
  const auto& all = settings_place_names();
  return std::any_of(all.begin(), all.end(), [&](const std::string& place) { return names(folded, place); });
}

}  // namespace

bool is_settings_place_name(std::string_view name) {
  return is_folded_settings_place(folded_tree_name(name));
}

bool is_refused_round_name(std::string_view name, bool top) {
  if (is_refused_tree_name(name) || is_settings_place_name(name)) return true;
  // Each '\'-separated part as well: NTFS reads '\' as a separator.
  for (std::size_t start = 0;;) {
    const auto end = name.find('\\', start);
    const std::string folded =
        folded_tree_name(name.substr(start, end == std::string_view::npos ? name.npos : end - start));
    if (is_git_file_name(folded) || is_folded_settings_place(folded)) return true;
    for (const std::string_view file : kInstructionFiles)
      if (names(folded, file)) return true;
    if (top && start == 0)
      for (const std::string_view file : kLegacyReferenceNames)
        if (names(folded, file)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool is_refused_round_path(std::string_view path) {
  if (path.empty() || path.size() > kTreePathLimit) return true;
  std::size_t parts = 0;
  for (std::size_t start = 0;;) {
    const auto end = path.find('/', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (++parts > kTreeDepthLimit || is_refused_round_name(part, start == 0)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace tavrin::services::round_take
