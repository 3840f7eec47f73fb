#include "services/period_close/run_transitions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <regex>

#include "base/log_capture.h"
#include "services/period_close/bookkeeping_test_vault.h"

using ::testing::HasSubstr;

namespace tavrin::services::period_close {
namespace {

namespace fs = std::filesystem;
using test_support::BookkeepingVault;

constexpr std::string_view kMayRun = "Notes/bookkeeping/2026-05/run.md";

// A run of 2026-05 of the unnamed books with the given extra frontmatter lines.
void write_may_run(const BookkeepingVault& v, const std::string& lines) {
  // The body "body" differs from the text the service writes, so a test can tell whether the body
  // was replaced.
  v.write(std::string(kMayRun), "---\nkind: period_close_run\nperiod: 2026-05\n" + lines + "---\n\nbody\n");
}

TEST(PeriodCloseRunStatus, EachStatusWritesItsKeys) {
  struct Case {
    std::string status;
    std::optional<std::string> activity;
    std::string want_activity, want_phase, want_closed_via;
  };
  // The starting header has phase match and the activity "Matching receipts", so those values in a
  // row mean the key was left alone. "paused" stands for a status with no rule of its own: it
  // changes the status but neither phase, activity nor closed_via.
  const Case cases[] = {
      {"review", std::nullopt, "Ready for you to read and send", "match", "<none>"},
      {"review", "Read page 2 first", "Read page 2 first", "match", "<none>"},
      {"done", std::nullopt, "Matching receipts", "match", "user"},
      {"done", "All settled", "All settled", "match", "user"},
      {"paused", std::nullopt, "Matching receipts", "match", "<none>"},
      {"sent", std::nullopt, "Sent \xE2\x80\x94 waiting for your accountant", "sent", "<none>"},
      {"sent", "Mailed on Monday", "Mailed on Monday", "sent", "<none>"},
  };
  for (const auto& c : cases) {
    // A new vault for each case, otherwise the correspondence file of a "sent" row would still be
    // there for the rows after it.
    BookkeepingVault v;
    const std::string steps = R"([{"key":"collect","label":"Collect","state":"done"}])";
    write_may_run(
        v, "phase: match\nsteps: '" + steps + "'\ncurrent_activity: Matching receipts\nstatus: running\n");
    auto path =
        set_period_close_run_status(v.path(), std::nullopt, "2026-05", c.status, c.activity, "evidence");
    ASSERT_TRUE(path) << path.error().to_string();
    const std::string rel(kMayRun);
    EXPECT_EQ(*path, v / rel);
    EXPECT_EQ(v.text(rel, "status"), c.status);
    EXPECT_EQ(v.text(rel, "current_activity"), c.want_activity) << c.status;
    EXPECT_EQ(v.text(rel, "phase"), c.want_phase) << c.status;
    EXPECT_EQ(v.text(rel, "closed_via"), c.want_closed_via) << c.status;
    // No draft step: the tracker stays byte for byte.
    EXPECT_EQ(v.text(rel, "steps"), steps) << c.status;
    EXPECT_EQ(v.exists("Notes/bookkeeping/2026-05/accountant-correspondence.md"), c.status == "sent");
    v.expect_pyyaml_texts(rel);
  }
}

TEST(PeriodCloseRunStatus, SentFinishesTheDraftStepAndLogsOnce) {
  BookkeepingVault v;
  // The draft step's keys are deliberately out of order and both steps carry a detail, so the
  // result shows the sorting and which detail is removed.
  write_may_run(v,
                "steps: '[{\"state\":\"running\",\"key\":\"draft\",\"label\":\"Draft\",\"detail\":\"2/4\"},"
                "{\"key\":\"collect\",\"state\":\"pending\",\"detail\":\"1/3\"}]'\nstatus: review\n");
  ASSERT_TRUE(set_run_status_by_user(v.path(), std::nullopt, "2026-05", "sent", std::nullopt));
  const std::string rel(kMayRun);
  // Only the draft step is finished and loses its detail; collect stays pending with "1/3", though
  // its keys are sorted too because the whole tracker is written anew.
  EXPECT_EQ(v.text(rel, "steps"), R"([{"key":"draft","label":"Draft","state":"done"},)"
                                  R"({"detail":"1/3","key":"collect","state":"pending"}])");
  const std::string log_rel = "Notes/bookkeeping/2026-05/accountant-correspondence.md";
  const std::string first_log = v.read(log_rel);
  EXPECT_TRUE(first_log.starts_with(
      "# Accountant correspondence \xE2\x80\x94 2026-05\n## Sent to accountant \xC2\xB7 "))
      << first_log;
  EXPECT_TRUE(first_log.ends_with("\n\n> Marked as sent.\n")) << first_log;
  const std::string updated = v.text(rel, "updated_at");
  // The run is already sent, so the note "again" must not reach the log, while the changed
  // updated_at proves that the header was still written.
  ASSERT_TRUE(set_period_close_run_status(v.path(), std::nullopt, "2026-05", "sent", std::nullopt, "again"));
  EXPECT_EQ(v.read(log_rel), first_log);
  EXPECT_NE(v.text(rel, "updated_at"), updated);
}

// Question cards of the fixture vault: which ones a close of 2026-05 dismisses.
struct CardCase {
  // Becomes the file name under person-1/questions, so names must be unique within the table.
  std::string name;
  std::string frontmatter;
  bool dismissed_unnamed;  // by a close of the unnamed books
  bool dismissed_acme;     // by a close of the books acme
};

// Blank books count as no books and match either close, while ' acme ' matches only after
// trimming. A card without books is dismissed by a close of acme too, but a card of acme is not
// dismissed by a close of the unnamed books. The "tagged" row puts a YAML tag on the entity type,
// which must still read as the text question.
const CardCase kCards[] = {
    {"open", "entity_type: question\nstatus: open\nperiod: 2026-05\n", true, true},
    {"blank-books", "entity_type: question\nstatus: open\nperiod: 2026-05\nbooks: '  '\n", true, true},
    {"acme", "entity_type: question\nstatus: open\nperiod: 2026-05\nbooks: ' acme '\n", false, true},
    {"beta", "entity_type: question\nstatus: open\nperiod: 2026-05\nbooks: beta\n", false, false},
    {"june", "entity_type: question\nstatus: open\nperiod: 2026-06\n", false, false},
    {"answered", "entity_type: question\nstatus: answered\nperiod: 2026-05\n", false, false},
    {"favour", "entity_type: question\nstatus: open\nperiod: 2026-05\nkind: favour\n", false, false},
    {"note", "entity_type: note\nstatus: open\nperiod: 2026-05\n", false, false},
    {"tagged", "entity_type: !q question\nstatus: open\nperiod: '2026-05'\nkind: money\n", true, true},
};

void write_cards(const BookkeepingVault& v) {
  // The extra newlines at the end of the body let the close test see that they are trimmed before
  // the new section is added.
  for (const auto& c : kCards)
    v.write("Registry/person-1/questions/" + c.name + ".md",
            "---\n" + c.frontmatter + "---\n\nWhich receipt?\n\n\n");
  // These must be passed over without ending the walk: a matching card without the .md extension,
  // a card whose frontmatter does not parse, and a plain file where an owner's folder is expected.
  v.write("Registry/person-2/questions/other.txt",
          "---\nentity_type: question\nstatus: open\nperiod: 2026-05\n---\n");
  v.write("Registry/person-2/questions/broken.md", "---\nentity_type: [question\n---\n");
  v.write("Registry/loose.md", "not a folder");
}

TEST(PeriodCloseRunClose, ClosesTheRunAndDismissesItsOpenCards) {
  for (const bool acme : {false, true}) {
    BookkeepingVault v;
    write_cards(v);
    const std::optional<std::string> books = acme ? std::optional<std::string>("acme") : std::nullopt;
    // Named books have a folder of their own above the period; the unnamed ones sit directly under
    // bookkeeping.
    const std::string run_rel = std::string("Notes/bookkeeping/") + (acme ? "acme/" : "") + "2026-05/run.md";
    // The header lacks kind, period and status, so the merge has to add them, and the bare "odd"
    // checks that an entry that is not an object survives.
    v.write(run_rel,
            "---\nphase: draft\nsteps: '[{\"key\":\"a\",\"state\":\"running\",\"detail\":\"1/2\"},"
            "{\"key\":\"b\",\"state\":\"pending\"},\"odd\"]'\n---\n");
    auto path = close_period_close_run(v.path(), books, "2026-05", "Handled by phone");
    ASSERT_TRUE(path) << path.error().to_string();
    // Existing keys keep their places and the missing ones follow after them.
    EXPECT_EQ(v.keys(run_rel),
              (std::vector<std::string>{"phase", "steps", "kind", "period", "current_activity", "status",
                                        "closed_via", "started_at", "updated_at"}));
    EXPECT_EQ(v.text(run_rel, "steps"), R"([{"key":"a","state":"done"},{"key":"b","state":"done"},"odd"])");
    EXPECT_EQ(v.text(run_rel, "phase"), "done");
    EXPECT_EQ(v.text(run_rel, "status"), "done");
    EXPECT_EQ(v.text(run_rel, "closed_via"), "outside");
    EXPECT_EQ(v.text(run_rel, "current_activity"), "Handled by phone");
    v.expect_pyyaml_texts(run_rel);
    for (const auto& c : kCards) {
      const std::string rel = "Registry/person-1/questions/" + c.name + ".md";
      const bool want = acme ? c.dismissed_acme : c.dismissed_unnamed;
      const std::string card = v.read(rel);
      if (!want) {
        // An untouched card is compared byte for byte, trailing blank lines included, so even a
        // rewrite with the same meaning would fail.
        EXPECT_EQ(card, "---\n" + c.frontmatter + "---\n\nWhich receipt?\n\n\n") << c.name;
        continue;
      }
      EXPECT_EQ(v.text(rel, "status"), "dismissed") << c.name;
      // The other keys keep their places.
      const auto keys = v.keys(rel);
      EXPECT_EQ(keys[0], "entity_type");
      EXPECT_EQ(keys[1], "status");
      // The searched text is 31 characters long, so the stamp starts at offset at + 31 and ends
      // where ")\n\nHandled by phone\n" begins. Its leading newline and single empty line also pin
      // the trimmed body.
      const auto at = card.find("\nWhich receipt?\n\n## Dismissed (");
      ASSERT_NE(at, std::string::npos) << card;
      EXPECT_TRUE(card.ends_with(")\n\nHandled by phone\n")) << card;
      const auto stamp =
          card.substr(at + 31, card.size() - at - 31 - std::string(")\n\nHandled by phone\n").size());
      EXPECT_TRUE(test_support::is_close_time(stamp)) << stamp;
      // The tagged card holds the custom tag !q, for which PyYAML's stock loaders have no
      // constructor, so it is left out of this check.
      if (c.name != "tagged") v.expect_pyyaml_texts(rel);
    }
    EXPECT_EQ(v.read("Registry/person-2/questions/broken.md"), "---\nentity_type: [question\n---\n");
  }
}

TEST(PeriodCloseRunClose, RefusedCloseChangesNothing) {
  BookkeepingVault v;
  write_cards(v);
  // Once a set of books is named, a run without books is refused; the cards written above would
  // match the close, so the snapshot shows that they were not reached.
  v.write("Notes/bookkeeping/books/acme.md", "---\nname: Acme\n---\n");
  const auto before = v.snapshot();
  auto r = close_period_close_run(v.path(), std::nullopt, "2026-05", "note");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().to_string(), HasSubstr("named books (acme)"));
  // The period becomes part of a path, so one that climbs out of the folder must be rejected
  // before any file is touched.
  auto bad = close_period_close_run(v.path(), std::nullopt, "../../Registry", "note");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid period: ../../Registry");
  EXPECT_EQ(v.snapshot(), before);
}

// Files larger than the limit cannot be written while it holds (EFBIG, the signal ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // The default action of SIGXFSZ ends the process; with it ignored, the write returns an error
    // that the service can handle.
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the
    // unchanged hard limit, which the destructor relies on.
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  // The limit is lifted before the signal handler returns, so no write can meet the low limit with
  // the default action in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  void (*old_signal_)(int) = nullptr;
};

TEST(PeriodCloseRunClose, ACardThatCannotBeWrittenIsLoggedAndSkipped) {
  BookkeepingVault v;
  const std::string frontmatter = "---\nentity_type: question\nstatus: open\nperiod: 2026-05\n---\n";
  // With 8192 filler bytes the card exceeds the limit of 4096, while short.md and run.md stay well
  // below it.
  const std::string big =
      "---\nentity_type: question\nstatus: open\nperiod: 2026-05\nnote: " + std::string(8192, 'x') +
      "\n---\n";
  v.write("Registry/p/questions/big.md", big);
  v.write("Registry/p/questions/short.md", frontmatter);
  log::LogCapture logs;
  {
    // The limit holds for the whole process, so its scope covers the close alone and ends before
    // the checks.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(close_period_close_run(v.path(), std::nullopt, "2026-05", "note"));
  }
  EXPECT_TRUE(logs.contains("period-close: could not dismiss " +
                            (v / "Registry/p/questions/big.md").string() + ": write " +
                            (v / "Registry/p/questions/big.md").string() + ": "));
  // The failed write must leave the old card complete, not cut off at the limit.
  EXPECT_EQ(v.read("Registry/p/questions/big.md"), big);
  EXPECT_EQ(v.text("Registry/p/questions/short.md", "status"), "dismissed");
  // No run.md was written beforehand: the close itself creates it, and the failed card does not
  // keep the run from being closed.
  EXPECT_EQ(v.text(std::string(kMayRun), "status"), "done");
}

TEST(PeriodCloseInterruptions, NewestFirstAtMostFive) {
  BookkeepingVault v;
  // An interruptions value that is not JSON counts as an empty list, so the first record stands
  // alone instead of failing.
  write_may_run(v, "status: running\ninterruptions: not json\n");
  for (int i = 1; i <= 6; ++i) {
    auto r =
        write_period_close_run_state(v.path(), "2026-05", "s" + std::to_string(i), "e" + std::to_string(i));
    // Both levels are checked: the call succeeded, and it names a path instead of reporting that
    // nothing was recorded.
    ASSERT_TRUE(r && *r) << i;
    EXPECT_EQ(**r, v / std::string(kMayRun));
    if (i == 1) {
      EXPECT_EQ(v.text(std::string(kMayRun), "interruptions"), R"([{"started":"s1","stopped":"e1"}])");
    }
  }
  // Six records were made and five are kept, so s1, the oldest, has dropped out.
  EXPECT_EQ(
      v.text(std::string(kMayRun), "interruptions"),
      R"([{"started":"s6","stopped":"e6"},{"started":"s5","stopped":"e5"},{"started":"s4","stopped":"e4"},)"
      R"({"started":"s3","stopped":"e3"},{"started":"s2","stopped":"e2"}])");
  EXPECT_TRUE(test_support::is_close_time(v.text(std::string(kMayRun), "updated_at")));
  EXPECT_TRUE(v.read(std::string(kMayRun))
                  .ends_with("---\n\nPeriod-close run state (managed by the period-close workflow).\n"));
  v.expect_pyyaml_texts(std::string(kMayRun));
}

TEST(PeriodCloseInterruptions, OnlyOneRunningRunTakesIt) {
  BookkeepingVault v;
  write_may_run(v, "status: review\n");
  // These headers have no period key, yet both runs count for 2026-06: the period is taken from
  // the folder.
  v.write("Notes/bookkeeping/acme/2026-06/run.md", "---\nstatus: running\n---\n");
  v.write("Notes/bookkeeping/2026-06/run.md", "---\nstatus: running\n---\n");
  // A named set's run, found at its own path.
  v.write("Notes/bookkeeping/beta/2026-07/run.md", "---\nstatus: running\nbooks: gamma\n---\n");
  const auto before = v.snapshot();
  log::LogCapture logs;
  auto review = write_period_close_run_state(v.path(), "2026-05", "a", "b");
  ASSERT_TRUE(review);
  // No running run is a success with an empty value, not an error.
  EXPECT_FALSE(*review);
  auto two = write_period_close_run_state(v.path(), "2026-06", "a", "b");
  ASSERT_TRUE(two);
  EXPECT_FALSE(*two);
  // The names are checked one by one because the order in which the two runs are listed is not
  // part of the contract.
  EXPECT_TRUE(logs.contains("interruption for 2026-06 matches 2 sets of books still running ("));
  EXPECT_TRUE(logs.contains("(unnamed)"));
  EXPECT_TRUE(logs.contains("acme"));
  // Compared before the last call, which does write.
  EXPECT_EQ(v.snapshot(), before);
  auto named = write_period_close_run_state(v.path(), "2026-07", "a", "b");
  ASSERT_TRUE(named && *named);
  // The header says gamma but the folder is beta; the path returned must be where the file was
  // found, not one rebuilt from the books.
  EXPECT_EQ(**named, v / "Notes/bookkeeping/beta/2026-07/run.md");
}

}  // namespace
}  // namespace tavrin::services::period_close
