/*
 * Tests the drafts view on small snapshots built in memory, and the settled rule on batches made
 * by hand. `view_notes` places cards under one map folder, `build_drafts_view` reads them, and the
 * helpers reduce the result to slugs or to short messages for comparison. Since one card can
 * affect the batches, the unbatched list and the problems, several tests check more than one of
 * these.
 */
#include "decisions/other_editions/naf_drafts/drafts_view.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tavrin::decisions {
namespace {

constexpr std::string_view kViewFolder = "Notes/brimlo/maps/acme/";

// `keys` has to end with a newline, or the closing "---" would join the last key and leave the
// frontmatter open.
std::string draft_card(std::string_view keys) {
  return fmt::format("---\nrecord: draft\n{}---\nHello\n", keys);
}

// A snapshot of the map folder: its map.md and `files` (paths relative to the folder).
NotesSnapshot view_notes(std::vector<std::pair<std::string, std::string>> files, bool with_map = true) {
  NotesSnapshot notes;
  // An empty map.md is enough, since the view checks only that the file is there.
  if (with_map) notes.files.emplace(std::string(kViewFolder) + "map.md", "");
  for (auto& [path, text] : files) notes.files.emplace(std::string(kViewFolder) + path, std::move(text));
  return notes;
}

std::vector<std::string> view_messages(const DraftsView& view) {
  std::vector<std::string> out;
  for (const Problem& p : view.problems)
    out.push_back(fmt::format("{}: {}", p.file.substr(kViewFolder.size()), p.message));
  return out;
}

std::vector<std::string> slugs_of(const std::vector<Draft>& drafts) {
  std::vector<std::string> out;
  for (const Draft& d : drafts) out.push_back(d.slug);
  return out;
}

TEST(BuildDraftsView, NoMapNoView) {
  // The same folder holds a valid draft, so the missing map.md is the only reason for getting no
  // view.
  const auto files =
      std::vector<std::pair<std::string, std::string>>{{"drafts/a.md", draft_card("party: ana\n")}};
  EXPECT_EQ(build_drafts_view(view_notes(files, false), "acme"), std::nullopt);
  // Keys written with backslashes must find the map just the same, and the draft's `file` must
  // come out with forward slashes.
  NotesSnapshot backslashes;
  backslashes.files.emplace("Notes\\brimlo\\maps\\acme\\map.md", "");
  backslashes.files.emplace("Notes\\brimlo\\maps\\acme\\drafts\\a.md",
                            draft_card("party: ana\nstatus: proposed\n"));
  const auto view = build_drafts_view(backslashes, "acme");
  ASSERT_TRUE(view);
  ASSERT_EQ(view->unbatched.size(), 1u);
  EXPECT_EQ(view->unbatched[0].file, "Notes/brimlo/maps/acme/drafts/a.md");
}

TEST(BuildDraftsView, CardsFoldersAndRecordProblems) {
  // The three cards with `record: nonsense` lie too deep, have the wrong ending or sit outside
  // both folders. If any of them were read it would add a problem, so their absence from the
  // messages proves that they are skipped by place.
  const auto view =
      build_drafts_view(view_notes({
                            {"drafts/deeper/x.md", "---\nrecord: nonsense\n---\n"},
                            {"campaigns/notes.txt", "---\nrecord: nonsense\n---\n"},
                            {"loose.md", "---\nrecord: nonsense\n---\n"},
                            {"campaigns/batch.md", "---\nrecord: draft_batch\n---\n"},
                            {"drafts/stray.md", "no frontmatter\n"},
                            {"drafts/both.md", draft_card("party: ana\nasset: shop\n")},
                            {"drafts/neither.md", draft_card("party: \" \"\n")},
                            {"drafts/2025-05-01-post.md",
                             draft_card("asset: shop\nchannel: post\nstatus: proposed\nreview: ok\n")},
                            {"drafts/2025-5-1-post.md", draft_card("asset: shop\n")},
                        }),
                        "acme");
  ASSERT_TRUE(view);
  // Messages come in path order, not in the order listed above. A batch card is refused in
  // "campaigns/", a card with no `record:` shows as "?", and a quoted blank `party:` counts as
  // missing.
  EXPECT_EQ(view_messages(*view),
            (std::vector<std::string>{
                "campaigns/batch.md: `record: draft_batch` in campaigns/: a draft or a draft_batch",
                "drafts/both.md: a draft names both `party:` and `asset:`; it is for one",
                "drafts/neither.md: a draft names no `party:` or `asset:`",
                "drafts/stray.md: `record: ?` in drafts/: a draft or a draft_batch",
            }));
  // "2025-5-1-post" is a valid draft and causes no problem, but it has no status and so does not
  // wait for a batch.
  ASSERT_EQ(view->unbatched.size(), 1u);
  EXPECT_EQ(view->unbatched[0], (Draft{"2025-05-01-post", "Notes/brimlo/maps/acme/drafts/2025-05-01-post.md",
                                       "asset", "shop", "post", "proposed", "ok", "2025-05-01"}));
}

// Two drafts share the slug "mail": the one in "drafts/" is proposed, the one in "campaigns/"
// already sent.
TEST(BuildDraftsView, OneSlugInBothFolders) {
  const auto view = build_drafts_view(
      view_notes({
          {"drafts/mail.md", draft_card("party: ana\nstatus: proposed\n")},
          {"campaigns/mail.md", draft_card("asset: summer\nstatus: sent\n")},
          {"drafts/batch.md",
           "---\nrecord: draft_batch\nstatus: answered\n---\n## Drafts\n1. [[mail]] \u2014 x\n"},
      }),
      "acme");
  ASSERT_TRUE(view);
  const std::string twice =
      "two drafts are named `mail` (drafts/ and campaigns/); a batch could not tell them apart";
  // Both cards are reported, each under its own path, and both stay in use.
  EXPECT_EQ(view_messages(*view),
            (std::vector<std::string>{"campaigns/mail.md: " + twice, "drafts/mail.md: " + twice}));
  ASSERT_EQ(view->batches.size(), 1u);
  // The link resolves to the first match in path order, which is the campaign card, even though
  // the batch itself lies in "drafts/".
  ASSERT_TRUE(view->batches[0].items[0].found);
  EXPECT_EQ(view->batches[0].items[0].found->file, "Notes/brimlo/maps/acme/campaigns/mail.md");
  // The proposed "mail" does not show up as waiting, because the batch lists that slug.
  EXPECT_TRUE(view->unbatched.empty());
}

TEST(BuildDraftsView, UnbatchedByDateThenSlug) {
  const std::string proposed = "party: ana\nstatus: proposed\n";
  // Six of the nine drafts should remain. "in-open" is held by a batch with no status, which is
  // read as open, while "in-done" waits again because its batch is done. "sent" is no longer
  // proposed, and "Proposed" with a capital does not match either.
  const auto view = build_drafts_view(
      view_notes({
          {"drafts/2025-06-01-b.md", draft_card(proposed)},
          {"drafts/2025-06-01-a.md", draft_card(proposed)},
          {"campaigns/2025-01-09-ad.md", draft_card("asset: summer\nstatus: proposed\n")},
          {"drafts/zed.md", draft_card(proposed)},
          {"drafts/alpha.md", draft_card(proposed)},
          {"drafts/in-open.md", draft_card(proposed)},
          {"drafts/in-done.md", draft_card(proposed)},
          {"drafts/sent.md", draft_card("party: ana\nstatus: sent\n")},
          {"drafts/Proposed.md", draft_card("party: ana\nstatus: Proposed\n")},
          {"drafts/batch-a.md", "---\nrecord: draft_batch\n---\n## Drafts\n1. [[in-open]] \u2014 x\n"},
          {"drafts/batch-b.md",
           "---\nrecord: draft_batch\nstatus: done\n---\n## Drafts\n1. [[in-done]] \u2014 x\n"},
      }),
      "acme");
  ASSERT_TRUE(view);
  // The three undated drafts come first, by slug. The dated ones follow by date, whatever their
  // folder, and the two of 2025-06-01 are then ordered by slug.
  EXPECT_EQ(slugs_of(view->unbatched), (std::vector<std::string>{"alpha", "in-done", "zed", "2025-01-09-ad",
                                                                 "2025-06-01-a", "2025-06-01-b"}));
  EXPECT_EQ(view->batches.size(), 2u);
  // A batch card without a status is not a problem in itself when it has no feedback.
  EXPECT_TRUE(view->problems.empty());
}

TEST(BatchIsSettled, EveryListedDraftDecided) {
  // The nested optional tells three cases apart: an empty outer value is a draft that was not
  // found, an empty inner one a found draft without a status, and otherwise the text is its
  // status.
  auto with = [](std::string status, std::vector<std::optional<std::optional<std::string>>> drafts) {
    Batch b;
    b.status = std::move(status);
    std::uint64_t n = 0;
    for (const auto& found : drafts) {
      BatchItem item{++n, "d" + std::to_string(n), "why", std::nullopt};
      if (found) {
        // `found` has to hold a draft before its status can be set, also when that status is
        // empty.
        item.found = Draft{};
        item.found->status = *found;
      }
      b.items.push_back(std::move(item));
    }
    return b;
  };
  struct Case {
    std::string_view name;
    Batch batch;
    bool settled;
  };
  // The batch's own status matters only when it is "done": an open batch whose drafts are all
  // decided is settled too. In each of the last three cases the first draft is decided, so the
  // second alone makes the result false.
  const Case cases[] = {
      {"all decided", with("answered", {"sent", "approved"}), true},
      {"open and decided", with("open", {"declined"}), true},
      {"no items", with("open", {}), false},
      {"done", with("done", {"sent"}), false},
      {"a missing draft", with("answered", {"sent", std::nullopt}), false},
      {"a draft without status", with("answered", {"sent", std::optional<std::string>{}}), false},
      {"still proposed", with("answered", {"sent", "proposed"}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(batch_is_settled(c.batch), c.settled) << c.name;
}

}  // namespace
}  // namespace tavrin::decisions
