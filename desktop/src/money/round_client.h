// The money screens' side of the round: which agent sessions the service runs, handing an ask to
// the running money round, and asking the service to start one. The application runs no agent
// itself; every call goes to the service of the current vault on 127.0.0.1 (daemon_http.h) and
// each step is written to the app log under "round".
//
// The functions that act give none on success, else the words of the failure for the page.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::desktop::money {

// The cadence of the money round's sessions.
inline constexpr std::string_view kMoneyRoundCadence = "money-round";

struct WaitingSession {
  std::string session;
  std::string question;  // "" when the service gave none
  friend bool operator==(const WaitingSession&, const WaitingSession&) = default;
};

struct LimitedSession {
  std::string session;
  std::optional<std::string> resets_at;
  friend bool operator==(const LimitedSession&, const LimitedSession&) = default;
};

// What GET /dreamer/sessions says: the live sessions, those waiting on the person, and those
// paused at a usage limit.
struct RoundSessions {
  std::vector<std::string> sessions{};
  std::vector<WaitingSession> waiting{};
  std::vector<LimitedSession> limits{};
  friend bool operator==(const RoundSessions&, const RoundSessions&) = default;
};

// The reply read; none unless it is a JSON object with `ok` true. Members of another shape read
// as empty lists, list items that are no object or have no text `session` are skipped.
std::optional<RoundSessions> round_sessions_from_reply(std::string_view reply);

// GET /dreamer/sessions; none when the service cannot be asked or its reply does not read.
std::optional<RoundSessions> fetch_round_sessions();

// The newest qbl-dreamer-money-round-… session, or none.
std::optional<std::string> running_money_round(const RoundSessions& sessions);

// Types `text` into the running money round (POST /dreamer/message); with no round running, or
// when it did not take the text, starts a round instead (start_money_round).
std::optional<std::string> send_ask_to_round(std::string_view text);

// Logs "starting a money round: <reason>" and asks for a round (POST /dreamer/trigger). The
// failure is the transport's or the JSON reader's words, the service's `error`, or "the round
// did not start".
std::optional<std::string> start_money_round(std::string_view reason);

// The start button (`handover` false) or the end of first run (`handover` true, which also sets
// handover_instant).
std::optional<std::string> start_round_from_screen(bool handover);

// When first run last handed over to the round in this process; none before.
std::optional<std::chrono::system_clock::time_point> handover_instant();

}  // namespace tavrin::desktop::money
