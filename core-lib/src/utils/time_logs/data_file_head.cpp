#include "utils/time_logs/data_file_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "utils/file_io.h"

namespace tavrin::time_logs {

namespace {

// One read takes the whole of most files, so their tail comes with it; a metadata block that
// does not fit takes the full read.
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

std::optional<std::string> data_file_quick_hash_at(int dir_fd, const char* relative) {
  auto opened = utils::file_io::open_regular_file(dir_fd, relative);
  if (!opened) return std::nullopt;
  const int fd = *opened;
  std::optional<std::string> hash;
  // One buffer per thread: a batch's checkers each take their logs one after another.
  thread_local const std::unique_ptr<char[]> buffer(new char[kHeadBytes]);
  const ssize_t got = ::pread(fd, buffer.get(), kHeadBytes, 0);
  if (got >= 0 && static_cast<std::size_t>(got) < kHeadBytes) {
    // A short read of a regular file is its end: the head is the whole file.
    const std::string_view whole(buffer.get(), static_cast<std::size_t>(got));
    hash = data_file_head_hash(whole, whole);
  } else if (got >= 0) {
    struct stat st {};
    char tail[kTailBytes];
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= kTailBytes &&
        ::pread(fd, tail, kTailBytes, st.st_size - static_cast<off_t>(kTailBytes)) ==
            static_cast<ssize_t>(kTailBytes)) {
      hash =
          data_file_head_hash(std::string_view(buffer.get(), kHeadBytes), std::string_view(tail, kTailBytes));
    }
  }
  ::close(fd);
  return hash;
}

}  // namespace tavrin::time_logs
