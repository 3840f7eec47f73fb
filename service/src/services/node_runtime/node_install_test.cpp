// Providing Node.js: the app's runtime, the machine's, or a checked install from a stand-in
// release site on the loopback host (tests/common/fakes/fake_node_release.py).
#include "services/node_runtime/node_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <future>

#include "platform/child_process.h"
#include "services/node_runtime/node_runtime.h"
#include "testing/fake_download_server.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using testing::FakeDownloadServer;
using ::testing::HasSubstr;
using testing::ScopedEnv;
using ::testing::StartsWith;

// The log names the failed step from the kind and quotes the whole chain, escapes and all.
TEST(InstallFailureLogText, StepNamedByKindWithQuotedText) {
  // One error, the check's name passed along with it, and the exact log text expected.
  struct Case {
    Error error;
    std::string_view checked;
    std::string want;
  };
  // Covers the three step names and the escapes. The text with a NUL is built with an explicit
  // length of 4, since a plain literal would end at the NUL; an error made without a kind is
  // logged as Setup.
  const Case cases[] = {
      {Error(ErrorKind::malformed, "abc"), "Checksum", R"(Checksum("abc"))"},
      {Error(ErrorKind::unavailable, ""), "Checksum", R"(Download(""))"},
      {Error("say \"hi\"\\\n\t\r"), "Checksum", R"(Setup("say \"hi\"\\\n\t\r"))"},
      {Error(ErrorKind::malformed, std::string("a\0b\x07", 4)), "Unverified", R"(Unverified("a\0b\u{7}"))"},
      {Error(ErrorKind::unavailable, "héllo"), "Unverified", R"(Download("héllo"))"},
      {Error(ErrorKind::not_found, "x").context("work dir"), "Unverified", R"(Setup("work dir: x"))"},
  };
  for (const Case& c : cases) EXPECT_EQ(install_failure_log_text(c.error, c.checked), c.want);
}

// Writes a shell script in place of a real program, replacing one already there, so a test can
// change a program's answer between two calls. The execute permission is needed for it to be
// started directly.
void write_program(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  testing::write_file(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all);
}

// A temporary home with its data folder, a machine program folder holding a stand-in `node`
// (older than 22 unless told otherwise) and `npm`, and a release site made by the fake script.
class NodeInstall : public ::testing::Test {
 protected:
  // Sets up a machine that does not qualify: its node is too old, and npm names a prefix that does
  // not exist. Tests that want the machine's node have to change both answers.
  void SetUp() override {
    // The machine's programs are taken from the system's folders (never PATH): stood in here.
    path_ = std::make_unique<ScopedEnv>("QUOBEL_PROGRAM_DIRS", (dir_.path() / "bin").string());
    machine_node("v20.11.1");
    write_program(dir_.path() / "bin" / "npm", "echo /nonexistent-prefix\n");
  }

  // Each run adds a line to machine-node-runs, so the file's existence tells whether the machine's
  // node was asked.
  void machine_node(const std::string& version) {
    write_program(
        dir_.path() / "bin" / "node",
        "echo run >> '" + (dir_.path() / "machine-node-runs").string() + "'\necho " + version + "\n");
  }

  // Runs the script to its end, then serves the folder it filled. Options such as --tamper go to
  // the script unchanged. A second call replaces the server, and references to the old one are
  // then no longer valid.
  FakeDownloadServer& site(std::vector<std::string> options = {}) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  source_dir() + "/tests/common/fakes/fake_node_release.py",
                                  (dir_.path() / "site").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    platform::ChildSpec spec;
    spec.argv = argv;
    auto made = platform::run_child(spec);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a reference.
    EXPECT_TRUE(made && made->success()) << (made ? made->err : made.error().to_string());
    server_.reset();
    server_ = std::make_unique<FakeDownloadServer>(FakeDownloadServer::Folder{dir_.path() / "site"});
    // The address is set with a trailing slash, so the tests also pass through the code that drops
    // it.
    set_dist(server_->url("/"));
    return *server_;
  }

  // Each ScopedEnv puts back what it found, so the previous one goes first.
  void set_dist(const std::string& url) {
    dist_.reset();
    dist_ = std::make_unique<ScopedEnv>("QUOBEL_NODE_DIST_URL", url);
  }

  // Falls back on the working directory, which then has to be the root of the source tree.
  static std::string source_dir() {
    const char* s = std::getenv("QUOBEL_SOURCE_DIR");
    return s ? s : ".";
  }

  // Counts requests, not finished downloads: a retried archive would count twice.
  std::size_t archive_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_->requests())
      if (r["path"].get<std::string>().ends_with(".tar.xz")) ++n;
    return n;
  }

  // Blocks the test's thread until the coroutine has finished on the runtime.
  Result<NodeRuntime> ensure() { return utils::block_on(rt_, ensure_node_runtime()); }

  // Spelled out here instead of being asked from the service, so a change of the folder's place
  // makes the tests fail.
  fs::path root() const { return dir_.path() / "data" / "Halvetic" / "node"; }

  // The order of the members matters. dir_ comes first because the initializers below use its
  // path. Destruction runs the other way: the runtime goes first, then the server, then the
  // environment is put back, and the folder is deleted last.
  testing::TempDir dir_;
  utils::ScopedServiceFolders folders_{utils::service_folders_under(dir_.path())};
  ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  ScopedEnv no_record_{"FAKE_NPM_RECORD", std::nullopt};
  // Never the real release site, whatever a test does.
  ScopedEnv no_network_{"QUOBEL_NODE_DIST_URL", "http://127.0.0.1:9/none"};
  std::unique_ptr<ScopedEnv> path_;
  std::unique_ptr<ScopedEnv> dist_;
  std::unique_ptr<FakeDownloadServer> server_;
  utils::Runtime rt_{2, 2};
};

// The whole path of a fresh install: files left in place, files removed, the record, the log lines
// and the number of requests.
TEST_F(NodeInstall, InstallsTheLtsReleaseOverAnOldMachineNodeThenReusesIt) {
  auto& server = site();
  testing::LogLines log("tavrin::services::node_runtime");
  auto got = ensure();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->form, NodeRuntime::Form::Managed);
  EXPECT_EQ(got->version, "v22.11.0");
  EXPECT_EQ(got->folder, root() / "runtime");
  EXPECT_TRUE(fs::is_regular_file(root() / "runtime" / "bin" / "node"));
  EXPECT_TRUE(fs::is_regular_file(root() / "runtime" / "bin" / "npm"));
  // Staging and the archive are working files, and a successful install removes both.
  EXPECT_FALSE(fs::exists(root() / "staging"));
  EXPECT_FALSE(fs::exists(root() / "download" / "node-v22.11.0-linux-x64.tar.xz"));
  const std::string record = testing::read_file(root() / "installed.json");
  // The expected checksum is read from the list the script wrote, so the test does not depend on
  // the archive's exact bytes.
  const std::string listed =
      *shasums_entry_for_file(testing::read_file(dir_.path() / "site" / "v22.11.0" / "SHASUMS256.txt"),
                              "node-v22.11.0-linux-x64.tar.xz");
  EXPECT_EQ(record,
            R"({"file":"node-v22.11.0-linux-x64.tar.xz","sha256":")" + listed + R"(","version":"v22.11.0"})");
  EXPECT_TRUE(
      log.has("node runtime: downloading " + server.url("") + "/v22.11.0/node-v22.11.0-linux-x64.tar.xz"));
  EXPECT_TRUE(
      log.has("node runtime: node-v22.11.0-linux-x64.tar.xz matches SHASUMS256.txt (" + listed + ")"));
  EXPECT_TRUE(log.has("node runtime: v22.11.0 ready at " + (root() / "runtime").string()));
  // The count goes back to 0 once the install is over, so it cannot be read afterwards as the size
  // of the archive.
  EXPECT_EQ(node_download_bytes(), 0u);
  EXPECT_FALSE(node_download_active());
  const auto asked = server.requests().size();
  // The three are index.json, SHASUMS256.txt and the archive.
  EXPECT_EQ(asked, 3u);

  // The second call finds the runtime: no request, no machine check.
  fs::remove(dir_.path() / "machine-node-runs");
  // With the marker removed just before, it can only come back if the machine's node is run again.
  auto again = ensure();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->form, NodeRuntime::Form::Managed);
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_FALSE(fs::exists(dir_.path() / "machine-node-runs"));
  // The environment handed to programs has to name the folder that was just installed.
  EXPECT_EQ(node_runtime_env_vars().at(0).second, (root() / "runtime").string());
}

// The archive's bytes do not match the published checksum. The machine's node is too old to stand
// in, so the failure reaches the caller.
TEST_F(NodeInstall, TamperedArchiveIsRefusedAndDeleted) {
  site({"--tamper"});
  auto got = ensure();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::malformed);
  EXPECT_THAT(got.error().to_string(), StartsWith("node-v22.11.0-linux-x64.tar.xz: sha256 "));
  EXPECT_THAT(got.error().to_string(), HasSubstr(", SHASUMS256.txt says "));
  // Left in place, the bad file would be found by the next attempt.
  EXPECT_FALSE(fs::exists(root() / "download" / "node-v22.11.0-linux-x64.tar.xz"));
  EXPECT_FALSE(fs::exists(root() / "runtime"));
  EXPECT_FALSE(fs::exists(root() / "staging"));  // nothing unpacked from an unchecked archive
}

// These archives pass their checksum, so the refusal comes from the unpacking itself.
TEST_F(NodeInstall, ArchiveEntriesLeavingStagingWriteNothingOutside) {
  for (const char* evil : {"dotdot", "link", "absolute"}) {
    SCOPED_TRACE(evil);
    // The site and the app's folder are cleared for each kind of entry, so a round cannot pass or
    // fail on files from the one before.
    fs::remove_all(dir_.path() / "site");
    fs::remove_all(root());
    site({"--evil", evil});
    auto got = ensure();
    ASSERT_FALSE(got);
    // Not malformed: the checksum matched, so the log would call this a Setup failure.
    EXPECT_EQ(got.error().kind(), ErrorKind::invalid_input);
    EXPECT_THAT(got.error().to_string(), StartsWith("tar: "));
    EXPECT_FALSE(fs::exists(root() / "runtime"));
    // The places a relative name could reach by climbing out of staging, followed by the one the
    // absolute name points at.
    EXPECT_FALSE(fs::exists(root().parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(root() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir_.path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir_.path() / "site" / "escaped-absolute.txt"));
    // Searches staging too: an entry is refused before its header is written, so the file must not
    // turn up there either.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "data"))
      EXPECT_NE(e.path().filename(), "escaped.txt") << e.path();
  }
}

// Three machines in turn: browser-automation present, a writable prefix, and a prefix that cannot
// be written.
TEST_F(NodeInstall, MachineNodeIsUsedWhenNewEnoughAndUsable) {
  // The site is up although the first two parts must not use it; that is what gives the empty
  // request list below its meaning.
  auto& server = site();
  // browser-automation installed: npm is not asked.
  machine_node("v24.1.0");
  write_program(dir_.path() / "bin" / "browser-automation", "exit 0\n");
  // This npm prints no prefix, so the machine's node could not be accepted through it; it only
  // leaves a trace if it is run.
  write_program(dir_.path() / "bin" / "npm",
                "echo asked >> '" + (dir_.path() / "npm-asked").string() + "'\n");
  auto got = ensure();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->form, NodeRuntime::Form::Machine);
  EXPECT_EQ(got->version, "v24.1.0");
  EXPECT_FALSE(fs::exists(dir_.path() / "npm-asked"));

  // Without it, a writable global prefix makes the machine's Node count; a non-LTS one too.
  fs::remove(dir_.path() / "bin" / "browser-automation");
  machine_node("v23.4.0");
  write_program(dir_.path() / "bin" / "npm", "echo '" + (dir_.path() / "prefix").string() + "'\n");
  got = ensure();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->form, NodeRuntime::Form::Machine);
  EXPECT_EQ(got->version, "v23.4.0");
  EXPECT_TRUE(server.requests().empty());

  // A prefix that cannot be written: the app's own runtime is installed.
  machine_node("v22.0.0");
  testing::write_file(dir_.path() / "a-file", "x");
  // The prefix lies below an ordinary file, so it cannot be created whatever rights the tests run
  // with. Taking away write permission would not stop root.
  write_program(dir_.path() / "bin" / "npm", "echo '" + (dir_.path() / "a-file" / "prefix").string() + "'\n");
  got = ensure();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->form, NodeRuntime::Form::Managed);
  // The same site served the two earlier parts without a request, so this one download belongs to
  // the last call.
  EXPECT_EQ(archive_requests(), 1u);
}

// First a runtime that is new enough, which is taken as it stands, then one that is too old.
TEST_F(NodeInstall, RuntimePresentOrStale) {
  auto& server = site();
  testing::LogLines log("tavrin::services::node_runtime", log::Level::warn);
  // Put there by hand, without an installed.json: the program's answer alone decides whether the
  // runtime is used.
  write_program(root() / "runtime" / "bin" / "node", "echo v22.3.0\n");
  auto got = ensure();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->form, NodeRuntime::Form::Managed);
  EXPECT_EQ(got->version, "v22.3.0");
  EXPECT_FALSE(fs::exists(dir_.path() / "machine-node-runs"));
  EXPECT_TRUE(server.requests().empty());

  // A runtime that answers too old is replaced.
  write_program(root() / "runtime" / "bin" / "node", "echo v20.11.1\n");
  got = ensure();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->version, "v22.11.0");
  EXPECT_TRUE(log.has("node runtime: " + (root() / "runtime").string() + " does not answer; reinstalling"));
}

// Reaches the second look at the app's folder, which happens only after an install has failed.
TEST_F(NodeInstall, FailedInstallFallsBackOnTheRuntimeInPlace) {
  site();
  // The release site is gone; the runtime in place fails its first answer, then answers.
  server_.reset();
  set_dist("http://127.0.0.1:9/dist");
  // The stand-in counts its answers in the app's Node.js folder, the one place of the test's it
  // may write from its sandbox.
  const fs::path seen = root() / "asked-once";
  // The first run creates the marker and exits 1; the second finds it and prints v22.3.0. These
  // are the two looks ensure_node_runtime takes, before and after the install attempt.
  write_program(root() / "runtime" / "bin" / "node", "if [ -e '" + seen.string() +
                                                         "' ]; then echo v22.3.0; else touch '" +
                                                         seen.string() + "'; exit 1; fi\n");
  testing::LogLines log("tavrin::services::node_runtime");
  auto got = ensure();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->version, "v22.3.0");
  // The middle of the line holds the network error's own text, so only its start and end are
  // compared.
  bool logged = false;
  for (const std::string& line : log.lines())
    logged = logged ||
             (line.starts_with(
                  "node runtime: this attempt failed (Download(\"http://127.0.0.1:9/dist/index.json: ") &&
              line.ends_with("\")) but v22.3.0 is installed; taking it"));
  EXPECT_TRUE(logged);

  // Without a runtime the failure itself comes back.
  fs::remove_all(root() / "runtime");
  got = ensure();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::unavailable);
  EXPECT_THAT(got.error().to_string(), StartsWith("http://127.0.0.1:9/dist/index.json: "));
}

// Both coroutines are started before either result is awaited. The lock lets one install while the
// other waits, and the second then finds the new runtime.
TEST_F(NodeInstall, TwoCallersInstallOnce) {
  site();
  auto first = boost::asio::co_spawn(rt_.io(), ensure_node_runtime(), boost::asio::use_future);
  auto second = boost::asio::co_spawn(rt_.io(), ensure_node_runtime(), boost::asio::use_future);
  // get() blocks the test's own thread; the coroutines run on the runtime's threads.
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->form, NodeRuntime::Form::Managed);
  EXPECT_EQ(b->form, NodeRuntime::Form::Managed);
  EXPECT_EQ(b->version, "v22.11.0");
  EXPECT_EQ(archive_requests(), 1u);
}

// Two refusals that come from the settings alone, before the release site is contacted.
TEST_F(NodeInstall, RefusalsBeforeAnyRequest) {
  // Plain http only to this machine.
  ScopedEnv remote("QUOBEL_NODE_DIST_URL", "http://nodejs.example/dist");
  auto got = ensure();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            Error(ErrorKind::invalid_input,
                  "http://nodejs.example/dist: the Node.js release site must be an https address"));

  utils::ServiceFolders unknown = utils::service_folders_under(dir_.path());
  // The plain http address is still set at this point, yet the error is about the home directory:
  // the folder is looked up before the address is checked.
  unknown.data_home.clear();
  utils::ScopedServiceFolders no_data(unknown);
  got = ensure();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), Error(ErrorKind::not_found, "no home directory"));
  // not_found is neither a download nor a check failure, so the log names the step Setup.
  EXPECT_EQ(install_failure_log_text(got.error(), "Checksum"), "Setup(\"no home directory\")");
}

// Three unusable sites, each with its own kind of error. No runtime is left behind by a failure,
// so each call goes to the site again.
TEST_F(NodeInstall, ReleaseSiteWithoutAFittingRelease) {
  site();
  // Major 22 and the right platform, but not an LTS release, so it is passed over and none is
  // left.
  testing::write_file(dir_.path() / "site" / "index.json",
                      R"([{"version":"v22.1.0","lts":false,"files":["linux-x64"]}])");
  auto got = ensure();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), Error(ErrorKind::not_found, "no Node.js LTS >= 22 for linux-x64"));
  // Text that is not JSON counts as a failed download, unlike a valid index with no fitting
  // release.
  testing::write_file(dir_.path() / "site" / "index.json", "{nope");
  got = ensure();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::unavailable);
  EXPECT_THAT(got.error().to_string(), StartsWith("index.json: "));
  testing::write_file(dir_.path() / "site" / "index.json",
                      R"([{"version":"v22.11.0","lts":"Jod","files":["linux-x64"]}])");
  // The release is picked, but its checksum list is empty. The install stops there, before the
  // archive is requested.
  testing::write_file(dir_.path() / "site" / "v22.11.0" / "SHASUMS256.txt", "");
  got = ensure();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            Error(ErrorKind::malformed, "node-v22.11.0-linux-x64.tar.xz is not in v22.11.0/SHASUMS256.txt"));
}

}  // namespace
}  // namespace tavrin::services
