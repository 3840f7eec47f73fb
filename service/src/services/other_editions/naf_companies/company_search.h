// The company search behind POST /naf/companies: the person's own company notes, and in
// editions that read it the online company database, answered as one JSON object that always
// says which sources were searched, which were not and why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"
#include "services/other_editions/naf_companies/company_db_client.h"

namespace tavrin::services {

struct CompanyQuery {
  std::optional<std::string> name{};
  std::optional<std::string> domain{};
  std::optional<std::string> registry_id{};
  std::optional<std::string> market{};
  std::optional<std::string> sector{};
  std::optional<std::string> size{};
  std::optional<std::string> revenue{};
  std::optional<std::string> status{};
  std::optional<std::uint32_t> limit{};
  std::optional<std::string> cursor{};
  std::optional<bool> follow{};
  std::optional<std::string> workspace_id{};
  friend bool operator==(const CompanyQuery&, const CompanyQuery&) = default;
};

// The fields as the agent's tool publishes and reads them; every one may be left out.
template <class V>
void describe(V& v, CompanyQuery& r) {
  using codec::field;
  v.record("CompanyQuery");
  v(field("name", r.name).or_default().doc("Part of the company's name."));
  v(field("domain", r.domain)
        .or_default()
        .doc("The company's web domain (`example.com`; a URL is fine, it is normalised)."));
  v(field("registry_id", r.registry_id).or_default().doc("The register's own id (with `market`)."));
  v(field("market", r.market)
        .or_default()
        .doc("The market, ISO 3166-1 alpha-2 lower case (`se`, `fi`, `uk`, not `gb`)."));
  v(field("sector", r.sector)
        .or_default()
        .doc("Industry code prefix in the market's own scheme (NACE-based: `62` is IT services)."));
  v(field("size", r.size).or_default().doc("Headcount band, as the register gives it (`10-19`, `50-99`)."));
  v(field("revenue", r.revenue)
        .or_default()
        .doc("Yearly revenue band in EUR, from filed annual reports: `0`, `1-100k`,\n"
             "`100k-500k`, `500k-2M`, `2M-10M`, `10M-50M`, `50M-250M`, `250M+`. Only some\n"
             "markets carry it (Sweden so far); elsewhere it matches nothing."));
  v(field("status", r.status).or_default().doc("`active`, `dormant`, `in_liquidation`, … (default: any)."));
  v(field("limit", r.limit).or_default().doc("Results per page (default 25, at most 100)."));
  v(field("cursor", r.cursor).or_default().doc("The `next_cursor` of a previous answer, for the next page."));
  v(field("follow", r.follow)
        .or_default()
        .doc("Follow the companies returned, so the change feed reports on them."));
  v(field("workspace_id", r.workspace_id)
        .or_default()
        .doc("After a `which_workspace` answer and a card: the firm the person chose."));
}

inline std::string_view record_doc(const CompanyQuery&) {
  return "What the agent asks. Any combination; empty fields are ignored.";
}

// The body of POST /naf/companies: an object by its keys (null as absent, others ignored), an
// array as the fields in order; any other value or a field of the wrong type is an error. Empty
// texts count as absent. A tool call's arguments are read by read_company_query instead.
Result<CompanyQuery> company_query_from_json(const nlohmann::json& value);

inline constexpr std::string_view kCompanyCitationRule =
    "Cite a database company as its `cite` (db:<market>/<id>). Never use a company with marketing_opt_out: "
    "true "
    "for outreach. An empty list means none in the sources searched, not that no such company exists. For a "
    "name "
    "search, the company named is `match` (a name_match: exact result); a partial match is another company "
    "or a "
    "subsidiary, never the one named.";

struct CompanySearchPlaces {
  std::filesystem::path root;       // the vault (tavrin_path)
  std::string base_url;             // the company database
  std::filesystem::path cache_dir;  // the company cache folder
};

// The search answer, keys in byte order. Never fails: every problem is a `not_searched` entry.
nlohmann::ordered_json search_companies(const CompanySearchPlaces& places, const CompanyQuery& query,
                                        bool reads_company_db, const CompanyDbWaits& waits);

}  // namespace tavrin::services
