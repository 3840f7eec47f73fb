/*
 * Reads a company query from JSON and answers it from the notes and, when allowed, the online
 * database. search_companies filters the notes locally, then search_database sends one request and
 * sorts its outcome into companies, searched, not_searched and extra keys. A name search then
 * labels each company exact or partial and names a single match if exactly one is exact.
 * Everything is gathered as key and value pairs and sorted just before the answer is built. The
 * chosen workspace and the company cache outlive the call.
 */
#include "services/other_editions/naf_companies/company_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "decisions/company_db/company_identity.h"
#include "services/other_editions/naf_companies/company_cache.h"
#include "services/other_editions/naf_companies/company_record.h"
#include "services/other_editions/naf_companies/data_session.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/web/percent_encode.h"

namespace tavrin::services {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Reported as the place searched; it must stay the same folder that read_company_notes lists.
constexpr std::string_view kRecordsWhere = "Notes/brimlo/companies";

// The query's fields in their declared order, which is also the order of the array form.
constexpr std::array<std::string_view, 12> kKeys = {"name",   "domain", "registry_id", "market",
                                                    "sector", "size",   "revenue",     "status",
                                                    "limit",  "cursor", "follow",      "workspace_id"};

// Null and an empty string both come back as a success holding no value; other types are an error
// that names the field.
Result<std::optional<std::string>> text_field(const Json& v, std::string_view key) {
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return fail(fmt::format("`{}` must be a text", key));
  auto text = v.get<std::string>();
  return text.empty() ? std::nullopt : std::optional(std::move(text));
}

// Reads one field by its position in the declared order.
Result<> read_field(CompanyQuery& q, std::size_t index, const Json& v) {
  // Has to stay in step with the first eight entries of kKeys, since the index picks both the name
  // used in errors and the member written.
  std::optional<std::string>* texts[] = {&q.name,   &q.domain, &q.registry_id, &q.market,
                                         &q.sector, &q.size,   &q.revenue,     &q.status};
  const auto key = kKeys[index];
  // Texts are positions 0 to 7, 9 (cursor) and 11 (workspace_id). Position 8 (limit) and 10
  // (follow) fall through to their own checks.
  if (index < 8 || index == 9 || index == 11) {
    auto text = text_field(v, key);
    if (!text) return fail(text.error());
    *(index < 8 ? texts[index] : index == 9 ? &q.cursor : &q.workspace_id) = std::move(*text);
    return {};
  }
  if (v.is_null()) return {};
  if (index == 8) {
    // The unsigned test refuses -1 and 1.5. The range is checked in 64 bits before the cast, as
    // 4294967296 would otherwise wrap to 0.
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return fail("`limit` must be a whole number from 0 to 4294967295");
    q.limit = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return {};
  }
  if (!v.is_boolean()) return fail("`follow` must be true or false");
  q.follow = v.get<bool>();
  return {};
}

// An unknown key gives 12, the size of kKeys, which the caller uses as the sign to skip it.
std::size_t field_index(std::string_view key) {
  return static_cast<std::size_t>(std::find(kKeys.begin(), kKeys.end(), key) - kKeys.begin());
}

// The key is "where" for a place that was searched and "why" for one that was not.
Ordered source_entry(std::string_view source, std::string_view key, std::string_view value) {
  Ordered e = Ordered::object();
  e["source"] = source;
  e[std::string(key)] = value;
  return e;
}

// Filled by position, so the order here must follow the member order of the decisions type; most
// members share a type, and a swap would still compile.
decisions::CompanyQuery match_query(const CompanyQuery& q) {
  return {q.name, q.domain, q.registry_id, q.market, q.sector, q.size, q.revenue, q.status};
}

decisions::Company match_view(const Company& c) {
  return {c.name, c.market, c.registry_id, c.domain, c.sector, c.size_band, c.revenue_band, c.status};
}

// The database request a query asks for, and the limit it sends.
CompanyDbRequest database_request(const CompanyQuery& q) {
  // The most specific form wins: market SE with registry id 556 asks for /v1/companies/se/556.
  // Both parts are percent-encoded so that a slash in them cannot add a path segment. An absent
  // second member means no body.
  if (q.registry_id && q.market)
    return {fmt::format("/v1/companies/{}/{}", utils::percent_encode(text::ascii_lower(*q.market)),
                        utils::percent_encode(*q.registry_id)),
            std::nullopt};
  if (q.domain) {
    const auto domain = decisions::company_domain_normalize(*q.domain);
    // A domain that normalises to nothing falls through to the general search below.
    if (!domain.empty()) return {"/v1/companies?domain=" + utils::percent_encode(domain), std::nullopt};
  }
  std::uint32_t limit = q.limit.value_or(q.name ? 100 : 25);
  // A limit of 0 becomes 1 and 500 becomes 100. Without a limit, a name search asks for 100 rows
  // and other searches for 25.
  limit = std::clamp<std::uint32_t>(limit, 1, 100);
  Json body = Json::object();  // keys in byte order, as every object the service builds
  if (q.market) body["markets"] = Json::array({text::ascii_lower(*q.market)});
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"name", &q.name},           {"industry_prefix", &q.sector},
      {"employees_band", &q.size}, {"revenue_band", &q.revenue},
      {"status", &q.status},       {"cursor", &q.cursor}};
  // value points to an optional: *value tests for presence and **value is the text, so absent
  // fields never reach the body.
  for (const auto& [key, value] : texts)
    if (*value) body[key] = **value;
  body["limit"] = limit;
  return {"/v1/search", body.dump()};
}

// What the database adds to the answer, kept apart so that search_companies can append it after
// the notes.
struct DatabasePart {
  std::vector<Company> companies;
  std::vector<Ordered> searched, not_searched;
  std::vector<std::pair<std::string, Ordered>>
      extra;  // total, total_exact, next_cursor, note, which_workspace
};

DatabasePart search_database(const CompanySearchPlaces& places, const CompanyQuery& q,
                             const CompanyDbWaits& waits) {
  DatabasePart out;
  // Without a data session the request answers "not signed in" before sending anything.
  auto answer = company_db_request(places.base_url, database_request(q), waits);
  if (!answer) {
    const auto& f = answer.error();
    // Not found is a finished search with no hits, so it is listed under searched with found 0 and
    // not as a failure.
    if (f.kind == CompanyDbFailure::Kind::NotFound) {
      Ordered e = Ordered::object();
      e["found"] = 0;
      e["source"] = "b2b-db";
      e["where"] = places.base_url;
      out.searched.push_back(std::move(e));
      return out;
    }
    // Other failures are reported with their reason, and the companies from the notes still go
    // out.
    out.not_searched.push_back(source_entry("b2b-db", "why", company_db_error_message(f)));
    // The choices are listed as well, so that the next query can carry one of their ids as
    // workspace_id.
    if (f.kind == CompanyDbFailure::Kind::WhichWorkspace) {
      Ordered list = Ordered::array();
      for (const auto& w : f.workspaces)
        list.push_back(Ordered{{"name", w.name}, {"workspace_id", w.workspace_id}});
      out.extra.emplace_back("which_workspace", std::move(list));
    }
    return out;
  }
  out.searched.push_back(source_entry("b2b-db", "where", places.base_url));
  std::vector<Json> rows;
  // A search answers with a results array, a direct lookup with one object that has an id. Any
  // other shape leaves rows empty.
  if (answer->is_object() && answer->contains("results") && (*answer)["results"].is_array())
    rows = (*answer)["results"].get<std::vector<Json>>();
  else if (answer->is_object() && answer->contains("id"))
    rows.push_back(*answer);
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    // Each row is handed to the cache as received, even one that company_from_db_row then refuses.
    cache_company_row(places.cache_dir, row);
    if (auto id = row.is_object() && row.contains("id") && row["id"].is_string()
                      ? std::optional(row["id"].get<std::string>())
                      : std::nullopt)
      ids.push_back(*id);
    if (auto c = company_from_db_row(row)) out.companies.push_back(std::move(*c));
  }
  // follow is optional, so absent and false both do nothing. The ids are those of this page only.
  if (q.follow == true) follow_companies(places.cache_dir, ids);
  if (answer->is_object()) {
    for (const char* key : {"next_cursor", "total", "total_exact"})
      if (answer->contains(key)) out.extra.emplace_back(key, Ordered((*answer)[key]));
    if (answer->contains("total_exact") && (*answer)["total_exact"] == false)
      out.extra.emplace_back(
          "note",
          "the total is an estimate: say \"first N of about TOTAL\", never present this page as "
          "everything");
  }
  return out;
}

}  // namespace

Result<CompanyQuery> company_query_from_json(const Json& value) {
  CompanyQuery q;
  if (value.is_object()) {
    for (const auto& [key, v] : value.items()) {
      const auto index = field_index(key);
      // Skipping also keeps the index within kKeys, which read_field does not check itself.
      if (index >= 12) continue;
      if (auto r = read_field(q, index, v); !r) return fail(r.error());
    }
    return q;
  }
  if (value.is_array()) {
    // Keeps every position valid for read_field. Shorter arrays leave the remaining fields absent:
    // ["Acme", null, null, "se"] sets name and market.
    if (value.size() > 12) return fail("a query holds at most 12 fields");
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto r = read_field(q, i, value[i]); !r) return fail(r.error());
    return q;
  }
  return fail("a query is a JSON object or array");
}

Ordered search_companies(const CompanySearchPlaces& places, const CompanyQuery& query, bool reads_company_db,
                         const CompanyDbWaits& waits) {
  // Stored before the database is asked, and it stays chosen for later searches until another is
  // chosen or the data session is cleared.
  if (query.workspace_id) choose_data_session_workspace(*query.workspace_id);
  std::vector<Company> companies;
  const auto wanted = match_query(query);
  for (auto& c : read_company_notes(places.root))
    if (decisions::company_matches_query(match_view(c), wanted)) companies.push_back(std::move(c));
  Ordered searched = Ordered::array({source_entry("records", "where", kRecordsWhere)});
  Ordered not_searched = Ordered::array();
  std::vector<std::pair<std::string, Ordered>> extra;
  if (!reads_company_db) {
    not_searched.push_back(source_entry("b2b-db", "why", kCompanyDbNotUsed));
  } else {
    auto db = search_database(places, query, waits);
    // Database companies follow the notes, and the partition further down keeps that order within
    // each group.
    for (auto& c : db.companies) companies.push_back(std::move(c));
    for (auto& e : db.searched) searched.push_back(std::move(e));
    for (auto& e : db.not_searched) not_searched.push_back(std::move(e));
    extra = std::move(db.extra);
  }

  // A name of only spaces trims to empty: no match key is added and name_match stays absent.
  const std::string name = query.name ? std::string(text::trim(*query.name)) : std::string();
  if (!name.empty()) {
    std::size_t exact = 0;
    // Points into companies, so the vector must not grow or be reordered until cite and name have
    // been copied into match.
    const Company* only = nullptr;
    for (auto& c : companies) {
      const bool is_exact = !decisions::company_name_match_is_partial(name, c.name);
      c.name_match = is_exact ? "exact" : "partial";
      // exact rises only for exact names, and only keeps the first. With two exact names it is set
      // but not read, because exact is then 2.
      if (is_exact && ++exact == 1) only = &c;
    }
    Ordered match = Ordered::object();
    if (exact == 1) {
      match["cite"] = only->cite;
      match["name"] = only->name;
    } else {
      match["cite"] = nullptr;
      match["why"] = exact == 0 ? std::string(
                                      "no company has exactly this name; the others only contain the words, "
                                      "so none of them is the company named")
                                : fmt::format(
                                      "{} companies have exactly this name: tell them apart by register id, "
                                      "domain or place, or ask",
                                      exact);
    }
    // Has to come after match is built, since moving elements would leave only pointing at another
    // company. Being stable, it keeps the earlier order among exact and among partial names.
    std::stable_partition(companies.begin(), companies.end(),
                          [](const Company& c) { return c.name_match == "exact"; });
    extra.emplace_back("match", std::move(match));
  }

  Ordered list = Ordered::array();
  for (const auto& c : companies) list.push_back(company_json(c));
  extra.emplace_back("companies", std::move(list));
  extra.emplace_back("not_searched", std::move(not_searched));
  extra.emplace_back("rule", kCompanyCitationRule);
  extra.emplace_back("searched", std::move(searched));
  // The answer's keys in byte order, as every JSON object the service builds.
  std::sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Insertion order is kept, so the sorted pairs decide the layout: companies, match, next_cursor,
  // not_searched, rule, searched.
  Ordered answer = Ordered::object();
  for (auto& [key, value] : extra) answer[key] = std::move(value);
  return answer;
}

}  // namespace tavrin::services
