#include "platform/sandbox_plan.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/agent_sandbox.h"
#include "platform/environment.h"

namespace tavrin::platform {

namespace fs = std::filesystem;

namespace {

// The link-free path of what exists at `path`; none when nothing is there.
std::optional<fs::path> existing(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

bool holds(const fs::path& folder, const fs::path& path) {
  const std::string f = folder.string();
  const std::string p = path.string();
  return p == f || (p.size() > f.size() && p.starts_with(f) && (f.ends_with('/') || p[f.size()] == '/'));
}

void add_path_once(std::vector<fs::path>& list, fs::path path) {
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The folder's mode for the tmpfs over it ("1777" for /tmp), so that what looks in sees the same.
std::string mode_of(const fs::path& folder) {
  struct stat st {};
  return fmt::format("{:04o}", ::stat(folder.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0700);
}

std::size_t depth(const fs::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// Each existing folder of `list` under its link-free path, but the root.
std::vector<fs::path> existing_folders(const std::vector<fs::path>& list) {
  std::vector<fs::path> out;
  for (const fs::path& folder : list)
    if (const auto real = existing(folder); real && *real != "/" && is_folder(*real))
      add_path_once(out, *real);
  return out;
}

// Each entry of $PATH that exists: in sight, so the session finds its programs.
std::vector<fs::path> path_folders() {
  std::vector<fs::path> out;
  const auto path = env_text("PATH");
  if (!path) return out;
  std::string_view rest = *path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const fs::path entry(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (const auto real = existing(entry)) add_path_once(out, *real);
  }
  return out;
}

// How a path is seen inside once the private, kept, writable and git folders are in place: by the
// deepest of them that holds it (of two at one depth, the later one).
enum class Seen { read_only, hidden, writable };

class Sight {
 public:
  void add(fs::path path, Seen as) { layers_.push_back({std::move(path), as}); }

  Seen operator()(const fs::path& path) const {
    std::size_t best = 0;
    Seen how = Seen::read_only;
    const fs::path* from = nullptr;
    for (const Layer& layer : layers_) {
      if (!holds(layer.path, path)) continue;
      const std::size_t d = depth(layer.path);
      if (d >= best) best = d, how = layer.as, from = &layer.path;
    }
    // A private folder itself is in sight (empty and the session's own); only what lies in it is
    // hidden.
    if (how == Seen::hidden && from && *from == path) how = Seen::writable;
    return how;
  }

 private:
  struct Layer {
    fs::path path;
    Seen as;
  };
  std::vector<Layer> layers_;
};

// The sandbox's places as they are on the disk.
struct Places {
  fs::path work;
  bool work_is_private = false;
  std::vector<fs::path> privates;
  std::vector<fs::path> writable;
  std::vector<fs::path> kept;
  std::optional<fs::path> git;
  std::optional<fs::path> own_repository;
  std::optional<SandboxLayer> layer;  // its lower under its link-free path
  // The round's space: each place bound from it (its link-free path, and the folder of the space).
  std::optional<fs::path> space;
  std::vector<std::pair<fs::path, fs::path>> space_binds;
  bool own_repository_in_space = false;
  std::optional<fs::path> own_repository_start;
  // Where `place` (link-free) is bound from in the space; none when it is not a place of it.
  std::optional<fs::path> space_source(const fs::path& place) const {
    for (const auto& [at, source] : space_binds)
      if (at == place) return source;
    return std::nullopt;
  }
  // `path` of the keeper's namespace as this side reads it: through the keeper while it runs.
  fs::path as_seen(const fs::path& path) const {
    return layer && layer->keeper ? layer_keeper_view(*layer->keeper, path) : path;
  }
  // Whether `path` lies inside the layer (its lower itself not): written through the overlay.
  bool in_layer(const fs::path& path) const {
    return layer && path != layer->lower && holds(layer->lower, path);
  }
};

// Writable: the working folder and the places of `writable_folders` that exist, none that holds a
// home or a settings folder; a private folder is the session's own already. Bound back
// read-only: inside a private folder the first folder on the way to each place the session
// works in (the working folder keeps a private folder whole: else it would start in an empty
// folder).
Places resolve_places(const AgentSandbox& sandbox, const fs::path& working_folder) {
  Places out;
  out.work = existing(working_folder).value_or(working_folder);
  out.privates = existing_folders(sandbox.private_folders);
  // A round's space: each of its places that exists here is bound from it; /dev/shm is made by
  // bubblewrap's own /dev.
  if (sandbox.space && sandbox.layer && sandbox.layer->keeper) {
    out.space = sandbox.space->lexically_normal();
    for (const SpacePlace& place : sandbox.space_places) {
      const fs::path folder = fs::path(place.folder).lexically_normal();
      if (place.folder.empty() || folder.is_absolute() || *folder.begin() == "..") continue;
      const auto real = place.at == "/dev/shm" ? std::optional<fs::path>(place.at) : existing(place.at);
      if (real && *real != "/" && !out.space_source(*real))
        out.space_binds.emplace_back(*real, *out.space / folder);
    }
  }
  std::vector<fs::path> guarded_homes;
  for (const fs::path& folder : sandbox.never_writable)
    if (const auto real = existing(folder)) add_path_once(guarded_homes, *real);
  auto may_write = [&](const fs::path& place) {
    return std::none_of(guarded_homes.begin(), guarded_homes.end(),
                        [&](const fs::path& home) { return holds(place, home); });
  };
  auto is_private = [&](const fs::path& place) {
    return std::find(out.privates.begin(), out.privates.end(), place) != out.privates.end();
  };
  out.work_is_private = is_private(out.work);
  // Closed wins: what a closed folder's cover hides is never bound back into sight by another
  // bind (a bind inside the cover would also need a mount point in its read-only tmpfs).
  const std::vector<fs::path> closed = existing_folders(sandbox.empty_folders);
  auto in_closed = [&](const fs::path& place) {
    return std::any_of(closed.begin(), closed.end(), [&](const fs::path& folder) {
      return holds(folder, place) && !holds(folder, out.work);
    });
  };
  if (sandbox.layer)
    if (const auto lower = existing(sandbox.layer->lower); lower && *lower != "/" && is_folder(*lower)) {
      out.layer = SandboxLayer{*lower, sandbox.layer->upper, sandbox.layer->work, {}, sandbox.layer->keeper};
      for (const fs::path& folder : sandbox.layer->shared)
        if (const auto real = existing(folder);
            real && *real != *lower && holds(*lower, *real) && is_folder(*real) && !in_closed(*real))
          add_path_once(out.layer->shared, *real);
    }
  // A place inside the layer is written through it: bound as itself, it would be the folder outside.
  auto through_layer = [&](const fs::path& place) { return out.layer && holds(out.layer->lower, place); };
  if (!out.work_is_private && !sandbox.working_folder_read_only && may_write(out.work) &&
      existing(out.work) && !through_layer(out.work))
    add_path_once(out.writable, out.work);
  for (const fs::path& place : sandbox.writable_folders) {
    const auto real = existing(place);
    // A place of the round's space is bound from it, never written where it lies.
    if (real && may_write(*real) && !is_private(*real) && !through_layer(*real) && !in_closed(*real) &&
        !out.space_source(*real))
      add_path_once(out.writable, *real);
  }
  // Only what the session may write (and no private folder, whose binding is below) is bound
  // from the space, inside its layer too: a place of the space is the round's own, never a
  // folder of the tree its layer shows (the vault as the home folder holds the engine homes).
  std::erase_if(out.space_binds, [&](const auto& bind) {
    const fs::path& at = bind.first;
    if (is_private(at) || at == "/dev/shm") return false;
    const bool listed = std::any_of(sandbox.writable_folders.begin(), sandbox.writable_folders.end(),
                                    [&](const fs::path& place) { return existing(place) == at; });
    return !listed || !may_write(at) || in_closed(at);
  });
  if (sandbox.git_folder)
    if (const auto real = existing(*sandbox.git_folder); real && *real != "/" && is_folder(*real))
      out.git = *real;
  if (out.git && sandbox.own_repository) {
    // One in the round's space is read through its keeper, and named as its namespace names it.
    const fs::path own = sandbox.own_repository->lexically_normal();
    if (out.space && holds(*out.space, own) && own != *out.space) {
      std::error_code ec;
      if (fs::symlink_status(out.as_seen(own), ec).type() == fs::file_type::directory) {
        out.own_repository = own;
        out.own_repository_in_space = true;
      }
    } else if (const auto real = existing(own); real && *real != "/" && is_folder(*real)) {
      out.own_repository = *real;
    }
    if (out.own_repository && sandbox.own_repository_start)
      if (const auto real = existing(*sandbox.own_repository_start); real && is_folder(*real))
        out.own_repository_start = *real;
  }

  std::vector<fs::path> places = existing_folders(sandbox.work_folders);
  for (const fs::path& place : out.writable) add_path_once(places, place);
  if (out.layer) add_path_once(places, out.layer->lower);
  add_path_once(places, out.work);
  if (out.git) add_path_once(places, *out.git);
  for (fs::path& folder : path_folders()) add_path_once(places, std::move(folder));
  for (const fs::path& place : places)
    for (const fs::path& folder : out.privates)
      if (holds(folder, place) && place != folder)
        add_path_once(out.kept, folder / *place.lexically_relative(folder).begin());
  return out;
}

// The repository's .git. With the session's own repository: that bound writable in its place
// (it holds the objects it needs: none of the vault's store is in sight), its settings, hooks
// and excludes read-only over themselves; so the session commits as ever, and nothing it does to git (a
// rewind, a garbage collection, a link among the references, a hook) reaches the person's
// repository, which git outside works in. Without one: .git read-only as it is.
void plan_git_folder(const Places& places, SandboxPlan& plan, Sight& sight) {
  const fs::path& git = *places.git;
  if (!places.own_repository) {
    sight.add(git, Seen::read_only);
    plan.mounts.push_back({git, SandboxMountKind::read_only});
    return;
  }
  const fs::path& own = *places.own_repository;
  sight.add(git, Seen::writable);
  plan.mounts.push_back({git, SandboxMountKind::repository, own});
  std::error_code ec;
  for (std::string_view part : kOwnRepositoryFixed) {
    const fs::path source = own / part;
    // A part that is missing or a link is none of the service's making: left out.
    const auto type =
        fs::symlink_status(places.own_repository_in_space ? places.as_seen(source) : source, ec).type();
    if (type != fs::file_type::regular && type != fs::file_type::directory) continue;
    sight.add(git / part, Seen::read_only);
    plan.mounts.push_back({git / part, SandboxMountKind::git_read_only, source});
  }
  if (places.own_repository_start) {
    sight.add(git / kOwnRepositoryStart, Seen::read_only);
    plan.mounts.push_back(
        {git / kOwnRepositoryStart, SandboxMountKind::git_read_only, *places.own_repository_start});
  }
}

// The covers: an empty read-only tmpfs over each closed folder, the null device over each closed
// file, and each read-only file or folder bound over itself where the session could write it.
// What a rename of a folder on its way must not move, and the covered folders.
struct Covers {
  std::vector<fs::path> guarded;
  std::vector<fs::path> empties;
  // Whether `path` lies inside a covered folder: out of sight already (and the cover is read-only).
  bool in_empty(const fs::path& path) const {
    return std::any_of(empties.begin(), empties.end(),
                       [&](const fs::path& e) { return e != path && holds(e, path); });
  }
};

Covers plan_covers(const AgentSandbox& sandbox, const Places& places, const Sight& sight, SandboxPlan& plan) {
  Covers out;
  std::vector<fs::path>& guarded = out.guarded;
  std::vector<fs::path>& empties = out.empties;
  if (places.git) guarded.push_back(*places.git);
  std::vector<fs::path> covered;
  auto once = [&](const fs::path& path) {
    if (std::find(covered.begin(), covered.end(), path) != covered.end()) return false;
    covered.push_back(path);
    return true;
  };
  for (const fs::path& folder : sandbox.empty_folders) {
    const auto real = existing(folder);
    if (!real || !is_folder(*real) || *real == "/" || holds(*real, places.work) ||
        sight(*real) == Seen::hidden)
      continue;
    add_path_once(empties, *real);
  }
  auto in_empty = [&](const fs::path& path) { return out.in_empty(path); };
  for (const fs::path& folder : empties) {
    if (in_empty(folder) || !once(folder)) continue;
    plan.mounts.push_back({folder, SandboxMountKind::covered, {}, mode_of(folder)});
    guarded.push_back(folder);
  }
  for (const fs::path& file : sandbox.closed_files) {
    const auto real = existing(file);
    if (!real || is_folder(*real) || sight(*real) == Seen::hidden || in_empty(*real) || !once(*real))
      continue;
    plan.mounts.push_back({*real, SandboxMountKind::closed_file});
    guarded.push_back(*real);
  }
  std::vector<fs::path> read_only = sandbox.read_only_files;
  read_only.insert(read_only.end(), sandbox.read_only_folders.begin(), sandbox.read_only_folders.end());
  for (const fs::path& file : read_only) {
    const auto real = existing(file);
    // Where the session cannot write, it is read-only already.
    if (!real || sight(*real) != Seen::writable || in_empty(*real) ||
        (is_folder(*real) && holds(*real, places.work)) || !once(*real))
      continue;
    plan.mounts.push_back({*real, SandboxMountKind::read_only});
    guarded.push_back(*real);
  }
  return out;
}

// Each folder on the way to what is covered that the session could rename (it lies in a writable
// place) becomes a mount point, which nothing inside can rename or replace: else a round could
// move the covered folder (its cover travels with it) and put one of its own in its place for the
// next session and the programs outside. Each is a mount of its own, so a rename from one to
// another becomes a copy (EXDEV).
// Inside the layer a bind of the folder would be the person's own, writable: the overlay refuses
// such renames by itself.
void plan_pins(const Covers& covers, const Places& places, const Sight& sight, SandboxPlan& plan) {
  for (const fs::path& path : covers.guarded) {
    for (fs::path folder = path.parent_path(); folder != folder.root_path() && !folder.empty();
         folder = folder.parent_path()) {
      if (sight(folder) != Seen::writable || sight(folder.parent_path()) != Seen::writable ||
          covers.in_empty(folder) || places.in_layer(folder))
        continue;
      const bool mounted = std::any_of(plan.mounts.begin(), plan.mounts.end(), [&](const SandboxMount& m) {
        return m.at == folder && m.kind != SandboxMountKind::read_only &&
               m.kind != SandboxMountKind::closed_file;
      });
      if (!mounted) plan.mounts.push_back({folder, SandboxMountKind::pinned});
    }
  }
}

std::string_view kind_word(SandboxMountKind kind) {
  switch (kind) {
    case SandboxMountKind::private_tmpfs:
      return "tmpfs";
    case SandboxMountKind::space:
      return "space";
    case SandboxMountKind::kept:
      return "kept";
    case SandboxMountKind::writable:
      return "writable";
    case SandboxMountKind::layer:
      return "layer";
    case SandboxMountKind::repository:
      return "repository";
    case SandboxMountKind::git_read_only:
      return "git-read-only";
    case SandboxMountKind::pinned:
      return "pinned";
    case SandboxMountKind::covered:
      return "covered";
    case SandboxMountKind::closed_file:
      return "closed";
    case SandboxMountKind::read_only:
      return "read-only";
    case SandboxMountKind::doors:
      return "doors";
  }
  return "?";
}

// The network: its own, with the doors' folder bound in last (inside the private /tmp, after it).
void plan_network(const AgentSandbox& sandbox, SandboxPlan& plan) {
  plan.network = sandbox.network;
  if (plan.network.kind != SandboxNetworkKind::own) return;
  plan.mounts.push_back({fs::path(kNetworkDoorsInside), SandboxMountKind::doors, plan.network.doors,
                         plan.network.doors_writable ? "rw" : ""});
}

// The kept places no mount shows (SandboxPlan::kept_unmounted).
void plan_unmounted(const AgentSandbox& sandbox, SandboxPlan& plan) {
  for (const std::vector<fs::path>* list :
       {&sandbox.empty_folders, &sandbox.closed_files, &sandbox.read_only_files, &sandbox.read_only_folders,
        &sandbox.private_folders})
    for (const fs::path& place : *list) {
      if (!place.is_absolute()) continue;
      fs::path given = place.lexically_normal();
      if (!given.has_filename()) given = given.parent_path();
      if (given == given.root_path()) continue;
      if (const auto real = existing(given)) {
        if (*real != given) add_path_once(plan.kept_unmounted, given);
        continue;
      }
      std::error_code ec;
      const fs::path link_free = fs::weakly_canonical(given, ec);
      if (!ec && link_free != given) add_path_once(plan.kept_unmounted, link_free);
      add_path_once(plan.kept_unmounted, given);
    }
}

}  // namespace

SandboxPlan plan_sandbox(const AgentSandbox& sandbox, const fs::path& working_folder) {
  SandboxPlan plan;
  plan.program = sandbox.program;
  plan.launcher = sandbox.launcher;
  plan.unattended = sandbox.unattended;
  const Places places = resolve_places(sandbox, working_folder);
  if (places.layer && places.layer->keeper) {
    plan.keeper = places.layer->keeper;
    plan.joiner = network_launcher_program();
    plan.uid = ::getuid();
    plan.gid = ::getgid();
  }
  plan.chdir = places.work;

  Sight sight;
  for (const fs::path& folder : places.privates) sight.add(folder, Seen::hidden);
  for (const fs::path& folder : places.kept) sight.add(folder, Seen::read_only);
  for (const fs::path& folder : places.writable) sight.add(folder, Seen::writable);
  for (const auto& [at, source] : places.space_binds)
    if (std::find(places.privates.begin(), places.privates.end(), at) == places.privates.end())
      sight.add(at, Seen::writable);
  if (places.work_is_private) sight.add(places.work, Seen::writable);
  if (places.layer) sight.add(places.layer->lower, Seen::writable);
  if (places.git) plan_git_folder(places, plan, sight);

  // A round's private folders are folders of its space: no tmpfs of its own lies beside it.
  for (const fs::path& folder : places.privates)
    if (const auto source = places.space_source(folder))
      plan.mounts.push_back({folder, SandboxMountKind::space, *source});
    else
      plan.mounts.push_back(
          {folder, SandboxMountKind::private_tmpfs, {}, mode_of(folder), {}, sandbox.private_folder_bytes});
  for (const auto& [at, source] : places.space_binds)
    if (std::find(places.privates.begin(), places.privates.end(), at) == places.privates.end()) {
      plan.mounts.push_back({at, SandboxMountKind::space, source});
      if (at == "/dev/shm") plan.dev_read_only = true;
    }
  for (const fs::path& folder : places.kept) plan.mounts.push_back({folder, SandboxMountKind::kept});
  for (const fs::path& folder : places.writable) plan.mounts.push_back({folder, SandboxMountKind::writable});
  if (places.work_is_private) plan.mounts.push_back({places.work, SandboxMountKind::writable});
  if (places.layer)
    plan.mounts.push_back(
        {places.layer->lower, SandboxMountKind::layer, places.layer->upper, {}, places.layer->work});
  if (places.layer)
    for (const fs::path& folder : places.layer->shared)
      plan.mounts.push_back({folder, SandboxMountKind::read_only});

  plan_pins(plan_covers(sandbox, places, sight, plan), places, sight, plan);
  // Outer mounts first: a bind brings the real folder's content back, so what lies inside it is
  // mounted after it.
  std::stable_sort(plan.mounts.begin(), plan.mounts.end(), [](const SandboxMount& a, const SandboxMount& b) {
    const std::size_t da = depth(a.at), db = depth(b.at);
    if (da != db) return da < db;
    return a.kind < b.kind;
  });

  plan_network(sandbox, plan);
  plan_unmounted(sandbox, plan);
  for (const std::string& name : sandbox.unset_env)
    if (std::find(plan.unset_env.begin(), plan.unset_env.end(), name) == plan.unset_env.end())
      plan.unset_env.push_back(name);
  for (const auto& [name, value] : sandbox.set_env) {
    const auto same = std::find_if(plan.set_env.begin(), plan.set_env.end(),
                                   [&](const auto& pair) { return pair.first == name; });
    if (same != plan.set_env.end()) plan.set_env.erase(same);
    plan.set_env.emplace_back(name, value);
  }
  // A temporary folder the session cannot write would fail every program that makes a file there.
  if (sandbox.temp_folder) {
    const auto real = existing(*sandbox.temp_folder);
    if ((!real || sight(*real) != Seen::writable) &&
        std::find(plan.unset_env.begin(), plan.unset_env.end(), "TMPDIR") == plan.unset_env.end())
      plan.unset_env.emplace_back("TMPDIR");
  }
  return plan;
}

std::vector<std::string> without_vanished_covers(std::vector<std::string> argv) {
  std::vector<std::string> out;
  out.reserve(argv.size());
  std::size_t i = 0;
  // bubblewrap's options end at "--"; what follows is the command's own.
  for (; i < argv.size() && argv[i] != "--"; ++i) {
    // A cover, as bwrap_argv writes it: --perms P --tmpfs X --remount-ro X.
    if (argv[i] == "--perms" && i + 5 < argv.size() && argv[i + 2] == "--tmpfs" &&
        argv[i + 3] == argv[i + 5] && argv[i + 4] == "--remount-ro") {
      struct stat st {};
      if (::lstat(argv[i + 3].c_str(), &st) != 0 && errno == ENOENT) {
        i += 5;
        continue;
      }
    }
    out.push_back(std::move(argv[i]));
  }
  for (; i < argv.size(); ++i) out.push_back(std::move(argv[i]));
  return out;
}

std::vector<std::string> bwrap_argv(const SandboxPlan& plan, const std::vector<std::string>& command) {
  std::vector<std::string> argv;
  // Into the layer's own space first: the scope launcher and bubblewrap run in its namespace.
  if (plan.keeper) argv = layer_join_argv(plan.joiner, *plan.keeper, {});
  if (!plan.launcher.empty())
    argv.insert(argv.end(), {plan.launcher, std::string(kScopeLauncherArgument), "--"});
  // A /dev of the sandbox's own (null, zero, random, tty, a pts and shm of its own): the machine's
  // device nodes are root's, and a round run as root could read a disk raw and find the key.
  argv.insert(argv.end(),
              {plan.program, "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-pid", "--unshare-user",
               "--disable-userns", "--cap-drop", "ALL", "--proc", "/proc", "--die-with-parent"});
  // Root of the keeper's namespace there: the session is who it is here.
  if (plan.keeper)
    argv.insert(argv.end(), {"--uid", std::to_string(plan.uid), "--gid", std::to_string(plan.gid)});
  const bool own_network = plan.network.kind == SandboxNetworkKind::own;
  if (own_network) argv.emplace_back("--unshare-net");
  for (const SandboxMount& m : plan.mounts) {
    const std::string p = m.at.string();
    switch (m.kind) {
      case SandboxMountKind::private_tmpfs:
        if (m.size > 0) argv.insert(argv.end(), {"--size", std::to_string(m.size)});
        argv.insert(argv.end(), {"--perms", m.perms, "--tmpfs", p});
        break;
      case SandboxMountKind::kept:
      case SandboxMountKind::read_only:
        argv.insert(argv.end(), {"--ro-bind", p, p});
        break;
      case SandboxMountKind::writable:
      case SandboxMountKind::pinned:
        argv.insert(argv.end(), {"--bind", p, p});
        break;
      case SandboxMountKind::repository:
      case SandboxMountKind::space:
        argv.insert(argv.end(), {"--bind", m.source.string(), p});
        break;
      case SandboxMountKind::layer:
        argv.insert(argv.end(), {"--overlay-src", p, "--overlay", m.source.string(), m.work.string(), p});
        break;
      case SandboxMountKind::git_read_only:
        argv.insert(argv.end(), {"--ro-bind", m.source.string(), p});
        break;
      case SandboxMountKind::covered:
        argv.insert(argv.end(), {"--perms", m.perms, "--tmpfs", p, "--remount-ro", p});
        break;
      case SandboxMountKind::closed_file:
        argv.insert(argv.end(), {"--ro-bind", "/dev/null", p});
        break;
      case SandboxMountKind::doors:
        argv.insert(argv.end(), {m.perms == "rw" ? "--bind" : "--ro-bind", m.source.string(), p});
        break;
    }
  }
  if (plan.dev_read_only) argv.insert(argv.end(), {"--remount-ro", "/dev"});
  argv.insert(argv.end(), {"--ro-bind", "/dev/null", std::string(kSandboxMarker)});
  if (plan.unattended)
    argv.insert(argv.end(), {"--ro-bind", "/dev/null", std::string(kUnattendedRoundMarker)});
  for (const std::string& name : plan.unset_env) argv.insert(argv.end(), {"--unsetenv", name});
  if (own_network)
    for (const auto& [name, value] : plan.network.env) argv.insert(argv.end(), {"--setenv", name, value});
  for (const auto& [name, value] : plan.set_env) argv.insert(argv.end(), {"--setenv", name, value});
  argv.insert(argv.end(), {"--chdir", plan.chdir.string(), "--"});
  if (own_network) {
    const auto launched = network_launcher_argv(plan.network.launcher, plan.network.launch, command);
    argv.insert(argv.end(), launched.begin(), launched.end());
  } else {
    argv.insert(argv.end(), command.begin(), command.end());
  }
  return argv;
}

std::vector<std::string> sandbox_plan_lines(const SandboxPlan& plan) {
  std::vector<std::string> lines;
  for (const SandboxMount& m : plan.mounts) {
    std::string line(kind_word(m.kind));
    if (!m.perms.empty()) line += " " + m.perms;
    line += " " + m.at.string();
    if (!m.source.empty() && m.source != m.at) line += " <- " + m.source.string();
    if (!m.work.empty()) line += " (work " + m.work.string() + ")";
    if (m.size > 0) line += fmt::format(" ({} bytes)", m.size);
    lines.push_back(std::move(line));
  }
  if (plan.dev_read_only) lines.emplace_back("dev read-only");
  switch (plan.network.kind) {
    case SandboxNetworkKind::host:
      lines.emplace_back("network host");
      break;
    case SandboxNetworkKind::own:
      lines.emplace_back("network own");
      for (const NetworkBridge& bridge : plan.network.launch.bridges)
        lines.push_back(fmt::format("bridge {} {}", bridge.port, bridge.socket.string()));
      for (const NetworkBridge& bridge : plan.network.launch.inbound)
        lines.push_back(fmt::format("inbound {} {}", bridge.port, bridge.socket.string()));
      for (std::uint16_t port : plan.network.launch.connect_ports)
        lines.push_back(fmt::format("connect {}", port));
      for (const fs::path& folder : plan.network.launch.socket_folders)
        lines.push_back("sockets " + folder.string());
      for (const auto& [name, value] : plan.network.env) lines.push_back("setenv " + name + "=" + value);
      break;
  }
  if (plan.unattended) lines.emplace_back("unattended");
  for (const std::string& name : plan.unset_env) lines.push_back("unset " + name);
  for (const auto& [name, value] : plan.set_env) lines.push_back("set " + name + "=" + value);
  lines.push_back("chdir " + plan.chdir.string());
  if (!plan.launcher.empty()) lines.push_back("launcher " + plan.launcher);
  if (plan.keeper) lines.push_back(fmt::format("joined {} as {}:{}", plan.keeper->pid, plan.uid, plan.gid));
  return lines;
}

}  // namespace tavrin::platform
