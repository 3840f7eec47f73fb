/*
 * Turns a bug report request into a signed JSON payload and sends it. Optional texts are trimmed
 * first, then the payload is built, given its metadata, serialised once and passed to the endpoint
 * service. A failure to build or serialise comes back as an object with `ok` false and an `error`
 * text.
 */
#include "daemon/support/bug_report_submit.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "daemon/server/migration_bodies.h"
#include "daemon/support/bug_report.h"
#include "services/maker_endpoint/maker_endpoint.h"
#include "text/trim.h"

namespace tavrin::daemon::support {

using json = nlohmann::json;

namespace {

// Text that is empty after trimming counts as absent, so a blank description gets the default
// wording.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

json submit_bug_report(const server::BugReportBody& body) {
  const std::string description = trimmed_text(body.description).value_or(std::string(kNoDescription));
  auto payload =
      build_bug_report_payload(description, trimmed_text(body.reporter_email), body.screenshot_jpeg_base64);
  if (!payload) return json{{"error", payload.error().to_string()}, {"ok", false}};
  services::bug_report_add_metadata(*payload, {trimmed_text(body.report_ref), std::nullopt});
  // One serialisation: the bytes signed are the bytes sent.
  std::string text;
  try {
    // nlohmann's dump throws on text that is not valid UTF-8, and that must become an error answer
    // here.
    text = payload->dump();
  } catch (const json::exception& e) {
    return json{{"error", fmt::format("serialize: {}", e.what())}, {"ok", false}};
  }
  return services::send_bug_report(services::load_bug_report_endpoint(), text);
}

}  // namespace tavrin::daemon::support
