/*
 * Checks that a stored hash is given only when the metadata object closes within the head and the
 * tail closes the entries array and the outer object. The first test passes text straight to
 * data_file_head_hash; the second goes through real files, whose sizes choose between the short
 * first read and the larger second one.
 */
#include "utils/time_logs/data_file_head.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::time_logs {
namespace {

TEST(DataFileHead, TakesTheHashOnlyFromAWholeLookingFile) {
  // Closes the outer object as well, so a case that appends it supplies only the opening brace and
  // the metadata.
  const std::string entries = R"(, "entries": [{"hours": 1}]})";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> hash;
  };
  // "cut short", "entries first" and "not an object" already fail on their closing characters; the
  // other cases without a hash get past that and depend on the JSON walk. In "plug-in form" the
  // nested sourceHash lies one level too deep to count.
  for (const auto& c : std::vector<Case>{
           {"service form", R"({"metadata": {"sourceHash": "45h", "parseStatus": "OK"})" + entries, "45h"},
           {"plug-in form",
            "{\n  \"metadata\": {\n    \"sourceHash\": \"45h\",\n    \"x\": {\"sourceHash\": 1}\n  },"
            "\n  \"entries\": []\n}",
            "45h"},
           {"the last hash counts", R"({"metadata": {"sourceHash": "a", "sourceHash": "b"})" + entries, "b"},
           {"a later non-string", R"({"metadata": {"sourceHash": "a", "sourceHash": 5})" + entries,
            std::nullopt},
           {"an object hash", R"({"metadata": {"sourceHash": {"v": "a"}})" + entries, std::nullopt},
           {"no hash", R"({"metadata": {"parseStatus": "OK"})" + entries, std::nullopt},
           {"cut short", R"({"metadata": {"sourceHash": "45h"}, "entries": [{"hours": 1})", std::nullopt},
           {"entries first", R"({"entries": [], "metadata": {"sourceHash": "45h"}})", std::nullopt},
           {"metadata not an object", R"({"metadata": ["45h"], "entries": []})", std::nullopt},
           {"not an object", R"([{"metadata": {"sourceHash": "45h"}}, []])", std::nullopt},
           {"broken head", R"({"metadata": {"sourceHash": "45h",, "entries": []})", std::nullopt},
       }) {
    EXPECT_EQ(data_file_head_hash(c.text, c.text), c.hash) << c.name;
  }
  // A metadata block longer than the head read goes the full way.
  const std::string text =
      R"({"metadata": {"sourceHash": "45h", "pad": ")" + std::string(5000, 'x') + "\"}" + entries;
  // The pad of 5000 characters runs past byte 4096, so the metadata is still open where the head
  // ends.
  EXPECT_EQ(data_file_head_hash(text.substr(0, 4096), text.substr(text.size() - 64)), std::nullopt);
  EXPECT_EQ(data_file_head_hash(text, text.substr(text.size() - 64)), "45h");
}

// From files: the head settles a large file without its entries being read; a metadata block
// longer than the first read takes the second; a large file cut short gives no hash.
TEST(DataFileHead, ReadsTheHeadOfAFileAndItsTailOnly) {
  testing::TempDir dir;
  std::string entries = "[";
  // Each entry takes 32 bytes plus a comma, so 2000 of them come to about 66,000 bytes, more than
  // even the 64 KiB second read.
  for (int i = 0; i < 2000; ++i) entries += std::string(i ? "," : "") + R"({"hours": 1, "text": "an entry"})";
  entries += "]";
  const std::string big = R"({"metadata": {"sourceHash": "45h"}, "entries": )" + entries + "}";
  const std::string long_meta = R"({"metadata": {"sourcePath": ")" + std::string(3000, 'p') +
                                R"(", "sourceHash": "7z"}, "entries": []})";
  testing::write_file(dir / "big.json", big);
  testing::write_file(dir / "long.json", long_meta);
  // Losing 40 bytes removes the closing brackets, the last entry and part of the one before, so
  // the tail ends inside a string.
  testing::write_file(dir / "cut.json", big.substr(0, big.size() - 40));
  EXPECT_EQ(data_file_quick_hash(dir / "big.json"), "45h");
  // The 3000-character path overruns the first 1024 bytes; the second read then takes in the whole
  // file.
  EXPECT_EQ(data_file_quick_hash(dir / "long.json"), "7z");
  EXPECT_EQ(data_file_quick_hash(dir / "cut.json"), std::nullopt);
  EXPECT_EQ(data_file_quick_hash(dir / "missing.json"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::time_logs
