/*
 * Checks the JSON writers and the text helpers beside them against exact expected strings. The
 * first tests pin number forms and quoted debug texts; the later ones write small records and one
 * large one, and compare the text form, the sorted value form and the ordered one. sample_conf()
 * is shared by the compact test and the round trip, so a change to it alters the literal in the
 * first and the data of the second.
 */
#include "codec/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec/debug_text.h"
#include "codec/float_form.h"
#include "codec/json_read.h"
#include "codec/json_test_records.h"
#include "codec/json_text_sink.h"

namespace tavrin::codec {
namespace {

// Where fixed form gives way to an exponent depends on the type: a double changes at 1e16 and
// 1e-6, a float at 1e13 and 1e-7. A whole number keeps its ".0", so it is not taken for an
// integer, and -0.0 keeps its sign.
TEST(FloatFormTest, ShortestRoundTripForms) {
  const std::vector<std::pair<double, std::string>> f64 = {
      {57.0, "57.0"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e20, "1e20"},
      {2.5, "2.5"},
      {1.2345e17, "1.2345e17"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-12.0, "-12.0"},
  };
  for (const auto& [v, s] : f64) EXPECT_EQ(format_f64(v), s) << s;
  // Digits are the shortest that give back the same float: 0.1f is 0.1, not the longer
  // 0.10000000149011612 of its double.
  const std::vector<std::pair<float, std::string>> f32 = {
      {0.1f, "0.1"},       {1e13f, "1e13"}, {1e12f, "1000000000000.0"},
      {1e-6f, "0.000001"}, {1e-7f, "1e-7"}, {16777216.0f, "16777216.0"},
  };
  for (const auto& [v, s] : f32) EXPECT_EQ(format_f32(v), s) << s;
}

TEST(DebugTextTest, QuotesLikeErrorTexts) {
  EXPECT_EQ(debug_quoted("a\"b\\c"), R"("a\"b\\c")");
  // The length is given because the text holds a NUL, where a plain literal would stop.
  EXPECT_EQ(debug_quoted(std::string("t\tn\nr\rz\0", 8)), R"("t\tn\nr\rz\0")");
  // The accented letter stays as it is, while the control byte and the invisible U+200B are
  // escaped.
  EXPECT_EQ(debug_quoted("\x01\xC3\xA9\xE2\x80\x8B"), "\"\\u{1}\xC3\xA9\\u{200b}\"");
  EXPECT_EQ(debug_option(std::string("x")), R"(Some("x"))");
  EXPECT_EQ(debug_option(std::nullopt), "None");
}

jt::Conf sample_conf() {
  jt::Conf c;
  c.done = true;
  c.step = -3;
  c.model = "m\n\"q\"\x01";
  c.harness = jt::Harness::codex;
  // The two empty optionals come out differently: author_email as null, note not at all.
  c.sources.push_back({"s1", true, {jt::GitRepo{"/r", std::nullopt}}, "Git", 57.0, std::nullopt});
  c.sources.push_back({"s2", false, {jt::WhatsApp{"/w", {"a", "b"}}}, "W", 1e16, "n"});
  c.partitions.push_back({"p", "/mnt", std::nullopt});
  return c;
}

// The string writer skips plain runs a word at a time: every byte that needs an escape is still
// escaped, wherever it falls against the word's edges, and nothing else changes.
TEST(JsonWriteTest, StringsEscapeExactlyTheBytesThatNeedIt) {
  const auto one_at_a_time = [](std::string_view text) {
    std::string out = "\"";
    // unsigned char matters here: where char is signed, bytes from 0x80 up would be negative and
    // pass as below 0x20.
    for (unsigned char c : text) {
      if (c == '"')
        out += "\\\"";
      else if (c == '\\')
        out += "\\\\";
      else if (c == '\b')
        out += "\\b";
      else if (c == '\f')
        out += "\\f";
      else if (c == '\n')
        out += "\\n";
      else if (c == '\r')
        out += "\\r";
      else if (c == '\t')
        out += "\\t";
      else if (c < 0x20)
        out += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
      else
        out += static_cast<char>(c);
    }
    return out + "\"";
  };
  std::vector<std::string> texts = {"", "plain text that runs on for a while",
                                    "\xC3\xA9\xF0\x9F\x98\x80 \x7f\xff"};
  // Puts each byte value at offsets on and around multiples of 8. The tail makes the texts 18, 27
  // or 36 bytes long: at 9 there are 9 + 1 + 17 = 27.
  for (int c = 0; c < 256; ++c)
    for (std::size_t at : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 23u})
      texts.push_back(std::string(at, 'a') + static_cast<char>(c) + std::string(17 - at % 9, 'z'));
  for (const auto& text : texts) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, one_at_a_time(text)) << debug_quoted(text);
  }
}

TEST(JsonWriteTest, CompactKeepsDeclaredOrderAndSkipRules) {
  EXPECT_EQ(
      to_json_text(sample_conf()),
      R"({"done":true,"step":-3,"model":"m\n\"q\"\u0001","harness":"codex","power":"manual","hour":23,)"
      R"("sources":[{"id":"s1","enabled":true,"source_type":{"type":"GitRepo","path":"/r","author_email":null},)"
      R"("label":"Git","weight":57.0},{"id":"s2","enabled":false,"source_type":{"type":"WhatsApp","store_path":"/w",)"
      R"("filter_chats":["a","b"]},"label":"W","weight":1e16,"note":"n"}],)"
      R"("partitions":[{"name":"p","mount_point":"/mnt","volume_uuid":null}]})");
}

TEST(JsonWriteTest, PrettyUsesTwoSpaces) {
  jt::Lang l{"fi", {}};
  EXPECT_EQ(to_json_text(l, JsonStyle::pretty), "{\n  \"language\": \"fi\",\n  \"countries\": []\n}");
  jt::Lang m{"sv", {"FI", "SE"}};
  EXPECT_EQ(to_json_text(m, JsonStyle::pretty),
            "{\n  \"language\": \"sv\",\n  \"countries\": [\n    \"FI\",\n    \"SE\"\n  ]\n}");
  EXPECT_EQ(dump_json(nlohmann::json::object(), JsonStyle::pretty), "{}");
}

// weight is NaN, so it becomes null in both forms. Sorting puts filter_chats before type, while
// the ordered form keeps the tag first.
TEST(JsonWriteTest, ValueFormSortsKeysAndNullsNonFinite) {
  jt::Source s{"x", true, {jt::Telegram{}}, "T", std::numeric_limits<double>::quiet_NaN(), std::nullopt};
  EXPECT_EQ(
      dump_json(to_json_value(s)),
      R"({"enabled":true,"id":"x","label":"T","source_type":{"filter_chats":[],"type":"Telegram"},"weight":null})");
  EXPECT_EQ(
      dump_json(to_ordered_json_value(s)),
      R"({"id":"x","enabled":true,"source_type":{"type":"Telegram","filter_chats":[]},"label":"T","weight":null})");
  nlohmann::json reply = {{"ok", true}, {"message", "Workers starting"}, {"n", 1e16}, {"f", 57.0}};
  EXPECT_EQ(dump_json(reply), R"({"f":57.0,"message":"Workers starting","n":1e16,"ok":true})");
}

// The text must survive a read and a second write unchanged in both styles. The value form sorts
// its keys, so reading it back also needs the tag to be found where it is not first.
TEST(JsonWriteTest, LargeRecordRoundTripsByteForByte) {
  jt::Conf c = sample_conf();
  for (int i = 0; i < 2000; ++i) {
    jt::Source s{"id-" + std::to_string(i),
                 i % 2 == 0,
                 {},
                 "L\u00e9 \xF0\x9F\x98\x80 " + std::to_string(i),
                 i * 0.1,
                 std::nullopt};
    // Remainders 0, 1 and 2 cover every i, so each source gets one of the three kinds; i = 4 gives
    // a GitRepo with /repo/4.
    if (i % 3 == 0) s.source_type.kind = jt::Telegram{{"chat", std::to_string(i)}};
    if (i % 3 == 1) s.source_type.kind = jt::GitRepo{"/repo/" + std::to_string(i), "a@b"};
    if (i % 3 == 2) s.source_type.kind = jt::WhatsApp{std::nullopt, {}};
    if (i % 5 == 0) s.note = "tab\there";
    c.sources.push_back(std::move(s));
  }
  for (auto style : {JsonStyle::compact, JsonStyle::pretty}) {
    std::string first = to_json_text(c, style);
    auto back = from_json_text<jt::Conf>(first);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_TRUE(*back == c);
    EXPECT_EQ(to_json_text(*back, style), first);
    auto value = from_json_value<jt::Conf>(to_json_value(c));
    ASSERT_TRUE(value.has_value()) << value.error().to_string();
    EXPECT_TRUE(*value == c);
  }
}

}  // namespace
}  // namespace tavrin::codec
