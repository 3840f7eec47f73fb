// Where the selected set's money books lie and the small file steps every money view takes: the
// path of a books entry, a whole file read as text, the Markdown names of a folder, a date as
// the screens write it, and a word search. The books belong to the agent's round; the screens
// write only ask files into them, and those through write_new_books_file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "decisions/i18n/locale.h"
#include "decisions/money_round/books_folders.h"

namespace tavrin::desktop::money {

// The books are Markdown tables a round writes; a file far larger is not one of them, and
// reading it whole (or /dev/zero behind a name) must not fill memory.
inline constexpr std::size_t kMoneyFileReadLimit = std::size_t{32} << 20;

// The entry in the selected set's books: <current vault>/Notes/money[/<selected slug>]/<entry>.
// Before any set was picked in this process, the household's books.
std::filesystem::path money_file_path(decisions::BooksEntry entry);

// The whole file as UTF-8 text, untrimmed; none when it cannot be read (missing, a folder, a
// FIFO, larger than the limit), is not UTF-8, or holds only white space. A path inside the
// current vault is reached without passing through any link, so a link a sync peer committed
// never carries the read outside the vault.
std::optional<std::string> read_money_file(const std::filesystem::path& path);
// The same for a file of `vault`, whichever vault this process shows.
std::optional<std::string> read_money_file(const std::filesystem::path& vault,
                                           const std::filesystem::path& path);

// The names of the folder's entries that end in ".md" (".md" itself too; files or not), as
// UTF-8 with invalid bytes replaced, in byte order; empty when the folder cannot be read.
std::vector<std::string> list_markdown_names(const std::filesystem::path& folder);

// A "YYYY-MM-DD" date in the language's own date pattern when it has one, else as "5 Mar";
// any other text unchanged.
std::string money_date_label(std::string_view text, const decisions::UiLocale& locale);

// Whether `needle` occurs in `text` as a whole word, both lower-cased (Unicode): the characters
// beside it, when there are any, are neither letters nor digits. An empty needle is never found.
bool contains_word_ignoring_case(std::string_view text, std::string_view needle);

// Makes `folder` of the current vault with its parents, refusing to pass through a link on the
// way. Gives the system's words ("Permission denied (os error 13)") on failure.
Result<void> make_books_folder(const std::filesystem::path& folder);

// Writes `text` as a new file at `path` of the current vault (its folder made as above): the
// text goes to a temporary sibling that is then linked in, so a reader never sees half a file
// and an existing file is never replaced. False, with nothing written, when the name is taken.
Result<bool> write_new_books_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tavrin::desktop::money
