// The named sets of books of a vault, in either of its two layouts: the bookkeeping layout
// ("Notes/bookkeeping/books/<slug>.md", the period close's sets) and the money layout
// ("Notes/money/sets/<slug>.md", the money round's sets). A vault without a set file keeps one
// unnamed set.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "decisions/money_round/set_note.h"

namespace tavrin::services::period_close {

// The sets folder of the layout: <vault>/Notes/money/sets or <vault>/Notes/bookkeeping/books.
std::filesystem::path books_sets_dir(const std::filesystem::path& vault, bool money_sets);

// One entry of a sets folder read as a set, or none when it is not a set file of that layout.
// Bookkeeping layout: any entry with the extension "md"; the name and recipient come from the
// note's YAML frontmatter. Money layout: regular files that pass the strict set-note name rule.
// Never fails: unreadable notes and bad frontmatter give the slug as name.
std::optional<decisions::SetSummary> read_set_summary_entry(const std::filesystem::directory_entry& entry,
                                                            bool money_sets);

// Every set of the layout, sorted by the slug's bytes; empty when the folder cannot be listed.
std::vector<decisions::SetSummary> list_books_set_names(const std::filesystem::path& vault, bool money_sets);

// The vault root joined with a "/"-separated relative path, one component per non-empty piece.
std::filesystem::path join_vault_relative(const std::filesystem::path& vault, std::string_view relative);

// Creates a named set's file <sets folder>/<slug>.md (render_books_set_file) and gives its path.
// Refuses a name classify_books_set_name refuses (its message), and an existing set ("a set of
// books called <slug> already exists"); folder and write failures carry the system's message.
Result<std::filesystem::path> create_books_set_folder(const std::filesystem::path& vault, bool money_sets,
                                                      std::string_view name,
                                                      const std::optional<std::string>& recipient,
                                                      const std::optional<std::string>& notes);

// The unnamed set of books of the bookkeeping layout, given a name.
struct PromotedBooks {
  std::filesystem::path file;      // the new set file
  std::vector<std::string> moved;  // the period folders moved under its slug, sorted
};

// Names the vault's unnamed bookkeeping set: creates its set file (notes: the body of
// Notes/bookkeeping/accountant.md) and moves its period folders (not links) under
// Notes/bookkeeping/<slug>. Nothing when the vault has a named set already. A folder whose
// destination exists, or that cannot be moved, is logged and left in place.
Result<std::optional<PromotedBooks>> promote_existing_books(const std::filesystem::path& vault,
                                                            std::string_view name);

}  // namespace tavrin::services::period_close
