/*
 * Runs the account functions against an in-memory keyring, a scripted local service and folders
 * redirected into a temporary directory. Hand-overs are counted by lambdas instead of being
 * started, and the effects are read back from the logs, the keyring and the service's recorded
 * requests.
 */
#include "desktop/account/account_commands.h"

#include <gtest/gtest.h>

#include "desktop/account/account_test_support.h"
#include "desktop/account/credential.h"
#include "desktop/account/data_session.h"
#include "desktop/account/tokens.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"

namespace tavrin::desktop::account {
namespace {

using namespace testing;
using nlohmann::json;

// Points the app's home, data and vault paths into one temporary directory for the length of a
// test. `dir` is declared first because the other members are built from it, and it is destroyed
// after them.
struct AppFolders {
  TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv vault{"QUOBEL_VAULT", (dir / "vault").string()};
  // Runs after the member initialisers, so the three variables are already in place when the
  // startup vault is cleared.
  AppFolders() { set_startup_vault(std::nullopt); }
  std::filesystem::path port_file() const {
    return *gui_vault_cache_dir(current_vault_dir()) / "daemon.port";
  }
};

TEST(AccountSignOut, ForgetsEverythingEachTimeAndHandsOver) {
  AppFolders app;
  MemoryKeyring keyring;
  ASSERT_TRUE(store_account_credential({"me@example.org", "rt-1"}));
  ASSERT_TRUE(parse_token_reply(json{{"access_token", "at-1"}, {"refresh_token", "rt-1"}}, 0));
  choose_team("ws-1");
  int hand_overs = 0;
  sign_out([&] { ++hand_overs; });
  // The second sign-out finds nothing left to delete and must still log and hand over.
  sign_out([&] { ++hand_overs; });
  EXPECT_EQ(hand_overs, 2);
  EXPECT_TRUE(keyring.items.empty());
  EXPECT_EQ(cached_access_token(), std::nullopt);
  EXPECT_EQ(chosen_team(), std::nullopt);
  const std::string log = read_all(app_log_path());
  // The first and last match differ only when the line occurs at least twice; with one match, or
  // none, both searches return the same value.
  EXPECT_NE(log.find("[account] signed out\n"), log.rfind("[account] signed out\n")) << log;
}

TEST(AccountFavour, SendsTheOppositeAndReadsTheServicesAnswer) {
  AppFolders app;
  EXPECT_EQ(set_favour_asking(true).error().to_string(),
            "the daemon is not running, so that could not be saved");
  struct Case {
    int status;
    std::string text;
    Result<void> want;
  };
  const Case cases[] = {
      {200, R"({"ok":true,"silenced":true})", {}},
      {200, R"({"ok":false})", fail("not saved")},
      {200, R"({"ok":false,"error":""})", fail("")},
      {200, R"({"ok":false,"error":"config is read-only"})", fail("config is read-only")},
      {200, R"({"ok":"yes","error":7})", fail("not saved")},
  };
  // Replies are queued in the order of the calls below: five cases, then text that is not JSON,
  // then a status 500.
  json answers = json::array();
  for (const auto& c : cases) answers.push_back({{"status", c.status}, {"text", c.text}});
  answers.push_back({{"status", 200}, {"text", "no json"}});
  answers.push_back({{"status", 500}, {"text", R"({"ok":false})"}});
  ServiceStandIn service(app.dir, app.port_file(), {{"replies", {{"POST /kovrix/asks/silence", answers}}}});
  // Flipped after each case, so the first post carries `silenced` true and the second false.
  bool asking = false;
  for (const auto& c : cases) {
    auto saved = set_favour_asking(asking);
    if (c.want)
      EXPECT_TRUE(saved) << c.text << ": " << saved.error().to_string();
    else
      EXPECT_EQ(saved.error().to_string(), c.want.error().to_string()) << c.text;
    asking = !asking;
  }
  auto not_json = set_favour_asking(true);
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().is(ErrorKind::malformed)) << not_json.error().to_string();
  // The person reads words; the address and the status are the log's.
  EXPECT_EQ(set_favour_asking(true).error().to_string(), "the service failed without saying why");
  const auto posts = service.posts("/kovrix/asks/silence");
  // Five cases plus the two extra replies; the call made before the service started is not among
  // them.
  ASSERT_EQ(posts.size(), 7u);
  EXPECT_EQ(posts[0], json({{"reason", "user"}, {"silenced", true}}));
  EXPECT_EQ(posts[1], json({{"reason", "user"}, {"silenced", false}}));

  // A port file left by a service that is gone: the client's connection error.
  service.child->stop();
  auto stale = set_favour_asking(true);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(is_connection_failure(stale.error())) << stale.error().to_string();
}

TEST(AccountTeam, RecordsTheChoiceInItsLogAndRefusesWhatIsNoId) {
  AppFolders app;
  int hand_overs = 0;
  // Blank ids, a newline that would forge a log entry, an escape character, and 201 bytes, one
  // over the limit.
  const std::string bads[] = {"", "   ", "ws\n2026-01-01T00:00:00Z forged", "ws\x1b", std::string(201, 'w')};
  for (const std::string& bad : bads) {
    auto refused = choose_account_team(bad, [&] { ++hand_overs; });
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().to_string(), "that is not a team's workspace id");
  }
  EXPECT_EQ(hand_overs, 0);
  ASSERT_TRUE(choose_account_team("ws-7 Bakery", [&] { ++hand_overs; }));
  EXPECT_EQ(hand_overs, 1);
  // The inner space is kept: only blank ids, control characters and excess length are refused.
  EXPECT_EQ(chosen_team(), "ws-7 Bakery");
  const std::string lines = read_all(gui_logs_dir() / "plan-chosen-team.txt");
  // Only the end is compared, because the time in front changes from run to run.
  EXPECT_TRUE(lines.ends_with("Z ws-7 Bakery\n")) << lines;
  // Clears the choice so that it does not outlive this test.
  forget_team();
}

}  // namespace
}  // namespace tavrin::desktop::account
