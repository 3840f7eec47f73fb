// Why a name cannot name a new set of books. Raised before any folder is made.
#pragma once

#include <string>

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

}  // namespace tavrin::decisions
