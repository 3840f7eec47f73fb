// The names a round may hand back in a tree (round_checked_commits.h): git's own checks of
// tree entry names (those its fsck and checkout refuse, the HFS+ and NTFS spellings of ".git"
// and ".gitmodules" among them) and the vault's settings places, which every agent's sandbox
// keeps read-only. Pure text rules.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::services::vault {

// The longest name a work tree's file system holds: a longer one is no round's work.
inline constexpr std::size_t kTreeNameLimit = 255;

// `name` as a case-folding, Unicode-ignoring (HFS+) or NTFS file system compares it: the code
// points HFS+ ignores dropped, ASCII lower-cased, an NTFS stream (":...") and trailing dots and
// spaces cut.
std::string folded_tree_name(std::string_view name);

// Whether one tree entry's name is one git refuses or a file system would take for ".git" or
// ".gitmodules": empty, ".", "..", holding '/' or NUL, longer than kTreeNameLimit, or such a
// spelling in any of its '\'-separated parts (NTFS reads '\' as a separator).
bool is_refused_tree_name(std::string_view name);

// Whether a top-level name of the vault's tree is, in any such spelling, one of the places
// that programs outside read as settings (".obsidian", ".claude", ".mcp.json", ".codex",
// ".vscode", ".quobel"), read-only in every agent's sandbox.
bool is_settings_place_name(std::string_view name);

}  // namespace tavrin::services::vault
