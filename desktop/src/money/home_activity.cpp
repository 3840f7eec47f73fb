/*
 * Builds the JSON state of a money round from gathered inputs: an activity sentence, the button
 * text, the starting and first-day flags and a catch-up card. home_activity first settles the
 * running session, the round's own activity words and whether anything has been written; the
 * flags, the card and the sentence follow from those. activity_line picks one sentence by
 * priority, and catch_up_card words an offer. Nothing here is kept between calls.
 */
#include "money/home_activity.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_chart/outline.h"
#include "decisions/money_round/money_text.h"
#include "money/catch_up.h"
#include "money/money_home.h"
#include "money/money_word.h"
#include "text/trim.h"

namespace tavrin::desktop::money {
namespace {

using nlohmann::json;

// The product's name in the quota lines.
constexpr std::string_view kBrand = "Quobel";
// A round asked for by first run counts as starting for this long, before it wrote anything.
constexpr double kStartingSeconds = 90;

// True for a UTF-8 continuation byte (10xxxxxx), where a cut would split a character. An index at
// or past the end gives false, so a text of exactly 16 bytes can be tested at 16.
bool is_continuation(std::string_view s, std::size_t at) {
  return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
}

// "HH:MM" of an RFC 3339 time, only when the text has that shape there; never parsed as a date.
std::optional<std::string> reset_clock(const std::optional<std::string>& resets_at) {
  if (!resets_at || resets_at->size() < 16 || (*resets_at)[13] != ':') return std::nullopt;
  // The slice covers bytes 11 to 15, so neither end may fall inside a multi-byte character.
  // "2025-03-10T14:30:00Z" has its colon at 13 and gives "14:30".
  if (is_continuation(*resets_at, 11) || is_continuation(*resets_at, 16)) return std::nullopt;
  return resets_at->substr(11, 5);
}

// For a running session the order is usage limit, unanswered question, the round's own words,
// starting text. Without one it is open questions, a stopped round, idle. current must arrive
// trimmed and non-empty, because it is returned as it is.
std::string activity_line(const HomeInputs& in, const std::optional<std::string>& session,
                          const std::optional<std::string>& current) {
  const decisions::UiLocale& locale = in.locale;
  if (session) {
    // The caller sets session only when in.sessions holds a value, which this dereference relies
    // on.
    const RoundSessions& s = *in.sessions;
    const auto limit = std::ranges::find(s.limits, *session, &LimitedSession::session);
    if (limit != s.limits.end()) {
      if (const auto clock = reset_clock(limit->resets_at))
        return decisions::i18n_text("shell", "quota_body_until",
                                    {{"brand", std::string(kBrand)}, {"time", *clock}}, locale);
      return decisions::i18n_text("shell", "quota_body_no_time", {{"brand", std::string(kBrand)}}, locale);
    }
    const auto waiting = std::ranges::find(s.waiting, *session, &WaitingSession::session);
    if (waiting != s.waiting.end())
      if (const std::string_view question = text::trim(waiting->question); !question.empty())
        return money_word("activity_waiting_on", locale, {{"question", std::string(question)}});
    if (current) return *current;
    return money_word("activity_starting", locale);
  }
  if (in.open_questions > 0) {
    if (current) return *current;
    return decisions::plural_count_text("money", "activity_waiting_answers",
                                        static_cast<std::int64_t>(in.open_questions), {}, locale);
  }
  // No question is open by this point, hence the literal 0.
  if (decisions::round_is_moving(in.round.status, 0))
    return money_word(
        in.round.status == "waiting-on-you" ? "activity_stopped_after_answer" : "activity_stopped", locale);
  return money_word("activity_idle", locale);
}

json catch_up_card(const CatchUp& offer, const decisions::UiLocale& locale) {
  std::string sentence;
  const auto add = [&](std::string_view piece) {
    if (!sentence.empty()) sentence += ' ';
    sentence += piece;
  };
  // Reshape sentences come before fetch ones whatever their order in the skill text, and a change
  // without a text of its own adds nothing.
  for (const auto* changes : {&offer.reshape, &offer.fetch})
    for (const SkillChange& change : *changes)
      if (auto text = catch_up_item_text(locale, change.id)) add(*text);
  const bool reshape = !offer.reshape.empty(), fetch = !offer.fetch.empty();
  add(money_word(reshape && !fetch   ? "catch_up_reshape"
                 : fetch && !reshape ? "catch_up_fetch"
                                     : "catch_up_both",
                 locale));
  add(money_word("catch_up_until", locale));
  return {{"release", offer.release}, {"sentence", std::move(sentence)}, {"reports_only", reshape && fetch}};
}

}  // namespace

json home_activity(const HomeInputs& in) {
  const bool reachable = in.demo || in.sessions.has_value();
  const std::optional<std::string> session =
      in.sessions && !in.demo ? running_money_round(*in.sessions) : std::nullopt;
  std::optional<std::string> current = decisions::front_matter_key_values(in.round_text, "current_activity");
  if (current) {
    current = std::string(text::trim(*current));
    // Blank words count as none, so activity_line falls through to its other texts.
    if (current->empty()) current.reset();
  }
  // Zero counts and 90 does not; a negative age, as after the clock went back, is refused too.
  const bool just_handed_over =
      in.since_handover && *in.since_handover >= 0 && *in.since_handover < kStartingSeconds;
  const bool has_written = in.report_text.has_value() || !in.period_rows.empty();

  bool starting = false;
  // With the service unreachable, a running session cannot be seen, so having nothing written is
  // enough to count as starting.
  if (!in.demo) starting = reachable ? just_handed_over && !session && !has_written : !has_written;
  const auto blank = [](std::string_view text) { return text::trim(text).empty(); };
  // An absent status differs from both words, so it does not rule out a first day.
  const bool first_day = !starting && !has_written && in.open_questions == 0 && !session &&
                         blank(in.bills_text) && in.holdings_dates.empty() && blank(in.debts_text) &&
                         in.round.status != "waiting-on-you" && in.round.status != "running";

  json card = nullptr;
  bool put_off = false;
  if (!in.demo) {
    CatchUpSources sources{in.skill_text, std::nullopt, {}};
    if (!in.round_text.empty()) sources.round = in.round_text;
    for (const auto& [stem, text] : in.asks)
      if (decisions::front_matter_key_values(text, "verb") == "catch up") sources.asks.push_back(text);
    const bool busy = session || !reachable || just_handed_over;
    if (has_written && !busy) {
      // When nothing is offered, the search runs again with no release put off; a hit then means
      // the put-off list alone hid the offer.
      if (auto offer = catch_up_from(sources, in.put_off))
        card = catch_up_card(*offer, in.locale);
      else
        put_off = catch_up_from(sources, {}).has_value();
    }
  }
  return {{"reachable", reachable},
          {"running", session.has_value()},
          {"activity", activity_line(in, session, current)},
          {"starting", starting},
          {"first_day", first_day},
          {"button",
           money_word(decisions::round_is_moving(in.round.status, in.open_questions) ? "button_carry_on"
                                                                                     : "button_another_look",
                      in.locale)},
          {"catch_up", std::move(card)},
          {"catch_up_put_off", put_off}};
}

}  // namespace tavrin::desktop::money
