/*
 * Derives comparable forms of a company's domain, register id and name, and matches a held company
 * against a search query. company_domain_normalize serves both the identity key and the query
 * match, so a web address and a stored bare domain meet in the same form. company_name_tokens does
 * the same for names, reducing them to words that company_name_match_is_partial compares.
 */
#include "decisions/company_db/company_identity.h"

#include <algorithm>
#include <array>

#include <unicode/utf8.h>

#include "text/case.h"
#include "text/char_class.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Compared with whole lower-cased words, so entries must be lower case and hold only letters,
// digits or "&".
constexpr std::array<std::string_view, 28> kLegalFormWords = {
    "ab",  "aktiebolag", "aktiebolaget", "publ", "oy",          "oyj", "abp", "as",  "asa",  "aps",
    "ltd", "limited",    "plc",          "llp",  "gmbh",        "ag",  "sa",  "sas", "sarl", "nv",
    "bv",  "inc",        "llc",          "corp", "corporation", "co",  "kb",  "hb"};

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool present(const std::optional<std::string>& field) {
  return field && !field->empty();
}

}  // namespace

std::string company_domain_normalize(std::string_view text) {
  std::string s = text::ascii_lower(text::trim(text));
  if (const std::size_t scheme = s.find("://"); scheme != std::string::npos) {
    const bool valid = std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(scheme), [](char c) {
      return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.';
    });
    if (valid) s.erase(0, scheme + 3);
  }
  s.resize(std::min(s.size(), s.find_first_of("/?#")));
  if (const std::size_t at = s.rfind('@'); at != std::string::npos) s.erase(0, at + 1);
  s.resize(std::min(s.size(), s.find(':')));
  if (s.size() > 3 && s.starts_with("www.")) s.erase(0, 4);
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::optional<std::string> company_identity_key(const std::optional<std::string>& domain,
                                                const std::optional<std::string>& market,
                                                const std::optional<std::string>& registry_id) {
  if (domain) {
    if (std::string normalized = company_domain_normalize(*domain); !normalized.empty()) return normalized;
  }
  if (!market || !registry_id) return std::nullopt;
  const std::string_view m = text::trim(*market);
  const std::string_view id = text::trim(*registry_id);
  if (m.empty() || id.empty()) return std::nullopt;
  return text::ascii_lower(m) + ":" + std::string(id);
}

std::optional<std::string> company_db_cite(std::string_view id) {
  const std::size_t colon = id.find(':');
  // Only the first ":" splits, so the registry id may contain more: "UK:01:AB" gives
  // "db:uk/01:AB".
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == id.size()) return std::nullopt;
  return "db:" + text::ascii_lower(id.substr(0, colon)) + "/" + std::string(id.substr(colon + 1));
}

std::vector<std::string> company_name_tokens(std::string_view name) {
  std::string lower = text::to_lower(name);
  // Done before splitting, because "/" separates words and would leave "a" and "s", which are not
  // in the legal-form list.
  for (std::size_t at = 0; (at = lower.find("a/s", at)) != std::string::npos; ++at) lower.replace(at, 3, " ");

  // Every character that is not a letter, a number or "&" separates words.
  std::string spaced;
  spaced.reserve(lower.size());
  const auto* p = reinterpret_cast<const uint8_t*>(lower.data());
  const auto length = static_cast<int32_t>(lower.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past the character and sets c negative for ill-formed bytes, which then
    // count as a separator; start marks where the bytes to copy begin.
    U8_NEXT(p, i, length, c);
    if (c == '&' || (c >= 0 && (text::is_alphabetic(static_cast<char32_t>(c)) ||
                                text::is_numeric(static_cast<char32_t>(c)))))
      spaced.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    else
      spaced += ' ';
  }

  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (pos < spaced.size()) {
    const std::size_t end = std::min(spaced.size(), spaced.find(' ', pos));
    const std::string_view word = std::string_view(spaced).substr(pos, end - pos);
    // Neighbouring separators give empty words, which are dropped here.
    if (!word.empty() &&
        std::find(kLegalFormWords.begin(), kLegalFormWords.end(), word) == kLegalFormWords.end())
      tokens.emplace_back(word);
    pos = end + 1;
  }
  return tokens;
}

bool company_name_match_is_partial(std::string_view query_name, std::string_view company_name) {
  const auto query = company_name_tokens(query_name);
  // Order and number of tokens count. Without the empty test, "AB" against "AB" would compare two
  // empty lists and pass as exact.
  return query.empty() || query != company_name_tokens(company_name);
}

bool company_matches_query(const Company& company, const CompanyQuery& query) {
  if (query.domain) {
    const std::string domain = company_domain_normalize(*query.domain);
    if (!domain.empty() && company.domain != domain) return false;
  }
  // Unlike the other fields, an empty market is not ignored: a company without a market fails it.
  if (query.market && (!company.market || text::to_lower(*company.market) != text::to_lower(*query.market)))
    return false;
  if (present(query.registry_id) && company.registry_id != query.registry_id) return false;
  if (query.name) {
    // A plain substring test, not a token one, so legal forms in the query must occur in the
    // company's name too.
    const std::string name = text::to_lower(*query.name);
    if (!name.empty() && text::to_lower(company.name).find(name) == std::string::npos) return false;
  }
  // A prefix test: "62" finds sector "6201", and a company without a sector fails.
  if (present(query.sector) && !(company.sector && company.sector->starts_with(*query.sector))) return false;
  if (present(query.size) && company.size_band != query.size) return false;
  if (present(query.revenue) && company.revenue_band != query.revenue) return false;
  if (present(query.status) && company.status != query.status) return false;
  return true;
}

}  // namespace tavrin::decisions
