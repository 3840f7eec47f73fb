#include "services/legacy_media_layout.h"

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/utf8.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 7> kCurrentLayoutNames = {
    "time", "voice", "media", "photos", "breadcrumbs", "parsed-time-logs", "time-tracking-rollups"};

// Any entry counts, whatever its kind; links are followed.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_hex_name(std::string_view name) {
  if (name.size() != 8) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

bool has_legacy_media_layout(const fs::path& root) {
  if (!entry_exists(root)) return false;
  if (entry_exists(root / "photos") || entry_exists(root / "voice")) return true;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) continue;
    const std::string name = it->path().filename().string();
    const bool is_text = utils::is_valid_utf8(name);
    if (is_text) {
      bool current = false;
      for (auto n : kCurrentLayoutNames) current = current || n == name;
      if (current) continue;
    }
    if (entry_exists(it->path() / "photos") || entry_exists(it->path() / "voice")) return true;
    if (is_text && is_hex_name(name)) return true;
  }
  return false;
}

}  // namespace tavrin::services
