#include "services/vault/git_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/child_process.h"
#include "platform/program_lookup.h"
#include "services/vault/git_util.h"
#include "services/vault/private_git_config.h"
#include "services/vault/vault_repo.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tavrin::services::vault {

namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

std::string join_args(const std::vector<std::string>& args) {
  return fmt::format("{}", fmt::join(args, " "));
}

// "<section>.<name>.<key>" → "<name>", for the listed keys of `section`.
std::vector<std::string> driver_names(std::string_view listing, std::string_view section) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\0', at);
    if (end == std::string_view::npos) end = listing.size();
    const std::string_view key = listing.substr(at, end - at);
    at = end + 1;
    if (!key.starts_with(section) || key.size() <= section.size() || key[section.size()] != '.') continue;
    const std::string_view rest = key.substr(section.size() + 1);
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) continue;
    std::string name(rest.substr(0, dot));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

void add_setting(std::vector<std::pair<std::string, std::string>>& settings, std::string key,
                 std::string value) {
  settings.emplace_back(std::move(key), std::move(value));
}

// The settings given as the command line's own (GIT_CONFIG_COUNT: keys and values apart, so no
// name a round chose is ever parsed), read after every file and so winning over them.
std::vector<std::pair<std::string, std::string>> as_environment(
    const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<std::pair<std::string, std::string>> env;
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(settings.size()));
  for (std::size_t i = 0; i < settings.size(); ++i) {
    env.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", i), settings[i].first);
    env.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", i), settings[i].second);
  }
  return env;
}

std::string trusted_search_list() {
  std::string list;
  for (const std::filesystem::path& folder : platform::trusted_program_folders()) {
    if (!list.empty()) list += ':';
    list += folder.string();
  }
  return list;
}

// What every run starts from: no prompt, no program from PATH's writable folders (git runs ssh,
// remote helpers and its own commands by name), no askpass, proxy or ssh program of anyone's
// choosing, and no configuration file a round can write: the person's files give way to the
// service's private copy (which git's own programs that a transfer starts, upload-pack and
// receive-pack of a local remote, read too), the system's file is read only when it is root's.
std::vector<std::pair<std::string, std::string>> base_environment() {
  std::vector<std::pair<std::string, std::string>> env{{"GIT_CONFIG_GLOBAL", private_git_config().string()}};
  if (!system_git_config_is_roots()) env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
  for (auto& pair : std::vector<std::pair<std::string, std::string>>{{"PATH", trusted_search_list()},
                                                                     {"GIT_TERMINAL_PROMPT", "0"},
                                                                     {"GIT_LFS_SKIP_PUSH_LOCK_VERIFY", "1"},
                                                                     {"GIT_ASKPASS", ""},
                                                                     {"SSH_ASKPASS", ""},
                                                                     {"GIT_SSH_COMMAND", "ssh"},
                                                                     {"GIT_PROXY_COMMAND", ""}})
    env.push_back(std::move(pair));
  return env;
}

std::vector<std::pair<std::string, std::string>> fixed_settings() {
  std::vector<std::pair<std::string, std::string>> s;
  for (auto [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"core.hooksPath", "/dev/null"},
           {"core.fsmonitor", "false"},
           {"core.sshCommand", "ssh"},
           {"core.askPass", ""},
           {"core.pager", "cat"},
           {"core.editor", ":"},
           {"core.alternateRefsCommand", "true"},
           {"credential.helper", ""},  // empty: every helper named before is dropped
           {"protocol.ext.allow", "never"},
           {"fetch.recurseSubmodules", "false"},
           {"push.recurseSubmodules", "no"},
           {"submodule.recurse", "false"},
           {"log.showSignature", "false"},
           {"commit.gpgSign", "false"},
           {"tag.gpgSign", "false"},
           {"gpg.program", "false"},
           {"gc.auto", "0"},
           // The default files of these are in $XDG_CONFIG_HOME, which the copy does not replace.
           {"core.excludesFile", "/dev/null"},
           {"core.attributesFile", "/dev/null"},
           {"maintenance.auto", "false"}})
    add_setting(s, key, value);
  return s;
}

std::vector<std::pair<std::string, std::string>> guarded_environment(
    const std::string& git, const std::filesystem::path& repo, std::chrono::milliseconds limit,
    const std::vector<std::pair<std::string, std::string>>& extra,
    const std::vector<std::pair<std::string, std::string>>& extra_env) {
  std::vector<std::pair<std::string, std::string>> settings = fixed_settings();
  settings.insert(settings.end(), extra.begin(), extra.end());
  std::vector<std::pair<std::string, std::string>> base = base_environment();
  base.insert(base.end(), extra_env.begin(), extra_env.end());
  // Filter drivers are named by the repository's own files (".gitattributes") and run when files
  // are read or written: each driver any configuration defines loses its programs.
  platform::ChildSpec list;
  list.argv = {git, "-C", repo.string(), "config", "-z", "--name-only", "--get-regexp", "^filter\\."};
  list.env = base;
  for (auto& pair : as_environment(settings)) list.env.push_back(std::move(pair));
  list.err = platform::Stream::null_device;
  list.time_limit = limit;
  list.poll_interval = kPollInterval;
  const auto listed = platform::run_child(list);
  const std::string_view listing = listed && listed->success() ? std::string_view(listed->out) : "";
  for (const std::string& name : driver_names(listing, "filter")) {
    for (const char* key : {"clean", "smudge", "process"})
      add_setting(settings, "filter." + name + "." + key, "");
    add_setting(settings, "filter." + name + ".required", "false");
  }
  for (auto& pair : as_environment(settings)) base.push_back(std::move(pair));
  return base;
}

// The settings of one vault's runs: the local-file transport only where the person's remote is
// a folder, so no address rewritten (by "url.<x>.insteadOf" of any file) to a repository of a
// round's, whose hooks a local push runs, is reached.
std::vector<std::pair<std::string, std::string>> vault_settings(const VaultRepo& repo) {
  if (origin_is_a_folder(repo)) return {};
  return {{"protocol.file.allow", "never"}};
}

// The vault's own repository folder, as libgit2 opened it (a ".git/commondir" was set aside).
std::string own_git_dir(const VaultRepo& repo) {
  const char* path = repo.repo() ? git_repository_path(repo.repo()) : nullptr;
  return path ? std::string(path) : (repo.root / ".git").string();
}

}  // namespace

bool names_a_folder(std::string_view url) {
  if (url.starts_with("file://")) return true;
  if (url.find("://") != std::string_view::npos) return false;
  const auto colon = url.find(':');
  return colon == std::string_view::npos || url.find('/') < colon;
}

bool origin_is_a_folder(const VaultRepo& repo) {
  git_config* raw = nullptr;
  if (!repo.repo() || git_repository_config_snapshot(&raw, repo.repo()) != 0) return false;
  ConfigPtr config(raw);
  const char* url = nullptr;
  if (git_config_get_string(&url, config.get(), "remote.origin.url") != 0 || !url || !names_a_folder(url))
    return false;
  const char* push_url = nullptr;
  return git_config_get_string(&push_url, config.get(), "remote.origin.pushurl") != 0 || !push_url ||
         names_a_folder(push_url);
}

std::vector<std::pair<std::string, std::string>> guarded_git_environment(const std::string& git,
                                                                         const std::filesystem::path& repo,
                                                                         std::chrono::milliseconds limit) {
  return guarded_environment(git, repo, limit, {}, {});
}

std::optional<std::string> probe_git_command() {
  static std::once_flag once;
  static std::optional<std::string> command;
  std::call_once(once, [] {
    platform::ChildSpec spec;
    spec.argv = {"git", "--version"};
    spec.in = platform::Stream::inherit;
    spec.out = platform::Stream::null_device;
    spec.err = platform::Stream::null_device;
    auto r = platform::run_child(spec);
    if (r && r->success()) command = "git";
  });
  return command;
}

Result<std::string> run_git(const VaultRepo& repo, const std::vector<std::string>& args,
                            std::chrono::milliseconds time_limit) {
  if (!repo.git_command) return fail("no git command on this computer");
  platform::ChildSpec spec;
  spec.argv = {*repo.git_command, "-C", repo.root.string()};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  // The program a transfer runs for a local or ssh remote: git's own, never a remote's
  // "uploadpack"/"receivepack" setting (for those the first value wins, so no setting of ours
  // could replace a round's; the command line's option does).
  if (!args.empty() && (args[0] == "fetch" || args[0] == "ls-remote" || args[0] == "pull"))
    spec.argv.insert(spec.argv.begin() + 4, "--upload-pack=git-upload-pack");
  else if (!args.empty() && args[0] == "push")
    spec.argv.insert(spec.argv.begin() + 4, "--receive-pack=git-receive-pack");
  // The vault is the work tree, whatever core.worktree a round wrote, and its own ".git" the
  // repository, whatever ".git/commondir" names (git's references still read that file).
  set_aside_planted_commondir(repo.root);
  const std::string git_dir = own_git_dir(repo);
  spec.env = guarded_environment(
      *repo.git_command, repo.root, time_limit, vault_settings(repo),
      {{"GIT_WORK_TREE", repo.root.string()}, {"GIT_DIR", git_dir}, {"GIT_COMMON_DIR", git_dir}});
  spec.time_limit = time_limit;
  spec.poll_interval = kPollInterval;
  auto run = platform::run_child(spec);
  if (!run) return fail(std::move(run.error()).context(fmt::format("cannot run {}", *repo.git_command)));
  if (run->timed_out)
    return fail(fmt::format("git {} took longer than {}s and was stopped", join_args(args),
                            std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()));
  if (run->exit_code == 0) return text::is_valid_utf8(run->out) ? std::move(run->out) : std::string();
  std::string err = text::is_valid_utf8(run->err) ? run->err : std::string();
  return fail(fmt::format("git {}: {}", join_args(args), text::trim_ascii(err)));
}

}  // namespace tavrin::services::vault
