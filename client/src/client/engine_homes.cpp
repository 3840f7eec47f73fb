#include "client/engine_homes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include "base/crypto.h"
#include "base/log.h"
#include "client/closed_folders.h"
#include "client/codex_auth.h"
#include "codec/json_read.h"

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

struct HomeFd {
  int fd = -1;
  explicit HomeFd(int f) : fd(f) {}
  HomeFd(const HomeFd&) = delete;
  HomeFd& operator=(const HomeFd&) = delete;
  ~HomeFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::string(value);
}

int open_folder(const fs::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<std::string> read_at(int dir, std::string_view name, std::size_t limit, bool follow = false) {
  const std::string file(name);
  HomeFd fd(::openat(dir, file.c_str(), O_RDONLY | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC));
  if (fd.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > limit)
    return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) return std::nullopt;
  }
  return text;
}

// A file of the person's own (their home, which no session writes): links are theirs and
// followed; still only a regular file, opened without blocking.
std::optional<std::string> read_person_file(const fs::path& file, std::size_t limit) {
  return read_at(AT_FDCWD, file.string(), limit, true);
}

// Whether `name` in `dir` is there at all (a link counts).
bool entry_at(int dir, std::string_view name) {
  struct stat st {};
  return ::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Puts `text` at `name` in `dir` through a temporary sibling and a rename: a link in its place
// is replaced, never followed.
Result<void> replace_at(int dir, std::string_view name, std::string_view text) {
  std::random_device random;
  const std::string temporary = "." + std::string(name) + "." + std::to_string(random()) + ".tmp";
  HomeFd fd(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.fd < 0)
    return fail(ErrorKind::io, "cannot write " + std::string(name) + ": " +
                                   std::error_code(errno, std::generic_category()).message());
  const bool written = write_and_sync(fd.fd, text);
  const int write_error = errno;
  if (!written || ::renameat(dir, temporary.c_str(), dir, std::string(name).c_str()) != 0) {
    const int err = written ? errno : write_error;
    ::unlinkat(dir, temporary.c_str(), 0);
    return fail(ErrorKind::io, "cannot write " + std::string(name) + ": " +
                                   std::error_code(err, std::generic_category()).message());
  }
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
  HomeFd dir(open_folder(sign_in));
  if (dir.fd < 0)
    return fail(ErrorKind::io, "cannot open " + sign_in.string() + ": " +
                                   std::error_code(errno, std::generic_category()).message());
  return replace_at(dir.fd, kCopiedRecord, kept);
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

// Claude Code's held sign-in: its credentials file as it stands, and the account of its state
// file (only "oauthAccount" is ever taken from it).
Held held_claude(const fs::path& store) {
  Held held;
  held.files.emplace_back(kClaudeCredentialsFile,
                          read_engine_file(store, kClaudeCredentialsFile, kSignInFileLimit));
  std::optional<std::string> account;
  if (const auto state = object_file(store, kClaudeStateFile, kStateFileLimit))
    if (const auto it = state->find("oauthAccount"); it != state->end() && it->is_object())
      account = it->dump();
  held.files.emplace_back("oauthAccount", std::move(account));
  return held;
}

Held held_codex(const fs::path& store) {
  Held held;
  std::optional<std::string> auth = read_engine_file(store, kCodexAuthFile, kSignInFileLimit);
  // Only a file that holds credentials is a sign-in.
  if (auth)
    if (const auto parsed = parse_object(auth); !parsed || !codex_auth_has_credentials(*parsed)) auth.reset();
  held.files.emplace_back(kCodexAuthFile, std::move(auth));
  return held;
}

// The person's own Claude Code sign-in, taken as the one the app holds.
bool take_person_claude(const fs::path& store, const PersonEngineFolders& person) {
  const auto credentials = read_person_file(person.claude / kClaudeCredentialsFile, kSignInFileLimit);
  const auto state = parse_object(read_person_file(person.claude_json, kStateFileLimit));
  std::optional<json> account;
  if (state)
    if (const auto it = state->find("oauthAccount"); it != state->end() && it->is_object()) account = *it;
  if (!credentials && !account) return false;
  HomeFd dir(open_folder(store));
  if (dir.fd < 0) return false;
  if (credentials)
    warn_failed("taking the person's credentials", replace_at(dir.fd, kClaudeCredentialsFile, *credentials));
  if (account) {
    json held_state = json::object();
    held_state["oauthAccount"] = *account;
    warn_failed("taking the person's account", replace_at(dir.fd, kClaudeStateFile, held_state.dump()));
  }
  if (const auto settings = parse_object(read_person_file(person.claude / kSettingsFile, kSignInFileLimit))) {
    json keys = json::object();
    for (std::string_view key : kClaudeCredentialSettingKeys)
      if (const auto it = settings->find(key); it != settings->end() && !it->is_null())
        keys[std::string(key)] = *it;
    if (!keys.empty())
      warn_failed("taking the person's credential settings", replace_at(dir.fd, kSettingsFile, keys.dump()));
  }
  TV_INFO(kHomesLog, "engine sign-in: took the person's Claude Code sign-in from {}", person.claude.string());
  return true;
}

bool take_person_codex(const fs::path& store, const PersonEngineFolders& person) {
  const auto auth = read_person_file(person.codex / kCodexAuthFile, kSignInFileLimit);
  const auto parsed = parse_object(auth);
  if (!parsed || !codex_auth_has_credentials(*parsed)) return false;
  HomeFd dir(open_folder(store));
  if (dir.fd < 0) return false;
  warn_failed("taking the person's Codex sign-in", replace_at(dir.fd, kCodexAuthFile, *auth));
  TV_INFO(kHomesLog, "engine sign-in: took the person's Codex sign-in from {}", person.codex.string());
  return true;
}

// The held Claude Code sign-in into the rounds' home: the credentials file replaced or removed,
// the account set in (or taken out of) the state file, whose other keys are the engine's own.
void copy_claude(const fs::path& store, const fs::path& home) {
  HomeFd dir(open_folder(home));
  if (dir.fd < 0) return;
  const auto credentials = read_engine_file(store, kClaudeCredentialsFile, kSignInFileLimit);
  warn_failed("copying the credentials", credentials
                                             ? replace_at(dir.fd, kClaudeCredentialsFile, *credentials)
                                             : remove_at(dir.fd, kClaudeCredentialsFile));
  std::optional<json> account;
  if (const auto state = object_file(store, kClaudeStateFile, kStateFileLimit))
    if (const auto it = state->find("oauthAccount"); it != state->end() && it->is_object()) account = *it;
  const bool present = entry_at(dir.fd, kClaudeStateFile);
  if (!account && !present) return;
  json state = parse_object(read_at(dir.fd, kClaudeStateFile, kStateFileLimit)).value_or(json::object());
  if (account)
    state["oauthAccount"] = std::move(*account);
  else
    state.erase("oauthAccount");
  warn_failed("copying the account", replace_at(dir.fd, kClaudeStateFile, state.dump()));
}

void copy_codex(const fs::path& store, const fs::path& home) {
  HomeFd dir(open_folder(home));
  if (dir.fd < 0) return;
  const Held held = held_codex(store);
  const auto& auth = held.files.front().second;
  warn_failed("copying Codex's sign-in",
              auth ? replace_at(dir.fd, kCodexAuthFile, *auth) : remove_at(dir.fd, kCodexAuthFile));
}

// A Claude Code home without a state file starts with the person's answers to its first-run
// questions, so that rounds need not ask them again.
void seed_first_run(const EngineHomes& homes, const PersonEngineFolders& person) {
  HomeFd dir(open_folder(homes.claude));
  if (dir.fd < 0 || entry_at(dir.fd, kClaudeStateFile)) return;
  const auto state = parse_object(read_person_file(person.claude_json, kStateFileLimit));
  if (!state) return;
  json answers = json::object();
  for (std::string_view key : kFirstRunKeys)
    if (const auto it = state->find(key); it != state->end() && !it->is_null())
      answers[std::string(key)] = *it;
  if (answers.empty()) return;
  warn_failed("taking the person's first-run answers", replace_at(dir.fd, kClaudeStateFile, answers.dump()));
}

template <class Hold, class Take, class Copy>
void settle(std::string_view engine, const fs::path& store, const fs::path& home, Hold hold, Take take,
            Copy copy) {
  Held held = hold(store);
  const fs::path sign_in = store.parent_path();
  const std::string recorded = copied_digest(sign_in, engine);
  // The app takes the person's own sign-in only while it has taken none and been given none.
  if (recorded.empty() && !held.any()) {
    if (!take(store)) return;
    held = hold(store);
  }
  const std::string digest = held.digest();
  if (digest == recorded) return;
  copy(store, home);
  warn_failed("recording the copy", record_copied(sign_in, engine, digest));
  TV_INFO(kHomesLog, "engine sign-in: {} the app's {} home",
          held.any() ? "copied the held sign-in into" : "signed out", engine);
}

}  // namespace

fs::path EngineHomes::sign_in_home(Engine engine) const {
  return sign_in / (engine == Engine::codex ? "codex" : "claude");
}

std::vector<fs::path> EngineHomes::program_folders() const {
  return {programs / ".local" / "bin", programs / "bin"};
}

EngineHomes engine_homes_in(const fs::path& data_home) {
  EngineHomes homes;
  homes.root = data_home / "Quobel" / "engines";
  homes.claude = homes.root / "claude";
  homes.codex = homes.root / "codex";
  homes.cache = homes.root / "cache";
  homes.state = homes.root / "state";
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

EnvPairs engine_home_environment(const EngineHomes& homes, EngineHomeUse use) {
  const bool sign_in = use == EngineHomeUse::sign_in;
  EnvPairs env = {
      {"CLAUDE_CONFIG_DIR", (sign_in ? homes.sign_in_home(Engine::claude) : homes.claude).string()},
      {"CODEX_HOME", (sign_in ? homes.sign_in_home(Engine::codex) : homes.codex).string()},
      {"XDG_CACHE_HOME", homes.cache.string()},
      {"XDG_STATE_HOME", homes.state.string()},
      {"npm_config_cache", (homes.cache / "npm").string()},
  };
  // Claude Code's installer puts the engine below the home folder: the app's programs folder.
  if (use == EngineHomeUse::install_claude) {
    env.emplace_back("HOME", homes.programs.string());
    env.emplace_back("XDG_DATA_HOME", (homes.programs / ".local" / "share").string());
  }
  return env;
}

std::vector<fs::path> engine_home_writable(const EngineHomes& homes, EngineHomeUse use) {
  if (use == EngineHomeUse::sign_in)
    return {homes.sign_in_home(Engine::claude), homes.sign_in_home(Engine::codex), homes.cache, homes.state};
  return {homes.claude, homes.codex, homes.cache, homes.state, homes.programs, homes.node};
}

Result<void> make_engine_homes(const EngineHomes& homes) {
  std::error_code ec;
  fs::create_directories(homes.root.parent_path(), ec);
  fs::create_directories(homes.node.parent_path(), ec);
  for (const fs::path& folder :
       {homes.root, homes.claude, homes.codex, homes.cache, homes.state, homes.programs, homes.sign_in,
        homes.sign_in_home(Engine::claude), homes.sign_in_home(Engine::codex), homes.node}) {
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
  HomeFd dir(open_folder(folder));
  if (dir.fd < 0) return std::nullopt;
  return read_at(dir.fd, name, limit);
}

void settle_engine_sign_in(const EngineHomes& homes, const PersonEngineFolders& person) {
  if (auto made = make_engine_homes(homes); !made) {
    TV_WARN(kHomesLog, "engine sign-in: {}", made.error().to_string());
    return;
  }
  seed_first_run(homes, person);
  settle(
      "claude", homes.sign_in_home(Engine::claude), homes.claude, held_claude,
      [&person](const fs::path& store) { return take_person_claude(store, person); }, copy_claude);
  settle(
      "codex", homes.sign_in_home(Engine::codex), homes.codex, held_codex,
      [&person](const fs::path& store) { return take_person_codex(store, person); }, copy_codex);
}

}  // namespace tavrin::client
