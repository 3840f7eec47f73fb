#include "money/money_demo.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/demo_households.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/demo/demo_commands.h"
#include "desktop/test_support.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const decisions::UiLocale kDemoEn{"en", std::nullopt};

std::string demo_failed_sentence(std::string_view why) {
  return "Couldn't open the made-up household: " + std::string(why) + " Your own money is untouched.";
}

TEST(MoneyDemo, OfferByPlacement) {
  const auto first = money_demo_offer("first_run", std::nullopt, [] { return true; });
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["available"], true);
  EXPECT_EQ((*first)["declinable"], true);
  EXPECT_EQ((*first)["prominent"], false);
  EXPECT_EQ((*first)["reassurance"], nullptr);
  EXPECT_EQ((*first)["question"],
            "Just want to look around first? I can open a made-up household instead: invented money, kept "
            "apart from yours.");
  const auto empty = money_demo_offer("empty_home", "en", [] { return false; });
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)["available"], false);
  EXPECT_EQ((*empty)["declinable"], false);
  EXPECT_EQ((*empty)["fetching"], "Fetching the made-up household…");
  EXPECT_EQ(
      (*empty)["reassurance"],
      "A year of invented money, read and reported: no bank, no sign-in, and kept apart from your own.");
  EXPECT_EQ(testing::call_app_command("money_demo_offer", R"({"placement":"First_run"})"),
            (testing::Answer{false, "unknown placement First_run"}));
  // With no service to ask, nothing says the household can open.
  testing::TempDir scratch;
  testing::ScopedEnv data("XDG_DATA_HOME", (scratch.path() / "data").string());
  testing::ScopedEnv vault_env("QUOBEL_VAULT", (scratch.path() / "vault").string());
  set_startup_vault(std::nullopt);
  EXPECT_FALSE(demo_household_can_open());
}

TEST(MoneyDemo, OpenReasons) {
  testing::TempDir scratch;
  const fs::path demo = scratch.path() / "demo";
  fs::create_directories(demo / ".quobel");
  testing::ScopedEnv data{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ASSERT_TRUE(client::record_demo_household(demo));
  const fs::path plain = scratch.path() / "plain";
  fs::create_directories(plain / ".quobel");

  struct Case {
    const char* name;
    std::string reply;
    Result<std::string> want;  // the vault opened, or the failure
  };
  const std::string demo_reply = json{{"ok", true}, {"vault", demo.string()}, {"seeded", 3}}.dump();
  const Case cases[] = {
      {"the demo", demo_reply, demo.string()},
      {"not the demo", json{{"ok", true}, {"vault", plain.string()}}.dump(),
       fail(ErrorKind::invalid_input,
            demo_failed_sentence("the folder it named is not the made-up household."))},
      {"no vault", R"({"ok":true})",
       fail(ErrorKind::invalid_input,
            demo_failed_sentence("the folder it named is not the made-up household."))},
      {"dots", R"({"ok":false,"why":"no network..."})", fail(demo_failed_sentence("no network."))},
      {"no why", R"({"ok":false})", fail(demo_failed_sentence("the helper did not say why."))},
      {"a number", "3", fail(demo_failed_sentence("the helper did not say why."))},
      {"an array", R"(["ok"])", fail(demo_failed_sentence("the helper did not say why."))},
      {"ok as text", R"({"ok":"true","why":"odd"})", fail(demo_failed_sentence("odd."))},
  };
  for (const Case& c : cases) {
    std::string opened;
    DemoOpenSteps steps{[] { return std::optional<std::uint16_t>(4242); },
                        [&](std::uint16_t port, std::string_view body) -> Result<std::string> {
                          EXPECT_EQ(port, 4242);
                          EXPECT_EQ(body, "{}");
                          return c.reply;
                        },
                        [&](const std::string& vault) -> Result<void> {
                          opened = vault;
                          return {};
                        },
                        [](std::chrono::milliseconds) {}};
    const auto result = money_demo_open(steps, kDemoEn);
    if (c.want) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().to_string();
      EXPECT_EQ(*result, json::parse(c.reply)) << c.name;
      EXPECT_EQ(opened, *c.want) << c.name;
    } else {
      EXPECT_EQ(result, fail(c.want.error())) << c.name;
      EXPECT_EQ(opened, "") << c.name;
    }
  }
}

TEST(MoneyDemo, OpenWaitsForThePortFileThenGivesUp) {
  int reads = 0, sleeps = 0;
  DemoOpenSteps steps{[&] {
                        ++reads;
                        return std::optional<std::uint16_t>();
                      },
                      [](std::uint16_t, std::string_view) -> Result<std::string> {
                        ADD_FAILURE() << "posted without a port";
                        return "";
                      },
                      [](const std::string&) -> Result<void> { return {}; },
                      [&](std::chrono::milliseconds d) {
                        EXPECT_EQ(d, std::chrono::milliseconds(500));
                        ++sleeps;
                      }};
  EXPECT_EQ(money_demo_open(steps, kDemoEn),
            fail(ErrorKind::unavailable, demo_failed_sentence("the background helper is not running yet.")));
  EXPECT_EQ(reads, 41);
  EXPECT_EQ(sleeps, 40);

  // A service that answers on the third read; its transport failure and an unreadable reply.
  reads = 0;
  steps.port = [&] { return ++reads < 3 ? std::optional<std::uint16_t>() : std::optional<std::uint16_t>(1); };
  steps.post = [](std::uint16_t, std::string_view) -> Result<std::string> {
    return fail(ErrorKind::timed_out, "http://127.0.0.1:1/demo/provision: timed out");
  };
  EXPECT_EQ(
      money_demo_open(steps, kDemoEn),
      fail(ErrorKind::timed_out, demo_failed_sentence("http://127.0.0.1:1/demo/provision: timed out.")));
  EXPECT_EQ(reads, 3);
  steps.post = [](std::uint16_t, std::string_view) -> Result<std::string> { return "{oops"; };
  const auto unreadable = money_demo_open(steps, kDemoEn);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(
      unreadable.error().to_string().starts_with("Couldn't open the made-up household: unreadable reply: "))
      << unreadable.error().to_string();
}

// The service refuses with an error status and its reason in the body (409 without a home folder,
// 502 when the dataset cannot be had): the person reads that reason, not the status code.
TEST(MoneyDemo, OpenGivesTheServicesReasonOfARefusal) {
  constexpr std::string_view kRefusing = R"(
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
body = b'{"ok":false,"why":"the dataset host could not be reached"}'
while True:
    c, _ = s.accept()
    c.recv(65536)
    c.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
    c.close()
)";
  testing::TestChild server({"/usr/bin/python3", "-c", std::string(kRefusing)}, true);
  const auto port = static_cast<std::uint16_t>(std::stoi(server.first_line));
  DemoOpenSteps steps{[&] { return std::optional<std::uint16_t>(port); }, demo_provision_post,
                      [](const std::string&) -> Result<void> {
                        ADD_FAILURE() << "opened a window for a refusal";
                        return {};
                      },
                      [](std::chrono::milliseconds) {}};
  EXPECT_EQ(money_demo_open(steps, kDemoEn),
            fail(demo_failed_sentence("the dataset host could not be reached.")));
  server.stop();
}

}  // namespace
}  // namespace tavrin::desktop::money
