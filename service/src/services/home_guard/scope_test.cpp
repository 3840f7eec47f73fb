/*
 * Checks which folders load_closed_folders closes for a given list file, and which roots
 * guard_scope gathers from a vault's maps. List tests write a JSON text into a scratch folder and
 * compare the resulting paths, in order or by number. The guard_scope tests also redirect the
 * service folders to that scratch folder for the length of the call, so the home folder and the
 * logs come from there.
 */
#include "services/home_guard/scope.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>
#include "client/person_stamp.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

class HomeGuardScope : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = scratch_.path();
    fs::create_directories(base_ / "home");
    home_ = (base_ / "home").string();
  }
  fs::path list(const std::string& text) {
    std::ofstream(base_ / "closed-folders.json") << text;
    return base_ / "closed-folders.json";
  }
  // Keeps the order of the result and drops the labels.
  std::vector<std::string> paths(const fs::path& file) {
    std::vector<std::string> out;
    for (const auto& folder : load_closed_folders(file, home_)) out.push_back(folder.path);
    return out;
  }

  ::tavrin::testing::TempDir scratch_{"home-guard-scope"};
  fs::path base_;
  std::string home_;
};

TEST_F(HomeGuardScope, DefaultsWithoutAList) {
  const auto folders = load_closed_folders(base_ / "missing.json", home_);
  // The scratch home holds no links, so each default gives one entry and not a second, link-free
  // one.
  ASSERT_EQ(folders.size(), default_closed_folders().size());
  EXPECT_EQ(folders[0].path, home_ + "/.ssh");
  EXPECT_EQ(folders[0].label, "~/.ssh");
  EXPECT_TRUE(load_closed_folders(base_ / "missing.json", "").empty()) << "no home, nothing to anchor ~ to";
  // The agents' sandbox makes a missing list empty, to bind it read-only: still nothing written.
  for (std::string text : {"", " \n"}) EXPECT_EQ(paths(list(text)).size(), default_closed_folders().size());
}

TEST_F(HomeGuardScope, PersonsListReplacesTheDefaults) {
  // "~/.ssh/" loses its slash, and "/srv/secrets//x/.." folds to "/srv/secrets". "relative/dir"
  // and "/" are skipped, the second "~/.ssh" is a duplicate, and "~" alone closes the whole home
  // folder.
  EXPECT_EQ(paths(list(R"(["~/.ssh/", "/srv/secrets//x/..", "relative/dir", "/", "~/.ssh", "~"])")),
            (std::vector<std::string>{home_ + "/.ssh", "/srv/secrets", home_}));
  EXPECT_TRUE(paths(list("[]")).empty()) << "an empty list closes nothing";
}

TEST_F(HomeGuardScope, DamagedListKeepsTheDefaultsClosed) {
  // One entry that is not a text discards the whole list, so the third case gives all the defaults
  // and not just "~/.ssh".
  for (std::string text : {"{", R"({"closed": ["~/.ssh"]})", R"(["~/.ssh", 3])"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(paths(list(text)).size(), default_closed_folders().size());
  }
}

TEST_F(HomeGuardScope, LinkedFolderIsClosedUnderBothPaths) {
  fs::create_directories(base_ / "elsewhere" / "keys");
  fs::create_directory_symlink(base_ / "elsewhere" / "keys", base_ / "home" / ".ssh");
  // The path as written comes first, then the link's target.
  EXPECT_EQ(paths(list(R"(["~/.ssh"])")),
            (std::vector<std::string>{home_ + "/.ssh", (base_ / "elsewhere" / "keys").string()}));
}

TEST_F(HomeGuardScope, AllowedRootsGatherTheMapsOnce) {
  const fs::path vault = base_ / "vault";
  fs::create_directories(vault / "Notes/brimlo/maps/a-site");
  fs::create_directories(vault / "Notes/brimlo/maps/b-empty");
  // The trailing slash of "/srv/site/" and the full stop after the vault's path must both be
  // dropped, or the roots would not match below. The folder b-empty has no map.md and is passed
  // over.
  std::ofstream(vault / "Notes/brimlo/maps/a-site/map.md")
      << "repo: /srv/site/\nAlso " << vault.string() << ".\n";
  std::optional<utils::ScopedServiceFolders> folders;
  folders.emplace(utils::service_folders_under(base_));
  // The slash added to the vault must not reach the first allowed root.
  const GuardScope scope = guard_scope(vault.string() + "/");
  folders.reset();
  // Stops the test before the indexing below could run past the end; the exact count is checked
  // after it.
  ASSERT_GE(scope.allowed_roots.size(), 4u);
  EXPECT_EQ(scope.allowed_roots[0], vault.string());
  EXPECT_EQ(scope.allowed_roots[1], home_ + "/.browser-automation/downloads");
  EXPECT_TRUE(scope.allowed_roots[2].ends_with("/Quobel/Logs"));
  EXPECT_EQ(scope.allowed_roots[3], "/srv/site");
  EXPECT_EQ(scope.allowed_roots.size(), 4u) << "the vault named in the map is not added twice";
  // The person's stamp key is closed even when the person's list does not name it.
  const std::string stamp = client::person_stamp_key_path().parent_path().string();
  EXPECT_TRUE(std::any_of(scope.closed_folders.begin(), scope.closed_folders.end(), [&](const auto& f) {
    return f.path == stamp;
  })) << stamp;
}

TEST_F(HomeGuardScope, AFifoOrALinkedMapWidensNothingAndNeverHangs) {
  const fs::path vault = base_ / "vault";
  const fs::path outside = base_ / "elsewhere";
  fs::create_directories(vault / "Notes/brimlo/maps/piped");
  fs::create_directories(outside);
  // Followed through the link, this map would add "/srv/outside" as a fourth root.
  std::ofstream(outside / "map.md") << "repo: /srv/outside/\n";
  ASSERT_EQ(::mkfifo((vault / "Notes/brimlo/maps/piped/map.md").c_str(), 0600), 0);
  fs::create_directory_symlink(outside, vault / "Notes/brimlo/maps/linked");
  ASSERT_EQ(::mkfifo((base_ / "closed-folders.json").c_str(), 0600), 0);
  // A FIFO in the list's place counts as an unreadable list, so the defaults stay closed.
  EXPECT_EQ(paths(base_ / "closed-folders.json").size(), default_closed_folders().size());
  std::optional<utils::ScopedServiceFolders> folders;
  folders.emplace(utils::service_folders_under(base_));
  const GuardScope scope = guard_scope(vault);
  folders.reset();
  // The three are the vault, the downloads folder and the logs folder.
  EXPECT_EQ(scope.allowed_roots.size(), 3u) << "neither map adds a root";
}

}  // namespace
}  // namespace tavrin::services
