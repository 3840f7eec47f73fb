/*
 * Checks the draft parser with a table of small drafts, then the view fields filled from whole
 * ones. The table compares headers, notes and body together, so a line that went to a header or a
 * note is also shown to be gone from the body. The view tests run through the skeleton, filling
 * and written shapes and compare them as parsed JSON, where key order doesn't count.
 */
#include "vault/letter_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vault/period_view.h"

namespace tavrin::desktop::vault {
namespace {

using nlohmann::json;

// Past the 24-character limit on its own, so a draft that holds it in its body counts as written.
constexpr std::string_view kLetter =
    "I hope you are well. Here are the papers for May, with two receipts still missing.";

// The optional fields are compared as optionals: nullopt here means the value must be absent, not
// merely empty.
struct DraftCase {
  const char* name;
  std::string text;
  std::optional<std::string> to, subject, notes;
  std::string body;
};

TEST(LetterDraft, HeaderLinesNotesAndBody) {
  // In the second case the rule never closes, so the To line is picked up by the header pass and
  // the lone "---" is dropped. In the last case the first To is taken and the second stays in the
  // letter, while "***" and the carriage returns disappear.
  const DraftCase cases[] = {
      {"front matter with a quoted subject",
       "---\nto: books@ledger.example\nsubject: \"May &amp; June papers\"\n---\nDear Ledger,\n\nThe "
       "papers.\n",
       "books@ledger.example", "May & June papers", std::nullopt, "Dear Ledger,\n\nThe papers."},
      {"an unclosed rule: no front matter, the To line below is a header",
       "---\nHello there,\nTo: Ledger <books@ledger.example>\nThe papers.", "Ledger <books@ledger.example>",
       std::nullopt, std::nullopt, "Hello there,\nThe papers."},
      {"a bold subject and a bulleted To; the plural of subject is letter text",
       "Subjects: three of them\n**Subject:** May books\n- To: Ledger\n", "Ledger", "May books", std::nullopt,
       "Subjects: three of them"},
      {"quotes before the letter are notes, after it letter text",
       "# Draft\n> Check the rent line\n>\nDear Ledger,\n> a quote in the letter\n", std::nullopt,
       std::nullopt, "Check the rent line", "Dear Ledger,\n> a quote in the letter"},
      {"attachments lines are notes wherever they stand; a blank one is text",
       "Attachments: rent.pdf\nDear Ledger,\n**Attachments:** acme.pdf\nAttachments:\n", std::nullopt,
       std::nullopt, "rent.pdf\nacme.pdf", "Dear Ledger,\nAttachments:"},
      {"headers are read while missing, later ones stay in the letter",
       "To: a@x\r\nDear Ledger,\r\n\r\nTo: b@x\r\n***\r\nThanks\r\n", "a@x", std::nullopt, std::nullopt,
       "Dear Ledger,\n\nTo: b@x\nThanks"},
  };
  for (const DraftCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = parse_letter_draft(c.text);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->to, c.to);
    EXPECT_EQ(d->subject, c.subject);
    EXPECT_EQ(d->notes, c.notes);
    EXPECT_EQ(d->body, c.body);
  }
  // Blank text gives no draft at all, rather than a draft with an empty body.
  EXPECT_EQ(parse_letter_draft(" \n\t\n"), std::nullopt);
  const auto cc = parse_letter_draft("Cc: boss@x\nFrom: me@x\nHello");
  ASSERT_TRUE(cc);
  EXPECT_EQ(cc->cc, "boss@x");
  EXPECT_EQ(cc->from, "me@x");
  EXPECT_EQ(cc->body, "Hello");
}

// Sets the three fields that fill_letter_fields reads, so a draft without a subject or a To line
// has something to fall back on.
PeriodView base_view() {
  PeriodView v;
  v.period_label = "May 2026";
  v.books_name = "The Household";
  v.recipient = "Ledger & Co";
  return v;
}

TEST(LetterDraft, TheViewsLetterFields) {
  PeriodView v = base_view();
  fill_letter_fields(v, "---\nto: a@ledger.example\nsubject: \"The May books\"\n---\nDear Ledger,\n\n" +
                            std::string(kLetter) + "\n\nSee **rent** &amp; &euro; __more__.\n");
  EXPECT_EQ(v.recipient_line, "a@ledger.example");
  EXPECT_EQ(v.subject, "The May books");
  EXPECT_EQ(v.greeting, "Dear Ledger & Co,");
  EXPECT_EQ(v.sign_off, "Many thanks,");
  // The paragraphs keep their bold marks and entities just as the draft has them.
  EXPECT_EQ(json::parse(v.prose_json),
            json({{"kind", "written"},
                  {"paragraphs", {"Dear Ledger,", kLetter, "See **rent** &amp; &euro; __more__."}}}));
  // Here "&amp;" is decoded and the bold marks go, while "&euro;" comes through as written.
  EXPECT_EQ(v.letter_plain, "Dear Ledger,\n\n" + std::string(kLetter) + "\n\nSee rent & &euro; more.");
  // Thirteen characters are the greeting and its newline, enough to show that the front matter
  // stayed out of the Markdown.
  EXPECT_EQ(v.letter_markdown.substr(0, 13), "Dear Ledger,\n");
  EXPECT_EQ(v.notes, std::nullopt);
  EXPECT_EQ(v.notes_heading, "Just for you — not part of the email");

  // The assistant is still writing the middle.
  fill_letter_fields(
      v, "Dear Ledger,\n\n<!-- filling in -->\n\nMany thanks for this year.\n\n<!-- filling in -->");
  // The first marker is the split and appears in neither list; the second one stays in "after" as
  // an ordinary string.
  EXPECT_EQ(json::parse(v.prose_json),
            json({{"kind", "filling"},
                  {"before", {"Dear Ledger,"}},
                  {"ghost_lines", 3},
                  {"after", {"Many thanks for this year.", "<!-- filling in -->"}}}));
  // This draft has no To line, so the address left in the same view by the first draft must give
  // way to the recipient.
  EXPECT_EQ(v.recipient_line, v.recipient);
}

TEST(LetterDraft, TooShortOrNoDraftIsTheSkeleton) {
  // The second body is 23 characters, one short of a letter, because the note and the Subject line
  // don't count towards it. Both drafts end as skeletons, yet the second still supplies its
  // subject and note.
  for (const std::string& draft :
       {std::string(), std::string("> a note\nSubject: Hi\n") + std::string(23, 'x')}) {
    PeriodView v = base_view();
    // A leftover value, to show that a short draft clears it.
    v.letter_plain = "stale";
    fill_letter_fields(v, draft);
    EXPECT_EQ(json::parse(v.prose_json), json({{"kind", "skeleton"},
                                               {"greeting", "Dear Ledger & Co,"},
                                               {"ghost_lines", 3},
                                               {"sign_off", "Many thanks,"}}));
    EXPECT_EQ(v.letter_markdown, "");
    EXPECT_EQ(v.letter_plain, "");
    EXPECT_EQ(v.subject, draft.empty() ? "May 2026 — The Household" : "Hi");
    EXPECT_EQ(v.notes, draft.empty() ? std::nullopt : std::optional<std::string>("a note"));
  }
  PeriodView bare;
  bare.period_label = "May 2026";
  // A books name of blanks counts as none, so the subject is the period label without the dash.
  bare.books_name = "  ";
  fill_letter_fields(bare, "");
  EXPECT_EQ(bare.subject, "May 2026");
  // With no recipient on the view the greeting carries no name, and the To line is none.
  EXPECT_EQ(bare.greeting, "Hello,");
  EXPECT_EQ(bare.recipient_line, std::nullopt);
  // 24 characters (not bytes) make a letter.
  fill_letter_fields(bare, "ééééééééééééééééééééééé");
  // Each of these letters takes two bytes in UTF-8, so counting bytes would already pass the limit
  // here.
  EXPECT_EQ(json::parse(bare.prose_json)["kind"], "skeleton");
  fill_letter_fields(bare, "éééééééééééééééééééééééé");
  EXPECT_EQ(json::parse(bare.prose_json)["kind"], "written");
}

}  // namespace
}  // namespace tavrin::desktop::vault
