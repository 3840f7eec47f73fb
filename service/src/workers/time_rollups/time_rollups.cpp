#include "workers/time_rollups/time_rollups.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utils/async/blocking_bridge.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "workers/time_rollups/rollup_texts.h"

namespace tavrin::workers::time_rollups {

namespace fs = std::filesystem;

namespace {

// Stores each file below `root` as it comes, creating its folder first; stops at the first
// failure.
class StoreSink final : public RollupSink {
 public:
  explicit StoreSink(const fs::path& root) : root_(root), prefix_(root.native() + "/") {}
  ~StoreSink() { close_dir(); }
  StoreSink(const StoreSink&) = delete;
  StoreSink& operator=(const StoreSink&) = delete;

  bool put(std::string_view relative, std::string_view text) override {
    const auto slash = relative.rfind('/');
    const std::string_view dir = relative.substr(0, slash == std::string_view::npos ? 0 : slash);
    if (!made_ || *made_ != dir) {
      if (auto r = utils::file_io::make_dirs(root_ / dir); !r) return stop(std::move(r.error()));
      made_ = std::string(dir);
      // Files of one folder come together: opening them from the folder looks up one name each.
      close_dir();
      dir_fd_ = ::open((root_ / dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    path_.assign(prefix_).append(relative);
    // The common case of a run is a file that already holds its text: settle it with one plain
    // read, and leave only the writes (and their own check) to write_if_changed.
    if (holds(relative.substr(slash == std::string_view::npos ? 0 : slash + 1), text)) {
      ++counts_.unchanged;
      return true;
    }
    auto same = utils::write_if_changed_blocking(fs::path(path_), text);  // true: already held these bytes
    if (!same) return stop(std::move(same.error()));
    ++(*same ? counts_.unchanged : counts_.written);
    return true;
  }

  Result<RollupCounts> result() && {
    if (error_) return fail(std::move(*error_));
    return counts_;
  }

 private:
  bool stop(Error e) {
    error_ = std::move(e);
    return false;
  }

  void close_dir() {
    if (dir_fd_ >= 0) ::close(dir_fd_);
    dir_fd_ = -1;
  }

  // Whether the file `name` of the current folder (at path_) holds exactly `text`; any failure
  // to read answers no. Reads and compares a piece at a time through a buffer on the stack,
  // whose pages stay with the thread, and at most one byte past the text's length.
  bool holds(std::string_view name, std::string_view text) {
    name_.assign(name);
    auto opened = dir_fd_ >= 0 ? utils::file_io::open_regular_file(dir_fd_, name_.c_str())
                               : utils::file_io::open_regular_file(AT_FDCWD, path_.c_str());
    if (!opened) return false;
    const int fd = *opened;
    char piece[16384];
    std::size_t got = 0;
    bool same = true;
    while (same && got <= text.size()) {
      const ssize_t n = ::read(fd, piece, std::min(sizeof piece, text.size() + 1 - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) same = false;
      if (n <= 0) break;
      const auto len = static_cast<std::size_t>(n);
      same = got + len <= text.size() && std::memcmp(piece, text.data() + got, len) == 0;
      got += len;
    }
    ::close(fd);
    return same && got == text.size();
  }

  const fs::path& root_;
  const std::string prefix_;
  std::optional<std::string> made_;
  int dir_fd_ = -1;  // the folder made_, when it opened
  std::string path_;
  std::string name_;
  RollupCounts counts_;
  std::optional<Error> error_;
};

// The memory of the last run, for the next: one spare, taken by a run and left again at its
// end, so runs at the same time each have their own. Room past a bound is let go.
struct Room {
  CollectRoom collect;
  TextRoom texts;
};

struct SpareRoom {
  std::mutex mutex;
  std::optional<Room> room;
};

// Never destroyed, so a run still ending while the process exits finds it in place.
SpareRoom& spare() {
  static auto* const held = new SpareRoom;
  return *held;
}

Room take_room() {
  std::lock_guard lock(spare().mutex);
  Room room = spare().room ? std::move(*spare().room) : Room{};
  spare().room.reset();
  return room;
}

void keep_room(Room room) {
  constexpr std::size_t kMaxBytes = std::size_t{32} << 20;
  const std::size_t bytes =
      room.collect.slices.capacity() * sizeof(CompactEntry) + room.collect.file_text.capacity() +
      room.collect.scanned.entries.capacity() * sizeof(ScannedEntry) + room.texts.text.capacity() +
      (room.texts.keys.capacity() + room.texts.spare.capacity()) * sizeof(YearRowKey);
  if (bytes > kMaxBytes) return;
  room.collect.slices.clear();
  room.collect.scanned.entries.clear();
  std::lock_guard lock(spare().mutex);
  spare().room = std::move(room);
}

}  // namespace

boost::asio::awaitable<Result<RollupCounts>> write_time_rollup_pivots(fs::path rollup_dir,
                                                                      std::vector<HourlyEntry> entries) {
  co_return co_await utils::spawn_blocking_and_wait([&]() -> Result<RollupCounts> {
    StoreSink sink(rollup_dir);
    put_pivot_rollup_files(compact_entries(entries), sink);
    return std::move(sink).result();
  });
}

Result<RollupCounts> run_time_rollups_blocking(const fs::path& notes_dir) {
  Room room = take_room();
  HourlyList list = collect_hourly_list_blocking(notes_dir, room.collect);
  Result<RollupCounts> out = RollupCounts{};
  if (!list.entries.empty()) {
    const fs::path rollup_dir = notes_dir / "life" / "time-tracking-rollups";
    if (auto r = utils::file_io::make_dirs(rollup_dir); !r) {
      out = fail(std::move(r.error()));
    } else {
      StoreSink sink(rollup_dir);
      if (put_calendar_rollup_files(list, sink, room.texts)) put_pivot_rollup_files(list, sink);
      out = std::move(sink).result();
    }
  }
  room.collect.slices = std::move(list.entries);
  keep_room(std::move(room));
  return out;
}

boost::asio::awaitable<Result<RollupCounts>> run_time_rollups(fs::path notes_dir) {
  // One trip to the blocking pool for the whole run: it is file work from start to end.
  co_return co_await utils::spawn_blocking_and_wait([&] { return run_time_rollups_blocking(notes_dir); });
}

}  // namespace tavrin::workers::time_rollups
