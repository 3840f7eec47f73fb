/*
 * Builds, as plain text, the command lines that start Claude Code or Codex, along with the quoting
 * and PATH pieces they are made of. The quoting functions come first and the launch lines are put
 * together from their results. A ClaudeLaunchSpec carries a prompt that is already quoted, while
 * the Codex line takes a raw prompt and quotes it itself. Optional pieces such as the settings
 * flag and the session id bring their own leading blank, so they can be joined directly and may be
 * empty. The functions share no state.
 */
#include "services/agent_command/command_text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "text/trim.h"

namespace tavrin::services {

namespace {

// `i` must be inside the text. `width` is the quote's length in bytes and is written only on a
// match, so the caller sets its default.
bool is_single_quote_at(std::string_view text, std::size_t i, std::size_t& width) {
  if (text[i] == '\'') {
    width = 1;
    return true;
  }
  // U+2018..U+201B are E2 80 98..9B in UTF-8.
  if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
      static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if (third >= 0x98 && third <= 0x9B) {
      width = 3;
      return true;
    }
  }
  return false;
}

std::string_view path_separator(bool windows) {
  return windows ? ";" : ":";
}

}  // namespace

std::string windows_argument_escape(std::string_view text) {
  std::string out;
  // Backslashes are held back until the next character shows whether they stand before a double
  // quote.
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes 1 * 2 + 1 = 3: two for the backslash itself and one
      // for the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      // Elsewhere backslashes are ordinary, so C:\dir keeps its single one.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // The caller's closing quote will follow, and an undoubled backslash at the end would escape it.
  out.append(backslashes * 2, '\\');
  return out;
}

std::string shell_single_quote(std::string_view text, bool powershell) {
  if (powershell) return windows_argument_escape(powershell_quotes_doubled(text));
  std::string out;
  for (const char c : text) {
    // Closes the quoted word, adds an escaped quote and opens the word again, as POSIX has no
    // escape inside single quotes: it's becomes it'\''s.
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out;
}

std::string powershell_quotes_doubled(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // Any other byte is copied singly, which leaves longer UTF-8 characters intact.
    std::size_t width = 1;
    if (is_single_quote_at(text, i, width)) {
      out.append(text.substr(i, width));
      // The same character is repeated, so a typographic quote of 3 bytes becomes 6.
      out.append(text.substr(i, width));
    } else {
      out.push_back(text[i]);
    }
    i += width;
  }
  return out;
}

std::string dreamer_permission_mode_or_auto(const models::AppConfig& config) {
  const auto& mode = config.dreamer_permission_mode;
  // White space only decides whether the mode counts as set; a set mode is returned untrimmed.
  if (mode && mode->find_first_not_of(" \t\n\r\f\v") != std::string::npos) return *mode;
  return "auto";
}

std::string settings_flag_text(std::string_view path, bool windows) {
  if (path.empty()) return {};
  return " --settings '" + shell_single_quote(path, windows) + "'";
}

std::string prepend_path_entry(std::string_view list, std::string_view folder, bool windows) {
  if (folder.empty()) return std::string(list);
  if (list.empty()) return std::string(folder);
  return fmt::format("{}{}{}", folder, path_separator(windows), list);
}

std::string session_path_value(const std::optional<std::string>& first,
                               const std::optional<std::string>& second,
                               const std::optional<std::string>& third, bool windows) {
  // Views into the caller's strings, which stay alive until the join below has copied them.
  std::vector<std::string_view> folders;
  for (const auto* folder : {&first, &second, &third})
    if (*folder && !(*folder)->empty()) folders.push_back(**folder);
  // On Windows with no folder set the result is empty, which path_prefixed_command takes as no
  // prefix.
  if (!windows) {
    folders.push_back("/opt/homebrew/bin");
    folders.push_back("/usr/local/bin");
  }
  return fmt::format("{}", fmt::join(folders, path_separator(windows)));
}

std::string path_prefixed_command(std::string_view path_prefix, std::string_view command) {
  if (path_prefix.empty()) return std::string(command);
  // PowerShell expands $env:PATH inside double quotes, so the old list is kept behind the prefix.
  return fmt::format("$env:PATH = \"{};$env:PATH\"; {}", path_prefix, command);
}

std::string ollama_command_word(const ClaudeLaunchSpec& spec) {
  if (text::trim(spec.ollama_program).empty()) return "ollama";
  return "\"" + spec.ollama_program + "\"";
}

std::string claude_round_command(const ClaudeLaunchSpec& s) {
  // No blank stands between mode and extra arguments because the latter bring theirs: mode auto,
  // extras " --session-id 7" and prompt hi give " --permission-mode auto --session-id 7 'hi'". The
  // prompt is not quoted again, only enclosed.
  const std::string tail =
      fmt::format(" --permission-mode {}{} '{}'", s.permission_mode, s.extra_args, s.quoted_prompt);
  switch (s.backend) {
    case models::ClaudeBackend::ollama_local:
    case models::ClaudeBackend::ollama_cloud:
      // The bare "--" ends the options of ollama launch; what follows is for claude. The tail's
      // leading blank separates the two.
      return fmt::format("OLLAMA_HOST=127.0.0.1:{} {} launch claude --model {} --{}", s.ollama_port,
                         ollama_command_word(s), s.ollama_model, tail);
    case models::ClaudeBackend::swiftlm_local:
      return fmt::format("ANTHROPIC_BASE_URL='{}' CLAUDE_LOCAL_MODEL='{}' {}{}", s.local_address,
                         s.swiftlm_model, s.program, tail);
    case models::ClaudeBackend::anthropic:
      break;
  }
  return s.program + tail;
}

std::string claude_interactive_command(const ClaudeLaunchSpec& s) {
  switch (s.backend) {
    case models::ClaudeBackend::ollama_local:
    case models::ClaudeBackend::ollama_cloud:
      // Without extra arguments the "--" is left out as well, so the line does not end in a bare
      // separator.
      return fmt::format("OLLAMA_HOST=127.0.0.1:{} {} launch claude --model {}{}", s.ollama_port,
                         ollama_command_word(s), s.ollama_model,
                         s.extra_args.empty() ? std::string() : " --" + s.extra_args);
    case models::ClaudeBackend::swiftlm_local:
      return fmt::format("ANTHROPIC_BASE_URL='{}' CLAUDE_LOCAL_MODEL='{}' {}{}", s.local_address,
                         s.swiftlm_model, s.program, s.extra_args);
    case models::ClaudeBackend::anthropic:
      break;
  }
  return s.program + s.extra_args;
}

std::string session_id_argument(std::string_view id) {
  return fmt::format(" --session-id {}", id);
}

std::string print_mode_command_line(const ClaudeLaunchSpec& spec) {
  std::string line = claude_round_command(spec);
  const std::string needle = "'" + spec.quoted_prompt + "'";
  // Searched from the end because the prompt comes last, and an earlier argument, such as a
  // settings path, could hold the same quoted text. "claude --permission-mode auto 'hi'" becomes
  // "claude --permission-mode auto -p 'hi'".
  const auto at = line.rfind(needle);
  if (at != std::string::npos) line.insert(at, "-p ");
  return line;
}

std::string codex_exec_command_line(std::string_view program, std::string_view prompt,
                                    std::string_view sandbox, bool powershell) {
  std::string line = fmt::format("{} exec --skip-git-repo-check -s {}", program, sandbox);
  // The value holds single quotes of its own, which are doubled to stay inside the outer pair: -c
  // 'windows.sandbox=''unelevated'''.
  if (powershell) line += " -c '" + shell_single_quote("windows.sandbox='unelevated'", true) + "'";
  line += " '" + shell_single_quote(prompt, powershell) + "'";
  // PowerShell has no "<" redirection, so there the empty input is piped in from the front.
  return powershell ? "$null | " + line : line + " </dev/null";
}

}  // namespace tavrin::services
