/*
 * Talks to the local service about the money round and turns its JSON replies into plain values.
 * An ask first looks up the live sessions: with a money round among them the text is posted to it,
 * and when no round is found or the reply lacks a true `ok`, a new round is triggered instead.
 * Transport and JSON errors of a post end the call with their words. The one piece of shared state
 * is the time of the last first-run handover, kept under a mutex.
 */
#include "money/round_client.h"

#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "desktop/app_log.h"
#include "desktop/daemon_http.h"
#include "other_editions/life_edition/life_phrases.h"

namespace tavrin::desktop::money {
namespace {

using nlohmann::json;

std::mutex handover_lock;
std::optional<std::chrono::system_clock::time_point> handover_at;

// The elements of reply[member] when it is an array, else none.
const json* array_member(const json& reply, std::string_view member) {
  // Callers check ok_is_true first, so `reply` is an object here.
  const auto it = reply.find(member);
  return it != reply.end() && it->is_array() ? &*it : nullptr;
}

// Only the JSON boolean true counts: 1, "true" or a missing `ok` is a refusal, and so is a reply
// that is no object.
bool ok_is_true(const json& reply) {
  if (!reply.is_object()) return false;
  const auto ok = reply.find("ok");
  return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

}  // namespace

std::optional<RoundSessions> round_sessions_from_reply(std::string_view reply) {
  auto parsed = codec::parse_json(reply);
  if (!parsed || !ok_is_true(*parsed)) return std::nullopt;
  RoundSessions out;
  // A list of names only counts whole: one that is not all texts reads as no list.
  if (const json* names = array_member(*parsed, "sessions")) {
    // Names gather in a local list, so ["a", 3] leaves `sessions` empty instead of holding just
    // "a".
    std::vector<std::string> read;
    for (const json& name : *names) {
      if (!name.is_string()) {
        read.clear();
        break;
      }
      read.push_back(name.get<std::string>());
    }
    out.sessions = std::move(read);
  }
  if (const json* waiting = array_member(*parsed, "waiting"))
    for (const json& item : *waiting) {
      if (!item.is_object()) continue;
      auto session = codec::text_member(item, "session");
      if (!session) continue;
      out.waiting.push_back({std::move(*session), codec::text_member(item, "question").value_or("")});
    }
  if (const json* limits = array_member(*parsed, "limits"))
    for (const json& item : *limits) {
      if (!item.is_object()) continue;
      auto session = codec::text_member(item, "session");
      if (!session) continue;
      out.limits.push_back({std::move(*session), codec::text_member(item, "resets_at")});
    }
  return out;
}

std::optional<RoundSessions> fetch_round_sessions() {
  auto reply = daemon_get_json("/dreamer/sessions");
  if (!reply) return std::nullopt;
  return round_sessions_from_reply(*reply);
}

std::optional<std::string> running_money_round(const RoundSessions& sessions) {
  return life::latest_dreamer_session(sessions.sessions, kMoneyRoundCadence, life::kSessionPrefix);
}

std::optional<std::string> send_ask_to_round(std::string_view text) {
  // A failed lookup is treated like no running round; if the service is unreachable, the trigger
  // request then reports why.
  const auto sessions = fetch_round_sessions();
  if (sessions && running_money_round(*sessions)) {
    const json body = {{"cadence", kMoneyRoundCadence}, {"text", text}};
    auto posted = daemon_post_json_reply("/dreamer/message", codec::dump_json(body));
    if (!posted) return posted.error().to_string();
    auto reply = codec::parse_json(*posted);
    if (!reply) return reply.error().to_string();
    if (ok_is_true(*reply)) {
      append_app_log("round", "an ask went into the running round");
      return std::nullopt;
    }
  }
  return start_money_round("an ask, and no round was running to take it");
}

std::optional<std::string> start_money_round(std::string_view reason) {
  // Logged before the request goes out, so a start that fails leaves its line in the log too.
  append_app_log("round", fmt::format("starting a money round: {}", reason));
  const json body = {{"cadence", kMoneyRoundCadence}};
  constexpr std::string_view kNotStarted = "the round did not start";
  auto posted = daemon_post_json("/dreamer/trigger", codec::dump_json(body), kNotStarted);
  if (!posted) return posted.error().to_string();
  auto reply = codec::parse_json(*posted);
  if (!reply) return reply.error().to_string();
  // A true `ok` wins; after that the service's own `error` text is preferred, and the fixed words
  // cover a reply with neither.
  if (ok_is_true(*reply)) return std::nullopt;
  if (reply->is_object())
    if (auto error = codec::text_member(*reply, "error")) return error;
  return std::string(kNotStarted);
}

std::optional<std::string> start_round_from_screen(bool handover) {
  if (!handover) return start_money_round("the start button");
  {
    // The time is stored before the start is asked for, so it stands even when the round does not
    // start. The inner block frees the lock before the request, so handover_instant never waits on
    // the network.
    std::lock_guard hold(handover_lock);
    handover_at = std::chrono::system_clock::now();
  }
  return start_money_round("first run handed over");
}

std::optional<std::chrono::system_clock::time_point> handover_instant() {
  std::lock_guard hold(handover_lock);
  return handover_at;
}

}  // namespace tavrin::desktop::money
