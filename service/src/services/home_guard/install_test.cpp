/*
 * Runs apply_never_read_guard against a scratch vault and checks the bytes left on disk, the
 * returned count and the log. Most tests seed settings.json, the record, or both, call the guard
 * once or twice, then compare the files with exact text or with fragments. Between them they cover
 * adding rules, repeating a run, replacing and removing the guard's own entries, and refusing
 * settings that cannot be used. The last ones put links, FIFOs, a plain file or an interrupted
 * write in the way, and expect the person's data to stay as it was.
 */
#include "services/home_guard/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/log_capture.h"
#include "services/vault/vault_test_support.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using decisions::ProtectedFolder;

// Each test gets its own vault without a .claude folder; the folder appears when a test writes
// into it or the guard creates it.
class ApplyNeverReadGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_ = scratch_.path();
    fs::create_directories(vault_);
  }
  fs::path settings() const { return vault_ / ".claude" / "settings.json"; }
  fs::path record() const { return vault_ / ".claude" / "never-read-applied.json"; }
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // A file that cannot be opened reads as an empty string, so tests that care about absence ask
  // fs::exists instead.
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The guard names the running binary, which here is the test program itself, so the expected
  // command has to be built at run time.
  static std::string self_command() {
    return "'" + fs::read_symlink("/proc/self/exe").string() + "' never-read-hook";
  }

  ::tavrin::testing::TempDir scratch_{"home-guard-install"};
  fs::path vault_;
  const std::vector<ProtectedFolder> ssh_{{"/home/ann/.ssh", "~/.ssh"}};
};

// Text that is no JSON shows that a call with no folders and no record succeeds whatever the
// settings hold, and creates no record.
TEST_F(ApplyNeverReadGuard, NothingAppliedNothingToApplyTouchesNothing) {
  write(settings(), "not json at all");
  EXPECT_EQ(apply_never_read_guard(vault_, {}), 0);
  EXPECT_EQ(read(settings()), "not json at all");
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(ApplyNeverReadGuard, WritesHookAndRulesThenSecondRunLeavesSettingsAlone) {
  write(settings(), R"j({"model": "opus", "permissions": {"allow": ["Bash(ls)"]}})j");
  ASSERT_EQ(apply_never_read_guard(vault_, ssh_), 1);
  // The whole file is compared, so key order and layout count: keys come out sorted ("hooks"
  // before "model"), indented by two spaces, with a newline at the end. The person's model and
  // allow list must survive. The raw string is split in two only to insert the command.
  const std::string expected = std::string(R"j({
  "hooks": {
    "PreToolUse": [
      {
        "hooks": [
          {
            "command": ")j") + self_command() +
                               R"j(",
            "type": "command"
          }
        ],
        "matcher": "Bash|PowerShell|Glob|Grep|Read|Edit|MultiEdit|Write|NotebookEdit"
      }
    ]
  },
  "model": "opus",
  "permissions": {
    "allow": [
      "Bash(ls)"
    ],
    "deny": [
      "Read(//home/ann/.ssh/**)",
      "Edit(//home/ann/.ssh/**)"
    ]
  }
}
)j";
  EXPECT_EQ(read(settings()), expected);
  EXPECT_EQ(
      read(record()),
      "{\n  \"deny\": [\n    \"Read(//home/ann/.ssh/**)\",\n    \"Edit(//home/ann/.ssh/**)\"\n  ]\n}\n");

  // Equal text would not reveal a rewrite with the same bytes; the modification time does. The log
  // capture starts after the first run, so it sees the second run's lines alone.
  const auto stamp = fs::last_write_time(settings());
  log::LogCapture logs;
  ASSERT_EQ(apply_never_read_guard(vault_, ssh_), 1);
  EXPECT_EQ(read(settings()), expected);
  EXPECT_EQ(fs::last_write_time(settings()), stamp);
  EXPECT_FALSE(logs.contains("folder(s) closed"));
  EXPECT_EQ(::tavrin::testing::left_over_temporaries(vault_ / ".claude"), std::vector<std::string>{});
}

// The person's own Read rule for .aws is there before the guard runs. The second run drops the
// .ssh rules it had recorded and needs both .aws rules, of which only Edit is new.
TEST_F(ApplyNeverReadGuard, RunWithOtherRulesReplacesOnlyItsOwn) {
  write(settings(), R"j({"permissions": {"deny": ["Read(//home/ann/.aws/**)"]}})j");
  ASSERT_TRUE(apply_never_read_guard(vault_, ssh_));
  const std::vector<ProtectedFolder> aws{{"/home/ann/.aws", "~/.aws"}};
  ASSERT_EQ(apply_never_read_guard(vault_, aws), 1);
  const std::string text = read(settings());
  EXPECT_THAT(text, Not(HasSubstr(".ssh")));
  // The first and last positions agree when the rule stands in the text once.
  EXPECT_EQ(text.find("Read(//home/ann/.aws/**)"), text.rfind("Read(//home/ann/.aws/**)"))
      << "no duplicate rule";
  EXPECT_THAT(text, HasSubstr("Edit(//home/ann/.aws/**)"));
}

TEST_F(ApplyNeverReadGuard, RunWithoutRulesRemovesOnlyTheGuardsEntries) {
  write(settings(), R"j({
    "zeta": 1,
    "permissions": {"deny": ["Bash(rm -rf *)", "Read(//old/**)", "WebFetch"]},
    "hooks": {"PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "my-own-check"}]},
      {"matcher": "Read", "hooks": [{"type": "command", "command": "'/opt/old/quobeld' never-read-hook"}]},
      "odd item"
    ]},
    "alpha": true
  })j");
  write(record(), R"j({"deny": ["Read(//old/**)", 7]})j");
  ASSERT_EQ(apply_never_read_guard(vault_, {}), 0);
  EXPECT_EQ(read(settings()), R"j({
  "alpha": true,
  "hooks": {
    "PreToolUse": [
      {
        "hooks": [
          {
            "command": "my-own-check",
            "type": "command"
          }
        ],
        "matcher": "Bash"
      },
      "odd item"
    ]
  },
  "permissions": {
    "deny": [
      "Bash(rm -rf *)",
      "WebFetch"
    ]
  },
  "zeta": 1
}
)j");
  EXPECT_FALSE(fs::exists(record()));
}

// Removing the last rule takes the empty "deny" list away but leaves "permissions" as an empty
// object, while "hooks" disappears entirely. The hook entry here has neither matcher nor type, so
// its command alone identifies it.
TEST_F(ApplyNeverReadGuard, EmptiedSectionsHooksGoesPermissionsStays) {
  write(settings(), R"j({"permissions": {"deny": ["Read(//home/ann/.ssh/**)"]},
    "hooks": {"PreToolUse": [{"hooks": [{"command": "x never-read-hook"}]}]}})j");
  write(record(), R"j({"deny": ["Read(//home/ann/.ssh/**)"]})j");
  ASSERT_EQ(apply_never_read_guard(vault_, {}), 0);
  EXPECT_EQ(read(settings()), "{\n  \"permissions\": {}\n}\n");
}

TEST_F(ApplyNeverReadGuard, SettingsThatAreNotAnObject) {
  // The first text does not parse; the second parses but is an array. Both must give the same
  // message.
  for (std::string text : {"{broken", "[1, 2]"}) {
    SCOPED_TRACE(text);
    write(settings(), text);
    auto refused = apply_never_read_guard(vault_, ssh_);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().outermost().starts_with(settings().string() + " is not JSON ("));
    EXPECT_TRUE(refused.error().outermost().ends_with("), so the home guard cannot be enforced"));
    EXPECT_EQ(read(settings()), text);
    EXPECT_FALSE(fs::exists(record()));

    // A recorded rule gives the run without folders something to remove, so it has to look at the
    // settings. It then warns and still answers 0, and the record stays because its rule was not
    // taken out.
    write(record(), R"j({"deny": ["Read(//x/**)"]})j");
    log::LogCapture logs;
    EXPECT_EQ(apply_never_read_guard(vault_, {}), 0);
    EXPECT_TRUE(logs.contains("home guard: " + settings().string() + " is not JSON ("));
    EXPECT_EQ(read(settings()), text);
    EXPECT_TRUE(fs::exists(record())) << "files untouched";
    // The next round expects that a refused run creates no record, so this one must not be left
    // over.
    fs::remove(record());
  }
}

// Missing settings are created from nothing, and a record that does not parse counts as empty and
// is overwritten.
TEST_F(ApplyNeverReadGuard, MissingSettingsAndUnreadableRecord) {
  write(record(), "garbage");
  ASSERT_EQ(apply_never_read_guard(vault_, ssh_), 1);
  EXPECT_THAT(read(settings()), HasSubstr("never-read-hook"));
  EXPECT_THAT(read(record()), HasSubstr("Read(//home/ann/.ssh/**)"));
}

TEST_F(ApplyNeverReadGuard, LinksOutOfTheVaultAndFifosAreNeitherFollowedNorWaitedOn) {
  // A peer can commit the settings or .claude itself as a link: what lies outside the vault is
  // never merged into the settings written back, nor written to.
  ::tavrin::testing::TempDir outside{"home-guard-outside"};
  // The target is a valid JSON object, so following the link would merge it without any parse
  // error to stop it.
  const fs::path secret = outside.path() / "credentials.json";
  write(secret, R"({"token": "s3cret"})");
  fs::create_directories(outside.path() / "folder");
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case refused[] = {
      {"settings linked out",
       [&] { fs::create_directories(settings().parent_path()), fs::create_symlink(secret, settings()); }},
      {"folder linked out",
       [&] { fs::create_directory_symlink(outside.path() / "folder", vault_ / ".claude"); }},
      {"settings a FIFO",
       [&] { fs::create_directories(settings().parent_path()), ::mkfifo(settings().c_str(), 0600); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link itself and not what it points to, so the outside folder survives
    // from case to case.
    fs::remove_all(vault_ / ".claude");
    c.arrange();
    auto result = apply_never_read_guard(vault_, ssh_);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().outermost(), HasSubstr("cannot be read")) << result.error().outermost();
    EXPECT_EQ(read(secret), R"({"token": "s3cret"})");
    // An empty folder shows that no settings, record or temporary file was written through the
    // link.
    EXPECT_TRUE(fs::is_empty(outside.path() / "folder"));
  }
  // A FIFO as the record counts as no record: the guard goes in.
  fs::remove_all(vault_ / ".claude");
  fs::create_directories(vault_ / ".claude");
  ASSERT_EQ(::mkfifo(record().c_str(), 0600), 0);
  ASSERT_EQ(apply_never_read_guard(vault_, ssh_), 1);
  EXPECT_THAT(read(settings()), HasSubstr("never-read-hook"));
}

TEST_F(ApplyNeverReadGuard, FolderThatCannotBeCreated) {
  // A plain file blocks the folder's creation for any user, root included, which permission bits
  // would not.
  std::ofstream(vault_ / ".claude") << "a file where the folder belongs";
  auto result = apply_never_read_guard(vault_, ssh_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "cannot create .claude/");
}

// Killed between writing the new settings and renaming them into place: the person's settings
// stay as they were, and the temporary file left behind is never committed by the vault sync.
TEST_F(ApplyNeverReadGuard, AWriteKilledBeforeItsRenameLeavesNothingTheSyncCommits) {
  const std::string mine = R"j({"model": "opus"})j";
  write(settings(), mine);
  ASSERT_TRUE(
      vault::testing::killed_before_rename(settings(), [&] { (void)apply_never_read_guard(vault_, ssh_); }));
  EXPECT_EQ(read(settings()), mine);
  const std::string left = vault::testing::temporaries_in(vault_);
  // The temporary file lies beside settings.json, so the rename stays within one folder.
  EXPECT_TRUE(left.starts_with(".claude/settings.json.")) << left;
  EXPECT_EQ(vault::testing::next_sync_commits(vault_), ".claude/settings.json\n");
}

}  // namespace
}  // namespace tavrin::services
