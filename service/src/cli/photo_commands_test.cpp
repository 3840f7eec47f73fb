/*
 * Runs the three helper commands on in-memory streams and checks the exact line each one writes. A
 * request goes through run_with, which keeps the success flag, the output and the error text
 * together, so a test can show that a failed command left its output empty. The probe takes no
 * input and is called directly.
 */
#include "cli/photo_commands.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrin::cli {
namespace {

struct Ran {
  bool ok;
  std::string out;
  std::string error;
};

// Output is captured on failure too, which lets the tests assert that nothing was written before
// the error.
template <class F>
Ran run_with(const std::string& input, F body) {
  std::istringstream in(input);
  std::ostringstream out;
  Result<> r = body(in, out);
  return {bool(r), out.str(), r ? "" : r.error().to_string()};
}

Ran geocode(const std::string& input) {
  return run_with(input, [](std::istream& in, std::ostream& out) { return run_geocode_batch({}, in, out); });
}

TEST(GeocodeBatchCommand, AnswersEachCoordinateInOrder) {
  // The second point lies in open ocean: a coordinate without a place still gets its entry, with
  // null names and a null error, so answers stay matched to requests by position.
  auto r = geocode(R"([{"latitude":59.3293,"longitude":18.0686},{"latitude":0,"longitude":-30}])");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(
      r.out,
      R"([{"locality":"Stockholm","country":"Sweden","adminArea":"Stockholm","subLocality":null,"error":null},)"
      R"({"locality":null,"country":null,"adminArea":null,"subLocality":null,"error":null}])"
      "\n");
  EXPECT_EQ(geocode("[]").out, "[]\n");
}

TEST(GeocodeBatchCommand, UnreadableRequestsPrintNothing) {
  for (const char* input : {R"([{"latitude":59.3}])", "{}", "", "[1,2]"}) {
    auto r = geocode(input);
    EXPECT_FALSE(r.ok) << input;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.error.starts_with("could not read coordinates from stdin as JSON: ")) << r.error;
  }
  // Column 18 is the object's closing brace, where the reader first knows that the field is
  // missing.
  EXPECT_EQ(geocode(R"([{"latitude":59.3}])").error,
            "could not read coordinates from stdin as JSON: missing field `longitude` at line 1 column 18");
}

TEST(FetchCloudIdsCommand, AnswersAnEmptyMappingForAnyListOfTexts) {
  auto run = [](const std::string& input) {
    return run_with(input, [](std::istream& in, std::ostream& out) { return run_fetch_cloud_ids(in, out); });
  };
  EXPECT_EQ(run("[]").out, "{}\n");
  EXPECT_EQ(run(R"(["A/L0/001","B/L0/001"])").out, "{}\n");
  auto bad = run("[1,2]");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.error.starts_with("Invalid JSON input: invalid type: integer `1`")) << bad.error;
  EXPECT_TRUE(bad.error.ends_with(". Expected a JSON array of strings.")) << bad.error;
}

TEST(PhotosProbeCommand, PrintsTheSameLineWithAndWithoutData) {
  for (bool data : {false, true}) {
    std::ostringstream out;
    ASSERT_TRUE(run_photos_probe(PhotosProbe{data}, out));
    EXPECT_EQ(out.str(), R"({"status":"unsupported_on_linux","granted":false,"photo_count":null,)"
                         R"("error":"no photo library on this platform"})"
                         "\n");
  }
}

}  // namespace
}  // namespace tavrin::cli
