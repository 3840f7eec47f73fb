/*
 * Answers the page's problem-report commands with JSON text, or with an error in words the sheet
 * can show. Each handler reads its arguments, resolves the locale and leaves the shaping of the
 * reply to a function that needs no service or window. Nothing is kept between calls: a picture or
 * a report reference reaches a submission only as an argument from the page. A submission runs in
 * a fixed order: trim the words, build the body, stamp it, post it, and start a follow-up only
 * after the service has accepted the report.
 */
#include "desktop/report/problem_report.h"

#include <future>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/person_stamp.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/problem_report/follow_up_stamp.h"
#include "decisions/problem_report/report_stamp.h"
#include "decisions/wording/small_texts.h"
#include "desktop/app_log.h"
#include "desktop/daemon_http.h"
#include "desktop/screen_locale.h"
#include "desktop/shell.h"
#include "desktop/speech/voice.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "utils/base64.h"

namespace tavrin::desktop::report {

namespace {

using json = nlohmann::json;
using decisions::UiLocale;

constexpr std::string_view kLogTag = "bug-report";
// The commands' own words when the service says no without a reason.
constexpr std::string_view kNoPreview = "no preview";
constexpr std::string_view kHelperUnsaid = "the helper did not say why";
constexpr std::string_view kServerUnsaid = "the server did not say why";
// WebKit answers a snapshot in well under a second; a window that never does must not hold the
// sheet's worker for good.
constexpr std::chrono::seconds kPictureLimit{30};

// Looks only in the "shell" group of texts; a key of another group needs its own call, as the home
// screen's name does.
std::string shell_words(std::string_view key, const UiLocale& locale,
                        const std::vector<decisions::PlaceholderPair>& args = {}) {
  return decisions::i18n_text_or_marker("shell", key, args, locale);
}

// A member of the wrong type counts as missing: {"error":7} gives the fallback, where
// get<std::string>() on the number would throw.
std::string string_member_or(const json& reply, std::string_view member, std::string_view fallback) {
  if (reply.is_object())
    if (const auto it = reply.find(member); it != reply.end() && it->is_string())
      return it->get<std::string>();
  return std::string(fallback);
}

// Only the JSON boolean true is a yes. A missing "ok", the number 1 or the text "true" all count
// as a refusal.
bool ok_true(const json& reply) {
  if (!reply.is_object()) return false;
  const auto ok = reply.find("ok");
  return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

CommandResult problem_report_open(const CommandArgs& args, Shell&) {
  const std::string place = args.text("place");
  (void)args.text_opt("period");
  const std::optional<bool> answers = args.boolean_opt("answers");
  const UiLocale locale = resolve_ui_locale(args.text_opt("locale"));
  json view;
  view["context"] = problem_report_place_context(place, locale);
  view["note"] = shell_words("report_note_money", locale);
  view["offers_diagnosis"] = answers.value_or(false);
  view["offers_mic"] = voice_proven();
  return codec::dump_json(view);
}

CommandResult problem_report_preview(const CommandArgs& args, Shell&) {
  const std::optional<std::string> description = args.text_opt("description");
  // A failed fetch is handed on as it is; preview_view returns its error, so there is one error
  // path for the call and for the reply.
  auto view = preview_view(daemon_get_json("/bug-report/preview", kNoPreview), description);
  if (!view) return page_error(view.error());
  return codec::dump_json(*view);
}

CommandResult problem_report_screenshot(const CommandArgs& args, Shell& shell) {
  const UiLocale locale = resolve_ui_locale(args.text_opt("locale"));
  std::optional<std::string> jpeg = take_window_picture(shell, kPictureLimit);
  std::optional<std::string> encoded;
  // Empty bytes count as no picture. Encoded, they would give an empty text, which screenshot_view
  // would report as "attached".
  if (jpeg && !jpeg->empty())
    encoded = utils::base64_encode(*jpeg);
  else
    append_app_log(kLogTag, "screenshot: capture returned nothing");
  return codec::dump_json(screenshot_view(encoded, locale));
}

// What one submission needs after problem_report_submit has cleaned the arguments; submit and
// start_follow_up rely on that and check nothing of it again.
struct Submission {
  std::string words;  // trimmed, not empty
  std::string place;
  std::optional<std::string> email;
  std::optional<std::string> screenshot;
  std::optional<std::string> report_ref;
  bool follow_up = false;
  UiLocale locale;
};

// The follow-up never fails the command: the report itself has gone.
std::string start_follow_up(const Submission& s, const std::string& reference) {
  json body;
  body["screen"] = problem_report_screen_name(s.place, s.locale);
  body["follows_report"] = reference;
  body["prompt_preamble"] = s.words;
  std::string error;
  // The person ticked the follow-up here, so their app stamps it: the service starts none that an
  // agent asked for on its own.
  auto stamp = client::person_stamp(decisions::follow_up_ok_stamp_text(reference));
  if (!stamp) return shell_words("report_follow_up_failed", s.locale, {{"error", stamp.error().to_string()}});
  body["stamp"] = *stamp;
  auto posted = daemon_post_json_reply("/troubleshoot/follow-up", codec::dump_json(body), kHelperUnsaid);
  // Each failing branch fills `error`, and only the success branch returns from inside the chain.
  // Whatever reaches the last return has therefore failed and is worded as such.
  if (!posted) {
    error = posted.error().to_string();
  } else if (auto reply = codec::parse_json(*posted); !reply) {
    error = reply.error().to_string();
  } else if (ok_true(*reply)) {
    append_app_log(kLogTag, fmt::format("follow-up for {} started", reference));
    return shell_words("report_follow_up_started", s.locale);
  } else {
    error = string_member_or(*reply, "error", kHelperUnsaid);
    append_app_log(kLogTag, fmt::format("follow-up for {} did not start: {}", reference, error));
  }
  return shell_words("report_follow_up_failed", s.locale, {{"error", error}});
}

CommandResult submit(const Submission& s) {
  // Built once and used for both the body and the stamp, so the two can't differ. In English,
  // place "sessions" and the words "it froze" give "Reported from Sessions and Claude Code.", a
  // blank line, then "it froze".
  const std::string description = problem_report_place_context(s.place, s.locale) + "\n\n" + s.words;
  json body;
  body["description"] = description;
  if (s.report_ref) body["report_ref"] = *s.report_ref;
  if (s.email) body["reporter_email"] = *s.email;
  // The page sends the picture's text back as an argument, so its size is measured again here.
  // 900,000 characters still go; with 900,001 the report goes without the picture.
  const bool attached = s.screenshot && s.screenshot->size() <= kScreenshotTextCap;
  if (attached)
    body["screenshot_jpeg_base64"] = *s.screenshot;
  else if (s.screenshot)
    append_app_log(kLogTag, fmt::format("screenshot left out: {} characters", s.screenshot->size()));
  // The person pressed send here, so their app stamps exactly what goes: the service sends no
  // report with the logs on anyone else's word.
  const decisions::ReportOk ok{timefmt::utc_z_text(timefmt::now()), description, s.email,
                               attached ? s.screenshot : std::nullopt, s.report_ref};
  // `ok` must hold the same values as the body: a picture left out above is nullopt here too. A
  // field added to one and not to the other would make the stamp speak of something else than what
  // is sent.
  auto stamp = client::person_stamp(decisions::report_ok_stamp_text(ok));
  if (!stamp) {
    append_app_log(kLogTag, fmt::format("not stamped: {}", stamp.error().to_string()));
    return std::unexpected(submit_refusal_text(stamp.error().to_string()));
  }
  // The time comes from `ok`; a second call to now() could give a later one than the stamp was
  // made for.
  body["approved_at"] = ok.approved_at;
  body["stamp"] = *stamp;

  auto posted = daemon_post_json_reply("/bug-report/submit", codec::dump_json(body), kServerUnsaid);
  // A failed call or an unreadable reply keeps its own error text. Only a refusal in the reply
  // itself, or a failed stamp, is worded by submit_refusal_text.
  if (!posted) return page_error(posted.error());
  auto reply = codec::parse_json(*posted);
  if (!reply) return page_error(reply.error());
  if (!ok_true(*reply)) {
    const std::string reason = string_member_or(*reply, "error", kServerUnsaid);
    append_app_log(kLogTag, fmt::format("refused: {}", reason));
    return std::unexpected(submit_refusal_text(reason));
  }
  append_app_log(kLogTag, fmt::format("posted via the daemon ({} chars, screenshot: {})",
                                      text::char_count(description), attached ? "true" : "false"));

  json answer;
  // A follow-up has to name the report it follows, so a tick without a reference gets only the
  // thanks.
  answer["message"] = s.follow_up && s.report_ref ? start_follow_up(s, *s.report_ref)
                                                  : shell_words("report_sent_thanks", s.locale);
  // The follow-up is the configured engine's: its name is worded for it.
  adapt_view_to_agent_harness(answer, std::nullopt);
  return codec::dump_json(answer);
}

CommandResult problem_report_submit(const CommandArgs& args, Shell&) {
  const std::string description = args.text("description");
  Submission s;
  // An absent address is treated as an empty one, so both take the same path through the trimming;
  // the reference below is handled alike.
  s.email = text::non_empty_trimmed(args.text_opt("email").value_or(""));
  const std::optional<std::string> place = args.text_opt("place");
  (void)args.text_opt("period");
  s.screenshot = args.text_opt("screenshot");
  s.report_ref = text::non_empty_trimmed(args.text_opt("reportRef").value_or(""));
  const bool offered = args.boolean_opt("followUpOffered").value_or(false);
  const bool wanted = args.boolean_opt("followUp").value_or(false);
  const std::optional<std::string> locale = args.text_opt("locale");
  s.words = std::string(text::trim(description));
  // Checked on the trimmed words and before submit, so a text of blanks and line breaks is refused
  // without a stamp or a call to the service.
  if (s.words.empty())
    return std::unexpected(std::string("Say what went wrong, in as few words as you like."));
  s.locale = resolve_ui_locale(locale);
  s.place = place.value_or("home");
  // The tick counts only when the sheet also says that it offered the follow-up; "followUp" alone
  // starts nothing.
  s.follow_up = offered && wanted;
  return submit(s);
}

}  // namespace

std::string problem_report_screen_name(std::string_view place, const UiLocale& locale) {
  if (place == "engine") return fmt::format("the engine on {}", shell_words("sessions_title", locale));
  if (place == "account") return shell_words("account_title", locale);
  if (place == "sessions") return shell_words("sessions_title", locale);
  // Reached by every other place, an empty or unknown one too, so a new screen of the page is
  // reported as home until it gets a line above.
  return decisions::i18n_text_or_marker("money", "report_screen_home", {}, locale);
}

std::string problem_report_place_context(std::string_view place, const UiLocale& locale) {
  return shell_words("report_context_using", locale, {{"screen", problem_report_screen_name(place, locale)}});
}

Result<json> preview_view(const Result<std::string>& fetched, const std::optional<std::string>& description) {
  if (!fetched) return fail(fetched.error());
  auto reply = codec::parse_json(*fetched);
  if (!reply) return fail(std::move(reply.error()));
  // Comes before the look at "preview", so a refusal with a reason shows that reason; {"ok":false}
  // alone shows "no preview".
  if (!ok_true(*reply)) return fail(string_member_or(*reply, "error", kNoPreview));
  const auto found = reply->find("preview");
  if (found == reply->end() || found->is_null()) return fail(ErrorKind::not_found, std::string(kNoPreview));
  json preview = *found;
  // Must come before the items and the text are made, since both are built from this copy. An
  // empty description still replaces the service's, only an absent one leaves it. The is_object
  // check matters because a string key on an array would throw.
  if (description && preview.is_object()) preview["description"] = *description;
  json items = json::array();
  for (const decisions::ReportItem& item : decisions::report_preview_items(preview)) {
    json entry;
    entry["what"] = item.what;
    entry["detail"] = item.detail ? json(*item.detail) : json(nullptr);
    items.push_back(std::move(entry));
  }
  json view;
  view["text"] = codec::dump_json(preview, codec::JsonStyle::pretty);
  view["heading"] = "What will be sent";
  view["no_screenshot"] = "No picture of the app is attached.";
  view["items"] = std::move(items);
  return view;
}

json screenshot_view(const std::optional<std::string>& jpeg_base64, const UiLocale& locale) {
  json view;
  // Both members are set to null first, so every state answers with the same set of members and
  // the branches fill in only what differs.
  view["jpeg_base64"] = nullptr;
  view["line"] = nullptr;
  if (!jpeg_base64) {
    view["state"] = "capture_failed";
    view["line"] = shell_words("report_capture_failed", locale);
  } else if (jpeg_base64->size() > kScreenshotTextCap) {
    // The size is that of the Base64 text, not of the JPEG: the cap of 900,000 characters holds
    // 675,000 bytes of picture. The megabytes are decimal, so 1,234,567 characters read as 1.2.
    view["state"] = "too_large";
    view["line"] =
        shell_words("report_too_large", locale,
                    {{"mb", fmt::format("{:.1f}", static_cast<double>(jpeg_base64->size()) / 1'000'000.0)}});
  } else {
    view["state"] = "attached";
    view["jpeg_base64"] = *jpeg_base64;
  }
  // Reads the state set above, so it has to stay after the branches. Only an attached picture gets
  // the note that mentions one.
  view["note"] = shell_words(
      view["state"] == "attached" ? "report_note_with_screenshot_money" : "report_note_money", locale);
  return view;
}

std::optional<std::string> take_window_picture(Shell& shell, std::chrono::milliseconds limit) {
  // Shared with the callback, which may come after this worker stopped waiting.
  auto channel = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> answer = channel->get_future();
  // The callback may run inside this call or later on another thread. It must run at most once, as
  // a second set_value would throw. If it is dropped without being run, the wait still lasts the
  // whole limit, because `channel` here keeps the promise alive.
  shell.capture_window_jpeg(
      [channel](std::optional<std::string> jpeg) { channel->set_value(std::move(jpeg)); });
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

std::string submit_refusal_text(std::string_view reason) {
  // Lower case serves only the search; the reason is quoted as it came. "TIMESTAMP" matches, "time
  // stamp" with a blank does not.
  if (text::to_lower(reason).find("timestamp") != std::string::npos)
    return fmt::format(
        "This computer's clock is too far out for the server to accept the report ({}). Set the time "
        "automatically in "
        "your system settings and try again.",
        reason);
  return fmt::format("It did not send: {}", reason);
}

// The screenshot handler can block for the whole of kPictureLimit, so it must not run on the event
// loop that has to deliver the picture.
CommandTable problem_report_command_table() {
  return {
      {"problem_report_open", {Runs::task, problem_report_open}},
      {"problem_report_preview", {Runs::task, problem_report_preview}},
      {"problem_report_screenshot", {Runs::task, problem_report_screenshot}},
      {"problem_report_submit", {Runs::task, problem_report_submit}},
  };
}

}  // namespace tavrin::desktop::report
