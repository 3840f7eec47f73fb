// The four cards around the period letter, each a JSON object with its keys in ascending order:
// the assistant's delivery plan (`delivery.md`), the door to the lines the person still has to
// sort, the next period to start, and the introduction of a set of books with nothing in it yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "time/civil.h"

namespace tavrin::desktop::vault {

// None when the plan has no steps (a missing file reads as ""). `status` is the run's, as stored.
std::optional<std::string> delivery_json(std::string_view status, std::string_view plan_text);

// None when no period is worth proposing from `today` and the periods that have runs.
std::optional<std::string> next_up_json(const timefmt::Date& today, const std::vector<std::string>& periods);

// What decides between "no_books_yet" and "brand_new".
struct EmptyBooksFacts {
  std::uint64_t runs_anywhere = 0;  // runs of every set of books in the index
  std::uint64_t books_files = 0;    // books files with a name
};
std::string empty_books_json(const EmptyBooksFacts& facts);
// The diagnostic line of the "empty-books" log for the card shown for books/period.
std::string empty_books_log_line(std::string_view books, std::string_view period,
                                 const EmptyBooksFacts& facts);

// The photos that may be receipts (`candidates`) first, else the lines left out, else none.
std::string door_json(std::uint64_t candidates, std::uint64_t excluded);

}  // namespace tavrin::desktop::vault
