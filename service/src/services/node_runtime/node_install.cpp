/*
 * Finds a Node.js the service can run and, when none answers, downloads, checks and unpacks one.
 * ensure_node_runtime holds the process-wide lock while it tries the app's folder, then the
 * machine's programs, then install_node_runtime, and after a failed install the app's folder once
 * more. The install keeps a fixed order: release index, checksum list, archive, hash, unpacking
 * into staging, rename into place, first run of the new node. An error's kind tells which step
 * failed, and two atomics show the download's progress to callers that do not take the lock.
 */
#include "services/node_runtime/node_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "base/error.h"
#include "base/log.h"
#include "codec/debug_text.h"
#include "codec/describe.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "platform/child_process.h"
#include "platform/program_lookup.h"
#include "services/demo_dataset/dataset_client.h"
#include "services/home_guard/engine_sandbox.h"
#include "services/node_runtime/node_runtime.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/rw_lock.h"
#include "utils/files/atomic_write.h"
#include "utils/files/io_error.h"
#include "utils/web/downloader.h"
#include "utils/web/web_address.h"

namespace tavrin::services {
namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

constexpr std::string_view kLog = "tavrin::services::node_runtime";
constexpr std::string_view kDefaultDistUrl = "https://nodejs.org/dist";
// Applies to each run by itself: usable_machine_node can start node and then npm, so it may take
// close to 30 s.
constexpr std::chrono::seconds kCommandLimit{15};

// Written by the install under way and read without the install lock, hence atomic. The two are
// separate values, so a reader may see one change before the other.
std::atomic<std::uint64_t> g_download_bytes{0};
std::atomic<bool> g_download_active{false};

utils::AsyncRwLock& node_runtime_lock() {
  static utils::AsyncRwLock lock;
  return lock;
}

// A failed download, whatever the peer's own kind: the set-up screen tells these apart.
std::unexpected<Error> download_fail(std::string message) {
  return fail(ErrorKind::unavailable, std::move(message));
}
// Replaces the kind the error came with but keeps its text, so an index.json that does not parse
// is also reported as a download failure.
std::unexpected<Error> download_fail(Error error) {
  return fail(std::move(error).set_kind(ErrorKind::unavailable));
}

// What the last install wrote; read by people, never by the service.
struct InstalledNodeRecord {
  std::string file;
  std::string sha256;
  std::string version;
};

// The order of the fields here is their order in installed.json.
template <class V>
void describe(V& v, InstalledNodeRecord& r) {
  using codec::field;
  v.record("InstalledNodeRecord");
  v(field("file", r.file));
  v(field("sha256", r.sha256));
  v(field("version", r.version));
}

// A program run with the commands' time limit; the trimmed standard output of an exit 0, else
// none. A run still going at the limit is ended with its whole process group.
std::optional<std::string> command_output(std::vector<std::string> argv) {
  platform::ChildSpec spec;
  spec.argv = std::move(argv);
  spec.err = platform::Stream::null_device;
  spec.time_limit = kCommandLimit;
  auto ran = platform::run_child(spec);
  // A program that cannot be started and one that exits non-zero both give none, so callers cannot
  // tell the two apart.
  if (!ran || !ran->success()) return std::nullopt;
  // Exit 0 with nothing printed gives an empty string, not none; callers that need text have to
  // test for it.
  return std::string(text::trim(ran->out));
}

// Shared by the index and the checksum list. The URL goes into the error text, which tells the
// reader which of the two requests failed.
awaitable<Result<std::string>> fetch_release_text(demo::DatasetClient& client, const std::string& url) {
  auto got = utils::run_blocking([&] { return client.get(url); });
  if (!got) co_return download_fail(std::move(got.error()).context(url));
  // Other statuses pass their body on; the caller then parses it or looks the archive's name up in
  // it.
  if (got->status >= 400 && got->status <= 599)
    co_return download_fail(fmt::format("{}: HTTP status {} for url ({})", url, got->status, url));
  co_return std::move(got->body);
}

// The machine's node is used when it is new enough and either already has browser-automation or
// can take global npm installs.
std::optional<std::string> usable_machine_node() {
  // The checks run in this order so that npm is started only after the version has passed and
  // browser-automation was not found.
  auto version = probe_node_major_version(command_output({"node", "--version"}));
  if (!version) return std::nullopt;
  if (platform::find_trusted_program("browser-automation")) return version;
  auto prefix = command_output({"npm", "prefix", "-g"});
  if (!prefix) return std::nullopt;
  // Only the first line of npm's answer counts. Without a newline find gives npos, and substr then
  // takes the whole text.
  std::string_view first(*prefix);
  first = text::trim(first.substr(0, first.find('\n')));
  if (first.empty() || !dir_is_writable_probe(fs::path(first))) return std::nullopt;
  return version;
}

// Errors are dropped: a folder that is not there is no error to remove_all, and one that could not
// be removed shows up when the next step tries to create or rename there.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  // The installer's own staging and runtime folders; no round or session writes them.
  fs::remove_all(p, ec);
}

// ---- unpacking --------------------------------------------------------------------------------

struct ArchiveReadDeleter {
  // Freeing also closes an archive that is still open, so the early returns of the unpack need no
  // clean-up of their own.
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

// `name` as a relative path that stays inside the folder it is unpacked into.
bool stays_inside(const fs::path& name) {
  // Compares whole components: "a/../b" is refused although it would end up inside, while "a/..b"
  // is accepted as an ordinary name.
  if (name.empty() || name.is_absolute()) return false;
  for (const fs::path& part : name)
    if (part == "..") return false;
  return true;
}

// A link at `entry` pointing at `target` lands inside the unpack folder.
bool link_stays_inside(const fs::path& entry, const fs::path& target) {
  // Works on the text alone, without touching the disk. Entry "top/bin/npm" with target
  // "../lib/npm.js" resolves to "top/lib/npm.js" and passes; entry "top/x" with target "../../out"
  // resolves to "../out" and is refused.
  if (target.empty() || target.is_absolute()) return false;
  const fs::path resolved = (entry.parent_path() / target).lexically_normal();
  // begin() of an empty path must not be dereferenced, so that case is answered first.
  if (resolved.empty()) return true;
  return *resolved.begin() != "..";
}

std::string archive_text(struct archive* a) {
  const char* text = archive_error_string(a);
  // libarchive gives null when it has no error text, and a std::string must not be built from
  // null.
  return text ? text : "unknown archive error";
}

}  // namespace

std::string install_failure_log_text(const Error& failure, std::string_view checked) {
  const std::string_view name = failure.is(ErrorKind::unavailable) ? "Download"
                                : failure.is(ErrorKind::malformed) ? checked
                                                                   : "Setup";
  return fmt::format("{}({})", name, codec::debug_quoted(failure.to_string()));
}

std::string node_dist_base_url() {
  const char* set = std::getenv("QUOBEL_NODE_DIST_URL");
  // An unset and an empty variable both give the default. The loop below drops repeated slashes
  // but keeps at least one character, so that "/index.json" can be appended without doubling the
  // slash.
  std::string base = set && *set ? set : std::string(kDefaultDistUrl);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::uint64_t node_download_bytes() {
  return g_download_bytes.load();
}
bool node_download_active() {
  return g_download_active.load();
}

std::optional<std::string> node_version_string(const fs::path& folder) {
  // The app's runtime lives where rounds write (engines update themselves there): its node runs
  // only inside the agents' sandbox.
  auto inside = sandboxed_run_argv(client::SandboxedRun::package_install,
                                   {node_exe_in(folder).string(), "--version"}, {}, "the app's Node.js");
  // When the sandbox cannot be set up the node is not run at all, and the runtime counts as one
  // that does not answer.
  if (!inside) {
    TV_WARN(kLog, "node runtime: {}", inside.error().to_string());
    return std::nullopt;
  }
  auto out = command_output(std::move(*inside));
  if (!out) return std::nullopt;
  auto major = node_major_version_of(*out);
  // Output without a readable major and a major below the floor both give none: "v20.11.1" has
  // major 20 and is refused with a floor of 22. On success the full text is returned, not the
  // major.
  if (!major || *major < kNodeMajorFloor) return std::nullopt;
  return out;
}

// Ends at the first entry that is refused or fails and leaves what was already written in
// `staging`; the install clears that folder before its next unpack.
Result<> unpack_archive_into(const fs::path& archive, const fs::path& staging) {
  std::unique_ptr<struct archive, ArchiveReadDeleter> in(archive_read_new());
  std::unique_ptr<struct archive, ArchiveWriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return fail(ErrorKind::other, "cannot start the archive reader");
  // Any compression libarchive knows is accepted, but only the tar and zip containers.
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_zip(in.get());
  // libarchive's own guards as well: no "..", nothing written through a link. Names are checked
  // below and then written as absolute paths inside `staging`.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK)
    return fail(archive_text(in.get()));
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // libarchive's codes grow more negative with severity, so this test lets warnings pass and
    // stops on failed and fatal results. The same test is used on the writing side.
    if (r < ARCHIVE_WARN) return fail(archive_text(in.get()));
    const char* raw = archive_entry_pathname(entry);
    // An entry without a name becomes an empty path, which stays_inside refuses.
    const fs::path name = raw ? fs::path(raw) : fs::path();
    if (!stays_inside(name))
      return fail(ErrorKind::invalid_input, fmt::format("{}: leaves the unpack folder", name.string()));
    // The target is checked but left as written: a relative link still works after the unpacked
    // folder has been renamed into place.
    if (const char* link = archive_entry_symlink(entry); link && archive_entry_filetype(entry) == AE_IFLNK) {
      if (!link_stays_inside(name, link))
        return fail(ErrorKind::invalid_input,
                    fmt::format("{}: links out of the unpack folder ({})", name.string(), link));
    }
    // A hard link names its target from the archive's root, not from the entry's own folder, so it
    // is checked like an entry name. It is then made absolute, as otherwise it would be looked up
    // from the process's working directory.
    if (const char* hard = archive_entry_hardlink(entry)) {
      if (!stays_inside(hard))
        return fail(ErrorKind::invalid_input,
                    fmt::format("{}: links out of the unpack folder ({})", name.string(), hard));
      const std::string inside = (staging / hard).string();
      archive_entry_copy_hardlink(entry, inside.c_str());
    }
    const std::string target = (staging / name).string();
    archive_entry_copy_pathname(entry, target.c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return fail(archive_text(out.get()));
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int d = archive_read_data_block(in.get(), &block, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d < ARCHIVE_WARN) return fail(archive_text(in.get()));
        // The offset is passed on because blocks of a sparse file can leave gaps between them.
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
          return fail(archive_text(out.get()));
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return fail(archive_text(out.get()));
  }
  // Permissions and times of folders are set at close, so its result is checked here instead of
  // being lost in the deleter.
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return fail(archive_text(out.get()));
  return {};
}

// `root` is taken by value because the coroutine may be suspended after the caller's own argument
// is gone.
awaitable<Result<InstalledNodeRuntime>> install_node_runtime(fs::path root) {
  const std::string base = node_dist_base_url();
  if (!utils::https_or_loopback_http(base))
    co_return fail(ErrorKind::invalid_input,
                   fmt::format("{}: the Node.js release site must be an https address", base));
  // These limits cover the two text files; the archive goes through the downloader, with limits of
  // its own. 64ull << 20 is 64 MiB, or 67108864 bytes.
  demo::DatasetFetchLimits limits;
  limits.connect_timeout = std::chrono::seconds(30);
  limits.stall_timeout = std::chrono::seconds(60);
  limits.total_timeout = std::chrono::seconds(60);
  limits.max_bytes = 64ull << 20;
  demo::DatasetClient client(limits);

  auto index_text = co_await fetch_release_text(client, base + "/index.json");
  if (!index_text) co_return std::unexpected(std::move(index_text.error()));
  // Parsed here only to separate a broken index, which is a download failure, from a valid one
  // that lists no fitting release, which is not_found below.
  if (auto parsed = codec::parse_json(*index_text); !parsed)
    co_return download_fail(std::move(parsed.error()).context("index.json"));

  // The key, such as linux-x64, is needed to pick a version, so the names are asked for once
  // before the version is known and again after.
  const std::string key = node_release_asset_names("", NodePlatform::linux_os, node_release_arch()).files_key;
  auto version = pick_node_release_version(*index_text, key);
  if (!version)
    co_return fail(ErrorKind::not_found, fmt::format("no Node.js LTS >= {} for {}", kNodeMajorFloor, key));
  const std::string file =
      node_release_asset_names(*version, NodePlatform::linux_os, node_release_arch()).archive;

  auto shasums = co_await fetch_release_text(client, fmt::format("{}/{}/SHASUMS256.txt", base, *version));
  if (!shasums) co_return std::unexpected(std::move(shasums.error()));
  // Looked up before the download, so an archive without a published checksum is not fetched at
  // all.
  auto listed = shasums_entry_for_file(*shasums, file);
  if (!listed)
    co_return fail(ErrorKind::malformed, fmt::format("{} is not in {}/SHASUMS256.txt", file, *version));

  // Not removed when the download fails, which leaves the part already fetched for a later attempt
  // at the same release.
  const fs::path archive = root / "download" / file;
  const std::string url = fmt::format("{}/{}/{}", base, *version, file);
  TV_INFO(kLog, "node runtime: downloading {}", url);
  utils::Downloader downloader = utils::downloader_new();
  downloader.stall_timeout = std::chrono::seconds(45);
  downloader = utils::downloader_with_limits(std::move(downloader), 3, std::chrono::seconds(2));
  g_download_active = true;
  auto downloaded = co_await utils::download_file_resumable(
      downloader, url, archive, [](std::uint64_t present, std::uint64_t) { g_download_bytes = present; });
  // Cleared before the result is looked at, so a failed download does not leave the flag set.
  g_download_active = false;
  if (!downloaded) co_return download_fail(std::move(downloaded.error()));

  // Hashes the finished file on disk, which also covers bytes fetched by an earlier, interrupted
  // attempt.
  auto sum = sha256_file_hex(archive);
  if (!sum) co_return fail(std::move(sum.error()).context("hashing " + file));
  if (*sum != *listed) {
    std::error_code ec;
    // A file that failed its check must go, or the next attempt would find it and could build on
    // it.
    fs::remove(archive, ec);
    co_return fail(ErrorKind::malformed,
                   fmt::format("{}: sha256 {}, SHASUMS256.txt says {}", file, *sum, *listed));
  }
  TV_INFO(kLog, "node runtime: {} matches SHASUMS256.txt ({})", file, *listed);

  // Kept under the same root as the runtime folder so that the move into place can be a plain
  // rename.
  const fs::path staging = root / "staging";
  remove_quietly(staging);
  {
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) co_return fail(utils::io_error(ec).context("staging"));
  }
  // The captured references stay valid because the coroutine, whose frame owns both paths, waits
  // for the task below.
  auto unpack = [&archive, &staging]() -> Result<> {
    auto unpacked = unpack_archive_into(archive, staging);
    if (!unpacked) return fail(std::move(unpacked.error()).context("tar"));
    return {};
  };
  if (auto unpacked = co_await utils::spawn_blocking_and_wait(std::move(unpack)); !unpacked)
    co_return fail(std::move(unpacked.error()));

  const fs::path top = staging / node_archive_top_folder(file);
  // symlink_status does not follow links, so a top folder that is itself a link is refused.
  if (std::error_code ec; !fs::is_directory(fs::symlink_status(top, ec)))
    co_return fail(ErrorKind::not_found, fmt::format("{} is not in the archive", top.string()));
  const fs::path runtime = runtime_dir_of(root);
  // A rename onto a folder with content fails, so the old runtime goes first. This happens only
  // after the new one is fully unpacked: an earlier failure leaves the old runtime for
  // ensure_node_runtime to fall back on.
  remove_quietly(runtime);
  if (std::error_code ec; fs::rename(top, runtime, ec), ec)
    co_return fail(utils::io_error(ec).context("moving into place"));
  remove_quietly(staging);
  {
    std::error_code ec;
    fs::remove(archive, ec);
  }
  (void)utils::atomic_write_file_blocking(root / "installed.json",
                                          codec::to_json_text(InstalledNodeRecord{file, *listed, *version}));

  // Run from its final place, as callers will run it. If it does not answer, the install fails but
  // the folder stays.
  auto answered = utils::run_blocking([&runtime] { return node_version_string(runtime); });
  if (!answered) co_return fail(fmt::format("{} --version did not answer", node_exe_in(runtime).string()));
  TV_INFO(kLog, "node runtime: {} ready at {}", *answered, runtime.string());
  co_return InstalledNodeRuntime{*answered, runtime};
}

awaitable<Result<NodeRuntime>> ensure_node_runtime() {
  // Held until the coroutine ends, across its suspensions. A caller that waited here starts from
  // the first check and so finds a runtime the previous one installed.
  auto held = co_await node_runtime_lock().write();
  if (auto folder = app_node_runtime_dir()) {
    auto version = utils::run_blocking([&folder] { return node_version_string(*folder); });
    if (version) co_return NodeRuntime{NodeRuntime::Form::Managed, *folder, *version};
    TV_WARN(kLog, "node runtime: {} does not answer; reinstalling", folder->string());
  }
  if (auto machine = utils::run_blocking([] { return usable_machine_node(); })) {
    TV_INFO(kLog, "node runtime: using the machine's Node {}", *machine);
    co_return NodeRuntime{NodeRuntime::Form::Machine, {}, *machine};
  }
  auto root = node_runtime_root_dir();
  if (!root) co_return fail(ErrorKind::not_found, "no home directory");

  g_download_bytes = 0;
  auto installed = co_await install_node_runtime(*root);
  // Set back on failure as well, so no count from a finished attempt is left showing.
  g_download_bytes = 0;
  if (installed) co_return NodeRuntime{NodeRuntime::Form::Managed, installed->folder, installed->version};

  // A runtime that did not answer at first may answer now, for instance when the first run hit its
  // time limit. If the install had already removed the folder, its error is returned below.
  if (auto folder = app_node_runtime_dir()) {
    if (auto version = utils::run_blocking([&folder] { return node_version_string(*folder); })) {
      TV_INFO(kLog, "node runtime: this attempt failed ({}) but {} is installed; taking it",
              install_failure_log_text(installed.error(), "Checksum"), *version);
      co_return NodeRuntime{NodeRuntime::Form::Managed, *folder, *version};
    }
  }
  co_return std::unexpected(std::move(installed.error()));
}

}  // namespace tavrin::services
