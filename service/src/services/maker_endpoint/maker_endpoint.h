// What goes to the maker's endpoints, problem reports and favours: the installation's endpoint
// and signing key, a report's references in its metadata, the signature over the timestamp and
// the very bytes sent, the signed POST, the endpoint's answer read as text, and a serialised
// report's sending with its answer object. Blocking (files, the network).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::services {

// The edition that reports and favours come from, as the maker tells them apart.
inline constexpr std::string_view kAppBrand = "quobel";
// What a preview shows in place of a description not written yet.
inline constexpr std::string_view kPreviewDescription =
    "(preview \u2014 fill in your description before submitting)";
inline constexpr std::string_view kBugReportSettingsFile = "bug-report.json";
inline constexpr std::string_view kBugReportsPath = "/api/bug-reports";
// Where a favour the person agreed to give goes, signed like a report.
inline constexpr std::string_view kUserMessagesPath = "/api/user-messages";
inline constexpr std::size_t kSigningKeyLength = 64;
// A report that has not gone through by then counts as not reached, so the dialog never waits on
// a connection that stalls.
inline constexpr std::chrono::milliseconds kSubmitTimeLimit{60'000};

// Where reports go and what signs them: settings of this installation, kept out of the vault's
// configuration (agents read the vault) and out of the environment (agents inherit it). Neither
// is ever logged, shown or sent.
struct BugReportEndpoint {
  std::string origin;       // "https://host[:port]" (plain http only to this machine), no final "/"
  std::string signing_key;  // 64 hexadecimal digits, used as they are written, as 64 bytes
};

// The settings in `file`, a private JSON object {"endpoint", "signing_key"}. Fails with "no
// bug-report endpoint is configured" when there is no file; with a text naming the file and what
// is wrong otherwise (readable by others, not a private regular file, not an object, no https
// origin, a key that is not 64 hexadecimal digits), never with either value.
Result<BugReportEndpoint> read_bug_report_endpoint(const std::filesystem::path& file);
// read_bug_report_endpoint of "bug-report.json" in the product's configuration folder.
Result<BugReportEndpoint> load_bug_report_endpoint();

// The references a report carries in its metadata: its own, and the report it follows up.
struct BugReportMetadataRefs {
  std::optional<std::string> report_ref;
  std::optional<std::string> follows_report;
};
// Sets each given reference in the payload's `metadata` object, replacing an earlier value;
// nothing when `metadata` is missing or not an object.
void bug_report_add_metadata(nlohmann::json& payload, const BugReportMetadataRefs& refs);

// Whole milliseconds since 1970 at `at`; 0 before 1970.
std::uint64_t bug_report_timestamp_ms(std::chrono::system_clock::time_point at);
// HMAC-SHA256 under `signing_key` (its characters as bytes) of "<timestamp digits>.<body>", as 64
// lower-case hexadecimal digits.
std::string bug_report_signature(std::string_view signing_key, std::uint64_t timestamp,
                                 std::string_view body);

// The endpoint's answer: its status and its body read as text.
struct SignedPostAnswer {
  long status = 0;
  std::string text;
};
// POSTs `body` as JSON to the endpoint's origin joined with `path`, signed now, with
// X-Bug-Report-Signature and X-Bug-Report-Timestamp; no redirect is followed and the whole
// exchange ends after `limit`. Fails with the transport's error text.
Result<SignedPostAnswer> post_signed_json(const BugReportEndpoint& endpoint, std::string_view path,
                                          const std::string& body, std::chrono::milliseconds limit);

// A reply body as text: a leading byte-order mark (UTF-8, UTF-16LE, UTF-16BE) decides the
// encoding and is dropped; else the charset that `content_type` names; else UTF-8. Ill-formed
// input and an unknown charset never fail: bad sequences become U+FFFD, an unknown charset reads
// as UTF-8.
std::string decode_reply_text(std::string_view bytes, std::string_view content_type);

// The serialised report sent to the endpoint, as the submit route and the submit tool answer: {ok, status,
// response} for a 2xx answer, {error "server returned <status>: <text>", ok, status} for any
// other, {error "could not reach bug-report endpoint: <why>", ok} when it was not reached (no
// settings included). Refusals and transport errors are logged at error level.
nlohmann::json send_bug_report(const Result<BugReportEndpoint>& endpoint, const std::string& body,
                               std::chrono::milliseconds limit = kSubmitTimeLimit);

}  // namespace tavrin::services
