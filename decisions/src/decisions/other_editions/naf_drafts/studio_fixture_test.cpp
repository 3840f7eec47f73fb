// The fixture map under decisions/testdata/growth_plan/ holds a whole plan (baseline, research,
// strategy, bets) and drafts with two batches in both draft folders. Its plan and drafts view
// are compared with "plan.json" and "drafts.json" beside its map.md, so a changed message,
// order or member shows as a diff. With QUOBEL_REWRITE_FIXTURES set they are written anew, to
// be checked by hand before they are committed.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "decisions/other_editions/naf_drafts/drafts_view.h"
#include "decisions/other_editions/naf_records/growth_plan.h"
#include "decisions/other_editions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

class StudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
    root_ = fs::path(source) / "decisions/testdata/growth_plan";
    ASSERT_TRUE(fs::is_directory(root_)) << root_;
    notes_ = record_tests::fixture_notes(root_);
  }

  template <class T>
  void expect_stored(const std::string& name, const T& value) {
    record_tests::expect_stored_text(root_ / "Notes/brimlo/maps/studio" / name,
                                     codec::to_json_text(value, codec::JsonStyle::pretty) + "\n");
  }

  fs::path root_;
  NotesSnapshot notes_;
};

TEST_F(StudioFixture, PlanAndDraftsViewMatchTheStoredJson) {
  const auto plan = growth_plan(notes_, "studio", "2026-04-15");
  ASSERT_TRUE(plan);
  expect_stored("plan.json", *plan);
  const auto view = build_drafts_view(notes_, "studio");
  ASSERT_TRUE(view);
  expect_stored("drafts.json", *view);
}

}  // namespace
}  // namespace tavrin::decisions
