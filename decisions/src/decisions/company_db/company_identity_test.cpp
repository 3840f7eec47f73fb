/*
 * Pins the forms that company names, domains and ids are reduced to, and the rules for matching a
 * company against a query. Most tests are tables or short lists of input and expected result. The
 * query test runs each row against a full company and one that has only a name, which shows what a
 * missing field does.
 */
#include "decisions/company_db/company_identity.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Strings = std::vector<std::string>;

TEST(CompanyDomainNormalize, Forms) {
  // "mailto:" has no "://", so it goes with everything up to the "@". In " EXAMPLE.COM. " the
  // blanks are trimmed first, which leaves the dot last, where it is removed.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"example.com", "example.com"},
      {"HTTP://example.com/", "example.com"},
      {"https://www.example.com:443", "example.com"},
      {" EXAMPLE.COM. ", "example.com"},
      {"HTTPS://WWW.Example.COM:8080/about?x#y", "example.com"},
      {"www.example.com.", "example.com"},
      {"mailto:ann@example.com", "example.com"},
      {"https://user:pw@host.example.org/x", "host.example.org"},
      {"ftp_x://host", "ftp_x"},  // "_" is no scheme character: the cut at ":" leaves the scheme
      {"://example.com", "example.com"},
      {"example.com?q=a/b", "example.com"},
      {"www.", ""},
      {"", ""},
      {"...", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(company_domain_normalize(in), out) << in;
}

TEST(CompanyIdentityKey, DomainFirstThenRegister) {
  EXPECT_EQ(company_identity_key("https://www.Acme.se/", "se", "5560000000"), "acme.se");
  EXPECT_EQ(company_identity_key(std::nullopt, " SE ", "5560000000"), "se:5560000000");
  // The address has no host, so the register pair is used: the market is trimmed and lower-cased,
  // the id only trimmed.
  EXPECT_EQ(company_identity_key("https:///", "Fi", " 123-4 "), "fi:123-4");
  EXPECT_EQ(company_identity_key(std::nullopt, "se", " "), std::nullopt);
  EXPECT_EQ(company_identity_key(std::nullopt, std::nullopt, "556"), std::nullopt);
}

TEST(CompanyDbCite, SplitsAtFirstColon) {
  EXPECT_EQ(company_db_cite("se:556"), "db:se/556");
  EXPECT_EQ(company_db_cite("UK:01:AB"), "db:uk/01:AB");
  EXPECT_EQ(company_db_cite("se:"), std::nullopt);
  EXPECT_EQ(company_db_cite("556"), std::nullopt);
  EXPECT_EQ(company_db_cite(":556"), std::nullopt);
}

TEST(CompanyNameTokens, DropsLegalFormsAndPunctuation) {
  EXPECT_EQ(company_name_tokens("Acme A/S"), Strings{"acme"});
  EXPECT_EQ(company_name_tokens("Smith & Sons Ltd"), (Strings{"smith", "&", "sons"}));
  // The hyphen and the brackets separate words, so "publ" stands alone and is dropped like
  // "aktiebolaget".
  EXPECT_EQ(company_name_tokens("Ösel-Bygg Aktiebolaget (publ)"), (Strings{"ösel", "bygg"}));
  EXPECT_EQ(company_name_tokens("ÅBO OYJ, 2nd Co."), (Strings{"åbo", "2nd"}));
  EXPECT_EQ(company_name_tokens("AB"), Strings{});
}

TEST(CompanyNameMatchIsPartial, ExactOnlyOnEqualTokens) {
  EXPECT_FALSE(company_name_match_is_partial("Acme AB", "ACME Aktiebolag"));
  EXPECT_TRUE(company_name_match_is_partial("Acme", "Acme Nordic AB"));
  // The same words in another order are no exact hit.
  EXPECT_TRUE(company_name_match_is_partial("Nordic Acme", "Acme Nordic"));
  EXPECT_TRUE(company_name_match_is_partial("AB", "AB")) << "a query without tokens is partial";
}

TEST(CompanyMatchesQuery, EveryGivenFieldMustMatch) {
  // Filled by position in the order of Company, where market comes second. CompanyQuery has domain
  // second and market fourth, so the "all together" row below lists its values in a different
  // order.
  const Company acme{"Acme Nordic AB", "SE", "5560000000", "acme.se", "6201", "10-49", "1-10m", "active"};
  // Has a name only, so a row that expects true for it holds no condition on a missing field.
  const Company bare{"Bare",       std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    std::string name;
    CompanyQuery query;
    bool acme;
    bool bare;
  };
  // An empty sector is no condition, but an empty market is one and rejects both companies. The
  // differing registry id is one zero shorter than the stored one, so a mere prefix does not
  // match.
  const Case cases[] = {
      {"empty query", {}, true, true},
      {"domain normalised", {.domain = "https://www.ACME.se/x"}, true, false},
      {"blank domain is no test", {.domain = "https://"}, true, true},
      {"market ignores case", {.market = "se"}, true, false},
      {"empty market needs a market", {.market = ""}, false, false},
      {"registry id byte for byte", {.registry_id = "5560000000"}, true, false},
      {"registry id differs", {.registry_id = "556000000"}, false, false},
      {"name is a substring ignoring case", {.name = "NORDIC"}, true, false},
      {"sector is a prefix", {.sector = "62"}, true, false},
      {"empty sector matches without one", {.sector = ""}, true, true},
      {"size band", {.size = "10-49"}, true, false},
      {"revenue band differs", {.revenue = "10-50m"}, false, false},
      {"status", {.status = "active"}, true, false},
      {"all together",
       {"acme", "acme.se", "5560000000", "Se", "620", "10-49", "1-10m", "active"},
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(company_matches_query(acme, c.query), c.acme);
    EXPECT_EQ(company_matches_query(bare, c.query), c.bare);
  }
}

}  // namespace
}  // namespace tavrin::decisions
