/*
 * Holds upload bytes in a nameless temporary file and maps such a file for reading. Failures come
 * back as results carrying the system's error text.
 */
#include "scratch_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tavrin::wirrel {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

}  // namespace

Result<ScratchFile> ScratchFile::create() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string templ = (dir / "wirrel-XXXXXX").string();
  // mkostemp replaces the X's inside `templ` itself, so the string must be writable, and
  // afterwards it holds the real name that unlink needs.
  int fd = mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return fail("Failed to create a scratch file in " + dir.string() + ": " + errno_text(errno));
  ::unlink(templ.c_str());
  return ScratchFile(fd);
}

std::string ScratchFile::proc_path() const {
  // The process id is spelled out because /proc/self would mean the child in a child process.
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get());
}

Result<void> ScratchFile::write_all(std::string_view bytes) {
  if (const int err = platform::write_all(fd_.get(), bytes); err != 0)
    return fail("Failed to write a scratch file: " + errno_text(err));
  return {};
}

Result<MappedFile> MappedFile::map(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("Failed to read a scratch file's size: " + errno_text(errno));
  // mmap refuses a length of zero, so an empty file becomes a null map, which the destructor
  // skips.
  if (st.st_size == 0) return MappedFile(nullptr, 0);
  void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return fail("Failed to map a scratch file: " + errno_text(errno));
  return MappedFile(data, static_cast<std::size_t>(st.st_size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  // The source is emptied so that the mapping is unmapped once only.
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

}  // namespace tavrin::wirrel
