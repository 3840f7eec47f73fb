/*
 * Maps a language and a count to a plural category from the count's absolute value and, in some
 * languages, its last digits. Each language branch returns on its own, so only languages without a
 * branch reach the last line.
 */
#include "decisions/i18n/plural_rules.h"

namespace tavrin::decisions {
namespace {

// Russian, Ukrainian and Polish share the few/many split of numbers not ending in 1.
std::string_view slavic_few_or_many(std::uint64_t m) {
  const std::uint64_t tens = m % 100;
  const std::uint64_t units = m % 10;
  // The last two digits overrule the last one: 22 gives "few", but 112 ends in 12 and gives
  // "many".
  if (units >= 2 && units <= 4) return (tens >= 12 && tens <= 14) ? "many" : "few";
  return "many";
}

}  // namespace

std::string_view plural_category(std::string_view language, std::int64_t count) {
  // Unsigned so that the most negative count has an absolute value too.
  const std::uint64_t m =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  // The codes compared below all have two letters, so a code of another length can take the
  // default rule at once.
  if (language.size() != 2) return m == 1 ? "one" : "other";
  if (language == "ja" || language == "zh" || language == "ko" || language == "id" || language == "vi")
    return "other";
  if (language == "ar") {
    if (m == 0) return "zero";
    if (m == 1) return "one";
    if (m == 2) return "two";
    // From here only the last two digits decide: 103 gives "few", 111 "many" and 102 "other".
    const std::uint64_t tens = m % 100;
    if (tens >= 3 && tens <= 10) return "few";
    if (tens >= 11) return "many";
    return "other";
  }
  if (language == "ru" || language == "uk") {
    if (m % 10 == 1 && m % 100 != 11) return "one";
    return slavic_few_or_many(m);
  }
  if (language == "cs") {
    if (m == 1) return "one";
    if (m >= 2 && m <= 4) return "few";
    return "other";
  }
  if (language == "he") {
    if (m == 1) return "one";
    if (m == 2) return "two";
    return "other";
  }
  if (language == "fr" || language == "pt") return m <= 1 ? "one" : "other";
  if (language == "pl") {
    if (m == 1) return "one";
    // 21 becomes "many" here, while the Russian branch answers "one" for it.
    return slavic_few_or_many(m);
  }
  return m == 1 ? "one" : "other";
}

}  // namespace tavrin::decisions
