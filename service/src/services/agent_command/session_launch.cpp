#include "services/agent_command/session_launch.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "text/trim.h"

namespace tavrin::services {

namespace {
constexpr std::string_view kLog = "tavrin::services::agent_command";

bool is_shell_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The Ollama program as a word: the bundled one, or "ollama" from PATH when none is named.
std::string ollama_program_word(const ClaudeLaunchSpec& spec) {
  return text::trim(spec.ollama_program).empty() ? std::string("ollama") : spec.ollama_program;
}

std::string single_quoted(std::string_view word) {
  return "'" + shell_single_quote(word, false) + "'";
}

Result<> check_model(std::string_view name) {
  if (is_valid_model_name(name)) return {};
  return fail(fmt::format("the configured model name `{}` is not a valid model name", name));
}
// `separator_always`: the round form always ends Ollama's words with "--"; the interactive form
// only when Claude Code gets arguments after it.
Result<SessionLaunch> claude_words(const ClaudeLaunchSpec& spec, const std::vector<std::string>& claude_args,
                                   bool separator_always) {
  SessionLaunch launch;
  switch (spec.backend) {
    case models::ClaudeBackend::ollama_local:
    case models::ClaudeBackend::ollama_cloud:
      if (auto ok = check_model(spec.ollama_model); !ok) return fail(std::move(ok.error()));
      launch.argv = {ollama_program_word(spec), "launch", "claude", "--model", spec.ollama_model};
      if (separator_always || !claude_args.empty()) launch.argv.emplace_back("--");
      launch.backend_env = {{"OLLAMA_HOST", fmt::format("127.0.0.1:{}", spec.ollama_port)}};
      break;
    case models::ClaudeBackend::swiftlm_local:
      if (auto ok = check_model(spec.swiftlm_model); !ok) return fail(std::move(ok.error()));
      launch.argv = {spec.program};
      launch.backend_env = {{"ANTHROPIC_BASE_URL", spec.local_address},
                            {"CLAUDE_LOCAL_MODEL", spec.swiftlm_model}};
      break;
    case models::ClaudeBackend::anthropic:
      launch.argv = {spec.program};
      break;
  }
  launch.argv.insert(launch.argv.end(), claude_args.begin(), claude_args.end());
  return launch;
}

// A word PowerShell reads as itself when it stands bare after the program.
bool is_bare_powershell_word(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._:/\\=-").find(c) != std::string_view::npos;
  });
}

std::string powershell_assignment(std::string_view name, std::string_view value) {
  return fmt::format("$env:{} = '{}'; ", name, powershell_quotes_doubled(value));
}

std::string joined_path_prefix(const std::vector<std::string>& folders, char separator) {
  std::string prefix;
  for (const std::string& folder : folders) {
    if (!prefix.empty()) prefix += separator;
    prefix += folder;
  }
  return prefix;
}

}  // namespace

bool is_valid_model_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._:/@+-").find(c) != std::string_view::npos;
  });
}

std::string checked_permission_mode(std::string_view mode) {
  const bool word = !mode.empty() && std::all_of(mode.begin(), mode.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (word) return std::string(mode);
  TV_WARN(kLog, "the configured permission mode is not a word of letters; the round runs with auto");
  return "auto";
}

Result<SessionLaunch> claude_launch_words(const ClaudeLaunchSpec& spec,
                                          const std::vector<std::string>& claude_args) {
  return claude_words(spec, claude_args, true);
}

Result<SessionLaunch> claude_interactive_launch(const ClaudeLaunchSpec& spec,
                                                const std::vector<std::string>& extra_args) {
  return claude_words(spec, extra_args, false);
}

SessionLaunch codex_exec_launch(std::string_view program, std::string_view prompt, std::string_view sandbox) {
  SessionLaunch launch;
  launch.argv = {std::string(program), "exec", "--skip-git-repo-check", "-s", std::string(sandbox),
                 std::string(prompt)};
  launch.no_input = true;
  return launch;
}

Result<SessionLaunch> claude_round_launch(const ClaudeLaunchSpec& spec, std::string_view prompt,
                                          const std::vector<std::string>& extra_args) {
  std::vector<std::string> args = {"--permission-mode", checked_permission_mode(spec.permission_mode)};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.emplace_back(prompt);
  return claude_launch_words(spec, args);
}

Result<std::string> posix_launch_script(const SessionLaunch& launch) {
  std::string script = "#!/bin/sh\n";
  for (const EnvPairs* pairs : {&launch.env, &launch.backend_env}) {
    for (const auto& [name, value] : *pairs) {
      if (!is_shell_name(name))
        return fail(fmt::format("`{}` is not a name for an environment variable", name));
      script += fmt::format("export {}={}\n", name, single_quoted(value));
    }
  }
  if (!launch.path_prefix.empty())
    script += "PATH=" + single_quoted(joined_path_prefix(launch.path_prefix, ':')) + ":\"$PATH\"\n";
  auto exec_line = [&launch](const std::vector<std::string>& argv) {
    std::string line = "exec";
    for (const std::string& word : argv) line += " " + single_quoted(word);
    if (launch.no_input) line += " </dev/null";
    return line;
  };
  if (!launch.first.empty()) {
    script += "if";
    for (const std::string& word : launch.first) script += " " + single_quoted(word);
    script += " </dev/null >/dev/null 2>&1; then\n  " + exec_line(launch.argv_when_first_succeeds) + "\nfi\n";
  }
  script += exec_line(launch.argv) + "\n";
  return script;
}

std::string powershell_launch_line(const SessionLaunch& launch) {
  std::string line;
  for (const EnvPairs* pairs : {&launch.env, &launch.backend_env})
    for (const auto& [name, value] : *pairs) line += powershell_assignment(name, value);
  if (launch.no_input) line += "$null | ";
  line += "&";
  for (std::size_t i = 0; i < launch.argv.size(); ++i) {
    const std::string& word = launch.argv[i];
    // The program is always quoted: a bare path after "&" is fine, but one with a blank is not.
    line += " ";
    line += i > 0 && is_bare_powershell_word(word) ? word : "'" + shell_single_quote(word, true) + "'";
  }
  return path_prefixed_command(joined_path_prefix(launch.path_prefix, ';'), line);
}

}  // namespace tavrin::services
