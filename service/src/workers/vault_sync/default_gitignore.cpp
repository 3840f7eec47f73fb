/*
 * Keeps files that should not travel out of a vault's git history, by two routes: a full
 * .gitignore for a vault that has none, and one pattern added to the repository's private exclude
 * file. Both report trouble only in the log, so a caller cannot tell from the return whether the
 * file was written.
 */
#include "workers/vault_sync/default_gitignore.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/log.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::workers::vault_sync {

namespace {
constexpr std::string_view kLog = "tavrin::workers::vault_sync";
}

std::string default_gitignore_text() {
  std::string text =
      "# Managed by the app. Media stays on the Mac that made it; transcripts travel.\n"
      "Media/\n"
      ".DS_Store\n"
      ".obsidian/\n"
      ".tmp/\n"
      "# Files being written; one left by a crash is removed at the next start.\n"
      "*.app-tmp\n"
      ".private/\n"
      ".claude/settings.local.json\n"
      "# Phone documents: regenerated on each Mac, carried to the phone by CloudKit.\n"
      "Notes/transcriptions/inbox.md\n"
      "Notes/questions/inbox.md\n"
      "Notes/status/vault.md\n"
      "# The vault's own config directory is per-Mac — except its CloudKit zone scope,\n"
      "# which IS the vault's identity and must be the same on every Mac.\n";
  for (std::string_view folder : {".quobel", ".tavrin"})
    text += fmt::format("{0}/*\n!{0}/sync-zone\n", folder);
  return text;
}

void exclude_temporary_files(const std::filesystem::path& root) {
  const std::string line = "*" + std::string(utils::kTemporarySuffix);
  const std::filesystem::path exclude = root / ".git" / "info" / "exclude";
  auto text = utils::file_io::read_text(exclude);
  // A missing file counts as empty and is created below. One that exists but cannot be read ends
  // the attempt, or the write would replace the user's own patterns.
  if (!text && utils::file_io::entry_exists(exclude)) {
    TV_WARN(kLog, "vault-sync: could not read {}: {}", exclude.string(), text.error().to_string());
    return;
  }
  std::string current = text ? std::move(*text) : std::string();
  // The added newlines make this a whole-line match that also works on the first line, so repeated
  // calls do not pile up copies.
  if (("\n" + current).find("\n" + line + "\n") != std::string::npos) return;
  if (!current.empty() && current.back() != '\n') current += '\n';
  current += line + "\n";
  if (auto written = utils::atomic_write_file_blocking(exclude, current); !written)
    TV_WARN(kLog, "vault-sync: could not write {}: {}", exclude.string(), written.error().to_string());
}

void write_default_gitignore(const std::filesystem::path& root) {
  std::filesystem::path path = root / ".gitignore";
  std::error_code ec;
  // Does not follow links, so even a dangling .gitignore link counts as present and is left alone.
  auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::not_found) return;
  std::ofstream out(path, std::ios::binary);
  out << default_gitignore_text();
  // Closing flushes the buffer, so the check below also sees errors that only appear then.
  out.close();
  if (out)
    TV_INFO(kLog, "vault-sync: wrote a default .gitignore into {}", root.string());
  else
    TV_WARN(kLog, "vault-sync: could not write {}: {}", path.string(), std::strerror(errno));
}

}  // namespace tavrin::workers::vault_sync
