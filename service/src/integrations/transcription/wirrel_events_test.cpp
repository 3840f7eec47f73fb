/*
 * Feeds lists of body chunks through one reader and compares the items, written as short texts,
 * and the logged warnings with what is expected. read_stream plays the part of a response body:
 * chunks in order, transport errors where marked, then the end. The cases cover line cutting,
 * joining across chunks, dropped lines and broken UTF-8.
 */
#include "integrations/transcription/wirrel_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/log_capture.h"

using ::testing::HasSubstr;

namespace tavrin::integrations::transcription {
namespace {

// One line per item, so a whole stream compares as a list of texts.
std::string describe_item(const WirrelStreamItem& item) {
  if (auto* error = std::get_if<std::string>(&item)) return "stream error: " + *error;
  const auto& kind = std::get<WirrelEvent>(item).kind;
  if (auto* p = std::get_if<WirrelEvent::Progress>(&kind)) return fmt::format("progress {}", p->progress);
  if (auto* s = std::get_if<WirrelEvent::Segment>(&kind)) {
    // fmt writes a double in its shortest form, so 0 and 1.5 come out as "segment 0-1.5". The
    // brackets make leading spaces in the text visible.
    return fmt::format("segment {}-{} [{}] speaker {}", s->start, s->end, s->text,
                       s->speaker ? std::to_string(*s->speaker) : "none");
  }
  if (auto* r = std::get_if<WirrelEvent::Result>(&kind)) return "result [" + r->text + "]";
  // Error is the one alternative left here. A fifth variant without a branch above would make
  // std::get throw.
  return "error [" + std::get<WirrelEvent::Error>(kind).message + "]";
}

// Feeds the chunks in order (a chunk starting with "!" is a transport error) and ends the body.
std::vector<std::string> read_stream(const std::vector<std::string>& chunks) {
  // One reader serves the whole list, since a line split over chunks is held inside it between
  // calls.
  WirrelStreamReader reader;
  std::vector<std::string> out;
  auto take = [&](const std::vector<WirrelStreamItem>& items) {
    for (const auto& i : items) out.push_back(describe_item(i));
  };
  for (const auto& c : chunks)
    take(c.starts_with("!") ? reader.read_error(c.substr(1)) : reader.read_chunk(c));
  // Called after a transport error as well, which shows that the dropped half line does not turn
  // up at the end.
  take(reader.finish());
  return out;
}

TEST(WirrelEvents, ChunksToItems) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> items;
    std::vector<std::string> warnings;  // texts of "Failed to parse wirrel event" lines
  };
  // In the split-line case the last chunk has no line feed, so "progress 50" comes out of finish
  // and not read_chunk. Literals such as "\xff" "b" are written in two parts because a hex escape
  // would otherwise take the following b as another digit.
  const Case cases[] = {
      {"two lines and a blank one",
       {"{\"type\":\"progress\",\"progress\":42}\n\n   \n{\"type\":\"result\",\"text\":\"Hi\"}\n"},
       {"progress 42", "result [Hi]"},
       {}},
      {"carriage return and line feed",
       {"{\"type\":\"error\",\"message\":\"boom\"}\r\n"},
       {"error [boom]"},
       {}},
      {"segment forms",
       {R"({"type":"segment","start":0,"end":1.5,"text":" Hello"})"
        "\n"
        R"({"type":"segment","start":1.5,"end":2,"text":" world.","speaker":null,"extra":1})"
        "\n"
        R"({"type":"segment","start":2,"end":3,"text":"x","speaker":2})"
        "\n"},
       {"segment 0-1.5 [ Hello] speaker none", "segment 1.5-2 [ world.] speaker none",
        "segment 2-3 [x] speaker 2"},
       {}},
      {"bad lines are dropped, the rest is read",
       {R"({"type":"progress","progress":42.5})"
        "\n"
        R"({"type":"segment","start":0,"end":1})"
        "\n"
        R"({"type":"done"})"
        "\n"
        "not json\n"
        R"({"type":"progress","progress":7})"
        "\n"},
       {"progress 7"},
       {"invalid type: floating point `42.5`, expected i32", "missing field `text`",
        "unknown variant `done`, expected one of `progress`, `segment`, `result`, `error`",
        "(line: not json)"}},
      {"a line split over two chunks is put together",
       {R"({"type":"segment","start":0,"end":1,)", R"("text":" Hel)", "lo\"}\n{\"type\":\"progress\",",
        "\"progress\":50}"},
       {"segment 0-1 [ Hello] speaker none", "progress 50"},
       {}},
      {"a character split over two chunks survives",
       {"{\"type\":\"result\",\"text\":\"caf\xc3", "\xa9\"}\n"},
       {"result [caf\xc3\xa9]"},
       {}},
      {"invalid UTF-8 is replaced",
       {"{\"type\":\"result\",\"text\":\"a\xff"
        "b\"}\n"},
       {"result [a\xef\xbf\xbd"
        "b]"},
       {}},
      {"a transport error is one item and drops the unfinished line",
       {"{\"type\":\"progress\",\"progress\":1}\n{\"type\":\"pro", "!connection reset by peer"},
       {"progress 1", "stream error: Error reading wirrel stream chunk: connection reset by peer"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and before the stream is read, so that the warnings counted belong
    // to this case.
    log::LogCapture logs;
    EXPECT_EQ(read_stream(c.chunks), c.items);
    std::vector<std::string> warnings;
    for (const auto& l : logs.lines())
      if (l.starts_with("WARN") && l.find("Failed to parse wirrel event: ") != std::string::npos)
        warnings.push_back(l);
    // Has to stop the test on a mismatch: the loop below indexes c.warnings by the number of
    // warnings found.
    ASSERT_EQ(warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i)
      EXPECT_THAT(warnings[i], HasSubstr(c.warnings[i])) << warnings[i];
  }
}

}  // namespace
}  // namespace tavrin::integrations::transcription
