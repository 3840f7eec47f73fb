/*
 * Works out what the page offers for sending the letter and how far the sending has got.
 * fill_send_fields derives the stage and wording from the view's status and attachments, and
 * builds the panel when the letter is open for sending. For that panel it has letter_whereabouts
 * read the correspondence log, then picks the matching line of text. send_panel_json writes a
 * finished panel out as JSON. No state is kept between calls.
 */
#include "vault/send_panel.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/letters/correspondence_log.h"
#include "text/case.h"
#include "text/trim.h"
#include "vault/period_view.h"

namespace tavrin::desktop::vault {

namespace {

using Json = nlohmann::ordered_json;
using decisions::CorrespondenceEntry;
using decisions::CorrespondenceSpeaker;

constexpr std::string_view kLetterSoFar = "The letter, so far";
constexpr std::string_view kSteerWriting = "Ask me anything about this, or tell me something…";
constexpr std::string_view kSteerAfter = "Paste anything else they say, or just tell me something…";

// Ties text lookups to one locale for the length of a fill. It holds a reference, so it must not
// outlive the locale it was given.
struct Texts {
  const decisions::UiLocale& locale;
  std::string operator()(std::string_view key, std::vector<decisions::PlaceholderPair> args = {}) const {
    return decisions::i18n_text_or_marker("kovrix", key, args, locale);
  }
  // The "<key>_one" / "<key>_other" family for `count`, {count} in plain digits.
  std::string counted(std::string_view key, std::size_t count) const {
    const std::vector<decisions::PlaceholderPair> args{{"count", std::to_string(count)}};
    // When the lookup finds nothing, a marker made from the key takes its place, so the field is
    // still filled.
    return decisions::i18n_text_with_args("kovrix", key, args, locale)
        .value_or(decisions::missing_text_marker("kovrix", key));
  }
};

// The entry's own words: its lines that are not quotes.
std::string entry_words(const CorrespondenceEntry& entry) {
  std::string out;
  std::string_view rest = entry.text;
  while (true) {
    const auto end = rest.find('\n');
    // On the last line end is npos and substr takes all that remains, so that line is handled
    // before the loop breaks. For "> old\nyes\n" the quote is skipped, "yes" is kept, and the
    // newline added for the empty last line is trimmed off.
    const std::string_view line = rest.substr(0, end);
    if (!line.starts_with('>')) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::string(text::trim(out));
}

}  // namespace

// Any status besides these three, an empty one included, counts as "working".
std::string_view stage_word(std::string_view status) {
  const std::string lowered = text::to_lower(status);
  if (lowered == "review") return "ready_to_send";
  if (lowered == "sent") return "sent";
  if (lowered == "done") return "filed";
  return "working";
}

// Outcomes are tried in order of weight. While the status is not yet sent or done, a sent entry in
// the log wins over any request. Otherwise the newest request decides: with a later reply the
// result carries that reply as last_note, without one it is asked. If there is no request, the
// default Whereabouts is returned.
Whereabouts letter_whereabouts(std::string_view status, std::string_view log) {
  const std::vector<CorrespondenceEntry> entries = decisions::parse_correspondence_log(log);
  const std::string lowered = text::to_lower(status);
  Whereabouts w;
  if (lowered != "sent" && lowered != "done" && decisions::correspondence_last_sent(entries)) {
    // The result is dereferenced without a check against rend(), so correspondence_last_sent and
    // correspondence_entry_is_sent must agree on what counts as sent.
    const auto sent = std::find_if(entries.rbegin(), entries.rend(), [](const CorrespondenceEntry& e) {
      return decisions::correspondence_entry_is_sent(e.kind);
    });
    w.kind = Whereabouts::Kind::kovrix_says_sent;
    w.at = sent->when;
    w.line = decisions::correspondence_entry_body(sent->text);
    return w;
  }
  // The person's newest request; what the assistant said after it tells whether it went wrong.
  auto request = entries.rend();
  bool send_for_me = false;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (decisions::correspondence_speaker(e->kind) != CorrespondenceSpeaker::user) continue;
    const std::string words = entry_words(*e);
    // The match is exact once quotes and outer space are gone. A request with a word added is
    // passed over and the search goes on to older entries.
    if (words == kSetUpRequest || words == kSendForMeRequest) {
      request = e;
      send_for_me = words == kSendForMeRequest;
      break;
    }
  }
  if (request == entries.rend()) return w;
  // Walks from the newest entry back to the request, without reaching it, so the first match is
  // the latest reply. With a request followed by replies A and B, the note is B.
  for (auto e = entries.rbegin(); e != request; ++e) {
    if (decisions::correspondence_speaker(e->kind) != CorrespondenceSpeaker::other) continue;
    w.last_note = decisions::correspondence_entry_body(e->text);
    return w;
  }
  w.kind = Whereabouts::Kind::asked;
  w.send_for_me = send_for_me;
  return w;
}

// Reads status, attachments and recipient_word, so those must be set on the view before this call.
void fill_send_fields(PeriodView& view, std::string_view log, const decisions::UiLocale& locale) {
  view.stage = std::string(stage_word(view.status));
  const bool writing = view.stage == "working" || view.stage == "ready_to_send";
  view.eyebrow = writing ? std::optional<std::string>(kLetterSoFar) : std::nullopt;
  view.steer_placeholder = std::string(writing ? kSteerWriting : kSteerAfter);

  const auto files = static_cast<std::size_t>(std::ranges::count_if(
      view.attachments, [](const AttachmentEntry& a) { return a.filename.has_value(); }));
  const auto missing = static_cast<std::size_t>(std::ranges::count_if(
      view.attachments, [](const AttachmentEntry& a) { return a.waiting_for.has_value(); }));
  const std::string lowered = text::to_lower(view.status);
  // Review opens the panel whatever the attachments say. Any other status short of sent or done
  // needs at least one file and nothing awaited: "running" with 2 files opens, but with 2 files
  // and 1 still awaited it stays closed.
  const bool open =
      lowered == "review" || (lowered != "sent" && lowered != "done" && files > 0 && missing == 0);
  // Cleared before the early return, so a view filled a second time does not keep the panel of an
  // earlier status.
  view.ready_line.reset();
  view.ready_note.reset();
  view.send.reset();
  if (!open) return;

  const Texts t{locale};
  // Something can be missing here in review alone, since the other way in requires missing to be
  // 0.
  view.ready_line = missing > 0 ? t.counted("send_ready_grey", missing) : t("send_ready_clean");
  if (missing > 0) view.ready_note = t("send_ready_note");

  SendPanel p;
  const std::string_view word = text::trim(view.recipient_word);
  p.heading =
      word.empty() ? t("send_heading_default") : t("send_heading", {{"recipient", std::string(word)}});
  p.set_up_title = t("send_let_me_title");
  p.set_up_badge = t("send_let_me_badge");
  p.set_up_body = t("send_let_me_body");
  p.set_up_button = t("send_set_it_up");
  // These are the same constants letter_whereabouts compares the person's entries with. If the
  // wording changes, requests already in a log no longer match.
  p.set_up_request = std::string(kSetUpRequest);
  p.send_for_me_button = t("send_for_me");
  p.send_for_me_request = std::string(kSendForMeRequest);
  p.send_for_me_note = t("send_for_me_note");
  p.by_hand_title = t("send_by_hand_title");
  p.by_hand_lead = t("send_by_hand_lead");
  // The fourth step stays even without files; its title then comes from "send_move_files_none" and
  // its body gets a count of 0.
  p.steps = {
      {t("send_move_address_title"), t("send_move_address_body"), "address", {t("send_move_address_button")}},
      {t("send_move_subject_title"), t("send_move_subject_body"), "subject", {t("send_move_subject_button")}},
      {t("send_move_letter_title"),
       t("send_move_letter_body"),
       "letter",
       {t("send_move_letter_button"), t("send_move_letter_plain_button")}},
      {files > 0 ? t.counted("send_move_files", files) : t("send_move_files_none"),
       t("send_move_files_body", {{"count", std::to_string(files)}}),
       "files",
       {t("send_move_files_button")}},
  };
  p.mail_note = t("send_mail_app_note");
  p.mail_button = t("send_mail_app_button");
  p.sent_label = t("send_sent_it");
  p.sent_pending_label = t("send_sent_it_pending");
  p.sent_note = t("send_sent_it_note");
  p.confirm_label = t("send_confirm_sent");
  // Must come before the switch, which picks its text from the result. The panel is not built for
  // sent or done, so here a sent entry in the log always takes precedence.
  p.whereabouts = letter_whereabouts(view.status, log);
  switch (p.whereabouts.kind) {
    case Whereabouts::Kind::asked:
      p.whereabouts_line = t(p.whereabouts.send_for_me ? "send_where_sending" : "send_where_setting_up");
      break;
    case Whereabouts::Kind::kovrix_says_sent:
      p.whereabouts_line = t("send_where_kovrix_sent");
      break;
    case Whereabouts::Kind::not_sent:
      p.whereabouts_line = p.whereabouts.last_note
                               ? t("send_where_not_sent_note", {{"note", *p.whereabouts.last_note}})
                               : t("send_where_not_sent");
      break;
  }
  // Stored once complete, so view.send is either empty or a full panel.
  view.send = std::move(p);
}

std::string send_panel_json(const SendPanel& p) {
  Json steps = Json::array();
  for (const SendStep& s : p.steps) {
    Json step;
    step["title"] = s.title;
    step["body"] = s.body;
    step["act"] = s.act;
    // Becomes a JSON array even when the step has a single button.
    step["buttons"] = s.buttons;
    steps.push_back(std::move(step));
  }
  Json where;
  const Whereabouts& w = p.whereabouts;
  // Each kind writes its own set of keys, so a reader has to look at "kind" before expecting any
  // of the others.
  switch (w.kind) {
    case Whereabouts::Kind::not_sent:
      where["kind"] = "not_sent";
      where["last_note"] = w.last_note ? Json(*w.last_note) : Json(nullptr);
      break;
    case Whereabouts::Kind::asked:
      where["kind"] = "asked";
      where["send_for_me"] = w.send_for_me;
      break;
    case Whereabouts::Kind::kovrix_says_sent:
      where["kind"] = "kovrix_says_sent";
      where["at"] = w.at ? Json(*w.at) : Json(nullptr);
      where["line"] = w.line;
      break;
  }
  Json j;
  j["heading"] = p.heading;
  j["set_up_title"] = p.set_up_title;
  j["set_up_badge"] = p.set_up_badge;
  j["set_up_body"] = p.set_up_body;
  j["set_up_button"] = p.set_up_button;
  j["set_up_request"] = p.set_up_request;
  j["send_for_me_button"] = p.send_for_me_button;
  j["send_for_me_request"] = p.send_for_me_request;
  j["send_for_me_note"] = p.send_for_me_note;
  j["by_hand_title"] = p.by_hand_title;
  j["by_hand_lead"] = p.by_hand_lead;
  j["steps"] = std::move(steps);
  j["mail_note"] = p.mail_note;
  j["mail_button"] = p.mail_button;
  j["sent_label"] = p.sent_label;
  j["sent_pending_label"] = p.sent_pending_label;
  j["sent_note"] = p.sent_note;
  j["confirm_label"] = p.confirm_label;
  j["whereabouts"] = std::move(where);
  j["whereabouts_line"] = p.whereabouts_line;
  return codec::dump_json(j);
}

}  // namespace tavrin::desktop::vault
