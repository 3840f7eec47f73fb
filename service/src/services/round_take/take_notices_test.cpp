#include "services/round_take/take_notices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "services/round_take/take_records.h"
#include "services/vault/vault_test_support.h"

namespace tavrin::services::round_take {
namespace {

using ::testing::ElementsAre;
using namespace vault::testing;
using ::testing::ElementsAre;

class TakeNotices : public ::testing::Test {
 protected:
  void SetUp() override { keep(); }
  void TearDown() override {
    clear_take_notices();
    keep_take_notices_in({}, nullptr);
  }
  // As a start of the service does: this vault's sessions are those tagged v00000000.
  void keep() {
    keep_take_notices_in(takes(), [](std::string_view s) { return s.find("-v00000000-") != s.npos; });
  }
  fs::path takes() const { return takes_folder(tmp_.path()); }
  static std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const TakeNotice& n : take_notices()) out.push_back(n.session + " " + n.kind);
    return out;
  }

  TempDir tmp_;
};

// Kept on disk beside the take records: what one run told is there for the next, one of each kind
// per round, until the person has seen it or the round's work is taken.
TEST_F(TakeNotices, OutliveARestartUntilSeen) {
  const std::string a = "qbl-dreamer-daily-v00000000-1", b = "qbl-dreamer-daily-v00000000-2";
  record_take_notice({a, "untaken", {}, 0, "its work could not be taken yet: full", 10});
  record_take_notice({a, "kept_aside", {"Sync conflicts/Notes/x.md"}, 1, "", 11});
  record_take_notice({b, "waiting", {}, 0, "your vault is on no branch", 12});
  record_take_notice({b, "waiting", {}, 0, "your vault is on feature", 13});  // in the place of the older
  record_take_notice({"qbl-dreamer-daily-v11111111-3", "untaken", {}, 0, "another vault's", 14});
  record_take_notice({"../x", "untaken", {}, 0, "no session", 15});
  record_take_notice({a, "Bad/kind", {}, 0, "", 16});
  EXPECT_EQ(fs::status(takes()).permissions() & fs::perms::all, fs::perms::owner_all);

  keep_take_notices_in({}, nullptr);  // the service stops; its memory goes
  keep();
  EXPECT_THAT(kinds(), ElementsAre(b + " waiting", a + " kept_aside", a + " untaken"));
  const auto told = take_notices();
  EXPECT_EQ(told[0].reason, "your vault is on feature");
  EXPECT_THAT(told[1].paths, ElementsAre("Sync conflicts/Notes/x.md"));

  // Seen as the person saw it: a newer one of the same round and kind stays.
  EXPECT_EQ(mark_take_notices_seen({{a, "kept_aside", {}, 0, "", 11}, {b, "waiting", {}, 0, "", 12}}), 1u);
  forget_take_notices(a, {"untaken", "waiting"});
  EXPECT_THAT(kinds(), ElementsAre(b + " waiting"));
}

// Each notice file is read as data: a FIFO, a link out of the folder, a NUL, a torn or huge file,
// one naming another round than its name are none; the newest 20 of this vault's are kept.
TEST_F(TakeNotices, AreReadAsDataAndTheNewestKept) {
  for (int i = 0; i < 25; ++i)
    record_take_notice(
        {"qbl-dreamer-daily-v00000000-" + std::to_string(i), "left_out", {"Notes/x"}, 3, "", 100 + i});
  const std::vector<TakeNotice> kept = take_notices();
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front().at, 124);
  EXPECT_EQ(kept.back().at, 105);
  EXPECT_EQ(kept.front().count, 3u);

  const std::string whole = read_file(takes() / "qbl-dreamer-daily-v00000000-24.left_out.notice");
  const auto named = [&](const std::string& n) {
    return takes() / ("qbl-dreamer-daily-v00000000-" + n + ".untaken.notice");
  };
  ASSERT_EQ(::mkfifo(named("fifo").c_str(), 0600), 0);
  write_file(tmp_ / "elsewhere", whole);
  fs::create_symlink(tmp_ / "elsewhere", named("link"));
  write_file(named("nul"), whole.substr(0, 10) + std::string(1, '\0') + whole.substr(10));
  write_file(named("torn"), whole.substr(0, whole.size() / 2));
  write_file(named("huge"), whole + std::string(std::size_t{2} << 20, ' '));
  write_file(named("other"), whole);
  EXPECT_EQ(take_notices().size(), 20u);
}

// A notice that cannot be written (the runtime folder full: here the file size limit, which
// refuses a write as a full disk does) is held in memory: shown all the same, said for /status,
// and written at a later pass once it can be, so the next run has it; seen meanwhile, it goes
// from memory too.
TEST_F(TakeNotices, AreHeldInMemoryUntilTheyCanBeWritten) {
  const std::string a = "qbl-dreamer-daily-v00000000-1", b = "qbl-dreamer-daily-v00000000-2";
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = before;
  full.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  record_take_notice({a, "lost", {}, 0, "its own space was gone", 10});
  record_take_notice({b, "untaken", {}, 0, "full", 11});
  write_held_take_notices();
  const auto shown = kinds();
  const std::string said = unwritten_take_notices();
  EXPECT_EQ(mark_take_notices_seen({{b, "untaken", {}, 0, "", 11}}), 1u);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_THAT(shown, ElementsAre(b + " untaken", a + " lost"));
  EXPECT_THAT(said, ::testing::HasSubstr("2 notice(s) of rounds' takes could not be written"));
  EXPECT_FALSE(fs::exists(takes() / (a + ".lost.notice")));

  write_held_take_notices();  // room again
  EXPECT_EQ(unwritten_take_notices(), "");
  keep_take_notices_in({}, nullptr);  // the service stops; its memory goes
  keep();
  EXPECT_THAT(kinds(), ElementsAre(a + " lost"));
  EXPECT_EQ(take_notices()[0].reason, "its own space was gone");
}

// Told before the service says where notices are kept (a record set aside as the records are
// read back, before anything else starts): written there once it does, and kept across a restart.
TEST_F(TakeNotices, ToldBeforeTheyAreKeptAreWrittenOnceTheyAre) {
  const std::string a = "qbl-dreamer-daily-v00000000-1";
  keep_take_notices_in({}, nullptr);
  record_take_notice({a, "set_aside", {}, 0, "it is not a record", 10});
  keep();
  EXPECT_TRUE(fs::exists(takes() / (a + ".set_aside.notice")));
  keep_take_notices_in({}, nullptr);
  keep();
  EXPECT_THAT(kinds(), ElementsAre(a + " set_aside"));
}

// A record set aside keeps what its round left until the person has seen the notice that says
// so: the record set aside goes with the notice seen, and nothing before.
TEST_F(TakeNotices, ASetAsideRecordGoesOnlyOnceItsNoticeIsSeen) {
  const std::string a = "qbl-dreamer-daily-v00000000-1";
  write_file(takes() / (a + ".json"), "{\"session\": 1}");
  ASSERT_TRUE(set_aside_take_record(takes(), a, "it is not a record"));
  EXPECT_TRUE(has_set_aside_take_record(takes(), a));
  record_take_notice({a, "set_aside", {}, 0, "it is not a record", 10});
  record_take_notice({a, "untaken", {}, 0, "full", 11});
  EXPECT_EQ(mark_take_notices_seen({{a, "untaken", {}, 0, "", 11}}), 1u);
  EXPECT_TRUE(has_set_aside_take_record(takes(), a)) << "a notice of another kind let it go";
  EXPECT_EQ(mark_take_notices_seen({{a, "set_aside", {}, 0, "", 10}}), 1u);
  EXPECT_FALSE(has_set_aside_take_record(takes(), a));
}

}  // namespace
}  // namespace tavrin::services::round_take
