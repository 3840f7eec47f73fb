#include "services/registry_index/rebuild/vault_notes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <span>
#include <system_error>

#include "text/case.h"
#include "text/utf8.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// One folder's entries as (name, kind), sorted by name, from readdir: the walks below list every
// note of the vault, so the entry type comes from the listing itself and only entries whose type
// the file system does not report (or links, when they are to be followed) cost a stat. With
// `folders_only` the other entries are left out as soon as their type is known: the folder
// search reads every note folder and keeps none of its notes.
enum class EntryKind { Folder, Other };

struct Entry {
  std::string name;
  EntryKind kind;
};

Result<std::vector<Entry>> read_folder(const std::string& dir, bool follow_links, bool folders_only = false) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return fail(std::generic_category().message(errno));
  std::vector<Entry> out;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const bool known = e->d_type != DT_UNKNOWN && e->d_type != DT_LNK;
    if (folders_only && known && e->d_type != DT_DIR) {
      errno = 0;
      continue;
    }
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || (follow_links && e->d_type == DT_LNK)) {
      struct stat st {};
      const int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
      folder = ::fstatat(::dirfd(d), e->d_name, &st, flags) == 0 && S_ISDIR(st.st_mode);
    }
    if (!folders_only || folder)
      out.push_back({std::string(name), folder ? EntryKind::Folder : EntryKind::Other});
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return fail(std::generic_category().message(err));
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// A name with the extension "md": ends in ".md" with something before the dot that is not only
// the dot-file's own leading dot (".md" itself has no extension).
bool is_note_name(std::string_view name) {
  return name.size() > 3 && name.substr(name.size() - 3) == ".md";
}

// Collects a walk's notes; the first folder that cannot be listed ends the walk with its error.
struct NoteList {
  std::vector<std::string>& out;
  std::optional<Error> error;
  void note(std::string&& path) { out.push_back(std::move(path)); }
  bool failed(const std::string&, const Error& e) {
    error = e;
    return false;
  }
  Result<> result() { return error ? fail(std::move(*error)) : Result<>{}; }
};

// Passes each note on as it is found; a folder that cannot be listed is reported and skipped.
struct NoteStream {
  const std::function<void(std::string&&)>& found;
  const std::function<void(const std::string&, const Error&)>& skipped;
  void note(std::string&& path) { found(std::move(path)); }
  bool failed(const std::string& dir, const Error& e) {
    skipped(dir, e);
    return true;
  }
};

// Walks `dir` depth first in name order, handing notes to `sink`; false once the sink ends the
// walk on a listing error.
template <typename Sink>
bool walk_notes(const std::string& dir, Sink& sink);

template <typename Sink>
bool walk_entries(const std::string& dir, const std::vector<Entry>& entries, Sink& sink) {
  for (const auto& e : entries) {
    if (e.kind == EntryKind::Folder) {
      if (!walk_notes(join(dir, e.name), sink)) return false;
    } else if (is_note_name(e.name)) {
      sink.note(join(dir, e.name));
    }
  }
  return true;
}

template <typename Sink>
bool walk_notes(const std::string& dir, Sink& sink) {
  auto entries = read_folder(dir, false);
  if (!entries) return sink.failed(dir, entries.error());
  return walk_entries(dir, *entries, sink);
}

// A folder name searched for and where its matches go.
struct SoughtName {
  std::string_view name;
  std::vector<fs::path>* out;
};

// Appends each folder named for one of `sought` (those whose bit is set in `wanted`): a match is
// not searched for its own name again, but still for the other names, so one walk finds what a
// walk per name would, in the same order.
void find_named(const std::string& root, std::span<const SoughtName> sought, unsigned wanted, int depth) {
  if (depth > 5 || wanted == 0) return;
  auto entries = read_folder(root, true, true);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.kind != EntryKind::Folder || e.name == "_unmapped") continue;
    unsigned rest = wanted;
    for (std::size_t k = 0; k < sought.size(); ++k)
      if ((wanted & (1u << k)) && e.name == sought[k].name) {
        sought[k].out->emplace_back(join(root, e.name));
        rest &= ~(1u << k);
      }
    find_named(join(root, e.name), sought, rest, depth + 1);
  }
}

std::vector<fs::path> find_dirs(const fs::path& root, std::string_view name) {
  std::vector<fs::path> out;
  find_named_dirs(root, name, 0, out);
  return out;
}

}  // namespace

Result<std::vector<std::string>> list_markdown_paths(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  (void)fs::status(dir, ec);
  if (ec) return out;  // a missing folder has no notes
  // One thread: on a loaded machine, walking the month folders side by side takes 2-4x as long as
  // this walk, the threads' start and hand-over costing more than the listing itself.
  NoteList list{out, {}};
  walk_notes(dir.native(), list);
  if (auto r = list.result(); !r) return fail(r.error());
  return out;
}

void walk_markdown_paths(const fs::path& dir, const std::function<void(std::string&&)>& found,
                         const std::function<void(const std::string&, const Error&)>& skipped) {
  std::error_code ec;
  (void)fs::status(dir, ec);
  if (ec) return;
  NoteStream stream{found, skipped};
  walk_notes(dir.native(), stream);
}

Result<std::vector<fs::path>> list_markdown_files(const fs::path& dir) {
  auto paths = list_markdown_paths(dir);
  if (!paths) return fail(paths.error());
  return std::vector<fs::path>(paths->begin(), paths->end());
}

void find_named_dirs(const fs::path& root, std::string_view name, int depth, std::vector<fs::path>& out) {
  const SoughtName sought[] = {{name, &out}};
  find_named(root.native(), sought, 1, depth);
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
NoteDirs find_note_dirs(const fs::path& root) {
  NoteDirs out;
  const SoughtName sought[] = {{"photos", &out.photos}, {"voice", &out.voice}, {"media", &out.media}};
  find_named(root.native(), sought, 0b111, 0);
  return out;
}

bool path_has_component(std::string_view path, std::string_view name) {
  while (true) {
    auto sep = path.find_first_of("/\\");
    if (path.substr(0, sep) == name) return true;
    if (sep == std::string_view::npos) return false;
    path.remove_prefix(sep + 1);
  }
}

std::string item_kind_from_path(std::string_view path, const std::optional<std::string>& media_type) {
  if (path_has_component(path, "voice")) return "voice_memo";
  if (media_type == "video") return "video";
  if (path_has_component(path, "media") && media_type == "audio") return "voice_memo";
  return "photo";
}

std::optional<std::string> identity_from_registry_path(const fs::path& path, const fs::path& registry_dir) {
  auto p = path.begin();
  for (auto r = registry_dir.begin(); r != registry_dir.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == registry_dir.end()) break;  // trailing "/"
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  if (p == path.end()) return std::nullopt;
  auto first = text::utf8_lossy(p->string());
  if (first.empty() || first.front() == '.') return std::nullopt;
  return first;
}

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
    out += text::ascii_lower(c);
  }
  return out.empty() ? "unknown-mac" : out;
}

std::string path_text(const fs::path& path) {
  return text::utf8_lossy(path.native());
}

}  // namespace tavrin::services
