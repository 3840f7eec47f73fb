/*
 * Checks the multipart reader from the outside: boundary extraction, one well-formed body with
 * three parts, and a table of malformed bodies with their exact error texts. The texts are
 * compared word for word, so rewording an error in the parser means changing the table here too.
 */
#include "multipart.h"

#include <gtest/gtest.h>

namespace tavrin::wirrel {
namespace {

TEST(MultipartTest, BoundaryFromContentType) {
  struct Case {
    std::string_view header;
    std::optional<std::string> boundary;
  };
  // The cases cover mixed case in the media type and the key, a quoted value holding a ';', and a
  // boundary that is not the first parameter. An empty boundary counts as none.
  const Case cases[] = {
      {"multipart/form-data; boundary=abc123", "abc123"},
      {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data; charset=utf-8; BOUNDARY=x", "x"},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"application/json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(multipart_boundary(c.header), c.boundary) << c.header;
}

TEST(MultipartTest, ReadsFieldsAndFileWithBinaryContent) {
  // The length is given because the data holds a NUL, at which the plain constructor would stop
  // after "RIFF". The 19 bytes also include a line break followed by "--", which must not be taken
  // for a delimiter.
  std::string audio("RIFF\0\r\n--not-it\r\nxx", 19);
  // Between them the parts exercise a preamble, escaped quotes in a file name, a lower-case header
  // name, an unquoted field name and an empty value.
  std::string body =
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"memo \\\"1\\\".wav\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n" +
      audio +
      "\r\n--XyZ\r\n"
      "content-disposition: form-data; name=stream\r\n"
      "\r\n"
      "true\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"prompt\"\r\n"
      "\r\n"
      "\r\n"
      "--XyZ--\r\n";
  auto parts = parse_multipart(body, "XyZ");
  ASSERT_TRUE(parts) << parts.error().to_string();
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].name, "file");
  EXPECT_EQ((*parts)[0].filename, "memo \"1\".wav");
  EXPECT_EQ((*parts)[0].content_type, "application/octet-stream");
  EXPECT_EQ((*parts)[0].content, audio);
  EXPECT_EQ((*parts)[1].name, "stream");
  EXPECT_EQ((*parts)[1].filename, std::nullopt);
  EXPECT_EQ((*parts)[1].content, "true");
  EXPECT_EQ((*parts)[2].content, "");
  // Addresses are compared, since the result must point into the vector and not at a copy.
  EXPECT_EQ(find_part(*parts, "stream"), &(*parts)[1]);
  EXPECT_EQ(find_part(*parts, "language"), nullptr);
}

TEST(MultipartTest, MalformedBodiesFail) {
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  };
  // Each body gets past the checks that come before the one it names: "no name", for instance, has
  // a complete header block and fails only for want of a Content-Disposition.
  const Case cases[] = {
      {"no delimiter", "hello", "multipart body has no boundary delimiter"},
      {"no closing delimiter", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue",
       "multipart body is not terminated"},
      {"unterminated headers", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n",
       "multipart part headers are not terminated"},
      {"no name", "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--", "multipart part has no field name"},
      {"not form-data", "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--b--",
       "multipart part is not form-data"},
      {"garbage after delimiter", "--bjunk\r\n\r\n", "malformed multipart delimiter line"},
  };
  for (const auto& c : cases) {
    auto parts = parse_multipart(c.body, "b");
    // ASSERT rather than EXPECT, because the next line reads the error, which a successful result
    // does not have.
    ASSERT_FALSE(parts) << c.what;
    EXPECT_EQ(parts.error().to_string(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::wirrel
