/*
 * Prepares a vault's repository in two independent steps. The merge rule first stores a driver in
 * the git configuration, then puts a marked block into .gitattributes that points patterns at that
 * driver. The hook step finds git's hooks directory and installs or removes a pre-rebase script
 * there. Both recognise their earlier output by marker text inside the files, so the markers must
 * stay in step with the text built here.
 */
#include "services/vault/setup_files.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "services/vault/git_util.h"
#include "services/vault/vault_repo.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::services::vault {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDriverNameKey = "merge.app-regenerated.name";
constexpr const char* kDriverKey = "merge.app-regenerated.driver";
constexpr const char* kDriverName = "a file the app regenerates: keep either side";
// Stops before the rest of the heading, so a block written with a different heading or pattern
// list is still found and replaced.
constexpr std::string_view kBlockStart = "# >>> managed by the app:";
constexpr std::string_view kBlockEnd = "# <<< managed by the app\n";
// Ownership of a hook is decided by this text alone. If it changes, hooks already installed count
// as the user's own and are neither updated nor removed.
constexpr std::string_view kHookMarker = "# vault-sync: the app owns pulling in this vault";

constexpr const char* kRegeneratedPatterns[] = {
    "Notes/life/people/INDEX.md",
    "Registry/*/cloud/**/*.md",
    "Registry/*/devices/**/*.md",
    "Registry/*/sources/*.md",
};

std::string managed_block() {
  std::string block = "# >>> managed by the app: files it regenerates resolve to either side\n";
  for (const char* pattern : kRegeneratedPatterns)
    block += fmt::format("{} merge={}\n", pattern, "app-regenerated");
  block += kBlockEnd;
  return block;
}

// git abandons a rebase when this script exits non-zero. Each message sits inside double quotes,
// so it must hold nothing that sh expands there.
std::string hook_text(const std::string& command) {
  auto echo = [](std::string_view message) { return fmt::format("echo \"{}\" >&2\n", message); };
  return "#!/bin/sh\n" + std::string(kHookMarker) + "\n" +
         echo("This vault is pulled and pushed by the app, so a rebase here races it.") +
         echo(fmt::format("Commit your own files, then run: {} tool vault_sync", command)) +
         echo("(It commits, merges and pushes, and says what happened. To rebase anyway: --no-verify.)") +
         "exit 1\n";
}

// An empty file gives an empty string, not nullopt, so an empty hook has no marker and is left to
// the user.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

Error fs_error(const fs::path& path, const std::error_code& ec) {
  return Error(ec.message()).context(path.string());
}

Result<ConfigPtr> repo_config(const VaultRepo& repo) {
  git_config* cfg = nullptr;
  if (git_repository_config(&cfg, repo.repo()) != 0) return git_fail();
  return ConfigPtr(cfg);
}

std::optional<std::string> config_string(git_config* cfg, const char* key, bool as_path) {
  git_buf buf = GIT_BUF_INIT;
  // The path form also expands a leading "~", which core.hooksPath may use.
  int rc = as_path ? git_config_get_path(&buf, cfg, key) : git_config_get_string_buf(&buf, cfg, key);
  std::optional<std::string> value;
  if (rc == 0) value = std::string(buf.ptr, buf.size);
  git_buf_dispose(&buf);
  return value;
}

}  // namespace

Result<> ensure_regenerated_merge_rule(const VaultRepo& repo, const fs::path& root) {
  auto cfg = repo_config(repo);
  if (!cfg) return fail(cfg.error());
  // "true" is the shell command git runs as the driver: it succeeds and changes nothing, so the
  // merge keeps the current side.
  if (config_string(cfg->get(), kDriverKey, false) != "true") {
    // The name goes first because only the driver key is checked above: if the second write fails,
    // the next call repeats both.
    if (git_config_set_string(cfg->get(), kDriverNameKey, kDriverName) != 0) return git_fail();
    if (git_config_set_string(cfg->get(), kDriverKey, "true") != 0) return git_fail();
  }

  const fs::path attributes = root / ".gitattributes";
  // Read below the vault through no link: a peer can commit .gitattributes as a link to a file
  // outside, whose text must never be copied into the vault and pushed. A link, FIFO or other
  // file that cannot be read so is left as it stands.
  std::string text;
  if (utils::file_io::entry_exists(attributes)) {
    auto current = utils::file_io::read_text_beneath(root, ".gitattributes");
    // Going on with empty text here would replace the user's own rules with the block alone.
    if (!current) return fail(std::move(current.error()).context("Failed to read .gitattributes"));
    text = std::move(*current);
  }
  const std::string block = managed_block();
  if (text.find(block) != std::string::npos) return {};

  auto start = text.find(kBlockStart);
  auto end = text.find(kBlockEnd);
  // Cuts from the start marker through the end marker's line feed, and only when both exist in
  // that order. "a x", old block, "b y" becomes "a x", "b y", and the new block follows. In
  // .gitattributes a later matching line wins, hence the append.
  if (start != std::string::npos && end != std::string::npos && start < end + kBlockEnd.size())
    text = text.substr(0, start) + text.substr(end + kBlockEnd.size());
  // Without this, a last line such as "*.png binary" would run into the block's heading.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += block;
  return utils::atomic_write_file_blocking(attributes, text);
}

Result<> ensure_pre_rebase_hook(const VaultRepo& repo, bool install, const std::string& command) {
  auto cfg = repo_config(repo);
  if (!cfg) return fail(cfg.error());
  fs::path hooks;
  if (auto configured = config_string(cfg->get(), "core.hooksPath", true)) {
    fs::path p(*configured);
    hooks = p.is_absolute() ? p : repo.root / p;
  } else {
    hooks = fs::path(git_repository_path(repo.repo())) / "hooks";
  }
  const fs::path hook = hooks / "pre-rebase";
  auto current = read_text(hook);
  if (current && current->find(kHookMarker) == std::string::npos) return {};  // the user's own hook
  // Removal comes before the check of the command, so it works whatever command is passed.
  if (!install) {
    if (!current) return {};
    std::error_code ec;
    fs::remove(hook, ec);
    if (ec) return fail(fs_error(hook, ec));
    return {};
  }

  // The command lands inside a double-quoted echo, where sh would expand these.
  if (command.find_first_of("\"$`\\\n\r") != std::string::npos)
    return fail(fmt::format("the command {} cannot be named safely in the pre-rebase hook", command));
  const std::string text = hook_text(command);
  constexpr mode_t kExecutable = 0755;
  // Matching text can still lack execute bits, and git ignores a hook it cannot execute. Mode 0644
  // & 0111 is 0, so chmod runs; 0755 passes and nothing is written.
  if (current == text) {
    struct stat st {};
    if (::stat(hook.c_str(), &st) == 0 && (st.st_mode & 0111) == 0111) return {};
    if (::chmod(hook.c_str(), kExecutable) != 0)
      return fail(fs_error(hook, std::error_code(errno, std::generic_category())));
    return {};
  }
  std::error_code ec;
  fs::create_directories(hooks, ec);
  if (ec) return fail(fs_error(hooks, ec));
  if (auto written = utils::atomic_replace_file_blocking(hook, text, kExecutable); !written)
    return fail(std::move(written.error()).context(hook.string()));
  return {};
}

Result<std::string> pre_rebase_hook_command(const std::optional<fs::path>& executable) {
  if (!executable) return std::string("quobeld");
  // The single quotes print literally from the hook's double-quoted echo and protect spaces once
  // the user pastes the command. A path with "$" passes here but is refused when the hook is
  // installed.
  const std::string path = executable->string();
  if (path.find('\'') != std::string::npos)
    return fail("the binary's path contains a quote; the pre-rebase hook cannot name it safely");
  return fmt::format("'{}'", path);
}

}  // namespace tavrin::services::vault
