// The strip of sets of books above the letter: which sets appear and in which order, which is
// selected, and which carry a dot because a run waits on the person or an agent works on it.
// The rules are pure, so each can be tried without files, an index or a service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/dispatcher.h"
#include "vault/books.h"

namespace tavrin::desktop::vault {

struct BooksScope {
  std::string slug;
  std::string name;
  bool operator==(const BooksScope&) const = default;
};

BooksScope make_books_scope(std::string slug, std::string name);

// The books files sorted by their fully lower-cased names (stable), then the run books that are
// no file's slug, sorted and unique, named by their slug; empty without any books file.
std::vector<BooksScope> merge_books_scopes(std::vector<BooksScope> files,
                                           const std::vector<std::string>& run_books);

// `requested` when a scope has exactly that slug, else the first scope's slug; "" for no scope.
std::string select_books_scope(std::string_view requested, const std::vector<BooksScope>& scopes);

// One dot per scope, in order: "needs_you" for a scope other than the selected one with a run in
// error, paused, review, or running while no session is live; else "collecting" for a scope
// with a run running while one is live (the selected scope's shown `period` left out); else
// none. No dots at all with fewer than two scopes.
std::vector<std::optional<std::string>> books_scope_dots(
    const std::vector<BooksScope>& scopes, const std::vector<std::pair<std::string, PeriodCloseRun>>& runs,
    std::string_view selected, const std::optional<std::string>& period, bool live);

// `books_scopes` {current, period}.
CommandResult books_scopes_command(const CommandArgs& args, Shell& shell);

}  // namespace tavrin::desktop::vault
