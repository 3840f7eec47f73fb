#include "utils/time_logs/time_log_batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "codec/json_read.h"
#include "platform/host.h"
#include "platform/owned_fd.h"
#include "text/number_text.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/time_logs/data_file_head.h"
#include "utils/time_logs/source_hash.h"

namespace tavrin::time_logs {

namespace {

// Runs `work` on up to `helpers` more threads and on the calling thread, and returns once every
// one has finished. A thread that cannot be started leaves its share to the others.
template <class Work>
void work_beside_helpers(std::size_t helpers, Work& work) {
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(std::ref(work));
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
}

// Helper threads for a batch: one per further core this process may use, none beyond `cap`.
std::size_t helper_threads(std::size_t cap) {
  return std::min<std::size_t>(platform::usable_processors() - 1, cap);
}

constexpr std::string_view kBatchLog = "tavrin::utils::time_logs::time_log_batch";
// Logs per extra parse thread: below this a thread's script evaluation outweighs its share.
constexpr std::size_t kLogsPerParser = 4;

Result<> collect_into(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(utils::io_error(ec));
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(utils::io_error(ec));
    const auto& entry = *it;
    // Links to folders are not walked: a link back up the tree (loop -> .) would count every
    // log once per turn, and one out of the vault would read notes that are not the vault's.
    std::error_code type_ec;
    if (entry.is_symlink(type_ec) && entry.is_directory(type_ec)) continue;
    if (entry.is_directory(type_ec)) {
      if (auto walked = collect_into(entry.path(), out); !walked) return walked;
    } else if (entry.path().extension() == ".md") {
      out.push_back(entry.path());
    }
  }
  if (ec) return fail(utils::io_error(ec));
  return {};
}

// Path order, component by component with each compared as text: for paths without empty
// components that is their text compared with the separator below every other byte.
bool path_order(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  const auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                      [&](char l, char r) { return rank(l) < rank(r); });
}

std::string minutes_text(std::optional<double> minutes) {
  return minutes ? text::decimal_text(*minutes) : std::string("(none)");
}

// An open folder, or AT_FDCWD when it cannot be opened (its paths are then used whole).
class FolderHandle {
 public:
  explicit FolderHandle(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  bool open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

 private:
  platform::OwnedFd fd_;
};

// A reusable read buffer that grows as needed and is never cleared.
struct ReadBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// The whole file into `out`, as the full read takes it; false on any failure.
bool read_whole(int dir_fd, const char* path, ReadBuffer& out) {
  auto opened = utils::file_io::open_regular_file(dir_fd, path);
  if (!opened) return false;
  const int fd = *opened;
  out.size = 0;
  bool ok = true;
  for (;;) {
    if (out.capacity - out.size < 4096) {
      const std::size_t capacity = std::max<std::size_t>(out.capacity * 2, 16384);
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      std::copy_n(out.data.get(), out.size, grown.get());
      out.data = std::move(grown);
      out.capacity = capacity;
    }
    const ssize_t n = ::read(fd, out.data.get() + out.size, out.capacity - out.size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Whether the note's data file already holds the hash of its current text, decided from the
// data file's head and tail alone. Read-only, so logs are checked side by side; any doubt
// says no and the full build decides.
class UnchangedCheck {
 public:
  UnchangedCheck(const std::filesystem::path& source_dir, const std::filesystem::path& parsed_dir)
      : source_dir_(source_dir), source_(source_dir), parsed_(parsed_dir) {}

  bool operator()(const std::filesystem::path& note) const {
    const auto relative = time_log_relative_path(note, source_dir_);
    if (!relative || !parsed_.open()) return false;
    // The note by the path the full read uses, relative to the open folder when it is plainly
    // below it.
    const std::string& text = note.native();
    const std::string& rel = relative->native();
    const bool below = source_.open() && text.size() > rel.size() && text.ends_with(rel) &&
                       text[text.size() - rel.size() - 1] == '/';
    thread_local ReadBuffer content;
    if (!read_whole(below ? source_.fd() : AT_FDCWD, below ? rel.c_str() : text.c_str(), content))
      return false;
    if (!text::is_valid_utf8(content.view())) return false;
    const std::string hash = source_hash(content.view());
    const std::filesystem::path data_file =
        (time_log_output_dir(std::filesystem::path(), *relative) / "data.json");
    if (data_file.is_absolute()) return false;
    return data_file_quick_hash_at(parsed_.fd(), data_file.c_str()) == hash;
  }

 private:
  const std::filesystem::path& source_dir_;
  FolderHandle source_;
  FolderHandle parsed_;
};

// Marks the notes whose data files are current, on a few threads for a large batch.
std::vector<char> check_unchanged(const std::vector<std::filesystem::path>& notes,
                                  const std::filesystem::path& source_dir,
                                  const std::filesystem::path& parsed_dir) {
  std::vector<char> unchanged(notes.size(), 0);
  if (notes.empty()) return unchanged;
  const UnchangedCheck check(source_dir, parsed_dir);
  constexpr std::size_t kBlock = 32;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t start; (start = next.fetch_add(kBlock)) < notes.size();) {
      const std::size_t end = std::min(start + kBlock, notes.size());
      for (std::size_t i = start; i < end; ++i) unchanged[i] = check(notes[i]) ? 1 : 0;
    }
  };
  // Threads pay off only when there are many logs; the caller works too.
  const std::size_t helpers = helper_threads(std::min<std::size_t>(3, notes.size() / 256));
  work_beside_helpers(helpers, work);
  return unchanged;
}

// Whether a data file was written for a time log (by the service or the editor plug-in): its
// metadata names a source below "time-logs/" and no item type of a breadcrumb importer.
bool time_log_data_file(const std::filesystem::path& file) {
  auto text = utils::file_io::read_text(file);
  if (!text) return false;
  const auto doc = codec::parse_json(*text).value_or(nlohmann::json());
  if (!doc.is_object()) return false;
  const auto meta = doc.find("metadata");
  if (meta == doc.end() || !meta->is_object() || meta->contains("itemType")) return false;
  const auto source = meta->find("sourcePath");
  return source != meta->end() && source->is_string() && source->get<std::string>().starts_with("time-logs/");
}

// The data files below a parsed folder, listed on a few threads of their own while the batch
// lists and checks its logs: each of the batch's logs has a folder of its own there, so on a
// large vault opening them all takes longer than the rest of a re-check. Folder links are not
// followed (what lies behind one is not this folder's), nor folders named "data" (where
// breadcrumb importers keep theirs). Files are taken by their path below the parsed folder.
class DataFileListing {
 public:
  explicit DataFileListing(const std::filesystem::path& parsed_dir) : root_(parsed_dir) {
    pending_.emplace_back();
    const std::size_t threads = std::clamp<std::size_t>(platform::usable_processors() - 1, 1, 3);
    for (std::size_t t = 0; t < threads; ++t) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads_.empty()) work();
  }

  // Waits for the listing to end and gives its files.
  std::vector<std::string> take() {
    threads_.clear();  // joins
    return std::move(found_);
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !pending_.empty() || busy_ == 0; });
      if (pending_.empty()) {
        changed_.notify_all();
        return;
      }
      std::string folder = std::move(pending_.back());
      pending_.pop_back();
      ++busy_;
      lock.unlock();
      std::vector<std::string> folders, files;
      list(folder, folders, files);
      lock.lock();
      --busy_;
      for (auto& f : folders) pending_.push_back(std::move(f));
      for (auto& f : files) found_.push_back(std::move(f));
      changed_.notify_all();
    }
  }

  // The entries of one folder (`relative` below the root, "" for the root itself); a folder that
  // cannot be read is passed over.
  void list(const std::string& relative, std::vector<std::string>& folders,
            std::vector<std::string>& files) const {
    const std::string path = relative.empty() ? root_.native() : (root_ / relative).native();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      std::string child = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
      if (type == DT_DIR) {
        if (name != "data") folders.push_back(std::move(child));
      } else if (type == DT_REG && name == "data.json") {
        files.push_back(std::move(child));
      }
    }
    ::closedir(dir);
  }

  const std::filesystem::path root_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> pending_;  // folders still to list
  std::size_t busy_ = 0;              // folders being listed
  std::vector<std::string> found_;
  std::vector<std::jthread> threads_;
};

// Data files of `listed` that no note of this walk writes, and that were written for a time log,
// are removed: their log was deleted, or was reached before only through a link. In path order.
std::vector<std::filesystem::path> remove_orphaned_data_files(const std::vector<std::filesystem::path>& notes,
                                                              const std::filesystem::path& source_dir,
                                                              const std::filesystem::path& parsed_dir,
                                                              std::vector<std::string> listed) {
  std::unordered_set<std::string> expected;
  expected.reserve(notes.size());
  for (const auto& note : notes)
    if (auto relative = time_log_relative_path(note, source_dir))
      expected.insert((time_log_output_dir(std::filesystem::path(), *relative) / "data.json").native());
  std::vector<std::filesystem::path> removed;
  for (const auto& relative : listed) {
    if (expected.contains(relative)) continue;
    const std::filesystem::path path = parsed_dir / relative;
    if (!time_log_data_file(path)) continue;
    std::error_code rm;
    if (std::filesystem::remove(path, rm)) {
      TV_INFO(kBatchLog, "Removed the data file of a time log that is gone: {}", path.string());
      removed.push_back(path);
    }
  }
  std::sort(removed.begin(), removed.end(), path_order);
  return removed;
}

}  // namespace

Result<std::vector<std::filesystem::path>> collect_time_log_sources(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> notes;
  if (auto walked = collect_into(folder, notes); !walked) return fail(std::move(walked.error()));
  return notes;
}

std::optional<std::filesystem::path> time_log_relative_path(const std::filesystem::path& path,
                                                            const std::filesystem::path& base) {
  // The walk joins names onto the folder as given, so the text usually shows it at once.
  const std::string& text = path.native();
  const std::string& prefix = base.native();
  if (!prefix.empty() && prefix.back() != '/' && text.size() > prefix.size() + 1 &&
      text.starts_with(prefix) && text[prefix.size()] == '/' && text[prefix.size() + 1] != '/') {
    return std::filesystem::path(text.substr(prefix.size() + 1));
  }
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (p == path.end() || *p != *b) return std::nullopt;
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

std::filesystem::path time_log_output_dir(const std::filesystem::path& parsed_dir,
                                          const std::filesystem::path& relative) {
  return parsed_dir / std::filesystem::path(relative).replace_extension();
}

std::string time_log_source_label(const std::filesystem::path& relative) {
  return "time-logs/" + relative.string();
}

Result<TimeLogBatchSummary> parse_time_log_source_file(const std::filesystem::path& source_dir,
                                                       const std::filesystem::path& parsed_dir, double factor,
                                                       bool force) {
  // The data files of logs that are gone are looked for beside the rest of the batch: they are
  // files no log of this walk writes, so nothing the batch does touches them.
  std::optional<DataFileListing> data_files;
  if (source_dir.filename() == "time-logs") data_files.emplace(parsed_dir);

  std::vector<std::filesystem::path> notes;
  std::error_code ec;
  (void)std::filesystem::status(source_dir, ec);
  if (!ec) {
    auto collected = collect_time_log_sources(source_dir);
    if (!collected) return fail(std::move(collected.error()));
    notes = std::move(*collected);
    std::sort(notes.begin(), notes.end(), path_order);
  }

  // Settles the unchanged logs up front. The verdicts up to the first log that needs work are
  // trusted; from there on each log takes the full build, which checks its hash again.
  std::vector<char> unchanged;
  if (!force) unchanged = check_unchanged(notes, source_dir, parsed_dir);
  std::size_t first_work = 0;
  while (!force && first_work < notes.size() && unchanged[first_work]) ++first_work;

  std::vector<std::filesystem::path> relatives(notes.size());
  for (std::size_t i = first_work; i < notes.size(); ++i) {
    auto relative = time_log_relative_path(notes[i], source_dir);
    if (!relative) return fail("Failed to compute relative path");
    relatives[i] = std::move(*relative);
  }

  // The logs that need a parse are built side by side, each thread with a parser of its own
  // (made when its first log needs one); the outcomes are reported in path order afterwards.
  const std::size_t to_build = notes.size() - first_work;
  // A thread makes a parser of its own, which costs a script evaluation: only a few logs each.
  const std::size_t helpers = helper_threads(to_build / kLogsPerParser);
  // Each thread's first log is set aside for it, so that a thread started late on a busy machine
  // still has work: every core that was asked for takes part. The rest go to whoever is free.
  const std::size_t set_aside = std::min(helpers + 1, to_build);
  std::vector<std::optional<Result<TimeLogFileOutcome>>> outcomes(notes.size());
  std::optional<Error> parser_failure;
  std::mutex failure_mu;
  std::atomic<std::size_t> first{0};
  std::atomic<std::size_t> next{first_work + set_aside};
  std::atomic<std::size_t> builders{0};
  // The batch's data files are made durable together: one flush for all instead of one each.
  utils::StagedWrites staged;
  const auto build = [&](std::size_t i, LazyJsTimeParser& parser) {
    outcomes[i] =
        build_time_log_data_file(notes[i], time_log_output_dir(parsed_dir, relatives[i]),
                                 time_log_source_label(relatives[i]), factor, parser, force, &staged);
    if (!parser.failure()) return true;
    std::lock_guard lock(failure_mu);
    if (!parser_failure) parser_failure = *parser.failure();
    next = notes.size();  // the others stop after their current log
    return false;
  };
  const auto work = [&] {
    LazyJsTimeParser parser;
    const std::size_t own = first.fetch_add(1);
    if (own >= set_aside) return;
    builders.fetch_add(1);
    if (!build(first_work + own, parser)) return;
    for (std::size_t i; (i = next.fetch_add(1)) < notes.size();)
      if (!build(i, parser)) return;
  };
  work_beside_helpers(helpers, work);
  // The logs set aside for threads that could not be started.
  for (std::size_t own; !parser_failure && (own = first.fetch_add(1)) < set_aside;) {
    LazyJsTimeParser parser;
    build(first_work + own, parser);
  }
  if (parser_failure) return fail(Error(*parser_failure).context("Failed to create JsTimeParser"));
  if (auto failed = staged.commit(); !failed.empty()) {
    std::map<std::filesystem::path, std::size_t> by_file;
    for (std::size_t i = first_work; i < notes.size(); ++i)
      if (outcomes[i] && *outcomes[i] && std::holds_alternative<TimeLogFileParsed>(**outcomes[i]))
        by_file.emplace(time_log_output_dir(parsed_dir, relatives[i]) / "data.json", i);
    for (auto& [file, error] : failed)
      if (auto it = by_file.find(file); it != by_file.end())
        outcomes[it->second] = fail(std::move(error).context("Failed to write: " + file.string()));
  }
  if (to_build > 0)
    TV_INFO(kBatchLog, "Time-log batch: {} logs to build, on {} threads", to_build, builders.load());

  TimeLogBatchSummary summary;
  summary.parse_threads = builders.load();
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& note = notes[i];
    auto& outcome = outcomes[i];
    if (outcome && !*outcome) {
      // The list keeps the step's text; the cause (a byte offset, "not a regular file") goes to
      // the log beside it.
      std::string text = note.string() + ": " + outcome->error().outermost();
      TV_WARN(kBatchLog, "Error parsing time log: {}", text);
      if (const std::string chain = outcome->error().to_string(); chain != outcome->error().outermost())
        TV_WARN(kBatchLog, "Time log {} did not parse: {}", note.string(), chain);
      summary.errors.push_back(std::move(text));
      continue;
    }
    if (!outcome || std::holds_alternative<TimeLogFileUnchanged>(**outcome)) {
      TV_DEBUG(kBatchLog, "Skipped (unchanged): {}", note.string());
      ++summary.skipped;
      continue;
    }
    auto& parsed = std::get<TimeLogFileParsed>(**outcome);
    TV_INFO(kBatchLog, "Parsed: {}", note.string());
    for (const auto& problem : parsed.problems)
      TV_WARN(kBatchLog, "Time log {} parsed with status {}: {}", parsed.source_path, parsed.parse_status,
              problem);
    if (!parsed.previous_minutes || std::abs(parsed.minutes - *parsed.previous_minutes) >= 0.01) {
      TV_INFO(kBatchLog, "Tracked minutes changed for {}: {} -> {}", parsed.source_path,
              minutes_text(parsed.previous_minutes), text::decimal_text(parsed.minutes));
    }
    summary.written.push_back(std::move(parsed));
    ++summary.parsed;
  }
  summary.total = notes.size();
  if (data_files)
    summary.removed = remove_orphaned_data_files(notes, source_dir, parsed_dir, data_files->take());
  return summary;
}

}  // namespace tavrin::time_logs
