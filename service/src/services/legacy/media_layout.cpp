#include "services/legacy/media_layout.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 7> kCurrentLayoutNames = {
    "time", "voice", "media", "photos", "breadcrumbs", "parsed-time-logs", "time-tracking-rollups"};

}  // namespace

bool is_legacy_id_folder_name(std::string_view name) {
  if (name.size() != 8) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool has_legacy_media_layout(const fs::path& root) {
  if (!utils::file_io::resolves(root)) return false;
  if (utils::file_io::resolves(root / "photos") || utils::file_io::resolves(root / "voice")) return true;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) continue;
    const std::string name = it->path().filename().string();
    const bool is_text = text::is_valid_utf8(name);
    if (is_text && std::ranges::find(kCurrentLayoutNames, name) != kCurrentLayoutNames.end()) continue;
    if (utils::file_io::resolves(it->path() / "photos") || utils::file_io::resolves(it->path() / "voice"))
      return true;
    if (is_text && is_legacy_id_folder_name(name)) return true;
  }
  return false;
}

}  // namespace tavrin::services
