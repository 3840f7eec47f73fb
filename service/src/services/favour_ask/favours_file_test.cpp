/*
 * Exercises the favour-ask ledger on real files in the fixture's vault: rendering, reading,
 * recording asks and outcomes, silencing, and changes from several threads. Reading is checked in
 * both its forms, because a plain load turns a bad file into an empty ledger while a change must
 * fail and leave the file alone. Small helpers read and write raw bytes, so the tests can plant
 * files that the ledger code would not write itself.
 */
#include "services/favour_ask/favours_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "services/config_folder_test_fixture.h"
#include "services/config_service.h"
#include "testing/pyyaml.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. A missing golden file therefore shows up
// as a mismatch, since rendered text at least has its frontmatter fence.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any earlier content. The stream is a temporary that closes at the end of the statement,
// so the text is in the file before the caller reads it.
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Without the environment variable the path is relative to the working directory, so the tests
// then have to be started from the source root.
fs::path golden_path(const std::string& name) {
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  return fs::path(root ? root : ".") / "service/src/services/favour_ask/testdata" / name;
}

class FavoursFileTest : public testing::ConfigFolderTest {
 protected:
  FavoursFileTest() : ConfigFolderTest("favours") {}
};

AskEntry entry(std::string period, std::string asked_at, std::optional<std::string> what,
               std::optional<std::string> outcome, std::optional<Facts> facts) {
  return AskEntry{std::move(period), std::move(asked_at), std::move(what), std::move(outcome),
                  std::move(facts)};
}

TEST_F(FavoursFileTest, RendersTheGoldenFilesAndPyYamlReadsThemBack) {
  Ledger three;
  // The spaces and line break around this text are deliberate: the body shows it trimmed, while
  // the frontmatter must keep it whole for the round trip below to compare equal.
  three.asks.push_back(entry("2025-01", "2025-02-03T08:00:00+00:00", "  Asked how January went\n",
                             "It went well.", Facts{4, 2, 31, 0, 0, 0, true}));
  // With no what, the entry's heading is followed directly by "No answer yet.".
  three.asks.push_back(entry("2025-02", "2025-03-02T09:15:30.250+00:00", std::nullopt, std::nullopt,
                             Facts{std::nullopt, 0, 12, 3, 1, 2, std::nullopt}));
  // Entries are stored oldest first and rendered in reverse, so this one comes first in the golden
  // body.
  three.asks.push_back(
      entry("2025-03", "2025-04-01T10:00:00+00:00", "How was March?", std::nullopt, std::nullopt));
  // A copy of the filled ledger, so the switched-off line is rendered together with entries. It
  // shows only the first ten characters of the stamp, "2025-04-02".
  Ledger off_with_stamp = three;
  off_with_stamp.silenced = true;
  off_with_stamp.silenced_at = "2025-04-02T07:30:00.123456+00:00";
  off_with_stamp.silenced_reason = "user";
  // Without a stamp the line has no date and reads "**Switched off.**". With no entries, "Nothing
  // asked yet." follows it.
  Ledger off_without_stamp;
  off_without_stamp.silenced = true;

  const std::pair<const char*, Ledger> cases[] = {
      {"favours-empty.md", Ledger{}},
      {"favours-three.md", three},
      {"favours-off.md", off_with_stamp},
      {"favours-off-no-stamp.md", off_without_stamp},
  };
  for (const auto& [name, ledger] : cases) {
    SCOPED_TRACE(name);
    auto text = render_favours_file(ledger);
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(*text, read_file(golden_path(name)));

    // Each case overwrites the file of the one before, so the load below also shows that nothing
    // of the earlier ledger remains.
    ASSERT_TRUE(write_favours_ledger(vault_, ledger));
    const auto path = vault_ / "Notes/money/favours.md";
    EXPECT_EQ(read_file(path), *text);
    EXPECT_EQ(load_favours_ledger(vault_), ledger);
    // Another YAML reader sees the same values; absent days and phone use read as null.
    auto theirs = ::tavrin::testing::pyyaml_frontmatter(path);
    // A discarded value is how nlohmann marks JSON that did not parse, so it is ruled out before
    // the comparison.
    ASSERT_FALSE(theirs.is_discarded());
    EXPECT_EQ(theirs, codec::to_json_value(ledger)) << theirs.dump();
  }
}

TEST_F(FavoursFileTest, ReadsTheLedgerFrontmatter) {
  struct Case {
    const char* frontmatter;
    std::optional<Ledger> ledger;  // nothing: the file does not read
  };
  Ledger silenced;
  silenced.silenced = true;
  Ledger aliased;
  aliased.asks.push_back(entry("2025-01", "x", "w", std::nullopt, std::nullopt));
  // The twin stands for the YAML alias below: "*e" repeats the anchored entry, and both copies are
  // kept although their period is the same.
  aliased.asks.push_back(entry("2025-01", "x", "w", std::nullopt, std::nullopt));
  // The first five read: unknown keys are skipped, null and ~ count as absent, and a lone comment
  // is an empty ledger. The last four are refused: a repeated key, a list at the top level, a
  // value that is not a boolean, and an entry with nothing but its period.
  const Case cases[] = {
      {"silenced: true\n", silenced},
      {"other:\n  nested: {a: [1, 2]}\nsilenced: true\n", silenced},
      {"silenced: true\nsilenced_at: null\nsilenced_reason: ~\n", silenced},
      {"# only a comment\n", Ledger{}},
      {"asks:\n- &e {period: 2025-01, asked_at: x, what: w}\n- *e\n", aliased},
      {"silenced_at: a\nsilenced_at: b\n", std::nullopt},
      {"- silenced\n", std::nullopt},
      {"silenced: maybe\n", std::nullopt},
      {"asks:\n- period: 2025-01\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frontmatter);
    write_file(vault_ / "Notes/money/favours.md", std::string("---\n") + c.frontmatter + "---\n\nbody\n");
    auto strict = read_favours_ledger_for_change(vault_);
    EXPECT_EQ(strict.has_value(), c.ledger.has_value());
    // Compares contents only when both sides hold a ledger. A difference in that was already
    // reported above, and an empty result must not be dereferenced.
    if (c.ledger && strict) {
      EXPECT_EQ(*strict, *c.ledger);
    }
    // The plain load hides the refusal: each file the strict read rejects comes back as an empty
    // ledger.
    EXPECT_EQ(load_favours_ledger(vault_), c.ledger.value_or(Ledger{}));
  }
}

TEST_F(FavoursFileTest, AnUnreadableLedgerIsNeverRewritten) {
  const auto path = vault_ / "Notes/money/favours.md";
  // Four ways to be unreadable: a byte that is not UTF-8, no frontmatter, an unclosed YAML list,
  // and an entry without a period. The first also says silenced: true, so a partial read would
  // show up as a ledger that is not empty.
  for (std::string text : {std::string("---\nsilenced: true\nasks:\n- period: \xff\n---\n"),
                           std::string("no frontmatter at all\n"), std::string("---\nasks: [\n---\n"),
                           std::string("---\nasks:\n- what: no period\n---\n")}) {
    SCOPED_TRACE(text);
    write_file(path, text);
    EXPECT_EQ(load_favours_ledger(vault_), Ledger{});
    auto r = record_favour_ask(vault_, "2025-05", std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().to_string(), HasSubstr("does not read as the favour-ask ledger"));
    EXPECT_FALSE(record_favour_ask_outcome(vault_, "2025-05", "fine"));
    // Checked after both kinds of change were refused: the person's file must be byte for byte
    // what it was.
    EXPECT_EQ(read_file(path), text);
  }
}

// A FIFO would hang the reader and a link would bring in a ledger from outside the vault: both
// read as no ledger, and neither is replaced by a change.
TEST_F(FavoursFileTest, AFifoOrALinkIsNoLedger) {
  const auto path = vault_ / "Notes/money/favours.md";
  const auto outside = root_ / "elsewhere.md";
  // The outside ledger is silenced, so following the link would give something other than the
  // empty ledger expected below.
  write_file(outside, "---\nsilenced: true\n---\n");
  fs::create_directories(path.parent_path());
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "link");
    // Clears the FIFO before the link is made; in the first round there is nothing to remove,
    // which is not an error.
    fs::remove(path);
    if (fifo)
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
      fs::create_symlink(outside, path);
    EXPECT_EQ(load_favours_ledger(vault_), Ledger{});
    EXPECT_FALSE(record_favour_ask(vault_, "2025-05", std::nullopt, std::nullopt));
    // symlink_status looks at the entry itself. Following the link would report a regular file and
    // hide whether the link had been replaced.
    EXPECT_EQ(fs::symlink_status(path).type(), fifo ? fs::file_type::fifo : fs::file_type::symlink);
  }
  EXPECT_EQ(read_file(outside), "---\nsilenced: true\n---\n");
}

TEST_F(FavoursFileTest, AsksAndOutcomes) {
  Facts facts{2, 1, 9, 0, 0, 0, std::nullopt};
  // A missing file is created by an outcome, with nothing asked.
  ASSERT_TRUE(record_favour_ask_outcome(vault_, "2025-01", "nothing to match"));
  // The outcome matched no entry and was dropped, so the file just created holds an empty ledger.
  EXPECT_EQ(load_favours_ledger(vault_), Ledger{});

  ASSERT_TRUE(record_favour_ask(vault_, "2025-01", "first", facts));
  ASSERT_TRUE(record_favour_ask(vault_, "2025-02", std::nullopt, std::nullopt));
  auto ledger = load_favours_ledger(vault_);
  ASSERT_EQ(ledger.asks.size(), 2u);
  const auto stamp = ledger.asks[0].asked_at;
  EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
  EXPECT_EQ(ledger.asks[0].facts, facts);

  // Asking again replaces what and facts only when given, and keeps the stamp.
  ASSERT_TRUE(record_favour_ask(vault_, "2025-01", std::nullopt, std::nullopt));
  ASSERT_TRUE(record_favour_ask(vault_, "2025-01", "second", std::nullopt));
  ledger = load_favours_ledger(vault_);
  ASSERT_EQ(ledger.asks.size(), 2u);
  EXPECT_EQ(ledger.asks[0].what, "second");
  EXPECT_EQ(ledger.asks[0].facts, facts);
  EXPECT_EQ(ledger.asks[0].asked_at, stamp);

  // Periods are exact texts; two entries of one period: the first takes the outcome.
  ledger.asks.push_back(entry("2025-01", "later", std::nullopt, std::nullopt, std::nullopt));
  // The duplicate is written directly because record_favour_ask updates the first entry of a
  // period and would never add a second.
  ASSERT_TRUE(write_favours_ledger(vault_, ledger));
  ASSERT_TRUE(record_favour_ask_outcome(vault_, "2025-01", "went fine"));
  ASSERT_TRUE(record_favour_ask_outcome(vault_, "2025-01", "went well"));
  // The leading space makes this a different period. The call still succeeds, but no entry
  // changes.
  ASSERT_TRUE(record_favour_ask_outcome(vault_, " 2025-02", "not this one"));
  ledger = load_favours_ledger(vault_);
  // The later outcome replaced "went fine"; outcomes are not collected.
  EXPECT_EQ(ledger.asks[0].outcome, "went well");
  EXPECT_EQ(ledger.asks[1].outcome, std::nullopt);
  EXPECT_EQ(ledger.asks[2].outcome, std::nullopt);
}

// Each change rewrites the whole file, so two threads starting from the same read would lose one
// entry. All eight survive only because the lock covers the read as well as the write.
TEST_F(FavoursFileTest, ConcurrentAsksAllLand) {
  std::vector<std::thread> threads;
  // Eight different periods, "2025-01" to "2025-08", so each call adds an entry instead of
  // updating another thread's.
  for (int i = 1; i <= 8; ++i)
    threads.emplace_back(
        [this, i] { ASSERT_TRUE(record_favour_ask(vault_, "2025-0" + std::to_string(i), "w", {})); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_favours_ledger(vault_).asks.size(), 8u);
}

TEST_F(FavoursFileTest, SilenceSwitchesTheConfigurationAndTheLedger) {
  // An ask recorded beforehand, to show at the end that switching off and on again keeps the
  // entries.
  ASSERT_TRUE(record_favour_ask(vault_, "2025-01", "w", std::nullopt));
  ASSERT_TRUE(set_favour_asks_silence(vault_, true, "user"));
  auto config = load_app_config();
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->kovrix_asks.silenced);
  EXPECT_EQ(config->kovrix_asks.silenced_reason, "user");
  ASSERT_TRUE(config->kovrix_asks.silenced_at);
  auto ledger = load_favours_ledger(vault_);
  EXPECT_TRUE(ledger.silenced);
  EXPECT_EQ(ledger.silenced_reason, "user");
  // Only the presence of a stamp is checked: the configuration and the ledger each take the time
  // for themselves, so their stamps may differ slightly.
  ASSERT_TRUE(ledger.silenced_at);
  const auto text = read_file(vault_ / "Notes/money/favours.md");
  EXPECT_THAT(text, HasSubstr("**Switched off on " + ledger.silenced_at->substr(0, 10) +
                              ".** Quobel will not ask again."));

  // Switching back on clears the stamp and the reason, so the text passed here must not be stored
  // anywhere.
  ASSERT_TRUE(set_favour_asks_silence(vault_, false, "ignored"));
  config = load_app_config();
  EXPECT_EQ(config->kovrix_asks, models::KovrixAsks{});
  const auto on = read_file(vault_ / "Notes/money/favours.md");
  // The cleared keys are absent from the file rather than written as null.
  EXPECT_THAT(on, Not(HasSubstr("silenced_at")));
  EXPECT_THAT(on, Not(HasSubstr("silenced_reason")));
  EXPECT_THAT(on, Not(HasSubstr("Switched off")));
  EXPECT_EQ(load_favours_ledger(vault_).asks.size(), 1u);
}

TEST(FavourStampTest, UtcWithTheFractionTheTimeNeeds) {
  // An instant is seconds plus nanoseconds. A whole second is written without a fraction, and
  // 120000000 nanoseconds come out as ".120", not ".12".
  EXPECT_EQ(favour_stamp(timefmt::Instant{1743580800, 0}), "2025-04-02T08:00:00+00:00");
  EXPECT_EQ(favour_stamp(timefmt::Instant{1743580800, 120000000}), "2025-04-02T08:00:00.120+00:00");
}

}  // namespace
}  // namespace tavrin::services
