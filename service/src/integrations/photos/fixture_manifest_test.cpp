/*
 * Feeds YAML texts to the manifest parser and checks the entries or the error it gives. Most cases
 * are one small edit of a shared valid item, so a failure points at the edited field. The error
 * cases pin the path prefix, such as `[0].location.lat`, along with the message, and the last test
 * covers the path component rule for `file` and `era`.
 */
#include "integrations/photos/fixture_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using ::testing::HasSubstr;

namespace tavrin::integrations::photos {
namespace {

// The smallest valid item: the fields with defaults (cast, scene, style) are left out. Other tests
// find and replace pieces of this text literally, so a change in its spacing or values must be
// carried over to them.
const std::string kItem =
    "- file: a1\n  era: childhood\n  datetime: 2001-06-01 12:00\n  location: {name: Home, lat: 59, lon: "
    "18.5}\n"
    "  camera: compact\n";

TEST(FixtureManifestTest, ReadsEntriesWithDefaults) {
  auto entries = parse_fixture_manifest(kItem);
  ASSERT_TRUE(entries) << entries.error().to_string();
  ASSERT_EQ(entries->size(), 1u);
  // The unquoted date stays text, and the integer 59 is accepted for a floating-point field.
  EXPECT_EQ(
      entries->at(0),
      (ManifestEntry{"a1", "childhood", "2001-06-01 12:00", {"Home", 59.0, 18.5}, "compact", {}, "", ""}));

  // The first item collects scalars that YAML could type otherwise, plus the unknown keys `alt`
  // and `notes`, which are skipped. The second is anchored as `b`, and the third is only an alias
  // to it.
  auto full = parse_fixture_manifest(
      "- file: 0123\n  era: 1990\n  datetime: x\n  location:\n    name: Cabin\n    lat: +59.3\n    lon: "
      "-.inf\n"
      "    alt: 12\n  camera: ~\n  cast: [Ann, 7]\n  scene: null\n  style:\n  notes: {deep: [{x: 1}]}\n"
      "- &b\n  file: b\n  era: e\n  datetime: d\n  location: {name: n, lat: .NaN, lon: 0}\n  camera: c\n  "
      "cast:\n"
      "- *b\n");
  ASSERT_TRUE(full) << full.error().to_string();
  ASSERT_EQ(full->size(), 3u);
  const ManifestEntry& first = full->at(0);
  // String fields keep the scalar as written: the leading zero survives, and `~` and `null` are
  // text here, not absent values.
  EXPECT_EQ(first.file, "0123");
  EXPECT_EQ(first.era, "1990");
  EXPECT_EQ(first.camera, "~");
  EXPECT_EQ(first.scene, "null");
  EXPECT_EQ(first.style, "");
  EXPECT_EQ(first.cast, (std::vector<std::string>{"Ann", "7"}));
  EXPECT_EQ(first.location.lat, 59.3);
  EXPECT_TRUE(std::isinf(first.location.lon) && first.location.lon < 0);
  // NaN is unequal even to itself, so neither this field nor the whole entry could be checked with
  // ==.
  EXPECT_TRUE(std::isnan(full->at(1).location.lat));
  // A `cast:` with nothing after it reads as an empty list, whereas an explicit `cast: ~` is an
  // error in the next test.
  EXPECT_TRUE(full->at(1).cast.empty());
  EXPECT_EQ(full->at(2).file, "b");

  // An empty list and a bare document marker both give no entries; a text of zero bytes is an
  // error instead.
  for (const char* empty : {"[]\n", "---\n"}) {
    auto none = parse_fixture_manifest(empty);
    ASSERT_TRUE(none) << empty << none.error().to_string();
    EXPECT_TRUE(none->empty());
  }
}

TEST(FixtureManifestTest, ReadingErrors) {
  // Both helpers need the piece to be present: a failed find gives npos, and erase or replace then
  // throws std::out_of_range, so a case that no longer matches kItem cannot quietly test the
  // unedited text.
  auto drop = [](std::string text, const std::string& piece) {
    return text.erase(text.find(piece), piece.size());
  };
  auto item = [](const std::string& from, const std::string& to) {
    std::string text = kItem;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // Some results depend on order or form. With `era` and `camera` both gone, the first in
  // described order is reported. `0x3B` is 3*16+11, so the message shows 59 although the
  // hexadecimal form is what gets refused. `1e400` is beyond the range of a double. `File` is an
  // unknown key because names are case-sensitive, which leaves `file` missing. An empty item or
  // location acts as a mapping without keys, hence a missing field and not a type error.
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {"-\n", "[0]: missing field `file`"},
      {kItem + "---\n" + kItem, "deserializing from YAML containing more than one document is not supported"},
      {"file: a\n", "invalid type: map, expected a sequence"},
      {"- text\n", "[0]: invalid type: string \"text\", expected struct ManifestEntry"},
      {"- [a]\n", "[0]: invalid type: sequence, expected struct ManifestEntry"},
      {item("lat: 59", "lat: \"59.3\""), "[0].location.lat: invalid type: string \"59.3\", expected f64"},
      {item("lat: 59", "lat: 0x3B"), "[0].location.lat: invalid type: integer `59`, expected f64"},
      {item("lat: 59", "lat: 1e400"), "[0].location.lat: invalid type"},
      {item("lat: 59", "lat: "), "[0].location.lat: invalid type"},
      {drop(drop(kItem, "  era: childhood\n"), "  camera: compact\n"), "[0]: missing field `era`"},
      {item("  camera: compact\n", ""), "[0]: missing field `camera`"},
      {item("  era: childhood\n", "  era: childhood\n  era: childhood\n"), "[0]: duplicate field `era`"},
      {item("- file", "- File"), "[0]: missing field `file`"},
      {item("location: {name: Home, lat: 59, lon: 18.5}", "location:"), "[0].location: missing field `name`"},
      {item("location: {name: Home, lat: 59, lon: 18.5}", "location: here"),
       "[0].location: invalid type: string \"here\", expected struct ManifestLocation"},
      {item("camera: compact", "camera: compact\n  cast: ~"),
       "[0].cast: invalid type: unit value, expected a sequence"},
      {item("camera: compact", "camera: compact\n  cast: [[a]]"),
       "[0].cast[0]: invalid type: sequence, expected a string"},
      {item("camera: compact", "camera: [compact]"), "[0].camera: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    auto entries = parse_fixture_manifest(c.text);
    ASSERT_FALSE(entries) << c.text;
    EXPECT_THAT(entries.error().to_string(), HasSubstr(c.error)) << c.text << "\n"
                                                                 << entries.error().to_string();
  }
}

// `file` and `era` become parts of the picture's path, so anything but one plain name is
// refused rather than let a manifest reach outside the dataset's library.
TEST(FixtureManifestTest, FileAndEraMustBeSinglePathComponents) {
  struct Case {
    const char* key;
    const char* value;
  };
  // Values are YAML source with their quotes: single quotes keep the backslash as it is, while the
  // double-quoted `\0` becomes a real NUL byte.
  const Case cases[] = {
      {"file", "'../../etc/passwd'"},
      {"file", "a/b"},
      {"file", "'a\\b'"},
      {"file", "'..'"},
      {"file", "."},
      {"file", "''"},
      {"file", "/abs"},
      {"era", "'..'"},
      {"era", "x/y"},
      {"era", "\"a\\0b\""},
  };
  for (const auto& c : cases) {
    std::string text = kItem;
    const std::string from = std::string(c.key) + ": ";
    const auto at = text.find(from) + from.size();
    // Replaces from just after the key to the end of its line. For `file` in "- file: a1" that is
    // offset 8 up to the line feed at 10, so the two characters of a1.
    text.replace(at, text.find('\n', at) - at, c.value);
    auto entries = parse_fixture_manifest(text);
    ASSERT_FALSE(entries) << text;
    EXPECT_THAT(entries.error().to_string(),
                HasSubstr("[0]." + std::string(c.key) + ": invalid value: string"))
        << entries.error().to_string();
    EXPECT_THAT(entries.error().to_string(), HasSubstr("expected a single path component at line"))
        << entries.error().to_string();
  }
  // Dots inside a name are allowed; only a name that is exactly "." or ".." is refused.
  std::string fine = kItem;
  fine.replace(fine.find("a1"), 2, "a1.b..c");
  EXPECT_TRUE(parse_fixture_manifest(fine));
}

}  // namespace
}  // namespace tavrin::integrations::photos
