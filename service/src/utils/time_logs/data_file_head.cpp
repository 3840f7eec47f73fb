#include "utils/time_logs/data_file_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "utils/files/file_io.h"

namespace tavrin::time_logs {

namespace {

// The metadata block opens the file and takes a few hundred bytes: a first read of the head
// alone finds it in nearly every file (an unchanged log is settled without reading its
// entries); a longer block (a long source path) takes a second, larger read.
constexpr std::size_t kFirstHeadBytes = 1024;
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::size_t kTailBytes = 64;

// Walks the head as JSON events until the first member, "metadata", has closed.
class HeadReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool complete = false;
  std::optional<std::string> hash;

  bool null() override { return value(std::nullopt); }
  bool boolean(bool) override { return value(std::nullopt); }
  bool number_integer(number_integer_t) override { return value(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return value(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
  bool string(string_t& s) override { return value(s); }
  bool binary(binary_t&) override { return value(std::nullopt); }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override {
    if (depth_ <= 1) return false;  // the document or "metadata" is no object
    return open();
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      if (members_++ != 0 || k != "metadata") return false;
    } else if (depth_ == 2) {
      key_ = k;
    }
    return true;
  }
  bool end_object() override {
    if (--depth_ == 1) {
      complete = true;
      return false;  // seen all we need
    }
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool open() {
    if (depth_ == 2 && key_ == "sourceHash") hash.reset();  // a container: no string hash
    if (depth_ == 1 && members_ == 0) return false;         // no "metadata" key first
    ++depth_;
    return true;
  }
  // A scalar: a member of the metadata counts when it is the hash; the last one wins.
  bool value(std::optional<std::string> text) {
    if (depth_ <= 1) return false;
    if (depth_ == 2 && key_ == "sourceHash") hash = std::move(text);
    return true;
  }

  int depth_ = 0;
  int members_ = 0;
  std::string key_;
};

bool is_json_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The text ends with "]" and "}", white space around them.
bool closes_entries(std::string_view tail) {
  std::size_t i = tail.size();
  const auto last = [&]() -> char {
    while (i > 0 && is_json_space(tail[i - 1])) --i;
    return i == 0 ? '\0' : tail[--i];
  };
  return last() == '}' && last() == ']';
}

}  // namespace

std::optional<std::string> data_file_head_hash(std::string_view head, std::string_view tail) {
  if (!closes_entries(tail)) return std::nullopt;
  HeadReader reader;
  nlohmann::json::sax_parse(head.begin(), head.end(), &reader, nlohmann::json::input_format_t::json, false);
  if (!reader.complete) return std::nullopt;
  return reader.hash;
}

std::optional<std::string> data_file_quick_hash(const std::filesystem::path& file) {
  return data_file_quick_hash_at(AT_FDCWD, file.c_str());
}

namespace {

// The hash from the first `head_bytes` of the open file and its tail; none when the metadata
// block does not close within them or the file cannot be read.
std::optional<std::string> hash_from_head(int fd, std::size_t head_bytes, char* buffer,
                                          bool& head_too_short) {
  head_too_short = false;
  const ssize_t got = ::pread(fd, buffer, head_bytes, 0);
  if (got < 0) return std::nullopt;
  if (static_cast<std::size_t>(got) < head_bytes) {
    // A short read of a regular file is its end: the head is the whole file.
    const std::string_view whole(buffer, static_cast<std::size_t>(got));
    return data_file_head_hash(whole, whole);
  }
  struct stat st {};
  char tail[kTailBytes];
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < kTailBytes ||
      ::pread(fd, tail, kTailBytes, st.st_size - static_cast<off_t>(kTailBytes)) !=
          static_cast<ssize_t>(kTailBytes))
    return std::nullopt;
  const std::string_view head(buffer, head_bytes), end(tail, kTailBytes);
  if (!closes_entries(end)) return std::nullopt;
  auto hash = data_file_head_hash(head, end);
  head_too_short = !hash;
  return hash;
}

}  // namespace

std::optional<std::string> data_file_quick_hash_at(int dir_fd, const char* relative) {
  auto opened = utils::file_io::open_regular_file(dir_fd, relative);
  if (!opened) return std::nullopt;
  const int fd = *opened;
  // One buffer per thread: a batch's checkers each take their logs one after another.
  thread_local const std::unique_ptr<char[]> buffer(new char[kHeadBytes]);
  bool too_short = false;
  auto hash = hash_from_head(fd, kFirstHeadBytes, buffer.get(), too_short);
  if (!hash && too_short) hash = hash_from_head(fd, kHeadBytes, buffer.get(), too_short);
  ::close(fd);
  return hash;
}

}  // namespace tavrin::time_logs
