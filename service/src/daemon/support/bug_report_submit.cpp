/*
 * Sends a problem report only once the person's stamp has matched, is recent enough and has been
 * marked as used. The checks run in that order, and the first to fail ends the request with its
 * reason before any payload is built. The stamp is spent before sending, so a repeat of the same
 * request finds it used even while the first is still under way. A send that does not report
 * success gives the stamp back.
 */
#include "daemon/support/bug_report_submit.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/log.h"
#include "client/person_stamp.h"
#include "daemon/routes/migration_bodies.h"
#include "daemon/support/bug_report.h"
#include "decisions/money_round/bills.h"
#include "decisions/problem_report/report_stamp.h"
#include "services/maker_endpoint/maker_endpoint.h"
#include "text/trim.h"
#include "time/civil.h"
#include "utils/spent_person_oks.h"

namespace tavrin::daemon::support {

using json = nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::support::bug_report";

json refusal(std::string_view reason, std::string error) {
  return json{{"error", std::move(error)}, {"ok", false}, {"reason", reason}};
}

json send_report(const server::BugReportBody& body) {
  // A description of nothing but blanks becomes kNoDescription, while a blank email address
  // becomes no address at all.
  const std::string description =
      text::non_empty_trimmed(body.description.value_or("")).value_or(std::string(kNoDescription));
  auto payload = build_bug_report_payload(
      description, text::non_empty_trimmed(body.reporter_email.value_or("")), body.screenshot_jpeg_base64);
  if (!payload) return json{{"error", payload.error().to_string()}, {"ok", false}};
  services::bug_report_add_metadata(*payload,
                                    {text::non_empty_trimmed(body.report_ref.value_or("")), std::nullopt});
  // One serialisation: the bytes signed are the bytes sent.
  std::string text;
  // dump() throws on a string that is not valid UTF-8. Caught here, it becomes an answer with ok
  // false, so submit_bug_report still gets to return the spent OK.
  try {
    text = payload->dump();
  } catch (const json::exception& e) {
    return json{{"error", fmt::format("serialize: {}", e.what())}, {"ok", false}};
  }
  return services::send_bug_report(services::load_bug_report_endpoint(), text);
}

}  // namespace

json submit_bug_report(const server::BugReportBody& body) {
  const std::string stamp = body.stamp.value_or("");
  // The stamp is checked over the values as they arrived; send_report trims them only afterwards.
  const decisions::ReportOk ok{body.approved_at.value_or(""), body.description, body.reporter_email,
                               body.screenshot_jpeg_base64, body.report_ref};
  // The key is only asked for when there is a stamp to check.
  if (ok.approved_at.empty() || stamp.empty() ||
      !client::person_stamp_matches(decisions::report_ok_stamp_text(ok), stamp)) {
    TV_WARN(kLog, "bug report refused: the person's stamp did not verify");
    return refusal("unapproved", "The person's OK for this report did not verify.");
  }
  if (decisions::person_ok_expired(ok.approved_at, timefmt::now().seconds)) {
    TV_WARN(kLog, "bug report refused: its OK is older than {} days", decisions::kPersonOkStandsDays);
    return refusal("expired",
                   fmt::format("The person's OK for this report is older than {} days; send it again.",
                               decisions::kPersonOkStandsDays));
  }
  auto spent = utils::spend_person_oks({stamp});
  if (!spent) {
    TV_WARN(kLog, "bug report refused: {}", spent.error().to_string());
    return refusal("unrecorded",
                   "The person's OK could not be recorded as used: " + spent.error().to_string());
  }
  if (spent->empty()) {
    TV_WARN(kLog, "bug report refused: its OK was used already");
    return refusal("spent", "This report was sent already: the person's OK for it is used.");
  }
  json answer = send_report(body);
  const auto sent = answer.find("ok");
  // An ok that is missing, not a boolean or false counts as not sent. If the return fails too,
  // that is only logged, and the caller still gets the sending's own answer.
  if (sent == answer.end() || !sent->is_boolean() || !sent->get<bool>())
    if (auto back = utils::return_person_oks({stamp}); !back)
      TV_WARN(kLog, "bug report: the OK of a report that did not go stays used: {}",
              back.error().to_string());
  return answer;
}

}  // namespace tavrin::daemon::support
