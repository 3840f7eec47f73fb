// How the app names a company of the outside company database without asking it: the bare
// domain of a web address, the identity key a company is stored and followed under, the
// citation of a database id, name comparison without legal forms, and matching a held company
// against a search query. All functions are total and pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// The search fields of the company tools that a held company can be matched against. The
// paging and follow fields belong to the database client.
struct CompanyQuery {
  std::optional<std::string> name{};
  std::optional<std::string> domain{};
  std::optional<std::string> registry_id{};
  std::optional<std::string> market{};
  std::optional<std::string> sector{};
  std::optional<std::string> size{};
  std::optional<std::string> revenue{};
  std::optional<std::string> status{};
};

// A company as the database or the local cache returns it (the fields matched here).
struct Company {
  std::string name;
  std::optional<std::string> market;
  std::optional<std::string> registry_id;
  std::optional<std::string> domain;  // stored normalised
  std::optional<std::string> sector;  // industry code
  std::optional<std::string> size_band;
  std::optional<std::string> revenue_band;
  std::optional<std::string> status;
};

// The bare lower-case domain of a web address, mail address or host: "HTTPS://WWW.Example.COM:
// 8080/about" gives "example.com". May be empty.
std::string company_domain_normalize(std::string_view text);

// The normalised domain when it is not empty, else "<market in lower case>:<registry id>" when
// both are present and not blank, else nothing.
std::optional<std::string> company_identity_key(const std::optional<std::string>& domain,
                                                const std::optional<std::string>& market,
                                                const std::optional<std::string>& registry_id);

// "db:<market>/<registry id>" for a database id "<market>:<registry id>"; nothing when either
// side of the first ":" is empty.
std::optional<std::string> company_db_cite(std::string_view id);

// The lower-cased words of a company name, without punctuation (except "&") and without the
// legal-form words ("ab", "oy", "ltd", "gmbh", ...).
std::vector<std::string> company_name_tokens(std::string_view name);

// False (an exact hit) only when the query has tokens and they equal the company's tokens.
bool company_name_match_is_partial(std::string_view query_name, std::string_view company_name);

// True when every field the query gives matches the company.
bool company_matches_query(const Company& company, const CompanyQuery& query);

}  // namespace tavrin::decisions
