#include "utils/spent_person_oks.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "client/person_stamp.h"
#include "text/char_class.h"
#include "utils/files/atomic_write.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;
constexpr const char* kRecordName = "spent-oks";
constexpr std::size_t kStampSize = 64;
// A full record is kSpentOkLimit lines of a stamp and its line feed.
constexpr off_t kRecordLimit = static_cast<off_t>(kSpentOkLimit * (kStampSize + 1));

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Error os_error(std::string_view what, int err) {
  return Error(ErrorKind::io,
               fmt::format("{}: {}", what, std::error_code(err, std::generic_category()).message()));
}

bool is_stamp(std::string_view text) {
  return text.size() == kStampSize && text::is_lower_hex(text);
}

// The private folder, opened without following a link.
Result<int> open_folder() {
  auto folder = client::private_folder();
  if (!folder) return fail(std::move(folder.error()).context("the record of spent OKs cannot be kept"));
  const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(os_error("cannot open the private folder", errno));
  return fd;
}

// The record's stamps, oldest first, read in the open folder.
Result<std::vector<std::string>> read_record(int folder) {
  Fd file{::openat(folder, kRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return fail(os_error("cannot read the record of spent OKs", errno));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(os_error("cannot read the record of spent OKs", errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
    return fail(ErrorKind::io, "the record of spent OKs is not a plain file of the user's own");
  if (st.st_size > kRecordLimit) return fail(ErrorKind::io, "the record of spent OKs is too large");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error("cannot read the record of spent OKs", errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  std::vector<std::string> stamps;
  std::string_view rest = text;
  for (std::size_t line = 1; !rest.empty(); ++line) {
    const auto nl = rest.find('\n');
    const std::string_view stamp = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!is_stamp(stamp))
      return fail(ErrorKind::io, fmt::format("the record of spent OKs is damaged (line {})", line));
    stamps.emplace_back(stamp);
  }
  return stamps;
}

Result<void> write_record(const std::vector<std::string>& stamps) {
  std::string text;
  text.reserve(stamps.size() * (kStampSize + 1));
  for (const std::string& stamp : stamps) text += stamp + "\n";
  if (auto written = utils::atomic_write_file_blocking(spent_person_oks_path(), text, 0600); !written)
    return fail(std::move(written.error()).context("cannot write the record of spent OKs"));
  return {};
}

// Runs `change` on the record under the folder's lock and writes what it leaves when it says so.
template <class Change>
Result<void> change_record(Change change) {
  auto opened = open_folder();
  if (!opened) return fail(std::move(opened.error()));
  Fd folder{*opened};
  while (::flock(folder.fd, LOCK_EX) != 0)
    if (errno != EINTR) return fail(os_error("cannot lock the record of spent OKs", errno));
  auto stamps = read_record(folder.fd);
  if (!stamps) return fail(std::move(stamps.error()));
  if (!change(*stamps)) return {};
  return write_record(*stamps);
}

}  // namespace

fs::path spent_person_oks_path() {
  return client::person_stamp_key_path().parent_path() / kRecordName;
}

Result<std::set<std::string>> spent_person_oks() {
  auto opened = open_folder();
  if (!opened) return fail(std::move(opened.error()));
  Fd folder{*opened};
  auto stamps = read_record(folder.fd);
  if (!stamps) return fail(std::move(stamps.error()));
  return std::set<std::string>(stamps->begin(), stamps->end());
}

Result<std::vector<std::string>> spend_person_oks(const std::vector<std::string>& stamps) {
  for (const std::string& stamp : stamps)
    if (!is_stamp(stamp)) return fail(ErrorKind::invalid_input, "an OK's stamp is not 64 hex digits");
  std::vector<std::string> spent;
  auto changed = change_record([&](std::vector<std::string>& record) {
    std::set<std::string> known(record.begin(), record.end());
    for (const std::string& stamp : stamps)
      if (known.insert(stamp).second) {
        record.push_back(stamp);
        spent.push_back(stamp);
      }
    // The oldest go first: an OK that old has long been paid, declined or replaced.
    if (record.size() > kSpentOkLimit)
      record.erase(record.begin(),
                   record.begin() + static_cast<std::ptrdiff_t>(record.size() - kSpentOkLimit));
    return !spent.empty();
  });
  if (!changed) return fail(std::move(changed.error()));
  return spent;
}

Result<void> return_person_oks(const std::vector<std::string>& stamps) {
  if (stamps.empty()) return {};
  return change_record([&](std::vector<std::string>& record) {
    const auto before = record.size();
    std::erase_if(record, [&](const std::string& s) {
      return std::find(stamps.begin(), stamps.end(), s) != stamps.end();
    });
    return record.size() != before;
  });
}

}  // namespace tavrin::utils
