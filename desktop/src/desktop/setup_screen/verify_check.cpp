/*
 * Runs one named check against the service and turns whatever comes back into a record for the
 * page. verify_check finds the route, posts through watched_daemon_post and repeats the post while
 * the service says it is installing. The result then takes one of two paths: no reply becomes
 * unreached_reply's record, and a reply goes through verify_answered_reply, which copies only the
 * members it knows. The command wraps this with reading the arguments and writing the record as
 * text.
 */
#include "desktop/setup_screen/verify_check.h"

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "decisions/i18n/screen_text.h"
#include "desktop/screen_locale.h"
#include "desktop/shared_ops/shared_ops.h"

namespace tavrin::desktop {
namespace {

using json = nlohmann::ordered_json;

// The views point at string literals, so a route can be copied and returned freely. `limit_secs`
// applies to each post, not to a whole run of repeated ones.
struct CheckRoute {
  std::string_view path;
  std::uint64_t limit_secs;
  std::string_view unreached_key;
};

std::optional<CheckRoute> check_route(std::string_view kind) {
  if (kind == "engine") return CheckRoute{"/verify/engine", 120, "verify_check_failed_engine"};
  if (kind == "browser") return CheckRoute{"/verify/browser", 600, "verify_check_failed_browser"};
  return std::nullopt;
}

// A 1 or the string "true" counts as false. The type is tested before get<bool>(), which throws on
// a value that is not a boolean.
bool true_member(const json& reply, const char* name) {
  if (!reply.is_object()) return false;
  const auto it = reply.find(name);
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// No outcome is not installing, so an unreachable service ends the repeat loop.
bool still_installing(const std::optional<json>& outcome) {
  return outcome && codec::text_member(*outcome, "key") == "verify_browser_installing";
}

json unreached_reply(std::string_view key, const decisions::UiLocale& locale) {
  return {{"ok", false},
          {"skipped", false},
          {"message", decisions::i18n_text_or_marker("shell", key, {}, locale)},
          {"reached_daemon", false}};
}

}  // namespace

json verify_request_body(const decisions::UiLocale& locale) {
  return {{"language", locale.language},
          {"locale", locale.region ? locale.language + "-" + *locale.region : locale.language}};
}

json verify_answered_reply(const json& reply, const decisions::UiLocale& locale) {
  json message = nullptr;
  if (auto keyed = shell_text_from_json(reply, "key", locale)) {
    message = std::move(*keyed);
  } else if (const auto own = codec::text_member(reply, "message")) {
    message = *decisions::windows_wording(*own);
  }
  // ordered_json keeps the members as listed here, so this is also their order in the text the
  // page gets.
  return {{"ok", true_member(reply, "ok")},
          {"skipped", true_member(reply, "skipped")},
          {"message", std::move(message)},
          {"text", codec::text_or_null<json>(codec::text_member(reply, "text"))},
          {"key", codec::text_or_null<json>(codec::text_member(reply, "key"))},
          {"account_email", codec::text_or_null<json>(codec::text_member(reply, "account_email"))},
          {"account_plan", codec::text_or_null<json>(codec::text_member(reply, "account_plan"))}};
}

json verify_check(std::string_view kind, const decisions::UiLocale& locale, const VerifyTimings& timings,
                  const WatchTrace& trace) {
  const auto route = check_route(kind);
  if (!route) return {{"ok", false}, {"skipped", false}, {"message", "no such check: " + std::string(kind)}};
  const json body = verify_request_body(locale);
  // Taken before the first post, so the time that post needs counts towards the installing bound.
  const auto first_sent = std::chrono::steady_clock::now();
  auto outcome = watched_daemon_post(route->path, route->limit_secs, body, timings, trace);
  // The service answers so while it installs browser automation, and asks to be asked again.
  while (still_installing(outcome)) {
    // Looked at only between posts: one that is under way when the bound passes still runs to its
    // end.
    if (std::chrono::steady_clock::now() - first_sent >= timings.installing_bound) {
      // Dropping the reply sends the give-up down the unreached path; kept, it would be shown as
      // the check's answer.
      outcome.reset();
      break;
    }
    outcome = watched_daemon_post(route->path, route->limit_secs, body, timings, trace);
  }
  if (!outcome) return unreached_reply(route->unreached_key, locale);
  return verify_answered_reply(*outcome, locale);
}

CommandResult verify_check_command(const CommandArgs& args, Shell&) {
  const std::string kind = args.text("kind");
  const auto locale = resolve_ui_locale(args.text_opt("locale"));
  // Texts from the service may hold bytes that are not UTF-8.
  return verify_check(kind, locale).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tavrin::desktop
