/*
 * Runs the settling pass on a temporary vault with one map, "acme", and compares the cards and the
 * batch file on disk before and after. The fixture writes a complete map whose outcome depends on
 * the two draft statuses passed in; tests then add, replace or remove files to reach their case.
 * The registry lies inside the same temporary folder but outside Notes, so clearing the map leaves
 * the question cards in place.
 */
#include "workers/questions_watcher/draft_batches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <functional>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "time/rfc3339.h"
#include "utils/async/block_on.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using decisions::card_frontmatter_value;

// Lists a and b by bare name although write_map puts one under drafts and the other under
// campaigns, so settling needs both folders read.
constexpr std::string_view kBatch =
    "---\nrecord: draft_batch\nstatus: open\n---\n## Drafts\n1. [[a]] — x\n2. [[b]] — y\n";

std::string draft(std::string_view status) {
  return fmt::format("---\nrecord: draft\nparty: ana\nstatus: {}\n---\nHello\n", status);
}

// `review` goes in unquoted, which lets a case bring its own quotes or padding. The body ends in
// two line breaks on purpose, to show that closing trims them.
std::string card(std::string_view status, std::string_view review) {
  return fmt::format("---\nslug: q\nstatus: {}\nreview: {}\n---\nWhich drafts go out?\n\n", status, review);
}

class DraftBatches : public ::testing::Test {
 public:  // the case table's steps reach in
  fs::path vault() const { return dir_.path(); }
  fs::path registry() const { return dir_.path() / "Registry"; }
  fs::path map_dir() const { return dir_.path() / "Notes/brimlo/maps/acme"; }
  fs::path batch() const { return map_dir() / "drafts/batch.md"; }
  fs::path card_path(std::string_view name = "q.md") const { return registry() / "me/questions" / name; }

  // A map with drafts a and b and the batch listing both, and an open card reviewing it.
  void write_map(std::string_view a, std::string_view b, std::string_view review = "") {
    testing::write_file(map_dir() / "map.md", "---\nrecord: map\n---\n");
    testing::write_file(map_dir() / "drafts/a.md", draft(a));
    testing::write_file(map_dir() / "campaigns/b.md", draft(b));
    testing::write_file(batch(), kBatch);
    // Without an explicit review the card names the batch by its absolute path.
    testing::write_file(card_path(), card("open", review.empty() ? batch().string() : review));
  }
  std::size_t settle() { return utils::block_on(rt_, settle_draft_batches(vault(), registry())); }
  std::string read(const fs::path& p) const { return testing::read_file(p); }

  testing::TempDir dir_;
  utils::Runtime rt_{2};
};

TEST_F(DraftBatches, AllDecidedClosesTheReviewCardAndMarksTheBatchDone) {
  write_map("approved", "rejected");
  // Two cards that must stay byte for byte the same: an open one reviewing another file, and an
  // answered one reviewing this very batch.
  testing::write_file(card_path("other.md"), card("open", (map_dir() / "drafts/elsewhere.md").string()));
  testing::write_file(card_path("answered.md"), card("answered", batch().string()));
  const std::string other = read(card_path("other.md"));
  const std::string answered = read(card_path("answered.md"));

  EXPECT_EQ(settle(), 1u);
  const std::string closed = read(card_path());
  EXPECT_EQ(card_frontmatter_value(closed, "status"), "dismissed");
  EXPECT_EQ(card_frontmatter_value(closed, "dismissed_by"), "app");
  const auto at = card_frontmatter_value(closed, "dismissed_at");
  ASSERT_TRUE(at);
  EXPECT_TRUE(timefmt::parse_rfc3339(*at)) << *at;
  EXPECT_TRUE(at->ends_with("+00:00"));
  // Checked on the raw text, since the parsed value above no longer shows the quotes.
  EXPECT_THAT(closed, HasSubstr("dismissed_at: \""));
  // The card's own two trailing line breaks are trimmed and the note brings two, so one empty line
  // stands here; without the trim there would be three.
  EXPECT_THAT(closed, HasSubstr("Which drafts go out?\n\n## Closed (")) << closed;
  EXPECT_TRUE(closed.ends_with(")\n\nEvery draft this batch listed was decided on its own card.\n"))
      << closed;
  EXPECT_EQ(card_frontmatter_value(read(batch()), "status"), "done");
  EXPECT_EQ(read(card_path("other.md")), other);
  EXPECT_EQ(read(card_path("answered.md")), answered);

  // Settled once: the next scan finds nothing to do.
  const std::string after = read(card_path());
  EXPECT_EQ(settle(), 0u);
  EXPECT_EQ(read(card_path()), after);
}

TEST_F(DraftBatches, ReviewPathsThatNameTheBatchAnotherWay) {
  // Resolves to drafts/batch.md once "campaigns/.." and "." are folded away.
  const std::string dotted = (map_dir() / "campaigns/../drafts/./batch.md").string();
  // The relative cases hold only if the vault is the base. Folder "x" does not exist, so that path
  // matches only when ".." is folded in the text of the path.
  const std::string cases[] = {dotted, "Notes/brimlo/maps/acme/drafts/batch.md",
                               "  Notes/brimlo/maps/x/../acme/drafts/batch.md  ", "\"" + dotted + "\""};
  for (const auto& review : cases) {
    // Writes the card and the batch open again, so each spelling starts unsettled.
    write_map("approved", "sent", review);
    EXPECT_EQ(settle(), 1u) << review;
    EXPECT_EQ(card_frontmatter_value(read(card_path()), "status"), "dismissed") << review;
  }
}

TEST_F(DraftBatches, UnsettledBatchesAreLeftAlone) {
  struct Case {
    std::string name;
    std::function<void(DraftBatches&)> arrange;
  };
  // Each case breaks one condition of a settled batch. The second writes `status: ""`, a key that
  // is present but blank, which must not count as a decision.
  const Case cases[] = {
      {"one draft proposed", [](DraftBatches& t) { t.write_map("approved", "proposed"); }},
      {"one draft without status", [](DraftBatches& t) { t.write_map("approved", "\"\""); }},
      {"a listed draft missing",
       [](DraftBatches& t) {
         // Both drafts are approved first, so the removed file alone keeps the batch unsettled.
         t.write_map("approved", "approved");
         fs::remove(t.map_dir() / "campaigns/b.md");
       }},
      {"no map.md",
       [](DraftBatches& t) {
         t.write_map("approved", "approved");
         fs::remove(t.map_dir() / "map.md");
       }},
      {"batch already done",
       [](DraftBatches& t) {
         // The one draft listed is approved, so what holds this batch back is its own done status.
         t.write_map("approved", "approved");
         testing::write_file(t.batch(),
                             "---\nrecord: draft_batch\nstatus: done\n---\n## Drafts\n1. [[a]] — x\n");
       }},
  };
  for (const auto& c : cases) {
    // Clears the files of the case before; the card lives in the registry and is rewritten by
    // write_map.
    fs::remove_all(vault() / "Notes");
    c.arrange(*this);
    const std::string card_before = read(card_path());
    const std::string batch_before = read(batch());
    EXPECT_EQ(settle(), 0u) << c.name;
    EXPECT_EQ(read(card_path()), card_before) << c.name;
    EXPECT_EQ(read(batch()), batch_before) << c.name;
  }
}

TEST_F(DraftBatches, WithoutReviewCardOnlyTheBatchIsDone) {
  write_map("approved", "approved");
  fs::remove(card_path());
  // The result counts closed cards, not settled batches, so it is 0 although the batch file
  // changes.
  EXPECT_EQ(settle(), 0u);
  EXPECT_EQ(card_frontmatter_value(read(batch()), "status"), "done");
  fs::remove_all(vault() / "Notes");
  EXPECT_EQ(settle(), 0u);  // no maps folder at all
}

TEST_F(DraftBatches, FailedCardWriteIsLoggedAndTheCardStaysOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the superuser";
  write_map("approved", "approved");
  testing::LogLines log("tavrin::workers::questions_watcher", log::Level::warn);
  // The folder can still be listed and its cards read, so the scan reaches the card and the write
  // is what fails.
  fs::permissions(card_path().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(settle(), 0u);
  // Restored before the checks, so a failing assertion cannot leave a folder that the cleanup is
  // unable to empty.
  fs::permissions(card_path().parent_path(), fs::perms::owner_all);
  EXPECT_EQ(card_frontmatter_value(read(card_path()), "status"), "open");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Could not close the batch card " + card_path().string() + ": "))
      << lines[0];
}

}  // namespace
}  // namespace tavrin::workers
