// The send-time check over a scratch vault: the path check and the read come first and fail
// the call; every problem of the record itself is a `why`.
#include "services/other_editions/naf_review/review_send_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "decisions/other_editions/naf_review/outgoing_words.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace send_check_test {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kSendCheckDraft = "Notes/brimlo/maps/acme/drafts/hello.md";
// Fixed so that ages are exact: a review from 2025-06-01T09:00 is 24 hours old and still passes,
// while one from 08:59 is a minute over and is refused.
constexpr std::string_view kSendCheckNow = "2025-06-02T09:00";

// Puts front matter before the body. An empty `review` leaves that key out instead of writing it
// without a value, which is how the "not reviewed" case is made.
std::string reviewed_draft(std::string_view review, std::string_view at, std::string_view words,
                           std::string_view body) {
  std::string fm = "---\nrecord: draft\nparty: ana\n";
  if (!review.empty()) fm += "review: " + std::string(review) + "\n";
  fm += "reviewed_at: " + std::string(at) + "\nreviewed_words: " + std::string(words) + "\n---\n";
  return fm + std::string(body);
}

TEST(ReviewSendCheck, AnswersReadyOrWhyFromTheWrittenReview) {
  tavrin::testing::TempDir dir;
  const std::string body = "Hello Ana, shall we talk on Friday?\n";
  // Stamped without the line break that ends `body`; the "a day old" case expects ready all the
  // same, so a trailing line break must not count as changed words.
  const std::string stamp = decisions::words_stamp("Hello Ana, shall we talk on Friday?");
  // Each refused case spoils one condition and keeps the others good, so the expected reason can
  // come from that condition alone.
  struct Case {
    std::string name, text;
    json answer;
  } cases[] = {
      {"no review",
       reviewed_draft("", "2025-06-02T08:00", stamp, body),
       {{"ready", false}, {"why", "not reviewed"}}},
      {"a day old", reviewed_draft("ok", "2025-06-01T09:00", stamp, body), {{"ready", true}}},
      {"a minute more",
       reviewed_draft("ok", "2025-06-01T08:59", stamp, body),
       {{"ready", false}, {"why", "the review is from 2025-06-01T08:59, more than a day ago"}}},
      {"edited words",
       reviewed_draft("ok", "2025-06-02T08:00", stamp, "Hello Ana, shall we talk on Monday?\n"),
       {{"ready", false}, {"why", "the words changed since the review"}}},
      {"unapproved doubts",
       reviewed_draft("doubts", "2025-06-02T08:00", stamp, body),
       {{"ready", false}, {"why", "the review has doubts the person has not approved"}}},
  };
  for (const auto& c : cases) {
    tavrin::testing::write_file(dir.path() / kSendCheckDraft, c.text);
    auto answer = naf_review_send_check(dir.path(), kSendCheckDraft, kSendCheckNow);
    // A refusal by the rules must still arrive as a value. This has to be an ASSERT because the
    // next line dereferences the Result.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().to_string();
    EXPECT_EQ(*answer, c.answer) << c.name;
  }
}

TEST(ReviewSendCheck, RefusesBadPathsAndUnreadableRecordsBeforeAnyRule) {
  tavrin::testing::TempDir dir;
  // One path outside the maps folder, one with a `..` step and one with the wrong extension.
  for (const std::string_view path : {"Notes/other/hello.md", "Notes/brimlo/maps/acme/drafts/../x.md",
                                      "Notes/brimlo/maps/acme/drafts/hello.txt"}) {
    auto answer = naf_review_send_check(dir.path(), path, kSendCheckNow);
    ASSERT_FALSE(answer) << path;
    EXPECT_THAT(answer.error().to_string(), HasSubstr(std::string(path))) << answer.error().to_string();
  }
  // Nothing has been written to this vault yet, so a well-formed path passes the path check and
  // fails at the read.
  auto missing = naf_review_send_check(dir.path(), kSendCheckDraft, kSendCheckNow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "cannot read " + std::string(kSendCheckDraft));
  // More than one message shows that the underlying error is kept beneath the "cannot read"
  // context.
  EXPECT_GT(missing.error().messages().size(), 1u);

  // A record linked out of the vault is not read.
  tavrin::testing::write_file(dir.path() / "outside.md",
                              reviewed_draft("ok", "2025-06-02T08:00", "x", "Hi\n"));
  // The drafts folder does not exist yet in this test, and creating a symlink does not make its
  // parent folders.
  fs::create_directories((dir.path() / kSendCheckDraft).parent_path());
  // The link's target exists and holds a record, so the failure expected below comes from the link
  // and not from a missing file.
  fs::create_symlink(dir.path() / "outside.md", dir.path() / kSendCheckDraft);
  auto linked = naf_review_send_check(dir.path(), kSendCheckDraft, kSendCheckNow);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().outermost(), "cannot read " + std::string(kSendCheckDraft));
}

}  // namespace send_check_test
}  // namespace tavrin::services
