#include "services/naf_companies/company_db_client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/company_db/company_db_error.h"
#include "services/naf_companies/data_session.h"
#include "utils/curl_web.h"
#include "utils/utf8.h"
#include "utils/web_address.h"

#ifndef QUOBEL_COMPANY_DB_URL
#error "QUOBEL_COMPANY_DB_URL must be defined by the build"
#endif

namespace tavrin::services {

namespace {

using Kind = CompanyDbFailure::Kind;
using Clock = std::chrono::steady_clock;

constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr auto kRefreshWait = std::chrono::seconds(15);
constexpr auto kRefreshPoll = std::chrono::milliseconds(250);
constexpr std::uint64_t kLongestBusyWait = 20;

CompanyDbFailure failure(Kind kind, std::string message = {}) {
  CompanyDbFailure f;
  f.kind = kind;
  f.message = std::move(message);
  return f;
}

CompanyDbFailure failed(std::uint16_t status, std::string message) {
  auto f = failure(Kind::Failed, std::move(message));
  f.status = status;
  return f;
}

struct Answer {
  long status = 0;
  std::string body;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::expected<Answer, CompanyDbFailure> send(const std::string& url, const CompanyDbRequest& request,
                                             const std::string& token) {
  utils::curl_global_once();
  utils::CurlEasy curl(curl_easy_init());
  if (!curl) return std::unexpected(failed(0, "could not start an HTTP client"));
  char error[CURL_ERROR_SIZE] = {};
  auto* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // the token never follows a redirect
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(kRequestTimeout).count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const auto authorization = "Authorization: Bearer " + token;
  curl_slist* list = curl_slist_append(nullptr, authorization.c_str());
  if (request.json_body) list = curl_slist_append(list, "Content-Type: application/json");
  std::unique_ptr<curl_slist, utils::CurlListDeleter> headers(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.json_body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.json_body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.json_body->size()));
  }
  Answer answer;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
  if (auto rc = curl_easy_perform(c); rc != CURLE_OK) {
    const std::string why = error[0] ? error : curl_easy_strerror(rc);
    return std::unexpected(failed(0, "the company database is not reachable: " + why));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// The classified answer as this client's failure; nothing for a 401 that may still be retried
// with a fresher token.
std::optional<CompanyDbFailure> classified(const decisions::CompanyDbError& error) {
  return std::visit(
      [](const auto& kind) -> std::optional<CompanyDbFailure> {
        using T = std::decay_t<decltype(kind)>;
        using E = decisions::CompanyDbError;
        if constexpr (std::is_same_v<T, E::Other>) return failed(kind.status, kind.message);
        if constexpr (std::is_same_v<T, E::Unauthorized>)
          return kind.flag ? std::optional(failure(Kind::NotSignedIn)) : std::nullopt;
        if constexpr (std::is_same_v<T, E::PlanRequired>) return failure(Kind::PlanRequired);
        if constexpr (std::is_same_v<T, E::Forbidden>) return failure(Kind::Forbidden, kind.message);
        if constexpr (std::is_same_v<T, E::WorkspaceAmbiguous>) {
          auto f = failure(Kind::WhichWorkspace);
          f.workspaces = kind.workspaces;
          return f;
        }
        if constexpr (std::is_same_v<T, E::NotFound>) return failure(Kind::NotFound);
        if constexpr (std::is_same_v<T, E::MarketNotCovered>)
          return failure(Kind::MarketNotCovered, kind.message);
        if constexpr (std::is_same_v<T, E::RateLimited>) {
          auto f = failure(Kind::Busy);
          f.wait_seconds = kind.retry_after;
          return f;
        }
      },
      error.kind);
}

}  // namespace

std::string company_db_error_message(const CompanyDbFailure& f) {
  switch (f.kind) {
    case Kind::NotSignedIn:
      return "not signed in: the person signs in to the app (Account), and the database is then searched";
    case Kind::PlanRequired:
      return "not in this person's plan (402 plan_required); the round runs without it";
    case Kind::Forbidden:
      return "not allowed (403): " + f.message;
    case Kind::WhichWorkspace:
      return "the person belongs to several firms with the data layer: ask which one by card, then call "
             "again with "
             "`workspace_id`";
    case Kind::NotFound:
      return "";
    case Kind::MarketNotCovered:
      return "market not covered yet: " + f.message;
    case Kind::Busy:
      return fmt::format("busy (429); try again in {} seconds",
                         f.wait_seconds ? std::to_string(*f.wait_seconds) : std::string("a few"));
    case Kind::Failed:
      return fmt::format("failed ({}): {}", f.status, f.message);
  }
  return "";
}

std::string company_db_base_url() {
  const char* env = std::getenv("NAF_COMPANY_DB_URL");
  // A value that is not UTF-8 cannot be an address the person meant: the built-in one serves.
  std::string url = env && *env && utils::is_valid_utf8(env) ? env : QUOBEL_COMPANY_DB_URL;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

CompanyDbWaits real_company_db_waits() {
  return {[](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, [] { return Clock::now(); }};
}

std::expected<nlohmann::json, CompanyDbFailure> company_db_request(std::string_view base_url,
                                                                   const CompanyDbRequest& request,
                                                                   const CompanyDbWaits& waits) {
  const std::string url = std::string(base_url) + request.path;
  // The token is a secret: it goes to an https address, or over plain http only to this machine.
  if (!utils::https_or_loopback_http(url))
    return std::unexpected(failed(0, "refusing to send the sign-in token to " + std::string(base_url) +
                                         ": the company database must be an https address"));
  auto session = data_session_snapshot();
  if (!session) return std::unexpected(failure(Kind::NotSignedIn));
  bool refreshed = false, waited = false;
  for (;;) {
    auto answer = send(url, request, session->access_token);
    if (!answer) return std::unexpected(answer.error());
    const auto status = static_cast<std::uint16_t>(answer->status);
    auto error = decisions::company_db_answer_error(status, answer->body, refreshed);
    if (!error) {
      return codec::parse_json(answer->body).value_or(nlohmann::json(nullptr));
    }
    auto outcome = classified(*error);
    if (!outcome) {
      // The first 401: ask the application for a fresher token and wait for its handover.
      mark_refresh_wanted();
      const auto asked = waits.now();
      const auto remembered = session->generation;
      for (;;) {
        if (waits.now() - asked >= kRefreshWait) return std::unexpected(failure(Kind::NotSignedIn));
        auto fresh = data_session_snapshot();
        if (fresh && fresh->generation > remembered) {
          session = std::move(fresh);
          break;
        }
        waits.sleep(kRefreshPoll);
      }
      refreshed = true;
      continue;
    }
    if (outcome->kind == Kind::Busy && !waited && outcome->wait_seconds &&
        *outcome->wait_seconds <= kLongestBusyWait) {
      waited = true;
      waits.sleep(std::chrono::seconds(*outcome->wait_seconds));
      continue;
    }
    return std::unexpected(std::move(*outcome));
  }
}

}  // namespace tavrin::services
