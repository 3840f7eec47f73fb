/*
 * Answers one company question, chosen by its "action": a search of the companies, the change feed
 * of the followed ones, or the list of sources. The setting is a parameter, so the same code
 * serves with the database read or not. The change feed keeps its place in a cursor file in the
 * cache folder: the stored cursor goes out as "since", and the "next_cursor" that comes back
 * replaces it.
 */
#include "services/other_editions/naf_companies/naf_companies_handler.h"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "services/config_service.h"
#include "services/other_editions/naf_companies/company_cache.h"
#include "services/other_editions/naf_companies/data_session.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

using Ordered = nlohmann::ordered_json;

// Ordered::array is spelled out because braces around a single JSON value can be taken as a copy
// of it instead of a one-element list.
Ordered not_searched_db(std::string_view why) {
  return Ordered::array({Ordered{{"source", "b2b-db"}, {"why", why}}});
}

// Two feeds at once would race for the cursor file; one at a time keeps it whole and in order.
std::mutex& cursor_mutex() {
  static std::mutex m;
  return m;
}

// The checks that need no network come first: with the database off nothing is read from disk, and
// with nothing followed no request is sent.
Ordered changes(const NafCompaniesSetting& setting) {
  if (!setting.reads_company_db)
    return Ordered{{"changes", Ordered::array()}, {"not_searched", not_searched_db(kCompanyDbNotUsed)}};
  const auto followed = read_followed_companies(setting.cache_dir);
  if (followed.empty())
    return Ordered{{"changes", Ordered::array()},
                   {"note", "no companies are followed yet: call find with follow: true"}};
  // Held until the function returns, so across the request as well: a second feed waits, then
  // reads the cursor the first one stored.
  std::lock_guard lock(cursor_mutex());
  const auto cursor_path = setting.cache_dir / "changes-cursor";
  // Stays unset when the file cannot be opened or holds only whitespace; "since" is then left out
  // of the request.
  std::optional<std::string> cursor;
  if (std::ifstream in(cursor_path, std::ios::binary); in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    const auto text = std::string(text::trim(ss.str()));
    if (!text.empty()) cursor = text;
  }
  Ordered body = Ordered::object();
  body["ids"] = followed;
  if (cursor) body["since"] = *cursor;
  // A failed request returns before the cursor is written, so the next call asks from the same
  // point again.
  auto answer = company_db_request(setting.base_url, {"/v1/changes", body.dump()}, setting.waits);
  if (!answer)
    return Ordered{{"changes", Ordered::array()},
                   {"not_searched", not_searched_db(company_db_error_message(answer.error()))}};
  // Without a string here the old cursor stays. A cursor that cannot be stored does not fail the
  // answer either; the next call then sends the old one.
  if (answer->is_object() && answer->contains("next_cursor") && (*answer)["next_cursor"].is_string()) {
    std::error_code ec;
    fs::create_directories(setting.cache_dir, ec);
    (void)utils::atomic_write_file_blocking(cursor_path, (*answer)["next_cursor"].get<std::string>());
  }
  Ordered list = Ordered::array();
  if (answer->is_object() && answer->contains("changes") && (*answer)["changes"].is_array())
    list = Ordered((*answer)["changes"]);
  return Ordered{{"changes", std::move(list)}, {"followed", followed.size()}};
}

}  // namespace

NafCompaniesSetting naf_companies_setting() {
  // Filled by position, so this order must follow the fields of NafCompaniesSetting.
  return {kReadsCompanyDb, company_db_base_url(), naf_companies_cache_dir(), real_company_db_waits()};
}

Ordered naf_companies_handler(const nlohmann::json& body, const NafCompaniesSetting& setting) {
  // Loaded before the action is looked at, so an unreadable config also refuses "changes" and
  // "sources", which use nothing from it.
  auto config = load_app_config();
  if (!config) return Ordered{{"error", "could not read the config"}, {"ok", false}};
  std::string action = "find";
  if (body.is_object())
    if (auto it = body.find("action"); it != body.end() && it->is_string()) action = it->get<std::string>();
  if (action == "find") {
    // One unreadable field drops the whole query, not just that field: {"limit": "10", "name":
    // "gamma"} searches without the name too.
    auto query = company_query_from_json(body);
    return search_companies({config->tavrin_path, setting.base_url, setting.cache_dir},
                            query ? *query : CompanyQuery{}, setting.reads_company_db, setting.waits);
  }
  if (action == "changes") return changes(setting);
  if (action == "sources") return Ordered{{"sources", Ordered::array()}, {"why", kCompanyDbNotUsed}};
  return Ordered{{"error", fmt::format("unknown action `{}`: find, changes or sources", action)},
                 {"ok", false}};
}

}  // namespace tavrin::services
