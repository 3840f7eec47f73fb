#include "client/engine_homes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/crypto.h"
#include "base/log.h"
#include "client/codex_auth.h"
#include "client/private_file.h"
#include "codec/json_read.h"
#include "platform/owned_fd.h"

namespace tavrin::client {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kHomesLog = "tavrin::client::engine_homes";
// What was last copied into the homes, one line per engine ("<engine>\t<digest>"), in the
// sign-in folder itself, which no session writes (only its engines' folders are, by the sign-in).
constexpr std::string_view kCopiedRecord = "copied";
// Claude Code keeps per-project history in its state file, so it grows, but never near this; the
// sign-in files hold a few tokens.
constexpr std::size_t kStateFileLimit = std::size_t{256} << 20;
constexpr std::size_t kSignInFileLimit = std::size_t{4} << 20;
constexpr std::string_view kSettingsFile = "settings.json";
// What of the person's Claude Code state is their answers to its first-run questions.
constexpr std::string_view kFirstRunKeys[] = {"hasCompletedOnboarding", "lastOnboardingVersion", "theme"};

using platform::OwnedFd;

std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::string(value);
}

int open_folder(const fs::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The file `name` of the app's own folder `dir` as every file of the app's own is read
// (private_file.h: no link, a plain file of the user's own, within `limit`); none when it is
// missing or refused.
std::optional<std::string> read_at(int dir, std::string_view name, std::size_t limit) {
  auto read = read_file_at(dir, name, {.what = name, .limit = limit, .text = false});
  return read ? std::move(*read) : std::nullopt;
}

// A file of the person's own (their home, which no session writes): links are theirs and
// followed; then read as any other, so still only a regular file, opened without blocking.
std::optional<std::string> read_person_file(const fs::path& file, std::size_t limit) {
  std::error_code ec;
  const fs::path real = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  const OwnedFd dir(open_folder(real.parent_path()));
  if (!dir) return std::nullopt;
  return read_at(dir.get(), real.filename().native(), limit);
}

// Whether `name` in `dir` is there at all (a link counts).
bool entry_at(int dir, std::string_view name) {
  struct stat st {};
  return ::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Puts `text` at `name` in `dir` as the app's own secrets are written (private_file.h): through a
// flushed temporary sibling and a rename, so a link in its place is replaced, never followed.
Result<void> replace_at(int dir, std::string_view name, std::string_view text) {
  auto written = write_file_at(dir, name, name, text);
  if (!written) return fail(std::move(written.error()));
  return {};
}
Result<void> remove_at(int dir, std::string_view name) {
  if (::unlinkat(dir, std::string(name).c_str(), 0) == 0 || errno == ENOENT) return {};
  return fail(ErrorKind::io, "cannot remove " + std::string(name) + ": " +
                                 std::error_code(errno, std::generic_category()).message());
}

std::optional<json> parse_object(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = codec::parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// A folder's file as an object through the path; none when it is not one.
std::optional<json> object_file(const fs::path& folder, std::string_view name, std::size_t limit) {
  return parse_object(read_engine_file(folder, name, limit));
}

void warn_failed(std::string_view what, const Result<void>& done) {
  if (!done) TV_WARN(kHomesLog, "engine sign-in: {}: {}", what, done.error().to_string());
}

std::string copied_digest(const fs::path& sign_in, std::string_view engine) {
  const std::string text = read_engine_file(sign_in, kCopiedRecord, kSignInFileLimit).value_or("");
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (line.starts_with(engine) && line.size() > engine.size() && line[engine.size()] == '\t')
      return std::string(line.substr(engine.size() + 1));
    at = end + 1;
  }
  return {};
}

Result<void> record_copied(const fs::path& sign_in, std::string_view engine, const std::string& digest) {
  const std::string text = read_engine_file(sign_in, kCopiedRecord, kSignInFileLimit).value_or("");
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (!line.empty() &&
        !(line.starts_with(engine) && line.size() > engine.size() && line[engine.size()] == '\t'))
      kept.append(line).push_back('\n');
    at = end + 1;
  }
  kept.append(engine).append("\t").append(digest).push_back('\n');
  OwnedFd dir(open_folder(sign_in));
  if (dir.get() < 0)
    return fail(ErrorKind::io, "cannot open " + sign_in.string() + ": " +
                                   std::error_code(errno, std::generic_category()).message());
  return replace_at(dir.get(), kCopiedRecord, kept);
}

// What the app holds of one engine's sign-in: each file's text, none when it is not there.
struct Held {
  std::vector<std::pair<std::string_view, std::optional<std::string>>> files;
  bool any() const {
    for (const auto& [name, text] : files)
      if (text) return true;
    return false;
  }
  std::string digest() const {
    crypto::Hasher hasher(crypto::Hash::sha256);
    for (const auto& [name, text] : files) {
      hasher.update(name);
      hasher.update(text ? "=" + std::to_string(text->size()) + ":" : std::string("-"));
      if (text) hasher.update(*text);
    }
    return hasher.finish_hex();
  }
};

// The credential keys of a Claude Code settings object, as compact JSON; none without any.
std::optional<std::string> credential_keys(const std::optional<json>& settings) {
  if (!settings) return std::nullopt;
  json keys = json::object();
  for (std::string_view key : kClaudeCredentialSettingKeys)
    if (const auto it = settings->find(key); it != settings->end() && !it->is_null())
      keys[std::string(key)] = *it;
  if (keys.empty()) return std::nullopt;
  return keys.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> oauth_account(const std::optional<json>& state) {
  if (!state) return std::nullopt;
  const auto it = state->find("oauthAccount");
  if (it == state->end() || !it->is_object()) return std::nullopt;
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

// Claude Code's sign-in in `folder`: its credentials file as it stands, the account of its
// state file (only "oauthAccount" is ever taken from it) and, `with_settings`, the credential
// keys of its settings (the held sign-in keeps them there for the sessions' settings).
Held held_claude(const fs::path& folder, bool with_settings) {
  Held held;
  held.files.emplace_back(kClaudeCredentialsFile,
                          read_engine_file(folder, kClaudeCredentialsFile, kSignInFileLimit));
  held.files.emplace_back("oauthAccount",
                          oauth_account(object_file(folder, kClaudeStateFile, kStateFileLimit)));
  if (with_settings)
    held.files.emplace_back(kSettingsFile,
                            credential_keys(object_file(folder, kSettingsFile, kSignInFileLimit)));
  return held;
}

Held held_codex(const fs::path& folder) {
  Held held;
  std::optional<std::string> auth = read_engine_file(folder, kCodexAuthFile, kSignInFileLimit);
  // Only a file that holds credentials is a sign-in.
  if (auth)
    if (const auto parsed = parse_object(auth); !parsed || !codex_auth_has_credentials(*parsed)) auth.reset();
  held.files.emplace_back(kCodexAuthFile, std::move(auth));
  return held;
}

// The first failure of a series of writes.
void keep_first(Result<void>& first, Result<void> done) {
  if (first && !done) first = std::move(done);
}

std::string error_text(const Result<void>& done, std::string_view otherwise) {
  return done ? std::string(otherwise) : done.error().to_string();
}

// The person's own Claude Code sign-in, taken as the one the app holds: whatever of it there is
// (credentials, account, the credential keys of their settings), all of it or none.
bool take_person_claude(const fs::path& store, const PersonEngineFolders& person) {
  const auto credentials = read_person_file(person.claude / kClaudeCredentialsFile, kSignInFileLimit);
  const auto account = oauth_account(parse_object(read_person_file(person.claude_json, kStateFileLimit)));
  const auto keys =
      credential_keys(parse_object(read_person_file(person.claude / kSettingsFile, kSignInFileLimit)));
  if (!credentials && !account && !keys) return false;
  OwnedFd dir(open_folder(store));
  if (dir.get() < 0) return false;
  Result<void> written;
  if (credentials) keep_first(written, replace_at(dir.get(), kClaudeCredentialsFile, *credentials));
  if (account)
    keep_first(written, replace_at(dir.get(), kClaudeStateFile, "{\"oauthAccount\":" + *account + "}"));
  if (keys) keep_first(written, replace_at(dir.get(), kSettingsFile, *keys));
  const Held meant{{{kClaudeCredentialsFile, credentials}, {"oauthAccount", account}, {kSettingsFile, keys}}};
  if (!written || held_claude(store, true).digest() != meant.digest()) {
    for (std::string_view name : {kClaudeCredentialsFile, kClaudeStateFile, kSettingsFile})
      (void)remove_at(dir.get(), name);
    TV_WARN(kHomesLog,
            "engine sign-in: could not take the person's Claude Code sign-in from {}: {}; it is "
            "tried again",
            person.claude.string(), error_text(written, "it did not read back as written"));
    return false;
  }
  TV_INFO(kHomesLog, "engine sign-in: took the person's Claude Code sign-in from {}", person.claude.string());
  return true;
}

bool take_person_codex(const fs::path& store, const PersonEngineFolders& person) {
  const auto auth = read_person_file(person.codex / kCodexAuthFile, kSignInFileLimit);
  const auto parsed = parse_object(auth);
  if (!parsed || !codex_auth_has_credentials(*parsed)) return false;
  OwnedFd dir(open_folder(store));
  if (dir.get() < 0) return false;
  const Result<void> written = replace_at(dir.get(), kCodexAuthFile, *auth);
  if (!written || held_codex(store).files.front().second != auth) {
    (void)remove_at(dir.get(), kCodexAuthFile);
    TV_WARN(kHomesLog,
            "engine sign-in: could not take the person's Codex sign-in from {}: {}; it is tried again",
            person.codex.string(), error_text(written, "it did not read back as written"));
    return false;
  }
  TV_INFO(kHomesLog, "engine sign-in: took the person's Codex sign-in from {}", person.codex.string());
  return true;
}

// The held Claude Code sign-in into one of the homes: the credentials file replaced or removed,
// the account set in (or taken out of) the state file, whose other keys are the engine's own.
// The credential keys of the settings reach sessions through the settings the service gives them.
Result<void> copy_claude(const fs::path& store, const fs::path& home) {
  OwnedFd dir(open_folder(home));
  if (dir.get() < 0)
    return fail(ErrorKind::io, "cannot open " + home.string() + ": " +
                                   std::error_code(errno, std::generic_category()).message());
  Result<void> done;
  const auto credentials = read_engine_file(store, kClaudeCredentialsFile, kSignInFileLimit);
  keep_first(done, credentials ? replace_at(dir.get(), kClaudeCredentialsFile, *credentials)
                               : remove_at(dir.get(), kClaudeCredentialsFile));
  std::optional<json> account;
  if (const auto state = object_file(store, kClaudeStateFile, kStateFileLimit))
    if (const auto it = state->find("oauthAccount"); it != state->end() && it->is_object()) account = *it;
  const bool present = entry_at(dir.get(), kClaudeStateFile);
  if (!account && !present) return done;
  json state = parse_object(read_at(dir.get(), kClaudeStateFile, kStateFileLimit)).value_or(json::object());
  if (account)
    state["oauthAccount"] = std::move(*account);
  else
    state.erase("oauthAccount");
  keep_first(done, replace_at(dir.get(), kClaudeStateFile, state.dump()));
  return done;
}

Result<void> copy_codex(const fs::path& store, const fs::path& home) {
  OwnedFd dir(open_folder(home));
  if (dir.get() < 0)
    return fail(ErrorKind::io, "cannot open " + home.string() + ": " +
                                   std::error_code(errno, std::generic_category()).message());
  const Held held = held_codex(store);
  const auto& auth = held.files.front().second;
  return auth ? replace_at(dir.get(), kCodexAuthFile, *auth) : remove_at(dir.get(), kCodexAuthFile);
}

// The first-run answers of a Claude Code state object, each of the type Claude Code writes.
json first_run_answers(const std::optional<json>& state) {
  json answers = json::object();
  if (!state) return answers;
  for (std::string_view key : kFirstRunKeys) {
    const auto it = state->find(key);
    if (it == state->end()) continue;
    if (key == "hasCompletedOnboarding" ? it->is_boolean() : it->is_string()) answers[std::string(key)] = *it;
  }
  return answers;
}

// A Claude Code home without a state file starts with the person's answers to its first-run
// questions, so that its runs need not ask them again; without any, with those the person gave in
// the set-up steps' home (where the app's first run is), never with another kind's; without
// those, with the answers of the one home all runs once shared (claude/ itself). Only the three
// answers are taken, each of the type Claude Code writes.
void seed_first_run(const EngineHomes& homes, const PersonEngineFolders& person) {
  const json own = first_run_answers(parse_object(read_person_file(person.claude_json, kStateFileLimit)));
  for (EngineHomeKind kind : kEngineHomeKinds) {
    OwnedFd dir(open_folder(homes.home(Engine::claude, kind)));
    if (dir.get() < 0 || entry_at(dir.get(), kClaudeStateFile)) continue;
    json answers = own;
    if (answers.empty() && kind != EngineHomeKind::steps)
      answers = first_run_answers(
          object_file(homes.home(Engine::claude, EngineHomeKind::steps), kClaudeStateFile, kStateFileLimit));
    if (answers.empty())
      answers = first_run_answers(object_file(homes.root / "claude", kClaudeStateFile, kStateFileLimit));
    if (answers.empty()) continue;
    warn_failed("taking the person's first-run answers",
                replace_at(dir.get(), kClaudeStateFile, answers.dump()));
  }
}

template <class Hold, class Take, class Copy, class InHome>
void settle(std::string_view engine, Engine which, const EngineHomes& homes, Hold hold, Take take, Copy copy,
            InHome in_home) {
  const fs::path store = homes.sign_in_home(which);
  Held held = hold(store);
  // The copy into the homes of every kind is recorded under "<engine>/kinds"; a record under the
  // engine's name alone is of the one home all runs once shared, whose copy the kinds' homes do
  // not hold, but it still tells that a sign-in was taken (and perhaps signed out since).
  const std::string key = std::string(engine) + "/kinds";
  const std::string recorded = copied_digest(homes.sign_in, key);
  const bool taken_before = !recorded.empty() || !copied_digest(homes.sign_in, engine).empty();
  // The app takes the person's own sign-in only while it has taken none and been given none.
  if (!taken_before && !held.any()) {
    if (!take(store)) return;
    held = hold(store);
  }
  const std::string digest = held.digest();
  if (digest == recorded) return;
  const Held meant = in_home(store);
  bool copied = true;
  for (EngineHomeKind kind : kEngineHomeKinds) {
    const fs::path home = homes.home(which, kind);
    const Result<void> done = copy(store, home);
    // Counted once it reads back: a file the disk could not hold is no copy.
    if (!done || in_home(home).digest() != meant.digest()) {
      copied = false;
      TV_WARN(kHomesLog, "engine sign-in: could not copy the held {} sign-in into {}: {}; it is tried again",
              engine, home.string(), error_text(done, "it did not read back as written"));
    }
  }
  if (!copied) return;
  warn_failed("recording the copy", record_copied(homes.sign_in, key, digest));
  TV_INFO(kHomesLog, "engine sign-in: {} the app's {} homes",
          held.any() ? "copied the held sign-in into" : "signed out", engine);
}

Held held_claude_in_home(const fs::path& folder) {
  return held_claude(folder, false);
}

}  // namespace

std::string_view engine_home_kind_name(EngineHomeKind kind) {
  switch (kind) {
    case EngineHomeKind::round:
      return "round";
    case EngineHomeKind::attended:
      return "attended";
    case EngineHomeKind::steps:
      return "steps";
    case EngineHomeKind::check:
      return "check";
  }
  return "round";
}

fs::path EngineHomes::home(Engine engine, EngineHomeKind kind) const {
  return root / (engine == Engine::codex ? "codex" : "claude") / engine_home_kind_name(kind);
}

fs::path EngineHomes::cache(EngineHomeKind kind) const {
  return root / "cache" / engine_home_kind_name(kind);
}

fs::path EngineHomes::npm_cache(EngineHomeKind kind) const {
  return root / "npm" / engine_home_kind_name(kind);
}

fs::path EngineHomes::state(EngineHomeKind kind) const {
  return root / "state" / engine_home_kind_name(kind);
}

fs::path EngineHomes::sign_in_home(Engine engine) const {
  return sign_in / (engine == Engine::codex ? "codex" : "claude");
}

std::vector<fs::path> EngineHomes::program_folders() const {
  return {programs / ".local" / "bin", programs / "bin"};
}

EngineHomes engine_homes_in(const fs::path& data_home) {
  EngineHomes homes;
  homes.root = data_home / "Quobel" / "engines";
  homes.programs = homes.root / "programs";
  homes.sign_in = homes.root / "sign-in";
  homes.node = data_home / "Halvetic" / "node";
  return homes;
}

PersonEngineFolders person_engine_folders(const fs::path& home, const fs::path& data_home) {
  PersonEngineFolders person;
  if (const auto configured = absolute_variable("CLAUDE_CONFIG_DIR")) {
    person.claude = *configured;
    person.claude_json = person.claude / ".claude.json";
  } else {
    person.claude = home / ".claude";
    person.claude_json = home / ".claude.json";
  }
  person.codex = absolute_variable("CODEX_HOME").value_or((home / ".codex").string());
  person.programs = home / ".local" / "bin";
  person.claude_install = data_home / "claude";
  return person;
}

EnvPairs engine_home_environment(const EngineHomes& homes, EngineHomeUse use, EngineHomeKind kind) {
  const bool sign_in = use == EngineHomeUse::sign_in;
  EnvPairs env = {
      {"CLAUDE_CONFIG_DIR",
       (sign_in ? homes.sign_in_home(Engine::claude) : homes.home(Engine::claude, kind)).string()},
      {"CODEX_HOME",
       (sign_in ? homes.sign_in_home(Engine::codex) : homes.home(Engine::codex, kind)).string()},
      {"XDG_CACHE_HOME", homes.cache(kind).string()},
      {"XDG_STATE_HOME", homes.state(kind).string()},
      {"npm_config_cache", homes.npm_cache(kind).string()},
  };
  // Claude Code's installer puts the engine below the home folder: the app's programs folder.
  if (use == EngineHomeUse::install_claude) {
    env.emplace_back("HOME", homes.programs.string());
    env.emplace_back("XDG_DATA_HOME", (homes.programs / ".local" / "share").string());
  }
  return env;
}

std::vector<fs::path> engine_home_writable(const EngineHomes& homes, EngineHomeUse use, EngineHomeKind kind) {
  std::vector<fs::path> places;
  if (use == EngineHomeUse::sign_in)
    places = {homes.sign_in_home(Engine::claude), homes.sign_in_home(Engine::codex)};
  else
    places = {homes.home(Engine::claude, kind), homes.home(Engine::codex, kind)};
  places.push_back(homes.cache(kind));
  places.push_back(homes.npm_cache(kind));
  places.push_back(homes.state(kind));
  // What is installed runs in every kind of run: only an install writes it.
  if (use == EngineHomeUse::install_claude || use == EngineHomeUse::install_codex)
    places.push_back(homes.programs);
  if (use == EngineHomeUse::install_codex) places.push_back(homes.node);
  return places;
}

std::vector<std::pair<fs::path, std::string>> round_engine_home_places(const EngineHomes& homes) {
  const EngineHomeKind round = EngineHomeKind::round;
  return {{homes.home(Engine::claude, round), "home/claude"},
          {homes.home(Engine::codex, round), "home/codex"},
          {homes.cache(round), "home/cache"},
          {homes.npm_cache(round), "home/npm"},
          {homes.state(round), "home/state"}};
}

Result<void> make_engine_homes(const EngineHomes& homes) {
  std::error_code ec;
  fs::create_directories(homes.root.parent_path(), ec);
  fs::create_directories(homes.node.parent_path(), ec);
  std::vector<fs::path> folders = {homes.root,
                                   homes.root / "claude",
                                   homes.root / "codex",
                                   homes.root / "cache",
                                   homes.root / "npm",
                                   homes.root / "state",
                                   homes.programs,
                                   homes.sign_in,
                                   homes.sign_in_home(Engine::claude),
                                   homes.sign_in_home(Engine::codex),
                                   homes.node};
  for (EngineHomeKind kind : kEngineHomeKinds)
    for (fs::path folder : {homes.home(Engine::claude, kind), homes.home(Engine::codex, kind),
                            homes.cache(kind), homes.npm_cache(kind), homes.state(kind)})
      folders.push_back(std::move(folder));
  for (const fs::path& folder : folders) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(ErrorKind::io, "could not make " + folder.string() + ": " +
                                     std::error_code(errno, std::generic_category()).message());
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return fail(ErrorKind::io, folder.string() + " is not a folder");
  }
  return {};
}

std::optional<std::string> read_engine_file(const fs::path& folder, std::string_view name,
                                            std::size_t limit) {
  OwnedFd dir(open_folder(folder));
  if (dir.get() < 0) return std::nullopt;
  return read_at(dir.get(), name, limit);
}

void settle_engine_sign_in(const EngineHomes& homes, const PersonEngineFolders& person) {
  if (auto made = make_engine_homes(homes); !made) {
    TV_WARN(kHomesLog, "engine sign-in: {}", made.error().to_string());
    return;
  }
  seed_first_run(homes, person);
  settle(
      "claude", Engine::claude, homes, [](const fs::path& store) { return held_claude(store, true); },
      [&person](const fs::path& store) { return take_person_claude(store, person); }, copy_claude,
      held_claude_in_home);
  settle(
      "codex", Engine::codex, homes, held_codex,
      [&person](const fs::path& store) { return take_person_codex(store, person); }, copy_codex, held_codex);
}

bool engine_sign_in_copied(const EngineHomes& homes, Engine engine) {
  const auto in_home = [engine](const fs::path& folder) {
    return engine == Engine::codex ? held_codex(folder) : held_claude(folder, false);
  };
  const Held held = in_home(homes.sign_in_home(engine));
  if (!held.any()) return false;
  for (EngineHomeKind kind : kEngineHomeKinds) {
    const Held there = in_home(homes.home(engine, kind));
    // A token the engine refreshed there is still the sign-in; a file missing is none.
    for (std::size_t i = 0; i < held.files.size(); ++i)
      if (held.files[i].second && !there.files[i].second) return false;
  }
  return true;
}

}  // namespace tavrin::client
