/*
 * Keeps the version text in one process-wide slot and cuts the package version, commit and branch
 * out of a fresh copy on each call.
 */
#include "cli/program_version.h"

#include "utils/process_slot.h"

namespace tavrin::cli {
namespace {
utils::ProcessSlot<std::string>& version_text() {
  static utils::ProcessSlot<std::string> slot;
  return slot;
}

std::string copy_text() {
  return version_text().get();
}
}  // namespace

void set_program_version(std::string_view text) {
  version_text().set(std::string(text));
}

std::string program_package_version() {
  auto text = copy_text();
  return text.substr(0, text.find(' '));
}

std::string program_commit() {
  auto text = copy_text();
  auto open = text.find('(');
  if (open == std::string::npos) return "000000000";
  // In "0.2.2 (1a2b3c4d5 HEAD)" the parenthesis is at 6 and the blank at 16, which leaves 9
  // characters for the commit.
  auto end = text.find_first_of(" )", open + 1);
  if (end == std::string::npos || end == open + 1) return "000000000";
  return text.substr(open + 1, end - open - 1);
}

std::string program_branch() {
  auto text = copy_text();
  auto open = text.find('(');
  if (open == std::string::npos) return "unknown";
  auto blank = text.find(' ', open + 1);
  auto close = text.find(')', open + 1);
  // The last test refuses an empty branch, as in "(abc )".
  if (blank == std::string::npos || close == std::string::npos || close <= blank + 1) return "unknown";
  return text.substr(blank + 1, close - blank - 1);
}

}  // namespace tavrin::cli
