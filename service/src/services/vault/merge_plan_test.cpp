/*
 * Runs the planner on two real repositories that start from the same files and then diverge. Each
 * test commits different edits on either machine, exchanges the branches and compares the
 * resulting entries with the expected path, action and wording. Together they cover the strategies
 * for conflicting files, the order of the list, conflict copies, renames, and a file that meets a
 * folder of the same name. One test also checks that planning leaves the work tree alone.
 */
#include "services/vault/merge_plan.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <map>

#include "services/vault/setup_files.h"
#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {

// GoogleTest finds this through argument-dependent lookup, so it must stand in the namespace of
// `PlanEntry` and not in the unnamed one below. Without it a failed comparison would be hard to
// read.
void PrintTo(const PlanEntry& e, std::ostream* os) {
  *os << "{" << e.path << " | " << codec::enum_word(e.action) << " | " << e.detail << "}";
}

namespace {

using namespace testing;

const std::string kPhotoNote =
    "---\ncaption: A dog\ncaptioned_at: 2024-01-01T00:00:00Z\nstatus: done\n---\nBody\n";

// Plans the merge as seen from this machine and returns only the entries; the index is freed with
// the plan. When planning fails, `conflicts` is left as it was, which the callers' starting value
// of 99 makes visible.
std::vector<PlanEntry> plan_entries(TwoMachines& m, std::size_t* conflicts = nullptr) {
  auto [ours, theirs] = m.exchange();
  auto repo = std::move(*open_vault_repo(m.here()));
  auto plan = build_merge_plan(repo, ours, theirs);
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().to_string());
  if (!plan) return {};
  EXPECT_EQ(plan->ours, ours);
  EXPECT_EQ(plan->theirs, theirs);
  if (conflicts) *conflicts = plan->conflicts;
  return plan->entries;
}

TEST(MergePlan, ResolvesEachKindOfConflict) {
  // The lengths are given because the texts contain a NUL byte, at which a plain C string would
  // end: one byte, "PNG", the NUL and "base" make 9. The bytes are not valid UTF-8 either, so this
  // file also takes the path for binary content.
  const std::string bin_base("\x89PNG\0base", 9), bin_ours("\x89PNG\0ours\xff", 10),
      bin_theirs("\x89PNG\0th\xfe", 8);
  // Each file stands for one outcome. Those changed on both machines have to be resolved, the two
  // "gone" files pair a deletion with an edit, and the "only" files change on a single machine.
  TwoMachines m({{"Notes/photos/dog.md", kPhotoNote},
                 {"lines.txt", "one\ntwo\nthree\nfour\nfive\n"},
                 {"same.txt", "alpha\n"},
                 {"gone-here.md", "x\n"},
                 {"gone-there.md", "y\n"},
                 {"img.png", bin_base},
                 {"Registry/me/sources/bank.md", "source v1\n"},
                 {"only-there.md", "t\n"},
                 {"only-here.md", "h\n"}});
  // Must run before the plan is built, because the merge attribute is looked up during resolution.
  // Without the rule, `bank.md` would not be settled as a regenerated file.
  ASSERT_TRUE(ensure_regenerated_merge_rule(std::move(*open_vault_repo(m.here())), m.here()).has_value());
  m.commit(m.here(),
           {{"Notes/photos/dog.md",
             "---\ncaption: A brown dog\ncaptioned_at: 2024-01-02T00:00:00Z\nstatus: done\n---\nBody\n"},
            {"lines.txt", "ONE\ntwo\nthree\nfour\nfive\n"},
            {"same.txt", "alpha here\n"},
            {"gone-here.md", std::nullopt},
            {"gone-there.md", "y changed here\n"},
            {"img.png", bin_ours},
            {"Registry/me/sources/bank.md", "source here\n"},
            {"only-here.md", "h2\n"}});
  m.commit(m.there(),
           {{"Notes/photos/dog.md",
             "---\ncaption: A dog on a beach\ncaptioned_at: 2024-01-03T00:00:00Z\nstatus: done\n---\nBody\n"},
            {"lines.txt", "one\ntwo\nthree\nfour\nFIVE\n"},
            {"same.txt", "alpha there\n"},
            {"gone-here.md", "x changed there\n"},
            {"gone-there.md", std::nullopt},
            {"img.png", bin_theirs},
            {"Registry/me/sources/bank.md", "source there\n"},
            {"only-there.md", "t2\n"},
            {"new-there.md", "n\n"}});

  std::size_t conflicts = 99;
  auto entries = plan_entries(m, &conflicts);
  // The order is part of the check: conflicts in byte order of their paths, so capitals come
  // before small letters, then the saved copies, then what came from the other machine.
  // `only-here.md` is absent because the merged result equals ours there.
  const std::vector<PlanEntry> want = {
      {"Notes/photos/dog.md", PlanAction::resolved_by_rule, "caption: newer captioned_at: theirs"},
      {"Registry/me/sources/bank.md", PlanAction::resolved_by_rule,
       "a file the app regenerates — this PC's copy kept; the next pass writes it again"},
      {"gone-here.md", PlanAction::kept_change, "deleted here, changed on the other computer — kept"},
      {"gone-there.md", PlanAction::kept_change, "deleted on the other computer, changed here — kept"},
      {"img.png", PlanAction::kept_both_copies,
       "img.png: both computers changed the text and git could not merge the lines — this PC's copy kept "
       "here; "
       "the "
       "other computer's saved as Sync conflicts/img.png"},
      {"same.txt", PlanAction::kept_both_copies,
       "same.txt: both computers changed the text and git could not merge the lines — this PC's copy kept "
       "here; "
       "the "
       "other computer's saved as Sync conflicts/same.txt"},
      {"Sync conflicts/img.png", PlanAction::kept_both_copies,
       "the other computer's copy, kept beside this PC's"},
      {"Sync conflicts/same.txt", PlanAction::kept_both_copies,
       "the other computer's copy, kept beside this PC's"},
      {"lines.txt", PlanAction::taken_from_theirs, "changed on the other computer only"},
      {"new-there.md", PlanAction::taken_from_theirs, "added on the other computer"},
      {"only-there.md", PlanAction::taken_from_theirs, "changed on the other computer only"},
  };
  EXPECT_EQ(entries, want);
  EXPECT_EQ(conflicts, 0u);
  // The work tree and the branch are untouched by planning.
  EXPECT_EQ(read_file(m.here() / "same.txt"), "alpha here\n");
  // Untracked files are left out, so the empty output speaks for tracked files alone: neither the
  // index file nor the work tree differs from the commit.
  EXPECT_EQ(trimmed(git(m.here(), {"status", "--porcelain", "--untracked-files=no"})), "");
}

// libgit2's tree merge already combines edits on different lines, so such a file is listed as
// the other machine's change rather than as a conflict resolved by lines.
TEST(MergePlan, LineMergeAndAddedOnBothSides) {
  TwoMachines m({{"lines.txt", "one\ntwo\nthree\nfour\nfive\n"}});
  m.commit(m.here(),
           {{"lines.txt", "ONE\ntwo\nthree\nfour\nfive\n"}, {"Notes/new.md", "---\na: 1\nb: 2\n---\nx\n"}});
  m.commit(m.there(),
           {{"lines.txt", "one\ntwo\nthree\nfour\nFIVE\n"}, {"Notes/new.md", "---\na: 1\nc: 3\n---\nx\n"}});
  auto entries = plan_entries(m);
  // `Notes/new.md` has no common version, so both sides' lines collide and the key rules combine
  // them. It comes first because it was a conflict, while `lines.txt` is found only by the closing
  // diff.
  const std::vector<PlanEntry> want = {
      {"Notes/new.md", PlanAction::resolved_by_rule, "b: only ours changed; c: only theirs changed"},
      {"lines.txt", PlanAction::taken_from_theirs, "changed on the other computer only"},
  };
  EXPECT_EQ(entries, want);
}

TEST(MergePlan, NewConflictCopyReplacesAnOlderOne) {
  TwoMachines m({{"a.txt", "base\n"}, {"Sync conflicts/a.txt", "older copy\n"}});
  m.commit(m.here(), {{"a.txt", "here\n"}});
  m.commit(m.there(), {{"a.txt", "there\n"}});
  // Builds the plan directly because the helper discards the index, which is inspected below.
  auto [ours, theirs] = m.exchange();
  auto repo = std::move(*open_vault_repo(m.here()));
  auto plan = build_merge_plan(repo, ours, theirs);
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->entries.size(), 2u);
  EXPECT_EQ(plan->entries[1].path, "Sync conflicts/a.txt");
  const git_index_entry* copy = git_index_get_bypath(plan->index.get(), "Sync conflicts/a.txt", 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->file_size, 6u);  // "there\n"
  // One resolved entry for each of the two files. A leftover conflict stage or a second, numbered
  // copy would raise the count.
  EXPECT_EQ(git_index_entrycount(plan->index.get()), 2u);
}

TEST(MergePlan, RenameConflictsAndFileFolderClashesListEveryName) {
  // The renamed notes keep this text unchanged and long enough for git to pair them with
  // `Notes/a.md`, so the old name becomes a conflict with neither side present.
  const std::string note = "---\ntitle: T\n---\nline one\nline two\nline three\nline four\n";
  TwoMachines m({{"Notes/a.md", note}, {"Notes/trip", "trip\n"}});
  // `Notes/trip` is edited here as a file and replaced there by a folder. Only this machine's
  // version of the file is left to save, so the copy carries no number.
  m.commit(m.here(), {{"Notes/a.md", std::nullopt}, {"Notes/here.md", note}, {"Notes/trip", "trip here\n"}});
  m.commit(m.there(), {{"Notes/a.md", std::nullopt},
                       {"Notes/there.md", note},
                       {"Notes/trip", std::nullopt},
                       {"Notes/trip/day1.md", "day 1\n"}});
  std::size_t conflicts = 99;
  auto entries = plan_entries(m, &conflicts);
  EXPECT_EQ(conflicts, 0u);
  // The map checks the names and actions but not their order or wording; on a failure the full
  // entries are printed.
  std::map<std::string, PlanAction> by_path;
  for (const auto& e : entries) by_path[e.path] = e.action;
  EXPECT_EQ(by_path,
            (std::map<std::string, PlanAction>{{"Notes/a.md", PlanAction::kept_change},
                                               {"Notes/here.md", PlanAction::kept_change},
                                               {"Notes/there.md", PlanAction::kept_change},
                                               {"Notes/trip", PlanAction::kept_both_copies},
                                               {"Notes/trip/day1.md", PlanAction::taken_from_theirs},
                                               {"Sync conflicts/Notes/trip", PlanAction::kept_both_copies}}))
      << ::testing::PrintToString(entries);
}

}  // namespace
}  // namespace tavrin::services::vault
