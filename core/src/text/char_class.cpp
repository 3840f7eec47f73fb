/*
 * Answers from ICU's property data: one lookup of a binary property, and one test of the general
 * category's bit against a mask.
 */
#include "text/char_class.h"

#include <unicode/uchar.h>

namespace tavrin::text {

bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  constexpr uint32_t kNumberCategories = U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & kNumberCategories) != 0;
}

}  // namespace tavrin::text
