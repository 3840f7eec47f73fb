/*
 * Checks how bug reports are signed, stamped, given metadata and sent, how replies are decoded,
 * and how the settings holding the endpoint and key are read. Most tests walk a table of inputs
 * and expected results, so a new case is usually one more row. The settings tests share a fixture
 * that makes one file anew for each case and turns either outcome into a short string to compare.
 * The sending tests talk to real loopback sockets, so a refusal or a timeout comes from the
 * system's own network code.
 */
#include "services/maker_endpoint/maker_endpoint.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kTestKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(MakerEndpoint, SignaturesAreHmacSha256OverTheDigitsAFullStopAndTheBody) {
  // Expected values from an independent HMAC-SHA256 (Python's hmac module).
  struct Case {
    // Passed as hexadecimal text, not as the 32 bytes those digits could stand for.
    std::string key;
    std::uint64_t timestamp;
    std::string body;
    std::string signature;
  };
  const Case cases[] = {
      {kTestKey, 12, "{}", "9c8b426685c0e57fb2f96cae3886db57a199265be1c22a85bf809777f6753898"},
      {kTestKey, 1734270000123, "{\"description\":\"Re\u00e7u\"}",
       "88fae91dafe0a7a9d36aae6bb214a182e45063bb64a7fa193c694fdc9dbe154f"},
      {kTestKey, 0, "", "db29e52429df8eb566e7ed9dd574221809c2091c187162aa78dec283c93ffef9"},
      // The digits are bytes of the key as written, not decoded: upper case is another key.
      {std::string(64, 'F'), 12, "{}", "7c49db90cfc0dc906cc7702462fcbe3880cb3726647fbbaa47dd8c8f03a1c2c7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bug_report_signature(c.key, c.timestamp, c.body), c.signature) << c.body;
  // Compared with the first row, which has the same key and timestamp. One trailing space must
  // change the signature, so a body has to be signed as exactly the bytes that are sent, not as
  // equivalent JSON.
  EXPECT_NE(bug_report_signature(kTestKey, 12, "{} "), cases[0].signature);
}

TEST(MakerEndpoint, TimestampsAreWholeMillisecondsAndNeverBefore1970) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  // 1 s plus 999,999 µs is 1999.999 ms, and 1999 is expected: the fraction is cut off, not rounded
  // up to 2000.
  EXPECT_EQ(bug_report_timestamp_ms(epoch + seconds(1) + microseconds(999'999)), 1999u);
  EXPECT_EQ(bug_report_timestamp_ms(epoch + milliseconds(1734270000123)), 1734270000123u);
  // Five seconds before the epoch would be -5000 ms. The expected result is 0, not the huge number
  // that a negative count becomes when it wraps in an unsigned type.
  EXPECT_EQ(bug_report_timestamp_ms(epoch - seconds(5)), 0u);
}

TEST(MakerEndpoint, ReferencesGoIntoAnObjectMetadataOnly) {
  // `report_ref` starts with a value so that the rows can tell replacing it from leaving it alone.
  const json base = {{"description", "d"}, {"metadata", {{"arch", "x86_64"}, {"report_ref", "old"}}}};
  struct Case {
    json payload;
    // Filled in the order `report_ref`, then `follows_report`. An absent reference leaves its
    // member as it was: with only "r0" given second, `report_ref` stays "old".
    BugReportMetadataRefs refs;
    json after;
  };
  // The last three rows have nowhere to put a reference: metadata that is text, no metadata, and a
  // payload that is an array. Each must come back unchanged, so a missing metadata object is not
  // created.
  const Case cases[] = {
      {base, {}, base},
      {base,
       {"r1", std::nullopt},
       {{"description", "d"}, {"metadata", {{"arch", "x86_64"}, {"report_ref", "r1"}}}}},
      {base,
       {std::nullopt, "r0"},
       {{"description", "d"},
        {"metadata", {{"arch", "x86_64"}, {"follows_report", "r0"}, {"report_ref", "old"}}}}},
      {{{"metadata", "text"}}, {"r1", "r0"}, {{"metadata", "text"}}},
      {{{"description", "d"}}, {"r1", "r0"}, {{"description", "d"}}},
      {json::array(), {"r1", std::nullopt}, json::array()},
  };
  for (const auto& c : cases) {
    // The call edits its argument in place, so it gets a copy; the row's own payload is still
    // needed for the failure message.
    json payload = c.payload;
    bug_report_add_metadata(payload, c.refs);
    EXPECT_EQ(payload, c.after) << c.payload.dump();
  }
}

TEST(MakerEndpoint, RepliesAreDecodedByMarkThenCharsetThenAsUtf8) {
  struct Case {
    // Rows with NUL bytes give their length, because a string built from a bare literal would stop
    // at the first NUL. The literal split before "b" is needed too: a \x escape takes every
    // hexadecimal digit after it, so "\xE9b" would be read as one oversized escape.
    std::string bytes;
    std::string content_type;
    std::string text;
  };
  // The charset parameter is found whatever its case, quotes or surrounding spaces, and after
  // other parameters. The big-endian row holds the surrogate pair D83D DE00, which gives 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600. Bytes that cannot be decoded become U+FFFD and the text around
  // them is kept; an unknown charset falls back to UTF-8.
  const Case cases[] = {
      {"Re\xE7u", "text/plain; charset=ISO-8859-1", "Re\u00e7u"},
      {"Re\xE7u", "text/plain;charset=\"iso-8859-1\"", "Re\u00e7u"},
      {"Re\xE7u", "text/plain; format=flowed; Charset = latin1", "Re\u00e7u"},
      {"\xEF\xBB\xBFok \xC3\xA9", "text/plain; charset=iso-8859-1", "ok \u00e9"},  // the mark wins
      {std::string("\xFF\xFEh\0\xE9\0", 6), "", "h\u00e9"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "", "\U0001F600"},
      {std::string("\xFF\xFE\x00\xD8h", 5), "", "\uFFFD\uFFFD"},  // a lone surrogate, half a unit
      {"caf\xC3\xA9 \xFF", "application/json", "caf\u00e9 \uFFFD"},
      {"caf\xC3\xA9", "text/plain; charset=no-such-charset", "caf\u00e9"},
      {"caf\xC3\xA9", "text/plain; charset=../../evil", "caf\u00e9"},  // not a charset name
      {"a\xE9"
       "b",
       "text/plain; charset=us-ascii",
       "a\uFFFD"
       "b"},                                                                // a bad byte, then on
      {std::string("h\0x", 3), "text/plain; charset=UTF-16LE", "h\uFFFD"},  // cut short
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_reply_text(c.bytes, c.content_type), c.text) << c.content_type;
}

// Each test gets a new fixture object, and the settings file does not exist until `settings_with`
// first makes it.
class BugReportSettingsTest : public ::testing::Test {
 protected:
  fs::path settings_with(const std::string& text,
                         fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    // Made anew: a user who is not root cannot write over the read-only file of a case before.
    fs::remove(file_);
    tavrin::testing::write_file(file_, text);
    // Set after the write, since a mode without owner write would stop the write itself. It also
    // replaces the mode bits outright, so the umask has no say in the result.
    fs::permissions(file_, mode);
    return file_;
  }
  // The JSON library keeps object members sorted by name, so `endpoint` is written before
  // `signing_key`. The cut at 30 characters in a later test relies on that order.
  static std::string settings_text(const std::string& endpoint, const std::string& key = kTestKey) {
    return json{{"endpoint", endpoint}, {"signing_key", key}}.dump();
  }
  // Success becomes "(read) " and the origin, which cannot be mistaken for one of the expected
  // error texts. Each failure that passes through here is also checked for not quoting the test
  // key.
  std::string error_of(const fs::path& file) {
    auto read = read_bug_report_endpoint(file);
    if (read) return "(read) " + read->origin;
    const std::string text = read.error().to_string();
    EXPECT_THAT(text, Not(HasSubstr(kTestKey))) << "the key is shown: " << text;
    const std::string prefix = "the bug-report settings in " + file.string() + " ";
    // A message without the prefix is returned whole, so a mismatch shows all of it.
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
  }

  tavrin::testing::TempDir dir_;
  // Must stay below `dir_`: members are initialized in the order they are declared, and this one
  // calls `dir_.path()`.
  fs::path file_ = dir_.path() / "bug-report.json";
};

TEST_F(BugReportSettingsTest, AnHttpsOriginAndA64DigitKeyAreTheSettings) {
  struct Case {
    std::string endpoint;
    std::string origin;  // empty: refused
  };
  const Case cases[] = {
      {"https://reports.quobel.app", "https://reports.quobel.app"},
      {"https://reports.quobel.app:8443/", "https://reports.quobel.app:8443"},
      {"http://127.0.0.1:40123", "http://127.0.0.1:40123"},
      {"http://example.org", ""},
      {"https://reports.quobel.app/api", ""},
      {"https://reports.quobel.app?x=1", ""},
      {"https://me:pw@reports.quobel.app", ""},
      {"ftp://reports.quobel.app", ""},
      {"reports.quobel.app", ""},
  };
  for (const auto& c : cases) {
    // `settings_with` writes to `file_`, so `error_of(file_)` below reads the same settings a
    // second time.
    const auto read = read_bug_report_endpoint(settings_with(settings_text(c.endpoint)));
    if (c.origin.empty()) {
      EXPECT_EQ(error_of(file_), "name no https:// origin as `endpoint`") << c.endpoint;
      continue;
    }
    // An assertion, not an expectation, because the lines after it dereference the result.
    ASSERT_TRUE(read) << c.endpoint << ": " << read.error().to_string();
    EXPECT_EQ(read->origin, c.origin);
    EXPECT_EQ(read->signing_key, kTestKey);
  }
  // The keys are 63 digits, 65 digits, and 64 characters of which the last is not hexadecimal.
  for (const std::string& key : {kTestKey.substr(1), kTestKey + "0", std::string(63, 'a') + "g"})
    EXPECT_EQ(error_of(settings_with(settings_text("https://r.example", key))),
              "hold no `signing_key` of 64 hexadecimal digits")
        << key;
  // A number where text belongs gives the same message as a malformed key, not a JSON type error.
  EXPECT_EQ(error_of(settings_with(R"({"endpoint": "https://r.example", "signing_key": 7})")),
            "hold no `signing_key` of 64 hexadecimal digits");
}

TEST_F(BugReportSettingsTest, OnlyAPrivateRegularFileOfJsonIsRead) {
  // Has to come first, while no settings file has been made.
  EXPECT_EQ(error_of(file_), "no bug-report endpoint is configured");
  EXPECT_EQ(error_of(settings_with(settings_text("https://r.example"),
                                   fs::perms::owner_read | fs::perms::group_read)),
            "may be read or changed by other users; make it private (mode 0600)");
  // A parse error would quote the text where it stopped, which here is the key.
  EXPECT_EQ(error_of(settings_with("{\"signing_key\": \"" + kTestKey + "\" \"endpoint\"")),
            "are not a JSON object");
  EXPECT_EQ(error_of(settings_with("[]")), "are not a JSON object");
  // The first 30 characters are the 13 of {"endpoint":" and the 17 of the address, so the text
  // stops inside a string that is still open.
  EXPECT_EQ(error_of(settings_with(settings_text("https://r.example").substr(0, 30))),
            "are not a JSON object");
  // Leading spaces are valid JSON, so the size is the only ground for refusing this file.
  EXPECT_EQ(error_of(settings_with(std::string(70'000, ' ') + settings_text("https://r.example"))),
            "are too large");

  // A link to a private file is followed; a FIFO or a folder in its place is never waited on.
  const fs::path target = dir_.path() / "kept.json";
  // The rename keeps the private mode and frees the settings name for the link.
  fs::rename(settings_with(settings_text("https://r.example")), target);
  fs::create_symlink(target, file_);
  EXPECT_EQ(error_of(file_), "(read) https://r.example");
  fs::remove(file_);
  // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang the
  // test here.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_TRUE(error_of(file_).starts_with("cannot be read: ")) << error_of(file_);
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_TRUE(error_of(file_).starts_with("cannot be read: ")) << error_of(file_);
}

// A loopback socket that takes connections into its backlog and never answers them; or, closed,
// a port that refuses.
class ListeningSocket {
 public:
  ListeningSocket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the system picks a free one at `bind`; `getsockname` then reads
    // back which. Tests running side by side therefore do not compete for a fixed port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Expectations are used because the assertion macros contain a `return` that a constructor
    // does not allow.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~ListeningSocket() { close(); }
  // Resetting `fd_` makes a second call do nothing. Without it the destructor, running after an
  // explicit close, could close an unrelated descriptor that had been given the same number.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  BugReportEndpoint endpoint() const { return {"http://127.0.0.1:" + std::to_string(port_), kTestKey}; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(MakerEndpoint, AnEndpointThatIsSilentOrAbsentIsNotReached) {
  ListeningSocket silent;
  const auto started = std::chrono::steady_clock::now();
  // The system completes the connection from the backlog, so what runs out is the wait for a
  // reply. The bound of 30 seconds below is loose on purpose, to hold on a slow machine.
  const json timed_out = send_bug_report(silent.endpoint(), "{}", std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(timed_out["ok"], false);
  // No HTTP reply came, so there is no status to report.
  EXPECT_FALSE(timed_out.contains("status"));
  const std::string why = timed_out["error"];
  EXPECT_TRUE(why.starts_with("could not reach bug-report endpoint: ")) << why;
  EXPECT_THAT(why, HasSubstr("timed out")) << why;

  ListeningSocket refusing;
  // Taken while the socket is still listening; after the close, connections to that port are
  // refused.
  const BugReportEndpoint gone = refusing.endpoint();
  refusing.close();
  const json refused = send_bug_report(gone, "{}", std::chrono::seconds(30));
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("could not reach bug-report endpoint: "))
      << refused;
  // Exactly two members, like the object expected below, so no status slips in.
  EXPECT_EQ(refused.size(), 2u);

  // A failed settings result can be passed in place of an endpoint, and its message is reported
  // with the same opening as a network failure. The extra parentheses keep the macro from
  // splitting the braces at their commas.
  EXPECT_EQ(send_bug_report(fail(Error(ErrorKind::not_found, "no bug-report endpoint is configured")), "{}"),
            (json{{"error", "could not reach bug-report endpoint: no bug-report endpoint is configured"},
                  {"ok", false}}));
}

}  // namespace
}  // namespace tavrin::services
