/*
 * Reads from a JSON reply how a map's scan stands, and words a run's state as one line for the
 * reader. The two reply readers pick entries by scan cadence and map, and use the session text to
 * join a round in "parsed" with its entry in "limits" or "progress". The line itself is built from
 * a separate input struct with its own hold enum, so the caller carries the facts across. No state
 * is kept between calls.
 */
#include "decisions/other_editions/naf_home/map_scan_status.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "decisions/money_round/money_dates.h"
#include "decisions/other_editions/naf_ask/map_ask.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::decisions {
namespace {

using json = nlohmann::json;

bool has_map_scan_cadence(const json& entry) {
  const json& cadence = reply_member(entry, "cadence");
  // The string test must come first, since get_ref throws when the value has another type.
  return cadence.is_string() && is_map_scan_cadence(cadence.get_ref<const std::string&>());
}

bool entry_belongs_to(const json& entry, const std::optional<std::string>& selected) {
  return belongs_to_map(reply_text(entry, "map"), selected);
}

ScanHoldState held_state(const json& reason) {
  // A reason that is not a string counts as signed out, while a word not known here falls through
  // to retrying.
  if (!reason.is_string()) return ScanHoldState::signed_out;
  const auto& word = reason.get_ref<const std::string&>();
  if (word == "signed_out") return ScanHoldState::signed_out;
  if (word == "no_answer") return ScanHoldState::restarting;
  return ScanHoldState::retrying;
}

constexpr std::string_view kOpenQuote = "\u201c";
constexpr std::string_view kCloseQuote = "\u201d";

std::string waiting_line(const MapRunLineInput& in, std::string_view time) {
  const bool asked = in.ask_known && in.ask_text && !in.done;
  const std::string subject =
      asked ? fmt::format("What you asked at {} is waiting", time) : std::string("The scan is waiting");
  // What hold_text means depends on the kind: who is signed out, when the limit resets, or when
  // the next try starts. The last two have a wording without it.
  switch (in.hold_kind) {
    case HoldKind::signed_out:
      return fmt::format(
          "{}: {} is signed out on your computer. Sign in to it there, and it starts again by itself.",
          subject, in.hold_text.value_or(""));
    case HoldKind::limit:
      if (in.hold_text)
        return fmt::format(
            "{} for your AI subscription's usage limit, which resets at {}. It carries on by itself then.",
            subject, *in.hold_text);
      return fmt::format("{} for your AI subscription's usage limit to reset. It carries on by itself then.",
                         subject);
    case HoldKind::retrying:
      if (in.hold_text)
        return fmt::format("{}: the last try stopped before it finished, so it starts again by itself at {}.",
                           subject, *in.hold_text);
      return fmt::format("{}: the last try stopped before it finished, so it starts again by itself shortly.",
                         subject);
    case HoldKind::restarting:
      if (in.ask_text && !in.done) return "It wasn't answering, so it's starting over on what you asked.";
      return "It wasn't answering, so it's starting over.";
    case HoldKind::none:
      break;
  }
  return {};
}

}  // namespace

std::optional<MapScanHold> map_scan_hold(const json& reply, const std::optional<std::string>& map) {
  if (!reply.is_object()) return std::nullopt;
  // Held entries are searched before limits, so when both match the map, the held one is returned
  // with its next_try and the limit is not looked at.
  for (const json& held : reply_array(reply, "held")) {
    if (!held.is_object() || !has_map_scan_cadence(held) || !entry_belongs_to(held, map)) continue;
    return MapScanHold{held_state(reply_member(held, "reason")), reply_whole(held, "next_try"), std::nullopt};
  }
  const json& parsed = reply_array(reply, "parsed");
  for (const json& limit : reply_array(reply, "limits")) {
    const auto session = reply_text(limit, "session");
    if (!session) continue;
    // The cadence and map are checked on the round with the limit's session, not on the limit
    // itself; a limit whose session has no round is passed over.
    const json* round = entry_of_session(parsed, *session);
    if (!round || !has_map_scan_cadence(*round) || !entry_belongs_to(*round, map)) continue;
    return MapScanHold{ScanHoldState::limit, std::nullopt, reply_text(limit, "resets_at")};
  }
  return std::nullopt;
}

std::optional<MapScanTimes> map_scan_times(const json& reply, const std::optional<std::string>& map) {
  if (!reply.is_object() || !reply_member(reply, "parsed").is_array()) return std::nullopt;
  const json* round = nullptr;
  for (const json& entry : reply_array(reply, "parsed")) {
    if (entry.is_object() && has_map_scan_cadence(entry) && entry_belongs_to(entry, map)) {
      round = &entry;
      break;
    }
  }
  if (!round) return std::nullopt;
  const auto session = reply_text(*round, "session");
  if (!session) return std::nullopt;
  MapScanTimes times;
  // Progress may be missing for the session; now and moved_at then stay unset while spawned_at is
  // still read from the round.
  if (const json* progress = entry_of_session(reply_array(reply, "progress"), *session)) {
    times.now = reply_text(*progress, "now");
    times.moved_at = reply_whole(*progress, "moved_at");
  }
  times.spawned_at = reply_whole(*round, "spawned_at");
  return times;
}

std::string map_run_line(const MapRunLineInput& in) {
  const std::string time = in.ask_time.value_or("");
  // The order of these tests is the precedence: an open ask with a card wins over a hold, a hold
  // over a running scan, and that over a finished ask.
  if (in.has_card && !in.done && in.ask_known)
    return fmt::format("What you asked at {} needs a decision from you: it is under Needs you, on {}.", time,
                       in.view_word);
  if (in.hold_kind != HoldKind::none) return waiting_line(in, time);
  if (in.running) {
    if (in.ask_known && !in.done && in.ask_text)
      return fmt::format("Working on what you asked at {}: {}{}{}", time, kOpenQuote,
                         clip_text(*in.ask_text, 60), kCloseQuote);
    return "Scanning your sources now. Questions it needs you for appear under Needs you.";
  }
  // Dismissal is tied to one ask: with dismissed at 100, an ask from 100 is hidden, but a later
  // one from 200 shows again.
  if (in.done && in.ask_known && in.ask_text && (!in.dismissed || *in.dismissed != in.asked_at)) {
    if (in.answer) return fmt::format("Reply to what you asked at {}: {}", time, clip_text(*in.answer, 140));
    return fmt::format("Did what you asked at {}: {}{}{}.", time, kOpenQuote, clip_text(*in.ask_text, 60),
                       kCloseQuote);
  }
  if (!in.last_update) return "Nothing running. No scan has run yet.";
  return fmt::format("Nothing running. Last brought up to date on {}.",
                     date_label_within_year(*in.last_update, in.today));
}

std::string clip_text(std::string_view text, std::size_t n) {
  const std::string_view trimmed = text::trim(text);
  if (text::char_count(trimmed) <= n) return std::string(trimmed);
  // One place is kept for the ellipsis: 80 characters with n at 60 become 59 plus the mark. The
  // test for 0 stops the unsigned n - 1 from wrapping to a huge value.
  std::string clipped(text::first_chars(trimmed, n == 0 ? 0 : n - 1));
  clipped += "…";
  return clipped;
}

std::optional<std::string> progress_time_text(std::optional<std::int64_t> secs, std::int64_t offset_minutes,
                                              std::int64_t now_secs) {
  if (!secs) return std::nullopt;
  std::int64_t shift = 0;
  std::int64_t local = 0;
  std::int64_t local_now = 0;
  if (__builtin_mul_overflow(offset_minutes, std::int64_t{60}, &shift) ||
      __builtin_add_overflow(*secs, shift, &local) || __builtin_add_overflow(now_secs, shift, &local_now))
    return std::nullopt;
  // Division rounds toward zero, so a negative remainder takes one more off: second -1 falls on
  // day -1, not day 0.
  auto day_of = [](std::int64_t t) { return t / 86400 - (t % 86400 < 0 ? 1 : 0); };
  const CivilTime at = civil_from_seconds(local);
  const std::string clock = fmt::format("{:02}:{:02}", at.hour, at.minute);
  // Both times are shifted before their days are compared. With offset 0, 86390 and 86410 lie on
  // different days, so the date is added; with offset 60 they become 89990 and 90010, both day 1,
  // and the clock alone is enough.
  if (day_of(local) == day_of(local_now)) return clock;
  return fmt::format("{:04}-{:02}-{:02} {}", at.year, at.month, at.day, clock);
}

}  // namespace tavrin::decisions
