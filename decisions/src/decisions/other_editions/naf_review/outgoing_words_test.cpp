/*
 * Fixes what counts as outgoing text and what the stamp ignores. The tests follow the order of the
 * code: cutting one section out of a body, turning a whole card into words or a fault, then
 * stamping words. The expected texts are written out in full, so blanks and line feeds count.
 */
#include "decisions/other_editions/naf_review/outgoing_words.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(SectionText, HeadingsAndEnds) {
  // The `Outgoing` heading carries trailing blanks and a carriage return, which are ignored. `###
  // Part` and `##no` stay in the section because neither begins with `## `, blank included.
  const std::string_view body = "intro\n## Outgoing  \r\nline 1\n### Part\nline 2\n##no\n## Next\nafter\n";
  EXPECT_EQ(section_text(body, "Outgoing"), "line 1\n### Part\nline 2\n##no\n");
  EXPECT_EQ(section_text(body, "Next"), "after\n");
  // A heading with nothing after it is found and empty, which differs from the missing section
  // below.
  EXPECT_EQ(section_text("## Outgoing", "Outgoing"), "");
  EXPECT_EQ(section_text("## Outgoing\nx", "Outgoing"), "x");
  // Letter case, a leading blank and extra words each keep a line from being the heading.
  EXPECT_EQ(section_text(body, "outgoing"), std::nullopt);
  EXPECT_EQ(section_text(" ## Outgoing\nx\n", "Outgoing"), std::nullopt);
  EXPECT_EQ(section_text("## Outgoing more\nx\n", "Outgoing"), std::nullopt);
  // The first heading of that name opens it; a second one ends it as any "## " line does.
  EXPECT_EQ(section_text("## A\n1\n## A\n2\n", "A"), "1\n");
}

TEST(OutgoingWords, EachKindOfCard) {
  // campaign_words strips only double quotes, so the single ones around the audience must already
  // go when the key is read. The notes before the first ad, the `## Notes` section and the bare
  // `## Ad` must all stay out, while `### Fine print` belongs to its ad.
  const std::string campaign =
      "---\nrecord: draft\nasset: spring\nchannel: campaign\nplatform: Meta\naudience: '\"Parents in "
      "Lund\"'\n"
      "budget_amount: 500\nbudget_currency: SEK\nbudget_per: total\nbudget_days: 14\n"
      "landing: https://acme.se/spring\n---\n"
      "Draft notes, not sent.\n\n## Ad 1  \r\nSpring is here.   \r\n\n### Fine print\nTerms apply.\n\n"
      "## Notes\nnot sent\n##  Ad summer \nSun.\n\n## Ad\nnot an ad\n";
  struct Case {
    std::string_view name;
    std::string text;
    Result<std::string> words;
  };
  // In the messages, only the outer ends are trimmed: the two blanks after "Hi Ana," survive, and
  // `#3 is yours` is no heading. The campaign without keys still gives words, with blanks where
  // its values would stand.
  const Case cases[] = {
      {"a capital D", "---\nrecord: Draft\nparty: ana\n---\nHi\n",
       fail(ErrorKind::malformed, "not a draft, booking or crm_write record (`record:`)")},
      {"no kind at all", "Hi\n",
       fail(ErrorKind::malformed, "not a draft, booking or crm_write record (`record:`)")},
      {"a message up to its first heading",
       "---\nrecord: draft\nparty: ana\n---\nHi Ana,\n\nThanks!\n\n## Notes\nmore\n", "Hi Ana,\n\nThanks!"},
      {"a message with no heading", "---\nrecord: draft\nparty: ana\n---\n\nHi Ana,  \n#3 is yours\n\n",
       "Hi Ana,  \n#3 is yours"},
      {"a body that starts with a heading", "---\nrecord: draft\nparty: ana\n---\n## Notes\nHi\n",
       fail(ErrorKind::malformed, "the outgoing words are empty")},
      {"a booking keeps its third-level heading",
       "---\nrecord: booking\n---\nintro\n## Outgoing\n\nTable for 4.\n### Menu\nFish.\n## Log\nx\n",
       "Table for 4.\n### Menu\nFish."},
      {"a crm write without its section", "---\nrecord: crm_write\n---\n## Notes\nx\n",
       fail(ErrorKind::malformed, "no `## Outgoing` section: it holds exactly what leaves the vault")},
      {"a blank outgoing section", "---\nrecord: crm_write\n---\n## Outgoing\n \n\n## Notes\n",
       fail(ErrorKind::malformed, "the outgoing words are empty")},
      {"a campaign", campaign,
       "Platform: Meta\nAudience: Parents in Lund\nBudget: 500 SEK per total, 14 days\nLanding: "
       "https://acme.se/spring"
       "\n\nAd 1\nSpring is here.\n\n### Fine print\nTerms apply.\n\nAd summer\nSun."},
      {"a campaign without keys", "---\nrecord: draft\nchannel: campaign\n---\n## Ad 1\nGo.\n",
       "Platform: \nAudience: \nBudget:   per \nLanding: \n\nAd 1\nGo."},
      {"a campaign without ads", "---\nrecord: draft\nchannel: campaign\n---\n## Ad\nx\n## Notes\n",
       fail(ErrorKind::malformed, "a campaign has no `## Ad 1` section")},
  };
  for (const Case& c : cases) EXPECT_EQ(outgoing_words(c.text), c.words) << c.name;
}

TEST(WordsStamp, StableUnderLineEndsAndBlanks) {
  // The first twelve digits of the SHA-256 of "abc".
  EXPECT_EQ(words_stamp("abc"), "ba7816bf8f01");
  const std::string base = words_stamp("Hi Ana,\n\nThanks for the call.");
  // In order: blanks at a line end, other line endings, a middle line of mere white space inside
  // surrounding blank lines, and a trailing no-break space, which the trim must count as white
  // space.
  const std::string_view same[] = {
      "Hi Ana,   \n\nThanks for the call.",
      "Hi Ana,\r\n\r\nThanks for the call.\r\n",
      "\n\nHi Ana,\n \t\nThanks for the call.\n\n",
      "Hi Ana,\n\nThanks for the call.\u00A0",
  };
  for (std::string_view words : same) EXPECT_EQ(words_stamp(words), base) << words;
  // In order: another letter, a lost blank line, a doubled blank within a line, and a blank at the
  // start of a line. In the last one the blank after "Ana," is ignored; the one before "Thanks"
  // makes the difference.
  const std::string_view changed[] = {
      "Hi Ann,\n\nThanks for the call.",
      "Hi Ana,\nThanks for the call.",
      "Hi  Ana,\n\nThanks for the call.",
      "Hi Ana, \n\n Thanks for the call.",
  };
  for (std::string_view words : changed) EXPECT_NE(words_stamp(words), base) << words;
}

}  // namespace
}  // namespace tavrin::decisions
