/*
 * Checks the filter through the file paths of the drafts it returns, because a slug alone can't
 * tell two drafts in different folders apart. Small builders fill in drafts and batches, and a
 * table runs one fixed list of drafts against different sets of batches. Two further tests cover
 * drafts that share a slug and the independence of the returned copies.
 */
#include "decisions/other_editions/naf_drafts/unbatched_drafts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::decisions {
namespace {

Draft draft(std::string slug, std::optional<std::string> status, std::string folder = "drafts") {
  Draft d;
  // Built before `slug` is moved from on the next line; in the other order the path would read a
  // moved-from string.
  d.file = "Notes/brimlo/maps/m/" + folder + "/" + slug + ".md";
  d.slug = std::move(slug);
  d.subject_kind = "party";
  d.subject = "acme";
  d.channel = "email";
  d.status = std::move(status);
  return d;
}

Batch batch(std::string status, std::vector<std::string> names) {
  Batch b;
  // Slug and file both depend on `status`, so they are set before it is moved away.
  b.slug = "batch-" + status;
  b.file = "Notes/brimlo/maps/m/drafts/" + b.slug + ".md";
  b.status = std::move(status);
  std::uint64_t n = 0;
  // The pre-increment numbers the items from 1 in the order of `names`.
  for (auto& name : names) b.items.push_back({++n, std::move(name), "why", std::nullopt});
  return b;
}

std::vector<std::string> files_of(const std::vector<Draft>& drafts) {
  std::vector<std::string> files;
  for (const auto& d : drafts) files.push_back(d.file);
  return files;
}

const std::string kDir = "Notes/brimlo/maps/m/";

TEST(UnbatchedDraftsTest, OnlyProposedDraftsWithoutABatchInProgress) {
  // Only a and f are proposed to the letter. The others fail through another status, no status, a
  // capital or a leading space, so every expected list below is drawn from a and f.
  const std::vector<Draft> drafts = {
      draft("a", "proposed"), draft("b", "approved"),  draft("c", std::nullopt),
      draft("d", "Proposed"), draft("e", " proposed"), draft("f", "proposed"),
  };
  struct Case {
    const char* name;
    std::vector<Batch> batches;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"no batches", {}, {kDir + "drafts/a.md", kDir + "drafts/f.md"}},
      {"open batch holds", {batch("open", {"a"})}, {kDir + "drafts/f.md"}},
      {"answered batch holds", {batch("answered", {"f"})}, {kDir + "drafts/a.md"}},
      {"done batch does not", {batch("done", {"a", "f"})}, {kDir + "drafts/a.md", kDir + "drafts/f.md"}},
      {"done and open together", {batch("done", {"a"}), batch("open", {"x", "a"})}, {kDir + "drafts/f.md"}},
      {"slug differs in case", {batch("open", {"A", "F"})}, {kDir + "drafts/a.md", kDir + "drafts/f.md"}},
      {"empty open batch", {batch("open", {})}, {kDir + "drafts/a.md", kDir + "drafts/f.md"}},
      // Only exactly "done" closes a batch; any other word counts as in progress.
      {"status Done is in progress", {batch("Done", {"a"})}, {kDir + "drafts/f.md"}},
      {"item naming another status",
       {batch("open", {"b", "d"})},
       {kDir + "drafts/a.md", kDir + "drafts/f.md"}},
  };
  for (const auto& c : cases) EXPECT_EQ(files_of(unbatched_drafts(drafts, c.batches)), c.files) << c.name;
}

TEST(UnbatchedDraftsTest, DraftsSharingASlugGoOrStayTogether) {
  const std::vector<Draft> drafts = {draft("same", "proposed", "drafts"), draft("other", "proposed"),
                                     draft("same", "proposed", "campaigns")};
  EXPECT_EQ(files_of(unbatched_drafts(drafts, {batch("open", {"same"})})),
            std::vector<std::string>{kDir + "drafts/other.md"});
  EXPECT_EQ(files_of(unbatched_drafts(drafts, {batch("open", {"other"})})),
            (std::vector<std::string>{kDir + "drafts/same.md", kDir + "campaigns/same.md"}));
}

TEST(UnbatchedDraftsTest, ReturnsWholeIndependentCopies) {
  Draft dated = draft("2025-03-04-post", "proposed");
  dated.subject_kind = "asset";
  dated.review = "passed";
  dated.date = "2025-03-04";
  const std::vector<Draft> drafts = {dated};
  // The batch names the draft but is done, so the draft still comes through and there is a copy to
  // examine.
  const std::vector<Batch> batches = {batch("done", {"2025-03-04-post"})};

  auto result = unbatched_drafts(drafts, batches);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], dated);
  // Changes the copy's status and slug; the input must still equal `dated` afterwards.
  result[0].status = "sent";
  result[0].slug += "-changed";
  EXPECT_EQ(drafts[0], dated);
}

}  // namespace
}  // namespace tavrin::decisions
