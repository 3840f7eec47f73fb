#include "services/vault/git_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/child_process.h"
#include "platform/program_lookup.h"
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
// choosing.
std::vector<std::pair<std::string, std::string>> base_environment() {
  return {{"PATH", trusted_search_list()},
          {"GIT_TERMINAL_PROMPT", "0"},
          {"GIT_LFS_SKIP_PUSH_LOCK_VERIFY", "1"},
          {"GIT_ASKPASS", ""},
          {"SSH_ASKPASS", ""},
          {"GIT_SSH_COMMAND", "ssh"},
          {"GIT_PROXY_COMMAND", ""}};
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
           {"maintenance.auto", "false"}})
    add_setting(s, key, value);
  return s;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> guarded_git_environment(const std::string& git,
                                                                         const std::filesystem::path& repo,
                                                                         std::chrono::milliseconds limit) {
  std::vector<std::pair<std::string, std::string>> settings = fixed_settings();
  // Filter drivers are named by the repository's own files (".gitattributes") and run when files
  // are read or written: each driver any configuration defines loses its programs.
  platform::ChildSpec list;
  list.argv = {git, "-C", repo.string(), "config", "-z", "--name-only", "--get-regexp", "^filter\\."};
  list.env = base_environment();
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
  std::vector<std::pair<std::string, std::string>> env = base_environment();
  for (auto& pair : as_environment(settings)) env.push_back(std::move(pair));
  return env;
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
  if (!repo.git_command) return fail("no git command on this Mac");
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
  spec.env = guarded_git_environment(*repo.git_command, repo.root, time_limit);
  // The vault is the work tree, whatever core.worktree a round wrote.
  spec.env.emplace_back("GIT_WORK_TREE", repo.root.string());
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
