/*
 * Runs the path check over a table of accepted and refused paths, comparing the map name or the
 * whole error text, and tests the minute stamp by its shape because its value changes.
 */
#include "services/other_editions/naf_review/growth_notes.h"

#include <gtest/gtest.h>

#include <regex>

namespace tavrin::services {
namespace {

TEST(CheckGrowthNotePath, AcceptsRecordPathsAndNamesTheFirstFaultInOrder) {
  const std::string kind_error =
      " is not a draft, campaign, booking or crm_write "
      "(maps/<map>/drafts|campaigns|bookings|crm-writes/<file>.md)";
  // `map_or_error` is the map name when `ok` is true, otherwise the full message.
  struct Case {
    std::string path;
    std::string map_or_error;
    bool ok;
  };
  // Some refused paths break more than one rule: the one with ".." is also outside the maps
  // folder, but its form is checked first. Messages show the path with "/" even when it was given
  // with backslashes. "maps/acme.md" fails on the number of parts, "parties" on the kind.
  const std::vector<Case> cases = {
      {"Notes/brimlo/maps/acme/drafts/intro.md", "acme", true},
      {"Notes\\brimlo\\maps\\acme\\drafts\\intro.md", "acme", true},
      {"Notes/brimlo/maps/acme/bookings/b.md", "acme", true},
      {"Notes/brimlo/maps/acme/campaigns/c.md", "acme", true},
      {"Notes/brimlo/maps/acme/crm-writes/w.md", "acme", true},
      {"Notes/brimlo/maps/./drafts/x.md", ".", true},
      {"Notes/brimlo/maps/acme/drafts/intro.MD",
       "`Notes/brimlo/maps/acme/drafts/intro.MD` is not a record path", false},
      {"Notes/brimlo/maps/../drafts/x.md", "`Notes/brimlo/maps/../drafts/x.md` is not a record path", false},
      {"Notes/brimlo/maps/acme//drafts/x.md", "`Notes/brimlo/maps/acme//drafts/x.md` is not a record path",
       false},
      {"Notes\\brimlo\\..\\x.md", "`Notes/brimlo/../x.md` is not a record path", false},
      {std::string("Notes/brimlo/maps/acme/drafts/a.md\0.md", 40),
       "`" + std::string("Notes/brimlo/maps/acme/drafts/a.md\0.md", 40) + "` is not a record path", false},
      {"Notes/other/maps/acme/drafts/x.md",
       "`Notes/other/maps/acme/drafts/x.md` is not under Notes/brimlo/maps/", false},
      {"Notes/brimlo/maps/acme/drafts/sub/x.md", "`Notes/brimlo/maps/acme/drafts/sub/x.md`" + kind_error,
       false},
      {"Notes/brimlo/maps/acme/parties/x.md", "`Notes/brimlo/maps/acme/parties/x.md`" + kind_error, false},
      {"Notes/brimlo/maps/acme.md", "`Notes/brimlo/maps/acme.md`" + kind_error, false},
  };
  for (const auto& c : cases) {
    const auto got = check_growth_note_path(c.path);
    // Must stop the test on a mismatch, since the next line reads the value or the error according
    // to `c.ok`.
    ASSERT_EQ(got.has_value(), c.ok) << c.path;
    EXPECT_EQ(c.ok ? *got : got.error().to_string(), c.map_or_error) << c.path;
  }
}

TEST(NowLocalMinuteStamp, HasMinutesAndNoSecondsOrZone) {
  // regex_match has to cover the whole string, so trailing seconds or a zone would fail.
  EXPECT_TRUE(std::regex_match(now_local_minute_stamp(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2})")));
}

}  // namespace
}  // namespace tavrin::services
