/*
 * Pins what the tool answer readers return and the exact wording of their errors. Successful reads
 * are compared as whole records, in object and in array form. Most error cases go through one
 * helper that reads the input twice, as text and as a parsed value, and expects the same message
 * from both. Repeated members and broken JSON are tried from text alone, since a parsed value can
 * hold neither. Writing is checked on the dumped JSON.
 */
#include "decisions/other_editions/naf_review/tool_answer_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/json_write.h"

namespace tavrin::decisions {
namespace {

// The error text of reading `text` as T, both from text and from the parsed value ("" on
// success); the two must agree.
template <class T>
std::string error_of(std::string_view text) {
  auto from_text = read_tool_answer_text<T>(text);
  // The parse throws on malformed JSON, so inputs here must be well formed and may fail only on
  // their shape.
  auto from_value = read_tool_answer<T>(nlohmann::json::parse(text));
  std::string a = from_text ? "" : from_text.error().to_string();
  std::string b = from_value ? "" : from_value.error().to_string();
  EXPECT_EQ(a, b) << text;
  return a;
}

TEST(ToolAnswerRecords, ReadsObjectAndArrayForms) {
  // Both lists have defaults, so an empty object and an empty array each give an empty record; a
  // Workspace read from an empty array fails instead.
  EXPECT_EQ(read_tool_answer_text<PassOutput>("{}"), PassOutput{});
  EXPECT_EQ(read_tool_answer_text<PassOutput>("[]"), PassOutput{});
  EXPECT_EQ(
      read_tool_answer_text<PassOutput>(
          R"({"doubts":[["l","w","s"]],"extra":{"deep":[1]},"checked":[{"what":"a","source":"b","x":1}]})"),
      (PassOutput{{{"a", "b"}}, {{"l", "w", "s"}}}));
  // The outer array is the record and its first element is the whole `checked` list; the absent
  // second position leaves `doubts` empty.
  EXPECT_EQ(read_tool_answer_text<PassOutput>(R"([[{"what":"a","source":"b"}]])"),
            (PassOutput{{{"a", "b"}}, {}}));
  EXPECT_EQ(read_tool_answer_text<Doubt>(R"(["about","why","src"])"), (Doubt{"about", "why", "src"}));
  EXPECT_EQ(read_tool_answer_text<Workspace>(R"({"name":"Acme","workspace_id":"w1"})"),
            (Workspace{"w1", "Acme"}));

  struct MessageCase {
    std::string_view text;
    std::optional<std::int64_t> at;
  };
  // A null `at` reads the same as an absent one. In array form the time comes first, so 5 lands in
  // `at`.
  const MessageCase messages[] = {
      {R"({"kind":"said","text":"hi"})", std::nullopt},
      {R"({"kind":"said","text":"hi","at":null})", std::nullopt},
      {R"({"at":1767323045,"kind":"said","text":"hi"})", 1767323045},
      {R"({"at":-9223372036854775808,"kind":"said","text":"hi"})", INT64_MIN},
      {R"([5,"said","hi"])", 5},
  };
  for (const auto& m : messages) {
    EXPECT_EQ(read_tool_answer_text<Message>(m.text), (Message{m.at, "said", "hi"})) << m.text;
    EXPECT_EQ(read_tool_answer<Message>(nlohmann::json::parse(m.text)), (Message{m.at, "said", "hi"}))
        << m.text;
  }
  EXPECT_EQ(read_tool_answer_text<std::vector<Workspace>>(R"([{"workspace_id":"a","name":"A"},["b","B"]])"),
            (std::vector<Workspace>{{"a", "A"}, {"b", "B"}}));
}

TEST(ToolAnswerRecords, ErrorsWithoutPosition) {
  EXPECT_EQ(error_of<PassOutput>(R"({"checked":null})"), "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of<Doubt>(R"({"about":"a","why":"b"})"), "missing field `source`");
  EXPECT_EQ(error_of<Doubt>(R"(["a","b"])"), "invalid length 2, expected struct Doubt with 3 elements");
  EXPECT_EQ(error_of<Checked>(R"(["a"])"), "invalid length 1, expected struct Checked with 2 elements");
  EXPECT_EQ(error_of<Workspace>(R"([])"), "invalid length 0, expected struct Workspace with 2 elements");
  // Array elements are matched by position, so "said" is tried as `at` and its type fails before
  // the short length is noticed. With 1 in front, as in the next case, the length is what fails.
  EXPECT_EQ(error_of<Message>(R"(["said","hi"])"), "invalid type: string \"said\", expected i64");
  EXPECT_EQ(error_of<Message>(R"([1,"said"])"), "invalid length 2, expected struct Message with 3 elements");
  EXPECT_EQ(error_of<Message>(R"({"at":2.5,"kind":"k","text":"t"})"),
            "invalid type: floating point `2.5`, expected i64");
  EXPECT_EQ(error_of<Message>(R"({"at":"12","kind":"k","text":"t"})"),
            "invalid type: string \"12\", expected i64");
  // One above the largest signed 64-bit integer: still an integer, so the value is refused rather
  // than the type.
  EXPECT_EQ(error_of<Message>(R"({"at":9223372036854775808,"kind":"k","text":"t"})"),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(error_of<Workspace>(R"({"workspace_id":"w","name":5})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of<Checked>(R"("text")"), "invalid type: string \"text\", expected struct Checked");
  // The second element fails first, so the empty object after it never gets to report its missing
  // field.
  EXPECT_EQ(error_of<std::vector<Doubt>>(R"([["a","b","c"],["a"],{}])"),
            "invalid length 1, expected struct Doubt with 3 elements");
}

// Output order follows the key names, not the declaration: Doubt declares `why` before `source`
// but is written with `source` first.
TEST(ToolAnswerRecords, WrittenAsValuesWithKeysInByteOrder) {
  EXPECT_EQ(codec::to_json_value(Message{std::nullopt, "said", "hi"}).dump(),
            R"({"kind":"said","text":"hi"})");
  EXPECT_EQ(codec::to_json_value(Message{-5, "tool", "ran"}).dump(),
            R"({"at":-5,"kind":"tool","text":"ran"})");
  EXPECT_EQ(codec::to_json_value(Doubt{"the total", "two sums", "p. 2"}).dump(),
            R"({"about":"the total","source":"p. 2","why":"two sums"})");
  EXPECT_EQ(codec::to_json_value(Checked{"", ""}).dump(), R"({"source":"","what":""})");
}

TEST(ToolAnswerRecords, RepeatedMemberFromText) {
  auto r = read_tool_answer_text<Doubt>(R"({"about":"a","why":"b","source":"c","about":"again"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "duplicate field `about`");
  // The input breaks off on its second line, which shows that the message names no line or column.
  // The kinds checked below separate broken JSON from valid JSON that does not fit the record.
  auto syntax = read_tool_answer_text<Doubt>("{\n\"about\":");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().to_string(), "EOF while parsing a value");
  EXPECT_EQ(syntax.error().kind(), ErrorKind::malformed);
  EXPECT_EQ(r.error().kind(), ErrorKind::invalid_input);
  EXPECT_FALSE(read_tool_answer_text<Workspace>(R"(["a","b"] and more)"));
  EXPECT_EQ(read_tool_answer_text<Workspace>(R"(["a","b"] and more)", true), (Workspace{"a", "b"}));
}

}  // namespace
}  // namespace tavrin::decisions
