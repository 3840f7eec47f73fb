/*
 * Uses small shell scripts in place of the probe helper to check how its output is read, how
 * failures are worded and how both views are put into JSON. The scripts go in through the argv
 * parameter, so the service's own executable is not started.
 */
#include "integrations/photos/photo_access.h"

#include <gtest/gtest.h>

namespace tavrin::integrations::photos {
namespace {

// With `sh -c`, the word after the script becomes $0. "probe" fills that place, so an appended
// flag lands in $1 and shows up in "$*".
std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script, "probe"}; }

TEST(PhotosProbeHelper, ReadsTheFirstObjectLineAndPassesTheDataFlag) {
  // The helper echoes its arguments as the status, after a log line.
  auto view = run_photos_probe_helper(
      true, sh(R"(echo 'INFO starting'; printf '  {"status":"%s","granted":true,"photo_count":3}\r\n' "$*"; echo '{}')"));
  ASSERT_TRUE(view) << view.error().to_string();
  EXPECT_EQ(view->status, "--with-data");
  EXPECT_TRUE(view->granted);
  EXPECT_EQ(view->photo_count, 3u);
  // The brackets make an empty argument list visible: "[]" means no flag was passed.
  EXPECT_EQ(run_photos_probe_helper(false, sh(R"(printf '{"status":"[%s]","granted":false}\n' "$*")"))->status, "[]");
}

TEST(PhotosProbeHelper, FailuresSayWhatWentWrong) {
  struct Case {
    std::string script;
    std::string error;
  };
  // Blanks around the output are trimmed in the messages. Column 16 is the closing brace of
  // {"granted":true}, where the missing field is noticed.
  for (const Case& c : {Case{"echo ' log only '", "helper printed no JSON object: log only"},
                        Case{"echo ' broken ' >&2; exit 2", "helper exited exit status: 2: broken"},
                        Case{"echo '{\"granted\":true}'", "helper JSON: missing field `status` at line 1 column 16 — line was {\"granted\":true}"}}) {
    auto view = run_photos_probe_helper(false, sh(c.script));
    ASSERT_FALSE(view) << c.script;
    EXPECT_EQ(view.error().to_string(), c.error);
  }
  auto missing = run_photos_probe_helper(false, {"/no/such/helper"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().to_string().starts_with("spawn /no/such/helper: ")) << missing.error().to_string();
}

TEST(PhotosGrantProbe, CarriesBothViewsOrTheHelpersError) {
  auto probe = photos_grant_probe(false, sh("echo nothing"));
  // The pid changes with each run, so the expected text takes it from the probe itself.
  EXPECT_EQ(grant_probe_to_json(probe),
            R"({"pid":)" + std::to_string(probe.pid) +
                R"(,"in_process":{"status":"unsupported_on_linux","granted":false,"photo_count":null,)"
                R"("error":"no photo library on this platform"},"helper":null,)"
                R"("helper_error":"helper printed no JSON object: nothing"})");
}

}  // namespace
}  // namespace tavrin::integrations::photos
