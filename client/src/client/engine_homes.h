// The engines' homes of the app's own. Every engine either program starts (a round, the person's
// own session, a set-up step, a run without a terminal) keeps its settings, sign-in, sessions,
// cache and installs in folders of the app's data, writable whole inside its sandbox so that the
// engine's own lock, backup and rename work there; never in the person's own ~/.claude,
// ~/.claude.json or ~/.codex, which the person's engine outside the app reads and runs hooks
// from. The person's sign-in reaches the homes only as a copy the app makes outside every
// session, and nothing outside reads the homes back: what the app shows of the sign-in is what it
// holds itself.
//
// Each kind of run has homes of its own, so that what one kind leaves there (a hook in its
// settings, a session transcript it resumes, a cache entry) is read back by no run of another
// kind: the unattended rounds' are never the person's own session's, a step's, the engine
// check's or the troubleshooting summary's.
//
// <local data>/Quobel/engines/
//   claude/<kind>/  Claude Code's configuration folder (CLAUDE_CONFIG_DIR): .claude.json,
//                   .credentials.json, settings.json, projects/
//   codex/<kind>/   Codex's home (CODEX_HOME): auth.json, config.toml, sessions/
//   cache/<kind>/   the engines' cache folder (XDG_CACHE_HOME)
//   npm/<kind>/     npm's cache, whose packages the install steps install from
//   state/<kind>/   the engines' state folder (XDG_STATE_HOME)
//   programs/       the engines the app installs, where it runs them from: the home of Claude
//                   Code's installer (.local/bin/claude, .local/share/claude), npm's prefix for
//                   Codex (bin/codex, lib/node_modules); written by the install steps alone
//   sign-in/        the person's sign-in as the app holds it: claude/ and codex/, the homes of the
//                   sign-in step and of signing out, read-only to every other session
// <kind> is "round" (the unattended rounds), "attended" (the sessions the person watches),
// "steps" (the app's set-up steps and installs) or "check" (the runs without a terminal: the
// engine check, the troubleshooting summary, the review pass).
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

// The kind of run an engine home is for.
enum class EngineHomeKind { round, attended, steps, check };
inline constexpr EngineHomeKind kEngineHomeKinds[] = {EngineHomeKind::round, EngineHomeKind::attended,
                                                      EngineHomeKind::steps, EngineHomeKind::check};
// "round", "attended", "steps" or "check": the kind's folder name.
std::string_view engine_home_kind_name(EngineHomeKind kind);

struct EngineHomes {
  std::filesystem::path root;
  std::filesystem::path programs;
  std::filesystem::path sign_in;
  std::filesystem::path node;

  // The engine's configuration home for runs of `kind`: claude/<kind> or codex/<kind>.
  std::filesystem::path home(Engine engine, EngineHomeKind kind) const;
  std::filesystem::path cache(EngineHomeKind kind) const;      // cache/<kind>
  std::filesystem::path npm_cache(EngineHomeKind kind) const;  // npm/<kind>
  std::filesystem::path state(EngineHomeKind kind) const;      // state/<kind>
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

// The variables that name the homes for a session of `use` among runs of `kind`.
EnvPairs engine_home_environment(const EngineHomes& homes, EngineHomeUse use, EngineHomeKind kind);

// The folders a session of `use` among runs of `kind` writes whole (made by make_engine_homes):
// its kind's homes; the held sign-in's instead for the sign-in; the programs folder (and for
// Codex the app's Node.js) only for an install, read-only to every other run.
std::vector<std::filesystem::path> engine_home_writable(const EngineHomes& homes, EngineHomeUse use,
                                                        EngineHomeKind kind);

// The homes of a round nobody watches, each with the folder of the round's own space it is made
// in ("home/claude", "home/codex", "home/cache", "home/npm", "home/state"): inside its sandbox the
// folder is bound over the rounds' home of the app's own, which is its template (what the app
// writes there: the sign-in copy, the state file, the settings) and which no round writes. What
// one round leaves in its home goes with its space: the next starts from the template again.
std::vector<std::pair<std::filesystem::path, std::string>> round_engine_home_places(const EngineHomes& homes);

// Makes each home that is missing (0700, parents too).
Result<void> make_engine_homes(const EngineHomes& homes);

// A regular file's text below `folder` (itself reached as usual, opened through no link as its
// last step), opened through no link and without blocking; none for a link, anything but a
// regular file, a file beyond `limit` or one that cannot be read.
std::optional<std::string> read_engine_file(const std::filesystem::path& folder, std::string_view name,
                                            std::size_t limit);

// Brings the person's sign-in into the homes, outside every session: once, when the app first
// finds the person signed in to their own engine and holds no sign-in of its own yet, it takes
// that sign-in (Claude Code's credentials, account and the credential keys of its settings, any
// of them; Codex's auth.json) as the one it holds; then, whenever what it holds differs from what
// it last copied, it copies that into every kind's home, or takes the sign-in out of them once the
// held one is gone (signed out in the app). A take or a copy counts once what was written reads
// back as it should: else it is undone (a take) or left unrecorded, said in the log, and made
// again at the next call. What was last copied is recorded in the sign-in folder, which no
// session writes.
// A home without Claude Code's state file gets the person's first-run answers (else those of the
// set-up steps' home). Never fails; problems are logged.
void settle_engine_sign_in(const EngineHomes& homes, const PersonEngineFolders& person);

// Whether the held sign-in of `engine` is in the homes: held, and every file of it standing in
// each kind's home (the engine may have refreshed a token there since).
bool engine_sign_in_copied(const EngineHomes& homes, Engine engine);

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
