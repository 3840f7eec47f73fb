/*
 * Locates the app's own Node.js, decides which Node.js version is new enough, and supplies the
 * pieces for choosing and checking a release archive. The functions share no state: folder
 * questions are answered from the current service folders and the disk on each call. The release
 * path goes from files_key, which does not depend on the version, to pick_node_release_version,
 * and then to the archive name, which does need the version. That name finds the expected digest
 * in the checksum text, in the same lower-case form that sha256_file_hex returns, so the two can
 * be compared as strings.
 */
#include "services/node_runtime/node_runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

#include "base/crypto.h"
#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace fs = std::filesystem;

namespace {

// The error_code overload turns a missing path or a denied lookup into false instead of an
// exception. Symbolic links are followed, so a link to a regular file counts.
bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// White-space separated tokens of one line.
std::vector<std::string_view> tokens_of(std::string_view line) {
  // The tokens are views into the caller's text and must not outlive it.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() &&
           (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\v' || line[i] == '\f'))
      ++i;
    const std::size_t start = i;
    while (i < line.size() &&
           !(line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\v' || line[i] == '\f'))
      ++i;
    // Trailing white space leaves i equal to start at the end of the line; without this test it
    // would add an empty token.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<fs::path> node_runtime_root_dir() {
  const utils::ServiceFolders folders = utils::service_folders();
  // A relative folder would make the runtime's location depend on the working directory.
  if (folders.data_home.empty() || folders.data_home.is_relative()) return std::nullopt;
  return client::engine_homes_in(folders.data_home).node;
}

fs::path runtime_dir_of(const fs::path& root) {
  return root / "runtime";
}

fs::path node_exe_in(const fs::path& folder, NodePlatform platform) {
  if (platform == NodePlatform::windows) return folder / "node.exe";
  return folder / "bin" / "node";
}

fs::path npm_exe_in(const fs::path& folder) {
  return folder / "bin" / "npm";
}

std::optional<fs::path> app_node_runtime_dir() {
  auto root = node_runtime_root_dir();
  if (!root) return std::nullopt;
  fs::path runtime = runtime_dir_of(*root);
  // The folder alone proves nothing, since it can exist without a node program in it.
  if (!regular_file_at(node_exe_in(runtime))) return std::nullopt;
  return runtime;
}

std::vector<std::pair<std::string, std::string>> node_runtime_env_vars() {
  auto runtime = app_node_runtime_dir();
  if (!runtime) return {};
  // npm reads npm_config_* variables as settings; prefix is where its global installs go, so they
  // land inside the runtime folder.
  return {{"npm_config_prefix", runtime->string()}};
}

std::optional<std::uint32_t> node_major_version_of(std::string_view text) {
  text = text::trim(text);
  // The "v" goes before the "+", so "v+22.1.0" gives 22 while "+v22.1.0" fails at the digit test.
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  text = text.substr(0, text.find('.'));
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!text::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps value at or below 4294967295 before the next multiplication,
    // so the 64-bit sum cannot wrap however long the text is.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string> probe_node_major_version(const std::optional<std::string>& output) {
  if (!output) return std::nullopt;
  std::string_view first(*output);
  if (first.empty()) return std::nullopt;
  // Without a line feed find gives npos and the whole output is the first line.
  first = first.substr(0, first.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  first = text::trim(first);
  auto major = node_major_version_of(first);
  if (!major || *major < kNodeMajorFloor) return std::nullopt;
  return std::string(first);
}

std::string node_release_arch() {
  return "x64";
}

NodeAssetNames node_release_asset_names(std::string_view version, NodePlatform platform,
                                        std::string_view arch) {
  switch (platform) {
    case NodePlatform::windows:
      return {fmt::format("win-{}-zip", arch), fmt::format("node-{}-win-{}.zip", version, arch)};
    case NodePlatform::macos:
      return {fmt::format("osx-{}-tar", arch), fmt::format("node-{}-darwin-{}.tar.gz", version, arch)};
    case NodePlatform::linux_os:
      break;
  }
  // Linux leaves the switch by its break and gets its names here, which also gives every path a
  // return value.
  return {fmt::format("linux-{}", arch), fmt::format("node-{}-linux-{}.tar.xz", version, arch)};
}

std::string node_archive_top_folder(std::string_view archive) {
  for (std::string_view suffix : {".tar.xz", ".tar.gz", ".zip"})
    if (archive.ends_with(suffix)) return std::string(archive.substr(0, archive.size() - suffix.size()));
  return std::string(archive);
}

std::optional<std::string> pick_node_release_version(std::string_view index_json,
                                                     std::string_view files_key) {
  auto index = codec::parse_json(index_json);
  if (!index || !index->is_array()) return std::nullopt;
  // The index order decides: the first fitting entry wins, even if a later one has a higher
  // version.
  for (const nlohmann::json& entry : *index) {
    if (!entry.is_object()) continue;
    auto lts = entry.find("lts");
    // Only a missing lts or a plain false rules the entry out; a name, true or null passes.
    if (lts == entry.end() || (lts->is_boolean() && !lts->get<bool>())) continue;
    auto version = entry.find("version");
    if (version == entry.end() || !version->is_string()) continue;
    auto major = node_major_version_of(version->get_ref<const std::string&>());
    if (!major || *major < kNodeMajorFloor) continue;
    auto files = entry.find("files");
    if (files == entry.end() || !files->is_array()) continue;
    // The whole key must match, so "linux-x64-musl" does not satisfy "linux-x64".
    for (const nlohmann::json& f : *files)
      if (f.is_string() && f.get_ref<const std::string&>() == files_key) return version->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> shasums_entry_for_file(std::string_view shasums, std::string_view file_name) {
  while (!shasums.empty()) {
    const std::size_t end = shasums.find('\n');
    std::string_view line = shasums.substr(0, end);
    // Step past the line before judging it, so a rejected line cannot be read again. After a final
    // line feed, end + 1 equals the size, which substr accepts and answers with an empty view.
    shasums = end == std::string_view::npos ? std::string_view{} : shasums.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto tokens = tokens_of(line);
    if (tokens.size() >= 2 && tokens[0].size() == 64 && tokens[1] == file_name)
      return text::ascii_lower(tokens[0]);
  }
  return std::nullopt;
}

Result<std::string> sha256_file_hex(const fs::path& path) {
  struct stat st {};
  auto fd = utils::file_io::open_regular_file(path, st);
  if (!fd) return fail(std::move(fd.error()));
  crypto::Hasher hasher(crypto::Hash::sha256);
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(fd->get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A signal interrupted the read before it delivered data, so trying again skips no bytes.
      if (errno == EINTR) continue;
      return fail(utils::io_error(std::error_code(errno, std::generic_category())).to_string());
    }
    if (got == 0) break;
    // A read may return less than the buffer holds; hashing just got bytes keeps leftovers of the
    // previous read out of the digest.
    hasher.update(buffer.data(), static_cast<std::size_t>(got));
  }
  return hasher.finish_hex();
}

bool dir_is_writable_probe(const fs::path& folder) {
  std::error_code ec;
  // A folder that already exists is no error here. Folders created by this call stay, whatever the
  // probe finds.
  fs::create_directories(folder, ec);
  if (ec) return false;
  const fs::path probe = folder / fmt::format(".hv-write-probe-{}", ::getpid());
  // Creating a real file asks the system itself instead of interpreting permission bits. O_EXCL
  // makes the call fail on an entry already under that name, so existing content is neither opened
  // nor removed below.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace tavrin::services
