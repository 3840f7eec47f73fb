/*
 * Exercises the period close files through real files in a temporary vault: the name check and the
 * paths first, then merge-writes of a run's header, then the summaries and the listing read back
 * from them. Tests put odd or damaged files in place by hand and go through the public functions,
 * so what they pin is the file on disk and the value returned. The header tests lean on key order
 * and on keys surviving a second write, as other tools edit the same run.md.
 */
#include "services/period_close/period_close_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "codec/json_write.h"
#include "services/period_close/bookkeeping_test_vault.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"

namespace tavrin::services::period_close {
namespace {

namespace fs = std::filesystem;
using test_support::BookkeepingVault;
using test_support::is_close_time;

// Only the form of a period counts, not its range: "2026-13" passes although no month 13 exists,
// while "2026-5" fails for its single digit. Quarter letters pass in both cases, but books must be
// lower-case. Empty books are accepted like absent ones, an empty period is not.
TEST(PeriodCloseNames, PeriodsAndBooksBecomeFolderNamesOnlyWhenSafe) {
  struct Case {
    std::optional<std::string> books;
    std::string period;
    bool unfiled_allowed;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {std::nullopt, "2026", false, ""},
      {std::nullopt, "2026-05", false, ""},
      {std::nullopt, "2026-Q2", false, ""},
      {std::nullopt, "2026-q3", false, ""},
      {std::nullopt, "2026-13", false, ""},
      {"", "2026-05", false, ""},
      {"harbour-tools", "2026-05", false, ""},
      {"a_1", "2026-05", false, ""},
      {std::nullopt, "unfiled", true, ""},
      {std::nullopt, "unfiled", false, "invalid period: unfiled"},
      {std::nullopt, "2026-5", false, "invalid period: 2026-5"},
      {std::nullopt, "notes", false, "invalid period: notes"},
      {std::nullopt, "../x", false, "invalid period: ../x"},
      {std::nullopt, "", false, "invalid period: "},
      {"../x", "2026-05", false, "invalid books: ../x"},
      {"books", "2026-05", false, "invalid books: books"},
      {"Acme", "2026-05", false, "invalid books: Acme"},
      {"a/b", "2026-05", false, "invalid books: a/b"},
      {"..", "2026-05", false, "invalid books: .."},
  };
  for (const auto& c : cases) {
    // A success is mapped to the empty string, so one comparison covers both outcomes and the
    // exact wording of a refusal.
    auto r = check_period_and_books(c.books, c.period, c.unfiled_allowed);
    EXPECT_EQ(r ? "" : r.error().to_string(), c.error) << c.books.value_or("<none>") << " " << c.period;
  }
}

TEST(PeriodCloseNames, PathsOfThePeriodFolders) {
  const fs::path v = "/v";
  EXPECT_EQ(bookkeeping_dir(v, std::nullopt, "2026-05"), "/v/Notes/bookkeeping/2026-05");
  EXPECT_EQ(bookkeeping_dir(v, "", "2026-05"), "/v/Notes/bookkeeping/2026-05");
  EXPECT_EQ(run_md_path(v, "acme", "2026-Q2"), "/v/Notes/bookkeeping/acme/2026-Q2/run.md");
  EXPECT_EQ(round_md_path(v), "/v/Notes/bookkeeping/round.md");
}

// The first write sets the key order, and later writes must change values in place. Keys new to
// the file go to the end, which is why `accountant` follows `updated_at` after the second write.
TEST(PeriodCloseRunHeader, FirstWriteThenMergeKeepsPlacesAndStartTime) {
  BookkeepingVault v;
  const std::string rel = "Notes/bookkeeping/2026-05/run.md";
  RunHeaderFields first;
  first.phase = "collect";
  first.steps = R"([{"key":"collect","label":"Collect","state":"running"}])";
  // Given but empty is not the same as absent: the key is written with an empty text, and the key
  // list below expects it.
  first.current_activity = "";
  first.status = "running";
  auto path = upsert_period_close_run(v.path(), std::nullopt, "2026-05", first);
  ASSERT_TRUE(path) << path.error().to_string();
  EXPECT_EQ(*path, v / rel);
  EXPECT_EQ(v.keys(rel), (std::vector<std::string>{"kind", "period", "phase", "steps", "current_activity",
                                                   "status", "started_at", "updated_at"}));
  EXPECT_EQ(v.text(rel, "kind"), "period_close_run");
  EXPECT_EQ(v.text(rel, "current_activity"), "");
  const std::string started = v.text(rel, "started_at");
  EXPECT_TRUE(is_close_time(started)) << started;
  EXPECT_TRUE(
      v.read(rel).ends_with("---\n\nPeriod-close run state (managed by the period-close workflow).\n"));
  EXPECT_TRUE(v.read(rel).starts_with("---\nkind: period_close_run\n"));
  v.expect_pyyaml_texts(rel);

  // A key another tool added stays where it is; a status-only write leaves the rest.
  std::string text = v.read(rel);
  // A replace of length 0 is an insert, so `owner` lands between `current_activity` and `status`.
  // The merge has to keep it at that place, not merely keep it.
  text.replace(text.find("status:"), 0, "owner: agent-7\n");
  v.write(rel, text);
  const std::string updated = v.text(rel, "updated_at");
  RunHeaderFields second;
  second.status = "review";
  // The colon followed by a space would read as a nested key in an unquoted YAML value, so this
  // name also tries the quoting.
  second.accountant = "Ann Berg: Accounts";
  // Empty books mean the unnamed set here too, so this write meets the same run.md as the one with
  // std::nullopt.
  ASSERT_TRUE(upsert_period_close_run(v.path(), "", "2026-05", second));
  EXPECT_EQ(v.keys(rel),
            (std::vector<std::string>{"kind", "period", "phase", "steps", "current_activity", "owner",
                                      "status", "started_at", "updated_at", "accountant"}));
  EXPECT_EQ(v.text(rel, "started_at"), started);
  EXPECT_NE(v.text(rel, "updated_at"), updated);
  EXPECT_EQ(v.text(rel, "phase"), "collect");
  EXPECT_EQ(v.text(rel, "owner"), "agent-7");
  EXPECT_EQ(v.text(rel, "status"), "review");
  v.expect_pyyaml_texts(rel);
}

// One set of books is enough to make a run without books refused. The sets are created as beta,
// then acme, yet the message lists them sorted. With `books` given, the same fields are accepted
// and land in that set's own folder.
TEST(PeriodCloseRunHeader, NamedBooksOwnEveryRun) {
  BookkeepingVault v;
  v.write("Notes/bookkeeping/books/beta.md", "---\nname: Beta\n---\n");
  v.write("Notes/bookkeeping/books/acme.md", "---\nname: Acme\n---\n");
  const auto before = v.snapshot();
  RunHeaderFields f;
  f.status = "running";
  auto refused = upsert_period_close_run(v.path(), std::nullopt, "2026-05", f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "refusing to write an ownerless run for period 2026-05: this vault has named books (acme, beta), "
            "so every "
            "close belongs to one of them. Pass `books`.");
  EXPECT_EQ(v.snapshot(), before);
  ASSERT_TRUE(upsert_period_close_run(v.path(), "acme", "2026-05", f));
  EXPECT_EQ(v.text("Notes/bookkeeping/acme/2026-05/run.md", "status"), "running");
}

// Joined without a check, "../../x" would resolve to x in the vault's root, and books "../../.."
// with period 2026 to a folder beside the vault. The writer answers with invalid_input, the reader
// with no summary, and the run.md already there stays as it was.
TEST(PeriodCloseRunHeader, UnsafeNamesWriteNothing) {
  BookkeepingVault v;
  v.write("Notes/bookkeeping/2026-05/run.md", "---\nkind: period_close_run\n---\n");
  const auto before = v.snapshot();
  RunHeaderFields f;
  f.status = "running";
  for (const auto& [books, period] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "../x"}, {std::nullopt, "../../x"}, {"../x", "2026-05"}, {"../../..", "2026"}}) {
    auto r = upsert_period_close_run(v.path(), books, period, f);
    ASSERT_FALSE(r) << period;
    EXPECT_TRUE(r.error().is(ErrorKind::invalid_input));
    EXPECT_FALSE(read_run_summary(v.path(), books, period));
  }
  EXPECT_EQ(v.snapshot(), before);
}

// Two obstacles stop the write at different steps. A plain file at Notes/bookkeeping blocks the
// creation of the period folder; a folder named run.md lets that step pass, reads as an empty
// mapping and then can't be replaced by a file. Only the outermost text is compared, as the cause
// beneath it comes from the system.
TEST(PeriodCloseRunHeader, WriteErrorsNameTheirStep) {
  BookkeepingVault v;
  v.write("Notes/bookkeeping", "a file where the folder should be");
  RunHeaderFields f;
  auto r = upsert_period_close_run(v.path(), std::nullopt, "2026-05", f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Failed to create " + (v / "Notes/bookkeeping/2026-05").string());
  BookkeepingVault w;
  fs::create_directories(w / "Notes/bookkeeping/2026-05/run.md");
  r = upsert_period_close_run(w.path(), std::nullopt, "2026-05", f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "write " + (w / "Notes/bookkeeping/2026-05/run.md").string());
}

// Each thread sets its own key and must carry the other's along. Were the lock to cover the write
// but not the read, a writer could read phase 18, wait while 19 is written, and then put 18 back.
// Both keys ending at 19 shows that the last write of each thread survived.
TEST(PeriodCloseRunHeader, ConcurrentWritersBothLand) {
  BookkeepingVault v;
  const std::string rel = "Notes/bookkeeping/2026-05/run.md";
  ASSERT_TRUE(upsert_period_close_run(v.path(), std::nullopt, "2026-05", {}));
  std::vector<std::thread> writers;
  for (const char* key : {"phase", "accountant"})
    writers.emplace_back([&v, key] {
      for (int i = 0; i < 20; ++i) {
        RunHeaderFields f;
        (std::string_view(key) == "phase" ? f.phase : f.accountant) = std::to_string(i);
        ASSERT_TRUE(upsert_period_close_run(v.path(), std::nullopt, "2026-05", f));
      }
    });
  // Both threads have to end before the file is read, or the last values might not be there yet.
  for (auto& t : writers) t.join();
  EXPECT_EQ(v.text(rel, "phase"), "19");
  EXPECT_EQ(v.text(rel, "accountant"), "19");
}

// Empty texts, numbers and lists count as absent, while a tagged string counts as its string. The
// `books` argument beats the file's key, which is used only when no books are given. For the
// period it is the other way round: the file's '2026' wins over the folder 2026-05, and the
// folder's name serves when the key is missing.
TEST(PeriodCloseRunSummary, OnlyNonEmptyTextsCount) {
  BookkeepingVault v;
  struct Case {
    std::string frontmatter;
    std::optional<std::string> books;
    RunSummary want;
  };
  const Case cases[] = {
      {"status: ''\nphase: 12\ncurrent_activity: [a]\nperiod: 2026-05\n",
       std::nullopt,
       {.period = "2026-05"}},
      {"status: !custom review\nclosed_via: user\nbooks: acme\n",
       std::nullopt,
       {.period = "2026-05", .books = "acme", .status = "review", .closed_via = "user"}},
      {"books: acme\n", "beta", {.period = "2026-05", .books = "beta"}},
      {"period: '2026'\ninterruptions: not json\n", std::nullopt, {.period = "2026"}},
      {"interruptions: '[{\"started\":\"a\",\"stopped\":\"b\"}]'\nstarted_at: s\nupdated_at: u\n",
       std::nullopt,
       {.period = "2026-05", .started_at = "s", .updated_at = "u", .interruptions = {{"a", "b"}}}},
  };
  for (const auto& c : cases) {
    v.write("Notes/bookkeeping/" + (c.books ? *c.books + "/" : "") + "2026-05/run.md",
            "---\n" + c.frontmatter + "---\n");
    auto got = read_run_summary(v.path(), c.books, "2026-05");
    ASSERT_TRUE(got) << c.frontmatter;
    // Comparing the JSON texts covers the whole summary at once and shows the differing field when
    // a case fails.
    EXPECT_EQ(codec::to_json_text(*got), codec::to_json_text(c.want)) << c.frontmatter;
  }
  // Existence decides whether there is a summary, not content: a run.md without frontmatter gives
  // one with just the folder's period, a missing run.md gives none.
  v.write("Notes/bookkeeping/2026-06/run.md", "no frontmatter at all\n");
  auto bare = read_run_summary(v.path(), std::nullopt, "2026-06");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->period, "2026-06");
  EXPECT_FALSE(bare->status);
  EXPECT_FALSE(read_run_summary(v.path(), std::nullopt, "2026-07"));
}

// Ten runs are written and eight are listed: "books" is reserved for the sets' own files and
// "drafts" is no period. "2026-5" is no period either, but it is a valid slug, so it counts as a
// set of books and its 2026-03 is listed.
TEST(PeriodCloseRunList, PeriodsSetsAndOrder) {
  BookkeepingVault v;
  const std::string run = "---\nkind: period_close_run\nstatus: running\n---\n";
  for (const char* rel : {"2026", "2026-05", "2026-Q2", "2026-q3", "2026-06", "acme/2026-05", "notes/2026-04",
                          "2026-5/2026-03", "books/2026-07", "acme/drafts"})
    v.write(std::string("Notes/bookkeeping/") + rel + "/run.md", run);
  fs::create_directories(v / "Notes/bookkeeping/2026-08");  // no run.md
  v.write("Notes/bookkeeping/2026-09", run);                // a file, not a folder
  std::vector<std::string> got;
  for (const auto& r : list_period_close_runs(v.path())) got.push_back(r.books.value_or("") + "/" + r.period);
  // Has to stop the test on a wrong count, since the slices below would otherwise run past the end
  // of the vector.
  ASSERT_EQ(got.size(), 8u);
  // In byte order "q" comes after "Q" and both after the digits, so quarters precede months in the
  // descending list. The bare "2026" comes last, being a prefix of all the others.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
            (std::vector<std::string>{"/2026-q3", "/2026-Q2", "/2026-06"}));
  // The two runs of 2026-05 come in listing order.
  std::vector<std::string> may(got.begin() + 3, got.begin() + 5);
  std::ranges::sort(may);
  EXPECT_EQ(may, (std::vector<std::string>{"/2026-05", "acme/2026-05"}));
  EXPECT_EQ(std::vector<std::string>(got.begin() + 5, got.end()),
            (std::vector<std::string>{"notes/2026-04", "2026-5/2026-03", "/2026"}));
  EXPECT_TRUE(list_period_close_runs(v / "nowhere").empty());
}

// A run.md that can't be used still leaves its run in the list, with no status; a period folder
// that is itself a link is left out, hence no 2026-03. The files of 2026-05 and 2026-06 both begin
// with `status: open`, so the "-" shows that nothing is salvaged from a file that is too large or
// cut short.
TEST(PeriodCloseRunList, StrangeFilesNeitherHangNorLeaveTheVault) {
  BookkeepingVault v;
  ::tavrin::testing::TempDir outside;
  std::ofstream(outside.path() / "run.md") << "---\nstatus: secret\n---\n";
  fs::create_directories(v / "Notes/bookkeeping/2026-02");
  fs::create_symlink(outside.path() / "run.md", v / "Notes/bookkeeping/2026-02/run.md");  // a linked run.md
  fs::create_directory_symlink(outside.path(), v / "Notes/bookkeeping/2026-03");          // a linked period
  fs::create_directories(v / "Notes/bookkeeping/2026-04");
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that didn't look
  // at the file type first would hang the test here.
  ASSERT_EQ(::mkfifo((v / "Notes/bookkeeping/2026-04/run.md").c_str(), 0600), 0);
  v.write("Notes/bookkeeping/2026-05/run.md",
          "---\nstatus: open\nnote: '" + std::string(9 << 20, 'x') + "'\n---\n");  // too large to be ours
  v.write("Notes/bookkeeping/2026-06/run.md", "---\nstatus: open\nphase: [unclosed\n");  // cut short
  utils::set_guarded_folders({v.path()});
  // The guarded folders outlive the test body unless reset; the destructor clears them on every
  // way out, so later tests don't inherit this vault.
  struct Unguard {
    ~Unguard() { utils::set_guarded_folders({}); }
  } unguard;
  std::vector<std::string> got;
  for (const auto& r : list_period_close_runs(v.path()))
    got.push_back(r.period + ":" + r.status.value_or("-"));
  EXPECT_EQ(got, (std::vector<std::string>{"2026-06:-", "2026-05:-", "2026-04:-", "2026-02:-"}));
  // A header write never reaches the file outside, whatever becomes of the link.
  (void)upsert_period_close_run(v.path(), std::nullopt, "2026-02", {});
  std::ifstream in(outside.path() / "run.md");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "---");
  std::getline(in, first);
  EXPECT_EQ(first, "status: secret");
}

}  // namespace
}  // namespace tavrin::services::period_close
