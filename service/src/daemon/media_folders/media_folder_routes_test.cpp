// POST /media-folders over the service's route table, with a home of the test's own.
#include "daemon/media_folders/media_folder_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "daemon/server/api_test_fixture.h"
#include "services/config_service.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;

class MediaFolderRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration is cached in the process, so what an earlier test loaded has to go before
    // this one starts, and again after it.
    services::invalidate_app_config_cache();
    // Also creates the home above it. Pictures has to exist, because a choice of a folder that is
    // not there is refused for another reason.
    fs::create_directories(home_ / "Pictures");
    api_.start(rt_);
  }
  void TearDown() override {
    // The server stops first, so that no request can load the configuration again once the cache
    // is dropped.
    api_.stop();
    services::invalidate_app_config_cache();
  }
  nlohmann::json choose(const std::vector<std::string>& folders) {
    auto reply = tavrin::testing::http_request(api_.port, "POST", "/media-folders",
                                               nlohmann::json{{"folders", folders}}.dump(),
                                               {{"Content-Type", "application/json"}});
    // A refusal arrives with status 200 as well; only "ok" in the body tells it from a success.
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return nlohmann::json::parse(reply.body, nullptr, false);
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path home_ = scratch_ / "home";
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(MediaFolderRoutesTest, TheRootAndFoldersAboveTheHomeAreRefused) {
  // Refused only if links are followed, as the text of this path lies beneath the scratch folder
  // and not above the home.
  fs::create_directory_symlink("/", scratch_ / "to-root");
  const std::vector<std::string> refused = {
      "/",
      scratch_.path().string(),  // the home's parent
      (home_ / "..").string(),   // the same, written through the home
      (home_ / "Pictures" / ".." / ".." / "..").string(),
      (scratch_ / "to-root").string(),  // a link to the root
  };
  for (const auto& folder : refused) {
    // Each refused folder is sent together with a good one, to show that one bad entry turns down
    // the whole choice.
    auto reply = choose({(home_ / "Pictures").string(), folder});
    EXPECT_EQ(reply["ok"], false) << folder;
    // The message repeats the folder as it was sent, not as it resolves.
    EXPECT_EQ(reply["error"], "not a media folder: " + folder + " holds the home folder");
  }
  EXPECT_FALSE(services::load_app_config()->media_folders);

  // Folders in the home, and the home itself, are chosen as before.
  auto chosen = choose({(home_ / "Pictures").string(), home_.string()});
  EXPECT_EQ(chosen["ok"], true) << chosen;
  EXPECT_EQ(services::load_app_config()->media_folders->size(), 2u);
}

}  // namespace
}  // namespace tavrin::daemon::server
