/*
 * Private settings are turned into a checked origin and key, and JSON bodies are posted to that
 * origin under an HMAC signature. The settings pass through file checks, JSON parsing and value
 * checks before a BugReportEndpoint exists. A post then stamps the time, signs it with the body,
 * sends both and decodes the reply to UTF-8. Sending a report folds a settings failure, a
 * transport failure and a non-2xx status into one JSON answer shape. No state is kept between
 * calls.
 */
#include "services/maker_endpoint/maker_endpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <memory>

#include "base/crypto.h"
#include "base/log.h"
#include "codec/json_read.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "text/utf8_append.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"
#include "utils/web/curl_web.h"
#include "utils/web/loopback_client.h"
#include "utils/web/web_address.h"

namespace tavrin::services {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::services::maker_endpoint";
// The settings are two short texts; anything much larger is not this file.
constexpr std::size_t kSettingsByteCap = 64 * 1024;
// More of an answer than this is not read: the endpoint's explanation fits well within it.
constexpr std::size_t kAnswerByteCap = 1024 * 1024;

// Callers pass a fixed phrase or a file error's text as `what`, so neither the endpoint nor the
// key appears in the message. The path goes through utf8_lossy because a file name need not be
// valid UTF-8.
Error settings_error(const fs::path& file, std::string_view what) {
  return Error(ErrorKind::invalid_input,
               fmt::format("the bug-report settings in {} {}", text::utf8_lossy(file.native()), what));
}

// Either letter case passes, and the key is not normalised afterwards. Since the signature uses
// the characters themselves, "AB" and "ab" sign differently.
bool is_hex_key(std::string_view key) {
  return key.size() == kSigningKeyLength &&
         key.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The origin of an address that may carry reports: https (or plain http to this machine), a
// host, and nothing after it but an optional "/".
std::optional<std::string> report_origin(std::string_view address) {
  if (!utils::https_or_loopback_http(address)) return std::nullopt;
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed || parsed->host().empty() || parsed->has_userinfo() || parsed->has_query() ||
      parsed->has_fragment())
    return std::nullopt;
  const auto path = parsed->encoded_path();
  if (!path.empty() && path != "/") return std::nullopt;
  std::string origin(address);
  // Request paths are appended directly and start with "/", so a slash kept here would produce
  // "//api/bug-reports".
  if (origin.ends_with('/')) origin.pop_back();
  return origin;
}

Result<std::string> read_private_file(const fs::path& file) {
  struct stat st {};
  auto fd = utils::file_io::open_regular_file(file, st);
  if (!fd) return fail(std::move(fd.error()));
  // 077 masks all group and other permission bits: mode 0640 leaves 040 and is refused, mode 0600
  // leaves 0 and passes.
  if ((st.st_mode & 077) != 0)
    return fail(settings_error(file, "may be read or changed by other users; make it private (mode 0600)"));
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd->get(), chunk, sizeof chunk);
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(settings_error(file, "cannot be read"));
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    // Tested after the append, so the buffer can pass the cap by at most one chunk of 4096 bytes
    // before the file is refused.
    if (bytes.size() > kSettingsByteCap) return fail(settings_error(file, "are too large"));
  }
  return bytes;
}

constexpr char32_t kReplacement = 0xFFFD;

// Expects the byte-order mark to be stripped already. Surrogate pairs are joined, and whatever
// cannot be paired becomes U+FFFD, so decoding never fails.
std::string utf16_lossy(std::string_view bytes, bool big_endian) {
  std::string out;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  // `i + 1 < size` guarantees a whole code unit; with an odd length the loop stops with i on the
  // last byte.
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    // `i + 3 < size` makes sure the second unit is complete before unit(i + 2) reads it.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // The extra step of 2 below skips the low half, which would otherwise be read again as
        // unpaired.
        text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A high surrogate without its partner uses up just its own unit, so the unit after it is
    // still decoded normally.
    text::append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  if (i < bytes.size()) text::append_utf8(out, kReplacement);  // half a code unit at the end
  return out;
}

// The charset parameter of a Content-Type value, unquoted; none when it names none or names it
// with characters no charset label has (the name goes to iconv).
std::optional<std::string> charset_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    const auto next = rest.find(';');
    const std::string_view param = text::trim(rest.substr(0, next));
    // Advanced before the `continue` below, or a parameter other than charset would loop forever.
    // `next` counts from the start of `rest`, hence at + 1 + next.
    at = next == std::string_view::npos ? next : at + 1 + next;
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || text::to_lower(text::trim(param.substr(0, eq))) != "charset")
      continue;
    std::string_view value = text::trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The first charset parameter decides: if its value is empty or malformed, later ones are not
    // tried.
    if (value.empty() ||
        value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.:") !=
            std::string_view::npos)
      return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

// Builds the answer without a `status` member, since no reply was received, and logs the same
// reason it returns.
json unreached(std::string_view why) {
  TV_ERROR(kLog, "Bug report transport error: {}", why);
  return json{{"error", fmt::format("could not reach bug-report endpoint: {}", why)}, {"ok", false}};
}

}  // namespace

Result<BugReportEndpoint> read_bug_report_endpoint(const fs::path& file) {
  auto bytes = read_private_file(file);
  if (!bytes) {
    // The kind is what lets a caller tell an absent file from a faulty one. invalid_input errors
    // pass through unchanged, and other kinds are wrapped so that the text names the file.
    if (bytes.error().is(ErrorKind::not_found))
      return fail(Error(ErrorKind::not_found, "no bug-report endpoint is configured"));
    if (bytes.error().is(ErrorKind::invalid_input)) return fail(std::move(bytes.error()));
    return fail(settings_error(file, "cannot be read: " + bytes.error().to_string()));
  }
  // The parser's message may quote the text it stopped at, which can be the key: none is kept.
  const json settings = codec::parse_json(*bytes).value_or(json());
  // A failed parse was replaced by a null value, so malformed JSON and valid JSON of another type,
  // such as an array, both end here.
  if (!settings.is_object()) return fail(settings_error(file, "are not a JSON object"));
  const auto endpoint = settings.find("endpoint");
  std::optional<std::string> origin;
  if (endpoint != settings.end() && endpoint->is_string())
    origin = report_origin(endpoint->get_ref<const std::string&>());
  if (!origin) return fail(settings_error(file, "name no https:// origin as `endpoint`"));
  const auto key = settings.find("signing_key");
  // The order matters: get_ref throws when the value is not a string, so is_string must be tested
  // before it.
  if (key == settings.end() || !key->is_string() || !is_hex_key(key->get_ref<const std::string&>()))
    return fail(settings_error(file, "hold no `signing_key` of 64 hexadecimal digits"));
  return BugReportEndpoint{std::move(*origin), key->get<std::string>()};
}

Result<BugReportEndpoint> load_bug_report_endpoint() {
  return read_bug_report_endpoint(utils::service_folders().product_config_dir() / kBugReportSettingsFile);
}

// Call this before serialising the payload, because the signature covers the serialised bytes. A
// reference that is not given leaves an existing value in place.
void bug_report_add_metadata(json& payload, const BugReportMetadataRefs& refs) {
  if (!payload.is_object()) return;
  const auto metadata = payload.find("metadata");
  if (metadata == payload.end() || !metadata->is_object()) return;
  if (refs.report_ref) (*metadata)["report_ref"] = *refs.report_ref;
  if (refs.follows_report) (*metadata)["follows_report"] = *refs.follows_report;
}

std::uint64_t bug_report_timestamp_ms(std::chrono::system_clock::time_point at) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // Without the clamp, a negative count would wrap to a huge unsigned number.
  return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

std::string bug_report_signature(std::string_view signing_key, std::uint64_t timestamp,
                                 std::string_view body) {
  // For timestamp 1700 and body {} the signed text is "1700.{}". The receiver needs the same
  // digits and the same body bytes to reproduce the signature.
  std::string message = std::to_string(timestamp);
  message += '.';
  message += body;
  return crypto::to_hex(crypto::hmac_sha256(signing_key, message));
}

std::string decode_reply_text(std::string_view bytes, std::string_view content_type) {
  // The marks are tested before the header, so they win over a charset that contradicts them.
  if (bytes.starts_with("\xEF\xBB\xBF")) return text::utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16_lossy(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf16_lossy(bytes.substr(2), true);
  if (const auto charset = charset_of(content_type)) {
    const std::string name = text::to_lower(*charset);
    // UTF-8 skips the converter and goes to the lossy reading below, which is also where a failed
    // conversion ends up.
    if (name != "utf-8" && name != "utf8")
      if (auto decoded = text::utf8_from_charset(bytes, *charset)) return std::move(*decoded);
  }
  return text::utf8_lossy(bytes);
}

Result<SignedPostAnswer> post_signed_json(const BugReportEndpoint& endpoint, std::string_view path,
                                          const std::string& body, std::chrono::milliseconds limit) {
  const std::string url = endpoint.origin + std::string(path);
  // Read once and used for both the signature and the header; two clock readings could differ by a
  // millisecond, and the signature would then not match the timestamp sent.
  const std::uint64_t timestamp = bug_report_timestamp_ms(std::chrono::system_clock::now());
  const std::string signature_header =
      "X-Bug-Report-Signature: " + bug_report_signature(endpoint.signing_key, timestamp, body);
  const std::string timestamp_header = "X-Bug-Report-Timestamp: " + std::to_string(timestamp);

  utils::WebLimits limits;  // no redirects: a signed report goes to its endpoint or nowhere
  limits.reply_cap = kAnswerByteCap;
  limits.total_timeout = limit;
  // "Expect:": the body goes at once, without waiting for 100 Continue.
  auto answer = utils::web_request(
      "POST", url, {"Content-Type: application/json", signature_header, timestamp_header, "Expect:"}, body,
      std::move(limits));
  if (!answer) {
    // A timeout keeps its own kind so callers can distinguish it; every other transport failure
    // becomes refused.
    const ErrorKind kind =
        answer.error().is(ErrorKind::timed_out) ? ErrorKind::timed_out : ErrorKind::refused;
    return fail(Error(kind, answer.error().to_string()));
  }
  return SignedPostAnswer{answer->status, decode_reply_text(answer->body, answer->content_type)};
}

json send_bug_report(const Result<BugReportEndpoint>& endpoint, const std::string& body,
                     std::chrono::milliseconds limit) {
  // Unusable settings are answered like an unreachable endpoint, and nothing is sent.
  if (!endpoint) return unreached(endpoint.error().to_string());
  auto answer = post_signed_json(*endpoint, kBugReportsPath, body, limit);
  if (!answer) return unreached(answer.error().to_string());
  // Redirects are not followed, so a 3xx status arrives here and counts as a rejection, with the
  // reply text included in the error.
  if (answer->status < 200 || answer->status > 299) {
    const std::string status = utils::http_status_text(static_cast<unsigned>(answer->status));
    TV_ERROR(kLog, "Bug report rejected by server ({}): {}", status, answer->text);
    return json{{"error", fmt::format("server returned {}: {}", status, answer->text)},
                {"ok", false},
                {"status", answer->status}};
  }
  return json{{"ok", true}, {"response", std::move(answer->text)}, {"status", answer->status}};
}

}  // namespace tavrin::services
