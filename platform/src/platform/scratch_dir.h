// A private scratch folder (mode 0700), removed with its contents when the handle goes away:
// for copies of outside files that may hold personal data, work files of helper programs, and
// tests. Move-only.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavrin::platform {

// The base folder the service's scratch folders go under: $XDG_RUNTIME_DIR or $TMPDIR when set
// to an existing folder, else /tmp.
std::filesystem::path private_temp_base();

class ScratchDir {
 public:
  // A fresh folder "<base>/<prefix>-XXXXXX"; an io error with the cause (strerror text) when it
  // cannot be made.
  static Result<ScratchDir> create(std::string_view prefix,
                                   const std::filesystem::path& base = private_temp_base());
  // The same for callers that cannot go on without one (tests, tools): throws std::system_error.
  explicit ScratchDir(std::string_view prefix, const std::filesystem::path& base = private_temp_base());

  ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ScratchDir& operator=(ScratchDir&& other) noexcept;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Hands the folder to the caller, who removes it; this handle then holds none.
  std::filesystem::path release();

 private:
  explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

}  // namespace tavrin::platform
