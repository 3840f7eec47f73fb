#include "mcp/tool_results.h"

#include <gtest/gtest.h>

#include "mcp/answer_bound.h"

namespace tavrin::mcp {
namespace {

TEST(ToolResults, ItemsAndTheErrorMarkAsClientsReadThem) {
  EXPECT_EQ(call_tool_result_json(text_result("done")),
            (nlohmann::json{{"content", {{{"type", "text"}, {"text", "done"}}}}, {"isError", false}}));
  EXPECT_EQ(
      call_tool_result_json(error_result("no such entity")),
      (nlohmann::json{{"content", {{{"type", "text"}, {"text", "no such entity"}}}}, {"isError", true}}));
  // A result a body leaves unmarked still says it is no error.
  EXPECT_EQ(call_tool_result_json(CallToolResult{}),
            (nlohmann::json{{"content", nlohmann::json::array()}, {"isError", false}}));
  // Standard alphabet, "=" padding kept, binary bytes intact.
  EXPECT_EQ(image_item(std::string("\x89PNG\xff", 5), "image/png"),
            (nlohmann::json{{"type", "image"}, {"data", "iVBOR/8="}, {"mimeType", "image/png"}}));
  EXPECT_EQ(image_item("ab", "image/jpeg")["data"], "YWI=");
}

TEST(ToolResults, ProtocolErrorsCarryCodeAndMessageOnly) {
  EXPECT_EQ(protocol_error_json(internal_error("Failed to open registry")),
            (nlohmann::json{{"code", -32603}, {"message", "Failed to open registry"}}));
  EXPECT_EQ(protocol_error_json(invalid_params("limit must be positive")),
            (nlohmann::json{{"code", -32602}, {"message", "limit must be positive"}}));
}

std::size_t wire_size(const CallToolResult& result) {
  return call_tool_result_json(result).dump().size();
}

// Every answer leaves within the bound: a text is cut after its last whole line that fits (or at
// a whole character when it has no line feed), later items go, and a note says so.
TEST(ToolResults, AnswersAreBoundedAtWholeLines) {
  // Within the bound: untouched.
  CallToolResult small = tool_result(nlohmann::json::array({text_item("a\nb"), text_item("c")}));
  bound_tool_result(small);
  EXPECT_EQ(small.content.size(), 2u);

  // Lines of 100 bytes, quotes in each, well past the bound: whole lines remain.
  const std::string line = "\"row\" " + std::string(93, 'x');
  std::string lines;
  while (lines.size() < kToolAnswerBound + kToolAnswerBound / 2) lines += line + "\n";
  CallToolResult big = tool_result(
      nlohmann::json::array({text_item("head"), text_item(lines), image_item("png", "image/png")}));
  bound_tool_result(big);
  ASSERT_EQ(big.content.size(), 3u);
  EXPECT_EQ(big.content[0]["text"], "head");
  const std::string& kept = big.content[1]["text"].get_ref<const std::string&>();
  EXPECT_GT(kept.size(), kToolAnswerBound / 2);
  EXPECT_TRUE(kept.ends_with(std::string(93, 'x'))) << "cut inside a line";
  EXPECT_EQ(kept.size() % (line.size() + 1), line.size());
  EXPECT_EQ(big.content[2]["text"], kAnswerCutNote);
  EXPECT_LE(wire_size(big), kToolAnswerBound);

  // One line of multi-byte characters: cut at a character, still valid UTF-8.
  std::string snow;
  while (snow.size() < kToolAnswerBound) snow += "\u2603";
  CallToolResult wide = text_result(snow);
  bound_tool_result(wide);
  ASSERT_EQ(wide.content.size(), 2u);
  const std::string& cut = wide.content[0]["text"].get_ref<const std::string&>();
  EXPECT_EQ(cut.size() % 3, 0u);
  EXPECT_LE(wire_size(wide), kToolAnswerBound);

  // An image that crosses the bound is dropped whole.
  CallToolResult photos = tool_result(
      nlohmann::json::array({text_item("two photos"), image_item(std::string(7u << 20, 'a'), "image/jpeg")}));
  bound_tool_result(photos);
  ASSERT_EQ(photos.content.size(), 2u);
  EXPECT_EQ(photos.content[1]["text"], kAnswerCutNote);
}

}  // namespace
}  // namespace tavrin::mcp
