/*
 * Turns a typed name into a slug or into the reason it is refused, and words that reason in two
 * forms, one for people and one for detail. The checks run in a fixed order and the first that
 * fails decides the kind. That kind in turn settles whether the error's text holds the trimmed
 * name, the slug or nothing.
 */
#include "decisions/money_round/books_set_name_error.h"

#include "codec/debug_text.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/set_note.h"
#include "decisions/money_round/slugify_ascii.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::string BooksSetNameError::message() const {
  switch (kind) {
    case Kind::Empty:
      return "a set of books needs a name";
    case Kind::NoSlug:
      return codec::debug_quoted(text) + " does not reduce to a usable folder name";
    case Kind::Reserved:
      // The escaped bytes are a UTF-8 em dash. A hex escape runs on through every hex digit after
      // it, so the space that follows is what ends it.
      return codec::debug_quoted(text) + " is reserved \xE2\x80\x94 pick another name";
    case Kind::PeriodLike:
      return codec::debug_quoted(text) +
             " looks like a period, which would collide with the period folders inside it";
  }
  return {};
}

std::string BooksSetNameError::debug() const {
  switch (kind) {
    case Kind::Empty:
      return "Empty";
    case Kind::NoSlug:
      return "NoSlug { name: " + codec::debug_quoted(text) + " }";
    case Kind::Reserved:
      return "Reserved { slug: " + codec::debug_quoted(text) + " }";
    case Kind::PeriodLike:
      return "PeriodLike { slug: " + codec::debug_quoted(text) + " }";
  }
  return {};
}

std::expected<std::string, BooksSetNameError> classify_books_set_name(bool money_sets,
                                                                      std::string_view name) {
  using Kind = BooksSetNameError::Kind;
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return std::unexpected(BooksSetNameError{Kind::Empty, {}});
  std::string slug = slugify_ascii(trimmed);
  // There is no slug to show at this point, so the error carries the trimmed name instead.
  if (slug.empty()) return std::unexpected(BooksSetNameError{Kind::NoSlug, std::string(trimmed)});
  // The slug is tested, not the typed name, because the slug is what the caller gets back. A slug
  // "rows" is refused in the money layout, but in the other layout it goes on to the period check.
  if (money_sets ? books_name_is_reserved(slug) : slug == "books")
    return std::unexpected(BooksSetNameError{Kind::Reserved, std::move(slug)});
  if (looks_like_period(slug)) return std::unexpected(BooksSetNameError{Kind::PeriodLike, std::move(slug)});
  return slug;
}

}  // namespace tavrin::decisions
