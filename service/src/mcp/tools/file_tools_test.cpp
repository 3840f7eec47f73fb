/*
 * Checks the file tools' pure helpers, the name glob, the choice of extension and the kilobyte
 * text, against tables and fixed values, with no disk or server involved.
 */
#include "mcp/tools/file_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavrin::mcp {
namespace {

// The rows that must not match pin the rules down: case counts, `?` takes exactly one byte, and
// neither wildcard crosses a slash.
TEST(FileToolsPiecesTest, GlobOfFileNames) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  for (const Case& c : {
           Case{"*.md", "a.md", true},
           Case{"*.md", "a.MD", false},
           Case{"?", "ab", false},
           Case{"?", "a", true},
           Case{"note*", "note", true},
           Case{"*", "", true},
           Case{"", "", true},
           Case{"", "a", false},
           Case{"a*b?c", "a-x-bzc", true},
           Case{"*", "a/b", false},
           Case{"?", "/", false},
       }) {
    EXPECT_EQ(glob_match_file_name(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

TEST(FileToolsPiecesTest, ExtensionsByMagicBytesAndKilobytes) {
  // Lifts the short signatures over the 12 bytes below which exported_extension does not look at
  // them.
  const std::string pad(12, '\0');
  struct Case {
    std::string bytes;
    std::optional<std::filesystem::path> source;
    const char* extension;
  };
  // Rows with an explicit length hold zero bytes, at which a plain literal would end. The PNG row
  // with a HEIC source shows that the bytes win over the name.
  for (const Case& c : {
           Case{"\xFF\xD8\xFF" + pad, std::nullopt, "jpg"},
           Case{"\x89PNG" + pad, "/a/b.HEIC", "png"},
           Case{std::string("\0\0\0\x18"
                            "ftypheic",
                            12) +
                    pad,
                std::nullopt, "heic"},
           Case{std::string("MM\0*", 4) + pad, std::nullopt, "tif"},
           Case{"GIF89a" + pad, std::nullopt, "gif"},
           Case{std::string("RIFF\0\0\0\0WEBP", 12) + pad, std::nullopt, "webp"},
           Case{"\xFF\xD8\xFF", "/a/IMG_1.JPEG", "jpeg"},  // too short to tell: the source's extension
           Case{"short", std::nullopt, "bin"},
       }) {
    EXPECT_EQ(exported_extension(c.bytes, c.source), c.extension) << c.extension;
  }
  EXPECT_EQ(kilobytes_text(1536), "1.5");
  EXPECT_EQ(kilobytes_text(2048), "2");
  EXPECT_EQ(kilobytes_text(100), "0.09765625");
}

}  // namespace
}  // namespace tavrin::mcp
