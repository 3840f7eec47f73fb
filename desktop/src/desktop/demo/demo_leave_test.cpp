/*
 * Checks that leaving the demo closes only a window that really serves it. A fixture sets up a
 * person's own vault and a demo vault in a scratch directory, and its callbacks write each raise
 * and quit into one list, so the tests can compare both what happened and in which order. The
 * configuration reader is tested by itself, and the last test goes through the page command with a
 * recording shell.
 */
#include "desktop/demo/demo_leave.h"

#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/demo_households.h"
#include "desktop/app_log.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

void write_leave_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// `identities` is pasted in as raw JSON, so a test can also pass something that is not a list.
std::string config_with(const std::string& identities) {
  return R"({"active_identity_id":"hale-household","identities":)" + identities + "}";
}
// The delimiter `j` is needed because the display name ends in a bracket followed by a quote,
// which would end a plain raw string early.
const std::string kHousehold = R"j([{"id":"hale-household","display_name":"The Hale household (made up)"}])j";

// A person's default vault and a provisioned demo vault; what leaving did, in order.
struct LeaveFixture {
  TempDir scratch;
  // Members are initialised in the order they are declared, so `scratch` has to stand above
  // everything that uses its path.
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  fs::path own = scratch.path() / "Quobel";
  fs::path demo = scratch.path() / "Quobel Demo";
  std::vector<VaultWindowRecord> registry;
  std::vector<std::string> done;

  LeaveFixture() {
    fs::create_directories(own / ".quobel");
    make_demo(demo, kHousehold);
  }
  // ASSERT_TRUE returns from the function it stands in, which must return void, so it could not
  // stand in the constructor. If it fails, only this helper stops; the test is marked as failed
  // and goes on.
  static void make_demo(const fs::path& vault, const std::string& identities) {
    ASSERT_TRUE(client::record_demo_household(vault));
    write_leave_file(vault / ".quobel/config.json", config_with(identities));
  }
  // Only the chosen vault varies between calls; the default is `own` each time. The callbacks
  // refer to the fixture, so a registry changed later is seen as well.
  DemoLeaveSteps steps(std::optional<fs::path> chosen) {
    return {std::move(chosen), own, [this] { return registry; },
            [this](const VaultWindowRecord& r) { done.push_back("raise " + std::to_string(r.pid)); },
            [this] { done.push_back("quit"); }};
  }
  std::string log() const { return testing::read_all(app_log_path()); }
};

const std::string kLeaveLine = "leaving the made-up household; its window closes";

// Each case breaks at least one condition of leaving: a vault was chosen, it is not the default
// one, it is recorded as the demo, and its configuration names nothing but demo identities.
TEST(DemoLeave, RefusesEveryWindowButTheDemoCopy) {
  LeaveFixture f;
  // The person's own vault carrying the marker and the demo's configuration.
  LeaveFixture::make_demo(f.own, kHousehold);
  const fs::path ordinary = f.scratch.path() / "Books", planted = f.scratch.path() / "Planted",
                 mixed = f.scratch.path() / "Mixed", folder_marker = f.scratch.path() / "FolderMarker",
                 unconfigured = f.scratch.path() / "Unconfigured", link = f.scratch.path() / "Link";
  fs::create_directories(ordinary / ".quobel");
  LeaveFixture::make_demo(planted, R"([{"id":"robin"}])");
  LeaveFixture::make_demo(mixed, R"([{"id":"hale-household"},{"id":"robin"}])");
  // This configuration would pass, but the vault was not recorded by the provisioning; what lies
  // inside the vault must not make up for that.
  write_leave_file(folder_marker / ".quobel/config.json", config_with(kHousehold));
  fs::create_directories(folder_marker / ".quobel/demo-household");
  write_leave_file(unconfigured / ".quobel/demo-household", "");
  // The link has another path but leads to the default vault, so comparing the paths as text would
  // not be enough.
  fs::create_directory_symlink(f.own, link);
  // A primary window is registered, so a case that wrongly got through would show up as a raise
  // and not just as a quit.
  f.registry = {{f.own.string(), 7, 0x400001, true, std::nullopt}};

  struct Case {
    const char* what;
    std::optional<fs::path> chosen;
  };
  const Case cases[] = {
      {"the primary copy on a marked default vault", std::nullopt},
      {"--vault naming the marked default vault", f.own},
      {"--vault naming it with a trailing slash", fs::path(f.own.string() + "/")},
      {"--vault naming a link to it", link},
      {"an ordinary vault window", ordinary},
      {"a marker beside another identity", planted},
      {"the demo identity beside another", mixed},
      {"a folder named like the marker", folder_marker},
      {"a marker without a configuration", unconfigured},
      {"a vault that is not there", f.scratch.path() / "missing"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(leave_demo_household(f.steps(c.chosen)),
              fail(ErrorKind::invalid_input, std::string(kNotDemoWindowText)))
        << c.what;
  // One check after the loop is enough, because the list is not cleared between cases.
  EXPECT_TRUE(f.done.empty());
  EXPECT_THAT(f.log(), Not(HasSubstr(kLeaveLine)));
}

TEST(DemoLeave, BringsThePrimaryForwardThenQuits) {
  LeaveFixture f;
  // The demo's own window comes first but is not primary, so it is passed over. Of the two
  // primaries the earlier one is raised, hence "raise 7" and not "raise 8".
  f.registry = {{f.demo.string(), 9, 0x500001, false, std::nullopt},
                {f.own.string(), 7, 0x400001, true, std::nullopt},
                {"/elsewhere", 8, 0x600001, true, std::nullopt}};
  EXPECT_TRUE(leave_demo_household(f.steps(f.demo)));
  EXPECT_EQ(f.done, (std::vector<std::string>{"raise 7", "quit"}));
  EXPECT_THAT(f.log(), HasSubstr("[demo] " + kLeaveLine + "\n"));

  // Without a primary window there is nothing to raise; the copy still quits. A vault seeded for
  // the demo person leaves the same way.
  f.done.clear();
  f.registry = {{f.demo.string(), 9, 0x500001, false, std::nullopt}};
  // Only `id` decides; the additional key in this identity does not stand in the way.
  LeaveFixture::make_demo(f.demo, R"([{"id":"robin-hale","demo_dataset_root":"/cache"}])");
  EXPECT_TRUE(leave_demo_household(f.steps(f.demo)));
  EXPECT_EQ(f.done, (std::vector<std::string>{"quit"}));
}

// Just the first row is the demo's. The others fail at different depths, from text that does not
// parse to an id that differs only in case, and each must give false and not throw.
TEST(DemoLeave, ConfigurationReaderRefusesWhatItCannotRead) {
  TempDir scratch;
  const fs::path vault = scratch.path() / "v";
  struct Case {
    const char* what;
    std::string text;
    bool demo;
  };
  const Case cases[] = {
      {"the household", config_with(kHousehold), true},
      {"no identities", config_with("[]"), false},
      {"identities not a list", config_with(R"({"id":"hale-household"})"), false},
      {"an identity without an id", config_with(R"([{"display_name":"x"}])"), false},
      {"an id that is no text", config_with(R"([{"id":1}])"), false},
      {"the slug only in other case", config_with(R"([{"id":"Hale-Household"}])"), false},
      {"not JSON", "{", false},
      {"a list", "[]", false},
  };
  for (const Case& c : cases) {
    write_leave_file(vault / ".quobel/config.json", c.text);
    EXPECT_EQ(config_names_only_demo_identities(vault), c.demo) << c.what;
  }
  // mkfifo fails if the path exists, so the file goes first. A plain open of a FIFO for reading
  // waits for a writer, so a reader that did not look at the file type would hang here.
  fs::remove(vault / ".quobel/config.json");
  ASSERT_EQ(::mkfifo((vault / ".quobel/config.json").c_str(), 0600), 0);
  EXPECT_FALSE(config_names_only_demo_identities(vault)) << "a FIFO";
}

TEST(DemoLeave, ThePageCommandRefusesInThePrimaryAndKeepsItOpen) {
  TempDir scratch;
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv vault_env{"QUOBEL_VAULT", (scratch.path() / "Quobel").string()};
  // The vault has the record and the demo's identities, so the refusal has to come from how it was
  // chosen, not from what it holds.
  LeaveFixture::make_demo(scratch.path() / "Quobel", kHousehold);
  testing::RecordingShell shell;
  EXPECT_EQ(testing::call_app_command(shell, "money_demo_leave", "{}"),
            (Answer{false, std::string(kNotDemoWindowText)}));
  // No exit code means that the refused command did not ask the shell to quit.
  EXPECT_EQ(shell.exit_code, std::nullopt);
}

}  // namespace
}  // namespace tavrin::desktop
