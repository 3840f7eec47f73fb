/*
 * Checks the route table through its public calls: which handler a method and path reach, what is
 * captured, and what an unknown path or wrong method gives. The fixture registers one small table
 * for each test, with handlers that answer with their own name, so running a match shows which
 * registration was chosen.
 */
#include "daemon/server/router.h"

#include <gtest/gtest.h>

#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {
namespace {

// The coroutine reads `name` from the lambda object it was called on, so the Handler must live
// until the answer is there; here the fixture's router holds it and run waits for the end.
Handler named(std::string name) {
  return [name](std::shared_ptr<DaemonState>, HttpRequest) -> boost::asio::awaitable<HttpResponse> {
    co_return text_response(200, name);
  };
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    router.get("/status", open_to_rounds("a test route"), named("status"));
    router.get("/breadcrumbs/sources", open_to_rounds("a test route"), named("list sources"));
    router.post("/breadcrumbs/sources", open_to_rounds("a test route"), named("add source"));
    router.del("/breadcrumbs/sources/:id", open_to_rounds("a test route"), named("remove source"));
    router.post("/breadcrumbs/sources/:id/remove", open_to_rounds("a test route"), named("remove source"));
    router.get("/life/months/:period", open_to_rounds("a test route"), named("read month"));
    router.put("/life/months/:period", open_to_rounds("a test route"), named("write month"));
    // 512u << 20 is 536870912 bytes (512 MiB), well over the 2 MiB default, so a lost option
    // shows.
    router.post("/transcriptions/record", open_to_rounds("a test route"), named("record"),
                RouteOptions{512u << 20});
    router.get("/photos/:uuid", open_to_rounds("a test route"), named("photo"),
               RouteOptions{kDefaultBodyLimit, true});
  }
  // Only for a found match: in any other the handler is null. The null state is fine because the
  // handlers from `named` ignore their arguments.
  std::string run(const Router::Match& m) {
    return utils::block_on(rt, (*m.handler)(nullptr, HttpRequest{})).body;
  }
  Router router;
  utils::Runtime rt{1};
};

TEST_F(RouterTest, FindsHandlersByExactPathAndMethod) {
  struct Case {
    std::string method, path, handler;
    std::map<std::string, std::string> captures;
  };
  const std::vector<Case> cases = {
      {"GET", "/status", "status", {}},
      {"HEAD", "/status", "status", {}},
      {"GET", "/breadcrumbs/sources", "list sources", {}},
      {"POST", "/breadcrumbs/sources", "add source", {}},
      {"DELETE", "/breadcrumbs/sources/abc", "remove source", {{"id", "abc"}}},
      {"POST", "/breadcrumbs/sources/abc/remove", "remove source", {{"id", "abc"}}},
      {"PUT", "/life/months/2024-05", "write month", {{"period", "2024-05"}}},
      {"GET", "/life/months/2024-05", "read month", {{"period", "2024-05"}}},
      {"GET", "/photos/a%20b", "photo", {{"uuid", "a%20b"}}},
  };
  for (const auto& c : cases) {
    auto m = router.match(c.method, c.path);
    // ASSERT rather than EXPECT, as run would follow a null handler.
    ASSERT_EQ(m.kind, Router::Match::Kind::found) << c.method << " " << c.path;
    EXPECT_EQ(run(m), c.handler) << c.method << " " << c.path;
    EXPECT_EQ(m.captures, c.captures) << c.method << " " << c.path;
  }
  // Nine registrations make seven paths: GET and POST share "/breadcrumbs/sources", GET and PUT
  // share "/life/months/:period".
  EXPECT_EQ(router.path_count(), 7u);
}

TEST_F(RouterTest, UnknownPathsAndWrongMethods) {
  // Each misses for its own reason: a trailing slash and letter case count, "" splits into no
  // segments, "//remove" would need an empty id, and "/life/months" is one segment short.
  for (const char* path : {"/status/", "/Status", "/", "", "/breadcrumbs/sources//remove", "/life/months"}) {
    EXPECT_EQ(router.match("GET", path).kind, Router::Match::Kind::not_found) << path;
  }
  // The third text is the allow list. HEAD appears only beside GET, so HEAD on the POST-only
  // record path is a wrong method too.
  const std::vector<std::tuple<std::string, std::string, std::string>> wrong = {
      {"POST", "/status", "GET,HEAD"},
      {"PUT", "/breadcrumbs/sources", "GET,HEAD,POST"},
      {"GET", "/breadcrumbs/sources/x/remove", "POST"},
      {"DELETE", "/life/months/2024-05", "GET,HEAD,PUT"},
      {"HEAD", "/transcriptions/record", "POST"},
  };
  for (const auto& [method, path, allow] : wrong) {
    auto m = router.match(method, path);
    ASSERT_EQ(m.kind, Router::Match::Kind::wrong_method) << method << " " << path;
    EXPECT_EQ(m.allow, allow) << method << " " << path;
  }
}

TEST_F(RouterTest, RouteOptionsFollowTheMethod) {
  EXPECT_EQ(router.match("POST", "/transcriptions/record").options.body_limit, 512u << 20);
  // A route registered without options gets the default limit, untouched by its neighbour's larger
  // one.
  EXPECT_EQ(router.match("POST", "/breadcrumbs/sources").options.body_limit, kDefaultBodyLimit);
  EXPECT_TRUE(router.match("GET", "/photos/x").options.plugin_origin);
  EXPECT_FALSE(router.match("GET", "/status").options.plugin_origin);
}

}  // namespace
}  // namespace tavrin::daemon::server
