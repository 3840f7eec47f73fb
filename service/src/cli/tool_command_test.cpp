/*
 * Drives the tool command against a stub server, from the shell words to the returned text,
 * without starting a process. BridgeRun gives each test a runtime, a temporary folder and a
 * pretended standard input, and every run builds a new stub server. One stub echoes the arguments
 * it got, which shows how words become JSON; the others answer with fixed results, which show the
 * rendering. Picture saving and program names are also tested directly, for cases the stubs do not
 * reach.
 */
#include "cli/tool_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using mcp::CallToolResult;
using mcp::ToolOutcome;

// A route must return an awaitable. The outcome is a by-value parameter, so it lives in this
// coroutine's frame and does not depend on the route that made it.
awaitable<ToolOutcome> tool_answer(ToolOutcome outcome) {
  co_return outcome;
}

// A tool whose route answers with a fixed result, or with the arguments it was sent.
void add_stub_tool(mcp::McpToolServer& server, std::string name, std::string description,
                   nlohmann::json schema, std::optional<CallToolResult> fixed) {
  // The name is copied here and not moved, because it is needed again below as the key.
  mcp::Tool tool{name, std::move(description), std::move(schema)};
  // The fixed result is captured by value, since the route is called long after this function has
  // returned.
  mcp::ToolRoute route = [fixed](mcp::ToolCall call) {
    if (fixed) return tool_answer(*fixed);
    CallToolResult echo;
    // "absent" would show that the call carried no arguments at all; the command sends an empty
    // object even without words, so the tests see "{}".
    echo.content.push_back({{"type", "text"}, {"text", call.arguments ? call.arguments->dump() : "absent"}});
    return tool_answer(echo);
  };
  server.tools.insert_or_assign(name, mcp::ToolRouteEntry{std::move(tool), std::move(route)});
}

// Without a second argument the error flag stays unset, which is different from an explicit false.
CallToolResult result_of(nlohmann::json content, std::optional<bool> is_error = std::nullopt) {
  CallToolResult r;
  r.content = std::move(content);
  r.is_error = is_error;
  return r;
}

const std::string kPng1x1 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// The tools are not added in alphabetical order, while the catalogue test expects them sorted. The
// typed schema has one field for each way a value can be typed: integer, string, string or null,
// string or integer, and one without a plain type.
std::shared_ptr<const mcp::McpToolServer> stub_tool_server() {
  auto server = std::make_shared<mcp::McpToolServer>();
  nlohmann::json typed = nlohmann::json::parse(R"({"type":"object","properties":{
      "n":{"type":"integer"},"s":{"type":"string","description":"A text.\n  Second line."},
      "sn":{"type":["string","null"]},"si":{"type":["string","integer"]},"o":{"anyOf":[]}},
      "required":["s"]})");
  add_stub_tool(*server, "args_tool", "Sends back its arguments. Nothing else.", typed, std::nullopt);
  // The name fills the catalogue's 32-character column exactly, and the dot in "1.2" checks that a
  // summary is not cut at a dot inside a number.
  add_stub_tool(*server, "a_tool_name_of_exactly_32_chars_", "Reads format 1.2 files.",
                nlohmann::json::object(), result_of(nlohmann::json::array()));
  add_stub_tool(*server, "failing_tool", "", nlohmann::json::object(),
                result_of(nlohmann::json::array(), true));
  add_stub_tool(*server, "refusing_tool", "", nlohmann::json::object(),
                result_of(nlohmann::json::parse(R"([{"type":"text","text":"Refused: not now"}])"), true));
  CallToolResult structured = result_of(nlohmann::json::array(), false);
  structured.structured_content = nlohmann::json{{"rows", {1, 2}}};
  add_stub_tool(*server, "structured_tool", "", nlohmann::json::object(), structured);
  // One text, four image items and one audio item. The third image names no type, the fourth has
  // data that is not base64, and the audio item must leave no line.
  add_stub_tool(*server, "image_tool", "", nlohmann::json::object(),
                result_of(nlohmann::json{{{"type", "text"}, {"text", "two pictures"}},
                                         {{"type", "image"}, {"mimeType", "image/png"}, {"data", kPng1x1}},
                                         {{"type", "image"}, {"mimeType", "image/webp"}, {"data", kPng1x1}},
                                         {{"type", "image"}, {"data", kPng1x1}},
                                         {{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", "%%%"}},
                                         {{"type", "audio"}, {"data", "AAAA"}}}));
  return server;
}

struct BridgeRun {
  utils::Runtime rt{2};
  testing::TempDir dir{"tool-command"};
  std::string stdin_text;

  Result<ToolCommandOutput> run(std::vector<std::string> words) {
    ToolImageFolders folders{dir.path() / "work", dir.path() / "tmp"};
    // Capturing `this` is fine because block_on returns only when the bridge has finished.
    auto read_stdin = [this]() -> Result<std::string> { return stdin_text; };
    return utils::block_on(
        rt, run_tool_bridge(stub_tool_server(), std::move(words), "quobeld", read_stdin, folders));
  }
  // The arguments object the tool received, or the command's error text.
  std::string sent(std::vector<std::string> words) {
    words.insert(words.begin(), "args_tool");
    auto out = run(std::move(words));
    if (!out) return "Error: " + out.error().to_string();
    // Cuts off the one newline the bridge adds after a call's result.
    return out->text.substr(0, out->text.size() - 1);
  }
};

// The five forms that list the tools must give the same text, and help for one tool must show its
// whole description and its arguments.
TEST(ToolCommandTest, CatalogueFormsAndHelp) {
  BridgeRun b;
  const std::string catalogue =
      "a_tool_name_of_exactly_32_chars_ Reads format 1.2 files.\n"
      "args_tool                        Sends back its arguments.\n"
      "failing_tool                     \n"
      "image_tool                       \n"
      "refusing_tool                    \n"
      "structured_tool                  \n"
      "\n"
      "quobeld tool help <name>   what a tool does and the arguments it takes\n";
  for (std::vector<std::string> words :
       {std::vector<std::string>{}, {"list"}, {"-h"}, {"--help"}, {"help"}}) {
    auto out = b.run(words);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->text, catalogue) << words.size();
  }
  // The words are case-sensitive, so "LIST" is looked up as a tool name and not found.
  auto upper = b.run({"LIST"});
  EXPECT_EQ(upper.error().to_string(), "No tool called `LIST`. `quobeld tool list` lists them.");
  auto unknown_help = b.run({"help", "x"});
  EXPECT_EQ(unknown_help.error().to_string(), "No tool called `x`. `quobeld tool list` lists them.");

  // The third word is ignored, as help reads only the name after it.
  auto help = b.run({"help", "args_tool", "extra"});
  ASSERT_TRUE(help);
  const std::string tail =
      "\nCall it:\n"
      "  quobeld tool args_tool key=value \u2026\n"
      "  quobeld tool args_tool '@.tmp/args-<session>.json'   (a JSON object of arguments, written first to "
      "a file "
      "of this session's own, since other sessions share .tmp/; the form for prose; quoted, since PowerShell "
      "reads a "
      "bare @ as splatting)\n";
  // Arguments come out sorted by name, not in schema order. A list of types is joined with a bar,
  // and `o`, which has only an `anyOf`, is shown as an object.
  EXPECT_EQ(help->text,
            "args_tool\n\nSends back its arguments. Nothing else.\n\nArguments:\n"
            "  n (integer, optional)\n"
            "  o (object, optional)\n"
            "  s (string, required)\n      A text.\n      Second line.\n"
            "  si (string|integer, optional)\n"
            "  sn (string|null, optional)\n" +
                tail);
  // An empty description leaves its lines blank, and a schema without properties says that there
  // are no arguments.
  auto bare = b.run({"help", "failing_tool"});
  EXPECT_THAT(bare->text, HasSubstr("failing_tool\n\n\n\nTakes no arguments.\n")) << bare->text;
}

// Each case gives the words after the tool's name and either the JSON the tool received or the
// error text.
TEST(ToolCommandTest, ArgumentsFromTheWords) {
  BridgeRun b;
  testing::write_file(b.dir / "args.json", "{\"s\": \"from file\"}\n\n\n");
  testing::write_file(b.dir / "list.json", "[1, 2]");
  const std::string array_file = (b.dir / "list.json").string();
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a command
  // that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo((b.dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  // The same `10` becomes a number for `n`, `si` and the undeclared `x`, but stays text for `s`
  // and `sn`. Only the first `=` splits a word, so "e=a=b" gives "a=b"; a repeated key keeps its
  // last value, and an empty value is an empty text even for an integer field. Column 6 in the
  // last case is the length of the unfinished object.
  const Case cases[] = {
      {{}, "{}"},
      {{"n=10", "s=10", "sn=10", "si=10", "x=10"}, R"({"n":10,"s":"10","si":10,"sn":"10","x":10})"},
      {{"n=true", "o=null", "l=[\"a\",\"b\"]", "t=not json", "e=a=b"},
       R"({"e":"a=b","l":["a","b"],"n":true,"o":null,"t":"not json"})"},
      {{"n=1", "n=2"}, R"({"n":2})"},
      {{"k=", "n="}, R"({"k":"","n":""})"},
      {{"=v"}, R"({"":"v"})"},
      {{"@" + (b.dir / "args.json").string()}, R"({"s":"from file"})"},
      {{"-f", (b.dir / "args.json").string()}, R"({"s":"from file"})"},
      {{"  {\"n\": 1}"}, R"({"n":1})"},
      {{"n=1", "-"},
       "Error: `-` is not `key=value`. Pass arguments as key=value pairs, or write them as one JSON "
       "object to a file and pass `@<file>`."},
      {{"@"},
       "Error: `@` is not `key=value`. Pass arguments as key=value pairs, or write them as one JSON object "
       "to a file and pass `@<file>`."},
      {{"[1]"},
       "Error: `[1]` is not `key=value`. Pass arguments as key=value pairs, or write them as one JSON "
       "object to a file and pass `@<file>`."},
      {{"@" + array_file},
       "Error: " + array_file + " must be a JSON object of arguments, e.g. {\"period\": \"2026-09\"}"},
      {{"{\"n\": "}, "Error: the argument is not valid JSON: EOF while parsing a value at line 1 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(b.sent(c.words), c.want) << ::testing::PrintToString(c.words);

  // A FIFO and a missing file are refused without waiting.
  EXPECT_TRUE(b.sent({"@" + (b.dir / "fifo").string()})
                  .starts_with("Error: cannot read " + (b.dir / "fifo").string() + ": "));
  EXPECT_TRUE(b.sent({"@" + (b.dir / "none").string()}).starts_with("Error: cannot read "));

  // Blanks before the object and a line end after it are accepted.
  b.stdin_text = "  {\"s\": \"piped\"}\n";
  EXPECT_EQ(b.sent({"-"}), R"({"s":"piped"})");
  // Empty input is an error and not an empty set of arguments.
  b.stdin_text = "";
  EXPECT_EQ(b.sent({"-"}), "Error: stdin is not valid JSON: EOF while parsing a value at line 1 column 0");
  // Standard input is read, then the `-` itself is no argument.
  b.stdin_text = "{\"s\": \"piped\"}";
  EXPECT_EQ(b.sent({"-", "x=1"}),
            "Error: `-` is not `key=value`. Pass arguments as key=value pairs, or write them as "
            "one JSON object to a file and pass `@<file>`.");
}

TEST(ToolCommandTest, RendersResultsPicturesAndFailures) {
  BridgeRun b;
  auto failing = b.run({"failing_tool"});
  // The run itself succeeded; the tool's failure is told only by the flag.
  ASSERT_TRUE(failing);
  EXPECT_TRUE(failing->tool_failed);
  EXPECT_EQ(failing->text, "the tool reported an error\n");
  auto refusing = b.run({"refusing_tool", "any=thing"});
  EXPECT_TRUE(refusing->tool_failed);
  EXPECT_EQ(refusing->text, "Refused: not now\n");
  auto structured = b.run({"structured_tool"});
  EXPECT_FALSE(structured->tool_failed);
  // The content list is empty, so the structured content is printed, indented by two, with the
  // bridge's newline at its end.
  EXPECT_EQ(structured->text, "{\n  \"rows\": [\n    1,\n    2\n  ]\n}\n");

  auto pictures = b.run({"image_tool"});
  ASSERT_TRUE(pictures);
  std::vector<std::string> lines;
  // Each line ends in a newline, so `at` lands exactly on the text's size after the last one and
  // the loop ends.
  for (std::size_t at = 0; at < pictures->text.size();) {
    auto end = pictures->text.find('\n', at);
    lines.push_back(pictures->text.substr(at, end - at));
    at = end + 1;
  }
  // One text line, three saved pictures and one failed picture; the audio item adds nothing.
  ASSERT_EQ(lines.size(), 5u) << pictures->text;
  EXPECT_EQ(lines[0], "two pictures");
  const std::string folder = (b.dir / "work" / ".tmp" / "tool-images").string() + "/image_tool-";
  // The numbers count images only, so the text item before them does not shift them. The third
  // falls back to png because its type is missing.
  const std::string suffixes[] = {"-1.png", "-2.webp", "-3.png"};
  for (int i = 0; i < 3; ++i) {
    const std::string& line = lines[i + 1];
    ASSERT_TRUE(line.starts_with("Image saved to " + folder)) << line;
    ASSERT_TRUE(line.ends_with(suffixes[i] + " (open it with the Read tool to see it)")) << line;
    // "Image saved to " is 15 characters long and the closing hint 39; what remains between them
    // is the path.
    std::string path = line.substr(15, line.size() - 15 - 39);
    // Bytes 1 to 3 of the file show that the decoded picture was written and not its base64 text.
    EXPECT_EQ(testing::read_file(path).substr(1, 3), "PNG");
    // The stamp between tool name and number: %Y%m%d-%H%M%S.
    EXPECT_EQ(path.size() - folder.size() - suffixes[i].size(), 15u) << path;
  }
  EXPECT_EQ(lines[4], "An image came back and could not be saved: the image is not valid base64");
}

TEST(ToolCommandTest, PicturesGoToTheTemporaryFolderWhenTheWorkingOneRefuses) {
  testing::TempDir dir{"tool-images"};
  // A plain file named `.tmp` makes creating the folder below it fail. Unlike a permission change,
  // this also works when the tests run as root.
  testing::write_file(dir / "work" / ".tmp", "a file where the folder would be");
  ToolImageFolders folders{dir.path() / "work", dir.path() / "tmp"};
  auto saved = save_tool_image("t", 7, "image/gif", kPng1x1, folders);
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_TRUE(saved->starts_with((dir / "tmp" / "tool-images" / "t-").string())) << *saved;
  EXPECT_TRUE(saved->ends_with("-7.gif"));
  // Both folders now lead through that file, so neither can be created and the error must come
  // back.
  ToolImageFolders nowhere{dir.path() / "work", dir.path() / "work" / ".tmp"};
  auto failed = save_tool_image("t", 1, "text/plain", kPng1x1, nowhere);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().to_string().starts_with("no folder to write it to: "))
      << failed.error().to_string();
}

TEST(ToolCommandTest, AServersTypeNeverLeavesTheImagesFolder) {
  testing::TempDir dir{"tool-image-types"};
  ToolImageFolders folders{dir.path() / "work", dir.path() / "tmp"};
  const fs::path images = dir.path() / "work" / ".tmp" / "tool-images";
  // "abcdefgh" has 8 characters and is just accepted; "abcdefghi" has 9 and is refused. Upper
  // case, a plus sign, a slash and an empty subtype fall back to "bin" as well.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"image/../../x", ".bin"}, {"image/", ".bin"},          {"image/svg+xml", ".bin"},
      {"image/WEBP", ".bin"},    {"image/abcdefghi", ".bin"}, {"image/abcdefgh", ".abcdefgh"},
      {"image/x/y", ".bin"},     {"image/jp2", ".jp2"},
  };
  int n = 0;
  for (const auto& [mime, extension] : cases) {
    // The rising number gives each case its own file, even when all are saved within the same
    // second.
    auto saved = save_tool_image("t", ++n, mime, kPng1x1, folders);
    ASSERT_TRUE(saved) << mime << ": " << saved.error().to_string();
    const fs::path path(*saved);
    // Compares the whole parent folder, so a subtype that added a path step would show here.
    EXPECT_EQ(path.parent_path(), images) << mime;
    EXPECT_EQ(path.extension(), extension) << mime;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "x.bin"));
}

TEST(ToolCommandTest, ProgramNameOfTheUsageLines) {
  // Only the last extension goes, a path without a file name falls back to "app", and the invalid
  // byte 0xFF becomes the three bytes of U+FFFD.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/opt/quobel/bin/quobeld", "quobeld"},
      {"quobeld.exe", "quobeld"},
      {"./tool.v2.bin", "tool.v2"},
      {"", "app"},
      {"/usr/bin/", "app"},
      {"/x/qu\xffobeld", "qu\xef\xbf\xbdobeld"},
  };
  for (const auto& [started, want] : cases) EXPECT_EQ(tool_program_name_from(started), want) << started;
}

}  // namespace
}  // namespace tavrin::cli
