/*
 * Tests the batch card reader against three fixed drafts and the small text helpers it shares with
 * the rest of the code. Each reader test builds a card with `batch_card`, passes it to
 * `read_draft_batch` and compares both results: the parsed `Batch` and the problems, which
 * `located` turns into "line: message" text. The expected line numbers therefore depend on the
 * fixed frontmatter and on how many lines each test puts under the two headings.
 */
#include "decisions/other_editions/naf_drafts/draft_batch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/citation.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kBatchPath = "Notes/brimlo/maps/acme/drafts/batch-1.md";

Draft known_draft(std::string slug, std::optional<std::string> status) {
  // `file` is built while `slug` still holds its text, because `slug` is moved from right after.
  // `date` stays unset even for a dated slug, which does no harm here as the reader copies the
  // draft as it stands.
  Draft d;
  d.file = "Notes/brimlo/maps/acme/drafts/" + slug + ".md";
  d.slug = std::move(slug);
  d.subject_kind = "asset";
  d.subject = "shop";
  d.status = std::move(status);
  return d;
}

// The tests compare `found` with these by index, so their order matters. "ad" has no status.
const std::vector<Draft> kKnownDrafts{known_draft("2025-05-01-post", "proposed"),
                                      known_draft("mail-ana", "approved"), known_draft("ad", std::nullopt)};

// A batch card whose frontmatter has four lines, so its body starts at line 5.
std::string batch_card(std::string_view status, std::string_view drafts, std::string_view feedback = "") {
  return fmt::format("---\nrecord: draft_batch\n{}\n---\n## Drafts\n{}## Feedback\n{}", status, drafts,
                     feedback);
}

// The problems as "line: message", "-" for none.
std::vector<std::string> located(const Problems& problems) {
  // Problems keep their reported order, so comparing the result also pins that order. The file
  // check sits here so that every test using this helper gets it.
  std::vector<std::string> out;
  for (const Problem& p : problems) {
    EXPECT_EQ(p.file, kBatchPath);
    out.push_back(fmt::format("{}: {}", p.line ? std::to_string(*p.line) : "-", p.message));
  }
  return out;
}

// Covers the accepted spellings of a link: a folder, an alias after "|", blanks inside the
// brackets, and em dash, double hyphen, en dash or nothing at all before the reason.
TEST(ReadDraftBatch, ItemsLinksAndNumbering) {
  Problems problems;
  const Batch batch =
      read_draft_batch(kBatchPath,
                       batch_card("status: open",
                                  "1. [[drafts/2025-05-01-post.md|Spring post]] \u2014 opens the season\n\n"
                                  "2. [[ mail-ana ]] -- she asked\n"
                                  "4. [[gone]] \u2013 still wanted\n"
                                  "5. [[mail-ana.md.md]] twice\n"),
                       kKnownDrafts, problems);
  EXPECT_EQ(batch.slug, "batch-1");
  EXPECT_EQ(batch.file, kBatchPath);
  EXPECT_EQ(batch.status, "open");
  ASSERT_EQ(batch.items.size(), 4u);
  // The alias "Spring post" and the folder "drafts/" are both gone from the stored slug, leaving
  // the form that is matched against the known drafts.
  EXPECT_EQ(batch.items[0], (BatchItem{1, "2025-05-01-post", "opens the season", kKnownDrafts[0]}));
  EXPECT_EQ(batch.items[1], (BatchItem{2, "mail-ana", "she asked", kKnownDrafts[1]}));
  // An item with a wrong number and an unknown draft is still kept, with the number as written and
  // no `found`.
  EXPECT_EQ(batch.items[2], (BatchItem{4, "gone", "still wanted", std::nullopt}));
  // Both ".md" endings are gone here, whereas `slug_of_path` takes off just one.
  EXPECT_EQ(batch.items[3].draft, "mail-ana");
  EXPECT_EQ(located(problems), (std::vector<std::string>{
                                   "9: item 4 should be 3: the list is numbered in order",
                                   "9: `[[gone]]` names no draft on this map",
                                   "10: item 5 should be 4: the list is numbered in order",
                                   "10: `mail-ana` is listed twice",
                               }));
}

// A refused line gives no item and exactly one problem, which names the first thing wrong with it.
// In the last case the text after the link is nothing but dashes and blanks, so no reason is left
// once they are trimmed.
TEST(ReadDraftBatch, RefusedLines) {
  struct Case {
    std::string_view line;
    std::string problem;
  };
  const Case cases[] = {
      {"1 [[ad]] \u2014 no full stop", "6: a `## Drafts` line is `<n>. [[<draft>]] \u2014 why it is here`"},
      {"one. [[ad]] \u2014 a word", "6: a `## Drafts` line is `<n>. [[<draft>]] \u2014 why it is here`"},
      {"-1. [[ad]] \u2014 negative", "6: a `## Drafts` line is `<n>. [[<draft>]] \u2014 why it is here`"},
      {"1. ad \u2014 no link", "6: item 1 does not link a draft as `[[<draft file name>]]`"},
      {"1. [[ad \u2014 open", "6: item 1: `[[` with no `]]`"},
      {"1. [[ad]]  \u2014\u2013- ", "6: item 1 does not say why it is where it is"},
  };
  for (const Case& c : cases) {
    Problems problems;
    const Batch batch = read_draft_batch(kBatchPath, batch_card("status: open", fmt::format("{}\n", c.line)),
                                         kKnownDrafts, problems);
    EXPECT_TRUE(batch.items.empty()) << c.line;
    EXPECT_EQ(located(problems), std::vector<std::string>{c.problem}) << c.line;
  }
}

TEST(ReadDraftBatch, FeedbackLines) {
  const std::string items = "1. [[ad]] \u2014 a\n2. [[mail-ana]] \u2014 b\n3. [[2025-05-01-post]] \u2014 c\n";
  Problems problems;
  const Batch batch =
      read_draft_batch(kBatchPath,
                       batch_card("status: answered", items,
                                  "- all: shorter, please \u2014 source: transcript:memo-12\n"
                                  "* 7: what is this? \u2014 source: said: Ana\n"
                                  "- 2 shorter\n"
                                  "- first: x \u2014 source: said: Ana\n"
                                  "- 1: no source\n"
                                  "- 1:   \u2014 source: said: Ana\n"
                                  "- 1: fine \u2014 source: nowhere\n"
                                  "  --  +3 : keep it \u2014 source: said: Bo (read 2025-05-02)\n"),
                       kKnownDrafts, problems);
  // The remark about 7 is kept although the list ends at 3; it is reported, not dropped. The last
  // line shows that extra dashes, a plus sign and blanks around the number are accepted, and that
  // "(read …)" becomes the citation's read date.
  EXPECT_EQ(batch.feedback, (std::vector<Feedback>{
                                {std::nullopt, "shorter, please", {"transcript", "memo-12", std::nullopt}},
                                {7, "what is this?", {"said", "Ana", std::nullopt}},
                                {3, "keep it", {"said", "Bo", "2025-05-02"}},
                            }));
  EXPECT_EQ(located(problems), (std::vector<std::string>{
                                   "11: feedback about 7, which the list does not have",
                                   "12: feedback is `- <number or all>: <remark> \u2014 source: \u2026`",
                                   "13: feedback is about `first`: a number in the list, or `all`",
                                   "14: feedback cites where the remark came from (`\u2014 source: "
                                   "transcript:<memo>` for a voice memo)",
                                   "15: empty feedback",
                                   "16: " + parse_citation("nowhere").error().to_string(),
                               }));
}

TEST(ReadDraftBatch, StatusRules) {
  const std::string feedback = "- all: ok \u2014 source: said: Ana\n";
  // Problems with the status concern the whole card and carry no line, hence the "-".
  const std::string answered_problem = "-: the batch has feedback, so it is `status: answered`";
  struct Case {
    std::string_view name;
    std::string card;
    std::string status;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"answered with feedback", batch_card("status: answered", "", feedback), "answered", {}},
      {"no status with feedback", batch_card("title: x", "", feedback), "open", {answered_problem}},
      {"done with feedback", batch_card("status: done", "", feedback), "done", {}},
      {"open without feedback", batch_card("status: open", ""), "open", {}},
      {"an unknown status",
       batch_card("status: closed", "", feedback),
       "open",
       {"-: batch `status: closed` is open, answered or done", answered_problem}},
      {"no frontmatter: lines count from the top",
       "## Drafts\n\n1. [[ad]]\n",
       "open",
       {"3: item 1 does not say why it is where it is"}},
  };
  for (const Case& c : cases) {
    Problems problems;
    const Batch batch = read_draft_batch(kBatchPath, c.card, kKnownDrafts, problems);
    EXPECT_EQ(batch.status, c.status) << c.name;
    EXPECT_EQ(located(problems), c.problems) << c.name;
  }
}

TEST(ReadDraftBatch, AHundredAndOneItemsAreAllKept) {
  std::string lines;
  // The numbers run in order, but every item after the first repeats "ad". Other problems
  // therefore come before the one about the limit, and just the last problem is compared.
  for (int n = 1; n <= 101; ++n) lines += fmt::format("{}. [[ad]] \u2014 again\n", n);
  Problems problems;
  const Batch batch = read_draft_batch(kBatchPath, batch_card("status: open", lines), kKnownDrafts, problems);
  EXPECT_EQ(batch.items.size(), 101u);
  // `back()` on an empty list is undefined, so the test has to stop here if nothing was reported.
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems.back(), make_problem(kBatchPath, std::nullopt, "101 drafts: a batch holds at most 100"));
}

TEST(DraftBatchHelpers, SectionsSlugsAndValues) {
  const std::string_view body =
      "intro\n## drafts \n1. a\n\n  \n### Note\n2. b\r\n## Other\n3. c\n## DRAFTS\n4. d";
  // Indexes count every line of the body from 0, blank ones included. "### Note" does not end the
  // section, "## Other" does, and a second heading of the same name adds its lines to the same
  // result. The "\r" after "2. b" is dropped.
  const std::vector<std::pair<std::size_t, std::string_view>> lines{
      {2, "1. a"}, {5, "### Note"}, {6, "2. b"}, {10, "4. d"}};
  EXPECT_EQ(nonblank_section_lines(body, "Drafts"), lines);
  const std::pair<std::string_view, std::string_view> slugs[] = {
      {"Notes/brimlo/maps/acme/drafts/post.md", "post"},
      {"post.md.md", "post.md"},
      {"a/b/", ""},
      {"plain", "plain"}};
  for (const auto& [path, slug] : slugs) EXPECT_EQ(slug_of_path(path), slug) << path;
  // A quoted value made of blanks counts as blank, so it gives none just like a missing key.
  EXPECT_EQ(frontmatter_nonblank("---\nchannel: \"  \"\nstatus:  sent \n---\n", "channel"), std::nullopt);
  EXPECT_EQ(frontmatter_nonblank("---\nchannel: \"  \"\nstatus:  sent \n---\n", "status"), "sent");
}

}  // namespace
}  // namespace tavrin::decisions
