/*
 * Keeps fetched company rows as one JSON file each, next to a single list of followed ids, and
 * answers whether a company has opted out of marketing. That answer is merged from the vault's
 * company notes and the cached rows, so either source can supply it. Reading is lenient: a file
 * that is missing or does not parse counts as no data. Writes are best effort, and their results
 * are not passed on to the caller.
 */
#include "services/other_editions/naf_companies/company_cache.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "codec/json_read.h"
#include "decisions/company_db/company_identity.h"
#include "services/other_editions/naf_companies/company_record.h"
#include "text/case.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/paths.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::services::naf_companies";
// With ".json" added the longest name is 205 bytes, below the 255 that common file systems allow
// for one name.
constexpr std::size_t kMaxIdBytes = 200;

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::move(ss).str();
}

// A match saying true sets true for good; any other match fills an answer still unknown.
void merge(std::optional<bool>& answer, const std::optional<bool>& value) {
  // For example, unknown then false gives false, a later true gives true, and another false after
  // that changes nothing. An unknown value never replaces a known answer, so the order of the
  // matches does not affect the result.
  if (value == true || !answer) answer = value;
}

}  // namespace

fs::path naf_companies_cache_dir() {
  return utils::brand_cache_dir() / "naf-companies";
}

std::optional<std::string> company_row_file_name(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes || id == "." || id == "..") return std::nullopt;
  std::string name;
  // An id such as "fr:123" becomes "fr_123.json". The original id cannot be recovered from the
  // name, so lookups take it from the row stored inside the file.
  for (char c : id) {
    // The cast matters where `char` is signed: bytes of non-ASCII letters would be negative there
    // and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    name += c == ':' || c == '/' || c == '\\' ? '_' : c;
  }
  return name + ".json";
}

void cache_company_row(const fs::path& cache_dir, const nlohmann::json& row) {
  // A row without a usable id is dropped silently, because there is no file name to store it
  // under.
  auto id = json_nonempty_string(row, "id");
  if (!id) return;
  auto name = company_row_file_name(*id);
  if (!name) return;
  const auto rows = cache_dir / "rows";
  std::error_code ec;
  fs::create_directories(rows, ec);
  if (ec) {
    TV_WARN(kLog, "naf_companies: could not create the cache folder {}", rows.string());
    return;
  }
  // The ordered type keeps insertion order, so the fetch time stands before the row in the file.
  // Caching the same id again replaces its file.
  nlohmann::ordered_json entry;
  entry["fetched_at"] = timefmt::format_rfc3339(timefmt::now());
  entry["row"] = row;
  (void)utils::atomic_write_file_blocking(rows / *name, entry.dump());
}

std::vector<std::string> read_followed_companies(const fs::path& cache_dir) {
  auto text = read_text(cache_dir / "followed.json");
  if (!text) return {};
  const auto value = codec::parse_json(*text).value_or(nlohmann::json());
  if (!value.is_array()) return {};
  std::vector<std::string> ids;
  for (const auto& v : value) {
    // One element that is not text voids the whole list, including the ids already gathered.
    if (!v.is_string()) return {};
    ids.push_back(v.get<std::string>());
  }
  return ids;
}

void follow_companies(const fs::path& cache_dir, const std::vector<std::string>& ids) {
  // Known ids keep their order and new ones go to the end. The search runs over the growing list,
  // so "a, b" followed by "b, c, c" gives "a, b, c".
  auto followed = read_followed_companies(cache_dir);
  for (const auto& id : ids)
    if (std::find(followed.begin(), followed.end(), id) == followed.end()) followed.push_back(id);
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  (void)utils::atomic_write_file_blocking(cache_dir / "followed.json", nlohmann::json(followed).dump());
}

std::optional<bool> company_marketing_opt_out_in(const fs::path& vault, const fs::path& cache_dir,
                                                 const std::optional<std::string>& domain,
                                                 const std::optional<std::string>& market,
                                                 const std::optional<std::string>& registry_id) {
  const auto key = decisions::company_identity_key(domain, market, registry_id);
  // Without an identity key there is nothing to compare, so the answer is unknown and neither
  // source is read.
  if (!key) return std::nullopt;
  std::optional<std::string> db_key;
  // Built in the form of a cached row's id, so market "FR" with registry id "123" gives "fr:123".
  // It offers a second way to match a company whose identity key differs.
  if (market && registry_id) db_key = text::ascii_lower(*market) + ":" + *registry_id;

  std::optional<bool> answer;
  for (const auto& c : read_company_notes(vault)) {
    const bool by_db_key = db_key && c.market && c.registry_id && *c.market + ":" + *c.registry_id == *db_key;
    if (c.identity == key || by_db_key) merge(answer, c.marketing_opt_out);
  }
  std::error_code ec;
  // A missing rows folder sets `ec`, so the loop does not run and the answer from the notes
  // stands. Passing `ec` to the increment keeps an error during the walk from throwing; it ends
  // the walk instead.
  for (fs::directory_iterator it(cache_dir / "rows", ec), end; !ec && it != end; it.increment(ec)) {
    auto text = read_text(it->path());
    if (!text) continue;
    const auto value = codec::parse_json(*text).value_or(nlohmann::json());
    if (!value.is_object() || !value.contains("row")) continue;
    const auto& row = value["row"];
    auto c = company_from_db_row(row);
    if (!c) continue;
    // The test of `db_key` is needed because two empty optionals compare equal: without it, a row
    // lacking an id would match every query that has no market or registry id.
    if (c->identity == key || (db_key && json_nonempty_string(row, "id") == db_key))
      merge(answer, c->marketing_opt_out);
  }
  // None means that no match gave an answer, which callers must keep apart from a false that was
  // actually recorded.
  return answer;
}

std::optional<bool> company_marketing_opt_out(const fs::path& vault, const std::optional<std::string>& domain,
                                              const std::optional<std::string>& market,
                                              const std::optional<std::string>& registry_id) {
  return company_marketing_opt_out_in(vault, naf_companies_cache_dir(), domain, market, registry_id);
}

}  // namespace tavrin::services
