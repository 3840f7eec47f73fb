/*
 * Runs the store against a file in a temporary folder, building a second store over the same file
 * to stand for a restart of the service. The cases cover the round trip through JSON, a file
 * without the newer key, and things in the file's place that hold no list of notes. What a test
 * expects after a reopen can have come only from disk, since the stores share no memory.
 */
#include "daemon/dreamer_trigger/held_note_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon::dreamer_trigger {
namespace {

namespace fs = std::filesystem;

HeldNote note(std::string session, std::string text) {
  DreamerTriggerBody request;
  request.cadence = "narrative";
  request.note = std::move(text);
  return HeldNote{"ignored",          "narrative",   std::nullopt, std::nullopt,
                  std::move(session), 1'767'261'600, request};
}

// The path callback captures the fixture, so a store must not be used after its test has ended.
class HeldNoteStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "held-notes.json"; }
  std::unique_ptr<HeldNoteStore> open() const {
    return std::make_unique<HeldNoteStore>([this] { return file(); });
  }
  testing::TempDir dir_;
};

TEST_F(HeldNoteStoreTest, KeepsNotesAcrossAReopenUntilEachIsRemoved) {
  auto store = open();
  // Quotes, a dollar sign and brackets must come back byte for byte, as must the line break and
  // the non-ASCII letters of the second note.
  const std::string a = store->add(note("qbl-dreamer-narrative-v1-1", "Tell me about May \"$(rm -rf ~)\""));
  HeldNote rounds = note("qbl-dreamer-narrative-v1-2", "ünïcödé\nsecond line");
  rounds.from_round = true;
  const std::string b = store->add(rounds);
  EXPECT_NE(a, b);
  EXPECT_NE(a, "ignored") << "the store gives each note its own id";

  auto again = open();
  const auto kept = again->snapshot();
  ASSERT_EQ(kept.size(), 2u);
  // The order of adding survives the file: the first note added is the first one read.
  EXPECT_EQ(kept[0].id, a);
  EXPECT_EQ(kept[0].request.note, "Tell me about May \"$(rm -rf ~)\"");
  EXPECT_EQ(kept[1].request.note, "ünïcödé\nsecond line");
  EXPECT_EQ(kept[1].held_at, 1'767'261'600);
  EXPECT_FALSE(kept[0].from_round);
  EXPECT_TRUE(kept[1].from_round) << "a round's note stays a round's after a restart";

  // The removal goes through the reopened store, because `store` still has its own list in memory
  // and would write both notes back on its next change.
  EXPECT_TRUE(again->remove(a));
  EXPECT_FALSE(again->remove(a)) << "settled once";
  // A note added after a reopen does not take an id already kept.
  EXPECT_NE(again->add(note("s", "x")), b);
  // Two notes were kept, one was removed and one added, which leaves two; `b` has moved to the
  // front because the new note went to the end.
  EXPECT_EQ(open()->snapshot().size(), 2u);
  EXPECT_EQ(open()->snapshot()[0].id, b);
}

// A note kept before notes said who wrote them came from the person's app: it stays the person's.
TEST_F(HeldNoteStoreTest, ANoteKeptWithoutItsAuthorIsThePersons) {
  // The text has no "from_round" key, which the codec fills with the member's default, false. The
  // other keys of the note are there, so this one alone is under test.
  testing::write_file(file(), R"([{"id":"a-1","cadence":"narrative","period":null,"map":null,"session":"s",)"
                              R"("held_at":1,"request":{"note":"x"}}])");
  const auto kept = open()->snapshot();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].from_round);
}

// What a file in the note store's place may be: none of it is read as notes, none of it hangs.
TEST_F(HeldNoteStoreTest, AFileThatIsNoListOfNotesGivesNone) {
  open()->add(note("s", "x"));
  // A real file from the store is the source for the truncated case, so half of it begins as a
  // valid list and then breaks off.
  const std::string whole = testing::read_file(file());
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"truncated", [&] { testing::write_file(file(), whole.substr(0, whole.size() / 2)); }},
      {"a FIFO",
       [&] {
         // A FIFO cannot be made over an existing name. Opening one for reading normally blocks
         // until a writer comes, and no writer comes here.
         fs::remove(file());
         ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
       }},
      {"a link to a folder", [&] { fs::create_directory_symlink(dir_.path(), file()); }},
      {"not a list", [&] { testing::write_file(file(), R"({"id":"a"})"); }},
      {"huge", [&] { testing::write_file(file(), "[" + std::string(17u << 20, ' ') + "]"); }},
  };
  for (const Case& c : cases) {
    // The previous case may have left a FIFO or a link here. Removing the link takes away the link
    // itself, not the folder it points to.
    fs::remove(file());
    c.make();
    EXPECT_TRUE(open()->snapshot().empty()) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::daemon::dreamer_trigger
