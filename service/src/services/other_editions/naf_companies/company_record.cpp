/*
 * Builds Company values from two sources and writes them as JSON. Database rows pass through
 * company_from_db_row, which may refuse one; Markdown notes are listed, sorted and then parsed by
 * read_company_notes. Both paths turn empty optional texts into absent values, and both compute
 * identity only after domain, market and registry id are settled. company_json then gives either
 * kind the same key layout. No state is kept between calls.
 */
#include "services/other_editions/naf_companies/company_record.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include <nlohmann/json.hpp>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/company_db/company_identity.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

void put(nlohmann::ordered_json& out, const char* key, const std::optional<std::string>& value,
         bool omit_absent) {
  if (value)
    out[key] = *value;
  else if (!omit_absent)
    out[key] = nullptr;
}

}  // namespace

nlohmann::ordered_json company_json(const Company& c) {
  // ordered_json keeps insertion order, so the sequence of the statements below is the key order
  // of the answer.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = c.name;
  put(out, "market", c.market, false);
  put(out, "registry_id", c.registry_id, false);
  put(out, "domain", c.domain, false);
  put(out, "sector", c.sector, false);
  put(out, "size_band", c.size_band, false);
  put(out, "revenue_band", c.revenue_band, true);
  put(out, "financials_period_end", c.financials_period_end, true);
  put(out, "status", c.status, false);
  // Three states: true, false, or null when unknown. The explicit ordered_json gives both branches
  // of the conditional a common type, which bool and nullptr lack.
  out["marketing_opt_out"] = c.marketing_opt_out ? nlohmann::ordered_json(*c.marketing_opt_out) : nullptr;
  out["cite"] = c.cite;
  out["source"] = c.source;
  put(out, "source_date", c.source_date, false);
  put(out, "identity", c.identity, false);
  put(out, "name_match", c.name_match, true);
  put(out, "lei", c.lei, true);
  put(out, "parent_id", c.parent_id, true);
  put(out, "ultimate_parent_id", c.ultimate_parent_id, true);
  return out;
}

std::optional<std::string> json_nonempty_string(const nlohmann::json& object, std::string_view key) {
  // Rows come straight from a parsed answer, so a row such as [1] must give nothing here rather
  // than be searched for keys.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  auto text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> json_text_or_number(const nlohmann::json& object, std::string_view key) {
  if (auto text = json_nonempty_string(object, key)) return text;
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it != object.end() && it->is_number()) return it->dump();
  return std::nullopt;
}

std::optional<Company> company_from_db_row(const nlohmann::json& row) {
  auto id = json_nonempty_string(row, "id");
  if (!id) return std::nullopt;
  // The cite doubles as the check on the id: "123", ":123" and "se:" yield none, and the row is
  // refused before any field is filled.
  auto cite = decisions::company_db_cite(*id);
  if (!cite) return std::nullopt;
  const auto colon = id->find(':');
  Company c;
  c.market = json_nonempty_string(row, "country");
  // The id supplies what the row leaves out or empty: "SE:123" gives market "SE" and registry id
  // "123". The case is kept here, while the cite is "db:se/123".
  if (!c.market && colon != std::string::npos) c.market = id->substr(0, colon);
  c.registry_id = json_nonempty_string(row, "registry_id");
  if (!c.registry_id && colon != std::string::npos) c.registry_id = id->substr(colon + 1);
  c.domain = json_nonempty_string(row, "domain");
  c.name = json_nonempty_string(row, "name").value_or("");
  c.sector = json_nonempty_string(row, "industry_code");
  c.size_band = json_text_or_number(row, "employees_band");
  c.revenue_band = json_text_or_number(row, "revenue_band");
  c.financials_period_end = json_nonempty_string(row, "financials_period_end");
  c.status = json_nonempty_string(row, "status");
  c.source_date = json_nonempty_string(row, "source_date");
  c.lei = json_nonempty_string(row, "lei");
  c.parent_id = json_nonempty_string(row, "parent_id");
  c.ultimate_parent_id = json_nonempty_string(row, "ultimate_parent_id");
  c.identity = decisions::company_identity_key(c.domain, c.market, c.registry_id);
  // A boolean as it is; an integer that fits 64 signed bits is true unless 0; nothing else counts.
  if (auto it = row.find("marketing_opt_out"); it != row.end()) {
    // Unsigned is tested before integer because is_number_integer is also true for unsigned
    // values. -1 reaches the last branch and gives true; 1.5 matches none and leaves the value
    // absent.
    if (it->is_boolean())
      c.marketing_opt_out = it->get<bool>();
    else if (it->is_number_unsigned())
      c.marketing_opt_out = it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                                ? std::optional(it->get<std::uint64_t>() != 0)
                                : std::nullopt;
    else if (it->is_number_integer())
      c.marketing_opt_out = it->get<std::int64_t>() != 0;
  }
  c.source = json_nonempty_string(row, "source").value_or("b2b-db");
  c.cite = *cite;
  return c;
}

std::optional<std::string> note_frontmatter_text(std::string_view note, std::string_view key) {
  auto value = decisions::card_frontmatter_value(note, key);
  if (!value) return std::nullopt;
  std::string_view v = text::trim(*value);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  if (v.empty()) return std::nullopt;
  // v only views the text, so the result is copied into a string of its own before the function's
  // locals go away.
  return std::string(v);
}

std::vector<Company> read_company_notes(const fs::path& vault) {
  std::vector<fs::path> paths;
  std::error_code ec;
  // A missing folder sets ec, so the loop body never runs and the result is empty. An error part
  // way ends the listing but keeps the paths found so far.
  for (fs::directory_iterator it(vault / "Notes" / "brimlo" / "companies", ec), end; !ec && it != end;
       it.increment(ec)) {
    // A separate error code, so that a failed type check on one entry does not end the loop
    // through ec.
    std::error_code type_ec;
    if (it->path().extension() == ".md" && !it->is_directory(type_ec)) paths.push_back(it->path());
  }
  // Directory iteration has no specified order; sorting makes the answer repeatable.
  std::sort(paths.begin(), paths.end());

  std::vector<Company> out;
  for (const auto& path : paths) {
    // A regular file only, opened without blocking: a FIFO among the notes never hangs a lookup.
    auto read = utils::file_io::read_text(path);
    if (!read) continue;
    const std::string text = std::move(*read);
    // These texts end up in JSON, and nlohmann's dump throws by default on invalid UTF-8, so one
    // bad note could otherwise spoil a whole answer.
    if (!text::is_valid_utf8(text)) continue;
    Company c;
    if (auto domain = note_frontmatter_text(text, "domain")) {
      auto normal = decisions::company_domain_normalize(*domain);
      if (!normal.empty()) c.domain = std::move(normal);
    }
    if (auto market = note_frontmatter_text(text, "market")) c.market = text::ascii_lower(*market);
    c.registry_id = note_frontmatter_text(text, "registry_id");
    // A note without a usable name takes its file name without the extension: example-firm.md
    // becomes "example-firm".
    c.name = note_frontmatter_text(text, "name").value_or(text::utf8_lossy(path.stem().native()));
    c.sector = note_frontmatter_text(text, "sector");
    c.size_band = note_frontmatter_text(text, "size_band");
    c.revenue_band = note_frontmatter_text(text, "revenue_band");
    c.financials_period_end = note_frontmatter_text(text, "financials_period_end");
    c.status = note_frontmatter_text(text, "status");
    if (auto opt_out = note_frontmatter_text(text, "marketing_opt_out"))
      c.marketing_opt_out = *opt_out == "true";
    const auto relative = path.lexically_relative(vault);
    // lexically_relative gives an empty path when no relative form exists and a leading ".." when
    // the file lies outside the vault; the full path is cited in both cases.
    const bool under = !relative.empty() && *relative.begin() != "..";
    c.cite = "file:" + text::utf8_lossy((under ? relative : path).generic_string());
    c.source = "records";
    // Must follow the normalising above: market SE with registry id 556 gives "se:556", and a note
    // with just a domain gives "acme.com".
    c.identity = decisions::company_identity_key(c.domain, c.market, c.registry_id);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tavrin::services
