/*
 * Prepares a project on disk for Codex in two independent steps. pretrust_codex_project reads
 * config.toml, appends a trust section if its header is missing and writes the file back,
 * returning any error. mirror_skills_for_codex copies the skills folder and then adds a line to
 * git's exclude file, only logging what fails. Both look for their line first, so a repeated run
 * does not add it twice. Links are examined without being followed wherever the copy goes.
 */
#include "integrations/agents/codex_project.h"

#include <fmt/format.h>

#include "base/log.h"
#include "client/engine_homes.h"
#include "integrations/agents/codex_account.h"
#include "integrations/agents/codex_command.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::integrations::agents {

namespace {

namespace fs = std::filesystem;
// The same log name as in codex_command.cpp, so all Codex messages of the two files stand
// together.
constexpr std::string_view kLog = "tavrin::integrations::agents::codex";
constexpr std::string_view kExcludeLine = "/.agents/";
// Far above any real Codex configuration, skill file or exclude list.
constexpr std::size_t kCodexFileLimit = 64u << 20;

// Compares whole lines, so "docs/.agents/" does not count as "/.agents/". A last line without a
// line feed is compared too.
bool has_trimmed_line(std::string_view text, std::string_view wanted) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (text::trim(text.substr(0, end)) == wanted) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder gives false, as does a missing
  // path.
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// `dir` as a folder of its own: a link standing there is removed first, so nothing copied
// into it lands where the link points.
Result<void> make_real_folder(const fs::path& dir) {
  std::error_code ec;
  // Removing a link takes away the link itself and leaves its target alone. It has to go first:
  // create_directories accepts a link to a folder as a folder that exists.
  if (fs::symlink_status(dir, ec).type() == fs::file_type::symlink && !fs::remove(dir, ec))
    return fail(utils::io_error(ec).context(fmt::format("removing the link {}", dir.string())));
  fs::create_directories(dir, ec);
  if (ec) return fail(utils::io_error(ec).context(fmt::format("creating {}", dir.string())));
  return {};
}

// The project's git exclude file lists "/.agents/", so the copied skills never reach a commit.
void exclude_agents_folder(const fs::path& project) {
  // In a linked worktree or a submodule ".git" is a file, so nothing is listed there.
  if (!is_real_folder(project / ".git")) return;
  const fs::path file = project / ".git" / "info" / "exclude";
  std::string old;
  if (utils::file_io::entry_exists(file)) {
    auto text =
        utils::file_io::read_text_beneath(project, fs::path(".git") / "info" / "exclude", kCodexFileLimit);
    if (!text) {
      // Written in place, a file we cannot read would lose its lines (or, a FIFO, hang us).
      TV_WARN(kLog, "codex: could not add {} to {}: {}", kExcludeLine, file.string(),
              text.error().to_string());
      return;
    }
    old = std::move(*text);
  }
  if (has_trimmed_line(old, kExcludeLine)) return;
  std::string updated = old;
  // Without this a last line "*.log" would run on into "*.log/.agents/", spoiling both patterns.
  if (!updated.empty() && !updated.ends_with('\n')) updated += '\n';
  updated += std::string(kExcludeLine) + "\n";
  // The error is not examined: if the folder is missing, the write below fails and logs the
  // warning.
  std::error_code ignored;
  fs::create_directories(file.parent_path(), ignored);
  if (auto written = utils::file_io::write_text(file, updated); !written)
    TV_WARN(kLog, "codex: could not add {} to {}: {}", kExcludeLine, file.string(),
            written.error().to_string());
}

}  // namespace

std::string codex_project_key(std::string_view path_text) {
  // Prefixes go before escaping, which doubles the backslashes. "\\?\UNC\" is 8 characters, and
  // "\\" is put back for the share. In "\\?\C:\x" the colon is at index 5, so 4 characters are cut
  // and the key is "C:\\x" in quotes. Other extended paths, with no drive letter there, keep their
  // prefix.
  std::string text(path_text);
  if (text.starts_with("\\\\?\\UNC\\"))
    text = "\\\\" + text.substr(8);
  else if (text.starts_with("\\\\?\\") && text.size() > 5 && text[5] == ':')
    text = text.substr(4);
  return toml_basic_string(text);
}

std::string codex_config_with_trust(std::string_view config, std::string_view header) {
  std::string out(config);
  if (has_trimmed_line(config, header)) return out;
  // "a = 1" without a line feed gets two, an empty config none. The section goes at the end
  // because a TOML header claims the keys after it.
  if (!out.empty()) {
    if (!out.ends_with('\n')) out += '\n';
    out += '\n';
  }
  out += fmt::format("{}\ntrust_level = \"trusted\"\n", header);
  return out;
}

Result<void> pretrust_codex_project(const fs::path& project, client::EngineHomeKind kind) {
  const auto home = codex_home_dir(kind);
  if (!home) return fail("no home directory to find Codex's config in");
  const fs::path file = *home / "config.toml";

  std::error_code ec;
  fs::path resolved = fs::canonical(project, ec);
  // canonical fails for a path that does not exist; the path is then used as given.
  if (ec) resolved = project;
  const std::string header = "[projects." + codex_project_key(resolved.string()) + "]";

  std::string old;
  std::error_code status_ec;
  // Only not_found counts as missing. A status that fails for another reason has a different type
  // and goes on to the read.
  const fs::file_status status = fs::status(file, status_ec);
  if (status.type() != fs::file_type::not_found) {
    // Only a missing file counts as empty: one we cannot read would otherwise be replaced by
    // the trust section alone, losing the person's Codex settings.
    auto text = utils::file_io::read_text(file, kCodexFileLimit);
    if (!text) return fail(std::move(text.error()).context("reading Codex config"));
    old = std::move(*text);
  }
  // Leaves before the write, so a project already trusted does not cause the file to be replaced.
  if (has_trimmed_line(old, header)) return {};

  // An existing file keeps its permission bits; a new one is made as any file of ours.
  const std::string text = codex_config_with_trust(old, header);
  auto written = status.type() == fs::file_type::not_found
                     ? utils::atomic_write_file_blocking(file, text, 0644)
                     : utils::atomic_replace_file_blocking(
                           file, text, static_cast<unsigned>(status.permissions()) & 07777);
  if (!written) return fail(std::move(written.error()).context("writing Codex config"));
  TV_INFO(kLog, "codex: trusted {} in {}", resolved.string(), file.string());
  return {};
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  // Runs again at each level of the recursion, so a link at any subfolder's place in the
  // destination is replaced too. Files there without a counterpart in the source stay.
  if (auto made = make_real_folder(destination); !made) return made;
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return fail(utils::io_error(ec).context(fmt::format("reading {}", source.string())));
  // A failed increment makes the iterator equal to end: the loop stops quietly, and the check of
  // ec after it reports the error.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path from = it->path();
    const fs::path to = destination / from.filename();
    // The type is that of the entry itself. A link to a folder is therefore not entered, which
    // also rules out endless recursion through a link to a parent.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return fail(utils::io_error(ec).context(fmt::format("reading {}", from.string())));
    if (status.type() == fs::file_type::directory) {
      if (auto copied = copy_dir_recursive(from, to); !copied) return copied;
      continue;
    }
    if (status.type() != fs::file_type::regular) {
      // A link could bring in a file from anywhere (a key, a token), and the copy is synced.
      TV_WARN(kLog, "codex: skipped {} while copying the skills: {}", from.string(),
              status.type() == fs::file_type::symlink ? "it is a link" : "it is not a regular file");
      continue;
    }
    auto content = utils::file_io::read_text(from, kCodexFileLimit);
    if (!content) return fail(std::move(content.error()).context(fmt::format("copying {}", from.string())));
    // perms::all is 0777, so the read, write and execute bits are carried over, but not the set-id
    // or sticky bits.
    const auto mode = static_cast<unsigned>(status.permissions() & fs::perms::all);
    if (auto written = utils::atomic_write_file_blocking(to, *content, mode); !written)
      return fail(std::move(written.error()).context(fmt::format("copying {}", from.string())));
  }
  if (ec) return fail(utils::io_error(ec).context(fmt::format("reading {}", source.string())));
  return {};
}

void mirror_skills_for_codex(const fs::path& project) {
  const fs::path skills = project / ".claude" / "skills";
  std::error_code ec;
  // is_directory follows links: a project without skills leaves here in silence, while a linked
  // folder passes and gets the warning below.
  if (!fs::is_directory(skills, ec)) return;
  if (!is_real_folder(project / ".claude") || !is_real_folder(skills)) {
    TV_WARN(kLog, "codex: skipped {} while copying the skills: it is a link", skills.string());
    return;
  }
  // copy_dir_recursive replaces links only from ".agents/skills" down. A link at ".agents" itself
  // would carry the whole copy elsewhere, so it is dealt with first.
  Result<void> copied = make_real_folder(project / ".agents");
  if (!copied) copied = fail(std::move(copied.error()).context("creating .agents"));
  if (copied) copied = copy_dir_recursive(skills, project / ".agents" / "skills");
  if (!copied) {
    TV_WARN(kLog, "codex: could not put the skills where Codex reads them: {}", copied.error().outermost());
    return;
  }
  // Reached only after a complete copy; a failed one leaves the exclude file as it was.
  exclude_agents_folder(project);
}

}  // namespace tavrin::integrations::agents
