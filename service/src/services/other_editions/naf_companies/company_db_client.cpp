/*
 * Sends a request to the company database with the data session's token and turns each outcome
 * into parsed JSON or a CompanyDbFailure. company_db_request checks the address, takes a session
 * snapshot, then loops: send fetches an answer, the decision code judges its status and body, and
 * classified maps that verdict to a failure or to "try again". A 401 makes the loop wait until the
 * application hands over a session with a higher generation; a short "busy" pause is slept through
 * once. Both waits go through CompanyDbWaits, so the caller supplies the clock.
 */
#include "services/other_editions/naf_companies/company_db_client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/company_db/company_db_error.h"
#include "services/other_editions/naf_companies/data_session.h"
#include "text/utf8.h"
#include "utils/web/curl_web.h"
#include "utils/web/web_address.h"

#ifndef QUOBEL_COMPANY_DB_URL
#error "QUOBEL_COMPANY_DB_URL must be defined by the build"
#endif

namespace tavrin::services {

namespace {

using Kind = CompanyDbFailure::Kind;
using Clock = std::chrono::steady_clock;

// The limit holds for each request, not for the whole call: a 401, then a busy answer, then a
// final answer can take 3 x 30 s of requests plus 15 s and 20 s of waiting.
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr auto kRefreshWait = std::chrono::seconds(15);
constexpr auto kRefreshPoll = std::chrono::milliseconds(250);
// In seconds and inclusive: a named pause of 20 is slept through, one of 21 goes back to the
// caller as Busy.
constexpr std::uint64_t kLongestBusyWait = 20;
// Answers are JSON pages of search results; a reply past this is no answer of the database's.
constexpr std::uint64_t kReplyByteCap = 16ull << 20;

CompanyDbFailure failure(Kind kind, std::string message = {}) {
  CompanyDbFailure f;
  f.kind = kind;
  f.message = std::move(message);
  return f;
}

// Status 0 stands for a failure without a usable answer: a refused address, no connection, or a
// reply over the cap.
CompanyDbFailure failed(std::uint16_t status, std::string message) {
  auto f = failure(Kind::Failed, std::move(message));
  f.status = status;
  return f;
}

// Fails only when no whole reply was received; an HTTP error status is returned as an answer, for
// the caller to judge.
std::expected<utils::WebReply, CompanyDbFailure> send(const std::string& url, const CompanyDbRequest& request,
                                                      const std::string& token) {
  std::vector<std::string> headers{"Authorization: Bearer " + token};
  if (request.json_body) headers.emplace_back("Content-Type: application/json");
  utils::WebLimits limits;  // no redirects: the token never follows one
  limits.reply_cap = kReplyByteCap;
  limits.over_cap_fails = true;
  limits.total_timeout = kRequestTimeout;
  auto answer = utils::web_request(request.json_body ? "POST" : "GET", url, std::move(headers),
                                   request.json_body.value_or(std::string()), std::move(limits));
  // A reply over the cap arrives as invalid_input because over_cap_fails is set. It must be told
  // apart before the general branch below, which would call the database unreachable.
  if (!answer && answer.error().is(ErrorKind::invalid_input))
    return std::unexpected(
        failed(0, fmt::format("the company database's answer is larger than {} bytes", kReplyByteCap)));
  if (!answer)
    return std::unexpected(failed(0, "the company database is not reachable: " + answer.error().to_string()));
  return std::move(*answer);
}

// The classified answer as this client's failure; nothing for a 401 that may still be retried
// with a fresher token.
std::optional<CompanyDbFailure> classified(const decisions::CompanyDbError& error) {
  // The lambda is instantiated for each alternative and has no fallback return, so a new
  // alternative of CompanyDbError needs a branch of its own here.
  return std::visit(
      [](const auto& kind) -> std::optional<CompanyDbFailure> {
        using T = std::decay_t<decltype(kind)>;
        using E = decisions::CompanyDbError;
        if constexpr (std::is_same_v<T, E::Other>) return failed(kind.status, kind.message);
        // With the flag set the 401 is final; without it the empty result sends company_db_request
        // into its wait for a fresher token.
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
        // retry_after may be absent. The request loop then does not wait, and the message says "a
        // few" seconds.
        if constexpr (std::is_same_v<T, E::RateLimited>) {
          auto f = failure(Kind::Busy);
          f.wait_seconds = kind.retry_after;
          return f;
        }
      },
      error.kind);
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a Kind is added.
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

// Request paths begin with "/", so a base ending in one would give "//v1/search"; all trailing
// slashes are dropped, not just one.
std::string company_db_base_url() {
  const char* env = std::getenv("NAF_COMPANY_DB_URL");
  // A value that is not UTF-8 cannot be an address the person meant: the built-in one serves.
  std::string url = env && *env && text::is_valid_utf8(env) ? env : QUOBEL_COMPANY_DB_URL;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

// The steady clock does not jump when the system time is changed, so the refresh wait keeps its
// length.
CompanyDbWaits real_company_db_waits() {
  return {[](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, [] { return Clock::now(); }};
}

std::expected<nlohmann::json, CompanyDbFailure> company_db_request(std::string_view base_url,
                                                                   const CompanyDbRequest& request,
                                                                   const CompanyDbWaits& waits) {
  // The check below covers base and path joined, the very string that is sent, since a path glued
  // to a bare host could change the host. It also comes before the session is read, so a bad
  // address is reported even when nobody is signed in.
  const std::string url = std::string(base_url) + request.path;
  // The token is a secret: it goes to an https address, or over plain http only to this machine.
  if (!utils::https_or_loopback_http(url))
    return std::unexpected(failed(0, "refusing to send the sign-in token to " + std::string(base_url) +
                                         ": the company database must be an https address"));
  auto session = data_session_snapshot();
  if (!session) return std::unexpected(failure(Kind::NotSignedIn));
  // Each flag grants one retry of its own kind, and a single call may use both.
  bool refreshed = false, waited = false;
  for (;;) {
    auto answer = send(url, request, session->access_token);
    if (!answer) return std::unexpected(answer.error());
    const auto status = static_cast<std::uint16_t>(answer->status);
    // `refreshed` tells the decision code that a fresher token has been tried, so that a second
    // 401 ends as NotSignedIn instead of starting another wait.
    auto error = decisions::company_db_answer_error(status, answer->body, refreshed);
    // A body that is not JSON and a body of "null" both come back as null; the caller cannot tell
    // them apart.
    if (!error) {
      return codec::parse_json(answer->body).value_or(nlohmann::json(nullptr));
    }
    auto outcome = classified(*error);
    if (!outcome) {
      // The first 401: ask the application for a fresher token and wait for its handover.
      mark_refresh_wanted();
      const auto asked = waits.now();
      // The generation of the token just refused. Only a higher one ends the wait, so the same
      // token is not sent again.
      const auto remembered = session->generation;
      for (;;) {
        // The time is checked before the snapshot: after 60 sleeps of 250 ms the 61st pass sees 15
        // s gone and gives up. The refresh mark is left standing for the application.
        if (waits.now() - asked >= kRefreshWait) return std::unexpected(failure(Kind::NotSignedIn));
        auto fresh = data_session_snapshot();
        // No snapshot means the session was cleared meanwhile; polling goes on, so a new sign-in
        // within the 15 seconds is still picked up.
        if (fresh && fresh->generation > remembered) {
          session = std::move(fresh);
          break;
        }
        waits.sleep(kRefreshPoll);
      }
      refreshed = true;
      continue;
    }
    // Without a named pause there is nothing to measure against the limit, so such a busy answer
    // is returned at once, as is a second one after the wait.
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
