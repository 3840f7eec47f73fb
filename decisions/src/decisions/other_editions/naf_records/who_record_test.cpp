/*
 * Pins down how who files are read, first one connection line at a time, then as whole files. The
 * two parsers treat faults differently: parse_connection_line gives either a connection or the
 * message of its first fault, while parse_who_record still returns a record and appends what it
 * found wrong to the caller's list. The tables compare whole messages, so a changed wording fails
 * here just as changed behaviour does.
 */
#include "decisions/other_editions/naf_records/who_record.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// Both `-` and `*` open a list item. When `since` is repeated the last one wins, so 2023-04-01
// followed by 2024-01-01 leaves 2024-01-01, and extra blanks around the date are dropped.
TEST(ParseConnectionLine, ReadsMemberNetworkDegreeAndSince) {
  struct Case {
    std::string_view line;
    std::string member, network;
    Degree degree;
    std::optional<std::string> via, since;
  };
  const Case cases[] = {
      {"- ana · LinkedIn · 1st — source: said: Ana", "ana", "LinkedIn", Degree::first, std::nullopt,
       std::nullopt},
      {"* bo · school · 2nd via cy-d — source: mail: x", "bo", "school", Degree::second, "cy-d",
       std::nullopt},
      {"- ana · club · 1st · since 2023-04-01 · since 2024-01-01 — source: said: Ana", "ana", "club",
       Degree::first, std::nullopt, "2024-01-01"},
      {"- ana · club · 1st · since  2023-04-01  — source: said: Ana", "ana", "club", Degree::first,
       std::nullopt, "2023-04-01"},
  };
  for (const auto& c : cases) {
    const auto got = parse_connection_line(c.line);
    // An assertion, because the lines below reach into the connection, which a failed result does
    // not hold.
    ASSERT_TRUE(got) << c.line << ": " << got.error().to_string();
    EXPECT_EQ(got->member, c.member);
    EXPECT_EQ(got->network, c.network);
    EXPECT_EQ(got->degree, c.degree) << c.line;
    EXPECT_EQ(got->via, c.via) << c.line;
    EXPECT_EQ(got->since, c.since) << c.line;
  }
}

// `2nd via` with nothing after it is refused as an unknown degree, while a bare `2nd` is told to
// name who it goes through. What follows the degree has to be a `since`, so `met` is refused even
// behind a valid date, and the date needs its zeros: 2023-4-1 fails.
TEST(ParseConnectionLine, RefusesWithTheFirstFault) {
  struct Case {
    std::string_view line;
    std::string_view message;
  };
  const Case cases[] = {
      {"ana · x · 1st — source: said: Ana", "not a list item"},
      {"- ana · x · 1st -- source: said: Ana", "no `— source:`: a connection cites where it was seen"},
      {"- ana · x · 1st — source: web: x",
       "source scheme `web` is not one of mail, thread, calendar, transcript, "
       "url, analytics, crm, stripe, store, file, said, db, photo"},
      {"- ana · 1st — source: said: Ana", "a connection is `<team member> · <network> · <1st|2nd via who>`"},
      {"- ana · x · 2nd via — source: said: Ana",
       "degree `2nd via` is not `1st` or `2nd` (an unknown path is not written)"},
      {"- ana · x · 3rd — source: said: Ana",
       "degree `3rd` is not `1st` or `2nd` (an unknown path is not written)"},
      {"- ana · x · 1st via bo — source: said: Ana", "a `1st` goes through nobody: drop the `via`"},
      {"- ana · x · 2nd — source: said: Ana", "a `2nd` names who it goes through: `2nd via <who slug>`"},
      {"- ana · x · 1st · Since 2023-04-01 — source: said: Ana",
       "`Since 2023-04-01` is not `since YYYY-MM-DD`"},
      {"- ana · x · 1st · since 2023-4-1 — source: said: Ana", "`since 2023-4-1` is not `since YYYY-MM-DD`"},
      {"- ana · x · 1st · since 2023-04-01 · met — source: said: Ana", "`met` is not `since YYYY-MM-DD`"},
  };
  for (const auto& c : cases) {
    const auto got = parse_connection_line(c.line);
    ASSERT_FALSE(got) << c.line;
    EXPECT_EQ(got.error().to_string(), c.message) << c.line;
  }
}

TEST(ParseWhoRecord, ReadsKeysAndConnectionsWithFileLines) {
  const std::string path = "Notes/brimlo/who/ana-lima.md";
  const RecordText file{path,
                        "---\nrecord: who\ntype: person\nname: Ana Lima\norganisation: Lima & Co\n"
                        "do_not_contact: 2025-02-01\ndomain: lima.example\nregistry_id: r-7\n---\n"
                        "\n## Connections\n"
                        "- bo · LinkedIn · 1st — source: said: Bo\n"
                        "not a list line\n"
                        "- cy · school · 2nd — source: said: Cy\n"
                        "* dee · club · 2nd via bo · since 2020-01-01 — source: mail: intro\n"};
  Problems problems;
  const WhoRecord who = parse_who_record(file, problems);
  EXPECT_EQ(who.slug, "ana-lima");
  EXPECT_EQ(who.file, path);
  EXPECT_EQ(who.type, "person");
  EXPECT_EQ(who.name, "Ana Lima");
  EXPECT_EQ(who.organisation, "Lima & Co");
  EXPECT_EQ(who.do_not_contact, "2025-02-01");
  EXPECT_EQ(who.domain, "lima.example");
  EXPECT_FALSE(who.market);
  EXPECT_EQ(who.registry_id, "r-7");
  ASSERT_EQ(who.connections.size(), 2u);
  EXPECT_EQ(who.connections[0].line, 12u);
  EXPECT_EQ(who.connections[0].file, path);
  EXPECT_EQ(who.connections[0].source, (Citation{"said", "Bo", std::nullopt}));
  EXPECT_EQ(who.connections[1].line, 15u);
  EXPECT_EQ(who.connections[1].via, "bo");
  EXPECT_EQ(problems, (Problems{{path, 14, "a `2nd` names who it goes through: `2nd via <who slug>`"}}));
}

// A fault in one key does not stop the others from being read. An unlisted type becomes `unknown`,
// a missing name falls back to the slug, and a `do_not_contact` that is no date leaves the field
// empty with a problem to show for it.
TEST(ParseWhoRecord, FallsBackAndReports) {
  struct Case {
    std::string text;
    std::string type, name;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"---\nrecord: who\ntype: person\n---\n", "person", "bo", {"no `name`"}},
      {"---\nrecord: who\ntype: company\nname: Bo\ndo_not_contact: yes\n---\n",
       "unknown",
       "Bo",
       {"`type: company` is not one of person, organisation", "`do_not_contact: yes` is not YYYY-MM-DD"}},
      {"plain", "unknown", "bo", {"no `record: who`", "no `type`", "no `name`"}},
  };
  for (const auto& c : cases) {
    Problems problems;
    const WhoRecord who = parse_who_record({"Notes\\brimlo/who/bo.md", c.text}, problems);
    EXPECT_EQ(who.slug, "bo");
    EXPECT_EQ(who.type, c.type) << c.text;
    EXPECT_EQ(who.name, c.name) << c.text;
    EXPECT_FALSE(who.do_not_contact);
    std::vector<std::string> messages;
    for (const auto& p : problems) messages.push_back(p.message);
    EXPECT_EQ(messages, c.problems) << c.text;
  }
}

}  // namespace
}  // namespace tavrin::decisions
