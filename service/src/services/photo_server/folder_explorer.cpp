/*
 * Lists a folder as an indented text tree and hands it out in pages. A request is first checked
 * against the closed and sealed folders, then hashed into a scan id that names a cache file; a
 * missing or old file is filled by a new scan, and the page is cut from the stored text. The page
 * size and offset are not part of the id, so later pages of the same request read the same scan
 * while it stays fresh. measure_folder supplies the sizes, bounded by a file count and a deadline.
 */
#include "services/photo_server/folder_explorer.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "decisions/naf_home_guard/naf_home_guard.h"
#include "services/home_guard/scope.h"
#include "services/path_guard.h"
#include "text/case.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"
#include "utils/siphash.h"

namespace tavrin::services {
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr auto kFreshFor = std::chrono::seconds(600);
// Divides a token budget into lines: max_tokens 3000 gives a page of up to 200 lines, and a budget
// below 15 gives none.
constexpr std::uint64_t kLinesPerTokens = 15;

struct EntryFacts {
  std::string name;
  std::optional<Clock::time_point> modified;
  std::uint64_t size = 0;
};

std::optional<Clock::time_point> modified_of(const struct stat& st) {
  return Clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) +
         std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

// Bookkeeping entries that macOS leaves on volumes, including the "._" companion files.
bool left_out(const std::string& name) {
  return name == ".Trashes" || name == ".DS_Store" || name == ".fseventsd" || name == ".Spotlight-V100" ||
         name.starts_with("._");
}

// The path is read only when it is absolute, outside the folders closed to agents and outside the
// sealed folders (the app's private and configuration folders).
std::optional<std::string> refusal(const std::string& path, const PathGuard& guard) {
  // Checked first, because the folder checks below compare locations and a relative path has none
  // of its own.
  if (!fs::path(path).is_absolute()) return fmt::format("Refusing {}: the path must be absolute", path);
  const std::string home = home_folder_text();
  if (auto closed = decisions::path_touches_protected(false, path, "/", home,
                                                      load_closed_folders(closed_folders_file(), home)))
    return fmt::format("Refusing {}: {} ({}) is closed to reading", path, closed->label, closed->path);
  if (auto sealed = sealed_folder_holding(guard, path))
    return fmt::format("Refusing {}: it is in {}, which is closed to reading", path, *sealed);
  return std::nullopt;
}

// A sealed folder met on the walk is listed but never opened: a scan of the folder above it (the
// app's data, the vault that holds its ".quobel") must not show what is inside.
void render_folder_tree(std::string& out, const fs::path& folder, std::uint64_t depth, bool compute_sizes,
                        const std::string& indent, const PathGuard& guard) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened becomes a line in the tree, so the rest of the scan still comes
  // through.
  if (ec) {
    out += fmt::format("{}[error: {}]\n", indent, ec.message());
    return;
  }
  std::vector<EntryFacts> folders, files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = text::utf8_lossy(it->path().filename().string());
    if (left_out(name)) continue;
    struct stat st {};
    // lstat sees the link itself, and links are skipped, so the walk cannot follow one out of the
    // folder or round in a loop.
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    EntryFacts facts{std::move(name), modified_of(st), static_cast<std::uint64_t>(st.st_size)};
    (S_ISDIR(st.st_mode) ? folders : files).push_back(std::move(facts));
  }
  auto by_name = [](const EntryFacts& a, const EntryFacts& b) {
    return text::compare_ignoring_case(a.name, b.name) < 0;
  };
  // Names equal but for case keep the order in which the directory gave them, thanks to the stable
  // sort.
  std::stable_sort(folders.begin(), folders.end(), by_name);
  std::stable_sort(files.begin(), files.end(), by_name);
  for (const auto& f : folders) {
    // Tested before measuring, so the line of a sealed folder carries a date but no size.
    if (sealed_folder_holding(guard, (folder / f.name).string())) {
      out += fmt::format("{}{}/  {}\n", indent, f.name, short_date_text(f.modified));
      continue;
    }
    if (compute_sizes) {
      // Each folder may cost up to 100,000 files or about ten seconds; past either bound the size
      // shown covers only what was counted so far.
      auto m = measure_folder(folder / f.name, 100'000,
                              std::chrono::steady_clock::now() + std::chrono::seconds(10));
      out += fmt::format("{}{}/  {}  {}\n", indent, f.name, human_size_text(m.bytes),
                         short_date_text(f.modified));
    } else {
      out += fmt::format("{}{}/  {}\n", indent, f.name, short_date_text(f.modified));
    }
    // Depth 1 lists the direct entries and depth 3 goes two levels further. Recursing only from 2
    // upwards also keeps the unsigned depth from wrapping below zero, so 0 behaves like 1.
    if (depth >= 2) render_folder_tree(out, folder / f.name, depth - 1, compute_sizes, indent + "  ", guard);
  }
  for (const auto& f : files)
    out +=
        fmt::format("{}{}  {}  {}\n", indent, f.name, human_size_text(f.size), short_date_text(f.modified));
}

Result<std::string> scan(const ExploreRequest& r, const PathGuard& guard) {
  struct stat st {};
  // A path that is itself a symbolic link is not followed: it is neither directory nor regular
  // file here and ends in the last error.
  if (::lstat(r.path.c_str(), &st) != 0)
    return fail(fmt::format("Cannot access {}: {}", r.path, std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) {
    std::string text;
    if (r.compute_sizes) {
      auto m = measure_folder(r.path, 1'000'000, std::chrono::steady_clock::now() + std::chrono::seconds(60));
      text = fmt::format("{}/  {}  {}files\n", r.path, human_size_text(m.bytes), m.files);
    } else {
      text = fmt::format("{}/\n", r.path);
    }
    render_folder_tree(text, r.path, r.depth, r.compute_sizes, "  ", guard);
    return text;
  }
  if (S_ISREG(st.st_mode))
    return fmt::format("{} {} {}", r.path, human_size_text(static_cast<std::uint64_t>(st.st_size)),
                       short_date_text(modified_of(st)));
  return fail(fmt::format("{} is not a file or directory", r.path));
}

bool fresh(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  auto age = Clock::now() - *modified_of(st);
  // A modification time in the future gives a negative age and counts as stale, otherwise a clock
  // set back could keep a scan alive far too long. An age of 599 seconds is fresh, 600 is not.
  return age >= Clock::duration::zero() && age < kFreshFor;
}

}  // namespace

std::string explore_scan_id(std::string_view path, std::uint64_t depth, bool compute_sizes) {
  utils::SipHash13 h;
  h.update(path);
  // The byte 0xff never occurs in UTF-8, so it marks where the path ends and the depth begins.
  h.update("\xff");
  char le[8];
  // Lowest byte first by shifting, so the id does not depend on the machine's byte order: depth
  // 258 gives 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<char>((depth >> (8 * i)) & 0xff);
  h.update(std::string_view(le, 8));
  // The explicit length matters: built from "\0" alone, the view would be empty and the flag would
  // add nothing to the hash.
  h.update(compute_sizes ? std::string_view("\x01", 1) : std::string_view("\0", 1));
  return fmt::format("{:x}", h.finish());
}

Result<std::string> explore_folder(const ExploreRequest& r, const fs::path& scratch_dir) {
  const PathGuard guard = load_path_guard();
  // Refusal comes before the cache lookup, so a scan stored earlier is not served once its path
  // has been closed.
  if (auto refused = refusal(r.path, guard)) return fail(*refused);
  const std::string id = explore_scan_id(r.path, r.depth, r.compute_sizes);
  const fs::path dir = scratch_dir / "explore-cache";
  (void)utils::create_private_dirs(dir);  // a failure shows as the write's
  const fs::path file = dir / (id + ".txt");
  if (!fresh(file)) {
    auto text = scan(r, guard);
    if (!text) return text;
    // Mode 0600 keeps the listing readable by its owner only, as it reveals file names.
    if (auto w = utils::atomic_write_file_blocking(file, *text, 0600); !w)
      return fail(w.error().flattened("Failed to write scan cache"));
  }
  auto stored = utils::file_io::read_text(file);
  if (!stored) return fail(stored.error().flattened("Failed to read scan cache"));
  // The lines are views into the text held by stored, which must stay alive and unchanged until
  // the page is built.
  std::vector<std::string_view> lines;
  std::string_view rest = *stored;
  for (;;) {
    auto eol = rest.find('\n');
    lines.push_back(rest.substr(0, eol));
    // The rest after the last newline is a line too: "a\nb\n" gives "a", "b" and "", so total is
    // 3, and even an empty text has one line.
    if (eol == std::string_view::npos) break;
    rest = rest.substr(eol + 1);
  }
  const std::uint64_t total = lines.size();
  if (r.offset >= total)
    return fmt::format("[scan_id={} file={}]\n[offset {} beyond {} total lines]", id, file.string(), r.offset,
                       total);
  // The offset counts from zero and end is exclusive. With 500 lines, offset 200 and max_tokens
  // 3000, end is 400; the header says 201-400 and the closing hint offers offset=400.
  const std::uint64_t end = std::min(total, r.offset + r.max_tokens / kLinesPerTokens);
  std::string page = fmt::format("[scan_id={} file={} lines={} showing={}-{}]\n", id, file.string(), total,
                                 r.offset + 1, end);
  for (std::uint64_t i = r.offset; i < end; ++i) {
    if (i > r.offset) page += '\n';
    page += lines[i];
  }
  if (total > end) page += fmt::format("\n[+{} more lines, use offset={}]", total - end, end);
  return page;
}

FolderMeasure measure_folder(const fs::path& folder, std::uint64_t file_limit,
                             std::chrono::steady_clock::time_point deadline) {
  FolderMeasure m;
  // Depth first in listing order: a folder's contents before its later siblings.
  std::vector<std::vector<fs::path>> stack;
  auto list = [](const fs::path& dir) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that cannot be read yields an empty or shorter list, so it lowers the total without
    // any sign of it.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    std::reverse(entries.begin(), entries.end());
    return entries;
  };
  stack.push_back(list(folder));
  while (!stack.empty()) {
    if (stack.back().empty()) {
      stack.pop_back();
      continue;
    }
    fs::path entry = std::move(stack.back().back());
    stack.back().pop_back();
    // Checked before the entry is counted, so files never exceeds file_limit. The deadline is
    // looked at between entries, so listing one very large folder can overrun it.
    if (m.files >= file_limit || std::chrono::steady_clock::now() > deadline) break;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      stack.push_back(list(entry));
    } else if (S_ISREG(st.st_mode)) {
      ++m.files;
      // Adds the file's length, not the disk blocks it uses; a file with several hard links in the
      // tree is counted once for each.
      m.bytes += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return m;
}

// Bytes and kilobytes are whole numbers and the division drops the remainder, so 2047 gives "1KB";
// from a megabyte on there is one decimal, so 1572864 gives "1.5MB".
std::string human_size_text(std::uint64_t n) {
  constexpr std::uint64_t k = 1024;
  if (n < k) return fmt::format("{}B", n);
  if (n < k * k) return fmt::format("{}KB", n / k);
  if (n < k * k * k) return fmt::format("{:.1f}MB", static_cast<double>(n) / static_cast<double>(k * k));
  if (n < k * k * k * k)
    return fmt::format("{:.1f}GB", static_cast<double>(n) / static_cast<double>(k * k * k));
  return fmt::format("{:.1f}TB", static_cast<double>(n) / static_cast<double>(k * k * k * k));
}

std::string short_date_text(std::optional<Clock::time_point> time, Clock::time_point now) {
  // Times before 1970 are shown as unknown, just like missing ones.
  if (!time || *time < Clock::time_point{}) return "?";
  std::time_t t = Clock::to_time_t(*time), n = Clock::to_time_t(now);
  std::tm tm{}, now_tm{};
  // Both dates are taken in UTC, so the text does not vary with the machine's time zone.
  if (!::gmtime_r(&t, &tm) || !::gmtime_r(&n, &now_tm)) return "?";
  char buf[32];
  // The year appears only when it differs from that of now: seen in 2026, a file of 4 May 2026
  // shows "05-04" and one of 31 December 2025 shows "2025-12-31".
  std::strftime(buf, sizeof buf, tm.tm_year == now_tm.tm_year ? "%m-%d" : "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace tavrin::services
