#include "utils/files/log_tail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>

#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::utils {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A log line longer than this is kept cut here: one runaway line must not fill memory.
constexpr std::size_t kLineLimit = std::size_t{1} << 20;

// Keeps the last `n` of the lines it is given.
class LastLines {
 public:
  explicit LastLines(std::size_t n) : n_(n) {}

  void add(std::string_view line, bool ended_by_feed) {
    if (total_ == 0 && line.starts_with(kByteOrderMark)) {
      line.remove_prefix(kByteOrderMark.size());
      // The mark is not text: a file holding only the mark holds no line.
      if (line.empty() && !ended_by_feed) return;
    }
    ++total_;
    if (n_ == 0) return;
    if (ended_by_feed && line.ends_with('\r')) line.remove_suffix(1);
    if (kept_.size() == n_) kept_.pop_front();
    kept_.emplace_back(line);
  }

  LogLines finish() {
    LogLines tail;
    tail.total = total_;
    tail.lines.reserve(kept_.size());
    for (const auto& line : kept_) tail.lines.push_back(text::utf8_lossy(line));
    return tail;
  }

 private:
  std::size_t n_;
  std::uint64_t total_ = 0;
  std::deque<std::string> kept_;
};

}  // namespace

Result<LogLines> read_log_tail(const std::filesystem::path& file, std::size_t n) {
  struct stat st {};
  auto fd = file_io::open_regular_file(file, st);
  if (!fd) return fail(std::move(fd.error()));

  LastLines last(n);
  std::string line;  // the line being read, up to the limit
  bool open_line = false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd->get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    if (got == 0) break;
    std::string_view piece(buffer, static_cast<std::size_t>(got));
    while (!piece.empty()) {
      const std::size_t feed = piece.find('\n');
      const std::string_view part = piece.substr(0, feed);
      // The limit leaves room for the byte-order mark and a carriage return, which are dropped.
      const std::size_t room = kLineLimit + 4 - std::min(line.size(), kLineLimit + 4);
      line.append(part.substr(0, room));
      open_line = true;
      if (feed == std::string_view::npos) break;
      last.add(line, true);
      line.clear();
      open_line = false;
      piece.remove_prefix(feed + 1);
    }
  }
  if (open_line) last.add(line, false);
  return last.finish();
}

}  // namespace tavrin::utils
