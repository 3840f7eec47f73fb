#include "services/prerequisites/program_lookup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/log.h"
#include "platform/child_process.h"
#include "platform/program_lookup.h"
#include "services/home_guard/engine_homes.h"
#include "services/node_runtime/node_runtime.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/files/paths.h"

namespace tavrin::services {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::services::prerequisites::program_lookup";
constexpr std::chrono::seconds kLoginShellLimit{20};

constexpr std::string_view kUserFolders[] = {".local/bin", "node_modules/.bin", ".npm-global/bin", ".bun/bin",
                                             ".volta/bin"};
constexpr std::string_view kVersionManagers[] = {".nvm/versions/node", ".fnm/node-versions"};

std::optional<fs::path> runnable_in(const fs::path& folder, std::string_view name) {
  fs::path candidate = folder / std::string(name);
  if (path_is_runnable_file(candidate)) return candidate;
  return std::nullopt;
}

// Version folders from the one sorting highest: path order, so "v9.0.0" before "v22.11.0".
std::vector<fs::path> version_folders_highest_first(const fs::path& manager) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(manager, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  std::reverse(entries.begin(), entries.end());
  return entries;
}

}  // namespace

bool path_is_runnable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

ProgramLookup find_program_executable(std::string_view name, const ProgramSearchPlaces& places) {
  if (name.empty() || name.find('/') != std::string_view::npos) return ProgramLookup::absent();
  // Beside the service only plain files count: a link there is not something we shipped.
  std::optional<fs::path> own;
  if (places.service_dir)
    own = platform::program_name_candidates(*places.service_dir, name);
  else if (places.defaults)
    own = platform::find_program_beside_exe(name);
  if (own) return ProgramLookup::found(own->string());

  // The engines the app installed itself run from where it put them.
  std::optional<std::vector<fs::path>> installs = places.engine_programs;
  if (!installs && places.defaults)
    if (const auto homes = app_engine_homes()) installs = homes->program_folders();
  for (const fs::path& folder : installs.value_or(std::vector<fs::path>{}))
    if (auto found = runnable_in(folder, name)) return ProgramLookup::found(found->string());

  std::optional<fs::path> home = places.home;
  if (!home && places.defaults) home = utils::daemon_home_dir();
  if (home && !home->empty()) {
    for (std::string_view folder : kUserFolders)
      if (auto found = runnable_in(*home / folder, name)) return ProgramLookup::found(found->string());
    for (std::string_view manager : kVersionManagers)
      for (const fs::path& version : version_folders_highest_first(*home / manager))
        if (auto found = runnable_in(version / "bin", name)) return ProgramLookup::found(found->string());
  }

  std::optional<fs::path> runtime = places.node_runtime;
  if (!runtime && places.defaults) runtime = app_node_runtime_dir();
  if (runtime)
    if (auto found = runnable_in(*runtime / "bin", name)) return ProgramLookup::found(found->string());

  if (auto found = platform::find_program_on_path(name)) return ProgramLookup::found(found->string());
  return ProgramLookup::absent();
}

ProgramLookup find_program_executable(std::string_view name) {
  return find_program_executable(name, {});
}

ProgramLookup login_shell_command_lookup(std::string_view name, const std::string& shell,
                                         std::chrono::milliseconds limit) {
  platform::ChildSpec spec;
  // The name travels as "$1": text of the person's choosing never becomes shell script.
  spec.argv = {shell, "-lc", "command -v -- \"$1\"", "sh", std::string(name)};
  spec.err = platform::Stream::null_device;
  spec.time_limit = limit;
  auto ran = platform::run_child(spec);
  if (!ran) return ProgramLookup::unknown();
  if (ran->timed_out) {
    TV_WARN(kLog,
            "login-shell lookup for '{}' timed out after {}s — reporting UNKNOWN, not absent (a slow profile "
            "is not "
            "a missing tool)",
            name, std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    return ProgramLookup::unknown();
  }
  if (!ran->exit_code) return ProgramLookup::unknown();
  if (*ran->exit_code != 0) return ProgramLookup::absent();
  const std::string_view out = text::trim(ran->out);
  if (!out.empty() && path_is_runnable_file(fs::path(std::string(out))))
    return ProgramLookup::found(std::string(out));
  return ProgramLookup::absent();
}

ProgramLookup login_shell_command_lookup(std::string_view name) {
  const char* shell = std::getenv("SHELL");
  return login_shell_command_lookup(name, shell && *shell ? shell : "/bin/sh", kLoginShellLimit);
}

std::vector<std::string> windows_program_candidates(std::string_view name, bool psmux_first) {
  std::vector<std::string> out;
  auto add = [&](std::string_view n) {
    for (std::string_view ext : {"exe", "cmd", "bat", "ps1"})
      out.push_back(std::string(n) + "." + std::string(ext));
    out.emplace_back(n);
  };
  if (psmux_first && name == "tmux") add("psmux");
  add(name);
  return out;
}

std::optional<std::string> parse_reg_query_path(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = text::trim_start(output.substr(start, end - start));
    start = end + 1;
    if (!text::to_lower(line).starts_with("path ")) continue;
    for (std::string_view type : {"REG_EXPAND_SZ", "REG_SZ"}) {
      const auto at = line.find(type);
      if (at == std::string_view::npos) continue;
      return std::string(text::trim(line.substr(at + type.size())));
    }
  }
  return std::nullopt;
}

ProgramLookup parse_where_output(int exit_code, std::string_view output) {
  if (exit_code != 0) return ProgramLookup::absent();
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = text::trim(output.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    const bool drive = line.size() >= 3 && std::isalpha(static_cast<unsigned char>(line[0])) &&
                       line[1] == ':' && (line[2] == '\\' || line[2] == '/');
    const bool unc = line.starts_with("\\\\");
    if (!drive && !unc) return ProgramLookup::unknown();
    return ProgramLookup::found(std::string(line));
  }
  return ProgramLookup::unknown();
}

std::string expand_percent_env_refs(
    std::string_view text, const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto open = text.find('%', i);
    const auto close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::string name(text.substr(open + 1, close - open - 1));
    std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
    if (value)
      out += *value;
    else
      out.append(text.substr(open, close - open + 1));
    i = close + 1;
  }
  return out;
}

std::string expand_percent_env_refs(std::string_view text) {
  return expand_percent_env_refs(text, [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

std::optional<std::string> find_in_install_root(std::string_view found_program, const InstallRootSpec& spec,
                                                bool windows,
                                                const std::function<bool(const std::string&)>& is_wanted) {
  if (found_program.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  const std::string_view separators = windows ? "\\/" : "/";
  while (true) {
    const auto at = found_program.find_first_of(separators, start);
    parts.push_back(found_program.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  parts.pop_back();  // the file name
  for (std::size_t i = 0; i < spec.levels_up; ++i) {
    if (parts.size() < 2) return std::nullopt;
    parts.pop_back();
  }
  const char sep = windows ? '\\' : '/';
  std::string root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) root += sep;
    root.append(parts[i]);
  }
  for (std::string_view candidate : spec.candidates) {
    std::string rel(candidate);
    std::replace(rel.begin(), rel.end(), '/', sep);
    std::string path = root + sep + rel;
    if (is_wanted(path)) return path;
  }
  return std::nullopt;
}

InstallRootSpec git_install_root_spec() {
  return {{"bin/bash.exe", "usr/bin/bash.exe", "git-bash.exe"}, 1};
}

std::string tool_name_strip_exe(std::string_view plain_name, std::string_view windows_file_name,
                                bool windows) {
  if (!windows) return std::string(plain_name);
  if (windows_file_name.size() > 3 && windows_file_name.ends_with(".exe")) windows_file_name.remove_suffix(4);
  return std::string(windows_file_name);
}

}  // namespace tavrin::services
