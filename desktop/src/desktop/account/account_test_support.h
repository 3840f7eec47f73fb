// What this folder's tests share: a keyring in memory (which can be made to stop answering), the
// sign-in stand-in (tests/common/fakes/fake_auth_server.py) and the scripted service
// (tests/common/fakes/fake_quobel_service.py), each with the requests it recorded. A test takes all of
// it, and the desktop helpers named below, with `using namespace testing;`.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/account/keyring.h"
#include "desktop/test_support.h"

namespace tavrin::desktop::account::testing {

using desktop::testing::read_all;
using desktop::testing::ScopedEnv;
using desktop::testing::TempDir;
using desktop::testing::TestChild;

// Keeps secrets in a map and stands in for the keyring from construction to destruction, so a test
// needs one alive before it touches credentials. Copying is disabled because the registered
// pointer refers to this one object. Each method takes the lock itself, and the mutex is not
// recursive, so none may call another.
class MemoryKeyring final : public Keyring {
 public:
  MemoryKeyring() { use_keyring_for_tests(this); }
  ~MemoryKeyring() override { use_keyring_for_tests(nullptr); }
  MemoryKeyring(const MemoryKeyring&) = delete;
  MemoryKeyring& operator=(const MemoryKeyring&) = delete;

  Result<std::optional<std::string>> lookup(std::string_view target) override {
    std::lock_guard lock(mu);
    // Checked under the lock before the map is touched, so a keyring that does not answer fails
    // and changes nothing.
    if (silent) return fail(ErrorKind::unavailable, *silent);
    auto it = items.find(std::string(target));
    // A missing item is a success holding an empty optional, which callers can tell from the
    // failure above.
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second.second);
  }
  Result<void> store(std::string_view target, std::string_view label, std::string_view secret) override {
    std::lock_guard lock(mu);
    if (silent) return fail(ErrorKind::unavailable, *silent);
    items[std::string(target)] = {std::string(label), std::string(secret)};
    return {};
  }
  Result<void> remove(std::string_view target) override {
    std::lock_guard lock(mu);
    if (silent) return fail(ErrorKind::unavailable, *silent);
    // Erasing an absent key does nothing, so removing twice succeeds; a repeated sign-out relies
    // on that.
    items.erase(std::string(target));
    return {};
  }

  // Looks past `silent`, so a test can see what is stored even while the keyring refuses to
  // answer.
  std::optional<std::string> secret(const std::string& target) {
    std::lock_guard lock(mu);
    auto it = items.find(target);
    if (it == items.end()) return std::nullopt;
    return it->second.second;
  }

  std::mutex mu;
  std::map<std::string, std::pair<std::string, std::string>> items;  // target -> label, secret
  std::optional<std::string> silent;                                 // the reason, when not answering
};

// Reads one JSON value per line. A file that does not exist yet yields an empty list, because the
// stream fails at once; a line that is not valid JSON throws.
inline std::vector<nlohmann::json> recorded(const std::filesystem::path& record) {
  std::vector<nlohmann::json> out;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

inline std::string fake_program(const char* name) {
  return std::string(QUOBEL_SOURCE_DIR) + "/tests/common/fakes/" + name;
}

// The sign-in stand-in on a script of its own; `script` may be rewritten between requests.
struct AuthStandIn {
  explicit AuthStandIn(const TempDir& dir, nlohmann::json settings = nlohmann::json::object())
      : script(dir / "auth.json"), record(dir / "auth-requests.jsonl"), code_file(dir / "mailed-code") {
    // The script must be on disk before the child starts, since its path is the child's argument.
    // `write` uses `record` and `code_file`, which the initialiser list has already set.
    write(std::move(settings));
    child.emplace(
        std::vector<std::string>{"/usr/bin/python3", fake_program("fake_auth_server.py"), script.string()},
        true);
    // The child's first line of output is JSON that names its port, so no fixed port is needed.
    port = nlohmann::json::parse(child->first_line)["port"].get<int>();
    url = "http://127.0.0.1:" + std::to_string(port);
  }
  // Takes the settings by value, so adding the two paths leaves the caller's copy unchanged. They
  // are set on each rewrite, which keeps the requests going to the same record. The temporary
  // stream closes within its statement, so the text is complete on return.
  void write(nlohmann::json settings) {
    settings["record"] = record.string();
    settings["code_file"] = code_file.string();
    std::ofstream(script, std::ios::trunc) << settings.dump();
  }
  std::vector<nlohmann::json> requests() const { return recorded(record); }

  // Initialised in this order, and destroyed after `child`, which is declared below them.
  std::filesystem::path script, record, code_file;
  std::optional<TestChild> child;
  int port = 0;
  std::string url;
};

// The scripted service on the port file of `port_file`, with its data-session emulation.
struct ServiceStandIn {
  ServiceStandIn(const TempDir& dir, const std::filesystem::path& port_file, nlohmann::json settings)
      : record(dir / "service-requests.jsonl") {
    // Makes the port file's folder, which a fresh temporary vault cache lacks.
    std::filesystem::create_directories(port_file.parent_path());
    settings["port_file"] = port_file.string();
    settings["record"] = record.string();
    const auto script = dir / "service.json";
    std::ofstream(script, std::ios::trunc) << settings.dump();
    // The script's path reaches this child through the environment, not an argument. The variable
    // has to be set before the child starts and is needed only until then, so its scope ends with
    // the constructor.
    ScopedEnv env("FAKE_SERVICE_SCRIPT", script.string());
    child.emplace(std::vector<std::string>{"/usr/bin/python3", fake_program("fake_quobel_service.py")}, true);
  }
  std::vector<nlohmann::json> requests() const { return recorded(record); }
  // Returns the bodies of POSTs to exactly `path`, in recorded order. A recorded body is a string
  // that itself holds JSON, hence the second parse; a body that is not JSON would throw.
  std::vector<nlohmann::json> posts(const std::string& path) const {
    std::vector<nlohmann::json> out;
    for (auto& r : requests())
      if (r["method"] == "POST" && r["path"] == path)
        out.push_back(nlohmann::json::parse(r["body"].get<std::string>()));
    return out;
  }

  std::filesystem::path record;
  // Held as an optional so that it can start late in the constructor, once the script is written;
  // a test may also stop it early to leave a stale port file.
  std::optional<TestChild> child;
};

}  // namespace tavrin::desktop::account::testing
