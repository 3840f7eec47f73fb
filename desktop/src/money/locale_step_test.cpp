/*
 * Tests the language step at two levels: the plain functions with values passed in, and the
 * commands through the application's dispatcher with a real config.json. The command tests build a
 * LocaleVault first, which points the environment into a temporary folder, so the vault, the log
 * and the home folder are all found there. Refusals are compared word for word, and file tests
 * look at content, mode and log as well as at the answer. The exact lists of languages and the
 * count of markets are part of what is fixed here.
 */
#include "money/locale_step.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// The full list in byte order. A language added to the "app" catalog has to be added here and, by
// hand, in the sentence below.
const std::vector<std::string> kLanguages{"ar", "cs", "da", "de", "en", "es", "et", "fi",
                                          "fr", "he", "id", "it", "ja", "ko", "nb", "nl",
                                          "pl", "pt", "ru", "sv", "tr", "uk", "vi", "zh"};
const std::string kShips =
    "It ships: ar, cs, da, de, en, es, et, fi, fr, he, id, it, ja, ko, nb, nl, pl, pt, ru, sv, tr, uk, vi, "
    "zh.";

// The current vault (the default one, named by $QUOBEL_VAULT) with the application's data beside it.
struct LocaleVault {
  // Must stay the first member: the paths and environment values below are built from it in order
  // of declaration. Destruction runs in reverse, so the environment guards go before the folder
  // they point into.
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  // Only a path. Nothing is created until write_config or a command does it, which lets a test
  // begin with no vault at all.
  fs::path config = vault / ".quobel" / "config.json";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};

  void write_config(std::string_view text, mode_t mode = 0600) const {
    fs::create_directories(config.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is written
    // out before the mode is set. Setting the mode afterwards gives exactly `mode`, whatever the
    // umask is.
    std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
    ::chmod(config.c_str(), mode);
  }
  std::string log() const { return testing::read_all(app_log_path()); }
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // A file that cannot be looked at gives 0, which matches none of the modes expected in these
  // tests.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Goes the whole way through the dispatcher, from argument text to answer text. The arguments are
// dumped from JSON so that quotes or spaces in a case need no escaping by hand.
Answer choose(std::string_view language, std::string_view region) {
  return testing::call_app_command("locale_choose",
                                   json({{"language", language}, {"region", region}}).dump());
}

TEST(LocaleStep, OffersTheCatalogLanguagesAndTheMarkets) {
  EXPECT_EQ(language_choices(), kLanguages);
  const std::vector<std::string> markets = market_codes();
  EXPECT_EQ(markets.size(), 98u);
  // Checked before the searches below, which give meaningful answers only on a sorted list.
  EXPECT_TRUE(std::is_sorted(markets.begin(), markets.end()));
  EXPECT_TRUE(std::binary_search(markets.begin(), markets.end(), "FI"));
  EXPECT_FALSE(std::binary_search(markets.begin(), markets.end(), "AX"));
}

TEST(LocaleStep, ChoosesFromTheSystem) {
  struct Case {
    std::vector<std::string> languages;
    std::optional<std::string> region;
    decisions::ParsedLocaleTag want;
  };
  // The first offered language wins, so "de-AT" beats "fr". Unknown ones are passed over until
  // "FR_ca" matches in spite of its case and underscore, and without a system region it brings no
  // country. "FIN" is not read as a region, and with no known language the result is English.
  const Case cases[] = {
      {{"de-AT", "fr"}, "at", {"de", {"AT"}}},
      {{"tlh", "x-klingon", "FR_ca"}, std::nullopt, {"fr", {}}},
      // A region's catalog is not a language: sv-FI is Swedish.
      {{"sv-FI"}, " fi ", {"sv", {"FI"}}},
      {{"xx", ""}, "FIN", {"en", {}}},
      {{}, "se,fi", {"en", {"SE", "FI"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_locale_from_os(c.languages, c.region), c.want) << c.languages.size();
}

TEST(LocaleStep, AsksUntilAStoredLocaleReads) {
  const std::vector<std::string> austrian{"de-AT", "fr"};
  json fresh = locale_step_view(std::nullopt, austrian, "at");
  // Compared as a whole and in byte order, so a member added to the view or dropped from it fails
  // here.
  const std::vector<std::string> members{"asks",     "body",           "continue",  "country_label",
                                         "language", "language_label", "languages", "localised",
                                         "markets",  "region",         "tag",       "title"};
  std::vector<std::string> got;
  for (const auto& [key, value] : fresh.items()) got.push_back(key);
  EXPECT_EQ(got, members);
  EXPECT_EQ(fresh["asks"], true);
  EXPECT_EQ(fresh["language"], "de");
  // Comes from the system's region "at", upper-cased, and not from the "AT" in the language tag.
  EXPECT_EQ(fresh["region"], "AT");
  EXPECT_EQ(fresh["tag"], "de-AT");
  EXPECT_EQ(fresh["localised"], true);
  EXPECT_EQ(fresh["languages"], kLanguages);
  EXPECT_EQ(fresh["markets"].size(), 98u);
  // No German texts yet: English.
  EXPECT_EQ(fresh["title"], "Language and country");
  EXPECT_EQ(fresh["body"],
            "Everything here will be in this language. The country decides which banks, bills and currency "
            "to expect, "
            "so pick the one you mainly live in.");
  EXPECT_EQ(fresh["continue"], "Continue");
  EXPECT_EQ(fresh["country_label"], "Country you live in");
  EXPECT_EQ(fresh["language_label"], "Language");

  // Neither language is offered, and the "XX" in the second tag must not turn up as a region.
  const std::vector<std::string> unknown{"tlh", "qya-XX"};
  json english = locale_step_view(std::nullopt, unknown, std::nullopt);
  EXPECT_EQ(english["asks"], true);
  EXPECT_EQ(english["language"], "en");
  EXPECT_EQ(english["region"], nullptr);
  EXPECT_EQ(english["tag"], "en");

  // A stored locale decides, spaces and all, whatever the system says; one that does not read
  // (or is blank) still asks.
  for (const char* stored : {"sv|FI", "  sv|FI,SE ", "sv_fi"}) {
    // The Austrian values are passed along so that anything taken from the system by mistake would
    // show as "de" or "AT". With "sv|FI,SE" only the first country reaches the view.
    json chosen = locale_step_view(stored, austrian, "at");
    EXPECT_EQ(chosen["asks"], false) << stored;
    EXPECT_EQ(chosen["language"], "sv") << stored;
    EXPECT_EQ(chosen["region"], "FI") << stored;
    EXPECT_EQ(chosen["tag"], "sv-FI") << stored;
  }
  for (const char* stored : {"s1|FI", "", "sv1"}) {
    // The fallback takes language and country together: "s1|FI" gives "de-AT", and the FI of the
    // unread text is not kept.
    json unread = locale_step_view(stored, austrian, "at");
    EXPECT_EQ(unread["asks"], true) << stored;
    EXPECT_EQ(unread["tag"], "de-AT") << stored;
  }
}

TEST(LocaleStep, TheCommandReadsTheVaultsStoredLocale) {
  LocaleVault v;
  const std::string args = R"({"osLanguages": ["de-AT", "fr"], "osRegion": "at"})";
  // No config.json exists yet, and the step still answers, from the system's values.
  Answer got = testing::call_app_command("locale_step", args);
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(json::parse(got.text)["tag"], "de-AT");
  v.write_config(R"({"locale": " sv|FI "})");
  got = testing::call_app_command("locale_step", args);
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(json::parse(got.text)["asks"], false);
  EXPECT_EQ(json::parse(got.text)["tag"], "sv-FI");
  // Not a JSON object: as if nothing were stored.
  v.write_config(R"(["sv|FI"])");
  EXPECT_EQ(json::parse(testing::call_app_command("locale_step", args).text)["asks"], true);
  // A missing `osLanguages` is an error that names the key and the command; the region alone is
  // not enough.
  EXPECT_EQ(testing::call_app_command("locale_step", R"({"osRegion": "at"})"),
            (Answer{false,
                    "invalid args `osLanguages` for command `locale_step`: command locale_step missing "
                    "required key osLanguages"}));
}

TEST(LocaleStep, ChecksTheChoice) {
  struct Case {
    std::string_view language;
    std::string_view region;
    // Either the setting text the choice should become or the refusal it should meet, so one table
    // holds both kinds of case.
    Result<std::string> stored;
  };
  // Refusals quote the input trimmed but not changed in case: " Xx " is named 'Xx' although it is
  // looked up as "xx". A blank region counts as none given, so "sv" with two spaces is stored as
  // plain "sv".
  const Case cases[] = {
      {" SV ", " fi ", "sv|FI"},
      {"sv", "", "sv"},
      {"sv", "  ", "sv"},
      {"De", "at", "de|AT"},
      {" Xx ", "FI", fail("'Xx' is not a language this app ships. " + kShips)},
      {"sv-FI", "", fail("'sv-FI' is not a language this app ships. " + kShips)},
      {"", "FI", fail("'' is not a language this app ships. " + kShips)},
      {"sv", "FIN", fail(std::string("'FIN' is not a country code. Use two letters, like FI or SE."))},
      {"sv", " f1 ", fail(std::string("'f1' is not a country code. Use two letters, like FI or SE."))},
      {"sv", "Ö", fail(std::string("'Ö' is not a country code. Use two letters, like FI or SE."))},
  };
  for (const Case& c : cases) {
    auto got = check_locale_choice(c.language, c.region);
    if (c.stored) {
      ASSERT_TRUE(got) << c.language << ": " << got.error().to_string();
      EXPECT_EQ(decisions::format_locale_setting(*got), *c.stored) << c.language;
    } else {
      EXPECT_EQ(got.error().to_string(), c.stored.error().to_string()) << c.language;
    }
  }
}

TEST(LocaleChoose, StoresTheChoiceAndKeepsEveryOtherMember) {
  LocaleVault v;
  // Members out of order, with a nested object, a null and a fraction: all must come back with the
  // same values, now sorted at every level, with only `locale` changed.
  v.write_config(R"({"tavrin_path": "/v", "identities": [{"id": "me", "z": 1.5, "a": null}],
                     "locale": "en", "onboarding_complete": true, "agent_harness": "codex"})");
  EXPECT_EQ(choose(" SV ", " fi "), (Answer{true, R"({"stored":"sv|FI","tag":"sv-FI"})"}));
  EXPECT_EQ(testing::read_all(v.config), R"({
  "agent_harness": "codex",
  "identities": [
    {
      "a": null,
      "id": "me",
      "z": 1.5
    }
  ],
  "locale": "sv|FI",
  "onboarding_complete": true,
  "tavrin_path": "/v"
})");
  // The new text arrives as another file renamed into place, so the mode has to be carried over on
  // purpose; 0600 here and 0640 below show that it follows the file and is not one fixed value.
  EXPECT_EQ(mode_of(v.config), 0600u);
  EXPECT_THAT(v.log(), HasSubstr("[locale] chosen here: sv|FI\n")) << v.log();
  // Read back by the function the step itself uses, which closes the circle between storing and
  // showing.
  EXPECT_EQ(configured_locale(), "sv|FI");

  // A group-readable file stays so; no region stores the language alone.
  ::chmod(v.config.c_str(), 0640);
  // The country from the earlier choice goes: "sv|FI" becomes "sv", so the setting is replaced
  // whole and not merged.
  EXPECT_EQ(choose("sv", ""), (Answer{true, R"({"stored":"sv","tag":"sv"})"}));
  EXPECT_EQ(json::parse(testing::read_all(v.config))["locale"], "sv");
  EXPECT_EQ(mode_of(v.config), 0640u);
  // A file of null becomes an object holding the choice alone.
  v.write_config("null");
  EXPECT_TRUE(choose("fi", "FI").ok);
  EXPECT_EQ(testing::read_all(v.config), "{\n  \"locale\": \"fi|FI\"\n}");
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(v.config.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".app-tmp")) << entry.path();
}

TEST(LocaleChoose, RefusesWithoutTouchingTheFile) {
  LocaleVault v;
  const std::string kept = R"({"locale": "en", "tavrin_path": "/v"})";
  struct Case {
    std::string_view language, region;
    std::optional<std::string> file;  // what config.json holds first; none: a FIFO in its place
    std::string error;
  };
  // The first two are refused by the check of the choice, before the file is looked at. The next
  // three read but are no object or no valid JSON. The last is a FIFO, where a plain open for
  // reading waits for a writer, so the read has to refuse it without waiting or the test would
  // hang.
  const Case cases[] = {
      {"xx", "", kept, "'xx' is not a language this app ships. " + kShips},
      {"sv", "FIN", kept, "'FIN' is not a country code. Use two letters, like FI or SE."},
      {"sv", "FI", std::string(R"(["locale", "sv"])"), "config.json is not a JSON object"},
      {"sv", "FI", std::string(R"("sv|FI")"), "config.json is not a JSON object"},
      {"sv", "FI", std::string(R"({"locale": "en",)"), "config.json could not be read"},
      {"sv", "FI", std::nullopt, "config.json could not be read"},
  };
  for (const Case& c : cases) {
    // Clears what the case before left. On the first pass there is nothing to remove, and
    // fs::remove then just answers false.
    fs::remove(v.config);
    if (c.file) {
      v.write_config(*c.file);
    } else {
      fs::create_directories(v.config.parent_path());
      ASSERT_EQ(::mkfifo(v.config.c_str(), 0600), 0);
    }
    EXPECT_EQ(choose(c.language, c.region), (Answer{false, c.error})) << c.language << " " << c.region;
    if (c.file) {
      EXPECT_EQ(testing::read_all(v.config), *c.file);
      EXPECT_EQ(mode_of(v.config), 0600u);
    } else {
      // Only the type is checked, because reading the FIFO would wait.
      EXPECT_TRUE(fs::is_fifo(v.config));
    }
  }
  // A configuration far larger than any real one is not read.
  fs::remove(v.config);
  v.write_config(kept);
  // Growing the file fills it with zero bytes up to one byte over the limit, the smallest size
  // that must be refused.
  fs::resize_file(v.config, kConfigFileReadLimit + 1);
  EXPECT_EQ(choose("sv", "FI"), (Answer{false, "config.json could not be read"}));
  EXPECT_EQ(fs::file_size(v.config), kConfigFileReadLimit + 1);
  // Covers every refusal above: none of them wrote a log line, so the log file was never made.
  EXPECT_FALSE(fs::exists(app_log_path()));
}

TEST(LocaleChoose, MakesAFolderThatIsNotYetAVaultOneFirst) {
  LocaleVault v;
  ASSERT_FALSE(fs::exists(v.vault));
  // The answer is the same as for a vault that already stands; the page is not told that one was
  // made on the way.
  EXPECT_EQ(choose("sv", "FI"), (Answer{true, R"({"stored":"sv|FI","tag":"sv-FI"})"}));
  EXPECT_TRUE(vault_is_ours(v.vault));
  const json config = json::parse(testing::read_all(v.config));
  // The locale stands beside the members vault creation wrote, so the choice was added to that
  // configuration and did not replace it.
  EXPECT_EQ(config["locale"], "sv|FI");
  EXPECT_EQ(config["active_identity_id"], "me");
  EXPECT_EQ(config["tavrin_path"], v.vault.string());
  EXPECT_EQ(mode_of(v.config), 0600u);

  // A folder that is someone else's is left alone, with vault creation's words.
  fs::remove_all(v.vault);
  // A folder with something in it that does not belong to a vault is enough for the refusal.
  fs::create_directories(v.vault / "photos");
  EXPECT_EQ(choose("sv", "FI"),
            (Answer{false, v.vault.string() +
                               " already exists and is not a Quobel folder. I have not touched it."}));
  // The refusal comes before anything is made inside the folder, so no trace of a vault is left
  // there.
  EXPECT_FALSE(fs::exists(v.vault / ".quobel"));
}

}  // namespace
}  // namespace tavrin::desktop::money
