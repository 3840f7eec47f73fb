/*
 * Exercises the record format, the listing, the opening of vaults and the restore list against
 * real files under a temporary home, with no window or process started. The Registry fixture
 * supplies a host whose liveness is a set of pids and whose close, raise and launch are noted as
 * text. Tests arrange records and folders first, call the code with that host, and then compare
 * the noted calls, the files left behind and the log.
 */
#include "desktop/vault_windows.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::ScopedEnv;
using testing::TempDir;

// A registry and vault folders under one temporary home, and a host that records its calls.
struct Registry {
  // The folder is declared before the two overrides because their initialisers use its path.
  // Members are destroyed in reverse order, so the folder also outlasts them.
  TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  // The pids that count as running. Taking one out leaves its record on disk, as a process that
  // died without cleaning up would.
  std::set<std::uint32_t> alive;
  std::vector<std::string> calls;
  int close_after_probes = -1;  // a closed window stays live for this many probes (-1: for ever)
  WindowHost host;

  // The lambdas hold `this`, so a Registry must stay where it was built and not be copied or
  // moved.
  Registry() {
    host.alive = [this](const VaultWindowRecord& r) {
      if (!alive.contains(r.pid)) return false;
      // The countdown runs on every probe of a live pid, including the one made by the listing
      // before any close. With 2, the listing's probe leaves 1, the first probe after the close
      // leaves 0, and the next one removes the pid and reports the window gone.
      if (close_after_probes == 0) {
        alive.erase(r.pid);
        return false;
      }
      if (close_after_probes > 0) --close_after_probes;
      return true;
    };
    host.close = [this](const VaultWindowRecord& r) { calls.push_back("close " + r.vault); };
    host.raise = [this](const VaultWindowRecord& r) { calls.push_back("raise " + r.vault); };
    host.launch = [this](const std::string& vault) -> Result<void> {
      calls.push_back("launch " + vault);
      return {};
    };
    // Long enough for a few probes 100 ms apart, and short enough that the window that never
    // closes does not hold up the test for the default ten seconds.
    host.close_deadline = std::chrono::milliseconds(300);
  }
  std::string vault(std::string_view name) {
    fs::path p = dir / name;
    // The subfolder sets these folders apart from the "plain" ones in the tests below, which are
    // refused as not ours.
    fs::create_directories(p / ".quobel");
    return p.string();
  }
  // Writes the record and marks its pid alive in one step. The default build is the current stamp,
  // so a window counts as up to date unless a test says otherwise.
  void record(std::string_view vault, std::uint32_t pid, bool primary = false,
              std::optional<std::string> build = std::string(kBuildStamp)) {
    write_window_record({std::string(vault), pid, 0, primary, std::move(build)});
    alive.insert(pid);
  }
  std::string log() { return read_all(app_log_path()); }
};

TEST(VaultWindowRecord, WritesCompactlyAndReadsStrictly) {
  VaultWindowRecord r{"/home/ann/Books", 4321, 6291459, false, std::string("2026.11.06.1605")};
  EXPECT_EQ(
      window_record_json(r),
      R"({"vault":"/home/ann/Books","pid":4321,"hwnd":6291459,"primary":false,"build":"2026.11.06.1605"})");
  EXPECT_EQ(parse_window_record(window_record_json(r)), r);

  // The first two texts are accepted: a null or absent build reads as none, an unknown key is
  // skipped and the window id may be negative. Among the refused ones, 4294967296 is one above the
  // largest 32-bit pid and must not wrap round to 0, and a build of the wrong type spoils the
  // record although the key is optional.
  struct Case {
    std::string_view text;
    std::optional<VaultWindowRecord> want;
  } cases[] = {
      {R"({"build":null,"primary":true,"hwnd":-1,"pid":7,"vault":"/v","extra":[1]})",
       VaultWindowRecord{"/v", 7, -1, true, {}}},
      {R"({"vault":"/v","pid":7,"hwnd":0,"primary":false})", VaultWindowRecord{"/v", 7, 0, false, {}}},
      {R"({"vault":"/v","pid":7,"hwnd":0,"primary":false,"pid":8})", std::nullopt},
      {R"({"vault":"/v","pid":7,"primary":false})", std::nullopt},
      {R"({"vault":"/v","pid":"7","hwnd":0,"primary":false})", std::nullopt},
      {R"({"vault":"/v","pid":-7,"hwnd":0,"primary":false})", std::nullopt},
      {R"({"vault":"/v","pid":4294967296,"hwnd":0,"primary":false})", std::nullopt},
      {R"({"vault":"/v","pid":7,"hwnd":0,"primary":false} x)", std::nullopt},
      {R"({"vault":"/v","pid":7,"hwnd":0,"primary":false,"build":3})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_record(c.text), c.want) << c.text;
}

TEST(VaultWindows, ListingKeepsLiveRecordsSortedAndPrunesTheRest) {
  Registry reg;
  reg.record("/srv/zeta", 11);
  reg.record("/srv/Alpha", 12, false, std::nullopt);
  reg.record(default_vault_dir().string(), 13, true);
  reg.record("/srv/gone", 14);
  reg.alive.erase(14);
  fs::path dir = *window_registry_dir();
  // One file that is not valid JSON and one with another extension: the first must be pruned, the
  // second left alone.
  std::ofstream(dir / "broken.json") << "{";
  std::ofstream(dir / "x.json.tmp") << "{}";
  write_restore_list({});

  auto live = live_vault_windows(reg.host);
  std::vector<std::string> vaults;
  for (const auto& r : live) vaults.push_back(r.vault);
  // Alpha comes before zeta although it was recorded later. The primary is last because the path
  // of the temporary home sorts after "/srv", as one under "/tmp" does.
  EXPECT_EQ(vaults, (std::vector<std::string>{"/srv/Alpha", "/srv/zeta", default_vault_dir().string()}));
  EXPECT_FALSE(fs::exists(*window_record_path("/srv/gone")));
  EXPECT_FALSE(fs::exists(dir / "broken.json"));
  EXPECT_TRUE(fs::exists(dir / "x.json.tmp"));
  EXPECT_TRUE(fs::exists(*restore_list_path()));
  // Alpha and zeta remain; the primary is live but filtered out.
  EXPECT_EQ(open_vault_windows(reg.host).size(), 2u);
}

// Each row prepares a registry, names the path to open and gives the expected outcome. The calls
// are compared as a whole list, so an empty one asserts that the host was not asked to do
// anything. An empty log text means the log is not checked.
TEST(VaultWindows, OpeningAVault) {
  struct Case {
    std::string name;
    std::function<std::string(Registry&)> arrange;  // returns the path to open
    std::string error;                              // "" for success
    std::vector<std::string> calls;
    std::string log;
  };
  const Case cases[] = {
      {"missing folder",
       [](Registry& r) { return (r.dir / "nowhere").string(); },
       "{dir}/nowhere is not there",
       {},
       ""},
      {"not ours",
       [](Registry& r) {
         fs::create_directories(r.dir / "plain");
         return (r.dir / "plain").string();
       },
       "{dir}/plain is not one of this app's folders",
       {},
       ""},
      {"the default vault in another spelling",
       [](Registry& r) {
         // The folder has to exist and pass as ours, or one of the two earlier checks would answer
         // in place of the one for the primary.
         fs::create_directories(default_vault_dir() / "Registry");
         return (r.dir / "home" / "." / "Quobel/").string();
       },
       "that is the primary vault, which has its own window",
       {},
       ""},
      {"no window yet",
       [](Registry& r) { return r.vault("books"); },
       "",
       {"launch {dir}/books"},
       "opened a window for {dir}/books"},
      {"a live window of this build, named with other slashes",
       [](Registry& r) {
         // Recorded in one spelling and opened in another. The expected raise shows the recorded
         // spelling, since the host is given the record and not the requested path.
         r.record(r.vault("books"), 21);
         return (r.dir / "." / "books/").string();
       },
       "",
       {"raise {dir}/books"},
       "already has a window; brought it forward"},
      {"a live window of an unknown build",
       [](Registry& r) {
         r.record(r.vault("books"), 21, false, std::nullopt);
         return r.vault("books");
       },
       "",
       {"raise {dir}/books"},
       "already has a window; brought it forward"},
      {"an older build that closes",
       [](Registry& r) {
         // One step below the running build, 2026.11.06.1605, so the comparison has to notice the
         // last part of the stamp.
         r.record(r.vault("books"), 21, false, std::string("2026.11.06.1604"));
         r.close_after_probes = 2;
         return r.vault("books");
       },
       "",
       {"close {dir}/books", "launch {dir}/books"},
       "has a window from an older build (2026.11.06.1604); closing it so this build (2026.11.06.1605) opens "
       "its own"},
      {"an older build that stays",
       [](Registry& r) {
         // The countdown stays at -1, so the window outlives the deadline and is raised, with no
         // launch after it.
         r.record(r.vault("books"), 21, false, std::string("2025.1"));
         return r.vault("books");
       },
       "an older copy of the app still has {dir}/books open and did not close; close that window, then try "
       "again",
       {"close {dir}/books", "raise {dir}/books"},
       "has a window from an older build (2025.1)"},
  };
  for (const auto& c : cases) {
    // A new registry for each row keeps records, calls and log lines from leaking into the next
    // one.
    Registry reg;
    std::string path = c.arrange(reg);
    auto sub = [&](std::string text) {
      // Puts the real temporary path in place of each "{dir}", which is 5 characters long.
      for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, reg.dir.path().string());
      return text;
    };
    auto opened = open_vault_in_window(path, reg.host);
    EXPECT_EQ(opened ? std::string() : opened.error().to_string(), sub(c.error)) << c.name;
    std::vector<std::string> calls;
    for (const auto& call : c.calls) calls.push_back(sub(call));
    EXPECT_EQ(reg.calls, calls) << c.name;
    if (!c.log.empty()) {
      EXPECT_THAT(reg.log(), HasSubstr(sub(c.log))) << c.name << "\n" << reg.log();
    }
  }
}

TEST(VaultWindows, RestoreListReopensEachVaultOnceInFileOrder) {
  Registry reg;
  // b is listed before a, so a reopening that sorted the vaults would fail the check on order.
  std::string b = reg.vault("b"), a = reg.vault("a");
  fs::create_directories(reg.dir / "plain");
  write_restore_list({{b, 1, 0, false, {}}, {a, 2, 0, false, {}}});
  EXPECT_EQ(read_all(*restore_list_path()), b + "\n" + a);
  // Add a second spelling of b, a deleted folder, a folder not ours and blank lines.
  std::ofstream(*restore_list_path(), std::ios::app) << "\n  " << b << "/./ \n\n"
                                                     << (reg.dir / "deleted").string() << "\n"
                                                     << (reg.dir / "plain").string() << "\n";
  reopen_restore_list(reg.host);
  // The fake launch writes no record, so the second spelling of b is held back by the set of seen
  // keys and not by a live window.
  EXPECT_EQ(reg.calls, (std::vector<std::string>{"launch " + b, "launch " + a}));
  EXPECT_FALSE(fs::exists(*restore_list_path()));
  std::string log = reg.log();
  EXPECT_THAT(
      log, HasSubstr("not reopening " + (reg.dir / "deleted").string() + ": the folder is gone or not ours"));
  EXPECT_THAT(
      log, HasSubstr("not reopening " + (reg.dir / "plain").string() + ": the folder is gone or not ours"));

  // An empty list reopens nothing and is gone afterwards, even when every reopen fails.
  reg.calls.clear();
  write_restore_list({});
  EXPECT_EQ(read_all(*restore_list_path()), "");
  reopen_restore_list(reg.host);
  EXPECT_TRUE(reg.calls.empty());
  EXPECT_FALSE(fs::exists(*restore_list_path()));
  write_restore_list({{b, 1, 0, false, {}}});
  // A failing launch must still leave the list deleted and the reason in the log.
  reg.host.launch = [](const std::string&) -> Result<void> { return fail("no room"); };
  reopen_restore_list(reg.host);
  EXPECT_FALSE(fs::exists(*restore_list_path()));
  EXPECT_THAT(reg.log(), HasSubstr("could not reopen " + b + ": no room"));
}

TEST(VaultWindows, AQuittingProcessRemovesOnlyItsOwnRecord) {
  Registry reg;
  auto own = static_cast<std::uint32_t>(::getpid());
  // A record for this process's vault under a foreign pid, as if another process had taken over
  // the file.
  reg.record(current_vault_dir().string(), own + 1, true);
  remove_own_window_record();
  EXPECT_TRUE(fs::exists(*window_record_path(current_vault_dir().string())));
  // Overwrites the foreign record at the same path, after which the removal below is allowed.
  write_own_window_record(77);
  auto mine = read_window_record(*window_record_path(current_vault_dir().string()));
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(*mine,
            (VaultWindowRecord{current_vault_dir().string(), own, 77, true, std::string(kBuildStamp)}));
  remove_own_window_record();
  EXPECT_FALSE(fs::exists(*window_record_path(current_vault_dir().string())));
}

}  // namespace
}  // namespace tavrin::desktop
