// The text of an agent's launch as a shell reads it: quoting for a single-quoted word (POSIX and
// PowerShell), the Windows argument escape, the settings flag, PATH lists, and Claude Code's and
// the Codex CLI's command lines per backend. These texts are what logs and the session code
// show; what actually runs is built as words (session_launch.h), never read by a shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/app_config.h"

namespace tavrin::services {

// `text` escaped for a Windows command line: a double quote gets a backslash and the backslashes
// just before it are doubled; trailing backslashes are doubled; no quotes are added.
std::string windows_argument_escape(std::string_view text);

// `text` made safe to stand between two single quotes as one shell word (the caller adds the
// quotes). POSIX: ' becomes '\''. PowerShell: the straight and the four typographic single
// quotes are doubled, then the result is escaped for a Windows command line.
std::string shell_single_quote(std::string_view text, bool powershell);
// The PowerShell half of that alone: the straight and typographic single quotes doubled, for a
// value PowerShell reads itself (an assignment), not one it hands to a program.
std::string powershell_quotes_doubled(std::string_view text);

// The configured `dreamer_permission_mode` as written when it holds anything but white space,
// else "auto".
std::string dreamer_permission_mode_or_auto(const models::AppConfig& config);

// " --settings '<path quoted>'"; empty for an empty path.
std::string settings_flag_text(std::string_view path, bool windows);

// `folder`, the separator (";" on Windows, ":" else) and `list`; either alone when the other is
// empty.
std::string prepend_path_entry(std::string_view list, std::string_view folder, bool windows);

// The given folders that are set and not empty, then off Windows "/opt/homebrew/bin" and
// "/usr/local/bin", joined with the separator.
std::string session_path_value(const std::optional<std::string>& first,
                               const std::optional<std::string>& second,
                               const std::optional<std::string>& third, bool windows);

// The typed launch line: the command, after "$env:PATH = \"<prefix>;$env:PATH\"; " when there
// is a PATH prefix.
std::string path_prefixed_command(std::string_view path_prefix, std::string_view command);

inline constexpr std::string_view kLocalAnthropicAddress = "http://127.0.0.1:5413";
inline constexpr std::uint16_t kDefaultOllamaPort = 21434;

// The inputs of a Claude Code launch.
struct ClaudeLaunchSpec {
  std::string quoted_prompt;  // already passed through shell_single_quote; round form only
  std::string program;        // the Claude Code program
  std::string ollama_model;
  std::string swiftlm_model;
  std::string local_address{kLocalAnthropicAddress};  // the SwiftLM address
  std::string ollama_program;                         // the bundled Ollama, or empty
  std::string permission_mode;                        // round form only
  std::string extra_args;                             // each with its leading blank
  std::uint16_t ollama_port = kDefaultOllamaPort;
  models::ClaudeBackend backend = models::ClaudeBackend::anthropic;
};

// The Ollama program as the line names it: the path in double quotes, or "ollama" when the path
// is blank.
std::string ollama_command_word(const ClaudeLaunchSpec& spec);

// The unattended round's line: permission mode, extra arguments, the quoted prompt last.
std::string claude_round_command(const ClaudeLaunchSpec& spec);
// The line of a session a person drives: no permission mode, no prompt.
std::string claude_interactive_command(const ClaudeLaunchSpec& spec);
// " --session-id <id>".
std::string session_id_argument(std::string_view id);

// The round line with "-p " put before the last occurrence of the single-quoted prompt, which
// makes it a one-shot turn; unchanged when the quoted prompt is not found.
std::string print_mode_command_line(const ClaudeLaunchSpec& spec);

// The one-shot Codex line: exec without the git check, the sandbox, the quoted prompt; its
// standard input is empty ("$null | " before it in PowerShell, " </dev/null" after it else).
std::string codex_exec_command_line(std::string_view program, std::string_view prompt,
                                    std::string_view sandbox, bool powershell);

}  // namespace tavrin::services
