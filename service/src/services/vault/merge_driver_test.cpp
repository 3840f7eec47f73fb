/*
 * Checks the per-file merge of vault notes, including which fixed rule decides each frontmatter
 * key and which label it leaves behind. Two table-driven tests feed literal base, ours and theirs
 * texts into the merge and compare the outcome, its text and the joined decisions exactly, so key
 * order, quoting and label wording are all pinned. The remaining merge tests cover groups of keys
 * that move together, a missing base and custom YAML tags. The last one exercises the group name
 * recogniser on its own. The tests share no state beyond two small helpers.
 */
#include "services/vault/merge_driver.h"

#include <gtest/gtest.h>

namespace tavrin::services::vault {
namespace {

// `yaml` must end with a newline or be empty, because the closing fence is appended directly: "a:
// 1\n" gives "---\na: 1\n---\nBody\n".
std::string note(const std::string& yaml, const std::string& body = "Body\n") {
  return "---\n" + yaml + "---\n" + body;
}

std::string decisions_of(const RuleMergeOutcome& r) {
  return describe_decisions(r.decisions);
}

TEST(MergeDriver, WholeFileCases) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> base;
    std::string ours, theirs;
    bool merged;
    std::string text;  // merged text or conflict reason
    std::string decisions;
  };
  // Identical sides return before the path is looked at, which is why the mirrored path in the
  // first case leaves no decision. With Windows line ends the fence is not recognised, so the note
  // falls through to the plain text conflict although only a key differs. In the last case the
  // frontmatter ends at "---" even with text behind it, and the merge writes "tail" as the first
  // line of the body.
  const Case cases[] = {
      {"identical sides, even when mirrored", "Notes/status/a.md", "x", "same", "same", true, "same", ""},
      {"mirror-derived keeps ours", "Notes/questions/q.md", "b", "ours", "theirs", true, "ours",
       "file: mirror-derived: this PC's copy, regenerated within seconds anyway"},
      {"plain text", "Notes/plain.txt", "a\n", "b\n", "c\n", false,
       "Notes/plain.txt: both computers changed the text and git could not merge the lines", ""},
      {"windows line ends have no frontmatter", "n.md", std::nullopt, "---\r\na: 1\r\n---\r\n",
       "---\r\na: 2\r\n---\r\n", false,
       "n.md: both computers changed the text and git could not merge the lines", ""},
      {"bodies changed with no group", "n.md", note("a: 1\n", "base\n"), note("a: 1\n", "ours\n"),
       note("a: 1\n", "theirs\n"), false,
       "n.md: both computers changed the text below the frontmatter and no derived fact decides it", ""},
      {"closing fence with trailing text", "n.md", std::nullopt, "---\na: 1\n---tail\nbody\n",
       "---\na: 1\nb: 2\n---tail\nbody\n", true, "---\na: 1\nb: 2\n---\ntail\nbody\n",
       "b: only theirs changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view points into `c.base`, which outlives the call. A case without a base must pass none
    // rather than an empty text, since none means the file was added on both sides.
    auto base = c.base ? std::optional<std::string_view>(*c.base) : std::nullopt;
    auto r = merge_file_by_rules(c.path, base, c.ours, c.theirs);
    EXPECT_EQ(r.merged, c.merged);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(decisions_of(r), c.decisions);
  }
}

// All three versions get the same default body here, so the body adds no decision and each label
// comes from a key alone.
TEST(MergeDriver, KeyRules) {
  struct Case {
    const char* name;
    std::string path;
    std::string base, ours, theirs;  // frontmatter YAML
    std::string merged;              // merged frontmatter YAML; empty for a conflict
    std::string decisions_or_reason;
  };
  // Times are compared as instants, not as texts: 01:00+02:00 on January 2 is 23:00Z on January 1,
  // so it is earlier than 00:00Z on January 2 and theirs wins. The base is earlier still but is
  // not a candidate. The winner's own spelling is kept, as the review case shows, where equal
  // instants yield theirs' "00:00:00.000Z". The writer drops the quotes around times, so expected
  // texts have none.
  const Case cases[] = {
      {"status: a real rank beats processing", "n.md", "status: pending\n", "status: processing\n",
       "status: failed\n", "status: failed\n", "status: status rank: theirs"},
      {"status: deleted on theirs keeps ours", "n.md", "status: pending\n", "status: processing\n", "a: 1\n",
       "status: processing\na: 1\n", "status: status rank: ours; a: only theirs changed"},
      {"status: deleted on ours stays deleted at equal rank", "n.md", "status: pending\n", "a: 1\n",
       "status: processing\n", "a: 1\n", "a: only ours changed; status: status rank: ours"},
      {"union of people", "n.md", "people: [a]\n", "people: [a, b, a]\n", "people: [b, c]\n",
       "people:\n- a\n- b\n- c\n", "people: union of both"},
      // `y` is true to YAML 1.1 readers, so the writer quotes the key.
      {"key deleted here, untouched there", "n.md", "x: 1\ny: 2\n", "y: 2\n", "x: 1\ny: 2\n", "'y': 2\n",
       "x: only ours changed"},
      {"earliest capture time, as instants", "n.md", "captured_at: '2024-01-01T00:00:00Z'\n",
       "captured_at: '2024-01-02T00:00:00+00:00'\n", "captured_at: '2024-01-02T01:00:00+02:00'\n",
       "captured_at: 2024-01-02T01:00:00+02:00\n", "captured_at: earliest wins"},
      {"newest review wins, ties to theirs", "n.md", "reviewed_at: '2024-01-01T00:00:00Z'\n",
       "reviewed_at: '2024-01-02T00:00:00Z'\n", "reviewed_at: '2024-01-02T00:00:00.000Z'\n",
       "reviewed_at: 2024-01-02T00:00:00.000Z\n", "reviewed_at: newest wins"},
      {"longer OCR text", "n.md", "ocr_text: a\n", "ocr_text: '  bb  '\n", "ocr_text: ccc\n",
       "ocr_text: ccc\n", "ocr_text: longer OCR text wins"},
      {"lock dropped, diagnostics and per-device ours", "n.md", "lock: 1\nerror: e\nphoto_uuid: u\n",
       "lock: 2\nerror: mine\nphoto_uuid: here\n", "lock: 3\nerror: yours\nphoto_uuid: there\n",
       "error: mine\nphoto_uuid: here\n",
       "lock: transient, dropped; error: diagnostic: this PC's own; photo_uuid: per-device: this PC keeps "
       "its own"},
      {"generated group names keep ours", "Registry/me/groups/g.md", "name: A + 1 others\n",
       "name: A, B + 2 others (family)\n", "name: A, C + 2 others (colleagues) (colleagues)\n",
       "name: A, B + 2 others (family)\n", "name: both are generated group names: this PC's own"},
      {"entity events: every key is computed", "Registry/me/events/e.md", "title: x\n", "title: ours\n",
       "title: theirs\n", "title: ours\n",
       "title: computed for the events entity from this PC's index: this PC's own; the next pass writes it "
       "again"},
      {"entity people: listed computed key", "Registry/me/people/p.md", "photo_count: 1\n",
       "photo_count: 2\n", "photo_count: 3\n", "photo_count: 2\n",
       "photo_count: computed for the people entity from this PC's index: this PC's own; the next pass "
       "writes "
       "it again"},
      {"title changed on both sides without content", "n.md", "title: a\n", "title: b\n", "title: c\n", "",
       "n.md: `title` changed on both computers: ours=b theirs=c"},
      {"person name outside the entity rules", "Registry/me/people/p.md", "name: a\nk: 1\n",
       "name: b\nk: 2\n", "name: c\nk: 3\n", "",
       "Registry/me/people/p.md: `name` changed on both computers: ours=b theirs=c; `k` changed on both "
       "computers: "
       "ours=2 theirs=3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = note(c.base);
    auto r = merge_file_by_rules(c.path, base, note(c.ours), note(c.theirs));
    // The last column holds the conflict reason here and the decisions otherwise. An empty
    // `merged` is the only marker for a conflict, so this table cannot express a merge that leaves
    // no keys.
    if (c.merged.empty()) {
      EXPECT_FALSE(r.merged);
      EXPECT_EQ(r.text, c.decisions_or_reason);
    } else {
      EXPECT_TRUE(r.merged) << r.text;
      EXPECT_EQ(r.text, note(c.merged));
      EXPECT_EQ(decisions_of(r), c.decisions_or_reason);
    }
  }
}

TEST(MergeDriver, CaptionGroupFollowsTheNewerTimestamp) {
  const std::string base = note("caption: old\ncaptioned_at: '2024-01-01T00:00:00Z'\n");
  // 12:00+02:00 is the same instant as 10:00Z in theirs, so the tie rule decides. Ours also
  // carries `caption_error`, which theirs lacks, to show that the losing side's members disappear
  // with the group. `other` is added alike on both sides and therefore needs no decision.
  const std::string ours =
      note("caption: mine\ncaptioned_at: '2024-01-02T12:00:00+02:00'\ncaption_error: oops\nother: 1\n");
  const std::string theirs = note("caption: yours\ncaptioned_at: '2024-01-02T10:00:00Z'\nother: 1\n");
  auto r = merge_file_by_rules("Notes/photos/p.md", base, ours, theirs);
  ASSERT_TRUE(r.merged) << r.text;
  // Equal instants: theirs wins, and every member (caption_error too) follows without a decision.
  EXPECT_EQ(r.text, note("caption: yours\ncaptioned_at: 2024-01-02T10:00:00Z\nother: 1\n"));
  EXPECT_EQ(decisions_of(r), "caption: newer captioned_at: theirs");
}

TEST(MergeDriver, TranscriptionInTheBodyCountsAsContent) {
  const std::string base = note("transcription_language: en\n", "Intro\n");
  // The language differs in all three versions and both bodies changed, so neither could be
  // settled by asking which side changed. Only ours has text under a "## Transcription" heading,
  // and that makes its group win and takes the body along.
  const std::string ours =
      note("transcription_language: de\n", "Intro\n\n## Transcription\n\nHallo Welt\n\n## Notes\n");
  const std::string theirs = note("transcription_language: fr\n", "Intro changed\n");
  auto r = merge_file_by_rules("Notes/voice/v.md", base, ours, theirs);
  ASSERT_TRUE(r.merged) << r.text;
  EXPECT_EQ(decisions_of(r),
            "transcription: content beats none: ours; body: follows the transcription group: ours");
  // The result equals ours byte for byte, so theirs' "Intro changed" must not leak into the body.
  EXPECT_EQ(r.text, ours);
}

TEST(MergeDriver, AddedOnBothSidesWithoutBase) {
  // Without a base, a key present on one side counts as that side's change, while the equal `a`
  // passes silently. Ours' keys come first and theirs' new ones follow.
  auto r = merge_file_by_rules("n.md", std::nullopt, note("a: 1\nb: 2\n"), note("a: 1\nc: 3\n"));
  ASSERT_TRUE(r.merged) << r.text;
  EXPECT_EQ(r.text, note("a: 1\nb: 2\nc: 3\n"));
  EXPECT_EQ(decisions_of(r), "b: only ours changed; c: only theirs changed");
}

// Kept keys with custom tags go through the writer again: their texts must stay texts.
TEST(MergeDriver, TaggedTextsSurviveTheMerge) {
  // Without quotes or tag, most of these would read back as a number, boolean or null, so losing
  // either would change the value's type. The block text covers a value of several lines.
  for (const char* tagged : {"!foo '123'", "!foo 'true'", "!foo ''", "!foo 'null'", "!foo '0123'",
                             "!foo '1.5'", "!foo '~'", "!foo plain", "!foo |\n  two\n  lines\n"}) {
    SCOPED_TRACE(tagged);
    std::string kept = std::string("k: ") + tagged;
    // The block text already ends its last line; a second newline would add a blank line to the
    // note and break the exact comparison.
    if (kept.back() != '\n') kept += '\n';
    // Untouched on both sides while another key changes on theirs.
    auto r = merge_file_by_rules("n.md", note(kept + "b: 1\n"), note(kept + "b: 1\n"), note(kept + "b: 2\n"));
    ASSERT_TRUE(r.merged) << r.text;
    EXPECT_EQ(r.text, note(kept + "b: 2\n"));
    // Changed on theirs only: theirs' tagged text is taken as it stands.
    auto t =
        merge_file_by_rules("n.md", note("k: old\nz: 1\n"), note("k: old\nz: 1\n"), note(kept + "z: 1\n"));
    ASSERT_TRUE(t.merged) << t.text;
    EXPECT_EQ(t.text, note(kept + "z: 1\n"));
  }
}

TEST(MergeDriver, GeneratedGroupNames) {
  for (const char* yes :
       {"Ann + 3 others", "Ann, Bob + 12 others (family)", "A + 1 others (colleagues) (colleagues)"})
    EXPECT_TRUE(is_generated_group_name(yes)) << yes;
  // The count must be digits, the word must be "others", and nothing but group suffixes may
  // follow. Two suffixes still pass above, while three are refused here.
  for (const char* no : {"Ann", "Ann + others", "Ann + x others", "Ann + 3 friends", "Ann + 3 others!",
                         "Ann + 3 others (family) (colleagues) (family)"})
    EXPECT_FALSE(is_generated_group_name(no)) << no;
}

}  // namespace
}  // namespace tavrin::services::vault
