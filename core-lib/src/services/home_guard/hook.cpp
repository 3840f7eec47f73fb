/*
 * Judges one tool call, read as JSON, against a list of closed folders and answers with a deny
 * line or with nothing at all. The stream overload collects the input and the project folder, the
 * string overload turns these into a root and asks guard_scope for its closed folders, and
 * never_read_decision picks the check that suits the tool. A call is checked as written first and
 * then with its links followed, so a link into a closed folder is also caught.
 */
#include "services/home_guard/hook.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>
#include <iterator>

#include "services/home_guard/scope.h"
#include "services/path_guard.h"
#include "utils/utf8.h"

namespace tavrin::services {
namespace {

using decisions::ProtectedFolder;
using Folders = std::vector<ProtectedFolder>;

std::string deny_line(const std::string& reason) {
  // The reason may quote a folder name with broken UTF-8. The replace handler swaps such bytes for
  // U+FFFD, where the default handler would throw and no deny line would come out.
  nlohmann::json decision{{"hookSpecificOutput",
                           {{"hookEventName", "PreToolUse"},
                            {"permissionDecision", "deny"},
                            {"permissionDecisionReason", reason}}}};
  return decision.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A missing key, a value that is not a string and a non-object all read as empty text, so callers
// need no type checks of their own.
std::string text_at(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells a key written as "" from one that is absent, which text_at cannot do.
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
std::optional<ProtectedFolder> judge_path(const std::string& path, const std::string& cwd, const Check& check) {
  if (auto hit = check(path, cwd)) return hit;
  const auto real = link_free(path, cwd);
  const std::string real_cwd = link_free(cwd, "").value_or(cwd);
  // The second check is skipped when resolving changed nothing. A relative path that resolves gets
  // it every time: "a.txt" in "/w" becomes "/w/a.txt", which differs from the written form.
  if (real && (*real != path || real_cwd != cwd)) return check(*real, real_cwd);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> never_read_decision(std::string_view input, const Folders& closed, std::string_view home) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which is refused rather
  // than let through.
  const auto call = nlohmann::json::parse(input, nullptr, false);
  if (call.is_discarded()) return deny_line("The home-guard hook could not read this command, so it is refused.");

  const std::string cwd = text_at(call, "cwd");
  const std::string tool = text_at(call, "tool_name");
  // The const operator[] must not be used on an absent key, hence the contains test first.
  const nlohmann::json tool_input = call.is_object() && call.contains("tool_input") ? call["tool_input"] : nlohmann::json();

  // Commands and paths here are POSIX ones: no Windows normalisation.
  auto command_check = [&](const std::string& command, const std::string& in_cwd) {
    return decisions::command_touches_protected(false, command, in_cwd, home, closed);
  };
  // A listing is phrased as an ls command, so searches go through the same rules as a typed
  // command.
  auto listing_check = [&](const std::string& path, const std::string& in_cwd) {
    return decisions::command_touches_protected(false, "ls '" + path + "'", in_cwd, home, closed);
  };
  auto path_check = [&](const std::string& path, const std::string& in_cwd) {
    return decisions::path_touches_protected(false, path, in_cwd, home, closed);
  };

  std::optional<ProtectedFolder> hit;
  if (tool == "Bash" || tool == "PowerShell") {
    // A command line cannot be resolved as a whole; only a linked working folder is followed.
    const std::string command = text_at(tool_input, "command");
    hit = command_check(command, cwd);
    if (auto real_cwd = link_free(cwd, ""); !hit && real_cwd && *real_cwd != cwd) hit = command_check(command, *real_cwd);
  } else if (tool == "Glob" || tool == "Grep") {
    // Without a path these tools are judged on the working folder.
    hit = judge_path(has_text(tool_input, "path") ? text_at(tool_input, "path") : cwd, cwd, listing_check);
  } else if (tool == "Read" || tool == "Edit" || tool == "Write" || tool == "MultiEdit" || tool == "NotebookEdit") {
    std::string path = has_text(tool_input, "file_path") ? text_at(tool_input, "file_path") : text_at(tool_input, "notebook_path");
    hit = judge_path(path, cwd, path_check);
  }
  // Other tools, and calls that hit no closed folder, give no decision.
  if (!hit) return std::nullopt;
  return deny_line(hit->path +
                   " is one of the person's own home folders, closed to this agent. Do not open it another way. "
                   "Read only the vault and the paths a map names; if you need a file from there, ask the person "
                   "with a card where it is.");
}

std::optional<std::string> run_never_read_hook(std::string_view input, const std::optional<std::string>& project_dir) {
  const auto call = nlohmann::json::parse(input, nullptr, false);
  if (call.is_discarded()) return never_read_decision(input, {}, "");
  // An empty project folder counts as unset, and the call's own cwd becomes the root.
  const std::string root = project_dir && !project_dir->empty() ? *project_dir : text_at(call, "cwd");
  return never_read_decision(input, guard_scope(root).closed_folders, home_folder_text());
}

// The exit code is 0 for a refusal too: the decision lies only in the printed line.
int run_never_read_hook(std::istream& in, std::ostream& out) {
  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::optional<std::string> project_dir;
  // A folder name that is not valid text counts as no folder.
  if (const char* dir = std::getenv("CLAUDE_PROJECT_DIR"); dir && utils::is_valid_utf8(dir)) project_dir = dir;
  if (auto line = run_never_read_hook(input, project_dir)) out << *line << '\n' << std::flush;
  return 0;
}

}  // namespace tavrin::services
