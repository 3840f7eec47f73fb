/*
 * Pins the exact JSON of the unavailable view, the input shapes the reader takes, and the texts of
 * the two unavailable-operation errors.
 */
#include "integrations/photos/access_view.h"

#include <gtest/gtest.h>

namespace tavrin::integrations::photos {
namespace {

TEST(PhotoAccessView, TheUnavailableViewIsTheSameWithOrWithoutData) {
  // Compared as a whole line, so key order, spacing and the written-out null count are all part of
  // the contract.
  const std::string line =
      R"({"status":"unsupported_on_linux","granted":false,"photo_count":null,"error":"no photo library on this platform"})";
  EXPECT_EQ(photo_access_view_to_json(photos_probe_unavailable(false)), line);
  EXPECT_EQ(photo_access_view_to_json(photos_probe_unavailable(true)), line);
  EXPECT_EQ(read_photo_access_view(line), photos_probe_unavailable(false));
}

TEST(PhotoAccessView, ReadsObjectsAndArraysAndNamesMissingKeys) {
  auto minimal = read_photo_access_view(R"({"granted":true,"status":"authorized","extra":1})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, (PhotoAccessView{"authorized", true, std::nullopt, std::nullopt}));
  // Array values go by position in the order of `describe`: status, granted, photo_count, error.
  // Reordering the fields there would change what 12 means here.
  auto positional = read_photo_access_view(R"(["limited",true,12,null])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->photo_count, 12u);
  // In turn: no status, no granted, and granted given twice, which is refused rather than letting
  // the last one win.
  for (const char* bad :
       {R"({"granted":true})", R"({"status":"x"})", R"({"status":"x","granted":true,"granted":false})"})
    EXPECT_FALSE(read_photo_access_view(bad)) << bad;
}

TEST(PhotoAccessView, UnavailableOperationsNameThePlatformAndThePhoto) {
  EXPECT_EQ(photo_export_unavailable_error("ABC-1").to_string(),
            "no Photos library on linux — cannot export ABC-1");
  EXPECT_EQ(live_photo_unavailable_error("ABC-1").to_string(),
            "no Photos library on linux — cannot read the Live Photo video of ABC-1");
}

}  // namespace
}  // namespace tavrin::integrations::photos
