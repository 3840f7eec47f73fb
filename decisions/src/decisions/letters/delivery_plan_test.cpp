/*
 * Checks the delivery plan from text to JSON: headings and step contents, where the frontmatter
 * ends, the card in its different states, and the order of the JSON keys. Cards are built from
 * parsed text, not from steps filled in by hand, so a change in the parser can fail the card test
 * too. The final test cuts one sample at every byte and runs each piece through the plan,
 * correspondence and letter draft readers, mostly to see that the calls return.
 */
#include "decisions/letters/delivery_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

TEST(DeliveryPlanTest, HeadingsAndContent) {
  struct Case {
    const char* heading;
    const char* word;
    const char* text;
    DeliveryKind kind;
    DeliveryStatus status;
  };
  // The cases go through headings of one, two, three and four parts. "Ready" matches despite its
  // capital, and "later" is taken as an unknown status, so it is missing from the text.
  const Case cases[] = {
      {"## Email \xC2\xB7 the accountant \xC2\xB7 Ready", "Email", "the accountant", DeliveryKind::email,
       DeliveryStatus::ready},
      {"## Upload \xC2\xB7 the portal \xC2\xB7 May files \xC2\xB7 done", "Upload",
       "the portal \xC2\xB7 May files", DeliveryKind::upload, DeliveryStatus::done},
      {"## Call the bank", "Call the bank", "Call the bank", DeliveryKind::other, DeliveryStatus::other},
      {"## Book \xC2\xB7 a meeting", "Book", "a meeting", DeliveryKind::book, DeliveryStatus::other},
      {"## Fax \xC2\xB7 the office \xC2\xB7 later", "Fax", "the office", DeliveryKind::other,
       DeliveryStatus::other},
  };
  for (const Case& c : cases) {
    const auto steps = parse_delivery_steps(c.heading);
    ASSERT_EQ(steps.size(), 1u) << c.heading;
    EXPECT_EQ(steps[0].word, c.word);
    EXPECT_EQ(steps[0].text, c.text);
    EXPECT_EQ(steps[0].kind, c.kind) << c.heading;
    EXPECT_EQ(steps[0].status, c.status) << c.heading;
  }

  // Holds what fill_step_content must tell apart: a two-line quote with CRLF endings, a later ">"
  // line that stays in the body, a note continued on an indented line, a blank line between notes,
  // and a "####" line that ends the notes and returns to the body.
  const auto steps = parse_delivery_steps(
      "---\nkind: plan\n---\nignored\n"
      "## Email \xC2\xB7 the accountant \xC2\xB7 ready\r\n\r\n> Send the May papers\r\n>  to Ledger Partners "
      "\r\n"
      "Body line\r\n> a later quote\r\nAttachments: None\r\n"
      "### Worth a look\n- Check the VAT line\n  against the receipt\n\n* Second\n#### after\n"
      "## Upload \xC2\xB7 the portal \xC2\xB7 draft\nattachments: the May invoices\n");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].quote, "Send the May papers to Ledger Partners");
  EXPECT_EQ(steps[0].body, "Body line\n> a later quote\n#### after");
  EXPECT_FALSE(steps[0].attachments);
  EXPECT_EQ(steps[0].worth_a_look,
            (std::vector<std::string>{"Check the VAT line against the receipt", "Second"}));
  EXPECT_TRUE(steps[1].attachments);
  EXPECT_EQ(steps[1].body, "");
  EXPECT_EQ(steps[1].quote, std::nullopt);

  // Without a closing line the front matter is not skipped; lines before a heading are ignored.
  const auto unclosed = parse_delivery_steps("---\nkind: plan\n## Book \xC2\xB7 a meeting \xC2\xB7 doing\n");
  ASSERT_EQ(unclosed.size(), 1u);
  EXPECT_EQ(unclosed[0].status, DeliveryStatus::doing);
  // Two fences with nothing between them are a complete frontmatter, so no text is left to read.
  EXPECT_TRUE(parse_delivery_steps("---\n---\n").empty());
  // The opening line need only begin with "---"; the closing one may carry blanks or end the text.
  const auto fenced = parse_delivery_steps("----\n## Email \xC2\xB7 x\n --- \n## Upload \xC2\xB7 the portal");
  // The Email heading stands between the fences and is skipped with them, which leaves Upload as
  // the one step.
  ASSERT_EQ(fenced.size(), 1u);
  EXPECT_EQ(fenced[0].kind, DeliveryKind::upload);
  EXPECT_TRUE(parse_delivery_steps("---\n## Email \xC2\xB7 x\n---").empty());
}

TEST(DeliveryPlanTest, Cards) {
  const auto steps = parse_delivery_steps(
      "## Email \xC2\xB7 the accountant \xC2\xB7 ready\n> The May papers\nThe letter.\n### worth a look\n- "
      "VAT\n"
      "## Upload \xC2\xB7 the portal \xC2\xB7 failed\nWhat went wrong.\n"
      "## Book \xC2\xB7 a meeting \xC2\xB7 done\n> In June\nBooked.\n### worth a look\n- gone\n");
  ASSERT_EQ(steps.size(), 3u);

  const DeliveryCard before = delivery_step_card(steps, 0, false, true);
  // The eyebrow starts with the edition's display name, so this expectation holds only for a build
  // whose edition bears that name.
  EXPECT_EQ(before.eyebrow, "Quobel's plan \xC2\xB7 step 1 of 3 \xC2\xB7 Email the accountant");
  EXPECT_EQ(before.title, "The May papers");
  EXPECT_EQ(before.state_line, "needs your OK");
  EXPECT_TRUE(before.asking);
  EXPECT_FALSE(before.busy);
  EXPECT_EQ(before.go_ahead_label, "Go ahead");
  EXPECT_EQ(before.notes_heading, "Worth a look before I go ahead");
  EXPECT_EQ(before.notes, std::vector<std::string>{"VAT"});
  EXPECT_EQ(before.detail_label, "Show the details");
  // The next step's action is written in lower case within the sentence, and as that step has no
  // quote nothing follows it.
  EXPECT_EQ(before.then_line, "Then: step 2, upload to the portal");
  EXPECT_EQ(before.go_ahead_request, "Go ahead: Email \xC2\xB7 the accountant");

  // The same step once the go-ahead is asked: its status is still ready, but asking gives way to
  // busy. show_next_step is false here, so there is no then_line even though a step follows.
  const DeliveryCard after = delivery_step_card(steps, 0, true, false);
  EXPECT_FALSE(after.asking);
  EXPECT_TRUE(after.busy);
  EXPECT_EQ(after.state_line, "on its way");
  EXPECT_EQ(after.go_ahead_label, "Asked");
  EXPECT_TRUE(after.go_ahead_sent);
  EXPECT_EQ(after.then_line, std::nullopt);

  const DeliveryCard failed = delivery_step_card(steps, 1, false, true);
  EXPECT_TRUE(failed.failed);
  EXPECT_TRUE(failed.detail_open);
  EXPECT_EQ(failed.state_line, "didn't go through");
  EXPECT_EQ(failed.detail_label, "Show what I'll upload");
  EXPECT_EQ(failed.then_line, "Then: step 3, book in a meeting \xC2\xB7 In June");

  const DeliveryCard done = delivery_step_card(steps, 2, false, true);
  EXPECT_TRUE(done.done);
  EXPECT_TRUE(done.notes.empty());
  EXPECT_EQ(done.notes_heading, std::nullopt);
  EXPECT_EQ(done.then_line, std::nullopt);
  EXPECT_EQ(done.detail_label, "What I booked");

  // Two heading parts give no status and so no state line, and a lone step gets no "step 1 of 1"
  // count.
  const DeliveryCard single =
      delivery_step_card(parse_delivery_steps("## Email \xC2\xB7 the accountant"), 0, false, true);
  EXPECT_EQ(single.eyebrow, "Quobel's plan \xC2\xB7 Email the accountant");
  EXPECT_EQ(single.state_line, std::nullopt);
  EXPECT_EQ(single.detail_label, std::nullopt);

  const auto json = delivery_card_json(single);
  std::vector<std::string> keys;
  // Collected in iteration order, so the comparison fails on a moved key as well as on a missing
  // one.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"eyebrow", "title", "state_line", "asking", "busy", "done",
                                            "failed", "notes_heading", "notes", "detail_label", "detail_open",
                                            "body", "ready", "go_ahead_label", "go_ahead_sent", "sent_line",
                                            "change_label", "then_line", "go_ahead_request"}));
  EXPECT_TRUE(json["state_line"].is_null());
  EXPECT_EQ(json["change_label"], "Change something\xE2\x80\xA6");
  EXPECT_EQ(json["sent_line"], "I'm on it. This turns to done when it's in.");
}

}  // namespace
}  // namespace tavrin::decisions

#include "decisions/letters/correspondence_log.h"
#include "decisions/letters/letter_draft.h"

namespace tavrin::decisions {
namespace {

// A plan, log or draft cut anywhere (inside a character too) still reads; a huge entry is kept whole.
TEST(DeliveryPlanTest, TruncatedAndHugeFiles) {
  // Holds both plan and log headings as well as multi-byte characters, so one text gives both
  // parsers something to work on.
  const std::string sample =
      "---\nperiod: 2026-05\n---\n## Email \xC2\xB7 the accountant \xC2\xB7 ready\n> The May "
      "papers\nAttachments: none\n"
      "### worth a look\n- VAT\n  line\n## You said \xC2\xB7 2026-05-14T09:30:12+00:00\n\n**To:** \xC3\x85sa "
      "\xE2\x80\x94 x\\\n";
  // The range takes in the empty text at cut 0 and the whole sample at the end. The view is not
  // null-terminated at the cut, so a reader must go by its length.
  for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
    const std::string_view part(sample.data(), cut);
    const auto steps = parse_delivery_steps(part);
    for (std::size_t i = 0; i < steps.size(); ++i)
      (void)delivery_card_json(delivery_step_card(steps, i, false, true));
    for (const CorrespondenceEntry& entry : parse_correspondence_log(part)) {
      EXPECT_FALSE(entry.text.empty());
      (void)correspondence_entry_body(entry.text);
      (void)correspondence_when_label(entry.when.value_or(""));
    }
    (void)letter_paragraphs(part);
    (void)letter_greeting(part);
    (void)letter_header_value(part, "To");
  }
  // 1,048,576 bytes on one line; comparing sizes shows that nothing was cut, without printing the
  // text when a check fails.
  const std::string huge(1 << 20, 'x');
  const auto entries = parse_correspondence_log("## Note\n\n" + huge + "\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text.size(), huge.size());
  EXPECT_EQ(parse_delivery_steps("## Email \xC2\xB7 x\n" + huge)[0].body.size(), huge.size());
}

}  // namespace
}  // namespace tavrin::decisions
