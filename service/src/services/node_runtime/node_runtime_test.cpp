// The app's Node.js runtime: its folders, the version rule, the release choice and the checks
// of a downloaded archive.
#include "services/node_runtime/node_runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// The table runs through the probe, which returns the trimmed first line with its prefix intact;
// the direct calls below pin the number parser. "v99999999999.0.0" is refused at its tenth digit,
// where the value 9999999999 passes the 32-bit limit.
TEST(NodeRuntimeVersion, MajorFloorAndTextForms) {
  struct Case {
    std::optional<std::string> output;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"v22.0.0", "v22.0.0"},
      {"22.3.1\n", "22.3.1"},
      {"v23", "v23"},
      {"  v24.1.0\r\nsomething else\n", "v24.1.0"},
      {"v21.7.3", std::nullopt},
      {"vv22.1.0", std::nullopt},
      {"v+22.1.0", "v+22.1.0"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"v99999999999.0.0", std::nullopt},
      {"node: not found", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(probe_node_major_version(c.output), c.kept) << c.output.value_or("<none>");
  // Called directly, the parser has to trim the blanks itself; in the table the probe has already
  // done so.
  EXPECT_EQ(node_major_version_of(" v22.11.0 "), 22u);
  // The largest 32-bit value is still accepted, and one more is refused rather than wrapped to 0.
  EXPECT_EQ(node_major_version_of("4294967295"), 4294967295u);
  EXPECT_EQ(node_major_version_of("4294967296"), std::nullopt);
  // Dropping the sign leaves no digits, which must give none and not 0.
  EXPECT_EQ(node_major_version_of("+"), std::nullopt);
}

// The key and the archive name are checked separately because they differ in wording: macOS is
// "osx" in the key but "darwin" in the file name.
TEST(NodeRuntimeRelease, AssetNamesPerPlatform) {
  auto linux_names = node_release_asset_names("v22.11.0", NodePlatform::linux_os, "x64");
  EXPECT_EQ(linux_names.files_key, "linux-x64");
  EXPECT_EQ(linux_names.archive, "node-v22.11.0-linux-x64.tar.xz");
  // Takes the architecture from node_release_arch, so the "x64" literals below also pin that
  // function's answer.
  auto win = node_release_asset_names("v22.11.0", NodePlatform::windows, node_release_arch());
  EXPECT_EQ(win.files_key, "win-x64-zip");
  EXPECT_EQ(win.archive, "node-v22.11.0-win-x64.zip");
  auto mac = node_release_asset_names("v22.11.0", NodePlatform::macos, "arm64");
  EXPECT_EQ(mac.files_key, "osx-arm64-tar");
  EXPECT_EQ(mac.archive, "node-v22.11.0-darwin-arm64.tar.gz");
  EXPECT_EQ(node_archive_top_folder("node-v22.11.0-linux-x64.tar.xz"), "node-v22.11.0-linux-x64");
  EXPECT_EQ(node_archive_top_folder("node-v22.11.0-win-x64.zip"), "node-v22.11.0-win-x64");
  EXPECT_EQ(node_exe_in("/r", NodePlatform::windows), fs::path("/r/node.exe"));
  EXPECT_EQ(node_exe_in("/r"), fs::path("/r/bin/node"));
}

// Each case isolates a reason to pass over an entry. In the mixed case the number 3 is no object,
// v22.12.0 lacks the key, v22.10.0 has no lts and the next version is a number. That leaves
// v22.8.0, whose null lts counts because it is present and not false.
TEST(NodeRuntimeRelease, PicksTheFirstFittingLtsEntryInIndexOrder) {
  struct Case {
    const char* index;
    const char* key;
    std::optional<std::string> picked;
  };
  const Case cases[] = {
      // A current release, then an LTS of major 22 listing the key.
      {R"([{"version":"v23.1.0","lts":false,"files":["win-x64-zip"]},
           {"version":"v22.11.0","lts":"Jod","files":["win-x64-zip"]}])",
       "win-x64-zip", "v22.11.0"},
      // An LTS of major 20 first is passed over.
      {R"([{"version":"v20.18.0","lts":"Iron","files":["linux-x64"]},
           {"version":"v22.9.0","lts":true,"files":["linux-x64"]}])",
       "linux-x64", "v22.9.0"},
      // Entries without the key, without lts, with a non-text version or that are no objects.
      {R"([3, {"version":"v22.12.0","lts":"Jod","files":["win-x64-zip"]},
           {"version":"v22.10.0","files":["linux-x64"]},
           {"version":22,"lts":"Jod","files":["linux-x64"]},
           {"version":"v22.8.0","lts":null,"files":["linux-x64"]}])",
       "linux-x64", "v22.8.0"},
      {R"({"version":"v22.0.0"})", "linux-x64", std::nullopt},
      {"not json", "linux-x64", std::nullopt},
      {R"([{"version":"v22.1.0","lts":"Jod","files":["linux-x64-musl"]}])", "linux-x64", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_node_release_version(c.index, c.key), c.picked) << c.index;
}

TEST(NodeRuntimeRelease, ShasumsLookup) {
  const std::string upper(64, 'A');
  const std::string short_digest(63, 'b');
  // Four lines, two of them decoys for node.tar.xz: the first has a digest one character short,
  // and the last is a valid duplicate that comes too late. The third line wins despite its extra
  // token, and its capital letters come back in lower case.
  const std::string text = short_digest + "  node.tar.xz\r\n" + std::string(64, 'c') + "  other.zip\n" +
                           upper + "  node.tar.xz extra\r\n" + std::string(64, 'd') + "  node.tar.xz\n";
  EXPECT_EQ(shasums_entry_for_file(text, "node.tar.xz"), std::string(64, 'a'));
  EXPECT_EQ(shasums_entry_for_file(text, "other.zip"), std::string(64, 'c'));
  // The name is a prefix of a listed one, which must not be enough.
  EXPECT_EQ(shasums_entry_for_file(text, "node.tar"), std::nullopt);
  EXPECT_EQ(shasums_entry_for_file(short_digest + "  only.zip\n", "only.zip"), std::nullopt);
}

TEST(NodeRuntimeFiles, Sha256OfFilesAndRefusals) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "empty", "");
  testing::write_file(dir.path() / "abc", "abc");
  // 200,000 bytes are three full buffers of 65,536 and a remainder of 3,392, so the loop also
  // meets a partly filled buffer.
  std::string big(200'000, 'x');
  testing::write_file(dir.path() / "big", big);
  // The digests of the empty input and of "abc" are well-known SHA-256 values, which checks the
  // hashing against something other than itself.
  EXPECT_EQ(sha256_file_hex(dir.path() / "empty").value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file_hex(dir.path() / "abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // More than one 64 KiB read.
  EXPECT_EQ(sha256_file_hex(dir.path() / "big").value().size(), 64u);
  EXPECT_NE(sha256_file_hex(dir.path() / "big").value(), sha256_file_hex(dir.path() / "abc").value());
  EXPECT_FALSE(sha256_file_hex(dir.path() / "missing"));
  // A directory exists but is not a regular file, so it is refused like the missing path.
  EXPECT_FALSE(sha256_file_hex(dir.path()));
  // Stops the test if the pipe cannot be made; otherwise the next check would pass merely because
  // the path is missing.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(sha256_file_hex(dir.path() / "fifo"));  // refused, never waits for a writer
}

TEST(NodeRuntimeFiles, WritableProbe) {
  testing::TempDir dir;
  // Neither level exists yet, so the probe has to create both.
  EXPECT_TRUE(dir_is_writable_probe(dir.path() / "new" / "deeper"));
  // The new folders remain, but the probe file has to be gone.
  EXPECT_TRUE(fs::is_empty(dir.path() / "new" / "deeper"));
  testing::write_file(dir.path() / "file", "x");
  // The parent is a regular file, so creating the folder fails before any probe file is tried.
  EXPECT_FALSE(dir_is_writable_probe(dir.path() / "file" / "below"));
  // Root is not held back by permission bits, so the probe would succeed there and the expectation
  // would be wrong.
  if (::geteuid() != 0) {
    fs::create_directory(dir.path() / "ro");
    // The folder exists and can be entered but not written, so folder creation succeeds and the
    // refusal comes from opening the probe file.
    fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(dir_is_writable_probe(dir.path() / "ro"));
    fs::permissions(dir.path() / "ro", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir.path() / "ro"));
  }
}

TEST(NodeRuntimeFiles, RuntimeCountsOnlyWithItsNodeProgram) {
  testing::TempDir dir;
  utils::ScopedServiceFolders folders(utils::service_folders_under(dir.path()));
  const fs::path root = dir.path() / "data" / "Halvetic" / "node";
  // Nothing is on disk yet: the root is a computed path and does not have to exist.
  EXPECT_EQ(node_runtime_root_dir(), root);
  EXPECT_EQ(app_node_runtime_dir(), std::nullopt);
  fs::create_directories(root / "runtime" / "bin");
  // The folders are there but bin/node is not, as with an incomplete unpack.
  EXPECT_EQ(app_node_runtime_dir(), std::nullopt);
  EXPECT_TRUE(node_runtime_env_vars().empty());
  // Written as a plain script: the check looks at the file type and neither runs the program nor
  // asks for its version.
  testing::write_file(root / "runtime" / "bin" / "node", "#!/bin/sh\n");
  EXPECT_EQ(app_node_runtime_dir(), root / "runtime");
  const auto vars = node_runtime_env_vars();
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].first, "npm_config_prefix");
  EXPECT_EQ(vars[0].second, (root / "runtime").string());

  utils::ServiceFolders unknown = utils::service_folders_under(dir.path());
  // A relative data folder must give no root at all, even though a complete runtime still lies
  // under the temporary folder.
  unknown.data_home = "relative/data";
  // Declared after folders and therefore destroyed first, so the two overrides end in reverse
  // order.
  utils::ScopedServiceFolders no_data(unknown);
  EXPECT_EQ(node_runtime_root_dir(), std::nullopt);
  EXPECT_EQ(app_node_runtime_dir(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::services
