// A private scratch folder (mode 0700) for copies of outside files that may hold personal data:
// created under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, and removed with its contents when
// the handle goes away. Move-only.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::utils {

class PrivateTempDir {
 public:
  // A fresh folder named "<prefix>-XXXXXX"; the cause (strerror text) when it cannot be made.
  static std::expected<PrivateTempDir, std::string> create(std::string_view prefix);

  PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  ~PrivateTempDir() { remove(); }

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

// The base folder the scratch folders go under: $XDG_RUNTIME_DIR or $TMPDIR when set to an
// existing folder, else /tmp.
std::filesystem::path private_temp_base();

}  // namespace tavrin::utils
