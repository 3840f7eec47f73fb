// The asset record read from the parser's events against the document reader: the same values
// where the events settle a text, and no answer (so the document reader's) where they cannot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/yaml_event_read.h"
#include "codec/yaml_read.h"
#include "codec/yaml_time.h"
#include "models/asset_frontmatter.h"

using ::testing::HasSubstr;

namespace tavrin::models {
namespace {

// The two readers are compared with each other, so a text here needs no expected value; literal
// results are pinned in asset_frontmatter_test.cpp. The list covers quoting and escapes, the null
// spellings, unknown keys with nested content, block text, tags, an anchor without an alias, a
// byte order mark with CRLF, and document markers.
TEST(AssetFrontmatterEvents, ReadsWhatTheDocumentReaderReads) {
  const char* texts[] = {
      "status: done\n",
      "status: done\nvisual_status: done\naudio_status: not_applicable\nphoto_uuid: 1A2B-3C\n"
      "media_type: image\ncaptured_at: 2024-05-01T12:00:00+02:00\ncaption: A dog on a beach, 50% sun # a "
      "comment\n"
      "identity: me\nlife_domains:\n- family\n- travel\npeople:\n- Kim\n- Alex\nlatitude: 59.3293\n"
      "longitude: 18.0686\nlocality: Stockholm\nis_favorite: false\nutc_offset: 7200\n",
      "status: 'done'\ncaption: \"quoted \\u00e9\"\ntitle: 'it''s'\norigin: \"null\"\n",
      "status: done\ncaption: ~\nlatitude: null\npeople:\ntitle: NULL\nalbums: []\n",
      "status: done\nextra: {a: [1, {b: c}], d: !!str x}\nmore:\n  - x\n  - [y, z]\n",
      "status: done\npeople: [Kim, 'Alex', \"\"]\nalbums: [0123, true, 1.5]\n",
      "status: done\nvisible_life_assets:\n- ref_label: r\n  file_path: f\n  asset_type: t\n  date: d\n"
      "  title: x\n  unknown: [1]\n",
      "status: done\nvisible_life_assets:\n",
      "status: done\nutc_offset: 0x10\nduration_secs: 12\nsource_type: -3\ntranscription_coverage_secs: "
      "1e-3\n",
      "status: done\nis_favorite: True\nis_hidden: FALSE\n",
      "status: done\ncaption: |\n  line one\n  line two\ntranscription: >-\n  folded\n  text\n",
      "status: done\ntranscribed_at: 2024-05-01 12:00:00+02:00\nreviewed_at: 1969-12-31T23:59:59.5Z\n",
      "status: !!str done\ntitle: !custom tagged text\n",
      "status: &s done\ncaption: &c anchored but never named\n",
      "\xEF\xBB\xBFstatus: done\r\ntitle: crlf\r\n",
      "---\nstatus: done\n...\n",
  };
  for (const char* text : texts) {
    const auto tree = codec::from_yaml<AssetFrontmatter>(text);
    // An ASSERT leaves the whole test at the first text that fails, which keeps the dereferences
    // below from touching an absent record.
    ASSERT_TRUE(tree) << text << "\n" << tree.error().to_string();
    const auto events = codec::from_yaml_events<AssetFrontmatter>(text);
    ASSERT_TRUE(events) << text;
    EXPECT_EQ(*events, *tree) << text;
    // Writing both records compares them a second time, by their text.
    EXPECT_EQ(*asset_frontmatter_to_yaml(*events), *asset_frontmatter_to_yaml(*tree)) << text;
  }
}

// Aliases, tags on values read, every error and every case of no document go to the document
// reader, whose answer asset_frontmatter_from_yaml then gives, error texts included.
TEST(AssetFrontmatterEvents, LeavesToTheDocumentReaderWhatTheEventsCannotSettle) {
  // Some of these are valid YAML that the document reader may accept, such as an alias; others are
  // errors, such as `2147483648`, one more than a signed 32-bit number can hold. A new text need
  // not say which kind it is, because the loop takes the expected outcome from the document
  // reader.
  const char* texts[] = {
      "status: done\ncaption: &c hi\ntitle: *c\n",
      "status: done\nduration_secs: !!float 3\n",
      "",
      "# only a comment\n",
      "status: done\nstatus: done\n",
      "caption: no status\n",
      "status: finished\n",
      "status: done\nduration_secs: '12'\n",
      "status: done\nsource_type: 2147483648\n",
      "status: done\npeople: Kim\n",
      "status: done\ntranscribed_at: yesterday\n",
      "status: done\nvisible_life_assets:\n- date: a\n",
      "status: 5\nlater: [unclosed\n",
      "status: done\n---\nstatus: done\n",
      "[status, done]\n",
      "? [complex]\n: key\nstatus: done\n",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(codec::from_yaml_events<AssetFrontmatter>(text)) << text;
    const auto tree = codec::from_yaml<AssetFrontmatter>(text);
    const auto read = asset_frontmatter_from_yaml(text);
    // Both must agree on success before either side is opened: the branches below dereference both
    // or call error() on both according to `tree` alone.
    ASSERT_EQ(read.has_value(), tree.has_value()) << text;
    if (tree)
      EXPECT_EQ(*read, *tree) << text;
    else
      EXPECT_EQ(read.error().to_string(), tree.error().to_string()) << text;
  }
}

// Nesting beyond the document reader's limit inside a skipped key is still its refusal.
TEST(AssetFrontmatterEvents, DeepNestingIsTheDocumentReadersToRefuse) {
  // The key is unknown to the record, so its value is only skipped, and the 200 brackets are
  // balanced, which leaves the depth as the sole cause for refusal.
  std::string deep = "status: done\nextra: ";
  for (int i = 0; i < 200; ++i) deep += '[';
  for (int i = 0; i < 200; ++i) deep += ']';
  deep += '\n';
  EXPECT_FALSE(codec::from_yaml_events<AssetFrontmatter>(deep));
  const auto read = asset_frontmatter_from_yaml(deep);
  ASSERT_FALSE(read);
  // Only a part of the message is compared, so the position or path around it may change.
  EXPECT_THAT(read.error().to_string(), HasSubstr("recursion limit exceeded"));
}

}  // namespace
}  // namespace tavrin::models
