/*
 * Judges paths named by a round and opens what they name. path_beneath_roots turns an accepted
 * path into a root and a remainder; open_file_beneath or open_file_as_round_sees then opens that
 * pair, the latter choosing between the round's upper folder and the vault. For writing,
 * open_round_world opens the vault folder once and round_world_folder makes folders beneath that
 * descriptor, while make_folder_to_write chooses between this and creation by name.
 */
#include "services/round_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/file_beneath.h"
#include "services/config_service.h"
#include "services/home_guard/scope.h"
#include "services/path_guard.h"
#include "services/round_take/round_layer.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/files/path_inside.h"
#include "utils/nul_text.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

Error refused(std::string text) {
  return Error(ErrorKind::invalid_input, std::move(text));
}

// The root that holds `normal` strictly below it, as given or as it resolves (a path may be
// built from either form), and the rest of the path below it.
std::optional<RootedPath> below_root(const fs::path& normal, const fs::path& root) {
  if (root.empty() || !root.is_absolute()) return std::nullopt;
  // With a root /home/a that links to /data/a, both /home/a/x and /data/a/x match, because the
  // written and the resolved form are each tried. If resolving fails, only the written form is
  // used. The returned root is the form that matched, so root and remainder join back to the path.
  std::vector<fs::path> forms{root.lexically_normal()};
  std::error_code ec;
  if (auto resolved = fs::weakly_canonical(root, ec); !ec && resolved != forms.front())
    forms.push_back(resolved);
  for (fs::path form : forms) {
    // A trailing slash leaves an empty last part, so "/vault/" is cut to "/vault" before the
    // comparison; "/" itself stays as it is.
    if (!form.has_filename() && form.has_parent_path() && form != form.root_path()) form = form.parent_path();
    if (!utils::path_inside(normal, form) || normal == form) continue;
    fs::path relative = normal.lexically_relative(form);
    if (relative.empty() || relative == ".") continue;
    return RootedPath{form, std::move(relative)};
  }
  return std::nullopt;
}

std::optional<Error> sealed_refusal(const PathGuard& guard, const fs::path& path) {
  if (auto sealed = sealed_folder_holding(guard, path.string()))
    return refused(fmt::format("{} is in {}, which the service never reads or copies for anyone",
                               path.string(), *sealed));
  return std::nullopt;
}

}  // namespace

Result<RootedPath> path_beneath_roots(const fs::path& path, const std::vector<fs::path>& roots,
                                      std::string_view what) {
  // C file calls stop at a NUL, so "memo.wav\0.txt" would be checked as one name and opened as
  // another.
  if (auto whole = utils::refuse_nul(path.native()); !whole) return fail(std::move(whole.error()));
  if (!path.is_absolute()) return fail(refused(fmt::format("{} is not an absolute path", path.string())));
  // This has to run before lexically_normal, which would fold "/vault/Media/../../home/x" into
  // "/home/x" and leave no ".." to find.
  for (const auto& part : path)
    if (part == "..")
      return fail(refused(fmt::format("{} climbs out of its folder with \"..\"", path.string())));
  const fs::path normal = path.lexically_normal();
  std::optional<RootedPath> found;
  // The first matching root wins, so where roots nest, their order decides which one the file is
  // later opened beneath.
  for (const auto& root : roots)
    if ((found = below_root(normal, root))) break;
  if (!found) return fail(refused(fmt::format("{} is not in {}", path.string(), what)));
  // Closed, private and configuration folders are refused whatever root holds them (a media
  // folder may be the whole home folder).
  PathGuard guard;
  // The sealed check comes after the root check, so a path beneath no root gets the general
  // refusal even when it also lies in a sealed folder.
  guard.sealed = sealed_folders(home_folder_text());
  if (auto sealed = sealed_refusal(guard, normal)) return fail(std::move(*sealed));
  return *found;
}

Result<utils::OwnedFd> open_file_beneath(const RootedPath& where, struct stat& st) {
  return utils::file_io::open_regular_file_beneath(where.root, where.relative, st);
}

Result<utils::OwnedFd> open_file_as_round_sees(const RootedPath& where, const RoundLayer& layer,
                                               struct stat& st) {
  const auto seen = round_take::as_round_sees(layer.lower, where.whole(), layer.upper);
  // A refusal names the file as the round named it, not the layer's own folder.
  const auto as_named = [&](const Error& e) {
    // Each mention of the upper folder becomes the vault's path, so an error on
    // "<upper>/Media/a.wav" reads as "<vault>/Media/a.wav"; the error kind is carried over.
    std::string said = e.to_string();
    for (std::size_t at; (at = said.find(seen.upper.string())) != std::string::npos;)
      said.replace(at, seen.upper.string().size(), layer.lower.string());
    return fail(e.kind(), std::move(said));
  };
  const auto from_upper = [&]() -> Result<utils::OwnedFd> {
    auto opened = utils::file_io::open_regular_file_beneath(seen.upper, seen.relative, st);
    if (opened) return opened;
    return as_named(opened.error());
  };
  switch (seen.read) {
    case round_take::LayerRead::upper:
      return from_upper();
    case round_take::LayerRead::removed: {
      // A link or special file the round made there is refused as what it is; a whiteout, or an
      // entry its emptied folder hides, reads as a file missing from the vault.
      const fs::path parent = seen.relative.parent_path();
      // An entry directly in the upper folder has an empty parent, hence ".". A folder that cannot
      // be opened for a reason other than leaving the upper falls through to the missing-file
      // error.
      auto folder =
          utils::open_beneath(seen.upper, parent.empty() ? fs::path(".") : parent, O_PATH | O_DIRECTORY);
      if (!folder && utils::leaves_folder(folder.error())) return as_named(folder.error());
      // AT_SYMLINK_NOFOLLOW makes the status describe a link itself and not its target, so a link
      // is seen as an entry the round made and goes to from_upper.
      struct stat entry {};
      if (folder &&
          ::fstatat(folder->get(), seen.relative.filename().c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
          !round_take::is_overlay_whiteout(entry))
        return from_upper();
      // ENOENT is built by hand, since no call on the vault's own file was made: that file may
      // still exist there, though the round removed it.
      return fail(utils::io_error(ENOENT).context(where.whole().string()));
    }
    case round_take::LayerRead::lower:
      break;
  }
  return open_file_beneath(where, st);
}

Result<RoundWorld> open_round_world(const utils::OwnedFd& root, const fs::path& vault) {
  std::error_code ec;
  // Links in the vault's path are resolved on this side, because the open below follows none.
  // relative_path then drops the leading slash, so "/home/a/vault" is opened as "home/a/vault"
  // beneath the root descriptor. A vault at "/" would leave nothing to open and is refused.
  const fs::path real = fs::canonical(vault, ec);
  if (ec || !real.is_absolute() || real == real.root_path())
    return fail(ErrorKind::not_found, fmt::format("the vault {} cannot be found", vault.string()));
  platform::Opened opened = platform::open_beneath(root.get(), real.relative_path(), O_PATH | O_DIRECTORY);
  if (!opened.fd)
    return fail(
        utils::io_error(opened.err).context(fmt::format("the round's view of the vault {}", vault.string())));
  // The vault is kept as written, not as resolved, because round_world_folder compares folder
  // names with this text. Copies of the RoundWorld share one descriptor, which closes with the
  // last of them.
  return RoundWorld{vault.lexically_normal(), std::make_shared<const utils::OwnedFd>(std::move(opened.fd))};
}

Result<utils::OwnedFd> round_world_folder(const RoundWorld& world, const fs::path& folder) {
  // For a vault "/v", "/v/a/b" gives "a/b" and is accepted, while "/w" gives "../w" and is
  // refused.
  const fs::path relative = folder.lexically_normal().lexically_relative(world.vault);
  if (!folder.is_absolute() || relative.empty() || *relative.begin() == "..")
    return fail(ErrorKind::invalid_input,
                fmt::format("{} lies outside the vault, where nothing is kept for a round's take-back",
                            folder.string()));
  // The vault folder itself needs no folders made. It is opened anew because the caller owns the
  // descriptor it gets, while the world keeps its own.
  if (relative == ".") {
    utils::OwnedFd again(::openat(world.folder->get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!again) return fail(utils::io_error(errno).context(folder.string()));
    return again;
  }
  platform::Opened made = platform::make_folders_beneath(world.folder->get(), relative);
  if (!made.fd) return fail(utils::io_error(made.err).context(folder.string()));
  return std::move(made.fd);
}

Result<utils::OwnedFd> make_folder_to_write(const fs::path& folder, const RoundWorld* world) {
  // Without a world, success returns an empty descriptor, so callers must tell failure by the
  // Result and not by the descriptor.
  if (world) return round_world_folder(*world, folder);
  if (auto made = utils::file_io::make_dirs(folder); !made) return fail(std::move(made.error()));
  return utils::OwnedFd();
}

std::vector<fs::path> round_media_roots(const models::AppConfig& config) {
  // Order matters to path_beneath_roots: a vault folder nested in the data folder is matched
  // through the data folder, which comes first. Unset paths are left out.
  std::vector<fs::path> roots;
  if (!config.tavrin_path.empty()) roots.emplace_back(config.tavrin_path);
  if (!config.vault_path.empty()) roots.emplace_back(config.vault_path);
  if (config.media_folders)
    for (const auto& folder : *config.media_folders)
      if (!folder.empty()) roots.emplace_back(folder);
  return roots;
}

std::vector<fs::path> note_source_roots(std::vector<fs::path> more) {
  std::vector<fs::path> roots;
  // A configuration that does not load is no error here; it only narrows the list to `more`, so
  // more paths are refused.
  if (auto config = load_app_config()) roots = round_media_roots(*config);
  roots.insert(roots.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return roots;
}

std::optional<Error> refuse_sealed_file(const fs::path& path) {
  // No roots are consulted, so a file anywhere outside the sealed folders passes.
  PathGuard guard;
  guard.sealed = sealed_folders("");
  return sealed_refusal(guard, path);
}

bool is_single_file_name(std::string_view name) {
  // A string_view carries its length, so a NUL in the middle, as in "a\0b" of length 3, is found
  // and refused.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace tavrin::services
