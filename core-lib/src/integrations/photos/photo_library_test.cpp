/*
 * Checks that photo operations refuse with a message naming the operation on a platform without
 * the Photos library, and that error sorting and link building work on plain strings.
 */
#include "integrations/photos/photo_library.h"

#include <gtest/gtest.h>

namespace tavrin::integrations::photos {
namespace {

TEST(PhotoLibrary, LibraryOperationsRefuseNamingTheOperation) {
  auto image = fetch_photo_image("ABC");
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().to_string(),
            "reading a photo needs the Photos library, which exists only on macOS (this build targets linux). No "
            "photo was read, written or skipped.");
  auto date = fetch_photo_modification_date("ABC");
  ASSERT_FALSE(date);
  EXPECT_TRUE(date.error().to_string().starts_with("checking a photo's status needs the Photos library"));
  // The refusal is not a passing failure: a caption job fails instead of backing off forever.
  EXPECT_FALSE(is_transient_photo_error(image.error().to_string()));
}

TEST(PhotoLibrary, TransientErrorsAndLinks) {
  // The capitals here and in "Unavailable" show that letter case does not matter; the next message
  // is recognised without either word.
  EXPECT_TRUE(is_transient_photo_error("The Internet connection appears to be OFFLINE"));
  EXPECT_TRUE(is_transient_photo_error("NSURLErrorDomain -1009"));
  EXPECT_TRUE(is_transient_photo_error("resource Unavailable"));
  EXPECT_FALSE(is_transient_photo_error("Asset not found"));

  EXPECT_EQ(file_url_for_path("/v/Registry/a b.jpg"), "file:///v/Registry/a%20b.jpg");
  EXPECT_EQ(file_url_for_path("/srv/x.jpg"), "file:///srv/x.jpg");
  // The accented letter becomes two escaped UTF-8 bytes. "#" must be escaped because it would
  // start a fragment, while slashes stay as separators.
  EXPECT_EQ(file_url_for_path("/v/caf\u00e9 (1)#2.jpg"), "file:///v/caf%C3%A9%20%281%29%232.jpg");
  // A drive path gets a third slash in front, its backslashes turn into slashes and the colon
  // stays unescaped.
  EXPECT_EQ(file_url_for_path("C:\\Users\\a b\\x.jpg"), "file:///C:/Users/a%20b/x.jpg");
  EXPECT_EQ(file_url_for_path("C:\\Photos\\x.jpg"), "file:///C:/Photos/x.jpg");
  // Without a port the link falls back to 21435.
  EXPECT_EQ(photo_url_for_uuid("U-1", std::nullopt), "http://127.0.0.1:21435/photos/U-1");
  EXPECT_EQ(photo_url_for_uuid("U-1", 40000), "http://127.0.0.1:40000/photos/U-1");
}

}  // namespace
}  // namespace tavrin::integrations::photos
