// Why a name cannot name a new set of books, and the check that says so. Raised before any
// folder is made.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tavrin::decisions {

struct BooksSetNameError {
  enum class Kind { Empty, NoSlug, Reserved, PeriodLike };
  Kind kind = Kind::Empty;
  // NoSlug: the trimmed name; Reserved and PeriodLike: the slug made from the name.
  std::string text;

  // The text shown to people, e.g. "\"2024-Q1\" looks like a period, which would collide
  // with the period folders inside it".
  std::string message() const;
  // The detailed form: `Empty`, or `NoSlug { name: "x" }`, `Reserved { slug: "x" }`, ...
  std::string debug() const;
};

// The slug of a new set's name, or why the name cannot have one: the trimmed name is empty; its
// slugify_ascii slug is empty; the slug is reserved ("books" in the bookkeeping layout; in the
// money layout what books_name_is_reserved refuses); or it reads as a period.
std::expected<std::string, BooksSetNameError> classify_books_set_name(bool money_sets, std::string_view name);

}  // namespace tavrin::decisions
