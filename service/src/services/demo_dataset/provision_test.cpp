/*
 * Runs the whole provisioning against a local fake host, with the dataset, cache and home all in
 * one temporary folder. Tests publish files into the host's folder, steer its answers by rewriting
 * a JSON script and read its record of requests to see what was asked for. provision() returns the
 * reply as parsed JSON and keeps the outcome in `last_`, so that both the status and the text can
 * be checked. Several tests provision more than once, because the cache left by one run decides
 * what the next one fetches or falls back on.
 */
#include "services/demo_dataset/provision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>

#include "services/demo_dataset/dataset_cache.h"
#include "services/demo_dataset/household_seed.h"
#include "testing/files.h"
#include "testing/python_fake.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services::demo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Ends in a slash, so that file names can be appended directly.
constexpr std::string_view kVault = "fixtures/quobel/demo-vault/";
constexpr std::string_view kLfsPointer =
    "version https://git-lfs.github.com/spec/v1\noid sha256:0123\nsize 42\n";

// The fixture host (tests/common/fakes/fake_dataset_host.py) serving a fixture tree, a cache and a home.
class ProvisionTest : public ::testing::Test {
 protected:
  // The script has to be on disk before the fake starts with its path, and the port is known only
  // after the start, so the settings come last. The home folder is created here, whereas the cache
  // folder is left to the code under test.
  void SetUp() override {
    script_["root"] = (dir_ / "host").string();
    script_["record"] = (dir_ / "record.jsonl").string();
    save_script();
    host_.emplace(testing::start_python_fake("fake_dataset_host.py", dir_ / "script.json"));
    const std::string base = "http://127.0.0.1:" + std::to_string(host_->port);
    settings_.home = dir_ / "home";
    settings_.app_cache_dir = dir_ / "cache";
    settings_.host = {base + "/raw", base + "/media"};
    fs::create_directories(*settings_.home);
  }

  // Written beside the script and renamed over it, so that the running fake never reads a
  // half-written one.
  void save_script() {
    write_file(dir_ / "script.json.new", script_.dump());
    fs::rename(dir_ / "script.json.new", dir_ / "script.json");
  }
  // A file of the published dataset.
  void publish(std::string_view path, std::string_view body) { write_file(dir_ / "host" / path, body); }
  void unpublish(std::string_view path) { fs::remove(dir_ / "host" / path); }
  // The comment, the blank line, the spaces around the paths and the CRLF endings are deliberate:
  // the parser has to cope with all of them.
  void publish_manifest(const std::vector<std::string>& paths) {
    std::string text = "# the made-up household\r\n\r\n";
    for (const auto& p : paths) text += "  " + p + " \r\n";
    publish(std::string(kVault) + "MANIFEST.txt", text);
  }
  // A small household: two months of books, one card, a read-me and a picture.
  std::vector<std::string> publish_household() {
    // Two reports, two rows, one card, the read-me and the picture make the seven files the counts
    // below rest on. The picture's name has a space and an upper-case extension, and its body is
    // not valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Notes/money/reports/2025-01.md", "jan"},
        {"Notes/money/reports/2025-02.md", "feb"},
        {"Notes/money/rows/2025-01.md", "r1"},
        {"Notes/money/rows/2025-02.md", "r2"},
        {"Registry/robin-hale/questions/q-rent.md", "card"},
        {"README.md", "made up\n"},
        {"Media/kitchen photo.JPG", "\xff\xd8jpeg"}};
    std::vector<std::string> paths;
    for (const auto& [rel, body] : files) {
      paths.push_back(std::string(kVault) + rel);
      publish(paths.back(), body);
    }
    publish_manifest(paths);
    return paths;
  }
  // When nothing was requested the record does not exist; the stream then fails to open and the
  // list is empty.
  std::vector<std::string> requested_paths() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "record.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line)["path"]);
    return out;
  }
  nlohmann::json provision(DemoProvisionRequest request = {}) {
    last_ = provision_demo_dataset(settings_, request);
    return nlohmann::json::parse(demo_provision_reply_json(last_));
  }
  fs::path cache_root() const { return demo_cache_root(settings_.app_cache_dir); }
  fs::path vault() const { return *settings_.home / "Quobel Demo"; }

  // Declared first and so destroyed last: the fake host is gone before its folder is removed.
  testing::TempDir dir_;
  nlohmann::json script_;
  // Optional because it can start only once the script is written, and because a test can end it
  // early with reset().
  std::optional<testing::PythonFake> host_;
  DemoProvisionSettings settings_;
  DemoProvisionOutcome last_;
};

TEST_F(ProvisionTest, FetchesSeedsAndOnTheNextRunKeepsCachedPicturesAndPrunesDroppedFiles) {
  auto paths = publish_household();
  nlohmann::json first = provision();
  ASSERT_EQ(last_.status, 200u) << first.dump();
  EXPECT_EQ(first, (nlohmann::json{{"ok", true},
                                   {"vault", vault().string()},
                                   {"household", kDemoHouseholdName},
                                   {"reports", 2},
                                   {"months", 2},
                                   {"questions", 1},
                                   {"latest_period", "2025-02"},
                                   {"fetched", 7},
                                   {"pruned", 0},
                                   {"from_cache", false}}));
  EXPECT_TRUE(vault_is_demo_household(vault()));
  EXPECT_EQ(read_file(vault() / "Notes/money/rows/2025-02.md"), "r2");
  EXPECT_EQ(read_file(cache_root() / ".dataset-version"), "1");
  EXPECT_EQ(read_file(cache_root() / "fixtures/quobel/demo-vault/Media/kitchen photo.JPG"), "\xff\xd8jpeg");
  const auto asked = requested_paths();
  // The picture has to come from the media base with its space percent-encoded. The first /media
  // is the base chosen in SetUp.
  EXPECT_NE(
      std::find(
          asked.begin(), asked.end(),
          "/media/media/quobel/demo-household/main/fixtures/quobel/demo-vault/Media/kitchen%20photo.JPG"),
      asked.end());

  // Dropped from the manifest: its cached copy (and a stray download) go; the picture is kept.
  write_file(cache_root() / "fixtures/quobel/demo-vault/Notes/x.md.part", "half");
  paths.erase(std::find(paths.begin(), paths.end(), std::string(kVault) + "README.md"));
  // The front path is the January report.
  paths.push_back(paths.front());  // listed twice, fetched once
  publish_manifest(paths);
  // Without this, requested_paths() would also return the requests of the first run.
  fs::remove(dir_ / "record.jsonl");
  nlohmann::json second = provision();
  ASSERT_EQ(last_.status, 200u) << second.dump();
  // Of the six different paths left, the picture is cached, which leaves two reports, two rows and
  // the card.
  EXPECT_EQ(second["fetched"], 5);
  EXPECT_EQ(second["pruned"], 2);
  EXPECT_FALSE(fs::exists(cache_root() / "fixtures/quobel/demo-vault/README.md"));
  for (const auto& path : requested_paths()) EXPECT_THAT(path, Not(HasSubstr("kitchen"))) << path;
  EXPECT_EQ(requested_paths().size(), 7u) << "the two manifests and five notes, the repeated one once";
}

TEST_F(ProvisionTest, FailedFetchesAnswer502OrFallBackOnACompleteEarlierFetch) {
  publish_household();
  script_["status"] = 404;
  save_script();
  nlohmann::json unpublished = provision();
  EXPECT_EQ(last_.status, 502u);
  EXPECT_EQ(unpublished, (nlohmann::json{{"ok", false},
                                         {"why",
                                          "could not fetch the demo dataset: the made-up household is not "
                                          "published (HTTP 404)"}}));
  // Seeding comes after the fetch, so a failed first run leaves no vault behind.
  EXPECT_FALSE(fs::exists(vault()));

  script_.erase("status");
  save_script();
  ASSERT_EQ(provision()["ok"], true);
  // The same failure as at the start, but now the cache holds a complete fetch, so the answer is
  // 200 and the months come from the cached rows.
  script_["status"] = 404;
  save_script();
  nlohmann::json cached = provision();
  EXPECT_EQ(last_.status, 200u);
  EXPECT_EQ(cached["from_cache"], true);
  EXPECT_EQ(cached["fetched"], 0);
  EXPECT_EQ(cached["pruned"], 0);
  EXPECT_EQ(cached["months"], 2);
}

// Only this one note fails in each case, so the order in which the downloads finish cannot change
// the reported error. No case completes a fetch, so there is never an earlier one to fall back on.
TEST_F(ProvisionTest, DownloadFaultsSayWhatWentWrong) {
  struct Case {
    const char* name;
    nlohmann::json fault;
    std::uint64_t max_bytes;
    std::string why;
  };
  // The note is published with 1025 bytes, one more than the limit of 1024. The first two cases
  // meet their fault instead of the size.
  const std::string note = std::string(kVault) + "Notes/money/rows/2025-01.md";
  const std::string url =
      "http://127.0.0.1:" + std::to_string(host_->port) + "/raw/quobel/demo-household/main/" + note;
  const std::vector<Case> cases = {
      {"not found", {{"status", 404}}, 1024, note + ": HTTP 404"},
      {"stalled", {{"stall", true}}, 1024, "the dataset's host stopped answering"},
      {"too large", nullptr, 1024, note + ": " + url + ": larger than 1024 bytes"},
  };
  publish_household();
  publish(note, std::string(1025, 'r'));
  // Keeps the stalled case short.
  settings_.limits.stall_timeout = std::chrono::milliseconds(300);
  for (const Case& c : cases) {
    settings_.limits.max_bytes = c.max_bytes;
    // A null fault clears the faults of the case before, so that the last case meets the size
    // limit alone.
    script_["faults"] = c.fault.is_null() ? nlohmann::json::object() : nlohmann::json{{note, c.fault}};
    save_script();
    nlohmann::json reply = provision();
    EXPECT_EQ(last_.status, 502u) << c.name;
    EXPECT_EQ(reply["why"], "could not fetch the demo dataset: " + c.why) << c.name;
  }
}

// A host that is gone: the person reads words, not the addresses the transport names; those go
// to the service's log.
TEST_F(ProvisionTest, AHostThatIsNotThereIsSaidInWords) {
  publish_household();
  // The settings keep the port of the ended host, so the connection is refused.
  host_.reset();
  nlohmann::json reply = provision();
  EXPECT_EQ(last_.status, 502u);
  EXPECT_EQ(reply["why"], "could not fetch the demo dataset: the dataset's host could not be reached");

  const std::string transport =
      "error sending request for url (http://x.example/a.md): Could not resolve host";
  // The first four carry the same transport text and must lose it; the last has no special kind
  // and keeps its own text, path included.
  const std::pair<Error, std::string> cases[] = {
      {Error(ErrorKind::unavailable, transport), "there is no connection to the internet"},
      {Error(ErrorKind::refused, transport), "the dataset's host could not be reached"},
      {Error(ErrorKind::timed_out, transport), "the dataset's host stopped answering"},
      {Error(ErrorKind::dropped, transport), "the connection to the dataset's host broke off"},
      {Error("HTTP 404").context("fixtures/a.md"), "fixtures/a.md: HTTP 404"},
  };
  for (const auto& [error, words] : cases) EXPECT_EQ(fetch_failure_words(error), words) << error.to_string();
}

TEST_F(ProvisionTest, AnLfsPointerFailsAMediaFileButNotATextFile) {
  auto paths = publish_household();
  publish(std::string(kVault) + "Notes/pointer.md", kLfsPointer);
  paths.push_back(std::string(kVault) + "Notes/pointer.md");
  publish_manifest(paths);
  ASSERT_EQ(provision()["ok"], true);
  EXPECT_EQ(read_file(cache_root() / kVault / "Notes/pointer.md"), kLfsPointer);

  publish(std::string(kVault) + "Media/new.png", kLfsPointer);
  paths.push_back(std::string(kVault) + "Media/new.png");
  publish_manifest(paths);
  // With the cache of the first run in place the failure would fall back on it and answer 200, so
  // the error would not show.
  fs::remove_all(settings_.app_cache_dir);
  nlohmann::json reply = provision();
  EXPECT_EQ(last_.status, 502u);
  EXPECT_EQ(reply["why"],
            "could not fetch the demo dataset: fixtures/quobel/demo-vault/Media/new.png: got an LFS "
            "pointer, not the file \u2014 wrong host");
  // The pointer check comes before the write, so no false picture is left to be kept as cached
  // media later.
  EXPECT_FALSE(fs::exists(cache_root() / kVault / "Media/new.png"));
}

TEST_F(ProvisionTest, PhotosAndMemosComeOnlyWhenAskedAndTheirFailuresDoNotStopProvisioning) {
  publish_household();
  publish("generate/photos/manifests/robin-hale.yaml",
          "photos:\n  - file: beach\n    era: 2019\n  - file: missing\n    era: 2019\n");
  publish("generate/photos/library/robin-hale/2019/beach.jpg", "jpg");
  publish("generate/audio/manifests/robin-hale.yaml", "memos:\n  - file: hello\n");
  publish("fixtures/sorvel/audio/hello.m4a", "m4a");
  // The photo and audio manifests are already published here, so the count of 7 and the absent
  // folder show that they are not used unasked.
  ASSERT_EQ(provision()["fetched"], 7);
  EXPECT_FALSE(fs::exists(cache_root() / "generate"));

  nlohmann::json reply = provision({.photos = true});
  ASSERT_EQ(last_.status, 200u) << reply.dump();
  // Six text files come again while the picture is kept. Of the two listed photos only beach is
  // published; the missing one is logged and not counted.
  EXPECT_EQ(reply["fetched"], 6 + 2) << "the notes again, one photo and one memo";
  EXPECT_EQ(read_file(cache_root() / "generate/photos/library/robin-hale/2019/beach.jpg"), "jpg");
  EXPECT_EQ(read_file(cache_root() / "fixtures/sorvel/audio/hello.m4a"), "m4a");
}

// The second manifest line points out of the folder and is skipped without stopping the first, so
// the total is the seven household files and one more.
TEST_F(ProvisionTest, PeriodCloseFixturesAreFetchedAndSeeded) {
  publish_household();
  publish("fixtures/kovrix/period-close/MANIFEST.txt",
          "fixtures/kovrix/period-close/Notes/bookkeeping/2025-01/run.md\n../escape\n");
  publish("fixtures/kovrix/period-close/Notes/bookkeeping/2025-01/run.md", "run");
  nlohmann::json reply = provision();
  ASSERT_EQ(last_.status, 200u) << reply.dump();
  EXPECT_EQ(reply["fetched"], 8);
  EXPECT_EQ(read_file(vault() / "Notes/bookkeeping/2025-01/run.md"), "run");
}

TEST_F(ProvisionTest, WithoutAHomeFolderItAnswers409) {
  settings_.home.reset();
  nlohmann::json reply = provision();
  EXPECT_EQ(last_.status, 409u);
  EXPECT_EQ(reply, (nlohmann::json{{"ok", false},
                                   {"why",
                                    "no home directory could be resolved, so there is nowhere to put a demo "
                                    "vault"}}));
  // The missing home is noticed before any client exists, so the host sees nothing.
  EXPECT_TRUE(requested_paths().empty());
}

TEST(DemoProvisionRequestTest, OnlyAPlainPhotosTrueAsksForPhotos) {
  // A number under an unknown key does no harm, but a repeated photos key or a text value turns
  // the request back to the default, even where the value looks like a yes.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"", false},
      {"not json", false},
      {"{\"photos\":true}", true},
      {"{\"photos\":true,\"into_active_vault\":true,\"other\":1}", true},
      {"{\"photos\":false}", false},
      {"{\"photos\":true,\"photos\":true}", false},
      {"{\"photos\":\"yes\"}", false},
      {"[true]", false},
  };
  for (const auto& [body, photos] : cases)
    EXPECT_EQ(parse_demo_provision_request(body).photos, photos) << body;
}

}  // namespace
}  // namespace tavrin::services::demo
