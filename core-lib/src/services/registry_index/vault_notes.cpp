/*
 * Finds notes and media folders in a vault and derives facts from their paths. Two walks with
 * different rules do the finding: the note listing has no depth limit and fails on the first
 * error, while the named-folder search is bounded and passes over what it cannot read. The
 * remaining functions work on path or name text alone and touch no disk.
 */
#include "services/registry_index/vault_notes.h"

#include <system_error>

#include "utils/utf8.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// Appends to `out` as it goes, so a failure can leave it half filled; list_markdown_files then
// returns the error and drops the list.
Result<> walk_notes(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return fail(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    // The link itself is examined, not its target, so linked folders are not entered and cannot
    // cause a loop. A link whose own name ends in ".md" is still listed.
    auto status = it->symlink_status(ec);
    if (ec) return fail(ec.message());
    if (fs::is_directory(status)) {
      if (auto r = walk_notes(it->path(), out); !r) return r;
    } else if (it->path().extension() == ".md") {
      out.push_back(it->path());
    }
  }
  if (ec) return fail(ec.message());
  return {};
}

std::vector<fs::path> find_dirs(const fs::path& root, std::string_view name) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  find_named_dirs(root, name, 0, out);
  return out;
}

}  // namespace

Result<std::vector<fs::path>> list_markdown_files(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  (void)fs::status(dir, ec);
  if (ec) return out;  // a missing folder has no notes
  if (auto r = walk_notes(dir, out); !r) return fail(r.error());
  return out;
}

// The root is depth 0 and folders down to depth 5 are opened, so the deepest match lies six levels
// below the root. This limit also ends loops through links, which is_directory follows here.
void find_named_dirs(const fs::path& root, std::string_view name, int depth, std::vector<fs::path>& out) {
  std::error_code ec;
  if (depth > 5 || !fs::is_directory(root, ec)) return;
  fs::directory_iterator it(root, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    auto entry_name = it->path().filename().string();
    if (entry_name == "_unmapped") continue;
    if (entry_name == name) {
      out.push_back(it->path());
      // A match is not searched further, so photos/trip/photos yields only the outer folder.
      continue;
    }
    find_named_dirs(it->path(), name, depth + 1, out);
  }
}

std::vector<fs::path> find_photos_dirs(const fs::path& root) {
  return find_dirs(root, "photos");
}
std::vector<fs::path> find_voice_dirs(const fs::path& root) {
  return find_dirs(root, "voice");
}
std::vector<fs::path> find_media_dirs(const fs::path& root) {
  return find_dirs(root, "media");
}

// Compares whole components, split at either slash: "me/voice/a.md" contains "voice",
// "me/voices/a.md" does not. The last component, the file name, counts too.
bool path_has_component(std::string_view path, std::string_view name) {
  while (true) {
    auto sep = path.find_first_of("/\\");
    if (path.substr(0, sep) == name) return true;
    if (sep == std::string_view::npos) return false;
    path.remove_prefix(sep + 1);
  }
}

// The order decides: a voice folder wins over any media type, and video wins over the media
// folder. Audio outside both folders falls through to "photo".
std::string item_kind_from_path(std::string_view path, const std::optional<std::string>& media_type) {
  if (path_has_component(path, "voice")) return "voice_memo";
  if (media_type == "video") return "video";
  if (path_has_component(path, "media") && media_type == "audio") return "voice_memo";
  return "photo";
}

// Steps through both paths together and returns the component after the registry folder:
// /v/reg/ann/x.md under /v/reg gives "ann". A path outside the folder, the folder itself or a dot
// name gives nothing.
std::optional<std::string> identity_from_registry_path(const fs::path& path, const fs::path& registry_dir) {
  auto p = path.begin();
  for (auto r = registry_dir.begin(); r != registry_dir.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == registry_dir.end()) break;  // trailing "/"
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  if (p == path.end()) return std::nullopt;
  auto first = utils::utf8_lossy(p->string());
  if (first.empty() || first.front() == '.') return std::nullopt;
  return first;
}

// A dash is written only when a letter or digit follows, so runs collapse and both ends stay bare:
// "Studio Mac (2)" becomes "studio-mac-2". Bytes outside ASCII count as separators, so a name made
// only of them gets the fallback.
std::string slugify_machine_name(std::string_view name) {
  std::string out;
  bool pending_dash = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      pending_dash = true;
      continue;
    }
    if (pending_dash && !out.empty()) out += '-';
    pending_dash = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out.empty() ? "unknown-mac" : out;
}

std::string path_text(const fs::path& path) {
  return utils::utf8_lossy(path.native());
}

}  // namespace tavrin::services
