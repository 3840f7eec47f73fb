/*
 * Looks for a password by running the configured helpers one after another. ask_credential_helpers
 * builds the request text once from the URL, turns each helper value into an argv, runs it with
 * the request as input and reads the answer line by line. An empty argv or a failed run only moves
 * it on to the next helper. The calls share no state, and asking blocks until a helper answers or
 * the list ends.
 */
#include "services/vault/credential_helper.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/child_process.h"
#include "platform/program_lookup.h"

namespace tavrin::services::vault {

namespace {

// Applies to each helper on its own: three that hang can hold the caller for about 90 seconds.
constexpr auto kHelperLimit = std::chrono::seconds(30);
constexpr std::string_view kGitCommandsFolder = "/usr/lib/git-core";

// Splits at spaces and tabs only. Quotes have no meaning, so --file "/a b" becomes three words and
// an argument cannot contain a space.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    // Skipping runs of blanks means no empty words come out, and a text of blanks alone gives an
    // empty list.
    std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// Runs argv with `input` on its standard input; its standard output, or none on any failure.
std::optional<std::string> run_with_input(const std::vector<std::string>& argv, const std::string& input) {
  platform::ChildSpec spec;
  spec.argv = argv;
  spec.in = platform::Stream::pipe;
  spec.input = input;
  // The helper may ask the person something on its error output.
  spec.err = platform::Stream::inherit;
  spec.time_limit = kHelperLimit;
  auto ran = platform::run_child(spec);
  // A non-zero exit discards the output too, even if the helper had already printed a password.
  if (!ran || !ran->success()) return std::nullopt;
  return std::move(ran->out);
}

}  // namespace

std::vector<std::string> credential_helper_argv(const std::string& helper, const std::string& action) {
  // The value comes from configuration a round can write, and the helper runs out here: a shell
  // snippet never runs, and a program only from a place no round can write.
  if (helper.starts_with("!")) return {};
  std::vector<std::string> argv = words(helper);
  if (argv.empty()) return argv;
  if (argv[0].starts_with("/")) {
    if (!platform::is_trusted_program_place(argv[0])) return {};
  } else {
    // A bare name such as "store" becomes "git-credential-store" and is looked up first in git's
    // folder, then in the system's program folders.
    const std::string name = "git-credential-" + argv[0];
    std::optional<std::filesystem::path> found;
    // A slash in the name would make it a path that can climb out of the folder, so such a value
    // is not looked up and ends as an empty argv.
    if (name.find('/') == std::string::npos) {
      // git's own folder of commands, where its helpers are installed.
      const std::filesystem::path own = std::filesystem::path(kGitCommandsFolder) / name;
      if (::access(own.c_str(), X_OK) == 0 && platform::is_trusted_program_place(own))
        found = own;
      else
        found = platform::find_trusted_program(name);
    }
    if (!found) return {};
    // The full path replaces the bare name, so the file that was checked is the one that runs.
    argv[0] = found->string();
  }
  // The action follows the helper's own arguments: "store --file /x" ends in "--file", "/x",
  // "get".
  argv.push_back(action);
  return argv;
}

std::optional<std::string> credential_request(const std::string& url, const std::string& username) {
  std::size_t scheme_end = url.find("://");
  // Refuses a URL with no "://", such as the short form host:path, and one with nothing in front
  // of it.
  if (scheme_end == std::string::npos || scheme_end == 0) return std::nullopt;
  std::string rest = url.substr(scheme_end + 3);
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  // Cuts at the last @, so user details in the URL never enter the host line; the user name sent
  // is the parameter. A port stays part of the host.
  if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string text = "protocol=" + url.substr(0, scheme_end) + "\nhost=" + authority + "\n";
  if (!path.empty()) text += "path=" + path + "\n";
  // The empty line at the end marks the end of the request.
  text += "username=" + username + "\n\n";
  return text;
}

std::optional<HelperCredential> ask_credential_helpers(const std::vector<std::string>& helpers,
                                                       const std::string& url, const std::string& username) {
  auto request = credential_request(url, username);
  if (!request) return std::nullopt;
  for (const auto& helper : helpers) {
    auto argv = credential_helper_argv(helper, "get");
    if (argv.empty()) continue;
    auto answer = run_with_input(argv, *request);
    if (!answer) continue;
    // The caller's user name stands unless the helper answers with one of its own.
    HelperCredential found{username, {}};
    bool has_password = false;
    std::size_t at = 0;
    while (at < answer->size()) {
      std::size_t nl = answer->find('\n', at);
      // A last line without a newline is still read to the end of the answer.
      if (nl == std::string::npos) nl = answer->size();
      std::string line = answer->substr(at, nl - at);
      at = nl + 1;
      if (line.starts_with("username=")) found.username = line.substr(9);
      if (line.starts_with("password=")) {
        found.password = line.substr(9);
        has_password = true;
      }
    }
    // Presence is tracked apart from the text, so an empty password still counts as an answer,
    // while a user name alone sends the search on to the next helper.
    if (has_password) return found;
  }
  return std::nullopt;
}

}  // namespace tavrin::services::vault
