/*
 * Pins the exact text of the ready line, the event lines and an error body, down to member order,
 * escaping and the closing line feed.
 */
#include "events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace tavrin::wirrel {
namespace {

TEST(EventsTest, LinesAreWholeJsonObjectsTaggedByType) {
  EXPECT_EQ(ready_line(51234), "{\"status\":\"ready\",\"port\":51234}\n");
  EXPECT_EQ(progress_line(42), "{\"type\":\"progress\",\"progress\":42}\n");
  // The whole number 0 is written as 0.0, and the quotes and line feed inside the text come out
  // escaped.
  EXPECT_EQ(segment_line(0, 1.5, " Hello \"you\"\n"),
            "{\"type\":\"segment\",\"start\":0.0,\"end\":1.5,\"text\":\" Hello \\\"you\\\"\\n\"}\n");
  EXPECT_EQ(result_line(" Hello world."), "{\"type\":\"result\",\"text\":\" Hello world.\"}\n");
  EXPECT_EQ(error_line("failed to encode"), "{\"type\":\"error\",\"message\":\"failed to encode\"}\n");
}

TEST(EventsTest, ErrorBodyCarriesTheCodeWithoutSpaces) {
  auto body = error_body("invalid_audio", "ffmpeg could not read it");
  EXPECT_EQ(body, "{\"error\":{\"code\":\"invalid_audio\",\"message\":\"ffmpeg could not read it\"}}");
  // Clients may search the raw body for this text, so a space after the colon would break them.
  EXPECT_THAT(body, HasSubstr("\"code\":\"invalid_audio\""));
}

}  // namespace
}  // namespace tavrin::wirrel
