/*
 * Drives the probe helper with small shell scripts in place of the service's own executable, so
 * each test decides what is printed and how the child exits. The first two tests cover how output
 * and failures are read; the last covers the combined probe and its JSON form.
 */
#include "integrations/photos/photo_access.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavrin::integrations::photos {
namespace {

// With "sh -c", the word after the script becomes $0. The trailing "probe" fills that place, so an
// appended "--with-data" lands in $1 and shows up in "$*"; without it the shell would take the
// flag as $0.
std::vector<std::string> sh(const std::string& script) {
  return {"/bin/sh", "-c", script, "probe"};
}

TEST(PhotosProbeHelper, ReadsTheFirstObjectLineAndPassesTheDataFlag) {
  // The helper echoes its arguments as the status, after a log line.
  auto view = run_photos_probe_helper(
      true,
      sh(R"(echo 'INFO starting'; printf '  {"status":"%s","granted":true,"photo_count":3}\r\n' "$*"; echo '{}')"));
  ASSERT_TRUE(view) << view.error().to_string();
  EXPECT_EQ(view->status, "--with-data");
  EXPECT_TRUE(view->granted);
  EXPECT_EQ(view->photo_count, 3u);
  // The brackets make an empty argument list visible: without the flag "$*" expands to nothing and
  // the status is "[]".
  EXPECT_EQ(
      run_photos_probe_helper(false, sh(R"(printf '{"status":"[%s]","granted":false}\n' "$*")"))->status,
      "[]");
}

TEST(PhotosProbeHelper, FailuresSayWhatWentWrong) {
  struct Case {
    std::string script;
    std::string error;
  };
  // The cases fail at different stages: a clean exit without an object, a non-zero exit whose
  // trimmed stderr is quoted, and an object lacking a field. Column 16 is the closing brace of
  // {"granted":true}, where the object ends without a status.
  for (const Case& c :
       {Case{"echo ' log only '", "helper printed no JSON object: log only"},
        Case{"echo ' broken ' >&2; exit 2", "helper exited exit status: 2: broken"},
        Case{"echo '{\"granted\":true}'",
             "helper JSON: missing field `status` at line 1 column 16 — line was {\"granted\":true}"}}) {
    auto view = run_photos_probe_helper(false, sh(c.script));
    ASSERT_FALSE(view) << c.script;
    EXPECT_EQ(view.error().to_string(), c.error);
  }
  // A program that cannot be started gives a spawn error, not an exit status. Only the prefix is
  // compared, as the rest is the system's wording.
  auto missing = run_photos_probe_helper(false, {"/no/such/helper"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().to_string().starts_with("spawn /no/such/helper: "))
      << missing.error().to_string();
}

TEST(PhotosGrantProbe, CarriesBothViewsOrTheHelpersError) {
  auto probe = photos_grant_probe(false, sh("echo nothing"));
  EXPECT_EQ(
      serialize_grant_probe(probe).dump(),
      R"({"helper":null,"helper_error":"helper printed no JSON object: nothing","in_process":{"error":)"
      R"("no photo library on this platform","granted":false,"photo_count":null,"status":"unsupported_on_linux"},)"
      R"("pid":)" +
          std::to_string(probe.pid) + "}");
  // A helper's view, counted and without error, in its value form.
  auto helped = photos_grant_probe(
      false, sh(R"(echo '{"status":"authorized","granted":true,"photo_count":12,"error":null}')"));
  ASSERT_TRUE(helped.helper) << helped.helper_error.value_or("");
  EXPECT_EQ(serialize_photo_access_view(*helped.helper).dump(),
            R"({"error":null,"granted":true,"photo_count":12,"status":"authorized"})");
  EXPECT_EQ(serialize_grant_probe(helped)["helper_error"], nullptr);
}

}  // namespace
}  // namespace tavrin::integrations::photos
