// What our writer emits must read the same in an independent reader: PyYAML, with YAML 1.2
// core typing (yaml_crosscheck.py). Skipped when python3 with PyYAML is not installed.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "codec/yaml_codec.h"
#include "platform/scratch_dir.h"

namespace tavrin::codec {
namespace {

// Two lowercase digits a byte, high half first: "Z" is 5a. The loop variable is unsigned because a
// negative char would index before the start of digits.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Gives a value as one line without blanks, to compare with what the Python script prints. Texts
// are put in hex, so no comma, bracket or line feed in them can be mistaken for structure: a list
// of 1 and "a" is `[i1,s61]`. A value that is none of the earlier kinds must be a mapping, as the
// last step uses the pointer without a test; tagged values must not be passed.
std::string canon(const YamlValue& v) {
  if (v.is_null()) return "~";
  if (auto* b = v.get<bool>()) return *b ? "T" : "F";
  if (auto* i = v.get<std::int64_t>()) return "i" + std::to_string(*i);
  // Both integer kinds share the prefix `i`, so only the number counts, not the type that holds
  // it.
  if (auto* u = v.get<std::uint64_t>()) return "i" + std::to_string(*u);
  if (auto* d = v.get<double>()) {
    // NaN can have many bit patterns, so one word stands for them all.
    if (std::isnan(*d)) return "fnan";
    unsigned char bits[8];
    std::memcpy(bits, d, 8);
    std::string be;
    // Takes the bytes from last to first, which on a little-endian host puts the sign and exponent
    // in front: 1.0 is 3ff0000000000000. Comparing bits tells -0.0 from 0.0 and shows a loss in
    // the last digit.
    for (int k = 7; k >= 0; --k) be += static_cast<char>(bits[k]);
    return "f" + hex(be);
  }
  if (auto* s = v.get<std::string>()) return "s" + hex(*s);
  std::string out;
  if (auto* seq = v.get<YamlSequence>()) {
    out = "[";
    for (std::size_t k = 0; k < seq->size(); ++k) out += (k ? "," : "") + canon((*seq)[k]);
    return out + "]";
  }
  out = "{";
  const auto& entries = v.get<YamlMapping>()->entries();
  // Entries are taken in their stored order, so a change in key order counts as a difference.
  for (std::size_t k = 0; k < entries.size(); ++k)
    out += (k ? "," : "") + canon(entries[k].key) + ":" + canon(entries[k].value);
  return out + "}";
}

TEST(YamlCrosscheckTest, EmittedTextReadsTheSameInPyYaml) {
  // The variable must name the root of the source tree, where the script is found; without it the
  // test is skipped.
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";

  const std::string texts[] = {
      "",
      "~",
      "null",
      "Null",
      "true",
      "False",
      "yes",
      "no",
      "on",
      "123",
      "-7",
      "0123",
      "-0123",
      "+12",
      "0x1F",
      "0o17",
      "1.5",
      "1e5",
      "1.",
      ".5",
      ".inf",
      "-.INF",
      ".nan",
      "1_000",
      "12:30",
      "2024-05-01",
      "2024-05-01T10:00:00Z",
      "a: b",
      "a:b",
      "- x",
      "-",
      "--- x",
      "...",
      "#x",
      "x #y",
      "x# y",
      " lead",
      "trail ",
      "two\nlines",
      "trail \nspace",
      "x\n",
      "x\n\n",
      "\nx",
      "\n",
      "\ttab",
      "it's",
      "say \"hi\"",
      "back\\slash",
      "Zoë — 東京 🎉",
      std::string(300, 'w'),
      std::string(100, 'a') + " " + std::string(100, 'b'),
      "a\r\nb",
      "\x01"
      "ctl",
      "[x]",
      "{x: y}",
      "&a",
      "*a",
      "!t",
      "|",
      ">",
      "%x",
      "@x",
      "`x",
      "?",
      "? x",
      ": x",
      "x:",
      "key: value\nsecond: line",
      "  indented\nblock",
      "café\u2028line",
      "\xEF\xBB\xBF"
      "bom",
  };
  YamlMapping strings;
  // The counter runs on into the float keys below, so their numbers start where those of the texts
  // end.
  int k = 0;
  for (const auto& t : texts) strings.set("k" + std::to_string(k++), YamlValue(t));
  YamlMapping numbers;
  const double floats[] = {0.0,
                           -0.0,
                           12.0,
                           0.1,
                           1e-5,
                           1e-6,
                           1.5e-7,
                           1e16,
                           9999999999999998.0,
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           5e-324};
  for (double f : floats) numbers.set("f" + std::to_string(k++), YamlValue(f));
  // The lowest signed and the highest unsigned 64-bit integer mark both ends of the range; the
  // second does not fit an int64.
  numbers.set("min", YamlValue(std::numeric_limits<std::int64_t>::min()));
  numbers.set("max", YamlValue(std::numeric_limits<std::uint64_t>::max()));
  numbers.set("yes", YamlValue(true));
  YamlMapping nested;
  nested.set("list",
             YamlValue(YamlSequence{YamlValue("a"), YamlValue(YamlSequence{}), YamlValue(YamlMapping{}),
                                    YamlValue(YamlSequence{YamlValue(1), YamlValue("two\nlines")})}));
  YamlMapping inner;
  inner.set("deep", YamlValue(YamlSequence{YamlValue(strings)}));
  nested.set("map", YamlValue(inner));
  // An integer key is put straight into the entries. Nothing here looks for an equal key, so it
  // must be new to the mapping.
  nested.entries().push_back(YamlEntry{YamlValue(7), YamlValue("number key")});
  nested.entries().push_back(YamlEntry{YamlValue("multi\nline key"), YamlValue("v")});

  const YamlValue values[] = {YamlValue(strings), YamlValue(numbers), YamlValue(nested),
                              YamlValue(YamlSequence{YamlValue("top"), YamlValue(nested)})};
  // Must stay in scope until the Python process has ended, since that process reads the files
  // below this directory.
  const platform::ScratchDir scratch("yaml-crosscheck", std::filesystem::temp_directory_path());
  const auto& dir = scratch.path();
  std::string command = "python3 " + std::string(source) + "/core/src/codec/yaml_crosscheck.py";
  std::vector<std::string> ours;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    auto text = to_yaml(values[i]);
    ASSERT_TRUE(text) << text.error().to_string();
    auto back = from_yaml<YamlValue>(*text);
    ASSERT_TRUE(back) << back.error().to_string() << "\n" << *text;
    ours.push_back(canon(*back));
    // Compares the canonical forms, as a direct comparison of the values would fail on NaN. This
    // checks our own reader first, so a later mismatch points to how the two readers differ.
    EXPECT_EQ(ours.back(), canon(values[i])) << *text;
    const auto path = dir / ("v" + std::to_string(i) + ".yaml");
    // Binary mode keeps line ends as written. The temporary stream closes at the end of the
    // statement, so the file is complete before the script opens it.
    std::ofstream(path, std::ios::binary) << *text;
    // The files are passed in the order of values, which lets output line i be matched with
    // ours[i].
    command += " " + path.string();
  }
  // Error output is joined to the normal output because the skip below looks there for the message
  // about a missing module or program.
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  // Called after the output has been read to its end, so the child cannot be stuck on a full pipe
  // while we wait for it.
  const int status = ::pclose(pipe);
  // Only these two messages lead to a skip; another failure of the script fails the test with its
  // output.
  if (status != 0 &&
      (output.find("No module named") != std::string::npos || output.find("not found") != std::string::npos))
    GTEST_SKIP() << "python3 with PyYAML is not available: " << output;
  ASSERT_EQ(status, 0) << output;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Each value takes one line, and pos moves past its line feed. Fewer lines than values end the
    // test at the assert.
    auto end = output.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(output.substr(pos, end - pos), ours[i]) << "value " << i << ":\n" << *to_yaml(values[i]);
    pos = end + 1;
  }
}

}  // namespace
}  // namespace tavrin::codec
