#include "services/home_guard/hook.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>

#include "codec/json_read.h"
#include "services/home_guard/scope.h"
#include "services/path_guard.h"
#include "text/utf8.h"

namespace tavrin::services {
namespace {

using decisions::ProtectedFolder;
using Folders = std::vector<ProtectedFolder>;

std::string deny_line(const std::string& reason) {
  nlohmann::json decision{{"hookSpecificOutput",
                           {{"hookEventName", "PreToolUse"},
                            {"permissionDecision", "deny"},
                            {"permissionDecisionReason", reason}}}};
  return decision.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string text_at(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_text(const nlohmann::json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string();
}

// `path` made absolute against `cwd` with its links followed, or nothing when that cannot be
// done (a relative path without an absolute cwd, a link loop).
std::optional<std::string> link_free(const std::string& path, const std::string& cwd) {
  if (path.empty()) return std::nullopt;
  if (path.starts_with('/')) return resolve_path_links(path);
  if (!cwd.starts_with('/')) return std::nullopt;
  return resolve_path_links(cwd + "/" + path);
}

// Runs `check` on the path as written, then on its link-free form with the link-free cwd.
template <class Check>
std::optional<ProtectedFolder> judge_path(const std::string& path, const std::string& cwd,
                                          const Check& check) {
  if (auto hit = check(path, cwd)) return hit;
  const auto real = link_free(path, cwd);
  const std::string real_cwd = link_free(cwd, "").value_or(cwd);
  if (real && (*real != path || real_cwd != cwd)) return check(*real, real_cwd);
  return std::nullopt;
}

// The words of a shell command line as written (quotes kept), split at unquoted blanks; each run
// of the operators ; & | ( ) < > and each line break gives an empty word that ends a command.
std::vector<std::string> raw_shell_words(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  auto end_word = [&] {
    if (in_word) words.push_back(std::move(word));
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote) {
      word += c;
      if (c == '\\' && quote == '"' && i + 1 < command.size())
        word += command[++i];
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '\\' && i + 1 < command.size()) {
      word += c;
      word += command[++i];
      in_word = true;
    } else if (c == '\'' || c == '"') {
      quote = c;
      word += c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      end_word();
    } else if (std::string_view(";&|()<>\n\r").find(c) != std::string_view::npos) {
      end_word();
      if (words.empty() || !words.back().empty()) words.emplace_back();
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  return words;
}

bool is_name_char(char c, bool first) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (!first && c >= '0' && c <= '9');
}

// One word with its quotes removed, "~" at its start and the variables `vars` knows expanded;
// a variable it does not know stays as written.
std::string expand_word(std::string_view raw, const std::map<std::string, std::string>& vars,
                        std::string_view home) {
  std::string out;
  std::size_t i = 0;
  if (raw.starts_with('~') && (raw.size() == 1 || raw[1] == '/')) {
    out += home;
    i = 1;
  }
  char quote = 0;
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '\\' && i + 1 < raw.size()) {
      out += raw[++i];
    } else if (c == '\'' && !quote) {
      quote = c;
    } else if (c == '"') {
      quote = quote ? 0 : '"';
    } else if (c == '$' && i + 1 < raw.size()) {
      const bool braced = raw[i + 1] == '{';
      std::size_t from = i + (braced ? 2 : 1), to = from;
      while (to < raw.size() && is_name_char(raw[to], to == from)) ++to;
      const bool closed = !braced || (to < raw.size() && raw[to] == '}');
      auto known = vars.find(std::string(raw.substr(from, to - from)));
      if (to == from || !closed || known == vars.end()) {
        out += c;
        continue;
      }
      out += known->second;
      i = braced ? to : to - 1;
    } else {
      out += c;
    }
  }
  return out;
}

// The closed folder that some word of `command`, resolved as a path, lies in. Words are taken
// as the shell would see them: quotes removed, "~", $HOME and the command's own assignments
// (`path=$HOME`) expanded, relative ones against the working folder as `cd` leaves it, and
// symbolic links followed.
template <class Check>
std::optional<ProtectedFolder> command_paths_touch(const std::string& command, const std::string& cwd,
                                                   std::string_view home, const Check& check) {
  std::map<std::string, std::string> vars{{"HOME", std::string(home)}};
  std::string here = cwd;
  bool command_start = true, after_cd = false;
  for (const auto& raw : raw_shell_words(command)) {
    if (raw.empty()) {
      command_start = true;
      after_cd = false;
      continue;
    }
    std::string word = expand_word(raw, vars, home);
    const auto eq = word.find('=');
    bool assignment = command_start && eq != std::string::npos && eq > 0;
    for (std::size_t k = 0; assignment && k < eq; ++k) assignment = is_name_char(word[k], k == 0);
    if (assignment) {
      vars[word.substr(0, eq)] = word.substr(eq + 1);
      word = word.substr(eq + 1);
    } else if (command_start) {
      command_start = false;
      after_cd = word == "cd";
      if (after_cd) continue;
    }
    if (word.empty()) continue;
    const auto real = link_free(word, here);
    if (real)
      if (auto hit = check(*real, here)) return hit;
    if (after_cd && real) here = *real;
    after_cd = false;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> never_read_decision(std::string_view input, const Folders& closed,
                                               std::string_view home) {
  const auto parsed = codec::parse_json(input);
  if (!parsed) return deny_line("The home-guard hook could not read this command, so it is refused.");
  const nlohmann::json& call = *parsed;

  const std::string cwd = text_at(call, "cwd");
  const std::string tool = text_at(call, "tool_name");
  const nlohmann::json tool_input =
      call.is_object() && call.contains("tool_input") ? call["tool_input"] : nlohmann::json();

  // Commands and paths here are POSIX ones: no Windows normalisation.
  auto command_check = [&](const std::string& command, const std::string& in_cwd) {
    return decisions::command_touches_protected(false, command, in_cwd, home, closed);
  };
  auto listing_check = [&](const std::string& path, const std::string& in_cwd) {
    return decisions::command_touches_protected(false, "ls '" + path + "'", in_cwd, home, closed);
  };
  auto path_check = [&](const std::string& path, const std::string& in_cwd) {
    return decisions::path_touches_protected(false, path, in_cwd, home, closed);
  };

  std::optional<ProtectedFolder> hit;
  if (tool == "Bash" || tool == "PowerShell") {
    // Judged as written, then word by word with every word resolved as a path.
    const std::string command = text_at(tool_input, "command");
    hit = command_check(command, cwd);
    if (auto real_cwd = link_free(cwd, ""); !hit && real_cwd && *real_cwd != cwd)
      hit = command_check(command, *real_cwd);
    if (!hit) hit = command_paths_touch(command, link_free(cwd, "").value_or(cwd), home, path_check);
  } else if (tool == "Glob" || tool == "Grep") {
    hit = judge_path(has_text(tool_input, "path") ? text_at(tool_input, "path") : cwd, cwd, listing_check);
  } else if (tool == "Read" || tool == "Edit" || tool == "Write" || tool == "MultiEdit" ||
             tool == "NotebookEdit") {
    std::string path = has_text(tool_input, "file_path") ? text_at(tool_input, "file_path")
                                                         : text_at(tool_input, "notebook_path");
    hit = judge_path(path, cwd, path_check);
  }
  if (!hit) return std::nullopt;
  return deny_line(
      hit->path +
      " is one of the person's own home folders, closed to this agent. Do not open it another way. "
      "Read only the vault and the paths a map names; if you need a file from there, ask the person "
      "with a card where it is.");
}

std::optional<std::string> run_never_read_hook(std::string_view input,
                                               const std::optional<std::string>& project_dir) {
  const auto parsed = codec::parse_json(input);
  if (!parsed) return never_read_decision(input, {}, "");
  const nlohmann::json& call = *parsed;
  const std::string root = project_dir && !project_dir->empty() ? *project_dir : text_at(call, "cwd");
  return never_read_decision(input, guard_scope(root).closed_folders, home_folder_text());
}

int run_never_read_hook(std::istream& in, std::ostream& out) {
  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::optional<std::string> project_dir;
  // A folder name that is not valid text counts as no folder.
  if (const char* dir = std::getenv("CLAUDE_PROJECT_DIR"); dir && text::is_valid_utf8(dir)) project_dir = dir;
  if (auto line = run_never_read_hook(input, project_dir)) out << *line << '\n' << std::flush;
  return 0;
}

}  // namespace tavrin::services
