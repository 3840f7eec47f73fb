/*
 * Handles the requests that explore a folder, search the vault and export a photo's original.
 * Listing and searching are synchronous functions which the coroutine wrappers hand to
 * run_blocking, and a path is resolved and judged before its folder is scanned. Exporting looks
 * for the original through the index and on disk first, and turns to the photo service over
 * loopback only when that lookup yields nothing. Both ways end in write_exported_original, which
 * picks the name and treats the exports folder apart from other destinations. No state is kept
 * here between calls: the guard, the index and the folders are read anew.
 */
#include "mcp/tools/file_tools.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <system_error>
#include <vector>

#include "mcp/tool_results.h"
#include "mcp/tool_support/handler_pieces.h"
#include "mcp/tool_support/registry_query.h"
#include "platform/atomic_file.h"
#include "platform/file_beneath.h"
#include "services/config_service.h"
#include "services/path_guard.h"
#include "services/photo_server/folder_explorer.h"
#include "services/round_paths.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"
#include "utils/web/loopback_http.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

// Used when the caller gives no limit. It caps the lines shown, not the files gathered, so the
// count in the heading can be higher.
constexpr std::uint64_t kDefaultFindLimit = 200;
// A given limit is clamped between 1 and this: 0 shows one match, 5000 shows at most 2000.
constexpr std::uint64_t kMostFindLimit = 2000;
// Bounds the folders one search takes on, so that a huge tree ends with the matches gathered so
// far.
constexpr std::size_t kMostFoldersWalked = 20000;
constexpr std::chrono::seconds kOriginalFetchLimit{180};

// A tool result for a refusal or failure text.
ToolOutcome refused(std::string text) {
  return error_result(std::move(text));
}

// One match of the walk. When its lstat fails both numbers stay zero, and the file is still
// listed, as 0 bytes and behind those with a later time.
struct FoundFile {
  std::string path;
  // Nanoseconds, so files changed within the same second still sort in order.
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
};

// fs::canonical fails unless the whole path exists. The path is then kept as given, so the
// containment check still has something to compare, and a walk of the missing folder finds
// nothing.
fs::path canonical_or_given(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

// Compares whole components, so /vault2 is not inside /vault, as a plain text prefix would have
// it. Equal paths count as inside. Links and `..` are not resolved here, which is why the caller
// resolves both sides first.
bool within_components(const fs::path& path, const fs::path& root) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Walks depth first on its own stack, so deep nesting does not deepen the call stack. A folder
// that cannot be opened is passed over, and an error while advancing ends that folder only.
// Matches come in directory order; the caller sorts them.
std::vector<FoundFile> walk_for_files(const fs::path& root, std::string_view pattern,
                                      std::string_view path_contains, const services::PathGuard& guard) {
  std::vector<FoundFile> found;
  std::vector<fs::path> stack{root};
  std::size_t walked = 0;
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    // Counted as folders leave the stack, unreadable ones included: the walk ends on taking the
    // 20001st.
    if (++walked > kMostFoldersWalked) break;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    // The error_code forms keep a folder that vanishes during the walk from throwing out of the
    // search.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      // A code of its own, so a failed type query does not end the folder through `ec`; the entry
      // is then matched like a file. is_directory looks through links, so without the is_symlink
      // test a link to a parent folder would send the walk in circles.
      std::error_code type_ec;
      // Links are listed and never followed, whatever they point at.
      if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
        // A sealed folder in the vault (the app's ".quobel" there) is never searched.
        if (name != "node_modules" && name != ".obsidian" && name != ".git" &&
            !services::sealed_folder_holding(guard, entry.path().string()))
          stack.push_back(entry.path());
        continue;
      }
      if (!glob_match_file_name(pattern, name)) continue;
      const std::string full = entry.path().string();
      // A case-sensitive substring of the full path, so folder names count too, even those above
      // the searched root.
      if (!path_contains.empty() && full.find(path_contains) == std::string::npos) continue;
      struct stat st {};
      FoundFile file{full, 0, 0};
      // lstat gives a link's own time and size, in keeping with links not being followed.
      if (::lstat(full.c_str(), &st) == 0) {
        file.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        file.size = static_cast<std::uint64_t>(st.st_size);
      }
      found.push_back(std::move(file));
    }
  }
  return found;
}

// Says nothing of where the dashes stand. Together with the length test at the call it keeps
// slashes, dots and quotes out of an id that becomes a file name and part of a request target.
bool is_hex_or_dash(char c) {
  return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The destination's own refusals beyond the guard's: the configuration folder and the other
// sealed folders are never written, and outside the exports folder no existing file is replaced.
// Judged on the path as written and on its parent with links resolved.
std::optional<std::string> refuse_destination(const fs::path& dest, const fs::path& exports) {
  const std::string given = dest.string();
  const services::PathGuard path_guard = services::load_path_guard();
  if (auto guard = services::refuse_protected_path(path_guard, given)) return guard;
  auto config_file = services::app_config_file_path();
  // With no known configuration file both forms of its folder stay empty, and the loop below
  // passes over them.
  const std::optional<std::string> config_dir =
      config_file ? services::normalize_path_lexically(config_file->parent_path().string(), false)
                  : std::nullopt;
  auto lexical = services::normalize_path_lexically(given, false);
  // The parent is resolved and not the destination itself, which may not exist yet.
  auto real_parent = services::resolve_path_links(dest.parent_path().string());
  auto real_config = config_dir ? services::resolve_path_links(*config_dir) : std::nullopt;
  // Both forms of the destination meet both forms of the folder. If /home/u/link leads into the
  // configuration folder, /home/u/link/x looks harmless as written and is caught through its
  // resolved parent.
  for (const auto& dir : {config_dir, real_config}) {
    if (!dir) continue;
    if ((lexical && services::path_is_within(*lexical, *dir)) ||
        (real_parent && services::path_is_within(*real_parent, *dir)))
      return "Refused: `" + given +
             "` is in the app's configuration folder. Choose a destination elsewhere, or omit "
             "dest_path.";
  }
  // A file put in the private folder could become the person's stamp key, known to the agent.
  auto sealed = services::sealed_folder_holding(path_guard, given);
  // Asked only when the path as written was clear, since a link on the way can lead into a sealed
  // folder that the text does not show.
  if (!sealed && real_parent) sealed = services::sealed_folder_holding(path_guard, *real_parent);
  if (sealed)
    return "Refused: `" + given + "` is in " + *sealed +
           ", where no tool writes. Choose a destination elsewhere, or omit dest_path.";
  struct stat st {};
  const auto exports_text = services::normalize_path_lexically(exports.string(), false);
  // False when either path cannot be normalized, so the stricter rule for places outside the
  // exports folder then applies.
  const bool in_exports = lexical && exports_text && services::path_is_within(*lexical, *exports_text);
  // lstat finds a dangling link as well, so a name held by one counts as taken. Inside the exports
  // folder the question is left to write_in_exports.
  if (::lstat(given.c_str(), &st) == 0 && !in_exports)
    return "Refused: `" + given +
           "` already exists. Choose a new file name, or omit dest_path to write into the "
           "exports folder.";
  return std::nullopt;
}

// Writes `bytes` as `relative` below the exports folder, which the person's sessions write too:
// the folder and each on the way opened (and made) beneath it through no link, and the file put
// in place whole; a link or other entry that is no file standing at its name is refused, never
// followed or replaced. The refusal's text, or none once it is written.
std::optional<std::string> write_in_exports(const fs::path& exports, const fs::path& relative,
                                            const fs::path& dest, std::string_view bytes) {
  // The result tests true on failure, the reverse of the descriptors below.
  if (utils::create_private_dirs(exports))
    return fmt::format("Failed to create destination directory {}", exports.string());
  // With O_DIRECTORY and O_NOFOLLOW the open fails when the last component is a link. The later
  // steps work from this descriptor, so swapping the path afterwards does not redirect them.
  const platform::OwnedFd root(::open(exports.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root)
    return fmt::format("Refused: the exports folder {} is not a folder of its own.", exports.string());
  // A bare file name needs no folders made. The root descriptor is duplicated then, so that `root`
  // and `folder` each own one and neither closes the other's.
  platform::Opened folder = relative.has_parent_path()
                                ? platform::make_folders_beneath(root.get(), relative.parent_path())
                                : platform::Opened{platform::OwnedFd(::dup(root.get())), 0};
  // Read again as a folder (an O_PATH one cannot be flushed once the file is in).
  const platform::OwnedFd in(folder.fd ? ::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                       : -1);
  const std::string name = relative.filename().string();
  struct stat st {};
  // A link is reported as a link here, so S_ISREG turns it away along with folders, pipes and
  // devices. A free name or a regular file passes, and the latter is replaced.
  const bool standing = in && ::fstatat(in.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!in || (standing && !S_ISREG(st.st_mode)))
    return "Refused: `" + dest.string() +
           "` passes through a link, or is no file, in the exports folder; nothing was written.";
  // Gives 0 or an errno value, and writes relative to the held folder; `dest` serves only the
  // messages.
  if (const int err = platform::write_file_atomically_at(in.get(), name.c_str(), bytes, {}); err != 0)
    return fmt::format("Failed to write {}: {}", dest.string(), std::strerror(err));
  return std::nullopt;
}

// The last step of both export ways. `source_file` is only a hint for the extension and is given
// when the bytes came from disk. Whichever branch below goes wrong leaves its text in `failed`.
ToolOutcome write_exported_original(const std::string& bytes, const std::optional<fs::path>& source_file,
                                    const std::string& uuid, const std::optional<std::string>& dest_path) {
  const std::string extension = exported_extension(bytes, source_file);
  const fs::path exports = utils::brand_scratch_dir() / "exports";
  fs::path dest;
  if (dest_path) {
    dest = fs::path(*dest_path);
    // An extension the caller chose is kept whatever the bytes are: for JPEG bytes `cat` becomes
    // `cat.jpg`, while `cat.png` stays.
    if (!dest.has_extension()) dest += "." + extension;
  } else {
    dest = exports / (uuid + "." + extension);
  }
  // The default name is built here from a checked id, so only a caller's destination is judged,
  // and with its extension already on, as that is the name to be written.
  if (dest_path)
    if (auto refusal = refuse_destination(dest, exports)) return refused(std::move(*refusal));
  const auto exports_text = services::normalize_path_lexically(exports.string(), false);
  const auto dest_text = services::normalize_path_lexically(dest.string(), false);
  std::optional<std::string> failed;
  // A caller's path that falls inside the exports folder takes the same link-refusing way as the
  // default one. Other places get ordinary folder creation and writing.
  if (exports_text && dest_text && services::path_is_within(*dest_text, *exports_text)) {
    // For /s/exports and /s/exports/a/b.jpg this is a/b.jpg. An empty result, `.` or a leading
    // `..` leaves no file name to write. The empty test must come first, as the first component of
    // an empty path cannot be read.
    const fs::path relative = fs::path(*dest_text).lexically_relative(*exports_text);
    failed = relative.empty() || relative == "." || *relative.begin() == ".."
                 ? "Refused: `" + dest.string() + "` names the exports folder itself."
                 : write_in_exports(exports, relative, dest, bytes);
  } else if (auto made =
                 dest.has_parent_path() ? utils::file_io::make_dirs(dest.parent_path()) : Result<void>();
             !made) {
    // Reached only when the folder could not be made. A destination without a parent counts as
    // made, and the chain goes on to the write.
    failed = fmt::format("Failed to create destination directory {}: {}", dest.parent_path().string(),
                         made.error().outermost());
  } else if (auto written = utils::file_io::write_text(dest, bytes); !written) {
    failed = fmt::format("Failed to write {}: {}", dest.string(), written.error().outermost());
  }
  if (failed) return refused(std::move(*failed));
  return text_result(
      fmt::format("Exported original to {} ({} KB). The file is the full-resolution original and can be "
                  "attached, emailed, or "
                  "filed as-is.",
                  dest.string(), kilobytes_text(bytes.size())));
}

// The original named by the index: its bytes and path, the read error, or the guard's refusal;
// nothing when the index names none or nothing is there (the service is asked then).
struct DiskOriginal {
  // Holds only an empty placeholder when `refusal` is set, so `refusal` has to be looked at first.
  std::variant<std::string, ProtocolError> read;
  fs::path path;
  std::optional<std::string> refusal;
};

// Where an opened file really is, links and all, as the kernel has it.
std::optional<std::string> opened_file_path(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  // readlink cuts a long target without saying so. A result that fills the buffer is therefore
  // dropped and not used as a shorter, different path.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// Nothing returned sends export_asset on to the photo service; a refusal or a read error ends the
// export. A file that exists but cannot be opened is such an error, so the service is not asked
// for it.
std::optional<DiskOriginal> original_on_disk(const McpToolServer& server, const std::string& uuid) {
  auto registry = open_registry_for_tool(server.index_path);
  if (!registry) return std::nullopt;
  auto statement =
      registry->db().prepare("SELECT source_file FROM registry_items WHERE photo_uuid = ?1 LIMIT 1");
  if (!statement || !statement->bind_text(1, uuid)) return std::nullopt;
  auto row = statement->step();
  // The step may fail, or succeed without a row; both count as the index naming nothing.
  if (!row || !*row) return std::nullopt;
  auto source = statement->optional_text(0);
  if (!source || !*source || (*source)->empty()) return std::nullopt;
  // A note says what its source file is, and notes can come from anyone (a sync, an agent): the
  // file is copied out only where the file tools may read.
  const std::string& text = **source;
  // Judged before entry_exists, so a forbidden path is answered with the refusal and does not pass
  // for a missing file.
  if (auto refusal = services::refuse_copy_source(text)) return DiskOriginal{std::string(), text, refusal};
  fs::path path(text);
  if (!utils::file_io::entry_exists(path)) return std::nullopt;
  struct stat st {};
  // The second check and the read both use this one descriptor, so the bytes come from the very
  // file that was judged.
  auto opened = utils::file_io::open_regular_file(path, st);
  if (!opened)
    return DiskOriginal{original_read_error(std::unexpected(std::move(opened.error())), path), path, {}};
  // Judged again where the opened file really is: a link put in place after the check leads
  // nowhere it could not lead before.
  const std::optional<std::string> real = opened_file_path(opened->get());
  if (!real) return DiskOriginal{internal_error("Failed to read on-disk original " + text), path, {}};
  if (auto refusal = services::refuse_copy_source(*real)) return DiskOriginal{std::string(), path, refusal};
  return DiskOriginal{original_read_error(utils::file_io::read_opened_file(*opened, st), path), path, {}};
}

}  // namespace

// /v/Registry gives /v. A bare relative `Registry` has an empty parent, so the folder itself is
// used.
fs::path file_tools_vault_root(const McpToolServer& server) {
  const fs::path parent = server.registry_dir.parent_path();
  return parent.empty() ? server.registry_dir : parent;
}

// Settles one pattern byte per call and recurses on the rest. For `a*b` and `axb`: `a` matches,
// the star tries `b` against `xb` and fails, then against `b` and succeeds.
bool glob_match_file_name(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  const char p = pattern.front();
  if (p == '*') {
    for (std::size_t i = 0;; ++i) {
      // `i` may equal the name's length: the rest is then empty, which lets `note*` match `note`.
      if (glob_match_file_name(pattern.substr(1), name.substr(i))) return true;
      // Tested after the attempt, so a star may end right before a slash but not take it in.
      if (i >= name.size() || name[i] == '/') return false;
    }
  }
  if (name.empty()) return false;
  if (p == '?') return name.front() != '/' && glob_match_file_name(pattern.substr(1), name.substr(1));
  return p == name.front() && glob_match_file_name(pattern.substr(1), name.substr(1));
}

std::string exported_extension(std::string_view b, const std::optional<fs::path>& source_file) {
  // The furthest signature read ends at byte 11, so shorter data goes straight to the source
  // file's extension.
  if (b.size() >= 12) {
    auto at = [&](std::size_t i, std::string_view s) { return b.substr(i, s.size()) == s; };
    if (at(0, "\xFF\xD8\xFF")) return "jpg";
    if (at(0, "\x89PNG")) return "png";
    // Bytes 0 to 3 hold the size of the box, so the mark stands at byte 4.
    if (at(4, "ftyp")) return "heic";
    // The explicit length keeps the zero byte, at which a plain literal would end. The two marks
    // are the little-endian and big-endian forms.
    if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4))) return "tif";
    if (at(0, "GIF8")) return "gif";
    // RIFF is shared with other formats such as WAV, so the type at byte 8 has to agree.
    if (at(0, "RIFF") && at(8, "WEBP")) return "webp";
  }
  if (source_file && source_file->has_extension())
    return text::to_lower(source_file->extension().string().substr(1));
  return "bin";
}

std::string kilobytes_text(std::uint64_t bytes) {
  // Divided as a double; whole-number division would make 1 of 1536 bytes.
  return fmt::format("{}", static_cast<double>(bytes) / 1024.0);
}

// A relative path is taken from the vault root. The resolved path, not the caller's text, is what
// gets judged and then scanned.
ToolOutcome run_explore_path(const McpToolServer& server, const ExplorePathParams& params) {
  // This build resolves and judges paths by the POSIX rules.
  auto resolved =
      services::resolve_vault_relative_path(params.path, file_tools_vault_root(server).string(), false);
  if (!resolved) return refused(resolved.error().to_string());
  if (auto refusal = services::refuse_read_path(*resolved)) return refused(std::move(*refusal));
  // Anywhere on this machine but the closed, private and configuration folders, by the rule
  // every path a round hands in meets.
  if (auto rooted = services::path_beneath_roots(*resolved, {fs::path("/")}, "this machine"); !rooted)
    return refused(rooted.error().to_string());
  // Nothing in this system serves the desktop's folder-reading port, and any local user could
  // bind it: the token is never sent there, and the folder is scanned here.
  services::ExploreRequest request;
  request.path = *resolved;
  // Values left out keep the defaults of ExploreRequest. Sizes are set either way and are off
  // unless asked for.
  if (params.max_tokens) request.max_tokens = params.max_tokens->value;
  if (params.depth) request.depth = params.depth->value;
  request.compute_sizes = params.compute_sizes.value_or(false);
  if (params.offset) request.offset = params.offset->value;
  auto page = services::explore_folder(request, utils::brand_scratch_dir());
  if (!page) return refused(page.error().outermost());
  return text_result(std::move(*page));
}

// A root other than the vault itself is checked for containment twice: by components with links
// resolved, then as given by path_beneath_roots. The walk starts from the canonical root.
ToolOutcome run_find_vault_files(const McpToolServer& server, const FindVaultFilesParams& params) {
  const std::uint64_t limit =
      std::clamp<std::uint64_t>(params.limit ? params.limit->value : kDefaultFindLimit, 1, kMostFindLimit);
  const std::string pattern = params.name.value_or("*");
  const fs::path vault_root = file_tools_vault_root(server);
  fs::path root = vault_root;
  // A leading `/` makes `under` absolute; otherwise it hangs from the vault. An empty one counts
  // as not given.
  if (params.under && !params.under->empty())
    root = params.under->starts_with('/') ? fs::path(*params.under) : vault_root / *params.under;
  // Loaded once, so the check of the root and the walk judge by the same rules.
  const services::PathGuard guard = services::load_path_guard();
  if (auto refusal = services::refuse_read_path(guard, root.string())) return refused(std::move(*refusal));
  const fs::path canonical_vault = canonical_or_given(vault_root);
  const fs::path canonical_root = canonical_or_given(root);
  if (!within_components(canonical_root, canonical_vault))
    return refused(fmt::format("`under` must be inside the vault ({}) \u2014 refusing to search {}",
                               canonical_vault.string(), canonical_root.string()));
  // By the rule every path a round hands in meets, too.
  if (root != vault_root)
    if (auto rooted = services::path_beneath_roots(root, {vault_root}, "the vault"); !rooted)
      return refused(fmt::format("`under` must be inside the vault ({}) \u2014 refusing to search {}: {}",
                                 vault_root.string(), root.string(), rooted.error().to_string()));
  const std::string contains = params.path_contains.value_or("");
  auto found = walk_for_files(canonical_root, pattern, contains, guard);
  // Everything is sorted before the cut, so the files shown are the newest of all those found.
  // Equal times keep the order of the walk.
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundFile& a, const FoundFile& b) { return a.mtime_ns > b.mtime_ns; });
  if (found.empty())
    return text_result(
        fmt::format("No files matching name={}{} under {}", pattern,
                    params.path_contains ? " path_contains=" + *params.path_contains : std::string(),
                    canonical_vault.string()));
  // Shortens /v/Notes/a.md to Notes/a.md for a vault at /v; a path without the prefix is shown
  // whole.
  const std::string prefix = canonical_vault.string() + "/";
  std::string out = fmt::format("## {} match(es) for `{}`\n", found.size(), pattern);
  // With 250 matches and no limit given, 200 are listed and a closing line says so.
  const std::size_t shown = std::min<std::size_t>(found.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    std::string_view path = found[i].path;
    if (path.starts_with(prefix)) path.remove_prefix(prefix.size());
    out += fmt::format("\n{}  ({} bytes)", path, found[i].size);
  }
  if (shown < found.size())
    out += fmt::format("\n\n(showing {} of {} matches, newest first \u2014 raise `limit` for more)", shown,
                       found.size());
  return text_result(std::move(out));
}

// `server` is held by reference and must outlive the coroutine. `params` is taken by value and
// lives in its frame, so the lambda may refer to it.
boost::asio::awaitable<ToolOutcome> explore_path(const McpToolServer& server, ExplorePathParams params) {
  co_return utils::run_blocking([&] { return run_explore_path(server, params); });
}

boost::asio::awaitable<ToolOutcome> find_vault_files(const McpToolServer& server,
                                                     FindVaultFilesParams params) {
  co_return utils::run_blocking([&] { return run_find_vault_files(server, params); });
}

// Goes from the cheap checks to the costly steps: destination, id, index and disk, then the
// service. The destination is judged more fully in write_exported_original, once its extension is
// known.
boost::asio::awaitable<ToolOutcome> export_asset(const McpToolServer& server, ExportAssetParams params) {
  const std::string uuid(text::trim_ascii(params.uuid));
  const bool has_dest = params.dest_path && !text::trim_ascii(*params.dest_path).empty();
  // Asked first, so a protected destination is refused before any original is read or fetched.
  if (has_dest)
    if (auto refusal = services::refuse_protected_path(*params.dest_path))
      co_return refused(std::move(*refusal));
  if (uuid.size() != 36 || !std::all_of(uuid.begin(), uuid.end(), is_hex_or_dash))
    co_return refused(
        fmt::format("Invalid UUID format: {} (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)", uuid));
  const std::optional<std::string> dest = has_dest ? params.dest_path : std::nullopt;

  auto on_disk = utils::run_blocking([&] { return original_on_disk(server, uuid); });
  if (on_disk) {
    // Must come before `read` is used: a refused original carries an empty string there, which
    // would be exported as an empty file.
    if (on_disk->refusal) co_return refused(std::move(*on_disk->refusal));
    if (auto* error = std::get_if<ProtocolError>(&on_disk->read)) co_return std::move(*error);
    co_return utils::run_blocking([&] {
      return write_exported_original(std::get<std::string>(on_disk->read), on_disk->path, uuid, dest);
    });
  }

  if (!server.host.photo_daemon_port)
    co_return refused(
        "Could not bring up a PhotoKit-capable daemon: this process cannot start the app's service. "
        "Start Quobel for this vault, then retry.");
  auto port = co_await server.host.photo_daemon_port();
  if (!port) {
    // Kept in a named string because `why` is only a view into it.
    const std::string outermost = port.error().outermost();
    std::string_view why = outermost;
    if (why.ends_with('.')) why.remove_suffix(1);  // the sentence goes on after it
    co_return refused(fmt::format(
        "Could not bring up a PhotoKit-capable daemon: {}. Start Quobel for this vault, then retry.", why));
  }
  // Serves the error text only; the request gets the port and the target separately.
  const std::string address = fmt::format("http://127.0.0.1:{}/photos/{}/original", *port, uuid);
  utils::LoopbackRequest request;
  request.method = "GET";
  request.target = fmt::format("/photos/{}/original", uuid);
  request.limit = kOriginalFetchLimit;
  // 1 GiB, set as the limit for the reply's body, which is held whole in memory before it is
  // written.
  request.body_limit = std::size_t{1} << 30;
  auto reply = co_await utils::spawn_blocking_and_wait([&] { return utils::loopback_send(*port, request); });
  if (!reply)
    co_return refused(fmt::format("Daemon not reachable at {}: {}", address, reply.error().outermost()));
  // Outside 2xx the body is quoted as the reason and must not be written out as a photo.
  if (reply->status < 200 || reply->status > 299)
    co_return refused(
        fmt::format("Daemon returned {} for original {}: {}", reply->status, uuid, reply->body));
  // No source path is known on this way, so bytes of an unrecognized kind get the extension `bin`.
  co_return utils::run_blocking(
      [&] { return write_exported_original(reply->body, std::nullopt, uuid, dest); });
}

}  // namespace tavrin::mcp
