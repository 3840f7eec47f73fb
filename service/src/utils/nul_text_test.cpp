/*
 * Runs the NUL search over a described record, pins the wording of the refusal, and makes sure the
 * file calls leave nothing on disk for a path that holds a NUL. Outer and Inner exist for the
 * search alone: between them they have a plain text, a vector of records, a string map, an
 * optional JSON value, an exempt field and a number.
 */
#include "utils/nul_text.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"

namespace tavrin::utils {
namespace {

using namespace std::string_literals;

struct Inner {
  std::string name;
  std::optional<std::string> note;
};
template <class V>
void describe(V& v, Inner& r) {
  v.record("Inner");
  v(codec::field("name", r.name));
  v(codec::field("note", r.note));
}

struct Outer {
  std::string path;
  std::vector<Inner> items;
  std::map<std::string, std::string> tags;
  std::optional<nlohmann::json> extra;
  std::string body;
  std::uint32_t count = 0;
};
template <class V>
void describe(V& v, Outer& r) {
  v.record("Outer");
  v(codec::field("path", r.path));
  v(codec::field("items", r.items));
  v(codec::field("tags", r.tags));
  v(codec::field("extra", r.extra));
  v(codec::field("body", r.body));
  v(codec::field("count", r.count));
}
// Argument-dependent lookup finds this from the field walk, so it has to stay in Outer's own
// namespace. "body" must match the key given to codec::field, not the member's name.
constexpr std::array<std::string_view, 1> nul_allowed_keys(const Outer&) {
  return {"body"};
}

TEST(NulText, TheFirstTextWithANulIsNamedByItsKeyPath) {
  // The s suffix keeps all three characters; built from a plain literal, the string would end at
  // "a".
  const std::string nul = "a\0b"s;
  struct Case {
    const char* name;
    Outer record;
    std::optional<std::string> found;
  };
  // In the nested case the path grows from "items" to "items[1]" to "items[1].note"; the first
  // item's absent note is passed over.
  const std::vector<Case> cases = {
      {"clean",
       {"a.md", {{"n", "x"}}, {{"k", "v"}}, nlohmann::json{{"deep", {"ok"}}}, "text", 1},
       std::nullopt},
      {"top-level path", {nul, {}, {}, {}, "", 0}, "path"},
      {"in a nested record", {"a.md", {{"n", std::nullopt}, {"m", nul}}, {}, {}, "", 0}, "items[1].note"},
      {"a map's value", {"a.md", {}, {{"k", nul}}, {}, "", 0}, "tags.k"},
      {"a map's key", {"a.md", {}, {{nul, "v"}}, {}, "", 0}, "tags.(key)"},
      {"inside a JSON value",
       {"a.md", {}, {}, nlohmann::json{{"deep", {"ok", nul}}}, "", 0},
       "extra.deep[1]"},
      {"a JSON key", {"a.md", {}, {}, nlohmann::json{{nul, 1}}, "", 0}, "extra.(key)"},
      {"a document's bytes are its own", {"a.md", {}, {}, {}, nul, 0}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_nul_field(c.record), c.found) << c.name;
}

TEST(NulText, TheRefusalShowsTheWholeText) {
  EXPECT_TRUE(refuse_nul("memo.md"));
  auto refused = refuse_nul("memo.md\0.txt"s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Path must not contain a NUL character: \"memo.md\\0.txt\"");
  EXPECT_EQ(refused.error().kind(), ErrorKind::invalid_input);
  EXPECT_EQ(refuse_nul("\0"s, "Name").error().outermost(), "Name must not contain a NUL character: \"\\0\"");
}

// The file calls see the whole path too, guarded folder or not: nothing is made at the part
// before the NUL.
TEST(NulText, FileCallsRefuseAPathWithANul) {
  tavrin::testing::TempDir dir;
  // The path a file call would reach if it stopped reading at the NUL in `whole`.
  const std::filesystem::path cut = dir.path() / "a";
  const std::filesystem::path whole = dir.path() / ("a\0b.md"s);
  // Makes "a.keep" a real file, so the read of "a.keep\0x" below would succeed if the path were
  // cut; its failure then shows a refusal, not a missing file.
  ASSERT_TRUE(file_io::write_text(cut.string() + ".keep", "x"));
  for (bool guarded : {false, true}) {
    SCOPED_TRACE(guarded ? "guarded" : "unguarded");
    set_guarded_folders(guarded ? std::vector<std::filesystem::path>{dir.path()}
                                : std::vector<std::filesystem::path>{});
    EXPECT_FALSE(atomic_write_file_blocking(whole, "x"));
    EXPECT_FALSE(atomic_rewrite_file_blocking(whole, "x"));
    EXPECT_FALSE(file_io::write_text(whole, "x"));
    EXPECT_FALSE(file_io::make_dirs(dir.path() / ("d\0e"s) / "f"));
    EXPECT_FALSE(file_io::read_text(dir.path() / ("a.keep\0x"s)));
    EXPECT_FALSE(std::filesystem::exists(cut));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "d"));
  }
  // The last pass left the temporary folder guarded; this clears it for the tests that run later
  // in the process.
  set_guarded_folders({});
}

}  // namespace
}  // namespace tavrin::utils
