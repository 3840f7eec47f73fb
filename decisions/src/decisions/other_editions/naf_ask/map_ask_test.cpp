/*
 * Pins down how a question asked in the app becomes a markdown card and is read back. new_map_ask
 * makes the card's path, text and message, latest_map_ask picks one card out of a notes snapshot,
 * and ask_front_matter_value reads a single key from a card's text. One moment, kAskedAt, ties the
 * cases together: it appears as a file name, as an `asked_at` value and as the number parsed from
 * several spellings of the same time.
 */
#include "decisions/other_editions/naf_ask/map_ask.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// 2026-09-14 11:02:33 UTC.
constexpr std::int64_t kAskedAt = 1789383753;

TEST(MapAsk, NewCardPathTextAndMessage) {
  ASSERT_EQ(rfc3339_utc_text(kAskedAt), "2026-09-14T11:02:33Z");
  const auto plain = new_map_ask("acme", "  Who owns them now? ", std::nullopt, kAskedAt);
  ASSERT_TRUE(plain);
  // The file name is the UTC time reduced to digits, so cards sort by name in the order they were
  // asked. latest_map_ask depends on that order.
  EXPECT_EQ(plain->path, "Notes/brimlo/maps/acme/asks/20260914-110233.md");
  EXPECT_EQ(plain->text, "---\nasked_at: 2026-09-14T11:02:33Z\nstatus: open\n---\n\nWho owns them now?\n");
  EXPECT_EQ(plain->message,
            "Who owns them now?\n\n(Asked in the app; saved as "
            "Notes/brimlo/maps/acme/asks/20260914-110233.md. Mark "
            "it status: done when answered.)");

  struct Case {
    const char* words;
    std::optional<std::string_view> subject;
    const char* about_line;  // null: none
    const char* body;
    const char* message_start;
  };
  // A leading `About <subject>: ` is taken off the card's body, where the `about` key already says
  // it, and stands once at the start of the message. The match minds case: `about Bo Ek:` stays in
  // the body, so the message carries both. A blank subject counts as none.
  const Case cases[] = {
      {"Is it real?", " The \"Big\" one ", "about: \"The \\\"Big\\\" one\"\n", "Is it real?\n",
       "About The \"Big\" one: Is it real?\n\n"},
      {"About Bo Ek: call him?", "Bo Ek", "about: \"Bo Ek\"\n", "call him?\n", "About Bo Ek: call him?\n\n"},
      {"about Bo Ek: call him?", "Bo Ek", "about: \"Bo Ek\"\n", "about Bo Ek: call him?\n",
       "About Bo Ek: about Bo Ek: call him?\n\n"},
      {"Fine?", "  ", nullptr, "Fine?\n", "Fine?\n\n"},
      // A line break in the subject must not add keys to the card; the message keeps it.
      {"Done yet?", "Bo\nstatus: done\r\x0b\xc2\x85x\xe2\x80\xa8y", "about: \"Bo status: done   x y\"\n",
       "Done yet?\n", "About Bo\nstatus: done\r\x0b\xc2\x85x\xe2\x80\xa8y: Done yet?\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const auto card = new_map_ask("acme", c.words, c.subject, kAskedAt);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->text, std::string("---\nasked_at: 2026-09-14T11:02:33Z\n") +
                              (c.about_line ? c.about_line : "") + "status: open\n---\n\n" + c.body);
    EXPECT_TRUE(card->message.starts_with(c.message_start)) << card->message;
    // The `about` line stands before `status`, and the first matching line decides. A raw line
    // break in the subject would put its `status: done` first and turn an open question into an
    // answered one.
    EXPECT_EQ(ask_front_matter_value(card->text, "status"), "open");
  }
  // The quotes escaped on writing must come back unescaped on reading.
  EXPECT_EQ(ask_front_matter_value(new_map_ask("acme", "x", "The \"Big\" one", 0)->text, "about"),
            "The \"Big\" one");

  // A question with no words left makes no card, also when the only words were the `About Bo: `
  // prefix.
  EXPECT_FALSE(new_map_ask("acme", " \n\t ", std::nullopt, kAskedAt));
  EXPECT_FALSE(new_map_ask("acme", "About Bo: ", "Bo", kAskedAt));
  // The map name becomes a folder in the card's path, so an empty name, a dot name or one with a
  // slash of either kind is refused.
  for (const char* map : {"../x", "", ".", "..", "a/b", "a\\b"})
    EXPECT_FALSE(new_map_ask(map, "Who?", std::nullopt, kAskedAt)) << map;
}

TEST(MapAsk, LatestCardIsTheGreatestNameDirectlyInAsks) {
  NotesSnapshot notes;
  notes.files["Notes/brimlo/maps/acme/asks/20260101-090000.md"] =
      "---\nasked_at: 2026-01-01T09:00:00Z\n---\n\nOld?\n";
  notes.files["Notes/brimlo/maps/acme/asks/20260914-110233.md"] =
      "---\nasked_at: 2026-09-14T13:02:33+02:00\nstatus: \"done\"\nanswer: They sold it.\ncard: q-7\n---\n\n"
      "Who?\n\n## Answer\nThey sold it.\n";
  // The next three must lose although their names sort later: one lies in a subfolder, one is not
  // a markdown card, and one belongs to a map whose name merely starts with `acme`.
  notes.files["Notes/brimlo/maps/acme/asks/old/20990101-000000.md"] = "---\nstatus: open\n---\nNo\n";
  notes.files["Notes/brimlo/maps/acme/asks/notes.txt"] = "zzz";
  notes.files["Notes/brimlo/maps/acme-two/asks/20991231-000000.md"] = "Other map\n";

  const auto ask = latest_map_ask(notes, "acme");
  ASSERT_TRUE(ask);
  // 13:02:33 at +02:00 is 11:02:33 UTC, hence kAskedAt. The question stops before the `## Answer`
  // heading.
  EXPECT_EQ(*ask, (MapAsk{kAskedAt, "Notes/brimlo/maps/acme/asks/20260914-110233.md", "Who?", "They sold it.",
                          true, true}));
  EXPECT_FALSE(latest_map_ask(notes, "nobody"));

  NotesSnapshot other;
  // An unreadable time gives none, `Done` with a capital does not count as done, and the empty
  // first `answer:` hides the later one. A level-three heading stays in the question, while `##
  // Answers` ends it.
  other.files["Notes/brimlo/maps/m/asks/1.md"] =
      "---\nasked_at: soon\nstatus: Done\nanswer:\nanswer: later\n---\nWhy?\n### Answer\nno\n## "
      "Answers\nhidden\n";
  const auto second = latest_map_ask(other, "m");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (MapAsk{std::nullopt, "Notes/brimlo/maps/m/asks/1.md", "Why?\n### Answer\nno",
                             std::nullopt, false, false}));
  // Without a closing fence the whole text is the question, yet ask_front_matter_value still reads
  // keys from such a block, as the last case of the next test shows.
  other.files["Notes/brimlo/maps/m/asks/1.md"] = "---\nstatus: open\nOnly front matter, never closed\n";
  EXPECT_EQ(latest_map_ask(other, "m")->question, "---\nstatus: open\nOnly front matter, never closed");
  other.files["Notes/brimlo/maps/m/asks/1.md"] = " --- \r\nstatus: open\r\n---\r\nWho?\r\n";
  EXPECT_EQ(latest_map_ask(other, "m")->question, "Who?");
  other.files["Notes/brimlo/maps/m/asks/1.md"] = "---\nstatus: open\n---";
  EXPECT_EQ(latest_map_ask(other, "m")->question, "");
}

TEST(MapAsk, FrontMatterValueFirstMatchingLineDecides) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"---\nstatus: \"done\"\n---\n", "status", "done"},
      {"---\nstatus: Done\n---\n", "status", "Done"},
      {"---\nanswer:   \nanswer: yes\n---\n", "answer", std::nullopt},
      {"---\nanswer: \"\"\n---\n", "answer", std::nullopt},
      {"---\n status: done\n---\n", "status", std::nullopt},
      {"---\nStatus: done\n---\n", "status", std::nullopt},
      {"---\nstatuses: x\nstatus: y\n---\n", "status", "y"},
      {"---\nabout: \"say \\\"hi\\\"\"\n---\n", "about", "say \"hi\""},
      {"status: done\n", "status", std::nullopt},
      {"---\n---\nstatus: done\n", "status", std::nullopt},
      {"", "status", std::nullopt},
      // Hand-edited fences: blanks around them, CRLF lines, and a block never closed.
      {" --- \r\nstatus: done\r\n ---\r\n", "status", "done"},
      {"---\r\nabout: \"x\"\r\n---", "about", "x"},
      {"---\nstatus: open\n", "status", "open"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask_front_matter_value(c.text, c.key), c.value) << c.text;
}

TEST(MapAsk, TimeStampForms) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // Offsets are subtracted to reach UTC: 08:32:33 at -02:30 is 11:02:33. Fractions of a second are
  // dropped, while a missing zone or an offset without its colon gives none.
  const Case cases[] = {
      {"2026-09-14T11:02:33Z", kAskedAt},
      {" 2026-09-14T13:02:33+02:00 ", kAskedAt},
      {"2026-09-14T08:32:33-02:30", kAskedAt},
      {"2026-09-14T11:02:33.250Z", kAskedAt},
      {"2026-09-14 11:02:33Z", std::nullopt},
      {"2026-09-14T11:02:33", std::nullopt},
      {"2026-09-14T11:02:33+0200", std::nullopt},
      {"1970-01-01T00:00:60Z", 60},  // fields are not range-checked
      {"1970-13-01T00:00:00Z", 365 * 86400},
      {"197a-01-01T00:00:00Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339_seconds(c.text), c.seconds) << c.text;

  EXPECT_EQ(rfc3339_utc_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_utc_text(-1), "1969-12-31T23:59:59Z");
  // 2000 is a leap year although it is a century, so this day must exist.
  EXPECT_EQ(civil_from_seconds(951782400), (CivilTime{2000, 2, 29, 0, 0, 0}));
  // A time before 1970 must survive the round trip: this one is 1968-12-30T23:59:55Z.
  EXPECT_EQ(parse_rfc3339_seconds(rfc3339_utc_text(-86400 * 366 - 5)), -86400 * 366 - 5);
}

}  // namespace
}  // namespace tavrin::decisions
