// Scratch files for uploads: created in the temporary folder and unlinked at once, so nothing is
// left behind whatever way the sidecar ends. The open descriptor stays the only handle; other
// programs reach the file through its /proc path while this object lives.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/owned_fd.h"

namespace tavrin::wirrel {

class ScratchFile {
 public:
  // Fails with the operating system's error text when no file can be created.
  static Result<ScratchFile> create();

  ScratchFile(ScratchFile&&) noexcept = default;
  ScratchFile& operator=(ScratchFile&&) = delete;
  ScratchFile(const ScratchFile&) = delete;

  int fd() const { return fd_.get(); }
  // A path that opens the same file, for a child process started while this object lives.
  std::string proc_path() const;
  // Writes all of `bytes` at the current position.
  Result<void> write_all(std::string_view bytes);

 private:
  explicit ScratchFile(int fd) : fd_(fd) {}
  platform::OwnedFd fd_;
};

// A read-only memory map of a whole open file; empty for an empty file.
class MappedFile {
 public:
  // Maps the file behind `fd` (which may be closed afterwards). Fails with the error text.
  static Result<MappedFile> map(int fd);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tavrin::wirrel
