#include "decisions/money_round/books_set_name_error.h"

#include "codec/debug_text.h"

namespace tavrin::decisions {

std::string BooksSetNameError::message() const {
  switch (kind) {
    case Kind::Empty: return "a set of books needs a name";
    case Kind::NoSlug: return codec::debug_quoted(text) + " does not reduce to a usable folder name";
    case Kind::Reserved: return codec::debug_quoted(text) + " is reserved \xE2\x80\x94 pick another name";
    case Kind::PeriodLike:
      return codec::debug_quoted(text) + " looks like a period, which would collide with the period folders inside it";
  }
  return {};
}

std::string BooksSetNameError::debug() const {
  switch (kind) {
    case Kind::Empty: return "Empty";
    case Kind::NoSlug: return "NoSlug { name: " + codec::debug_quoted(text) + " }";
    case Kind::Reserved: return "Reserved { slug: " + codec::debug_quoted(text) + " }";
    case Kind::PeriodLike: return "PeriodLike { slug: " + codec::debug_quoted(text) + " }";
  }
  return {};
}

}  // namespace tavrin::decisions
