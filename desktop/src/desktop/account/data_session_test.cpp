#include "desktop/account/data_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "desktop/account/account_test_support.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop::account {
namespace {

using nlohmann::json;
using namespace testing;

// This is 2027-01-15T08:00:00Z, so kRunNow + 300 reads 08:05:00 and kRunNow + 3600 reads 09:00:00
// in the `expires_at` texts expected below.
constexpr std::int64_t kRunNow = 1'800'000'000;

// One run's world: what the service answers, what is stored and cached, and what went out.
struct World {
  // The defaults describe a signed-in account whose service holds a session and asks for nothing.
  // With an empty cache that still leads to one refresh and one post of "at-new", so a test
  // changes just the part it is about.
  Result<std::string> status =
      R"({"ok":true,"reads_company_db":true,"has_session":true,"wants_refresh":false})";
  std::optional<AccountCredential> credential = AccountCredential{"me@example.org", "rt-1"};
  std::optional<AuthProject> project = AuthProject{"https://auth.example.org", "key"};
  Result<AccountTokens> refreshed = AccountTokens{"at-new", "rt-2", kRunNow + 3600};
  Result<std::string> post_outcome = std::string(R"({"ok":true})");
  bool log_allowed = true;

  std::vector<std::pair<std::string, std::string>> posts;
  int refreshes = 0;
  std::vector<std::string> logs;

  // The lambdas hold `this`, so the World must outlive the steps. They read its members when
  // called, which lets a test change an answer between two runs.
  HandOverSteps steps() {
    HandOverSteps s;
    s.get = [this](std::string_view path) {
      EXPECT_EQ(path, "/naf/data-session");
      return status;
    };
    s.post = [this](std::string_view path, std::string_view body) {
      posts.emplace_back(path, body);
      return post_outcome;
    };
    s.credential = [this] { return credential; };
    s.project = [this] { return project; };
    s.refresh = [this](const AuthProject&, const AccountCredential& c) {
      EXPECT_EQ(c, *credential);
      ++refreshes;
      // parse_token_reply is called for its effect on the cache: after a refresh the cache holds
      // the new token. The reply names no expiry, so this cached copy counts as one of unknown
      // expiry and a later run in the same test refreshes again.
      if (refreshed)
        (void)parse_token_reply(json{{"access_token", refreshed->access_token}, {"refresh_token", "r"}},
                                kRunNow);
      return refreshed;
    };
    s.now = [] { return kRunNow; };
    s.log = [this](std::string_view m) { logs.emplace_back(m); };
    // Just the success line may pass through the throttle. A failure text sent this way would
    // break the second check, which is how the tests hold failures to being logged on every run.
    s.log_allows = [this](std::string_view key, std::string_view text) {
      EXPECT_EQ(key, "data-session");
      EXPECT_EQ(text, "handed the session to the daemon");
      return log_allowed;
    };
    return s;
  }
  void run() { hand_data_session(steps()); }
};

std::string status_json(bool reads, bool has, bool wants) {
  return json{{"ok", true}, {"reads_company_db", reads}, {"has_session", has}, {"wants_refresh", wants}}
      .dump();
}

// Fills the process-wide cache by parsing a reply, the way a real token gets there. Without a
// value the reply has no `expires_at`, and the token is cached with an unknown expiry.
void cache(std::optional<std::int64_t> expires_at) {
  json reply{{"access_token", "at-cached"}, {"refresh_token", "r"}};
  if (expires_at) reply["expires_at"] = *expires_at;
  ASSERT_TRUE(parse_token_reply(reply, kRunNow));
}

TEST(DataSession, DecidesFromWhatTheServiceHoldsAndWhatIsCached) {
  struct Case {
    const char* what;
    std::string status;
    bool signed_in;
    // The inner optional is the expiry: an outer value holding an empty inner one means a cached
    // token of unknown expiry. That is why the case below spells out std::optional<std::int64_t>()
    // where a plain std::nullopt would mean no cached token.
    std::optional<std::optional<std::int64_t>> cached;  // none: an empty cache
    int refreshes;
    std::vector<json> posts;
  };
  // Bodies are compared as parsed JSON, so key order is free but an extra key, such as a
  // `workspace_id` left from a chosen team, fails the case.
  const json fresh_post{{"access_token", "at-cached"}, {"expires_at", "2027-01-15T08:05:00Z"}};
  const json new_post{{"access_token", "at-new"}, {"expires_at", "2027-01-15T09:00:00Z"}};
  // The pair at 300 and 299 seconds pins the border: a token with exactly 300 seconds left is
  // still fresh, one with 299 is refreshed. `wants_refresh` overrides freshness, and a flag counts
  // only when it is the JSON value true, so "true" and 1 lead to nothing.
  const Case cases[] = {
      {"not reading the database", status_json(false, true, true), true, kRunNow + 3600, 0, {}},
      {"signed out, service holds one",
       status_json(true, true, false),
       false,
       std::nullopt,
       0,
       {json{{"signed_out", true}}}},
      {"signed out, service holds none", status_json(true, false, false), false, std::nullopt, 0, {}},
      {"fresh for 300 s", status_json(true, true, false), true, kRunNow + 300, 0, {}},
      {"fresh for 299 s", status_json(true, true, false), true, kRunNow + 299, 1, {new_post}},
      {"service asks although fresh", status_json(true, true, true), true, kRunNow + 300, 1, {new_post}},
      {"service holds none, cached is fresh",
       status_json(true, false, false),
       true,
       kRunNow + 300,
       0,
       {fresh_post}},
      {"empty cache after start", status_json(true, true, false), true, std::nullopt, 1, {new_post}},
      {"unknown expiry is never reused",
       status_json(true, false, false),
       true,
       std::optional<std::int64_t>(),
       1,
       {new_post}},
      {"flags that are not true booleans",
       R"({"reads_company_db":"true","has_session":1})",
       true,
       kRunNow + 300,
       0,
       {}},
      {"a reply that is no object", "[true,true,true]", true, kRunNow + 300, 0, {}},
  };
  for (const auto& c : cases) {
    // A refresh in the case before leaves "at-new" in the cache, so it is emptied before this case
    // sets up its own token.
    clear_access_token_cache();
    if (c.cached) cache(*c.cached);
    World w;
    w.status = c.status;
    if (!c.signed_in) w.credential.reset();
    w.run();
    EXPECT_EQ(w.refreshes, c.refreshes) << c.what;
    std::vector<json> posted;
    for (auto& [path, body] : w.posts) {
      EXPECT_EQ(path, "/naf/data-session");
      posted.push_back(json::parse(body));
    }
    EXPECT_EQ(posted, c.posts) << c.what;
    // A `signed_out` post is expected to leave no log line; only a token that was taken is
    // reported.
    const bool handed = !c.posts.empty() && c.signed_in;
    EXPECT_EQ(w.logs, handed ? std::vector<std::string>{"handed the session to the daemon"}
                             : std::vector<std::string>{})
        << c.what;
  }
}

TEST(DataSession, SaysWhatWentWrongAndNothingWhenTheServiceIsAway) {
  clear_access_token_cache();
  // Both runs are signed in with an empty cache, which would call for a refresh if the status were
  // readable. None happens, so an unreadable status ends the run before a refresh token is spent.
  World away;
  away.status = fail(ErrorKind::unavailable, "no daemon port file");
  away.run();
  World garbled;
  garbled.status = std::string("<html>");
  garbled.run();
  for (World* w : {&away, &garbled}) {
    EXPECT_TRUE(w->posts.empty());
    EXPECT_EQ(w->refreshes, 0);
    EXPECT_TRUE(w->logs.empty());
  }

  // A refresh token the sign-in service no longer takes: logged on every run that needs a token.
  World rejected;
  rejected.refreshed = fail(ErrorKind::invalid_input, "Invalid Refresh Token: Refresh Token Not Found");
  rejected.run();
  rejected.run();
  EXPECT_TRUE(rejected.posts.empty());
  EXPECT_EQ(
      rejected.logs,
      std::vector<std::string>(
          2, "data session: could not refresh the token: Invalid Refresh Token: Refresh Token Not Found"));

  World refused;
  // Here the refresh succeeds and the post fails, so the only line is the failure and the success
  // line must not follow it.
  refused.post_outcome =
      fail(ErrorKind::server_error, "http://127.0.0.1:9/naf/data-session: status code 500");
  refused.run();
  EXPECT_EQ(refused.logs, std::vector<std::string>{"data session: the daemon did not take it: "
                                                   "http://127.0.0.1:9/naf/data-session: status code 500"});

  // No project: nothing refreshed, nothing said.
  World projectless;
  projectless.project.reset();
  projectless.run();
  EXPECT_EQ(projectless.refreshes, 0);
  EXPECT_TRUE(projectless.posts.empty() && projectless.logs.empty());

  // The success line is the throttle's to allow; an unknown expiry leaves `expires_at` out.
  World quiet;
  quiet.log_allowed = false;
  quiet.refreshed = AccountTokens{"at-new", "rt-2", std::nullopt};
  quiet.run();
  ASSERT_EQ(quiet.posts.size(), 1u);
  EXPECT_EQ(json::parse(quiet.posts[0].second), json({{"access_token", "at-new"}}));
  EXPECT_TRUE(quiet.logs.empty());
}

// The service holds a session and the cached token has an hour left, so nothing but the choice can
// cause the first post. The second run posts nothing because the choice has been delivered, and
// zero refreshes show that the cached token carried it.
TEST(DataSession, AChosenTeamGoesWithTheNextTokenOnce) {
  clear_access_token_cache();
  cache(kRunNow + 3600);
  choose_team("ws-42");
  World w;
  w.run();
  w.run();
  ASSERT_EQ(w.posts.size(), 1u);
  EXPECT_EQ(json::parse(w.posts[0].second)["workspace_id"], "ws-42");
  EXPECT_EQ(w.refreshes, 0);
  forget_team();
  EXPECT_EQ(chosen_team(), std::nullopt);
  w.run();
  EXPECT_EQ(w.posts.size(), 1u);
}

// The application's own steps against the scripted service and the sign-in stand-in: a run that
// overlaps another waits for it, so the pair refreshes and hands over once.
TEST(DataSession, OverlappingRunsRefreshAndPostOnce) {
  // The home, data and vault locations are moved into the temporary directory first, because the
  // port file's path and the app log read below are worked out from them.
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  ScopedEnv vault("QUOBEL_VAULT", (dir / "vault").string());
  set_startup_vault(std::nullopt);
  MemoryKeyring keyring;
  AuthStandIn auth(dir, {{"refresh_tokens", {"rt-0"}}});
  ScopedEnv auth_url("QUOBEL_AUTH_URL", auth.url);
  ASSERT_TRUE(store_account_credential({"me@example.org", "rt-0"}));
  clear_access_token_cache();
  ServiceStandIn service(dir, *gui_vault_cache_dir(current_vault_dir()) / "daemon.port",
                         {{"data_session", {{"reads_company_db", true}}}});

  std::thread a(hand_data_session_to_daemon), b(hand_data_session_to_daemon);
  a.join();
  b.join();
  // The run that gets the lock second finds the service holding a session and a fresh token in the
  // cache, so it has nothing to do. Were the two interleaved, both could see an empty cache and
  // spend the same refresh token.
  EXPECT_EQ(auth.requests().size(), 1u);
  const auto posts = service.posts("/naf/data-session");
  ASSERT_EQ(posts.size(), 1u);
  const std::string access_token = cached_access_token()->access_token;
  EXPECT_EQ(posts[0]["access_token"], access_token);
  EXPECT_TRUE(posts[0].contains("expires_at"));

  // Signed out: the service is told until it holds nothing.
  delete_account_credential();
  hand_data_session_to_daemon();
  hand_data_session_to_daemon();
  const auto after = service.posts("/naf/data-session");
  // Two posts in all: the token from before and one `signed_out`. The second run after the
  // sign-out finds that the service holds nothing and adds none.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], json({{"signed_out", true}}));
  EXPECT_EQ(auth.requests().size(), 1u);

  // Neither token reached the app log.
  const std::string log = desktop::testing::read_all(app_log_path());
  EXPECT_THAT(log, HasSubstr("[account] handed the session to the daemon")) << log;
  EXPECT_THAT(log, Not(HasSubstr(access_token))) << log;
  EXPECT_THAT(log, Not(HasSubstr("rt-"))) << log;
}

}  // namespace
}  // namespace tavrin::desktop::account
