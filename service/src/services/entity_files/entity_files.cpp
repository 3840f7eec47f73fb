/*
 * Edits Markdown notes on disk in two ways. An entity update resolves type and slug to an existing
 * file, takes the note's lock, reads and splits it, changes either the body or one frontmatter
 * field, and writes the whole file back. A Notes document is written whole under a path the caller
 * chooses, after the path is taken apart and each folder on the way has been checked for links.
 * Errors are reworded for the caller, and the configuration is loaded on each call.
 */
#include "services/entity_files/entity_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "codec/yaml_alike.h"
#include "codec/yaml_read.h"
#include "codec/yaml_value.h"
#include "codec/yaml_write.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/nul_text.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// Entity notes are small; a file far past this is not one.
constexpr std::size_t kEntityReadLimit = std::size_t{16} << 20;

// Renders names for error messages, with two names a and b as ["a", "b"].
template <std::size_t N>
std::string quoted_list(const std::array<std::string_view, N>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", names[i]);
  return out + "]";
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Besides a step out or a separator, a slug that names no ordinary file (empty, hidden) or holds
// a control character is refused: it is a file name under the registry.
bool valid_slug(std::string_view slug) {
  if (slug.find("..") != std::string_view::npos || slug.find('/') != std::string_view::npos ||
      slug.find('\\') != std::string_view::npos)
    return false;
  if (slug.empty() || slug.front() == '.') return false;
  // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative there
  // and count as control characters.
  return std::none_of(slug.begin(), slug.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string io_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

struct EntityNote {
  fs::path path;
  text::FrontmatterSplit split;
};

// Found, read and split, with the texts both updates share. The caller holds the note's lock.
Result<EntityNote> read_entity_note(const fs::path& path) {
  auto text = utils::file_io::read_text(path, kEntityReadLimit);
  if (!text)
    return fail(text.error().kind(), fmt::format("Failed to read entity file: {}", text.error().outermost()));
  auto split = text::split_markdown_frontmatter(*text);
  if (!split)
    return fail(split.error().kind(),
                fmt::format("Failed to parse frontmatter: {}", split.error().outermost()));
  return EntityNote{path, std::move(*split)};
}

// Rewords the failure but keeps its kind, so callers can still tell one sort of error from
// another.
Result<void> write_entity_note(const fs::path& path, std::string_view text) {
  if (auto w = utils::atomic_rewrite_file_blocking(path, text); !w)
    return fail(w.error().kind(), fmt::format("Failed to write entity file: {}", w.error().outermost()));
  return {};
}

// Gives the text from the caller the YAML type its field needs. Only the exact text "true" makes
// is_me true. For the two list fields "Ann, , Bo" becomes the list Ann, Bo: pieces are trimmed and
// empty ones dropped. Other fields stay text.
codec::YamlValue field_value(std::string_view field, std::string_view value) {
  if (field == "is_me") return codec::YamlValue(value == "true");
  if (field == "aliases" || field == "groups") {
    codec::YamlSequence items;
    std::size_t start = 0;
    for (;;) {
      const auto comma = value.find(',', start);
      // Without a further comma the length is npos, which takes the rest of the text as the last
      // piece.
      const auto piece =
          text::trim(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (!piece.empty()) items.emplace_back(std::string(piece));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return codec::YamlValue(std::move(items));
  }
  return codec::YamlValue(std::string(value));
}

// Why the frontmatter written would not read back as `meant`, or none: it must read so in this
// reader, and a mapping must read alike in YAML 1.1 and 1.2 readers (a quoted "NO" written plain
// would be false to the one and text to the other).
std::optional<std::string> entity_yaml_read_back_problem(const codec::YamlValue& meant,
                                                         std::string_view yaml) {
  auto back = codec::from_yaml<codec::YamlValue>(yaml);
  // Compared as written again, so that a .nan reads as itself.
  const auto again = back ? codec::to_yaml(*back) : Result<std::string>(fail("unread"));
  if (!again || *again != yaml) return std::string("it does not read back as written");
  if (auto problem = codec::yaml_plain_texts_alike_problem(yaml)) return problem;
  // The comparison between YAML versions works on mappings, so other frontmatter is done once it
  // has passed the checks above.
  if (!meant.get<codec::YamlMapping>()) return std::nullopt;
  if (auto alike = codec::read_yaml_mapping_alike(yaml); !alike)
    return "YAML readers would not read it alike: " + std::string(alike.error().outermost());
  return std::nullopt;
}

// The path's pieces as the checks read them: "/" and "\" both separate, empty pieces and "."
// inside the path drop out; an absolute path, a drive, a root or a leading "." or ".." anywhere
// are refused with the texts the callers show.
Result<std::vector<std::string>> doc_path_components(std::string_view path) {
  const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  // "C:/x" and "C:\x" are reported as absolute, while "C:x" and a leading "\" get the text about
  // special components. The caller has already refused an empty path, which front() relies on.
  const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  if (path.front() == '/' || (drive && path.size() >= 3 && is_sep(path[2])))
    return fail(fmt::format("Path must be relative to the Notes folder, got absolute path: {}", path));
  const std::string special = fmt::format("Path must not contain '..' or other special components: {}", path);
  if (drive || is_sep(path.front())) return fail(special);
  std::vector<std::string> parts;
  std::size_t i = 0;
  bool first = true;
  // Walks the pieces between separators: "sub//./a.md" gives "sub" and "a.md". The bound includes
  // the end of the text, and i then moves past it, which ends the loop.
  while (i <= path.size()) {
    std::size_t j = i;
    while (j < path.size() && !is_sep(path[j])) ++j;
    const std::string_view part = path.substr(i, j - i);
    if (part == "..") return fail(special);
    // A "." is refused only as the first piece; "./a.md" fails, while "a/./b.md" is read as
    // "a/b.md".
    if (part == "." && first) return fail(special);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (!part.empty()) first = false;
    i = j + 1;
  }
  if (parts.empty()) return fail(special);
  return parts;
}

}  // namespace

// Type and slug are checked before they become part of a path. The result is
// <registry>/<identity>/<type>/<slug>.md, and it must exist already, so the updates built on this
// change notes but do not create them.
Result<fs::path> entity_file_path(std::string_view entity_type, std::string_view slug) {
  if (!one_of(kEntityTypes, entity_type))
    return fail(
        fmt::format("Invalid entity type '{}'. Must be one of: {}", entity_type, quoted_list(kEntityTypes)));
  if (!valid_slug(slug)) return fail("Invalid slug");
  auto config = load_app_config();
  if (!config) return fail(config.error().kind(), config.error().outermost());
  if (!config->active_identity_id) return fail("No active identity configured");
  fs::path path = models::app_config_registry_dir(*config) / *config->active_identity_id /
                  std::string(entity_type) / (std::string(slug) + ".md");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(fmt::format("Entity file not found: {}/{}.md", entity_type, slug));
  return path;
}

Result<void> update_entity_notes_file(std::string_view entity_type, std::string_view slug,
                                      std::string_view notes) {
  auto path = entity_file_path(entity_type, slug);
  if (!path) return fail(std::move(path.error()));
  // Taken before the read and held until the function returns, so that another writer using this
  // lock cannot change the note between the read and the write.
  utils::NoteWriteLock lock(*path);
  auto note = read_entity_note(*path);
  if (!note) return fail(std::move(note.error()));
  // The frontmatter goes back as the text that was read, without passing through the YAML reader,
  // so its layout and comments stay. The old body is replaced entirely.
  return write_entity_note(
      *path, "---\n" + note->split.frontmatter + "\n---\n\n" + std::string(text::trim(notes)) + "\n");
}

Result<void> update_entity_field_file(std::string_view entity_type, std::string_view slug,
                                      std::string_view field, std::string_view value) {
  // The field is checked first, so a field that may not be edited is refused before the
  // configuration or the disk is touched.
  if (!one_of(kEditableEntityFields, field))
    return fail(fmt::format("Field '{}' is not editable. Allowed fields: {}", field,
                            quoted_list(kEditableEntityFields)));
  auto path = entity_file_path(entity_type, slug);
  if (!path) return fail(std::move(path.error()));
  utils::NoteWriteLock lock(*path);
  auto note = read_entity_note(*path);
  if (!note) return fail(std::move(note.error()));
  auto front = codec::from_yaml<codec::YamlValue>(note->split.frontmatter);
  if (!front) return fail(front.error().flattened("Failed to parse YAML"));
  if (auto* mapping = front->get<codec::YamlMapping>()) {
    // An empty value removes the key. That differs from a list of blanks: "," for aliases stores
    // an empty list.
    if (value.empty())
      mapping->swap_remove(field);
    else
      mapping->set(field, field_value(field, value));
  }
  auto yaml = codec::to_yaml(*front);
  if (!yaml) return fail(yaml.error().flattened("Failed to serialize YAML"));
  // The check comes before the write, so a refusal leaves the file untouched.
  if (auto problem = entity_yaml_read_back_problem(*front, *yaml))
    return fail(ErrorKind::invalid_input,
                fmt::format("Refused: the entity file is left as it is: {}", *problem));
  // The closing dashes follow directly because the serialized YAML ends with its own line break.
  // The body is carried over as it was split off.
  return write_entity_note(*path, "---\n" + *yaml + "---\n" + note->split.body);
}

// Works in two passes over the folders: the first follows those that exist and makes nothing, the
// second creates the missing rest. A link found in the first pass therefore refuses the document
// before any folder below Notes is made.
Result<void> write_notes_doc(std::string_view path, std::string_view content) {
  auto config = load_app_config();
  if (!config) return fail(config.error().kind(), config.error().outermost());
  const fs::path notes_dir = models::app_config_notes_dir(*config);
  // A NUL must be refused first, since the system calls below take C strings and would see only
  // the part before it.
  if (auto whole = utils::refuse_nul(path); !whole) return fail(std::move(whole.error()));
  if (text::trim(path).empty()) return fail("Path must not be empty");
  // "sub/" names a folder: the components alone would read it as the file "sub".
  if (path.back() == '/' || path.back() == '\\')
    return fail(fmt::format("Path must name a file, not a folder: {}", path));
  auto parts = doc_path_components(path);
  if (!parts) return fail(std::move(parts.error()));

  std::error_code ec;
  fs::create_directories(notes_dir, ec);
  if (ec) return fail(fmt::format("Failed to create Notes folder: {}", ec.message()));
  // Resolving needs an existing folder, hence the creation above. Links that lead to the Notes
  // folder itself are resolved here and allowed; the checks that follow concern only what lies
  // below it.
  const fs::path notes = fs::canonical(notes_dir, ec);
  if (ec) return fail(fmt::format("Failed to resolve Notes folder: {}", ec.message()));

  const std::string escapes = fmt::format("Path escapes the Notes folder: {}", path);
  const auto parent_failure = [&](int err) {
    return fail(fmt::format("Failed to create parent directories for '{}': {}", path, io_text(err)));
  };
  // Every folder on the way is checked before anything is made: a link (or a file) among
  // them would carry the new folders and the document elsewhere.
  int root = ::open(notes.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fail(fmt::format("Failed to resolve Notes folder: {}", io_text(errno)));
  utils::OwnedFd dir(root);
  std::size_t existing = 0;
  // The last piece is the file name and is left out: for "a/b/c.md" only "a" and "b" are visited.
  // After the loop, existing is the index of the first folder still to be made.
  for (; existing + 1 < parts->size(); ++existing) {
    struct stat st {};
    // Each name is looked up relative to the folder opened last, and the link itself is examined,
    // not what it points to.
    if (::fstatat(dir.get(), (*parts)[existing].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) break;
      return parent_failure(errno);
    }
    if (S_ISLNK(st.st_mode)) return fail(escapes);
    if (!S_ISDIR(st.st_mode)) return parent_failure(ENOTDIR);
    int next = ::openat(dir.get(), (*parts)[existing].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return parent_failure(errno);
    dir = utils::OwnedFd(next);
  }
  for (std::size_t i = existing; i + 1 < parts->size(); ++i) {
    const char* name = (*parts)[i].c_str();
    // A folder that has appeared since the first pass is accepted here; the open that follows
    // still requires it to be a real directory.
    if (::mkdirat(dir.get(), name, 0777) != 0 && errno != EEXIST) return parent_failure(errno);
    int next = ::openat(dir.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // With these flags a link in this place fails to open as ELOOP or ENOTDIR, and both are
    // reported as leaving the Notes folder.
    if (next < 0) return errno == ELOOP || errno == ENOTDIR ? fail(escapes) : parent_failure(errno);
    dir = utils::OwnedFd(next);
  }
  struct stat st {};
  // A missing file is the normal case for a new document, so a failed lookup is no error here;
  // only an existing link is refused.
  if (::fstatat(dir.get(), parts->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return fail(escapes);

  // Built from the resolved folder and the checked pieces, not from the caller's text, so dropped
  // pieces such as "." do not return.
  fs::path target = notes;
  for (const auto& part : *parts) target /= part;
  utils::NoteWriteLock lock(target);
  if (auto w = utils::atomic_write_file_blocking(target, content); !w)
    return fail(w.error().kind(),
                fmt::format("Failed to write synced doc '{}': {}", path, w.error().outermost()));
  return {};
}

}  // namespace tavrin::services
