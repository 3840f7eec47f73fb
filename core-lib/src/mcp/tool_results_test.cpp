/*
 * Checks the JSON a client receives, by passing the built results and errors through
 * call_tool_result_json and protocol_error_json and comparing whole objects. A missing or an extra
 * key therefore fails a test as well as a wrong value.
 */
#include "mcp/tool_results.h"

#include <gtest/gtest.h>

namespace tavrin::mcp {
namespace {

TEST(ToolResults, ItemsAndTheErrorMarkAsClientsReadThem) {
  // The extra brace level makes content an array holding one object, not the object itself.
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
  // Two bytes fill three characters, so one "=" completes the group of four.
  EXPECT_EQ(image_item("ab", "image/jpeg")["data"], "YWI=");
}

TEST(ToolResults, ProtocolErrorsCarryCodeAndMessageOnly) {
  // The error was built without data, and the comparison shows that no data key is written for it.
  EXPECT_EQ(protocol_error_json(internal_error("Failed to open registry")),
            (nlohmann::json{{"code", -32603}, {"message", "Failed to open registry"}}));
  EXPECT_EQ(protocol_error_json(invalid_params("limit must be positive")),
            (nlohmann::json{{"code", -32602}, {"message", "limit must be positive"}}));
}

}  // namespace
}  // namespace tavrin::mcp
