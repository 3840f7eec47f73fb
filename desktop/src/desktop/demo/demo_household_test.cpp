/*
 * Pins down how the demo is recognised, offered and provisioned, from comparing build stamps to
 * opening the new vault. The provisioning test runs the real provision_demo against a fixture
 * whose callbacks stand in for the service and the window opener, then looks at the reply, the
 * recorded requests and the opened folders. Vaults and records are made in a scratch directory
 * that XDG_DATA_HOME is pointed into, which has to happen before a record is written.
 */
#include "desktop/demo/demo_household.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/demo_households.h"
#include "desktop/app_log.h"
#include "desktop/command_test_support.h"
#include "desktop/demo/build_stamp.h"
#include "desktop/demo/demo_commands.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

const decisions::UiLocale kEnglish{"en", std::nullopt};

// An ofstream does not create folders, so the parents come first. The temporary stream closes at
// the end of its statement, so the file is complete when this returns.
void write_demo_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The rows close in on this build's stamp from both sides: 2026.11.06.1604 is older,
// 2026.11.06.1605 is not. A stamp that stops early is older than a longer one it begins, so
// 2026.11.06 counts as older, while a stamp that cannot be read, or none, counts as not older.
TEST(BuildStamp, ComparesWithThisBuild) {
  struct Case {
    std::optional<std::string_view> build;
    bool older;
  };
  const Case cases[] = {
      {"2026.11.06", true},
      {"2026.11.06.1604", true},
      {"2025.12.31.2359", true},
      {" 2026.11.06.1604\n", true},
      {"+2026.11.06.1604", true},
      {"2026.11.06.1605", false},
      {"2026.11.06.1605.0", false},
      {"2026.11.6.1605", false},
      {"2026.12", false},
      {"2026.11.07", false},
      {"2026.11.06.1605.1", false},
      {"2026.11.06.1605-beta", false},
      {"2026..11", false},
      {"++2026.1", false},
      {"-2026.1", false},
      {"2026.+", false},
      {"99999999999999999999.1", false},
      {"next", false},
      {"", false},
      {"   ", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_older_than_this_build(c.build), c.older) << c.build.value_or("(none)");
  // Outer spaces and one plus sign are dropped, and leading zeros do not matter, so "02" reads as
  // 2.
  EXPECT_EQ(parse_dotted_version(" +1.02.3 "), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(parse_dotted_version("18446744073709551615"),
            (std::vector<std::uint64_t>{18446744073709551615ULL}));
  // One above the largest 64-bit value has to be refused; wrapped around it would read as 0.
  EXPECT_EQ(parse_dotted_version("18446744073709551616"), std::nullopt);
}

// Compares a vault recorded by the client library with one that merely contains a marker file, an
// empty folder and a path that does not exist. Only the first may count as the demo.
TEST(DemoHousehold, OnlyTheProvisioningsRecordMarksIt) {
  TempDir scratch;
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  const fs::path marked = scratch.path() / "marked", folder = scratch.path() / "folder",
                 bare = scratch.path() / "bare";
  // The provisioning's record marks a vault; a marker in a vault (a round can write it) does not.
  fs::create_directories(marked);
  ASSERT_TRUE(client::record_demo_household(marked));
  write_demo_file(folder / ".quobel/demo-household", "");
  fs::create_directories(bare);
  EXPECT_TRUE(gui_vault_has_demo_household(marked));
  EXPECT_FALSE(gui_vault_has_demo_household(folder));
  EXPECT_FALSE(gui_vault_has_demo_household(bare));
  EXPECT_FALSE(gui_vault_has_demo_household(scratch.path() / "missing"));

  ScopedEnv vault_env{"QUOBEL_VAULT", marked.string()};
  EXPECT_EQ(demo_household_vault(), marked);
  // Replaces the value set just above while both guards are alive. The second lookup must give
  // none, which shows that the answer for the first vault was not kept.
  ScopedEnv other_env{"QUOBEL_VAULT", folder.string()};
  EXPECT_EQ(demo_household_vault(), std::nullopt);
}

// The two texts share one sentence but get their full stop differently: the fixed reason carries
// its own, while "no route" has it appended.
TEST(DemoHousehold, FailureTexts) {
  EXPECT_EQ(demo_not_household_text(kEnglish),
            "Couldn't open the made-up household: the folder it named is not the made-up household. Your own "
            "money is "
            "untouched.");
  EXPECT_EQ(demo_failed_text(std::nullopt, kEnglish), std::nullopt);
  EXPECT_EQ(demo_failed_text("no route", kEnglish),
            "Couldn't open the made-up household: no route. Your own money is untouched.");
}

// The two offers go through the command with its JSON arguments; the refusals call demo_offer_json
// directly, so that the error kind can be compared as well.
TEST(DemoOffer, PlacementsAndRefusal) {
  EXPECT_EQ(
      testing::call_app_command("demo_offer", R"({"placement":"first_run"})"),
      (Answer{
          true,
          R"({"question":"No business set up yet? I can put a made-up company's months in here — )"
          R"(invented books, their own set, nothing of yours touched.","reassurance":null,"accept":"Show me",)"
          R"("decline":"No thanks","prominent":false,"declinable":true})"}));
  EXPECT_EQ(
      testing::call_app_command("demo_offer", R"({"placement":"empty_books"})"),
      (Answer{true,
              R"({"question":"No business set up yet, or just want to see how it goes? I can put a made-up )"
              R"(company's months in here.","reassurance":"They arrive as their own set of books, invented. )"
              R"(Nothing of yours is touched.","accept":"Show me","decline":"No thanks","prominent":true,)"
              R"("declinable":false})"}));
  // Placements match by exact case, so "First_run" is refused. The next line shows that a quote
  // inside the name comes back escaped in the message.
  EXPECT_EQ(demo_offer_json("First_run"), fail(ErrorKind::invalid_input, R"(unknown placement "First_run")"));
  EXPECT_EQ(demo_offer_json("a\"b"), fail(ErrorKind::invalid_input, R"(unknown placement "a\"b")"));
}

// A service stand-in that answers one text and records what it was sent; the window opener
// records the folder.
struct ProvisionFixture {
  TempDir scratch;
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  fs::path demo = scratch.path() / "Quobel Demo";
  Result<std::string> answer;
  // Success unless a test sets a failure, so the first run gets as far as opening the window.
  Result<void> opens;
  std::vector<std::string> bodies, opened;
  // The callbacks hold `this`, so the fixture must outlive the steps. They read `answer` and
  // `opens` when called, so a test can change either one between runs.
  DemoProvisionSteps steps() {
    return {std::uint16_t{4100},
            [this](std::uint16_t, std::string_view body) {
              bodies.emplace_back(body);
              return answer;
            },
            [this](const std::string& vault) {
              opened.push_back(vault);
              return opens;
            }};
  }
};

// Starts with the one path that opens a window, then changes one thing at a time: the service's
// reply, the opener's result and the port. Each failure must keep the same lead and the same
// closing sentence around its reason.
TEST(ProvisionDemo, OpensOnlyAMarkedFolderTheServiceVouchedFor) {
  ProvisionFixture f;
  ASSERT_TRUE(client::record_demo_household(f.demo));
  // dump() gives the path as a quoted and escaped JSON string, ready to be spliced into the
  // replies below.
  const std::string vault = nlohmann::json(f.demo.string()).dump();
  f.answer = R"({"ok":true,"vault":)" + vault + R"(,"fetched":3})";
  // The reply comes back whole, including `fetched`, which plays no part in opening the vault.
  EXPECT_EQ(provision_demo(f.steps()), R"({"ok":true,"vault":)" + vault + R"(,"fetched":3})");
  EXPECT_EQ(f.bodies, std::vector<std::string>{R"({"photos":false})"});
  EXPECT_EQ(f.opened, std::vector<std::string>{f.demo.string()});
  EXPECT_THAT(testing::read_all(app_log_path()),
              HasSubstr("[demo] opened the made-up month in its own window"));

  const std::string unaffected = " Your own books are unaffected.";
  const std::string lead = "Couldn't set the demo up: ";
  const fs::path unmarked = f.scratch.path() / "Books";
  fs::create_directories(unmarked / ".quobel");
  struct Case {
    Result<std::string> answer;
    std::string why;
    ErrorKind kind = ErrorKind::other;
  };
  // Only a boolean true counts as `ok`: the text "true" and a reply that is a list both end as a
  // refusal without a reason. Once `ok` holds, the folder decides, and an unmarked one, a missing
  // one and a bare relative name are all refused as invalid input. A reason from the service gets
  // a full stop appended whatever it ends in.
  const Case cases[] = {
      {fail(ErrorKind::server_error, "http://127.0.0.1:4100/demo/provision: status code 502"),
       "http://127.0.0.1:4100/demo/provision: status code 502.", ErrorKind::server_error},
      {R"({"ok":false})", "the daemon did not say why."},
      {R"({"ok":false,"why":"the host is down."})", "the host is down.."},
      {R"({"ok":"true","vault":)" + vault + "}", "the daemon did not say why."},
      {R"([true])", "the daemon did not say why."},
      {R"({"ok":true,"vault":)" + nlohmann::json(unmarked.string()).dump() + "}",
       std::string(kDemoNotHouseholdWhy), ErrorKind::invalid_input},
      {R"({"ok":true})", std::string(kDemoNotHouseholdWhy), ErrorKind::invalid_input},
      {R"({"ok":true,"vault":"Quobel Demo"})", std::string(kDemoNotHouseholdWhy), ErrorKind::invalid_input},
  };
  for (const Case& c : cases) {
    // Emptied for each case, because the successful run above has already recorded a folder.
    f.opened.clear();
    f.answer = c.answer;
    EXPECT_EQ(provision_demo(f.steps()), fail(c.kind, lead + c.why + unaffected)) << c.why;
    EXPECT_TRUE(f.opened.empty()) << c.why;
  }

  // Only the start and the end are compared, since the middle is the JSON reader's own description
  // of the fault.
  f.answer = "not json";
  auto unreadable = provision_demo(f.steps());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().to_string().starts_with(lead + "unreadable reply: "))
      << unreadable.error().to_string();
  EXPECT_TRUE(unreadable.error().to_string().ends_with("." + unaffected)) << unreadable.error().to_string();

  // This reply names the marked vault and says `ok`, so the failure can come only from the opener.
  f.answer = R"({"ok":true,"vault":)" + vault + "}";
  f.opens = fail(std::string("could not open a window"));
  EXPECT_EQ(provision_demo(f.steps()), fail(lead + "could not open a window." + unaffected));

  DemoProvisionSteps no_port = f.steps();
  no_port.port.reset();
  // Cleared so that the last check speaks of this run alone: without a port the command must fail
  // before it posts anything.
  f.bodies.clear();
  EXPECT_EQ(provision_demo(no_port),
            fail(ErrorKind::unavailable, lead + "the daemon is not running yet." + unaffected));
  EXPECT_TRUE(f.bodies.empty());
}

}  // namespace
}  // namespace tavrin::desktop
