/*
 * Drives the photo tools against a canned HTTP server that stands in for the service and, for the
 * reveal request, for the desktop application. The tests check the text and error form of a tool's
 * answer, and several also check the requests the server recorded, so a wrong route or an unwanted
 * fetch shows up too. Canned replies are used up in the order listed, which ties them to the order
 * of the calls in a test. Port 0 stands for a service that can't be found.
 */
#include "mcp/tools/photos/photo_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/tool_test_host.h"
#include "testing/canned_http_server.h"
#include "utils/base64.h"

namespace tavrin::mcp {
namespace {

using Canned = testing::CannedHttpServer;

// Starts with the JPEG marker bytes, which are not valid UTF-8, so the image survives only if it
// travels as Base64. The space after \x01 is needed: a "b" directly behind it would be read as
// part of the hexadecimal escape.
constexpr std::string_view kJpegBytes = "\xFF\xD8\xFF\xE0 not really a picture \x01 but bytes";

class PhotoToolsTest : public ::testing::Test {
 protected:
  // Runs a tool's awaitable to its end and gives the outcome as JSON: `isError` and `content` for
  // a tool result, `protocol_error` for a protocol failure.
  ToolBodyRunner run{1};
};

TEST(PhotoToolPieces, ThumbnailTargetsStayOneSegmentAndTheRevealFormCheck) {
  EXPECT_EQ(photo_thumbnail_target("0A1B2C3D-0000-4000-8000-00000000abcd"),
            "/photos/0A1B2C3D-0000-4000-8000-00000000abcd");
  // The encoded slash keeps this from climbing to /status. The dots can stay, because
  // "..%2Fstatus" is not a dot segment; a bare ".." is one, so there the dots are encoded as well.
  EXPECT_EQ(photo_thumbnail_target("../status"), "/photos/..%2Fstatus");
  EXPECT_EQ(photo_thumbnail_target(".."), "/photos/%2E%2E");
  // Unencoded, "?" would begin a query and "#" a fragment, and the service would see a shorter
  // path.
  EXPECT_EQ(photo_thumbnail_target("a b?c#d"), "/photos/a%20b%3Fc%23d");

  struct Case {
    std::string uuid;
    bool ok;
  };
  // The refused cases cover both halves of the rule: "G" is no hexadecimal digit in an otherwise
  // good 36 bytes, and the next two have 35 and 37 bytes.
  for (const Case& c : {
           Case{"0A1B2C3D-0000-4000-8000-00000000abcd", true},
           Case{std::string(36, 'f'), true},  // the dashes' places are not checked
           Case{std::string(36, '-'), true},
           Case{"0A1B2C3D-0000-4000-8000-00000000abcG", false},
           Case{"0A1B2C3D-0000-4000-8000-00000000abc", false},
           Case{"0A1B2C3D-0000-4000-8000-00000000abcde", false},
           Case{"", false},
       }) {
    EXPECT_EQ(has_photo_uuid_form(c.uuid), c.ok) << c.uuid;
  }
}

TEST_F(PhotoToolsTest, AttachPhotosInterleavesErrorsWithImagesAndIsNeverAnErrorResult) {
  // The 404 answers "nope" and the 200 answers the good identifier, so the order of the
  // identifiers below must match.
  Canned service(
      {{404, "Photo not found: nope", "text/plain"}, {200, std::string(kJpegBytes), "image/jpeg"}});
  const McpToolServer server = server_finding_port(service.port());
  const std::string good = "0A1B2C3D-0000-4000-8000-00000000abcd";
  auto got = run(attach_photos(server, {{"nope", good}}));
  ASSERT_EQ(got["isError"], false) << got;
  // A failed photo takes one text item, a fetched one takes a label and an image: 1 + 2 = 3.
  ASSERT_EQ(got["content"].size(), 3u) << got;
  EXPECT_EQ(got["content"][0]["text"],
            "Photo nope: ERROR \u2014 Daemon returned 404 Not Found for nope: Photo not found: nope");
  EXPECT_EQ(got["content"][1]["text"], "Photo " + good + ":");
  EXPECT_EQ(got["content"][2]["type"], "image");
  EXPECT_EQ(got["content"][2]["mimeType"], "image/jpeg");
  EXPECT_EQ(utils::base64_decode(got["content"][2]["data"].get<std::string>()), std::string(kJpegBytes));
  const auto asked = service.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].method, "GET");
  // "nope" has no UUID form and is still fetched: the form check belongs to the reveal tool, and
  // here the service decides.
  EXPECT_EQ(asked[0].target, "/photos/nope");
  EXPECT_EQ(asked[1].target, "/photos/" + good);
}

TEST_F(PhotoToolsTest, AttachPhotosRefusesNoneAndMoreThanTenBeforeAnyFetch) {
  Canned service({{200, "x", "image/jpeg"}});
  const McpToolServer server = server_finding_port(service.port());
  auto none = run(attach_photos(server, {{}}));
  EXPECT_EQ(none["isError"], true);
  EXPECT_EQ(none["content"][0]["text"], "attach_photos requires at least one UUID");
  auto eleven = run(attach_photos(server, {std::vector<std::string>(11, "a")}));
  EXPECT_EQ(eleven["isError"], true);
  EXPECT_EQ(eleven["content"][0]["text"], "attach_photos cap is 10 UUIDs per call (received 11)");
  // The canned 200 would have answered a fetch, so an empty list shows that both refusals came
  // before any request.
  EXPECT_TRUE(service.requests().empty());
  // Ten is the cap itself, and duplicates are fetched again.
  auto ten = run(attach_photos(server, {std::vector<std::string>(10, "a")}));
  EXPECT_EQ(ten["isError"], false);
  // Ten labels and ten images; the repeated identifier is not merged.
  EXPECT_EQ(ten["content"].size(), 20u);
  EXPECT_EQ(service.requests().size(), 10u);
}

TEST_F(PhotoToolsTest, AttachPhotoFailuresAreErrorResults) {
  // No service: the lookup's own text.
  auto lookup = run(attach_photo(server_finding_port(0), {"a"}));
  EXPECT_EQ(lookup["isError"], true);
  EXPECT_EQ(lookup["content"][0]["text"], std::string(kNoDaemonForVault));

  // A body that breaks off is not a photo.
  {
    // The last field makes the server break off the body, so a 200 status alone must not count as
    // success.
    Canned service({{200, "\xFF\xD8 half", "image/jpeg", true}});
    auto cut = run(attach_photo(server_finding_port(service.port()), {"a"}));
    EXPECT_EQ(cut["isError"], true);
    EXPECT_TRUE(cut["content"][0]["text"].get<std::string>().starts_with("Failed to read photo bytes: "))
        << cut;
  }

  // The reason phrase of a status comes with it; the identifier is named as given.
  {
    Canned service({{409, "busy", "text/plain"}});
    auto conflict = run(attach_photo(server_finding_port(service.port()), {"../status"}));
    EXPECT_EQ(conflict["content"][0]["text"], "Daemon returned 409 Conflict for ../status: busy");
    // The message names the identifier as given while the request carries its encoded form. at(0)
    // throws if no request was made, where [0] would be undefined.
    EXPECT_EQ(service.requests().at(0).target, "/photos/..%2Fstatus");
  }

  // A port where nothing listens any more.
  const std::uint16_t closed = Canned::closed_port();
  auto unreachable = run(attach_photo(server_finding_port(closed), {"a"}));
  const std::string text = unreachable["content"][0]["text"];
  // The connection error in the middle is the system's own wording, so just the text before and
  // after it is compared.
  EXPECT_TRUE(
      text.starts_with("Daemon not reachable at http://127.0.0.1:" + std::to_string(closed) + "/photos/a: "))
      << text;
  EXPECT_TRUE(text.ends_with(" \u2014 is the Quobel app running? Start it for this vault.")) << text;
}

TEST_F(PhotoToolsTest, RevealChecksTheFormThenAsksTheActionEndpoint) {
  // No service can be found through this port, yet the answer is about the form: the identifier is
  // checked without needing the service.
  const McpToolServer server = server_finding_port(0);
  auto malformed = run(reveal_in_photos(server, {"0A1B2C3D-0000-4000-8000-00000000abcG"}));
  EXPECT_EQ(malformed["isError"], true);
  EXPECT_EQ(malformed["content"][0]["text"],
            "Invalid UUID format: 0A1B2C3D-0000-4000-8000-00000000abcG (expected "
            "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)");

  const std::string uuid = "0A1B2C3D-0000-4000-8000-00000000abcd";
  // The well-formed identifier goes through reveal_photo_at, which takes the port, so the test
  // talks to this server and not to the fixed desktop port.
  Canned app({{204, ""}, {409, "no such photo", "text/plain"}});
  auto shown = run(reveal_photo_at(app.port(), uuid));
  EXPECT_EQ(shown["isError"], false);
  EXPECT_EQ(
      shown["content"][0]["text"],
      "Revealed " + uuid + " in the app's photo viewer (the user can now see it there at full resolution).");
  auto refused = run(reveal_photo_at(app.port(), uuid));
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(refused["content"][0]["text"],
            "App returned 409 Conflict for reveal-photo " + uuid + ": no such photo");
  const auto asked = app.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].target, "/action");
  // Compared as parsed JSON, so the order of the keys in the body doesn't matter.
  EXPECT_EQ(nlohmann::json::parse(asked[0].body),
            (nlohmann::json{{"action", "reveal-photo"}, {"uuid", uuid}}));
}

TEST_F(PhotoToolsTest, RescanAndCaptionsPassTheServiceOnAndFailAsProtocolErrors) {
  // Used by four calls in turn: rescan, captions with no identifiers, captions with two, rescan
  // again. The blanks and newline around the first body must be gone from the text shown.
  Canned service({{200, "  {\"ok\":true,\"started\":true}\n"},
                  {200, R"({"ok":false,"reason":"no_uuids"})"},
                  {500, "boom", "text/plain"},
                  {200, R"({"error":"the photo watcher is not running","ok":false})"}});
  const McpToolServer server = server_finding_port(service.port());
  auto started = run(rescan_photos(server));
  EXPECT_EQ(started["isError"], false);
  EXPECT_EQ(
      started["content"][0]["text"],
      "Asked the photo watcher to look now. This says a scan was STARTED, not that anything was found \u2014 "
      "check with search_ocr in a minute or two. Daemon: {\"ok\":true,\"started\":true}");
  // A not-ok reply keeps its words and is marked as the failure it is.
  auto refused = run(request_captions(server, {{}}));
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(refused["content"][0]["text"], R"({"ok":false,"reason":"no_uuids"})");
  auto broken = run(request_captions(server, {{"A", "B"}}));
  // A 500 becomes a protocol error with JSON-RPC's internal error code, while a 200 whose body
  // says `ok` is false stays a tool result marked as an error.
  EXPECT_EQ(broken["protocol_error"],
            (nlohmann::json{
                {"code", -32603},
                {"message", "Daemon returned 500 Internal Server Error for /vlm/caption-assets: boom"}}));
  const auto asked = service.requests();
  // Taken before the second rescan, hence three requests and not four.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].target, "/photos/rescan");
  EXPECT_EQ(asked[0].body, "");
  EXPECT_EQ(asked[1].target, "/vlm/caption-assets");
  // An empty list is sent on for the service to refuse, unlike in attach_photos, which refuses it
  // by itself.
  EXPECT_EQ(asked[1].body, R"({"uuids":[]})");
  EXPECT_EQ(asked[2].body, R"({"uuids":["A","B"]})");
  auto not_watching = run(rescan_photos(server));
  EXPECT_EQ(not_watching["isError"], true);
  // A not-ok reply with an `error` member is cut down to that text; the captions reply above had
  // none and was passed on whole.
  EXPECT_EQ(not_watching["content"][0]["text"], "the photo watcher is not running");

  auto no_service = run(rescan_photos(server_finding_port(0)));
  // The same lookup text that attach_photo gives as an error result is a protocol error here.
  EXPECT_EQ(no_service["protocol_error"],
            (nlohmann::json{{"code", -32603}, {"message", std::string(kNoDaemonForVault)}}));
}

}  // namespace
}  // namespace tavrin::mcp
