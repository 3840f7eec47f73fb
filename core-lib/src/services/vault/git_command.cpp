#include "services/vault/git_command.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include "platform/child_process.h"
#include "services/vault/vault_repo.h"
#include "utils/utf8.h"

namespace tavrin::services::vault {

namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

std::string join_args(const std::vector<std::string>& args) {
  return fmt::format("{}", fmt::join(args, " "));
}

std::string trim_ascii_space(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// PATH is passed on only when it reads as text; git must never stop to ask for credentials.
std::vector<std::pair<std::string, std::string>> git_environment() {
  const char* path = std::getenv("PATH");
  std::string path_text = path && utils::is_valid_utf8(path) ? path : "";
  return {{"PATH", path_text}, {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_LFS_SKIP_PUSH_LOCK_VERIFY", "1"}};
}

}  // namespace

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
  spec.env = git_environment();
  spec.time_limit = time_limit;
  spec.poll_interval = kPollInterval;
  auto run = platform::run_child(spec);
  if (!run) return fail(std::move(run.error()).context(fmt::format("cannot run {}", *repo.git_command)));
  if (run->timed_out)
    return fail(fmt::format("git {} took longer than {}s and was stopped", join_args(args),
                            std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()));
  if (run->exit_code == 0) return utils::is_valid_utf8(run->out) ? std::move(run->out) : std::string();
  std::string err = utils::is_valid_utf8(run->err) ? run->err : std::string();
  return fail(fmt::format("git {}: {}", join_args(args), trim_ascii_space(err)));
}

}  // namespace tavrin::services::vault
