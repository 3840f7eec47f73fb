#include "workers/questions_watcher/card_pickup.h"
#include "workers/questions_watcher/person_word_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <thread>

#include "client/person_answers.h"
#include "client/private_folder_test_support.h"
#include "client/question_card_lock.h"
#include "decisions/question_cards/question_cards.h"
#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/files/file_io.h"
#include "utils/question_note.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

constexpr timefmt::Instant kNow{1'767'261'600, 500};  // 2026-01-01T10:00:00Z

TEST(CardPickup, StampsOnceAndKeepsTheFirstPickUp) {
  testing::TempDir dir;
  const auto card = dir.path() / "q.md";
  struct Case {
    std::string before;
    std::optional<std::string> by;
    std::string after;
  } cases[] = {
      {"---\nslug: a\n---\n\nBody\n", "qbl-dreamer-weekly-5",
       "---\nslug: a\npicked_up_at: \"2026-01-01T10:00:00Z\"\npicked_up_by: "
       "\"qbl-dreamer-weekly-5\"\n---\n\nBody\n"},
      {"---\nslug: a\npicked_up_at: 2025-01-01T08:00:00Z\npicked_up_by: old\n---\nBody\n", "new",
       "---\nslug: a\npicked_up_at: 2025-01-01T08:00:00Z\npicked_up_by: \"new\"\n---\nBody\n"},
      {"---\r\nslug: a\r\n---\r\nBody\r\n", std::nullopt,
       "---\r\nslug: a\r\npicked_up_at: \"2026-01-01T10:00:00Z\"\r\n---\r\nBody\r\n"},
      {"---\nslug: a\nstatus: answered\n", "s", "---\nslug: a\nstatus: answered\n"},
      {"no frontmatter\n", "s", "no frontmatter\n"},
  };
  for (const auto& c : cases) {
    testing::write_file(card, c.before);
    stamp_card_picked_up(card, c.by, kNow);
    EXPECT_EQ(testing::read_file(card), c.after) << c.before;
  }
}

// The person's answer, given while a pick-up stamp is on its way, is never written over: the
// stamp reads the card under the card lock the app's answer holds, so one of the two waits for
// the other and the card ends with both.
TEST(CardPickup, AnAnswerGivenWhileTheStampIsWrittenStays) {
  testing::TempDir dir;
  client::PrivateFolderScope private_folder(dir.path() / "data");
  const auto card = dir.path() / "q.md";
  testing::write_file(card, "---\nslug: a\nstatus: open\nquestion: Rent?\n---\n\nBody\n");
  // The person answers as the app does: the lock held from the read of the card to its write.
  const auto answer = [&] {
    auto written = client::with_locked_card([&] { return utils::file_io::read_text(card); },
                                            [&](const std::string& text) -> Result<void> {
                                              auto answered = decisions::answered_question_card(
                                                  text, "900", "2026-01-01T10:00:01Z");
                                              if (!answered) return fail(answered.error());
                                              testing::write_file(card, *answered);
                                              return {};
                                            });
    EXPECT_TRUE(written) << written.error().to_string();
  };
  ASSERT_TRUE(client::QuestionCardLock::take());  // the lock's file made, for the probe below
  std::thread person;
  detail::set_after_pickup_read([&](const std::filesystem::path&) {
    // Once the stamp has read the card the person answers: at once while the lock is free, else
    // waiting for the stamp to let it go.
    const platform::OwnedFd probe(::open(client::question_card_lock_path().c_str(), O_RDWR | O_CLOEXEC));
    const bool free = probe && ::flock(probe.get(), LOCK_EX | LOCK_NB) == 0;
    if (free) ::flock(probe.get(), LOCK_UN);
    if (free)
      answer();
    else
      person = std::thread(answer);
  });
  stamp_card_picked_up(card, "qbl-dreamer-weekly-5", kNow);
  detail::set_after_pickup_read({});
  if (person.joinable()) person.join();
  const std::string after = testing::read_file(card);
  EXPECT_THAT(after, HasSubstr("answer: \"900\""));
  EXPECT_THAT(after, HasSubstr("status: answered"));
  EXPECT_THAT(after, HasSubstr("picked_up_by: \"qbl-dreamer-weekly-5\""));
}

TEST(CardPickup, SetAsideMessage) {
  const std::string question(200, 'q');
  const std::string cut(140, 'q');
  EXPECT_EQ(
      set_aside_message(question, ""),
      "[Question set aside by the user] You asked: \"" + cut +
          "\" — they marked it not relevant to them. Do not ask it again, or anything like it. Continue the "
          "workflow without it (update the live UI as you go).");
  EXPECT_THAT(set_aside_message("Q?", "not mine"), HasSubstr("them. Their reason: \"not mine\". Do not"));
}

TEST(CardPickup, AnsweredCardsAndTheirBrief) {
  testing::TempDir dir;
  testing::ScopedEnv data_home("XDG_DATA_HOME", (dir.path() / "data").string());
  // Each card's answer recorded as the person's app records it.
  auto card = [&](std::string name, std::string front, std::string_view answer) {
    auto p = dir.path() / name;
    testing::write_file(p, "---\n" + front + "---\n");
    EXPECT_TRUE(record_as_the_app(p, client::PersonAct::answered, answer));
    return p;
  };
  const auto a = card("a.md", "status: answered\nquestion: Rent?\nanswer: \"900\"\n", "900");
  const auto b = card("b.md", "status: answered\nquestion: Car?\nanswer: sold\n", "sold");
  const auto number = card("n.md", "status: answered\nanswer: 900\n", "900");  // not a text
  const auto open = card("o.md", "status: open\nanswer: x\n", "x");
  const auto empty = card("e.md", "status: answered\nanswer: ''\n", "");
  EXPECT_EQ(answered_card_message(a), utils::answer_received_text("Rent?", "900"));
  for (const auto& p : {number, open, empty, dir.path() / "missing.md"})
    EXPECT_EQ(answered_card_message(p), std::nullopt);
  EXPECT_EQ(revive_brief({number, open}), std::nullopt);
  EXPECT_EQ(revive_brief({a, open, b}),
            "You were started because the person answered a question; their answer is below and is their "
            "instruction for this run.\n\n" +
                utils::answer_received_text("Rent?", "900") + "\n\n" +
                utils::answer_received_text("Car?", "sold"));
}

TEST(CardPickup, StudioValue) {
  EXPECT_EQ(studio_value("studio", "my-studio"), "my-studio");
  EXPECT_EQ(studio_value("studio", " my-studio"), std::nullopt);
  EXPECT_EQ(studio_value("studio", "My Studio"), std::nullopt);
  EXPECT_EQ(studio_value("weekly", "my-studio"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::workers
