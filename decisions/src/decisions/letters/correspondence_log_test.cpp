/*
 * Pins how the log is cut into entries, how kinds are sorted into replies, sent entries and
 * speakers, and how entry texts and times become short labels. Two of the tests run over tables of
 * literal cases and stream the input into the failure message. The last test feeds very long
 * entries to correspondence_entry_body and bounds the time each takes.
 */
#include "decisions/letters/correspondence_log.h"

#include <gtest/gtest.h>

#include "decisions/testing/best_time.h"

namespace tavrin::decisions {
namespace {

TEST(CorrespondenceLogTest, ParsesEntries) {
  using Entries = std::vector<CorrespondenceEntry>;
  EXPECT_TRUE(parse_correspondence_log("# Accountant correspondence \xE2\x80\x94 2026-05\n").empty());
  EXPECT_TRUE(parse_correspondence_log("## Note\n\n  \n").empty());
  // One text meets the parser's edge cases in turn: a line before the first heading, a title line
  // inside an entry, CRLF endings, "###" and "#" lines that stay text, and a second separator that
  // stays in the time part.
  EXPECT_EQ(parse_correspondence_log("before\n# Accountant correspondence \xE2\x80\x94 2026-05\n"
                                     "## You said \xC2\xB7 2026-05-14T09:30:12+00:00\n\nSay hello.\n"
                                     "# Accountant correspondence \xE2\x80\x94 2026-05\n"
                                     "## Note\r\n\r\n### kept\r\n#\r\n"
                                     "## A \xC2\xB7 B \xC2\xB7 C\n\nx\n"
                                     "## Sent \xC2\xB7\n\ny\n"),
            (Entries{{"You said", "2026-05-14T09:30:12+00:00", "Say hello."},
                     {"Note", std::nullopt, "### kept\n#"},
                     {"A", "B \xC2\xB7 C", "x"},
                     {"Sent \xC2\xB7", std::nullopt, "y"}}));  // trimmed first: no separator left
}

TEST(CorrespondenceLogTest, KindsSpeakersAndWaiting) {
  struct Case {
    const char* kind;
    bool reply;
    bool sent;
    CorrespondenceSpeaker speaker;
  };
  // The last case has "sent" only after the separator, which lower_kind cuts off; "Young" lacks
  // the space that "You asked" has after "you".
  const Case cases[] = {
      {"Received by accountant", true, false, CorrespondenceSpeaker::exchange},
      {"Reply from the office", true, false, CorrespondenceSpeaker::exchange},
      {"Sent to accountant", false, true, CorrespondenceSpeaker::exchange},
      {"Unsent draft", false, true, CorrespondenceSpeaker::exchange},
      {"You said", false, false, CorrespondenceSpeaker::user},
      {"YOU", false, false, CorrespondenceSpeaker::user},
      {"You asked", false, false, CorrespondenceSpeaker::user},
      {"Young", false, false, CorrespondenceSpeaker::other},
      {"Your answer", false, false, CorrespondenceSpeaker::user},
      {"Note", false, false, CorrespondenceSpeaker::other},
      {"Note \xC2\xB7 sent", false, false, CorrespondenceSpeaker::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(correspondence_is_reply(c.kind), c.reply) << c.kind;
    EXPECT_EQ(correspondence_entry_is_sent(c.kind), c.sent) << c.kind;
    EXPECT_EQ(correspondence_speaker(c.kind), c.speaker) << c.kind;
  }
  EXPECT_EQ(correspondence_kind_part("Note \xC2\xB7 sent"), "Note");

  // Builds entries from kinds alone, since correspondence_last_sent reads no other field.
  const auto waiting = [](std::vector<const char*> kinds) {
    std::vector<CorrespondenceEntry> entries;
    for (const char* kind : kinds) entries.push_back({kind, std::nullopt, "x"});
    return correspondence_last_sent(entries);
  };
  EXPECT_TRUE(waiting({"Sent to accountant", "You said"}));
  EXPECT_FALSE(waiting({"Sent to accountant", "Received by accountant", "You said"}));
  EXPECT_FALSE(waiting({"You said", "Note"}));
  EXPECT_FALSE(waiting({}));
}

TEST(CorrespondenceLogTest, EntryBodiesAndDays) {
  struct Case {
    const char* text;
    const char* body;
  };
  // The fourth text opens with two empty quote lines, so the summary falls through to the first
  // paragraph after them. In the fifth the quote is found and the unquoted "c" is left out.
  const Case cases[] = {
      {"> Marked as received in the app.", "Marked as received in the app."},
      {"Thanks,\nsee **attached**.\n\nMore words.", "Thanks, see attached."},
      {"> the quote\n\n- a list item", "the quote"},
      {">\n>\n\n  \nAfter `code` and __bold__", "After code and bold"},
      {"> a\n> b\nc", "a b"},
      {"## Title\nline", "Title line"},
      {"- * item_one", "itemone"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(correspondence_entry_body(c.text), c.body) << c.text;

  // 23:30 at -02:00 is 01:30 UTC on the next day, and the label shows the UTC day.
  EXPECT_EQ(correspondence_when_label("2026-05-04T23:30:00-02:00"), "5 May");
  EXPECT_EQ(correspondence_when_label("2026-05-14T09:30:12.123456+00:00"), "14 May");
  // One hour before 1970 is -3600 seconds, which has to round down to day -1, not toward zero to 1
  // January.
  EXPECT_EQ(correspondence_when_label("1969-12-31T23:00:00Z"), "31 December");
  EXPECT_EQ(correspondence_when_label("yesterday"), std::nullopt);
  EXPECT_EQ(not_arrived_line("Ledger Partners", "the letter"),
            "Ledger Partners hasn't said the letter arrived.");
}

// Entries an agent or a peer wrote at any length: each is summed up in one pass.
TEST(CorrespondenceLogTest, HugeEntriesAreSummedUpAtOnce) {
  // 614,400 bytes, long enough for work that grows with the square of the length to stand out.
  const std::size_t size = 600 << 10;
  const std::string entries[] = {
      std::string(size, '#'),
      std::string(size, '*'),
      [&] {
        std::string s;
        while (s.size() < size) s += "- ";
        return s;
      }(),
      [&] {
        std::string s;
        while (s.size() < size) s += "> **x** __y__ `z`\n";
        return s;
      }(),
      "text " + std::string(size, '_') + " end",
  };
  for (const std::string& entry : entries) {
    std::string body;
    EXPECT_LT(testing::best_time([&] { body = correspondence_entry_body(entry); }).count(), 50)
        << entry.substr(0, 20);
    // Summing up only removes bytes or swaps a line break for a space, so a body longer than its
    // entry would mean text was added.
    EXPECT_LE(body.size(), entry.size());
  }
  // The underscores go but the spaces on both sides of them stay, hence the two spaces.
  EXPECT_EQ(correspondence_entry_body("text " + std::string(size, '_') + " end"), "text  end");
  EXPECT_EQ(correspondence_entry_body(std::string(size, '#') + " Title"), "Title");
}

}  // namespace
}  // namespace tavrin::decisions
