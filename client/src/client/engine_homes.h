// The engines' homes of the app's own. Every engine either program starts (a round, the person's
// own session, a set-up step, a run without a terminal) keeps its settings, sign-in, sessions,
// cache and installs in folders of the app's data, writable whole inside its sandbox so that the
// engine's own lock, backup and rename work there; never in the person's own ~/.claude,
// ~/.claude.json or ~/.codex, which the person's engine outside the app reads and runs hooks
// from. The person's sign-in reaches the homes only as a copy the app makes outside every
// session, and nothing outside reads the homes back: what the app shows of the sign-in is what it
// holds itself.
//
// <local data>/Quobel/engines/
//   claude/      Claude Code's configuration folder (CLAUDE_CONFIG_DIR): .claude.json,
//                .credentials.json, settings.json, projects/
//   codex/       Codex's home (CODEX_HOME): auth.json, config.toml, sessions/
//   cache/       the engines' cache folder (XDG_CACHE_HOME; npm's cache in cache/npm)
//   state/       the engines' state folder (XDG_STATE_HOME)
//   programs/    the engines the app installs, where it runs them from: the home of Claude Code's
//                installer (.local/bin/claude, .local/share/claude), npm's prefix for Codex
//                (bin/codex, lib/node_modules)
//   sign-in/     the person's sign-in as the app holds it: claude/ and codex/, the homes of the
//                sign-in step and of signing out, read-only to every other session
// <local data>/Halvetic/node   the app's own Node.js, where npm installs Codex when it is there
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::client {

enum class Engine { claude, codex };

struct EngineHomes {
  std::filesystem::path root;
  std::filesystem::path claude;
  std::filesystem::path codex;
  std::filesystem::path cache;
  std::filesystem::path state;
  std::filesystem::path programs;
  std::filesystem::path sign_in;
  std::filesystem::path node;

  // The engine's configuration home: `claude` or `codex`.
  const std::filesystem::path& home(Engine engine) const { return engine == Engine::codex ? codex : claude; }
  // sign-in/claude or sign-in/codex.
  std::filesystem::path sign_in_home(Engine engine) const;
  // Where the programs the app installed lie, first on a session's PATH: Claude Code's launcher
  // (programs/.local/bin) and npm's (programs/bin).
  std::vector<std::filesystem::path> program_folders() const;
};

// The homes below <data_home>/Quobel/engines; each program hands its own local data folder.
EngineHomes engine_homes_in(const std::filesystem::path& data_home);

// Where the person's own engines keep their files outside the app, as this program's environment
// and home name them: read-only inside every session.
struct PersonEngineFolders {
  std::filesystem::path claude;          // $CLAUDE_CONFIG_DIR, else ~/.claude
  std::filesystem::path claude_json;     // .claude.json in $CLAUDE_CONFIG_DIR, else ~/.claude.json
  std::filesystem::path codex;           // $CODEX_HOME, else ~/.codex
  std::filesystem::path programs;        // ~/.local/bin, on the person's PATH
  std::filesystem::path claude_install;  // <local data>/claude, Claude Code's versions
  std::vector<std::filesystem::path> all() const {
    return {claude, claude_json, codex, programs, claude_install};
  }
};
PersonEngineFolders person_engine_folders(const std::filesystem::path& home,
                                          const std::filesystem::path& data_home);

// What a session does with the engine.
enum class EngineHomeUse {
  work,            // rounds, the person's own session, the first-run step, runs without a terminal
  sign_in,         // the sign-in step and signing out: the held sign-in is what they change
  install_claude,  // Claude Code's installer: its home is the app's programs folder
  install_codex,   // `install-engine codex`: npm's prefix and the app's Node.js are writable
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The variables that name the homes for a session of `use`.
EnvPairs engine_home_environment(const EngineHomes& homes, EngineHomeUse use);

// The folders a session of `use` writes whole (made by make_engine_homes).
std::vector<std::filesystem::path> engine_home_writable(const EngineHomes& homes, EngineHomeUse use);

// Makes each home that is missing (0700, parents too).
Result<void> make_engine_homes(const EngineHomes& homes);

// A regular file's text below `folder` (itself reached as usual, opened through no link as its
// last step), opened through no link and without blocking; none for a link, anything but a
// regular file, a file beyond `limit` or one that cannot be read.
std::optional<std::string> read_engine_file(const std::filesystem::path& folder, std::string_view name,
                                            std::size_t limit);

// Brings the person's sign-in into the homes, outside every session: once, when the app first
// finds the person signed in to their own engine and holds no sign-in of its own yet, it takes
// that sign-in (Claude Code's credentials and account, the credential keys of its settings;
// Codex's auth.json) as the one it holds; then, whenever what it holds differs from what it last
// copied, it copies that into the engines' homes, or takes the sign-in out of them once the held
// one is gone (signed out in the app). What was last copied is recorded in the sign-in folder,
// which no session writes.
// A home without Claude Code's state file gets the person's first-run answers. Never fails;
// problems are logged.
void settle_engine_sign_in(const EngineHomes& homes, const PersonEngineFolders& person);

// The engines' own file names in their homes: Claude Code's state file (its account, first-run
// answers and trusted folders), its credentials, and Codex's sign-in.
inline constexpr std::string_view kClaudeStateFile = ".claude.json";
inline constexpr std::string_view kClaudeCredentialsFile = ".credentials.json";
inline constexpr std::string_view kCodexAuthFile = "auth.json";
// The keys of Claude Code's settings that carry the person's credentials, in order: what the
// held sign-in keeps of the person's settings, and what sessions carry over from it.
inline constexpr std::string_view kClaudeCredentialSettingKeys[] = {"env", "apiKeyHelper", "awsAuthRefresh",
                                                                    "awsCredentialExport"};

}  // namespace tavrin::client
