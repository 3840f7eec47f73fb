#include "services/markdown_service/media_kind.h"
#include "text/case.h"

#include <array>
#include <string>
#include <system_error>
#include <utility>

namespace tavrin::services {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kKinds{{
    {"m4a", "audio"},
    {"qta", "audio"},
    {"wav", "audio"},
    {"mp3", "audio"},
    {"ogg", "audio"},
    {"webm", "audio"},
    {"jpg", "image"},
    {"png", "image"},
    {"gif", "image"},
    {"bmp", "image"},
    {"jpeg", "image"},
    {"heic", "image"},
    {"webp", "image"},
    {"tiff", "image"},
    {"mp4", "video"},
    {"mov", "video"},
    {"avi", "video"},
    {"mkv", "video"},
}};

constexpr std::array<std::string_view, 6> kBundleSuffixes{
    ".photoslibrary", ".musiclibrary", ".lrlibrary", ".lrdata", ".aplibrary", ".migratedphotolibrary"};

constexpr std::array<std::string_view, 6> kStillCompanions{"HEIC", "heic", "JPG", "jpg", "JPEG", "jpeg"};

}  // namespace

std::optional<std::string_view> media_kind_for_extension(std::string_view extension) {
  // Every table entry is ASCII, and the only non-ASCII letter whose lower case is an ASCII
  // letter is the Kelvin sign ("k", in no extension), so ASCII lower-casing decides exactly
  // as full Unicode lower-casing would.
  std::string lower = text::ascii_lower(extension);
  for (const auto& [ext, kind] : kKinds)
    if (lower == ext) return kind;
  return std::nullopt;
}

bool is_media_library_bundle_path(std::string_view name) {
  std::string lower = text::ascii_lower(name);
  for (auto suffix : kBundleSuffixes)
    if (lower.ends_with(suffix)) return true;
  return false;
}

bool is_live_photo_video(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // A leading dot alone names a hidden file without an extension.
  if (dot == std::string::npos || dot == 0) return false;
  if (text::ascii_lower(std::string_view(name).substr(dot + 1)) != "mov") return false;
  std::string stem = name.substr(0, dot);
  std::filesystem::path parent = path.parent_path();
  for (auto ext : kStillCompanions) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(parent / (stem + "." + std::string(ext)), ec)) return true;
  }
  return false;
}

bool is_cloud_placeholder(const std::filesystem::path&) {
  return false;
}

}  // namespace tavrin::services
