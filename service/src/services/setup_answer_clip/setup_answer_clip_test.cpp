// Answer clips over a scratch Registry: linking, answering, unlinking, the start-up pass and the
// cards that must never be touched.
#include "services/setup_answer_clip/setup_answer_clip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

class AnswerClipTest : public ::testing::Test {
 protected:
  fs::path card(const std::string& rel, const std::string& status = "open") {
    fs::path p = reg_ / rel;
    write_file(p, "---\nstatus: " + status + "\n---\n\nWhat is the plan?\n");
    return p;
  }
  fs::path clip(const std::string& name, const std::string& audio_status, const std::string& words = "") {
    fs::path p = reg_ / "voice" / "2024" / "05" / "06" / name;
    std::string fm = "status: " + audio_status + "\naudio_status: " + audio_status + "\n";
    if (!words.empty()) fm += "transcription: " + words + "\n";
    write_file(p, "---\n" + fm + "---\n\n# Voice Memo\n");
    return p;
  }
  tavrin::testing::TempDir dir_;
  fs::path reg_ = dir_ / "Registry";
};

TEST_F(AnswerClipTest, AttachLinksAndCompletionAnswersEveryWaitingCard) {
  const fs::path a = card("house/questions/q.md");
  const fs::path b = card("money/questions/q2.md", "answered");
  const fs::path memo = clip("m.md", "done");
  ASSERT_TRUE(attach_answer_clip_to_card(a, memo, reg_));
  ASSERT_TRUE(attach_answer_clip_to_card(b, memo, reg_));
  EXPECT_THAT(read_file(a), HasSubstr("answer_clip: \"voice/2024/05/06/m.md\"\nanswer_pending: spoken\n"));
  EXPECT_THAT(read_file(b), Not(HasSubstr("answer_pending")));  // not open: no pending mark
  ASSERT_EQ(list_waiting_answer_cards(reg_).size(), 2u);

  // b claims to be answered but holds no "## Answer" section: it is left waiting, a is answered.
  complete_answer_clip(reg_, memo, "We sell the car.");
  const std::string done = read_file(a);
  EXPECT_THAT(done, Not(HasSubstr("answer_clip")));
  EXPECT_THAT(done, HasSubstr("status: answered"));
  EXPECT_THAT(done, HasSubstr("answered_via: recording"));
  EXPECT_THAT(done, HasSubstr("## Answer\n\nWe sell the car."));
}

TEST_F(AnswerClipTest, TwoOpenCardsAreBothAnswered) {
  const fs::path a = card("house/questions/a.md");
  const fs::path b = card("money/questions/b.md");
  const fs::path memo = clip("m.md", "done");
  ASSERT_TRUE(attach_answer_clip_to_card(a, memo, reg_));
  ASSERT_TRUE(attach_answer_clip_to_card(b, memo, reg_));
  complete_answer_clip(reg_, memo, "Yes.");
  for (const auto& p : {a, b}) {
    SCOPED_TRACE(p.string());
    EXPECT_THAT(read_file(p), HasSubstr("## Answer"));
    EXPECT_THAT(read_file(p), Not(HasSubstr("answer_clip")));
  }
  EXPECT_TRUE(list_waiting_answer_cards(reg_).empty());
}

TEST_F(AnswerClipTest, BlankWordsUnlinkAndExactMatchOnly) {
  const fs::path memo = clip("m.md", "done");
  for (const std::optional<std::string>& words :
       {std::optional<std::string>{}, std::optional<std::string>{"  \n "}}) {
    const fs::path a = card("house/questions/a.md");
    const fs::path other = card("house/questions/other.md");
    write_file(other, "---\nstatus: open\nanswer_clip: \"VOICE/2024/05/06/m.md\"\n---\n\nQ\n");
    ASSERT_TRUE(attach_answer_clip_to_card(a, memo, reg_));
    complete_answer_clip(reg_, memo, words);
    EXPECT_EQ(read_file(a), "---\nstatus: open\n---\n\nWhat is the plan?\n");
    EXPECT_THAT(read_file(other), HasSubstr("answer_clip"));
  }
}

TEST_F(AnswerClipTest, AttachRefusesCardsOutsideTheQuestionFolders) {
  const fs::path memo = clip("m.md", "done");
  const fs::path elsewhere = dir_ / "Other" / "Registry" / "x" / "questions" / "q.md";
  write_file(elsewhere, "---\nstatus: open\n---\n");
  const fs::path shallow = card("questions/q.md");
  const fs::path long_ext = card("house/questions/q.markdown");
  fs::create_directories(reg_ / "linked");
  fs::create_symlink(elsewhere.parent_path(), reg_ / "linked" / "questions");
  const fs::path via_link = reg_ / "linked" / "questions" / "q.md";
  for (const fs::path& p : {elsewhere, shallow, long_ext, via_link}) {
    SCOPED_TRACE(p.string());
    const std::string before = read_file(p);
    auto r = attach_answer_clip_to_card(p, memo, reg_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "not a question card: " + p.string());
    EXPECT_EQ(read_file(p), before);
  }
  const fs::path q = card("house/questions/q.md");
  auto r = attach_answer_clip_to_card(q, dir_ / "m.md", reg_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(),
            "the recording " + (dir_ / "m.md").string() + " is not in " + reg_.string());
  write_file(q, "no frontmatter\n");
  r = attach_answer_clip_to_card(q, memo, reg_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "the card has no frontmatter");
}

TEST_F(AnswerClipTest, StartUpPassCompletesOnlyTranscribedClips) {
  struct Case {
    const char* status;  // empty: the clip note is gone
    bool answered;
  };
  const std::vector<Case> cases = {
      {"done", true}, {"pending", false}, {"processing", false}, {"failed", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const fs::path q = card("house/questions/q.md");
    const fs::path memo = clip("m.md", c.status[0] ? c.status : "pending", "It is settled.");
    ASSERT_TRUE(attach_answer_clip_to_card(q, memo, reg_));
    if (!c.status[0]) fs::remove(memo);
    resume_answer_clip_links(reg_);
    EXPECT_EQ(read_file(q).find("It is settled.") != std::string::npos, c.answered);
    EXPECT_EQ(read_file(q).find("answer_clip") == std::string::npos, c.answered);
  }
}

}  // namespace
}  // namespace tavrin::services
