/*
 * Builds the JSON object shown once a letter has gone out, from the correspondence log, the period
 * view and the caller's clock. after_json parses the log once and works from that list: the first
 * sent entry dates the letter and tells how it went, while the last one times the follow-up. Parts
 * that don't apply stay null, so the set of keys doesn't change from view to view. The current
 * time comes in as an argument and nothing is kept between calls.
 */
#include "vault/letter_after.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_text_sink.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/letters/correspondence_log.h"
#include "decisions/letters/letter_draft.h"
#include "decisions/period_close/period_label.h"
#include "text/case.h"
#include "text/number_text.h"
#include "text/trim.h"
#include "time/rfc3339.h"
#include "vault/period_view.h"

namespace tavrin::desktop::vault {

namespace {

using json = nlohmann::json;
using decisions::CorrespondenceEntry;
using decisions::CorrespondenceSpeaker;

// The cut starts at eight entries but leaves six, so it hides at least two: 7 entries are shown in
// full, 8 show 6 and hide 2.
constexpr std::size_t kThreadLong = 8;
constexpr std::size_t kThreadShown = 6;

json thread_entry(const CorrespondenceEntry& e) {
  json out;
  out["day"] =
      e.when ? codec::text_or_null<json>(decisions::correspondence_when_label(*e.when)) : json(nullptr);
  out["line"] = decisions::correspondence_entry_body(e.text);
  // A sent letter and a pasted reply share the voice "accountant", so the attribution is what
  // tells them apart. In the last group a kind such as "Checked" is passed on as written; "note",
  // in whatever letter case, becomes "me".
  switch (decisions::correspondence_speaker(e.kind)) {
    case CorrespondenceSpeaker::user:
      out["attribution"] = "you";
      out["voice"] = "user";
      break;
    case CorrespondenceSpeaker::exchange:
      out["attribution"] = decisions::correspondence_is_reply(e.kind) ? "you pasted their reply in" : "sent";
      out["voice"] = "accountant";
      break;
    case CorrespondenceSpeaker::other:
      out["attribution"] = text::to_lower(e.kind) == "note" ? std::string("me") : e.kind;
      out["voice"] = "agent";
      break;
  }
  return out;
}

// An empty time counts as no time, so callers have one test to make before they fall back.
std::optional<std::string> when_of(const CorrespondenceEntry& e) {
  if (e.when && !e.when->empty()) return e.when;
  return std::nullopt;
}

// The first blank-separated word of the firm's readable name.
std::string addressee_word(std::string_view recipient) {
  const auto name = decisions::person_display_name(recipient);
  if (!name) return "Your accountant";
  const std::string_view n = *name;
  // "Ledger Partners" gives "Ledger". A name without a blank makes find return npos, and substr
  // then keeps it whole.
  return std::string(n.substr(0, n.find(' ')));
}

}  // namespace

std::string after_json(const PeriodView& view, std::string_view log, std::int64_t now,
                       const decisions::UiLocale& locale) {
  const std::vector<CorrespondenceEntry> entries = decisions::parse_correspondence_log(log);
  const auto is_sent = [](const CorrespondenceEntry& e) {
    return decisions::correspondence_entry_is_sent(e.kind);
  };
  const auto first_sent = std::ranges::find_if(entries, is_sent);
  // Searched from the back, so a letter sent twice is followed up from its latest sending.
  const auto last_sent = std::find_if(entries.rbegin(), entries.rend(), is_sent);

  std::optional<std::string> sent_at;
  if (first_sent != entries.end()) sent_at = when_of(*first_sent);
  // The run's own time stands in when the first sent entry is missing or undated. A time that is
  // present but doesn't parse is not replaced: sent_secs stays empty and the silence counts as
  // unsettled.
  if (!sent_at && !view.updated_at.empty()) sent_at = view.updated_at;
  const std::optional<std::int64_t> sent_secs =
      sent_at ? timefmt::parse_rfc3339_secs(*sent_at) : std::nullopt;
  const bool settled = sent_secs && now >= *sent_secs + kSettledSecs;

  // This index is also the number of hidden entries: with 9 entries it is 3, and the thread starts
  // at the fourth.
  const std::size_t from = entries.size() >= kThreadLong ? entries.size() - kThreadShown : 0;
  json thread = json::array();
  for (std::size_t i = from; i < entries.size(); ++i) thread.push_back(thread_entry(entries[i]));

  const std::string short_label = decisions::period_display_label(view.period, true);
  const std::size_t missing = static_cast<std::size_t>(std::ranges::count_if(
      view.attachments, [](const AttachmentEntry& a) { return a.waiting_for.has_value(); }));
  std::string lead = short_label + "'s done.";
  if (missing == 0)
    lead += " Everything has a document behind it.";
  else
    lead += fmt::format(
        " Everything has a document behind it except {} transaction{} — flagged as missing rather than "
        "guessed at.",
        text::group_thousands(std::uint64_t{missing}), missing == 1 ? "" : "s");

  const auto sent_day = sent_at ? decisions::correspondence_when_label(*sent_at) : std::nullopt;
  json how = nullptr;
  if (first_sent != entries.end()) {
    const std::string body = decisions::correspondence_entry_body(first_sent->text);
    // The stock text tells nothing about how it went, so it leaves null, as an empty body does.
    if (!body.empty() && body != "Marked as sent.") how = body;
  }

  json follow_up = nullptr;
  if (view.status == "sent" && decisions::correspondence_last_sent(entries) && last_sent != entries.rend()) {
    const auto at = when_of(*last_sent);
    const auto secs = at ? timefmt::parse_rfc3339_secs(*at) : std::nullopt;
    // A sending time later than now gives a negative gap, and so no follow-up.
    if (secs && now - *secs >= kFollowUpSecs) {
      follow_up["ask"] = "Ask if it arrived";
      // Whole days, rounded down: 691260 seconds is 8 days and a minute and gives 8. The check
      // above keeps the number at 7 or more, so the plural fits.
      follow_up["body"] = fmt::format(
          "You sent it {} days ago, and nothing has come back. Mail can go missing without a bounce.",
          (now - *secs) / 86400);
      follow_up["have_it"] = "They have it";
      follow_up["title"] = decisions::not_arrived_line(addressee_word(view.recipient), short_label);
    }
  }

  json finished = nullptr;
  // Goes by stage, not status, so a filed period isn't asked about again.
  if (view.stage == "sent") {
    const std::string_view word = text::trim(view.recipient_word);
    finished["activity"] = fmt::format("Books closed — {} satisfied", word.empty() ? "accountant" : word);
    finished["body"] = "Only you can say so — I never close a month myself.";
    finished["button"] = "Yes, that's filed";
    finished["title"] = fmt::format("Is {} finished?", short_label);
  }

  // nlohmann::json sorts object keys itself, so the order of these assignments doesn't shape the
  // output.
  json out;
  out["empty_hint"] = decisions::i18n_text_or_marker("kovrix", "send_thread_hint", {}, locale);
  out["empty_line"] = decisions::i18n_text_or_marker(
      "kovrix", settled ? "send_thread_settled" : "send_thread_nothing_yet", {}, locale);
  out["finished"] = std::move(finished);
  out["follow_up"] = std::move(follow_up);
  out["how_it_went"] = std::move(how);
  out["lead"] = std::move(lead);
  out["sent_row"] = sent_day ? "the letter you sent, " + *sent_day : std::string("the letter you sent");
  out["thread"] = std::move(thread);
  out["thread_heading"] = "Since you sent it";
  out["thread_hidden"] = from;
  return codec::dump_json(out);
}

}  // namespace tavrin::desktop::vault
