// A round's commits as the service takes them: never copied as they are, but built anew by the
// service, each from its first parent's rebuilt tree plus only the changes the round's sandbox
// let it make in the work tree (tree_names.h: no settings place, no ".git" in any spelling, no
// "..", no link or submodule entry, no name longer than a file system holds). A commit with
// nothing left out comes out byte for byte as it was, so its id is kept; one with something
// left out gets a new id and the paths are listed. Every walk over the round's objects is
// iterative and bounded: trees at most kRoundTreeDepthLimit deep (as git's own limit; a deeper
// entry is left out whole from its second level, "Notes/<it>"), and a bound on entries and object
// sizes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

struct git_repository;
struct git_odb;
struct git_oid;

namespace tavrin::services::vault {

inline constexpr std::size_t kRoundTreeDepthLimit = 2048;

struct CheckedHistory {
  std::string tip;                    // the service's commit for the round's tip
  std::vector<std::string> left_out;  // paths whose changes were not taken (the first 100)
  std::size_t left_out_count = 0;     // how many there were in all
  std::size_t objects = 0;            // objects written into the vault's repository
};

// Builds the round's commits from `tip` back to what `known` (commits the vault holds) reaches,
// reading from `view` (the round's objects over the vault's; what is built anew is written
// there), and writes what they need into `vault_odb`, every object before any that names it.
// Fails when an object is missing or unreadable, or the history is beyond the bounds.
Result<CheckedHistory> take_checked_history(git_repository* view, git_odb* vault_odb, const git_oid& tip,
                                            const std::vector<git_oid>& known);

}  // namespace tavrin::services::vault
