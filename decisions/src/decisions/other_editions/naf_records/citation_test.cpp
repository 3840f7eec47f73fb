/*
 * Runs `parse_citation` over two tables, one of texts it accepts with the full `Citation`
 * expected, one of texts it refuses with the exact sentence. A change to the wording or to the
 * order of the schemes therefore fails here.
 */
#include "decisions/other_editions/naf_records/citation.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(ParseCitation, ReadsSchemeReferenceAndReadDate) {
  struct Case {
    std::string_view text;
    Citation want;
  };
  // `2025-02-30` is accepted, so a read date isn't held to the length of its month. A `(read …`
  // left unclosed or followed by more words stays in the reference.
  const Case cases[] = {
      {"Mail: inbox, 3 March", {"mail", "inbox, 3 March", std::nullopt}},
      {" url: pricing page (read 2025-05-02) ", {"url", "pricing page", "2025-05-02"}},
      {"analytics: dashboard (read  2025-02-30 )", {"analytics", "dashboard", "2025-02-30"}},
      {"mail: pricing (read 2025-05-02", {"mail", "pricing (read 2025-05-02", std::nullopt}},
      {"said: Ana (read x) then", {"said", "Ana (read x) then", std::nullopt}},
      {"file: a (read 2025-01-01) (read 2025-02-01)", {"file", "a (read 2025-01-01)", "2025-02-01"}},
      {"PHOTO : IMG_1.jpg", {"photo", "IMG_1.jpg", std::nullopt}},
      {"db: row: 7", {"db", "row: 7", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto got = parse_citation(c.text);
    // Stops at the first refused text, because `*got` below needs a value.
    ASSERT_TRUE(got) << c.text << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseCitation, RefusesWithTheSentenceThatSaysWhy) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // With its `)` missing, the url's date is just reference text, so the read date counts as
  // absent. In `mail: (read 2025-01-01)` the date is taken off first, which leaves the reference
  // empty.
  const Case cases[] = {
      {"  inbox ", "source `inbox` has no scheme (mail:, url:, …)"},
      {"web: x",
       "source scheme `web` is not one of mail, thread, calendar, transcript, url, analytics, crm, stripe, "
       "store, "
       "file, said, db, photo"},
      {"url: pricing page", "a `url:` source needs `(read YYYY-MM-DD)`: a page changes"},
      {"url: pricing page (read 2025-05-02", "a `url:` source needs `(read YYYY-MM-DD)`: a page changes"},
      {"Analytics: board", "a `analytics:` source needs `(read YYYY-MM-DD)`: a page changes"},
      {"url: page (read May 2)", "read date `May 2` is not YYYY-MM-DD"},
      {"mail: x (read 2025-13-01)", "read date `2025-13-01` is not YYYY-MM-DD"},
      {"photo:", "source `photo:` names nothing after `photo:`"},
      {"mail: (read 2025-01-01)", "source `mail: (read 2025-01-01)` names nothing after `mail:`"},
  };
  for (const auto& c : cases) {
    const auto got = parse_citation(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().to_string(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace tavrin::decisions
