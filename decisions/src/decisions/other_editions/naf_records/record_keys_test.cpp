/*
 * Runs small records through the key readers and compares what they return and which problems they
 * leave. The records share one path, which ana_messages expects on each problem before handing
 * back the messages. Each case that collects problems starts with an empty list, so no message
 * carries over from the case before.
 */
#include "decisions/other_editions/naf_records/record_keys.h"

#include <array>

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// `frontmatter` must be empty or end in a line feed; otherwise the closing fence would join its
// last line and the frontmatter would not close.
RecordText record(std::string frontmatter) {
  return {"Notes/brimlo/maps/acme/parties/ana.md", "---\n" + frontmatter + "---\nbody\n"};
}

// Checks the path and the missing line of each problem here, so that the cases need to list only
// messages.
std::vector<std::string> ana_messages(const Problems& problems) {
  std::vector<std::string> out;
  for (const auto& p : problems) {
    EXPECT_EQ(p.file, "Notes/brimlo/maps/acme/parties/ana.md");
    EXPECT_FALSE(p.line) << p.message;
    out.push_back(p.message);
  }
  return out;
}

TEST(CheckRecordKind, ReportsAMissingOrOtherKind) {
  struct Case {
    std::string text;
    std::string_view kind;
    std::vector<std::string> want;
  };
  // An empty value counts as missing, letter case matters, and quotes are gone before the
  // comparison, so the message shows `who` without them.
  const Case cases[] = {
      {"---\nrecord: party\n---\n", "party", {}},
      {"no frontmatter", "party", {"no `record: party`"}},
      {"---\nrecord:\n---\n", "map", {"no `record: map`"}},
      {"---\nrecord: Party\n---\n", "party", {"`record: Party` in a party file"}},
      {"---\nrecord: \"who\"\n---\n", "asset", {"`record: who` in a asset file"}},
  };
  for (const auto& c : cases) {
    Problems problems;
    // The temporary RecordText lives until the end of this statement, which covers the RecordKeys
    // made from it, as that holds only a reference and views.
    check_record_kind(RecordText{"Notes/brimlo/maps/acme/parties/ana.md", c.text}, c.kind, problems);
    EXPECT_EQ(ana_messages(problems), c.want) << c.text;
  }
}

TEST(ReadEnumField, FallsBackToDefaultOrUnknown) {
  constexpr std::array<std::string_view, 2> kinds{"customer", "partner"};
  struct Case {
    std::string frontmatter;
    std::optional<std::string_view> fallback;
    std::string want;
    std::vector<std::string> problems;
  };
  // The last case has a fallback and still gives "unknown": a wrong value is not treated like an
  // absent one.
  const Case cases[] = {
      {"kind: partner\n", std::nullopt, "partner", {}},
      {"", "customer", "customer", {}},
      {"", std::nullopt, "unknown", {"no `kind`"}},
      {"kind: Customer\n", "customer", "unknown", {"`kind: Customer` is not one of customer, partner"}},
  };
  for (const auto& c : cases) {
    Problems problems;
    EXPECT_EQ(read_enum_field(record(c.frontmatter), "kind", kinds, c.fallback, problems), c.want)
        << c.frontmatter;
    EXPECT_EQ(ana_messages(problems), c.problems) << c.frontmatter;
  }
}

TEST(ReadDateField, KeepsTheTextOfAValidDate) {
  struct Case {
    std::string frontmatter;
    std::optional<std::string> want;
    std::vector<std::string> problems;
  };
  // The day is not held against the length of the month, so 2025-02-31 passes, while month 13 is
  // refused. An absent date is no problem.
  const Case cases[] = {
      {"", std::nullopt, {}},
      {"due: 2025-02-31\n", "2025-02-31", {}},
      {"due: '2025-01-05'\n", "2025-01-05", {}},
      {"due: 2025-13-01\n", std::nullopt, {"`due: 2025-13-01` is not YYYY-MM-DD"}},
      {"due: soon\n", std::nullopt, {"`due: soon` is not YYYY-MM-DD"}},
  };
  for (const auto& c : cases) {
    Problems problems;
    EXPECT_EQ(read_date_field(record(c.frontmatter), "due", problems), c.want) << c.frontmatter;
    EXPECT_EQ(ana_messages(problems), c.problems) << c.frontmatter;
  }
}

TEST(ReadListField, ReadsInlineLists) {
  using List = std::vector<std::string>;
  struct Case {
    std::string frontmatter;
    List want;
  };
  // Brackets are optional and may be doubled. A lone `,` cuts into two empty items, and both are
  // dropped.
  const Case cases[] = {
      {"team: [ana, \"bo b\"]\n", {"ana", "bo b"}},
      {"team: ana, \"bo b\"\n", {"ana", "bo b"}},
      {"team: [[ana]]\n", {"ana"}},
      {"team: []\n", {}},
      {"team: ,\n", {}},
      {"team: [ana, , \"\"]\n", {"ana"}},
      {"", {}},
  };
  // Uses the overload that takes bare text. The items are strings of their own, so they don't
  // depend on the temporary record.
  for (const auto& c : cases)
    EXPECT_EQ(read_list_field(record(c.frontmatter).text, "team"), c.want) << c.frontmatter;
}

}  // namespace
}  // namespace tavrin::decisions
