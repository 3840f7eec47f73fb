// The one rule for the names a round may hand back, whether in a tree of its commits
// (round_checked_commits.h) or as a file of its layer: git's own checks of tree entry names
// (those its fsck and checkout refuse, the HFS+ and NTFS spellings of ".git" and ".gitmodules"
// among them), and the files programs outside act on when they find them: the settings places,
// git's own files and the instructions the person's own engine reads. Pure text rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::services::round_take {

// The longest name a work tree's file system holds: a longer one is no round's work.
inline constexpr std::size_t kTreeNameLimit = 255;
// The longest path (from the vault's top) a clone elsewhere can still check out.
inline constexpr std::size_t kTreePathLimit = 4096;
// The most names a path of a round's may have: far beyond any vault's folders, far below what
// makes a walk or a clone costly.
inline constexpr std::size_t kTreeDepthLimit = 128;

// `name` as git's fsck and a case-folding file system (NTFS, APFS, HFS+) compare it: read up to
// its first byte that is no UTF-8 (as git's HFS+ check reads it), the code points HFS+ ignores
// dropped, each character upper-cased as NTFS's table does ("ı" is "I"), then folded as Unicode
// folds case ("ſ" is "s", "ß" is "ss") and composed (NFC: a name spelt with combining marks
// is the precomposed one); an NTFS stream (":...") and trailing dots and spaces cut.
std::string folded_tree_name(std::string_view name);

// Whether one tree entry's name is one git refuses or a file system would take for ".git" or
// ".gitmodules": empty, ".", "..", holding '/' or NUL, longer than kTreeNameLimit, or such a
// spelling in any of its '\'-separated parts (NTFS reads '\' as a separator).
bool is_refused_tree_name(std::string_view name);

// Whether a name is, in any spelling (folded_tree_name, or an NTFS short name such as
// "OBSIDI~1"), one of the places that programs outside read as settings (".obsidian",
// ".claude", ".mcp.json", ".codex", ".vscode", ".quobel", ".git"), read-only in every agent's
// sandbox.
bool is_settings_place_name(std::string_view name);

// Whether a round may not hand back an entry named `name`, `top` when it lies at the vault's
// top. Refused at any depth: is_refused_tree_name, the settings places (an engine or editor
// started in a subfolder reads the ones there: "Notes/.obsidian" is the vault's own), git's
// ".gitignore", ".gitattributes" and ".gitmodules" (git reads them in every folder), and the
// engines' instruction files "CLAUDE.md" and "AGENTS.md" (Claude Code reads a nested one as it
// reads files beside it; Codex reads every one from its start folder up). Refused at the top
// only: the reference files the vault's instructions point the person's engine to. Each in
// any spelling a file system folds to it, NTFS short names included.
bool is_refused_round_name(std::string_view name, bool top);

// Whether a round may not hand back the entry at `path` ('/'-separated, from the vault's top):
// a part refused by is_refused_round_name or empty, more than kTreeDepthLimit parts, or longer
// than kTreePathLimit bytes. Whether it is a regular file is the caller's to check.
bool is_refused_round_path(std::string_view path);

}  // namespace tavrin::services::round_take
