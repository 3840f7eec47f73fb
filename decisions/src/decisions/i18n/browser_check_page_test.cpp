/*
 * Checks the page address for a list of locale tags against one built here from the same base, so
 * the test holds for whatever site the build sets.
 */
#include "decisions/i18n/browser_check_page.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(BrowserCheckPageTest, SiteSegmentFollowsTheLocale) {
  const std::string base(product_site_base());
  ASSERT_FALSE(base.empty());
  // The expected addresses add their own "/", so a base ending in one would give a double slash.
  EXPECT_NE(base.back(), '/');
  struct Case {
    std::optional<std::string_view> tag;
    std::string_view segment;  // empty: none
  };
  // "sv_fi" shows that an underscore and a lower-case region read like "sv-FI"; "xx" and the empty
  // tag get no segment.
  const Case cases[] = {
      {std::nullopt, ""}, {"en-GB", ""},   {"xx", ""},      {"", ""},        {"sv-FI", "fi-sv"},
      {"sv_fi", "fi-sv"}, {"sv", "se"},    {"sv-SE", "se"}, {"zh-HK", "tw"}, {"zh-Hant-TW", "tw"},
      {"zh-MO", "tw"},    {"zh-CN", "cn"}, {"zh", "cn"},    {"pt", "br"},    {"pt-PT", "br"},
      {"ja", "jp"},       {"sn", "zw"},    {"fi-FI", "fi"},
  };
  for (const Case& c : cases) {
    const std::string expected = c.segment.empty()
                                     ? base + "/browser-automation-works"
                                     : base + "/" + std::string(c.segment) + "/browser-automation-works";
    EXPECT_EQ(browser_check_page_url(c.tag), expected) << c.tag.value_or("(none)");
  }
}

}  // namespace
}  // namespace tavrin::decisions
